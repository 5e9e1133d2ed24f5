// The animated entity over the in-memory models of AnimatedTestModels.h:
// weighted variants re-picked and blended at each wrap, the end of a
// sequence that does not loop, transitions, the blend threshold, activities
// by name (inputs and script methods), the drawn-only update, frame commands
// across the wrap, the pose with its blend and gesture, root motion, jiggle
// bones, predictions, model changes, the level start and the save image.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "AnimatedTestModels.h"
#include "EntityTestSupport.h"
#include "core/BinaryBuffer.h"
#include "core/Cvar.h"
#include "core/Log.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "render/ModelInstance.h"
#include "render/Sequence.h"
#include "scene/Scene.h"
#include "script/ScriptCall.h"
#include "world/entity/AnimatedEntity.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/Variant.h"

namespace kyv::ai::entitytest {
namespace {

using animtest::TestAnimatedModel;

// An animated entity that records the frame commands it is given.
class RecordingAnimated : public AnimatedEntity {
    KYV_DECLARE_CLASS(RecordingAnimated)
public:
    // Holds its own copy of the text, so a test can compare it long after the command and its
    // params pointer are gone.
    struct Fired {
        int32_t command;
        std::string text;
        float seconds;
    };
    RecordingAnimated() { SetClass(&s_classInfo); }
    // Records the command first and then hands it to the base class, so the entity under test
    // still acts on it. A command without params is recorded as an empty text, since a std::string
    // cannot be built from null.
    void HandleFrameCommand(const SequenceFrameCommand& command, float seconds) override {
        fired.push_back({command.command, command.params != nullptr ? command.params : "", seconds});
        AnimatedEntity::HandleFrameCommand(command, seconds);
    }
    std::vector<Fired> fired;
};
KYV_IMPLEMENT_CLASS(RecordingAnimated, AnimatedEntity, kNoScriptExports)

// The script method interface over arguments given in the test.
class AnimatedFakeCall final : public IScriptMethodCall {
public:
    kyvUnk* object = nullptr;
    std::vector<const char*> strings; // arguments 1...
    std::vector<bool> bools;          // arguments 1... (absent: false)
    std::vector<bool> pushed;

    double GetDouble(int32_t) override { return 0.0; }
    int32_t GetInt(int32_t) override { return 0; }
    float GetFloat(int32_t) override { return 0.0f; }
    // Argument i sits at index i - 1, because argument 0 is the object itself. With bools =
    // {false, true}, argument 2 reads true and argument 3, past the end, reads false.
    bool GetBool(int32_t i) override { return i >= 1 && size_t(i) <= bools.size() && bools[size_t(i - 1)]; }
    const char* GetString(int32_t i) override {
        return i >= 1 && size_t(i) <= strings.size() ? strings[size_t(i - 1)] : "";
    }
    // Answers for argument 0 alone, and just when the object is of the class asked for; otherwise
    // the script method sees no object.
    kyvUnk* GetObject(int32_t i, const ClassInfo& info) override {
        return i == 0 && IsKindOf(object, info) ? object : nullptr;
    }
    float* GetVec3(int32_t) override { return nullptr; }
    float* GetVec2(int32_t) override { return nullptr; }
    float* GetQuat(int32_t) override { return nullptr; }
    void PushInt(int32_t) override {}
    void PushUInt(uint32_t) override {}
    void PushFloat(float) override {}
    // Keeps the pushed values in call order, so one vector can check the results of several script
    // methods in a row.
    void PushBool(bool value) override { pushed.push_back(value); }
    void PushString(const char*) override {}
    void PushObject(kyvUnk*) override {}
    void PushVec3(const Vec3&) override {}
    void PushVec2(const Vec2&) override {}
    void PushQuat(const Quat&) override {}
};

int32_t Activity(const char* name) { return LookupActivity(name); }

Quat AnimAbout(const float (&axis)[3], float degrees) {
    return Quat::FromAxisAngle(Vec3{axis[0], axis[1], axis[2]}, degrees * 3.14159265f / 180.0f);
}

// Compares the upper 3x3 part and leaves the translation out. Comparing matrices rather than
// quaternions matters because q and -q are the same turn but differ in each non-zero component.
void ExpectRotationNear(const Matrix4& m, const Quat& expected, float eps = 1e-4f) {
    const Matrix4 r = expected.ToMatrix();
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) EXPECT_NEAR(m.m[row][col], r.m[row][col], eps) << row << "," << col;
}

void ExpectVec3Near(const Vec3& a, const Vec3& b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// Bone indices in the test skeletons. They must agree with the bone order the models of
// AnimatedTestModels.h are built with, as the pose checks address bones by number.
constexpr int32_t kArm = 2, kHand = 3, kHead = 4;

// Gives each test three freshly built models and a definition whose entities are
// RecordingAnimated. The models are members, so they are still there while the fixture's TearDown
// runs; a test that builds a model of its own must let go of it before returning.
class AnimatedEntityTest : public ContainerFixture {
protected:
    void SetUp() override {
        ContainerFixture::SetUp();
        ASSERT_TRUE(ClassInfo::Register(AnimatedEntity::s_classInfo));
        ASSERT_TRUE(ClassInfo::Register(RecordingAnimated::s_classInfo));
        ASSERT_TRUE(ClassInfo::Register(EffectEntity::s_classInfo));
        ASSERT_TRUE(animtest::MakeRig(m_rig));
        ASSERT_TRUE(animtest::MakeStrider(m_strider));
        ASSERT_TRUE(animtest::MakeWobbler(m_wobbler));
        // A fixed start time and step make the timer independent of the test that ran before, as
        // the timer is shared by the whole process.
        GetGameTimer().SetGameTime(10.0f);
        GetGameTimer().SetDelta(0.1f);
        // Cleared last, so that messages from registering classes and building models do not count
        // in a test's log checks.
        m_log->Clear();
    }

    RecordingAnimated* SpawnOn(TestAnimatedModel& model, const char* name) {
        // The unchecked cast holds because m_def is made for RecordingAnimated. The model is set
        // after the spawn, so the entity has its sequences by the time a test starts an activity.
        auto* entity = static_cast<RecordingAnimated*>(Spawn(*m_def, name));
        if (entity != nullptr) entity->SetRenderModel(&model.Model());
        return entity;
    }
    // One frame of the given step, the game time moving on.
    static void Frame(AnimatedEntity& entity, float step) {
        // The step and the new time are set before the update, which therefore sees the time at
        // the end of the frame. UpdateAnimation is called directly, so the drawn-only rule that
        // Update applies does not hold these tests back.
        GetGameTimer().SetDelta(step);
        GetGameTimer().SetGameTime(GetGameTimer().GetGameTime() + step);
        entity.UpdateAnimation();
    }
    // The placeholder lets a table of expected names state "no sequence" as plain text, without a
    // null check at each use.
    static std::string NameOf(const Sequence* sequence) { return sequence ? sequence->name.c_str() : "(none)"; }

    std::unique_ptr<EntityDef> m_def = MakeDef("animated", RecordingAnimated::s_classInfo);
    TestAnimatedModel m_rig{"models/test/rig"};
    TestAnimatedModel m_strider{"models/test/strider"};
    TestAnimatedModel m_wobbler{"models/test/wobbler"};
};

TEST_F(AnimatedEntityTest, WeightedIdleVariantsArePickedAgainAndBlendedAtEveryWrap) {
    // The fixed seed makes the series of weighted picks the same in each run, so the counts at the
    // end cannot fail by chance.
    SRand(11);
    RecordingAnimated* entity = SpawnOn(m_rig, "idler");
    entity->SetActivity(kActivityIdle, true, true, false);
    int picks[2] = {0, 0};
    int wraps = 0;
    // The loop ends after 60 wraps; the frame limit, 200 s of game time, stops it when wraps fail
    // to come, and the count after the loop then reports that.
    for (int frame = 0; frame < 2000 && wraps < 60; ++frame) {
        const Sequence* before = entity->GetCurrentSequence();
        Frame(*entity, 0.1f);
        // The flag is up in the frame that wrapped. Frames inside a cycle pick nothing, so there
        // is nothing to check in them.
        if (!entity->m_playingLastFrame) continue;
        ++wraps;
        SCOPED_TRACE(wraps);
        const Sequence* now = entity->GetCurrentSequence();
        ASSERT_NE(now, nullptr);
        ++picks[NameOf(now) == "idle_a" ? 0 : 1];
        // Blended from the variant that wrapped, 0.1 s into 0.25 s.
        EXPECT_EQ(entity->GetBlendSequence(), before);
        EXPECT_NEAR(entity->GetTransitionTimeLeft(), 0.15f, 1e-5f);
        // Two different variants blend with the old one still cycling. When the same variant is
        // picked again, the source of the blend is not cycled, so its end fades into its own
        // start.
        EXPECT_EQ(entity->m_blendCycled, now != before) << "a variant blended onto itself stops cycling";
        EXPECT_TRUE(entity->m_cycled);
        EXPECT_EQ(entity->m_currentActivity, kActivityIdle);
        EXPECT_FALSE(entity->IsActivityFinished());
        EXPECT_LT(entity->GetCycle(), 1.0f);
    }
    EXPECT_EQ(wraps, 60);
    // Weights 1 and 3.
    EXPECT_GT(picks[0], 5);
    // With 60 wraps the weights predict about 15 and 45 picks. The bounds are far looser, so they
    // test that the weights count and that both variants occur, not the exact share.
    EXPECT_GT(picks[1], picks[0]);
}

TEST_F(AnimatedEntityTest, ALoopKeepsThePlaybackRateItsOwnerSetAcrossEveryWrap) {
    SRand(5);
    RecordingAnimated* entity = SpawnOn(m_rig, "galloper");
    entity->SetActivity(kActivityIdle, true, true, false);
    // Set after SetActivity, because a start puts the speed back to 1. The wrap picks a variant
    // anew and must not reset the speed in the same way.
    entity->m_speedFactor = 1.4f;
    int wraps = 0;
    for (int frame = 0; frame < 400 && wraps < 5; ++frame) {
        const float before = entity->GetCycle();
        // Read before the frame, as the step taken in the cycle depends on the duration of the
        // sequence that was playing during it.
        const Sequence* sequence = entity->GetCurrentSequence();
        ASSERT_NE(sequence, nullptr);
        Frame(*entity, 0.1f);
        SCOPED_TRACE(frame);
        EXPECT_FLOAT_EQ(entity->m_speedFactor, 1.4f);
        if (!entity->m_playingLastFrame) {
            // The cycle is a fraction of the duration: a sequence of 1 s moves by 1.4 * 0.1 / 1 =
            // 0.14 per frame. Wrap frames are left out because the cycle falls back there and the
            // difference would be negative.
            EXPECT_NEAR(entity->GetCycle() - before, 1.4f * 0.1f / sequence->duration, 1e-5f);
            continue;
        }
        ++wraps;
    }
    EXPECT_EQ(wraps, 5);
}

TEST_F(AnimatedEntityTest, ANonLoopedActivityFinishesOneFrameBeforeItIsDropped) {
    RecordingAnimated* entity = SpawnOn(m_rig, "jumper");
    entity->SetPos({5.0f, 0.0f, 0.0f});
    const int32_t jump = Activity("STAND_JUMP");
    entity->SetActivity(jump, false, true, false);
    // 0.4 s: the head rises from 2 to 2.5 over the cycle.
    const struct {
        float cycle;
        bool finished;
    } frames[] = {{0.375f, false}, {0.75f, false}, {AnimatedEntity::kLastCyclePosition, true}};
    // Steps of 0.15 s over 0.4 s give 0.375 and 0.75; the third would reach 1.125 and is held at
    // kLastCyclePosition. In that frame the activity reads as finished but is still current, which
    // gives the owner one frame to react before it is dropped.
    for (const auto& f : frames) {
        SCOPED_TRACE(f.cycle);
        Frame(*entity, 0.15f);
        EXPECT_NEAR(entity->GetCycle(), f.cycle, 1e-5f);
        EXPECT_EQ(entity->IsActivityFinished(), f.finished);
        EXPECT_EQ(entity->m_currentActivity, jump);
        EXPECT_EQ(NameOf(entity->GetCurrentSequence()), "jump");
        // The bone must match the cycle of the same frame: at 0.375 the head stands at 2 + 0.5 *
        // 0.375 = 2.1875. The x of 5 shows that the entity's own position is part of the world
        // transform.
        ExpectVec3Near(entity->GetBoneWorldTransform(kHead).GetTranslation(), {5.0f, 2.0f + 0.5f * f.cycle, 0.0f});
    }
    // The fourth frame drops the activity and its sequence and sets the cycle to 0. The pose is
    // not rebuilt from that 0, or the head would fall back from 2.5 to 2.
    Frame(*entity, 0.15f);
    EXPECT_EQ(entity->m_currentActivity, kActivityNoneId);
    EXPECT_EQ(entity->GetCurrentSequence(), nullptr);
    EXPECT_TRUE(entity->IsActivityFinished());
    EXPECT_EQ(entity->GetCycle(), 0.0f);
    // Without an activity the entity stands still in its last pose.
    ExpectVec3Near(entity->GetBoneWorldTransform(kHead).GetTranslation(), {5.0f, 2.5f, 0.0f});
}

TEST_F(AnimatedEntityTest, TransitionPlaysBetweenIdleAndWalkThenWalkKeepsTheLoopRequest) {
    const int32_t walk = Activity("WALK");
    for (bool looped : {true, false}) {
        SCOPED_TRACE(looped);
        RecordingAnimated* entity = SpawnOn(m_rig, looped ? "looped" : "once");
        entity->SetActivity(kActivityIdle, true, true, false);
        Frame(*entity, 0.1f);
        // The walk is the current activity at once, although the sequence playing is the one that
        // leads from idle to it. Code that asks for the activity therefore sees the goal and not
        // the step in between.
        entity->SetActivity(walk, looped, true, false);
        EXPECT_TRUE(entity->IsTransitionPlaying());
        EXPECT_EQ(NameOf(entity->GetCurrentSequence()), "idle_walk");
        EXPECT_EQ(entity->m_currentActivity, walk);
        // The transition itself plays once whatever was asked. The request to loop waits in
        // m_queuedCycleFlag and takes effect when the walk's own sequence starts.
        EXPECT_FALSE(entity->m_cycled);
        EXPECT_FALSE(entity->IsActivityFinished());

        // 0.5 s of transition.
        int frames = 0;
        // The frame limit keeps a transition that does not end from hanging the test.
        while (entity->IsTransitionPlaying() && frames < 20) {
            Frame(*entity, 0.1f);
            ++frames;
        }
        // Five steps of 0.1 s add up to 0.5 s but for rounding, which may leave the sum just short
        // and cost a sixth frame.
        EXPECT_GE(frames, 5);
        EXPECT_LE(frames, 6);
        EXPECT_EQ(NameOf(entity->GetCurrentSequence()), "walk");
        EXPECT_EQ(NameOf(entity->GetBlendSequence()), "idle_walk");
        EXPECT_EQ(entity->m_currentActivity, walk);
        EXPECT_EQ(entity->m_cycled, looped);
        EXPECT_EQ(entity->m_queuedCycleFlag, looped);
        EXPECT_FALSE(entity->IsActivityFinished());

        // 1.5 s is longer than the walk's 1 s cycle and leaves room for the frame in which a
        // finished activity is still current. The looped walk goes on, the other one has been
        // dropped by then.
        for (int i = 0; i < 15; ++i) Frame(*entity, 0.1f);
        EXPECT_EQ(entity->m_currentActivity, looped ? walk : kActivityNoneId);
    }
}

TEST_F(AnimatedEntityTest, BlendsStartOnlyAboveAThousandthOfASecond) {
    const struct {
        const char* to;
        float blend; // 0: none
    } cases[] = {{"STAND_JUMP", 0.0f}, {"OPEN", 0.0011f}, {"IDLE", 0.1f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        RecordingAnimated* entity = SpawnOn(m_rig, c.to);
        // The walk is the common source of the three blends. STAND_JUMP gets none from it but 0.1
        // s from IDLE in the pose test below, so the length depends on the sequence left as well
        // as on the one entered.
        entity->SetActivity(Activity("WALK"), true, true, false);
        Frame(*entity, 0.25f);
        entity->SetActivity(Activity(c.to), false, true, false);
        EXPECT_EQ(NameOf(entity->GetBlendSequence()), c.blend > 0.0f ? "walk" : "(none)");
        // No frame has passed since the start, so the whole blend is still left. The 0.0011 s case
        // lies just above the threshold and must not be rounded away.
        EXPECT_FLOAT_EQ(entity->GetTransitionTimeLeft(), c.blend);
        if (c.blend > 0.0f) {
            // The blend source keeps the time at which it was left. The exact comparison is sound
            // since 0.25 has an exact float value.
            EXPECT_EQ(entity->m_blendSequenceTime, 0.25f);
            // The walk was looping when it was left, so it goes on cycling while it fades.
            EXPECT_TRUE(entity->m_blendCycled);
        }
    }
    // Nothing played before: nothing to blend from.
    RecordingAnimated* fresh = SpawnOn(m_rig, "fresh");
    fresh->SetActivity(Activity("OPEN"), false, true, false);
    EXPECT_EQ(fresh->GetBlendSequence(), nullptr);
}

TEST_F(AnimatedEntityTest, StartingAnActivityResetsTimeSpeedAndAsksForARandomStartThroughRand) {
    RecordingAnimated* entity = SpawnOn(m_rig, "opener");
    const int32_t open = Activity("OPEN");
    // One draw picks the sequence by weight, the next places the start.
    SRand(5);
    Rand();
    // The draw that places the start is read ahead: seed, skip the weight pick, take the second
    // value, then seed again so that SetActivity meets the same series. A change in the number or
    // order of draws breaks this check.
    const int32_t draw = Rand();
    SRand(5);
    entity->SetActivity(open, false, true, true);
    // The random start lies in the first half of the cycle: a draw of 0 gives 0, 16384 about 0.25
    // and 32767 gives 0.5.
    EXPECT_FLOAT_EQ(entity->GetCycle(), 0.5f * float(draw) / 32767.0f);
    // Both times must start equal, so that the first frame's span of frame commands begins at the
    // random start and not at 0.
    EXPECT_EQ(entity->m_prevLocalTime, entity->m_localTime);
    // Without reset the cycle stays; the speed is 1 after every start, and
    // frame command 20 ("-1") closes each start.
    entity->m_localTime = 0.7f;
    entity->m_speedFactor = 3.0f;
    entity->fired.clear();
    // Without reset the request for a random start has no effect either: the last argument is true
    // and the time still stays 0.7.
    entity->SetActivity(Activity("STAND_JUMP"), false, false, true);
    EXPECT_EQ(entity->m_localTime, 0.7f);
    EXPECT_EQ(entity->m_speedFactor, 1.0f);
    ASSERT_EQ(entity->fired.size(), 1u);
    EXPECT_EQ(entity->fired[0].command, kFrameActivityStarted);
    EXPECT_EQ(entity->fired[0].text, "-1");
    // An activity the model has no sequence for: none plays, activity 0.
    entity->SetActivity(Activity("GALLOP"), true, true, true);
    // Asking for an activity the model lacks does not leave the old sequence running. It ends it,
    // reads as finished, and still fires the start command, which is the second entry recorded
    // since the clear.
    EXPECT_EQ(entity->GetCurrentSequence(), nullptr);
    EXPECT_EQ(entity->m_currentActivity, kActivityNoneId);
    EXPECT_TRUE(entity->IsActivityFinished());
    EXPECT_EQ(entity->fired.size(), 2u);

    // EnsureActivity restarts only another activity.
    entity->SetActivity(Activity("WALK"), true, true, false);
    Frame(*entity, 0.25f);
    // The same activity again returns false and leaves the cycle at 0.25, but the new loop request
    // is taken over: the walk that was looping will now end after this cycle.
    EXPECT_FALSE(entity->EnsureActivity(Activity("WALK"), false, true));
    EXPECT_EQ(entity->GetCycle(), 0.25f);
    EXPECT_FALSE(entity->m_cycled);
    EXPECT_FALSE(entity->m_queuedCycleFlag);
    EXPECT_TRUE(entity->EnsureActivity(kActivityIdle, true, true));
    EXPECT_EQ(entity->m_currentActivity, kActivityIdle);
}

TEST_F(AnimatedEntityTest, ActivitiesByNameFromInputsAndScriptMethods) {
    RecordingAnimated* entity = SpawnOn(m_rig, "named");
    const int32_t walk = Activity("WALK");
    entity->SetActivity(walk, true, true, false);
    // Moves the cycle off 0, so that a restart caused by the unknown name would show in the checks
    // below.
    Frame(*entity, 0.25f);

    // A name the table lacks changes nothing.
    entity->SetActivityByName("SPRINT_WILDLY", false);
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "Can't find activity name 'SPRINT_WILDLY' in SetActivity() for entity 'named'"));
    EXPECT_EQ(NameOf(entity->GetCurrentSequence()), "walk");
    EXPECT_EQ(entity->m_currentActivity, walk);
    EXPECT_EQ(entity->GetCycle(), 0.25f);

    // The inputs pass the parameter's text, not looped and looped.
    Variant jump;
    jump.SetString("STAND_JUMP");
    ASSERT_TRUE(entity->AcceptEvent("SetActivity", nullptr, nullptr, jump));
    EXPECT_EQ(entity->m_currentActivity, Activity("STAND_JUMP"));
    EXPECT_FALSE(entity->m_queuedCycleFlag);
    Variant idle;
    idle.SetString("IDLE");
    // Replaces the jump that was asked for without a loop, so the queued flag must change from
    // false to true.
    ASSERT_TRUE(entity->AcceptEvent("SetActivityLooped", nullptr, nullptr, idle));
    EXPECT_EQ(entity->m_currentActivity, kActivityIdle);
    EXPECT_TRUE(entity->m_queuedCycleFlag);

    // The class record's script methods.
    auto method = [](const char* name) -> ScriptMethodFn {
        for (const ScriptExportEntry* e = AnimatedEntity::s_classInfo.m_exports; e->name != nullptr; ++e)
            if (std::strcmp(e->name, name) == 0) return e->function;
        return nullptr;
    };
    ASSERT_NE(method("SetActivity"), nullptr);
    ASSERT_NE(method("IsActivityFinished"), nullptr);
    ASSERT_NE(method("IsTransitionPlaying"), nullptr);
    AnimatedFakeCall call;
    call.object = entity;
    call.strings = {"WALK"}; // looped absent: false
    // The return value is the number of results pushed: 0 for SetActivity, 1 for the two questions
    // below. The entity is idle here, so asking for the walk starts the transition.
    EXPECT_EQ(method("SetActivity")(call), 0);
    EXPECT_TRUE(entity->IsTransitionPlaying());
    EXPECT_FALSE(entity->m_queuedCycleFlag);
    // Argument 1 is the name, so its bool is a filler; the loop request is argument 2.
    call.bools = {false, true};
    EXPECT_EQ(method("SetActivity")(call), 0);
    EXPECT_TRUE(entity->m_queuedCycleFlag);
    EXPECT_EQ(method("IsTransitionPlaying")(call), 1);
    EXPECT_EQ(method("IsActivityFinished")(call), 1);
    // In call order: no transition, not finished. The second request for the walk came while the
    // walk was already the current activity, and the transition did not outlast it.
    EXPECT_EQ(call.pushed, (std::vector<bool>{false, false}));
    // NONE is a name the table knows, unlike the unknown one above, so it ends the activity
    // instead of logging an error.
    call.strings = {"NONE"};
    method("SetActivity")(call);
    method("IsActivityFinished")(call);
    EXPECT_TRUE(call.pushed.back());
}

// With the scene's items: what was drawn this frame.
class AnimatedEntityDrawnTest : public AnimatedEntityTest {
protected:
    void SetUp() override {
        // The scene must be ready before entities are spawned, so that they get an item to be
        // drawn with. TearDown goes the other way round: the entities leave first, while the scene
        // that holds their items still exists.
        GetScene().InitRender();
        AnimatedEntityTest::SetUp();
    }
    void TearDown() override {
        AnimatedEntityTest::TearDown();
        GetScene().Unload();
        GetScene().Shutdown();
    }
};

// A loop nobody sees can wait, but a sequence played once must still reach its end, and a mover
// bone moves the entity itself, so those two advance unseen. A removed entity stands still even
// when it was drawn.
TEST_F(AnimatedEntityDrawnTest, OffScreenLoopingStandsStillUnlessTheModelHasAMoverBone) {
    Scene& scene = GetScene();
    const struct {
        const char* name;
        bool strider;
        bool looped;
        bool seen;
        bool removed;
        bool advances;
    } cases[] = {
        {"unseen looping", false, true, false, false, false},
        {"seen looping", false, true, true, false, true},
        {"unseen once", false, false, false, false, true},
        {"seen but removed", false, true, true, true, false},
        {"unseen looping with a mover bone", true, true, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingAnimated* entity = SpawnOn(c.strider ? m_strider : m_rig, c.name);
        // Without a live item there is no view mark to set, and the seen cases would fail for the
        // wrong reason.
        ASSERT_GE(entity->m_sceneItem, kFirstLiveItem);
        entity->SetActivity(kActivityIdle, c.looped, true, false);
        SceneItem& item = *scene.GetItem(entity->m_sceneItem);
        // Stands in for a render pass: the item is marked as seen by one view in the current
        // frame, which is what the entity looks up.
        if (c.seen) scene.Mark(item.m_viewMask, item.m_viewFrame, 1u);
        // The entity is still updated and read after this, so the test relies on Remove not
        // freeing it at once.
        if (c.removed) entity->Remove();
        GetGameTimer().SetDelta(0.1f);
        // Update and not Frame, because the choice to skip an unseen entity is made there and not
        // in UpdateAnimation.
        entity->Update();
        EXPECT_EQ(entity->GetCycle() > 0.0f, c.advances);
    }
}

TEST_F(AnimatedEntityTest, FrameCommandsRunForTheSpanPassedAcrossTheWrapWithTheirSeconds) {
    RecordingAnimated* entity = SpawnOn(m_rig, "walker");
    entity->SetActivity(Activity("WALK"), true, true, false);
    // Commands at 0.05 ("walk_scuff") and 0.9 ("walk_step") of a 1 s cycle,
    // frames of 0.375 s: the third crosses the wrap from 0.75 to 0.125.
    const std::vector<std::vector<std::pair<std::string, float>>> expected = {
        {{"walk_scuff", 0.325f}},
        {},
        {{"-1", 0.0f}, {"walk_scuff", 0.075f}, {"walk_step", 0.225f}},
        {},
    };
    // The seconds are the time since the command was due. Frame one passes 0.05 on its way to
    // 0.375: 0.325 s. Frame three runs to 1.125: the step at 0.9 is 0.225 s old, the scuff at 1.05
    // is 0.075 s old, and the start command of the new cycle comes first. The order is that of the
    // list, not of the time.
    for (size_t frame = 0; frame < expected.size(); ++frame) {
        SCOPED_TRACE(frame);
        // Also drops the start command that SetActivity fired before the first frame.
        entity->fired.clear();
        Frame(*entity, 0.375f);
        ASSERT_EQ(entity->fired.size(), expected[frame].size());
        for (size_t i = 0; i < expected[frame].size(); ++i) {
            EXPECT_EQ(entity->fired[i].text, expected[frame][i].first);
            EXPECT_NEAR(entity->fired[i].seconds, expected[frame][i].second, 1e-5f);
        }
    }
}

TEST_F(AnimatedEntityTest, AtAWrapToAnotherVariantTheOldOneEndsItsCycleAndTheNewOneStartsItsOwn) {
    // Two variants of equal weight and equal length with commands at the same times. Just the text
    // tells them apart, so a command taken from the wrong variant at the wrap shows up.
    TestAnimatedModel ticker("models/test/ticker");
    ASSERT_TRUE(ticker.SetSkeleton(animtest::RigSkeleton()) && animtest::AddRigAnimations(ticker));
    ASSERT_TRUE(ticker.AddSequences(R"(
anim tick_a
{
    file idle_a
    activity IDLE 1
    fc
    {
        time 0.1 sound a_start
        time 0.9 sound a_end
    }
}
anim tick_b
{
    file walk
    activity IDLE 1
    fc
    {
        time 0.1 sound b_start
        time 0.9 sound b_end
    }
}
)"));
    RecordingAnimated* entity = SpawnOn(ticker, "ticker");
    SRand(7);
    entity->SetActivity(kActivityIdle, true, true, false);
    // Every cycle passes 0.1 and 0.9 once: an end belongs to the variant
    // that played before the frame, a start to the one playing after it.
    int32_t starts = 0, ends = 0, switches = 0;
    // The cycle stands at multiples of 0.125, so the frame that reaches the wrap begins at 0.875
    // at the latest and passes 0.9 itself. When it ends at 0.125 or later it also passes 0.1 of
    // the new cycle, and one frame then fires from both variants.
    for (int frame = 0; frame < 64; ++frame) {
        SCOPED_TRACE(frame);
        const std::string before = NameOf(entity->GetCurrentSequence());
        entity->fired.clear();
        Frame(*entity, 0.375f);
        const std::string after = NameOf(entity->GetCurrentSequence());
        switches += before != after ? 1 : 0;
        for (const RecordingAnimated::Fired& fired : entity->fired) {
            // Leaves out the start command each wrap fires, which belongs to neither list.
            if (fired.command != kFrameSound) continue;
            // The first letter of the text names the variant: "a_end" gives "tick_a".
            const std::string owner = std::string("tick_") + fired.text[0];
            if (fired.text.ends_with("_end")) {
                ++ends;
                EXPECT_EQ(owner, before) << fired.text;
            } else {
                ++starts;
                EXPECT_EQ(owner, after) << fired.text;
            }
        }
    }
    // Without enough switches the ownership checks above would pass trivially, as before and after
    // would be the same variant.
    EXPECT_GT(switches, 4) << "the variants took turns";
    // 64 frames of 0.375 s are 24 cycles.
    EXPECT_EQ(ends, 24);
    EXPECT_EQ(starts, 24);
    // The entity points into the local model, so it has to go before the model does at the end of
    // this scope.
    DestroyEntityContainer();
}

TEST_F(AnimatedEntityTest, FrameCommandTableSkinsGesturesAndEffectEntities) {
    LoadDefs("Def = { EffectEntity = { class = 'EffectEntity' } }");
    RecordingAnimated* entity = SpawnOn(m_rig, "commander");
    // Hands a command straight to the entity, without a sequence or a time span, so each text can
    // be tried alone.
    auto run = [&](int32_t command, const char* text) {
        SequenceFrameCommand c;
        c.command = command;
        c.params = text;
        entity->HandleFrameCommand(c, 0.0f);
    };
    const struct {
        const char* text;
        int32_t skin;
    } skins[] = {{"2", 2}, {"0x1", 1}, {"", 0}, {"010", 0}, {"02", 2}};
    for (const auto& s : skins) {
        SCOPED_TRACE(s.text);
        // The number is read by its prefix: "0x1" is hexadecimal 1, "02" octal 2 and "010" octal
        // 8. The rig has no skin 8, which gives the error checked below and leaves skin 0; read as
        // decimal, the message would name skin 10.
        run(kFrameSkin, s.text);
        EXPECT_EQ(entity->m_modelInstance->GetSelectedSkin(), s.skin);
    }
    EXPECT_TRUE(m_log->Contains(LOG_ERROR, "skin 8 of model 'models/test/rig' does not exist"));

    // A gesture by the text's first token; a name the model lacks logs.
    run(kFrameGesture, "nosuch 0");
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "Cant find sequence 'nosuch' for gesture frame command in 'commander'"));
    EXPECT_EQ(entity->GetGestureSequence(), nullptr);
    entity->SetActivity(kActivityIdle, true, true, false); // gestures play beside a sequence (the arm)
    run(kFrameGesture, "wave 1");
    EXPECT_EQ(NameOf(entity->GetGestureSequence()), "wave");
    EXPECT_EQ(entity->m_gestureTime, 0.0f);
    // The gesture turns the head over its 0.5 s and then ends.
    Frame(*entity, 0.125f);
    // A quarter of the gesture has passed, 0.125 of 0.5 s, and it lies on top of the idle sequence
    // that plays beside it.
    ExpectRotationNear(entity->GetBoneLocalTransform(kHead), AnimAbout(animtest::kAxisX, 15.0f));
    // Four more frames bring the total to 0.625 s, past the end of the gesture.
    for (int i = 0; i < 4; ++i) Frame(*entity, 0.125f);
    EXPECT_EQ(entity->GetGestureSequence(), nullptr);

    // Effect entities: created at run time, bound to the named bone (bone 0
    // for a name the model lacks); texts of another token count do nothing.
    const struct {
        const char* text;
        int32_t bone; // -1: nothing spawned
    } effects[] = {{"hand sparks", kHand}, {"\"head\" \"two words\"", kHead}, {"elbow sparks", 0},
                   {"sparks", -1}, {"hand sparks more", -1}};
    // Two tokens are needed, a bone and an effect; quotes keep "two words" together as one. The
    // child is created even when the effect itself cannot be found, which the error checked after
    // the loop shows.
    for (const auto& e : effects) {
        SCOPED_TRACE(e.text);
        const int32_t before = entity->m_childCount;
        run(kFrameEffectEntity, e.text);
        if (e.bone < 0) {
            EXPECT_EQ(entity->m_childCount, before);
            continue;
        }
        ASSERT_EQ(entity->m_childCount, before + 1);
        // The child linked last is the one just spawned, as the count has grown by exactly one.
        BaseEntity* child = EntityId::Get(entity->m_lastChild);
        ASSERT_NE(KyvCast<EffectEntity>(child), nullptr);
        EXPECT_EQ(child->m_parentBone, e.bone);
        EXPECT_NE(child->m_flags & kEntityRuntime, 0);
        // Spawned at the bone and not at the entity's origin, so the effect is in place from its
        // first frame.
        ExpectVec3Near(child->GetWorldTransform().GetTranslation(),
                       entity->GetBoneWorldTransform(e.bone).GetTranslation());
    }
    EXPECT_TRUE(m_log->Contains(LOG_ERROR, "Effect 'two words' unavailable"));
}

TEST_F(AnimatedEntityTest, PoseFollowsTheCycleAndBlendsFromThePreviousSequence) {
    RecordingAnimated* entity = SpawnOn(m_rig, "poser");
    entity->SetActivity(Activity("WALK"), true, true, false);
    Frame(*entity, 0.25f);
    Frame(*entity, 0.25f);
    // Walk at half its cycle: the arm at 45 degrees, the head at 15.
    ExpectRotationNear(entity->GetBoneLocalTransform(kArm), AnimAbout(animtest::kAxisZ, 45.0f));
    ExpectRotationNear(entity->GetBoneLocalTransform(kHead), AnimAbout(animtest::kAxisY, 15.0f));
    // The arm joint stands at (1, 1) and the hand one unit further along the arm. At 45 degrees
    // (0.785398 rad) that is 1 + 0.7071 on both axes. This checks that the parent's turn reaches
    // its child.
    ExpectVec3Near(entity->GetBoneWorldTransform(kHand).GetTranslation(),
                   Vec3{1.0f + std::cos(0.785398f), 1.0f + std::sin(0.785398f), 0.0f});

    // Towards IDLE in 0.1 s (idle_a at its start holds the arm at 0): 0.025 s
    // in, the walk still weighs 0.75 at its cycle 0.525. IDLE leaves the head
    // alone, which fades from the walk's pose to its bind pose.
    SRand(1);
    entity->SetActivity(kActivityIdle, true, true, false);
    ASSERT_EQ(NameOf(entity->GetBlendSequence()), "walk");
    Frame(*entity, 0.025f);
    // The weight of the old sequence falls from 1 to 0 over the blend: 1 - 0.025 / 0.1 = 0.75.
    EXPECT_NEAR(entity->m_blendFactor, 0.75f, 1e-5f);
    // The walk went on cycling while it fades: 0.5 + 0.025 = 0.525 puts its head at 30 * 0.525 =
    // 15.75 degrees, of which 0.75 is left, about 11.8.
    ExpectRotationNear(entity->GetBoneLocalTransform(kHead), AnimAbout(animtest::kAxisY, 0.75f * 15.75f));
    ExpectVec3Near(entity->GetBoneLocalTransform(kHead).GetTranslation(), {0.0f, 1.0f, 0.0f});

    // Once the blend is over the head is back at its bind pose, and so is
    // the arm when a sequence that does not touch it plays.
    for (int i = 0; i < 4; ++i) Frame(*entity, 0.025f);
    EXPECT_EQ(entity->GetBlendSequence(), nullptr);
    ExpectRotationNear(entity->GetBoneLocalTransform(kHead), Quat::Identity());
    entity->SetActivity(Activity("STAND_JUMP"), false, true, false);
    // 0.12 s is past the blend but well inside the 0.4 s of the jump, so the jump is still the
    // sequence that poses the entity.
    for (int i = 0; i < 4; ++i) Frame(*entity, 0.03f); // the 0.1 s blend from IDLE ends
    ASSERT_EQ(NameOf(entity->GetCurrentSequence()), "jump");
    EXPECT_EQ(entity->GetBlendSequence(), nullptr);
    ExpectRotationNear(entity->GetBoneLocalTransform(kArm), Quat::Identity());
    // The translation has to return to the bind pose too, not the rotation alone.
    ExpectVec3Near(entity->GetBoneLocalTransform(kArm).GetTranslation(), {1.0f, 0.0f, 0.0f});
}

TEST_F(AnimatedEntityTest, TheMoverBoneCarriesTheEntityAcrossTheWrap) {
    RecordingAnimated* entity = SpawnOn(m_strider, "strider");
    // Turned a quarter about +y: the stride's +z becomes +x in the world.
    Matrix4 start = Matrix4::RotationY(1.5707964f);
    start.SetTranslation({3.0f, 0.0f, 0.0f});
    entity->SetTransform(start);
    // The stride's direction taken from the matrix itself, so the checks below do not depend on
    // the sign convention of RotationY.
    const Vec3 forward = start.TransformVector({0.0f, 0.0f, 1.0f});
    // The wind pose parameter: the wind's yaw less the entity's (-90 degrees
    // here), brought within +-180.
    Cvar* wind = FindCvar("mp_poseWindYaw");
    ASSERT_NE(wind, nullptr);
    wind->SetFloat(170.0f);
    entity->SetActivity(Activity("RUN"), true, true, false);
    // 2 units per 1 s cycle; the fourth frame crosses the wrap and moves by
    // the velocity of the frame before.
    for (int frame = 1; frame <= 6; ++frame) {
        SCOPED_TRACE(frame);
        Frame(*entity, 0.25f);
        // Each frame adds 2 * 0.25 = 0.5 along the turned axis, 3 units after six. At the wrap the
        // bone itself falls back to the start of its stride; using that difference would pull the
        // entity backwards.
        ExpectVec3Near(entity->GetWorldTransform().GetTranslation(), Vec3{3.0f, 0.0f, 0.0f} + forward * (0.5f * frame));
        ExpectVec3Near(entity->m_moverBoneVel, {0.0f, 0.0f, 2.0f});
        // The same velocity in two spaces: m_moverBoneVel is in the entity's own axes, along +z,
        // and GetMoveVector gives it turned into the world.
        ExpectVec3Near(entity->GetMoveVector(), forward * 2.0f);
        // 170 - (-90) = 260, which is outside the range and becomes 260 - 360 = -100.
        EXPECT_NEAR(entity->GetPoseParameter(kPoseWindYaw), -100.0f, 1e-3f);
    }
    // The cvar outlives the test, so the wind is set to 0 for the tests that follow.
    wind->SetFloat(0.0f);
}

TEST_F(AnimatedEntityTest, JiggleBonesLagBehindAMoveSettleAndReset) {
    RecordingAnimated* entity = SpawnOn(m_wobbler, "wobbler");
    ASSERT_EQ(entity->m_jiggleCount, 1);
    // Row 0 is the hand's x axis in the world. It points along +x at rest, so any lean of the
    // spring shows in its other components.
    auto handAxis = [&]() { return entity->GetBoneWorldTransform(kHand).GetRow(0); };
    // No sequence: the spring alone updates the hand.
    for (int i = 0; i < 20; ++i) Frame(*entity, 0.02f);
    ExpectVec3Near(handAxis(), {1.0f, 0.0f, 0.0f}, 1e-3f);

    entity->SetPos({0.0f, 0.0f, 0.4f});
    Frame(*entity, 0.02f);
    // The entity jumped towards +z, so a tip that lags makes the axis lean towards -z.
    EXPECT_LT(handAxis().z, -0.05f) << "the tip stays behind";
    // Six seconds for the spring to swing out; the wider tolerance allows for a remainder of the
    // swing.
    for (int i = 0; i < 300; ++i) Frame(*entity, 0.02f);
    ExpectVec3Near(handAxis(), {1.0f, 0.0f, 0.0f}, 1e-2f);

    // A reset puts the spring at rest where the bone stands.
    entity->SetPos({0.0f, 0.0f, -0.4f});
    // Called after the move and before the next frame. Without it the jump of 0.8 would make the
    // tip lag again, this time towards +z.
    entity->ResetJiggleBones();
    Frame(*entity, 0.02f);
    ExpectVec3Near(handAxis(), {1.0f, 0.0f, 0.0f}, 1e-2f);
}

TEST_F(AnimatedEntityTest, PredictionsAndTrackedBones) {
    RecordingAnimated* entity = SpawnOn(m_rig, "predictor");
    entity->SetPos({0.0f, 0.0f, 7.0f});
    // Without a sequence: the bone where it stands; a bone the entity lacks:
    // the identity.
    ExpectVec3Near(entity->EvaluateSequenceAt(kHead, 1.0f).GetTranslation(), {0.0f, 2.0f, 7.0f});
    EXPECT_EQ(entity->EvaluateSequenceAt(40, 0.1f), Matrix4::Identity());

    entity->SetActivity(Activity("STAND_JUMP"), false, true, false);
    const struct {
        float seconds;
        float headY;
    } ahead[] = {{0.0f, 2.0f}, {0.2f, 2.25f}, {5.0f, 2.5f}};
    for (const auto& a : ahead) {
        SCOPED_TRACE(a.seconds);
        // 0.2 s is half of the 0.4 s jump, so the head is at 2 + 0.5 * 0.5 = 2.25; 5 s is past the
        // end and holds the last pose instead of wrapping. The predictions leave the entity's own
        // time alone, so each one counts from cycle 0.
        ExpectVec3Near(entity->EvaluateSequenceAt(kHead, a.seconds).GetTranslation(), {0.0f, a.headY, 7.0f});
    }

    const int32_t bones[] = {kHead, 99};
    Vec3 before[2], after[2];
    Quat turnBefore[2], turnAfter[2];
    // Set by hand because no Frame call follows: the call below takes its step from the timer.
    GetGameTimer().SetDelta(0.2f);
    // Gives the bones before and after one step, the latter with the movement passed in added on
    // top. The head goes from 2 to 2.25 and one unit along x. For bone 99, which the rig lacks,
    // the start is the origin and the movement is all that is left.
    entity->UpdateAnimationTrackBones(bones, 2, {1.0f, 0.0f, 0.0f}, before, turnBefore, after, turnAfter);
    ExpectVec3Near(before[0], {0.0f, 2.0f, 7.0f});
    ExpectVec3Near(after[0], {1.0f, 2.25f, 7.0f});
    ExpectVec3Near(before[1], {0.0f, 0.0f, 0.0f});
    ExpectVec3Near(after[1], {1.0f, 0.0f, 0.0f});
}

TEST_F(AnimatedEntityTest, AnotherModelKeepsTheTransformAndTheActivities) {
    TestAnimatedModel otherRig("models/test/other_rig");
    ASSERT_TRUE(animtest::MakeRig(otherRig));
    const struct {
        const char* name;
        const char* activity;
        TestAnimatedModel* to;
        const char* sequence; // in the new model
        int32_t activityAfter;
    } cases[] = {
        {"idle to strider", "IDLE", &m_strider, "stand", kActivityIdle},
        {"walk to strider", "WALK", &m_strider, "(none)", kActivityNoneId},
        {"transition to another rig", "WALK", &otherRig, "idle_walk", Activity("WALK")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingAnimated* entity = SpawnOn(m_rig, c.name);
        entity->SetPos({1.0f, 2.0f, 3.0f});
        // Idle comes first in all cases, so that a walk asked for next starts with the transition
        // and the model changes in the middle of it.
        entity->SetActivity(kActivityIdle, true, true, false);
        if (std::strcmp(c.activity, "IDLE") != 0) entity->SetActivity(Activity(c.activity), true, true, false);
        // The activity is looked up anew in the other model. The strider has IDLE under the name
        // "stand" but no WALK, so there the activity ends; the other rig has the transition too,
        // which plays on.
        entity->ChangeModel(&c.to->Model());
        EXPECT_EQ(entity->GetModel(), &c.to->Model());
        EXPECT_EQ(NameOf(entity->GetCurrentSequence()), c.sequence);
        EXPECT_EQ(entity->m_currentActivity, c.activityAfter);
        ExpectVec3Near(entity->GetWorldTransform().GetTranslation(), {1.0f, 2.0f, 3.0f});
        // The entity is on the new model's sequences from now on.
        if (entity->GetCurrentSequence() != nullptr) {
            bool owned = false;
            // Compares pointers, since both rigs use the same sequence names and a name check
            // would not notice a pointer left over from the old model.
            for (const Sequence* s : c.to->Model().sequences) owned = owned || s == entity->GetCurrentSequence();
            EXPECT_TRUE(owned);
        }
        // Without a model no sequence pointer may remain. For the last case this also detaches the
        // entity from otherRig, which is gone when this function returns.
        entity->SetRenderModel(nullptr);
        EXPECT_EQ(entity->GetCurrentSequence(), nullptr);
        EXPECT_EQ(entity->GetBlendSequence(), nullptr);
    }
}

TEST_F(AnimatedEntityTest, LevelStartPlaysIdleAsAskedAndTheDefinitionMakesItAlwaysVisible) {
    LoadDefs("Def = { idler = { class = 'AnimatedEntity', always_visible = true, wrap_world_transform = true },"
             " plain_idler = { class = 'AnimatedEntity' } }");
    const struct {
        const char* def;
        const char* isPlayed;
        int32_t activity;
        bool looped;
        bool alwaysVisible;
    } cases[] = {{"plain_idler", "0", kActivityNoneId, false, false},
                 {"plain_idler", "1", kActivityIdle, false, false},
                 {"idler", "2", kActivityIdle, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.def) + " " + c.isPlayed);
        auto* entity = static_cast<AnimatedEntity*>(
            m_container->GetEntity(m_container->SpawnEntity(c.def, m_defs->Find(c.def), nullptr, kNoEntity, true)));
        ASSERT_NE(entity, nullptr);
        // This flag is taken from the definition during the spawn, before any level start.
        EXPECT_EQ(entity->m_wrapWorldTransform, std::strcmp(c.def, "idler") == 0);
        entity->SetRenderModel(&m_rig.Model());
        // "0" plays nothing, "1" plays idle once and "2" loops it. The model and the property must
        // both be set before PostLoad, which reads them to start the activity.
        ASSERT_TRUE(entity->SetProperty("isPlayed", c.isPlayed));
        EXPECT_TRUE(entity->PostLoad());
        EXPECT_EQ(entity->m_currentActivity, c.activity);
        EXPECT_EQ(entity->m_cycled, c.looped);
        // The flag comes from always_visible in the definition, so the plain one must stay without
        // it even when it plays idle.
        EXPECT_EQ((entity->m_flags2 & kEntityAlwaysVisible) != 0, c.alwaysVisible);
    }
}

TEST_F(AnimatedEntityTest, TheSaveImageRoundTripsAndACutOrDamagedImageStops) {
    RecordingAnimated* source = SpawnOn(m_rig, "saved");
    source->SetActivity(Activity("WALK"), true, true, false);
    Frame(*source, 0.25f);
    source->SetActivity(kActivityIdle, true, true, false); // blending from the walk
    // Half of the 0.1 s blend: the image then holds two sequences and a blend factor between 0 and
    // 1 rather than at either end.
    Frame(*source, 0.05f);
    source->SetPoseParameter(3, 0.5f);
    ASSERT_NE(source->GetBlendSequence(), nullptr);
    BinaryBuffer image;
    ASSERT_TRUE(source->SaveState(image));
    BinaryBuffer baseOnly;
    // The qualified call writes just the base part. Its size is the offset at which the entity's
    // own fields begin in the full image, as the base part comes first.
    source->BaseEntity::SaveState(baseOnly);
    const uint32_t own = baseOnly.GetSize(); // where the entity's own part starts

    RecordingAnimated* copy = SpawnOn(m_rig, "copy");
    ASSERT_TRUE(copy->RestoreState(image));
    // The reader must use up exactly what the writer wrote, or whatever is stored behind the
    // entity would be read from the wrong place.
    EXPECT_EQ(image.GetRemaining(), 0u);
    EXPECT_EQ(copy->GetCurrentSequence(), source->GetCurrentSequence());
    EXPECT_EQ(copy->GetBlendSequence(), source->GetBlendSequence());
    EXPECT_EQ(copy->m_localTime, source->m_localTime);
    EXPECT_EQ(copy->m_blendFactor, source->m_blendFactor);
    EXPECT_EQ(copy->m_currentActivity, kActivityIdle);
    EXPECT_TRUE(copy->m_cycled);
    EXPECT_EQ(copy->GetPoseParameter(3), 0.5f);
    // The bones the last pose touched are part of the state: they tell which ones have to go back
    // to the bind pose when the next sequence leaves them alone.
    EXPECT_EQ(std::memcmp(copy->m_prevBoneMask, source->m_prevBoneMask, sizeof(BoneBits)), 0);
    BinaryBuffer again;
    ASSERT_TRUE(copy->SaveState(again));
    ASSERT_EQ(again.GetSize(), image.GetSize());
    // Saving the copy again must give the same bytes, which also covers saved fields that the
    // checks above do not name.
    EXPECT_EQ(std::memcmp(again.GetData(), image.GetData(), image.GetSize()), 0);

    // Cut anywhere in the entity's own part: false, and what was read whole
    // stays read.
    for (uint32_t size = own; size < image.GetSize(); ++size) {
        SCOPED_TRACE(size);
        BinaryBuffer cut;
        cut.Write(image.GetData(), size);
        RecordingAnimated* reader = SpawnOn(m_rig, nullptr);
        EXPECT_FALSE(reader->RestoreState(cut));
        EXPECT_LE(cut.GetReadPos(), size);
        reader->Remove();
    }

    // A sequence name longer than the bytes left ends the read with one
    // ERROR; a name the model lacks restores no sequence.
    BinaryBuffer damaged;
    damaged.Write(image.GetData(), image.GetSize());
    const int32_t huge = 1 << 20;
    // The own part starts with one byte, then the 4-byte length of the sequence name, then the
    // name at own + 5. memcpy is used since the offset need not be aligned for an int32_t.
    std::memcpy(damaged.GetData() + own + 1, &huge, 4);
    RecordingAnimated* reader = SpawnOn(m_rig, "damaged");
    // A value unlike the saved one; that it survives shows that reading stopped at the bad length
    // and did not go on into later fields.
    reader->m_poseRotation = Quat{0.0f, 1.0f, 0.0f, 0.0f};
    // Spawning may log as well, so the count of one error starts from here.
    m_log->Clear();
    EXPECT_FALSE(reader->RestoreState(damaged));
    EXPECT_EQ(m_log->Count(LOG_ERROR), 1);
    EXPECT_TRUE(m_log->Contains(LOG_ERROR, "sequence name of 1048576 bytes"));
    EXPECT_EQ(reader->m_poseRotation, (Quat{0.0f, 1.0f, 0.0f, 0.0f}));

    BinaryBuffer renamed;
    renamed.Write(image.GetData(), image.GetSize());
    // Makes sure that the offset still points at the name before a byte is changed. If the layout
    // of the image changes, the test stops here and not with a misleading result.
    ASSERT_EQ(std::memcmp(renamed.GetData() + own + 5, "idle", 4), 0);
    renamed.GetData()[own + 5] = 'X';
    RecordingAnimated* lost = SpawnOn(m_rig, "lost");
    // The name has the right length, so the image is still read whole and the result is true. The
    // blend sequence behind it must come back, which shows that the reader kept its place.
    EXPECT_TRUE(lost->RestoreState(renamed));
    EXPECT_EQ(lost->GetCurrentSequence(), nullptr);
    EXPECT_EQ(NameOf(lost->GetBlendSequence()), "walk");

    // A damaged speed (backwards, overflowing a step, not a number) comes
    // back as 1, so the cycle still ends.
    for (float speed : {-2.0f, 1e38f, std::numeric_limits<float>::quiet_NaN()}) {
        // The saved value is damaged on purpose and restored into a new entity each time. The
        // check is on the reading side, as SaveState writes the speed as it is and still returns
        // true.
        source->m_speedFactor = speed;
        BinaryBuffer odd;
        ASSERT_TRUE(source->SaveState(odd));
        RecordingAnimated* fixed = SpawnOn(m_rig, nullptr);
        EXPECT_TRUE(fixed->RestoreState(odd));
        EXPECT_EQ(fixed->m_speedFactor, 1.0f) << speed;
        fixed->Remove();
    }
}

} // namespace
} // namespace kyv::ai::entitytest
