// The rules' network block of a race with 16 racers (state id, then per
// racer place, score, timer mode and timer value: 1,312 bits), written from
// nothing and read back through the delta coder by the rules themselves,
// against a hand-written packer of the same fields and widths with plain
// bit stream writes and reads. Both sides take the values from the player
// slots and the rules, check the read block (known state, numbers, timer
// modes) and store it. 256 blocks an iteration, as a server sends one per
// client snapshot. Before timing, both sides must give the same message bits
// and the same stored values.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "BenchStats.h"
#include "core/Rand.h"
#include "net/BitStream.h"
#include "net/BitStreamDelta.h"
#include "rules/GameplayRules.h"
#include "world/game/GameLogic.h"

namespace {

using kyv::ai::GameLogic;
using kyv::ai::GameplayRules;
using kyv::ai::kRacerCount;
using kyvNet::BitStream;
using kyvNet::BitStreamDelta;

constexpr int kBlocks = 256;

// The plain packer's block as read, before it is stored.
struct PlainBlock {
    uint32_t stateId = 0;
    uint8_t place[kRacerCount] = {};
    float score[kRacerCount] = {};
    uint8_t timerMode[kRacerCount] = {};
    float timerValue[kRacerCount] = {};
};

void PlainWrite(BitStream& s, const GameplayRules& rules, const GameLogic& logic) {
    s.WriteU32(rules.m_stateId);
    for (int32_t racer = 0; racer < kRacerCount; ++racer) {
        const kyv::ai::PlayerSlot& slot = logic.GetPlayers().GetSlot(racer);
        s.WriteU8(uint8_t(slot.m_place));
        s.WriteF32(slot.m_score);
        s.WriteU8(uint8_t(rules.m_timerMode[racer]));
        s.WriteF32(rules.m_timerValue[racer]);
    }
}

bool PlainRead(BitStream& s, GameplayRules& rules, GameLogic& logic) {
    PlainBlock b;
    bool ok = s.ReadU32Checked(b.stateId) && kyv::ai::IsKnownRulesState(b.stateId);
    for (int32_t racer = 0; racer < kRacerCount; ++racer) {
        ok = s.ReadU8Checked(b.place[racer]) && s.ReadF32Checked(b.score[racer]) &&
             s.ReadU8Checked(b.timerMode[racer]) && s.ReadF32Checked(b.timerValue[racer]) && ok;
        ok = ok && std::isfinite(b.score[racer]) && b.timerMode[racer] <= kyv::ai::kTimerDown &&
             std::isfinite(b.timerValue[racer]);
    }
    if (!ok) return false;
    rules.m_stateId = b.stateId;
    for (int32_t racer = 0; racer < kRacerCount; ++racer) {
        kyv::ai::PlayerSlot& slot = logic.GetPlayers().GetSlot(racer);
        slot.m_place = b.place[racer];
        slot.m_score = b.score[racer];
        rules.m_timerMode[racer] = b.timerMode[racer];
        rules.m_timerValue[racer] = b.timerValue[racer];
    }
    return true;
}

void FillRandom(GameplayRules& rules, GameLogic& logic) {
    rules.m_stateId = kyv::ai::kRulesStateActive;
    for (int32_t racer = 0; racer < kRacerCount; ++racer) {
        kyv::ai::PlayerSlot& slot = logic.GetPlayers().GetSlot(racer);
        slot.m_place = 1 + int32_t(kyv::Rand() % 16);
        slot.m_score = kyv::RandUnit() * 500.0f;
        rules.m_timerMode[racer] = int32_t(kyv::Rand() % 3);
        rules.m_timerValue[racer] = kyv::RandUnit() * 300.0f;
    }
}

bool SameBits(const BitStream& a, const BitStream& b) {
    if (a.GetLength() != b.GetLength()) return false;
    for (int32_t i = 0; i < a.GetLength(); ++i)
        if (((a.GetData()[i / 8] >> (i % 8)) & 1) != ((b.GetData()[i / 8] >> (i % 8)) & 1)) return false;
    return true;
}

struct Stored {
    uint32_t stateId;
    int32_t place[kRacerCount];
    float score[kRacerCount];
    int32_t timerMode[kRacerCount];
    float timerValue[kRacerCount];
};

Stored Take(const GameplayRules& rules, const GameLogic& logic) {
    Stored s{};
    s.stateId = rules.m_stateId;
    for (int32_t racer = 0; racer < kRacerCount; ++racer) {
        s.place[racer] = logic.GetPlayers().GetSlot(racer).m_place;
        s.score[racer] = logic.GetPlayers().GetSlot(racer).m_score;
        s.timerMode[racer] = rules.m_timerMode[racer];
        s.timerValue[racer] = rules.m_timerValue[racer];
    }
    return s;
}

void BM_RaceNetBlockDeltaAgainstPlain(benchmark::State& state) {
    kyv::SRand(1312);
    GameLogic logic;
    kyv::ai::SetGameLogic(&logic);
    // One server rules object per block (each its own values) and one client.
    std::vector<GameplayRules> servers(kBlocks);
    std::vector<Stored> values(kBlocks);
    GameplayRules client;
    client.m_gameplayType = kyv::ai::kGameplayOffroadRace;
    for (int i = 0; i < kBlocks; ++i) {
        servers[i].m_gameplayType = kyv::ai::kGameplayOffroadRace;
        FillRandom(servers[i], logic);
        values[i] = Take(servers[i], logic);
    }
    // The slots hold one block's values at a time: each side puts them in
    // before it writes, as the server's frame would have them.
    const auto putSlots = [&](int i) {
        for (int32_t racer = 0; racer < kRacerCount; ++racer) {
            logic.GetPlayers().GetSlot(racer).m_place = values[i].place[racer];
            logic.GetPlayers().GetSlot(racer).m_score = values[i].score[racer];
        }
    };
    std::vector<BitStream> deltaMessages(kBlocks), plainMessages(kBlocks);
    std::vector<Stored> deltaOut(kBlocks), plainOut(kBlocks);
    BitStream senderFull, receiverFull;

    auto deltaSide = [&] {
        for (int i = 0; i < kBlocks; ++i) {
            putSlots(i);
            deltaMessages[i].Reset();
            senderFull.Reset();
            BitStreamDelta writer(nullptr, &senderFull, &deltaMessages[i], nullptr);
            servers[i].WriteNetState(writer);
            BitStream received(deltaMessages[i].GetData(), uint32_t(deltaMessages[i].GetLength() + 7) / 8);
            receiverFull.Reset();
            BitStreamDelta reader(nullptr, &receiverFull, nullptr, &received);
            client.ReadNetState(reader);
            deltaOut[i] = Take(client, logic);
        }
    };
    auto plainSide = [&] {
        for (int i = 0; i < kBlocks; ++i) {
            putSlots(i);
            plainMessages[i].Reset();
            PlainWrite(plainMessages[i], servers[i], logic);
            BitStream received(plainMessages[i].GetData(), uint32_t(plainMessages[i].GetLength() + 7) / 8);
            PlainRead(received, client, logic);
            plainOut[i] = Take(client, logic);
        }
    };

    deltaSide();
    plainSide();
    for (int i = 0; i < kBlocks; ++i) {
        if (deltaMessages[i].GetLength() != 1312 || !SameBits(deltaMessages[i], plainMessages[i]) ||
            std::memcmp(&deltaOut[i], &values[i], sizeof(Stored)) != 0 ||
            std::memcmp(&plainOut[i], &values[i], sizeof(Stored)) != 0) {
            state.SkipWithError("the coder and the plain packer disagree on a block");
            kyv::ai::SetGameLogic(nullptr);
            return;
        }
    }

    using Clock = kyv::bench::PairedTimes::Clock;
    kyv::bench::PairedTimes times;
    for (auto _ : state) {
        const Clock::time_point a = Clock::now();
        deltaSide();
        const Clock::time_point b = Clock::now();
        plainSide();
        const Clock::time_point c = Clock::now();
        times.Add(a, b, c);
        benchmark::DoNotOptimize(deltaOut.data());
        benchmark::DoNotOptimize(plainOut.data());
        benchmark::ClobberMemory();
    }
    state.counters["block_bits"] = double(deltaMessages[0].GetLength());
    times.Report(state, "delta");
    kyv::ai::SetGameLogic(nullptr);
}

} // namespace

BENCHMARK(BM_RaceNetBlockDeltaAgainstPlain)->Unit(benchmark::kMicrosecond)->Repetitions(5);
