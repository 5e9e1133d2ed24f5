// Placeholder bodies until the base entity is written.
#include "world/BaseEntity.h"

#include "core/BinaryBuffer.h"

namespace kyv::ai {

KYV_IMPLEMENT_CLASS(BaseEntity, kyv::kyvUnk, kyv::kNoScriptExports)

BaseEntity::BaseEntity() { SetClass(&s_classInfo); }
BaseEntity::~BaseEntity() = default;
void BaseEntity::Spawn(const ScriptDict& defTable) { (void)defTable; }
void BaseEntity::Update() {
    // The pointer is to a member function and is called on this entity; null means there is
    // nothing to run. It is not cleared, so the same function runs at each update until SetThink
    // replaces it. A think function may call SetThink itself: the pointer has been read by then,
    // so the change counts from the next update.
    if (m_pfnThink) (this->*m_pfnThink)();
}
void BaseEntity::Remove() {}
bool BaseEntity::Save(xml::Node& node) {
    (void)node;
    return true;
}
bool BaseEntity::Load(const xml::Node& node) {
    (void)node;
    return true;
}
bool BaseEntity::SaveState(BinaryBuffer& image) {
    (void)image;
    return true;
}
bool BaseEntity::RestoreState(BinaryBuffer& image) {
    (void)image;
    return true;
}
Vec3 BaseEntity::GetCenter() const { return Vec3{}; }
void BaseEntity::OnKilledEntity(BaseEntity* victim, const DamageInfo& damage) { (void)victim, (void)damage; }
int32_t BaseEntity::GetPhysicsObjects(PhysicsObject** out, int32_t max) {
    (void)out, (void)max;
    // The count tells the caller how many entries of out are filled. With 0 the array is
    // untouched, so nothing may be read from it.
    return 0;
}
// One byte records whether the entity has a body: 1 with m_physicsObject set, 0 with null. The
// answer is WriteByte's own, so a failed write reaches the caller.
bool BaseEntity::SavePhysicsState(BinaryBuffer& image) { return image.WriteByte(m_physicsObject ? 1 : 0); }
bool BaseEntity::RestorePhysicsState(BinaryBuffer& image) {
    (void)image;
    return true;
}
// Replaces the earlier function; null stops the thinking. The call does not touch the updating
// list, which has its own operations.
void BaseEntity::SetThink(ThinkFn think) { m_pfnThink = think; }
void BaseEntity::SetUpdating(bool on) { (void)on; }
void BaseEntity::JoinUpdatingList(bool join) { (void)join; }
void BaseEntity::LinkEntities(BaseEntity* a, BaseEntity* b) { (void)a, (void)b; }
void BaseEntity::AddLink(BaseEntity* other) { (void)other; }
void BaseEntity::RemoveLink(BaseEntity* other) { (void)other; }
bool BaseEntity::SetRelationshipGroup(int32_t group) {
    (void)group;
    return false;
}
bool BaseEntity::IsSameHierarchy(const BaseEntity* a, const BaseEntity* b) { return a && a == b; }
bool BaseEntity::IsEnemy(const BaseEntity* a, const BaseEntity* b) {
    (void)a, (void)b;
    return false;
}
bool BaseEntity::IsAlly(const BaseEntity* a, const BaseEntity* b) {
    (void)a, (void)b;
    return false;
}
const char* BaseEntity::GetDefName() const { return nullptr; }
Vec3 BaseEntity::GetWorldPosition() { return Vec3{}; }
Quat BaseEntity::GetWorldRotation() { return Quat::Identity(); }
void BaseEntity::PrecacheDef(const char* defName) { (void)defName; }
const char* EntityDescription(const BaseEntity* entity) {
    (void)entity;
    // The literal has static storage: the caller must not free it, and it outlives the entity. The
    // entity is not read, so null is accepted.
    return "";
}

} // namespace kyv::ai
