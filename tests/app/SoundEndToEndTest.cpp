// The game's sound, run headless: with OpenAL Soft's wave backend the logos'
// chime reaches the file; without any backend the game runs silent after one
// message.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../support/GameRun.h"

namespace {

using namespace kyv;
using namespace kyv::test;

// The mono mix of a WAV file the wave backend wrote (16-bit integer, or
// 32-bit float or integer, plain or extensible): empty when it is not one.
struct WaveSamples {
    uint32_t rate = 0;
    std::vector<double> mono;
};

WaveSamples ReadWaveMix(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> d((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    WaveSamples out;
    auto u16 = [&](size_t at) { return uint32_t(d[at] | (d[at + 1] << 8)); };
    auto u32 = [&](size_t at) { return u16(at) | (u16(at + 2) << 16); };
    if (d.size() < 12 || std::memcmp(d.data(), "RIFF", 4) != 0) return out;
    uint32_t format = 0, channels = 0, bits = 0;
    for (size_t at = 12; at + 8 <= d.size();) {
        const uint32_t size = u32(at + 4);
        if (size > d.size() - at - 8) break;
        if (std::memcmp(&d[at], "fmt ", 4) == 0 && size >= 16) {
            format = u16(at + 8);
            channels = u16(at + 10);
            out.rate = u32(at + 12);
            bits = u16(at + 22);
            if (format == 0xFFFE && size >= 26) format = u16(at + 8 + 24); // the sub-format's code
        } else if (std::memcmp(&d[at], "data", 4) == 0 && channels > 0) {
            const size_t bytes = bits / 8, frame = bytes * channels;
            for (size_t f = at + 8; f + frame <= at + 8 + size; f += frame) {
                double sum = 0.0;
                for (uint32_t c = 0; c < channels; ++c) {
                    const size_t s = f + c * bytes;
                    if (bits == 16) sum += int16_t(u16(s)) / 32768.0;
                    else if (bits == 32 && format == 3) {
                        float v;
                        const uint32_t raw = u32(s);
                        std::memcpy(&v, &raw, 4);
                        sum += v;
                    } else if (bits == 32) sum += int32_t(u32(s)) / 2147483648.0;
                }
                out.mono.push_back(sum / channels);
            }
            break;
        }
        at += 8 + size + (size & 1);
    }
    return out;
}

// The power of one frequency over samples (Goertzel).
double PowerAt(const std::vector<double>& samples, size_t first, size_t count, double frequency, uint32_t rate) {
    const double c = 2.0 * std::cos(2.0 * M_PI * frequency / rate);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = first; i < first + count; ++i) {
        const double s0 = samples[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

class SoundEndToEnd : public GameRun {};

TEST_F(SoundEndToEnd, TheLogosChimeReachesTheWaveBackendsFile) {
    const std::string wav = m_root + "/out.wav";
    const std::string conf = m_root + "/alsoft.conf";
    std::ofstream(conf) << "[general]\ndrivers = wave\n[wave]\nfile = " << wav << "\n";
    m_soundEnvironment = {"ALSOFT_CONF=" + conf};
    ASSERT_EQ(Run({"-multiCopies", "-logFull", "-concmd", "wait 5; quit"}), 0) << Stderr();
    const std::string log = GameLog();
    EXPECT_NE(log.find("Start-up: sound on, device '"), std::string::npos) << log;
    EXPECT_TRUE(ProblemLinesWith(log, {"Sound", "sound", "cue", "bank", "Music", "Soundscape"}).empty()) << log;

    const WaveSamples out = ReadWaveMix(wav);
    ASSERT_GT(out.rate, 0u);
    ASSERT_GE(out.mono.size(), size_t(out.rate));
    // The loudest second, in steps of a tenth.
    size_t loudest = 0;
    double best = -1.0;
    for (size_t at = 0; at + out.rate <= out.mono.size(); at += out.rate / 10) {
        double energy = 0.0;
        for (size_t i = at; i < at + out.rate; ++i) energy += out.mono[i] * out.mono[i];
        if (energy > best) {
            best = energy;
            loudest = at;
        }
    }
    ASSERT_GT(best, 0.0);
    const double chime = PowerAt(out.mono, loudest, out.rate, 660.0, out.rate);
    EXPECT_GE(chime, 10.0 * PowerAt(out.mono, loudest, out.rate, 500.0, out.rate));
    EXPECT_GE(chime, 10.0 * PowerAt(out.mono, loudest, out.rate, 800.0, out.rate));
}

TEST_F(SoundEndToEnd, WithoutADeviceTheGameRunsSilentAfterOneMessage) {
    m_soundEnvironment = {"ALSOFT_DRIVERS=none"};
    ASSERT_EQ(Run({"-multiCopies", "-skiplogos", "-logFull", "-concmd", "wait 5; quit"}), 0) << Stderr();
    const std::string log = GameLog();
    const std::vector<std::string> problems =
        ProblemLinesWith(log, {"Sound", "sound", "cue", "bank", "Music", "Soundscape", "audio"});
    ASSERT_EQ(problems.size(), 1u) << log;
    EXPECT_NE(problems[0].find("SoundSystem::Init: failed to open the audio device ("), std::string::npos)
        << problems[0];
    EXPECT_NE(log.find("Start-up: sound off"), std::string::npos);
}

} // namespace
