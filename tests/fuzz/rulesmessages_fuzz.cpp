// Fuzz target: the rules' game messages and network block as a client
// receives them. The input's first byte picks what the rest is:
//
// 0x00, 0x01: a whole rules message (its id byte first) through the client's
//             dispatch; the seeds hold message 9 under 0x00 and messages 10
//             and 11 under 0x01.
// 0x02: the rules' network block of a mode without timers, no baseline.
// 0x03: the same in a race mode (timers in the block).
// 0x04, 0x05: as 0x02 and 0x03 against a baseline: a 16-bit little-endian
//             byte count (cut to what is left) and that many bytes, then
//             the delta stream.
// 0x06, 0x07: the race rules' block (the block of a race mode, then the
//             finish timer and the 16 racing flags), without and with a
//             baseline as 0x02 and 0x04.
// 0x10, 0x11: the Capture_Flag block (the base block, then the flag's network
//             id), without and with a baseline as 0x02 and 0x04.
// 0x12, 0x13: the same for Return_Flag.
// 0x14, 0x15: the Chase_Flag block (the base block), as 0x02 and 0x04.
// 0x18, 0x19: the Destruction zone rules' block (the base block, the mask of
//             powered-up racers and the damage time left), without and with
//             a baseline as 0x02 and 0x04.
// 0x1A, 0x1B: the Ravock rules' block (the base block and the mask of
//             infected racers), without and with a baseline.
// Any other first byte, or none, reads nothing.
//
// Nothing may read past its bytes; afterwards the rules' state is a known
// one, every place fits a byte, every score and timer is a number, every
// timer mode is 0..2 and no racer's count is negative, also after the
// client's timers ran a frame; the race's finish timer is a number; a flag
// mode's flag is none or a flag that exists; the damage end is a number and
// every infected byte is 0 or 1.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "DeltaRecordFuzz.h"
#include "FuzzSupport.h"
#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/Timer.h"
#include "net/BitStream.h"
#include "net/BitStreamDelta.h"
#include "rules/GameFlag.h"
#include "rules/GameplayRules.h"
#include "rules/GameplayRules_CaptureFlag.h"
#include "rules/GameplayRules_ChaseFlag.h"
#include "rules/GameplayRules_DestructionZone.h"
#include "rules/GameplayRules_Race.h"
#include "rules/GameplayRules_Ravock.h"
#include "rules/GameplayRules_ReturnFlag.h"
#include "rules/RulesMessages.h"
#include "world/game/GameLogic.h"

namespace fuzz_rulesmessages {

using namespace kyv;
using namespace kyv::ai;

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

void RequireSoundRules(const GameplayRules& rules, const GameLogic& logic) {
    Require(IsKnownRulesState(rules.m_stateId));
    for (int32_t racer = 0; racer < kRacerCount; ++racer) {
        const PlayerSlot& slot = logic.GetPlayers().GetSlot(racer);
        Require(slot.m_place >= 0 && slot.m_place <= 255);
        Require(std::isfinite(slot.m_score));
        Require(rules.m_timerMode[racer] >= kTimerOff && rules.m_timerMode[racer] <= kTimerDown);
        Require(std::isfinite(rules.m_timerValue[racer]));
        Require(rules.m_respawnCount[racer] >= 0 && rules.m_autoRespawnCount[racer] >= 0);
        Require(rules.m_vehicleContactCount[racer] >= 0 && rules.m_crashCount[racer] >= 0);
    }
    for (int32_t racer = 0; racer < kHumanRacerCount; ++racer) Require(rules.GetGpsTargetId(racer) >= -1);
}

void ReadBlock(GameplayRules& rules, const uint8_t* data, size_t size, bool withBaseline) {
    fuzz::ReadDeltaRecord(data, size, withBaseline,
                          [&](kyvNet::BitStreamDelta& reader) { rules.ReadNetState(reader); });
}

// The flag modes' blocks (selectors 0x10..0x15).
void ReadFlagModeBlock(uint8_t selector, const uint8_t* data, size_t size) {
    const bool withBaseline = (selector & 1u) != 0;
    std::unique_ptr<GameplayRules> rules;
    if (selector <= 0x11)
        rules = std::make_unique<GameplayRules_CaptureFlag>();
    else if (selector <= 0x13)
        rules = std::make_unique<GameplayRules_ReturnFlag>();
    else
        rules = std::make_unique<GameplayRules_ChaseFlag>();
    rules->m_gameplayType = selector <= 0x11   ? kGameplayCaptureFlag
                            : selector <= 0x13 ? kGameplayReturnFlag
                                               : kGameplayChaseFlag;
    fuzz::Reached();
    ReadBlock(*rules, data, size, withBaseline);
    const GameLogic* logic = GetGameLogic();
    Require(logic != nullptr);
    RequireSoundRules(*rules, *logic);
    const int32_t flagId = rules->GetGameFlagEntityId();
    Require(flagId == -1 || GameFlag::Cast(EntityId::Get(EntityId(flagId))) != nullptr);
    Require(rules->GetFlagHolderRacer() >= -1 && rules->GetFlagHolderRacer() < kRacerCount);
    GetGameTimer().SetDelta(1.0f / 30.0f);
    rules->UpdateLocal();
    GetGameTimer().SetDelta(0.0f);
    RequireSoundRules(*rules, *logic);
}

// One client frame after the block: the timers count on from what was read.
void RunClientFrame(GameplayRules& rules, const GameLogic& logic) {
    RequireSoundRules(rules, logic);
    GetGameTimer().SetDelta(1.0f / 30.0f);
    rules.UpdateLocal();
    GetGameTimer().SetDelta(0.0f);
    RequireSoundRules(rules, logic);
    if (Kernel* kernel = GetKernel()) kernel->Dispatch();
}

void ReadCombatBlock(uint8_t selector, const uint8_t* data, size_t size, const GameLogic& logic) {
    const bool withBaseline = (selector & 1u) != 0;
    if (selector <= 0x19) {
        GameplayRules_DestructionZone rules;
        rules.m_gameplayType = kGameplayDestructionZone;
        fuzz::Reached();
        ReadBlock(rules, data, size, withBaseline);
        Require(std::isfinite(rules.m_damageScaleEnd));
        for (int32_t racer = 0; racer < kRacerCount; ++racer)
            Require(rules.GetRacerTimerValue(racer) >= 0.0f);
        RunClientFrame(rules, logic);
        return;
    }
    GameplayRules_Ravock rules;
    rules.m_gameplayType = kGameplayRavock;
    fuzz::Reached();
    ReadBlock(rules, data, size, withBaseline);
    for (const uint8_t infected : rules.m_infected) Require(infected <= 1);
    RunClientFrame(rules, logic);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzz::Setup(), CloseCvarRegistration(), true);
    (void)ready;
    if (size == 0 || (data[0] > 0x07 && (data[0] < 0x10 || data[0] > 0x15) && (data[0] < 0x18 || data[0] > 0x1B)))
        return 0;
    // A block is under 200 bytes; bigger inputs repeat nothing new.
    if (size > 4096) return 0;
    const uint8_t selector = data[0];
    GameLogic logic;
    logic.SetNetworkRole(false, true);
    logic.SetLocalSlot(1);
    SetGameLogic(&logic);
    if (selector >= 0x18) {
        ReadCombatBlock(selector, data + 1, size - 1, logic);
        SetGameLogic(nullptr);
        return 0;
    }
    if (selector >= 0x10) {
        ReadFlagModeBlock(selector, data + 1, size - 1);
        if (Kernel* kernel = GetKernel()) kernel->Dispatch();
        SetGameLogic(nullptr);
        return 0;
    }
    if (selector >= 0x06) {
        GameplayRules_Race race;
        race.m_gameplayType = kGameplayKnockoutRace;
        fuzz::Reached();
        ReadBlock(race, data + 1, size - 1, selector == 0x07);
        RequireSoundRules(race, logic);
        Require(std::isfinite(race.m_finishTimer));
        GetGameTimer().SetDelta(1.0f / 30.0f);
        race.UpdateLocal();
        GetGameTimer().SetDelta(0.0f);
        RequireSoundRules(race, logic);
        if (Kernel* kernel = GetKernel()) kernel->Dispatch();
        SetGameLogic(nullptr);
        return 0;
    }
    GameplayRules rules;
    rules.m_gameplayType = selector == 0x03 || selector == 0x05 ? kGameplayOffroadRace : kGameplayGreed;
    fuzz::Reached();
    if (selector <= 0x01) {
        kyvNet::BitStream message(data + 1, uint32_t(size - 1));
        HandleRulesMessage(rules, message);
        Require(message.GetReadCursor() <= message.GetLength());
    } else {
        ReadBlock(rules, data + 1, size - 1, selector >= 0x04);
    }
    RequireSoundRules(rules, logic);
    // One client frame: the timers count on from what was read.
    GetGameTimer().SetDelta(1.0f / 30.0f);
    rules.UpdateLocal();
    GetGameTimer().SetDelta(0.0f);
    RequireSoundRules(rules, logic);
    if (Kernel* kernel = GetKernel()) kernel->Dispatch();
    SetGameLogic(nullptr);
    return 0;
}

} // namespace fuzz_rulesmessages
