// Snapshots between a server and a client of one world: the server writes
// for slot 1 and the client reads as local slot 2, so both ends keep their
// own baselines on the same entities. The probe entities write their sent
// fields and keep what they read apart, so reading never changes what the
// server writes next.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "EntityTestSupport.h"
#include "core/Cvar.h"
#include "core/Log.h"
#include "core/Timer.h"
#include "net/BitStream.h"
#include "net/BitStreamDelta.h"
#include "net/NetworkSystem.h"
#include "scene/Scene.h"
#include "world/game/GameLogic.h"
#include "world/game/GameLogicNet.h"

namespace kyv::ai::entitytest {

// One object plays both ends. The server side writes m_value and m_speed, and the client side
// fills m_received and m_receivedSpeed, so a test can compare what was sent with what arrived on
// the same probe.
class SnapProbe : public BaseEntity {
    KYV_DECLARE_CLASS(SnapProbe)
public:
    SnapProbe() { SetClass(&s_classInfo); }
    // The order and types of the writes are the format. ReadNetState must read the same fields in
    // the same order, and so must the hand-made entity in the abandoned snapshot test.
    void WriteNetState(kyvNet::BitStreamDelta& stream) override {
        stream.WriteU32(m_value);
        stream.WriteF32(m_speed);
    }
    void ReadNetState(kyvNet::BitStreamDelta& stream) override {
        // Values go into locals first and are stored only if the whole read succeeded. A failed
        // stream therefore leaves the last good values in place and does not count as a read.
        const uint32_t value = stream.ReadU32();
        const float speed = stream.ReadF32();
        if (stream.IsFailed()) return;
        m_received = value;
        m_receivedSpeed = speed;
        ++m_reads;
    }

    uint32_t m_value = 0;
    float m_speed = 0.0f;
    uint32_t m_received = 0;
    float m_receivedSpeed = 0.0f;
    // Tells an entity that was left out of a snapshot from one that was sent again with equal
    // values, which m_received alone cannot show.
    int32_t m_reads = 0;
};
KYV_IMPLEMENT_CLASS(SnapProbe, kyv::ai::BaseEntity, kyv::kNoScriptExports)

namespace {

// The slots index m_netBaselines on each entity, so they must differ: with one slot for both ends,
// the client's baselines would overwrite the server's.
constexpr int32_t kServerSlot = 1;
constexpr int32_t kClientSlot = 2;
constexpr float kStartTime = 100.0f;

// The link callbacks set in SetUp capture nothing, so what they record has to live outside the
// fixture. These statics outlast a test, and SetUp therefore clears them.
std::vector<uint32_t>& SentAcks() {
    static std::vector<uint32_t> acks;
    return acks;
}
std::vector<std::pair<int32_t, uint32_t>>& Disconnects() {
    static std::vector<std::pair<int32_t, uint32_t>> disconnects;
    return disconnects;
}
// Returned by reference so that a test can assign the round trip the link reports, in milliseconds
// and the same for any slot.
uint32_t& RoundTrip() {
    static uint32_t ms = 0;
    return ms;
}

// One written snapshot as it would go out.
struct Written {
    // The message including its id byte, rounded up to whole bytes; bits keeps the exact length.
    // number and baseline are parsed back from the header and stay 0 when no header was written.
    std::vector<uint8_t> bytes;
    int32_t bits = 0;
    bool send = false;
    bool reliable = false;
    uint32_t number = 0;
    uint32_t baseline = 0;
};

class GameLogicNetTest : public ContainerFixture {
protected:
    void SetUp() override {
        ContainerFixture::SetUp();
        // A fatal assertion returns only from the function it stands in, so after a call that may
        // fail this has to be asked before going on.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(ClassInfo::Register(SnapProbe::s_classInfo));
        // "probe" creates a SnapProbe. "broken" is a definition that exists but whose class yields
        // no entity, for the test of abandoned snapshots.
        LoadDefs("Def = { probe = { class = 'SnapProbe' }, broken = { class = 'Uncreatable' } }");
        if (HasFatalFailure()) return;
        m_logic.SetLocalSlot(kClientSlot);
        SetGameLogic(&m_logic);
        SentAcks().clear();
        Disconnects().clear();
        RoundTrip() = 0;
        GameLogicNetLinks links;
        links.roundTripMs = [](int32_t) { return RoundTrip(); };
        links.disconnect = [](int32_t slot, uint32_t reason) { Disconnects().push_back({slot, reason}); };
        links.sendAck = [](uint32_t number) { SentAcks().push_back(number); };
        GameLogicNet_SetLinksForTest(&links);
        GameLogicNet_CreateRecordPools();
        m_timeout = FindCvar("net_reliableSnapshotTimeout");
        ASSERT_NE(m_timeout, nullptr);
        m_timeout->SetFromString("0.3");
        SetClock(kStartTime);
    }
    void TearDown() override {
        // The slots hold records taken from the pools, so they are emptied before the pools are
        // freed.
        GameLogicNet_ResetAllSlots();
        GameLogicNet_FreeRecordPools();
        GameLogicNet_SetLinksForTest(nullptr);
        // m_logic is a member of this fixture, so the global pointer to it must be cleared before
        // the fixture is destroyed.
        SetGameLogic(nullptr);
        // SetUp can stop before the variable was looked up, and TearDown still runs then, hence
        // the null check.
        if (m_timeout != nullptr) m_timeout->SetFromString("0.3");
        GetGameTimer().SetGameTime(0.0f);
        ContainerFixture::TearDown();
    }

    static void SetClock(float seconds) { GetGameTimer().SetGameTime(seconds); }

    SnapProbe* SpawnProbe(const char* name, uint32_t value) {
        const EntityDef* def = m_defs->Find("probe");
        EXPECT_NE(def, nullptr);
        // ASSERT_ macros need a function returning void, so this helper records the failure with
        // EXPECT_ and returns null. Callers check the result before using it.
        if (def == nullptr) return nullptr;
        auto* probe = static_cast<SnapProbe*>(Spawn(*def, name));
        EXPECT_NE(probe, nullptr);
        if (probe == nullptr) return nullptr;
        // Outside the server role a spawned entity gets no network id. Passing kNoEntity leaves
        // the choice of an id to the container, and the probe needs one to appear in a snapshot.
        EXPECT_FALSE(m_container->SetNetId(probe, kNoEntity).IsNone());
        probe->m_value = value;
        return probe;
    }

    static Written Write() {
        kyvNet::BitStream stream;
        // The id byte is written by the caller, and SV_WriteSnapshot appends to it. When there is
        // nothing to send, the stream is left with these 8 bits.
        stream.WriteU8(kyvNet::kMsgSnapshot);
        Written out;
        SV_WriteSnapshot(kServerSlot, stream, out.send, out.reliable);
        out.bits = stream.GetLength();
        // Rounds up to whole bytes: 8 bits need (8 + 7) / 8 = 1 byte, 105 bits need 14.
        out.bytes.resize(size_t(stream.GetLength() + 7) / 8);
        if (!out.bytes.empty()) stream.CopyOut(out.bytes.data());
        // The header is the 8-bit id followed by three 32-bit fields, time, number and baseline,
        // 104 bits in all. An idle write has only 8 bits and is not parsed.
        if (out.bits >= 8 + 96) {
            kyvNet::BitStream header(out.bytes.data(), uint32_t(out.bytes.size()));
            uint8_t id = 0;
            float time = 0.0f;
            EXPECT_TRUE(header.ReadU8Checked(id) && header.ReadF32Checked(time));
            EXPECT_TRUE(header.ReadU32Checked(out.number) && header.ReadU32Checked(out.baseline));
        }
        return out;
    }
    static void Deliver(const Written& written) {
        ASSERT_TRUE(written.send);
        ReadAsClient(written.bytes);
    }
    static void ReadAsClient(const std::vector<uint8_t>& bytes) {
        kyvNet::BitStream stream(bytes.data(), uint32_t(bytes.size()));
        uint8_t id = 0;
        // CL_ReadSnapshot expects the stream to stand just behind the message id, so the id is
        // consumed here.
        ASSERT_TRUE(stream.ReadU8Checked(id));
        CL_ReadSnapshot(stream);
    }
    // Writes a snapshot after a change and delivers it; answers it.
    Written Round(SnapProbe& probe, uint32_t value) {
        // Round does not acknowledge anything at the server. The client's answer only lands in
        // SentAcks(), and a test passes it on with SV_OnSnapshotAck when it wants the answer to
        // arrive.
        probe.m_value = value;
        Written written = Write();
        EXPECT_TRUE(written.send) << "value " << value;
        if (written.send) Deliver(written);
        return written;
    }
    // The first snapshot, delivered: both ends hold snapshot 1.
    void StartLevel() {
        // Probes have to be spawned before this to be part of snapshot 1. The next snapshot that
        // has something to send is number 2.
        const Written first = Write();
        ASSERT_TRUE(first.send);
        Deliver(first);
    }

    // The ring is 8 words of 32 bits, one bit for each of 256 consecutive numbers; this counts the
    // marked ones.
    static int32_t RingBits(const uint32_t (&ring)[8]) {
        int32_t count = 0;
        for (uint32_t word : ring) count += __builtin_popcount(word);
        return count;
    }
    static bool RingBit(const uint32_t (&ring)[8], uint32_t number) {
        // Numbers that are 256 apart share a bit. Number 260 gives bit 4, in word 0; number 100000
        // gives bit 160, which is bit 0 of word 5.
        const uint32_t bit = number % 256u;
        return (ring[bit >> 5] >> (bit & 31u) & 1u) != 0;
    }
    int32_t CountLines(uint32_t level, const char* text) const {
        const std::vector<std::string> lines = m_log->Texts(level);
        return int32_t(std::count_if(lines.begin(), lines.end(),
                                     [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }

    GameLogic m_logic;
    Cvar* m_timeout = nullptr;
};

// --- The first snapshot and unchanged snapshots ---------------------------------------

TEST_F(GameLogicNetTest, TheFirstSnapshotIsFullReliableAndCountsAsAcknowledged) {
    SnapProbe* a = SpawnProbe("a", 7);
    SnapProbe* b = SpawnProbe("b", 9);
    ASSERT_TRUE(a && b);

    const Written first = Write();
    EXPECT_TRUE(first.send);
    EXPECT_TRUE(first.reliable);
    EXPECT_EQ(first.number, 1u);
    EXPECT_EQ(first.baseline, 0u);
    const NetSnapshotSlot& server = GameLogicNet_GetSlot(kServerSlot);
    EXPECT_EQ(server.lastNumber, 1u);
    EXPECT_EQ(server.ackNumber, 1u) << "snapshot 1 counts as acknowledged at once";
    EXPECT_EQ(server.reliableCount, 1);
    ASSERT_NE(server.snapshots, nullptr);
    // Being acknowledged at once, snapshot 1 already provides the baseline for the next write,
    // without any answer from the client.
    EXPECT_NE(a->m_netBaselines[kServerSlot], nullptr);

    Deliver(first);
    EXPECT_EQ(a->m_received, 7u);
    EXPECT_EQ(b->m_received, 9u);
    EXPECT_TRUE(SentAcks().empty()) << "the client does not acknowledge snapshot 1";
    const NetSnapshotSlot& client = GameLogicNet_GetSlot(kClientSlot);
    EXPECT_EQ(client.lastNumber, 1u);
    // On the client, ackNumber is the baseline named in the last header it read, not a number it
    // answered. Snapshot 1 names 0.
    EXPECT_EQ(client.ackNumber, 0u);
    EXPECT_GT(client.lastSnapshotBytes, 0);
}

TEST_F(GameLogicNetTest, NothingChangedSendsNothingAndTheNumberIsReused) {
    SnapProbe* a = SpawnProbe("a", 7);
    ASSERT_NE(a, nullptr);
    StartLevel();
    // An idle write may take records from the pools while it compares, but it has to give them all
    // back. The counts before and after each attempt must match.
    const uint32_t statesBefore = GameLogicNet_GetStateRecordsInUse();
    const uint32_t snapshotsBefore = GameLogicNet_GetSnapshotRecordsInUse();

    for (int32_t attempt = 0; attempt < 3; ++attempt) {
        const Written idle = Write();
        EXPECT_FALSE(idle.send);
        EXPECT_EQ(idle.bits, 8) << "the stream is cut back to the id byte";
        EXPECT_EQ(GameLogicNet_GetSlot(kServerSlot).lastNumber, 1u);
        EXPECT_EQ(GameLogicNet_GetStateRecordsInUse(), statesBefore);
        EXPECT_EQ(GameLogicNet_GetSnapshotRecordsInUse(), snapshotsBefore);
    }
    const Written moved = Round(*a, 8);
    // Three idle attempts came before this one, yet the number is 2 and not 5. Numbers used up by
    // idle writes would look like lost snapshots to the client.
    EXPECT_EQ(moved.number, 2u);
    EXPECT_EQ(moved.baseline, 1u);
    EXPECT_FALSE(moved.reliable);
    EXPECT_EQ(a->m_received, 8u);
    EXPECT_EQ(SentAcks(), std::vector<uint32_t>{2u});
}

// --- Baselines ----------------------------------------------------------------------------

TEST_F(GameLogicNetTest, AnUnchangedEntityIsLeftOutAndKeptOnTheClient) {
    SnapProbe* a = SpawnProbe("a", 1);
    SnapProbe* b = SpawnProbe("b", 500);
    ASSERT_TRUE(a && b);
    b->m_speed = 2.5f;
    StartLevel();
    const Written full = Write(); // nothing changed yet
    EXPECT_FALSE(full.send);

    const Written onlyA = Round(*a, 2);
    EXPECT_EQ(a->m_reads, 2);
    EXPECT_EQ(b->m_reads, 1) << "b did not change and is not in the snapshot";
    EXPECT_EQ(b->m_received, 500u);
    // With this answer snapshot 2 becomes the server's baseline, although it holds no state for b.
    SV_OnSnapshotAck(onlyA.number, kServerSlot);

    // b changes against its baseline from snapshot 1, which both ends kept
    // while snapshot 2 became the baseline of a.
    b->m_value = 70000;
    const Written onlyB = Write();
    ASSERT_TRUE(onlyB.send);
    EXPECT_EQ(onlyB.baseline, onlyA.number);
    Deliver(onlyB);
    EXPECT_EQ(b->m_received, 70000u);
    // The speed has not changed since snapshot 1. Reading it back as 2.5 shows that the client
    // decoded b against the state the server used.
    EXPECT_EQ(b->m_receivedSpeed, 2.5f);
    EXPECT_EQ(a->m_reads, 2);
}

TEST_F(GameLogicNetTest, BaselinesMoveAtEachAcknowledgement) {
    SnapProbe* a = SpawnProbe("a", 0);
    ASSERT_NE(a, nullptr);
    StartLevel();
    // Each round: the value written, and whether the client's answer reaches
    // the server before the next round.
    const struct {
        uint32_t value;
        bool ackArrives;
        uint32_t expectedBaseline;
    } rounds[] = {
        {10, true, 1}, {0xFFFFFFF0u, true, 2}, {5, false, 3}, {6, false, 3}, {7, true, 3}, {8, true, 6},
    };
    for (const auto& round : rounds) {
        const Written written = Round(*a, round.value);
        EXPECT_EQ(written.baseline, round.expectedBaseline) << "value " << round.value;
        EXPECT_EQ(a->m_received, round.value);
        ASSERT_FALSE(SentAcks().empty());
        EXPECT_EQ(SentAcks().back(), written.number);
        if (round.ackArrives) SV_OnSnapshotAck(written.number, kServerSlot);
        EXPECT_EQ(GameLogicNet_GetSlot(kClientSlot).ackNumber, round.expectedBaseline);
    }
    // The acknowledged snapshot is the server's oldest: those before it went.
    const NetSnapshotSlot& server = GameLogicNet_GetSlot(kServerSlot);
    // The list runs from the newest snapshot to the oldest, so the last node is the oldest one
    // kept.
    const NetSnapshot* oldest = server.snapshots;
    while (oldest != nullptr && oldest->next != nullptr) oldest = oldest->next;
    ASSERT_NE(oldest, nullptr);
    EXPECT_EQ(oldest->number, server.ackNumber);
    // a is the only entity, so the first state record of that snapshot has to be its baseline.
    EXPECT_EQ(a->m_netBaselines[kServerSlot], oldest->states);
}

// Two answers reach the server before it writes again: the first names a
// snapshot in which b changed, the second one in which b was back at its
// old value and left out. Both ends must code b's next change against the
// same state.
TEST_F(GameLogicNetTest, AnEntityThatChangesAndChangesBackStaysInStep) {
    SnapProbe* a = SpawnProbe("a", 1);
    SnapProbe* b = SpawnProbe("b", 2);
    ASSERT_TRUE(a && b);
    StartLevel();
    const Written changed = Round(*b, 9);
    // No answer has arrived yet, so snapshot 1 is still the baseline, and there b was 2. Back at
    // that value b counts as unchanged and is left out of snapshot 3, while the client goes on
    // showing 9.
    b->m_value = 2;
    const Written back = Round(*a, 3);
    EXPECT_EQ(b->m_received, 9u) << "b was left out of the second snapshot";
    // Both answers come after both writes, in order. The first makes the 9 of snapshot 2
    // acknowledged, the second a snapshot without b. The loop below decodes wrongly if the two
    // ends disagree on which state of b now counts.
    SV_OnSnapshotAck(changed.number, kServerSlot);
    SV_OnSnapshotAck(back.number, kServerSlot);
    for (const uint32_t value : {5u, 6u, 2u}) {
        const Written next = Round(*b, value);
        EXPECT_EQ(next.baseline, GameLogicNet_GetSlot(kServerSlot).ackNumber);
        EXPECT_EQ(b->m_received, value);
        SV_OnSnapshotAck(next.number, kServerSlot);
    }
}

TEST_F(GameLogicNetTest, ARemovedEntityLeavesNoBaselineBehind) {
    SnapProbe* a = SpawnProbe("a", 1);
    SnapProbe* b = SpawnProbe("b", 2);
    ASSERT_TRUE(a && b);
    StartLevel();
    SV_OnSnapshotAck(Round(*a, 3).number, kServerSlot);
    b->Remove();
    // Remove clears the baselines of both slots at once, before the container deletes the entity,
    // so nothing can follow them to a dead object.
    EXPECT_EQ(b->m_netBaselines[kServerSlot], nullptr);
    EXPECT_EQ(b->m_netBaselines[kClientSlot], nullptr);
    m_container->FlushDeletions();
    m_container->FlushDeletions();
    // Further rounds and acknowledgements walk past b's records.
    for (uint32_t value = 4; value < 8; ++value) SV_OnSnapshotAck(Round(*a, value).number, kServerSlot);
    EXPECT_EQ(a->m_received, 7u);
    // Both slots draw from the same pools, so the counts reach 0 only when both are reset. A state
    // record of b left behind would show up here.
    GameLogicNet_ResetSlot(kServerSlot);
    GameLogicNet_ResetSlot(kClientSlot);
    EXPECT_EQ(GameLogicNet_GetStateRecordsInUse(), 0u);
    EXPECT_EQ(GameLogicNet_GetSnapshotRecordsInUse(), 0u);
}

// --- Rings and acknowledgements ------------------------------------------------------

TEST_F(GameLogicNetTest, AcknowledgementsMarkTheLostNumbers) {
    SnapProbe* a = SpawnProbe("a", 0);
    ASSERT_NE(a, nullptr);
    StartLevel();
    for (uint32_t value = 1; value <= 4; ++value) Round(*a, value); // snapshots 2..5
    // Moving the acknowledged number from 1 to 3 marks 2 as lost, and moving it from 3 to 5 marks
    // 4. The client did read all four; what counts is the missing answer.
    SV_OnSnapshotAck(3, kServerSlot);
    SV_OnSnapshotAck(5, kServerSlot);
    const NetSnapshotSlot& server = GameLogicNet_GetSlot(kServerSlot);
    EXPECT_FALSE(RingBit(server.lossRing, 3));
    EXPECT_TRUE(RingBit(server.lossRing, 4));
    EXPECT_FALSE(RingBit(server.lossRing, 5));
    EXPECT_EQ(RingBits(server.lossRing), 2) << "2 and 4 were never acknowledged";
    EXPECT_EQ(server.ackNumber, 5u);

    // Answers the server refuses leave everything as it was.
    const struct {
        uint32_t number;
        const char* error;
    } refused[] = {
        {6, "that newer was sented (max sented 5)"},
        {5, "alredy have 5 and got 5"},
        {2, "alredy have 5 and got 2"},
    };
    for (const auto& answer : refused) {
        SV_OnSnapshotAck(answer.number, kServerSlot);
        EXPECT_EQ(CountLines(LOG_ERROR, answer.error), 1) << answer.number;
        EXPECT_EQ(server.ackNumber, 5u);
        EXPECT_EQ(RingBits(server.lossRing), 2);
    }
}

// A client's loss ring from hand-made headers: no entities, no rules.
TEST_F(GameLogicNetTest, TheClientsLossRingMarksAtMostARingOfSkippedNumbers) {
    const struct {
        uint32_t first;
        uint32_t next;
        int32_t lost;
        bool backwardsError;
    } cases[] = {
        {1, 2, 0, false}, {1, 4, 2, false}, {3, 260, 255, false}, {5, 100000, 255, false}, {9, 4, 7, true},
    };
    for (const auto& c : cases) {
        GameLogicNet_ResetSlot(kClientSlot);
        const uint32_t numbers[] = {c.first, c.next};
        for (uint32_t number : numbers) {
            kyvNet::BitStream message;
            message.WriteU8(kyvNet::kMsgSnapshot);
            message.WriteF32(kStartTime);
            message.WriteU32(number);
            message.WriteU32(0);
            message.WriteU32(kNetSnapshotEndMark);
            std::vector<uint8_t> bytes(size_t(message.GetLength() + 7) / 8);
            message.CopyOut(bytes.data());
            ReadAsClient(bytes);
        }
        const NetSnapshotSlot& client = GameLogicNet_GetSlot(kClientSlot);
        EXPECT_EQ(client.lastNumber, c.next);
        EXPECT_EQ(RingBits(client.lossRing), c.lost) << c.first << " then " << c.next;
        EXPECT_FALSE(RingBit(client.lossRing, c.next));
        // The log is not emptied between the cases, so the one that expects this error has to stay
        // last.
        EXPECT_EQ(CountLines(LOG_ERROR, "lesser that already owned snapshot") > 0, c.backwardsError);
    }
}

// A server that keeps naming an old baseline cannot make the client keep
// every snapshot since.
TEST_F(GameLogicNetTest, TheClientKeepsABoundedNumberOfSnapshots) {
    SnapProbe* a = SpawnProbe("a", 0);
    ASSERT_NE(a, nullptr);
    StartLevel();
    // Each message names snapshot 1 as its baseline and carries no entity, so the client never
    // gets leave to drop anything older. Without a limit, 1100 snapshots would pile up.
    for (uint32_t number = 2; number <= 1100; ++number) {
        kyvNet::BitStream message;
        message.WriteU8(kyvNet::kMsgSnapshot);
        message.WriteF32(kStartTime);
        message.WriteU32(number);
        message.WriteU32(1);
        message.WriteU32(kNetSnapshotEndMark);
        std::vector<uint8_t> bytes(size_t(message.GetLength() + 7) / 8);
        message.CopyOut(bytes.data());
        ReadAsClient(bytes);
    }
    int32_t stored = 0;
    const NetSnapshot* oldest = nullptr;
    for (const NetSnapshot* s = GameLogicNet_GetSlot(kClientSlot).snapshots; s != nullptr; s = s->next) {
        ++stored;
        oldest = s;
    }
    EXPECT_LE(stored, 1025);
    ASSERT_NE(oldest, nullptr);
    // Trimming must not simply cut the oldest entry: snapshot 1 is what the server still codes a
    // against, and losing it would make the next change of a unreadable.
    EXPECT_EQ(oldest->number, 1u) << "snapshot 1 still holds a's baseline";
    EXPECT_NE(a->m_netBaselines[kClientSlot], nullptr);
}

// --- Reliable fallback and time-outs -----------------------------------------------------

TEST_F(GameLogicNetTest, AnOldBaselineTurnsSnapshotsReliable) {
    // net_reliableSnapshotTimeout 0.3 and a round trip of 200 ms: a baseline
    // written more than 0.5 s of game time earlier.
    const struct {
        float age;
        // The limit is 0.3 s plus 200 ms, so 0.5 s. The ages 0.45 and 0.55 lie on either side of
        // it, with enough distance that float rounding of the clock does not matter.
        bool reliable;
    } cases[] = {{0.1f, false}, {0.45f, false}, {0.55f, true}, {0.8f, true}};
    for (const auto& c : cases) {
        GameLogicNet_ResetSlot(kServerSlot);
        GameLogicNet_ResetSlot(kClientSlot);
        SnapProbe* probe = SpawnProbe("p", 0);
        ASSERT_NE(probe, nullptr);
        RoundTrip() = 200;
        SetClock(kStartTime);
        StartLevel(); // snapshot 1, acknowledged, written at kStartTime
        SetClock(kStartTime + c.age);
        // Snapshot 1 is reliable itself and already counted, so the second snapshot is judged by
        // the difference.
        const int32_t reliableBefore = GameLogicNet_GetSlot(kServerSlot).reliableCount;
        const Written written = Round(*probe, 1);
        EXPECT_EQ(written.reliable, c.reliable) << "age " << c.age;
        EXPECT_EQ(GameLogicNet_GetSlot(kServerSlot).reliableCount, reliableBefore + (c.reliable ? 1 : 0));
        // The next case spawns a new probe; this one must not remain and appear in its snapshots.
        probe->Remove();
    }
}

TEST_F(GameLogicNetTest, AClientThatStoppedAcknowledgingIsDisconnected) {
    // Snapshots 1..last one a second apart; the client acknowledged up to
    // `acked`.
    const struct {
        uint32_t last;
        uint32_t acked;
        float spacing;
        bool disconnected;
    } cases[] = {
        {40, 25, 1.0f, true},    // 15 numbers and 15 s behind
        {40, 25, 0.5f, false},   // 15 numbers but only 7.5 s
        {40, 31, 2.0f, false},   // 18 s but only 9 numbers
        {40, 1, 1.0f, false},    // nothing acknowledged beyond the first
        {1030, 1, 0.01f, true},  // ... but for more than 1024 numbers
    };
    for (const auto& c : cases) {
        GameLogicNet_ResetSlot(kServerSlot);
        GameLogicNet_ResetSlot(kClientSlot);
        Disconnects().clear();
        SnapProbe* probe = SpawnProbe("p", 0);
        ASSERT_NE(probe, nullptr);
        for (uint32_t number = 1; number <= c.last; ++number) {
            SetClock(kStartTime + float(number) * c.spacing);
            // The value has to change each round, otherwise nothing is sent, the number is reused
            // and the check on written.number fails.
            probe->m_value = number;
            const Written written = Write();
            ASSERT_EQ(written.number, number);
            // Number 1 is skipped because the server acknowledges it by itself; answering it again
            // would be refused as a repeat.
            if (number > 1 && number <= c.acked) SV_OnSnapshotAck(number, kServerSlot);
        }
        // The check is made once, at the time of the last snapshot, so the lag is (last - acked) *
        // spacing seconds: (40 - 25) * 0.5 = 7.5 in the second row.
        SV_CheckSnapshotAcks();
        if (c.disconnected) {
            ASSERT_EQ(Disconnects().size(), 1u) << c.acked << " " << c.spacing;
            EXPECT_EQ(Disconnects()[0].first, kServerSlot);
            EXPECT_EQ(Disconnects()[0].second, uint32_t(kyvNet::kCloseScript));
        } else {
            EXPECT_TRUE(Disconnects().empty()) << c.acked << " " << c.spacing;
        }
        probe->Remove();
    }
}

TEST_F(GameLogicNetTest, ADroppedClientsSnapshotsAreFreed) {
    SnapProbe* a = SpawnProbe("a", 0);
    SnapProbe* b = SpawnProbe("b", 0);
    ASSERT_TRUE(a && b);
    StartLevel();
    for (uint32_t value = 1; value < 20; ++value) {
        a->m_value = value;
        b->m_value = value * 3;
        const Written written = Write();
        Deliver(written);
        // Snapshot numbers run one ahead of the value, so 5, 9, 13 and 17 are answered. Numbers 18
        // to 20 stay open, and the reset below meets a slot with several stored snapshots.
        if (value % 4 == 0) SV_OnSnapshotAck(written.number, kServerSlot);
    }
    EXPECT_GT(GameLogicNet_GetStateRecordsInUse(), 0u);
    GameLogicNet_ResetSlot(kServerSlot);
    GameLogicNet_ResetSlot(kClientSlot);
    EXPECT_EQ(GameLogicNet_GetStateRecordsInUse(), 0u);
    EXPECT_EQ(GameLogicNet_GetSnapshotRecordsInUse(), 0u);
    for (const SnapProbe* probe : {a, b}) {
        EXPECT_EQ(probe->m_netBaselines[kServerSlot], nullptr);
        EXPECT_EQ(probe->m_netBaselines[kClientSlot], nullptr);
    }
    const NetSnapshotSlot& server = GameLogicNet_GetSlot(kServerSlot);
    // The numbering restarts along with the records. If lastNumber survived, the next level's
    // first snapshot would not be number 1 and would lose its full, reliable treatment.
    EXPECT_EQ(server.lastNumber, 0u);
    EXPECT_EQ(server.ackNumber, 0u);
    EXPECT_EQ(RingBits(server.lossRing), 0);
    // The next level's first snapshot starts over.
    const Written again = Write();
    EXPECT_EQ(again.number, 1u);
    EXPECT_EQ(again.baseline, 0u);
    EXPECT_TRUE(again.reliable);
}

// --- Entities the client does not have -----------------------------------------------------

TEST_F(GameLogicNetTest, TheClientCreatesAMissingEntityFromItsDefinition) {
    // Holds the scene's state for the length of the test, as the bounds are changed on the shared
    // scene object.
    SavedSceneWrap savedScene;
    GetScene().m_bounds = BoundingBox{Vec3{-10.0f, 0.0f, 20.0f}, Vec3{30.0f, 4.0f, 40.0f}};
    SnapProbe* probe = SpawnProbe("original", 1234);
    ASSERT_NE(probe, nullptr);
    // Copied before Remove, because the probe must not be touched once the container has deleted
    // it.
    const EntityId netId(probe->m_netId);
    const Written first = Write();
    ASSERT_TRUE(first.send);
    // The client never had it.
    probe->Remove();
    m_container->FlushDeletions();
    m_container->FlushDeletions();
    ASSERT_EQ(m_container->GetEntityByNetId(netId), nullptr);

    Deliver(first);
    auto* made = static_cast<SnapProbe*>(m_container->GetEntityByNetId(netId));
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->GetDefName(), "probe");
    EXPECT_EQ(made->m_received, 1234u);
    const Vec3 at = made->GetWorldPosition();
    // The snapshot carries no position for the probe, so the new entity is put at the centre of
    // the scene bounds: (-10 + 30) / 2 = 10, (0 + 4) / 2 = 2 and (20 + 40) / 2 = 30.
    EXPECT_FLOAT_EQ(at.x, 10.0f);
    EXPECT_FLOAT_EQ(at.y, 2.0f);
    EXPECT_FLOAT_EQ(at.z, 30.0f);
}

// A snapshot naming an entity that cannot be made is abandoned whole: not
// acknowledged, its records dropped, and the next whole one is read.
TEST_F(GameLogicNetTest, ASnapshotNamingAnEntityThatCannotBeMadeIsAbandoned) {
    const struct {
        const char* defName;
        const char* fatal;
    } cases[] = {
        {"no_such_def", "Invalid entity def name 'no_such_def'"},
        {"broken", nullptr},
    };
    for (const auto& c : cases) {
        GameLogicNet_ResetSlot(kClientSlot);
        SentAcks().clear();
        const uint32_t statesBefore = GameLogicNet_GetStateRecordsInUse();
        const uint32_t snapshotsBefore = GameLogicNet_GetSnapshotRecordsInUse();
        for (uint32_t number : {4u, 5u}) {
            kyvNet::BitStream message;
            message.WriteU8(kyvNet::kMsgSnapshot);
            message.WriteF32(kStartTime);
            message.WriteU32(number);
            message.WriteU32(0);
            if (number == 4) {
                // One entity by hand: network id, definition name, then the value and the speed in
                // the order SnapProbe reads them. Snapshot 5 has no entity and so can be read
                // whole.
                message.WriteU32(77);
                message.WriteString(c.defName, kyvNet::BitStreamDelta::kStringMax);
                message.WriteU32(1);
                message.WriteF32(0.0f);
            }
            message.WriteU32(kNetSnapshotEndMark);
            std::vector<uint8_t> bytes(size_t(message.GetLength() + 7) / 8);
            message.CopyOut(bytes.data());
            ReadAsClient(bytes);
            // Checked after snapshot 4 only. Snapshot 5 is accepted and stays stored, so the pool
            // counts may rise again after it.
            if (number == 4) {
                EXPECT_TRUE(SentAcks().empty()) << c.defName;
                EXPECT_EQ(GameLogicNet_GetStateRecordsInUse(), statesBefore) << c.defName;
                EXPECT_EQ(GameLogicNet_GetSnapshotRecordsInUse(), snapshotsBefore) << c.defName;
            }
        }
        EXPECT_EQ(SentAcks(), std::vector<uint32_t>{5u}) << c.defName;
        EXPECT_EQ(m_container->GetEntityByNetId(EntityId(77)), nullptr);
        if (c.fatal != nullptr) {
            EXPECT_EQ(CountLines(LOG_FATAL, c.fatal), 1);
        }
    }
}

// --- Network ids ----------------------------------------------------------------------------

// Only a server hands out network ids as entities spawn; a client takes the
// server's, a game without network none.
TEST_F(GameLogicNetTest, OnAServerAnEntityOfASynchronisedDefinitionGetsANetworkId) {
    const EntityDef* def = m_defs->Find("probe");
    ASSERT_NE(def, nullptr);
    ASSERT_TRUE(EntityDef::IsNetworkSynced(*def));
    BaseEntity* local = Spawn(*def, "local");
    // The two flags are the server and the client role. Both false means no network, as for the
    // first entity.
    m_logic.SetNetworkRole(true, false);
    BaseEntity* served = Spawn(*def, "served");
    m_logic.SetNetworkRole(false, true);
    BaseEntity* client = Spawn(*def, "client");
    m_logic.SetNetworkRole(false, false);
    ASSERT_TRUE(local != nullptr && served != nullptr && client != nullptr);
    // -1 means the entity has no network id.
    EXPECT_EQ(local->m_netId, -1);
    EXPECT_EQ(client->m_netId, -1);
    ASSERT_NE(served->m_netId, -1);
    EXPECT_EQ(m_container->GetEntityByNetId(EntityId(served->m_netId)), served);
}

// --- Statistics ---------------------------------------------------------------------------

TEST_F(GameLogicNetTest, TheStatisticsLinesOfAServer) {
    SnapProbe* a = SpawnProbe("a", 0);
    ASSERT_NE(a, nullptr);
    m_logic.SetNetworkRole(true, false);
    // The slot's kind decides the status column; a racing slot is shown as "active" in the row
    // below.
    m_logic.GetPlayers().GetSlot(kServerSlot).m_kind = kSlotRacing;
    StartLevel();
    Round(*a, 1);
    // The clock stands at kStartTime, so the row has to show a control age of 0.250 s.
    GameLogicNet_SetLastControlTime(kServerSlot, kStartTime - 0.25f);
    std::vector<std::string> lines;
    // The callback is given the list through the user pointer, as the lambda captures nothing.
    GameLogicNet_StatsLines([](void* user, const char* text) { static_cast<std::vector<std::string>*>(user)->push_back(text); },
                            &lines);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Snapshot pool size:      " + std::to_string(GameLogicNet_GetSnapshotRecordsInUse()));
    EXPECT_EQ(lines[1], "Entity States pool size: " + std::to_string(GameLogicNet_GetStateRecordsInUse()));
    // rfind with position 0 can match only at the start of the string, so a result of 0 means the
    // line begins with this text.
    EXPECT_EQ(lines[2].rfind(" # |   status | Snap#", 0), 0u);
    // Slot 1 racing: snapshot 2 written, 1 acknowledged, one reliable of
    // two, nothing lost, two stored, one state (and the rules') in the newest.
    const std::string& row = lines.back();
    EXPECT_EQ(row.rfind(" 1 |   active |     2 |     1  1 |       1  0.4% |", 0), 0u) << row;
    EXPECT_NE(row.find("   0.250 "), std::string::npos) << row;
    m_logic.SetNetworkRole(false, false);
}

} // namespace
} // namespace kyv::ai::entitytest
