// The player-state entities over a real on-foot player: the single
// EnvPlayerState and its outputs, the ability inputs with their bits,
// events and extra steps, switching every ability off, killing the player,
// and LogicChangePlayer's checks and the replacement.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "CreatureTestWorld.h"
#include "core/BinaryBuffer.h"
#include "core/Kernel.h"
#include "core/Timer.h"
#include "core/Xml.h"
#include "creatures/creatures/PlayerStateEntities.h"
#include "creatures/player/PlayerCharacter.h"
#include "world/entity/ActionEvent.h"
#include "world/entity/Variant.h"

namespace kyv::game {
namespace {

// Both player rows share one class, so a replaced player is told apart by its def name. The relay
// row supplies the markers that Watch spawns.
constexpr const char* kPlayerStateDefs =
    "Def = {"
    " player = { class = 'PlayerCharacter', health = 100 },"
    " player_alt = { class = 'PlayerCharacter', health = 200 },"
    " relay = { class = 'LogicRelay' },"
    " env = { class = 'EnvPlayerState' },"
    " change = { class = 'LogicChangePlayer' },"
    "}";

// Keeps the events it hears: (id, first parameter, second parameter).
class PlayerStateEvents : public KernelModule {
public:
    bool HandleEvent(const KernelEvent& event) override {
        // The parameters are narrowed to int32_t so that a whole event can be compared with a
        // braced list of three numbers.
        heard.push_back({event.id, int32_t(event.param1), int32_t(event.param2)});
        return true;
    }
    std::vector<std::vector<int32_t>> heard;
};

// Adds three things to the creature world: ground to stand on, the action queue that entity
// outputs go through, and a kernel module that records the player events. Outputs and kernel
// events are both delayed, so tests must process the queue or call Heard before they check
// results.
class PlayerStateEntitiesTest : public test::CreatureWorldTest {
protected:
    const char* DefsScript() const override { return kPlayerStateDefs; }
    void SetUp() override {
        test::CreatureWorldTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NE(test::AddStaticGround(0.0f), nullptr);
        ASSERT_TRUE(ai::ActionEvent::InitQueue());
        // Taken after the base SetUp, so the errors logged while loading the defs are left out of
        // what Errors reports.
        m_setupErrors = m_log->Texts(LOG_ERROR).size();
        // The kernel is shared by the tests of this process: it is created only when there is
        // none, and TearDown leaves it in place.
        if (GetKernel() == nullptr) CreateKernel();
        m_kernel = GetKernel();
        ASSERT_NE(m_kernel, nullptr);
        m_kernel->Dispatch(); // nothing of earlier tests left queued
        // The kernel gets the address of a fixture member, so TearDown has to remove the module
        // before the fixture is destroyed.
        m_slot = m_kernel->AddModule(&m_events);
        ASSERT_GE(m_slot, 0);
        // The exact lists compared against Heard rely on this short subscription; an event id
        // added here could appear in them.
        for (int32_t id : {kEventPlayerAbility, kEventPlayerRageStopped, kEventPlayerDied})
            ASSERT_TRUE(m_kernel->Subscribe(m_slot, id));
    }
    void TearDown() override {
        // Still null when SetUp stopped early, in which case no module was added.
        if (m_kernel != nullptr) {
            // Delivers what is still queued while the module is registered, so that the next test
            // does not inherit it.
            m_kernel->Dispatch();
            m_kernel->RemoveModule(m_slot);
        }
        // Pending actions are dropped before the world goes, so none is left for entities of a
        // finished test.
        ai::ActionEvent::ClearQueue();
        test::CreatureWorldTest::TearDown();
    }

    PlayerCharacter* Player(const char* def = "player") {
        auto* player = Spawn<PlayerCharacter>(def, "Player");
        // Whatever spawning put on the state thread is dropped, so the player's condition comes
        // from the fields a test sets and the inputs it fires.
        if (player != nullptr) player->m_stateThread.Clear();
        return player;
    }
    // The events heard since the last call.
    std::vector<std::vector<int32_t>> Heard() {
        // Posted events wait in the kernel until Dispatch. The exchange empties the record as
        // well, so a call whose result is ignored serves to discard earlier events.
        m_kernel->Dispatch();
        return std::exchange(m_events.heard, {});
    }
    static bool Fire(ai::BaseEntity& entity, const char* input) {
        // The result tells whether the entity took the input, not whether it had any effect: with
        // no player in the world the inputs still return true.
        return entity.AcceptEvent(input, nullptr, nullptr, ai::Variant());
    }
    // A relay that the output's one action hides.
    ai::BaseEntity* Watch(ai::ActionList& output, const char* name) {
        ai::BaseEntity* marker = Spawn("relay", name);
        // The output is filled by restoring it from a hand-written saved list: the count 1, then
        // the action's fields, starting with the target's name and the input to fire. The order
        // must match what RestoreState reads. The action finds the marker by name, so each marker
        // in a test needs its own.
        BinaryBuffer actions;
        EXPECT_TRUE(actions.WriteValue(int32_t(1)) && actions.WriteString(name) &&
                    actions.WriteString("DisableDrawing") && actions.WriteString("") && actions.WriteValue(0.0f) &&
                    actions.WriteValue(int32_t(-1)));
        // Writing leaves the position at the end of the buffer; the restore has to read from the
        // start.
        actions.Rewind();
        EXPECT_TRUE(output.RestoreState(actions));
        return marker;
    }
    size_t m_setupErrors = 0;
    // The DisableDrawing action sets this flag on the marker, which makes it the visible sign that
    // an output fired and was processed.
    static bool Hidden(const ai::BaseEntity* entity) { return (entity->m_flags & ai::kEntityHidden) != 0; }
    // The ERROR lines since the fixture was set up (loading the test's
    // defs logs its own).
    size_t Errors() const { return m_log->Texts(LOG_ERROR).size() - m_setupErrors; }
    // Searches the whole log, including lines from setup, and never resets. A message expected
    // once therefore still counts 1 later in the same test, as long as it was not logged again.
    int32_t ErrorsWith(const std::string& text) const {
        int32_t count = 0;
        for (const std::string& line : m_log->Texts(LOG_ERROR))
            if (line.find(text) != std::string::npos) ++count;
        return count;
    }

    Kernel* m_kernel = nullptr;
    PlayerStateEvents m_events;
    int32_t m_slot = -1;
};

TEST_F(PlayerStateEntitiesTest, ASecondEnvPlayerStateIsLoggedAndRemovedAndTheFirstKeepsFiring) {
    auto* first = Spawn<EnvPlayerState>("env", "state_a");
    auto* second = Spawn<EnvPlayerState>("env", "state_b");
    ASSERT_TRUE(first && second);
    // The entity spawned first holds the single place; the later one only logs and is marked
    // removed.
    EXPECT_EQ(EnvPlayerState::Get(), first);
    EXPECT_FALSE(first->IsRemoved());
    EXPECT_TRUE(second->IsRemoved());
    EXPECT_EQ(ErrorsWith("EnvPlayerState: Only single entity of this class is allowed (entity 'state_b' ignored)"), 1);
    EXPECT_EQ(Errors(), 1u);

    struct Output {
        // A pointer to member pairs each output list with the static function that should fire it,
        // so one loop can check the same list on both entities.
        ai::ActionList EnvPlayerState::*list;
        void (*fire)(ai::BaseEntity*, ai::BaseEntity*);
    };
    const Output outputs[] = {
        {&EnvPlayerState::m_onPlayerPain, &EnvPlayerState::FireOnPain},
        {&EnvPlayerState::m_onPlayerKilled, &EnvPlayerState::FireOnKilled},
        {&EnvPlayerState::m_onActivateAlienView, &EnvPlayerState::FireOnActivateAlienView},
        {&EnvPlayerState::m_onDeactivateAlienView, &EnvPlayerState::FireOnDeactivateAlienView},
    };
    int32_t n = 0;
    for (const Output& o : outputs) {
        SCOPED_TRACE(n);
        const std::string name = "out_" + std::to_string(n++);
        ai::BaseEntity* fromFirst = Watch(first->*o.list, (name + "_a").c_str());
        // The refused entity is marked removed but not yet flushed, so its list can still be
        // filled to show that it stays silent.
        ai::BaseEntity* fromSecond = Watch(second->*o.list, (name + "_b").c_str());
        o.fire(nullptr, nullptr);
        // Firing only queues the action. A step of zero time is enough because the action was
        // written with a delay of 0.
        ai::ActionEvent::ProcessQueue(0.0f);
        EXPECT_TRUE(Hidden(fromFirst));
        EXPECT_FALSE(Hidden(fromSecond));
    }

    // Once the single instance is gone, the outputs go nowhere; a new one
    // takes its place.
    m_container->FlushDeletions();
    m_container->FlushDeletions();
    // Removal takes effect in stages, so the deletions are flushed before Get is expected to
    // return null.
    first->Remove();
    m_container->FlushDeletions();
    m_container->FlushDeletions();
    EXPECT_EQ(EnvPlayerState::Get(), nullptr);
    // The static function has to cope with there being no instance, since callers do not check
    // first.
    EnvPlayerState::FireOnPain(nullptr, nullptr);
    auto* third = Spawn<EnvPlayerState>("env", "state_c");
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(EnvPlayerState::Get(), third);
    EXPECT_FALSE(third->IsRemoved());
}

TEST_F(PlayerStateEntitiesTest, ALevelWithTwoEnvPlayerStatesLoadsWithTheFirstAlone) {
    const std::string text =
        "<Scene><EntityContainer>"
        "<Entity Name='state_1' Def='env' Pos='0 0 0'/>"
        "<Entity Name='state_2' Def='env' Pos='1 0 0'/>"
        "<Entity Name='swap' Def='change' Pos='2 0 0' new_player_def='player_alt'/>"
        "</EntityContainer></Scene>";
    xml::Document document;
    ASSERT_TRUE(document.LoadFromMemory(text.c_str(), text.size()));
    // The same rule is checked through scene loading, where the entities come from XML instead of
    // Spawn.
    ASSERT_TRUE(m_container->LoadScene(document.Root().child("Scene").child("EntityContainer")));
    ai::BaseEntity* first = m_container->FindEntityByName("state_1");
    ai::BaseEntity* second = m_container->FindEntityByName("state_2");
    auto* swap = LogicChangePlayer::Cast(m_container->FindEntityByName("swap"));
    ASSERT_TRUE(first && swap);
    EXPECT_EQ(EnvPlayerState::Get(), first);
    // Loading may already have deleted the refused entity or only marked it, and both are
    // accepted.
    EXPECT_TRUE(second == nullptr || second->IsRemoved());
    EXPECT_EQ(ErrorsWith("(entity 'state_2' ignored)"), 1);
    // The XML attribute ends up in the field, and PostLoad then accepts it because player_alt is
    // among the defs.
    EXPECT_EQ(swap->m_newPlayerDef, "player_alt");
    EXPECT_TRUE(swap->PostLoad());
    // The one error belongs to state_2, so the player change entity logged nothing.
    EXPECT_EQ(Errors(), 1u);
}

// Each ability input sets or clears its bit once and posts 50026 once.
TEST_F(PlayerStateEntitiesTest, TheAbilityInputsChangeTheirBitAndPostOneEventEach) {
    auto* env = Spawn<EnvPlayerState>("env", "state");
    PlayerCharacter* player = Player();
    ASSERT_TRUE(env && player);
    struct Case {
        const char* ability;
        int32_t id;
    };
    // The ids are bit positions and deliberately not in rising order. Enabling down the list takes
    // the mask through 8, 9, 13, 15, 31, 63 and 127, so a wrong bit shows at the step where it
    // happens.
    const Case cases[] = {{"Shield", 3},      {"Harvest", 0},           {"AlienView", 2},
                          {"RageMode", 1},    {"SwarmIsolate", 4},      {"AbilityEvolution", 5},
                          {"AbilityTransformation", 6}};
    player->m_alowedAbilities = 0;
    // Discards whatever the spawns posted, so the first comparison sees only the input's own
    // event.
    Heard();
    int32_t expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ability);
        const std::string enable = std::string("Enable") + c.ability;
        const std::string disable = std::string("Disable") + c.ability;
        ASSERT_TRUE(Fire(*env, enable.c_str()));
        ASSERT_TRUE(Fire(*env, enable.c_str())); // already allowed: nothing
        expected |= 1 << c.id;
        EXPECT_EQ(player->m_alowedAbilities, expected);
        // The last number is the new state, 1 for allowed and 0 for forbidden. The list must match
        // exactly, so an event from the repeated input would fail here.
        EXPECT_EQ(Heard(), (std::vector<std::vector<int32_t>>{{kEventPlayerAbility, c.id, 1}}));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ability);
        const std::string disable = std::string("Disable") + c.ability;
        ASSERT_TRUE(Fire(*env, disable.c_str()));
        ASSERT_TRUE(Fire(*env, disable.c_str()));
        // Clears one bit and keeps the others: forbidding Shield takes 127 to 119.
        expected &= ~(1 << c.id);
        EXPECT_EQ(player->m_alowedAbilities, expected);
        EXPECT_EQ(Heard(), (std::vector<std::vector<int32_t>>{{kEventPlayerAbility, c.id, 0}}));
    }
}

TEST_F(PlayerStateEntitiesTest, InputsWithoutAPlayerDoNothing) {
    auto* env = Spawn<EnvPlayerState>("env", "state");
    auto* change = Spawn<LogicChangePlayer>("change", "change");
    ASSERT_TRUE(env && change);
    Heard();
    // Each input is still recognised and returns true, but it posts no event and logs no error.
    for (const char* input : {"EnableShield", "DisableShield", "EnableHarvest", "EnableAlienView",
                              "DisableAlienView", "EnableRageMode", "DisableRageMode", "EnableSwarmIsolate",
                              "EnableAbilityEvolution", "EnableAbilityTransformation", "ToggleOffAbilities",
                              "Die"})
        EXPECT_TRUE(Fire(*env, input)) << input;
    EXPECT_TRUE(Heard().empty());
    EXPECT_EQ(PlayerCharacter::GetCurrent(), nullptr);
    EXPECT_EQ(Errors(), 0u);
}

TEST_F(PlayerStateEntitiesTest, ForbiddingARunningAbilitySwitchesItOff) {
    auto* env = Spawn<EnvPlayerState>("env", "state");
    PlayerCharacter* player = Player();
    ASSERT_TRUE(env && player);
    ai::BaseEntity* deactivated = Watch(env->m_onDeactivateAlienView, "view_off");
    player->m_alowedAbilities = 0x7F;
    // Three abilities are put in their running state directly, without going through the steps
    // that normally start them.
    player->m_wantBlocking = true;
    player->m_alienView = true;
    player->rageMode = true;
    Heard();

    ASSERT_TRUE(Fire(*env, "DisableShield"));
    EXPECT_FALSE(player->m_wantBlocking);
    ASSERT_TRUE(Fire(*env, "DisableAlienView"));
    EXPECT_FALSE(player->m_alienView);
    // The alien view was switched off through the normal path, so the level's output for it must
    // have fired too.
    ai::ActionEvent::ProcessQueue(0.0f);
    EXPECT_TRUE(Hidden(deactivated));
    ASSERT_TRUE(Fire(*env, "DisableRageMode"));
    EXPECT_FALSE(player->rageMode);
    // The order matters: stopping the rage posts its own event before the one for the changed bit.
    // Shield and alien view post only the bit's event.
    EXPECT_EQ(Heard(), (std::vector<std::vector<int32_t>>{{kEventPlayerAbility, 3, 0},
                                                           {kEventPlayerAbility, 2, 0},
                                                           {kEventPlayerRageStopped, 0, 0},
                                                           {kEventPlayerAbility, 1, 0}}));

    // Forbidding what does not run changes only the bit.
    ai::BaseEntity* again = Watch(env->m_onDeactivateAlienView, "view_off_again");
    // The bits are allowed again while the abilities stay off, so the inputs have a bit to clear
    // but nothing to stop. Neither the output nor the rage event may come a second time.
    player->m_alowedAbilities = 0x7F;
    ASSERT_TRUE(Fire(*env, "DisableAlienView"));
    ASSERT_TRUE(Fire(*env, "DisableRageMode"));
    ai::ActionEvent::ProcessQueue(0.0f);
    EXPECT_FALSE(Hidden(again));
    EXPECT_EQ(Heard(), (std::vector<std::vector<int32_t>>{{kEventPlayerAbility, 2, 0}, {kEventPlayerAbility, 1, 0}}));
}

TEST_F(PlayerStateEntitiesTest, ToggleOffAbilitiesAndDieReachTheLivingPlayer) {
    auto* env = Spawn<EnvPlayerState>("env", "state");
    PlayerCharacter* player = Player();
    ASSERT_TRUE(env && player);
    player->m_alowedAbilities = 0x7F;
    player->rageMode = true;
    player->m_alienView = true;
    player->m_doSwarmIsolate = true;
    Heard();
    // Ends what is running but takes no permission away, unlike the Disable inputs.
    ASSERT_TRUE(Fire(*env, "ToggleOffAbilities"));
    EXPECT_FALSE(player->rageMode);
    EXPECT_FALSE(player->m_alienView);
    EXPECT_FALSE(player->m_doSwarmIsolate);
    EXPECT_EQ(player->m_alowedAbilities, 0x7F); // still allowed

    ASSERT_TRUE(Fire(*env, "Die"));
    EXPECT_TRUE(player->IsDead());
    // A dead player dies no second time.
    ASSERT_TRUE(Fire(*env, "Die"));
    int32_t deaths = 0;
    // Switching the abilities off can leave other events in the record, so only the death events
    // are counted.
    for (const std::vector<int32_t>& e : Heard()) deaths += e[0] == kEventPlayerDied ? 1 : 0;
    EXPECT_EQ(deaths, 1);
}

TEST_F(PlayerStateEntitiesTest, PostLoadRefusesAMissingOrWrongPlayerDef) {
    struct Case {
        const char* name;
        const char* def;
        bool loaded;
        const char* error;
    };
    // An empty def and an unknown one are refused with different messages, and each message
    // carries the entity's name, so every line is expected exactly once.
    const Case cases[] = {
        {"c_empty", "", false, "'c_empty': No player def specified"},
        {"c_wrong", "no_such_def", false, "'c_wrong': Wrong player def specified"},
        {"c_good", "player_alt", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* change = Spawn<LogicChangePlayer>("change", c.name);
        ASSERT_NE(change, nullptr);
        ASSERT_TRUE(change->SetProperty("new_player_def", c.def));
        EXPECT_EQ(change->m_newPlayerDef, c.def);
        // Errors add up over the cases, so each one is measured against the count just before its
        // PostLoad.
        const size_t before = Errors();
        EXPECT_EQ(change->PostLoad(), c.loaded);
        EXPECT_EQ(Errors(), before + (c.error != nullptr ? 1u : 0u));
        if (c.error != nullptr) {
            EXPECT_EQ(ErrorsWith(c.error), 1);
        }
    }
}

TEST_F(PlayerStateEntitiesTest, ChangePlayerRefusesWithoutALivingPlayerOrADefElseReplaces) {
    auto* change = Spawn<LogicChangePlayer>("change", "change");
    // Left without a def on purpose, to reach the refusal that comes after a living player has
    // been found.
    auto* bare = Spawn<LogicChangePlayer>("change", "bare");
    ASSERT_TRUE(change && bare);
    change->m_newPlayerDef = "player_alt";

    // No player has been spawned yet. The input is accepted all the same, and the refusal shows
    // only in the log.
    ASSERT_TRUE(Fire(*change, "ChangePlayer"));
    EXPECT_EQ(ErrorsWith("No player found, ReplacePlayer disabled"), 1);

    PlayerCharacter* player = Player();
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(Fire(*bare, "ChangePlayer"));
    EXPECT_EQ(ErrorsWith("Player def for replace not specified"), 1);
    EXPECT_EQ(PlayerCharacter::GetCurrent(), player);

    // A dead player only logs.
    player->m_flags = uint8_t(player->m_flags | ai::kEntityDead);
    ASSERT_TRUE(Fire(*change, "ChangePlayer"));
    EXPECT_EQ(ErrorsWith("Player is dead, ReplacePlayer disabled"), 1);
    EXPECT_EQ(PlayerCharacter::GetCurrent(), player);
    // The refusal comes before anything is replaced, so no replaced player is recorded either.
    EXPECT_EQ(PlayerCharacter::GetReplaced(), nullptr);

    // Living player and valid def together: all three checks now pass.
    player->m_flags = uint8_t(player->m_flags & ~ai::kEntityDead);
    ASSERT_TRUE(Fire(*change, "ChangePlayer"));
    PlayerCharacter* now = PlayerCharacter::GetCurrent();
    ASSERT_NE(now, nullptr);
    // A different object must be current, and its def name shows that it was built from the
    // requested row.
    EXPECT_NE(now, player);
    ASSERT_NE(now->GetDefName(), nullptr);
    EXPECT_STREQ(now->GetDefName(), "player_alt");
    // The replacement itself logs none of the refusals.
    for (const char* refusal : {"No player found", "Player def for replace", "Player is dead"})
        EXPECT_EQ(ErrorsWith(refusal), 1) << refusal;
}

} // namespace
} // namespace kyv::game
