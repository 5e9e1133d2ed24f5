// The AI manager: the think rebalance at common frame rates, what it leaves
// out, the registration limits, the nearest creatures and the report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "core/Cvar.h"
#include "core/Timer.h"
#include "tests/world/EntityTestSupport.h"
#include "world/ai/AIManager.h"

namespace kyv::ai {
namespace {

// The creatures' switch, which their own layer declares in the game.
Cvar g_aiManagerTestNpcThink("npc_think", "1", "test creatures think", CVAR_NOSAVE);

// Shared by the creatures of a test, since DrawDebug has no link to the fixture. The static is
// built on first use, and SetUp empties it.
std::vector<std::string>& AiManagerTestDrawn() {
    static std::vector<std::string> drawn;
    return drawn;
}

// An entity and an AI creature in one object. BaseEntity is listed first, so it is already
// constructed when its reference is handed to AiCreature.
class ThinkingCreature : public BaseEntity, public AiCreature {
    KYV_DECLARE_CLASS(ThinkingCreature)
public:
    ThinkingCreature() : AiCreature(static_cast<BaseEntity&>(*this)) { SetClass(&s_classInfo); }
    void DrawDebug() override { AiManagerTestDrawn().push_back(GetName()); }
    // Does nothing when run; it exists so that a test can give a creature a think function and
    // make it count as active.
    void Think() {}
};
KYV_IMPLEMENT_CLASS(ThinkingCreature, kyv::ai::BaseEntity, kyv::kNoScriptExports)

class Squad : public BaseEntity, public AiSquad {
    KYV_DECLARE_CLASS(Squad)
public:
    Squad() { SetClass(&s_classInfo); }
    // Both counts come straight from fields that a test sets, so the report can be checked without
    // real members.
    int32_t GetMemberCount() const override { return m_members; }
    int32_t CountLivingMembers() const override { return m_living; }
    int32_t m_members = 0;
    int32_t m_living = 0;
};
KYV_IMPLEMENT_CLASS(Squad, kyv::ai::BaseEntity, kyv::kNoScriptExports)

class AIManagerTest : public entitytest::ContainerFixture {
protected:
    // The manager has to exist before creatures are spawned, because the tests never add a
    // creature by hand and rely on spawning to register it. The think switch is set back to 1
    // because one test turns it off. Game time 100 is the value the rebalance test expects as the
    // last rebalance time.
    void SetUp() override {
        ContainerFixture::SetUp();
        ASSERT_TRUE(ClassInfo::Register(ThinkingCreature::s_classInfo));
        ASSERT_TRUE(ClassInfo::Register(Squad::s_classInfo));
        m_creatureDef = entitytest::MakeDef("creature", ThinkingCreature::s_classInfo);
        m_squadDef = entitytest::MakeDef("squad", Squad::s_classInfo);
        m_manager = AIManager::Create();
        ASSERT_NE(m_manager, nullptr);
        g_aiManagerTestNpcThink.SetInt(1);
        AiManagerTestDrawn().clear();
        GetGameTimer().SetGameTime(100.0f);
    }
    void TearDown() override {
        AIManager::Destroy();
        ContainerFixture::TearDown();
    }

    // A fresh container and manager for the next case of a table.
    void Restart() {
        TearDown();
        SetUp();
    }

    // Replaces the countdown that spawning gave the creature, so a test knows the exact order due.
    // Returns null if the spawn fails. The name counter keeps running across Restart, so names do
    // not repeat within a test.
    ThinkingCreature* AddCreature(float countdown) {
        const std::string name = "npc" + std::to_string(m_created++);
        auto* creature = static_cast<ThinkingCreature*>(Spawn(*m_creatureDef, name.c_str()));
        if (creature != nullptr) creature->m_thinkCountdown = countdown;
        return creature;
    }

    // The frame delta has to be set before Update, which plans with it. The tests expect a new
    // plan from this call even when game time has not moved since the last one.
    void Rebalance(float delta) {
        GetGameTimer().SetDelta(delta);
        m_manager->Update();
    }

    AIManager* m_manager = nullptr;
    std::unique_ptr<EntityDef> m_creatureDef;
    std::unique_ptr<EntityDef> m_squadDef;
    int32_t m_created = 0;
};

// Countdowns n - 1 .. 0 times step: registration order is the reverse of
// the order due.
std::vector<float> Descending(int32_t n, float step) {
    // For n = 5 and step 0.02 this gives 0.08, 0.06, 0.04, 0.02, 0. A planner that took creatures
    // in registration order would fail on such input.
    std::vector<float> out;
    for (int32_t i = n - 1; i >= 0; --i) out.push_back(float(i) * step);
    return out;
}

TEST_F(AIManagerTest, ANewCreatureThinksWithinTheFirstWindow) {
    // The start is spread over one think window: never later than 0.1 s.
    for (int32_t i = 0; i < 100; ++i) {
        // Spawns directly instead of through AddCreature, which would overwrite the starting
        // countdown under test.
        auto* creature = static_cast<ThinkingCreature*>(Spawn(*m_creatureDef, ("fresh" + std::to_string(i)).c_str()));
        ASSERT_NE(creature, nullptr);
        EXPECT_GE(creature->m_thinkCountdown, 0.0f);
        EXPECT_LE(creature->m_thinkCountdown, 0.1f);
    }
}

TEST_F(AIManagerTest, RebalanceSpreadsTheCreaturesOverTheFramesOfOneThinkWindow) {
    struct Case {
        const char* name;
        float delta;
        std::vector<float> countdowns; // registration order, all different
        uint32_t ticksBetweenThink;
        // Packed: creatures per frame, frame after frame. Otherwise the
        // frames and countdowns, in the order due.
        std::vector<int32_t> packed;
        std::vector<uint32_t> ticks;
        std::vector<float> after;
    };
    // As floats, 1/60 and 1/30 round slightly upward, so 0.1 s holds just under six or three
    // steps. That is why the table expects 5 and 2 whole ticks.
    const float dt60 = 1.0f / 60.0f;
    const float dt30 = 1.0f / 30.0f;
    std::vector<float> slightlyApart;
    for (int32_t i = 0; i < 20; ++i) slightlyApart.push_back(0.05f + 0.0001f * float(i));
    std::vector<float> after20(slightlyApart);
    // Two creatures fit in a frame. Ranks 0 and 1 stay in frame 5, and ranks 2 to 11 move to the
    // starts of frames 6 to 10: rank 2 gets 0.06 and rank 11 gets 0.10. Ranks 12 to 19 keep their
    // countdowns, although their ticks run on to 14.
    for (int32_t k = 2; k < 12; ++k) after20[k] = float(double(5 + k / 2) * 0.01f);
    // The packed rows are those with more than two creatures per tick. Any remainder goes to the
    // earliest frames, so 25 over 10 ticks gives five frames of 3 and five of 2. In the
    // six-creature row, 0 and 0.0001 fill frame 0, 0.0005 moves to the start of frame 1 and 0.02
    // to the start of frame 2, while 0.09 and 0.091 already lie in frame 5 and keep their values.
    const Case cases[] = {
        {"100 fps, 25 creatures: three a frame, packed", 0.01f, Descending(25, 0.004f), 10,
         {3, 3, 3, 3, 3, 2, 2, 2, 2, 2}, {}, {}},
        {"100 fps, 20 creatures: two a frame, countdowns kept where they fit", 0.01f, slightlyApart, 10, {},
         {5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14}, after20},
        {"60 fps is five frames, 25 creatures", dt60, Descending(25, 0.003f), 5, {5, 5, 5, 5, 5}, {}, {}},
        {"60 fps, 20 creatures", dt60, Descending(20, 0.003f), 5, {4, 4, 4, 4, 4}, {}, {}},
        {"60 fps, 6 creatures: a full frame and a gap move creatures later", dt60,
         {0.09f, 0.0f, 0.02f, 0.0005f, 0.091f, 0.0001f}, 5, {}, {0, 0, 1, 2, 5, 5},
         {0.0f, 0.0001f, float(double(dt60)), float(2.0 * double(dt60)), 0.09f, 0.091f}},
        {"30 fps is two frames, 25 creatures", dt30, Descending(25, 0.003f), 2, {13, 12}, {}, {}},
        {"30 fps, 20 creatures", dt30, Descending(20, 0.003f), 2, {10, 10}, {}, {}},
        {"30 fps, 5 creatures", dt30, Descending(5, 0.02f), 2, {3, 2}, {}, {}},
        {"a 0.15 s step is a window of one frame", 0.15f, Descending(5, 0.01f), 1, {5}, {}, {}},
        {"a 0.15 s step, two creatures", 0.15f, {0.4f, 0.2f}, 1, {}, {1, 2}, {0.2f, 0.4f}},
        {"a 0.3 s step plans with 0.2", 0.3f, Descending(4, 0.01f), 1, {4}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        std::vector<ThinkingCreature*> creatures;
        for (float countdown : c.countdowns) creatures.push_back(AddCreature(countdown));
        // The expected order is taken before the rebalance, which rewrites the countdowns.
        // std::sort may reorder equal keys, so the countdowns of a case must differ.
        std::vector<ThinkingCreature*> due(creatures);
        std::sort(due.begin(), due.end(), [](auto* a, auto* b) { return a->m_thinkCountdown < b->m_thinkCountdown; });

        Rebalance(c.delta);
        // Expected times use the limited step: a delta of 0.3 is planned as 0.2.
        const double dt = std::clamp(double(c.delta), double(0.01f), double(0.2f));
        EXPECT_EQ(m_manager->GetTicksBetweenThink(), c.ticksBetweenThink);
        EXPECT_EQ(m_manager->GetThinkMonsterCount(), uint32_t(creatures.size()));
        EXPECT_EQ(m_manager->GetLastRebalance(), 100.0f);

        std::vector<uint32_t> ticks(c.ticks);
        std::vector<float> after(c.after);
        for (size_t frame = 0; frame < c.packed.size(); ++frame)
            for (int32_t j = 0; j < c.packed[frame]; ++j) {
                ticks.push_back(uint32_t(frame));
                // Creatures sharing a frame are spread evenly inside it. With a step of 0.01 and
                // three in frame 1, they are due at 0.01, 0.0133 and 0.0167.
                after.push_back(float(dt * double(frame) + double(j) * dt / double(c.packed[frame])));
            }
        // Stops here on a size mismatch, since the loop below indexes these lists by rank.
        ASSERT_EQ(ticks.size(), due.size());
        ASSERT_EQ(m_manager->GetThinkListCount(), int32_t(due.size()));
        for (size_t k = 0; k < due.size(); ++k) {
            SCOPED_TRACE(k);
            // Records follow the order due, not the order of registration.
            const AIManager::ThinkRecord& record = m_manager->GetThinkRecord(int32_t(k));
            EXPECT_EQ(record.id, due[k]->m_id);
            EXPECT_EQ(record.tick, ticks[k]);
            EXPECT_NEAR(due[k]->m_thinkCountdown, after[k], 1e-6);
            // The record must hold exactly the value written to the creature, so no tolerance is
            // allowed here, unlike in the check against the computed time.
            EXPECT_EQ(record.countdown, due[k]->m_thinkCountdown);
        }
    }
}

TEST_F(AIManagerTest, OnlyAwakeLivingCreaturesAreScheduledAndDrawn) {
    struct Case {
        const char* name;
        uint32_t aiFlags;
        bool dead;
        bool scheduled;
        bool drawn;
    };
    // Scheduling and drawing are separate decisions: an inactive creature is not scheduled but is
    // still drawn, while a dormant or dead one gets neither.
    const Case cases[] = {
        {"awake", 0, false, true, true},
        {"dormant", AiCreature::kAiDormant, false, false, false},
        {"inactive", AiCreature::kAiInactive, false, false, true},
        {"dead", 0, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        ThinkingCreature* creature = AddCreature(0.05f);
        creature->m_aiFlags = c.aiFlags;
        if (c.dead) creature->m_flags |= kEntityDead;
        Rebalance(0.01f);
        EXPECT_EQ(m_manager->GetThinkMonsterCount(), c.scheduled ? 1u : 0u);
        m_manager->DrawDebug();
        EXPECT_EQ(AiManagerTestDrawn().size(), c.drawn ? 1u : 0u);

        // npc_think 0 schedules and draws nothing, and leaves the countdowns.
        g_aiManagerTestNpcThink.SetInt(0);
        AiManagerTestDrawn().clear();
        // An odd value compared exactly afterwards, so even a small rewrite by the rebalance would
        // show.
        creature->m_thinkCountdown = 0.077f;
        Rebalance(0.01f);
        EXPECT_EQ(m_manager->GetThinkMonsterCount(), 0u);
        EXPECT_EQ(m_manager->GetThinkListCount(), 0);
        EXPECT_EQ(creature->m_thinkCountdown, 0.077f);
        m_manager->DrawDebug();
        EXPECT_TRUE(AiManagerTestDrawn().empty());
    }
}

TEST_F(AIManagerTest, RegistrationStopsAt128CreaturesAnd32Vehicles) {
    std::vector<ThinkingCreature*> creatures;
    for (int32_t i = 0; i < 128; ++i) creatures.push_back(AddCreature(0.05f));
    ASSERT_EQ(m_manager->GetMonsterCount(), 128);
    EXPECT_TRUE(m_log->Texts(LOG_FATAL).empty());
    // The spawn itself still succeeds past the limit; the manager refuses the registration and
    // logs one fatal message.
    ThinkingCreature* extra = AddCreature(0.0f);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(m_log->Texts(LOG_FATAL), std::vector<std::string>{"Ai manager: monsters overflow!!!"});
    EXPECT_EQ(m_manager->GetMonsterCount(), 128);
    Rebalance(0.01f);
    EXPECT_EQ(m_manager->GetThinkMonsterCount(), 128u);
    EXPECT_EQ(extra->m_thinkCountdown, 0.0f) << "the 129th is never scheduled";

    // Destroying the unregistered one finds nothing; a registered one leaves
    // and the later ones move down.
    extra->Remove();
    creatures[5]->Remove();
    m_container->FlushDeletions();
    m_container->FlushDeletions();
    EXPECT_EQ(m_manager->GetMonsterCount(), 127);
    // Removal closes the gap and keeps the order: creature 6 moves into slot 5, creature 127 into
    // slot 126, and slot 127 reads as null.
    EXPECT_EQ(m_manager->GetMonster(5), creatures[6]);
    EXPECT_EQ(m_manager->GetMonster(126), creatures[127]);
    EXPECT_EQ(m_manager->GetMonster(127), nullptr);

    std::vector<std::unique_ptr<BaseEntity>> vehicles;
    for (int32_t i = 0; i < 33; ++i) vehicles.push_back(std::make_unique<BaseEntity>());
    // Drops the creature overflow message, which has the same text, so the one found below comes
    // from the 33rd vehicle.
    m_log->Clear();
    for (auto& vehicle : vehicles) m_manager->AddVehicle(vehicle.get());
    EXPECT_EQ(m_log->Texts(LOG_FATAL), std::vector<std::string>{"Ai manager: monsters overflow!!!"});
    EXPECT_EQ(m_manager->GetVehicleCount(), 32);
    EXPECT_FALSE(m_manager->AddVehicle(vehicles[0].get())) << "listed once";
    // This vehicle was refused, so removing it changes nothing. Removing the first one then leaves
    // 31, each moved down by one slot.
    m_manager->RemoveVehicle(vehicles[32].get());
    m_manager->RemoveVehicle(vehicles[0].get());
    EXPECT_EQ(m_manager->GetVehicleCount(), 31);
    EXPECT_EQ(m_manager->GetVehicle(0), vehicles[1].get());
    EXPECT_EQ(m_manager->GetVehicle(30), vehicles[31].get());
}

TEST_F(AIManagerTest, NearestActorsAreActiveCreaturesWithin20Units) {
    struct Case {
        const char* name;
        Vec3 position;
        bool thinking;
        bool removed;
        bool found;
    };
    // The limit is exclusive: 19.99 units is found and exactly 20 is not. The last two rows are
    // well within range, so they are left out for having no think function and for awaiting
    // deletion.
    const Case cases[] = {
        {"near", {5.0f, 0.0f, 5.0f}, true, false, true},
        {"just inside", {0.0f, 19.99f, 0.0f}, true, false, true},
        {"at 20 units", {20.0f, 0.0f, 0.0f}, true, false, false},
        {"no think", {1.0f, 0.0f, 0.0f}, false, false, false},
        {"removed", {1.0f, 0.0f, 0.0f}, true, true, false},
    };
    // An origin away from zero makes a search that measured from the world's origin fail.
    const Vec3 origin{100.0f, 0.0f, 100.0f};
    std::vector<AiCreature*> expected;
    for (const Case& c : cases) {
        ThinkingCreature* creature = AddCreature(0.05f);
        creature->m_rootMatrix.SetTranslation(origin + c.position);
        // The root matrix was written directly, so the dirty bit is set by hand along with it.
        creature->m_worldDirty[0] |= 1u;
        if (c.thinking) creature->SetThink(static_cast<BaseEntity::ThinkFn>(&ThinkingCreature::Think));
        if (c.removed) creature->Remove();
        if (c.found) expected.push_back(creature);
    }
    AiCreature* found[AIManager::kMaxNearestActors] = {};
    const int32_t count = m_manager->FindNearestActor(origin, found);
    // Compares order as well as membership, and the creatures were added to the expected list as
    // they were spawned.
    EXPECT_EQ(std::vector<AiCreature*>(found, found + count), expected);

    for (int32_t i = 0; i < 40; ++i) {
        ThinkingCreature* creature = AddCreature(0.05f);
        creature->m_rootMatrix.SetTranslation(origin);
        creature->m_worldDirty[0] |= 1u;
        creature->SetThink(static_cast<BaseEntity::ThinkFn>(&ThinkingCreature::Think));
    }
    // 42 creatures now qualify, the two from the table and these 40, so the result is held to the
    // size of the array.
    EXPECT_EQ(m_manager->FindNearestActor(origin, found), AIManager::kMaxNearestActors);
    // The first result is about 7.07 units away although 40 others stand at distance 0: results
    // are not sorted by distance.
    EXPECT_EQ(found[0], expected[0]) << "registration order";
}

TEST_F(AIManagerTest, RebalanceIsDueEveryThreeSecondsOrWhenACreatureAsks) {
    // The initial -10 makes a rebalance due at time 0, before one has ever run.
    EXPECT_EQ(m_manager->GetLastRebalance(), -10.0f);
    EXPECT_TRUE(m_manager->IsRebalanceDue(0.0f));
    GetGameTimer().SetGameTime(5.0f);
    Rebalance(0.01f);
    // Exactly three seconds after the rebalance at 5 is not yet due; the wait has to be exceeded.
    EXPECT_FALSE(m_manager->IsRebalanceDue(8.0f));
    EXPECT_TRUE(m_manager->IsRebalanceDue(8.01f));
    m_manager->RequestRebalance();
    // A request counts even at time 0.01, which is earlier than the last rebalance at 5.
    EXPECT_TRUE(m_manager->IsRebalanceDue(0.01f));
}

std::vector<std::string>& AiManagerTestPrinted() {
    static std::vector<std::string> lines;
    return lines;
}

// DebugPrint takes a plain function with no context argument, so the lines go to a static list,
// with the position written in front of the text.
void AiManagerTestPrint(const char* text, float x, float y) {
    char line[320];
    std::snprintf(line, sizeof(line), "%g,%g %s", double(x), double(y), text);
    AiManagerTestPrinted().push_back(line);
}

TEST_F(AIManagerTest, ReportListsTheScheduleTheSquadsAndTheCounts) {
    // Squads first: removing a creature moves the last entity into its place.
    auto* squad = static_cast<Squad*>(Spawn(*m_squadDef, "alpha"));
    ASSERT_NE(squad, nullptr);
    squad->m_members = 4;
    squad->m_living = 3;
    ASSERT_NE(Spawn(*m_squadDef, "beta"), nullptr);
    // 33 creatures over 10 ticks put four in each of the first three frames, so at a step of 0.01
    // they are 0.0025 apart there: npc0 at 0, npc1 at 0.0025 and npc2 at 0.005.
    for (int32_t i = 0; i < 33; ++i) AddCreature(0.001f * float(i));
    GetGameTimer().SetGameTime(10.0f);
    Rebalance(0.01f);
    // A creature deleted since: its record stays, its line goes.
    m_container->GetEntity(m_manager->GetThinkRecord(1).id)->Remove();
    m_container->FlushDeletions();
    m_container->FlushDeletions();
    GetGameTimer().SetGameTime(11.0f);

    AiManagerTestPrinted().clear();
    m_manager->DebugPrint(&AiManagerTestPrint);
    const std::vector<std::string>& lines = AiManagerTestPrinted();
    // The parts are the heading, 31 creature lines, the "..." line, the squad heading, two squads
    // and six counts. The first 32 records are considered, and the deleted one among them gives no
    // line, so 31 are printed before the cut.
    ASSERT_EQ(lines.size(), 1u + 31u + 1u + 1u + 2u + 6u);
    EXPECT_EQ(lines[0], "10,210 ^2Active NPC:");
    EXPECT_EQ(lines[1], "10,220 ^2 0 - 0.000: npc0");
    // npc1 was deleted, and its line leaves no blank row: npc2 follows directly at y 230.
    EXPECT_EQ(lines[2], "10,230 ^2 0 - 0.005: npc2");
    EXPECT_EQ(lines[32], "10,530 ^2...");
    EXPECT_EQ(lines[33], "10,545 ^2Squads:");
    // Living members come first, then the total: 3 of 4.
    EXPECT_EQ(lines[34], "10,555 ^2 3 -  4   : alpha");
    EXPECT_EQ(lines[35], "10,565 ^2 0 -  0   : beta");
    const std::vector<std::string> counts(lines.begin() + 36, lines.end());
    // The total drops to 32 with the deletion, while the think count stays at 33 from the last
    // rebalance. That rebalance was at 10 and the time is now 11, so the next is 10 + 3 - 11 = 2
    // seconds away.
    EXPECT_EQ(counts, (std::vector<std::string>{
                          "10,580 ^2Total NPC           : 32", "10,590 ^2Think NPC           : 33",
                          "10,600 ^2Ticks between think : 10", "10,610 ^2Next rebalance      : 2.000",
                          "10,620 ^2Total Squads        : 2", "10,630 ^2Empty Squads        : 1"}));
}

TEST_F(AIManagerTest, TheSightCacheAnswersFreshPairsAndForgetsAnEntityKeepingTheOthersInOrder) {
    const EntityId a(11), b(12), c(13);
    bool visible = false;
    EXPECT_FALSE(m_manager->LookupVisibility(a, b, 100.0f, 0.5f, visible));

    // The arguments are the target, the looker, the result and the time of the check.
    m_manager->StoreVisibility(a, b, true, 100.0f);
    m_manager->StoreVisibility(b, a, false, 100.0f);
    m_manager->StoreVisibility(c, b, true, 100.1f);
    m_manager->StoreVisibility(b, c, false, 100.2f);
    m_manager->StoreVisibility(a, c, true, 100.3f);
    struct Lookup {
        EntityId target, looker;
        float now;
        bool answered, visible;
    };
    const Lookup lookups[] = {
        {a, b, 100.5f, true, true},   // exactly maxAge old
        {a, b, 100.51f, false, false}, // older
        {b, a, 100.2f, true, false},  // the pair is ordered: (b, a) is its own entry
        {c, a, 100.2f, false, false}, // never stored
    };
    for (const Lookup& l : lookups) {
        SCOPED_TRACE(testing::Message() << l.target.value << " seen by " << l.looker.value << " at " << l.now);
        // Starts from the opposite answer, so a lookup that claims success without writing the
        // result fails.
        visible = !l.visible;
        EXPECT_EQ(m_manager->LookupVisibility(l.target, l.looker, l.now, 0.5f, visible), l.answered);
        if (l.answered) {
            EXPECT_EQ(visible, l.visible);
        }
    }
    // Storing a pair again refreshes its entry in place.
    m_manager->StoreVisibility(a, b, false, 101.0f);
    // Six stores over five distinct pairs, so the repeated one must not have added an entry.
    EXPECT_EQ(m_manager->GetVisibilityCount(), 5);
    EXPECT_TRUE(m_manager->LookupVisibility(a, b, 101.2f, 0.5f, visible));
    EXPECT_FALSE(visible);

    // Forgetting a drops the three entries naming it; the other two stay.
    m_manager->ForgetVisibility(a);
    EXPECT_EQ(m_manager->GetVisibilityCount(), 2);
    // The maximum age of 10 rules out expiry, so these misses can only come from the entries
    // having been dropped.
    EXPECT_FALSE(m_manager->LookupVisibility(a, b, 101.0f, 10.0f, visible));
    EXPECT_FALSE(m_manager->LookupVisibility(b, a, 101.0f, 10.0f, visible));
    EXPECT_TRUE(m_manager->LookupVisibility(c, b, 101.0f, 10.0f, visible));
    EXPECT_TRUE(visible);
    EXPECT_TRUE(m_manager->LookupVisibility(b, c, 101.0f, 10.0f, visible));
    EXPECT_FALSE(visible);

    // Full: a new pair takes the place of the oldest entry.
    m_manager->ClearVisibility();
    // Fills the cache with distinct pairs stored 0.001 s apart, which makes target 1000 the
    // oldest. The ids start well above those of a, b and c, so the pair stored next is new.
    for (int32_t i = 0; i < AIManager::kVisibilityEntries; ++i)
        m_manager->StoreVisibility(EntityId(1000 + i), b, true, 200.0f + float(i) * 0.001f);
    m_manager->StoreVisibility(c, b, false, 201.0f);
    EXPECT_EQ(m_manager->GetVisibilityCount(), AIManager::kVisibilityEntries);
    EXPECT_FALSE(m_manager->LookupVisibility(EntityId(1000), b, 201.0f, 10.0f, visible));
    // The second oldest entry is still there, so one new pair displaced just one old one.
    EXPECT_TRUE(m_manager->LookupVisibility(EntityId(1001), b, 201.0f, 10.0f, visible));
    EXPECT_TRUE(m_manager->LookupVisibility(c, b, 201.0f, 10.0f, visible));
    EXPECT_FALSE(visible);
}

} // namespace
} // namespace kyv::ai
