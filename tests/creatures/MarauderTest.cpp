// The Marauder: its keys and held weapon, the attack cadence and the destroy
// state, the weapon's swing on frame commands 31 and 32, hiding the weapon
// with the creature, and a saved game loaded in the middle of a fight (the
// weapon bound and swinging again, the interval and the next attack time
// kept; a weapon id from the image that names no weapon gives none).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "CreatureClassTestWorld.h"
#include "core/BinaryBuffer.h"
#include "core/Timer.h"
#include "creatures/classes/Marauder.h"
#include "creatures/monsters/MonsterCvars.h"
#include "creatures/weapons/MeleeWeapon.h"
#include "entities/SimpleGib.h"
#include "render/Sequence.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/StateNames.h"

namespace kyv::test {
namespace {

using game::Marauder;
using game::MeleeWeaponBase;

// A Marauder that notes every time it starts strafing; the strafe itself is
// still BaseMonster's.
class MarauderTestStrafer : public Marauder {
public:
    // Its own class record lets the 'strafer' definitions name this type in their class field, and
    // the fixture registers it with Marauder as its parent.
    static inline ClassInfo s_info = MakeTestClassInfo<MarauderTestStrafer>("MarauderTestStrafer");
    // Base constructors have already run by this point, so the class set here is the one that
    // stays on the object.
    MarauderTestStrafer() { SetClass(&s_info); }
    const ai::DataDescHeader* GetDataDesc() const override;
    // Adds one and then hands the same stage to BaseMonster's handler by a qualified call, so the
    // strafe runs unchanged. It counts calls, not finished strafes: a handler entered again on a
    // later frame would count again, and the tests that expect exactly 1 rely on that not
    // happening within their frames.
    int32_t StateNoteSideways(int32_t& stage) {
        ++strafes;
        return BaseMonster::StateAttack(stage);
    }
    int32_t strafes = 0;
};

// Ties the counting handler to kStateSideways. Without this entry the method would compile but the
// state would not lead to it, and the strafe counts would stay 0.
constexpr ai::DataDescEntry kMarauderTestStraferEntries[] = {
    ai::DataDescFor<MarauderTestStrafer>::State<&MarauderTestStrafer::StateNoteSideways>(
        "StateNoteSideways", "STATE_SIDEWAYS", kStateSideways),
};
// Chained to the Marauder's own description, so this table needs to list only the one state it
// replaces; the attack and destroy states under test are still the Marauder's.
const ai::DataDescHeader g_marauderTestStraferDesc =
    ai::MakeDataDesc(kMarauderTestStraferEntries, "MarauderTestStrafer", &game::g_marauderDataDesc);
const ai::DataDescHeader* MarauderTestStrafer::GetDataDesc() const {
    return &g_marauderTestStraferDesc;
}

// Most entries differ from a working Marauder in one field, so a failing case points at that
// field. Those without time_between_attacks are expected to fall back to 7 s, and 0/0 produces a
// value that is not a number. The target's 1000 health is far above the blade's 12 damage, so it
// outlives the hits.
constexpr const char* kMarauderDefs =
    "Def = {"
    " marauder_blade = { class = 'MeleeWeaponBase', model = 'models/test/marauder_blade', damage = 12 },"
    " marauder_rock = { class = 'BaseEntity' },"
    " marauder = { class = 'Marauder', model = 'models/demo/marauder', health = 100, damageable = true,"
    "   melee_weapon = 'marauder_blade', melee_weapon_lp = 'Rwrist' },"
    " marauder_quick = { class = 'Marauder', model = 'models/demo/marauder', health = 100,"
    "   time_between_attacks = 2.5, melee_weapon = 'marauder_blade', melee_weapon_lp = 'Rwrist' },"
    " marauder_nan = { class = 'Marauder', model = 'models/demo/marauder', health = 100,"
    "   time_between_attacks = 0/0, melee_weapon = 'marauder_blade', melee_weapon_lp = 'Rwrist' },"
    " marauder_no_lp = { class = 'Marauder', model = 'models/demo/marauder', health = 100,"
    "   melee_weapon = 'marauder_blade' },"
    " marauder_empty_lp = { class = 'Marauder', model = 'models/demo/marauder', health = 100,"
    "   melee_weapon = 'marauder_blade', melee_weapon_lp = '' },"
    " marauder_no_weapon = { class = 'Marauder', model = 'models/demo/marauder', health = 100,"
    "   melee_weapon_lp = 'Rwrist' },"
    " marauder_rock_weapon = { class = 'Marauder', model = 'models/demo/marauder', health = 100,"
    "   melee_weapon = 'marauder_rock', melee_weapon_lp = 'Rwrist' },"
    " marauder_missing_def = { class = 'Marauder', model = 'models/demo/marauder', health = 100,"
    "   melee_weapon = 'no_such_blade', melee_weapon_lp = 'Rwrist' },"
    " strafer = { class = 'MarauderTestStrafer', model = 'models/demo/marauder', health = 100,"
    "   melee_weapon = 'marauder_blade', melee_weapon_lp = 'Rwrist' },"
    " strafer_no_lp = { class = 'MarauderTestStrafer', model = 'models/demo/marauder', health = 100,"
    "   melee_weapon = 'marauder_blade' },"
    " marauder_target = { class = 'CreatureTestTarget', damageable = true, health = 1000 },"
    "}";

// The walker with STAND_ATTACK: the walker's one-second attack clip, the
// swing between frame commands 31 (at 0.2 s) and 32 (at 0.8 s).
std::string MarauderModelText() {
    // Only an animation block is added to the walker's text. The two times are what the tests lean
    // on: a swing of 0.6 s that starts after the first frames of the attack and stops before the
    // clip ends. Moving them means checking the seven-frame wait in the saved game test as well.
    return modeltool::WalkerModelText("walker") + "anim m26 walker_attack STAND_ATTACK\n{\n    time 0.2 "
                                                  "ai_attack1_start\n    time 0.8 ai_attack1_stop\n}\n";
}

// Fixture for the tests below: it supplies the definitions, classes and models, then helpers to
// place a target, drive the state thread, and take all entities through a save and a load.
class MarauderTest : public CreatureClassWorldTest<Marauder> {
protected:
    const char* DefsScript() const override { return kMarauderDefs; }
    void RegisterTestClasses() override {
        RegisterTestClass(MarauderTestStrafer::s_info, "Marauder");
        CreatureClassWorldTest::RegisterTestClasses();
    }
    void WriteClassData() override {
        // The definitions give this path without its extension. The two names must stay in step,
        // or the Marauders would have no model with the Rwrist bone that the weapon hangs on.
        WriteText("models/demo/marauder.model", MarauderModelText());
        // The blade: a root and a tip, its box the model's bounds round the
        // hand it is bound to.
        WriteChainModel("models/test/marauder_blade", {"root", "tip"}, 0.4f, 0.15f);
    }

    // A target round the weapon's hand: every swing of the blade meets it.
    CreatureTestTarget* TargetAtHand(Marauder& marauder) {
        // The hand's position is read once, at the call, and only that position is passed on. Call
        // it after the Marauder stands where the test wants it, and while the bone is posed as the
        // swing will find it.
        const int32_t hand = marauder.FindBone("Rwrist");
        EXPECT_GE(hand, 0);
        return Target(marauder.GetBoneWorldTransform(hand).GetTranslation(), 0.5f, "marauder_target");
    }

    static void Request(Marauder& marauder, int32_t state) {
        // This only asks for the state; callers run a Frame() before they look at the activity or
        // the running state.
        marauder.m_stateThread.ResetToState(state, 0.0f);
    }

    // Frames until the attack's activity has played out (at most 3 s).
    void FramesUntilTheAttackEnds(Marauder& marauder) {
        // The loop stops as soon as the attack activity is replaced or finished, with 60 frames as
        // the cap so that a stuck attack fails the test and doesn't hang it. At 0.05 s a frame
        // that is 3 s, three times the clip's length.
        for (int32_t i = 0; i < 60 && marauder.m_currentActivity == Marauder::kAttackActivity &&
                            !marauder.IsActivityFinished();
             ++i)
            Frame();
        // One more frame lets the state see the finished activity and move on to what follows,
        // such as the strafe. It runs even if the loop never did, so a call costs at least one
        // frame.
        Frame();
    }

    // --- A saved game, as GameLogic writes and reads it --------------------------------------
    struct SavedEntity {
        // The definition, name and id are kept beside the state bytes because the load needs them
        // to make the entity before there is anything to read the state into.
        std::string def, name;
        ai::EntityId id;
        std::vector<uint8_t> state;
    };
    // Every live entity's record and state, in the container's order.
    std::vector<SavedEntity> SaveEntities() {
        std::vector<SavedEntity> saved;
        const ai::EntityList& all = m_container->GetAllEntities();
        for (int32_t i = 0; i < all.GetCount(); ++i) {
            ai::BaseEntity* entity = all.GetAt(i);
            // Removed entities can still be in the list until deletions are flushed; saving one
            // would bring it back on load.
            if (entity->IsRemoved()) continue;
            EXPECT_NE(entity->m_def, nullptr) << entity->GetName();
            // The expectation above records the failure but does not stop the function, and the
            // definition's name is read below.
            if (entity->m_def == nullptr) continue;
            // A fresh buffer for each entity keeps its bytes apart from the others', which is what
            // lets the load read them in another order and check that none are left over.
            BinaryBuffer image;
            EXPECT_TRUE(entity->SaveState(image)) << entity->GetName();
            saved.push_back({entity->m_def->GetName(), entity->GetName(), entity->m_id,
                             std::vector<uint8_t>(image.GetData(), image.GetData() + image.GetSize())});
        }
        return saved;
    }
    // The level emptied of them, then the load's steps: every entity made
    // under its saved id (not spawned), each state read (in the saved order
    // or reversed), then every parent binding made again and the bodies of
    // those saved with one.
    void LoadEntities(const std::vector<SavedEntity>& saved, bool reversed) {
        // The pointers are copied out first, so the removal loop does not walk the container's
        // list while Remove() is at work on its entities. IsRemoved() is asked again just before
        // each removal, since an earlier one may have taken this entity with it.
        std::vector<ai::BaseEntity*> live;
        const ai::EntityList& all = m_container->GetAllEntities();
        for (int32_t i = 0; i < all.GetCount(); ++i) live.push_back(all.GetAt(i));
        for (ai::BaseEntity* entity : live)
            if (!entity->IsRemoved()) entity->Remove();
        // The container has to be empty before the saved ids are used again, as the assertion
        // below checks; otherwise an old entity could still hold an id that the load asks for.
        m_container->FlushDeletions();
        m_container->FlushDeletions();
        ASSERT_EQ(m_container->GetAllEntities().GetCount(), 0);

        // Every entity is made before any state is read, so an id stored in one state can name an
        // entity whose own state comes later. The entries stay in step with the saved records:
        // made[i] belongs to saved[i].
        std::vector<ai::BaseEntity*> made;
        for (const SavedEntity& record : saved) {
            ai::BaseEntity* entity =
                m_container->SpawnEntityForLoad(record.def.c_str(), record.name.c_str(), record.id);
            ASSERT_NE(entity, nullptr) << record.name;
            ASSERT_EQ(entity->m_id, record.id);
            made.push_back(entity);
        }
        std::vector<size_t> order(saved.size());
        // With three records the reversed order is 2, 1, 0. A Marauder and its weapon are thus
        // read in both orders, and neither restore can depend on the other having come first.
        for (size_t i = 0; i < order.size(); ++i) order[i] = reversed ? order.size() - 1 - i : i;
        for (const size_t i : order) {
            BinaryBuffer image;
            image.Write(saved[i].state.data(), uint32_t(saved[i].state.size()));
            image.Rewind();
            EXPECT_TRUE(made[i]->RestoreState(image)) << saved[i].name;
            // Nothing left over means RestoreState() consumed exactly as many bytes as SaveState()
            // wrote; a field added to only one of them shows up here.
            EXPECT_EQ(image.GetRemaining(), 0u) << saved[i].name;
            made[i]->Precache();
        }
        // Left until all states are read, so in either order both the child and its parent are
        // restored before they are joined.
        for (ai::BaseEntity* entity : made) entity->RestoreParentBinding();
        // The bodies, as a level start makes them.
        for (ai::BaseEntity* entity : made)
            if (entity->m_savedWithBody) entity->InitPhysics();
    }
};

// --- Spawn and the held weapon -------------------------------------------------------------------

TEST_F(MarauderTest, SpawnReadsTheIntervalAndHoldsTheWeaponAtTheNamedBone) {
    struct Case {
        const char* def;
        bool armed;
        float interval;
    };
    // The first three cases check the interval with a weapon in hand; the other five each break
    // one thing the weapon needs and expect an unarmed Marauder that still has the default
    // interval.
    const Case cases[] = {
        {"marauder", true, 7.0f},
        {"marauder_quick", true, 2.5f},
        {"marauder_nan", true, 7.0f},          // not a number: the default
        {"marauder_no_lp", false, 7.0f},       // no bone named: no weapon
        {"marauder_empty_lp", false, 7.0f},    // an empty bone name: none
        {"marauder_no_weapon", false, 7.0f},   // no weapon named
        {"marauder_rock_weapon", false, 7.0f}, // not a melee weapon
        {"marauder_missing_def", false, 7.0f}, // no such definition
    };
    float x = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.def);
        x += 5.0f;
        Marauder* marauder = Make(c.def, Vec3{x, 0.0f, 0.0f});
        ASSERT_NE(marauder, nullptr);
        EXPECT_FLOAT_EQ(marauder->m_timeBetweenAttacks, c.interval);
        // Zero leaves the first attack free at once; the interval counts only from an attack that
        // has been made.
        EXPECT_EQ(marauder->m_nextAttackTime, 0.0f);
        EXPECT_EQ(marauder->GetCharacterKind(), 8);
        EXPECT_EQ(GibCharacterKind(*marauder), 8) << "the gibs' splatter asks the kind too";
        EXPECT_EQ(marauder->m_hullType, 0);
        MeleeWeaponBase* weapon = marauder->GetWeapon();
        EXPECT_EQ(weapon != nullptr, c.armed);
        if (weapon == nullptr) {
            // A null from GetWeapon() could also come from an id that names the wrong kind of
            // entity, so the stored id itself must be none. This matters most for the rock, which
            // did exist for a moment.
            EXPECT_TRUE(marauder->m_weapon.IsNone());
            continue;
        }
        EXPECT_EQ(weapon->GetParent(), marauder);
        EXPECT_EQ(weapon->m_parentBone, marauder->FindBone("Rwrist"));
        EXPECT_EQ(weapon->GetOwner(), marauder);
        EXPECT_NE(weapon->m_flags & Marauder::kWeaponEntityFlag, 0);
        // Held: no body of its own.
        EXPECT_EQ(weapon->m_physicsObject, nullptr);
    }
    // The rock was spawned and given up at once.
    EXPECT_EQ(CountOf("BaseEntity") - CountOf("BaseCharacter") - CountOf("MeleeWeaponBase"), 0);
}

TEST_F(MarauderTest, DeactivatingTheMarauderHidesItsWeaponAndActivatingShowsIt) {
    Marauder* marauder = Make("marauder");
    ASSERT_NE(marauder, nullptr);
    MeleeWeaponBase* weapon = marauder->GetWeapon();
    ASSERT_NE(weapon, nullptr);
    EXPECT_EQ(weapon->m_flags & ai::kEntityHidden, 0);
    marauder->SetActive(false);
    EXPECT_NE(weapon->m_flags & ai::kEntityHidden, 0);
    marauder->SetActive(true);
    EXPECT_EQ(weapon->m_flags & ai::kEntityHidden, 0);
    // The hook alone (without the creature's own hiding) does the same.
    marauder->OnActiveChanged(true);
    // The hook's argument runs opposite to SetActive()'s: true hides the weapon here, where
    // SetActive(true) showed it.
    EXPECT_NE(weapon->m_flags & ai::kEntityHidden, 0);
    marauder->OnActiveChanged(false);
    EXPECT_EQ(weapon->m_flags & ai::kEntityHidden, 0);
}

// --- The swing -------------------------------------------------------------------------------------

TEST_F(MarauderTest, TheAttackSwingsTheWeaponBetweenItsFrameCommandsAndUnarmedHitsNothing) {
    // The same attack runs with and without a blade, so the hit is shown to come from the weapon
    // and not from the attack state itself.
    struct Case {
        const char* def;
        size_t hits;
    };
    float x = 0.0f;
    for (const Case c : {Case{"marauder", 1}, Case{"marauder_no_lp", 0}}) {
        SCOPED_TRACE(c.def);
        x += 10.0f;
        Marauder* marauder = Make(c.def, Vec3{x, 0.0f, 0.0f});
        ASSERT_NE(marauder, nullptr);
        CreatureTestTarget* target = TargetAtHand(*marauder);
        ASSERT_NE(target, nullptr);
        Request(*marauder, kStateMeleeAttack);
        Frame();
        EXPECT_EQ(marauder->m_currentActivity, Marauder::kAttackActivity);
        bool swung = false;
        FramesUntilTheAttackEnds(*marauder);
        if (MeleeWeaponBase* weapon = marauder->GetWeapon()) {
            // Command 32 ended the swing.
            EXPECT_EQ(weapon->GetQuery().GetLife(), 0.0f);
            // The query still remembers whom it hit after its life has run out, so it can be asked
            // once the swing is over.
            swung = weapon->GetQuery().WasHit(target);
        }
        EXPECT_EQ(swung, c.hits > 0);
        // One hit, although the target stands at the hand for the whole swing of about twelve
        // frames: a swing strikes the same target once. This asserts because hits[0] is read
        // below.
        ASSERT_EQ(target->hits.size(), c.hits);
        if (c.hits == 0) continue;
        // The amount is the blade's damage from its definition, while the attacker is the Marauder
        // holding it, not the blade.
        EXPECT_FLOAT_EQ(target->hits[0].m_amount, 12.0f);
        EXPECT_NE(target->hits[0].m_type & ai::kDmgSword, 0u);
        EXPECT_EQ(target->hits[0].m_attacker, marauder);
        target->Remove();
    }
}

TEST_F(MarauderTest, FrameCommandsStartAndStopTheSwingOnlyWithAWeapon) {
    Marauder* armed = Make("marauder");
    Marauder* unarmed = Make("marauder_no_lp", Vec3{5.0f, 0.0f, 0.0f});
    ASSERT_TRUE(armed && unarmed);
    MeleeWeaponBase* weapon = armed->GetWeapon();
    ASSERT_NE(weapon, nullptr);
    SequenceFrameCommand command;
    // The commands are handed over directly with no attack playing, so the swing's start and stop
    // are shown to depend on them alone.
    command.command = Marauder::kFrameSwingStart;
    armed->HandleFrameCommand(command, 0.0f);
    unarmed->HandleFrameCommand(command, 0.0f);
    // No frame has run since the start, so the life is still the full value.
    EXPECT_FLOAT_EQ(weapon->GetQuery().GetLife(), MeleeWeaponBase::kSwingLife);
    EXPECT_TRUE(weapon->GetTail().IsActive());
    command.command = Marauder::kFrameSwingStop;
    armed->HandleFrameCommand(command, 0.0f);
    unarmed->HandleFrameCommand(command, 0.0f);
    EXPECT_EQ(weapon->GetQuery().GetLife(), 0.0f);
    EXPECT_FALSE(weapon->GetTail().IsActive());
}

// --- Attack cadence and the destroy state --------------------------------------------------------

TEST_F(MarauderTest, AnAttackThreeSecondsAfterTheLastStrafesAndOneSevenSecondsAfterStrikes) {
    auto* marauder = Make<MarauderTestStrafer>("strafer");
    ASSERT_NE(marauder, nullptr);
    Request(*marauder, kStateMeleeAttack);
    Frame();
    ASSERT_EQ(marauder->m_currentActivity, Marauder::kAttackActivity);
    EXPECT_EQ(marauder->strafes, 0);
    FramesUntilTheAttackEnds(*marauder);
    // Played out, it strafes; the next attack is 7 s after its last frame.
    EXPECT_EQ(marauder->strafes, 1);
    const float ended = Now();
    // The attack's last frame lies slightly before the time read here, since the helper runs one
    // frame more; three frames, 0.15 s, cover the gap.
    EXPECT_NEAR(marauder->m_nextAttackTime, ended + 7.0f, 3.0f * kFrame);
    const float next = marauder->m_nextAttackTime;

    struct Case {
        float after; // seconds after the attack ended
        bool strikes;
    };
    for (const Case c : {Case{3.0f, false}, Case{6.5f, false}, Case{7.0f, true}}) {
        SCOPED_TRACE(c.after);
        // Drops the attack activity left by an earlier round, so that finding it below means this
        // request started it.
        marauder->SetActivity(0, false, true, false);
        // Every case is measured against the same deadline, even if an earlier one moved it.
        marauder->m_nextAttackTime = next;
        const int32_t strafesBefore = marauder->strafes;
        // Set one frame early because the Frame() below adds kFrame: for 7.0 the state then runs
        // at ended + 7.0, when the attack is due.
        SetNow(ended + c.after - kFrame);
        Request(*marauder, kStateMeleeAttack);
        Frame();
        EXPECT_EQ(marauder->m_currentActivity == Marauder::kAttackActivity, c.strikes);
        EXPECT_EQ(marauder->strafes - strafesBefore, c.strikes ? 0 : 1);
        // A refused attack passes through the strafe and reaches combat within the one frame, so
        // the state seen here is no longer the sideways one.
        EXPECT_EQ(Running(*marauder), c.strikes ? kStateMeleeAttack : kStateCombat);
        if (!c.strikes) {
            // Being refused must not push the deadline back, or a Marauder that keeps asking would
            // never strike.
            EXPECT_EQ(marauder->m_nextAttackTime, next);
        }
    }
}

TEST_F(MarauderTest, TheDestroyStateStrikesOnceWhenDueAndLeavesTheMarauderFreeToAttack) {
    struct Case {
        const char* name;
        float nextAttackIn; // from now
        bool strikes;
    };
    const Case cases[] = {
        {"due", -1.0f, true},
        {"not due", 4.0f, false},
    };
    float x = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        x += 10.0f;
        auto* marauder = Make<MarauderTestStrafer>("strafer", Vec3{x, 0.0f, 0.0f});
        ASSERT_NE(marauder, nullptr);
        CreatureTestTarget* target = TargetAtHand(*marauder);
        ASSERT_NE(target, nullptr);
        // The due case puts the deadline 1 s in the past, the other 4 s ahead, so the destroy
        // state is seen to obey the same cadence as the normal attack.
        marauder->m_nextAttackTime = Now() + c.nextAttackIn;
        Request(*marauder, kStateDestroy);
        Frame();
        EXPECT_EQ(marauder->m_currentActivity == Marauder::kAttackActivity, c.strikes);
        if (c.strikes) {
            // The state stays in charge while its strike plays; it gives way to combat only after
            // that.
            EXPECT_EQ(Running(*marauder), kStateDestroy);
            FramesUntilTheAttackEnds(*marauder);
        }
        // Combat instead of the strafe, the next attack free at once.
        EXPECT_EQ(marauder->strafes, 0);
        // The case that is not due shows the reset most clearly: the time falls from 4 s ahead to
        // 0 without any strike.
        EXPECT_EQ(marauder->m_nextAttackTime, 0.0f);
        EXPECT_EQ(target->hits.size(), c.strikes ? 1u : 0u);
        marauder->SetActivity(0, false, true, false);
        // Proves the reset in use: a normal attack starts on the next frame, where the old
        // deadline would have turned it into a strafe.
        Request(*marauder, kStateMeleeAttack);
        Frame();
        EXPECT_EQ(marauder->m_currentActivity, Marauder::kAttackActivity);
        EXPECT_EQ(Running(*marauder), kStateMeleeAttack);
        target->Remove();
    }
}

TEST_F(MarauderTest, AnUnarmedMarauderPlaysItsAttackAndStrafesAfterIt) {
    auto* marauder = Make<MarauderTestStrafer>("strafer_no_lp");
    ASSERT_NE(marauder, nullptr);
    ASSERT_EQ(marauder->GetWeapon(), nullptr);
    Request(*marauder, kStateMeleeAttack);
    Frame();
    EXPECT_EQ(marauder->m_currentActivity, Marauder::kAttackActivity);
    FramesUntilTheAttackEnds(*marauder);
    EXPECT_EQ(marauder->strafes, 1);
    // The cadence is kept without a weapon too: the attack that hit nothing still sets the next
    // attack time.
    EXPECT_GT(marauder->m_nextAttackTime, Now());
}

// --- Saved games --------------------------------------------------------------------------------------

TEST_F(MarauderTest, ALoadInTheMiddleOfASwingKeepsTheWeaponBoundAndSwingingAndTheCadence) {
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "states read in reverse" : "states read in order");
        Marauder* marauder = Make("marauder_quick", Vec3{reversed ? 10.0f : 0.0f, 0.0f, 0.0f});
        ASSERT_NE(marauder, nullptr);
        Request(*marauder, kStateMeleeAttack);
        // Into the swing: command 31 came at 0.2 s.
        for (int32_t i = 0; i < 7; ++i) Frame();
        MeleeWeaponBase* weapon = marauder->GetWeapon();
        ASSERT_NE(weapon, nullptr);
        // Seven frames are about 0.35 s, between the commands at 0.2 s and 0.8 s. Without this
        // check the test could save a weapon at rest and prove nothing about a swing.
        ASSERT_GT(weapon->GetQuery().GetLife(), 0.0f);
        ASSERT_EQ(marauder->m_currentActivity, Marauder::kAttackActivity);
        // Ids and plain values are kept because the load removes these entities; the marauder and
        // weapon pointers must not be used after it.
        const ai::EntityId marauderId = marauder->m_id;
        const ai::EntityId weaponId = weapon->m_id;
        const int32_t hand = marauder->FindBone("Rwrist");
        const float next = marauder->m_nextAttackTime;
        EXPECT_GT(next, Now());

        const std::vector<SavedEntity> saved = SaveEntities();
        LoadEntities(saved, reversed);
        // A fatal assertion inside LoadEntities() leaves only that helper, so the test has to stop
        // itself here.
        if (HasFatalFailure()) return;

        auto* loaded = Marauder::Cast(ai::EntityId::Get(marauderId));
        ASSERT_NE(loaded, nullptr);
        MeleeWeaponBase* held = loaded->GetWeapon();
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(held->m_id, weaponId);
        EXPECT_EQ(held->GetParent(), loaded);
        EXPECT_EQ(held->m_parentBone, hand);
        EXPECT_EQ(held->GetOwner(), loaded);
        EXPECT_EQ(held->m_physicsObject, nullptr);
        EXPECT_FLOAT_EQ(loaded->m_timeBetweenAttacks, 2.5f);
        // The block holds the time left and not the clock time, so the sum made again on load may
        // differ by rounding.
        EXPECT_NEAR(loaded->m_nextAttackTime, next, 1e-4f);
        EXPECT_GT(held->GetQuery().GetLife(), 0.0f);

        // The swing goes on and meets what stands at the hand.
        CreatureTestTarget* target = TargetAtHand(*loaded);
        ASSERT_NE(target, nullptr);
        FramesUntilTheAttackEnds(*loaded);
        // The target was made only after the load, so this hit must come from the restored swing.
        EXPECT_EQ(target->hits.size(), 1u);
        EXPECT_EQ(held->GetQuery().GetLife(), 0.0f);
        // The interval came back with it: asked again at once it waits.
        const float after = loaded->m_nextAttackTime;
        EXPECT_NEAR(after, Now() + 2.5f, 3.0f * kFrame);
        loaded->SetActivity(0, false, true, false);
        Request(*loaded, kStateMeleeAttack);
        Frame();
        EXPECT_NE(loaded->m_currentActivity, Marauder::kAttackActivity);
        // Exactly at the deadline, with no wait beyond it, the attack is allowed again.
        SetNow(after);
        Request(*loaded, kStateMeleeAttack);
        Frame();
        EXPECT_EQ(loaded->m_currentActivity, Marauder::kAttackActivity);

        // Out of the way of the next round.
        for (ai::BaseEntity* entity :
             {static_cast<ai::BaseEntity*>(loaded), static_cast<ai::BaseEntity*>(target)})
            entity->Remove();
        m_container->FlushDeletions();
        m_container->FlushDeletions();
    }
}

// A real image with its last 12 bytes (the block) rewritten or cut.
TEST_F(MarauderTest, ARestoredWeaponIdCountsOnlyWhenItNamesAMeleeWeapon) {
    Marauder* source = Make("marauder_quick");
    ai::BaseEntity* rock = Make<ai::BaseEntity>("marauder_rock", Vec3{3.0f, 0.0f, 0.0f});
    ASSERT_TRUE(source && rock);
    MeleeWeaponBase* blade = source->GetWeapon();
    ASSERT_NE(blade, nullptr);
    // Gives the source a known 4 s to go, in line with the value the cases write into the block.
    source->m_nextAttackTime = Now() + 4.0f;
    BinaryBuffer image;
    ASSERT_TRUE(source->SaveState(image));
    const std::vector<uint8_t> whole(image.GetData(), image.GetData() + image.GetSize());
    ASSERT_GE(whole.size(), Marauder::kSavedBlockSize);
    // The block closes the image, so its start is found from the end: weapon id at offset 0,
    // interval at 4, time left at 8, four bytes each.
    const size_t blockAt = whole.size() - Marauder::kSavedBlockSize;

    constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        int32_t id;
        float interval, left;
        size_t cut; // bytes taken off the end
        bool restored, armed;
        float expectInterval, expectLeft;
    };
    // A bad id costs only the weapon; the interval and time left beside it still count. Values
    // that are not finite fall back to 7 s and to no wait. With 3 bytes cut, 9 of 12 remain and
    // the id and interval are still whole, yet neither is taken: the block counts entire or not at
    // all.
    const Case cases[] = {
        {"the blade", blade->m_id.value, 2.5f, 4.0f, 0, true, true, 2.5f, 4.0f},
        {"no weapon", -1, 2.5f, 4.0f, 0, true, false, 2.5f, 4.0f},
        {"a rock", rock->m_id.value, 2.5f, 4.0f, 0, true, false, 2.5f, 4.0f},
        {"nothing under the id", 4095, 2.5f, 4.0f, 0, true, false, 2.5f, 4.0f},
        {"the Marauder itself", source->m_id.value, 2.5f, 4.0f, 0, true, false, 2.5f, 4.0f},
        {"not numbers", blade->m_id.value, kNan, kInf, 0, true, true, 7.0f, 0.0f},
        {"cut inside the block", blade->m_id.value, 2.5f, 4.0f, 3, false, false, 7.0f, 0.0f},
        {"no block", blade->m_id.value, 2.5f, 4.0f, Marauder::kSavedBlockSize, false, false, 7.0f, 0.0f},
    };
    float x = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = whole;
        std::memcpy(bytes.data() + blockAt, &c.id, 4);
        std::memcpy(bytes.data() + blockAt + 4, &c.interval, 4);
        std::memcpy(bytes.data() + blockAt + 8, &c.left, 4);
        // Cut only after all three values are written, since the copies above need the full block.
        bytes.resize(bytes.size() - c.cut);
        BinaryBuffer read;
        read.Write(bytes.data(), uint32_t(bytes.size()));
        read.Rewind();
        x += 5.0f;
        // Restored into a Marauder that starts unarmed with the 7 s default, so a weapon or a 2.5
        // s interval can only have come from the image.
        Marauder* restored = Make("marauder_no_lp", Vec3{x, 0.0f, 5.0f});
        ASSERT_NE(restored, nullptr);
        EXPECT_EQ(restored->RestoreState(read), c.restored);
        EXPECT_EQ(restored->GetWeapon() != nullptr, c.armed);
        EXPECT_EQ(restored->m_weapon.IsNone(), !c.armed);
        EXPECT_FLOAT_EQ(restored->m_timeBetweenAttacks, c.expectInterval);
        // After a failed restore the next attack time is not checked, so expectLeft has no effect
        // in the two cut cases.
        if (c.restored) {
            EXPECT_NEAR(restored->m_nextAttackTime - Now(), c.expectLeft, 1e-4f);
        }
        // What came back saves as it reads.
        BinaryBuffer again;
        ASSERT_TRUE(restored->SaveState(again));
        int32_t savedId = 0;
        std::memcpy(&savedId, again.GetData() + again.GetSize() - Marauder::kSavedBlockSize, 4);
        // A rejected id is not carried along: the rock's id comes in, and -1 goes out with the
        // next save.
        EXPECT_EQ(savedId, c.armed ? c.id : -1);
    }
}

} // namespace
} // namespace kyv::test
