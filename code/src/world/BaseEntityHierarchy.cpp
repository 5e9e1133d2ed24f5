// Placeholder bodies; the hierarchy code replaces them.
#include "world/BaseEntity.h"

namespace kyv::ai {

void BaseEntity::RestoreParentBinding() {}
void BaseEntity::AddChild(BaseEntity* child) { (void)child; }
void BaseEntity::RemoveChild(BaseEntity* child) { (void)child; }
void BaseEntity::SetTransform(const Matrix4& matrix) { (void)matrix; }
void BaseEntity::SetKinematicTransform(const Matrix4& matrix) { (void)matrix; }
void BaseEntity::BindChildToBone(int32_t bone, BaseEntity* child, BaseEntity* parent) { (void)bone, (void)child, (void)parent; }
void BaseEntity::BindChildToBoneName(const char* boneName, BaseEntity* child, BaseEntity* parent) { (void)boneName, (void)child, (void)parent; }
const char* BaseEntity::GetBindString(const BaseEntity* entity) { (void)entity; return nullptr; }
// Both outputs are set before the false answer, so a caller never goes on with values left from an
// earlier call: entity is null and bone is -1.
bool BaseEntity::ParseBindString(const char* text, BaseEntity*& entity, int32_t& bone) { (void)text; entity = nullptr; bone = -1; return false; }
void BaseEntity::SpawnDefChildren(const ScriptDict& children) { (void)children; }
void BaseEntity::SetupBones(const RenderModel* model) { (void)model; }
// The entity's own transform is that of bone 0. The result is a reference into the bone matrices,
// not a copy, so a caller that needs the value past a later change must copy it.
const Matrix4& BaseEntity::GetWorldTransform() { return m_boneWorld[0]; }
// A negative index means the entity itself: -1, which FindBone gives for a name it does not find,
// reads m_boneWorld[0], the same matrix as GetWorldTransform. The upper end is the caller's duty:
// the index must lie within the array.
const Matrix4& BaseEntity::GetBoneWorldTransform(int32_t bone) { return m_boneWorld[bone < 0 ? 0 : bone]; }
// Uses the same index rule as the world matrices, so one index picks the same bone in both arrays:
// -1 reads entry 0, 3 reads entry 3.
const Matrix4& BaseEntity::GetBoneLocalTransform(int32_t bone) { return m_boneLocal[bone < 0 ? 0 : bone]; }
void BaseEntity::SetBoneLocalTransform(int32_t bone, const Matrix4& matrix) { (void)bone, (void)matrix; }
void BaseEntity::SetBoneWorldTransform(int32_t bone, const Matrix4& matrix) { (void)bone, (void)matrix; }
void BaseEntity::RecomputeLocalTransforms(const BoneBits& bones) { (void)bones; }
void BaseEntity::FlushBoneTransforms() {}
void BaseEntity::SetBoneTransform(int32_t bone, const Matrix4& matrix) { (void)bone, (void)matrix; }
void BaseEntity::OnBonesMoved(const BoneBits& bones) { (void)bones; }
const uint32_t* BaseEntity::GetBoneDescendants(int32_t bone) const { (void)bone; return nullptr; }
// A walk up the parents must stop at -1. Passed back to the matrix getters it would turn into bone
// 0 instead of ending the walk.
int32_t BaseEntity::GetBoneParent(int32_t bone) const { (void)bone; return -1; }
void BaseEntity::SetPos(const Vec3& position) { (void)position; }
void BaseEntity::SetRot(const Quat& rotation) { (void)rotation; }
void BaseEntity::SetPosRot(const Quat& rotation, const Vec3& position) { (void)rotation, (void)position; }
void BaseEntity::SetPosRotKinematic(const Quat& rotation, const Vec3& position) { (void)rotation, (void)position; }
void BaseEntity::SetPosDir(const Vec3& direction, const Vec3& position) { (void)direction, (void)position; }
Vec3 BaseEntity::GetDir() { return {}; }
Vec3 BaseEntity::GetUp() { return {}; }
void BaseEntity::SetLocalBounds(const Vec3& min, const Vec3& max) { (void)min, (void)max; }
// The chained assignment fills max first and then copies it to min, so the two corners are equal
// and the box has no extent.
void BaseEntity::GetWorldBounds(Vec3& min, Vec3& max) { min = max = Vec3{}; }

} // namespace kyv::ai
