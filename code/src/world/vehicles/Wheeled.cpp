// The wheeled entity.
#include "world/vehicles/Wheeled.h"

namespace kyv::ai {

KYV_IMPLEMENT_CLASS(Wheeled, AnimatedEntity, kyv::kNoScriptExports)

Wheeled::Wheeled() { SetClass(&s_classInfo); }
Wheeled::~Wheeled() = default;
void Wheeled::Spawn(const ScriptDict& defTable) { AnimatedEntity::Spawn(defTable); }
void Wheeled::Precache() {}
void Wheeled::Update() {}
void Wheeled::Remove() { AnimatedEntity::Remove(); }
bool Wheeled::InitPhysics() { return false; }
void Wheeled::ReleasePhysics() { AnimatedEntity::ReleasePhysics(); }
void Wheeled::SetWheeledPoseParameter(int32_t index, float value) { SetPoseParameter(index, value); }
bool Wheeled::CreatePhysics() { return false; }
void Wheeled::UpdateWheels() {}
void Wheeled::UpdateTireSound() {}
bool Wheeled::IsLocalPlayerVehicle() const { return false; }
bool PrecacheWheeledDef(const char* defName, const char* skinName) {
    (void)defName, (void)skinName;
    return false;
}

} // namespace kyv::ai
