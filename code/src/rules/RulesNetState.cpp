// The rules' network state (the last block of every snapshot) and the GPS
// targets.
//
// The block, each field delta-coded against the client's baseline:
//   u32 state id, then for each slot 0..15: u8 place (its low 8 bits),
//   f32 score and, in the race modes only, u8 timer mode and f32 timer value.
// A client takes the block whole or not at all: a block with an unknown
// state, a score or timer that is no number, or a timer mode above 2 is read
// to its end (the coder's streams stay in step) and dropped.
#include "rules/GameplayRules.h"

#include <cmath>

#include "core/Kernel.h"
#include "core/Log.h"
#include "net/BitStream.h"
#include "net/BitStreamDelta.h"
#include "rules/RulesMessages.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityId.h"
#include "world/game/GameLogic.h"
#include "world/player/NetSession.h"

namespace kyv::ai {

namespace {

// Kernel event telling the HUD the local player's GPS target {entity id or
// -1, 0}.
constexpr int32_t kEventGpsTarget = 50031;

bool IsHumanRacer(int32_t racer) {
    return racer >= 0 && racer < kHumanRacerCount;
}

// One block as read, before it is taken.
struct RulesNetBlock {
    uint32_t stateId = 0;
    int32_t place[kRacerCount] = {};
    float score[kRacerCount] = {};
    int32_t timerMode[kRacerCount] = {};
    float timerValue[kRacerCount] = {};
};

} // namespace

// ---- Network state -----------------------------------------------------------------

void GameplayRules::WriteNetState(kyvNet::BitStreamDelta& stream) {
    const GameLogic* logic = GetGameLogic();
    const bool timers = IsRaceGameplay(m_gameplayType);
    stream.WriteU32(m_stateId);
    for (int32_t racer = 0; racer < kRacerCount; ++racer) {
        // Without a game logic the slots read as empty: the block keeps its size.
        const PlayerSlot* slot = logic != nullptr ? &logic->GetPlayers().GetSlot(racer) : nullptr;
        stream.WriteU8(slot != nullptr ? uint8_t(slot->m_place) : 0);
        stream.WriteF32(slot != nullptr ? slot->m_score : 0.0f);
        if (timers) {
            stream.WriteU8(uint8_t(m_timerMode[racer]));
            stream.WriteF32(m_timerValue[racer]);
        }
    }
}

void GameplayRules::ReadNetState(kyvNet::BitStreamDelta& stream) {
    const bool timers = IsRaceGameplay(m_gameplayType);
    RulesNetBlock block;
    // The first fault names the block's refusal; the rest is read all the same.
    const char* fault = nullptr;
    int32_t faultRacer = -1;
    block.stateId = stream.ReadU32();
    if (!IsKnownRulesState(block.stateId)) fault = "unknown state";
    for (int32_t racer = 0; racer < kRacerCount; ++racer) {
        block.place[racer] = stream.ReadU8();
        block.score[racer] = stream.ReadF32();
        if (fault == nullptr && !std::isfinite(block.score[racer]))
            fault = "score is not a number", faultRacer = racer;
        if (!timers) continue;
        block.timerMode[racer] = stream.ReadU8();
        block.timerValue[racer] = stream.ReadF32();
        if (fault == nullptr && block.timerMode[racer] > kTimerDown)
            fault = "unknown timer mode", faultRacer = racer;
        if (fault == nullptr && !std::isfinite(block.timerValue[racer]))
            fault = "timer is not a number", faultRacer = racer;
    }
    // A record the coder failed is dropped by the snapshot code; it has
    // reported it already.
    if (stream.IsFailed()) return;
    if (fault != nullptr) {
        KYV_LOG_ERROR("GameplayRules::ReadNetState(): %s (state %u, slot %d), block dropped", fault,
                      unsigned(block.stateId), faultRacer);
        return;
    }
    m_stateId = block.stateId;
    if (GameLogic* logic = GetGameLogic()) {
        for (int32_t racer = 0; racer < kRacerCount; ++racer) {
            PlayerSlot& slot = logic->GetPlayers().GetSlot(racer);
            slot.m_place = block.place[racer];
            slot.m_score = block.score[racer];
        }
    }
    if (!timers) return;
    for (int32_t racer = 0; racer < kRacerCount; ++racer) {
        m_timerMode[racer] = block.timerMode[racer];
        m_timerValue[racer] = block.timerValue[racer];
    }
}

// ---- GPS targets -----------------------------------------------------------------------

BaseEntity* GameplayRules::GetGpsTarget(int32_t racer) const {
    if (!IsHumanRacer(racer)) return nullptr;
    return EntityId::Get(EntityId(m_gpsTargets[racer]));
}

void GameplayRules::SetGpsTarget(BaseEntity* target, int32_t racer) {
    if (m_disableGpsArrow || !IsHumanRacer(racer)) return;
    m_gpsTargets[racer] = target != nullptr ? target->m_id.value : -1;
    const GameLogic* logic = GetGameLogic();
    if (logic == nullptr) return;
    if (racer == logic->GetLocalSlot()) {
        SetLocalGpsTarget(target);
        return;
    }
    // A remote player hears of its target from the server.
    if (!logic->IsServer() || !IsRacerActive(racer)) return;
    kyvNet::BitStream message;
    WriteGpsTargetMessage(message, target != nullptr ? target->m_netId : -1);
    GetNetSession().SendGameMessageToSlot(racer, message);
}

void GameplayRules::SetLocalGpsTarget(BaseEntity* target) {
    const int32_t id = target != nullptr ? target->m_id.value : -1;
    if (const GameLogic* logic = GetGameLogic(); logic != nullptr && logic->IsClient()) {
        const int32_t local = logic->GetLocalSlot();
        if (IsHumanRacer(local)) m_gpsTargets[local] = id;
    }
    m_localGpsTarget = id;
    // The HUD hears the target only while it still resolves.
    const int32_t shown = EntityId::Get(EntityId(id)) != nullptr ? id : -1;
    if (Kernel* kernel = GetKernel()) kernel->PostChecked(KernelEvent{kEventGpsTarget, shown, 0});
}

void GameplayRules::OnGpsTargetMessage(int32_t netId) {
    BaseEntity* target = nullptr;
    const EntityContainer* container = GetEntityContainer();
    if (netId != -1 && container != nullptr) target = container->GetEntityByNetId(EntityId(netId));
    SetLocalGpsTarget(target);
}

int32_t GameplayRules::GetGpsTargetId(int32_t racer) const {
    return IsHumanRacer(racer) ? m_gpsTargets[racer] : -1;
}

void GameplayRules::SetGpsTargetId(int32_t entityId, int32_t racer) {
    SetGpsTarget(EntityId::Get(EntityId(entityId)), racer);
}

} // namespace kyv::ai
