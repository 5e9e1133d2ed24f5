// Jiggle bones: the RK4 spring step against hand-computed values, a bone at
// rest, the reset after a long gap, a tip at the bone origin, a zero angle
// limit, and a bone crossing the wrap seam.
#include "physics/JiggleBones.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

#include "core/Cvar.h"
#include "scene/Scene.h"
#include "physics/GameDebugShapes.h"
#include "render/CommandStream.h"
#include "render/DebugDraw.h"

namespace kyv {
extern Cvar g_cvarJiggleDbgAxis;
} // namespace kyv

using namespace kyv;

namespace {

constexpr float kEps = 1e-4f;

void ExpectJiggleNear(const Vec3& a, const Vec3& b, float eps = kEps) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

void ExpectJiggleNear(const Matrix4& a, const Matrix4& b, float eps = kEps) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], eps) << "element " << r << "," << c;
}

JiggleBoneDesc Desc(float length, float stiffness, float damping) {
    JiggleBoneDesc desc;
    desc.length = length;
    desc.stiffness = stiffness;
    desc.damping = damping;
    return desc;
}

// A turned bone away from the origin.
Matrix4 TurnedBone() {
    Matrix4 bone = Matrix4::FromEulerAngles(0.3f, -0.2f, 0.7f);
    bone.SetTranslation(Vec3{5, 2, -3});
    return bone;
}

class JiggleBonesTest : public ::testing::Test {
protected:
    void SetUp() override {
        Scene& scene = GetScene();
        scene.ComputeBounds(); // no zones: the default box
        scene.SetWrapFromBounds(0.0f);
        ASSERT_EQ(scene.WrapPosition(Vec3{1001, 0, 0}).x, -999.0f) << "the scene's default box changed";
    }
};

TEST(JiggleSpringTest, OneStepMatchesTheHandComputedRungeKutta) {
    // k = 4, c = 1, h = 0.1; per component (x, v) -> (x', v'), worked out
    // from k1..k4 by hand.
    Vec3 x{1.0f, 0.0f, -2.0f};
    Vec3 v{0.0f, 1.0f, 0.5f};
    PhysicsShared_IntegrateSpring(x, v, 4.0f, 1.0f, 0.1f);
    ExpectJiggleNear(x, Vec3{0.98071667f, 0.09452917f, -1.91416875f}, 1e-6f);
    ExpectJiggleNear(v, Vec3{-0.37811667f, 0.8861875f, 1.19932708f}, 1e-6f);

    // A zero step changes nothing.
    Vec3 x0{1, 2, 3}, v0{4, 5, 6};
    PhysicsShared_IntegrateSpring(x0, v0, 4.0f, 1.0f, 0.0f);
    EXPECT_EQ(x0, (Vec3{1, 2, 3}));
    EXPECT_EQ(v0, (Vec3{4, 5, 6}));
}

TEST_F(JiggleBonesTest, ABoneAtRestWithoutSpringStaysAtRest) {
    const Matrix4 bone = TurnedBone();
    const JiggleBoneDesc desc = Desc(1.5f, 0.0f, 0.0f);
    JiggleBoneState state; // a fresh state resets on its first update
    Matrix4 out;
    for (int frame = 0; frame < 5; ++frame) {
        SCOPED_TRACE(frame);
        PhysicsShared_UpdateJiggleBone(10.0f + 0.016f * float(frame), bone, desc, state, out);
        ExpectJiggleNear(out, bone);
        ExpectJiggleNear(state.m_tip, bone.GetTranslation() + bone.GetRow(0) * 1.5f);
        ExpectJiggleNear(state.m_tipVelocity, Vec3{});
        EXPECT_NEAR(state.m_currentLength, 1.5f, kEps);
    }
}

TEST_F(JiggleBonesTest, OnlyAGapOverHalfASecondResetsTheTip) {
    const Matrix4 bone = TurnedBone();
    const Vec3 target = bone.GetTranslation() + bone.GetRow(0);
    const struct {
        float gap;
        bool reset;
    } cases[] = {{0.4f, false}, {0.6f, true}, {NAN, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gap);
        JiggleBoneState state;
        state.m_lastTime = 10.0f;
        state.m_tip = target + Vec3{0.0f, 0.5f, 0.0f};
        state.m_tipVelocity = Vec3{1, 1, 1};
        const JiggleBoneState before = state;
        Matrix4 out;
        PhysicsShared_UpdateJiggleBone(10.0f + c.gap, bone, Desc(1.0f, 10.0f, 1.0f), state, out);
        if (std::isnan(c.gap)) { // a time that is no time: nothing moves
            EXPECT_EQ(state.m_lastTime, before.m_lastTime);
            EXPECT_EQ(state.m_tip, before.m_tip);
            EXPECT_EQ(out, bone);
        } else if (c.reset) { // at rest, so the step keeps it there
            ExpectJiggleNear(state.m_tip, target);
            ExpectJiggleNear(state.m_tipVelocity, Vec3{});
            ExpectJiggleNear(out, bone);
        } else {
            EXPECT_GT(std::fabs(state.m_tip.y - target.y), 0.1f);
            EXPECT_GT(std::fabs(state.m_tipVelocity.x) + std::fabs(state.m_tipVelocity.y), 0.5f);
        }
    }
}

TEST_F(JiggleBonesTest, ATipAtTheBoneOriginPointsAlongTheBone) {
    const Matrix4 bone = TurnedBone();
    const struct {
        const char* name;
        float length;
        Vec3 tipOffset; // from the bone origin, world space
    } cases[] = {
        {"zero length", 0.0f, {0, 0, 0}},
        {"tip pulled onto the origin", 1.0f, {0, 0, 0}},
        {"tip within 0.001", 1.0f, {0.0004f, 0.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JiggleBoneState state;
        state.m_lastTime = 10.0f;
        state.m_tip = bone.GetTranslation() + c.tipOffset;
        Matrix4 out;
        PhysicsShared_UpdateJiggleBone(10.01f, bone, Desc(c.length, 0.0f, 0.0f), state, out);
        EXPECT_LT(state.m_currentLength, kJiggleMinTipLength);
        ExpectJiggleNear(out, bone);
    }
}

TEST_F(JiggleBonesTest, ZeroLimitsHoldTheFirstAngleAtZero) {
    // The tip left up and to the side of an unturned bone at the origin.
    const Matrix4 bone = Matrix4::Identity();
    for (const bool limited : {false, true}) {
        SCOPED_TRACE(limited);
        JiggleBoneDesc desc = Desc(1.0f, 0.0f, 0.0f);
        if (limited) desc.xMin = desc.xMax = 0.0f;
        JiggleBoneState state;
        state.m_lastTime = 10.0f;
        state.m_tip = Vec3{0.2f, 0.5f, 1.0f};
        Matrix4 out;
        PhysicsShared_UpdateJiggleBone(10.01f, bone, desc, state, out);
        const Vec3 angles = out.ToEulerAngles();
        if (limited) {
            EXPECT_NEAR(angles.x, 0.0f, 1e-5f);
        } else {
            EXPECT_GT(std::fabs(angles.x), 0.1f) << "the case must turn the first angle";
            // Unlimited, the bone points at the tip.
            const Vec3 u = Vec3{0.2f, 0.5f, 1.0f} * (1.0f / std::sqrt(0.04f + 0.25f + 1.0f));
            ExpectJiggleNear(out.GetRow(0), u);
        }
    }
}

TEST_F(JiggleBonesTest, ABoneAcrossTheSeamSwingsAsIfTheWorldWentOn) {
    // The same motion, once in the middle of the level and once over the +X
    // seam (x = 999.95 to -999.95 is a step of +0.1 in a 2000-wide world).
    const struct {
        float from;
        float to;
    } runs[] = {{0.0f, 0.1f}, {999.95f, -999.95f}};
    Matrix4 outs[2];
    JiggleBoneState states[2];
    const JiggleBoneDesc desc = Desc(1.0f, 50.0f, 2.0f);
    for (int i = 0; i < 2; ++i) {
        Matrix4 bone = Matrix4::Identity();
        bone.SetTranslation(Vec3{runs[i].from, 0, 0});
        PhysicsShared_UpdateJiggleBone(10.0f, bone, desc, states[i], outs[i]);
        bone.SetTranslation(Vec3{runs[i].to, 0, 0});
        PhysicsShared_UpdateJiggleBone(10.016f, bone, desc, states[i], outs[i]);
        PhysicsShared_UpdateJiggleBone(10.032f, bone, desc, states[i], outs[i]);
    }
    for (int row = 0; row < 3; ++row) ExpectJiggleNear(outs[1].GetRow(row), outs[0].GetRow(row));
    ExpectJiggleNear(states[1].m_tipVelocity, states[0].m_tipVelocity);
    EXPECT_GT(std::fabs(states[0].m_tipVelocity.x), 0.1f) << "the bone's move must swing the tip";
    EXPECT_NEAR(states[1].m_currentLength, states[0].m_currentLength, kEps);
    // The tip stays in the level, beside the bone.
    EXPECT_NEAR(states[1].m_tip.x - runs[1].to, states[0].m_tip.x - runs[0].to, 1e-3f);
    ExpectJiggleNear(Vec3{0.0f, states[1].m_tip.y, states[1].m_tip.z},
                     Vec3{0.0f, states[0].m_tip.y, states[0].m_tip.z});
}

// Records the colours of the world texts.
class ColourLog : public WorldTextOutput {
public:
    void Begin() override {}
    void SetColour(uint32_t colour) override { m_colours.push_back(colour); }
    float GetCellWidth() const override { return 8.0f; }
    float GetCellHeight() const override { return 10.0f; }
    void Print(float, float, const char*) override {}
    void Flush() override { ++m_flushes; }
    std::vector<uint32_t> m_colours;
    int m_flushes = 0;
};

TEST_F(JiggleBonesTest, TheDebugCvarShowsTheAnglesAndTheAxesWithoutDepth) {
    ASSERT_TRUE(rend::AllocCommandBuffers());
    rend::ResetDebugPoints();
    ColourLog texts;
    SetWorldTextOutput(&texts);
    ASSERT_TRUE(g_cvarJiggleDbgAxis.SetFloat(1.0f));
    JiggleBoneState state;
    Matrix4 out;
    const uint32_t before = rend::GetCommandStreamStats().writeCount;
    PhysicsShared_UpdateJiggleBone(10.0f, TurnedBone(), Desc(1.0f, 10.0f, 1.0f), state, out);
    const rend::CommandStreamStats stats = rend::GetCommandStreamStats();
    g_cvarJiggleDbgAxis.SetFloat(0.0f);
    SetWorldTextOutput(nullptr);

    EXPECT_EQ(texts.m_colours, (std::vector<uint32_t>{0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu}));
    EXPECT_EQ(texts.m_flushes, 3);
    const uint32_t expected[] = {uint32_t(rend::RenderOp::PushState), rend::kDebugOpAxes, rend::kDebugOpPoint,
                                 uint32_t(rend::RenderOp::PopState)};
    ASSERT_EQ(stats.writeCount - before, std::size(expected));
    for (uint32_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(stats.writeCommands[before + i].opcode, expected[i]);
    EXPECT_EQ(stats.writeCommands[before + 2].p2, 0xFF00FF00u);

    // Off again: nothing is drawn.
    const uint32_t quiet = rend::GetCommandStreamStats().writeCount;
    PhysicsShared_UpdateJiggleBone(10.01f, TurnedBone(), Desc(1.0f, 10.0f, 1.0f), state, out);
    EXPECT_EQ(rend::GetCommandStreamStats().writeCount, quiet);
    rend::ReleaseCommandBuffers();
}

} // namespace
