// The game's sound, run headless: with OpenAL Soft's wave backend the logos'
// chime, and a chime played from the console, reach the file; the sound
// console answers and its overlay shows in a debug shot; without any backend
// the game runs silent after one message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../support/GameRun.h"
#include "../support/WaveAnalysis.h"
#include "StbImageSupport.h"

namespace {

using namespace kyv;
using namespace kyv::test;

// The loudest stretch of out (a second, or the whole file when it is shorter,
// at least minSeconds long), in steps of a tenth of a second, holds ten times
// the power at tone that it holds at below and at above.
void ExpectToneDominatesTheLoudestSecond(const WaveSamples& out, double minSeconds, double tone, double below,
                                         double above) {
    ASSERT_GT(out.rate, 0u);
    ASSERT_GE(out.mono.size(), size_t(minSeconds * out.rate));
    const size_t window = std::min(out.mono.size(), size_t(out.rate));
    size_t loudest = 0;
    double best = -1.0;
    for (size_t at = 0; at + window <= out.mono.size(); at += out.rate / 10) {
        double energy = 0.0;
        for (size_t i = at; i < at + window; ++i) energy += out.mono[i] * out.mono[i];
        if (energy > best) {
            best = energy;
            loudest = at;
        }
    }
    ASSERT_GT(best, 0.0);
    const double power = PowerAt(out.mono, loudest, window, tone, out.rate);
    EXPECT_GE(power, 10.0 * PowerAt(out.mono, loudest, window, below, out.rate));
    EXPECT_GE(power, 10.0 * PowerAt(out.mono, loudest, window, above, out.rate));
}

// A TGA picture's pixels, row 0 at the top.
struct ShotPixels {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;

    bool Load(const std::string& path) {
        int channels = 0;
        stbi_uc* data = stbi_load(path.c_str(), &width, &height, &channels, 4);
        if (!data) return false;
        rgba.assign(data, data + size_t(width) * size_t(height) * 4);
        stbi_image_free(data);
        return true;
    }
    // Pixels in [x0, x1] x [y0, y1] whose channels are all 160 or more: the
    // debug font's white glyphs are smoothed, their brightest pixels near 200.
    int CountNearWhite(int x0, int y0, int x1, int y1) const {
        int count = 0;
        for (int y = y0; y <= std::min(y1, height - 1); ++y)
            for (int x = x0; x <= std::min(x1, width - 1); ++x) {
                const uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
                if (p[0] >= 160 && p[1] >= 160 && p[2] >= 160) ++count;
            }
        return count;
    }
};

class SoundEndToEnd : public GameRun {
protected:
    // OpenAL Soft's wave backend writes the run's mix into the returned path.
    std::string UseWaveBackend() {
        const std::string wav = m_root + "/out.wav";
        const std::string conf = m_root + "/alsoft.conf";
        std::ofstream(conf) << "[general]\ndrivers = wave\n[wave]\nfile = " << wav << "\n";
        m_soundEnvironment = {"ALSOFT_CONF=" + conf};
        return wav;
    }
};

TEST_F(SoundEndToEnd, TheLogosChimeReachesTheWaveBackendsFile) {
    const std::string wav = UseWaveBackend();
    ASSERT_EQ(Run({"-multiCopies", "-logFull", "-concmd", "wait 5; quit"}), 0) << Stderr();
    const std::string log = GameLog();
    EXPECT_NE(log.find("Start-up: sound on, device '"), std::string::npos) << log;
    EXPECT_TRUE(ProblemLinesWith(log, {"Sound", "sound", "cue", "bank", "Music", "Soundscape"}).empty()) << log;

    ExpectToneDominatesTheLoudestSecond(ReadWaveMix(wav), 1.0, 660.0, 500.0, 800.0);
}

// The logos are skipped: the chime comes from the console. The run is as
// long as its 60 frames, which may be under a second of output.
TEST_F(SoundEndToEnd, AConsolePlayedChimeReachesTheWaveBackendsFile) {
    const std::string wav = UseWaveBackend();
    ASSERT_EQ(Run({"-multiCopies", "-skiplogos", "-logFull", "-concmd", "wait 2; s_play logo_chime 0; wait 60; quit"}),
              0)
        << Stderr();
    const std::string log = GameLog();
    EXPECT_TRUE(ProblemLinesWith(log, {"Sound", "sound", "cue", "bank"}).empty()) << log;
    ExpectToneDominatesTheLoudestSecond(ReadWaveMix(wav), 0.25, 660.0, 500.0, 800.0);
}

// The console's answers reach its dump; the overlay's text shows in a debug
// shot while s_showInfo is on and is gone once it is off.
TEST_F(SoundEndToEnd, TheConsoleAnswersAndTheOverlayFollowsShowInfo) {
    ASSERT_EQ(Run({"-multiCopies", "-skiplogos", "-logFull", "-concmd",
                   "wait 2; set con_drawNotify 0; s_stopGroup 16; s_pauseGroup 1; s_renderersInfo; "
                   "set s_showInfo 1; wait 2; g_debugshot on; wait 10; set s_showInfo 0; wait 2; g_debugshot off; "
                   "wait 10; con_dump c.txt; quit"}),
              0)
        << Stderr();
    const std::string log = GameLog();
    EXPECT_NE(log.find("[  ERROR] Sound group id should be in range [0, 16)"), std::string::npos) << log;
    const std::string dump = ReadFile(m_userFolder + "/c.txt");
    EXPECT_NE(dump.find("\r\nUsage: /s_pauseGroup <sound group id> <0|1>\r\n"), std::string::npos) << dump;
    // The run's device is OpenAL Soft's null backend, the default.
    EXPECT_NE(dump.find("\r\n1. No Output / No Output\r\n"), std::string::npos) << dump;

    const struct {
        const char* shot;
        bool shown;
    } cases[] = {{"on", true}, {"off", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shot);
        ShotPixels shot;
        ASSERT_TRUE(shot.Load(m_userFolder + "/Screenshots/" + c.shot + ".tga")) << log;
        const int white = shot.CountNearWhite(200, 8, 420, 42);
        if (c.shown)
            EXPECT_GE(white, 30);
        else
            EXPECT_EQ(white, 0);
    }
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
