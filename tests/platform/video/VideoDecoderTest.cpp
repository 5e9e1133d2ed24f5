// The playback graph over files the video generator writes: exact frames out
// of lossless files, bottom row first; frames handed over at their time on a
// clock that stands while paused; a frame of another size ends playback; the
// sound comes out as its tone.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/PlatformLog.h"
#include "platform/video/VideoDecoder.h"
#include "tools/videogen/VideoGen.h"

namespace {

using namespace kyv;

// The bytes of a file in memory, kept by the source.
struct MemorySource : private videogen::Bytes, public video::MemoryVideoSource {
    // The bytes are the first base on purpose: bases are built in the order they are listed, so
    // the buffer already holds the file when data() and size() are handed to the second base. With
    // the bases swapped, the source would be given the address of a buffer not yet built.
    explicit MemorySource(videogen::Bytes bytes)
        : videogen::Bytes(std::move(bytes)), video::MemoryVideoSource(data(), size()) {}
};

// Keeps every frame and the clock time it came at.
class RecordingSink final : public video::VideoFrameSink {
public:
    // A null clock means times are not wanted: Times() then stays empty while the frames are still
    // kept.
    explicit RecordingSink(const video::VideoDecoder* clock = nullptr) : m_clock(clock) {}
    bool CheckFormat(const video::VideoFormat&) override { return true; }
    bool SetFormat(const video::VideoFormat& format) override {
        m_format = format;
        return true;
    }
    // Called on the decoder's thread after Start, hence the lock shared with Frames() and Times().
    // The pixels are copied so that a test can compare them after playback.
    void RenderSample(const uint8_t* pixels, size_t size) override {
        std::lock_guard<std::mutex> lock(m_lock);
        m_frames.emplace_back(pixels, pixels + size);
        if (m_clock) m_times.push_back(m_clock->GetPosition());
    }
    // Hands back a copy made under the lock, so the caller can walk it while frames still come in.
    std::vector<std::vector<uint8_t>> Frames() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_frames;
    }
    std::vector<double> Times() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_times;
    }
    // Not under the lock. The tests read it after Open has returned and before they run playback.
    video::VideoFormat m_format;

private:
    // Not owned, may be null; the decoder it points to must outlive playback into this sink.
    const video::VideoDecoder* m_clock;
    std::mutex m_lock;
    std::vector<std::vector<uint8_t>> m_frames;
    std::vector<double> m_times;
};

// A pixel of a bottom-up BGRA frame as 0xAARRGGBB, y counted from the top.
uint32_t FramePixel(const std::vector<uint8_t>& frame, int32_t width, int32_t height, int32_t x, int32_t y) {
    // The top row is the last in memory. In a 48x30 frame, pixel (0, 0) is in stored row 29, at
    // byte 29 * 48 * 4 = 5568.
    const uint8_t* p = frame.data() + (size_t(height - 1 - y) * size_t(width) + size_t(x)) * 4u;
    // Each byte is widened to unsigned first: an alpha of 128 or more shifted by 24 as a plain int
    // would reach the sign bit.
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// Small and without loss, so that a decoded pixel can be compared for equality. A tone of 0 Hz
// leaves the file without sound.
videogen::VideoRecipe LosslessRecipe() {
    videogen::VideoRecipe recipe;
    recipe.codec = videogen::VideoCodec::Ffv1;
    recipe.width = 48;
    recipe.height = 30;
    recipe.frameCount = 6;
    recipe.fieldFrames = 2;
    recipe.toneHz = 0.0;
    return recipe;
}

TEST(VideoDecoder, LosslessFramesArriveExactlyAsBgraBottomRowFirst) {
    const videogen::VideoRecipe recipe = LosslessRecipe();
    MemorySource source(videogen::WriteVideo(recipe, nullptr));
    RecordingSink sink;
    video::VideoDecoder decoder;
    video::VideoError error;
    ASSERT_TRUE(decoder.Open(&source, &sink, &error)) << error.code;
    EXPECT_EQ(sink.m_format.width, recipe.width);
    EXPECT_EQ(sink.m_format.height, recipe.height);
    EXPECT_FALSE(sink.m_format.hasSound);
    // 100 is far more than the six frames, so the run finishes at the end of the stream.
    EXPECT_EQ(decoder.RunUnpaced(100), uint32_t(recipe.frameCount));
    EXPECT_TRUE(decoder.IsEnded());
    EXPECT_FALSE(decoder.EndedByFault());
    const auto frames = sink.Frames();
    // Stops here on a wrong count, since the loop below indexes frames by the recipe's number.
    ASSERT_EQ(frames.size(), size_t(recipe.frameCount));
    for (int32_t f = 0; f < recipe.frameCount; ++f) {
        ASSERT_EQ(frames[f].size(), size_t(recipe.width * recipe.height * 4));
        // Counts the wrong pixels and reports once per frame; a broken frame would otherwise print
        // up to 48 * 30 = 1440 failures.
        uint32_t wrong = 0;
        for (int32_t y = 0; y < recipe.height; ++y)
            for (int32_t x = 0; x < recipe.width; ++x)
                wrong += FramePixel(frames[f], recipe.width, recipe.height, x, y) !=
                         videogen::PixelAt(recipe, f, x, y, recipe.width, recipe.height);
        EXPECT_EQ(wrong, 0u) << "frame " << f;
    }
}

TEST(VideoDecoder, FramesAreHandedOverAtTheirTimeOnTheClock) {
    videogen::VideoRecipe recipe = LosslessRecipe();
    recipe.frameCount = 8; // 0.28 s at 25 fps
    MemorySource source(videogen::WriteVideo(recipe, nullptr));
    // Declared before the sink, which takes its address as the clock.
    video::VideoDecoder decoder;
    RecordingSink sink(&decoder);
    ASSERT_TRUE(decoder.Open(&source, &sink, nullptr));
    ASSERT_TRUE(decoder.Start(nullptr));
    // Waits at most about 1.5 s (300 * 5 ms), some five times the length of the film, so a
    // playback that hangs fails the test instead of blocking it.
    for (int i = 0; i < 300 && !decoder.IsEnded(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(decoder.IsEnded());
    const std::vector<double> times = sink.Times();
    ASSERT_EQ(times.size(), size_t(recipe.frameCount));
    // Only a lower bound: a busy machine may hand a frame over late, but none may come early.
    // Frame 7 must not come before 7 / 25 = 0.28 s.
    for (size_t i = 0; i < times.size(); ++i) EXPECT_GE(times[i], double(i) / recipe.framesPerSecond) << i;
}

TEST(VideoDecoder, PausedClockStandsAndRunsOnFromTheSamePlace) {
    video::PlaybackClock clock;
    EXPECT_EQ(clock.Now(), 0.0); // not started
    clock.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    clock.Pause(true);
    const double paused = clock.Now();
    EXPECT_GE(paused, 0.02);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    // Exact equality is meant: a paused clock gives the same value however long it is asked.
    EXPECT_EQ(clock.Now(), paused);
    clock.Pause(true); // a second pause keeps the first one's place
    clock.Pause(false);
    const double resumed = clock.Now();
    EXPECT_GE(resumed, paused);
    // The bound is below the 40 ms slept while paused. A clock that counted the pause, or took a
    // new place at the second Pause(true), would be at least 0.04 s further on.
    EXPECT_LT(resumed, paused + 0.03);
}

TEST(VideoDecoder, HostileTimestampsNeitherOverflowNorHoldPlayback) {
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min(), kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kNone = 0x7FFF0000; // marks a frame without a stamp below
    // Stamps count in units of timeBase seconds; times are the places expected, in seconds from
    // the first frame.
    struct Case {
        const char* name;
        double framesPerSecond, duration, timeBase;
        std::vector<int64_t> stamps;
        std::vector<double> times;
    };
    // A believable stamp is placed by its distance from the earlier ones: 1040 - 1000 = 40 units
    // of 0.001 s gives 0.04. A stamp that is not believed goes one step (1 / framesPerSecond)
    // after the frame before. So 1000000 after 40 lands at 0.04 + 0.04 = 0.08, and 1000040, 40
    // units later, at 0.12. The difference of kMax and kMin does not fit in 64 bits.
    const Case cases[] = {
        {"in order", 25, 1, 0.001, {1000, 1040, 1080}, {0.0, 0.04, 0.08}},
        {"no stamps: one step apart", 10, 0, 0.001, {kNone, kNone, 500}, {0.0, 0.1, 0.2}},
        {"first stamp the lowest, then the highest", 25, 0, 0.001, {kMin, kMax}, {0.0, 0.04}},
        {"a jump far ahead keeps the step and what follows keeps its distance",
         25, 0, 0.001, {0, 40, 1000000, 1000040}, {0.0, 0.04, 0.08, 0.12}},
        {"a jump far back", 25, 0, 0.001, {100000, 100040, 0, 40}, {0.0, 0.04, 0.08, 0.12}},
        {"beyond the duration", 25, 1, 0.001, {0, 40, 2500, 2540}, {0.0, 0.04, 0.08, 0.12}},
        {"a time base that is not a number", 25, 0, std::nan(""), {0, 9999}, {0.0, 0.04}},
    };
    for (const Case& c : cases) {
        // A new timeline for each case, because Place builds on the frames placed before.
        video::FrameTimeline timeline(c.framesPerSecond, c.duration);
        for (size_t i = 0; i < c.stamps.size(); ++i)
            EXPECT_NEAR(timeline.Place(c.stamps[i] != kNone, c.stamps[i], c.timeBase), c.times[i], 1e-9)
                << c.name << ", frame " << i;
    }
    // The sleep before a frame is clamped before it becomes an integer.
    struct Wait {
        double frameTime, now;
        int ms;
    };
    // The last argument of the call, 10, is the longest sleep in ms. A wait of 4.5 ms becomes 5,
    // not 4; a time already past or not a number gives 0.
    const Wait waits[] = {{1e300, 0.0, 10},  {std::numeric_limits<double>::infinity(), 0.0, 10},
                          {0.0, 1e300, 0},   {std::nan(""), 0.0, 0},
                          {0.0045, 0.0, 5},  {1.0, 1.0, 0}};
    for (const Wait& w : waits)
        EXPECT_EQ(video::SleepBeforeFrameMs(w.frameTime, w.now, 10), w.ms) << w.frameTime << " at " << w.now;
}

TEST(VideoDecoder, AFrameOfAnotherSizeEndsPlaybackWithOneError) {
    videogen::VideoRecipe recipe;
    recipe.width = 64;
    recipe.height = 48;
    recipe.frameCount = 10;
    recipe.resizeFrame = 5;
    recipe.resizeWidth = 32;
    recipe.resizeHeight = 32;
    recipe.toneHz = 0.0;
    MemorySource source(videogen::WriteVideo(recipe, nullptr));
    RecordingSink sink;
    video::VideoDecoder decoder;
    ASSERT_TRUE(decoder.Open(&source, &sink, nullptr));
    // Static because the log handler is a lambda without captures, which can still reach a static
    // variable. It is cleared since it would keep its lines if the test is repeated in one
    // process.
    static std::vector<std::string> errors;
    errors.clear();
    os::SetPlatformLogHandler([](os::PlatformLogLevel level, const char* text) {
        if (level == os::PlatformLogLevel::Error) errors.push_back(text);
    });
    // Frames 0 to 4 are delivered; frame 5 is the first of the other size and is not.
    EXPECT_EQ(decoder.RunUnpaced(100), 5u);
    // Taken off again so that later tests do not log into this list.
    os::SetPlatformLogHandler(nullptr);
    EXPECT_TRUE(decoder.EndedByFault());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("32x32 in a stream of 64x48"), std::string::npos) << errors[0];
}

TEST(VideoDecoder, TheSoundComesOutAsItsToneInStereo) {
    videogen::VideoRecipe recipe = LosslessRecipe();
    recipe.frameCount = 25;
    recipe.toneHz = 440.0;
    recipe.soundRate = 22050;
    MemorySource source(videogen::WriteVideo(recipe, nullptr));
    RecordingSink sink;
    video::VideoDecoder decoder;
    ASSERT_TRUE(decoder.Open(&source, &sink, nullptr));
    ASSERT_TRUE(sink.m_format.hasSound);
    EXPECT_EQ(sink.m_format.soundRate, 22050u);
    decoder.RunUnpaced(100);
    const uint32_t frames = decoder.GetBufferedSoundFrames();
    // 25 frames at 25 fps last one second, 22050 sound frames at this rate; the bound leaves room
    // for a slightly shorter track.
    ASSERT_GE(frames, 20000u); // about a second
    // A sound frame is one sample for each of two channels, interleaved, hence twice the count.
    std::vector<int16_t> sound(size_t(frames) * 2);
    ASSERT_EQ(decoder.ReadSound(sound.data(), frames), frames);
    EXPECT_EQ(decoder.GetBufferedSoundFrames(), 0u);
    // Both channels carry the mono tone; its power stands far above 300 Hz's.
    auto power = [&](double hz, int channel) {
        // Goertzel's method: a two-term recurrence tuned to one frequency, which gives the power
        // there without a whole Fourier transform.
        const double c = 2.0 * std::cos(2.0 * M_PI * hz / recipe.soundRate);
        double s1 = 0, s2 = 0;
        // Leaves out the first 2000 sound frames, about 0.09 s, and measures the rest.
        for (uint32_t i = 2000; i < frames; ++i) {
            const double s0 = sound[i * 2 + channel] / 32768.0 + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        // The squared magnitude straight from the last two states, so no complex numbers are
        // needed.
        return s1 * s1 + s2 * s2 - c * s1 * s2;
    };
    for (int channel = 0; channel < 2; ++channel) EXPECT_GE(power(440.0, channel), 100.0 * power(300.0, channel));
}

} // namespace
