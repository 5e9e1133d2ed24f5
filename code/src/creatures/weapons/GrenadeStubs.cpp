// Link placeholder for the grenade classes until their file lands; the
// grenades' owner deletes it.
#include "core/Cvar.h"
#include "creatures/weapons/Grenade.h"
#include "world/GameClasses.h"

namespace kyv::game {

namespace {
// Gives three grenade classes just enough behaviour to link and to exist as entities. Spawning,
// damage, removal, data descriptions and physics state go on to a base class, while throwing,
// exploding and updating do nothing. No thrown body is made, so no state passes between these
// methods.
Cvar g_grenadeStubLightColor("cl_grenadeLightColor_stub", "140 231 255 255", nullptr, CVAR_NOSAVE);
}

// The lookup result is dereferenced at once, so the name must be registered before the first call.
ClassInfo& BaseGrenade::ClassRecord() {
    return *FindGameClass("BaseGrenade");
}
// Answers null whatever the object is, so a caller sees no object as a grenade.
BaseGrenade* BaseGrenade::Cast(kyvUnk*) {
    return nullptr;
}
BaseGrenade::BaseGrenade() = default;
BaseGrenade::~BaseGrenade() = default;
const ai::DataDescHeader* BaseGrenade::GetDataDesc() const {
    return AnimatedEntity::GetDataDesc();
}
void BaseGrenade::Spawn(const ScriptDict& defTable) {
    BaseEntity::Spawn(defTable);
}
void BaseGrenade::Update() {}
void BaseGrenade::Killed(const ai::DamageInfo& damage) {
    BaseEntity::Killed(damage);
}
bool BaseGrenade::InitPhysics() {
    return BaseEntity::InitPhysics();
}
void BaseGrenade::SetUseHighlight(int32_t) {}
void BaseGrenade::Throw(const Vec3&, ai::BaseEntity*) {}
PhysExplosion* BaseGrenade::Explode(const Vec3&) {
    return nullptr;
}
bool BaseGrenade::CreateThrownBody() {
    return false;
}
int32_t BaseGrenade::GetSweepMask() const {
    return 0x80;
}

ClassInfo& HandGrenade::ClassRecord() {
    return *FindGameClass("HandGrenade");
}
HandGrenade* HandGrenade::Cast(kyvUnk*) {
    return nullptr;
}
HandGrenade::HandGrenade() = default;
HandGrenade::~HandGrenade() = default;
const ai::DataDescHeader* HandGrenade::GetDataDesc() const {
    return BaseGrenade::GetDataDesc();
}
void HandGrenade::Spawn(const ScriptDict& defTable) {
    BaseGrenade::Spawn(defTable);
}
void HandGrenade::Update() {}
void HandGrenade::TakeDamage(const ai::DamageInfo& damage) {
    BaseEntity::TakeDamage(damage);
}
void HandGrenade::Throw(const Vec3&, ai::BaseEntity*) {}
bool HandGrenade::CreateThrownBody() {
    return false;
}
// The 0x80 of BaseGrenade plus bit 0x1000.
int32_t HandGrenade::GetSweepMask() const {
    return 0x1080;
}

ClassInfo& RollingGrenade::ClassRecord() {
    return *FindGameClass("RollingGrenade");
}
RollingGrenade* RollingGrenade::Cast(kyvUnk*) {
    return nullptr;
}
// Hands out the file's own variable by reference; as a static object it outlives the callers.
Cvar& RollingGrenade::LightColorCvar() {
    return g_grenadeStubLightColor;
}
RollingGrenade::RollingGrenade() = default;
RollingGrenade::~RollingGrenade() = default;
const ai::DataDescHeader* RollingGrenade::GetDataDesc() const {
    return BaseGrenade::GetDataDesc();
}
void RollingGrenade::Update() {}
void RollingGrenade::Remove() {
    BaseEntity::Remove();
}
// Saving and restoring go to the same base class, which keeps what is written and what is read in
// step.
bool RollingGrenade::SavePhysicsState(BinaryBuffer& image) {
    return BaseEntity::SavePhysicsState(image);
}
bool RollingGrenade::RestorePhysicsState(BinaryBuffer& image) {
    return BaseEntity::RestorePhysicsState(image);
}
void RollingGrenade::Throw(const Vec3&, ai::BaseEntity*) {}
PhysExplosion* RollingGrenade::Explode(const Vec3&) {
    return nullptr;
}
void RollingGrenade::SetLampOn(bool) {}

// Registers nothing and reports success, so a caller that checks the result carries on.
bool InstallGrenadeClasses() {
    return true;
}

} // namespace kyv::game
