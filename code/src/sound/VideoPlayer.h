#pragma once
// Video playback: one video file at a time, full screen, letterboxed, with
// its sound. The one player, DShowVideoDecoder, is reached through the
// VideoPlayer interface (GetVideoPlayer).
//
// Play opens the file through the file server (folders and packages alike)
// on the platform's playback graph (platform/video/VideoDecoder.h), whose
// decoding thread hands each frame, at its time, to the player's
// TextureRenderer: it waits at most kHandOffWaitMs for frame-consumed
// (otherwise the frame is dropped), copies the frame into the frame buffer and
// signals frame-ready. The game thread's Update waits at most kHandOffWaitMs
// for frame-ready; DrawFrame then copies the buffer into the dynamic texture
// "videoPlaybackFrame", draws it letterboxed over the screen and signals
// frame-consumed. The two events are auto-reset and pace the hand-off; the
// buffer itself is copied in and out under the renderer's lock, since after
// a resume the game draws without waiting for frame-ready.
//
// The sound plays on a streaming voice of the audio engine (silent without
// a device) at the volume of the sound cvars (ComputeVolume), fed by Advance
// once a game frame, whether or not the frame can be drawn.
//
// A clip ends (Poll) once the decoding thread handed over its last frame,
// that frame was taken for drawing and the decoded and queued sound has
// played, or kEndPlayOutSeconds (not paused) after the thread ended.
//
// The player is a kernel module between Init and Shutdown: the pause event
// (4) stops its clock and sound, the resume event (5) runs them on, and the
// first Update after it answers true at once.
//
// Limits: frames of at most kMaxVideoWidth x kMaxVideoHeight pixels (a
// larger video does not play); paths of at most kMaxVideoPathLength
// characters (a longer one does not play); the frame buffer comes from the
// "DShow" heap.
//
// Threads: everything here runs on the main thread, except the renderer's
// RenderSample on the decoding thread.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/FixedString.h"
#include "core/Kernel.h"
#include "core/MemoryHeap.h"
#include "platform/os/Sync.h"
#include "platform/video/VideoDecoder.h"

namespace kyv {

namespace audio {
class AudioStream;
}
namespace rend {
struct Texture;
}

inline constexpr int32_t kMaxVideoWidth = 1280;
inline constexpr int32_t kMaxVideoHeight = 720;
inline constexpr int kHandOffWaitMs = 30;
inline constexpr uint32_t kMaxVideoPathLength = 251;
// How long the end of a clip waits for its last frame and sound.
inline constexpr double kEndPlayOutSeconds = 1.0;
// Hundredths of a decibel: silence.
inline constexpr int32_t kVideoVolumeSilent = -10000;

class VideoPlayerListener {
public:
    virtual ~VideoPlayerListener() = default;
    virtual void OnStarted(int32_t value) = 0;
    // stoppedByUser: Stop ended the video (also Play over a playing one);
    // false when the video played to its end.
    virtual void OnFinished(int32_t value, bool stoppedByUser) = 0;
};

class VideoPlayer {
public:
    virtual ~VideoPlayer() = default;
    // Clears the state, joins the kernel and lists the "DShow" heap; true.
    virtual bool Init() = 0;
    // Stops playback without telling the listener, leaves the kernel and
    // the heap list.
    virtual void Shutdown() = 0;
    virtual void SetListener(VideoPlayerListener* listener) = 0;
    // Plays the file (a data name of the file server); value is passed back
    // to the listener. A video that plays is stopped first. False, with the
    // failing step logged, when the file cannot be played; also when called
    // from a listener while this Play stops the previous video.
    virtual bool Play(const char* path, int32_t value) = 0;
    // Advance, then WaitForFrame.
    virtual bool Update(float frameTime) = 0;
    // Once a game frame while a video plays, before anything is drawn:
    // advances the play time, applies the volume and feeds the sound.
    virtual void Advance(float frameTime) = 0;
    // True when a frame should be drawn (no video, a frame became ready
    // within kHandOffWaitMs, or the first call after a resume).
    virtual bool WaitForFrame() = 0;
    // Records the frame's drawing (after Update answered true).
    virtual void DrawFrame() = 0;
    // Stops a playing video; its listener hears OnFinished(value, true).
    virtual void Stop() = 0;
    // True while a video plays; at the end of the clip (its last frame
    // taken, its sound played) releases it, tells the listener
    // OnFinished(value, false) and answers false.
    virtual bool Poll() = 0;
    // Seconds accumulated by Update since Play.
    virtual float GetPlayTime() const = 0;
};

// The one player.
VideoPlayer& GetVideoPlayer();

// The renderer filter: takes the frame size (at most kMaxVideoWidth x
// kMaxVideoHeight), makes the texture and the frame buffer, and receives the
// frames on the decoding thread.
class TextureRenderer final : public video::VideoFrameSink {
public:
    // The buffer comes from heap; the events are the player's.
    TextureRenderer(UnlockedHeap& heap, os::Event& frameReady, os::Event& frameConsumed);
    ~TextureRenderer() override;
    TextureRenderer(const TextureRenderer&) = delete;
    TextureRenderer& operator=(const TextureRenderer&) = delete;

    bool CheckFormat(const video::VideoFormat& format) override;
    bool SetFormat(const video::VideoFormat& format) override;
    void RenderSample(const uint8_t* pixels, size_t size) override;
    // Copies the frame buffer into rows top first, pitch bytes apart (at
    // least width x 4), while the decoding thread cannot write it.
    void CopyFrame(uint8_t* dest, size_t pitch);

    // Null without a render device.
    rend::Texture* GetTexture() const { return m_texture; }
    const uint8_t* GetFrameBuffer() const { return m_buffer; }
    size_t GetFrameBufferSize() const { return m_bufferSize; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    uint32_t GetFramesDropped() const { return m_dropped; }
    uint32_t GetFramesReceived() const { return m_received; }

private:
    UnlockedHeap& m_heap;
    os::Event& m_frameReady;
    os::Event& m_frameConsumed;
    rend::Texture* m_texture = nullptr;
    std::mutex m_bufferLock; // the buffer's bytes, between RenderSample and CopyFrame
    uint8_t* m_buffer = nullptr;
    size_t m_bufferSize = 0;
    int32_t m_width = 0, m_height = 0;
    std::atomic<uint32_t> m_dropped{0}, m_received{0};
};

class DShowVideoDecoder final : public VideoPlayer, public KernelModule {
public:
    DShowVideoDecoder();
    ~DShowVideoDecoder() override;

    bool Init() override;
    void Shutdown() override;
    void SetListener(VideoPlayerListener* listener) override { m_listener = listener; }
    bool Play(const char* path, int32_t value) override;
    bool Update(float frameTime) override;
    void Advance(float frameTime) override;
    bool WaitForFrame() override;
    void DrawFrame() override;
    void Stop() override;
    bool Poll() override;
    float GetPlayTime() const override { return m_playTime; }
    // Kernel events 4 (pause) and 5 (resume).
    bool HandleEvent(const KernelEvent& event) override;

    bool IsPaused() const { return m_paused; }
    // The renderer while a video plays, else null.
    const TextureRenderer* GetRenderer() const { return m_renderer.get(); }
    const video::VideoDecoder& GetGraph() const { return m_graph; }
    uint32_t GetFramesShown() const { return m_framesShown; }
    // The sound voice's gain; 0 without a voice.
    float GetSoundGain() const;
    bool HasSoundVoice() const { return m_voice != nullptr; }

private:
    class FileSource;
    void ReleaseGraph();
    void ApplyVolume();
    void FeedSound();
    void DrawDebugView();
    void LogEnd(const char* how);
    bool EndPlayedOut();

    UnlockedHeap m_heap;
    FixedString<kMaxVideoPathLength> m_fileName;
    bool m_paused = false;
    bool m_resumed = false;
    bool m_stoppingForPlay = false; // Play is stopping the previous video
    bool m_endSeen = false;
    std::chrono::steady_clock::time_point m_endSeenAt;
    int32_t m_moduleSlot = -1;
    int32_t m_listenerValue = 0;
    VideoPlayerListener* m_listener = nullptr;
    float m_playTime = 0.0f;
    uint32_t m_framesShown = 0;
    std::unique_ptr<FileSource> m_source;
    video::VideoDecoder m_graph;
    std::unique_ptr<os::Event> m_frameReady, m_frameConsumed;
    std::unique_ptr<TextureRenderer> m_renderer;
    std::unique_ptr<audio::AudioStream> m_voice;
    std::unique_ptr<int16_t[]> m_soundChunk;
};

// The volume of the video's sound in hundredths of a decibel from the sound
// cvars: kVideoVolumeSilent while s_soundEnable is 0, otherwise
// 1000 x log2(s_masterVolume x s_fxVolume) clamped to -10000 .. 0
// (kVideoVolumeSilent when the product is 0).
int32_t ComputeVideoVolume();
// The gain factor of a volume: 10^(volume / 2000), 0 at kVideoVolumeSilent.
float VideoVolumeToGain(int32_t volume);

// The letterbox: the rectangle (x0, y0) .. (x1, y1) that shows a texture of
// tw x th pixels as large as it fits, centred on a screen of w x h pixels.
struct VideoRect {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
VideoRect ComputeVideoRect(int32_t screenWidth, int32_t screenHeight, uint32_t textureWidth,
                           uint32_t textureHeight);

// Copies a frame held bottom row first (width x 4 bytes a row, no padding)
// into rows top first at pitch bytes apart.
void CopyVideoRows(uint8_t* dest, size_t pitch, const uint8_t* bottomUp, uint32_t width, uint32_t height);

} // namespace kyv
