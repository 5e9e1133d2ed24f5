// The Kamikadze: its keys, the kick and its body, the burst on impact and on
// time, the step-on rule, hanging and the drop, the ambush, the leap, the
// state change rules, the state choice and the saved state with its body.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "CreatureClassTestWorld.h"
#include "core/Cvar.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "creatures/classes/Kamikadze.h"
#include "creatures/monsters/MonsterCvars.h"
#include "physics/PhysicsObject.h"
#include "render/Sequence.h"
#include "world/ai/AiStimulus.h"
#include "world/entity/ActionEvent.h"
#include "world/entity/ContactPairs.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/StateNames.h"
#include "world/entity/Variant.h"

namespace kyv::test {
namespace {

using game::BaseMonster;
using game::Kamikadze;

// A static wall that notes the entities that collide with it.
class KamikadzeTestWall : public ai::BaseEntity {
public:
    // The wall def names this class, so the fixture registers this info in RegisterTestClasses for
    // the spawn to find it.
    static inline ClassInfo s_info = MakeTestClassInfo<KamikadzeTestWall>("KamikadzeTestWall");
    KamikadzeTestWall() { SetClass(&s_info); }
    void OnCollision(const ai::ContactRecord& record, int32_t side) override {
        // The side tells which of the pair this wall is: on side 0 it is a, so the other entity is
        // b. Noting just the beginning of a contact keeps a lasting one from being counted again,
        // and the null check covers a body without an entity.
        ai::BaseEntity* other = side == 0 ? record.b : record.a;
        if (record.state == ai::kCollisionBegin && other != nullptr) met.push_back(other->m_id);
    }
    // Ids and not pointers, because an entity that has hit the wall may be gone by the time the
    // test looks.
    std::vector<ai::EntityId> met;
};

// The contact pairs' hooks for one test, removed however it ends.
struct KamikadzeContactHooks {
    KamikadzeContactHooks() { ai::ContactPairs::InstallHooks(); }
    ~KamikadzeContactHooks() { ai::ContactPairs::RemoveHooks(); }
};

// The plain def leaves out the blast distance and damage, while kamikadze_nan gives values that
// can't be used: 0/0 is not a number in Lua, and 'much' is text. Both have to end at the class's
// defaults. The target's health of 1000 lets it outlast a burst.
constexpr const char* kKamikadzeDefs =
    "Def = {"
    " EffectEntity = { class = 'EffectEntity' },"
    " kamikadze = { class = 'Kamikadze', model = 'models/demo/kamikadze_walker', health = 20,"
    "   damageable = true, blast_distance = 3, damage = 7, death_effect = 'particles/test/fire',"
    "   death_sound = 'kamikadze_burst', kicked_sound = 'kamikadze_kicked' },"
    " kamikadze_plain = { class = 'Kamikadze', model = 'models/demo/kamikadze_walker', health = 20,"
    "   damageable = true },"
    " kamikadze_nan = { class = 'Kamikadze', model = 'models/demo/kamikadze_walker', health = 20,"
    "   blast_distance = 0/0, damage = 'much' },"
    " wall = { class = 'KamikadzeTestWall' },"
    " target = { class = 'BaseEntity', damageable = true, health = 1000 },"
    "}";

// The walker with the Kamikadze's activities on the walker's clips (one
// second each): the leap's take-off, fall and landing, the drop's, the hang
// and the threat. ATTACK and PAIN are the walker's own.
std::string KamikadzeModelText() {
    std::string text = modeltool::WalkerModelText("walker");
    // Adds one animation line to the model text. For example, anim("idle", 22) names the animation
    // k22, plays the clip walker_idle and ties it to the name of activity 22. The number in the
    // name keeps the animations apart although several share a clip.
    const auto anim = [&text](const char* clip, int32_t activity) {
        text += std::string("anim k") + std::to_string(activity) + " walker_" + clip + " " +
                GetActivityName(activity) + "\n";
    };
    anim("spec_attack", 20);
    anim("idle", 22);
    anim("pain", 24);
    // 55, 56 and 58 are the leap's take-off, fall and landing, 146 is the threat and 176 the hang.
    // The tests compare m_currentActivity with these numbers, so a number changed here has to be
    // changed there too.
    anim("spec_attack", 55);
    anim("idle", 56);
    anim("pain", 58);
    anim("pain", 146);
    anim("idle", 176);
    return text;
}

// Holds the world in which the tests drive a Kamikadze. They do so at three levels: by calling a
// method or state directly, by running its states, or by whole frames with or without physics.
// Cvars, stimuli and the action queue are shared by all tests, so they are reset on both sides of
// each one.
class KamikadzeTest : public CreatureClassWorldTest<Kamikadze> {
protected:
    const char* DefsScript() const override { return kKamikadzeDefs; }
    void RegisterTestClasses() override {
        RegisterTestClass(KamikadzeTestWall::s_info, "BaseEntity");
        CreatureClassWorldTest::RegisterTestClasses();
    }
    void WriteClassData() override {
        WriteText("models/demo/kamikadze_walker.model", KamikadzeModelText());
    }
    void SetUp() override {
        CreatureClassWorldTest::SetUp();
        // The base SetUp may have stopped at a fatal failure, which does not end this function by
        // itself.
        if (HasFatalFailure()) return;
        game::NpcIgnoreDormantCvar().SetInt(1);
        Kamikadze::StepOnCvar().SetInt(1);
        ai::AiStimuli::Clear();
        ai::ActionEvent::ClearQueue();
    }
    void TearDown() override {
        // One test sets this flag to pretend that physics is running. It is cleared here as well,
        // before the world goes down, so that the flag can't stay set for the tests that follow.
        PhysicsWorld::m_simulating.store(false);
        ai::ActionEvent::ClearQueue();
        ai::AiStimuli::Clear();
        game::NpcIgnoreDormantCvar().SetInt(0);
        Kamikadze::StepOnCvar().SetInt(1);
        ZombieWorldTest::TearDown();
    }

    // A Kamikadze hanging at the point as a level places it ("hang" set, then
    // the post-load).
    Kamikadze* Hanging(const Vec3& at) {
        Kamikadze* kamikadze = Make("kamikadze", at);
        if (kamikadze == nullptr) return nullptr;
        // The flag has to be set before PostLoad, which is the step that acts on it, as when a
        // level's properties are read before its entities are finished.
        EXPECT_TRUE(kamikadze->SetProperty("hang", "1"));
        EXPECT_TRUE(kamikadze->PostLoad());
        return kamikadze;
    }
    // A Kamikadze made as a saved game's load makes it: not spawned.
    Kamikadze* MadeForLoad() {
        // The cast relies on the def's class being Kamikadze. RestoreState then has to supply what
        // a spawn would have set up, the body included.
        auto* entity = static_cast<Kamikadze*>(m_container->SpawnEntityForLoad(
            "kamikadze", m_container->GenerateUniqueName("loaded"), ai::EntityId()));
        EXPECT_NE(entity, nullptr);
        return entity;
    }
    // Whole frames with the physics world stepped and its contacts delivered.
    void PhysicsFrames(int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            // The order carries a contact through within one pass: the step finds it, the dispatch
            // hands it to OnCollision, and the frame then runs on the result.
            PhysicsWorld::Step(kFrame);
            ai::ContactPairs::Dispatch();
            Frame();
        }
    }
    // The default amount of 5 is well below the def's health of 20, so an ordinary blow hurts
    // without killing. Tests that want a death pass 100.
    static ai::DamageInfo Blow(uint32_t type, const Vec3& direction, float amount = 5.0f) {
        ai::DamageInfo damage;
        damage.InitWithDir(direction, Vec3{}, amount, nullptr, nullptr, type);
        return damage;
    }
    // One action on the output: the activator stops being drawn.
    static void ConnectHide(ai::ActionList& output) {
        BinaryBuffer actions;
        // The action is given as a saved image, so these writes have to keep the order and types
        // that RestoreState reads. Tests can see the output fire in two ways: the queue grows by
        // one, and once the queue is processed the activator has its hidden flag set.
        ASSERT_TRUE(actions.WriteValue(int32_t(1)) && actions.WriteString("!activator") &&
                    actions.WriteString("DisableDrawing") && actions.WriteString("") &&
                    actions.WriteValue(0.0f) && actions.WriteValue(int32_t(-1)));
        actions.Rewind();
        ASSERT_TRUE(output.RestoreState(actions));
    }
};

TEST_F(KamikadzeTest, SpawnReadsItsKeysAndALevelItsHangFlag) {
    Kamikadze* keyed = Make("kamikadze");
    Kamikadze* plain = Make("kamikadze_plain", Vec3{3.0f, 0.0f, 0.0f});
    Kamikadze* nan = Make("kamikadze_nan", Vec3{6.0f, 0.0f, 0.0f});
    ASSERT_TRUE(keyed && plain && nan);
    EXPECT_FLOAT_EQ(keyed->m_blastDistance, 3.0f);
    EXPECT_FLOAT_EQ(keyed->m_damage, 7.0f);
    // A missing key and a value that is not a usable number must give the same defaults, 2 for the
    // distance and 5 for the damage.
    for (Kamikadze* k : {plain, nan}) {
        EXPECT_FLOAT_EQ(k->m_blastDistance, 2.0f);
        EXPECT_FLOAT_EQ(k->m_damage, 5.0f);
    }
    EXPECT_EQ(plain->m_hullType, 2);
    EXPECT_EQ(plain->GetCharacterKind(), 4);
    EXPECT_FALSE(plain->m_hang);
    EXPECT_FALSE(plain->m_kicked);
    EXPECT_FLOAT_EQ(plain->m_blowTimeout, 3.0f);
    EXPECT_FLOAT_EQ(plain->m_minBlowTimeout, 0.5f);
    EXPECT_NE(plain->GetCharacterBody(), nullptr);
    // Setting the property by itself raises the flag and changes the idle state. The rest of
    // hanging, such as gravity being off, is checked in the tests that also run the post-load.
    EXPECT_TRUE(plain->SetProperty("hang", "1"));
    EXPECT_TRUE(plain->m_hang);
    EXPECT_EQ(plain->GetIdleState(), kStateHang);
    EXPECT_STREQ(Kamikadze::StepOnCvar().GetName(), "game_stepOnKamikadze");
}

TEST_F(KamikadzeTest, ACastAwayMeleeBlowKicksItUnhurtAlongTheBlowAndAnyOtherHurtsIt) {
    struct Case {
        const char* what;
        uint32_t type;
        bool kicked;
    };
    // A kick needs both a melee type, sword or club, and the cast-away flag. The last two rows
    // each lack one of the two and must do ordinary damage.
    const Case cases[] = {
        {"sword, cast away", ai::kDmgSword | ai::kDmgCastTargetAway, true},
        {"club, cast away", ai::kDmgClub | ai::kDmgCastTargetAway, true},
        {"sword alone", ai::kDmgSword, false},
        {"bullet, cast away", ai::kDmgBullet | ai::kDmgCastTargetAway, false},
    };
    const Vec3 direction{3.0f, -2.0f, 4.0f}; // horizontally (0.6, 0.8)
    float x = -20.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows stand 6 units apart, so that one Kamikadze is clear of the next.
        x += 6.0f;
        Kamikadze* kamikadze = Make("kamikadze", Vec3{x, 0.0f, 0.0f});
        ASSERT_NE(kamikadze, nullptr);
        // The draws the kick makes, in its order.
        SRand(321);
        // The test predicts the kick by making the same draws from the same seed, then seeding
        // again before the blow. Lift lies between 0.5 and 0.8 and speed between 8 and 12. A draw
        // added, dropped or moved in the kick shifts those after it and breaks the expectations
        // below.
        const float lift = 0.5f + 0.3f * float(Rand()) / 32767.0f;
        const float speed = 8.0f + 4.0f * float(Rand()) / 32767.0f;
        // Drawn in declaration order, which C++ guarantees for separate declarators. They serve
        // the spin in reverse: r1 turns about z, r2 about y and r3 about x.
        const float r1 = float(Rand()), r2 = float(Rand()), r3 = float(Rand());
        SRand(321);
        kamikadze->TakeDamage(Blow(c.type, direction));
        EXPECT_EQ(kamikadze->m_kicked, c.kicked);
        if (!c.kicked) {
            // An ordinary hit costs health and leaves the character body in place; the remaining
            // checks concern a kicked one.
            EXPECT_LT(kamikadze->m_health, 20.0f);
            EXPECT_NE(kamikadze->GetCharacterBody(), nullptr);
            continue;
        }
        EXPECT_FLOAT_EQ(kamikadze->m_health, 20.0f);
        // The kick swaps bodies: the character body goes and a physics object owned by the
        // Kamikadze takes its place.
        EXPECT_EQ(kamikadze->GetCharacterBody(), nullptr);
        PhysicsObject* body = kamikadze->m_physicsObject;
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->m_owner, kamikadze);
        EXPECT_EQ(kamikadze->m_physicsKind, Kamikadze::kKickedSolidType);
        const Vec3 v = body->GetLinearVelocity();
        const float horizontal = std::sqrt(v.x * v.x + v.z * v.z);
        EXPECT_GE(horizontal, 8.0f * 0.999f);
        EXPECT_LE(horizontal, 12.0f * 1.001f);
        EXPECT_NEAR(horizontal, speed, 1e-3f);
        // The blow (3, -2, 4) has a horizontal length of 5, which gives 3/5 and 4/5. Its downward
        // part must not count, neither in this direction nor in the speed.
        EXPECT_NEAR(v.x / horizontal, 0.6f, 1e-4f);
        EXPECT_NEAR(v.z / horizontal, 0.8f, 1e-4f);
        // The upward speed is a share of the horizontal one, so it ranges from 8 * 0.5 = 4 to 12 *
        // 0.8 = 9.6 even though the blow pointed down.
        EXPECT_NEAR(v.y, speed * lift, 1e-3f);
        const Vec3 w = body->GetAngularVelocity();
        // The spin is never negative: up to a full turn per second about x and z, and up to half a
        // turn about y.
        EXPECT_NEAR(w.x, 6.2831855f * r3 / 32767.0f, 1e-3f);
        EXPECT_NEAR(w.y, 3.1415927f * r2 / 32767.0f, 1e-3f);
        EXPECT_NEAR(w.z, 6.2831855f * r1 / 32767.0f, 1e-3f);
        EXPECT_EQ(kamikadze->m_currentActivity, 135);
        PhysicsObject* physics[2] = {};
        EXPECT_EQ(kamikadze->GetPhysicsObjects(physics, 2), 1);
        EXPECT_EQ(physics[0], body);
        EXPECT_EQ(kamikadze->GetBoneOfPhysicsObject(body), 0);

        // Kicked, it takes nothing more: no damage, no second kick.
        kamikadze->TakeDamage(Blow(ai::kDmgBullet, direction, 100.0f));
        // The second blow points the other way and is of the kicking type, so a second kick would
        // change the x velocity compared below. The bullet before it carries 100 damage, enough to
        // kill one that still took damage.
        kamikadze->TakeDamage(Blow(c.type, Vec3{-1.0f, 0.0f, 0.0f}));
        EXPECT_FLOAT_EQ(kamikadze->m_health, 20.0f);
        EXPECT_FALSE(kamikadze->IsRemoved());
        EXPECT_EQ(kamikadze->m_physicsObject, body);
        EXPECT_NEAR(body->GetLinearVelocity().x, v.x, 1e-4f);
    }
}

TEST_F(KamikadzeTest, AKickedOneBurstsOnAnImpactOnlyAfterHalfASecondAndStillRollingAfterThree) {
    const KamikadzeContactHooks hooks;
    Kamikadze* kamikadze = Make("kamikadze");
    auto* wall = Make<KamikadzeTestWall>("wall");
    ASSERT_TRUE(kamikadze && wall);
    PhysicsObject* slab = AddStaticBox(Vec3{1.5f, 0.0f, -2.0f}, Vec3{2.5f, 3.0f, 2.0f});
    ASSERT_NE(slab, nullptr);
    // The link is made in both directions, so that a contact with the slab is reported to the wall
    // entity and the wall's removal can take the slab with it.
    slab->m_owner = wall;
    wall->m_physicsObject = slab;

    const float kicked = Now();
    kamikadze->TakeDamage(Blow(ai::kDmgSword | ai::kDmgCastTargetAway, Vec3{1.0f, 0.0f, 0.0f}));
    ASSERT_TRUE(kamikadze->m_kicked);
    // The slab's face is 1.5 units away and the slowest kick moves at 8 units a second, so the
    // wall is reached in less than 0.2 s, inside the half second in which an impact does not set
    // it off.
    PhysicsFrames(6); // 0.3 s: it has met the wall
    EXPECT_EQ(std::count(wall->met.begin(), wall->met.end(), kamikadze->m_id), 1);
    EXPECT_FALSE(kamikadze->IsRemoved());
    // The time left starts at 3 seconds and goes down with the clock, untouched by the impact that
    // came too early.
    EXPECT_NEAR(kamikadze->m_blowTimeout, 3.0f - (Now() - kicked), 1e-3f);

    // Out of the way: nothing more to hit, it rolls on until its time is up.
    wall->Remove();
    // The Kamikadze may be destroyed during the frames below, after which the pointer must not be
    // used. Looking its id up gives null instead.
    const ai::EntityId id = kamikadze->m_id;
    // Checked after each frame up to 2.9 seconds, so a burst that came too soon is reported with
    // its time. The four frames after the loop add 0.2 s and carry it past the limit of 3.
    while (Now() - kicked < 2.9f) {
        PhysicsFrames(1);
        ASSERT_NE(ai::EntityId::Get(id), nullptr) << Now() - kicked;
    }
    PhysicsFrames(4);
    EXPECT_EQ(ai::EntityId::Get(id), nullptr);
}

TEST_F(KamikadzeTest, ACollisionSetsItOffOnceHalfASecondHasPassed) {
    Kamikadze* kamikadze = Make("kamikadze");
    ASSERT_NE(kamikadze, nullptr);
    kamikadze->TakeDamage(Blow(ai::kDmgClub | ai::kDmgCastTargetAway, Vec3{0.0f, 0.0f, -1.0f}));
    ASSERT_TRUE(kamikadze->m_kicked);
    ai::ContactRecord record;
    // The other side of the record stays null: hitting something that has no entity must be enough
    // to set it off.
    record.a = kamikadze;
    Frames(9); // 0.45 s
    kamikadze->OnCollision(record, 0);
    EXPECT_FALSE(kamikadze->IsRemoved());
    Frames(2); // 0.55 s
    // The early impact at 0.45 s is dropped and not kept for later, so passing the half second
    // alone does nothing. It takes a new collision.
    EXPECT_FALSE(kamikadze->IsRemoved());
    kamikadze->OnCollision(record, 0);
    EXPECT_TRUE(kamikadze->IsRemoved());
}

TEST_F(KamikadzeTest, AKickWithoutABodyBurstsAtOnceAndADeathBurstsItOnce) {
    Kamikadze* kicked = Make("kamikadze");
    Kamikadze* killed = Make("kamikadze", Vec3{4.0f, 0.0f, 0.0f});
    ASSERT_TRUE(kicked && killed);
    // The physics world steps on its thread: no body can be made.
    PhysicsWorld::m_simulating.store(true);
    const int32_t queued = ai::ActionEvent::GetQueuedCount();
    ConnectHide(kicked->m_diedEvent);
    kicked->TakeDamage(Blow(ai::kDmgSword | ai::kDmgCastTargetAway, Vec3{1.0f, 0.0f, 0.0f}));
    // Cleared straight after the blow, so that the second Kamikadze is hit with the physics world
    // free again.
    PhysicsWorld::m_simulating.store(false);
    EXPECT_TRUE(kicked->IsRemoved());
    // With no body to roll it can't wait out its time, so the kick itself ends it. Its output
    // fires as it does for a death.
    EXPECT_EQ(kicked->m_physicsObject, nullptr);
    EXPECT_EQ(ai::ActionEvent::GetQueuedCount(), queued + 1); // OnDie

    // A killing hit: OnDie from the death only, no corpse left.
    ConnectHide(killed->m_diedEvent);
    // A hit of 100 against a health of 20. The queue must have grown by exactly one more: a burst
    // that follows a death may not fire the output a second time.
    killed->TakeDamage(Blow(ai::kDmgBullet, Vec3{1.0f, 0.0f, 0.0f}, 100.0f));
    EXPECT_TRUE(killed->IsRemoved());
    EXPECT_EQ(ai::ActionEvent::GetQueuedCount(), queued + 2);
}

TEST_F(KamikadzeTest, ACharacterSteppingIntoItSetsItOffUnlessSwitchedOffOrAnAlly) {
    struct Case {
        const char* what;
        int32_t cvar;
        int32_t pusherGroup; // the Kamikadze's is 0: the same group is friendly
        bool bursts;
    };
    const Case cases[] = {
        {"a stranger", 1, 1, true},
        {"any value but 0 is on", 7, 1, true},
        {"switched off", 0, 1, false},
        {"an ally", 1, 0, false},
    };
    float x = -20.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        x += 6.0f;
        Kamikadze* kamikadze = Make("kamikadze", Vec3{x, 0.0f, 0.0f});
        Kamikadze* pusher = Make("kamikadze_plain", Vec3{x, 0.0f, 3.0f});
        ASSERT_TRUE(kamikadze && pusher);
        pusher->m_relationshipGroup = c.pusherGroup;
        Kamikadze::StepOnCvar().SetInt(c.cvar);
        // The push is reported by hand, so the distance of 3 units between the two plays no part.
        // The pusher is a plain Kamikadze because the rule needs a character with a relationship
        // group.
        kamikadze->OnPushedBy(pusher);
        EXPECT_EQ(kamikadze->IsRemoved(), c.bursts);
        // A push from nobody must be harmless, also for one that has just burst, as in the first
        // two rows.
        kamikadze->OnPushedBy(nullptr);
    }
}

TEST_F(KamikadzeTest, ADisturbedHangingOneDropsWithinThreeSecondsAndLands) {
    struct Case {
        const char* what;
        uint8_t frameFlags;
        uint8_t perceptionFlags;
        bool jumpDown;
    };
    // The ways to bring it down: a frame flag for damage or a new enemy, a perception flag for a
    // sound, and the event a level can send. Each row raises just one of them.
    const Case cases[] = {
        {"damaged", BaseMonster::kFrameDamaged, 0, false},
        {"a new enemy", BaseMonster::kFrameEnemyChanged, 0, false},
        {"a sound", 0, BaseMonster::kPerceptHeardKind1, false},
        {"JumpDown", 0, 0, true},
    };
    float x = -20.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        x += 6.0f;
        Kamikadze* kamikadze = Hanging(Vec3{x, 3.0f, 0.0f});
        ASSERT_NE(kamikadze, nullptr);
        ConnectHide(kamikadze->m_onLandingEvent);
        // Half a second without a disturbance shows that it holds by itself: gravity is off and
        // the height stays at 3.
        Frames(10);
        EXPECT_EQ(Running(*kamikadze), kStateHang);
        EXPECT_EQ(kamikadze->m_currentActivity, 176);
        EXPECT_FALSE(kamikadze->m_gravityEnabled);
        EXPECT_NEAR(kamikadze->GetWorldPosition().y, 3.0f, 1e-3f);
        // Hanging refuses an unforced change.
        EXPECT_FALSE(kamikadze->ChangeState(kStateCombat, false));

        const float disturbed = Now();
        if (c.jumpDown) {
            EXPECT_TRUE(kamikadze->AcceptEvent("JumpDown", nullptr, nullptr, ai::Variant{}));
        } else {
            // The flags are added to those already set, and the state thread is then run directly,
            // so that the hang state reads them at once and a whole frame has no chance to rewrite
            // them first.
            kamikadze->m_frameFlags = uint8_t(kamikadze->m_frameFlags | c.frameFlags);
            kamikadze->m_perceptionFlags = uint8_t(kamikadze->m_perceptionFlags | c.perceptionFlags);
            kamikadze->m_stateThread.Update();
        }
        EXPECT_EQ(Running(*kamikadze), kStateFall);
        Frames(1);
        // The drop waits for a moment within 3 seconds of the disturbance. The timer is a point in
        // time, not a duration, hence the comparison with the clock; one frame is allowed because
        // the fall state sets it in the frame just run.
        EXPECT_GE(kamikadze->m_stateTimer, disturbed);
        EXPECT_LE(kamikadze->m_stateTimer, disturbed + kFrame + 3.0f + 1e-3f);
        // 140 frames are 7 seconds, more than twice the longest wait. The flag is cleared at the
        // drop, and gravity comes back with it.
        for (int32_t i = 0; i < 140 && kamikadze->m_hang; ++i) Frame();
        EXPECT_FALSE(kamikadze->m_hang);
        EXPECT_TRUE(kamikadze->m_gravityEnabled);
        // The landing output is merely queued when it fires, so the queue is processed after each
        // frame, and the loop ends once the action has hidden the Kamikadze. The flags are
        // qualified with BaseEntity because the monster class has an m_flags of its own that hides
        // this one.
        for (int32_t i = 0; i < 60 && (kamikadze->BaseEntity::m_flags & ai::kEntityHidden) == 0; ++i) {
            Frame();
            ai::ActionEvent::ProcessQueue(0.0f);
        }
        EXPECT_NE(kamikadze->BaseEntity::m_flags & ai::kEntityHidden, 0); // OnLanding fired
        EXPECT_LT(kamikadze->GetWorldPosition().y, 0.3f);                 // down from 3
        // Up to 3 seconds of waiting, 1 second for the take-off clip and 1.5 for the fall: 5.5
        // seconds at most.
        EXPECT_LT(Now() - disturbed, 3.0f + 1.0f + 1.5f);                 // the drop, its take-off, the fall
    }
}

TEST_F(KamikadzeTest, InAmbushItWaitsInTheHangPoseUntilTheAmbushEnds) {
    Kamikadze* grounded = Make("kamikadze");
    Kamikadze* hanging = Hanging(Vec3{6.0f, 3.0f, 0.0f});
    ASSERT_TRUE(grounded && hanging);
    for (Kamikadze* k : {grounded, hanging}) {
        k->m_ambush = true;
        // Forced, because a hanging one refuses an unforced change. Although combat is asked for,
        // the ambush leads both back to the hang state, the one standing on the ground included.
        ASSERT_TRUE(k->ChangeState(kStateCombat, true));
    }
    for (int32_t i = 0; i < 20; ++i) {
        // Even a disturbance does not end the wait while the ambush holds.
        hanging->m_frameFlags = uint8_t(hanging->m_frameFlags | BaseMonster::kFrameEnemyChanged);
        RunStates(*grounded);
        RunStates(*hanging);
        for (Kamikadze* k : {grounded, hanging}) {
            ASSERT_EQ(Running(*k), kStateHang);
            ASSERT_EQ(k->m_currentActivity, 176);
        }
    }
    // The ambush over, the one on the ground stands again, the hanging one
    // drops at its next disturbance.
    for (Kamikadze* k : {grounded, hanging})
        EXPECT_TRUE(k->AcceptEvent("DisableAmbush", nullptr, nullptr, {}));
    // No disturbance is needed here: the one on the ground leaves the pose by itself once the
    // ambush is off, while the hanging one still has its own reason to stay.
    RunStates(*grounded);
    EXPECT_NE(Running(*grounded), kStateHang);
    EXPECT_TRUE(grounded->m_gravityEnabled);
    hanging->m_frameFlags = uint8_t(hanging->m_frameFlags | BaseMonster::kFrameDamaged);
    RunStates(*hanging);
    EXPECT_EQ(Running(*hanging), kStateFall);
}

TEST_F(KamikadzeTest, AStateChangeMidLeapFallsWithTheLeapsSpeedAndAHangingOneOnlyWhenForced) {
    Kamikadze* leaping = Make("kamikadze");
    ASSERT_NE(leaping, nullptr);
    // The leap is staged by hand: its take-off activity, gravity off and a speed of its own. The
    // change of state has to tidy all of this up, or the Kamikadze would be left floating.
    leaping->SetActivity(55, false, true, false);
    leaping->m_gravityEnabled = false;
    leaping->m_fallVel = Vec3{1.0f, 4.5f, -2.0f};
    leaping->m_elevMemory = Vec3{1.0f, 1.0f, 1.0f};
    EXPECT_TRUE(leaping->ChangeState(kStateCombat, false));
    EXPECT_TRUE(leaping->m_gravityEnabled);
    // The upward part of the leap's velocity, 4.5, is handed to the ordinary fall, so the arc goes
    // on without a jerk.
    EXPECT_FLOAT_EQ(leaping->m_verticalSpeed, 4.5f);
    EXPECT_EQ(leaping->m_elevMemory, Vec3{});

    struct Case {
        const char* what;
        int32_t state;
        bool force, taken, gravity;
    };
    // A forced change to combat lets go and gravity returns. A forced change to the fall state
    // keeps gravity off, because that state still waits for its moment before it drops.
    const Case cases[] = {
        {"unforced: refused", kStateCombat, false, false, false},
        {"forced elsewhere: gravity back", kStateCombat, true, true, true},
        {"forced to drop: still held", kStateFall, true, true, false},
    };
    float x = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        x += 6.0f;
        Kamikadze* hanging = Hanging(Vec3{x, 3.0f, 0.0f});
        ASSERT_NE(hanging, nullptr);
        // Starts at zero so that the check at the end means something: letting go of the ceiling
        // must not pass on a leap's speed.
        hanging->m_verticalSpeed = 0.0f;
        EXPECT_EQ(hanging->ChangeState(c.state, c.force), c.taken);
        EXPECT_EQ(Running(*hanging), c.taken ? c.state : kStateHang);
        EXPECT_EQ(hanging->m_gravityEnabled, c.gravity);
        EXPECT_FLOAT_EQ(hanging->m_verticalSpeed, 0.0f);
    }
}

TEST_F(KamikadzeTest, TheLeapWarnsOthersWhereItComesDownAndLands) {
    Kamikadze* kamikadze = Make("kamikadze");
    ai::BaseEntity* enemy = Make<ai::BaseEntity>("target", Vec3{0.0f, 1.0f, -2.0f});
    ASSERT_TRUE(kamikadze && enemy);
    kamikadze->m_enemy = enemy->m_id;
    kamikadze->m_enemyLastKnownPos = enemy->GetWorldPosition();
    // Together with the small yaw of 2 and the ground contact, this meets what the attack waits
    // for before it takes off, so the test does not depend on perception or turning.
    kamikadze->m_perceptionFlags = BaseMonster::kPerceptEnemyFaced;
    kamikadze->m_yawToEnemy = 2.0f;
    kamikadze->m_standingOnCollision = true;
    ASSERT_TRUE(kamikadze->ChangeState(kStateMeleeAttack, false));
    RunStates(*kamikadze);
    EXPECT_EQ(kamikadze->m_currentActivity, 14);
    // The attack opens with activity 14 and moves on to the take-off when that ends. The limit of
    // 30 runs keeps a stuck state from hanging the test, and the assertion below then reports it.
    for (int32_t i = 0; i < 30 && kamikadze->m_currentActivity != 55; ++i) RunStates(*kamikadze);
    ASSERT_EQ(kamikadze->m_currentActivity, 55);
    EXPECT_FALSE(kamikadze->m_gravityEnabled);
    const int32_t height = LookupPoseParameter("Height");
    ASSERT_GE(height, 0);
    // The pose is aimed by height: the enemy's centre measured from the Kamikadze's own position,
    // plus 0.25. The tolerance is tight because both stay where they are at the moment of
    // take-off.
    EXPECT_NEAR(kamikadze->GetPoseParameter(height),
                enemy->GetCenter().y - kamikadze->GetWorldPosition().y + 0.25f, 1e-4f);

    RunStates(*kamikadze);
    const ai::AiStimulus* danger = ai::AiStimuli::FindForSource(kamikadze->m_id.value, 1, Now());
    ASSERT_NE(danger, nullptr);
    EXPECT_EQ(danger->category, 4);
    // The def's blast distance is 3, so the warning covers the area of the burst. Its centre lies
    // 3 units ahead along the heading, where the leap comes down, and not at the Kamikadze itself.
    EXPECT_FLOAT_EQ(danger->radius, 3.0f);
    const Vec3 ahead = kamikadze->GetWorldPosition() + kamikadze->GetDir() * 3.0f;
    EXPECT_NEAR(danger->position.x, ahead.x, 1e-3f);
    EXPECT_NEAR(danger->position.z, ahead.z, 1e-3f);

    // The take-off over, it falls, and on the ground lands and fights on.
    std::vector<int32_t> seen;
    for (int32_t i = 0; i < 80 && Running(*kamikadze) == kStateMeleeAttack; ++i) {
        RunStates(*kamikadze);
        // Checked again after the run, so that an activity belonging to the next state is not
        // added to the list.
        if (Running(*kamikadze) != kStateMeleeAttack) break;
        // An activity is noted when it changes, so a clip that lasts many runs appears once. The
        // take-off is still playing when the loop starts and is therefore the first entry.
        if (seen.empty() || seen.back() != kamikadze->m_currentActivity)
            seen.push_back(kamikadze->m_currentActivity);
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{55, 56, 58}));
    EXPECT_NE(Running(*kamikadze), kStateMeleeAttack);
}

TEST_F(KamikadzeTest, TheStateChoiceFollowsItsOrder) {
    Kamikadze* kamikadze = Make("kamikadze");
    ai::BaseEntity* enemy = Make<ai::BaseEntity>("target", Vec3{0.0f, 0.0f, -5.0f});
    ASSERT_TRUE(kamikadze && enemy);
    struct Case {
        const char* what;
        bool ambush, hang, enemy, held, canAttack, heardNearEnemy, faced, heard, remembered;
        int32_t state;
    };
    // The rows follow the order in which the choice decides. The early ones also set conditions
    // that belong to later rows: the ambush row is hanging, held and able to attack as well, and
    // must still give the hang state. Swapping two rules in the choice makes one of these rows
    // fail.
    const Case cases[] = {
        {"ambush", true, true, true, true, true, false, false, false, false, kStateHang},
        {"hanging", false, true, true, true, true, false, false, false, false, kStateFall},
        {"held enemy", false, false, true, true, true, false, false, false, false, kStateCombat},
        {"can attack", false, false, true, false, true, false, false, false, false, kStateMeleeAttack},
        {"heard near it, faced", false, false, true, false, false, true, true, false, false,
         kStateMeleeAttack},
        {"heard near it, not faced", false, false, true, false, false, true, false, false, false,
         kStateIdleWait},
        {"otherwise", false, false, true, false, false, false, true, false, false, kStateApproaching},
        {"nothing", false, false, false, false, false, false, false, false, false, kStateIdle},
        {"remembered", false, false, false, false, false, false, false, false, true, kStateCombat},
        {"a sound, no squad", false, false, false, false, false, false, false, true, false,
         kStateInvestigateSound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kamikadze->m_ambush = c.ambush;
        // Written straight to the members, without the post-load, since the choice depends on the
        // flags and not on a real hang.
        kamikadze->m_hang = c.hang;
        kamikadze->m_enemy = c.enemy ? enemy->m_id : ai::EntityId();
        kamikadze->m_enemyLastKnownPos = enemy->GetWorldPosition();
        kamikadze->m_perceptionFlags = uint8_t((c.held ? BaseMonster::kPerceptEnemyInFatality : 0) |
                                               (c.canAttack ? BaseMonster::kPerceptCanAttack : 0) |
                                               (c.faced ? BaseMonster::kPerceptEnemyFaced : 0) |
                                               (c.heard ? BaseMonster::kPerceptHeardKind1 : 0));
        // Both memories start empty in each row; otherwise the sound near the enemy or a
        // remembered enemy would carry over and change later answers.
        kamikadze->m_soundMemory = game::SoundMemory();
        if (c.heardNearEnemy) kamikadze->m_soundMemory.AddAtEntity(enemy);
        kamikadze->m_entityMemory = game::EntityMemory();
        if (c.remembered) kamikadze->m_entityMemory.Update(enemy->GetWorldPosition(), enemy, true, false);
        // With an enemy the choice first threatens one time in four.
        SRand(99);
        int32_t threats = 0;
        for (int32_t i = 0; i < 200; ++i) {
            const int32_t state = kamikadze->SelectState();
            // A threat is a random detour in front of the real answer, so it is counted and
            // skipped, and the other answers must all match the row.
            if (state == kStateThreat && c.state != kStateThreat) {
                ++threats;
                continue;
            }
            ASSERT_EQ(state, c.state) << i;
        }
        // The random threat comes after the ambush, hang and held-enemy rules and needs an enemy,
        // so it can't occur in rows decided earlier or without one.
        const bool draws = c.enemy && !c.ambush && !c.hang && !c.held;
        if (draws) {
            // One in four of 200 calls is 50 on average. The bounds of 20 either way are a little
            // over three standard deviations, about 6 each, and the fixed seed makes the outcome
            // repeatable.
            EXPECT_GE(threats, 30);
            EXPECT_LE(threats, 70);
        } else {
            EXPECT_EQ(threats, 0);
        }
    }
}

TEST_F(KamikadzeTest, TheApproachTurnsFirstWhenCloseChasesAndEndsInCombatOrAThreat) {
    Kamikadze* kamikadze = Make("kamikadze");
    ai::BaseEntity* enemy = Make<ai::BaseEntity>("target", Vec3{0.0f, 0.0f, -1.0f});
    ASSERT_TRUE(kamikadze && enemy);
    // Puts the Kamikadze back at the start of the approach: 1 unit from an enemy it could attack
    // from 2, but 20 degrees off. The light-think flag is cleared as well, because one row below
    // sets it.
    const auto reset = [&] {
        kamikadze->m_enemy = enemy->m_id;
        kamikadze->m_enemyLastKnownPos = enemy->GetWorldPosition();
        kamikadze->m_frameFlags = 0;
        kamikadze->m_perceptionFlags = 0;
        kamikadze->m_flags = uint8_t(kamikadze->m_flags & ~BaseMonster::kFlagLightThink);
        kamikadze->m_distToAttack = 2.0f;
        kamikadze->m_distToEnemy2d = 1.0f;
        kamikadze->m_yawToEnemy = 20.0f;
        kamikadze->m_stateThread.ResetToState(kStateApproaching, 0.0f);
    };

    // Close but off to the side: it stops and turns, then chases.
    reset();
    int32_t stage = 0;
    // The stages are called directly. The answer tells the state thread where to go on, so the
    // test has to pass the next stage itself.
    EXPECT_EQ(kamikadze->StateApproaching(stage), StateContinueAt(1));
    EXPECT_EQ(kamikadze->m_goal.kind, game::kGoalNone);
    // The time allowed for the approach is drawn between 3 and 5 seconds and kept as a point in
    // time.
    EXPECT_GE(kamikadze->m_stateTimer, Now() + 3.0f - 1e-3f);
    EXPECT_LE(kamikadze->m_stateTimer, Now() + 5.0f + 1e-3f);
    stage = 1;
    EXPECT_EQ(kamikadze->StateApproaching(stage), kStateResultWait);
    EXPECT_EQ(kamikadze->m_currentActivity, kamikadze->GetTurnActivity(20.0f));
    // From 20 degrees to 3 the enemy counts as faced: the turn ends, and the goal that was cleared
    // in the first stage is set to the enemy.
    kamikadze->m_yawToEnemy = 3.0f;
    EXPECT_EQ(kamikadze->StateApproaching(stage), StateContinueAt(2));
    EXPECT_EQ(kamikadze->m_goal.kind, game::kGoalEnemy);
    EXPECT_FLOAT_EQ(kamikadze->m_goal.arriveDistance, 1.0f);

    struct Case {
        const char* what;
        uint8_t frameFlags, perceptionFlags;
        bool lightThink, noEnemy, timeUp;
        int32_t next; // 0: it waits
    };
    // The stage 2 outcomes: a threat when the time is up, combat for the other endings, and
    // waiting otherwise. A light think does not act on the elapsed time, so the third row waits
    // although the second does not.
    const Case cases[] = {
        {"on the way", 0, 0, false, false, false, 0},
        {"time up", 0, 0, false, false, true, kStateThreat},
        {"time up on a light think", 0, 0, true, false, true, 0},
        {"arrived, the enemy not seen: lost", game::kNavArrived, 0, false, false, false, kStateCombat},
        {"no way there: remembered there", game::kNavFailed, 0, false, false, false, kStateCombat},
        {"no enemy", 0, 0, false, true, false, kStateCombat},
        {"a new enemy", BaseMonster::kFrameEnemyChanged, 0, false, false, false, kStateCombat},
        {"it can attack", 0, BaseMonster::kPerceptCanAttack, false, false, false, kStateCombat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        kamikadze->m_entityMemory = game::EntityMemory();
        kamikadze->m_entityMemory.Update(enemy->GetWorldPosition(), enemy, true, false);
        kamikadze->m_soundMemory = game::SoundMemory();
        kamikadze->m_facingTargets = game::AttentionList();
        // Set 0.1 s into the past for the rows whose time is up and 1 s ahead for the others, so
        // the range drawn in the first stage has no influence.
        kamikadze->m_stateTimer = Now() + (c.timeUp ? -0.1f : 1.0f);
        kamikadze->m_frameFlags = c.frameFlags;
        kamikadze->m_perceptionFlags = c.perceptionFlags;
        if (c.lightThink) kamikadze->m_flags = uint8_t(kamikadze->m_flags | BaseMonster::kFlagLightThink);
        if (c.noEnemy) kamikadze->m_enemy = ai::EntityId();
        stage = 2;
        const int32_t answer = kamikadze->StateApproaching(stage);
        if (c.next == 0) {
            EXPECT_EQ(answer, kStateResultWait);
            EXPECT_EQ(Running(*kamikadze), kStateApproaching);
            // While it waits it also looks at the enemy, so one target was added to the list
            // emptied above.
            EXPECT_EQ(kamikadze->m_facingTargets.GetCount(), 1); // the enemy within 5
        } else {
            // The state is changed inside the call, which is why the running state is checked here
            // and not the answer.
            EXPECT_EQ(Running(*kamikadze), c.next);
        }
        // Compared in every row, so both marks are also checked for being absent: arriving without
        // seeing the enemy marks the memory entry, and a failed path notes the place in the sound
        // memory, with neither doing the other's work.
        EXPECT_EQ(kamikadze->m_entityMemory.GetSecondFlag(enemy), c.frameFlags == game::kNavArrived);
        EXPECT_EQ(kamikadze->m_soundMemory.IsNear(enemy, enemy->GetWorldPosition()),
                  c.frameFlags == game::kNavFailed);
    }
}

TEST_F(KamikadzeTest, ThreatTurnsToAnUnfacedEnemyFirst) {
    Kamikadze* kamikadze = Make("kamikadze");
    ai::BaseEntity* enemy = Make<ai::BaseEntity>("target", Vec3{5.0f, 0.0f, 0.0f});
    ASSERT_TRUE(kamikadze && enemy);
    kamikadze->m_enemy = enemy->m_id;
    kamikadze->m_enemyLastKnownPos = enemy->GetWorldPosition();
    // Without the faced flag the threat can't start at once. The enemy stands at +X while the
    // Kamikadze looks along -Z, a quarter turn away.
    kamikadze->m_perceptionFlags = 0;
    ASSERT_TRUE(kamikadze->ChangeState(kStateThreat, false));
    RunStates(*kamikadze, 2);
    EXPECT_FLOAT_EQ(kamikadze->m_idealYaw, 90.0f); // +X from a heading of -Z
    EXPECT_EQ(kamikadze->m_currentActivity, kamikadze->GetTurnActivity(-90.0f));
    // Turned by hand, so that the next run of the states finds the enemy in front and goes from
    // the turn to the threat itself.
    kamikadze->FaceDirection(Vec3{1.0f, 0.0f, 0.0f});
    RunStates(*kamikadze);
    EXPECT_EQ(kamikadze->m_currentActivity, 146);
    // The threat clip lasts one second, about 20 runs, so 25 are enough for the state to end.
    RunStates(*kamikadze, 25);
    EXPECT_NE(Running(*kamikadze), kStateThreat);
}

TEST_F(KamikadzeTest, TheSavedStateComesBackWithItsBodyKickedOrNot) {
    // Not kicked: the members and the character body.
    Kamikadze* kamikadze = Make("kamikadze", Vec3{1.0f, 0.0f, 2.0f});
    ASSERT_NE(kamikadze, nullptr);
    // The members get values that a fresh Kamikadze does not have, such as 2.5 and 0.25 in place
    // of 3 and 0.5, so that a field left out of the saved image shows as a difference.
    kamikadze->m_hang = true;
    kamikadze->m_addDisplacement = Vec3{0.1f, 0.0f, 0.2f};
    kamikadze->m_fallVel = Vec3{1.0f, 2.0f, 3.0f};
    kamikadze->m_blowTimeout = 2.5f;
    kamikadze->m_minBlowTimeout = 0.25f;
    BinaryBuffer image;
    ASSERT_TRUE(kamikadze->SaveState(image));
    image.Rewind();
    Kamikadze* restored = MadeForLoad();
    ASSERT_NE(restored, nullptr);
    ASSERT_TRUE(restored->RestoreState(image));
    EXPECT_TRUE(restored->m_hang);
    EXPECT_FLOAT_EQ(restored->m_blastDistance, 3.0f);
    EXPECT_FLOAT_EQ(restored->m_damage, 7.0f);
    EXPECT_EQ(restored->m_addDisplacement, (Vec3{0.1f, 0.0f, 0.2f}));
    EXPECT_EQ(restored->m_fallVel, (Vec3{1.0f, 2.0f, 3.0f}));
    EXPECT_FLOAT_EQ(restored->m_blowTimeout, 2.5f);
    EXPECT_FLOAT_EQ(restored->m_minBlowTimeout, 0.25f);
    EXPECT_FALSE(restored->m_kicked);
    EXPECT_NE(restored->GetCharacterBody(), nullptr);
    // One that was not kicked gets its character body back and no rolling body; the kicked cases
    // below expect the opposite.
    EXPECT_EQ(restored->m_physicsObject, nullptr);
    BinaryBuffer again;
    ASSERT_TRUE(restored->SaveState(again));
    // Saving the restored one again must give an image of the same size, a simple check that
    // writing and reading agree on the fields.
    EXPECT_EQ(again.GetSize(), image.GetSize());

    // Kicked with its body: a dynamic body again where it was, and no
    // character body; kicked after losing its body: none at all.
    struct Case {
        const char* what;
        bool body;
    };
    for (const Case& c : {Case{"with its body", true}, Case{"without a body", false}}) {
        SCOPED_TRACE(c.what);
        Kamikadze* kicked = Make("kamikadze", Vec3{-4.0f, 0.0f, 3.0f});
        ASSERT_NE(kicked, nullptr);
        kicked->TakeDamage(Blow(ai::kDmgSword | ai::kDmgCastTargetAway, Vec3{0.0f, 0.0f, 1.0f}));
        ASSERT_TRUE(kicked->m_kicked);
        // Taking the body away after the kick leaves a kicked Kamikadze with neither body, a state
        // the image also has to carry.
        if (!c.body) kicked->ReleasePhysics();
        EXPECT_EQ(kicked->m_physicsObject != nullptr, c.body);
        // Four frames are 0.2 s, which leaves 2.8 of the 3 seconds in the saved image, the value
        // checked after the load.
        Frames(4);
        const Vec3 at = kicked->GetWorldPosition();
        BinaryBuffer kickedImage;
        ASSERT_TRUE(kicked->SaveState(kickedImage));
        kickedImage.Rewind();
        // The first one is gone before the load, so its body can't be mistaken for the restored
        // one or get in its way.
        kicked->Remove();
        Kamikadze* back = MadeForLoad();
        ASSERT_NE(back, nullptr);
        ASSERT_TRUE(back->RestoreState(kickedImage));
        EXPECT_TRUE(back->m_kicked);
        EXPECT_NEAR(back->m_blowTimeout, 2.8f, 1e-3f);
        EXPECT_EQ(back->GetCharacterBody(), nullptr);
        ASSERT_EQ(back->m_physicsObject != nullptr, c.body);
        EXPECT_FALSE(back->m_savedWithBody); // the load's pass makes no other body
        if (c.body) {
            EXPECT_EQ(back->m_physicsObject->m_owner, back);
            // Measured against the position noted just before saving, so the new body has to start
            // where the old one had rolled to and not where the Kamikadze was made.
            EXPECT_NEAR((back->m_physicsObject->m_renderTransform.GetTranslation() - at).Length(), 0.0f,
                        1e-3f);
        }
        // Its time runs on and it bursts.
        const ai::EntityId id = back->m_id;
        // 60 frames are 3 seconds, more than the 2.8 left. The one without a body has to burst as
        // well, so the countdown can't depend on having one.
        Frames(60);
        EXPECT_EQ(ai::EntityId::Get(id), nullptr);
    }
}

} // namespace
} // namespace kyv::test
