// The Valve: its keys and construction, 24 s of turning from -180 to 540
// and the finish, a release that falls back 0.1 s later and stops at the
// start value, no update without an on-foot player, the pose brought into
// its range, the "Use" input with its activator, the player's use that
// keeps turning, the saved record, and the work sound replayed on a new
// grab.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "CreatureClassTestWorld.h"
#include "FixedGunTestModel.h"
#include "TestLoopbackSound.h"
#include "core/BinaryBuffer.h"
#include "core/Xml.h"
#include "creatures/player/PlayerCharacter.h"
#include "creatures/player/PlayerControls.h"
#include "creatures/props/Valve.h"
#include "physics/PhysicsObject.h"
#include "sound/SoundTestSupport.h"
#include "world/entity/ActionEvent.h"
#include "world/entity/Variant.h"

namespace kyv::test {
namespace {

using game::Valve;

using ValveListener = CreatureTestListener;

constexpr const char* kValveDefs =
    "Def = {"
    " EffectEntity = { class = 'EffectEntity' },"
    " valve = { class = 'Valve', model = 'models/test/fixed_gun', physics = { solid_type = 2 },"
    "   work_sound = 'tone_short', finish_sound = 'tone_short' },"
    " valve_keyed = { class = 'Valve', increase_speed = 64, decrease_speed = 16, start_value = 0,"
    "   max_value = 90, min_pose_value = 0, max_pose_value = 45, physics = { solid_type = 2 } },"
    " valve_inverted = { class = 'Valve', start_value = 10, max_value = -10 },"
    " listener = { class = 'CreatureTestListener' },"
    " user = { class = 'BaseEntity' },"
    " player = { class = 'PlayerCharacter' },"
    "}";

// Frames of 1/32 s: the values and times of the turning are exact.
constexpr float kValveStep = 1.0f / 32.0f;

class ValveTest : public CreatureClassWorldTest<Valve> {
protected:
    const char* DefsScript() const override { return kValveDefs; }
    void RegisterTestClasses() override {
        CreatureClassWorldTest<Valve>::RegisterTestClasses();
        if (HasFatalFailure()) return;
        RegisterTestClass(ValveListener::s_info, "BaseEntity");
    }
    void WriteClassData() override {
        WriteFile("models/test/fixed_gun_mesh.mdl", FixedGunMesh());
        WriteText("models/test/fixed_gun_mesh.mdf", kFixedGunMaterials);
        WriteFile("models/test/fixed_gun_clip.anim", FixedGunClip());
        WriteText("models/test/fixed_gun.model", FixedGunModelText());
    }
    void SetUp() override {
        CreatureClassWorldTest<Valve>::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(ai::ActionEvent::InitQueue());
        m_listener = Make<ValveListener>("listener", Vec3{}, "listener");
        ASSERT_NE(m_listener, nullptr);
        SetNow(16.0f);
    }
    void TearDown() override {
        ai::ActionEvent::ClearQueue();
        CreatureClassWorldTest<Valve>::TearDown();
    }

    // The on-foot player, kept out of the frames (only its presence and
    // its use matter here).
    game::PlayerCharacter* Player() {
        auto* player = Make<game::PlayerCharacter>("player");
        if (player == nullptr) return nullptr;
        player->m_stateThread.Clear();
        player->SetUpdating(false);
        return player;
    }
    // A valve of the definition whose OnUsed reaches the listener.
    Valve* MakeValve(const char* def = "valve") {
        Valve* valve = Make(def);
        if (valve == nullptr) return nullptr;
        const std::string text =
            "<ActionList><FireAction Target=\"listener\" Action=\"OnUsed\" TimesToFire=\"-1\"/></ActionList>";
        xml::Document document;
        EXPECT_TRUE(document.LoadFromMemory(text.data(), text.size()));
        EXPECT_TRUE(valve->m_usedEvent.Load(xml::Node(document.Root().first_child())));
        return valve;
    }
    // One frame of 1/32 s: the use first when a user turns the valve, then
    // the entities, then the outputs delivered.
    void Turn(Valve& valve, ai::BaseEntity* user, int32_t frames) {
        for (int32_t i = 0; i < frames; ++i) {
            GameTimer& timer = GetGameTimer();
            timer.SetGameTime(timer.GetGameTime() + kValveStep);
            timer.SetDelta(kValveStep);
            timer.IncrementFrameCounter();
            if (user != nullptr) {
                EXPECT_TRUE(valve.Use(user, nullptr, 1));
            }
            m_container->Update(kValveStep);
            m_container->FlushDeletions();
            ai::ActionEvent::ProcessQueue(kValveStep);
            const float pose = valve.GetPoseParameter(Valve::kPoseParameter);
            EXPECT_TRUE(pose >= valve.m_minPoseValue && pose <= valve.m_maxPoseValue) << pose;
            EXPECT_GE(valve.m_curValue, valve.m_startValue);
        }
    }
    void Release(Valve& valve, int32_t frames) { Turn(valve, nullptr, frames); }

    ValveListener* m_listener = nullptr;
};

TEST_F(ValveTest, SpawnReadsTheSixKeysAndShowsTheStartValue) {
    Valve* valve = Make("valve");
    Valve* keyed = Make("valve_keyed");
    ASSERT_TRUE(valve && keyed);
    EXPECT_FLOAT_EQ(valve->m_increaseSpeed, 30.0f);
    EXPECT_FLOAT_EQ(valve->m_decreaseSpeed, 30.0f);
    EXPECT_FLOAT_EQ(valve->m_startValue, -180.0f);
    EXPECT_FLOAT_EQ(valve->m_maxValue, 540.0f);
    EXPECT_FLOAT_EQ(valve->m_minPoseValue, -180.0f);
    EXPECT_FLOAT_EQ(valve->m_maxPoseValue, 180.0f);
    EXPECT_FLOAT_EQ(valve->m_curValue, -180.0f);
    EXPECT_EQ(Valve::kPoseParameter, LookupPoseParameter("User1"));
    EXPECT_FLOAT_EQ(valve->GetPoseParameter(Valve::kPoseParameter), -180.0f);
    EXPECT_EQ(valve->m_currentActivity, LookupActivity("IDLE"));
    EXPECT_FLOAT_EQ(keyed->m_increaseSpeed, 64.0f);
    EXPECT_FLOAT_EQ(keyed->m_decreaseSpeed, 16.0f);
    EXPECT_FLOAT_EQ(keyed->m_startValue, 0.0f);
    EXPECT_FLOAT_EQ(keyed->m_maxValue, 90.0f);
    EXPECT_FLOAT_EQ(keyed->m_minPoseValue, 0.0f);
    EXPECT_FLOAT_EQ(keyed->m_maxPoseValue, 45.0f);
    EXPECT_FLOAT_EQ(keyed->m_curValue, 0.0f);

    // Usable, updating, kind 7, a kinematic body.
    EXPECT_NE(valve->m_flags & ai::kEntityUsable, 0);
    EXPECT_TRUE(valve->IsUpdating());
    EXPECT_EQ(valve->GetUseableType(), 7);
    EXPECT_FALSE(valve->m_used);
    ASSERT_TRUE(valve->InitPhysics());
    ASSERT_NE(valve->m_physicsObject, nullptr);
    EXPECT_TRUE(valve->m_physicsObject->IsKinematic());
    // The map keys the valve keeps without using them.
    EXPECT_TRUE(valve->SetProperty("reset_time", "3"));
    EXPECT_TRUE(valve->SetProperty("usable_many_times", "true"));
    EXPECT_FLOAT_EQ(valve->m_resetTime, 3.0f);
    EXPECT_TRUE(valve->m_usableManyTimes);
}

TEST_F(ValveTest, TurnedWithoutPauseTheValveTakes24SecondsAndIsThenDoneForGood) {
    ASSERT_NE(Player(), nullptr);
    Valve* valve = MakeValve();
    auto* user = Make<ai::BaseEntity>("user");
    ASSERT_TRUE(valve && user);
    // 767 frames of 1/32 s: 23.97 s, just short of the maximum.
    Turn(*valve, user, 767);
    EXPECT_FLOAT_EQ(valve->m_curValue, 540.0f - 30.0f * kValveStep);
    EXPECT_FALSE(valve->m_used);
    EXPECT_TRUE(m_listener->heard.empty());
    // The pose turned twice through -180..180: 539.0625 shows 179.0625.
    EXPECT_FLOAT_EQ(valve->GetPoseParameter(Valve::kPoseParameter), 179.0625f);
    Turn(*valve, user, 1);
    EXPECT_FLOAT_EQ(valve->m_curValue, 540.0f);
    EXPECT_FLOAT_EQ(valve->GetPoseParameter(Valve::kPoseParameter), 180.0f);
    EXPECT_TRUE(valve->m_used);
    EXPECT_EQ(valve->m_flags & ai::kEntityUsable, 0);
    EXPECT_FALSE(valve->IsUpdating());
    ASSERT_EQ(m_listener->heard.size(), 1u);
    EXPECT_EQ(m_listener->heard[0].name, "OnUsed");
    EXPECT_EQ(m_listener->heard[0].activator, user);
    EXPECT_EQ(m_listener->heard[0].caller, valve);

    // Done: further uses still answer true and change nothing; no fall.
    Turn(*valve, user, 10);
    Release(*valve, 40);
    EXPECT_FLOAT_EQ(valve->m_curValue, 540.0f);
    EXPECT_EQ(m_listener->heard.size(), 1u);
}

TEST_F(ValveTest, ReleasedAfterTenSecondsTheValveFallsATenthLaterAndStopsAtItsStart) {
    ASSERT_NE(Player(), nullptr);
    Valve* valve = MakeValve();
    auto* user = Make<ai::BaseEntity>("user");
    ASSERT_TRUE(valve && user);
    Turn(*valve, user, 320); // 10 s
    EXPECT_FLOAT_EQ(valve->m_curValue, 120.0f);
    EXPECT_FLOAT_EQ(valve->GetPoseParameter(Valve::kPoseParameter), 120.0f);
    // Three frames (0.094 s) hold the value; the fourth (0.125 s) falls.
    Release(*valve, 3);
    EXPECT_FLOAT_EQ(valve->m_curValue, 120.0f);
    Release(*valve, 1);
    EXPECT_FLOAT_EQ(valve->m_curValue, 120.0f - 30.0f * kValveStep);
    // 30 a second down to -180, and no lower.
    Release(*valve, 319);
    EXPECT_FLOAT_EQ(valve->m_curValue, -180.0f);
    Release(*valve, 64);
    EXPECT_FLOAT_EQ(valve->m_curValue, -180.0f);
    EXPECT_FLOAT_EQ(valve->GetPoseParameter(Valve::kPoseParameter), -180.0f);
    EXPECT_FALSE(valve->m_used);
    EXPECT_TRUE(valve->IsUpdating());
    EXPECT_TRUE(m_listener->heard.empty());
}

TEST_F(ValveTest, WithoutAnOnFootPlayerTheValveNeitherFallsNorAnimates) {
    Valve* valve = MakeValve();
    auto* user = Make<ai::BaseEntity>("user");
    ASSERT_TRUE(valve && user);
    ASSERT_EQ(game::PlayerCharacter::GetCurrent(), nullptr);
    Turn(*valve, user, 32);
    EXPECT_FLOAT_EQ(valve->m_curValue, -150.0f);
    const float cycle = valve->GetCycle();
    Release(*valve, 32);
    EXPECT_FLOAT_EQ(valve->m_curValue, -150.0f);
    EXPECT_FLOAT_EQ(valve->GetCycle(), cycle);
    // A player appears: the fall resumes.
    ASSERT_NE(Player(), nullptr);
    Release(*valve, 1);
    EXPECT_FLOAT_EQ(valve->m_curValue, -150.0f - 30.0f * kValveStep);
}

TEST_F(ValveTest, ThePoseIsTheValueBroughtIntoThePoseRangeByWholePeriods) {
    Valve* valve = Make("valve");
    ASSERT_NE(valve, nullptr);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float low, high, value, pose;
    } cases[] = {
        {-180.0f, 180.0f, -180.0f, -180.0f}, {-180.0f, 180.0f, 180.0f, 180.0f},
        {-180.0f, 180.0f, 181.0f, -179.0f},  {-180.0f, 180.0f, 540.0f, 180.0f},
        {-180.0f, 180.0f, 541.0f, -179.0f},  {-180.0f, 180.0f, -181.0f, 179.0f},
        {-180.0f, 180.0f, -900.0f, -180.0f}, {0.0f, 45.0f, 100.0f, 10.0f},
        {10.0f, 10.0f, 50.0f, 10.0f},        {180.0f, -180.0f, 50.0f, 180.0f},
        {-180.0f, 180.0f, nan, -180.0f},     {-180.0f, 180.0f, inf, -180.0f},
        {-180.0f, inf, 50.0f, -180.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.low << ".." << c.high << " value " << c.value);
        valve->m_minPoseValue = c.low;
        valve->m_maxPoseValue = c.high;
        EXPECT_FLOAT_EQ(valve->GetPoseFor(c.value), c.pose);
    }
    // Far outside the range the pose still lands inside it, at once.
    valve->m_minPoseValue = -180.0f;
    valve->m_maxPoseValue = 180.0f;
    for (const float value : {3.0e7f, -3.0e7f, 1.0e38f}) {
        const float pose = valve->GetPoseFor(value);
        EXPECT_TRUE(pose >= -180.0f && pose <= 180.0f) << value << " -> " << pose;
    }

    // The value keeps within start..max; an inverted range holds it at the
    // start value, so the first use finishes the valve.
    ASSERT_NE(Player(), nullptr);
    Valve* inverted = MakeValve("valve_inverted");
    ASSERT_NE(inverted, nullptr);
    EXPECT_FLOAT_EQ(inverted->m_curValue, 10.0f);
    Turn(*inverted, nullptr, 4);
    EXPECT_FLOAT_EQ(inverted->m_curValue, 10.0f);
    GetGameTimer().SetDelta(kValveStep);
    EXPECT_TRUE(inverted->Use(nullptr, nullptr, 1));
    EXPECT_TRUE(inverted->m_used);
    EXPECT_FLOAT_EQ(inverted->m_curValue, 10.0f);
}

TEST_F(ValveTest, TheUseInputTurnsWithTheEventsActivator) {
    ASSERT_NE(Player(), nullptr);
    Valve* valve = MakeValve("valve_keyed");
    auto* user = Make<ai::BaseEntity>("user");
    ASSERT_TRUE(valve && user);
    GetGameTimer().SetDelta(kValveStep);
    // 64 a second: 2 per frame of 1/32 s, 45 uses to 90.
    for (int32_t i = 0; i < 45; ++i) ASSERT_TRUE(valve->AcceptEvent("Use", user, nullptr, ai::Variant()));
    EXPECT_FLOAT_EQ(valve->m_curValue, 90.0f);
    EXPECT_TRUE(valve->m_used);
    EXPECT_FLOAT_EQ(valve->GetPoseParameter(Valve::kPoseParameter), 45.0f);
    ai::ActionEvent::ProcessQueue(0.0f);
    ASSERT_EQ(m_listener->heard.size(), 1u);
    EXPECT_EQ(m_listener->heard[0].activator, user);
    EXPECT_EQ(m_listener->heard[0].caller, valve);
}

TEST_F(ValveTest, ThePlayersUseKeepsTurningTheValveUntilItIsDone) {
    game::PlayerCharacter* player = Player();
    Valve* valve = MakeValve("valve_keyed");
    ASSERT_TRUE(player && valve);
    valve->SetPos(Vec3{0.0f, game::PlayerCharacter::kUseChestHeight, -1.0f});
    valve->SetLocalBounds(Vec3{-0.2f, -0.2f, -0.2f}, Vec3{0.2f, 0.2f, 0.2f});
    ASSERT_TRUE(valve->InitPhysics());
    player->m_cameraDir = Vec3{0.0f, 0.0f, -1.0f};
    GetGameTimer().SetDelta(kValveStep);
    player->UpdateUseTarget();
    ASSERT_EQ(player->m_wouldBeUsedEntity, valve->m_id);

    // Kind 7 goes to the valve's use, whose true keeps it in use.
    EXPECT_TRUE(game::UsePlayerTarget(*player));
    EXPECT_TRUE(player->m_using);
    EXPECT_EQ(player->m_usingEntity, valve->m_id);
    EXPECT_FLOAT_EQ(valve->m_curValue, 2.0f);
    // Each update of the player turns on, until the valve is done, drops
    // out of the use search and the player lets go.
    int32_t frames = 0;
    while (!valve->m_used && frames < 100) {
        SetNowPlus(kValveStep);
        player->UpdateUseTarget();
        ++frames;
    }
    EXPECT_TRUE(valve->m_used);
    EXPECT_EQ(frames, 44);
    for (int32_t i = 0; i < 8 && player->m_using; ++i) {
        SetNowPlus(kValveStep);
        player->UpdateUseTarget();
    }
    EXPECT_FALSE(player->m_using);
    EXPECT_TRUE(player->m_wouldBeUsedEntity.IsNone());
    ai::ActionEvent::ProcessQueue(0.0f);
    ASSERT_EQ(m_listener->heard.size(), 1u);
    EXPECT_EQ(m_listener->heard[0].activator, player);
}

TEST_F(ValveTest, TheRecordKeepsTheTurningUnderWay) {
    ASSERT_NE(Player(), nullptr);
    Valve* valve = MakeValve("valve_keyed");
    auto* user = Make<ai::BaseEntity>("user");
    ASSERT_TRUE(valve && user);
    Turn(*valve, user, 10);
    ASSERT_FLOAT_EQ(valve->m_curValue, 20.0f);
    BinaryBuffer image;
    ASSERT_TRUE(valve->SaveState(image));
    valve->Remove();

    Valve* restored = MakeValve("valve");
    ASSERT_NE(restored, nullptr);
    image.Rewind();
    ASSERT_TRUE(restored->RestoreState(image));
    EXPECT_EQ(image.GetRemaining(), 0u);
    EXPECT_FLOAT_EQ(restored->m_curValue, 20.0f);
    EXPECT_FLOAT_EQ(restored->m_increaseSpeed, 64.0f);
    EXPECT_FLOAT_EQ(restored->m_decreaseSpeed, 16.0f);
    EXPECT_FLOAT_EQ(restored->m_maxValue, 90.0f);
    EXPECT_FLOAT_EQ(restored->m_maxPoseValue, 45.0f);
    EXPECT_TRUE(restored->m_playWorkSoundOnDecrease);
    EXPECT_NEAR(restored->m_nextTimeToDecrease, Now() + Valve::kDecreaseDelay, 1e-4f);
    // It falls once the saved tenth has passed, and finishes where it was
    // saved to finish.
    Release(*restored, 3);
    EXPECT_FLOAT_EQ(restored->m_curValue, 20.0f);
    Release(*restored, 1);
    EXPECT_FLOAT_EQ(restored->m_curValue, 19.5f);
    Turn(*restored, user, 36);
    EXPECT_TRUE(restored->m_used);

    for (uint32_t size = 0; size < image.GetSize(); ++size) {
        BinaryBuffer cut;
        ASSERT_TRUE(cut.Write(image.GetData(), size));
        cut.Rewind();
        Valve* partial = Make("valve");
        ASSERT_NE(partial, nullptr);
        EXPECT_FALSE(partial->RestoreState(cut)) << size;
        EXPECT_LE(cut.GetReadPos(), cut.GetSize());
        partial->Remove();
    }
}

// The valve with the sound system over the sound tests' tone bank
// (loopback output): "tone_short" plays 0.25 s once.
class ValveSoundTest : public test::WithLoopbackSound<ValveTest> {};

TEST_F(ValveSoundTest, TheWorkSoundPlaysWhenTheTurningStartsAnewAndWhenTheFallStarts) {
    ASSERT_NE(Player(), nullptr);
    Valve* valve = MakeValve();
    auto* user = Make<ai::BaseEntity>("user");
    ASSERT_TRUE(valve && user);
    Turn(*valve, user, 1);
    EXPECT_TRUE(valve->IsSoundPlaying(Valve::kWorkSoundKey));
    // An ended sound is not replayed while the turning goes on.
    PlayLoopbackSound(0.4);
    ASSERT_FALSE(valve->IsSoundPlaying(Valve::kWorkSoundKey));
    Turn(*valve, user, 2);
    EXPECT_FALSE(valve->IsSoundPlaying(Valve::kWorkSoundKey));
    // The fall starts with it.
    Release(*valve, 4);
    EXPECT_TRUE(valve->IsSoundPlaying(Valve::kWorkSoundKey));
    EXPECT_FALSE(valve->m_playWorkSoundOnDecrease);
    PlayLoopbackSound(0.4);
    ASSERT_FALSE(valve->IsSoundPlaying(Valve::kWorkSoundKey));
    Release(*valve, 4);
    EXPECT_FALSE(valve->IsSoundPlaying(Valve::kWorkSoundKey));
    // Grabbed again: replayed.
    Turn(*valve, user, 1);
    EXPECT_TRUE(valve->IsSoundPlaying(Valve::kWorkSoundKey));

    // The finish sound on key 0.
    Turn(*valve, user, 800);
    ASSERT_TRUE(valve->m_used);
    EXPECT_TRUE(valve->IsSoundPlaying(Valve::kFinishSoundKey));
}

} // namespace
} // namespace kyv::test
