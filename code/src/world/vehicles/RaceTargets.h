#pragma once
// What the computer driver reads of the race objects it aims at: checkpoints
// and checkpoint gates, the white rabbit and the physics bonus. Their classes
// are registered by name but their code lives with the gameplay rules, which
// install the readers below; kind-of tests go by the registered class
// records. Without readers a gate is aimed at through its local box and a
// rabbit has no carrier (its velocity is its body's). Main thread only.
#include "core/Math.h"
#include "world/entity/EntityId.h"

namespace kyv::ai {

class BaseEntity;

struct RaceTargetReaders {
    // The gate box of a CheckpointGate in its own frame; false: no gate box.
    bool (*gateBox)(BaseEntity& gate, Vec3& min, Vec3& max) = nullptr;
    // The entity carrying a WhiteRabbit; kNoEntity when none.
    EntityId (*rabbitCarrier)(BaseEntity& rabbit) = nullptr;
    // The rabbit's velocity in units per second.
    Vec3 (*rabbitVelocity)(BaseEntity& rabbit) = nullptr;
};

// Installs the readers (a default record removes them).
void SetRaceTargetReaders(const RaceTargetReaders& readers);
// The readers installed now (an installer that sets one keeps the others).
const RaceTargetReaders& GetRaceTargetReaders();

// Kind-of tests by the registered class records; false for null.
bool IsCheckPoint(const BaseEntity* entity);
bool IsCheckpointGate(const BaseEntity* entity);
bool IsWhiteRabbit(const BaseEntity* entity);
bool IsPhysBonus(const BaseEntity* entity);

// The gate's box in its own frame: the reader's gate box, else its local box.
void GetCheckpointGateBox(BaseEntity& gate, Vec3& min, Vec3& max);
// The rabbit's carrier while its id resolves; null otherwise.
BaseEntity* GetWhiteRabbitCarrier(BaseEntity& rabbit);
Vec3 GetWhiteRabbitVelocity(BaseEntity& rabbit);

} // namespace kyv::ai
