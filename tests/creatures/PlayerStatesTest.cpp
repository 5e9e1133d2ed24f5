// The on-foot player's state choice and its state handlers over a real
// player with a small in-memory model that has a half-second sequence for
// each activity the states play: the choice's order, the move input's
// codes and angles as the jump takes them, the move start, the jump and its
// landing turn, the fall, single and automatic fire, reloading, grenades,
// the melee combo, block, harvest's end, picking up, being thrown by a
// blast, the gestures, swarm isolate and the interrupting changes.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "CreatureTestWorld.h"
#include "core/BinaryBuffer.h"
#include "core/Cvar.h"
#include "core/Timer.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/player/PlayerCharacter.h"
#include "creatures/weapons/Grenade.h"
#include "creatures/weapons/MeleeWeapon.h"
#include "creatures/weapons/WeaponBase.h"
#include "render/Sequence.h"
#include "tests/world/AnimatedTestModels.h"
#include "world/ai/AIManager.h"
#include "world/entity/DataDesc.h"
#include "world/entity/StateNames.h"
#include "world/entity/StateThreadBase.h"
#include "world/vehicles/VehicleMath.h"

namespace kyv::game {
namespace {

// Drives one player through its state thread and checks after each step which state runs, at which
// stage and with which activity. The fixture builds the world, the ground, the clock and the
// player; a test then sets request flags or held controls directly on the player and steps it. A
// step is either a whole player update, the state thread followed by the animation, or the state
// thread alone, and the narrower ones keep the rest of the update from disturbing values set by
// hand. The player and the game timer are shared by the rows of a table, so rows reset the thread
// or undo what they changed before the next one starts.
constexpr float kStatesTestDt = 0.1f;

// The class names must match registered ones, StatesTestVictim being registered by the fixture
// itself. The clip size of 30 is the figure the reload cases count against: 10 rounds left make a
// gap of 20.
constexpr const char* kPlayerStatesTestDefs = "Def = {"
                                        " player = { class = 'PlayerCharacter', health = 100 },"
                                        " rifle = { class = 'WeaponAKM', clip_size = 30 },"
                                        " sword = { class = 'MeleeWeaponBase' },"
                                        " HandGrenade = { class = 'HandGrenade', countdown = 100 },"
                                        " RollingGrenade = { class = 'RollingGrenade', countdown = 100 },"
                                        " creature = { class = 'BaseMonster' },"
                                        " victim = { class = 'StatesTestVictim' },"
                                        "}";

// Every activity the tests let the player play; each sequence lasts 0.5 s.
constexpr const char* kStatesTestActivities[] = {
    "RUN",
    "STAND_JUMP",
    "RUN_JUMP",
    "FALL",
    "RUN_FALL",
    "LONG_FALL",
    "RUN_LONG_FALL",
    "STAND_LANDING",
    "RUN_LANDING",
    "RUN_STOP_LANDING",
    "STAND_LONG_LANDING",
    "RUN_LONG_LANDING",
    "STAND_AIM",
    "RUN_AIM",
    "STAND_AIM_FIRE",
    "STAND_AIM_FIRE_CYCLE",
    "RUN_AIM_FIRE",
    "RUN_AIM_FIRE_CYCLE",
    "STAND_RELOAD_AG",
    "RUN_RELOAD_AG",
    "THROW",
    "ROLL",
    "ATTACK_STEP1",
    "ATTACK_STEP2",
    "ATTACK_STEP3",
    "ATTACK_STEP4",
    "ATTACK_STEP5",
    "ATTACK_KICK",
    "STAND_BLOCK",
    "WALK_BLOCK",
    "STAND_AIM_LEAVE",
    "RUN_AIM_LEAVE",
    "THREAT",
    "HEADLIGHT",
    "CASTED_AWAY_FRONT",
    "CASTED_AWAY_BACK",
    "CASTED_AWAY_LEFT",
    "CASTED_AWAY_RIGHT",
    "SWARM_ISOLATE_STAND",
    "SWARM_ISOLATE_WALK",
    "HARVEST_START",
    "HARVEST_WAIT",
    "HARVEST_LEAVE",
    "RELAX",
};

// Looks an activity up and reports an unknown name at once, so a misspelt entry in the table shows
// up by name. The check doesn't stop the caller, which then goes on with kActivityNone.
int32_t StAct(const char* name) {
    const int32_t activity = LookupActivity(name);
    EXPECT_NE(activity, kActivityNone) << name;
    return activity;
}

// Activities are compared by name so that a failed check prints something readable; an id without
// a name falls back to its number.
std::string StActName(int32_t activity) {
    const char* name = GetActivityName(activity);
    return name != nullptr && name[0] != '\0' ? name : std::to_string(activity);
}

std::string StName(int32_t state) {
    return std::to_string(state);
}

// The facing is the negated third row of the world transform, so a player looking along -z has yaw
// 0. The result is in degrees.
float StYaw(PlayerCharacter& player) {
    return BaseCharacter::YawOf(-player.GetWorldTransform().GetRow(2));
}

// A creature with a finishing move the player's model can play.
class StatesTestVictim : public BaseMonster {
public:
    // Its own class info lets the definitions create this type by name. The constructor body runs
    // after the base constructors, so this info is the one the object ends up with.
    static inline ClassInfo s_info = test::MakeTestClassInfo<StatesTestVictim>("StatesTestVictim");
    StatesTestVictim() { SetClass(&s_info); }
    // Returns an activity id, not a yes or no. ATTACK_KICK is among the model's sequences, so the
    // player can play the move; a left-out activity here would leave the finishing move with
    // nothing to play.
    int32_t HasFatality() const override { return LookupActivity("ATTACK_KICK"); }
};

class PlayerStatesTest : public test::CreatureWorldTest {
protected:
    const char* DefsScript() const override { return kPlayerStatesTestDefs; }
    // The name given in the class info has to equal the class of the victim definition, or
    // spawning "victim" can't find its type.
    void RegisterTestClasses() override { test::RegisterTestClass(StatesTestVictim::s_info, "BaseMonster"); }

    void SetUp() override {
        // The manager is created before the world and destroyed after it in TearDown, so it exists
        // for the whole life of the entities.
        ASSERT_NE(ai::AIManager::Create(), nullptr);
        test::CreatureWorldTest::SetUp();
        // A fatal check inside the base SetUp only returns from that function, so its failure has
        // to be tested here before the world is used.
        if (HasFatalFailure()) return;
        ASSERT_NE(test::AddStaticGround(0.0f), nullptr);
        // Starting at 10 s rather than 0 keeps "now" apart from a zeroed time stamp; the combo
        // test relies on that difference.
        GetGameTimer().SetGameTime(10.0f);
        GetGameTimer().SetDelta(kStatesTestDt);
        GetGameTimer().SetTimeFactor(1.0f);
        m_player = Spawn<PlayerCharacter>("player", "player");
        ASSERT_NE(m_player, nullptr);
        m_player->SetPos(Vec3{});
        // The model is put on the player, so the player must exist by now. The thread is reset to
        // idle only afterwards, so idle starts with sequences to play.
        UseModel({});
        m_player->m_stateThread.ResetToState(kStateIdle, 0.0f);
        // One whole frame brings the player to a known start. The two checks below stop a test
        // early if it isn't on the ground and idle, since the later expectations assume both.
        Frames(1); // standing on the ground, idle
        ASSERT_TRUE(m_player->m_standingOnCollision);
        ASSERT_EQ(Running(), kStateIdle);
    }
    void TearDown() override {
        // The swarm isolate test slows the game timer, which outlives the fixture, so the factor
        // is put back even when that test stops halfway.
        GetGameTimer().SetTimeFactor(1.0f);
        test::CreatureWorldTest::TearDown();
        ai::AIManager::Destroy();
        GetGameTimer().SetDelta(0.0f);
    }

    // A model of the rig's skeleton with IDLE and every test activity but
    // the left-out ones; `blends` adds "blendTimeTo <activity> 0.4" to every
    // sequence.
    void UseModel(std::initializer_list<const char*> leftOut, const char* blendTo = nullptr) {
        // Builds the model's sequence text from the activity table, one sequence per activity, and
        // hands the result to the player. It can be called again within a test to swap models. Its
        // fatal checks return from this method only, not from the calling test.
        auto model = std::make_unique<ai::animtest::TestAnimatedModel>("models/test/player_states");
        static constexpr float kStill[3] = {1.0f, 0.0f, 0.0f};
        ASSERT_TRUE(model->SetSkeleton(ai::animtest::RigSkeleton()));
        // One motionless half-second clip serves every sequence. At 0.1 s a frame an activity
        // needs about five frames to run out, and no state gets movement out of the animation
        // itself.
        ASSERT_TRUE(model->AddAnimation(
            "half", ai::animtest::TestAnimation(
                        0.5f, {ai::animtest::TurningTrack(2, kStill, ai::animtest::kAxisZ, 0, 0)})));
        // With "RUN_LANDING" this yields the line " blendTimeTo RUN_LANDING 0.4"; without a target
        // it stays empty and the sequences carry no blend entry.
        const std::string blend = blendTo != nullptr ? std::string(" blendTimeTo ") + blendTo + " 0.4\n" : "";
        std::string text = "anim idle\n{\n file half\n activity IDLE\n" + blend + "}\n";
        for (const char* activity : kStatesTestActivities) {
            bool skip = false;
            // Compared as strings, because the two pointers may differ for equal text.
            for (const char* out : leftOut) skip = skip || std::string(out) == activity;
            if (skip) continue;
            // Called for its check alone: the result is dropped, but an unknown activity name is
            // reported before it goes into the text.
            StAct(activity);
            text += std::string("anim s_") + activity + "\n{\n file half\n activity " + activity + "\n" +
                    blend + "}\n";
        }
        ASSERT_TRUE(model->AddSequences(text));
        // The player gets the address of a model held by the fixture. Earlier models stay in
        // m_models instead of being replaced, so an address handed out before a swap remains valid
        // until the fixture goes. Moving the unique_ptr doesn't move the model.
        m_player->SetRenderModel(&model->Model());
        m_models.push_back(std::move(model));
    }

    // Frames of the player's update, the game time moving on with them.
    void Frames(int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            // The clock moves before the update, so the player sees the new time during its frame.
            // The delta is set again each time because some tests change it in between.
            GetGameTimer().SetGameTime(GetGameTimer().GetGameTime() + kStatesTestDt);
            GetGameTimer().SetDelta(kStatesTestDt);
            m_player->Update();
        }
    }
    // Frames until the predicate holds (at most the count); whether it did.
    template <class Pred> bool FramesUntil(Pred pred, int32_t count = 40) {
        // The predicate is tested before each frame, so nothing advances when it already holds.
        // The default limit of 40 frames is 4 s, eight times the length of an activity. It is
        // evaluated once more for the result and so must have no side effects.
        for (int32_t i = 0; i < count && !pred(); ++i) Frames(1);
        return pred();
    }
    // One frame of the state thread and the animation only.
    void StatesOnly() {
        // The thread runs before the animation, so a handler sees the activity as the previous
        // step left it. The game time stands still here; only the delta is given.
        GetGameTimer().SetDelta(kStatesTestDt);
        m_player->m_stateThread.Update();
        m_player->UpdateAnimation();
    }
    int32_t Running() const { return m_player->m_stateThread.GetRunningStateId(); }
    // Reports the stage of the first entry that isn't pending, or -1 when there is none. The test
    // for a negative value keeps later entries from overwriting the first.
    int32_t Stage() const {
        int32_t stage = -1;
        m_player->m_stateThread.ForEachEntry([&](const auto& entry, bool pending) {
            if (!pending && stage < 0) stage = entry.stage;
        });
        return stage;
    }
    std::string Activity() const { return StActName(m_player->m_currentActivity); }
    // The thread holding only the state at the stage (as a save image
    // would bring it back).
    void Enter(int32_t state, int32_t stage) {
        // The image is written by hand, so the order and width of these values must match what
        // Restore reads; a change to the thread's saved layout has to be repeated here. Entering
        // this way skips the earlier stages, so a test must set the player fields those stages
        // would have filled.
        BinaryBuffer image;
        ASSERT_TRUE(image.WriteByte(0));
        ASSERT_TRUE(image.WriteValue<int32_t>(1));
        ASSERT_TRUE(image.WriteValue<int32_t>(state));
        ASSERT_TRUE(image.WriteValue<int32_t>(stage));
        ASSERT_TRUE(image.WriteValue<int32_t>(0));
        ASSERT_TRUE(image.WriteValue<float>(0.0f));
        ASSERT_TRUE(image.WriteValue<float>(-1.0f));
        ASSERT_TRUE(image.WriteValue<int32_t>(0));
        // Writing leaves the position at the end; Restore has to read from the start.
        image.Rewind();
        ASSERT_TRUE(m_player->m_stateThread.Restore(image, m_player));
        ASSERT_EQ(Running(), state);
    }
    void Hold(std::initializer_list<int32_t> controls) {
        // Clearing first makes the list the complete set of held controls, so Hold({}) means that
        // everything is released.
        m_player->m_moveInput.Clear();
        for (int32_t id : controls) m_player->m_moveInput.SetControl(id, true);
    }
    WeaponBase* HoldRifle() {
        // Spawning by definition name gives a general entity, hence the cast. The generated name
        // lets several rifles exist in one world.
        auto* rifle = WeaponBase::Cast(Spawn("rifle", m_container->GenerateUniqueName("rifle")));
        EXPECT_NE(rifle, nullptr);
        if (rifle == nullptr) return nullptr;
        m_player->SetRangedWeapon(rifle);
        // Reload and fire requests are taken only in ranged mode, so a rifle in hand isn't enough
        // without this.
        m_player->m_meleeMode = false;
        return rifle;
    }
    template <class T> int32_t CountLive() const {
        int32_t count = 0;
        const ai::EntityList& all = m_container->GetAllEntities();
        for (int32_t i = 0; i < all.GetCount(); ++i) {
            // Removed entities can still be in the container's list, so they are left out;
            // otherwise a grenade taken away in one row would be counted in the next.
            if (T::Cast(all.GetAt(i)) != nullptr && !all.GetAt(i)->IsRemoved()) ++count;
        }
        return count;
    }

    PlayerCharacter* m_player = nullptr;
    std::vector<std::unique_ptr<ai::animtest::TestAnimatedModel>> m_models;
};

// --- The choice -----------------------------------------------------------------------------

TEST_F(PlayerStatesTest, TheChoiceTakesTheFirstRequestInItsOrderAndFallingOverridesEveryOne) {
    BaseMonster* creature = Spawn<BaseMonster>("creature", "creature");
    ASSERT_NE(creature, nullptr);
    struct Case {
        const char* what;
        // A plain function pointer is enough, since the row lambdas capture nothing. Each one
        // changes a newly spawned player and the shared creature.
        void (*set)(PlayerCharacter&, BaseMonster&);
        int32_t state;
    };
    // Sets a request for each of the lower choices at once, including a held forward control, to
    // show that the jump wins over all of them.
    auto all = [](PlayerCharacter& p, BaseMonster&) {
        p.m_wantJump = p.m_wantThrowGrenade = p.m_wantHarvest = p.m_isPickingUpRanged = true;
        p.m_isHitting = p.m_wantReload = p.m_wantFire = p.m_wantBlocking = true;
        p.m_meleeMode = false;
        p.m_moveInput.SetControl(1, true);
    };
    // Most rows set two competing requests and name the winner. Together they fix falling over the
    // jump, grenade over harvest, harvest over pick-up, pick-up over hitting, reload over fire and
    // fire over block. The remaining rows show when a request is passed over.
    const Case cases[] = {
        {"nothing", [](PlayerCharacter&, BaseMonster&) {}, kStateIdle},
        {"falling with fire requested",
         [](PlayerCharacter& p, BaseMonster&) {
             // A fall time below zero is what counts as falling; no height or ground is involved
             // in the choice.
             p.m_fallTime = -0.1f;
             p.m_meleeMode = false;
             p.m_wantFire = true;
         },
         kStateFall},
        {"falling with every request",
         [](PlayerCharacter& p, BaseMonster& m) {
             p.m_fallTime = -0.1f;
             (void)m;
             p.m_wantJump = p.m_wantHarvest = p.m_isHitting = p.m_wantBlocking = true;
         },
         kStateFall},
        {"every request: the jump", all, kStateJump},
        {"grenade before harvest",
         [](PlayerCharacter& p, BaseMonster&) { p.m_wantThrowGrenade = p.m_wantHarvest = true; },
         kStateThrow},
        {"rolled grenade",
         [](PlayerCharacter& p, BaseMonster&) { p.m_wantThrowGrenade = p.m_rollGrenade = true; },
         kStateRollGrenade},
        {"harvest before pick-up",
         [](PlayerCharacter& p, BaseMonster&) { p.m_wantHarvest = p.m_isPickingUpMelee = true; },
         kStateHarvest},
        {"pick-up before hitting",
         [](PlayerCharacter& p, BaseMonster&) { p.m_isPickingUpMelee = p.m_isHitting = true; },
         kStatePickingUpWeapon},
        {"hitting, no target", [](PlayerCharacter& p, BaseMonster&) { p.m_isHitting = true; },
         kStateMeleeAttack},
        {"hitting a live fatality target",
         [](PlayerCharacter& p, BaseMonster& m) {
             p.m_isHitting = true;
             // The target is kept as an id, and the choice looks at the creature behind it: alive
             // it leads to the finishing move, dead to the ordinary attack, as the next row shows.
             p.m_fatalityTarget = m.m_id;
         },
         kStateMeleeAttack2},
        {"hitting a dead fatality target",
         [](PlayerCharacter& p, BaseMonster& m) {
             p.m_isHitting = true;
             p.m_fatalityTarget = m.m_id;
             // The creature is shared by all rows, so this flag would stay on it; the loop clears
             // it before each row.
             m.ai::BaseEntity::m_flags |= ai::kEntityDead;
         },
         kStateMeleeAttack},
        {"reload in ranged mode",
         [](PlayerCharacter& p, BaseMonster&) {
             p.m_meleeMode = false;
             p.m_wantReload = p.m_wantFire = true;
         },
         kStateReload},
        {"reload in melee mode: the block",
         [](PlayerCharacter& p, BaseMonster&) { p.m_wantReload = p.m_wantBlocking = true; }, kStateBlock},
        {"fire in ranged mode",
         [](PlayerCharacter& p, BaseMonster&) {
             p.m_meleeMode = false;
             p.m_wantFire = p.m_wantBlocking = true;
         },
         kStateRangeAttack},
        {"fire at an ally",
         [](PlayerCharacter& p, BaseMonster&) {
             // The request stays set but the choice ignores it when the aim is on an ally. With no
             // control held, what remains is idle rather than another action.
             p.m_meleeMode = false;
             p.m_wantFire = p.m_aimingToFriendly = true;
         },
         kStateIdle},
        {"fire into a wall",
         [](PlayerCharacter& p, BaseMonster&) {
             p.m_meleeMode = false;
             p.m_wantFire = p.m_weaponBlockedByWall = true;
         },
         kStateIdle},
        {"fire in melee mode: the move",
         [](PlayerCharacter& p, BaseMonster&) {
             // The mode isn't set here, so the row depends on a new player starting in melee mode.
             // Fire is then not taken and the held side control decides.
             p.m_wantFire = true;
             p.m_moveInput.SetControl(3, true);
         },
         kStateMove},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new player for each row means no request carries over. Only SelectState is called and
        // no frame runs, so the row tests the decision without any handler acting on it.
        PlayerCharacter* p = Spawn<PlayerCharacter>("player", m_container->GenerateUniqueName("p"));
        ASSERT_NE(p, nullptr);
        creature->ai::BaseEntity::m_flags &= uint8_t(~ai::kEntityDead);
        c.set(*p, *creature);
        EXPECT_EQ(p->SelectState(), c.state);
        p->Remove();
    }
}

// --- Moving ---------------------------------------------------------------------------------

TEST_F(PlayerStatesTest, TheJumpTakesTheMoveInputsAngleForEveryCodeButBackward) {
    // Controls 1 forward, 2 backward, 3 and 4 the sides.
    struct Case {
        // The lists can be kept in the table: initialising a row with braces extends the life of
        // each list's backing array to that of the row.
        std::initializer_list<int32_t> held;
        int32_t code;
        bool moveJump;
        float yaw;
    };
    // A code with backward in it (2, 7 or 8) still selects the move state but gives a standing
    // jump with yaw 0. The other codes turn the jump: 90 degrees for a side alone and 45 with
    // forward, negative for control 3 and positive for control 4.
    const Case cases[] = {
        {{}, 0, false, 0.0f},   {{1}, 1, true, 0.0f},      {{2}, 2, false, 0.0f},
        {{3}, 3, true, -90.0f}, {{1, 3}, 6, true, -45.0f}, {{2, 3}, 8, false, 0.0f},
        {{4}, 4, true, 90.0f},  {{1, 4}, 5, true, 45.0f},  {{2, 4}, 7, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The previous row left the jump running, and a new jump has to begin from idle.
        m_player->m_stateThread.ResetToState(kStateIdle, 0.0f);
        Hold(c.held);
        EXPECT_EQ(m_player->m_moveInput.GetDirectionCode(), c.code);
        // Checked before the jump is requested, because the jump would otherwise hide what the
        // held controls alone select.
        EXPECT_EQ(m_player->SelectState(), c.code == 0 ? kStateIdle : kStateMove);
        m_player->m_wantJump = true;
        // Only the thread is stepped, so the values checked below are those the jump's first stage
        // has just written.
        m_player->m_stateThread.Update();
        EXPECT_EQ(Running(), kStateJump);
        EXPECT_EQ(m_player->m_moveJump, c.moveJump);
        EXPECT_FLOAT_EQ(m_player->m_moveJumpYaw, c.yaw);
        EXPECT_FALSE(m_player->m_wantJump);
        EXPECT_FALSE(m_player->m_gravityEnabled);
        EXPECT_EQ(Activity(), c.moveJump ? "RUN_JUMP" : "STAND_JUMP");
        // The jump is dropped here rather than played out, so its landing never switches gravity
        // back on; both fields are restored by hand for the next row.
        m_player->m_gravityEnabled = true;
        m_player->m_jumpStage = 0;
    }
}

// Each row starts from standstill and looks at the very first frame of movement. Controls 1 and 4
// stand for 45 degrees in the jump's table, yet the angle is still 0 here, while straight back is
// at -180 at once.
TEST_F(PlayerStatesTest, MovingRunsTheMoveActivityAndADiagonalStartKeepsTheAngleAtZero) {
    struct Case {
        const char* what;
        std::initializer_list<int32_t> held;
        float angle;
    };
    const Case cases[] = {
        {"diagonal from standstill", {1, 4}, 0.0f},
        {"straight back from standstill", {2}, -180.0f},
        {"sideways from standstill", {3}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Releasing the controls and running a frame returns the player to idle, so the next row
        // is again a start and not a change of direction.
        Hold({});
        Frames(1);
        ASSERT_EQ(Running(), kStateIdle);
        Hold(c.held);
        Frames(1);
        EXPECT_EQ(Running(), kStateMove);
        EXPECT_EQ(Activity(), "RUN");
        EXPECT_FLOAT_EQ(m_player->m_moveInput.GetAngle(), c.angle);
        // The same angle must reach the model's pose parameter, which is what the animation reads.
        EXPECT_FLOAT_EQ(m_player->GetPoseParameter(PlayerCharacter::kPoseMoveYaw), c.angle);
    }
    Hold({});
    Frames(1);
    EXPECT_EQ(Running(), kStateIdle);
    EXPECT_EQ(Activity(), "IDLE");
}

// Follows one jump through whole frames, so gravity, ground contact and animation all take part,
// unlike the tests that step the thread alone.
TEST_F(PlayerStatesTest, AStandingJumpRisesWithoutGravityAndLandsBackToIdle) {
    m_player->m_wantJump = true;
    Frames(1);
    EXPECT_EQ(Running(), kStateJump);
    // Across these tests the jump stage reads 1 at take-off, 3 in the fall, 4 in the landing and 0
    // once the jump is over. It is a field of the player, separate from the stage of the state
    // thread.
    EXPECT_EQ(m_player->m_jumpStage, 1);
    EXPECT_FALSE(m_player->m_gravityEnabled);
    EXPECT_EQ(Activity(), "STAND_JUMP");
    // The take-off ends with the jump activity (no root motion: no speed);
    // the ground under the feet lands it at once.
    ASSERT_TRUE(FramesUntil([&] { return m_player->m_jumpStage == 4; }));
    // Gravity is off only during the take-off; by the time of the landing it has to be on again.
    EXPECT_TRUE(m_player->m_gravityEnabled);
    EXPECT_EQ(Activity(), "STAND_LANDING");
    ASSERT_TRUE(FramesUntil([&] { return Running() == kStateIdle; }));
    EXPECT_EQ(m_player->m_jumpStage, 0);
}

// Enters the jump in the air, lands it, and measures a single step of the landing turn against the
// transition time that paces it.
TEST_F(PlayerStatesTest, ARunningLandingTurnsByTheMoveInputAngleInDegrees) {
    // Every sequence blends 0.4 s into RUN_LANDING: the landing starts with
    // a transition.
    UseModel({}, "RUN_LANDING");
    // A run fall must be the current activity, because the blend into RUN_LANDING belongs to the
    // sequence being left.
    m_player->SetActivity(StAct("RUN_FALL"), false, true, false);
    // The landing turns relative to the camera. Pointing it along -z puts its yaw at 0, the same
    // as the player's, so the turn measured later is the input angle alone.
    m_player->m_cameraDir = Vec3{0.0f, 0.0f, -1.0f};
    ASSERT_NEAR(StYaw(*m_player), 0.0f, 1e-3f);
    Hold({4}); // 90 degrees
    // Starts at stage 2, past the take-off. The two fields set next are what the skipped stages
    // would have left behind.
    Enter(kStateJump, 2);
    m_player->m_moveJump = true;
    m_player->m_jumpStage = 2;
    m_player->m_stateThread.Update(); // lands: RUN_LANDING with its blend
    ASSERT_EQ(Activity(), "RUN_LANDING");
    ASSERT_EQ(Stage(), 4);
    // Read before the turning step, since that step uses this value. It must be longer than one
    // step, or the whole turn would be finished in it and no fraction could be measured.
    const float transition = m_player->GetTransitionTimeLeft();
    ASSERT_GT(transition, kStatesTestDt);
    m_player->m_stateThread.Update(); // one turn step of dt / transition
    EXPECT_FLOAT_EQ(m_player->m_moveJumpYaw, 90.0f);
    // Control 4 is the right-hand side: the landing heads 90 degrees to the
    // right of the camera, yaw +90 from the camera's 0.
    const float target = 90.0f;
    // With the full 0.4 s of blend left, one step of 0.1 s covers a quarter of the turn: 90 * 0.1
    // / 0.4 = 22.5 degrees.
    EXPECT_NEAR(StYaw(*m_player), target * kStatesTestDt / transition, 0.5f);
    // An angle taken in radians would move only about 1.57 * 0.1 / 0.4 = 0.39, so this bound shows
    // that the turn is in degrees.
    EXPECT_GT(std::fabs(StYaw(*m_player)), 10.0f);
}

// The fall time and the ground contact are set by hand and only the thread is stepped, so nothing
// but the fall's handler acts on them. Whole frames are used again once the landing is playing.
TEST_F(PlayerStatesTest, FallingPlaysTheFallAndLandsBackToIdle) {
    m_player->m_fallTime = -0.1f;
    m_player->m_standingOnCollision = false;
    m_player->m_stateThread.Update();
    EXPECT_EQ(Running(), kStateFall);
    EXPECT_EQ(m_player->m_jumpStage, 3);
    EXPECT_EQ(Activity(), "FALL");
    m_player->m_standingOnCollision = true;
    m_player->m_stateThread.Update();
    // The landing begins in the same update that first sees the ground; no extra step lies between
    // the fall and the landing activity.
    EXPECT_EQ(m_player->m_jumpStage, 4);
    EXPECT_EQ(Activity(), "STAND_LANDING");
    EXPECT_EQ(Stage(), 2);
    ASSERT_TRUE(FramesUntil([&] { return Running() == kStateIdle; }));
    EXPECT_EQ(m_player->m_jumpStage, 0);
}

// --- Firing and reloading -------------------------------------------------------------------

TEST_F(PlayerStatesTest, AimedHandShotsAreSingleShotsPacedByTheShotDelay) {
    // No weapon is given to the player, so these are the hand's own shots. Whether they are single
    // or automatic depends on the aim request.
    m_player->m_meleeMode = false;
    m_player->m_wantAim = true;
    m_player->m_wantFire = true;
    Frames(1);
    ASSERT_EQ(Running(), kStateRangeAttack);
    EXPECT_EQ(Stage(), 1);
    EXPECT_EQ(Activity(), "STAND_AIM_FIRE");
    // This flag marks automatic fire. A single shot leaves it off, though the state is the same
    // range attack.
    EXPECT_FALSE(m_player->m_isFiring);
    // The tolerance is just over one frame of 0.1 s, so the check holds whether or not the first
    // frame has already been taken off the delay.
    EXPECT_NEAR(m_player->m_fireOnceDelay, 0.5f, 0.11f);
    // The shot's activity plays out, then the next one starts.
    ASSERT_TRUE(FramesUntil([&] { return m_player->IsActivityFinished() || Stage() != 1; }));
    // The finished shot is replaced in the frame after it ends, because the thread looks at the
    // activity as the last animation step left it.
    Frames(1);
    EXPECT_EQ(Running(), kStateRangeAttack);
    EXPECT_EQ(Activity(), "STAND_AIM_FIRE");

    // While the delay runs the state keeps the aim and plays no shot.
    Enter(kStateRangeAttack, 0);
    // At stage 0 with 0.3 s still to wait, the handler has to stay where it is. Stepping only the
    // thread keeps the rest of the player's update out of the check.
    m_player->m_fireOnceDelay = 0.3f;
    m_player->m_stateThread.Update();
    EXPECT_EQ(Running(), kStateRangeAttack);
    EXPECT_EQ(Stage(), 0);
    EXPECT_EQ(Activity(), "STAND_AIM");
    m_player->m_wantFire = false;
    // Dropping the request ends the waiting at once, without running out the remaining delay.
    m_player->m_stateThread.Update();
    EXPECT_EQ(Running(), kStateIdle);
}

// Changes the movement, the aim and the request one at a time while fire goes on, and checks that
// the activity and the firing flag follow each change without leaving the state.
TEST_F(PlayerStatesTest, HandShotsWithoutAimFireAutomaticallyUntilTheRequestEnds) {
    m_player->m_meleeMode = false;
    m_player->m_wantFire = true;
    Hold({1});
    Frames(1);
    ASSERT_EQ(Running(), kStateRangeAttack);
    // Automatic fire sits at stage 3 and the single shot at stage 1, so the stage tells which of
    // the two branches is active.
    EXPECT_EQ(Stage(), 3);
    EXPECT_TRUE(m_player->m_isFiring);
    EXPECT_EQ(Activity(), "RUN_AIM_FIRE_CYCLE");
    Hold({});
    Frames(1);
    EXPECT_EQ(Activity(), "STAND_AIM_FIRE_CYCLE");
    // Aiming makes the fire single: the automatic fire stops and a single
    // shot starts; without the aim again the single shot gives way at once.
    m_player->m_wantAim = true;
    // One update has to do both: stop the automatic fire and start the shot. The checks below
    // would see a gap if the handler needed a second step to move between stages.
    m_player->m_stateThread.Update();
    EXPECT_FALSE(m_player->m_isFiring);
    EXPECT_EQ(Activity(), "STAND_AIM_FIRE");
    EXPECT_EQ(Stage(), 1);
    m_player->m_wantAim = false;
    m_player->m_stateThread.Update();
    EXPECT_TRUE(m_player->m_isFiring);
    EXPECT_EQ(Activity(), "STAND_AIM_FIRE_CYCLE");
    m_player->m_wantFire = false;
    Frames(1);
    EXPECT_FALSE(m_player->m_isFiring);
    EXPECT_EQ(Running(), kStateIdle);
}

// Each row sets the clip and the pool, requests a reload and steps until the state is left. The
// clip holds 30: 10 + 5 gives 15 with an empty pool, while 10 + 20 fills it and leaves 30 of 50.
TEST_F(PlayerStatesTest, AReloadFillsTheClipFromThePoolUntilOneOfThemHasNoRoom) {
    struct Case {
        const char* what;
        int32_t left, pool;
        bool fireDuring;
        int32_t leftAfter, poolAfter;
    };
    const Case cases[] = {
        {"a pool smaller than the gap is emptied", 10, 5, false, 15, 0},
        {"a larger pool fills the clip", 10, 50, false, 30, 30},
        {"fire requested: one fill, then the state ends", 10, 50, true, 30, 30},
    };
    WeaponBase* rifle = HoldRifle();
    ASSERT_NE(rifle, nullptr);
    // The weapon's type is also the index of its ammo pool, so its range is checked before it is
    // used on the array.
    const int32_t type = rifle->GetWeaponType();
    ASSERT_TRUE(type >= 0 && type < PlayerCharacter::kAmmoPools);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_player->m_stateThread.ResetToState(kStateIdle, 0.0f);
        rifle->SetAmmo(c.left);
        m_player->m_ammo[type] = c.pool;
        m_player->m_wantReload = true;
        // Reload and fire are requested together in the last row. Reload comes first in the
        // choice, so the fire request waits until the clip has been filled.
        m_player->m_wantFire = c.fireDuring;
        m_player->m_stateThread.Update();
        ASSERT_EQ(Running(), kStateReload);
        EXPECT_EQ(Activity(), "STAND_RELOAD_AG");
        EXPECT_GT(m_player->m_reloadDelay, 0.0f);
        // The states alone: the weapon's own frame would fire at once.
        for (int32_t i = 0; i < 40 && Running() == kStateReload; ++i) StatesOnly();
        // The fire request is still set when the reload ends, so the choice goes straight on to
        // the range attack instead of idle.
        EXPECT_EQ(Running(), c.fireDuring ? kStateRangeAttack : kStateIdle);
        EXPECT_EQ(rifle->m_ammoLeft, c.leftAfter);
        EXPECT_EQ(m_player->m_ammo[type], c.poolAfter);
        EXPECT_FALSE(m_player->m_wantReload);
        EXPECT_FLOAT_EQ(m_player->m_reloadDelay, 0.0f);
        // Cleared so that the next row's reload isn't mixed with the fire request of this one.
        m_player->m_wantFire = false;
    }
}

// --- Grenades -------------------------------------------------------------------------------

TEST_F(PlayerStatesTest, AGrenadeIsHeldThroughTheThrowAndARollNeedsItsWeaponEnergy) {
    struct Case {
        const char* what;
        bool roll, energizer;
        float energy;
        bool thrown;
        float energyAfter;
    };
    // A roll costs 50: with 49 it is refused and nothing is taken, with 60 it leaves 10. The
    // energizer lets it go ahead at 0 without payment, and the hand grenade doesn't use this
    // energy at all.
    const Case cases[] = {
        {"hand grenade", false, false, 0.0f, true, 0.0f},
        {"rolled, too little energy", true, false, 49.0f, false, 49.0f},
        {"rolled, paid", true, false, 60.0f, true, 10.0f},
        {"rolled, energizer", true, true, 0.0f, true, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_player->m_stateThread.ResetToState(kStateIdle, 0.0f);
        m_player->m_rollGrenade = c.roll;
        m_player->energizer = c.energizer;
        m_player->m_rollGrenadeEnergy = 50.0f;
        m_player->m_weaponEnergy = c.energy;
        m_player->m_wantThrowGrenade = true;
        m_player->m_stateThread.Update();
        // The grenade already exists after the first update, before the throw activity has played.
        // Counting live ones also shows that the rows before left none behind.
        const int32_t held = c.roll ? CountLive<RollingGrenade>() : CountLive<HandGrenade>();
        EXPECT_EQ(held, c.thrown ? 1 : 0);
        EXPECT_FLOAT_EQ(m_player->m_weaponEnergy, c.energyAfter);
        if (!c.thrown) {
            // A refused roll returns to idle within the same update and drops its request. If the
            // request stayed set, the choice would pick the roll again on each pass.
            EXPECT_EQ(Running(), kStateIdle);
            EXPECT_FALSE(m_player->m_wantThrowGrenade);
            continue;
        }
        EXPECT_EQ(Running(), c.roll ? kStateRollGrenade : kStateThrow);
        EXPECT_EQ(Activity(), c.roll ? "ROLL" : "THROW");
        ai::BaseEntity* grenade = ai::EntityId::Get(m_player->m_grenade);
        ASSERT_NE(grenade, nullptr);
        // While held, the grenade hangs on the player as its parent and the player knows it by id.
        EXPECT_EQ(grenade->m_parent, m_player->m_id);
        // No frame command lets it go: at the end it is taken away.
        ASSERT_TRUE(FramesUntil([&] { return Running() == kStateIdle; }));
        EXPECT_TRUE(grenade->IsRemoved());
        EXPECT_FALSE(m_player->m_wantThrowGrenade);
        // The player's id must no longer lead to a grenade, or a later throw could act on the old
        // one.
        EXPECT_FALSE(ai::EntityId::IsValid(m_player->m_grenade));
    }
}

// --- Melee ----------------------------------------------------------------------------------

TEST_F(PlayerStatesTest, TheComboGoesOnOnlyToTheAllowedNextHit) {
    // Hit n plays at thread stage n + 1, so a row enters at done + 1. After hit 2, for example,
    // the thread is at stage 3 and hit 3 takes it to stage 4. The stage isn't checked in rows
    // where the attack ends.
    struct Case {
        int32_t done, next;
        bool breakCombo;
        const char* plays; // null: the attack ends
        int32_t stage;
    };
    // The next hit in line is allowed, and so is going back to the first after hit 3 or 5. After
    // hit 3 it restarts at stage 2 and the combo can go on; after hit 5 it plays at stage 1, from
    // which the attack ends. The last row shows that a broken combo stops even an allowed hit.
    const Case cases[] = {
        {1, 2, false, "ATTACK_STEP2", 3}, {1, 3, false, nullptr, 0},        {2, 3, false, "ATTACK_STEP3", 4},
        {3, 4, false, "ATTACK_STEP4", 5}, {3, 1, false, "ATTACK_STEP1", 2}, {3, 2, false, nullptr, 0},
        {4, 5, false, "ATTACK_STEP5", 6}, {5, 1, false, "ATTACK_STEP1", 1}, {5, 2, false, nullptr, 0},
        {2, 3, true, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.done) + " -> " + std::to_string(c.next));
        m_player->SetActivity(0, false, true, false); // the hit's activity has ended
        m_player->m_isHitting = true;
        m_player->m_hitInCombo = c.next;
        m_player->m_breakCombo = c.breakCombo;
        // Zeroed in each row so the check after the update can tell whether the time was written.
        // Only finishing hit 1 writes it, and the game time is never 0 here.
        m_player->m_lastTimeOfFirstAttack = 0.0f;
        Enter(kStateMeleeAttack, c.done + 1);
        m_player->m_stateThread.Update();
        EXPECT_EQ(m_player->m_lastTimeOfFirstAttack, c.done == 1 ? GetGameTimer().GetGameTime() : 0.0f);
        if (c.plays == nullptr) {
            // When the next hit isn't allowed, the handler clears the request and idle is chosen
            // in the same update.
            EXPECT_FALSE(m_player->m_isHitting);
            EXPECT_EQ(Running(), kStateIdle);
            continue;
        }
        EXPECT_EQ(Activity(), c.plays);
        EXPECT_EQ(Stage(), c.stage);
    }
}

// Plays the combo through whole frames, with the activities ending by themselves, where the table
// above jumps into the middle of it.
TEST_F(PlayerStatesTest, FiveHitsAndARequestedFirstHitEndTheAttackAfterThatHit) {
    m_player->m_isHitting = true;
    m_player->m_hitInCombo = 1;
    Frames(1);
    ASSERT_EQ(Running(), kStateMeleeAttack);
    EXPECT_EQ(Activity(), "ATTACK_STEP1");
    for (int32_t hit = 2; hit <= 5; ++hit) {
        // The next hit is requested while the current one still plays; the attack takes it up when
        // that activity ends.
        m_player->m_hitInCombo = hit;
        ASSERT_TRUE(FramesUntil([&] { return Activity() == "ATTACK_STEP" + std::to_string(hit); })) << hit;
    }
    m_player->m_hitInCombo = 1;
    ASSERT_TRUE(FramesUntil([&] { return Activity() == "ATTACK_STEP1"; }));
    // Stage 1 and not 2 is what makes this first hit the last one, so the request set next has no
    // effect.
    EXPECT_EQ(Stage(), 1);
    m_player->m_hitInCombo = 2; // asked for, but the attack ends
    ASSERT_TRUE(FramesUntil([&] { return !m_player->m_isHitting; }));
    EXPECT_EQ(Running(), kStateIdle);
    EXPECT_NE(Activity(), "ATTACK_STEP2");
}

// The kick flag takes precedence over the hit index and leads to a single activity at stage 1,
// after which the attack is over.
TEST_F(PlayerStatesTest, AKickPlaysAloneAndABadHitIndexFailsTheState) {
    m_player->m_isHitting = true;
    m_player->m_meleeHitKick = true;
    Frames(1);
    EXPECT_EQ(Activity(), "ATTACK_KICK");
    EXPECT_EQ(Stage(), 1);
    ASSERT_TRUE(FramesUntil([&] { return !m_player->m_isHitting; }));
    EXPECT_EQ(Running(), kStateIdle);

    m_player->m_meleeHitKick = false;
    m_player->m_isHitting = true;
    // The hits run from 1 to 5, so 6 has no activity. The handler fails, the error is logged, and
    // the melee state is still the one reported as running.
    m_player->m_hitInCombo = 6;
    m_player->m_stateThread.Update();
    EXPECT_EQ(Running(), kStateMeleeAttack);
    EXPECT_TRUE(m_log->Contains(LOG_ERROR, "failed"));
}

// Player and creature are placed so that the move needs both a shift and a turn, and both must be
// complete once the half second has passed.
TEST_F(PlayerStatesTest, AFinishingMoveBringsThePlayerToTheCreaturesMeetingPointWithinHalfASecond) {
    auto* victim = Spawn<StatesTestVictim>("victim", "victim");
    ASSERT_NE(victim, nullptr);
    ASSERT_NE(victim->HasFatality(), 0);
    victim->SetPos(Vec3{0.0f, 0.0f, -3.0f});
    victim->FaceDirection(Vec3{0.0f, 0.0f, 1.0f}); // toward the player
    // Facing +x leaves the player a quarter turn away from the creature, so the final yaw check
    // can't pass without a turn.
    m_player->FaceDirection(Vec3{1.0f, 0.0f, 0.0f});
    // The meeting point is given in the creature's own space, so it is converted only after the
    // creature has been placed and turned.
    const Vec3 meeting = victim->GetWorldTransform().TransformPoint(victim->GetFatalityDisp());
    m_player->m_isHitting = true;
    m_player->m_fatalityTarget = victim->m_id;
    Frames(1);
    ASSERT_EQ(Running(), kStateMeleeAttack2);
    EXPECT_EQ(Activity(), "ATTACK_KICK");
    // Six more frames make 0.6 s, just over the half second allowed for reaching the point.
    Frames(6);
    EXPECT_NEAR(m_player->GetWorldPosition().x, meeting.x, 0.05f);
    EXPECT_NEAR(m_player->GetWorldPosition().z, meeting.z, 0.05f);
    // It turned to face the creature (the reverse of the creature's facing).
    EXPECT_NEAR(StYaw(*m_player), 0.0f, 1.0f);
    m_player->m_isHitting = false;
    ASSERT_TRUE(FramesUntil([&] { return Running() == kStateIdle; }));
}

// --- Block, harvest, pick-up ----------------------------------------------------------------

TEST_F(PlayerStatesTest, TheBlockNeedsEnergyFollowsTheMovementAndStopsWithItsRequest) {
    m_player->m_wantBlocking = true;
    // Without energy the block is refused: the player stays idle and the request is dropped, so it
    // has to be made again below.
    m_player->m_energy = 0.0f;
    Frames(1);
    EXPECT_EQ(Running(), kStateIdle);
    EXPECT_FALSE(m_player->m_wantBlocking);

    m_player->m_wantBlocking = true;
    m_player->m_energy = 10.0f;
    Frames(1);
    ASSERT_EQ(Running(), kStateBlock);
    EXPECT_TRUE(m_player->m_isBlockActive);
    EXPECT_EQ(Activity(), "STAND_BLOCK");
    // The block stays the running state while the controls change; only its activity and stage
    // switch between standing and walking.
    Hold({1});
    Frames(1);
    EXPECT_EQ(Activity(), "WALK_BLOCK");
    EXPECT_EQ(Stage(), 2);
    Hold({});
    Frames(1);
    EXPECT_EQ(Activity(), "STAND_BLOCK");
    m_player->m_wantBlocking = false;
    Frames(1);
    EXPECT_EQ(Running(), kStateIdle);
    // The active flag has to go with the state, or the player would still count as blocking while
    // idle.
    EXPECT_FALSE(m_player->m_isBlockActive);
}

TEST_F(PlayerStatesTest, AHarvestThatCannotStartOrHasDrainedEndsBackToIdle) {
    // Nothing to harvest: the start fails.
    m_player->m_wantHarvest = true;
    // A single frame covers the failed start and the return to idle. The request is cleared as
    // well; harvest stands high in the choice and would otherwise be picked again.
    Frames(1);
    EXPECT_EQ(Running(), kStateIdle);
    EXPECT_FALSE(m_player->m_wantHarvest);

    // The drain is over: the leave activity, then idle.
    m_player->m_wantHarvest = true;
    // Entering at stage 3 skips the start and the wait, so the flag they would have set is given
    // by hand. A harvest time of 0 means that nothing is left to drain.
    m_player->m_isHarvesting = true;
    m_player->m_harvestTime = 0.0f;
    Enter(kStateHarvest, 3);
    m_player->m_stateThread.Update();
    EXPECT_EQ(Activity(), "HARVEST_LEAVE");
    EXPECT_EQ(Stage(), 4);
    ASSERT_TRUE(FramesUntil([&] { return Running() == kStateIdle; }));
    EXPECT_FALSE(m_player->m_isHarvesting);
    EXPECT_FALSE(m_player->m_wantHarvest);
}

// The movement at the start selects the leave activity, and the same held control decides which
// state follows.
TEST_F(PlayerStatesTest, PickingUpAWeaponPutsItInHandWithTheLeaveActivityOfTheMovement) {
    struct Case {
        const char* what;
        bool running;
        const char* activity;
    };
    const Case cases[] = {{"running", true, "RUN_AIM_LEAVE"}, {"standing", false, "STAND_AIM_LEAVE"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_player->m_stateThread.ResetToState(kStateIdle, 0.0f);
        auto* rifle = WeaponBase::Cast(Spawn("rifle", m_container->GenerateUniqueName("rifle")));
        ASSERT_NE(rifle, nullptr);
        // The new weapon is kept apart from the one in hand until the pick-up state takes it over.
        m_player->m_newRangedWeapon = rifle;
        m_player->m_isPickingUpRanged = true;
        Hold(c.running ? std::initializer_list<int32_t>{1} : std::initializer_list<int32_t>{});
        m_player->m_stateThread.Update();
        EXPECT_EQ(Running(), kStatePickingUpWeapon);
        EXPECT_EQ(Activity(), c.activity);
        // The weapon changes hands in the first update, not at the end of the activity, so cutting
        // the activity short doesn't lose it.
        EXPECT_EQ(m_player->GetRangedWeapon(), rifle);
        ASSERT_TRUE(FramesUntil([&] { return Running() != kStatePickingUpWeapon; }));
        EXPECT_FALSE(m_player->m_isPickingUpRanged);
        EXPECT_EQ(Running(), c.running ? kStateMove : kStateIdle);
    }
}

// With no sequence for the activity there is nothing to wait for. One update both starts and ends
// the pick-up and clears its flag; otherwise the state would be chosen again.
TEST_F(PlayerStatesTest, WithoutALeaveActivityThePickUpEndsAtOnce) {
    UseModel({"STAND_AIM_LEAVE"});
    m_player->m_isPickingUpMelee = true;
    m_player->m_stateThread.Update();
    EXPECT_EQ(Running(), kStateIdle);
    EXPECT_FALSE(m_player->m_isPickingUpMelee);
}

// --- Thrown back, gestures, relax, swarm isolate --------------------------------------------

TEST_F(PlayerStatesTest, AThrowByABlastFacesByItsSideAndCoversItsDisplacementByTheActivitysEnd) {
    // The direction of the throw selects the activity by its side relative to the player's facing,
    // and the facing itself is expected to stay at -z in each row.
    struct Case {
        Vec3 dir;
        const char* activity;
        Vec3 facing;
    };
    // The player faces -z; its first row is +x.
    const Case cases[] = {
        {Vec3{0, 0, -1}, "CASTED_AWAY_FRONT", Vec3{0, 0, -1}},
        {Vec3{0, 0, 1}, "CASTED_AWAY_BACK", Vec3{0, 0, -1}},
        {Vec3{1, 0, 0}, "CASTED_AWAY_LEFT", Vec3{0, 0, -1}},
        {Vec3{-1, 0, 0}, "CASTED_AWAY_RIGHT", Vec3{0, 0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.activity);
        m_player->FaceDirection(Vec3{0, 0, -1});
        m_player->SetPos(Vec3{});
        // Direction and displacement must be set before the interrupt, since the state's handler
        // works from them.
        m_player->m_castedAwayDir = c.dir;
        m_player->m_castedAwayAddDisp = c.dir * 2.0f;
        ASSERT_TRUE(m_player->OnStateInterrupt(kStateCastedAway));
        m_player->m_stateThread.Update();
        EXPECT_EQ(Activity(), c.activity);
        EXPECT_TRUE(m_player->m_isCastedAway);
        const Vec3 forward = -m_player->GetWorldTransform().GetRow(2);
        EXPECT_NEAR(Dot(forward, c.facing), 1.0f, 1e-3f);
        // The displacement eases out and is all covered by the end.
        Vec3 covered;
        while (Running() == kStateCastedAway) {
            // The state adds its share for the step to this field. Clearing it first leaves only
            // the current share, and the shares summed over the activity must give the full 2
            // units along the direction.
            m_player->m_addDisplacement = Vec3{};
            GetGameTimer().SetDelta(kStatesTestDt);
            m_player->m_stateThread.Update();
            // The thread is stepped before the animation, and the loop ends only when the state
            // leaves by itself at the end of the activity.
            m_player->UpdateAnimation();
            covered = covered + m_player->m_addDisplacement;
        }
        EXPECT_NEAR((covered - c.dir * 2.0f).Length(), 0.0f, 1e-3f);
        EXPECT_FALSE(m_player->m_isCastedAway);
        EXPECT_EQ(Running(), kStateIdle);
    }
}

// Advances the animation by hand past the middle of the activity while the player counts as
// falling.
TEST_F(PlayerStatesTest, ThrownBackPastHalfTheActivityWhileFallingGoesOverToTheFall) {
    m_player->m_castedAwayDir = Vec3{0, 0, -1};
    ASSERT_TRUE(m_player->OnStateInterrupt(kStateCastedAway));
    m_player->m_stateThread.Update();
    m_player->m_fallTime = -0.1f;
    // 0.3 s of a 0.5 s sequence is 60 percent, so a single step passes the half. The animation
    // comes before the thread here, so the handler already sees that progress.
    GetGameTimer().SetDelta(0.3f);
    m_player->UpdateAnimation();
    m_player->m_stateThread.Update();
    EXPECT_EQ(Running(), kStateFall);
    EXPECT_FALSE(m_player->m_isCastedAway);
}

// Covers both answers of the interrupt: refused, it must leave the running state and stage
// untouched; accepted, it must also clean up after the state it cuts off.
TEST_F(PlayerStatesTest, TheInterruptingChangeRefusesACastAwayDuringAHarvestAndTakesItDuringAJump) {
    // A harvest waiting for its puzzle.
    m_player->m_stateTimer = 5.0f;
    m_player->m_wantHarvest = true;
    // The request and the state timer are set before entering at stage 2, since the wait would
    // otherwise have neither a reason to continue nor time left.
    Enter(kStateHarvest, 2);
    m_player->m_stateThread.Update();
    EXPECT_FALSE(m_player->OnStateInterrupt(kStateCastedAway));
    Frames(1);
    EXPECT_EQ(Running(), kStateHarvest);
    EXPECT_EQ(Stage(), 2);

    // A jump in the air: gravity takes over with the jump's vertical speed.
    m_player->m_wantHarvest = false;
    m_player->m_stateThread.ResetToState(kStateIdle, 0.0f);
    m_player->m_wantJump = true;
    m_player->m_stateThread.Update();
    ASSERT_EQ(Running(), kStateJump);
    EXPECT_FALSE(m_player->m_gravityEnabled);
    // Given a known upward speed, so that the hand-over to gravity can be checked by its value: 3
    // in the jump must become a vertical speed of 3.
    m_player->m_jumpSpeed = Vec3{0.0f, 3.0f, 0.0f};
    EXPECT_TRUE(m_player->OnStateInterrupt(kStateCastedAway));
    // The state changes inside the interrupt call itself; no update of the thread lies between the
    // two lines.
    EXPECT_EQ(Running(), kStateCastedAway);
    EXPECT_TRUE(m_player->m_gravityEnabled);
    EXPECT_FLOAT_EQ(m_player->m_verticalSpeed, 3.0f);
    // The jump never reached its landing, so the interrupt has to reset the jump stage; a leftover
    // value would make the player look as if still jumping.
    EXPECT_EQ(m_player->m_jumpStage, 0);
}

// The refusal is tested first, with the control still held, and the running move must not be
// disturbed by it.
TEST_F(PlayerStatesTest, AThreatPlaysFromStandingOnlyAndEndsBackInIdle) {
    Hold({1});
    Frames(1);
    ASSERT_EQ(Running(), kStateMove);
    EXPECT_FALSE(m_player->OnStateInterrupt(kStateThreat));
    EXPECT_EQ(Running(), kStateMove);

    Hold({});
    Frames(1);
    ASSERT_EQ(Running(), kStateIdle);
    EXPECT_TRUE(m_player->OnStateInterrupt(kStateThreat));
    Frames(1);
    EXPECT_EQ(Running(), kStateThreat);
    EXPECT_EQ(Activity(), "THREAT");
    ASSERT_TRUE(FramesUntil([&] { return Running() == kStateIdle; }));
    // Another choice leaves the gesture at once.
    EXPECT_TRUE(m_player->OnStateInterrupt(kStateAlienView));
    Frames(1);
    EXPECT_EQ(Activity(), "HEADLIGHT");
    // The gesture is left after one frame, long before its half second is over, because the held
    // control makes the choice differ from idle.
    Hold({1});
    Frames(1);
    EXPECT_EQ(Running(), kStateMove);
}

// The rate is set by the idle state from the time since the last hit on flesh, and each row checks
// it after one update of the thread.
TEST_F(PlayerStatesTest, StandingInMeleeModeTheSwordDripsBloodForFifteenSecondsAfterAFleshHit) {
    auto* sword = MeleeWeaponBase::Cast(Spawn("sword", "sword"));
    ASSERT_NE(sword, nullptr);
    m_player->SetMeleeWeapon(sword);
    // This is a console variable shared beyond the test, so it is put back to 0 at the end.
    Cvar* lowViolence = FindCvar("lowViolence");
    ASSERT_NE(lowViolence, nullptr);
    struct Case {
        const char* what;
        bool melee;
        float since; // seconds since the last flesh hit
        bool lowViolence;
        float rate;
    };
    // The rate falls evenly over fifteen seconds, 1 - since / 15: 3 s give 1 - 0.2 = 0.8, and 15 s
    // give 0. Low violence and ranged mode both force it to 0 whatever the time.
    const Case cases[] = {
        {"3 s after", true, 3.0f, false, 0.8f},    {"just after", true, 0.0f, false, 1.0f},
        {"15 s after", true, 15.0f, false, 0.0f},  {"low violence", true, 3.0f, true, 0.0f},
        {"ranged mode", false, 3.0f, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_player->m_meleeMode = c.melee;
        lowViolence->SetFromString(c.lowViolence ? "1" : "0");
        // No row expects a negative rate, so a value left unwritten by the state can't pass as a
        // result.
        sword->m_bloodDropsRate = -1.0f;
        m_player->m_lastMeleeHitFleshTime = GetGameTimer().GetGameTime() - c.since;
        m_player->m_stateThread.Update();
        EXPECT_EQ(Running(), kStateIdle);
        EXPECT_NEAR(sword->m_bloodDropsRate, c.rate, 1e-4f);
    }
    lowViolence->SetFromString("0");
}

// The timer at 0 makes relaxing due. The first half plays it with a full model, the second removes
// the sequence and asks again.
TEST_F(PlayerStatesTest, RelaxPlaysWhenTheModelHasItAndIsNeverAskedAgainWhenItHasNot) {
    m_player->m_relaxTimer = 0.0f;
    m_player->m_stateThread.Update();
    EXPECT_EQ(Running(), kStateRelax);
    EXPECT_EQ(Activity(), "RELAX");
    ASSERT_TRUE(FramesUntil([&] { return Running() == kStateIdle; }));

    UseModel({"RELAX"});
    m_player->m_relaxTimer = 0.0f;
    m_player->m_stateThread.Update();
    EXPECT_EQ(Running(), kStateIdle);
    // A timer at the largest float practically never counts down to 0, so a model without the
    // sequence isn't tried again and again.
    EXPECT_EQ(m_player->m_relaxTimer, FLT_MAX);
}

TEST_F(PlayerStatesTest, SwarmIsolateLastsItsTimeFollowsTheMovementAndEndsOnAFall) {
    struct Case {
        const char* what;
        bool fall;
        int32_t after;
    };
    const Case cases[] = {{"its time runs out", false, kStateIdle}, {"a fall", true, kStateFall}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_player->m_stateThread.ResetToState(kStateIdle, 0.0f);
        Frames(1);
        // 0.35 s isn't a multiple of the 0.1 s frame, so the time runs out clearly inside the
        // fourth step and not on the edge of one.
        m_player->m_timeToIsolateFromSwarm = 0.35f;
        m_player->m_doSwarmIsolate = true;
        // The time is slowed beforehand so that the check for a factor of 1 after the state shows
        // a real change, whichever way the state ended.
        GetGameTimer().SetTimeFactor(0.5f);
        ASSERT_TRUE(m_player->OnStateInterrupt(kStateDoSwarmIsolate));
        m_player->m_stateThread.Update();
        EXPECT_EQ(Activity(), "SWARM_ISOLATE_STAND");
        EXPECT_FLOAT_EQ(m_player->m_stateTimer, 0.35f);
        Hold({1});
        m_player->m_stateThread.Update();
        EXPECT_EQ(Activity(), "SWARM_ISOLATE_WALK");
        Hold({});
        if (c.fall) {
            m_player->m_fallTime = -0.1f;
            m_player->m_stateThread.Update();
        } else {
            // Ten frames are 1 s, ample for the 0.35 s set above, and still short enough to notice
            // a state that doesn't end.
            ASSERT_TRUE(FramesUntil([&] { return Running() != kStateDoSwarmIsolate; }, 10));
        }
        EXPECT_EQ(Running(), c.after);
        EXPECT_FALSE(m_player->m_doSwarmIsolate);
        EXPECT_FLOAT_EQ(GetGameTimer().GetTimeFactor(), 1.0f);
        // Puts the fall time back to its grace value, so the player no longer counts as falling
        // when the row is over.
        m_player->m_fallTime = PlayerCharacter::kFallGraceTime;
    }
}

// Looks up each listed state and requires both an entry and a handler in it. The list is kept by
// hand, so a state added to the choice has to be added here too.
TEST_F(PlayerStatesTest, EveryStateOfTheChoiceIsBoundToItsHandler) {
    const int32_t states[] = {
        kStateIdle,           kStateRelax,           kStateMove,         kStateJump,   kStateFall,
        kStateRangeAttack,    kStateMeleeAttack,     kStateMeleeAttack2, kStateThrow,  kStateRollGrenade,
        kStateBlock,          kStateHarvest,         kStateCastedAway,   kStateThreat, kStateAlienView,
        kStateDoSwarmIsolate, kStatePickingUpWeapon, kStateReload};
    for (int32_t state : states) {
        SCOPED_TRACE(StName(state));
        const ai::DataDescEntry* entry = ai::EntityStateThread::FindState(m_player, state);
        ASSERT_NE(entry, nullptr);
        EXPECT_NE(entry->state, nullptr);
    }
    // A failed lookup also leaves a message in the log, so this catches one made anywhere earlier
    // in the test, including during the setup of the player.
    EXPECT_EQ(m_log->CountContaining(LOG_ERROR, "Could not find state"), 0);
}

} // namespace
} // namespace kyv::game
