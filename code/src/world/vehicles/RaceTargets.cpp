// The race objects as the computer driver sees them.
#include "world/vehicles/RaceTargets.h"

#include "world/entity/BaseEntity.h"
#include "world/entity/GameClasses.h"

namespace kyv::ai {

namespace {

// Starts with three null readers, so a question asked before any installation takes the fallback
// in the functions below.
RaceTargetReaders g_readers;

} // namespace

// Replaces the whole record, so a member left null removes that reader. To change just one, copy
// the installed record, set the member and pass the copy back.
void SetRaceTargetReaders(const RaceTargetReaders& readers) {
    g_readers = readers;
}

const RaceTargetReaders& GetRaceTargetReaders() {
    return g_readers;
}

bool IsCheckPoint(const BaseEntity* entity) {
    return IsKindOfGameClass(entity, "CheckPoint");
}

bool IsCheckpointGate(const BaseEntity* entity) {
    return IsKindOfGameClass(entity, "CheckpointGate");
}

bool IsWhiteRabbit(const BaseEntity* entity) {
    return IsKindOfGameClass(entity, "WhiteRabbit");
}

bool IsPhysBonus(const BaseEntity* entity) {
    return IsKindOfGameClass(entity, "PhysBonus");
}

void GetCheckpointGateBox(BaseEntity& gate, Vec3& min, Vec3& max) {
    // A reader that answers false may already have written to min and max, so both are set again
    // from the local bounds.
    if (g_readers.gateBox != nullptr && g_readers.gateBox(gate, min, max)) return;
    min = gate.m_localBoundsMin;
    max = gate.m_localBoundsMax;
}

BaseEntity* GetWhiteRabbitCarrier(BaseEntity& rabbit) {
    if (g_readers.rabbitCarrier == nullptr) return nullptr;
    return EntityId::Get(g_readers.rabbitCarrier(rabbit));
}

Vec3 GetWhiteRabbitVelocity(BaseEntity& rabbit) {
    if (g_readers.rabbitVelocity != nullptr) return g_readers.rabbitVelocity(rabbit);
    return rabbit.GetLinearVelocity();
}

} // namespace kyv::ai
