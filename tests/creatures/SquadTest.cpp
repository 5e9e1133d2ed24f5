// Squads: joining and leaving with and without the death outputs, the 16
// members, the shared enemy reports and the memory handed to a newcomer, the
// attack slots and their 16 enemies, the member queries and npc_think, the
// hostility log every 3 s, the inputs, and the save image with its refused
// counts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ZombieTestWorld.h"
#include "core/BinaryBuffer.h"
#include "core/Cvar.h"
#include "core/Xml.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/monsters/Squad.h"
#include "render/CommandStream.h"
#include "render/DebugDraw.h"
#include "world/entity/ActionEvent.h"
#include "world/entity/DataDesc.h"
#include "world/entity/RelationshipTable.h"

namespace kyv::game {
namespace {

// What the squad told: outputs delivered to the listener and the members'
// OnSquadMemberDied calls, in order.
std::vector<std::string>& SquadJournal() {
    // One journal takes both the members' calls and the listener's notes, so a test can check
    // their order against each other. It outlives a single test, which is why SetUp and TearDown
    // clear it.
    static std::vector<std::string> journal;
    return journal;
}

// A creature that notes the deaths its squad reports.
class SquadTestMonster : public BaseMonster {
public:
    static ClassInfo s_info;
    SquadTestMonster() { SetClass(&s_info); }
    // Runs inside the squad's own call, whereas outputs wait in the event queue. In the journal
    // the "told" lines therefore stand before the outputs of the same death.
    void OnSquadMemberDied(BaseMonster* member) override {
        SquadJournal().push_back(std::string(GetName()) + " told " + member->GetName());
    }
};

ClassInfo SquadTestMonster::s_info = test::MakeTestClassInfo<SquadTestMonster>("SquadTestMonster");

// The squad's outputs end here: Note writes "<parameter> <activator> <caller>".
class SquadTestListener : public ai::BaseEntity {
public:
    static ClassInfo s_info;
    SquadTestListener() { SetClass(&s_info); }
    const ai::DataDescHeader* GetDataDesc() const override;
    // A missing parameter becomes empty text and a missing entity "null", so a journal line always
    // has its separators. Member last0 leaving squad last gives "member last0 last": parameter,
    // leaving member, squad.
    void ActionNote(ai::InputData& data) {
        const char* text = data.value.ToString();
        SquadJournal().push_back(std::string(text != nullptr ? text : "") + " " +
                                 (data.activator != nullptr ? data.activator->GetName() : "null") + " " +
                                 (data.caller != nullptr ? data.caller->GetName() : "null"));
    }
};

using SquadListenerDesc = ai::DataDescFor<SquadTestListener>;
// "Note" is the action name that the XML built in LoadOutput asks for; the two must stay the same
// or the outputs find no input.
constexpr ai::DataDescEntry kSquadListenerEntries[] = {
    SquadListenerDesc::Input<&SquadTestListener::ActionNote>("ActionNote", "Note"),
};
constexpr ai::DataDescHeader kSquadListenerDesc =
    ai::MakeDataDesc(kSquadListenerEntries, "SquadTestListener", &ai::g_baseEntityDataDesc);
const ai::DataDescHeader* SquadTestListener::GetDataDesc() const {
    return &kSquadListenerDesc;
}

ClassInfo SquadTestListener::s_info = test::MakeTestClassInfo<SquadTestListener>("SquadTestListener");

// The monsters are damageable walkers. A prop is a bare BaseEntity, enough wherever a test needs
// just an id or a position, such as an enemy in the slot tests.
constexpr const char* kSquadTestDefs =
    "Def = {"
    " squad = { class = 'Squad' },"
    " monster = { class = 'SquadTestMonster', model = 'models/demo/walker', health = 10, damageable = true },"
    " listener = { class = 'SquadTestListener' },"
    " prop = { class = 'BaseEntity' },"
    "}";

// Adds the four bytes in the machine's own byte order, so images built here match the saved ones
// only as long as SaveState writes its integers the same way.
void AppendSquadInt(std::vector<uint8_t>& bytes, int32_t value) {
    uint8_t raw[4];
    std::memcpy(raw, &value, 4);
    bytes.insert(bytes.end(), raw, raw + 4);
}

// Each test gets a fresh world, an event queue, an empty journal and npc_think at 1. The helpers
// below spawn, wire and read the squad; those that spawn may return null, so the tests assert on
// the pointers before use.
class SquadTest : public test::ZombieWorldTest {
protected:
    const char* DefsScript() const override { return kSquadTestDefs; }
    void RegisterTestClasses() override {
        test::RegisterTestClass(SquadTestMonster::s_info, "BaseMonster");
        test::RegisterTestClass(SquadTestListener::s_info, "BaseEntity");
    }
    void SetUp() override {
        test::ZombieWorldTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // asked for here before the rest relies on the world.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(ai::ActionEvent::InitQueue());
        SquadJournal().clear();
        m_npcThink = FindCvar("npc_think");
        ASSERT_NE(m_npcThink, nullptr);
        // The member queries answer with nobody while npc_think is 0, so each test starts from 1
        // whatever the cvar held before.
        m_npcThink->SetInt(1);
    }
    void TearDown() override {
        // The cvar outlives the test, and one test sets it to 0. The pointer is still null when
        // SetUp stopped early, as TearDown runs even then.
        if (m_npcThink != nullptr) m_npcThink->SetInt(1);
        ai::ActionEvent::ClearQueue();
        ai::RelationshipTable::Release();
        SquadJournal().clear();
        test::ZombieWorldTest::TearDown();
    }

    Squad* MakeSquad(const char* name) { return Spawn<Squad>("squad", name); }
    SquadTestMonster* MakeMonster(const char* name, const Vec3& at = Vec3{}) {
        auto* monster = Spawn<SquadTestMonster>("monster", name);
        if (monster != nullptr) monster->SetPos(at);
        return monster;
    }
    // Both outputs of the squad lead to a listener's Note with their own
    // parameter.
    void WireOutputs(Squad* squad) {
        // The outputs find their target by this entity name. A failed ASSERT below leaves just
        // this helper: the calling test runs on with the failure recorded.
        Spawn("listener", "listener");
        ASSERT_TRUE(LoadOutput(squad->m_memberDie, "member"));
        ASSERT_TRUE(LoadOutput(squad->m_lastMemberDie, "last"));
    }
    // Builds a list with one FireAction aimed at the entity named "listener" and loads it into the
    // output. The parameter goes into the XML unescaped, so it must be plain text. Returns false
    // if the text does not parse or the list refuses it.
    static bool LoadOutput(ai::ActionList& list, const char* parameter) {
        const std::string text = std::string("<ActionList><FireAction Target=\"listener\" Action=\"Note\" Params=\"") +
                                 parameter + "\"/></ActionList>";
        xml::Document document;
        if (!document.LoadFromMemory(text.data(), text.size())) return false;
        return list.Load(xml::Node(document.Root().first_child()));
    }
    // Outputs are queued when they fire, so the queue has to run before the journal is read. The
    // copy returned holds everything since the last clear, the members' direct calls included.
    static std::vector<std::string> Delivered() {
        ai::ActionEvent::ProcessQueue(0.0f);
        return SquadJournal();
    }
    // Reads just the entries below m_memberCount, in their stored order, so comparing the result
    // checks count, identity and joining order at once.
    static std::vector<int32_t> MemberIds(const Squad* squad) {
        std::vector<int32_t> ids;
        for (int32_t i = 0; i < squad->m_memberCount; ++i) ids.push_back(squad->m_members[i].value);
        return ids;
    }
    // Sets the flag and nothing more: no damage is dealt and the squad is not told, so the
    // creature stays a member. The cast makes m_flags mean BaseEntity's field, the one kEntityDead
    // belongs to.
    static void MarkDead(BaseMonster* monster) {
        static_cast<ai::BaseEntity*>(monster)->m_flags |= ai::kEntityDead;
    }
    // The squad's image: BaseEntity's part as the squad writes it, then the
    // given int32 values.
    static std::vector<uint8_t> SquadImage(Squad* squad, const std::vector<int32_t>& tail) {
        BinaryBuffer base;
        // The qualified call skips virtual dispatch; a plain SaveState would write the whole squad
        // and the tail would then follow a complete image. Taking the base part from the same
        // squad keeps it valid when restored into that squad.
        EXPECT_TRUE(squad->ai::BaseEntity::SaveState(base));
        std::vector<uint8_t> bytes(base.GetData(), base.GetData() + base.GetSize());
        for (const int32_t value : tail) AppendSquadInt(bytes, value);
        return bytes;
    }
    // The result is that of RestoreState alone; a failed write into the buffer is recorded
    // separately, so a test expecting false is not satisfied by it.
    static bool RestoreSquad(Squad* squad, const std::vector<uint8_t>& bytes) {
        BinaryBuffer image;
        EXPECT_TRUE(image.Write(bytes.data(), uint32_t(bytes.size())));
        return squad->RestoreState(image);
    }

    Cvar* m_npcThink = nullptr;
};

TEST_F(SquadTest, JoiningTheSameSquadAgainChangesNothingAndMovingBetweenSquadsFiresNoOutput) {
    Squad* first = MakeSquad("first");
    Squad* second = MakeSquad("second");
    SquadTestMonster* a = MakeMonster("a");
    SquadTestMonster* b = MakeMonster("b");
    ASSERT_TRUE(first && second && a && b);
    WireOutputs(first);

    Squad::AddMember(a, first);
    Squad::AddMember(b, first);
    // a is already in first, so it neither gets a second entry nor moves behind b.
    Squad::AddMember(a, first);
    EXPECT_EQ(MemberIds(first), (std::vector<int32_t>{a->m_id.value, b->m_id.value}));
    EXPECT_EQ(a->GetSquad(), first);

    // Joining second takes each monster out of first. When b goes, first is empty, yet neither of
    // its wired outputs fires: a move is not a death.
    Squad::AddMember(a, second);
    Squad::AddMember(b, second);
    EXPECT_EQ(first->m_memberCount, 0);
    EXPECT_EQ(MemberIds(second), (std::vector<int32_t>{a->m_id.value, b->m_id.value}));
    EXPECT_EQ(b->GetSquad(), second);
    EXPECT_TRUE(Delivered().empty());
}

TEST_F(SquadTest, TheSixteenthMemberIsTakenAndTheSeventeenthRefusedWithoutASquad) {
    Squad* full = MakeSquad("full");
    Squad* old = MakeSquad("old");
    ASSERT_TRUE(full && old);
    for (int32_t i = 0; i < Squad::kMaxMembers; ++i) {
        SquadTestMonster* monster = MakeMonster(("m" + std::to_string(i)).c_str());
        ASSERT_NE(monster, nullptr);
        Squad::AddMember(monster, full);
    }
    EXPECT_EQ(full->m_memberCount, 16);
    // Index 15 is the last place, so this shows that the sixteenth creature was stored and also
    // points back to its squad.
    EXPECT_EQ(full->GetMember(15)->GetSquad(), full);

    SquadTestMonster* extra = MakeMonster("extra");
    ASSERT_NE(extra, nullptr);
    // extra joins another squad first, so that the refusal below can be seen to cost it that
    // place.
    Squad::AddMember(extra, old);
    m_log->Clear();
    // The old squad is left before the full one turns the newcomer down, and it is not joined
    // again: old ends with 0 members and extra with no squad.
    Squad::AddMember(extra, full);
    EXPECT_EQ(m_log->SourcedLines(),
              (std::vector<std::string>{"Pelnor/Squad: ERROR: Monster Squad 'full' is full. Can't add npc 'extra'"}));
    EXPECT_EQ(full->m_memberCount, 16);
    EXPECT_EQ(old->m_memberCount, 0);
    EXPECT_TRUE(extra->m_squad.IsNone());
}

TEST_F(SquadTest, ADeathReportsTheMemberThenTheLastAndTellsTheOthers) {
    // Each case its own squad (named by the case's prefix) and members
    // <prefix>0.., the first of them leaving.
    struct Case {
        const char* prefix;
        int32_t members;
        bool events;
        std::vector<std::string> journal;
    };
    // Each case lists the expected journal. With one member both outputs fire, the member's before
    // the last one's. With three, the two that stay are told at once and one output follows. With
    // events off, a departure leaves no trace.
    const Case cases[] = {
        {"last", 1, true, {"member last0 last", "last last0 last"}},
        {"three", 3, true, {"three1 told three0", "three2 told three0", "member three0 three"}},
        {"quiet", 2, false, {}},
    };
    // One listener serves the three squads, since each note carries the squad's name as caller.
    Spawn("listener", "listener");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        // Delivered returns the whole journal, so lines of the previous case would otherwise count
        // against this one.
        SquadJournal().clear();
        Squad* squad = MakeSquad(c.prefix);
        ASSERT_NE(squad, nullptr);
        ASSERT_TRUE(LoadOutput(squad->m_memberDie, "member"));
        ASSERT_TRUE(LoadOutput(squad->m_lastMemberDie, "last"));
        std::vector<SquadTestMonster*> members;
        for (int32_t i = 0; i < c.members; ++i) {
            members.push_back(MakeMonster((c.prefix + std::to_string(i)).c_str()));
            ASSERT_NE(members.back(), nullptr);
            Squad::AddMember(members.back(), squad);
        }
        Squad::RemoveMember(squad, members[0], c.events);
        EXPECT_EQ(squad->m_memberCount, c.members - 1);
        if (c.members > 1) {
            // The gap closes by moving the rest down. In the case of three, filling the gap with
            // the last member would put members[2] here instead of members[1].
            EXPECT_EQ(squad->GetMember(0), members[1]);
        }
        EXPECT_EQ(Delivered(), c.journal);
    }
}

TEST_F(SquadTest, TheMemberQueriesSkipInactiveMembersAndFindNobodyWithoutThinking) {
    Squad* squad = MakeSquad("queries");
    SquadTestMonster* sleeper = MakeMonster("sleeper", Vec3{0.5f, 0.0f, 0.0f});
    SquadTestMonster* far = MakeMonster("far", Vec3{4.0f, 3.0f, 0.0f});
    SquadTestMonster* near = MakeMonster("near", Vec3{0.0f, 0.0f, 3.0f});
    SquadTestMonster* tie = MakeMonster("tie", Vec3{0.0f, 0.0f, -3.0f});
    SquadTestMonster* dead = MakeMonster("dead", Vec3{20.0f, 0.0f, 0.0f});
    SquadTestMonster* dozing = MakeMonster("dozing", Vec3{0.0f, 0.0f, 8.0f});
    ASSERT_TRUE(squad && sleeper && far && near && tie && dead && dozing);
    // The joining order matters: near comes before tie, which is equally far from the origin, and
    // far comes before both.
    for (BaseMonster* m : std::vector<BaseMonster*>{sleeper, far, near, tie, dead, dozing})
        Squad::AddMember(m, squad);
    // Three different states are set after joining: sleeper is inactive, dead carries the dead
    // flag and dozing is dormant. All six still hold their places in the squad.
    sleeper->SetActive(false);
    MarkDead(dead);
    dozing->m_flags |= BaseMonster::kFlagDormant;

    // Living: far, near and tie; a dormant member still counts as nearest.
    EXPECT_EQ(squad->CountLivingMembers(), 3);
    // sleeper is just 0.5 away but inactive, so it is passed over. near and tie are both 3 away,
    // and the one that joined first wins.
    EXPECT_EQ(Squad::GetNearestMember(squad, Vec3{}), near);
    // From here dozing is 1 away and near is 6, so being dormant does not keep a member from being
    // found.
    EXPECT_EQ(Squad::GetNearestMember(squad, Vec3{0.0f, 0.0f, 9.0f}), dozing);
    // The ground plane only: far stands 3 above and 4 aside, 5 away.
    EXPECT_EQ(Squad::FindMemberNear(squad, Vec3{0.0f, 0.0f, 0.0f}), far);
    // far is now 5.1 away on the ground, beyond the reach of the query, and the other active
    // members are farther still.
    EXPECT_EQ(Squad::FindMemberNear(squad, Vec3{9.1f, 0.0f, 0.0f}), nullptr);

    // The members themselves are unchanged. An empty answer from these queries therefore does not
    // prove that the squad is empty.
    m_npcThink->SetInt(0);
    EXPECT_EQ(Squad::CountLivingMembersOf(squad), 0);
    EXPECT_EQ(Squad::GetNearestMember(squad, Vec3{}), nullptr);
    EXPECT_EQ(Squad::FindMemberNear(squad, Vec3{}), nullptr);
}

TEST_F(SquadTest, ASlotAlreadyInRangeIsKeptAndTakingAnotherGivesTheOldOneBack) {
    Squad* squad = MakeSquad("slots");
    ai::BaseEntity* enemy = Spawn("prop", "enemy");
    ASSERT_TRUE(squad && enemy);
    const ai::EntityId id = enemy->m_id;
    int32_t a = -1, b = -1, c = -1;
    // The upper end of the range comes first: (3, 0) asks for a slot from 0 to 3. The lowest free
    // one is given, so a gets 0 and b gets 1. The last argument carries the caller's slot in and
    // out, with -1 for none.
    ASSERT_TRUE(Squad::TakeSlot(3, 0, squad, id, a));
    ASSERT_TRUE(Squad::TakeSlot(3, 0, squad, id, b));
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    Squad::ReleaseSlot(squad, id, a);
    // The number is reset by hand because TakeSlot treats what it is given as a slot the caller
    // still holds: it keeps it when in range and otherwise frees it.
    a = -1;
    // b keeps slot 1 although 0 is free again.
    EXPECT_TRUE(Squad::TakeSlot(3, 0, squad, id, b));
    EXPECT_EQ(b, 1);
    // Moving to another kind of slot frees the old bit.
    EXPECT_TRUE(Squad::TakeSlot(5, 4, squad, id, b));
    EXPECT_EQ(b, 4);
    // Bit 4 alone is 0x10. Bit 0 went with the release and bit 1 when b moved to slot 4.
    EXPECT_EQ(*Squad::GetSlotBits(squad, id), 0x10u);
    EXPECT_TRUE(Squad::TakeSlot(5, 4, squad, id, c));
    EXPECT_EQ(c, 5);
    // Slots 4 and 5 are held by b and c, so the call fails and leaves a at -1.
    EXPECT_FALSE(Squad::TakeSlot(5, 4, squad, id, a));
    EXPECT_EQ(a, -1);
    // With the upper end at 4 and the lower at 5 the range is empty, so there is nothing to give.
    EXPECT_FALSE(Squad::TakeSlot(4, 5, squad, id, a));

    struct Range {
        int32_t first, last;
        bool taken;
    };
    // Slots 4 and 5 are taken here. 3 to 5 fails on the free slot 3, while 6 to 2 contains no slot
    // that could be free and so counts as taken. Here the lower end comes first, unlike in
    // TakeSlot.
    for (const Range r : {Range{4, 5, true}, Range{3, 5, false}, Range{6, 2, true}}) {
        // The trace shows both ends as one number, 45 for the range 4 to 5.
        SCOPED_TRACE(r.first * 10 + r.last);
        EXPECT_EQ(Squad::AreSlotsTaken(squad, id, r.first, r.last), r.taken);
    }
    // No enemy is a set of its own.
    int32_t idle = -1;
    // Slot 0 for no enemy is kept in m_noEnemySlots, so it uses up none of the 16 pairs and the
    // pair count stays at the one for enemy.
    EXPECT_TRUE(Squad::TakeSlot(0, 0, squad, ai::kNoEntity, idle));
    EXPECT_EQ(squad->m_noEnemySlots.bits, 1u);
    EXPECT_EQ(squad->GetSlotPairCount(), 1);
}

TEST_F(SquadTest, TheSeventeenthEnemyGetsNoPairUntilOneIsFree) {
    Squad* squad = MakeSquad("pairs");
    ASSERT_NE(squad, nullptr);
    std::vector<ai::EntityId> enemies;
    // The bound is inclusive on purpose: it makes 17 enemies, one more than there are pairs.
    for (int32_t i = 0; i <= Squad::kMaxSlotPairs; ++i) {
        ai::BaseEntity* enemy = Spawn("prop", ("enemy" + std::to_string(i)).c_str());
        ASSERT_NE(enemy, nullptr);
        enemies.push_back(enemy->m_id);
    }
    std::vector<int32_t> slots(enemies.size(), -1);
    // Each of the first 16 enemies gets its own pair with slot 0 taken, so no pair is left that
    // could be given away.
    for (int32_t i = 0; i < Squad::kMaxSlotPairs; ++i) ASSERT_TRUE(Squad::TakeSlot(0, 0, squad, enemies[i], slots[i]));

    const ai::EntityId last = enemies.back();
    EXPECT_EQ(Squad::GetSlotBits(squad, last), nullptr);
    EXPECT_FALSE(Squad::TakeSlot(0, 0, squad, last, slots.back()));
    // The range 1 to 0 is empty and would count as taken for an enemy with a pair. Without a pair
    // the answer is false whatever the range.
    EXPECT_FALSE(Squad::AreSlotsTaken(squad, last, 1, 0));
    EXPECT_EQ(squad->GetSlotPairCount(), 16);

    // A pair with no slot taken goes to the next enemy that asks.
    Squad::ReleaseSlot(squad, enemies[3], slots[3]);
    EXPECT_TRUE(Squad::TakeSlot(0, 0, squad, last, slots.back()));
    // The pair is reused in place: entry 3 now carries the new enemy's id, and the count stays at
    // 16.
    EXPECT_EQ(squad->m_slotPairs[3].key, last.value);
    EXPECT_EQ(squad->GetSlotPairCount(), 16);
}

TEST_F(SquadTest, HostileMembersAreLoggedEveryThreeSecondsAndStay) {
    Squad* squad = MakeSquad("mixed");
    SquadTestMonster* leader = MakeMonster("leader");
    SquadTestMonster* friendly = MakeMonster("friendly", Vec3{2.0f, 0.0f, 0.0f});
    SquadTestMonster* hostile = MakeMonster("hostile", Vec3{-2.0f, 0.0f, 0.0f});
    ASSERT_TRUE(squad && leader && friendly && hostile);
    ai::RelationshipTable* table = ai::RelationshipTable::Create();
    ASSERT_NE(table, nullptr);
    // The hostility is set from group 4, where hostile is, towards group 3, where leader and
    // friendly are.
    ASSERT_TRUE(table->SetRelationship(4, 3, ai::RelationshipTable::kHostile));
    ASSERT_TRUE(leader->SetRelationshipGroup(3));
    ASSERT_TRUE(friendly->SetRelationshipGroup(3));
    ASSERT_TRUE(hostile->SetRelationshipGroup(4));
    for (BaseMonster* m : std::vector<BaseMonster*>{leader, friendly, hostile}) Squad::AddMember(m, squad);

    m_log->Clear();
    Frames(125); // 6.25 s: checks at the first frame, 3 s and 6 s later
    const std::string line = "Squad 'mixed' members 'hostile' and 'leader' are hostile";
    EXPECT_EQ(m_log->Count(LOG_ERROR, line), 3);
    // friendly is in group 3 like leader, but the total equals the count of the one line, so no
    // check adds an error for hostile and friendly.
    EXPECT_EQ(m_log->Count(LOG_ERROR), 3);
    EXPECT_EQ(squad->m_memberCount, 3);
}

TEST_F(SquadTest, ANewcomerLearnsWhatTheFirstMemberKnowsAndSharedReportsComeLate) {
    Squad* squad = MakeSquad("knowing");
    SquadTestMonster* scout = MakeMonster("scout");
    SquadTestMonster* second = MakeMonster("second");
    SquadTestMonster* third = MakeMonster("third");
    ai::BaseEntity* target = Spawn("prop", "target");
    ai::BaseEntity* gone = Spawn("prop", "gone");
    ASSERT_TRUE(squad && scout && second && third && target && gone);
    // No frame runs in this test, so the game time stands still and the notice times can be
    // compared with it exactly.
    const float now = GetGameTimer().GetGameTime();
    const Vec3 seenAt{5.0f, 0.0f, 1.0f};
    Squad::AddMember(scout, squad);
    scout->SeeEntity(target, seenAt, scout, false, false);
    scout->SeeEntity(gone, seenAt, scout, false, false);
    // The entity is deleted after scout has noted it and before second joins, so the hand-over
    // meets an entry whose entity no longer exists. The count of 1 further down shows that it is
    // not passed on.
    gone->Remove();
    m_container->FlushDeletions();
    m_container->FlushDeletions();

    Squad::AddMember(second, squad);
    const EntityMemoryEntry* learnt = second->m_entityMemory.GetEntry(target);
    ASSERT_NE(learnt, nullptr);
    EXPECT_EQ(learnt->lastKnownPos, seenAt);
    // Position and notice time come across, but not the sighting: what a newcomer is told is not
    // something it has seen itself. It may act on it at once, with no notice delay added.
    EXPECT_EQ(learnt->lastSeenTime, EntityMemory::kNeverSeen);
    EXPECT_EQ(learnt->noticeTime, now);
    EXPECT_EQ(second->m_entityMemory.GetCount(), 1);
    // The scout's own sighting stays first-hand.
    EXPECT_EQ(scout->m_entityMemory.GetLastSeenTime(target), now);

    // A report shared by the scout reaches the others only, half a second late.
    Squad::AddMember(third, squad);
    ai::BaseEntity* intruder = Spawn("prop", "intruder");
    ASSERT_NE(intruder, nullptr);
    const Vec3 heardAt{-3.0f, 0.0f, 2.0f};
    Squad::ShareEnemy(squad, scout, intruder, heardAt);
    // The reporter is left out: sharing does not write into its own memory, so scout knows nothing
    // of the intruder here.
    EXPECT_EQ(scout->m_entityMemory.GetEntry(intruder), nullptr);
    for (SquadTestMonster* member : {second, third}) {
        SCOPED_TRACE(member->GetName());
        const EntityMemoryEntry* entry = member->m_entityMemory.GetEntry(intruder);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->lastKnownPos, heardAt);
        EXPECT_EQ(entry->lastSeenTime, EntityMemory::kNeverSeen);
        EXPECT_FLOAT_EQ(entry->noticeTime, now + EntityMemory::kNoticeDelay);
    }
}

TEST_F(SquadTest, TheInputsWakeEveryMemberAndPutTheLivingToSleep) {
    Squad* squad = MakeSquad("sleepers");
    SquadTestMonster* a = MakeMonster("a");
    SquadTestMonster* b = MakeMonster("b");
    SquadTestMonster* dead = MakeMonster("dead");
    ASSERT_TRUE(squad && a && b && dead);
    for (BaseMonster* m : std::vector<BaseMonster*>{a, b, dead}) Squad::AddMember(m, squad);
    MarkDead(dead);

    // The inputs are sent by name, as a level would, with neither activator nor caller. dead is
    // marked but still a member, so it shows that putting to sleep passes over the dead.
    ASSERT_TRUE(squad->AcceptEvent("DeactivateAllMembers", nullptr, nullptr, ai::Variant()));
    EXPECT_TRUE(a->IsDeactivated());
    EXPECT_TRUE(b->IsDeactivated());
    EXPECT_FALSE(dead->IsDeactivated());
    ASSERT_TRUE(squad->AcceptEvent("ActivateAllMembers", nullptr, nullptr, ai::Variant()));
    EXPECT_FALSE(a->IsDeactivated());
    EXPECT_FALSE(b->IsDeactivated());
}

TEST_F(SquadTest, TheDebugViewsDrawTheSquadAndLinesToTheCreaturesThatNameIt) {
    Squad* squad = MakeSquad("drawn");
    SquadTestMonster* named = MakeMonster("named", Vec3{3.0f, 0.0f, 0.0f});
    SquadTestMonster* other = MakeMonster("other", Vec3{-3.0f, 0.0f, 0.0f});
    SquadTestMonster* joined = MakeMonster("joined", Vec3{0.0f, 0.0f, 4.0f});
    ASSERT_TRUE(squad && named && other && joined);
    squad->SetPos(Vec3{0.0f, 1.0f, 0.0f});
    named->m_squadName = "drawn";
    other->m_squadName = "elsewhere";
    Squad::AddMember(joined, squad); // a member by joining, not by name: no line

    ASSERT_TRUE(rend::AllocCommandBuffers());
    // Starting with no points and fresh command buffers lets the test count the commands and read
    // the points of this squad alone.
    rend::ResetDebugPoints();
    squad->DrawDebug();
    squad->DrawDebugShape(true, 0, 0.0f, 0x80);
    const rend::CommandStreamStats stats = rend::GetCommandStreamStats();
    // One sphere and one line: other names a different squad, and joined names none although it is
    // a member.
    ASSERT_EQ(stats.writeCount, 2u);
    EXPECT_EQ(stats.writeCommands[0].opcode, uint32_t(rend::kDebugOpSolidSphere));
    // The top byte is the alpha: 0.6 of 255 is 153, or 0x99. In the line's colour below it is the
    // 0x80 passed to DrawDebugShape.
    EXPECT_EQ(stats.writeCommands[0].p2, 0x99FF00FFu); // magenta at alpha 0.6
    EXPECT_EQ(stats.writeCommands[1].opcode, uint32_t(rend::kDebugOpLine));
    EXPECT_EQ(stats.writeCommands[1].p2, 0x800000FFu);
    // p1 of the line command is the index of its first point; the second follows directly. They
    // are the squad's position and the centre of named, not its origin.
    const rend::DebugPoint* points = rend::GetDebugPoints() + stats.writeCommands[1].p1;
    const Vec3 centre = named->GetCenter();
    EXPECT_EQ((Vec3{points[0].x, points[0].y, points[0].z}), (Vec3{0.0f, 1.0f, 0.0f}));
    EXPECT_EQ((Vec3{points[1].x, points[1].y, points[1].z}), centre);
    rend::ReleaseCommandBuffers();
}

TEST_F(SquadTest, TheSaveImageComesBackWholeAndShorterCountsClearTheRest) {
    Squad* squad = MakeSquad("saved");
    SquadTestMonster* a = MakeMonster("a");
    SquadTestMonster* b = MakeMonster("b");
    ASSERT_TRUE(squad && a && b);
    Squad::AddMember(a, squad);
    Squad::AddMember(b, squad);
    int32_t slot = -1;
    // The members' own ids serve as enemy keys, since a pair needs nothing but an id.
    ASSERT_TRUE(Squad::TakeSlot(2, 2, squad, a->m_id, slot));
    // Without the reset the next call would take slot 2 for one that the caller holds in b's set.
    slot = -1;
    ASSERT_TRUE(Squad::TakeSlot(1, 0, squad, b->m_id, slot));
    slot = -1;
    ASSERT_TRUE(Squad::TakeSlot(3, 3, squad, ai::kNoEntity, slot));

    BinaryBuffer image;
    ASSERT_TRUE(squad->SaveState(image));
    // After the base part come the member count and the ids, the pair count, then key and bits of
    // each pair, and last the bits for no enemy. Slot 2 is stored as 4, slot 0 as 1 and slot 3 as
    // 8.
    const std::vector<uint8_t> expected = SquadImage(squad, {2, a->m_id.value, b->m_id.value, 2, a->m_id.value, 4,
                                                             b->m_id.value, 1, 8});
    ASSERT_EQ(std::vector<uint8_t>(image.GetData(), image.GetData() + image.GetSize()), expected);

    Squad* copy = MakeSquad("copy");
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->RestoreState(image));
    EXPECT_EQ(MemberIds(copy), MemberIds(squad));
    ASSERT_EQ(copy->GetSlotPairCount(), 2);
    EXPECT_EQ(copy->m_slotPairs[1].key, b->m_id.value);
    EXPECT_EQ(copy->m_slotPairs[1].bits, 1u);
    EXPECT_EQ(copy->m_noEnemySlots.bits, 8u);

    // One member and no pairs: the entries past the counts are cleared.
    ASSERT_TRUE(RestoreSquad(copy, SquadImage(copy, {1, b->m_id.value, 0, 0})));
    EXPECT_EQ(MemberIds(copy), (std::vector<int32_t>{b->m_id.value}));
    // The two kinds of empty entry differ: an unused member id is -1, an unused pair has key 0 and
    // no bits.
    EXPECT_EQ(copy->m_members[1].value, -1);
    EXPECT_EQ(copy->GetSlotPairCount(), 0);
    EXPECT_EQ(copy->m_slotPairs[1].key, 0);
    EXPECT_EQ(copy->m_slotPairs[1].bits, 0u);
    EXPECT_EQ(copy->m_noEnemySlots.bits, 0u);
}

TEST_F(SquadTest, ARecordWithImpossibleCountsIsRefusedAndACutOneKeepsWhatItDidNotReach) {
    Squad* squad = MakeSquad("guarded");
    SquadTestMonster* a = MakeMonster("a");
    SquadTestMonster* b = MakeMonster("b");
    ASSERT_TRUE(squad && a && b);
    Squad::AddMember(a, squad);
    Squad::AddMember(b, squad);
    int32_t slot = -1;
    ASSERT_TRUE(Squad::TakeSlot(0, 0, squad, a->m_id, slot));
    const std::vector<int32_t> members = MemberIds(squad);

    struct Case {
        const char* name;
        std::vector<int32_t> tail;
        int32_t errors;
    };
    // In "17 pairs" the member id 7 is readable and comes before the bad count, yet the members
    // stay as they were. Both counts must therefore be checked before anything is stored.
    const Case refused[] = {
        {"17 members", {17}, 1},
        {"-1 members", {-1}, 1},
        {"17 pairs", {1, 7, 17}, 1},
        {"-2 pairs", {0, -2}, 1},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        m_log->Clear();
        EXPECT_FALSE(RestoreSquad(squad, SquadImage(squad, c.tail)));
        EXPECT_EQ(m_log->Count(LOG_ERROR), c.errors);
        EXPECT_EQ(MemberIds(squad), members);
        EXPECT_EQ(squad->GetSlotPairCount(), 1);
        EXPECT_EQ(squad->m_slotPairs[0].key, a->m_id.value);
    }

    // Cut inside the second member id: the first is read, the rest stays.
    m_log->Clear();
    // The image ends after 77, with two members announced. Such an image fails without an error in
    // the log, unlike an impossible count, and is not undone: 77 stays in the first entry, while
    // the second and the slot pair keep their old values.
    EXPECT_FALSE(RestoreSquad(squad, SquadImage(squad, {2, 77})));
    EXPECT_EQ(m_log->Count(LOG_ERROR), 0);
    EXPECT_EQ(squad->m_memberCount, 2);
    EXPECT_EQ(squad->m_members[0].value, 77);
    EXPECT_EQ(squad->m_members[1].value, b->m_id.value);
    EXPECT_EQ(squad->GetSlotPairCount(), 1);
}

} // namespace
} // namespace kyv::game
