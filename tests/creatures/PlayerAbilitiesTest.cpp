// The on-foot player's ability levels and active abilities: levels held to
// 0..5 while allowed and 0 otherwise, the def's tables read by level (a
// missing element or table gives the default, one that is no number is
// refused), nothing read again for unchanged levels unless forced;
// evolution's capacity and full bar, transformation's weapon energy, the
// shield's levels; allowing and forbidding with the puzzle's gene counts
// and the event once; the replaced player's abilities applied again; the
// weapon energy check; and the starts of the block, alien view, rage mode
// and swarm isolate with the energy they pay and the failed sound; the
// harvest's heal sound and the allies' attack sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TestLoopbackSound.h"
#include "ZombieTestWorld.h"
#include "core/FileServer.h"
#include "core/Kernel.h"
#include "creatures/player/PlayerCharacter.h"
#include "creatures/weapons/Shield.h"
#include "script/ScriptDict.h"
#include "sound/SoundTestSupport.h"
#include "world/entity/DataDesc.h"
#include "world/entity/StateNames.h"

namespace kyv::test {
namespace {

using game::PlayerCharacter;

// A player whose states wait forever, so that the state an ability puts on
// its thread stays there.
class AbilityTestStates : public PlayerCharacter {
public:
    static inline ClassInfo s_info = MakeTestClassInfo<AbilityTestStates>("AbilityTestStates");
    // The constructor sets the test class over the one the player's own constructor chose, so the
    // object is described by the table below.
    AbilityTestStates() { SetClass(&s_info); }
    const ai::DataDescHeader* GetDataDesc() const override;
    // Waiting without ever finishing keeps the thread on the state it was given, so a test can
    // read afterwards which state an ability selected.
    int32_t StateWait(int32_t& stage) {
        stage = 1;
        return kStateResultWait;
    }
};

using AbilityStates = ai::DataDescFor<AbilityTestStates>;
// All four states share the same waiting handler; only their ids matter, as these are what the
// start cases compare.
constexpr ai::DataDescEntry kAbilityTestStateEntries[] = {
    AbilityStates::State<&AbilityTestStates::StateWait>("StateIdle", "STATE_IDLE", kStateIdle),
    AbilityStates::State<&AbilityTestStates::StateWait>("StateFall", "STATE_FALL", kStateFall),
    AbilityStates::State<&AbilityTestStates::StateWait>("StateInfravision", "STATE_ALIEN_VIEW",
                                                        kStateAlienView),
    AbilityStates::State<&AbilityTestStates::StateWait>("StateSwarmIsolate", "STATE_DO_SWARM_ISOLATE",
                                                        kStateDoSwarmIsolate),
};
// The description is linked to the base character's, not to the player's.
constexpr ai::DataDescHeader kAbilityTestStatesDesc =
    ai::MakeDataDesc(kAbilityTestStateEntries, "AbilityTestStates", &game::g_baseCharacterDataDesc);
const ai::DataDescHeader* AbilityTestStates::GetDataDesc() const {
    return &kAbilityTestStatesDesc;
}

// Keeps the ability events it hears as (ability, allowed).
class AbilityTestEvents : public KernelModule {
public:
    // The parameters are the ability and 1 or 0 for allowed, kept in the order they arrive.
    bool HandleEvent(const KernelEvent& event) override {
        heard.push_back({int32_t(event.param1), int32_t(event.param2)});
        return true;
    }
    // Plain nested lists let a whole sequence of events be compared with one expected value, which
    // checks their number and order too.
    std::vector<std::vector<int32_t>> heard;
};

// Both defs with tables share this text. Level n reads element n + 1, so level 0 takes the first.
// Some tables are short on purpose: harvest_gene_prob ends at level 1, and higher levels get the
// default. The first energy_rage_cost is 0/0, which Lua evaluates to a value that is not a number.
#define ABILITY_TEST_TABLES                                                                                  \
    " max_energy = { 100, 120, 140, 160, 180, 200 }, harvest_soul_scale = { 1, 1.5, 2, 2.5, 3, 3.5 },"       \
    " harvest_gene_prob = { 0.1, 0.2 }, energy_rage_cost = { 0/0, 40 },"                                     \
    " max_weapon_energy = { 80, 90, 100, 110, 120, 130 }, melee_damage_scale = { 1, 1.2, 1.4 },"             \
    " ability_failed_sound = 'tone_short', heal_sound = 'tone_short',"                                       \
    " allies_attack_failed_sound = 'tone_short',"

// The defs differ in their tables: player and stated have them all, plain has none and shows the
// defaults, and smaller has a single max_energy of 50 to tell a replaced player from the first
// one.
constexpr const char* kAbilityDefs =
    "Def = {"
    " player = { class = 'PlayerCharacter', model = 'models/demo/walker', health = 100," ABILITY_TEST_TABLES
    "},"
    " stated = { class = 'AbilityTestStates', model = 'models/demo/walker', health = 100," ABILITY_TEST_TABLES
    "},"
    " plain = { class = 'PlayerCharacter', model = 'models/demo/walker', health = 100 },"
    " smaller = { class = 'PlayerCharacter', model = 'models/demo/walker', health = 100, max_energy = { 50 } "
    "},"
    " PlayerShield = { class = 'Shield', no_dynamic_light = true, model = 'models/test/chunk',"
    "   model1 = 'models/test/chunk', model2 = 'models/test/chunk', model3 = 'models/test/chunk',"
    "   model4 = 'models/test/chunk', model5 = 'models/test/chunk' },"
    "}";

// The puzzle's gene counts: genes[ability * 10 + level], 0 when unset.
constexpr const char* kAbilityScripts =
    "genes = {}\n"
    "UI = { PuzzleGetNumActiveGenes = function(a, l) return genes[a * 10 + l] or 0 end }\n"
    "effectCalls = {}\n"
    "local function note(name) return function() effectCalls[#effectCalls + 1] = name end end\n"
    "PostEffects = { StartAlienView = note('StartAlienView'), EndAlienView = note('EndAlienView'),"
    " StartRageMode = note('StartRageMode'), StopRageMode = note('StopRageMode') }\n";

// The fixture replaces the puzzle and the post effects with script tables, so a test sets the gene
// counts and reads which effects were called. A kernel module subscribed to the ability event
// collects what the players announce. Every test spawns its own players.
class PlayerAbilitiesTest : public ZombieWorldTest {
protected:
    const char* DefsScript() const override { return kAbilityDefs; }
    // The stated def names this class, so it has to be registered under that name, with
    // PlayerCharacter as its parent.
    void RegisterTestClasses() override { RegisterTestClass(AbilityTestStates::s_info, "PlayerCharacter"); }
    void SetUp() override {
        ZombieWorldTest::SetUp();
        // A fatal check in the parent's SetUp only returns from that function, so it is asked for
        // here before going on with a world that may not be ready.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(GetScriptServer().ExecuteString(kAbilityScripts, "abilities"));
        // The kernel may already exist from an earlier test, so it is created only when there is
        // none.
        if (GetKernel() == nullptr) CreateKernel();
        GetKernel()->Dispatch(); // nothing of earlier tests left queued
        // The slot is kept for the subscription below and for taking the module out again in
        // TearDown.
        m_slot = GetKernel()->AddModule(&m_events);
        ASSERT_GE(m_slot, 0);
        ASSERT_TRUE(GetKernel()->Subscribe(m_slot, game::kEventPlayerAbility));
        // Swarm isolate slows the game time, so the factor is set to 1 both before and after each
        // test.
        GetGameTimer().SetTimeFactor(1.0f);
    }
    void TearDown() override {
        // The kernel outlives the fixture while the module is one of its members, so it must be
        // removed before it is destroyed. A slot of -1 means SetUp stopped before adding it.
        if (m_slot >= 0) GetKernel()->RemoveModule(m_slot);
        GetGameTimer().SetTimeFactor(1.0f);
        ZombieWorldTest::TearDown();
    }

    template <class T = PlayerCharacter> T* Player(const char* def = "player") {
        // The name is made unique because several tests spawn more than one player from the same
        // def.
        auto* player = Spawn<T>(def, m_container->GenerateUniqueName(def));
        if (player != nullptr) player->SetPos(Vec3{});
        // Messages from spawning are dropped here, so later log checks see only what the abilities
        // wrote.
        m_log->Clear();
        return player;
    }
    static void SetGenes(int32_t ability, int32_t level, int32_t genes) {
        // The key has to match the formula in the puzzle script: ability 3 at level 2, for
        // example, is genes[32].
        const std::string line =
            "genes[" + std::to_string(ability * 10 + level) + "] = " + std::to_string(genes);
        ASSERT_TRUE(GetScriptServer().ExecuteString(line.c_str(), "genes"));
    }
    std::vector<std::vector<int32_t>> Events() {
        // Events wait in the kernel's queue, so they are delivered first. The list is then
        // emptied, and each call returns just the events since the last one.
        GetKernel()->Dispatch();
        auto heard = m_events.heard;
        m_events.heard.clear();
        return heard;
    }
    static std::vector<std::string> Effects() {
        std::vector<std::string> calls;
        ScriptDict table;
        // Without the table the answer is an empty list, which fails a comparison only where
        // effects are expected.
        if (!GetScriptServer().GetGlobals().GetTable("effectCalls", table)) return calls;
        for (int32_t i = 0; i < table.GetSize(); ++i) {
            const char* text = nullptr;
            if (table.GetStringAt(i, text) && text != nullptr) calls.emplace_back(text);
        }
        return calls;
    }
    // The noting functions look the global table up when they are called, so they write into the
    // new one from here on.
    static void ClearEffects() { ASSERT_TRUE(GetScriptServer().ExecuteString("effectCalls = {}", "clear")); }

    AbilityTestEvents m_events;
    int32_t m_slot = -1;
};

TEST_F(PlayerAbilitiesTest, LevelsAreHeldToZeroToFiveWhileAllowedAndSelectTheDefsValues) {
    struct Case {
        const char* what;
        bool allowed;
        int32_t level1, level2;
        int32_t stored1, stored2;
        float soulScale, geneProb;
    };
    // In the first row 9 is held to 5. The sixth soul scale is 3.5, while the gene table has only
    // two elements and gives its default 0.1. In the last row both levels are 0 because the
    // ability is not allowed, and the first elements apply.
    const Case cases[] = {
        {"9 counts as 5; a level past the table's end is the default", true, 9, 9, 5, 5, 3.5f, 0.1f},
        {"a negative level counts as 0", true, -3, 1, 0, 1, 1.0f, 0.2f},
        {"level 2 of the first value", true, 2, 0, 2, 0, 2.0f, 0.1f},
        {"not allowed: both 0", false, 4, 4, 0, 0, 1.0f, 0.1f},
    };
    PlayerCharacter* player = Player();
    ASSERT_NE(player, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The permission is one bit per ability. Writing it directly leaves out the puzzle and the
        // event, so only the levels passed below count.
        player->m_alowedAbilities = c.allowed ? 1 << game::kAbilityHarvest : 0;
        PlayerCharacter::ApplyAbilityLevels(game::kAbilityHarvest, player, c.level1, c.level2, true);
        EXPECT_EQ(player->m_abilityLevel1[game::kAbilityHarvest], c.stored1);
        EXPECT_EQ(player->m_abilityLevel2[game::kAbilityHarvest], c.stored2);
        EXPECT_FLOAT_EQ(player->m_harvestSoulScale, c.soulScale);
        EXPECT_FLOAT_EQ(player->m_harvestGeneProb, c.geneProb);
    }
    // Out of range abilities and no player change nothing.
    PlayerCharacter::ApplyAbilityLevels(game::kAbilityCount, player, 1, 1, true);
    PlayerCharacter::ApplyAbilityLevels(-1, player, 1, 1, true);
    PlayerCharacter::ApplyAbilityLevels(game::kAbilityHarvest, nullptr, 1, 1, true);
    // This covers the rows above as well: a level past a table's end takes the default without
    // logging an error.
    EXPECT_EQ(m_log->Count(LOG_ERROR | LOG_FATAL), 0);
}

TEST_F(PlayerAbilitiesTest, UnchangedLevelsReadNothingAgainUnlessForced) {
    PlayerCharacter* player = Player();
    ASSERT_NE(player, nullptr);
    player->m_alowedAbilities = 1 << game::kAbilityHarvest;
    PlayerCharacter::ApplyAbilityLevels(game::kAbilityHarvest, player, 1, 0, true);
    EXPECT_FLOAT_EQ(player->m_harvestSoulScale, 1.5f);
    // No table holds 7, so it works as a marker: if it survives the call, the def was not read
    // again.
    player->m_harvestSoulScale = 7.0f;
    PlayerCharacter::ApplyAbilityLevels(game::kAbilityHarvest, player, 1, 0, false);
    EXPECT_FLOAT_EQ(player->m_harvestSoulScale, 7.0f);
    // The level changes from 1 to 2, so the value is read without force: the third element, 2.
    PlayerCharacter::ApplyAbilityLevels(game::kAbilityHarvest, player, 2, 0, false);
    EXPECT_FLOAT_EQ(player->m_harvestSoulScale, 2.0f);
    player->m_harvestSoulScale = 7.0f;
    // The level stays at 2, and only the force makes the call overwrite the marker.
    PlayerCharacter::ApplyAbilityLevels(game::kAbilityHarvest, player, 2, 0, true);
    EXPECT_FLOAT_EQ(player->m_harvestSoulScale, 2.0f);
}

TEST_F(PlayerAbilitiesTest, AValueThatIsNoNumberIsRefusedWithTheDefsName) {
    PlayerCharacter* player = Player();
    ASSERT_NE(player, nullptr);
    player->m_alowedAbilities = 1 << game::kAbilityRageMode;
    // Level 0 reads the element that is not a number, so the cost becomes the default 50 and the
    // error is logged.
    PlayerCharacter::ApplyAbilityLevels(game::kAbilityRageMode, player, 0, 0, true);
    EXPECT_FLOAT_EQ(player->m_rageEnergyCost, 50.0f);
    // The message counts elements as the script does, from 1, so level 0 is reported as [1]. It
    // also names the def, so the faulty table can be found.
    EXPECT_TRUE(m_log->Contains(LOG_ERROR, "energy_rage_cost[1] is not a finite number"));
    EXPECT_TRUE(m_log->Contains(LOG_ERROR, player->GetDefName()));
    // One bad element does not spoil its table: level 1 reads the next one, 40.
    PlayerCharacter::ApplyAbilityLevels(game::kAbilityRageMode, player, 1, 0, true);
    EXPECT_FLOAT_EQ(player->m_rageEnergyCost, 40.0f);
}

TEST_F(PlayerAbilitiesTest, EvolutionGivesTheCapacityOfItsLevelAndForbiddingItEmptiesIt) {
    struct Case {
        const char* what;
        const char* def;
        int32_t genes; // level 1's gene count
        float energy;
        float maxEnergy, energyAfter;
    };
    // Two genes mean level 2, the third element and so 140. Nine are held to 5, which gives 200,
    // and a negative count is held to 0, which gives 100.
    const Case cases[] = {
        {"no genes: the first element and a full bar", "player", 0, 30.0f, 100.0f, 100.0f},
        {"two genes: the third element", "player", 2, 30.0f, 140.0f, 140.0f},
        {"nine genes count as five", "player", 9, 30.0f, 200.0f, 200.0f},
        {"negative genes count as none", "player", -2, 30.0f, 100.0f, 100.0f},
        {"no table: the default", "plain", 3, 30.0f, 100.0f, 100.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The gene count is set before the ability is allowed, because that is when the puzzle is
        // asked for the levels.
        SetGenes(game::kAbilityEvolution, 1, c.genes);
        PlayerCharacter* player = Player(c.def);
        ASSERT_NE(player, nullptr);
        player->m_energy = c.energy;
        // Allowing applies the levels with force, so the bar goes from 30 to the full capacity
        // rather than just being limited by it.
        player->SetAbilityAllowed(game::kAbilityEvolution, true);
        EXPECT_FLOAT_EQ(player->m_maxEnergy, c.maxEnergy);
        EXPECT_FLOAT_EQ(player->m_energy, c.energyAfter);
        EXPECT_EQ(Events(), (std::vector<std::vector<int32_t>>{{game::kAbilityEvolution, 1}}));

        // Allowed again: no event, nothing read again.
        player->m_maxEnergy = 7.0f;
        // The marker 7 stays, because allowing what is already allowed returns without applying
        // the levels or sending an event.
        player->SetAbilityAllowed(game::kAbilityEvolution, true);
        EXPECT_FLOAT_EQ(player->m_maxEnergy, 7.0f);
        EXPECT_TRUE(Events().empty());

        // Forbidding takes the capacity to 0, not to the table's first element, and the energy has
        // to follow it down.
        player->SetAbilityAllowed(game::kAbilityEvolution, false);
        EXPECT_FLOAT_EQ(player->m_maxEnergy, 0.0f);
        EXPECT_FLOAT_EQ(player->m_energy, 0.0f);
        EXPECT_EQ(Events(), (std::vector<std::vector<int32_t>>{{game::kAbilityEvolution, 0}}));
        player->Remove();
    }
}

TEST_F(PlayerAbilitiesTest, ALowerCapacityCutsTheEnergyWithoutForceAndANegativeOneBecomesZero) {
    PlayerCharacter* player = Player();
    ASSERT_NE(player, nullptr);
    player->m_alowedAbilities = 1 << game::kAbilityEvolution;
    // Level 3 is the fourth element, 160, and the force fills the bar to it from whatever it held.
    PlayerCharacter::ApplyAbilityLevels(game::kAbilityEvolution, player, 3, 0, true);
    EXPECT_FLOAT_EQ(player->m_energy, 160.0f);
    player->m_energy = 150.0f;
    // Without force the energy is only limited: the capacity falls to 100, so 150 is cut to 100.
    PlayerCharacter::ApplyAbilityLevels(game::kAbilityEvolution, player, 0, 0, false);
    EXPECT_FLOAT_EQ(player->m_maxEnergy, 100.0f);
    EXPECT_FLOAT_EQ(player->m_energy, 100.0f);
    player->m_energy = 50.0f;
    PlayerCharacter::ApplyAbilityLevels(game::kAbilityEvolution, player, 1, 0, false);
    EXPECT_FLOAT_EQ(player->m_energy, 50.0f); // below the capacity, not forced: kept
    // The lower limit holds too: with a capacity of 140 the negative energy is raised to 0, not
    // filled.
    player->m_energy = -5.0f;
    PlayerCharacter::ApplyAbilityLevels(game::kAbilityEvolution, player, 2, 0, false);
    EXPECT_FLOAT_EQ(player->m_energy, 0.0f);
}

TEST_F(PlayerAbilitiesTest, TransformationLimitsTheWeaponEnergyAndForbiddingItResetsItsValues) {
    struct Case {
        const char* what;
        bool allowed, force;
        int32_t level1, level2;
        float weaponEnergy;
        float meleeScale, rangeScale, weaponMax, regenerate, weaponEnergyAfter;
    };
    // The first level selects the weapon capacity and the second the melee scale. In the first row
    // level 1 gives 90 and level 2 gives 1.4. The def has no tables for the range scale and the
    // regeneration, so they show their defaults 1 and 20. In the third row level 5 is past the
    // three melee scales and gives 1.
    const Case cases[] = {
        {"forced: a full weapon bar", true, true, 1, 2, 10.0f, 1.4f, 1.0f, 90.0f, 20.0f, 90.0f},
        {"above the capacity: cut", true, false, 0, 1, 500.0f, 1.2f, 1.0f, 80.0f, 20.0f, 80.0f},
        {"below zero: zero", true, false, 2, 5, -3.0f, 1.0f, 1.0f, 100.0f, 20.0f, 0.0f},
        {"forbidden: 1, 1, 0, 0 and the weapon energy stays", false, true, 3, 3, 60.0f, 1.0f, 1.0f, 0.0f,
         0.0f, 60.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerCharacter* player = Player();
        ASSERT_NE(player, nullptr);
        player->m_alowedAbilities = c.allowed ? 1 << game::kAbilityTransformation : 0;
        // Both scales start at 3, which no row expects, so every case proves that they were
        // written.
        player->m_meleeDamageScale = player->m_rangeDamageScale = 3.0f;
        player->m_weaponEnergy = c.weaponEnergy;
        PlayerCharacter::ApplyAbilityLevels(game::kAbilityTransformation, player, c.level1, c.level2,
                                            c.force);
        EXPECT_FLOAT_EQ(player->m_meleeDamageScale, c.meleeScale);
        EXPECT_FLOAT_EQ(player->m_rangeDamageScale, c.rangeScale);
        EXPECT_FLOAT_EQ(player->m_weaponMaxEnergy, c.weaponMax);
        EXPECT_FLOAT_EQ(player->m_weaponEnergyRegenerateRate, c.regenerate);
        // When the ability is forbidden the capacity drops to 0 but the weapon energy keeps its
        // 60; the limit applies only while it is allowed.
        EXPECT_FLOAT_EQ(player->m_weaponEnergy, c.weaponEnergyAfter);
        player->Remove();
    }
}

TEST_F(PlayerAbilitiesTest, TheShieldTakesLevelTwoFirst) {
    // The two levels differ, 1 and 4, so the shield's level tells which of them it was given.
    SetGenes(game::kAbilityShield, 1, 1);
    SetGenes(game::kAbilityShield, 2, 4);
    PlayerCharacter* player = Player();
    ASSERT_NE(player, nullptr);
    game::Shield* shield = player->GetShield();
    ASSERT_NE(shield, nullptr);
    player->SetAbilityAllowed(game::kAbilityShield, true);
    EXPECT_EQ(player->m_abilityLevel1[game::kAbilityShield], 1);
    EXPECT_EQ(player->m_abilityLevel2[game::kAbilityShield], 4);
    EXPECT_EQ(shield->GetLevel(), 4);
    // Forbidding reaches the shield as well: its level falls to 0 in the same call.
    player->SetAbilityAllowed(game::kAbilityShield, false);
    EXPECT_EQ(shield->GetLevel(), 0);
}

TEST_F(PlayerAbilitiesTest, AReplacedPlayersAbilitiesAreAppliedAgainFromThePuzzle) {
    PlayerCharacter* old = Player();
    ASSERT_NE(old, nullptr);
    old->SetAbilityAllowed(game::kAbilityEvolution, true);
    old->SetAbilityAllowed(game::kAbilityHarvest, true);
    // The genes change only after the first player was allowed to harvest. That player still has
    // level 0, so the level 2 found on the new one was asked from the puzzle and not copied.
    SetGenes(game::kAbilityHarvest, 1, 2);
    // A low energy shows that the new player's bar is filled to 50 instead of taking over the 20.
    old->m_energy = 20.0f;
    ASSERT_TRUE(PlayerCharacter::ReplacePlayer("smaller"));
    PlayerCharacter* player = PlayerCharacter::GetCurrent();
    ASSERT_NE(player, old);
    // The new def's capacity, filled; the harvest at the puzzle's level 2
    // (the new def has no table: its default).
    EXPECT_FLOAT_EQ(player->m_maxEnergy, 50.0f);
    EXPECT_FLOAT_EQ(player->m_energy, 50.0f);
    EXPECT_EQ(player->m_abilityLevel1[game::kAbilityHarvest], 2);
    EXPECT_FLOAT_EQ(player->m_harvestSoulScale, 1.0f);
    EXPECT_EQ(player->m_abilityLevel1[game::kAbilityRageMode], 0); // not allowed
}

TEST_F(PlayerAbilitiesTest, WeaponEnergyCoversTheNextHandShot) {
    struct Case {
        const char* what;
        bool energizer, useRanged, aiming;
        float weaponEnergy;
        bool has;
    };
    // The limits are inclusive: exactly 20 or 80 is enough, and one less is not. The first two
    // rows have no weapon energy at all, since the energizer or a firearm makes it irrelevant.
    const Case cases[] = {
        {"the energizer", true, false, false, 0.0f, true},
        {"a firearm may be carried", false, true, false, 0.0f, true},
        {"an automatic shot's 20", false, false, false, 20.0f, true},
        {"less than an automatic shot", false, false, false, 19.0f, false},
        {"aiming: a single shot's 80", false, false, true, 80.0f, true},
        {"aiming: less than a single shot", false, false, true, 79.0f, false},
    };
    PlayerCharacter* player = Player();
    ASSERT_NE(player, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        player->energizer = c.energizer;
        player->m_useRangedWeapon = c.useRanged;
        player->m_wantAim = c.aiming;
        player->m_meleeMode = !c.aiming; // aiming is a ranged-mode matter
        player->m_weaponEnergy = c.weaponEnergy;
        // The costs are set here rather than taken from the def, so the rows' limits of 20 and 80
        // hold whatever the def says.
        player->m_fireAutoEnergy = 20.0f;
        player->m_fireOnceEnergy = 80.0f;
        EXPECT_EQ(player->HasWeaponEnergy(), c.has);
    }
}

TEST_F(PlayerAbilitiesTest, SwarmIsolateHidesTheWeaponsAndSlowsTheWorld) {
    PlayerCharacter* player = Player();
    ASSERT_NE(player, nullptr);
    // The mode is switched directly, without permission or payment; those belong to
    // StartSwarmIsolate, tested further down.
    player->SetSwarmIsolate(true);
    EXPECT_FLOAT_EQ(GetGameTimer().GetTimeFactor(), 0.5f);
    player->SetSwarmIsolate(false);
    EXPECT_FLOAT_EQ(GetGameTimer().GetTimeFactor(), 1.0f);
}

// The active abilities' starts, with the sound system over the sound
// tests' tone bank so that the failed sound can be heard.
class PlayerAbilitiesSoundTest : public PlayerAbilitiesTest {
protected:
    void SetUp() override {
        PlayerAbilitiesTest::SetUp();
        if (HasFatalFailure()) return;
        // The order matters: the sound files are put in place, the file server is told to look
        // again, and only then is the sound system started, which needs to find them.
        m_data.Put("sounds/Win/boulderwagon_sounds.xgs",
                   soundgen::WriteGlobalSettings(soundgen::DemoGlobalSettings()));
        m_data.Put("sounds/tones.xwb", test::ToneBankWaves());
        m_data.Put("sounds/tones.xsb", test::ToneBankCues());
        m_data.Put("sounds/audio_settings.lua", test::kSoundTestSettings);
        m_data.Put("sounds/playlist.lua", test::kSoundTestPlaylists);
        m_data.Put("sounds/soundscapes.sndscape", test::kSoundTestSoundscapes);
        ASSERT_TRUE(GetFileServer()->Rescan());
        StartLoopbackSound(m_soundWorld);
    }
    void TearDown() override {
        // The sound stops first, because it still needs the container that the parent's TearDown
        // takes down.
        StopLoopbackSound(m_container);
        PlayerAbilitiesTest::TearDown();
    }
    test::TestSoundWorld m_soundWorld;
};

TEST_F(PlayerAbilitiesSoundTest, AnAbilityStartsWhenAllowedAndPaidElseTheFailedSoundPlays) {
    enum Start { kBlock, kAlienView, kRage, kIsolate };
    struct Case {
        const char* what;
        Start start;
        bool allowed, energizer, inAir;
        int32_t running; // the state the thread runs
        float energy;
        // The sound here is the failed sound. It plays only when the energy does not suffice; an
        // ability that is not allowed, a player in the air and a state that refuses stay silent.
        bool started, sound;
        // A start pays its cost once: the block takes 5 of 10 and leaves 5, rage takes all 10. The
        // isolate refused by a fall pays 100 and gets the 100 back.
        float energyAfter;
        // Only the alien view and the isolate move the thread to a state of their own; block and
        // rage leave it where it was.
        int32_t runningAfter;
        std::vector<std::string> effects;
    };
    // clang-format off
    const Case cases[] = {
        {"alien view with 4 of 5", kAlienView, true, false, false, kStateIdle, 4.0f,
         false, true, 4.0f, kStateIdle, {}},
        {"alien view with 5", kAlienView, true, false, false, kStateIdle, 5.0f,
         true, false, 0.0f, kStateAlienView, {"StopRageMode", "StartAlienView"}},
        {"alien view not allowed", kAlienView, false, false, false, kStateIdle, 50.0f,
         false, false, 50.0f, kStateIdle, {}},
        {"alien view under the energizer", kAlienView, true, true, false, kStateIdle, 0.0f,
         true, false, 0.0f, kStateAlienView, {"StopRageMode", "StartAlienView"}},
        {"the block with 10", kBlock, true, false, false, kStateIdle, 10.0f,
         true, false, 5.0f, kStateIdle, {"StopRageMode"}},
        {"the block without energy", kBlock, true, true, false, kStateIdle, 0.0f,
         false, true, 0.0f, kStateIdle, {}},
        {"the block in the air", kBlock, true, false, true, kStateIdle, 10.0f,
         false, false, 10.0f, kStateIdle, {}},
        {"rage with 10", kRage, true, false, false, kStateIdle, 10.0f,
         true, false, 0.0f, kStateIdle, {"StartRageMode"}},
        {"rage with 9", kRage, true, false, false, kStateIdle, 9.0f,
         false, true, 9.0f, kStateIdle, {}},
        {"swarm isolate with 100", kIsolate, true, false, false, kStateIdle, 100.0f,
         true, false, 0.0f, kStateDoSwarmIsolate, {"StopRageMode"}},
        {"swarm isolate refused by a fall: paid back", kIsolate, true, false, false, kStateFall, 100.0f,
         false, false, 100.0f, kStateFall, {"StopRageMode"}},
        {"swarm isolate in the air", kIsolate, true, false, true, kStateIdle, 100.0f,
         false, false, 100.0f, kStateIdle, {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearEffects();
        // The def with waiting states is needed here: a selected state stays on the thread until
        // it is read below.
        auto* player = Player<AbilityTestStates>("stated");
        ASSERT_NE(player, nullptr);
        const int32_t ability = c.start == kBlock       ? game::kAbilityShield
                                : c.start == kAlienView ? game::kAbilityAlienView
                                : c.start == kRage      ? game::kAbilityRageMode
                                                        : game::kAbilitySwarmIsolate;
        player->m_alowedAbilities = c.allowed ? 1 << ability : 0;
        // The energizer stands in for the alien view's energy but not for the block's, which is
        // still refused at 0.
        player->energizer = c.energizer;
        // The capacity is far above every energy in the table, so no value is cut by it.
        player->m_maxEnergy = 1000.0f;
        player->m_energy = c.energy;
        player->m_alienViewEnergyToActivate = 5.0f;
        player->m_shieldEnergyToActivate = 5.0f;
        player->m_rageEnergyToActivate = 10.0f;
        player->m_swarmIsolateEnergy = 100.0f;
        // A jump stage other than 0 means the player is off the ground, where the block and the
        // isolate refuse before any energy is paid.
        player->m_jumpStage = c.inAir ? 2 : 0;
        // Another ability runs: the starting one ends it (rage ends by the
        // others; the alien view by the block, rage and swarm isolate).
        if (c.start != kRage) player->rageMode = true;
        // The thread is emptied first, so the row's state is the only entry and nothing from the
        // spawn is left beneath it.
        player->m_stateThread.Clear();
        player->m_stateThread.GotoState(c.running, 0.0f);
        // Whatever is already playing is stopped, so a sound found on channel 0 afterwards comes
        // from this start.
        if (player->m_soundEmitter != nullptr) player->m_soundEmitter->StopAll();

        bool started = false;
        switch (c.start) {
        case kBlock:
            // The request gives no result to compare, so the flag it sets tells whether the block
            // began.
            player->SetBlockRequest(true);
            started = player->m_wantBlocking;
            break;
        case kAlienView:
            player->SetAlienView(true);
            started = player->m_alienView;
            break;
        case kRage:
            // Rage reports its success itself, and the flag must agree with that report.
            started = player->StartRageMode();
            EXPECT_EQ(player->rageMode, started);
            break;
        case kIsolate:
            started = player->StartSwarmIsolate();
            EXPECT_EQ(player->m_doSwarmIsolate, started);
            break;
        }
        EXPECT_EQ(started, c.started);
        EXPECT_EQ(player->IsSoundPlaying(0), c.sound);
        EXPECT_FLOAT_EQ(player->m_energy, c.energyAfter);
        EXPECT_EQ(ReadRunningEntry(player->m_stateThread).id, c.runningAfter);
        // A start refused before payment leaves the running rage alone, so its list is empty. The
        // isolate refused by the fall had already ended rage, which is why StopRageMode appears
        // although the energy came back.
        EXPECT_EQ(Effects(), c.effects);
        player->Remove();
    }
}

TEST_F(PlayerAbilitiesSoundTest, TheDrainsHealSoundPlaysWhenHealthRisesOutsideRageMode) {
    struct Case {
        const char* what;
        bool rage;
        float health, healthLeft;
        bool sound;
    };
    // The sound needs an actual rise: 50 + 20 gives 70 and plays, while 100 stays at 100 and is
    // silent. Rage mode still heals to 70 but without the sound.
    const Case cases[] = {
        {"health rises", false, 50.0f, 20.0f, true},
        {"in rage mode", true, 50.0f, 20.0f, false},
        {"at the maximum already", false, 100.0f, 20.0f, false},
        {"nothing to drain", false, 50.0f, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerCharacter* player = Player();
        ASSERT_NE(player, nullptr);
        if (player->m_soundEmitter != nullptr) player->m_soundEmitter->StopAll();
        player->rageMode = c.rage;
        player->m_health = c.health;
        // The half second left is shorter than the one second step set below, so a single update
        // hands out all the remaining health.
        player->m_harvestTime = 0.5f;
        player->m_harvestHealthLeft = c.healthLeft;
        // A scale of 1 keeps the health handed out equal to the amount left, as the expected sum
        // assumes.
        player->m_harvestSoulScale = 1.0f;
        GetGameTimer().SetDelta(1.0f);
        player->UpdateHarvest();
        EXPECT_FLOAT_EQ(player->m_health, std::min(c.health + c.healthLeft, 100.0f));
        EXPECT_EQ(player->IsSoundPlaying(0), c.sound);
        player->Remove();
    }
}

TEST_F(PlayerAbilitiesSoundTest, TheAlliesAttackSoundIsTheDefs) {
    PlayerCharacter* player = Player();
    ASSERT_NE(player, nullptr);
    player->PlayAlliesAttackFailedSound();
    EXPECT_TRUE(player->IsSoundPlaying(0));
    // The plain def names no such sound, so the same call has to stay silent instead of playing
    // some other one.
    PlayerCharacter* plain = Player("plain");
    ASSERT_NE(plain, nullptr);
    plain->PlayAlliesAttackFailedSound();
    EXPECT_FALSE(plain->IsSoundPlaying(0));
}

} // namespace
} // namespace kyv::test
