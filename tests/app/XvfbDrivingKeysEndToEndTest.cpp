// The driving keys of data/config.cfg pressed on a real X display (Xvfb,
// keys sent by xdotool through XTEST into the focused window) while the run's
// console script waits: held W drives the dropped truck away, held H
// sounds the horn (a chord of 392, 494 and 784 Hz) into the mix that OpenAL
// Soft's wave backend writes. Two keys the script binds write the second
// position file and end the run. A key's command used to queue behind the
// script's waits and ran only once the script was through.
// Skips where Xvfb, xwininfo or xdotool is not installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/GameRun.h"
#include "support/SavedEntityPose.h"
#include "support/WaveAnalysis.h"
#include "support/XvfbDisplay.h"

namespace kyv {
namespace {

using namespace std::chrono_literals;

constexpr double kHornTones[] = {392.0, 494.0, 784.0};
// Between the horn's tones and away from the engine's loudest harmonics.
constexpr double kQuietTones[] = {440.0, 640.0};
// Each horn tone holds this many times the power of each quiet tone.
constexpr double kHornDominance = 20.0;
// ... and at least this share of the power of the stretch.
constexpr double kHornShare = 0.001;

class DrivingKeysOnXvfb : public test::GameRun {
protected:
    void SetUp() override {
        std::string missing = test::MissingXvfbTools();
        if (missing.empty() && test::FindInPath("xdotool").empty())
            missing = "not installed: xdotool (package xdotool); tools/install-deps.sh installs it";
        if (!missing.empty()) GTEST_SKIP() << missing;
        GameRun::SetUp();
        std::string error;
        ASSERT_TRUE(m_xvfb.Start("640x480x24", error)) << error;
        m_display = m_xvfb.Name();
    }
    void TearDown() override {
        GameRun::TearDown(); // the run ends before its display
        m_xvfb.Stop();
    }

    // xdotool's answer to the arguments on the test's display.
    std::string XdoTool(const std::string& arguments) {
        return test::RunWithDisplay(m_display, "xdotool " + arguments);
    }
    void HoldKey(const char* key, std::chrono::milliseconds time) {
        XdoTool(std::string("keydown ") + key);
        std::this_thread::sleep_for(time);
        XdoTool(std::string("keyup ") + key);
    }

    // Polls (at most `limit`, as long as the run goes on) until the position
    // file holds the player's vehicle.
    bool WaitForPose(pid_t pid, const std::string& file, std::chrono::seconds limit,
                     test::SavedEntityPose& pose) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (test::ReadSavedEntityPose(m_userFolder + "/" + file, "playerVehicle", pose)) return true;
            if (!IsRunning(pid)) return false;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    // Whether the run goes on (an ended run stays a zombie until Finish).
    static bool IsRunning(pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return false;
        const size_t name = line.rfind(')');
        return name != std::string::npos && name + 2 < line.size() && line[name + 2] != 'Z';
    }

    test::XvfbDisplay m_xvfb;
};

// Whether a quarter-second stretch of mono[first, last) holds the horn's
// chord: each tone well above the quiet ones and a share of the stretch's
// power (a lone tone would reach 1/2).
bool HornSoundsIn(const test::WaveSamples& wave, size_t first, size_t last) {
    const size_t window = wave.rate / 4;
    for (size_t at = first; at + window <= last && at + window <= wave.mono.size(); at += wave.rate / 20) {
        double energy = 0.0;
        for (size_t i = at; i < at + window; ++i) energy += wave.mono[i] * wave.mono[i];
        if (energy <= 0.0) continue;
        double quiet = 0.0;
        for (double tone : kQuietTones)
            quiet = std::max(quiet, test::PowerAt(wave.mono, at, window, tone, wave.rate));
        bool all = true;
        for (double tone : kHornTones) {
            const double power = test::PowerAt(wave.mono, at, window, tone, wave.rate);
            all = all && power >= kHornDominance * quiet && power >= kHornShare * double(window) * energy;
        }
        if (all) return true;
    }
    return false;
}

TEST_F(DrivingKeysOnXvfb, HeldKeysDriveAndSoundTheHornWhileTheScriptWaits) {
    const std::string wav = m_root + "/mix.wav";
    const std::string conf = m_root + "/alsoft.conf";
    std::ofstream(conf) << "[general]\ndrivers = wave\n[wave]\nfile = " << wav << "\n";
    m_soundEnvironment = {"ALSOFT_CONF=" + conf};

    // The script ends in a wait that never ends: it holds the program's
    // command buffer for the whole run, as "wait 600; quit" would.
    const pid_t pid = Start({"-multiCopies", "-skiplogos", "-s", "levels\\demo\\demo", "-concmd",
                             "set r_fullscreen 0; set r_width 320; set r_height 240; "
                             "bind f5 \"testMapSave b.xml\"; bind f6 quit; alias idle \"wait 100; idle\"; "
                             "wait 40; veh_drop; set cam_mode 2; wait 60; testMapSave a.xml; idle"},
                            Video::X11);
    ASSERT_GT(pid, 0);
    test::SavedEntityPose before, after;
    ASSERT_TRUE(WaitForPose(pid, "a.xml", 90s, before)) << Stderr() << GameLog();

    // The keyboard's focus on the game's window (no window manager gives it).
    const std::vector<test::XWindowGeometry> windows = test::FindXWindows(m_display, "Ravock2");
    ASSERT_EQ(windows.size(), 1u);
    XdoTool("windowfocus " + std::to_string(windows[0].id));

    std::error_code error;
    const uintmax_t mixBeforeHorn = std::filesystem::file_size(wav, error);
    ASSERT_FALSE(error) << wav;
    HoldKey("h", 1000ms);
    HoldKey("w", 2000ms);
    XdoTool("key F5");
    ASSERT_TRUE(WaitForPose(pid, "b.xml", 30s, after)) << "the keys' commands did not run\n" << GameLog();
    XdoTool("key F6");
    ASSERT_EQ(Finish(pid), 0) << Stderr();

    const float dx = after.pos[0] - before.pos[0], dz = after.pos[2] - before.pos[2];
    EXPECT_GE(std::sqrt(dx * dx + dz * dz), 3.0f)
        << "from " << before.pos[0] << " " << before.pos[2] << " to " << after.pos[0] << " " << after.pos[2];

    // The mix up to the press (the file's size then) has no horn; after it, it
    // has. The frame size is the whole bytes a sample takes; the header is
    // what the samples leave of the file.
    const test::WaveSamples mix = test::ReadWaveMix(wav);
    ASSERT_GT(mix.rate, 0u) << wav;
    ASSERT_GT(mix.mono.size(), size_t(mix.rate)) << wav;
    const uintmax_t fileSize = std::filesystem::file_size(wav);
    const uintmax_t frameBytes = fileSize / mix.mono.size();
    const uintmax_t header = fileSize - frameBytes * mix.mono.size();
    ASSERT_GE(mixBeforeHorn, header);
    const size_t press = size_t((mixBeforeHorn - header) / frameBytes);
    EXPECT_FALSE(HornSoundsIn(mix, 0, press));
    EXPECT_TRUE(HornSoundsIn(mix, press, press + 2 * mix.rate))
        << "no horn within 2 s of the press at " << double(press) / mix.rate << " s";
}

} // namespace
} // namespace kyv
