// The rules' network block, the GPS targets and the rules messages 9 and 10.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "RecordingNetSession.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/Timer.h"
#include "net/BitStream.h"
#include "net/BitStreamDelta.h"
#include "rules/GameplayEvents.h"
#include "rules/GameplayRules.h"
#include "rules/RulesMessages.h"
#include "tests/world/EntityTestSupport.h"
#include "world/game/GameLogic.h"
#include "world/player/NetSession.h"

namespace kyv::ai::netstatetest {

using entitytest::ContainerFixture;
using entitytest::MakeDef;
using kyvNet::BitStream;
using kyvNet::BitStreamDelta;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// Follows each block in the helpers below. It is found again only if the reader took exactly as
// many bits as the writer put in.
constexpr uint32_t kEndMark = 0xC0FFEE11u;

using RecordingSession = rulestest::RecordingNetSession;

// Hears the kernel's GPS target events.
class GpsEventRecorder : public KernelModule {
public:
    // Keeps the GPS events in the order they arrive. They get here only when the kernel
    // dispatches, so tests collect them through TakeGpsEvents.
    bool HandleEvent(const KernelEvent& event) override {
        if (event.id == 50031) m_events.push_back(event);
        return true;
    }
    std::vector<KernelEvent> m_events;
};

class RulesNetStateTest : public ContainerFixture {
protected:
    // The logic and the session are set as globals because the rules are given neither by the
    // tests. The recorder subscribes after the first Dispatch, so events posted by earlier tests
    // don't reach it.
    void SetUp() override {
        ContainerFixture::SetUp();
        SetGameLogic(&m_logic);
        SetNetSession(&m_session);
        Kernel* kernel = GetKernel();
        ASSERT_NE(kernel, nullptr);
        kernel->Dispatch(); // nothing left over from earlier tests
        m_recorderSlot = kernel->AddModule(&m_recorder);
        ASSERT_GE(m_recorderSlot, 0);
        ASSERT_TRUE(kernel->Subscribe(m_recorderSlot, 50031));
    }
    // Dispatches while the recorder is still a module, so no posted event is left for the next
    // test. The recorder is a member of the fixture and has to leave the kernel before the fixture
    // is destroyed.
    void TearDown() override {
        GetKernel()->Dispatch();
        GetKernel()->RemoveModule(m_recorderSlot);
        // The game timer outlives the test, so a delta set by one test would count in the next.
        GetGameTimer().SetDelta(0.0f);
        SetNetSession(nullptr);
        SetGameLogic(nullptr);
        ContainerFixture::TearDown();
    }

    PlayerSlot& Slot(int32_t racer) { return m_logic.GetPlayers().GetSlot(racer); }
    // The GPS events posted since the last call.
    std::vector<KernelEvent> TakeGpsEvents() {
        // Posted events wait in the kernel until this call. Without it the recorder would still be
        // empty.
        GetKernel()->Dispatch();
        return std::exchange(m_recorder.m_events, {});
    }
    // An entity with a network id.
    BaseEntity* SpawnNetworked(const char* name) {
        BaseEntity* entity = Spawn(*m_def, name);
        // No particular id is asked for here; the tests that send the id check that it is not -1.
        if (entity != nullptr) m_container->SetNetId(entity, kNoEntity);
        return entity;
    }
    // Distinct places, scores and timers in every slot.
    void FillRacers(GameplayRules& rules) {
        rules.m_stateId = kRulesStateActive;
        for (int32_t racer = 0; racer < kRacerCount; ++racer) {
            Slot(racer).m_place = 300 + racer; // only the low 8 bits travel
            // Gives -3 for racer 0, 7.5 for racer 1 and so on, so negative and fractional scores
            // are both covered.
            Slot(racer).m_score = 10.5f * float(racer) - 3.0f;
            rules.m_timerMode[racer] = racer % 3;
            // Racer 5 gets a negative time, the others 1.25 per index. All values are finite, so
            // the block is accepted.
            rules.m_timerValue[racer] = racer == 5 ? -1.0f : 1.25f * float(racer);
        }
    }
    // Places and scores live in the slots of the one game logic, so a server and a client
    // GameplayRules in the same test share them; only the state and the timers are their own. The
    // server's block must therefore be written, and its snapshot taken, before this runs. The
    // timer value -7 is one FillRacers never gives, so a timer that was not received can be told
    // from one that was.
    void ClearRacers(GameplayRules& rules) {
        rules.m_stateId = kRulesStateNone;
        for (int32_t racer = 0; racer < kRacerCount; ++racer) {
            Slot(racer).m_place = 0;
            Slot(racer).m_score = 0.0f;
            rules.m_timerMode[racer] = kTimerOff;
            rules.m_timerValue[racer] = -7.0f;
        }
    }
    // A copy of all that the block can carry, taken from both the rules and the player slots, so
    // that it survives later changes to the shared slots.
    struct Snapshot {
        uint32_t stateId;
        int32_t place[kRacerCount];
        float score[kRacerCount];
        int32_t timerMode[kRacerCount];
        float timerValue[kRacerCount];
    };
    Snapshot Take(const GameplayRules& rules) {
        Snapshot s{};
        s.stateId = rules.m_stateId;
        for (int32_t racer = 0; racer < kRacerCount; ++racer) {
            s.place[racer] = Slot(racer).m_place;
            s.score[racer] = Slot(racer).m_score;
            s.timerMode[racer] = rules.m_timerMode[racer];
            s.timerValue[racer] = rules.m_timerValue[racer];
        }
        return s;
    }
    // Compares floats exactly, since values travel as whole 32-bit floats or are not touched. A
    // NaN would never compare equal, so snapshots given here must not hold one.
    static void ExpectSame(const Snapshot& a, const Snapshot& b) {
        EXPECT_EQ(a.stateId, b.stateId);
        for (int32_t racer = 0; racer < kRacerCount; ++racer) {
            SCOPED_TRACE(racer);
            EXPECT_EQ(a.place[racer], b.place[racer]);
            EXPECT_EQ(a.score[racer], b.score[racer]);
            EXPECT_EQ(a.timerMode[racer], b.timerMode[racer]);
            EXPECT_EQ(a.timerValue[racer], b.timerValue[racer]);
        }
    }

    GameLogic m_logic;
    RecordingSession m_session;
    GpsEventRecorder m_recorder;
    int32_t m_recorderSlot = -1;
    std::unique_ptr<EntityDef> m_def = MakeDef("gps_target", BaseEntity::s_classInfo);
};

// The block written against an optional baseline into message, with the end
// mark after it; full receives the plain record.
void WriteBlock(GameplayRules& rules, BitStream* baseline, BitStream& full, BitStream& message) {
    // A baseline has been written or read before, so it is taken back to its start; the delta has
    // to compare field by field from the first one.
    if (baseline != nullptr) baseline->Rewind();
    BitStreamDelta writer(baseline, &full, &message, nullptr);
    rules.WriteNetState(writer);
    message.WriteU32(kEndMark);
}

// Reads the block from message; answers whether the end mark follows it.
bool ReadBlock(GameplayRules& rules, BitStream* baseline, BitStream& full, const BitStream& message) {
    // The length is in bits and a delta block need not end on a byte, so it is rounded up: 65 bits
    // and the 32 of the mark make 97, which needs 13 bytes.
    BitStream received(message.GetData(), uint32_t(message.GetLength() + 7) / 8);
    if (baseline != nullptr) baseline->Rewind();
    BitStreamDelta reader(baseline, &full, nullptr, &received);
    rules.ReadNetState(reader);
    uint32_t mark = 0;
    // A block with a bad value still passes here, as long as the stream did not run out and the
    // reader stopped exactly at the mark.
    return !reader.IsFailed() && received.ReadU32Checked(mark) && mark == kEndMark;
}

TEST_F(RulesNetStateTest, TheBlockCarriesTimersOnlyInTheRaceModes) {
    // Without a baseline every field goes out whole and without a change
    // bit: 32 + 16 x (8 + 32) bits, plus 16 x (8 + 32) for the timers. An
    // unchanged block against its own record is one change bit per field.
    const struct {
        // The unchanged size counts fields: the state and two per racer make 1 + 16 x 2 = 33, and
        // with two timer fields more 1 + 16 x 4 = 65.
        int32_t type;
        int32_t bits;
        int32_t unchangedBits;
    } cases[] = {
        {kGameplayNone, 672, 33},          {kGameplayCaptureFlag, 672, 33}, {kGameplayMissionScript, 672, 33},
        {kGameplayOffroadRace, 1312, 65},  {kGameplayReversi, 1312, 65},    {kGameplayTimeAttack, 1312, 65},
        {kGameplayKnockoutRace, 1312, 65},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        GameplayRules rules;
        rules.m_gameplayType = c.type;
        FillRacers(rules);
        BitStream full, message;
        BitStreamDelta writer(nullptr, &full, &message, nullptr);
        rules.WriteNetState(writer);
        // Without a baseline the message and the kept record are equally long, as no change bits
        // are added.
        EXPECT_EQ(message.GetLength(), c.bits);
        EXPECT_EQ(full.GetLength(), c.bits);
        BitStream again, unchanged;
        // The record just written now serves as the baseline for the same values, so each field
        // costs its change bit and nothing else.
        BitStreamDelta delta(&full, &again, &unchanged, nullptr);
        rules.WriteNetState(delta);
        EXPECT_EQ(unchanged.GetLength(), c.unchangedBits);
        EXPECT_FALSE(delta.IsChanged());
    }
}

TEST_F(RulesNetStateTest, BlocksRoundTripWithAndWithoutBaseline) {
    // One mode with timers in its block and one without. Both ends must have the same mode,
    // because the mode decides which fields are in the stream.
    for (const int32_t type : {int32_t(kGameplayOffroadRace), int32_t(kGameplayGreed)}) {
        SCOPED_TRACE(type);
        const bool timers = IsRaceGameplay(type);
        GameplayRules server, client;
        server.m_gameplayType = client.m_gameplayType = type;
        FillRacers(server);
        // Taken now because ClearRacers and the read below overwrite the slots that server and
        // client share.
        const Snapshot sent = Take(server);

        BitStream serverFull, message, clientFull;
        WriteBlock(server, nullptr, serverFull, message);
        ClearRacers(client);
        // Holds the timers the client had before the read. In the mode without timers they must
        // come through unchanged.
        const Snapshot before = Take(client);
        ASSERT_TRUE(ReadBlock(client, nullptr, clientFull, message));
        Snapshot got = Take(client);
        EXPECT_EQ(got.stateId, sent.stateId);
        for (int32_t racer = 0; racer < kRacerCount; ++racer) {
            SCOPED_TRACE(racer);
            // Place 300 arrives as 44 and place 315 as 59, since only the low 8 bits are sent.
            EXPECT_EQ(got.place[racer], sent.place[racer] & 0xFF);
            EXPECT_EQ(got.score[racer], sent.score[racer]);
            EXPECT_EQ(got.timerMode[racer], timers ? sent.timerMode[racer] : before.timerMode[racer]);
            EXPECT_EQ(got.timerValue[racer], timers ? sent.timerValue[racer] : before.timerValue[racer]);
        }

        // The next block against the acknowledged record: a few fields move.
        FillRacers(server);
        // Changes one field of each kind. Racer 12 had mode 12 % 3 = 0 and the value 15, so both
        // of its timer fields differ from the baseline too.
        server.m_stateId = kRulesStateFinish;
        Slot(3).m_place = 1;
        Slot(9).m_score = 1234.75f;
        server.m_timerMode[12] = kTimerDown;
        server.m_timerValue[12] = 0.5f;
        const Snapshot next = Take(server);
        BitStream serverFull2, message2, clientFull2;
        // Writes against the server's own record of the first block. The client reads against its
        // record of the same block, and the two must be equal or the change bits would be applied
        // to the wrong values.
        WriteBlock(server, &serverFull, serverFull2, message2);
        // Here the change bits cost less than the unchanged fields they replace.
        EXPECT_LT(message2.GetLength(), message.GetLength());
        ASSERT_TRUE(ReadBlock(client, &clientFull, clientFull2, message2));
        got = Take(client);
        EXPECT_EQ(got.stateId, kRulesStateFinish);
        EXPECT_EQ(got.place[3], 1);
        EXPECT_EQ(got.score[9], 1234.75f);
        if (timers) {
            EXPECT_EQ(got.timerMode[12], kTimerDown);
            EXPECT_EQ(got.timerValue[12], 0.5f);
        }
        for (int32_t racer = 0; racer < kRacerCount; ++racer)
            EXPECT_EQ(got.place[racer], next.place[racer] & 0xFF);
        // Both sides keep the same record for the next baseline.
        ASSERT_EQ(serverFull2.GetLength(), clientFull2.GetLength());
        // Compares whole bytes only. The plain records measured above, 672 and 1312 bits, divide
        // evenly by 8, so no trailing bits are left out.
        EXPECT_EQ(0, std::memcmp(serverFull2.GetData(), clientFull2.GetData(),
                                 size_t(serverFull2.GetLength() / 8)));
    }
}

TEST_F(RulesNetStateTest, ABlockWithABadFieldIsDroppedWholeAndTheStreamStaysInStep) {
    // The text is also what the log must contain for that case. The spoilers get the slots as well
    // as the rules because scores are kept in the slots. An infinite timer is refused with the
    // same words as one that is NaN.
    const struct {
        const char* what;
        void (*spoil)(GameplayRules&, PlayerSlots&);
    } cases[] = {
        {"score is not a number",
         [](GameplayRules&, PlayerSlots& slots) { slots.GetSlot(15).m_score = kNaN; }},
        {"unknown state", [](GameplayRules& rules, PlayerSlots&) { rules.m_stateId = 7; }},
        {"unknown timer mode", [](GameplayRules& rules, PlayerSlots&) { rules.m_timerMode[4] = 9; }},
        {"timer is not a number", [](GameplayRules& rules, PlayerSlots&) { rules.m_timerValue[0] = -kInf; }},
    };
    // The bad value has to be caught both when it is sent whole and when it is sent as a change
    // against a baseline.
    for (const bool withBaseline : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(withBaseline);
            GameplayRules server, client;
            server.m_gameplayType = client.m_gameplayType = kGameplayTimeAttack;
            // The acknowledged record both sides hold.
            FillRacers(server);
            BitStream serverBase, firstMessage, clientBase;
            WriteBlock(server, nullptr, serverBase, firstMessage);
            // Gives the client the baseline that the second round reads against, and shows that
            // the values were accepted before they were spoiled.
            ASSERT_TRUE(ReadBlock(client, nullptr, clientBase, firstMessage));

            // The spoiled block, then the client's own view moves on: the
            // block must not touch it.
            FillRacers(server);
            c.spoil(server, m_logic.GetPlayers());
            BitStream serverFull, message, clientFull;
            // Written before ClearRacers, which would wipe the spoiled score from the shared
            // slots.
            WriteBlock(server, withBaseline ? &serverBase : nullptr, serverFull, message);
            ClearRacers(client);
            // These values are in neither the baseline nor the new block, so applying even part of
            // the block would show in the comparison.
            client.m_stateId = kRulesStateCountDown;
            client.m_timerValue[2] = 42.0f;
            Slot(6).m_place = 77;
            const Snapshot before = Take(client);
            m_log->Clear();
            // A refused value is not a stream failure. The reader still takes every field, so
            // whatever follows the block in the message can be read.
            EXPECT_TRUE(ReadBlock(client, withBaseline ? &clientBase : nullptr, clientFull, message));
            ExpectSame(Take(client), before);
            // One error for the whole block, and the next check shows that it names the spoiled
            // field.
            EXPECT_EQ(m_log->CountContaining(LOG_ERROR, "GameplayRules::ReadNetState(): "), 1);
            EXPECT_EQ(m_log->CountContaining(LOG_ERROR, c.what), 1);
            // The record as received is still the next baseline.
            EXPECT_EQ(clientFull.GetLength(), serverFull.GetLength());
        }
    }
}

// Fields must be held back until the whole block has been read. If each were stored as it came,
// the racers near the start would already have changed when the data ran out.
TEST_F(RulesNetStateTest, AShortBlockChangesNothing) {
    GameplayRules server, client;
    server.m_gameplayType = client.m_gameplayType = kGameplayKnockoutRace;
    FillRacers(server);
    BitStream full, message;
    BitStreamDelta writer(nullptr, &full, &message, nullptr);
    server.WriteNetState(writer);
    ClearRacers(client);
    const Snapshot before = Take(client);
    // The full block is 1312 bits, or 164 bytes, so the cases go from nothing at all to a single
    // byte short.
    for (const int32_t bytes : {0, 4, 60, 163}) {
        SCOPED_TRACE(bytes);
        BitStream received(message.GetData(), uint32_t(bytes));
        BitStream clientFull;
        BitStreamDelta reader(nullptr, &clientFull, nullptr, &received);
        client.ReadNetState(reader);
        // Unlike a bad value, missing data does mark the reader as failed.
        EXPECT_TRUE(reader.IsFailed());
        ExpectSame(Take(client), before);
    }
}

TEST_F(RulesNetStateTest, AClientsCountdownTimersStopAtZero) {
    GameplayRules rules;
    rules.m_gameplayType = kGameplayOffroadRace;
    // The two flags are server and client, so the rules here run as a client.
    m_logic.SetNetworkRole(false, true);
    rules.SetRacerTimer(0, kTimerDown, 0.25f);
    rules.SetRacerTimer(1, kTimerUp, 1.0f);
    rules.SetRacerTimer(2, kTimerOff, 3.0f);
    GetGameTimer().SetDelta(0.5f);
    rules.m_stateId = kRulesStateCountDown; // not running yet: nothing counts
    rules.UpdateLocal();
    EXPECT_EQ(rules.m_timerValue[0], 0.25f);
    rules.m_stateId = kRulesStateActive;
    rules.UpdateLocal();
    // 0.25 - 0.5 would be -0.25; the countdown is held at zero instead.
    EXPECT_EQ(rules.m_timerValue[0], 0.0f);
    // A timer that counts up grows by the frame's delta, 1.0 + 0.5, while the one that is off
    // keeps its 3.0.
    EXPECT_EQ(rules.m_timerValue[1], 1.5f);
    EXPECT_EQ(rules.m_timerValue[2], 3.0f);
    // A second frame shows that the finished countdown stays at zero and does not go on below it.
    rules.UpdateLocal();
    EXPECT_EQ(rules.m_timerValue[0], 0.0f);
    EXPECT_EQ(rules.m_timerValue[1], 2.0f);
}

// ---- GPS targets ------------------------------------------------------------------------

TEST_F(RulesNetStateTest, TheServerTellsOnlyAnActiveRemotePlayerItsTarget) {
    BaseEntity* target = SpawnNetworked("flag");
    ASSERT_NE(target, nullptr);
    ASSERT_NE(target->m_netId, -1);
    m_logic.SetNetworkRole(true, false);
    m_logic.SetLocalSlot(0);
    Slot(0).m_kind = kSlotRacing;
    Slot(3).m_kind = kSlotRacing;
    Slot(4).m_kind = kSlotEmpty;
    Slot(5).m_kind = kSlotLoading;
    Slot(9).m_kind = kSlotRacing;
    Slot(9).m_bot = true;

    // Storing and sending are separate decisions. Slots 4 and 5 are empty and loading: their
    // target is stored but no message goes out. The bot, the index -1 and racer 8 get neither, and
    // asking for their target gives -1 and null.
    const struct {
        int32_t racer;
        bool sends;
        bool stored;
    } cases[] = {
        {3, true, true},   {4, false, true},   {5, false, true},
        {9, false, false}, {-1, false, false}, {8, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.racer);
        // New rules for each case, so a target stored for one racer can't hide a missing one for
        // the next.
        GameplayRules rules;
        m_session.m_sent.clear();
        rules.SetGpsTarget(target, c.racer);
        EXPECT_EQ(rules.GetGpsTargetId(c.racer), c.stored ? target->m_id.value : -1);
        EXPECT_EQ(rules.GetGpsTarget(c.racer), c.stored ? target : nullptr);
        ASSERT_EQ(m_session.m_sent.size(), c.sends ? 1u : 0u);
        // Another racer's target must not turn the arrow on the server's own screen.
        EXPECT_EQ(rules.m_localGpsTarget, -1);
        if (!c.sends) continue;
        EXPECT_EQ(m_session.m_sent[0].slot, c.racer);
        BitStream sent(m_session.m_sent[0].bytes.data(), uint32_t(m_session.m_sent[0].bytes.size()));
        uint8_t id = 0;
        int32_t netId = 0;
        // The id byte is read here because ReadGpsTargetMessage expects the stream just behind it.
        ASSERT_TRUE(sent.ReadU8Checked(id));
        EXPECT_EQ(id, kRulesMessageGpsTarget);
        ASSERT_TRUE(ReadGpsTargetMessage(sent, netId));
        // The message carries the network id. The entity id that the rules store is not what is
        // sent.
        EXPECT_EQ(netId, target->m_netId);

        // Clearing the target sends all bits set.
        m_session.m_sent.clear();
        rules.SetGpsTarget(nullptr, c.racer);
        ASSERT_EQ(m_session.m_sent.size(), 1u);
        // The bytes are the message id 9 and then -1 as a 32-bit value.
        EXPECT_EQ(m_session.m_sent[0].bytes, (std::vector<uint8_t>{9, 0xFF, 0xFF, 0xFF, 0xFF}));
    }
    EXPECT_TRUE(TakeGpsEvents().empty());

    // The local player's own target goes to the HUD, not to the network.
    GameplayRules rules;
    m_session.m_sent.clear();
    // Slot 0 was made the local slot above, so this call takes the local path: it stores the
    // entity id and posts one event.
    rules.SetGpsTarget(target, 0);
    EXPECT_TRUE(m_session.m_sent.empty());
    EXPECT_EQ(rules.m_localGpsTarget, target->m_id.value);
    const std::vector<KernelEvent> events = TakeGpsEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].param1, target->m_id.value);
    EXPECT_EQ(events[0].param2, 0);
}

TEST_F(RulesNetStateTest, AModeWithoutTheGpsArrowNeverChangesATarget) {
    BaseEntity* target = SpawnNetworked("checkpoint");
    ASSERT_NE(target, nullptr);
    m_logic.SetNetworkRole(true, false);
    Slot(2).m_kind = kSlotRacing;
    GameplayRules rules;
    // Set before any target is given, so the initial -1 is what must remain.
    rules.m_disableGpsArrow = true;
    for (const int32_t racer : {0, 2}) {
        rules.SetGpsTarget(target, racer);
        // Both ways of setting a target have to obey the switch, by entity and by id.
        rules.SetGpsTargetId(target->m_id.value, racer);
        EXPECT_EQ(rules.GetGpsTargetId(racer), -1);
    }
    EXPECT_EQ(rules.m_localGpsTarget, -1);
    EXPECT_TRUE(m_session.m_sent.empty());
    EXPECT_TRUE(TakeGpsEvents().empty());
}

TEST_F(RulesNetStateTest, ATargetThatIsGoneReadsAsNone) {
    BaseEntity* target = SpawnNetworked("bonus");
    ASSERT_NE(target, nullptr);
    const int32_t id = target->m_id.value;
    GameplayRules rules;
    // Only the id is kept and the entity is looked up from it on each request, which is why a
    // removed entity can't be handed out.
    rules.SetGpsTargetId(id, 1);
    EXPECT_EQ(rules.GetGpsTarget(1), target);
    rules.SetGpsTargetId(id + 4096, 1); // the id's slot, another serial: no entity
    // An id that matches no entity is not stored as it is; the target becomes -1.
    EXPECT_EQ(rules.GetGpsTargetId(1), -1);
    // Puts the live id back, so that the null at the end comes from the removal and not from the
    // refused id above.
    rules.SetGpsTargetId(id, 1);
    target->Remove();
    m_container->FlushDeletions(); // deletion takes two flushes
    m_container->FlushDeletions();
    EXPECT_EQ(rules.GetGpsTarget(1), nullptr);
}

TEST_F(RulesNetStateTest, AClientTakesMessageNineAsItsLocalTarget) {
    BaseEntity* target = SpawnNetworked("holder");
    ASSERT_NE(target, nullptr);
    m_logic.SetNetworkRole(false, true);
    m_logic.SetLocalSlot(2);
    GameplayRules rules;

    // The same rules object goes through the rows in order. The fourth sets the target again so
    // that the last one shows an unknown id clearing it; keeping the old target would be wrong
    // there.
    const struct {
        int32_t netId;
        int32_t expected;
    } cases[] = {
        {target->m_netId, target->m_id.value},
        {-1, -1},
        {target->m_netId + 1, -1}, // no entity has it
        {target->m_netId, target->m_id.value},
        {int32_t(0x7FFFFFFF), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.netId);
        BitStream message;
        WriteGpsTargetMessage(message, c.netId);
        // 8 bits of message id and 32 of network id.
        EXPECT_EQ(message.GetLength(), 40);
        // An id without an entity is still a valid message: it is handled and means no target.
        ASSERT_TRUE(HandleRulesMessage(rules, message));
        EXPECT_EQ(rules.m_localGpsTarget, c.expected);
        EXPECT_EQ(rules.GetGpsTargetId(2), c.expected);
        const std::vector<KernelEvent> events = TakeGpsEvents();
        // An event is posted for every message, even in the third row, where the target was
        // already -1.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].param1, c.expected);
        EXPECT_EQ(events[0].param2, 0);
    }
    // A client takes the target in without sending anything on.
    EXPECT_TRUE(m_session.m_sent.empty());
}

// ---- Message 10 and the dispatch ----------------------------------------------------------

TEST_F(RulesNetStateTest, GameplayEventRecordsOutOfRangeAreDropped) {
    // The rows sit on both sides of the limits: event 44 passes and 45 does not, racer 16 passes
    // and 17 does not. Racer 16 is one past the last slot and still valid here, so code that takes
    // the event must not use it as a slot index unchecked. The value must be finite.
    const struct {
        int32_t event;
        int32_t racer;
        float value;
        bool ok;
    } cases[] = {
        {0, 0, 0.0f, true},    {44, 16, -2.5f, true}, {6, 16, 1.0f, true},   {45, 0, 1.0f, false},
        {255, 3, 1.0f, false}, {3, 17, 1.0f, false},  {3, 255, 1.0f, false}, {3, 1, kNaN, false},
        {3, 1, kInf, false},   {3, 1, -kInf, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        SCOPED_TRACE(c.racer);
        BitStream stream;
        WriteGameplayEventMessage(stream, GameplayEventMessage{c.event, c.racer, c.value});
        // Three single bytes for id, event and racer and a 32-bit value: 24 + 32 = 56 bits.
        ASSERT_EQ(stream.GetLength(), 56);
        uint8_t id = 0;
        ASSERT_TRUE(stream.ReadU8Checked(id));
        EXPECT_EQ(id, kRulesMessageGameplayEvent);
        // These are values no row contains, so a refused read that had filled in even one member
        // would be noticed.
        GameplayEventMessage read{-5, -5, 99.0f};
        EXPECT_EQ(ReadGameplayEventMessage(stream, read), c.ok);
        if (c.ok) {
            EXPECT_EQ(read.event, c.event);
            EXPECT_EQ(read.racer, c.racer);
            EXPECT_EQ(read.value, c.value);
        } else {
            EXPECT_EQ(read.event, -5);
            EXPECT_EQ(read.racer, -5);
            EXPECT_EQ(read.value, 99.0f);
        }
        // The same record through the dispatch.
        stream.Rewind();
        // The stream was rewound because the dispatch reads the id byte itself.
        GameplayRules rules;
        EXPECT_EQ(HandleRulesMessage(rules, stream), c.ok);
    }
}

TEST_F(RulesNetStateTest, TheDispatchRefusesShortAndUnknownMessages) {
    // Message 9 needs 5 bytes and message 10 needs 7, so a length check that is off by one would
    // let these rows through.
    const std::vector<std::vector<uint8_t>> refused = {
        {},                        // no id
        {9, 1, 2, 3},              // message 9 one byte short
        {10, 4, 1, 0, 0, 0x80},    // message 10 one byte short
        {11, 8, 3, 0, 0, 0},       // message 11 one byte short
        {12, 0, 0, 0, 0, 0, 0, 0}, // not a rules message the client handles
        {0},
        {200, 9, 9},
    };
    m_logic.SetNetworkRole(false, true);
    GameplayRules rules;
    // A made-up target, set directly so that no event is posted. It shows that a short message 9
    // is refused before the target is changed.
    rules.m_localGpsTarget = 77;
    for (const std::vector<uint8_t>& bytes : refused) {
        SCOPED_TRACE(bytes.size());
        BitStream message(bytes.data(), uint32_t(bytes.size()));
        m_log->Clear();
        EXPECT_FALSE(HandleRulesMessage(rules, message));
        // Each refusal logs exactly one error, the empty message included.
        EXPECT_EQ(m_log->Count(LOG_ERROR), 1);
        EXPECT_EQ(rules.m_localGpsTarget, 77);
    }
    EXPECT_TRUE(TakeGpsEvents().empty());
}

} // namespace kyv::ai::netstatetest
