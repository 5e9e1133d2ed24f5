// Cocoons: the spawn, the unit roll from the player's harvest levels, the
// drain's pins and controllers, the cycle to empty or regenerated, the
// ready cocoon's animation near the view, the guard cocoon's puzzle rules,
// the definition keys refused when they are no numbers, the tilt and its
// debug lines, the saved members and the script methods.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "CreatureTestWorld.h"
#include "core/BinaryBuffer.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "core/Xml.h"
#include "creatures/creatures/Cocoon.h"
#include "creatures/player/PlayerCharacter.h"
#include "physics/PhysicsObject.h"
#include "render/Camera.h"
#include "render/CommandStream.h"
#include "render/DebugDraw.h"
#include "render/Material.h"
#include "render/ModelInstance.h"
#include "render/Sequence.h"
#include "scene/Scene.h"
#include "script/ScriptCall.h"
#include "tests/world/AnimatedTestModels.h"
#include "world/entity/ActionEvent.h"

namespace kyv::game {
namespace {

// These tests build cocoons from script definitions and walk them through a harvest by calling the
// harvest methods directly, in the place of a player. Make spawns a definition, gives it the
// fixture's shared animated rig and starts IDLE; StartHarvest, Harvest and OnHarvested then change
// the state, while Run advances the global game timer and updates the container. Results are read
// from the cocoon's fields, from the pins and controllers of its model instance, and from the
// error log. The model has to be set before pins or controllers are read, and the drain ends only
// when enough frames have played its animation, whatever progress was passed.
constexpr float kCocoonTestDt = 0.05f;

// The script's own arithmetic makes the bad numbers: 0/0 is NaN and 1/0 is infinity, so they reach
// the key reader as real floats. The guard definition asks for a 5 second timeout on purpose for
// the tests: its replacement by -1 in PostLoad can then be seen.
constexpr const char* kCocoonDefs =
    "Def = {"
    " player = { class = 'PlayerCharacter', health = 100 },"
    " marker = { class = 'LogicRelay' },"
    " full = { class = 'Cocoon', health_charge = 10, soul_charge = 20, gene_count = 2,"
    "   physics = { solid_type = 2 } },"
    " health_only = { class = 'Cocoon', health_charge = 5 },"
    " genes_only = { class = 'Cocoon', gene_count = 1 },"
    " empty = { class = 'Cocoon' },"
    " regen_half = { class = 'Cocoon', soul_charge = 1, regen_timeout = 0.5 },"
    " regen_nan = { class = 'Cocoon', regen_timeout = 0/0, soul_charge = 0/0, health_charge = 1/0 },"
    " regen_inf = { class = 'Cocoon', regen_timeout = -1/0, health_charge = 3 },"
    " guard = { class = 'GuardCocoon', health_charge = 10, soul_charge = 20, gene_count = 2,"
    "   regen_timeout = 5 },"
    " reactor = { class = 'GuardCocoon', alien_reactor_cocoon = true },"
    "}";

// The script method interface over an object, keeping the integers pushed.
class CocoonFakeCall final : public IScriptMethodCall {
public:
    // Answered as argument 0, and only when it is of the class the method asks for; another index
    // or a wrong class gives null.
    kyvUnk* object = nullptr;
    std::vector<int32_t> pushed;

    double GetDouble(int32_t) override { return 0.0; }
    int32_t GetInt(int32_t) override { return 0; }
    float GetFloat(int32_t) override { return 0.0f; }
    bool GetBool(int32_t) override { return false; }
    const char* GetString(int32_t) override { return ""; }
    kyvUnk* GetObject(int32_t i, const ClassInfo& info) override {
        return i == 0 && IsKindOf(object, info) ? object : nullptr;
    }
    float* GetVec3(int32_t) override { return nullptr; }
    float* GetVec2(int32_t) override { return nullptr; }
    float* GetQuat(int32_t) override { return nullptr; }
    // The one push that is recorded. A method answering with another type leaves the list empty,
    // so the comparison with the expected integer fails.
    void PushInt(int32_t value) override { pushed.push_back(value); }
    void PushUInt(uint32_t) override {}
    void PushFloat(float) override {}
    void PushBool(bool) override {}
    void PushString(const char*) override {}
    void PushObject(kyvUnk*) override {}
    void PushVec3(const Vec3&) override {}
    void PushVec2(const Vec2&) override {}
    void PushQuat(const Quat&) override {}
};

class CocoonTest : public test::CreatureWorldTest {
protected:
    const char* DefsScript() const override { return kCocoonDefs; }
    void SetUp() override {
        test::CreatureWorldTest::SetUp();
        // A fatal assertion inside the base SetUp returns from that function alone, so the failure
        // has to be asked for here before the world is used.
        if (HasFatalFailure()) return;
        ASSERT_NE(test::AddStaticGround(0.0f), nullptr);
        // The rig's skeleton: IDLE loops (1 s), HARVEST_WAIT plays once (0.4 s).
        ASSERT_TRUE(m_rig.SetSkeleton(ai::animtest::RigSkeleton()) && ai::animtest::AddRigAnimations(m_rig) &&
                    m_rig.AddSequences("anim stand idle_a IDLE\nanim drain jump HARVEST_WAIT\n"));
        ASSERT_TRUE(ai::ActionEvent::InitQueue());
        // Taken last, so that errors logged while the definitions and the rig were loaded are left
        // out of Errors().
        m_setupErrors = m_log->Texts(LOG_ERROR).size();
    }
    void TearDown() override {
        // Pending actions are dropped before the base class takes down the world whose entities
        // they target.
        ai::ActionEvent::ClearQueue();
        GetGameTimer().SetDelta(kCocoonTestDt);
        test::CreatureWorldTest::TearDown();
    }

    // A cocoon of the def with the rig's model, playing IDLE as a spawn
    // with its model does, at the place.
    template <class T = Cocoon> T* Make(const char* def, const Vec3& place = Vec3{3.0f, 0.0f, 3.0f}) {
        T* cocoon = Spawn<T>(def, nullptr);
        if (cocoon == nullptr) return nullptr;
        // The model comes first because the rig supplies the IDLE sequence that the next line
        // starts. Cocoons made here share this one model but have their own model instance, with
        // separate pins and controllers.
        cocoon->SetRenderModel(&m_rig.Model());
        cocoon->SetActivity(ai::kActivityIdle, true, false, false);
        cocoon->SetPos(place);
        return cocoon;
    }
    PlayerCharacter* Player(int32_t level1, int32_t level2) {
        auto* player = Spawn<PlayerCharacter>("player", "Player");
        if (player == nullptr) return nullptr;
        // An empty state thread keeps the player's own states from acting while the frames of a
        // test run.
        player->m_stateThread.Clear();
        // Written straight into the arrays with no range check, so values such as 9 or -1 reach
        // the roll and its own clamping is what gets tested.
        player->m_abilityLevel1[kAbilityHarvest] = level1;
        player->m_abilityLevel2[kAbilityHarvest] = level2;
        return player;
    }
    // Container frames of the game time.
    void Run(float seconds) {
        // The slack absorbs the rounding of repeated 0.05 additions. Run(0.2f) steps at t = 0,
        // 0.05, 0.1 and 0.15, then stops after 4 frames; a sum landing just under 0.2 would
        // otherwise add a fifth.
        for (float t = 0.0f; t < seconds - 1e-4f; t += kCocoonTestDt) {
            GetGameTimer().SetDelta(kCocoonTestDt);
            // The clock moves before the update, so a timeout compared with the game time inside
            // Update sees the time of this frame.
            GetGameTimer().SetGameTime(GetGameTimer().GetGameTime() + kCocoonTestDt);
            GetGameTimer().IncrementFrameCounter();
            m_container->Update(kCocoonTestDt);
        }
    }
    static uint32_t Pin(const Cocoon& cocoon, uint32_t pin) {
        return rend::GetPinBits(cocoon.m_modelInstance->GetPins(), pin);
    }
    static float Controller(const Cocoon& cocoon, uint32_t index) {
        return cocoon.m_modelInstance->GetControllerValue(index);
    }
    static bool Usable(const Cocoon& cocoon) { return (cocoon.m_flags & ai::kEntityUsable) != 0; }
    // Ready as a spawn or a regeneration leaves it.
    static void ExpectReady(const Cocoon& cocoon) {
        // The state alone is not enough: usability, activity, pins and controllers are each
        // changed by a harvest, so a cocoon that came back with one of them left over fails here.
        EXPECT_EQ(cocoon.m_state, Cocoon::kCocoonReady);
        EXPECT_TRUE(Usable(cocoon));
        EXPECT_EQ(cocoon.m_currentActivity, ai::kActivityIdle);
        EXPECT_EQ(Pin(cocoon, Cocoon::kPinHarvestStarted), 0u);
        EXPECT_EQ(Pin(cocoon, Cocoon::kPinFull), 1u);
        EXPECT_FLOAT_EQ(Controller(cocoon, Cocoon::kControllerFull), 1.0f);
        EXPECT_FLOAT_EQ(Controller(cocoon, Cocoon::kControllerDrained), 0.0f);
    }
    // The ERROR lines since the fixture was set up (loading the test's
    // defs logs its own).
    size_t Errors() const { return m_log->Texts(LOG_ERROR).size() - m_setupErrors; }
    // Searches the whole log, set-up lines included, so the text passed should be specific enough
    // to match just the expected message.
    int32_t ErrorsWith(const std::string& text) const {
        int32_t count = 0;
        for (const std::string& line : m_log->Texts(LOG_ERROR))
            if (line.find(text) != std::string::npos) ++count;
        return count;
    }
    size_t m_setupErrors = 0;
    static bool Hidden(const ai::BaseEntity* entity) { return (entity->m_flags & ai::kEntityHidden) != 0; }

    ai::animtest::TestAnimatedModel m_rig{"cocoon_rig"};
};

TEST_F(CocoonTest, ASpawnedCocoonIsUsableUpdatingIdleAndStill) {
    // Ties the constant that the cocoon passes to SetActivity to the activity's name; were the two
    // to drift apart, the drain would ask for a different animation.
    EXPECT_EQ(LookupActivity("HARVEST_WAIT"), Cocoon::kActivityHarvestWait);
    Cocoon* cocoon = Make("full");
    ASSERT_NE(cocoon, nullptr);
    EXPECT_TRUE(Usable(*cocoon));
    EXPECT_TRUE(cocoon->IsUpdating());
    EXPECT_EQ(cocoon->GetUseableType(), 3);
    EXPECT_EQ(cocoon->m_state, Cocoon::kCocoonReady);
    EXPECT_EQ(cocoon->m_currentActivity, ai::kActivityIdle);
    // The definition leaves regen_timeout out, so this is the default, which means the cocoon does
    // not regenerate.
    EXPECT_FLOAT_EQ(cocoon->m_regenTimeout, -1.0f);
    EXPECT_EQ(cocoon->GetGeneCount(), 2);
    EXPECT_FLOAT_EQ(cocoon->GetSoulCharge(), 20.0f);
    EXPECT_FLOAT_EQ(cocoon->GetHealthCharge(), 10.0f);
    EXPECT_EQ(cocoon->GetPuzzleType(), 0);
    EXPECT_EQ(cocoon->GetHarvestPuzzleId(), 0);
    // The body is static whatever the def says.
    cocoon->SetLocalBounds(Vec3{-0.5f, 0.0f, -0.5f}, Vec3{0.5f, 1.5f, 0.5f});
    ASSERT_TRUE(cocoon->InitPhysics());
    ASSERT_NE(cocoon->m_physicsObject, nullptr);
    EXPECT_TRUE(cocoon->m_physicsObject->IsStatic());
}

// The units a harvest start rolls: L1 + 1 of each kind the def charges,
// each raised by 0..L2 - 1.
TEST_F(CocoonTest, TheHarvestStartRollsTheUnitsFromThePlayersHarvestLevels) {
    // One row is one definition with one pair of harvest levels. The counts are exact when level2
    // is 1 or less, otherwise they are the lower bound of the roll.
    struct Case {
        const char* def;
        bool player;
        int32_t level1, level2;
        int32_t health, energy, genes; // with level2 above 1: the least
    };
    const Case cases[] = {
        {"full", false, 0, 0, 1, 1, 1},      // no player: both levels 0
        {"full", true, 0, 0, 1, 1, 1},
        {"full", true, 2, 0, 3, 3, 3},
        {"full", true, 2, 1, 3, 3, 3},       // a random 0..0
        {"full", true, 5, 4, 6, 6, 6},       // plus 0..3 each
        {"full", true, 9, -1, 6, 6, 6},      // levels held to 0..5
        {"health_only", true, 1, 0, 2, 0, 0},
        {"genes_only", true, 3, 0, 0, 0, 4},
        {"empty", true, 4, 5, 0, 0, 0},      // the level-2 raise reaches even a kind without charge
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.def) + " L1 " + std::to_string(c.level1) + " L2 " + std::to_string(c.level2));
        PlayerCharacter* player = c.player ? Player(c.level1, c.level2) : nullptr;
        Cocoon* cocoon = Make(c.def);
        ASSERT_NE(cocoon, nullptr);
        // The width of the random raise, with level2 held to 0..5 as the cocoon does. Level 4
        // gives 3, so a base of 6 may become 6 to 9; levels 1, 0 and -1 all give 0.
        const int32_t spread = std::max(std::min(c.level2, 5), 1) - 1;
        // Several rolls (each a new cycle) cover the raise's range.
        for (int32_t roll = 0; roll < 8; ++roll) {
            // The units are rolled only while all three are 0, so without this reset the second
            // start would keep the first result and the loop would test a single roll.
            cocoon->m_healthUnit = cocoon->m_energyUnit = cocoon->m_geneUnit = 0;
            cocoon->StartHarvest();
            EXPECT_EQ(cocoon->m_state, Cocoon::kCocoonHarvestStarted);
            EXPECT_EQ(Pin(*cocoon, Cocoon::kPinHarvestStarted), 1u);
            const int32_t got[3] = {cocoon->m_healthUnit, cocoon->m_energyUnit, cocoon->m_geneUnit};
            const int32_t least[3] = {c.health, c.energy, c.genes};
            for (int32_t k = 0; k < 3; ++k) {
                // Without a charge there is no base, so level1 = 4 adds nothing, but level2 = 5
                // can still raise each kind by 0 to 4.
                if (std::strcmp(c.def, "empty") == 0) {
                    EXPECT_GE(got[k], 0);
                    EXPECT_LE(got[k], spread);
                    continue;
                }
                if (least[k] == 0 && spread == 0) {
                    EXPECT_EQ(got[k], 0);
                    continue;
                }
                EXPECT_GE(got[k], least[k]);
                EXPECT_LE(got[k], least[k] + spread);
            }
        }
        // StartHarvest takes no player and has to find one itself, so this row's player must be
        // gone before the next row, or its levels could be used there.
        cocoon->Remove();
        if (player != nullptr) player->Remove();
        m_container->FlushDeletions();
        m_container->FlushDeletions();
    }
}

TEST_F(CocoonTest, UnitsAreRolledOncePerCycleAndNeverForAGuardCocoon) {
    // At these levels a roll would give 3 of each kind for either definition, so the zeros
    // expected below show that no roll took place rather than a roll of nothing.
    ASSERT_NE(Player(2, 0), nullptr);
    Cocoon* cocoon = Make("full");
    GuardCocoon* guard = Make<GuardCocoon>("guard");
    ASSERT_TRUE(cocoon && guard);
    // One leftover kind is enough to block the roll for the other two as well, which is why health
    // and genes stay 0.
    cocoon->m_energyUnit = 7; // left from the last start: kept
    cocoon->StartHarvest();
    EXPECT_EQ(cocoon->m_healthUnit, 0);
    EXPECT_EQ(cocoon->m_energyUnit, 7);
    EXPECT_EQ(cocoon->m_geneUnit, 0);

    // A cocoon without charges yields nothing.
    Cocoon* empty = Make("empty");
    ASSERT_NE(empty, nullptr);
    empty->StartHarvest();
    // With level2 at 0 there is no raise either, so the sum is exactly 0, unlike the level 5 row
    // of the roll test.
    EXPECT_EQ(empty->m_healthUnit + empty->m_energyUnit + empty->m_geneUnit, 0);

    // The guard cocoon's puzzle type is never 0.
    guard->StartHarvest();
    // The definition does have charges, and an ordinary cocoon would have rolled 3 + 3 + 3 here;
    // the puzzle type alone holds the roll back.
    EXPECT_EQ(guard->m_healthUnit + guard->m_energyUnit + guard->m_geneUnit, 0);
    EXPECT_EQ(guard->m_state, Cocoon::kCocoonHarvestStarted);
}

TEST_F(CocoonTest, TheDrainPlaysItsAnimationOnceAndSetsTheControllers) {
    Cocoon* cocoon = Make("full");
    ASSERT_NE(cocoon, nullptr);
    cocoon->StartHarvest();
    struct Step {
        float progress;
        float full, drained;
    };
    // Progress is held to 0..1, then full = 1 - progress and drained = 0.65 * progress: 0.25 gives
    // 0.75 and 0.1625, and 3 counts as 1. A negative value or NaN counts as 0, so neither can
    // reach the controllers.
    const Step steps[] = {{0.0f, 1.0f, 0.0f}, {0.25f, 0.75f, 0.1625f}, {1.0f, 0.0f, 0.65f}, {3.0f, 0.0f, 0.65f},
                          {-1.0f, 1.0f, 0.0f}, {std::nanf(""), 1.0f, 0.0f}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.progress);
        cocoon->Harvest(s.progress);
        EXPECT_EQ(cocoon->m_state, Cocoon::kCocoonBeingHarvested);
        EXPECT_EQ(cocoon->m_currentActivity, Cocoon::kActivityHarvestWait);
        EXPECT_FLOAT_EQ(Controller(*cocoon, Cocoon::kControllerFull), s.full);
        EXPECT_FLOAT_EQ(Controller(*cocoon, Cocoon::kControllerDrained), s.drained);
    }
    // Started once: the animation keeps its place.
    Run(0.2f);
    const float cycle = cocoon->GetCycle();
    EXPECT_GT(cycle, 0.0f);
    // Progress moves the controllers while time moves the animation. Harvest is called repeatedly
    // during a drain, and restarting HARVEST_WAIT on each call would put the cycle back to 0.
    cocoon->Harvest(0.5f);
    EXPECT_FLOAT_EQ(cocoon->GetCycle(), cycle);
}

// After the drain's animation: empty for good, or regenerating after
// max(regen_timeout, 2) seconds.
TEST_F(CocoonTest, ADrainedCocoonStaysEmptyOrRegeneratesAfterAtLeastTwoSeconds) {
    struct Case {
        const char* def;
        float keyed; // the level's regen_timeout; NaN keeps the def's
        bool regenerates;
        float after; // seconds after the animation's end
    };
    // The wait is the larger of the timeout and 2 s, but only for a finite timeout above 0: 0.5
    // waits 2 s and 3 waits 3 s, while -1, 0 and infinity leave the cocoon empty.
    const Case cases[] = {
        {"full", std::nanf(""), false, 0.0f},      // -1: never
        {"full", 0.0f, false, 0.0f},
        {"regen_half", std::nanf(""), true, 2.0f}, // 0.5 waits 2 s
        {"full", 3.0f, true, 3.0f},
        {"full", INFINITY, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.def) + " " + std::to_string(c.keyed));
        Cocoon* cocoon = Make(c.def);
        ASSERT_NE(cocoon, nullptr);
        // Set after the spawn, past the check on definition keys, so the infinite timeout really
        // gets to the code that chooses between empty and regenerating.
        if (!std::isnan(c.keyed)) cocoon->m_regenTimeout = c.keyed;
        cocoon->StartHarvest();
        cocoon->Harvest(0.0f);
        // Full progress does not end the drain; the state checked after 0.35 s is still
        // kCocoonBeingHarvested because the animation has 0.05 s left.
        cocoon->Harvest(1.0f);
        // The 0.4 s drain animation plays out first.
        Run(0.35f);
        EXPECT_EQ(cocoon->m_state, Cocoon::kCocoonBeingHarvested);
        Run(0.15f);
        // Called after the animation's end, with a confirmed harvest. It makes the cocoon look
        // drained but must not disturb the empty or regenerating state already chosen.
        cocoon->OnHarvested(nullptr, true);
        if (!c.regenerates) {
            EXPECT_EQ(cocoon->m_state, Cocoon::kCocoonEmpty);
            EXPECT_FALSE(cocoon->IsUpdating());
            // Twice the longest wait in the table, so a regeneration wrongly scheduled would have
            // shown by now.
            Run(6.0f);
            EXPECT_EQ(cocoon->m_state, Cocoon::kCocoonEmpty);
            EXPECT_FALSE(Usable(*cocoon));
            continue;
        }
        EXPECT_EQ(cocoon->m_state, Cocoon::kCocoonRegenerating);
        EXPECT_EQ(cocoon->m_currentActivity, ai::kActivityNoneId);
        // The two runs above add up to 0.5 s, so up to 0.1 s of the wait may already be over. For
        // a 2 s wait this stops at 1.9 s at the latest, and the 0.3 s below carries it past 2 s in
        // either case.
        Run(c.after - 0.2f);
        EXPECT_EQ(cocoon->m_state, Cocoon::kCocoonRegenerating);
        EXPECT_FALSE(Usable(*cocoon));
        Run(0.3f);
        ExpectReady(*cocoon);
    }
}

TEST_F(CocoonTest, AReadyCocoonAnimatesOnlyNearTheViewOrWhileDrawn) {
    const Camera* view = GetScene().GetViewCamera(0);
    ASSERT_NE(view, nullptr);
    const Vec3 eye = view->m_position;
    // The two cocoons differ only in their distance from the camera, 2 and 40, which lie clearly
    // on either side of the limit without fixing its value.
    Cocoon* near = Make("full", eye + Vec3{2.0f, 0.0f, 0.0f});
    Cocoon* far = Make("full", eye + Vec3{40.0f, 0.0f, 0.0f});
    ASSERT_TRUE(near && far);
    Run(0.2f);
    EXPECT_GT(near->GetCycle(), 0.0f);
    // Nothing is drawn in these frames, so the other reason to animate, having been drawn, does
    // not apply and distance alone decides.
    EXPECT_FLOAT_EQ(far->GetCycle(), 0.0f);
    // A harvest animates it wherever it is.
    far->StartHarvest();
    Run(0.1f);
    EXPECT_GT(far->GetCycle(), 0.0f);
}

TEST_F(CocoonTest, OnHarvestedFiresWithTheHarvesterAndEmptiesTheLook) {
    PlayerCharacter* player = Player(0, 0);
    Cocoon* cocoon = Make("full");
    ASSERT_TRUE(player && cocoon);
    // One action on the harvester: "!activator" is the player.
    BinaryBuffer actions;
    // The event has no setter used here, so its saved form is written by hand. The order is what
    // RestoreState reads: the number of actions, then for each the target, the input, a string,
    // the delay and an integer.
    ASSERT_TRUE(actions.WriteValue(int32_t(1)) && actions.WriteString("!activator") &&
                actions.WriteString("DisableDrawing") && actions.WriteString("") && actions.WriteValue(0.0f) &&
                actions.WriteValue(int32_t(-1)));
    actions.Rewind();
    ASSERT_TRUE(cocoon->m_onHarvestedEvent.RestoreState(actions));
    // OnHarvested only queues the action. With a delay of 0 it is carried out by the ProcessQueue
    // call below, and the player becoming hidden shows that the harvester was passed on as
    // activator.
    cocoon->OnHarvested(player, true);
    EXPECT_FALSE(Usable(*cocoon));
    EXPECT_EQ(Pin(*cocoon, Cocoon::kPinFull), 0u);
    ai::ActionEvent::ProcessQueue(0.0f);
    EXPECT_TRUE(Hidden(player));
}

// A guard cocoon whose harvest the puzzle did not confirm is ready again
// at once; a confirmed one, or one without a puzzle id, empties.
TEST_F(CocoonTest, AnUnconfirmedGuardHarvestLeavesTheCocoonReady) {
    struct Case {
        int32_t puzzleId;
        bool confirmed;
        bool ready;
    };
    // The rule needs both parts: a puzzle id that is not 0 and a missing confirmation. With id 0
    // there is no puzzle to wait for, so the unconfirmed harvest counts.
    const Case cases[] = {{4, false, true}, {4, true, false}, {0, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.puzzleId) + (c.confirmed ? " confirmed" : " not confirmed"));
        GuardCocoon* guard = Make<GuardCocoon>("guard");
        ASSERT_NE(guard, nullptr);
        guard->m_harvestPuzzleId = c.puzzleId;
        // Turns the definition's 5 s timeout into -1. Without it the drained guard would be
        // regenerating, not empty, and the assertion below would stop the test.
        guard->PostLoad();
        guard->StartHarvest();
        guard->Harvest(0.5f);
        Run(0.5f); // the drain animation is over: empty for good (never regenerates)
        ASSERT_EQ(guard->m_state, Cocoon::kCocoonEmpty);
        guard->OnHarvested(nullptr, c.confirmed);
        if (c.ready) {
            ExpectReady(*guard);
            // The empty state had stopped its updates, so becoming ready also has to start them
            // again, or the cocoon would stand there without animating or reacting.
            EXPECT_TRUE(guard->IsUpdating());
        } else {
            EXPECT_EQ(guard->m_state, Cocoon::kCocoonEmpty);
            EXPECT_FALSE(Usable(*guard));
            EXPECT_EQ(Pin(*guard, Cocoon::kPinFull), 0u);
        }
    }
}

TEST_F(CocoonTest, AGuardCocoonNeverRegeneratesAndNamesItsPuzzle) {
    GuardCocoon* guard = Make<GuardCocoon>("guard");
    GuardCocoon* reactor = Make<GuardCocoon>("reactor");
    ASSERT_TRUE(guard && reactor);
    // The definition's value is still in place after the spawn; PostLoad is the step that
    // overrides it.
    EXPECT_FLOAT_EQ(guard->m_regenTimeout, 5.0f);
    guard->m_harvestPuzzleId = 3;
    guard->PostLoad();
    EXPECT_FLOAT_EQ(guard->m_regenTimeout, -1.0f);
    EXPECT_EQ(guard->GetHarvestPuzzleId(), 3);
    EXPECT_EQ(guard->GetPuzzleType(), 1);
    EXPECT_EQ(reactor->GetPuzzleType(), 2);
    // The guard has an id and the reactor has not been through PostLoad yet, so neither has
    // logged. The search text has to match the logged wording letter for letter.
    EXPECT_EQ(ErrorsWith("not seted Puzzle Id"), 0);

    // Named before PostLoad because the message quotes the entity's name, which is how a level's
    // author finds the cocoon.
    reactor->m_name = "reactor_1";
    reactor->PostLoad();
    EXPECT_EQ(ErrorsWith("'reactor_1' not seted Puzzle Id"), 1);
}

TEST_F(CocoonTest, AChargeOrTimeoutThatIsNoNumberIsRefusedNamingTheDef) {
    Cocoon* bad = Make("regen_nan");
    Cocoon* inf = Make("regen_inf");
    ASSERT_TRUE(bad && inf);
    // A refused key leaves the member's default, -1 for the timeout and 0 for a charge. The other
    // keys of the same definition are still read, as the health charge of 3 below shows.
    EXPECT_FLOAT_EQ(bad->m_regenTimeout, -1.0f);
    EXPECT_FLOAT_EQ(bad->GetSoulCharge(), 0.0f);
    EXPECT_FLOAT_EQ(bad->GetHealthCharge(), 0.0f);
    EXPECT_FLOAT_EQ(inf->m_regenTimeout, -1.0f);
    EXPECT_FLOAT_EQ(inf->GetHealthCharge(), 3.0f);
    EXPECT_EQ(ErrorsWith("'regen_timeout' of EntityDef 'regen_nan'"), 1);
    EXPECT_EQ(ErrorsWith("'soul_charge' of EntityDef 'regen_nan'"), 1);
    EXPECT_EQ(ErrorsWith("'health_charge' of EntityDef 'regen_nan'"), 1);
    EXPECT_EQ(ErrorsWith("'regen_timeout' of EntityDef 'regen_inf'"), 1);
    // Three refusals from regen_nan and one from regen_inf. They are counted after SetUp, so the
    // keys are checked when an entity is spawned, not when the script is loaded.
    EXPECT_EQ(Errors(), 4u);
    // A refused charge yields nothing.
    bad->StartHarvest();
    // No player is in the world, so both levels count as 0 and no random raise can blur the
    // result; a valid charge would have given 1.
    EXPECT_EQ(bad->m_healthUnit + bad->m_energyUnit, 0);
    // The good one of the def stays good.
    EXPECT_FLOAT_EQ(Make("regen_half")->m_regenTimeout, 0.5f);
}

// A level's attributes replace the def's timeout; one left out loads as 1
// (the keyed floats' rule), a guard cocoon's post-load makes it -1.
TEST_F(CocoonTest, ALevelsAttributesSetTheTimeoutAndThePuzzle) {
    const std::string text =
        "<Scene><EntityContainer>"
        "<Entity Name='c_never' Def='regen_half' Pos='0 0 0' regen_timeout='-1'/>"
        "<Entity Name='c_slow' Def='full' Pos='1 0 0' regen_timeout='12.5'/>"
        "<Entity Name='c_plain' Def='regen_half' Pos='2 0 0'/>"
        "<Entity Name='g_puzzle' Def='guard' Pos='3 0 0' puzzle_id='7' regen_timeout='4'/>"
        "</EntityContainer></Scene>";
    xml::Document document;
    ASSERT_TRUE(document.LoadFromMemory(text.c_str(), text.size()));
    ASSERT_TRUE(m_container->LoadScene(document.Root().child("Scene").child("EntityContainer")));
    // The def of c_never says 0.5 and that of c_slow leaves the default -1, so both attributes are
    // seen to win. c_plain has no attribute and gets 1, not the 0.5 of its definition.
    const std::pair<const char*, float> timeouts[] = {{"c_never", -1.0f}, {"c_slow", 12.5f}, {"c_plain", 1.0f}};
    for (const auto& [name, timeout] : timeouts) {
        const Cocoon* cocoon = Cocoon::Cast(m_container->FindEntityByName(name));
        ASSERT_NE(cocoon, nullptr) << name;
        EXPECT_FLOAT_EQ(cocoon->m_regenTimeout, timeout) << name;
        EXPECT_TRUE(Usable(*cocoon)) << name;
    }
    GuardCocoon* guard = GuardCocoon::Cast(m_container->FindEntityByName("g_puzzle"));
    ASSERT_NE(guard, nullptr);
    EXPECT_EQ(guard->GetHarvestPuzzleId(), 7);
    EXPECT_TRUE(guard->PostLoad());
    EXPECT_FLOAT_EQ(guard->m_regenTimeout, -1.0f);
    // Also shows that a guard with a puzzle id passes PostLoad without the missing id message.
    EXPECT_EQ(Errors(), 0u);
}

TEST_F(CocoonTest, TheHighlightFollowsTheLevel) {
    Cocoon* cocoon = Make("full");
    ASSERT_NE(cocoon, nullptr);
    // The pin is on from level 2 upwards. Levels 0 and 1 each follow a level that set it, so they
    // show that it is cleared again and not merely left alone.
    const std::pair<int32_t, uint32_t> levels[] = {{2, 1u}, {0, 0u}, {3, 1u}, {1, 0u}, {-4, 0u}};
    for (const auto& [level, pin] : levels) {
        cocoon->SetHighlight(level);
        EXPECT_EQ(Pin(*cocoon, Cocoon::kPinHighlight), pin) << level;
    }
}

TEST_F(CocoonTest, ACocoonLeaningPast45DegreesIsTiltedAndDrawsItsTilt) {
    // DrawDebugShape writes into the command buffers, so they must exist before the first call;
    // they are released again at the end of the test.
    ASSERT_TRUE(rend::AllocCommandBuffers());
    Cocoon* cocoon = Make("full");
    ASSERT_NE(cocoon, nullptr);
    // 44 and 46 enclose the limit. The sign of the angle makes no difference, as -60 shows, and a
    // cocoon on its head at 180 counts as tilted too.
    const std::pair<float, bool> cases[] = {{0.0f, false}, {40.0f, false}, {44.0f, false}, {46.0f, true},
                                            {90.0f, true}, {180.0f, true},  {-60.0f, true}};
    for (const auto& [degrees, tilted] : cases) {
        SCOPED_TRACE(degrees);
        cocoon->SetRot(Quat::FromAxisAngle(Vec3{1.0f, 0.0f, 0.0f}, degrees * 3.14159265f / 180.0f));
        EXPECT_EQ(cocoon->IsTilted(), tilted);
        rend::ResetDebugPoints();
        const rend::CommandStreamStats before = rend::GetCommandStreamStats();
        cocoon->DrawDebugShape(true, 0, 0.0f, 0x80);
        const rend::CommandStreamStats after = rend::GetCommandStreamStats();
        std::vector<uint32_t> colours;
        // Looks only at commands written between the two snapshots, so earlier cases in the same
        // buffer do not count, and commands other than lines are passed over.
        for (uint32_t i = before.writeCount; i < after.writeCount; ++i)
            if (after.writeCommands[i].opcode == rend::kDebugOpLine)
                colours.push_back(uint32_t(after.writeCommands[i].p2));
        // A tilted cocoon draws three red lines. The top byte of the colour is the 0x80 handed to
        // DrawDebugShape, and the remaining FF0000 is the red.
        EXPECT_EQ(colours, tilted ? std::vector<uint32_t>(3, 0x80FF0000u) : std::vector<uint32_t>{});
    }
    rend::ReleaseCommandBuffers();
}

TEST_F(CocoonTest, TheSavedMembersComeBackAndDamagedOnesAreRefused) {
    Cocoon* cocoon = Spawn<Cocoon>("full", nullptr);
    ASSERT_NE(cocoon, nullptr);
    cocoon->m_state = Cocoon::kCocoonRegenerating;
    cocoon->m_healthUnit = 3;
    cocoon->m_energyUnit = 4;
    cocoon->m_geneUnit = 5;
    cocoon->m_regenTimeout = 7.5f;
    BinaryBuffer image;
    ASSERT_TRUE(cocoon->SaveState(image));

    image.Rewind();
    // Never spawned from a definition, so each value checked below can only have come from the
    // image.
    Cocoon restored;
    ASSERT_TRUE(restored.RestoreState(image));
    EXPECT_EQ(restored.m_state, Cocoon::kCocoonRegenerating);
    EXPECT_EQ(restored.m_healthUnit, 3);
    EXPECT_EQ(restored.m_energyUnit, 4);
    EXPECT_EQ(restored.m_geneUnit, 5);
    EXPECT_FLOAT_EQ(restored.m_regenTimeout, 7.5f);

    // A state out of range and a negative count become 0.
    const std::pair<int32_t, int32_t> damaged[] = {{9, 2}, {-1, 2}, {2, -6}};
    for (const auto& [state, genes] : damaged) {
        SCOPED_TRACE(std::to_string(state) + " " + std::to_string(genes));
        cocoon->m_state = state;
        cocoon->m_geneUnit = genes;
        BinaryBuffer bad;
        ASSERT_TRUE(cocoon->SaveState(bad));
        bad.Rewind();
        Cocoon again;
        // A false result reports the damage, yet the members have already been brought into range,
        // so a caller that carries on still holds a valid state.
        EXPECT_FALSE(again.RestoreState(bad));
        EXPECT_EQ(again.m_state, state >= 0 && state <= 4 ? state : 0);
        EXPECT_EQ(again.m_geneUnit, std::max(genes, 0));
    }

    GuardCocoon* guard = Spawn<GuardCocoon>("guard", nullptr);
    ASSERT_NE(guard, nullptr);
    // The guard adds its puzzle id to what the base class saves; both directions have to stay in
    // step for the image to be read correctly.
    guard->m_harvestPuzzleId = 12;
    BinaryBuffer guardImage;
    ASSERT_TRUE(guard->SaveState(guardImage));
    guardImage.Rewind();
    GuardCocoon guardRestored;
    ASSERT_TRUE(guardRestored.RestoreState(guardImage));
    EXPECT_EQ(guardRestored.m_harvestPuzzleId, 12);
}

TEST_F(CocoonTest, TheScriptMethodsAnswerTheCocoonsIntegers) {
    GuardCocoon* guard = Make<GuardCocoon>("reactor");
    ASSERT_NE(guard, nullptr);
    guard->m_harvestPuzzleId = 6;
    guard->m_healthUnit = 1;
    guard->m_energyUnit = 2;
    guard->m_geneUnit = 3;
    struct Case {
        const char* name;
        int32_t answer;
    };
    const Case cases[] = {{"GetHarvestPuzzleId", 6}, {"GetHealthUnits", 1}, {"GetEnergyUnits", 2},
                          {"GetGeneUnits", 3},       {"GetPuzzleType", 2}};
    const ScriptExportEntry* exports = GuardCocoon::ClassRecord().m_exports;
    ASSERT_NE(exports, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptMethodFn method = nullptr;
        // The export table has no count and ends at an entry with a null name. All five names must
        // be reachable from the guard's own record.
        for (const ScriptExportEntry* e = exports; e->name != nullptr; ++e)
            if (std::strcmp(e->name, c.name) == 0) method = e->function;
        ASSERT_NE(method, nullptr);
        // A new call for each method, so the list holds that method's answer and nothing from the
        // one before.
        CocoonFakeCall call;
        call.object = guard;
        // The method returns 1 alongside the single integer it pushed.
        EXPECT_EQ(method(call), 1);
        EXPECT_EQ(call.pushed, std::vector<int32_t>{c.answer});
    }
}

} // namespace
} // namespace kyv::game
