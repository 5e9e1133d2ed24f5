#pragma once
// What the race objects (checkpoints, gates, bonuses) share inside the rules
// library.
#include <cstdint>

#include "core/ClassInfo.h"
#include "core/Math.h"

namespace kyv {
class PhysicsObject;
} // namespace kyv

namespace kyv::ai {

class ActionList;
class BaseEntity;

// A vehicle entering (or leaving): the output, then the current rules. Any
// other toucher, or none, is ignored.
void ReportCheckpointTouch(BaseEntity& checkpoint, BaseEntity* toucher, ActionList& output, bool entering);
// 50029 {id, kind} when the marker leaves 0, 50030 {id, 0} when it returns.
void SendMarkerChange(const BaseEntity& entity, uint8_t from, uint8_t to, int32_t kind);
// Takes a trigger body of the race object's own out of the world (its owner
// cleared first) and forgets it; nothing for null.
void DeleteTriggerBody(PhysicsObject*& body);
// The trigger's textured debug box under the world matrix.
void DrawTriggerDebugBox(const Vec3& min, const Vec3& max, const Matrix4& world);
// CheckpointGate.cpp: the gate record's create function, size and methods,
// and the computer drivers' gate box reader.
void InstallCheckpointGateRecord(ClassInfo& record);
bool ReadCheckpointGateBox(BaseEntity& gate, Vec3& min, Vec3& max);

} // namespace kyv::ai
