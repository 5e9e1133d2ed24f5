// The Turret: spawn with its keys, bones and messages, the fire timer and
// its carried remainder, the barrels in turn, one shot's damage, impact and
// tracer, the quadrant methods, the return to rest, ownership and the
// damage passed to the user, the widened bounds, the saved record with its
// checks, and the on-foot player driving it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "CreatureClassTestWorld.h"
#include "TestLoopbackSound.h"
#include "cameras/GameCameras.h"
#include "core/BinaryBuffer.h"
#include "core/CommandBuffer.h"
#include "core/Cvar.h"
#include "core/ImpulseManager.h"
#include "core/ImpulseSystem.h"
#include "core/Timer.h"
#include "creatures/player/PlayerCharacter.h"
#include "creatures/player/PlayerControls.h"
#include "creatures/props/Turret.h"
#include "entities/Tracer.h"
#include "render/Camera.h"
#include "script/ScriptCall.h"
#include "sound/SoundTestSupport.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/EffectEntity.h"

namespace kyv::test {
namespace {

using game::Tracer;
using game::Turret;

// Radians per degree. The definitions give their angles in degrees while the turret's fields hold
// radians, so max_yaw = 60 is expected as about 1.0472.
constexpr float kTurretTestRad = 0.017453292f;

// Each definition isolates one behaviour. "turret" leaves most keys out and so shows the defaults,
// "turret_keyed" sets nearly all of them to values that differ from the defaults, and the rest
// vary the firing rate, the skeleton, the impact type or the sounds. Where shots must land on a
// target, shot_dispersion is 0 or the test zeroes the field, because a scattered shot could miss
// and make the hit counts random.
constexpr const char* kTurretTestDefs =
    "Def = {"
    " EffectEntity = { class = 'EffectEntity' },"
    " Tracer = { class = 'Tracer' },"
    " target = { class = 'CreatureTestTarget', damageable = true, health = 1000 },"
    " player = { class = 'PlayerCharacter' },"
    " turret = { class = 'Turret', model = 'models/test/turret', shot_dispersion = 0, impact_type = 'bullet',"
    "   armour = 0.5, shot_effect = 'particles/test/fire' },"
    " turret_keyed = { class = 'Turret', model = 'models/test/turret', max_pitch = 30, min_pitch = -10,"
    "   max_yaw = 60, firing_rate = 300, shot_dispersion = 2, firing_range = 50, shell_speed = 600,"
    "   shell_mass = 0.5, shell_damage = 7, quadrant_change_speed = 2, feedback_force = 3,"
    "   shake_amplitude = 0.2, shake_frequency = 10, impact_type = 'bullet' },"
    " turret_fast = { class = 'Turret', model = 'models/test/turret', firing_rate = 600, shot_dispersion = 0,"
    "   impact_type = 'bullet', shot_effect = 'particles/test/fire' },"
    " turret_rate_zero = { class = 'Turret', model = 'models/test/turret', firing_rate = 0 },"
    " turret_rate_negative = { class = 'Turret', model = 'models/test/turret', firing_rate = -5 },"
    " turret_rate_huge = { class = 'Turret', model = 'models/test/turret', firing_rate = 5000 },"
    " turret_gap = { class = 'Turret', model = 'models/test/turret_gap', shot_effect = 'particles/test/fire' "
    "},"
    " turret_bare = { class = 'Turret', model = 'models/test/turret_bare', shot_effect = "
    "'particles/test/fire' },"
    " turret_nomodel = { class = 'Turret' },"
    " turret_noimpact = { class = 'Turret', model = 'models/test/turret', shot_dispersion = 0 },"
    " turret_loud = { class = 'Turret', model = 'models/test/turret', impact_type = 'bullet',"
    "   loop_sound = 'tone_short', tail_sound = 'tone_short', shot_effect = 'particles/test/fire' },"
    "}";

// The turret's chain: root, Rot, Aim, then the barrels 0.25 apart up y, each
// looking along -z.
const std::vector<const char*> kTurretTestBones = {"root", "Rot", "Aim", "Fire01", "Fire02"};

// Shared world for the turret tests: it supplies the definitions and models, steps a turret by
// hand and looks up what its shots produced. The sound, saved record and driving fixtures below
// build on it, so a change here reaches all of them.
class TurretTest : public CreatureClassWorldTest<Turret> {
protected:
    const char* DefsScript() const override { return kTurretTestDefs; }
    // Three skeletons: a complete one, one whose barrel numbering has a hole and which lacks Aim,
    // and one with none of the bones the turret looks for. The bone names are what spawn searches
    // by, so renaming one here changes what the turret finds.
    void WriteClassData() override {
        WriteChainModel("models/test/turret", kTurretTestBones, 0.25f, 0.5f);
        WriteChainModel("models/test/turret_gap", {"root", "Rot", "Fire01", "Fire03"}, 0.25f, 0.5f);
        WriteChainModel("models/test/turret_bare", {"root", "chain1"}, 0.25f, 0.5f);
    }
    void SetUp() override {
        CreatureClassWorldTest<Turret>::SetUp();
        // A failed ASSERT in the base set-up only returns from that function, so without this
        // check the code would go on to use a log that may not exist.
        if (HasFatalFailure()) return;
        m_log->Clear(); // the physics materials' script is not in these tests' data
    }
    void TearDown() override {
        // The recycle list is reached through a static call and not through the world, so it is
        // emptied first, while the world that the base class takes down is still standing.
        Tracer::ClearRecycleList();
        CreatureClassWorldTest<Turret>::TearDown();
    }

    // Runs the turret's update for that many frames of dt each, the clock
    // advancing.
    static void Step(Turret& turret, int32_t frames, float dt) {
        // Only this turret is updated; the target, the tracers and the container get no frame. The
        // delta stays set after the call, so code that runs later in the test and reads it sees
        // the last dt.
        GameTimer& timer = GetGameTimer();
        timer.SetDelta(dt);
        for (int32_t i = 0; i < frames; ++i) {
            // The clock moves before the update, so the turret sees the time at the end of the
            // frame. Twelve frames of 0.05 leave the game time 0.6 s later.
            timer.SetGameTime(timer.GetGameTime() + dt);
            timer.IncrementFrameCounter();
            turret.Update();
        }
    }
    // A target whose front face lies that far ahead (-z) of the turret's
    // first barrel, in a group of its own (the same group is an ally).
    CreatureTestTarget* TargetAhead(Turret& turret, float distance) {
        // The target's centre is placed its half size of 0.3 beyond the wanted distance: for 10
        // the centre lies 10.3 ahead and the front face, where the shot lands, at 10. The muzzle
        // is read from the current pose, so the turret must have a first barrel, and turning it
        // afterwards takes the target out of line.
        const Vec3 muzzle = turret.GetBoneWorldTransform(turret.GetFireBone(0)).GetTranslation();
        CreatureTestTarget* target = Target(muzzle + Vec3{0.0f, 0.0f, -(distance + 0.3f)}, 0.3f);
        if (target != nullptr) target->SetRelationshipGroup(5);
        return target;
    }
    // Collects the tracers that are in use at this moment. Cast gives null for entities of other
    // classes, and removed or hidden tracers still in the container's list are skipped, so the
    // count is that of visible shots.
    std::vector<Tracer*> ShownTracers() const {
        std::vector<Tracer*> shown;
        const ai::EntityList& entities = m_container->GetAllEntities();
        for (int32_t i = 0; i < entities.GetCount(); ++i) {
            Tracer* tracer = Tracer::Cast(entities.GetDenseEntities()[i]);
            if (tracer != nullptr && !tracer->IsRemoved() && !tracer->IsHidden()) shown.push_back(tracer);
        }
        return shown;
    }
};

// The plain turret pins down the defaults and the keyed one the conversions. A changed default
// therefore fails in the first half, a wrongly read key in the second.
TEST_F(TurretTest, SpawnReadsTheKeysAndFindsTheBones) {
    Turret* plain = Make("turret");
    Turret* keyed = Make("turret_keyed");
    ASSERT_TRUE(plain && keyed);
    EXPECT_EQ(plain->m_flags & (Turret::kFreeFlag | ai::kEntityUsable),
              Turret::kFreeFlag | ai::kEntityUsable);
    EXPECT_TRUE(plain->IsUpdating());
    EXPECT_EQ(plain->GetUseableType(), 4);
    EXPECT_FALSE(plain->InitPhysics());
    EXPECT_EQ(plain->m_fireBoneCount, 2);
    EXPECT_EQ(plain->m_fireBones[0], plain->FindBone("Fire01"));
    EXPECT_EQ(plain->m_fireBones[1], plain->FindBone("Fire02"));
    // The turn starts on the last barrel because a shot steps to the next one before firing: from
    // 1 the step wraps to 0, so Fire01 shoots first.
    EXPECT_EQ(plain->m_curBarrel, 1);
    EXPECT_EQ(plain->m_rotJoint, plain->FindBone("Rot"));
    EXPECT_EQ(plain->m_aimJoint, plain->FindBone("Aim"));
    EXPECT_FLOAT_EQ(plain->m_timeBetweenShots, 0.4f);
    EXPECT_FLOAT_EQ(plain->m_maxYaw, 180.0f * kTurretTestRad);
    EXPECT_FLOAT_EQ(plain->m_muzzleLight.m_innerRadiusLow, 3.5f);
    EXPECT_FLOAT_EQ(plain->m_muzzleLight.m_innerRadiusHigh, 5.5f);
    EXPECT_FLOAT_EQ(plain->m_muzzleLight.m_outerRadius, 8.0f);
    // A shot effect on each barrel, stopped, bound to its bone.
    ASSERT_EQ(plain->GetShotEffectCount(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        ai::EffectEntity* effect = plain->GetShotEffect(i);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->m_parentBone, plain->m_fireBones[i]);
        EXPECT_NE(effect->m_flags & ai::kEntityRuntime, 0);
        EXPECT_FALSE(effect->IsPlayed());
    }

    EXPECT_NEAR(keyed->m_maxPitch, 30.0f * kTurretTestRad, 1e-6f);
    EXPECT_NEAR(keyed->m_minPitch, -10.0f * kTurretTestRad, 1e-6f);
    EXPECT_NEAR(keyed->m_maxYaw, 60.0f * kTurretTestRad, 1e-6f);
    // The key counts shots per minute and the field holds seconds between shots: 60 / 300 = 0.2.
    // The default of 0.4 checked above corresponds to 150 a minute.
    EXPECT_FLOAT_EQ(keyed->m_timeBetweenShots, 0.2f);
    EXPECT_NEAR(keyed->m_shotDispersion, 2.0f * kTurretTestRad, 1e-6f);
    EXPECT_FLOAT_EQ(keyed->m_firingRange, 50.0f);
    EXPECT_FLOAT_EQ(keyed->m_shellSpeed, 600.0f);
    EXPECT_FLOAT_EQ(keyed->m_shellMass, 0.5f);
    EXPECT_FLOAT_EQ(keyed->m_shellDamage, 7.0f);
    EXPECT_FLOAT_EQ(keyed->m_quadrantSpeed, 2.0f);
    // The definition asks for 3; the value is held to at most 1.
    EXPECT_FLOAT_EQ(keyed->m_feedbackForce, 1.0f);
    EXPECT_FLOAT_EQ(keyed->m_shakeAmplitude, 0.2f);
    EXPECT_FLOAT_EQ(keyed->m_shakeFrequency, 10.0f);
    // This definition has no shot_effect, so no effects are made for its two barrels, and the next
    // check shows that this is not logged as an error.
    EXPECT_EQ(keyed->GetShotEffectCount(), 0);
    EXPECT_EQ(m_log->Count(LOG_ERROR), 0) << testing::PrintToString(m_log->Lines());
}

// The interval is 60 / firing_rate, so zero would give an infinite interval and a negative rate a
// negative one; both fall back to 0.4. A rate of 5000 would give 0.012 s and is held at 0.05,
// which is 1200 shots a minute. 600 lies within the limits and gives its plain 0.1.
TEST_F(TurretTest, FiringRatesAtOrBelowZeroKeepTheDefaultAndLargeOnesAreHeld) {
    const struct {
        const char* def;
        float interval;
    } cases[] = {{"turret_rate_zero", 0.4f},
                 {"turret_rate_negative", 0.4f},
                 {"turret_rate_huge", 0.05f},
                 {"turret_fast", 0.1f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.def);
        Turret* turret = Make(c.def);
        ASSERT_NE(turret, nullptr);
        EXPECT_FLOAT_EQ(turret->m_timeBetweenShots, c.interval);
        EXPECT_TRUE(std::isfinite(turret->m_timeBetweenShots));
    }
}

TEST_F(TurretTest, ModelsWithoutTheBonesSayWhatIsMissing) {
    Turret* gap = Make("turret_gap");
    ASSERT_NE(gap, nullptr);
    // Fire03 after a missing Fire02 is not a barrel; no Aim bone: Rot aims.
    EXPECT_EQ(gap->m_fireBoneCount, 1);
    // With a single barrel the last index is also the first, so the step before each shot keeps
    // returning to 0.
    EXPECT_EQ(gap->m_curBarrel, 0);
    EXPECT_EQ(gap->m_aimJoint, gap->m_rotJoint);
    EXPECT_EQ(gap->GetShotEffectCount(), 1);
    // A skeleton that still has a barrel and a Rot bone is usable, so the hole in the numbering
    // and the absent Aim bone pass without an error.
    EXPECT_EQ(m_log->Count(LOG_ERROR), 0);

    Turret* bare = Make("turret_bare");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->m_fireBoneCount, 0);
    EXPECT_EQ(bare->m_rotJoint, -1);
    EXPECT_EQ(bare->m_aimJoint, -1);
    EXPECT_EQ(bare->GetShotEffectCount(), 0);
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "turret_bare: Can't find fire joints ('Fire01'), turret can't fire"));
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "turret_bare: Can't find rot joint ('Rot'), turret can't turn"));
    // It never fires and never turns.
    bare->m_fire = true;
    // Quadrant 2 would be a half turn for a turret that has its Rot bone, so an unchanged
    // m_quadrantRot below shows that the request had no effect.
    bare->SetQuadrant(2);
    // Twenty frames of 0.05 make one second, well past the default interval of 0.4, so a turret
    // with a barrel would have fired by now.
    Step(*bare, 20, 0.05f);
    EXPECT_TRUE(ShownTracers().empty());
    EXPECT_EQ(bare->m_quadrantRot, Quat::Identity());

    // Clears the errors of the bare turret, so that the count of sourced lines below covers this
    // one spawn.
    m_log->Clear();
    // A turret without a model is removed during its own spawn. The container still returns the
    // pointer, which is why the test can ask it for its state, but it must not be used as a live
    // turret.
    auto* none = static_cast<Turret*>(m_container->SpawnEntityByDefName("nomodel", "turret_nomodel"));
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->IsRemoved());
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "turret_nomodel: model not set"));
    EXPECT_EQ(m_log->SourcedLines().size(), 1u);
    EXPECT_NE(m_log->SourcedLines()[0].find("Turret"), std::string::npos);
}

// Fires at 600 shots a minute with frames of 1/30 s, so the interval of 0.1 s spans three frames.
// Hits on the target stand in for shots, which works because the definition has no dispersion.
TEST_F(TurretTest, TheTimerCarriesItsRemainderAndTheBarrelsTakeTurns) {
    Turret* turret = Make("turret_fast");
    ASSERT_NE(turret, nullptr);
    CreatureTestTarget* target = TargetAhead(*turret, 10.0f);
    ASSERT_NE(target, nullptr);
    turret->m_fire = true;
    std::vector<int32_t> shotFrames;
    std::vector<int32_t> barrels;
    size_t hits = 0;
    for (int32_t frame = 0; frame < 90; ++frame) {
        Step(*turret, 1, 1.0f / 30.0f);
        // A grown hit list marks the frame of a shot. m_curBarrel is read after the update and so
        // names the barrel that has just fired, not the next one.
        if (target->hits.size() != hits) {
            hits = target->hits.size();
            shotFrames.push_back(frame);
            barrels.push_back(turret->m_curBarrel);
        }
    }
    // Three seconds at 600 a minute: 30 shots, one each third frame; a
    // timer that dropped its remainder would wait a fourth frame.
    ASSERT_GE(shotFrames.size(), 29u);
    // Summing 1/30 in floats may push the last shot just past the end of the 90 frames, hence 29
    // or 30.
    EXPECT_LE(shotFrames.size(), 30u);
    // One gap of four frames is allowed for float rounding. A turret that waited four frames each
    // time would pass this line but manage only about 22 shots in 90 frames, so the count above
    // catches it.
    for (size_t i = 1; i < shotFrames.size(); ++i) EXPECT_LE(shotFrames[i] - shotFrames[i - 1], 4);
    // What is left after a shot stays within one interval. A larger value would mean that unfired
    // shots pile up.
    EXPECT_LE(turret->m_timeFromLastShot, turret->m_timeBetweenShots);
    // The first shot from Fire01, then by turns.
    for (size_t i = 0; i < barrels.size(); ++i) EXPECT_EQ(barrels[i], int32_t(i % 2));
    // The shot's damage: the turret inflicts it, nobody holds it.
    const ai::DamageInfo& hit = target->hits[0];
    EXPECT_EQ(hit.m_inflictor, turret);
    EXPECT_EQ(hit.m_attacker, nullptr);
    EXPECT_FLOAT_EQ(hit.m_amount, 1.0f);
    EXPECT_EQ(hit.m_type, 0x600400u);
    // With no dispersion the shot follows the barrel, which looks along -z.
    EXPECT_NEAR(hit.m_direction.z, -1.0f, 1e-5f);
    ASSERT_NE(turret->GetShotEffect(0), nullptr);
    EXPECT_TRUE(turret->GetShotEffect(0)->IsPlayed());
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "'turret_fast': no impact_type") == false);
}

// Calls FireShot directly, which bypasses the trigger and the timer, so one call is one shot and
// the results can be counted exactly.
TEST_F(TurretTest, AShotSpawnsItsTracerAndSparesAllies) {
    Turret* turret = Make("turret_keyed");
    ASSERT_NE(turret, nullptr);
    // The definition's dispersion of 2 degrees could shift the shot by about 1 unit at a distance
    // of 30, more than the target's half size of 0.3.
    turret->m_shotDispersion = 0.0f;
    CreatureTestTarget* target = TargetAhead(*turret, 30.0f);
    ASSERT_NE(target, nullptr);
    // The frame time is part of the tracer's expiry checked below, so it is fixed before the shot
    // is fired.
    GetGameTimer().SetDelta(0.02f);
    turret->FireShot();
    ASSERT_EQ(target->hits.size(), 1u);
    EXPECT_FLOAT_EQ(target->hits[0].m_amount, 7.0f);
    // Shell speed 600 draws at 400: 30 units in 0.075 s.
    const std::vector<Tracer*> tracers = ShownTracers();
    ASSERT_EQ(tracers.size(), 1u);
    Tracer* tracer = tracers[0];
    EXPECT_FLOAT_EQ(tracer->GetSpeed(), 400.0f);
    const float length = tracer->m_localBoundsMax.z - tracer->m_localBoundsMin.z;
    // The tracer's life is the flight time less the time its own length takes and less one frame:
    // expiry = now + 0.075 - length / 400 - 0.02. The check adds both parts back to arrive at
    // 0.075. A tracer 4 long, for example, would expire 0.045 s from now.
    EXPECT_NEAR(tracer->GetExpiry() - Now() + length / 400.0f + 0.02f, 0.075f, 1e-4f);

    // An ally of the turret takes nothing; the shot still pushes and draws.
    target->SetRelationshipGroup(turret->m_relationshipGroup);
    turret->FireShot();
    EXPECT_EQ(target->hits.size(), 1u);

    // Without impact_type the hit says so.
    Turret* plain = Make("turret_noimpact");
    ASSERT_NE(plain, nullptr);
    CreatureTestTarget* other = TargetAhead(*plain, 5.0f);
    ASSERT_NE(other, nullptr);
    other->SetRelationshipGroup(5);
    // Emptied just before the shot, so the message can only come from this FireShot and not from
    // the spawn.
    m_log->Clear();
    plain->FireShot();
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "'turret_noimpact': no impact_type"));
}

// Reaches the quadrant methods the way a script does, through the class's export table, so a
// renamed or unregistered method fails here too.
TEST_F(TurretTest, TheQuadrantMethodsWrapAndClamp) {
    Turret* turret = Make("turret");
    ASSERT_NE(turret, nullptr);
    const ScriptExportEntry* exports = Turret::ClassRecord().m_exports;
    ASSERT_NE(exports, nullptr);
    // The table ends with an entry whose name is null. An unknown name gives a null function,
    // which the ASSERT in the loop below reports before anything is called.
    const auto method = [exports](const char* name) {
        for (const ScriptExportEntry* e = exports; e->name != nullptr; ++e)
            if (std::strcmp(e->name, name) == 0) return e->function;
        return ScriptMethodFn(nullptr);
    };
    // A minimal script call: index 0 is the object the method is called on and index 1 its integer
    // argument. Other reads give zero, an empty string or null, and pushed results are dropped, so
    // a method that starts to use more arguments needs more support here.
    struct TurretTestCall final : public IScriptMethodCall {
        kyvUnk* object = nullptr;
        int32_t argument = 0;
        double GetDouble(int32_t) override { return 0.0; }
        int32_t GetInt(int32_t i) override { return i == 1 ? argument : 0; }
        float GetFloat(int32_t) override { return 0.0f; }
        bool GetBool(int32_t) override { return false; }
        const char* GetString(int32_t) override { return ""; }
        // Hands the object over only if it is of the class asked for, so a method that requests
        // the wrong class gets null.
        kyvUnk* GetObject(int32_t i, const ClassInfo& info) override {
            return i == 0 && IsKindOf(object, info) ? object : nullptr;
        }
        float* GetVec3(int32_t) override { return nullptr; }
        float* GetVec2(int32_t) override { return nullptr; }
        float* GetQuat(int32_t) override { return nullptr; }
        void PushInt(int32_t) override {}
        void PushUInt(uint32_t) override {}
        void PushFloat(float) override {}
        void PushBool(bool) override {}
        void PushString(const char*) override {}
        void PushObject(kyvUnk*) override {}
        void PushVec3(const Vec3&) override {}
        void PushVec2(const Vec2&) override {}
        void PushQuat(const Quat&) override {}
    };
    // Turning wraps round the four quadrants: left from 0 gives 3, right from 3 gives 0. Setting
    // clamps instead, and the -2 case is the one that tells the two apart: clamped it is 0,
    // wrapped it would be 2, whereas 7 ends at 3 either way.
    const struct {
        int32_t from;
        const char* name;
        int32_t argument;
        int32_t quadrant;
    } cases[] = {{0, "TurnLeft", 0, 3},   {2, "TurnLeft", 0, 1},    {3, "TurnRight", 0, 0},
                 {1, "TurnRight", 0, 2},  {0, "SetQuadrant", 7, 3}, {3, "SetQuadrant", -2, 0},
                 {0, "SetQuadrant", 2, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " from " + std::to_string(c.from));
        ScriptMethodFn fn = method(c.name);
        ASSERT_NE(fn, nullptr);
        // The starting quadrant is written straight into the field, so no case depends on where
        // the one before it ended.
        turret->m_curQuadrant = c.from;
        TurretTestCall call;
        call.object = turret;
        call.argument = c.argument;
        fn(call);
        EXPECT_EQ(turret->m_curQuadrant, c.quadrant);
    }
}

TEST_F(TurretTest, AHeldTurretTurnsToItsQuadrantAndAFreeOneGoesBackToRest) {
    Turret* turret = Make("turret");
    ASSERT_NE(turret, nullptr);
    CreatureTestTarget* user = Target(Vec3{5.0f, 0.0f, 0.0f});
    ASSERT_NE(user, nullptr);
    // The turret must be held before the quadrant is set, because a free turret goes back to
    // quadrant 0, as the second half of this test shows.
    turret->SetOwner(user);
    turret->SetQuadrant(1);
    // Two seconds of updates, enough for the turn to finish; the quadrant is approached over time
    // and not jumped to.
    Step(*turret, 40, 0.05f);
    // A quarter turn about +y: the Rot bone's -z axis ends along -x.
    const Vec3 forward = -turret->GetBoneWorldTransform(turret->m_rotJoint).GetRow(2);
    EXPECT_NEAR(forward.x, -1.0f, 1e-3f);
    EXPECT_NEAR(forward.z, 0.0f, 1e-3f);
    EXPECT_EQ(turret->m_curQuadrant, 1);

    turret->m_yaw = 0.5f;
    turret->m_pitch = -0.3f;
    turret->SetOwner(nullptr);
    // In one step of 0.1 s both angles move 0.1 towards zero from their own side, 0.5 to 0.4 and
    // -0.3 to -0.2, so the return runs at 1 radian per second.
    Step(*turret, 1, 0.1f);
    EXPECT_EQ(turret->m_curQuadrant, 0);
    EXPECT_NEAR(turret->m_yaw, 0.4f, 1e-5f);
    EXPECT_NEAR(turret->m_pitch, -0.2f, 1e-5f);
    // Three seconds cover the remaining 0.4 and 0.2 radians with time to spare. The angles must
    // then be zero, so the last step has to stop there and not swing past it.
    Step(*turret, 60, 0.05f);
    EXPECT_FLOAT_EQ(turret->m_yaw, 0.0f);
    EXPECT_FLOAT_EQ(turret->m_pitch, 0.0f);
    const Vec3 rest = -turret->GetBoneWorldTransform(turret->m_rotJoint).GetRow(2);
    EXPECT_NEAR(rest.z, -1.0f, 1e-3f);
}

// Follows one damage record through the three states of a turret: never held, held, and recently
// released. The user's hit list grows across the whole test, so the expected counts are running
// totals.
TEST_F(TurretTest, DamageReachesTheUserWhileHeldAndShortlyAfter) {
    Turret* turret = Make("turret");
    ASSERT_NE(turret, nullptr);
    CreatureTestTarget* user = Target(Vec3{5.0f, 0.0f, 0.0f});
    ASSERT_NE(user, nullptr);
    // Set before the user takes the turret, because the turret copies its user's group at that
    // moment.
    user->SetRelationshipGroup(4);
    ai::DamageInfo damage;
    damage.Init(nullptr, nullptr, 10.0f, ai::kDmgBullet);

    // Nobody holds it: nothing.
    turret->TakeDamage(damage);
    EXPECT_TRUE(user->hits.empty());

    turret->SetOwner(user);
    EXPECT_EQ(turret->m_flags & Turret::kFreeFlag, 0);
    EXPECT_EQ(turret->m_relationshipGroup, 4);
    EXPECT_TRUE(turret->m_equiped);
    EXPECT_EQ(turret->m_owner, user->m_id);
    // Kept to show that a held turret passes the damage on and loses no health itself.
    const float health = turret->m_health;
    turret->TakeDamage(damage);
    ASSERT_EQ(user->hits.size(), 1u);
    EXPECT_FLOAT_EQ(user->hits[0].m_amount, 5.0f); // armour 0.5
    EXPECT_FLOAT_EQ(turret->m_health, health);

    turret->m_fire = true;
    // Release clears the trigger and the held state and starts a half-second timeout, but the
    // turret still knows its last user, which is how damage can reach them after they have let go.
    turret->SetOwner(nullptr);
    EXPECT_NE(turret->m_flags & Turret::kFreeFlag, 0);
    EXPECT_FALSE(turret->m_fire);
    EXPECT_FALSE(turret->m_equiped);
    const float released = Now();
    EXPECT_FLOAT_EQ(turret->m_equipedTimeout, released + 0.5f);
    // At 0.3 s the timeout of 0.5 is still running and the user takes a second hit; at 0.6 s it
    // has passed and the total stays at 2.
    const struct {
        float after;
        size_t hits;
    } cases[] = {{0.3f, 2u}, {0.6f, 2u}};
    for (const auto& c : cases) {
        SetNow(released + c.after);
        turret->TakeDamage(damage);
        EXPECT_EQ(user->hits.size(), c.hits) << c.after;
    }
}

// A turret turns about y, so a box fitted to its resting pose would not hold it at other angles.
// The box must become symmetric in x and z, with one reach for all four sides.
TEST_F(TurretTest, PostLoadWidensTheBoxForEveryTurn) {
    Turret* turret = Make("turret");
    ASSERT_NE(turret, nullptr);
    turret->SetLocalBounds(Vec3{-1.0f, -2.0f, -0.5f}, Vec3{3.0f, 4.0f, 0.25f});
    turret->PostLoad();
    // The largest extent in x or z is 3, so the reach may not be smaller. The exact value is left
    // open because covering the corners of the box takes more than its longest side.
    const float reach = std::max({std::fabs(turret->m_localBoundsMin.x), turret->m_localBoundsMax.x,
                                  std::fabs(turret->m_localBoundsMin.z), turret->m_localBoundsMax.z});
    EXPECT_GE(reach, 3.0f);
    EXPECT_FLOAT_EQ(turret->m_localBoundsMin.x, -reach);
    EXPECT_FLOAT_EQ(turret->m_localBoundsMax.x, reach);
    EXPECT_FLOAT_EQ(turret->m_localBoundsMin.z, -reach);
    EXPECT_FLOAT_EQ(turret->m_localBoundsMax.z, reach);
}

TEST_F(TurretTest, RemovalStopsTheTrigger) {
    Turret* turret = Make("turret");
    ASSERT_NE(turret, nullptr);
    turret->m_fire = true;
    // Removal must release the trigger by itself: no update runs between this call and the checks.
    turret->Remove();
    EXPECT_TRUE(turret->IsRemoved());
    EXPECT_FALSE(turret->m_fire);
}

// --- Sounds and the muzzle light ------------------------------------------------------------

class TurretSoundTest : public test::WithLoopbackSound<TurretTest> {};

// Two clocks are at work: Step moves the game time and updates the turret, while PlayLoopbackSound
// renders audio and leaves the turret alone. A sound therefore ends only during the latter, and
// the turret reacts to that only in the next Step.
TEST_F(TurretSoundTest, TheLoopRunsWhileTheTriggerIsHeldAndTheTailFollowsTheRelease) {
    Turret* turret = Make("turret_loud");
    ASSERT_NE(turret, nullptr);
    turret->m_fire = true;
    // Twelve frames of 0.05 are 0.6 s, past the default interval of 0.4, so at least one shot has
    // been fired and its muzzle light is lit.
    Step(*turret, 12, 0.05f);
    EXPECT_TRUE(turret->IsSoundPlaying(Turret::kLoopSoundKey));
    EXPECT_TRUE(turret->m_playEndSound);
    EXPECT_NE(turret->m_muzzleLight.m_lightSlot, game::MuzzleFlashLight::kNoLight);
    // An ended loop plays again while the trigger is held.
    PlayLoopbackSound(0.4);
    // Confirms that the loop has really ended; otherwise the check after the next step would prove
    // nothing about a restart.
    ASSERT_FALSE(turret->IsSoundPlaying(Turret::kLoopSoundKey));
    Step(*turret, 1, 0.05f);
    EXPECT_TRUE(turret->IsSoundPlaying(Turret::kLoopSoundKey));
    EXPECT_FALSE(turret->IsSoundPlaying(Turret::kTailSoundKey));

    turret->m_fire = false;
    // A single frame after the release has to do it all: stop the loop, start the tail and give
    // the light back.
    Step(*turret, 1, 0.05f);
    EXPECT_FALSE(turret->IsSoundPlaying(Turret::kLoopSoundKey));
    EXPECT_TRUE(turret->IsSoundPlaying(Turret::kTailSoundKey));
    // Set while firing and cleared as the tail starts; this is what keeps later frames from
    // starting the tail again.
    EXPECT_FALSE(turret->m_playEndSound);
    EXPECT_EQ(turret->m_muzzleLight.m_lightSlot, game::MuzzleFlashLight::kNoLight);
    // Once only.
    PlayLoopbackSound(0.4);
    Step(*turret, 1, 0.05f);
    EXPECT_FALSE(turret->IsSoundPlaying(Turret::kTailSoundKey));
}

// --- The saved record --------------------------------------------------------------------

class TurretStateTest : public TurretTest {
protected:
    // The animated entity's part of a turret's record, then the tail given.
    static BinaryBuffer Image(Turret& turret, const std::vector<int32_t>& bones,
                              const std::vector<int32_t>& effects, bool light = true) {
        // Builds a record by hand so that a test can put in counts and ids that a real turret
        // would not write. The order has to match what RestoreState reads: bone count, bones,
        // effect count, effects, then four floats for the muzzle light. Without the light the
        // record simply ends early.
        BinaryBuffer image;
        // The qualified call writes the base class's part alone and skips the turret's own tail.
        // EXPECT is used because ASSERT returns without a value, which a function that returns a
        // buffer cannot do.
        EXPECT_TRUE(turret.AnimatedEntity::SaveState(image));
        image.WriteValue(int32_t(bones.size()));
        for (int32_t bone : bones) image.WriteValue(bone);
        image.WriteValue(int32_t(effects.size()));
        for (int32_t id : effects) image.WriteValue(id);
        if (light)
            for (float value : {1.0f, 2.0f, 3.0f, 4.0f}) image.WriteValue(value);
        image.Rewind();
        return image;
    }
};

// Saves a turret whose fields have been moved away from their spawn values and restores it into a
// fresh one. With spawn values, a field left out of the record would go unnoticed: the interval is
// 0.25 here because a new turret already has 0.4.
TEST_F(TurretStateTest, TheRecordComesBackWhole) {
    Turret* source = Make("turret");
    ASSERT_NE(source, nullptr);
    CreatureTestTarget* user = Target(Vec3{5.0f, 0.0f, 0.0f});
    ASSERT_NE(user, nullptr);
    source->SetOwner(user);
    // Taken and let go, so the record holds the state hardest to keep: no longer held, but with
    // the last user and a running timeout.
    source->SetOwner(nullptr);
    source->m_curBarrel = 0;
    source->m_timeBetweenShots = 0.25f;
    source->m_shotDispersion = 0.01f;
    source->m_firingRange = 77.0f;
    source->m_shellSpeed = 350.0f;
    source->m_shellMass = 0.2f;
    source->m_shellDamage = 4.0f;
    // Must come after the release above, which would clear it again.
    source->m_fire = true;
    source->m_timeFromLastShot = 0.1f;
    source->m_minPitch = -0.2f;
    source->m_maxPitch = 0.3f;
    source->m_maxYaw = 1.0f;
    source->m_yaw = 0.4f;
    source->m_pitch = 0.1f;
    source->m_shakeAmplitude = 0.7f;
    source->m_shakeFrequency = 12.0f;
    source->m_playEndSound = true;
    source->m_curQuadrant = 2;
    source->m_quadrantRot = Quat::FromAxisAngle(Vec3{0.0f, 1.0f, 0.0f}, 0.5f);
    source->m_quadrantSpeed = 45.0f;
    source->m_feedbackForce = 0.9f;
    source->m_muzzleLight.m_nextFlashTime = Now() + 1.0f;
    BinaryBuffer image;
    ASSERT_TRUE(source->SaveState(image));

    // The new turret has made shot effects of its own at spawn. The checks further down expect the
    // source's effects, so the ids from the record must replace them.
    Turret* restored = Make("turret");
    ASSERT_NE(restored, nullptr);
    image.Rewind();
    ASSERT_TRUE(restored->RestoreState(image));
    EXPECT_EQ(restored->m_owner, user->m_id);
    EXPECT_FALSE(restored->m_equiped);
    EXPECT_NEAR(restored->m_equipedTimeout, source->m_equipedTimeout, 1e-4f);
    EXPECT_EQ(restored->m_curBarrel, 0);
    EXPECT_EQ(restored->m_rotJoint, source->m_rotJoint);
    EXPECT_EQ(restored->m_aimJoint, source->m_aimJoint);
    EXPECT_FLOAT_EQ(restored->m_timeBetweenShots, 0.25f);
    EXPECT_FLOAT_EQ(restored->m_shotDispersion, 0.01f);
    EXPECT_FLOAT_EQ(restored->m_firingRange, 77.0f);
    EXPECT_FLOAT_EQ(restored->m_shellSpeed, 350.0f);
    EXPECT_FLOAT_EQ(restored->m_shellMass, 0.2f);
    EXPECT_FLOAT_EQ(restored->m_shellDamage, 4.0f);
    EXPECT_TRUE(restored->m_fire);
    EXPECT_FLOAT_EQ(restored->m_timeFromLastShot, 0.1f);
    EXPECT_FLOAT_EQ(restored->m_minPitch, -0.2f);
    EXPECT_FLOAT_EQ(restored->m_maxPitch, 0.3f);
    EXPECT_FLOAT_EQ(restored->m_maxYaw, 1.0f);
    EXPECT_FLOAT_EQ(restored->m_yaw, 0.4f);
    EXPECT_FLOAT_EQ(restored->m_pitch, 0.1f);
    EXPECT_FLOAT_EQ(restored->m_shakeAmplitude, 0.7f);
    EXPECT_FLOAT_EQ(restored->m_shakeFrequency, 12.0f);
    EXPECT_TRUE(restored->m_playEndSound);
    EXPECT_EQ(restored->m_curQuadrant, 2);
    EXPECT_EQ(restored->m_quadrantRot, source->m_quadrantRot);
    EXPECT_FLOAT_EQ(restored->m_quadrantSpeed, 45.0f);
    EXPECT_FLOAT_EQ(restored->m_feedbackForce, 0.9f);
    ASSERT_EQ(restored->m_fireBoneCount, 2);
    EXPECT_EQ(restored->m_fireBones[0], source->m_fireBones[0]);
    EXPECT_EQ(restored->m_fireBones[1], source->m_fireBones[1]);
    ASSERT_EQ(restored->GetShotEffectCount(), 2);
    EXPECT_EQ(restored->GetShotEffect(0), source->GetShotEffect(0));
    EXPECT_EQ(restored->GetShotEffect(1), source->GetShotEffect(1));
    EXPECT_FLOAT_EQ(restored->m_muzzleLight.m_innerRadiusLow, 3.5f);
    EXPECT_FLOAT_EQ(restored->m_muzzleLight.m_outerRadius, 8.0f);
    EXPECT_NEAR(restored->m_muzzleLight.m_nextFlashTime, Now() + 1.0f, 1e-4f);
    // The whole record has been read. A value saved but not restored, or the reverse, would shift
    // whatever follows it in a larger save.
    EXPECT_EQ(image.GetReadPos(), image.GetSize());
}

TEST_F(TurretStateTest, RestoresCheckCountsBonesAndIds) {
    Turret* source = Make("turret");
    ASSERT_NE(source, nullptr);
    // Real bone indices and entity ids from a live turret, so that in each case the item named by
    // the case is the only thing wrong with the record.
    const int32_t fire1 = source->m_fireBones[0];
    const int32_t fire2 = source->m_fireBones[1];
    const int32_t effect0 = source->m_shotEffects[0].value;
    const int32_t effect1 = source->m_shotEffects[1].value;
    // Broken structure refuses the whole record: more than four bones or effects, a negative
    // count, or an early end. A bad entry is only repaired. Bone 99 is dropped together with the
    // effect in the same position, which keeps barrels and effects paired, while an id that names
    // nothing becomes -1 and holds its place. Repeated bones are allowed, as the four barrels
    // show.
    const struct {
        const char* name;
        std::vector<int32_t> bones;
        std::vector<int32_t> effects;
        bool light;
        bool restored;
        std::vector<int32_t> keptBones;
        std::vector<int32_t> keptEffects;
    } cases[] = {
        {"five fire bones", {fire1, fire2, fire1, fire2, fire1}, {}, true, false, {}, {}},
        {"five shot effects", {fire1}, {effect0, effect0, effect0, effect0, effect0}, true, false, {}, {}},
        {"a negative count", {}, {}, true, false, {}, {}},
        {"a bone outside the skeleton", {99, fire2}, {effect0, effect1}, true, true, {fire2}, {effect1}},
        {"a negative bone", {fire1, -3}, {effect0, effect1}, true, true, {fire1}, {effect0}},
        {"an id naming nothing",
         {fire1, fire2},
         {effect0, 123456},
         true,
         true,
         {fire1, fire2},
         {effect0, -1}},
        {"four barrels", {fire1, fire2, fire2, fire1}, {}, true, true, {fire1, fire2, fire2, fire1}, {}},
        {"no light", {fire1}, {effect0}, false, false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Turret* turret = Make("turret");
        ASSERT_NE(turret, nullptr);
        BinaryBuffer image = Image(*source, c.bones, c.effects, c.light);
        // Image writes the sizes of its vectors and so cannot produce a negative count; this
        // record is put together here and ends right after the count.
        if (std::strcmp(c.name, "a negative count") == 0) {
            image = BinaryBuffer();
            EXPECT_TRUE(source->AnimatedEntity::SaveState(image));
            image.WriteValue(int32_t(-1));
            image.Rewind();
        }
        EXPECT_EQ(turret->RestoreState(image), c.restored);
        // A refused record has no defined result to compare, so such cases end here.
        if (!c.restored) continue;
        ASSERT_EQ(turret->m_fireBoneCount, int32_t(c.keptBones.size()));
        for (size_t i = 0; i < c.keptBones.size(); ++i) EXPECT_EQ(turret->m_fireBones[i], c.keptBones[i]);
        ASSERT_EQ(turret->GetShotEffectCount(), int32_t(c.keptEffects.size()));
        for (size_t i = 0; i < c.keptEffects.size(); ++i)
            EXPECT_EQ(turret->m_shotEffects[i].value, c.keptEffects[i]);
        // The fourth float Image writes for the light, which shows that the reader was still in
        // step after the bones and effects were filtered.
        EXPECT_FLOAT_EQ(turret->m_muzzleLight.m_nextFlashTime, 4.0f);
        // The restored turret fires from what it kept.
        turret->m_fire = true;
        // Ten frames of 0.05 are 0.5 s, past the interval of 0.4, so the turret fires at least
        // once using the repaired lists, including the effect slot that holds -1. Nothing is
        // compared: the updates just have to run through.
        Step(*turret, 10, 0.05f);
    }
}

TEST_F(TurretStateTest, SavedJointsAndBarrelOutsideTheSkeletonAreNone) {
    Turret* source = Make("turret");
    ASSERT_NE(source, nullptr);
    // The skeleton has five bones, so the valid indices are 0 to 4; 40 lies above them and -7
    // below.
    source->m_rotJoint = 40;
    source->m_aimJoint = -7;
    source->m_curBarrel = 1000000;
    BinaryBuffer image;
    ASSERT_TRUE(source->SaveState(image));
    Turret* restored = Make("turret");
    ASSERT_NE(restored, nullptr);
    image.Rewind();
    ASSERT_TRUE(restored->RestoreState(image));
    EXPECT_EQ(restored->m_rotJoint, -1);
    EXPECT_EQ(restored->m_aimJoint, -1);
    CreatureTestTarget* target = TargetAhead(*restored, 5.0f);
    ASSERT_NE(target, nullptr);
    restored->FireShot();
    // The saved barrel of 1000000 must not be used as an index. The first shot starts over at
    // barrel 0; a plain remainder, 1000001 % 2, would have given 1.
    EXPECT_EQ(restored->m_curBarrel, 0);
    EXPECT_EQ(target->hits.size(), 1u);
    // Both joints are -1 now, so setting a quadrant, aiming and updating must manage without a
    // bone to turn.
    restored->SetQuadrant(3);
    restored->TurnAim(1.0f, 1.0f);
    Step(*restored, 5, 0.05f);
}

// --- The player drives it ---------------------------------------------------------------------

class TurretDrivingTest : public TurretTest {
protected:
    // Order matters: the impulse system is started before its manager is fetched, and the control
    // commands are registered before a test runs any command text. The player is made last, since
    // Run drops whatever it has put into the command buffer.
    void SetUp() override {
        TurretTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(ImpulseSystem::Init());
        m_bindings = ImpulseManager::Get();
        ASSERT_NE(m_bindings, nullptr);
        m_bindings->SetControlModeValue(game::kPlayerControlMode);
        game::RegisterPlayerControlCommands();
        GetCommandBuffer().Clear();
        m_player = Make<game::PlayerCharacter>("player", Vec3{0.0f, 0.0f, 2.0f});
        ASSERT_NE(m_player, nullptr);
        ASSERT_EQ(game::PlayerCharacter::GetCurrent(), m_player);
        m_player->m_stateThread.Clear();
    }
    // Undoes the set-up in reverse: the input system goes first and the world with the player
    // last. m_bindings points to nothing valid after this.
    void TearDown() override {
        ImpulseSystem::Shutdown();
        ImpulseManager::Destroy();
        GetCommandBuffer().Clear();
        TurretTest::TearDown();
    }
    // Console text through the program's command buffer; the player's own
    // appended commands (cam_mode) are dropped first.
    static void Run(const char* text) {
        // The text is executed before the function returns, so a test can check the effect on the
        // next line. The ASSERT leaves only this function; the calling test runs on.
        CommandBuffer& buffer = GetCommandBuffer();
        buffer.Clear();
        ASSERT_TRUE(buffer.Append(text) && buffer.Append("\n"));
        buffer.Execute();
    }

    ImpulseManager* m_bindings = nullptr;
    game::PlayerCharacter* m_player = nullptr;
};

TEST_F(TurretDrivingTest, ThePlayerTakesFiresTurnsAndLetsGo) {
    Turret* turret = Make("turret_keyed");
    ASSERT_NE(turret, nullptr);
    CreatureTestTarget* other = Target(Vec3{5.0f, 0.0f, 0.0f});
    ASSERT_NE(other, nullptr);
    // Only the current player takes it.
    EXPECT_FALSE(turret->Use(other, other, 0));
    EXPECT_FALSE(turret->m_equiped);

    // Use returns false here too, although the player takes the turret, so the return value does
    // not tell success from refusal; the fields below do.
    EXPECT_FALSE(turret->Use(m_player, m_player, 0));
    EXPECT_EQ(m_player->GetTurret(), turret);
    EXPECT_TRUE(turret->m_equiped);
    EXPECT_EQ(turret->m_owner, m_player->m_id);
    EXPECT_EQ(turret->m_flags & Turret::kFreeFlag, 0);
    EXPECT_EQ(turret->m_relationshipGroup, m_player->m_relationshipGroup);
    EXPECT_TRUE(game::IsPlayerOnTurret());

    // The turret view's bindings drive it as well as the on-foot ones.
    for (uint32_t mode : {game::kPlayerControlMode, game::kPlayerTurretControlMode}) {
        SCOPED_TRACE(mode);
        m_bindings->SetControlModeValue(mode);
        Run("+pl_fire");
        EXPECT_TRUE(turret->m_fire);
        // The press goes to the turret alone: the player's own weapon must not fire along with it.
        EXPECT_FALSE(m_player->m_wantFire);
        Run("-pl_fire");
        EXPECT_FALSE(turret->m_fire);
    }

    // The turn holds within max_yaw 60 and pitch -10..30; right turns the
    // barrels to the right.
    EXPECT_TRUE(game::TurnPlayerTurret(0.2f, 0.1f));
    // Turning right lowers the yaw, because a positive yaw about +y swings the -z direction
    // towards -x, which is left.
    EXPECT_NEAR(turret->m_yaw, -0.2f, 1e-6f);
    EXPECT_NEAR(turret->m_pitch, 0.1f, 1e-6f);
    const Vec3 barrel = -turret->GetBoneWorldTransform(turret->GetFireBone(0)).GetRow(2);
    EXPECT_GT(barrel.x, 0.0f);
    EXPECT_GT(barrel.y, 0.0f);
    // Ten radians go far beyond each limit, so the angles end exactly on them: -60 degrees of yaw
    // and 30 of pitch here, then 60 and -10 after the turn the other way.
    game::TurnPlayerTurret(10.0f, 10.0f);
    EXPECT_NEAR(turret->m_yaw, -60.0f * kTurretTestRad, 1e-5f);
    EXPECT_NEAR(turret->m_pitch, 30.0f * kTurretTestRad, 1e-5f);
    game::TurnPlayerTurret(-10.0f, -10.0f);
    EXPECT_NEAR(turret->m_yaw, 60.0f * kTurretTestRad, 1e-5f);
    EXPECT_NEAR(turret->m_pitch, -10.0f * kTurretTestRad, 1e-5f);
    // NaN fails every comparison and could slip through a clamp, and once added to the yaw it
    // would never leave. The yaw has to stay at its limit.
    game::TurnPlayerTurret(std::nanf(""), 0.0f);
    EXPECT_NEAR(turret->m_yaw, 60.0f * kTurretTestRad, 1e-5f);
    // The pad's right stick turns the turret, not the view.
    game::PlayerPadState pad;
    game::PlayerPadState last;
    pad.rightX = 32767;
    // Both start at 1 so that the zeros expected below prove that the call wrote them.
    float yaw = 1.0f;
    float pitch = 1.0f;
    game::ApplyPlayerPad(pad, last, 0.1f, yaw, pitch);
    EXPECT_EQ(yaw, 0.0f);
    EXPECT_EQ(pitch, 0.0f);
    // Full deflection for 0.1 s turns the turret by 0.25, a rate of 2.5 radians per second. It
    // turns right and so moves away from the limit of 60 degrees.
    EXPECT_NEAR(turret->m_yaw, 60.0f * kTurretTestRad - 0.25f, 1e-4f);

    // Leaving the mode lets go of the trigger.
    Run("+pl_fire");
    ASSERT_TRUE(turret->m_fire);
    game::ReleasePlayerControls();
    EXPECT_FALSE(turret->m_fire);

    // +pl_use lets go once the delay has run out; the trigger goes with it.
    Run("+pl_fire");
    ASSERT_TRUE(turret->m_fire);
    // The delay started by taking the turret is still running, so this press is ignored. It keeps
    // the press that takes a turret from also letting go of it.
    Run("+pl_use");
    EXPECT_EQ(m_player->GetTurret(), turret);
    // Ends the delay directly instead of stepping the player through it.
    m_player->m_turretUsingDelay = 0.0f;
    Run("+pl_use");
    EXPECT_EQ(m_player->GetTurret(), nullptr);
    EXPECT_FALSE(game::IsPlayerOnTurret());
    EXPECT_FALSE(turret->m_fire);
    EXPECT_FALSE(turret->m_equiped);
    EXPECT_NE(turret->m_flags & Turret::kFreeFlag, 0);
    EXPECT_FLOAT_EQ(turret->m_equipedTimeout, Now() + 0.5f);
    // Off the turret its view's bindings do nothing and the mouse turns the
    // view again.
    m_bindings->SetControlModeValue(game::kPlayerTurretControlMode);
    Run("+pl_fire");
    EXPECT_FALSE(turret->m_fire);
    // False tells the caller that no turret took the movement.
    EXPECT_FALSE(game::TurnPlayerTurret(0.1f, 0.1f));
}

TEST_F(TurretDrivingTest, TheTurretViewLooksAlongTheAimBone) {
    Turret* turret = Make("turret", Vec3{3.0f, 0.0f, -2.0f});
    ASSERT_NE(turret, nullptr);
    Camera camera;
    // A position no turret here would produce, so an unwanted camera write shows up.
    camera.m_position = Vec3{9.0f, 9.0f, 9.0f};
    SetMainGameCamera(&camera);
    // Off a turret the camera stays where it is.
    EXPECT_FALSE(game::UpdatePlayerTurretView());
    EXPECT_FLOAT_EQ(camera.m_position.x, 9.0f);
    turret->Use(m_player, m_player, 0);
    ASSERT_EQ(m_player->GetTurret(), turret);
    game::TurnPlayerTurret(0.0f, 0.3f);
    EXPECT_TRUE(game::UpdatePlayerTurretView());
    // The camera is a local variable, so the game's pointer to it is dropped as soon as the view
    // has been written; the checks below read the variable itself.
    SetMainGameCamera(nullptr);
    const Matrix4& aim = turret->GetBoneWorldTransform(turret->m_aimJoint);
    EXPECT_NEAR((camera.m_position - aim.GetTranslation()).Length(), 0.0f, 1e-5f);
    // The target lies one unit ahead of the camera, so the difference is already a unit direction
    // and its y is the sine of the pitch: sin 0.3 is about 0.2955.
    const Vec3 look = camera.m_target - camera.m_position;
    EXPECT_NEAR(look.Length(), 1.0f, 1e-5f);
    EXPECT_NEAR(look.y, std::sin(0.3f), 1e-4f);
    EXPECT_LT(look.z, 0.0f);
}

// Covers the whole path from a console command to the damage. The hit names the player as
// attacker, where a turret that nobody holds leaves the attacker null.
TEST_F(TurretDrivingTest, AHeldTurretFiresAtItsUsersCommand) {
    Turret* turret = Make("turret_fast");
    ASSERT_NE(turret, nullptr);
    CreatureTestTarget* target = TargetAhead(*turret, 10.0f);
    ASSERT_NE(target, nullptr);
    target->SetRelationshipGroup(5);
    turret->Use(m_player, m_player, 0);
    ASSERT_EQ(m_player->GetTurret(), turret);
    Run("+pl_fire");
    // The container's frames update it: it is on the updating list.
    Frames(6);
    ASSERT_FALSE(target->hits.empty());
    EXPECT_EQ(target->hits[0].m_attacker, m_player);
}

} // namespace
} // namespace kyv::test
