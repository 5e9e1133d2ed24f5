// The view console commands over a view that writes down what it is asked:
// defaults and parsed arguments, too few arguments, the shake's origin with
// and without a current camera, and nothing at all without a view.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/CommandBuffer.h"
#include "core/ConsoleCommand.h"
#include "render/Camera.h"
#include "world/game/GameViews.h"
#include "world/script/GameCommands.h"

namespace kyv::ai {
namespace {

// Stands in for a player's view and writes fades, flashes and shakes down as text, so a test can
// compare a command's whole effect with a list of strings. The other overrides do nothing or
// return neutral results. The %g format drops trailing zeros, so 1.0f reads as "1" in the expected
// calls.
class NotedView : public IPlayerView {
public:
    void SaveState(BinaryBuffer&) const override {}
    bool LoadState(BinaryBuffer&) override { return true; }
    void FadeTo(const ViewColour& c, float time) override { Note("fade", c, time); }
    void Flash(const ViewColour& c, float time) override { Note("flash", c, time); }
    void AddShake(const Vec3& o, float radius, float amplitude, float frequency, float duration,
                  int32_t id) override {
        char text[160];
        std::snprintf(text, sizeof text, "shake %g %g %g r%g a%g f%g d%g id%d", o.x, o.y, o.z, radius, amplitude,
                      frequency, duration, id);
        m_calls.push_back(text);
    }
    // Leaves a different mark from AddShake, so a command that took this path would fail the
    // comparison.
    void AddShakeOnce(const Vec3&, float, float, float, float, int32_t) override { m_calls.push_back("once"); }
    void Reset() override {}
    void GetShake(Vec3& offset, float& roll) const override { offset = Vec3(), roll = 0.0f; }
    void Update(const Vec3&, float, const Matrix4&) override {}
    void DrawFade() override {}
    void SetScreenEffectEntity(int32_t, BaseEntity*) override {}
    void ClearScreenEffects() override {}
    void SetWheelSurface(int32_t, uint32_t) override {}
    BaseEntity* StartScreenEffect(int32_t, const char*) override { return nullptr; }

    void Note(const char* what, const ViewColour& c, float time) {
        char text[120];
        std::snprintf(text, sizeof text, "%s %g %g %g %g t%g", what, c.r, c.g, c.b, c.a, time);
        m_calls.push_back(text);
    }
    std::vector<std::string> m_calls;
};

class ViewCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterGameConsoleCommands();
        SetPlayerView(0, &m_view);
        SetPlayerView(1, &m_second);
    }
    // The views are members of the fixture and die with it, so both slots are emptied first.
    // Dropping the camera keeps a later test from starting its shake at this test's camera.
    void TearDown() override {
        SetPlayerView(0, nullptr);
        SetPlayerView(1, nullptr);
        SetCurrentCamera(nullptr);
    }
    // Clears the first view's notes so that the result belongs to this line alone. The second
    // view's notes are left to pile up, which lets one check at the end of a test cover all the
    // lines run before it.
    std::vector<std::string> Run(const char* line) {
        m_view.m_calls.clear();
        GetCommandBuffer().ExecuteLine(line);
        return m_view.m_calls;
    }

    NotedView m_view, m_second;
};

using NotedCalls = std::vector<std::string>;

TEST_F(ViewCommandsTest, ArgumentsDefaultsAndTooFewArguments) {
    // Left-out arguments keep their defaults from the right: "shakeView 10" changes the radius and
    // keeps amplitude 5, frequency 50 and duration 2. An explicit 0 is not taken as missing, so
    // "cl_fadein 0" fades in time 0. screenFlash needs its time and screenFade its four colour
    // values; with fewer, the view is not called. With no current camera the shake starts at the
    // origin.
    const struct {
        const char* line;
        NotedCalls calls;
    } cases[] = {
        {"cl_fadeout", {"fade 0 0 0 1 t1"}},
        {"cl_fadeout 2.5", {"fade 0 0 0 1 t2.5"}},
        {"cl_fadein", {"fade 0 0 0 0 t1"}},
        {"cl_fadein 0", {"fade 0 0 0 0 t0"}},
        {"screenFlash 0.5", {"flash 1 1 1 1 t0.5"}},
        {"screenFlash", {}},
        {"screenFade 0.2 0.4 0.6 0.8", {"fade 0.2 0.4 0.6 0.8 t1"}},
        {"screenFade 1 0 0 1 3", {"fade 1 0 0 1 t3"}},
        {"screenFade 1 0 0", {}},
        {"shakeView", {"shake 0 0 0 r200 a5 f50 d2 id-1"}},
        {"shakeView 10 1 20 0.5", {"shake 0 0 0 r10 a1 f20 d0.5 id-1"}},
        {"shakeView 10", {"shake 0 0 0 r10 a5 f50 d2 id-1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Run(c.line), c.calls);
    }
    // Only the first player's view hears the commands.
    EXPECT_TRUE(m_second.m_calls.empty());
}

TEST_F(ViewCommandsTest, ShakeStartsAtTheCurrentCameraAndNothingRunsWithoutAView) {
    Camera camera;
    camera.m_position = Vec3{3.0f, -4.0f, 7.5f};
    SetCurrentCamera(&camera);
    EXPECT_EQ(Run("shakeView 1 2 3 4"), NotedCalls{"shake 3 -4 7.5 r1 a2 f3 d4 id-1"});

    // The second view stays in its slot, so the commands must not fall back to it when the first
    // is gone.
    SetPlayerView(0, nullptr);
    // The flash and fade lines carry enough arguments, so their silence comes from the absent view
    // and not from the argument check.
    for (const char* line : {"cl_fadeout", "cl_fadein", "shakeView", "screenFlash 1", "screenFade 1 1 1 1"})
        EXPECT_TRUE(Run(line).empty()) << line;
    EXPECT_TRUE(m_second.m_calls.empty());
}

TEST_F(ViewCommandsTest, RegisteringAgainKeepsOneCommandEach) {
    // SetUp has already registered the commands, so this count includes them and a second
    // registration must leave it unchanged.
    const uint32_t before = GetCommandCount();
    RegisterGameConsoleCommands();
    EXPECT_EQ(GetCommandCount(), before);
    for (const char* name : {"cl_fadeout", "cl_fadein", "shakeView", "screenFlash", "screenFade"})
        EXPECT_NE(FindCommand(name), nullptr) << name;
}

} // namespace
} // namespace kyv::ai
