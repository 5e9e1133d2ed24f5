// The physical attractors: their block reader, their keys and what each does
// to the particles of a block, in the world and in the owner's frame.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "EffectTextReader.h"
#include "particles/AttractorKinds.h"
#include "particles/PhysicalAttractors.h"
#include "support/LogCapture.h"
#include "tools/psysgen/PsysBlocks.h"

namespace kyv {
namespace {

using test::LogCapture;

using AttractorMaker = Attractor* (*)();

// Each test here reads a short text block into an attractor, applies it to particles and compares
// the velocities or positions that come out. The table pairs a block's keyword with the function
// that makes its attractor, so tests can choose a kind by word or walk through all of them. The
// fixture's Make and ApplyTo carry most tests: one turns text into an attractor, the other runs it
// on a single fresh particle. The text reader and the log capture belong to the fixture and last
// for one test, so blocks read in the same test share the reader's state.
struct PhysicalKind {
    const char* keyword;
    AttractorMaker make;
};
const PhysicalKind kPhysicalKinds[] = {
    {"gravity", NewGravityAttractor}, {"radial", NewRadialAttractor},       {"plane", NewPlaneAttractor},
    {"vortex", NewVortexAttractor},   {"unit_cube", NewUnitCubeAttractor},
};

// Compares by content and gives nullptr for a word not in the table. The callers call the result
// at once, so the keyword they pass must be in the table.
AttractorMaker PhysicalMaker(const std::string& keyword) {
    for (const PhysicalKind& kind : kPhysicalKinds)
        if (keyword == kind.keyword) return kind.make;
    return nullptr;
}

// The tolerance is absolute and applies to each component alone. It absorbs the rounding of
// rotations by kPi and of decimal forces; tests whose values are exact compare with EXPECT_EQ
// instead.
void ExpectNearVec(const Vec3& actual, const Vec3& expected, float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// GoogleTest builds a new fixture for each test, so neither logged messages nor a plane remembered
// by the reader pass from one test to the next.
class PhysicalAttractorTest : public ::testing::Test {
protected:
    // The attractor of keyword after reading text; fails the test when the
    // block is refused.
    template <class T = Attractor> std::unique_ptr<T> Make(const std::string& keyword, const std::string& text) {
        std::unique_ptr<Attractor> attractor(PhysicalMaker(keyword)());
        EXPECT_TRUE(attractor->Read(m_text.Load(text))) << text;
        // The cast is unchecked, so T must be the class that the keyword's maker creates.
        // Ownership passes straight from one pointer to the other.
        return std::unique_ptr<T>(static_cast<T*>(attractor.release()));
    }
    // Applies the attractor for one second to one particle.
    Particle ApplyTo(const Attractor& attractor, const Vec3& position, const Vec3& velocity,
                     const Matrix4& transform = Matrix4::Identity(), float dt = 1.0f) {
        Particle block[kParticlesPerBlock];
        block[0].position = position;
        block[0].velocity = velocity;
        ParticleBlockEntry entry{1, block};
        // The range 0 to 1 covers just the particle filled in above. The frame scale is worked out
        // from the same dt, so the two time arguments agree.
        attractor.Apply(entry, transform, 0, 1, dt, 0, FrameScale(dt));
        return block[0];
    }

    // Declared before m_text, so the capture is built before the reader and destroyed after it.
    LogCapture m_log{LOG_ALL, LogCapture::Dispatcher::Create};
    test::EffectTextReader m_text;
};

// An owner turned over and moved off the origin (a vector turned as a point
// would pick up the move).
Matrix4 UpsideDown() {
    Matrix4 m = Matrix4::RotationZ(kPi);
    m.SetTranslation({3, 5, 0});
    return m;
}

TEST_F(PhysicalAttractorTest, GravityPullsInTheWorldOrInTheOwnersFrame) {
    struct Case {
        const char* text;
        Matrix4 transform;
        Vec3 velocity;
    };
    // Without a spatial_type the pull is global and ignores the owner, as the first two cases
    // show. In the third, half a turn about z makes the downward pull of 9.8 point up. In the
    // last, a quarter turn about y takes +x to -z, so a force of 2 along x becomes (0, 0, -2); the
    // word owner follows the transform just as local does.
    const Case cases[] = {
        {"{ force 9.8 }", UpsideDown(), {0.0f, -9.8f, 0.0f}},
        {"{ spatial_type global force 9.8 }", UpsideDown(), {0.0f, -9.8f, 0.0f}},
        {"{ spatial_type local force 9.8 }", UpsideDown(), {0.0f, 9.8f, 0.0f}},
        {"{ spatial_type owner force 2 direction ( 1 0 0 ) }", Matrix4::RotationY(kHalfPi), {0.0f, 0.0f, -2.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto gravity = Make("gravity", c.text);
        ExpectNearVec(ApplyTo(*gravity, {0, 0, 0}, {0, 0, 0}, c.transform).velocity, c.velocity);
    }
    // Half a second gives half the pull, added to what the particle had.
    const auto gravity = Make("gravity", "{ force 9.8 }");
    // The pull adds -9.8 * 0.5 = -4.9 to the y speed of 1, which gives -3.9; the x speed stays 1.
    ExpectNearVec(ApplyTo(*gravity, {0, 0, 0}, {1, 1, 0}, Matrix4::Identity(), 0.5f).velocity, {1.0f, -3.9f, 0.0f});
}

TEST_F(PhysicalAttractorTest, RadialReachesOnlyParticlesWithinItsMaximumDistance) {
    struct Case {
        const char* text;
        Matrix4 transform;
        Vec3 position;
        Vec3 velocity;
    };
    // The velocity gained in a second is the offset from the centre times the force, so a positive
    // force pushes outwards. With centre (0, 1, 0), a particle at y 3 has an offset of 2, and
    // force -1 gives -2. Without max_distance even an offset of 300 counts and gives 600 at force
    // 2. In the global case the centre stays at x 1, so the offset is (10, 1, 0); in the local
    // case it moves to x 11 and only the y offset of 1 remains.
    const Case cases[] = {
        {"{ max_distance 2 }", Matrix4::Identity(), {3, 0, 0}, {0, 0, 0}},
        {"{ max_distance 2 }", Matrix4::Identity(), {1.5f, 0, 0}, {1.5f, 0, 0}},
        {"{ force 2 }", Matrix4::Identity(), {300, 0, 0}, {600, 0, 0}},
        {"{ force -1 position ( 0 1 0 ) }", Matrix4::Identity(), {0, 3, 0}, {0, -2, 0}},
        // Local: the centre moves with the owner.
        {"{ spatial_type local position ( 1 0 0 ) }", Matrix4::FromTranslation({10, 0, 0}), {11, 1, 0}, {0, 1, 0}},
        {"{ spatial_type global position ( 1 0 0 ) }", Matrix4::FromTranslation({10, 0, 0}), {11, 1, 0}, {10, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto radial = Make("radial", c.text);
        ExpectNearVec(ApplyTo(*radial, c.position, {0, 0, 0}, c.transform).velocity, c.velocity);
    }
}

TEST_F(PhysicalAttractorTest, PlaneBouncesWithItsResilienceAndKeepsTheShareFrictionLeaves) {
    struct Case {
        const char* what;
        Matrix4 transform;
        Vec3 position;
        Vec3 velocity;
        Vec3 after;
    };
    // A bounce needs a particle on or below the plane that moves against the normal. The speed
    // along the normal is reversed and scaled by 0.5, so -10 becomes 5; the speed along the plane
    // keeps 1 - 0.2 = 0.8 of itself, so 10 becomes 8. In the last case the owner lifts the plane
    // to y 2, which puts a particle at y 1 below it.
    const Case cases[] = {
        {"straight down", Matrix4::Identity(), {0, 0, 0}, {0, -10, 0}, {0, 5, 0}},
        {"at 45 degrees", Matrix4::Identity(), {0, -0.1f, 0}, {10, -10, 0}, {8, 5, 0}},
        {"above the plane", Matrix4::Identity(), {0, 1, 0}, {0, -10, 0}, {0, -10, 0}},
        {"leaving the plane", Matrix4::Identity(), {0, -1, 0}, {0, 10, 0}, {0, 10, 0}},
        {"at rest on it", Matrix4::Identity(), {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {"below a raised owner", Matrix4::FromTranslation({0, 2, 0}), {0, 1, 0}, {0, -10, 0}, {0, 5, 0}},
    };
    const auto plane = Make("plane", "{ spatial_type local resilience 0.5 friction 0.2 }");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectNearVec(ApplyTo(*plane, c.position, c.velocity, c.transform).velocity, c.after);
    }
    // Resilience and friction are limited to 0 to 1.
    const auto limited = Make<PlaneAttractor>("plane", "{ resilience 3 friction -2 }");
    EXPECT_EQ(limited->m_resilience, 1.0f);
    // m_keep is one minus the limited friction: -2 counts as 0 and leaves 1, while the 2 further
    // down counts as 1 and leaves 0.
    EXPECT_EQ(limited->m_keep, 1.0f);
    const auto sticky = Make<PlaneAttractor>("plane", "{ resilience -1 friction 2 }");
    EXPECT_EQ(sticky->m_resilience, 0.0f);
    EXPECT_EQ(sticky->m_keep, 0.0f);
}

TEST_F(PhysicalAttractorTest, PlaneBlocksShareThePointAndNormalTheBlocksBeforeThemGave) {
    struct Step {
        const char* text;
        Vec3 normal;
        float distance;
    };
    // The order of the steps matters, because each block starts from the point and normal left by
    // the one before. The distance is the dot product of the two: (2, 3, 0) gives 3 along y, and 2
    // once the normal is changed to x.
    const Step steps[] = {
        {"{ }", {0, 1, 0}, 0.0f}, // the reader's initial ground plane
        {"{ point ( 2 3 0 ) }", {0, 1, 0}, 3.0f},
        {"{ normal ( 1 0 0 ) }", {1, 0, 0}, 2.0f}, // the point of the block before
        {"{ resilience 0.5 }", {1, 0, 0}, 2.0f},
        {"{ }", {1, 0, 0}, 2.0f},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.text);
        const auto plane = Make<PlaneAttractor>("plane", step.text);
        EXPECT_EQ(plane->m_normal, step.normal);
        EXPECT_EQ(plane->m_distance, step.distance);
    }
    // Without the reset the next empty block would again give the normal (1, 0, 0) and the
    // distance 2.
    m_text.Reader().ResetPlane();
    const auto fresh = Make<PlaneAttractor>("plane", "{ }");
    EXPECT_EQ(fresh->m_normal, Vec3(0, 1, 0));
    EXPECT_EQ(fresh->m_distance, 0.0f);
}

TEST_F(PhysicalAttractorTest, VortexStoresTwoNinthsOfItsForceAndTurnsAroundItsAxis) {
    // The factor applies to a force that is written: 9 * 2 / 9 = 2. A block without one gets a
    // stored force of 1, not two ninths of 1.
    EXPECT_EQ(Make<VortexAttractor>("vortex", "{ force 9 }")->m_force, 2.0f);
    EXPECT_EQ(Make<VortexAttractor>("vortex", "{ }")->m_force, 1.0f);
    // (p - c) x axis: a particle on +x around the y axis is pushed towards +z.
    const auto vortex = Make("vortex", "{ force 4.5 position ( 1 0 0 ) }");
    // The stored force is 4.5 * 2 / 9 = 1 and the offset from the centre is (2, 5, 0). Its cross
    // product with the y axis is (0, 0, 2), so the height of 5 along the axis adds nothing.
    ExpectNearVec(ApplyTo(*vortex, {3, 5, 0}, {0, 0, 0}).velocity, {0, 0, 2});
    // Local: the centre and the axis follow the owner.
    const auto local = Make("vortex", "{ spatial_type local }");
    ExpectNearVec(ApplyTo(*local, {11, 0, 0}, {0, 0, 0}, Matrix4::FromTranslation({10, 0, 0})).velocity, {0, 0, 1});
}

TEST_F(PhysicalAttractorTest, UnitCubeWrapsPositionsIntoTheBoxAheadOfTheOwner) {
    struct Case {
        const char* text;
        Matrix4 transform;
        Vec3 position;
        Vec3 after;
    };
    const Matrix4 moved = Matrix4::FromTranslation({100, 0, 0});
    // In the owner's frame the box runs from minus half to plus half its size on x and y, but from
    // 0 to its full size on z. With size 10, x 5.5 wraps to -4.5 and z -1 wraps to 9. The turned
    // owner sees world z 1 as -1, wraps it to 9 and so gives world z -9; this block names no
    // spatial_type, yet the owner's rotation counts.
    const Case cases[] = {
        {"{ size_xz 10 size_y 4 }", Matrix4::Identity(), {5.5f, 0, 5}, {-4.5f, 0, 5}},
        {"{ size_xz 10 size_y 4 }", Matrix4::Identity(), {0, 2.5f, 5}, {0, -1.5f, 5}},
        {"{ size_xz 10 size_y 4 }", Matrix4::Identity(), {0, 0, -1}, {0, 0, 9}},
        {"{ size_xz 10 size_y 4 }", Matrix4::Identity(), {1, 1, 1}, {1, 1, 1}},
        {"{ size_xz 10 size_y 4 spatial_type local }", moved, {105.5f, 0, 5}, {95.5f, 0, 5}},
        // Facing -z: the box lies behind the origin.
        {"{ size_xz 10 size_y 4 }", Matrix4::RotationY(kPi), {0, 0, 1}, {0, 0, -9}},
        // No size: 1 on every axis.
        {"{ }", Matrix4::Identity(), {0.75f, 0.75f, 1.25f}, {-0.25f, -0.25f, 0.25f}},
        // A size of 0 or less leaves its axes alone.
        {"{ size_xz 0 size_y 4 }", Matrix4::Identity(), {5.5f, 2.5f, 20}, {5.5f, -1.5f, 20}},
        {"{ size_xz 10 size_y -4 }", Matrix4::Identity(), {5.5f, 2.5f, 5}, {-4.5f, 2.5f, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto cube = Make("unit_cube", c.text);
        ExpectNearVec(ApplyTo(*cube, c.position, {0, 0, 0}, c.transform).position, c.after);
    }
}

TEST_F(PhysicalAttractorTest, ApplyChangesOnlyTheGivenRangeOfTheBlock) {
    const auto gravity = Make("gravity", "{ force 1 }");
    Particle block[kParticlesPerBlock];
    ParticleBlockEntry entry{8, block};
    // The end of the range is not included, so 2 to 5 changes particles 2, 3 and 4, and 6 to 6
    // below changes none. The speed gained is force times dt, 1 * 1; the frame scale of 30 does
    // not enter it.
    gravity->Apply(entry, Matrix4::Identity(), 2, 5, 1.0f, 0, 30.0f);
    gravity->Apply(entry, Matrix4::Identity(), 6, 6, 1.0f, 0, 30.0f);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(block[i].velocity.y, i >= 2 && i < 5 ? -1.0f : 0.0f) << i;
}

TEST_F(PhysicalAttractorTest, BlockReaderRefusesOrLogsMalformedBlocks) {
    struct Case {
        const char* keyword;
        const char* text;
        bool result;
        std::vector<std::string> errors;
        const char* rest; // tokens after the block
    };
    // Only a missing opening brace makes Read return false; an unknown key or a bad value is
    // logged and reading goes on. In "{ force } next" the closing brace is used up as the value,
    // so the block stays open, next is taken for a key and the end of the text closes the block.
    // In "( 1 2 )" the bracket is used up as the third number, and the brace after it still ends
    // the block.
    const Case cases[] = {
        // The tokenizer's error ends the text.
        {"gravity", "force 1 }", false, {"test.psys(1)Parser: Expected '{'"}, ""},
        {"gravity", "{ bogus force 1 } next", true,
         {"Unknown token 'bogus' in particle system attractor 'test.psys'"}, "next"},
        // A value that is not there takes the token after the key with it.
        {"gravity", "{ force } next", true,
         {"Unknown token 'force' in particle system attractor 'test.psys'",
          "Unknown token 'next' in particle system attractor 'test.psys'"},
         ""},
        {"radial", "{ position ( 1 2 ) } next", true,
         {"Unknown token 'position' in particle system attractor 'test.psys'"}, "next"},
        {"plane", "{ friction x }", true,
         {"Unknown token 'friction' in particle system attractor 'test.psys'"}, ""},
        {"unit_cube", "{ size_xz 2 size_y 3 spatial_type global", true, {}, ""},
        // The vortex words its own message, and only that one.
        {"vortex", "{ bogus force 9 } next", true, {"Unknown token 'bogus'"}, "next"},
        {"vortex", "{ axis ( 0 ) }", true, {"Unknown token 'axis' in particle system attractor 'test.psys'"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keyword) + " " + c.text);
        // Cleared for each case, so the errors compared below come from this block alone.
        m_log.Clear();
        std::unique_ptr<Attractor> attractor(PhysicalMaker(c.keyword)());
        EXPECT_EQ(attractor->Read(m_text.Load(c.text)), c.result);
        EXPECT_EQ(m_log.Texts(LOG_ERROR), c.errors);
        EXPECT_EQ(m_text.Rest(), c.rest);
    }
}

TEST_F(PhysicalAttractorTest, SpatialTypeSetsGlobalOnlyForTheWordGlobal) {
    struct Case {
        const char* text;
        uint32_t global;
    };
    // Global is the default, the word is compared with its case, and the last spatial_type in a
    // block wins.
    const Case cases[] = {{"{ }", 1}, {"{ spatial_type global }", 1}, {"{ spatial_type local }", 0},
                          {"{ spatial_type Global }", 0}, {"{ spatial_type local spatial_type global }", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Make("radial", c.text)->m_global, c.global);
    }
}

TEST_F(PhysicalAttractorTest, SampleBlocksReadWholeAndWithoutMessages) {
    for (const PhysicalKind& kind : kPhysicalKinds) {
        SCOPED_TRACE(kind.keyword);
        // The extra word shows that reading stops right behind the block's closing brace.
        const std::string text = psysgen::SamplePhysicalAttractorBlock(kind.keyword) + " next";
        std::unique_ptr<Attractor> attractor(kind.make());
        EXPECT_TRUE(attractor->Read(m_text.Load(text)));
        EXPECT_EQ(m_text.Rest(), "next");
    }
    EXPECT_TRUE(m_log.Texts(LOG_ERROR).empty());
    EXPECT_EQ(psysgen::SamplePhysicalAttractorBlock("lightning"), "");
}

} // namespace
} // namespace kyv
