// Link placeholder for the soldier's class until it lands; deleted then.
#include "creatures/classes/Soldier.h"

#include "world/GameClasses.h"

namespace kyv::game {

// Gives the Soldier its class record, its checked cast and its factory, and otherwise leaves it
// acting as a plain BaseMonster. Most overrides hand their arguments to the base operation of the
// same name and return its result. The rest are empty hooks or fixed answers, which describe a
// creature with no weapon and no fatality. InstallSoldierClass passes the factory to the class
// registry under the same name that ClassRecord looks up.
ClassInfo& Soldier::ClassRecord() {
    // The lookup runs once, on the first call, and its result is dereferenced at once. The record
    // must therefore exist before the first Soldier is built or cast.
    static ClassInfo& record = *ai::FindGameClass("Soldier");
    return record;
}
Soldier* Soldier::Cast(kyvUnk* object) {
    // The static_cast checks nothing itself; the IsKindOf test before it is what makes an object
    // of another class come back as null.
    return IsKindOf(object, ClassRecord()) ? static_cast<Soldier*>(object) : nullptr;
}
Soldier::Soldier() {
    // Runs after the BaseMonster constructor, so the Soldier record is the one that stays.
    SetClass(&ClassRecord());
}
Soldier::~Soldier() = default;
const ai::DataDescHeader* Soldier::GetDataDesc() const {
    return BaseMonster::GetDataDesc();
}
void Soldier::Spawn(const ScriptDict& def) {
    BaseMonster::Spawn(def);
}
void Soldier::Update() {
    BaseMonster::Update();
}
bool Soldier::PostLoad() {
    return BaseMonster::PostLoad();
}
void Soldier::SetRenderModel(RenderModel* model) {
    BaseMonster::SetRenderModel(model);
}
void Soldier::TakeDamage(const ai::DamageInfo& damage) {
    BaseMonster::TakeDamage(damage);
}
void Soldier::OnKilledEntity(ai::BaseEntity* victim, const ai::DamageInfo& damage) {
    BaseMonster::OnKilledEntity(victim, damage);
}
void Soldier::HandleFrameCommand(const SequenceFrameCommand& command, float seconds) {
    BaseMonster::HandleFrameCommand(command, seconds);
}
int32_t Soldier::GetCharacterKind() const {
    return kCharacterKind;
}
void Soldier::ApplyHitBoxDamageScale(ai::DamageInfo& damage) {
    BaseMonster::ApplyHitBoxDamageScale(damage);
}
void Soldier::OnSquadMemberDied(BaseMonster* member) {
    BaseMonster::OnSquadMemberDied(member);
}
// Answers 0 without asking BaseMonster, while StartFatality and FinishFatality still forward to
// it.
int32_t Soldier::HasFatality() const {
    return 0;
}
void Soldier::StartFatality(ai::BaseEntity* player) {
    BaseMonster::StartFatality(player);
}
void Soldier::FinishFatality(ai::BaseEntity* player) {
    BaseMonster::FinishFatality(player);
}
float Soldier::GetAccuracy(int32_t burstLength) const {
    return BaseMonster::GetAccuracy(burstLength);
}
void Soldier::Think() {
    BaseMonster::Think();
}
// This hook and the empty ones below do not call BaseMonster, so any work in a base version is
// skipped for a Soldier.
void Soldier::OnSpawned() {}
void Soldier::OnActiveChanged(bool deactivated) {
    (void)deactivated;
}
void Soldier::ThinkExtras() {}
void Soldier::OnEnemyChanged() {}
void Soldier::OnPain() {}
bool Soldier::Gib(const ai::DamageInfo& damage) {
    return BaseMonster::Gib(damage);
}
void Soldier::Die(const ai::DamageInfo& damage) {
    BaseMonster::Die(damage);
}
bool Soldier::CanGib(const ai::DamageInfo& damage, int32_t flag) const {
    return BaseMonster::CanGib(damage, flag);
}
bool Soldier::ChangeState(int32_t state, bool force) {
    return BaseMonster::ChangeState(state, force);
}
ai::BaseEntity* Soldier::ChooseBetterEnemy(ai::BaseEntity* best, ai::BaseEntity* candidate) {
    return BaseMonster::ChooseBetterEnemy(best, candidate);
}
void Soldier::UpdateAttackReady() {
    BaseMonster::UpdateAttackReady();
}
int32_t Soldier::GetHeardStimulusMask() const {
    return BaseMonster::GetHeardStimulusMask();
}
int32_t Soldier::GetStimulusPriority(const ai::AiStimulus& stimulus) const {
    return BaseMonster::GetStimulusPriority(stimulus);
}
// The activity comes back unchanged, without the base translation.
int32_t Soldier::TranslateActivity(int32_t activity) const {
    return activity;
}
float Soldier::GetTurnSpeed() const {
    return kTurnSpeed;
}
void Soldier::ActionForceGrenade(ai::InputData& data) {
    (void)data;
}
// Callers must expect null here.
WeaponBase* Soldier::GetWeapon() const {
    return nullptr;
}
// With no weapon the clip counts as neither empty nor low, so these two answers give no cause to
// reload, and RefillClip, StartFiring and StopFiring all report false.
bool Soldier::IsClipEmpty() const {
    return false;
}
bool Soldier::IsClipLow() const {
    return false;
}
bool Soldier::RefillClip() {
    return false;
}
bool Soldier::StartFiring() {
    return false;
}
bool Soldier::StopFiring() {
    return false;
}
Vec3 Soldier::GetAimOrigin() {
    return GetEyePoint();
}
void Soldier::DropWeapon(const ai::DamageInfo& damage) {
    (void)damage;
}

namespace {
kyvUnk* CreateSoldierPlaceholder() {
    return new Soldier();
}
} // namespace

bool InstallSoldierClass() {
    // The size and the factory must name the same class, as the registry takes them separately.
    return ai::InstallGameClass("Soldier", sizeof(Soldier), &CreateSoldierPlaceholder, nullptr, nullptr);
}

} // namespace kyv::game
