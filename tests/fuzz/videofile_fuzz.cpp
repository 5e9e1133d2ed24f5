// Fuzz target: video files. The input is the file, read through the playback
// graph's read and seek callbacks; an accepted file has up to 30 frames
// decoded, converted and handed over (each exactly the frame size the sink
// was given) and its decoded sound read out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "platform/video/VideoDecoder.h"

namespace fuzz_videofile {

using namespace kyv;

// Touches every byte of every frame, so a short frame shows as a bad read.
class FuzzSink final : public video::VideoFrameSink {
public:
    bool CheckFormat(const video::VideoFormat& format) override {
        return format.width > 0 && format.height > 0 && format.width <= 1280 && format.height <= 720;
    }
    bool SetFormat(const video::VideoFormat& format) override {
        m_size = size_t(format.width) * size_t(format.height) * 4u;
        return true;
    }
    void RenderSample(const uint8_t* pixels, size_t size) override {
        if (size != m_size) std::abort();
        uint32_t sum = 0;
        for (size_t i = 0; i < size; ++i) sum += pixels[i];
        m_sum += sum;
    }
    size_t m_size = 0;
    uint64_t m_sum = 0;
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = (fuzz::Setup(), true);
    (void)started;
    fuzz::Reached();
    video::MemoryVideoSource source(data, size);
    FuzzSink sink;
    video::VideoDecoder decoder;
    if (!decoder.Open(&source, &sink, nullptr)) return 0;
    if (decoder.RunUnpaced(30) > 30) std::abort();
    std::vector<int16_t> sound(2 * 4096);
    while (decoder.ReadSound(sound.data(), 4096) > 0) {
    }
    return 0;
}

} // namespace fuzz_videofile
