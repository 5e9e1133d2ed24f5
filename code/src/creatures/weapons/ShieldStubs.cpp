// Link placeholders until the shield is written.
#include "creatures/weapons/Shield.h"

#include "world/GameClasses.h"

namespace kyv::game {

// Supplies Shield's class record, its checked cast and bodies without effect: the bullet handler
// ignores its arguments, the return direction is a default Vec3, and the install step registers
// nothing yet returns true.
ClassInfo& Shield::ClassRecord() {
    static ClassInfo& record = *FindGameClass("Shield");
    return record;
}

Shield* Shield::Cast(kyvUnk* object) {
    // The cast runs only after the kind test passes.
    return IsKindOf(object, ClassRecord()) ? static_cast<Shield*>(object) : nullptr;
}

Shield::Shield() {
    SetClass(&ClassRecord());
}

Shield::~Shield() = default;

void Shield::OnBulletHit(const Vec3& position, float distance, float damage, float speed, float mass, float range) {
    (void)position, (void)distance, (void)damage, (void)speed, (void)mass, (void)range;
}

Vec3 Shield::GetReturnDirection(const Vec3& position) {
    (void)position;
    return Vec3();
}

bool InstallShieldClass() {
    return true;
}

} // namespace kyv::game
