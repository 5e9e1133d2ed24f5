// BaseCharacter: the record, the data description and the class row.
#include "creatures/creatures/BaseCharacter.h"

#include "world/DamageInfo.h"
#include "world/DataDesc.h"
#include "world/GameClasses.h"

namespace kyv::game {

using namespace ai;

namespace {

using CharacterDesc = DataDescFor<BaseCharacter>;
constexpr DataDescEntry kBaseCharacterEntries[] = {
    CharacterDesc::Field(&BaseCharacter::m_hullType, "m_hullType", kDescSaved),
    CharacterDesc::Field(&BaseCharacter::m_eyeOffset, "m_eyeOffset", kDescSaved),
    CharacterDesc::Field(&BaseCharacter::m_eyeBone, "m_eyeBone", kDescSaved),
    CharacterDesc::Field(&BaseCharacter::m_halfAngleCos, "m_halfAngleCos", kDescSaved),
    CharacterDesc::Field(&BaseCharacter::m_verticalSpeed, "m_verticalSpeed", kDescSaved),
    CharacterDesc::Field(&BaseCharacter::m_gravityEnabled, "m_gravityEnabled", kDescSaved),
    CharacterDesc::Field(&BaseCharacter::m_compensationalTranslationDown, "m_compensationalTranslationDown",
                         kDescSaved),
    CharacterDesc::Field(&BaseCharacter::m_clipMask, "m_clipMask", kDescSaved),
    CharacterDesc::Field(&BaseCharacter::m_standingOnCollision, "m_standingOnCollision", kDescSaved),
    CharacterDesc::Field(&BaseCharacter::m_collisionEnabled, "m_collisionEnabled", kDescSaved),
    CharacterDesc::Field(&BaseCharacter::m_elevator, "m_elevator", kDescSaved),
    CharacterDesc::Field(&BaseCharacter::m_elevMemory, "m_elevMemory", kDescSaved),
    CharacterDesc::Input<&BaseCharacter::ActionDie>("ActionDie", "Die"),
};

kyvUnk* CreateBaseCharacter() {
    return new BaseCharacter();
}

} // namespace

constinit const DataDescHeader g_baseCharacterDataDesc =
    MakeDataDesc(kBaseCharacterEntries, "BaseCharacter", &g_animatedEntityDataDesc);

ClassInfo& BaseCharacter::ClassRecord() {
    static ClassInfo& record = *FindGameClass("BaseCharacter");
    return record;
}

BaseCharacter* BaseCharacter::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<BaseCharacter*>(object) : nullptr;
}

BaseCharacter::BaseCharacter() {
    SetClass(&ClassRecord());
}

BaseCharacter::~BaseCharacter() {
    DestroyHitBoxes();
}

const DataDescHeader* BaseCharacter::GetDataDesc() const {
    return &g_baseCharacterDataDesc;
}

void BaseCharacter::Spawn(const ScriptDict& def) {
    AnimatedEntity::Spawn(def);
}

void BaseCharacter::DrawDebug() {
    AnimatedEntity::DrawDebug();
}

Vec3 BaseCharacter::GetCenter() const {
    return AnimatedEntity::GetCenter();
}

bool BaseCharacter::InitPhysics() {
    return false;
}

void BaseCharacter::ReleasePhysics() {
    AnimatedEntity::ReleasePhysics();
}

void BaseCharacter::OnPhysicsMoved(PhysicsObject* body) {
    (void)body;
}

void BaseCharacter::SetPhysicsTransform(const Matrix4& matrix) {
    (void)matrix;
}

void BaseCharacter::SetKinematicPhysicsTransform(const Matrix4& matrix) {
    (void)matrix;
}

void BaseCharacter::OnBonesMovedPhysics(const BoneBits& bones) {
    (void)bones;
}

bool BaseCharacter::SavePhysicsState(BinaryBuffer& image) {
    return AnimatedEntity::SavePhysicsState(image);
}

bool BaseCharacter::RestorePhysicsState(BinaryBuffer& image) {
    return AnimatedEntity::RestorePhysicsState(image);
}

int32_t BaseCharacter::GetCharacterKind() const {
    return 1;
}

float BaseCharacter::GetVisibilityScale() const {
    return 1.0f;
}

void BaseCharacter::OnStandOn(BaseEntity* entity, float value, const Vec3& point) {
    (void)entity, (void)value, (void)point;
}

void BaseCharacter::SetCollisionEnabled(bool on) {
    m_collisionEnabled = on;
}

void BaseCharacter::OnTouchEntity(BaseEntity* entity) {
    (void)entity;
}

void BaseCharacter::OnPushEntity(BaseEntity* entity, const Vec3& displacement) {
    (void)entity, (void)displacement;
}

void BaseCharacter::OnPushedBy(BaseCharacter* character) {
    (void)character;
}

int32_t BaseCharacter::ReservedQuery() const {
    return 0;
}

void BaseCharacter::ApplyHitBoxDamageScale(DamageInfo& damage) {
    (void)damage;
}

void BaseCharacter::Kill() {}

void BaseCharacter::ActionDie(InputData& data) {
    (void)data;
}

void BaseCharacter::MoveStep(const Vec3& displacement, float dt) {
    (void)displacement, (void)dt;
}

void BaseCharacter::UpdatePlatformVelocity() {}

const CharacterMoveResult& BaseCharacter::GetLastMove() const {
    return *m_move;
}

void BaseCharacter::FaceDirection(const Vec3& dir) {
    (void)dir;
}

void BaseCharacter::TurnToDirection(const Vec3& dir, float turnTime) {
    (void)dir, (void)turnTime;
}

void BaseCharacter::TurnTowardsAtRate(const Vec3& dir, float degreesPerSecond) {
    (void)dir, (void)degreesPerSecond;
}

float BaseCharacter::YawOf(const Vec3& dir) {
    (void)dir;
    return 0.0f;
}

float BaseCharacter::WrapYaw(float degrees) {
    return degrees;
}

float BaseCharacter::ComputeTurn(const Vec3& dir) const {
    (void)dir;
    return 0.0f;
}

float BaseCharacter::GetHeadingError(const Vec3& point) const {
    (void)point;
    return 0.0f;
}

Vec3 BaseCharacter::GetEyePosition(const Vec3& point) const {
    return point;
}

bool BaseCharacter::IsInViewCone(const Vec3& target) const {
    (void)target;
    return false;
}

void BaseCharacter::EnableHitBoxes(bool on) {
    (void)on;
}

void BaseCharacter::UpdateHitBoxes() {}

void BaseCharacter::DestroyHitBoxes() {
    m_hitBoxCount = 0;
}

void BaseCharacter::SetDamageHitBody(DamageInfo& damage, const PhysicsObject* body) {
    (void)damage, (void)body;
}

bool BaseCharacter::DamageNamesBody(const DamageInfo& damage, const PhysicsObject* body) {
    (void)damage, (void)body;
    return false;
}

void BaseCharacter::CreateBody() {}

void BaseCharacter::CreateHitBoxes(const ScriptDict* def) {
    (void)def;
}

void BaseCharacter::PlaceRootFromBody() {}

bool InstallBaseCharacterClass() {
    return InstallGameClass("BaseCharacter", sizeof(BaseCharacter), &CreateBaseCharacter, nullptr, nullptr);
}

} // namespace kyv::game
