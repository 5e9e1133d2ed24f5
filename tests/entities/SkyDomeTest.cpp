// The sky dome: the one current dome, the flash curve and its end, random
// thunderbolts and their spacing, the shuffled variants, and g_drawSky.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <cmath>
#include <memory>

#include "EntityLibraryTestWorld.h"
#include "core/Cvar.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "entities/SkyDome.h"
#include "script/ScriptServer.h"
#include "support/LogCapture.h"
#include "world/entity/EntityContainer.h"

namespace kyv::game {
namespace {

// Runs domes against the shared game timer, without a scene. The tests move the time by hand,
// since the start, the end and the spacing of flashes all depend on it; TearDown sets it back to
// 0.
class SkyDomeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        if (!GetLogDispatcher()) CreateLogDispatcher();
        m_log = std::make_unique<test::LogCapture>();
        test::StartEntityLibraryWorld("Def = { sky = { class = 'SkyDome' } }", m_defs);
        if (::testing::Test::HasFatalFailure()) return;
        m_container = ai::CreateEntityContainer();
        ASSERT_NE(m_container, nullptr);
        GetGameTimer().SetGameTime(100.0f);
    }
    void TearDown() override {
        ai::DestroyEntityContainer();
        // Destroying the entities must also clear the static pointer to the current dome, or the
        // next test would begin with a dangling one.
        EXPECT_EQ(SkyDome::GetCurrent(), nullptr);
        ai::SetEntityDefs(nullptr);
        m_defs.Clear();
        GetScriptServer().Shutdown();
        GetGameTimer().SetGameTime(0.0f);
        m_log.reset();
    }

    SkyDome* Spawn() {
        SkyDome* dome = SkyDome::Cast(m_container->SpawnEntityByDefName(m_container->GenerateUniqueName("sky"), "sky"));
        EXPECT_NE(dome, nullptr);
        return dome;
    }

    ai::EntityDefs m_defs;
    ai::EntityContainer* m_container = nullptr;
    std::unique_ptr<test::LogCapture> m_log;
};

TEST_F(SkyDomeTest, TheNewestDomeIsTheCurrentOne) {
    EXPECT_EQ(SkyDome::GetCurrent(), nullptr);
    SkyDome::RandomThunderbolt(); // no dome: nothing
    SkyDome* first = Spawn();
    EXPECT_EQ(SkyDome::GetCurrent(), first);
    // A dome needs no updates until a flash begins.
    EXPECT_FALSE(first->IsUpdating());
    EXPECT_EQ(first->GetVariant(), 1);
    SkyDome* second = Spawn();
    // The first dome still exists here; the later spawn alone moves the pointer.
    EXPECT_EQ(SkyDome::GetCurrent(), second);
}

TEST_F(SkyDomeTest, FlashValueFollowsTheCurve) {
    SkyDome* dome = Spawn();
    struct Case {
        int32_t variant;
        float seconds; // into the flash
        float value;
    };
    // The value is the variant plus the curve at x = t * 49, interpolated between the 50 points 0
    // to 49. For variant 4 at x = 3.5 that is 4 + (1 + 0.915939) / 2 = 4.957970. The whole part
    // thus tells the variant and the fraction the brightness, except at the peak, where the sum
    // reaches the next whole number.
    const Case cases[] = {
        {3, 0.65f, 3.0305210f},             // x = 24.5, between 0.036818 and 0.024224
        {1, 0.0f, 1.0f},                    // point 0
        {2, 3.0f / 49.0f * 1.3f, 3.0f},     // point 3, the peak
        {4, 3.5f / 49.0f * 1.3f, 4.957970f}, // between 1 and 0.915939
        {2, 1.2999f, 2.0f},                 // the last segment, towards point 49
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        dome->Thunderbolt(c.variant);
        // FlashValue takes a fraction of the flash, so the seconds are divided by its length.
        EXPECT_NEAR(dome->FlashValue(c.seconds / SkyDome::kFlashSeconds), c.value, 1e-4f);
    }
    // Times outside the flash read its end points, never past the curve.
    for (float t : {-3.0f, 1.0f, 1.5f, 1e30f}) {
        SCOPED_TRACE(t);
        const float value = dome->FlashValue(t);
        EXPECT_TRUE(std::isfinite(value));
        EXPECT_NEAR(value, float(dome->GetVariant()), 1e-6f);
    }
}

TEST_F(SkyDomeTest, AFlashEndsAtItsEnd) {
    SkyDome* dome = Spawn();
    GetGameTimer().SetGameTime(200.0f);
    dome->Thunderbolt(2);
    EXPECT_TRUE(dome->IsUpdating());
    EXPECT_EQ(dome->GetFlashStart(), 200.0f);
    struct Step {
        float seconds;
        bool playing;
    };
    // A flash lasts 1.3 seconds, and the end itself already counts as over.
    const Step steps[] = {{0.5f, true}, {1.25f, true}, {1.3f, false}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.seconds);
        GetGameTimer().SetGameTime(200.0f + s.seconds);
        // The dome stops its updates from within Update; moving the clock alone does not end the
        // flash.
        dome->Update();
        EXPECT_EQ(dome->IsUpdating(), s.playing);
    }
}

TEST_F(SkyDomeTest, RandomThunderboltsKeepTheirSpacing) {
    struct Case {
        float gap; // seconds between the two requests
        bool secondPlays;
    };
    // The spacing is three seconds, with exactly 3.0 allowed.
    const Case cases[] = {{2.0f, false}, {2.999f, false}, {3.0f, true}, {5.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        // Each case sets the clock back to 300 with a new dome, so the spacing must not carry over
        // from the flash of the dome removed before.
        SkyDome* dome = Spawn();
        GetGameTimer().SetGameTime(300.0f);
        SkyDome::RandomThunderbolt();
        EXPECT_EQ(dome->GetFlashStart(), 300.0f);
        EXPECT_TRUE(dome->IsUpdating());
        GetGameTimer().SetGameTime(300.0f + c.gap);
        SkyDome::RandomThunderbolt();
        // A refused request leaves the running flash alone, and its start time stays at 300.
        EXPECT_EQ(dome->GetFlashStart(), c.secondPlays ? 300.0f + c.gap : 300.0f);
        dome->Remove();
    }
}

TEST_F(SkyDomeTest, ShuffledVariantsNeverRepeatAcrossARound) {
    for (uint32_t seed : {1u, 7u, 42u, 1234u}) {
        SCOPED_TRACE(seed);
        // Seeded before the spawn, so that numbers drawn while the dome is set up follow the seed
        // too.
        SRand(seed);
        SkyDome* dome = Spawn();
        // Zero is no variant, so the very first comparison passes. The value is kept across
        // rounds, which is what checks the last of one round against the first of the next.
        int32_t last = 0;
        for (int32_t round = 0; round < 12; ++round) {
            // Variants count from 1, so slot 0 stays unused.
            bool seen[SkyDome::kVariantCount + 1] = {};
            for (int32_t i = 0; i < SkyDome::kVariantCount; ++i) {
                // Requests come 4 seconds apart, beyond the three-second spacing; a refused one
                // would leave the old variant in place and look like a repeat.
                GetGameTimer().SetGameTime(400.0f + 4.0f * float(round * SkyDome::kVariantCount + i));
                SkyDome::RandomThunderbolt();
                const int32_t variant = dome->GetVariant();
                // Fatal, because the variant is used as an index into seen right below.
                ASSERT_GE(variant, 1);
                ASSERT_LE(variant, SkyDome::kVariantCount);
                EXPECT_FALSE(seen[variant]); // each once a round
                seen[variant] = true;
                EXPECT_NE(variant, last); // never twice in a row
                last = variant;
            }
        }
        dome->Remove();
    }
}

TEST_F(SkyDomeTest, ScriptThunderboltStartsAFlashOfTheVariant) {
    SkyDome* dome = Spawn();
    lua_State* state = GetScriptServer().GetState();
    // The dome is pushed on the Lua stack, and lua_setglobal pops it and names it sky for the
    // script.
    ScriptServer::PushObject(state, dome);
    lua_setglobal(state, "sky");
    GetGameTimer().SetGameTime(120.0f);
    // The colon call passes the dome itself as the first argument, so 4 arrives as the variant.
    ASSERT_TRUE(GetScriptServer().ExecuteString("sky:Thunderbolt(4)", "sky")) << GetScriptServer().GetLastMessage();
    EXPECT_EQ(dome->GetVariant(), 4);
    EXPECT_EQ(dome->GetFlashStart(), 120.0f);
    EXPECT_TRUE(dome->IsUpdating());
}

} // namespace
} // namespace kyv::game
