// Link placeholder for the Hunter until its class lands; deleted then.
#include "creatures/classes/Hunter.h"

#include "world/GameClasses.h"

namespace kyv::game {

ClassInfo& Hunter::ClassRecord() {
    static ClassInfo& record = *ai::FindGameClass("Hunter");
    return record;
}

Hunter* Hunter::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<Hunter*>(object) : nullptr;
}

Hunter::Hunter() {
    SetClass(&ClassRecord());
}

Hunter::~Hunter() = default;

namespace {
kyvUnk* CreateHunterPlaceholder() {
    return new Hunter();
}
} // namespace

bool InstallHunterClass() {
    return ai::InstallGameClass("Hunter", sizeof(Hunter), &CreateHunterPlaceholder, nullptr, nullptr);
}

} // namespace kyv::game
