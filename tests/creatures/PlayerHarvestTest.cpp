// The on-foot player's harvest and fatality: stale targets, the corpse's
// charge scaled twice and a cocoon's once, a frame longer than the drain,
// the energy cap, the genes of corpses, cocoons and fatality victims, the
// approach to a corpse, the fatality's choice (the chance, the sweep and
// dbg_alwaysFatality), the soul charge, the release before the end, and
// the UI's gene count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZombieTestWorld.h"
#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/Rand.h"
#include "creatures/creatures/Cocoon.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/monsters/MonsterCvars.h"
#include "creatures/player/PlayerCharacter.h"
#include "render/RenderModel.h"
#include "script/ScriptDict.h"

namespace kyv::test {
namespace {

using game::BaseMonster;
using game::PlayerCharacter;

// A creature whose fatality is the test's: its activity, whether it
// accepts the player, and how often it was started and finished.
class HarvestTestVictim : public BaseMonster {
public:
    // The constructor selects this class info on the instance, so a spawned victim reports the
    // test's class and not BaseMonster. The fixture registers it under the same name that the
    // 'victim' def gives as its class; the two strings must stay equal.
    static inline ClassInfo s_info = MakeTestClassInfo<HarvestTestVictim>("HarvestTestVictim");
    HarvestTestVictim() { SetClass(&s_info); }
    // The value is an activity the player's model needs a sequence for; the default 0 means the
    // creature has no fatality, so a test that wants one accepted must set m_activity first.
    int32_t HasFatality() const override { return m_activity; }
    bool CanDoFatality(BaseEntity*) const override { return m_accepts; }
    void StartFatality(BaseEntity*) override { ++m_started; }
    void FinishFatality(BaseEntity*) override { ++m_finished; }
    int32_t m_activity = 0;
    bool m_accepts = true;
    int32_t m_started = 0;
    int32_t m_finished = 0;
};

// A cocoon that notes how its harvest ended and belongs to the puzzle the
// test names.
class HarvestTestCocoon : public game::Cocoon {
public:
    static inline ClassInfo s_info = MakeTestClassInfo<HarvestTestCocoon>("HarvestTestCocoon");
    HarvestTestCocoon() { SetClass(&s_info); }
    // Takes its notes first and then hands on to Cocoon, so the real end of a harvest still runs
    // and the test sees the very flag the player passed.
    void OnHarvested(ai::BaseEntity* harvester, bool confirmed) override {
        ++m_harvested;
        m_confirmed = confirmed;
        Cocoon::OnHarvested(harvester, confirmed);
    }
    // 0 means the cocoon belongs to no puzzle, in which case the genes do not depend on a puzzle
    // being completed.
    int32_t GetHarvestPuzzleId() const override { return m_puzzle; }
    int32_t m_puzzle = 0;
    int32_t m_harvested = 0;
    bool m_confirmed = false;
};

// Keeps the events it hears as (id, first parameter).
class HarvestTestEvents : public KernelModule {
public:
    // The parameter is narrowed to int32_t, which is enough for gene counts. The fixture
    // subscribes this module to kEventPlayerGenes alone, so Genes() can read the second number
    // without looking at the id.
    bool HandleEvent(const KernelEvent& event) override {
        heard.push_back({event.id, int32_t(event.param1)});
        return true;
    }
    std::vector<std::vector<int32_t>> heard;
};

// The numbers are picked so that each sum shows which rule was used: with a scale of 2 a charge of
// 10 becomes 40 when scaled twice and 20 when scaled once. 'bare_corpse' leaves out charge and
// genes to test their absence.
constexpr const char* kHarvestDefs =
    "Def = {"
    " player = { class = 'PlayerCharacter', model = 'models/demo/walker', health = 100, damageable = true },"
    " corpse = { class = 'BaseMonster', model = 'models/demo/walker', health = 100, corpse_charge = 10,"
    "   corpse_genes = 3 },"
    " bare_corpse = { class = 'BaseMonster', model = 'models/demo/walker', health = 100 },"
    " victim = { class = 'HarvestTestVictim', model = 'models/demo/walker', health = 100, corpse_charge = 10,"
    "   corpse_genes = 2 },"
    " cocoon = { class = 'HarvestTestCocoon', soul_charge = 10, health_charge = 30, gene_count = 2 },"
    "}";

// Records every PostEffects call by name.
constexpr const char* kHarvestPostEffects =
    "effectCalls = {}\n"
    "local function note(name) return function() effectCalls[#effectCalls + 1] = name end end\n"
    "PostEffects = { StartHarvest = note('StartHarvest'), EndHarvest = note('EndHarvest') }\n";

// Sets up one player at the origin facing -z, with a scripted PostEffects stub and a kernel
// listener for genes events. The tests put a creature or cocoon in front of the player, write its
// id straight into the player's target field and then drive the harvest or fatality by hand.
// Player, timer and script globals are shared by the cases within a test, so each case resets what
// it depends on.
class PlayerHarvestTest : public ZombieWorldTest {
protected:
    const char* DefsScript() const override { return kHarvestDefs; }
    void RegisterTestClasses() override {
        RegisterTestClass(HarvestTestVictim::s_info, "BaseMonster");
        RegisterTestClass(HarvestTestCocoon::s_info, "Cocoon");
    }
    void SetUp() override {
        ZombieWorldTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so it has to be
        // checked here before the world is used.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(GetScriptServer().ExecuteString(kHarvestPostEffects, "posteffects"));
        if (GetKernel() == nullptr) CreateKernel();
        GetKernel()->Dispatch(); // nothing of earlier tests left queued
        m_slot = GetKernel()->AddModule(&m_events);
        ASSERT_GE(m_slot, 0);
        ASSERT_TRUE(GetKernel()->Subscribe(m_slot, game::kEventPlayerGenes));
        // Spawned after the listener is subscribed, so no genes event of this player can be
        // missed.
        m_player = Spawn<PlayerCharacter>("player", "Player");
        ASSERT_NE(m_player, nullptr);
        m_player->SetPos(Vec3{});
        m_player->FaceDirection(Vec3{0.0f, 0.0f, -1.0f});
        m_player->SetActivity(0, false, true, false);
        // Far above any charge used here, so that the cap does not distort the sums; the one case
        // about the cap lowers it itself.
        m_player->m_maxEnergy = 1000.0f;
    }
    void TearDown() override {
        // The slot is still -1 when SetUp stopped early. Otherwise the module must be taken out,
        // because the kernel outlives the fixture and would be left with a pointer to the
        // destroyed m_events.
        if (m_slot >= 0) GetKernel()->RemoveModule(m_slot);
        game::DbgAlwaysFatalityCvar().SetInt(0);
        // Restored here as well as in RemoveWall, because a failed ASSERT between Wall and
        // RemoveWall leaves the test with the cvar still at 0 for the tests that follow.
        if (Cvar* overlaps = FindCvar("mover_useOverlaps")) overlaps->SetInt(1);
        ZombieWorldTest::TearDown();
    }
    // A wall across the way to a victim 3 ahead, seen by the probe's
    // forward test.
    static PhysicsObject* Wall() {
        Cvar* overlaps = FindCvar("mover_useOverlaps");
        EXPECT_NE(overlaps, nullptr);
        if (overlaps != nullptr) overlaps->SetInt(0);
        // The box fills z from -1.2 to -0.9, between the player at 0 and the victim at -3, and is
        // 4 wide and 3 high, so the way cannot lead past it to the victim in a straight line.
        return AddStaticBox(Vec3{-2.0f, 0.0f, -1.2f}, Vec3{2.0f, 3.0f, -0.9f});
    }
    static void RemoveWall(PhysicsObject* wall) {
        // Null is accepted so that cases without a wall can call this unconditionally; the cvar
        // was not touched for them.
        if (wall == nullptr) return;
        PhysicsWorld::DeleteObject(wall);
        if (Cvar* overlaps = FindCvar("mover_useOverlaps")) overlaps->SetInt(1);
    }

    template <class T = BaseMonster> T* Creature(const char* def, const Vec3& at = Vec3{0.0f, 0.0f, -3.0f}) {
        // The def's name serves as the base of a unique name, since several creatures of one def
        // are spawned within a single test.
        T* creature = Spawn<T>(def, m_container->GenerateUniqueName(def));
        if (creature == nullptr) return nullptr;
        creature->SetPos(at);
        creature->FaceDirection(Vec3{0.0f, 0.0f, 1.0f}); // towards the player
        creature->SetRelationshipGroup(1);               // not the player's ally
        return creature;
    }
    // The genes events since the last call.
    std::vector<int32_t> Genes() {
        // Events wait in the kernel's queue until they are dispatched, so this must come before
        // m_events is read. Clearing the list afterwards keeps one case's genes out of the next
        // one's.
        GetKernel()->Dispatch();
        std::vector<int32_t> genes;
        for (const auto& event : m_events.heard) genes.push_back(event[1]);
        m_events.heard.clear();
        return genes;
    }
    static std::vector<std::string> Effects() {
        std::vector<std::string> calls;
        ScriptDict table;
        if (!GetScriptServer().GetGlobals().GetTable("effectCalls", table)) return calls;
        for (int32_t i = 0; i < table.GetSize(); ++i) {
            const char* text = nullptr;
            if (table.GetStringAt(i, text) && text != nullptr) calls.emplace_back(text);
        }
        return calls;
    }
    // The drain run to its end in frames of delta.
    void Drain(float delta) {
        GetGameTimer().SetDelta(delta);
        // Steps until the time has run out. At 0.05 s a 0.7 s drain takes about 14 frames, so the
        // bound of 100 is reached only if the time stops falling, and then the test fails instead
        // of hanging. The delta stays set on the timer afterwards.
        for (int32_t i = 0; i < 100 && m_player->m_harvestTime > 0.0f; ++i) m_player->UpdateHarvest();
    }
    // An activity the player's model has a sequence for.
    int32_t PlayerActivity() const {
        const RenderModel* model = m_player->GetModel();
        // Returns the lowest activity from 1 to 399 that has a sequence, or 0 for no model or no
        // match. Callers assert that it is not 0, since 0 would mean 'no fatality' on a victim.
        for (int32_t activity = 1; model != nullptr && activity < 400; ++activity)
            if (model->FindSequenceByActivity(activity) != nullptr) return activity;
        return 0;
    }

    PlayerCharacter* m_player = nullptr;
    HarvestTestEvents m_events;
    int32_t m_slot = -1;
};

TEST_F(PlayerHarvestTest, AHarvestWithoutALiveTargetAnswersFalseAndClearsBothIds) {
    struct Case {
        const char* what;
        bool corpse, removed;
    };
    const Case cases[] = {
        {"no target", false, false},
        {"the corpse went away", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_player->m_harvestCorpse = ai::EntityId{};
        // The player's own id is alive but of the wrong class, so a harvest that checked just for
        // existence would accept it. Both ids are written anew in each case because the call under
        // test clears them.
        m_player->m_harvestCocoon = m_player->m_id; // an id that names no cocoon
        if (c.corpse) {
            BaseMonster* corpse = Creature("corpse");
            ASSERT_NE(corpse, nullptr);
            m_player->m_harvestCorpse = corpse->m_id;
            if (c.removed) corpse->Remove();
        }
        EXPECT_FALSE(m_player->StartHarvest());
        EXPECT_EQ(m_player->m_harvestCorpse, ai::EntityId{});
        EXPECT_EQ(m_player->m_harvestCocoon, ai::EntityId{});
        EXPECT_FALSE(m_player->m_isHarvesting);
        // Not even StartHarvest may have been called, as a refused harvest has no later step that
        // would call EndHarvest for it.
        EXPECT_TRUE(Effects().empty());
    }
}

TEST_F(PlayerHarvestTest, ACorpseDrainsItsChargeScaledAsItStartsAndAsItDrains) {
    struct Case {
        const char* what;
        const char* def;
        float soulScale, maxEnergy, energy, delta;
        float energyAfter;
    };
    // The first row traces as 10 x 2 = 20 stored at the start, then 20 x 2 = 40 added while
    // draining. In the capacity row 20 + 40 would be 60, which is held at 30.
    const Case cases[] = {
        {"scale 2: 10 gives 40", "corpse", 2.0f, 1000.0f, 0.0f, 0.05f, 40.0f},
        {"scale 1: 10 gives 10", "corpse", 1.0f, 1000.0f, 5.0f, 0.05f, 15.0f},
        {"a frame longer than the drain gives it all at once", "corpse", 2.0f, 1000.0f, 0.0f, 5.0f, 40.0f},
        {"never above the capacity", "corpse", 2.0f, 30.0f, 20.0f, 0.05f, 30.0f},
        {"a creature without a charge takes nothing", "bare_corpse", 2.0f, 1000.0f, 20.0f, 0.05f, 20.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The call list lives in the script and would otherwise grow from case to case, breaking
        // the exact comparison at the end of the loop.
        ASSERT_TRUE(GetScriptServer().ExecuteString("effectCalls = {}", "clear"));
        BaseMonster* corpse = Creature(c.def);
        ASSERT_NE(corpse, nullptr);
        m_player->m_harvestSoulScale = c.soulScale;
        m_player->m_maxEnergy = c.maxEnergy;
        m_player->m_energy = c.energy;
        m_player->m_harvestCorpse = corpse->m_id;
        ASSERT_TRUE(m_player->StartHarvest());
        EXPECT_TRUE(m_player->m_isHarvesting);
        // The corpse is tied to its user from the start until FinishHarvest lets go of it, which
        // is checked again below.
        EXPECT_EQ(corpse->GetCorpseUser(), m_player);
        EXPECT_FLOAT_EQ(m_player->m_harvestTime, 0.7f);
        Drain(c.delta);
        EXPECT_FLOAT_EQ(m_player->m_energy, c.energyAfter);
        EXPECT_FLOAT_EQ(m_player->m_harvestSoulLeft, 0.0f);
        // True for the 5 s frame alone. Taking 5 from 0.7 would give -4.3, so an exact 0 shows
        // that the time is clamped, and the 40 above shows that the soul is not given in
        // proportion to the overshoot.
        if (c.delta > 1.0f) {
            EXPECT_FLOAT_EQ(m_player->m_harvestTime, 0.0f);
        }
        m_player->FinishHarvest();
        EXPECT_EQ(m_player->m_harvestCorpse, ai::EntityId{});
        EXPECT_EQ(corpse->GetCorpseUser(), nullptr);
        EXPECT_EQ(Effects(), (std::vector<std::string>{"StartHarvest", "EndHarvest"}));
        corpse->Remove();
        // Throws away any genes events this case queued; the gene chance is not under test here.
        Genes();
    }
}

TEST_F(PlayerHarvestTest, HalfTheDrainTimeGivesHalfTheSoul) {
    BaseMonster* corpse = Creature("corpse");
    ASSERT_NE(corpse, nullptr);
    m_player->m_harvestSoulScale = 2.0f;
    m_player->m_energy = 0.0f;
    m_player->m_harvestCorpse = corpse->m_id;
    ASSERT_TRUE(m_player->StartHarvest());
    // Half of the 0.7 s drain. Of the 20 stored at the start, 10 are taken out and scaled again to
    // 20 energy, which leaves 10 unscaled in m_harvestSoulLeft.
    GetGameTimer().SetDelta(0.35f);
    m_player->UpdateHarvest();
    EXPECT_FLOAT_EQ(m_player->m_energy, 20.0f);
    EXPECT_FLOAT_EQ(m_player->m_harvestSoulLeft, 10.0f);
    EXPECT_FLOAT_EQ(m_player->m_harvestTime, 0.35f);
}

TEST_F(PlayerHarvestTest, ACorpseYieldsItsGenesOnlyByTheChanceAndIsMarkedHarvested) {
    struct Case {
        const char* what;
        const char* def;
        float geneProb;
        std::vector<int32_t> genes; // over five harvests
    };
    const Case cases[] = {
        {"chance 0: never", "corpse", 0.0f, {}},
        {"chance 1: always", "corpse", 1.0f, {3, 3, 3, 3, 3}},
        {"no genes in the def", "bare_corpse", 1.0f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_player->m_harvestGeneProb = c.geneProb;
        for (int32_t i = 0; i < 5; ++i) {
            BaseMonster* corpse = Creature(c.def);
            ASSERT_NE(corpse, nullptr);
            // The bit is set beforehand so that its being cleared by the harvest can be seen. The
            // qualified name picks the m_flags of ai::BaseEntity even if a derived class has a
            // member of that name.
            corpse->ai::BaseEntity::m_flags = uint8_t(corpse->ai::BaseEntity::m_flags | 0x80);
            m_player->m_harvestCorpse = corpse->m_id;
            ASSERT_TRUE(m_player->StartHarvest());
            Drain(0.1f);
            m_player->FinishHarvest();
            EXPECT_EQ(corpse->ai::BaseEntity::m_flags & 0x80, 0);
            corpse->Remove();
        }
        // Read once after all five harvests, so the list holds one entry per harvest that yielded
        // genes; an empty list also proves that no event with a count of 0 was sent.
        EXPECT_EQ(Genes(), c.genes);
    }
}

TEST_F(PlayerHarvestTest, AHarvestTakesTheWeaponOutOfHandAndGivesItBack) {
    // Carrying neither kind: melee mode all the same, and the firearm's
    // index back afterwards.
    m_player->m_useMeleeWeapon = false;
    m_player->m_useRangedWeapon = false;
    m_player->m_meleeMode = false;
    m_player->m_curWeaponIdx = 1;
    BaseMonster* corpse = Creature("corpse");
    ASSERT_NE(corpse, nullptr);
    m_player->m_harvestCorpse = corpse->m_id;
    ASSERT_TRUE(m_player->StartHarvest());
    EXPECT_TRUE(m_player->m_meleeMode);
    EXPECT_EQ(m_player->m_curWeaponIdx, 0);
    // Both remembered indices take the 1 that was in hand before the switch to 0.
    EXPECT_EQ(m_player->m_prevWeaponIdx, 1);
    EXPECT_EQ(m_player->m_weaponIdxBeforeRage, 1);
    // Aborted before any drain frame, so the soul stored at the start is dropped rather than paid
    // out, and the target is cleared as it is after a normal finish.
    m_player->AbortHarvest();
    EXPECT_EQ(m_player->m_curWeaponIdx, 1);
    EXPECT_FALSE(m_player->m_meleeMode);
    EXPECT_FLOAT_EQ(m_player->m_harvestSoulLeft, 0.0f);
    EXPECT_EQ(m_player->m_harvestCorpse, ai::EntityId{});
}

TEST_F(PlayerHarvestTest, TheApproachWalksToAMetreShortOfTheChestFacingItEightDegreesAside) {
    struct Case {
        const char* what;
        bool corpse;
        Vec3 displacement;
        float yaw;
    };
    const Case cases[] = {
        // No sequence plays: the whole way and the whole turn at once.
        {"a corpse 3 ahead", true, Vec3{0.0f, 0.0f, -2.0f}, -8.0f},
        {"no target: stay, face -z", false, Vec3{}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts at a right angle to both expected directions, so a call that failed to turn the
        // player would read as 90 degrees and not as -8 or 0.
        m_player->FaceDirection(Vec3{1.0f, 0.0f, 0.0f});
        m_player->m_addDisplacement = Vec3{};
        m_player->m_harvestCorpse = ai::EntityId{};
        BaseMonster* corpse = c.corpse ? Creature("bare_corpse") : nullptr;
        if (corpse != nullptr) m_player->m_harvestCorpse = corpse->m_id;
        m_player->ApproachHarvestTarget();
        EXPECT_NEAR(m_player->m_addDisplacement.x, c.displacement.x, 1e-4f);
        EXPECT_NEAR(m_player->m_addDisplacement.z, c.displacement.z, 1e-4f);
        const Vec3 dir = m_player->GetDir();
        // The angle is measured from -z: 0 straight ahead, positive towards +x and negative
        // towards -x. The corpse lies straight ahead, so -8 is purely the sideways offset.
        EXPECT_NEAR(std::atan2(dir.x, -dir.z) * 180.0f / 3.14159265f, c.yaw, 0.1f);
        if (corpse != nullptr) corpse->Remove();
    }
}

// --- Cocoons (they need the cocoon class's code) -------------------------------------------

TEST_F(PlayerHarvestTest, ACocoonGivesItsChargesScaledOnceAndItsGenesByThePuzzle) {
    struct Case {
        const char* what;
        int32_t puzzle;
        bool puzzleComplete;
        std::vector<int32_t> genes;
        bool confirmed;
    };
    // With the chance at 0 in every row, genes can only come from the cocoon's own rule. The first
    // row also shows that giving genes and confirming are separate: without a puzzle the genes
    // come but the harvest is not confirmed.
    const Case cases[] = {
        {"no puzzle, chance 0: genes", 0, false, {2}, false},
        {"a puzzle not completed: none, not confirmed", 4, false, {}, false},
        {"a completed puzzle: genes, confirmed", 4, true, {2}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* cocoon = Spawn<HarvestTestCocoon>("cocoon", m_container->GenerateUniqueName("cocoon"));
        ASSERT_NE(cocoon, nullptr);
        // The cast has to succeed through the parent registered for the test class; otherwise the
        // player would be given an id that names no cocoon, which the first test expects to be
        // refused.
        ASSERT_NE(game::Cocoon::Cast(cocoon), nullptr);
        cocoon->SetPos(Vec3{0.0f, 0.0f, -2.0f});
        cocoon->m_puzzle = c.puzzle;
        m_player->m_harvestGeneProb = 0.0f;
        m_player->m_harvestSoulScale = 2.0f;
        m_player->m_energy = 0.0f;
        m_player->m_health = 50.0f;
        m_player->m_harvestCocoon = cocoon->m_id;
        ASSERT_TRUE(m_player->StartHarvest());
        Drain(0.1f);
        // 10 x 2 = 20: a second scaling as for corpses would give 40.
        EXPECT_FLOAT_EQ(m_player->m_energy, 20.0f);
        EXPECT_FLOAT_EQ(m_player->m_health, 100.0f); // 30 x 2 over 50, held at the maximum
        // Set between the drain and the finish, because FinishHarvest is the step that settles
        // genes and confirmation.
        m_player->m_harvestPuzzleComplete = c.puzzleComplete;
        m_player->FinishHarvest();
        EXPECT_EQ(Genes(), c.genes);
        EXPECT_EQ(cocoon->m_harvested, 1);
        EXPECT_EQ(cocoon->m_confirmed, c.confirmed);
        EXPECT_EQ(m_player->m_harvestCocoon, ai::EntityId{});
        cocoon->Remove();
    }
}

// --- Fatalities ----------------------------------------------------------------------------------

TEST_F(PlayerHarvestTest, AFatalityNeedsAnEnemyWithAFatalityThePlayerCanPlayAndAFreeWay) {
    const int32_t activity = PlayerActivity();
    ASSERT_NE(activity, 0);
    struct Case {
        const char* what;
        bool rage, dead, ally, accepts, wall;
        int32_t activity;
        bool can;
    };
    // The first row meets every condition and each later row breaks exactly one of them, so a
    // wrong answer points to a single check. 9999 lies beyond the range PlayerActivity searches.
    const Case cases[] = {
        {"a free way", false, false, false, true, false, activity, true},
        {"in rage mode", true, false, false, true, false, activity, false},
        {"a dead target", false, true, false, true, false, activity, false},
        {"an ally", false, false, true, true, false, activity, false},
        {"no fatality", false, false, false, true, false, 0, false},
        {"the player's model lacks it", false, false, false, true, false, 9999, false},
        {"the creature refuses", false, false, false, false, false, activity, false},
        {"a wall in the way", false, false, false, true, true, activity, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PhysicsObject* wall = c.wall ? Wall() : nullptr;
        auto* victim = Creature<HarvestTestVictim>("victim");
        ASSERT_NE(victim, nullptr);
        victim->m_activity = c.activity;
        victim->m_accepts = c.accepts;
        // Overrides the group 1 that Creature assigned, so the victim now shares the player's
        // group.
        if (c.ally) victim->SetRelationshipGroup(m_player->m_relationshipGroup);
        if (c.dead) victim->ai::BaseEntity::m_flags |= ai::kEntityDead;
        m_player->rageMode = c.rage;
        EXPECT_EQ(m_player->CanStartFatality(victim), c.can);
        EXPECT_EQ(m_player->IsLivingAllyMonster(victim), c.ally);
        // The player is kept across the cases, so rage mode must not leak into the next one.
        m_player->rageMode = false;
        victim->Remove();
        RemoveWall(wall);
    }
    EXPECT_FALSE(m_player->CanStartFatality(nullptr));
    EXPECT_FALSE(m_player->IsLivingAllyMonster(m_player)); // no creature
}

TEST_F(PlayerHarvestTest, AlwaysFatalitySkipsTheChanceButNotTheSweep) {
    const int32_t activity = PlayerActivity();
    ASSERT_NE(activity, 0);
    struct Case {
        const char* what;
        int32_t always;
        float prob;
        bool wall;
        bool tried;
    };
    const Case cases[] = {
        {"chance 0", 0, 0.0f, false, false},
        {"chance 1", 0, 1.0f, false, true},
        {"always, chance 0", 1, 0.0f, false, true},
        {"always, a wall in the way", 1, 0.0f, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fixed seed makes the draws repeatable; the chances of 0 and 1 make the expected answer
        // independent of them.
        SRand(1);
        game::DbgAlwaysFatalityCvar().SetInt(c.always);
        PhysicsObject* wall = c.wall ? Wall() : nullptr;
        auto* victim = Creature<HarvestTestVictim>("victim");
        ASSERT_NE(victim, nullptr);
        victim->m_activity = activity;
        victim->m_autoFatalityProb = c.prob;
        // Asked five times so that a chance wrongly applied would be likely to show. A successful
        // try must also leave the player able to succeed again.
        for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(m_player->TryFatality(victim), c.tried) << i;
        victim->Remove();
        RemoveWall(wall);
    }
}

TEST_F(PlayerHarvestTest, AFatalityChargesTheSoulAndOffersTheGenesOnceReleasedOrNot) {
    struct Case {
        const char* what;
        bool release;
    };
    const Case cases[] = {
        {"released by the animation, then ended", true},
        {"ended with the victim held", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* victim = Creature<HarvestTestVictim>("victim");
        ASSERT_NE(victim, nullptr);
        m_player->m_harvestGeneProb = 1.0f;
        m_player->m_harvestSoulScale = 2.0f;
        m_player->m_energy = 0.0f;
        m_player->m_curWeaponIdx = 0;
        // Sets the target directly, which bypasses the chance and the sweep and leaves
        // StartFatality alone under test.
        m_player->m_fatalityTarget = victim->m_id;
        m_player->StartFatality();
        EXPECT_EQ(victim->m_started, 1);
        EXPECT_TRUE(m_player->m_fatalityMode);
        // Starting a fatality gives no soul yet: the time stays at -1 until SetSoulCharge sets how
        // long the charge lasts.
        EXPECT_FLOAT_EQ(m_player->m_harvestTime, -1.0f);

        // The soul over 0.5 s: 10 x 2, half of it after 0.25 s.
        m_player->SetSoulCharge(0.5f);
        GetGameTimer().SetDelta(0.25f);
        m_player->UpdateSoulCharge();
        EXPECT_FLOAT_EQ(m_player->m_energy, 10.0f);
        if (c.release) {
            // The release finishes the victim and clears the target while half of the soul is
            // still owed. EndFatality must therefore pay the other 10 from the stored rest and not
            // from the victim.
            m_player->ReleaseFatalityVictim();
            EXPECT_EQ(m_player->m_fatalityTarget, ai::EntityId{});
            EXPECT_EQ(victim->m_finished, 1);
        }
        // What is left is given at the end.
        m_player->m_isHitting = true;
        m_player->EndFatality();
        EXPECT_FLOAT_EQ(m_player->m_energy, 20.0f);
        EXPECT_FLOAT_EQ(m_player->m_harvestSoulLeft, 0.0f);
        // Counts 1 on both paths: after a release the end must not finish the victim again, and
        // without one the end has to do it itself.
        EXPECT_EQ(victim->m_finished, 1);
        EXPECT_EQ(Genes(), (std::vector<int32_t>{2}));
        EXPECT_FALSE(m_player->m_fatalityMode || m_player->m_isHitting);
        EXPECT_EQ(m_player->m_fatalityTarget, ai::EntityId{});
        victim->Remove();
    }
}

TEST_F(PlayerHarvestTest, AnInstantSoulChargeNeedsALiveVictim) {
    auto* victim = Creature<HarvestTestVictim>("victim");
    ASSERT_NE(victim, nullptr);
    m_player->m_harvestSoulScale = 2.0f;
    m_player->m_energy = 0.0f;
    m_player->m_fatalityTarget = victim->m_id;
    // A duration of 0 pays the whole 10 x 2 = 20 in the call, with no UpdateSoulCharge needed.
    m_player->SetSoulCharge(0.0f);
    EXPECT_FLOAT_EQ(m_player->m_energy, 20.0f);
    // The player's m_fatalityTarget keeps the id of the removed victim, so the calls below meet a
    // stale id and not an empty one.
    victim->Remove();
    m_player->SetSoulCharge(0.0f);
    EXPECT_FLOAT_EQ(m_player->m_energy, 20.0f);
    m_player->SetSoulCharge(1.0f);
    EXPECT_FLOAT_EQ(m_player->m_harvestSoulLeft, 0.0f);
    // The duration is taken over even without a victim; only the amount stays 0, so that running
    // it down would add nothing.
    EXPECT_FLOAT_EQ(m_player->m_harvestTime, 1.0f);
    // Nothing to start with a victim gone.
    m_player->StartFatality();
    EXPECT_FALSE(m_player->m_fatalityMode);
}

// --- The UI's gene count ----------------------------------------------------------------------------

TEST_F(PlayerHarvestTest, TheUiGeneCountIsTheScriptsAnswerAndZeroWithoutIt) {
    struct Case {
        const char* what;
        const char* script;
        int32_t genes;
    };
    // 3 and 2 become 3 x 10 + 2 = 32, where swapped arguments would give 23. The last two rows
    // show that a wrong type and a raised error both end as 0.
    const Case cases[] = {
        {"no UI table", "UI = nil", 0},
        {"no function", "UI = {}", 0},
        {"the function's answer", "UI = { PuzzleGetNumActiveGenes = function(a, l) return a * 10 + l end }",
         32},
        {"no number", "UI = { PuzzleGetNumActiveGenes = function() return 'many' end }", 0},
        {"an error", "UI = { PuzzleGetNumActiveGenes = function() error('no puzzle') end }", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Replaces the whole UI global, so no function survives from the case before. The script
        // merely defines the function, which is why even the 'error' row must load without
        // failing.
        ASSERT_TRUE(GetScriptServer().ExecuteString(c.script, "ui"));
        EXPECT_EQ(game::CallUiPuzzleGetNumActiveGenes(3, 2), c.genes);
    }
}

} // namespace
} // namespace kyv::test
