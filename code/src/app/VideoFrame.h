#pragma once
// GameApp::VideoFrame: the frame while a video plays.

namespace kyv {

// The main thread is the render thread; the video player advances its play
// time and sound first, whatever the device; when the device can draw and
// the player reports a frame, the frame is drawn here: a black
// screen, the video, the debug overlays and the console, presented at once.
// A plain one-tile screenshot asked for meanwhile is taken from these frames
// (the video as shown, without the console); other shots wait for the game.
// Then the device is let go and the input polled in any case (Escape stops
// the video there).
void RunVideoFrame(float realDelta);

} // namespace kyv
