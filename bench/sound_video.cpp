// Video playback against plain library use:
// - decoding, converting and handing over every frame of the demo video
//   (VP8 640 x 360, 75 frames, with its Vorbis sound) through the playback
//   graph and the player's renderer, each frame taken at once by the game
//   side, against a plain libavcodec decode loop over the same file that
//   does the same work: every frame through sws_scale to BGRA, the sound
//   through swr_convert to 16-bit stereo;
// - DrawFrame's copy of a 1280 x 720 frame, bottom row first, into rows of a
//   locked texture's pitch, against one memcpy of the same bytes.
// Each benchmark iteration is one repetition of both sides, one after the
// other; the counters are the medians over the repetitions, in milliseconds
// (decode) or microseconds (copy), and their ratio.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "BenchStats.h"
#include "core/MemoryHeap.h"
#include "platform/os/Sync.h"
#include "platform/video/VideoDecoder.h"
#include "sound/VideoPlayer.h"
#include "tools/videogen/VideoGen.h"

namespace {

using namespace kyv;

constexpr int kVideoRepetitions = 7;
// One copy is short against the clock's overhead, so 200 are timed together and the total is
// divided by 200.
constexpr uint32_t kCopies = 200;

using VideoBenchClock = std::chrono::steady_clock;

double VideoMicroseconds(VideoBenchClock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// A read cursor over bytes owned by the caller. PlainRead and PlainSeek keep position between 0
// and the size, so the subtraction in PlainRead cannot wrap.
struct BenchMemory {
    const videogen::Bytes* bytes = nullptr;
    size_t position = 0;
};

// The renderer with the game side's take of each frame at once. The heap
// lives as long as the player's does in the game (the whole run), the
// renderer as long as one video.
class TakingSink final : public video::VideoFrameSink {
public:
    explicit TakingSink(UnlockedHeap& heap) : m_renderer(heap, m_ready, m_consumed) {}
    bool CheckFormat(const video::VideoFormat& format) override { return m_renderer.CheckFormat(format); }
    bool SetFormat(const video::VideoFormat& format) override { return m_renderer.SetFormat(format); }
    // Plays both sides on one thread: the renderer stores the picture, then the zero-timeout wait
    // polls for it without blocking and marks it consumed, ready for the next sample.
    void RenderSample(const uint8_t* pixels, size_t size) override {
        m_renderer.RenderSample(pixels, size);
        if (m_ready.Wait(0)) m_consumed.Set();
    }

private:
    // Both events reset themselves when a wait succeeds. m_consumed starts set because no frame is
    // outstanding at first. They are declared before m_renderer, which is given them, so they are
    // built before it and destroyed after it.
    os::Event m_ready{os::Event::Reset::Auto, false}, m_consumed{os::Event::Reset::Auto, true};
    TextureRenderer m_renderer;
};

int PlainRead(void* opaque, uint8_t* buffer, int size) {
    auto* memory = static_cast<BenchMemory*>(opaque);
    const size_t n = std::min(size_t(size), memory->bytes->size() - memory->position);
    // FFmpeg expects AVERROR_EOF at the end of the data, not 0. A 50000-byte file read through a
    // 32768-byte buffer gives 32768, then 17232, then the end code.
    if (n == 0) return AVERROR_EOF;
    std::memcpy(buffer, memory->bytes->data() + memory->position, n);
    memory->position += n;
    return int(n);
}

int64_t PlainSeek(void* opaque, int64_t offset, int whence) {
    auto* memory = static_cast<BenchMemory*>(opaque);
    // AVSEEK_SIZE asks for the total size and must not move the cursor. AVSEEK_FORCE is a flag
    // that may be added to whence, so it is masked off in each comparison.
    if ((whence & ~AVSEEK_FORCE) == AVSEEK_SIZE) return int64_t(memory->bytes->size());
    int64_t target = offset;
    if ((whence & ~AVSEEK_FORCE) == SEEK_CUR) target += int64_t(memory->position);
    else if ((whence & ~AVSEEK_FORCE) == SEEK_END) target += int64_t(memory->bytes->size());
    // With 1000 bytes and the cursor at 200, SEEK_CUR with 50 gives 250 and SEEK_END with -100
    // gives 900. A target equal to the size is allowed, and the next read then reports the end. A
    // refused seek leaves the cursor where it was.
    if (target < 0 || size_t(target) > memory->bytes->size()) return AVERROR(EINVAL);
    memory->position = size_t(target);
    return target;
}

// The plain loop: frames decoded and converted to BGRA; false on a failure.
bool PlainDecode(const videogen::Bytes& bytes, uint32_t* frames) {
    BenchMemory memory{&bytes, 0};
    // Must come from av_malloc, because libavformat may free this buffer and put another in its
    // place. For the same reason the cleanup frees io->buffer and not this pointer.
    auto* buffer = static_cast<uint8_t*>(av_malloc(32768));
    AVIOContext* io = avio_alloc_context(buffer, 32768, 0, &memory, &PlainRead, nullptr, &PlainSeek);
    AVFormatContext* format = avformat_alloc_context();
    // Setting pb before the open makes libavformat read through the callbacks, which is why no
    // file name is given. It also leaves io for this function to free.
    format->pb = io;
    // A failed open frees the context and nulls the pointer; the && then keeps
    // avformat_find_stream_info from running on it, and ok guards the later uses.
    bool ok = avformat_open_input(&format, nullptr, nullptr, nullptr) >= 0 &&
              avformat_find_stream_info(format, nullptr) >= 0;
    const int index = ok ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) : -1;
    AVCodecContext* codec = nullptr;
    if (index >= 0) {
        codec = avcodec_alloc_context3(avcodec_find_decoder(format->streams[index]->codecpar->codec_id));
        // Keeps decoding on one thread; it has to be set before avcodec_open2.
        codec->thread_count = 1;
        ok = avcodec_parameters_to_context(codec, format->streams[index]->codecpar) >= 0 &&
             avcodec_open2(codec, codec->codec, nullptr) >= 0;
    }
    // Sound is optional: without an audio stream the index is negative, sound stays null and the
    // video is still decoded.
    const int soundIndex = ok ? av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) : -1;
    AVCodecContext* sound = nullptr;
    if (soundIndex >= 0) {
        sound = avcodec_alloc_context3(avcodec_find_decoder(format->streams[soundIndex]->codecpar->codec_id));
        sound->thread_count = 1;
        ok = ok && avcodec_parameters_to_context(sound, format->streams[soundIndex]->codecpar) >= 0 &&
             avcodec_open2(sound, sound->codec, nullptr) >= 0;
    }
    SwrContext* resample = nullptr;
    std::vector<int16_t> pcm;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scale = nullptr;
    std::vector<uint8_t> pixels;
    *frames = 0;
    // One packet may yield no frame or several, so this receives until the decoder has no more to
    // give. The scaler is kept while size and format stay the same, and since both sizes are equal
    // it only converts the pixel format.
    auto take = [&] {
        while (avcodec_receive_frame(codec, frame) == 0) {
            scale = sws_getCachedContext(scale, frame->width, frame->height, AVPixelFormat(frame->format),
                                         frame->width, frame->height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr,
                                         nullptr);
            // A 640 x 360 frame needs 921600 bytes, with rows of 2560. Later frames of that size
            // reuse the allocation.
            pixels.resize(size_t(frame->width) * size_t(frame->height) * 4u);
            uint8_t* rows[4] = {pixels.data(), nullptr, nullptr, nullptr};
            const int strides[4] = {frame->width * 4, 0, 0, 0};
            sws_scale(scale, frame->data, frame->linesize, 0, frame->height, rows, strides);
            ++*frames;
        }
    };
    auto takeSound = [&] {
        while (avcodec_receive_frame(sound, frame) == 0) {
            // Made from the first decoded frame, when the real sample format and layout are known.
            // Input and output rates are equal, so only format and channel count change.
            if (!resample) {
                AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
                swr_alloc_set_opts2(&resample, &stereo, AV_SAMPLE_FMT_S16, frame->sample_rate, &frame->ch_layout,
                                    AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
                swr_init(resample);
            }
            // An upper bound in samples per channel, so stereo needs twice as many values: 1024
            // gives 2048. A negative error code becomes an empty buffer.
            const int capacity = swr_get_out_samples(resample, frame->nb_samples);
            pcm.resize(size_t(std::max(capacity, 0)) * 2u);
            uint8_t* out = reinterpret_cast<uint8_t*>(pcm.data());
            swr_convert(resample, &out, capacity, const_cast<const uint8_t**>(frame->extended_data),
                        frame->nb_samples);
        }
    };
    while (ok && index >= 0 && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(codec, packet) >= 0) take();
        if (sound && packet->stream_index == soundIndex && avcodec_send_packet(sound, packet) >= 0) takeSound();
        // Drops the packet's data before av_read_frame fills it again; without this every packet
        // would leak.
        av_packet_unref(packet);
    }
    if (codec) {
        // A null packet switches the decoder to draining, so frames it still holds come out and
        // are counted.
        avcodec_send_packet(codec, nullptr);
        take();
    }
    // Failures also arrive here, with some pointers still null; these FFmpeg free calls accept
    // that.
    sws_freeContext(scale);
    swr_free(&resample);
    avcodec_free_context(&sound);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    av_freep(&io->buffer);
    avio_context_free(&io);
    return ok && index >= 0;
}

void BM_VideoDecodeDemo(benchmark::State& state) {
    const videogen::Bytes bytes = videogen::WriteVideo(videogen::DemoVideoRecipe(), nullptr);
    if (bytes.empty()) {
        state.SkipWithError("the demo video was not written");
        return;
    }
    std::vector<double> graphMs, plainMs;
    uint32_t graphFrames = 0, plainFrames = 0;
    // 8 MiB, made once outside the loop so that its creation is not timed.
    UnlockedHeap heap("bench", 8u << 20);
    for (auto _ : state) {
        VideoBenchClock::time_point start = VideoBenchClock::now();
        {
            // Destruction runs in reverse, so the decoder goes while its sink and source still
            // exist. The block ends before the clock is read, so teardown is timed here just as
            // PlainDecode's own cleanup is.
            video::MemoryVideoSource source(bytes.data(), bytes.size());
            TakingSink sink(heap);
            video::VideoDecoder decoder;
            if (!decoder.Open(&source, &sink, nullptr)) {
                state.SkipWithError("the graph refused the demo video");
                return;
            }
            graphFrames = decoder.RunUnpaced(UINT32_MAX);
        }
        graphMs.push_back(VideoMicroseconds(VideoBenchClock::now() - start) / 1000.0);
        start = VideoBenchClock::now();
        if (!PlainDecode(bytes, &plainFrames)) {
            state.SkipWithError("the plain loop refused the demo video");
            return;
        }
        plainMs.push_back(VideoMicroseconds(VideoBenchClock::now() - start) / 1000.0);
    }
    // Both frame counts are reported so that a reader can see whether the two sides did equal
    // work; they come from the last repetition.
    state.counters["frames"] = double(graphFrames);
    state.counters["plain_frames"] = double(plainFrames);
    state.counters["graph_ms"] = bench::Median(graphMs);
    state.counters["plain_ms"] = bench::Median(plainMs);
    state.counters["ratio"] = bench::Median(plainMs) > 0.0 ? bench::Median(graphMs) / bench::Median(plainMs) : 0.0;
}

void BM_VideoFrameCopy(benchmark::State& state) {
    constexpr uint32_t width = 1280, height = 720;
    const size_t bytes = size_t(width) * height * 4u;
    std::vector<uint8_t> frame(bytes), texture(bytes);
    // Fills the source with changing bytes: i = 37 gives 259, stored as 3.
    for (size_t i = 0; i < bytes; ++i) frame[i] = uint8_t(i * 7);
    std::vector<double> rowsUs, memcpyUs;
    for (auto _ : state) {
        VideoBenchClock::time_point start = VideoBenchClock::now();
        for (uint32_t i = 0; i < kCopies; ++i) {
            // The pitch is 1280 * 4 = 5120 bytes with no padding, so both sides move the same
            // 3686400 bytes.
            CopyVideoRows(texture.data(), size_t(width) * 4u, frame.data(), width, height);
            // Makes the compiler treat the written memory as read; otherwise it could drop
            // repeated copies of the same data.
            benchmark::ClobberMemory();
        }
        rowsUs.push_back(VideoMicroseconds(VideoBenchClock::now() - start) / kCopies);
        start = VideoBenchClock::now();
        for (uint32_t i = 0; i < kCopies; ++i) {
            std::memcpy(texture.data(), frame.data(), bytes);
            benchmark::ClobberMemory();
        }
        memcpyUs.push_back(VideoMicroseconds(VideoBenchClock::now() - start) / kCopies);
    }
    state.counters["rows_us"] = bench::Median(rowsUs);
    state.counters["memcpy_us"] = bench::Median(memcpyUs);
    state.counters["ratio"] = bench::Median(memcpyUs) > 0.0 ? bench::Median(rowsUs) / bench::Median(memcpyUs) : 0.0;
}

// The iteration count is fixed, so each median comes from exactly seven samples. The library's own
// time covers both sides together; the comparison is in the counters.
BENCHMARK(BM_VideoDecodeDemo)->Iterations(kVideoRepetitions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VideoFrameCopy)->Iterations(kVideoRepetitions)->Unit(benchmark::kMillisecond);

} // namespace
