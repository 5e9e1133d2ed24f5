// The streaming voice on a loopback engine: the chunks it is handed come out
// in order at its gain, and a voice that ran dry plays only what it is handed
// next.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioStream.h"

namespace {

using namespace kyv;

constexpr uint32_t kStreamTestRate = 44100;

// A chunk of constant stereo samples.
std::vector<int16_t> StreamChunk(uint32_t frames, int16_t value) { return std::vector<int16_t>(frames * 2, value); }

// The mean of the left channel over frames rendered now.
float StreamRenderMean(audio::AudioEngine& engine, uint32_t frames) {
    std::vector<float> out(frames * 2);
    engine.Render(out.data(), frames);
    double sum = 0.0;
    for (uint32_t i = 0; i < frames; ++i) sum += out[i * 2];
    return float(sum / frames);
}

TEST(AudioStreamVoice, PlaysItsChunksAtItsGainAndRestartsWithNewOnesOnly) {
    EXPECT_EQ(audio::AudioStream::Create(kStreamTestRate), nullptr); // no engine yet
    std::string reason;
    std::unique_ptr<audio::AudioEngine> engine = audio::AudioEngine::OpenLoopback(kStreamTestRate, &reason);
    ASSERT_NE(engine, nullptr) << reason;
    std::unique_ptr<audio::AudioStream> voice = audio::AudioStream::Create(kStreamTestRate);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(audio::AudioStream::Create(1000), nullptr); // below the rates a wave may have

    const std::vector<int16_t> loud = StreamChunk(4410, 16384), quiet = StreamChunk(4410, -8192);
    ASSERT_TRUE(voice->Queue(loud.data(), 4410));
    EXPECT_TRUE(voice->IsPlaying());
    EXPECT_EQ(voice->GetQueuedFrames(), 4410u);
    const float full = StreamRenderMean(*engine, 2000);
    EXPECT_GT(full, 0.2f);
    voice->SetGain(0.5f);
    StreamRenderMean(*engine, 1000); // the mixer glides to a new gain
    EXPECT_NEAR(StreamRenderMean(*engine, 1000), 0.5f * full, 0.05f * full);

    // Past its end the voice is silent and stopped; what it is handed then
    // plays alone, not after the chunks it played before.
    StreamRenderMean(*engine, 2000);
    EXPECT_FALSE(voice->IsPlaying());
    ASSERT_TRUE(voice->Queue(quiet.data(), 4410));
    EXPECT_EQ(voice->GetQueuedFrames(), 4410u);
    EXPECT_LT(StreamRenderMean(*engine, 1000), 0.0f);

    voice->Pause(true);
    EXPECT_FALSE(voice->IsPlaying());
    EXPECT_EQ(StreamRenderMean(*engine, 500), 0.0f);
    voice->Pause(false);
    EXPECT_TRUE(voice->IsPlaying());
    voice.reset(); // before the engine
}

} // namespace
