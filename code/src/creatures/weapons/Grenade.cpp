// Grenades: the fuse, the thrower's grace period, the contact sweep, the
// danger signal and the blast; the thrown body both kinds share; the hand
// grenade's ping; the rolling grenade's lamp and its blast filter.
#include "creatures/weapons/Grenade.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "core/BinaryBuffer.h"
#include "core/Cvar.h"
#include "core/Log.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "creatures/creatures/MoveProbe.h"
#include "creatures/monsters/BaseMonster.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsSweeps.h"
#include "render/ModelInstance.h"
#include "render/RenderModel.h"
#include "scene/Scene.h"
#include "script/ScriptDict.h"
#include "world/ai/AiStimulus.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/game/OnFootPlayer.h"

#define GRENADE_LOG_ERROR(...)                                                                               \
    ::kyv::LogPrint("Pelnor/Weapons/Grenade", __LINE__, ::kyv::LOG_ERROR, __VA_ARGS__)

namespace kyv::game {

using namespace ai;

namespace {

Cvar g_cvarGrenadeLightColor(CVAR_COLOR, "cl_grenadeLightColor", "140 231 255 255",
                             "Colour of the rolling grenades' lamp", CVAR_NOSAVE);

constexpr float kGrenadeDefaultCountdown = 1.0f;
constexpr float kGrenadeBodyMass = 7.0f;
constexpr float kGrenadeTwoPi = 6.2831853f;
// Below this squared speed the grenade lies still and sweeps nothing.
constexpr float kGrenadeMinSweepSpeedSq = 0.0001f;
// The contact sweep meets bodies that are not static, in the mask's groups:
// 7 the characters' hit boxes, 12 shields.
constexpr uint32_t kGrenadeSweepKinds = 2u;
constexpr int32_t kBaseGrenadeSweepMask = 0x80;
constexpr int32_t kHandGrenadeSweepMask = 0x1080;
// The danger signal creatures hear: category 4 (danger), one stimulus per
// grenade under kind 7, placed ahead along the flight by half the velocity
// (at most 2 units a second of it).
constexpr float kGrenadeDangerRadius = 4.0f;
constexpr int32_t kGrenadeDangerCategory = 4;
constexpr float kGrenadeDangerDuration = 0.3f;
constexpr int32_t kGrenadeDangerKind = 7;
constexpr float kGrenadeDangerMaxSpeed = 2.0f;
// Seconds between pings by the tenth of the fuse that has run; the last
// tenth waits longest, so the final ping usually never comes.
constexpr float kGrenadePingIntervals[10] = {0.35f, 0.30f, 0.28f, 0.22f, 0.20f,
                                             0.17f, 0.13f, 0.11f, 0.10f, 0.70f};
constexpr int32_t kGrenadePingSoundKey = 1;
// The lamp.
constexpr float kGrenadeLampInnerRadius = 0.7f;
constexpr float kGrenadeLampOuterRadius = 2.5f;
constexpr float kGrenadeLampIntensity = 0.5f;
constexpr float kGrenadeLampFlickerLow = 0.4f;
constexpr float kGrenadeLampFlickerHigh = 1.0f;

using BaseGrenadeDesc = DataDescFor<BaseGrenade>;
constexpr DataDescEntry kBaseGrenadeEntries[] = {
    BaseGrenadeDesc::Field(&BaseGrenade::m_owner, "m_owner", kDescSaved),
    BaseGrenadeDesc::Field(&BaseGrenade::m_detonateCountdown, "m_detonateCountdown", kDescSaved),
    BaseGrenadeDesc::Field(&BaseGrenade::m_skipOwnerCountdown, "m_skipOwnerCountdown", kDescSaved),
    BaseGrenadeDesc::Field(&BaseGrenade::m_sweepRadius, "m_sweepRadius", kDescSaved),
};

using HandGrenadeDesc = DataDescFor<HandGrenade>;
constexpr DataDescEntry kHandGrenadeEntries[] = {
    HandGrenadeDesc::Field(&HandGrenade::m_maxTime, "m_maxTime", kDescSaved),
    HandGrenadeDesc::Field(&HandGrenade::m_currentTime, "m_currentTime", kDescSaved),
    HandGrenadeDesc::Field(&HandGrenade::m_pingEffect, "m_pingEffect", kDescSaved),
};

using RollingGrenadeDesc = DataDescFor<RollingGrenade>;
constexpr DataDescEntry kRollingGrenadeEntries[] = {
    RollingGrenadeDesc::Custom<&RollingGrenade::m_lightHandle>("m_lightHandle", kDescSaved,
                                                               &g_lightHandleSerializer),
};

kyvUnk* CreateBaseGrenade() {
    return new BaseGrenade();
}
kyvUnk* CreateHandGrenade() {
    return new HandGrenade();
}
kyvUnk* CreateRollingGrenade() {
    return new RollingGrenade();
}

const char* GrenadeDefName(const BaseEntity& grenade) {
    const char* name = grenade.GetDefName();
    return name != nullptr ? name : "";
}

// A string key of the grenade's def; null when absent or empty.
const char* GrenadeDefString(const BaseEntity& grenade, const char* key) {
    if (grenade.m_def == nullptr || !grenade.m_def->m_table.IsValid()) return nullptr;
    const char* text = grenade.m_def->m_table.GetStringDef(key, nullptr);
    return text != nullptr && text[0] != '\0' ? text : nullptr;
}

// The ping interval after `left` of a `whole` fuse: by the tenth that has
// run, the first for any tenth below 1 (and for a fuse that is no positive
// number), the last for any tenth of 9 or more.
float GrenadePingInterval(float whole, float left) {
    if (!(whole > 0.0f)) return kGrenadePingIntervals[0];
    const float tenths = 10.0f * (whole - left) / whole;
    if (!(tenths >= 1.0f)) return kGrenadePingIntervals[0];
    if (tenths >= 9.0f) return kGrenadePingIntervals[9];
    return kGrenadePingIntervals[int32_t(tenths)];
}

} // namespace

// --- BaseGrenade --------------------------------------------------------------------------

ClassInfo& BaseGrenade::ClassRecord() {
    static ClassInfo& record = *FindGameClass("BaseGrenade");
    return record;
}

BaseGrenade* BaseGrenade::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<BaseGrenade*>(object) : nullptr;
}

BaseGrenade::BaseGrenade() {
    SetClass(&ClassRecord());
}

BaseGrenade::~BaseGrenade() = default;

const DataDescHeader* BaseGrenade::GetDataDesc() const {
    static const DataDescHeader desc =
        MakeDataDesc(kBaseGrenadeEntries, "BaseGrenade", AnimatedEntity::GetDataDesc());
    return &desc;
}

void BaseGrenade::Spawn(const ScriptDict& defTable) {
    BaseEntity::Spawn(defTable);
}

bool BaseGrenade::InitPhysics() {
    // The load makes bodies only for entities saved with one: a grenade in
    // flight, whose fuse needs its body to run.
    if (m_savedWithBody) {
        m_savedWithBody = false;
        return CreateThrownBody();
    }
    return BaseEntity::InitPhysics();
}

void BaseGrenade::SetUseHighlight(int32_t level) {
    if (m_modelInstance != nullptr) m_modelInstance->SetHighlighted(level >= 1);
}

bool BaseGrenade::CreateThrownBody() {
    return false;
}

int32_t BaseGrenade::GetSweepMask() const {
    return kBaseGrenadeSweepMask;
}

bool BaseGrenade::CreateSharedThrownBody() {
    const RenderModel* model = GetModel();
    if (model == nullptr || model->physics == nullptr) {
        GRENADE_LOG_ERROR("%s: No collision model for grenade def '%s'", GetName(), GrenadeDefName(*this));
        return false;
    }
    // A removed entity's body would be deleted by its destructor later,
    // possibly while the world steps.
    if (IsRemoved()) return false;
    // An ordinary dynamic body whatever the def's physics flags say.
    m_physicsFlags &=
        ~(kDefPhysicsStatic | kDefPhysicsKinematic | kDefPhysicsNoWakeup | kDefPhysicsNoStaticCollision);
    if (m_physicsObject != nullptr) ReleasePhysics();
    const PhysicsBodyParams* params = m_def != nullptr ? &m_def->m_bodyParams : nullptr;
    PhysicsObject* body =
        PhysicsShared_CreateFromCollisionModel(params, *model->physics, GetWorldTransform(), false);
    if (body == nullptr) return false; // the physics layer logged why
    m_physicsObject = body;
    body->m_owner = this;
    body->m_ownerFlags |= kBodyNeverBlocksCharacters;
    body->UpdateMass(kGrenadeBodyMass);
    body->SetAngularVelocity(
        Vec3{RandUnit() * kGrenadeTwoPi, RandUnit() * kGrenadeTwoPi, RandUnit() * kGrenadeTwoPi});
    return true;
}

void BaseGrenade::Throw(const Vec3& velocity, BaseEntity* owner) {
    (void)velocity;           // the classes with a body set it
    assert(owner != nullptr); // holders always throw their own grenade
    if (!CreateThrownBody()) return;
    const Vec3 half = (m_localBoundsMax - m_localBoundsMin) * 0.5f;
    m_sweepRadius = std::max({half.x, half.y, half.z});
    float countdown = kGrenadeDefaultCountdown;
    if (m_def != nullptr && m_def->m_table.IsValid()) m_def->m_table.GetFloat("countdown", countdown);
    // A fuse that is no number would never run out.
    m_detonateCountdown = std::isfinite(countdown) ? countdown : kGrenadeDefaultCountdown;
    m_skipOwnerCountdown = kOwnerGraceSeconds;
    m_owner = owner != nullptr ? owner->m_id : kNoEntity;
    // The player's grenades are the player's side's: group 0.
    SetRelationshipGroup(owner != nullptr && !IsOnFootPlayer(owner) ? owner->m_relationshipGroup : 0);
    SetUpdating(true);
}

void BaseGrenade::Update() {
    const GameTimer& timer = GetGameTimer();
    const float delta = timer.GetDelta();
    if (!(delta > 0.0f) || m_physicsObject == nullptr) return;

    m_detonateCountdown -= delta;
    m_skipOwnerCountdown -= delta;
    // Below 0: a fuse that reaches exactly 0 lasts one more frame.
    if (m_detonateCountdown < 0.0f) {
        Explode(GetWorldPosition());
        Remove();
        return;
    }

    const Vec3 position = GetWorldPosition();
    const Vec3 velocity = m_physicsObject->IsSleeping() ? Vec3{} : m_physicsObject->GetLinearVelocity();
    if (Dot(velocity, velocity) > kGrenadeMinSweepSpeedSq) {
        BaseEntity* ignored = m_skipOwnerCountdown > 0.0f ? EntityId::Get(m_owner) : nullptr;
        SweepResult hit;
        SweepSphereIgnoreEntity(ignored, position, m_sweepRadius, velocity * delta, hit,
                                uint32_t(GetSweepMask()), kGrenadeSweepKinds);
        if (hit.m_hits != 0) {
            Explode(hit.m_point);
            Remove();
            return;
        }
    }

    if (IsRemoved() || !(m_skipOwnerCountdown < 0.0f)) return;
    Vec3 lead = GetLinearVelocity();
    const float speed = lead.Length();
    if (speed > kGrenadeDangerMaxSpeed) lead = lead * (kGrenadeDangerMaxSpeed / speed);
    AiStimuli::Add(this, position + lead * 0.5f, kGrenadeDangerRadius, kGrenadeDangerCategory,
                   kGrenadeDangerDuration, kGrenadeDangerKind, timer.GetGameTime());
}

PhysExplosion* BaseGrenade::Explode(const Vec3& position) {
    const char* name = GrenadeDefString(*this, "explosion");
    if (name == nullptr) return nullptr;
    PhysExplosion* blast = SpawnPhysExplosion(name, position);
    if (blast == nullptr) return nullptr;
    BlastWave::Explode(EntityId::Get(m_owner), blast);
    return blast;
}

void BaseGrenade::Killed(const DamageInfo& damage) {
    BaseEntity::Killed(damage);
    Explode(GetWorldPosition());
    Remove();
}

// --- HandGrenade --------------------------------------------------------------------------

ClassInfo& HandGrenade::ClassRecord() {
    static ClassInfo& record = *FindGameClass("HandGrenade");
    return record;
}

HandGrenade* HandGrenade::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<HandGrenade*>(object) : nullptr;
}

HandGrenade::HandGrenade() {
    SetClass(&ClassRecord());
}

HandGrenade::~HandGrenade() = default;

const DataDescHeader* HandGrenade::GetDataDesc() const {
    static const DataDescHeader desc =
        MakeDataDesc(kHandGrenadeEntries, "HandGrenade", BaseGrenade::GetDataDesc());
    return &desc;
}

void HandGrenade::Spawn(const ScriptDict& defTable) {
    BaseGrenade::Spawn(defTable);
    // The flash of each ping: a child effect that follows the grenade,
    // stopped until the throw. A def without ping_effect has no flash.
    const char* effectName = GrenadeDefString(*this, "ping_effect");
    if (effectName == nullptr) return;
    EffectEntity* effect = EffectEntity::Create();
    if (effect == nullptr) return;
    effect->SetEffect(effectName);
    // Made again with the grenade: the level file does not keep it.
    effect->m_flags = uint8_t(effect->m_flags | kEntityRuntime);
    effect->Stop();
    BindChildToBone(0, effect, this);
    m_pingEffect = effect->m_id;
}

bool HandGrenade::CreateThrownBody() {
    return CreateSharedThrownBody();
}

int32_t HandGrenade::GetSweepMask() const {
    return kHandGrenadeSweepMask;
}

void HandGrenade::Throw(const Vec3& velocity, BaseEntity* owner) {
    BaseGrenade::Throw(velocity, owner);
    if (m_physicsObject == nullptr) return;
    m_physicsObject->SetLinearVelocity(velocity);
    m_maxTime = m_currentTime = m_detonateCountdown;
    PlaySoundFromDef("ping_sound", kGrenadePingSoundKey, 0u, 1.0f);
    if (EffectEntity* effect = KyvCast<EffectEntity>(EntityId::Get(m_pingEffect))) effect->Restart(false);
}

void HandGrenade::Update() {
    BaseGrenade::Update();
    if (IsRemoved() || !(m_detonateCountdown > 0.0f)) return;
    if (!(m_currentTime - m_detonateCountdown >= GrenadePingInterval(m_maxTime, m_detonateCountdown))) return;
    PlaySoundFromDef("ping_sound", kGrenadePingSoundKey, 0u, 1.0f);
    if (EffectEntity* effect = KyvCast<EffectEntity>(EntityId::Get(m_pingEffect))) effect->Restart(false);
    m_currentTime = m_detonateCountdown;
}

void HandGrenade::TakeDamage(const DamageInfo& damage) {
    // A blow that casts its target away bats the grenade off without
    // setting it off.
    if ((damage.m_type & (kDmgSword | kDmgClub)) != 0 && (damage.m_type & kDmgCastTargetAway) != 0) return;
    BaseEntity::TakeDamage(damage);
}

// --- RollingGrenade ----------------------------------------------------------------------

bool RollingGrenadeBlastFilter::ExcludeFromDamage(const BaseEntity& entity) const {
    const BaseMonster* monster = BaseMonster::Cast(const_cast<BaseEntity*>(&entity));
    return monster == nullptr || monster->IsDead();
}

bool RollingGrenadeBlastFilter::ExcludeFromPush(const BaseEntity& entity) const {
    (void)entity;
    return false;
}

const RollingGrenadeBlastFilter& RollingGrenadeBlastFilter::Instance() {
    static const RollingGrenadeBlastFilter filter;
    return filter;
}

ClassInfo& RollingGrenade::ClassRecord() {
    static ClassInfo& record = *FindGameClass("RollingGrenade");
    return record;
}

RollingGrenade* RollingGrenade::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<RollingGrenade*>(object) : nullptr;
}

Cvar& RollingGrenade::LightColorCvar() {
    return g_cvarGrenadeLightColor;
}

RollingGrenade::RollingGrenade() {
    SetClass(&ClassRecord());
}

RollingGrenade::~RollingGrenade() {
    // One deleted without its removal (the container's end) holds its lamp
    // still.
    SetLampOn(false);
}

const DataDescHeader* RollingGrenade::GetDataDesc() const {
    static const DataDescHeader desc =
        MakeDataDesc(kRollingGrenadeEntries, "RollingGrenade", BaseGrenade::GetDataDesc());
    return &desc;
}

bool RollingGrenade::CreateThrownBody() {
    return CreateSharedThrownBody();
}

void RollingGrenade::Throw(const Vec3& velocity, BaseEntity* owner) {
    BaseGrenade::Throw(velocity, owner);
    if (m_physicsObject != nullptr) m_physicsObject->SetLinearVelocity(velocity);
    SetLampOn(true);
}

PhysExplosion* RollingGrenade::Explode(const Vec3& position) {
    PhysExplosion* blast = BaseGrenade::Explode(position);
    if (blast != nullptr) blast->SetFilter(RollingGrenadeBlastFilter::Instance());
    return blast;
}

void RollingGrenade::SetLampOn(bool on) {
    if (!on) {
        if (m_lightHandle == kNoLightHandle) return;
        GetScene().RemoveLight(m_lightHandle);
        m_lightHandle = kNoLightHandle;
        return;
    }
    if (m_lightHandle != kNoLightHandle) return;
    const uint32_t colour = uint32_t(g_cvarGrenadeLightColor.GetInt());
    LightDesc light;
    light.m_position = GetWorldPosition();
    light.m_falloffStart = kGrenadeLampInnerRadius;
    light.m_radius = kGrenadeLampOuterRadius;
    light.m_color = colour;
    light.m_color2 = colour;
    light.m_intensity = kGrenadeLampIntensity;
    m_lightHandle = GetScene().AddLight(light);
}

void RollingGrenade::Update() {
    BaseGrenade::Update();
    if (m_lightHandle == kNoLightHandle) return;
    LightDesc light;
    light.m_position = GetWorldPosition();
    light.m_intensity =
        kGrenadeLampFlickerLow + (kGrenadeLampFlickerHigh - kGrenadeLampFlickerLow) * RandUnit();
    GetScene().UpdateLight(m_lightHandle, light, LIGHT_POSITION | LIGHT_INTENSITY);
}

void RollingGrenade::Remove() {
    BaseGrenade::Remove();
    SetLampOn(false);
}

bool RollingGrenade::SavePhysicsState(BinaryBuffer& image) {
    return image.WriteByte(m_physicsObject != nullptr ? 1 : 0) && image.WriteByte(0);
}

bool RollingGrenade::RestorePhysicsState(BinaryBuffer& image) {
    uint8_t hasBody = 0;
    uint8_t unused = 0;
    if (!image.ReadByte(hasBody) || !image.ReadByte(unused)) return false;
    m_savedWithBody = hasBody != 0;
    return true;
}

// --- Installation ------------------------------------------------------------------------

bool InstallGrenadeClasses() {
    bool ok = InstallGameClass("BaseGrenade", sizeof(BaseGrenade), &CreateBaseGrenade, nullptr, nullptr);
    ok = InstallGameClass("HandGrenade", sizeof(HandGrenade), &CreateHandGrenade, nullptr, nullptr) && ok;
    ok =
        InstallGameClass("RollingGrenade", sizeof(RollingGrenade), &CreateRollingGrenade, nullptr, nullptr) &&
        ok;
    return ok;
}

} // namespace kyv::game
