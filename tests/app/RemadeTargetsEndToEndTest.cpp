// Render resources made again in a running game draw the next frames as a
// game that had the setting from the start: the real program, headless, on
// the demo level, once with the change made after frames were drawn and once
// with the setting given before the first frame. The changes run on the main
// thread between frames while the frames are drawn by the render task, so a
// target made outside the device's context, or a copy that no longer fits
// its target, shows here. Grass and automatic exposure are off, so the
// picture does not move with the clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "StbImageSupport.h"
#include "support/GameRun.h"

namespace kyv {
namespace {

struct RemadeShot {
    int width = 0, height = 0;
    std::vector<stbi_uc> rgba;

    bool Load(const std::string& path) {
        int channels = 0;
        stbi_uc* data = stbi_load(path.c_str(), &width, &height, &channels, 4);
        if (!data) return false;
        rgba.assign(data, data + size_t(width) * size_t(height) * 4);
        stbi_image_free(data);
        return true;
    }
};

// Pixels whose red, green or blue differ by more than 2.
size_t DifferingPixels(const RemadeShot& a, const RemadeShot& b) {
    size_t differing = 0;
    for (size_t i = 0; i + 3 < a.rgba.size() && i + 3 < b.rgba.size(); i += 4)
        for (size_t c = 0; c < 3; ++c)
            if (std::abs(int(a.rgba[i + c]) - int(b.rgba[i + c])) > 2) {
                ++differing;
                break;
            }
    return differing;
}

// The ERROR and FATAL lines of a log without their time stamps.
std::set<std::string> ProblemLines(const std::string& log) {
    std::set<std::string> lines;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("ERROR]") == std::string::npos && line.find("FATAL]") == std::string::npos) continue;
        const size_t level = line.find('[');
        lines.insert(level == std::string::npos ? line : line.substr(level));
    }
    return lines;
}

struct RemadeCase {
    const char* name;
    const char* change;    // commands after frames were drawn
    const char* fromStart; // the same setting before the first frame
};

// Each run: a small window, settings that keep the picture still, frames,
// then the case's change and two shots some frames apart.
std::string RemadeScript(const RemadeCase& c, bool changed) {
    std::string script = "set r_width 320; set r_height 240; set r_fullscreen 0; ";
    if (!changed) script += c.fromStart;
    // No opening fade, and the level's entities (the fountain's particles
    // move) are not drawn.
    script += " wait 5; cl_fadein 0; set g_exposureAuto 0; set g_exposure 1; set g_drawGrass 0; set g_drawDynamic 0; "
              "wait 5; ";
    if (changed) script += c.change;
    script += " wait 3; g_screenshot a; wait 6; g_screenshot b; wait 5; quit";
    return script;
}

const RemadeCase kRemadeCases[] = {
    {"DepthTextureOff", "set g_drawDepthTex 0;", "set g_drawDepthTex 0;"},
    // A level load puts the split-screen mode back to its own choice, so the
    // start's setting follows the load.
    {"SplitScreen", "set r_splitScreenMode 1;", "wait 1; set r_splitScreenMode 1;"},
    {"ShadowMapsOffAndOnAgain", "set g_drawShadows 0; wait 3; set g_drawShadows 2;", ""},
    {"TexturesReloaded", "r_reloadTextures;", ""},
};

class RemadeTargetsRun : public test::GameRun, public ::testing::WithParamInterface<RemadeCase> {
protected:
    // A run in a home folder of its own under the test's root (which holds
    // them all and is removed at the end), started now.
    struct Started {
        std::string root;
        pid_t pid = -1;
    };
    Started StartIn(const std::string& name, const std::string& script) {
        const std::string base = m_root;
        Started run;
        run.root = base + "/" + name;
        std::filesystem::create_directories(run.root);
        m_root = run.root;
        run.pid = Start({"-skiplogos", "-logFull", "-s", "levels\\demo\\demo", "-concmd", script});
        m_root = base;
        return run;
    }
    static std::string UserFolderOf(const Started& run) { return run.root + "/Documents/My Games/Ravock2"; }
};

TEST_P(RemadeTargetsRun, TheNextFramesAfterTheChangeAreThoseOfAStartWithIt) {
    const RemadeCase& c = GetParam();
    // Both programs at once.
    const Started changed = StartIn("changed", RemadeScript(c, true));
    const Started fromStart = StartIn("fromStart", RemadeScript(c, false));
    const int changedExit = Finish(changed.pid);
    const int fromStartExit = Finish(fromStart.pid);
    const std::string changedLog = test::ReadFile(UserFolderOf(changed) + "/game.log");
    const std::string fromStartLog = test::ReadFile(UserFolderOf(fromStart) + "/game.log");
    ASSERT_EQ(changedExit, 0) << changedLog;
    ASSERT_EQ(fromStartExit, 0) << fromStartLog;

    // No complaint that a start with the setting does not make, and none of
    // the targets, copies, textures or device in either.
    const std::set<std::string> before = ProblemLines(fromStartLog);
    std::vector<std::string> added;
    for (const std::string& line : ProblemLines(changedLog))
        if (!before.count(line)) added.push_back(line);
    EXPECT_EQ(added, std::vector<std::string>{}) << changedLog;
    for (const std::string* log : {&changedLog, &fromStartLog})
        EXPECT_EQ(test::ProblemLinesWith(*log, {"texcopy", "render targets", "Render device", "RenderToTex",
                                                "read-back", "texture", "Texture"}),
                  std::vector<std::string>{});

    for (const char* shot : {"a", "b"}) {
        SCOPED_TRACE(shot);
        RemadeShot after, started;
        ASSERT_TRUE(after.Load(UserFolderOf(changed) + "/Screenshots/" + shot + ".tga")) << changedLog;
        ASSERT_TRUE(started.Load(UserFolderOf(fromStart) + "/Screenshots/" + shot + ".tga")) << fromStartLog;
        ASSERT_EQ(after.width, started.width);
        ASSERT_EQ(after.height, started.height);
        // A frame that broke differs nearly everywhere; rounding in the
        // software rasteriser may move a few pixels.
        const size_t total = size_t(after.width) * size_t(after.height);
        EXPECT_LE(DifferingPixels(after, started), total / 500) << "of " << total;
    }
}

// One case a test, so that the test program's shards share them out.
INSTANTIATE_TEST_SUITE_P(Changes, RemadeTargetsRun, ::testing::ValuesIn(kRemadeCases),
                         [](const ::testing::TestParamInfo<RemadeCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace kyv
