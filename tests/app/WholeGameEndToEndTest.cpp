// The whole game in the real program, the way a player meets it: the start
// screen, "Race" chosen with the arrows and Enter, the countdown, the
// player's truck driven round the demo loop by its keys while three
// computer drivers race, the pause menu opened with Escape and closed with
// Escape, the finish, the results panel, Enter back to the start screen,
// quit. Headless, the keys are posted by in_key; on an X server of the
// test's own (Xvfb) xdotool presses them on the game's window.
//
// A driver script inside the game (the table WG) plays the player: each
// frame it reads the truck's place and heading and the gate it must pass
// next (its GPS target), decides which of W, A, S and D to hold, and takes
// the screenshots when the countdown, the middle of the lap, the pause menu,
// the results and the start screen again show. Headless it presses the keys
// itself; on Xvfb it logs them ("WholeGame key <name> down|up") and the test
// presses them with xdotool as it reads them.
//
// A level's picture fades in from black over 1.5 s of real time after its
// load, while the fixed game steps may run faster than the clock: the shots
// of the start screen wait for the fade, and the countdown's shot holds the
// game's time (timer_timeScale 0) until the fade has ended.
//
// One lap against three bots: the local race ends when the player crosses
// the line (bots still racing are placed behind by their progress), and the
// final screen follows four seconds of game time later.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "StbImageSupport.h"
#include "support/GameRun.h"
#include "support/XvfbDisplay.h"

namespace kyv {
namespace {

constexpr int kWholeGameWidth = 320;
constexpr int kWholeGameHeight = 240;

// The driver, in pieces of at most a command line each (the command buffer
// cuts a line at 1023 characters): no ';', quotes, '#', '//' or '$(' inside,
// which the buffer would read as its own, and no Lua comment (each piece
// becomes one line). Steering (WG.Decide): the gate's bearing from the
// truck's heading, positive to the left (seen from above with +Y up, +X is to
// the left of a truck facing +Z); the speed in units a frame. W unless the
// gate lies more than 50 degrees off the nose (at a crawl always), S past 70
// degrees when fast, A or D outside 6 degrees; 60 frames standing still back
// the truck up for 45 with the wheel turned the other way.
const char* const kWholeGameDriver[] = {
    R"(WG = { keys = {}, shots = {}, frames = 0, phase = [[menu]], count = 0, seen = {}, targets = 0,
      still = 0, back = 0, lights = false }
    function WG.Key(name, down)
      if (WG.keys[name] == true) == down then return end
      WG.keys[name] = down
      local state = down and [[down]] or [[up]]
      if WG.post then RuleConsole([[in_key ]] .. name .. [[ ]] .. state)
      else ScriptPrint([[WholeGame key ]] .. name .. [[ ]] .. state) end
    end
    function WG.Drive(w, a, s, d) WG.Key([[w]], w) WG.Key([[a]], a) WG.Key([[s]], s) WG.Key([[d]], d) end
    function WG.Hud()
      local parts = {}
      for _, line in ipairs({ [[Position]], [[Lap]], [[Time]], [[Message]] }) do
        local key = [[Hud_]] .. line
        local t = UI[key]
        table.insert(parts, t ~= nil and t.w ~= nil and t.w:GetText(0, 0) or [[]])
      end
      return table.concat(parts, [[ / ]])
    end)",
    R"(function WG.Shot(name)
      if WG.shots[name] then return end
      WG.shots[name] = true
      RuleConsole([[g_screenshot ]] .. name)
      ScriptPrint([[WholeGame shot ]] .. name .. [[: ]] .. WG.Hud())
    end
    function WG.Next(phase) WG.phase = phase WG.count = 0 WG.since = nil ScriptPrint([[WholeGame phase ]] .. phase) end
    function WG.Settled()
      if WG.since == nil then WG.since = TimerGetRealTime() end
      return TimerGetRealTime() - WG.since >= 1.6
    end
    function WG.Tap(name, at)
      if WG.count == at then WG.Key(name, true) elseif WG.count == at + 1 then WG.Key(name, false) end
    end)",
    R"(function WG.Target()
      local v = GetLocalPlayerVehicle()
      local id = GetGpsTarget()
      local container = SystemGetGlobalObject([[EntityContainer]])
      if v == nil or id == nil or id < 0 or container == nil then return nil end
      local gate = container:FindEntity(id)
      if gate ~= nil and not WG.seen[id] then WG.seen[id] = true WG.targets = WG.targets + 1 end
      return v, gate
    end)",
    R"(function WG.Steer()
      local v, gate = WG.Target()
      if gate == nil then WG.Drive(false, false, false, false) return end
      local x, _, z = GetEntityPos3(v)
      local fx, _, fz = GetEntityDir3(v)
      local gx, _, gz = GetEntityPos3(gate)
      local tx, tz = gx - x, gz - z
      local speed = 0
      if WG.x ~= nil then speed = math.sqrt((x - WG.x) ^ 2 + (z - WG.z) ^ 2) end
      WG.x, WG.z = x, z
      WG.Decide(math.deg(math.atan2(fx * tz - fz * tx, fx * tx + fz * tz)), speed)
    end)",
    R"(function WG.Decide(angle, speed)
      if WG.back > 0 then
        WG.back = WG.back - 1
        WG.Drive(false, angle < 0, true, angle > 0)
        return
      end
      if speed < 0.01 then WG.still = WG.still + 1 else WG.still = 0 end
      if WG.still > 60 then WG.still = 0 WG.back = 45 end
      local turn = math.abs(angle)
      WG.Drive(turn < 50 or speed < 0.1, angle > 6, turn > 70 and speed > 0.3, angle < -6)
    end)",
    R"(function WG.Race()
      local lights = UI.Hud ~= nil and UI.Hud.lights or 0
      if lights >= 1 and lights <= 3 then WG.lights = true end
      if WG.lights and not WG.shots.countdown then
        if WG.since == nil then RuleConsole([[timer_timeScale 0]]) end
        if not WG.Settled() then return end
        WG.Shot([[countdown]])
        RuleConsole([[timer_timeScale 1]])
      end
      if UI.resultsShown then WG.Drive(false, false, false, false) WG.Next([[results]]) return end
      if UI.pauseMenuShown then WG.Next([[paused]]) return end
      if not WG.lights or lights ~= 0 then return end
      WG.Steer()
      if WG.targets >= 3 and not WG.shots.race then
        WG.Shot([[race]])
        WG.Drive(false, false, false, false)
        WG.Next([[pausing]])
      end
    end)",
    R"(WG.phases = {}
    function WG.phases.menu()
      if WG.count <= 40 and not UI.startScreenShown then WG.count = 0 return end
      if WG.count == 40 and not WG.Settled() then WG.count = 39 return end
      if WG.count == 40 then WG.Shot([[menu]]) end
      WG.Tap([[uparrow]], 45) WG.Tap([[enter]], 48)
      if WG.count == 50 then WG.Next([[race]]) end
    end
    WG.phases.race = WG.Race
    function WG.phases.pausing()
      WG.Tap([[esc]], 5)
      if UI.pauseMenuShown then WG.Next([[paused]]) end
    end
    function WG.phases.paused()
      if WG.count == 10 then WG.Shot([[pause]]) end
      WG.Tap([[esc]], 12)
      if not UI.pauseMenuShown then WG.Next([[race]]) end
    end)",
    R"(function WG.phases.results()
      if WG.count == 10 then WG.Shot([[results]]) end
      WG.Tap([[enter]], 15)
      if UI.startScreenShown then WG.Next([[back]]) end
    end
    function WG.phases.back()
      if WG.count == 30 and not WG.Settled() then WG.count = 29 return end
      if WG.count == 30 then WG.Shot([[mainmenu]]) end
      if WG.count == 35 then RuleConsole([[quit]]) end
    end
    function WholeGameDrive()
      if UI == nil then return end
      WG.frames = WG.frames + 1
      WG.count = WG.count + 1
      if WG.frames <= WG.limit then WG.phases[WG.phase]() return end
      if WG.frames == WG.limit + 1 then
        ScriptPrint([[WholeGame gave up in phase ]] .. WG.phase)
        WG.Drive(false, false, false, false)
        RuleConsole([[quit]])
      end
    end)",
};

// The driver's pieces as scriptRun commands, then the loop that runs it once
// a frame, one command a line; post: the driver presses the keys itself.
std::string WholeGameScript(bool post) {
    std::string script = "set r_width " + std::to_string(kWholeGameWidth) + "\nset r_height " +
                         std::to_string(kWholeGameHeight) +
                         "\nset r_fullscreen 0\nset timer_fixedstep 1\nset sv_numBots 3\nset sv_lapCount 1\n"
                         "set sv_logGameplayStatistic 1\n";
    for (const char* piece : kWholeGameDriver) {
        const std::string line = std::regex_replace(piece, std::regex("\\s+"), " ");
        EXPECT_LE(line.size(), 1022u) << piece;
        EXPECT_EQ(line.find_first_of(";#\"'$"), std::string::npos) << piece;
        script += "scriptRun '" + line + "'\n";
    }
    script += std::string("scriptRun 'WG.post = ") + (post ? "true" : "false") + " WG.limit = 6000'\n";
    // Two buffer passes a frame: a wait of 2 runs the driver once a frame.
    script += "alias wgDrive \"scriptRun 'WholeGameDrive()'; wait 2; wgDrive\"\nwgDrive\n";
    return script;
}

struct Rgb {
    int r, g, b;
};

// A screenshot read back, top row first.
struct WholeGameShot : test::RgbShot {
    // The pixels of a rectangle in virtual-screen units (1024 x 768) that
    // pass a test, as a share of its pixels.
    template <typename Test> double Share(int left, int top, int w, int h, Test test) const {
        const int x0 = left * width / 1024, x1 = (left + w) * width / 1024;
        const int y0 = top * height / 768, y1 = (top + h) * height / 768;
        int passed = 0, all = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x, ++all) passed += test(At(x, y)) ? 1 : 0;
        return all > 0 ? double(passed) / double(all) : 0.0;
    }
    double Near(int left, int top, int w, int h, Rgb c, int tolerance) const {
        return Share(left, top, w, h, [&](const uint8_t* p) {
            return std::abs(p[0] - c.r) <= tolerance && std::abs(p[1] - c.g) <= tolerance &&
                   std::abs(p[2] - c.b) <= tolerance;
        });
    }
    // Text pixels: bright on every channel.
    double Bright(int left, int top, int w, int h) const {
        return Share(left, top, w, h,
                     [](const uint8_t* p) { return p[0] > 170 && p[1] > 170 && p[2] > 170; });
    }
    // Pixels a translucent dark panel dims (the sky behind it is near 430).
    double Dimmed(int left, int top, int w, int h) const {
        return Share(left, top, w, h, [](const uint8_t* p) { return p[0] + p[1] + p[2] < 300; });
    }
    // Distinct colours over the whole picture (quantized to 32 levels a
    // channel): a blank or single-colour frame has one or two.
    size_t Colours() const {
        std::vector<bool> seen(32 * 32 * 32);
        size_t count = 0;
        for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
            const size_t key =
                (size_t(rgb[i] >> 3) << 10) | (size_t(rgb[i + 1] >> 3) << 5) | size_t(rgb[i + 2] >> 3);
            if (!seen[key]) {
                seen[key] = true;
                ++count;
            }
        }
        return count;
    }
};

// The panels where the windows place them, in virtual-screen units.
struct Panel {
    int left, top, w, h;
};
constexpr Panel kHudRacePanel{16, 16, 320, 156};
constexpr Panel kResultsPanel{262, 144, 500, 480};
constexpr Panel kPausePanel{312, 184, 400, 400};
constexpr Rgb kStartBackdrop{30, 42, 68};
constexpr Rgb kResultsFill{42, 74, 94};
constexpr Rgb kPauseFill{90, 40, 40};

class WholeGameRun : public test::GameRun {
protected:
    WholeGameRun() {
        m_startScreen = true;
        m_runSeconds = 420;
    }

    // The arguments of a whole run: the script is too long for a command
    // line, so it goes into a file of the user folder that the run executes.
    std::vector<std::string> WholeGameArgs(bool post) {
        std::filesystem::create_directories(m_userFolder);
        const std::string path = m_userFolder + "/wholegame.cfg";
        std::ofstream(path, std::ios::binary) << WholeGameScript(post);
        return {"-multiCopies", "-skiplogos", "-logFull", "-concmd", "exec '" + path + "'"};
    }

    // What every whole run shows in its log and its shots.
    void CheckTheWholeRun() {
        const std::string log = GameLog();
        EXPECT_EQ(test::ProblemLinesWith(log, {""}), std::vector<std::string>{}) << log;
        EXPECT_EQ(test::LinesWith(log, "Script error"), std::vector<std::string>{}) << log;
        EXPECT_EQ(test::LinesWith(log, "WholeGame gave up"), std::vector<std::string>{}) << log;
        EXPECT_EQ(test::LinesWith(log, "Gameplay rules Offroad_Race for level demo").size(), 1u) << log;

        // The countdown: lights at 1, 2 and 3 s, the green light at 4 s.
        EXPECT_EQ(test::GameplayEvents(log, 2), (std::vector<std::string>{"16 0", "16 1", "16 2", "16 4"}))
            << log;
        // The player (racer 0) crossed the line; its place is one of four.
        std::vector<std::string> finished = test::GameplayEvents(log, 32);
        const auto player = std::find_if(finished.begin(), finished.end(),
                                         [](const std::string& e) { return e.rfind("0 ", 0) == 0; });
        ASSERT_NE(player, finished.end()) << log;
        const int place = std::stoi(player->substr(2));
        EXPECT_GE(place, 1);
        EXPECT_LE(place, 4);
        // The results: the heading and one line per racer in place order.
        const size_t at = log.find("Gameplay results: mode Offroad_Race, level demo");
        ASSERT_NE(at, std::string::npos) << log;
        std::istringstream after(log.substr(at));
        std::string line;
        std::getline(after, line);
        for (int row = 1; row <= 4; ++row) {
            ASSERT_TRUE(std::getline(after, line));
            EXPECT_TRUE(std::regex_search(line, std::regex("\\] [1-4]\\. .+ score"))) << line;
        }
        EXPECT_EQ(test::LinesWith(log, "UI: results of 4 racers").size(), 1u) << log;
        // The HUD's lines when the shots were taken: the place and the lap
        // in the middle of the race.
        const std::vector<std::string> race = test::LinesWith(log, "WholeGame shot race: ");
        ASSERT_EQ(race.size(), 1u) << log;
        EXPECT_TRUE(std::regex_search(race[0], std::regex("Position [1-4] / Lap 1/1 / Time [0-9]")))
            << race[0];
        const std::vector<std::string> countdown = test::LinesWith(log, "WholeGame shot countdown: ");
        ASSERT_EQ(countdown.size(), 1u) << log;
        EXPECT_TRUE(std::regex_search(countdown[0], std::regex(" / [123]\\s*$"))) << countdown[0];
        EXPECT_EQ(test::LinesWith(log, "WholeGame phase back").size(), 1u) << log;

        const std::string shots = m_userFolder + "/Screenshots/";
        WholeGameShot menu, countdownShot, raceShot, pause, results, mainMenu;
        ASSERT_TRUE(menu.Load(shots + "menu.tga")) << log;
        ASSERT_TRUE(countdownShot.Load(shots + "countdown.tga")) << log;
        ASSERT_TRUE(raceShot.Load(shots + "race.tga")) << log;
        ASSERT_TRUE(pause.Load(shots + "pause.tga")) << log;
        ASSERT_TRUE(results.Load(shots + "results.tga")) << log;
        ASSERT_TRUE(mainMenu.Load(shots + "mainmenu.tga")) << log;
        for (const WholeGameShot* shot : {&menu, &countdownShot, &raceShot, &pause, &results, &mainMenu}) {
            EXPECT_EQ(shot->width, kWholeGameWidth);
            EXPECT_EQ(shot->height, kWholeGameHeight);
        }
        // The start screen, before the race and after it: its backdrop over
        // the screen and the entries' texts.
        for (const WholeGameShot* shot : {&menu, &mainMenu}) {
            EXPECT_GE(shot->Near(0, 0, 1024, 768, kStartBackdrop, 12), 0.40);
            EXPECT_GE(shot->Bright(412, 330, 200, 340), 0.01);
        }
        // The level with the HUD: many colours, the race panel dimming the
        // level behind it, with its text, where windows.lua puts it.
        for (const WholeGameShot* shot : {&countdownShot, &raceShot}) {
            EXPECT_GE(shot->Colours(), 40u);
            EXPECT_GE(shot->Dimmed(kHudRacePanel.left, kHudRacePanel.top, kHudRacePanel.w, kHudRacePanel.h),
                      0.6);
            EXPECT_GE(shot->Bright(kHudRacePanel.left, kHudRacePanel.top, kHudRacePanel.w, kHudRacePanel.h),
                      0.01);
            // The start screen is gone (its backdrop covers 40 % and more;
            // the dimmed HUD panel and a dark sky hold a few such pixels).
            EXPECT_LT(shot->Near(0, 0, 1024, 768, kStartBackdrop, 12), 0.20);
        }
        // The pause panel and the results panel in their colour with their
        // texts, over the level.
        EXPECT_GE(pause.Near(kPausePanel.left, kPausePanel.top, kPausePanel.w, kPausePanel.h, kPauseFill, 16),
                  0.5);
        EXPECT_GE(pause.Bright(kPausePanel.left, kPausePanel.top, kPausePanel.w, kPausePanel.h), 0.002);
        EXPECT_GE(results.Near(kResultsPanel.left, kResultsPanel.top, kResultsPanel.w, kResultsPanel.h,
                               kResultsFill, 16),
                  0.5);
        // The lines of four racers: text in the upper half of the panel.
        EXPECT_GE(results.Bright(kResultsPanel.left + 40, kResultsPanel.top + 76, 420, 144), 0.01);
        EXPECT_GE(results.Colours(), 40u);
    }
};

// Headless: the driver presses the keys through in_key.
TEST_F(WholeGameRun, APlayerRacesFromTheMenuToTheResultsAndBack) {
    ASSERT_EQ(Run(WholeGameArgs(true)), 0) << Stderr();
    CheckTheWholeRun();
}

// The X key names of the driver's keys.
const std::map<std::string, std::string> kWholeGameXKeys = {
    {"w", "w"}, {"a", "a"}, {"s", "s"}, {"d", "d"}, {"uparrow", "Up"}, {"enter", "Return"}, {"esc", "Escape"},
};

class WholeGameOnXvfb : public WholeGameRun {
protected:
    void SetUp() override {
        std::string missing = test::MissingXvfbTools();
        if (test::FindInPath("xdotool").empty())
            missing += std::string(missing.empty() ? "not installed: " : ", ") + "xdotool (package xdotool)";
        if (!missing.empty()) GTEST_SKIP() << missing;
        WholeGameRun::SetUp();
        std::string error;
        ASSERT_TRUE(m_xvfb.Start("640x480x24", error)) << error;
        m_display = m_xvfb.Name();
    }
    void TearDown() override {
        WholeGameRun::TearDown(); // the runs end before their display
        m_xvfb.Stop();
    }

    test::XvfbDisplay m_xvfb;
};

// On Xvfb: xdotool presses the keys the driver asks for on the game's window,
// as a player's keyboard would.
TEST_F(WholeGameOnXvfb, APlayerRacesFromTheMenuToTheResultsAndBackWithRealKeys) {
    const pid_t pid = Start(WholeGameArgs(false), Video::X11);
    ASSERT_GT(pid, 0);
    const std::regex request("WholeGame key (\\w+) (down|up)");
    size_t read = 0;
    bool focused = false;
    std::vector<std::string> pressed;
    // The clock's bound of a run (Finish then applies the processor time's).
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(m_runSeconds * test::kRunClockFactor);
    while (std::chrono::steady_clock::now() < deadline) {
        // Ended (left for Finish to collect)?
        siginfo_t info{};
        if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::string log = GameLog();
        const size_t end = log.rfind('\n');
        if (end == std::string::npos || end + 1 <= read) continue;
        std::istringstream lines(log.substr(read, end + 1 - read));
        read = end + 1;
        for (std::string line; std::getline(lines, line);) {
            std::smatch match;
            if (!std::regex_search(line, match, request)) continue;
            if (!focused) {
                // No window manager: the keyboard goes to the window the
                // focus is set on.
                const std::vector<test::XWindowGeometry> windows = test::FindXWindows(m_display, "Ravock2");
                ASSERT_EQ(windows.size(), 1u);
                test::RunWithDisplay(m_display, "xdotool windowfocus " + std::to_string(windows[0].id));
                focused = true;
            }
            const std::string key = kWholeGameXKeys.at(match[1].str());
            test::RunWithDisplay(m_display, "xdotool key" + match[2].str() + " " + key);
            pressed.push_back(match[1].str() + " " + match[2].str());
        }
    }
    EXPECT_EQ(Finish(pid), 0) << Stderr();
    // The keys a player presses on this path, each at least once.
    for (const char* key : {"uparrow down", "enter down", "w down", "a down", "s down", "d down", "esc down"})
        EXPECT_NE(std::find(pressed.begin(), pressed.end(), key), pressed.end()) << key;
    CheckTheWholeRun();
}

} // namespace
} // namespace kyv
