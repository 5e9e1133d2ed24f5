#pragma once
// What the two checkpoint classes share inside the rules library.
#include <cstdint>

#include "core/ClassInfo.h"
#include "core/Math.h"

namespace kyv::ai {

class ActionList;
class BaseEntity;

// A vehicle entering (or leaving): the output, then the current rules. Any
// other toucher, or none, is ignored.
void ReportCheckpointTouch(BaseEntity& checkpoint, BaseEntity* toucher, ActionList& output, bool entering);
// 50029 {id, kind} when the marker leaves 0, 50030 {id, 0} when it returns.
void SendMarkerChange(const BaseEntity& entity, uint8_t from, uint8_t to, int32_t kind);
// The trigger's textured debug box under the world matrix.
void DrawTriggerDebugBox(const Vec3& min, const Vec3& max, const Matrix4& world);
// CheckpointGate.cpp: the gate record's create function, size and methods,
// and the computer drivers' gate box reader.
void InstallCheckpointGateRecord(ClassInfo& record);
bool ReadCheckpointGateBox(BaseEntity& gate, Vec3& min, Vec3& max);

} // namespace kyv::ai
