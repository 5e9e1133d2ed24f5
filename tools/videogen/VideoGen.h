#pragma once
// kyv_videogen: writes small video files over libavformat and libavcodec for
// the bundled demo video, the tests, the fuzz seeds and the benchmarks: VP8
// (libvpx) in WebM or lossless FFV1 (exact BGRA pixels) in Matroska, with an
// optional Vorbis tone. The picture is a run of flat colour fields with a
// moving white square. Deterministic for a given library build. Any thread.
#include <cstdint>
#include <string>
#include <vector>

namespace kyv::videogen {

using Bytes = std::vector<uint8_t>;

enum class VideoCodec { Vp8, Ffv1 };

struct VideoRecipe {
    VideoCodec codec = VideoCodec::Vp8;
    bool withVideo = true;
    int32_t width = 640, height = 360;
    int32_t framesPerSecond = 25;
    int32_t frameCount = 75;
    // 0xAARRGGBB fields, each fieldFrames frames long, in turn.
    std::vector<uint32_t> colours = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    int32_t fieldFrames = 25;
    // A white square of a tenth of the height crossing the picture.
    bool movingSquare = true;
    // From frame resizeFrame on (VP8 only; -1 never) the frames are
    // resizeWidth x resizeHeight: a new key frame of another size.
    int32_t resizeFrame = -1;
    int32_t resizeWidth = 0, resizeHeight = 0;
    // A mono Vorbis tone over the whole length; 0 for none.
    double toneHz = 440.0;
    int32_t soundRate = 44100;
    float toneAmplitude = 0.5f;
};

// The file in memory; empty, with the reason in *error, on a failure.
Bytes WriteVideo(const VideoRecipe& recipe, std::string* error);
// The BGRA pixel (0xAARRGGBB) of frame f at x, y as the generator draws it.
uint32_t PixelAt(const VideoRecipe& recipe, int32_t frame, int32_t x, int32_t y, int32_t width, int32_t height);

// The bundled demo: VP8 640 x 360, 25 fps, 3 s of red, green and blue
// fields with a moving white square, a 440 Hz Vorbis tone.
VideoRecipe DemoVideoRecipe();
// Writes videos/demo.webm under dataFolder; false, with the reason, when it
// cannot.
bool WriteDemoData(const std::string& dataFolder, std::string* error);

} // namespace kyv::videogen
