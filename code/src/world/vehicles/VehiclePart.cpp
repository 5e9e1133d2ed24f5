// Vehicle parts, the cabin and the part helpers.
#include "world/vehicles/VehiclePart.h"

namespace kyv::ai {

KYV_IMPLEMENT_CLASS(VehiclePart, AnimatedEntity, kyv::kNoScriptExports)
KYV_IMPLEMENT_CLASS(Cabin, AnimatedEntity, kyv::kNoScriptExports)

VehiclePart::VehiclePart() {
    SetClass(&s_classInfo);
}

void VehiclePart::Spawn(const ScriptDict& defTable) {
    AnimatedEntity::Spawn(defTable);
}

void VehiclePart::Update() {
    AnimatedEntity::Update();
}

bool VehiclePart::InitPhysics() {
    return true;
}

PhysicsObject* VehiclePart::DetachAsDebris(const Vec3&, const Vec3&) {
    return nullptr;
}

void VehiclePart::SetMaterialParams(const Vec3& a, const Vec3& b, const Vec3& c) {
    m_materialParams[0] = a;
    m_materialParams[1] = b;
    m_materialParams[2] = c;
}

Cabin::Cabin() {
    SetClass(&s_classInfo);
}

void Cabin::Spawn(const ScriptDict& defTable) {
    AnimatedEntity::Spawn(defTable);
}

void Cabin::Update() {
    AnimatedEntity::Update();
}

void Cabin::HandleFrameCommand(const SequenceFrameCommand& command, float seconds) {
    AnimatedEntity::HandleFrameCommand(command, seconds);
}

void SetModelController0(BaseEntity*, bool) {}
void SetModelController1(BaseEntity*, bool) {}
void PrecacheVehiclePartDef(const char*, const char*) {}
Cabin* SpawnCabinEntity(const char*) {
    return nullptr;
}
VehiclePart* SpawnVehiclePartEntity(const char*) {
    return nullptr;
}
BaseEntity* SpawnStaticEntity() {
    return nullptr;
}

Vec3 ContactPointAverage(const ContactPoint*, int32_t) {
    return Vec3{};
}

} // namespace kyv::ai
