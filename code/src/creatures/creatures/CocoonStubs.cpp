// Link placeholders of the cocoons until their code lands.
#include "creatures/creatures/Cocoon.h"

#include "world/GameClasses.h"

namespace kyv::game {

// Gives both cocoon classes bodies that link but leave a cocoon's state alone: spawning, physics
// setup and loading go to the base class, while harvesting and updating do nothing and the queries
// answer constants. ClassRecord looks its row up on the first call and keeps that reference, so
// the row must be in the class table by then.
ClassInfo& Cocoon::ClassRecord() {
    static ClassInfo& record = *FindGameClass("Cocoon");
    return record;
}
// Answers null even for a real cocoon, so callers must handle null.
Cocoon* Cocoon::Cast(kyvUnk*) {
    return nullptr;
}
Cocoon::Cocoon() = default;
Cocoon::~Cocoon() = default;
const ai::DataDescHeader* Cocoon::GetDataDesc() const {
    return AnimatedEntity::GetDataDesc();
}
void Cocoon::Spawn(const ScriptDict& defTable) {
    AnimatedEntity::Spawn(defTable);
}
void Cocoon::Update() {}
void Cocoon::DrawDebug() {}
int32_t Cocoon::GetUseableType() const {
    return 3;
}
bool Cocoon::InitPhysics() {
    return AnimatedEntity::InitPhysics();
}
void Cocoon::SetHighlight(int32_t) {}
void Cocoon::OnHarvested(ai::BaseEntity*, bool) {}
int32_t Cocoon::GetPuzzleType() const {
    return 0;
}
int32_t Cocoon::GetHarvestPuzzleId() const {
    return 0;
}
void Cocoon::StartHarvest() {}
void Cocoon::Harvest(float) {}
int32_t Cocoon::GetGeneCount() const {
    return 0;
}
float Cocoon::GetSoulCharge() const {
    return 0.0f;
}
float Cocoon::GetHealthCharge() const {
    return 0.0f;
}
bool Cocoon::IsTilted() const {
    return false;
}

ClassInfo& GuardCocoon::ClassRecord() {
    // Bound once, on the first call; later calls skip the lookup.
    static ClassInfo& record = *FindGameClass("GuardCocoon");
    return record;
}
GuardCocoon* GuardCocoon::Cast(kyvUnk*) {
    return nullptr;
}
GuardCocoon::GuardCocoon() = default;
const ai::DataDescHeader* GuardCocoon::GetDataDesc() const {
    return Cocoon::GetDataDesc();
}
bool GuardCocoon::PostLoad() {
    return Cocoon::PostLoad();
}
// Confirmed or not, the call ends in Cocoon's empty body.
void GuardCocoon::OnHarvested(ai::BaseEntity* harvester, bool confirmed) {
    Cocoon::OnHarvested(harvester, confirmed);
}
int32_t GuardCocoon::GetPuzzleType() const {
    return 1;
}
// 0 until the member is set.
int32_t GuardCocoon::GetHarvestPuzzleId() const {
    return m_harvestPuzzleId;
}

bool InstallCocoonClasses() {
    return true;
}

} // namespace kyv::game
