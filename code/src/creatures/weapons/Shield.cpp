// The personal shield: levels and models, activation, damage passing and
// melee return, queued and returned bullets, the fade and the light, the
// save image.
#include "creatures/weapons/Shield.h"

#include <algorithm>
#include <cmath>

#include "core/BinaryBuffer.h"
#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "render/ModelInstance.h"
#include "render/ModelManager.h"
#include "render/RenderDevice.h"
#include "scene/Scene.h"
#include "script/ScriptDict.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/game/OnFootPlayer.h"

// A macro rather than a function, so that __LINE__ gives the line of the call that logs and not
// one shared line in a helper.
#define SHIELD_LOG_ERROR(...) ::kyv::LogPrint("Pelnor/Weapons/Shield", __LINE__, ::kyv::LOG_ERROR, __VA_ARGS__)

namespace kyv::game {

using namespace ai;

namespace {

// SwitchLightOn reads the value through GetInt as one packed colour, a byte per channel, and
// splits it into a diffuse and a specular colour.
Cvar g_cvarShieldLightColor(CVAR_COLOR, "cl_shieldLightColor", "255 180 140 255", "Colour of the shields' light",
                            CVAR_NOSAVE);

constexpr float kShieldDefaultDamageScale = 0.1f;
// Stands in for both return keys, return_damage_scale (bullets) and return_melee_scale (blows),
// when the definition gives no number.
constexpr float kShieldDefaultReturnScale = 0.5f;
constexpr float kShieldDefaultDispersionDegrees = 2.0f;
constexpr float kShieldMaxDispersionDegrees = 45.0f;
// The spread towards the aiming point is divided by the player's accuracy,
// taken as at least this.
constexpr float kShieldMinPlayerAccuracy = 0.1f;
// Where the light sits from the centre of the world box, along the rows of
// the world matrix, and its intensity per appearance level.
constexpr float kShieldLightOffsetX = -0.35f;
constexpr float kShieldLightOffsetY = 0.4f;
constexpr float kShieldLightOffsetZ = 0.15f;
constexpr float kShieldLightIntensity = 0.5f;
constexpr float kShieldDiffuseShare = 0.45f;
constexpr float kShieldSpecularShare = 0.9f;
// The damage kinds an active shield passes on (scaled); it absorbs the rest.
constexpr uint32_t kShieldPassedKinds = kDmgSword | kDmgClub | kDmgBullet | kDmgPlasma | kDmgExplosiveBullet;
constexpr uint32_t kShieldMeleeKinds = kDmgSword | kDmgClub;
constexpr const char* kShieldImpactEffect = "common_bullet";
// Indexed by the level itself, so the order matters: entry 0 is the plain "model" and the table
// needs kMaxLevel + 1 entries.
constexpr const char* kShieldModelKeys[Shield::kMaxLevel + 1] = {"model",  "model1", "model2",
                                                                  "model3", "model4", "model5"};

using ShieldDesc = DataDescFor<Shield>;
// The pending returns are not described here, because their number varies; SaveState and
// RestoreState handle them after the described members.
constexpr DataDescEntry kShieldEntries[] = {
    ShieldDesc::Field(&Shield::m_active, "m_active", kDescSaved),
    ShieldDesc::Field(&Shield::m_aimingPoint, "m_aimingPoint", kDescSaved),
    ShieldDesc::Field(&Shield::m_damageScale, "m_damageScale", kDescSaved),
    ShieldDesc::Field(&Shield::m_shotDispersion, "m_shotDispersion", kDescSaved),
    ShieldDesc::Field(&Shield::m_returnDamageScale, "m_returnDamageScale", kDescSaved),
    ShieldDesc::Field(&Shield::m_returnMeleeDamageScale, "m_returnMeleeDamageScale", kDescSaved),
    ShieldDesc::Field(&Shield::m_renderValue, "m_renderValue", kDescSaved),
};

kyvUnk* CreateShield() {
    return new Shield();
}

// A def key that holds one number for every level or a list by level: the
// number, the list's entry for the level, or the default when the key is
// missing, of another type or the list has no number for the level.
float ShieldLevelValue(const ScriptDict& def, const char* key, int32_t level, float defaultValue) {
    if (!def.IsValid()) return defaultValue;
    float value = defaultValue;
    // The type is tested first because a list and a plain number need different reads. A list
    // without a number for the level falls back to the default, not to a neighbouring entry.
    if (def.GetValueType(key) == ScriptValueType::Table) {
        ScriptDict list;
        if (!def.GetTable(key, list) || !list.GetFloatAt(level, value)) return defaultValue;
        return value;
    }
    return def.GetFloat(key, value) ? value : defaultValue;
}

// Each channel of an ARGB colour times share, to the nearest step.
uint32_t ShieldScaleColor(uint32_t color, float share) {
    uint32_t out = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        const float channel = float((color >> shift) & 0xFFu) * share;
        // The clamp comes before the shift, so a share above 1 saturates the channel instead of
        // spilling into the next one. Alpha is scaled like the colours: with share 0.45 a channel
        // of 180 becomes 81, and one of 255 (114.75) becomes 115.
        out |= uint32_t(std::lround(std::clamp(channel, 0.0f, 255.0f))) << shift;
    }
    return out;
}

Vec3 ShieldWorldBoxCentre(BaseEntity& entity) {
    Vec3 min, max;
    entity.GetWorldBounds(min, max);
    return (min + max) * 0.5f;
}

} // namespace

// --- Class ----------------------------------------------------------------------------

ClassInfo& Shield::ClassRecord() {
    // The table is searched once, on the first call, and the reference is kept. The result is
    // dereferenced at once, so the Shield row must be in the class table before the first shield
    // is made or cast.
    static ClassInfo& record = *FindGameClass("Shield");
    return record;
}

Shield* Shield::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<Shield*>(object) : nullptr;
}

Cvar& Shield::LightColorCvar() {
    return g_cvarShieldLightColor;
}

Shield::Shield() {
    // Stamps the object with the record that Cast compares against; without it a shield would not
    // be recognised as one.
    SetClass(&ClassRecord());
}

Shield::~Shield() {
    // One deleted without its removal (the container's end) holds its light
    // still.
    RemoveLight();
}

const DataDescHeader* Shield::GetDataDesc() const {
    // Built once, on the first call. The qualified base call fetches the parent's description to
    // chain to; an unqualified one would call this override again.
    static const DataDescHeader desc = MakeDataDesc(kShieldEntries, "Shield", BaseEntity::GetDataDesc());
    return &desc;
}

bool Shield::HasNoLight() const {
    // Without a definition or without the key the answer is false, so a light is allowed unless
    // the definition refuses it.
    return m_def != nullptr && m_def->m_table.IsValid() && m_def->m_table.GetBoolDef("no_dynamic_light", false);
}

// --- Spawn, levels, physics -------------------------------------------------------------

void Shield::Spawn(const ScriptDict& defTable) {
    BaseEntity::Spawn(defTable);
    // The shield is not active yet at a first spawn, so this sets the scales and the model of
    // level 0 but makes no body; Activate does that.
    ApplyLevels(0, 0);
    float degrees = kShieldDefaultDispersionDegrees;
    if (defTable.IsValid()) defTable.GetFloat("shot_dispertion", degrees);
    // Tested before the clamp because std::clamp hands a NaN through unchanged. An infinite value
    // also becomes the default, not the maximum. A finite 60 is held to 45 degrees, about 0.785
    // radians; the default 2 gives about 0.035.
    if (!std::isfinite(degrees)) degrees = kShieldDefaultDispersionDegrees;
    m_shotDispersion = std::clamp(degrees, 0.0f, kShieldMaxDispersionDegrees) * (kPi / 180.0f);
}

void Shield::Precache() {
    if (m_def == nullptr || !m_def->m_table.IsValid()) return;
    ModelManager* models = ModelManager::Instance();
    if (models == nullptr) return;
    // Starts at 1 because Spawn already fetches the model of level 0 through ApplyLevels.
    for (int32_t level = 1; level <= kMaxLevel; ++level) {
        const char* name = m_def->m_table.GetStringDef(kShieldModelKeys[level], nullptr);
        if (name != nullptr && name[0] != '\0') models->Exists(name);
    }
}

void Shield::ApplyLevels(int32_t levelA, int32_t levelB) {
    levelA = std::clamp(levelA, 0, kMaxLevel);
    levelB = std::clamp(levelB, 0, kMaxLevel);
    const ScriptDict empty;
    const ScriptDict& def = m_def != nullptr ? m_def->m_table : empty;
    // The scales and m_level are set before the model is looked up, so they change even when the
    // method returns early for a missing key, an unavailable model or the model already in use.
    // Levels out of range are clamped first: 7 counts as 5.
    m_damageScale = ShieldLevelValue(def, "damage_scale", levelB, kShieldDefaultDamageScale);
    m_returnDamageScale = ShieldLevelValue(def, "return_damage_scale", levelA, kShieldDefaultReturnScale);
    m_returnMeleeDamageScale = ShieldLevelValue(def, "return_melee_scale", levelA, kShieldDefaultReturnScale);
    m_level = levelA;

    const char* key = kShieldModelKeys[levelA];
    const char* name = def.IsValid() ? def.GetStringDef(key, nullptr) : nullptr;
    if (name == nullptr || name[0] == '\0') {
        SHIELD_LOG_ERROR("%s: not seted '%s'", GetName(), key);
        return;
    }
    ModelManager* models = ModelManager::Instance();
    RenderModel* model = models != nullptr ? models->Get(name) : nullptr;
    // With the same model the instance and the body stay as they are; rebuilding them would serve
    // nothing. From here on the model does change, so the body goes first and is made again at the
    // end.
    if (model == nullptr || model == GetModel()) return;
    ReleasePhysics();
    if (m_modelInstance != nullptr) {
        // The render task may still read the old instance: it finishes
        // before the instance goes.
        if (Kernel* kernel = GetKernel())
            kernel->Send(Kernel::kAllSubscribers, KernelEvent{rend::kEventRenderSync, 0, 0});
        SetRenderModel(nullptr);
    }
    SetRenderModel(model);
    ChooseSpawnSkin();
    if (m_modelInstance != nullptr) {
        // The new instance knows nothing of the fade, so the current appearance is handed over; a
        // level change halfway through a fade goes on from the same value.
        m_modelInstance->SetControllerValue(kAppearanceController, m_renderValue);
        m_modelInstance->SetPin(kOffPin, m_renderValue > 0.0f ? 0u : 1u);
    }
    // An inactive shield stays without a body here; its next Activate finds none and calls
    // InitPhysics.
    if (m_active) InitPhysics();
}

bool Shield::InitPhysics() {
    // Having no body while inactive is the normal state, so it is reported as success.
    if (!m_active) return true;
    // A body that follows the holder: group 7 meets no other body, so a
    // free dynamic one would fall away from the holder under gravity.
    m_physicsFlags = (m_physicsFlags & ~kDefPhysicsStatic) | kDefPhysicsKinematic;
    if (!BaseEntity::InitPhysics()) return false;
    if (m_physicsObject != nullptr) m_physicsObject->SetCollisionGroup(kPhysicsGroupShield);
    return true;
}

// --- Activation ------------------------------------------------------------------------

void Shield::Activate() {
    // Must run before m_active is set, since the test is for the change from off to on. When the
    // shield is raised again during its fade-out it still holds its light, and SwitchLightOn
    // leaves that one alone.
    if (!m_active) SwitchLightOn();
    SetUpdating(true);
    m_active = true;
    SetHidden(false);
    if (m_modelInstance != nullptr) m_modelInstance->SetPin(kOffPin, 0);
    // The physics layer skips the switch while the world steps on another
    // thread; no body can be made then either (the next activation makes
    // it).
    if (m_physicsObject != nullptr)
        m_physicsObject->EnableCollision(true);
    else if (PhysicsWorld::IsCallAllowed())
        InitPhysics();
}

void Shield::Deactivate() {
    // The body is kept with its collision off, so the next Activate has just to enable it again.
    if (m_physicsObject != nullptr) m_physicsObject->EnableCollision(false);
    m_pendingCount = 0;
    m_active = false;
    // The fade-out runs in Update, which hides the shield at its end.
    if (m_renderValue > 0.0f || !(m_flags & kEntityHidden)) SetUpdating(true);
}

void Shield::Disable() {
    if (m_physicsObject != nullptr) m_physicsObject->EnableCollision(false);
    m_renderValue = 0.0f;
    if (m_modelInstance != nullptr) {
        m_modelInstance->SetControllerValue(kAppearanceController, 0.0f);
        m_modelInstance->SetPin(kOffPin, 1);
    }
    // Off the updating list no Update follows to finish a fade or drop the light, which is why
    // this method sets the end state and removes the light itself.
    SetUpdating(false);
    SetHidden(true);
    m_pendingCount = 0;
    m_active = false;
    RemoveLight();
}

// --- Damage and returned bullets ----------------------------------------------------------

void Shield::TakeDamage(const DamageInfo& damage) {
    BaseEntity* holder = GetParent();
    if (holder == nullptr) return;
    if (!m_active) {
        holder->TakeDamage(damage);
        return;
    }
    // Kinds outside the mask end here: the holder takes nothing and the attacker gets nothing
    // back.
    if ((damage.m_type & kShieldPassedKinds) == 0) return;
    if ((damage.m_type & kShieldMeleeKinds) != 0 && damage.m_attacker != nullptr) {
        // The blow goes back along the reversed direction with the holder named beside the shield,
        // and before the holder takes its own share. With a return scale of 0.5 and a damage scale
        // of 0.1, a blow of 40 sends 20 back and passes 4 on. A negative return scale counts as 0.
        DamageInfo back;
        back.InitWithDir(-damage.m_direction, damage.m_position,
                         std::max(m_returnMeleeDamageScale, 0.0f) * damage.m_amount, this, holder, damage.m_type);
        damage.m_attacker->TakeDamage(back);
    }
    // The return may have removed the holder's hierarchy.
    holder = GetParent();
    if (holder == nullptr) return;
    DamageInfo passed = damage;
    // A scale that is not above 0 gives exactly 0, so a negative one cannot turn damage into
    // healing. The holder's TakeDamage is still called then, with amount 0.
    passed.m_amount = m_damageScale > 0.0f ? damage.m_amount * m_damageScale : 0.0f;
    holder->TakeDamage(passed);
}

void Shield::OnBulletHit(const Vec3& position, float distance, float damage, float speed, float mass, float range) {
    if ((m_flags & kEntityDead) != 0 || m_pendingCount >= kMaxPendingReturns) return;
    const float share = std::max(m_returnDamageScale, 0.0f);
    // A bullet without a speed (or with one that is no number) travels at
    // the cap rather than arriving never or before it was fired.
    const float travelSpeed = speed > 0.0f ? std::min(speed, kMaxReturnTravelSpeed) : kMaxReturnTravelSpeed;
    // The slot may hold an old record, so all six fields are written below.
    PendingReturn& record = m_pending[m_pendingCount++];
    // Damage and mass shrink by the same share while the speed is kept: at 0.5 a bullet of damage
    // 30 returns with 15.
    record.damage = share * damage;
    record.mass = share * mass;
    record.speed = speed;
    // A bullet that flew 20 units at speed 800 is timed at the cap of 400 and leaves 0.05 s later.
    record.fireTime = GetGameTimer().GetGameTime() + std::max(distance, 0.0f) / travelSpeed;
    // The return gets what the bullet had left: range 100 after 20 units leaves 80, while range 30
    // after 25 would leave 5 and is raised to 15.
    record.range = std::max(range - distance, kMinReturnRange);
    record.position = position;
}

Vec3 Shield::GetReturnDirection(const Vec3& position) {
    Vec3 direction;
    float spread = m_shotDispersion;
    if (!m_aimingPoint.IsZero()) {
        direction = (m_aimingPoint - position).GetNormalized();
        // Accuracy counts just for an on-foot player with an aiming point. At 0.5 a spread of 2
        // degrees becomes 4; the floor of 0.1 limits the widening to ten times, here 20 degrees,
        // and keeps the division away from zero.
        if (ai::IsOnFootPlayer(GetParent()))
            spread /= std::max(ai::GetOnFootPlayerAccuracy(), kShieldMinPlayerAccuracy);
    } else {
        direction = -GetWorldTransform().GetRow(0);
    }
    return DisperseDirection(direction, spread);
}

void Shield::FireDueReturns() {
    const float now = GetGameTimer().GetGameTime();
    // Only the records pending when the step began: a returned bullet that
    // strikes this shield again waits for the next frame.
    int32_t left = m_pendingCount;
    // The index moves on only past records not yet due, since a fired one is closed up by its
    // successor; left falls on each pass and bounds the work. With three records, the first and
    // third due: the first fires, the old second at index 0 is skipped, the old third at index 1
    // fires. m_pendingCount is read afresh each pass, so a Deactivate during a shot ends the loop.
    for (int32_t i = 0; i < m_pendingCount && left > 0; --left) {
        if (!(m_pending[i].fireTime <= now)) {
            ++i;
            continue;
        }
        // A copy, because the shift below overwrites this slot. The record also leaves the queue
        // before the shot, so a bullet striking this shield again finds a consistent queue to
        // append to.
        const PendingReturn shot = m_pending[i];
        for (int32_t j = i + 1; j < m_pendingCount; ++j) m_pending[j - 1] = m_pending[j];
        --m_pendingCount;
        FireBullet(&m_impactHistory, this, GetParent(), shot.position, GetReturnDirection(shot.position), shot.range,
                   0.0f, shot.speed, shot.mass, shot.damage, shot.position, 1, kShieldImpactEffect);
        // The shot's effects may remove the shield itself; nothing of it is touched after that.
        if (IsRemoved()) return;
    }
}

// --- Update, appearance, light ---------------------------------------------------------------

void Shield::Update() {
    BaseEntity::Update();
    if (IsRemoved()) return;
    FireDueReturns();
    if (IsRemoved()) return;
    // The appearance goes before the light: UpdateLight takes its intensity from the new value
    // and, in the frame the fade ends, sees 0 and removes the light.
    UpdateAppearance();
    UpdateLight();
}

void Shield::UpdateAppearance() {
    // Scaled by the frame time, so the fade lasts the same at any frame rate: a 0.016 s frame
    // moves the value by 0.064, and 0 to 2 takes half a second.
    const float step = kAppearanceRate * GetGameTimer().GetDelta();
    if (m_active)
        m_renderValue = std::min(m_renderValue + step, kFullAppearance);
    else
        m_renderValue = std::max(m_renderValue - step, 0.0f);
    if (m_modelInstance != nullptr) m_modelInstance->SetControllerValue(kAppearanceController, m_renderValue);
    if (m_active || m_renderValue > 0.0f) return;
    SetHidden(true);
    if (m_modelInstance != nullptr) m_modelInstance->SetPin(kOffPin, 1);
    // This is the last Update until the next activation, but the running one still goes on to
    // UpdateLight, which gives the light back.
    SetUpdating(false);
}

void Shield::SwitchLightOn() {
    if (m_lightSlot != kNoLightHandle || HasNoLight()) return;
    const float level = float(m_level);
    const uint32_t color = uint32_t(g_cvarShieldLightColor.GetInt());
    LightDesc light;
    light.m_position = ShieldWorldBoxCentre(*this);
    // Reach grows with the level: level 0 starts its falloff at 1 and ends at 3, level 5 at 2 and
    // 4.5. Radii and colours are written here and not in UpdateLight, so a light already burning
    // keeps those it was made with.
    light.m_falloffStart = 1.0f + 0.2f * level;
    light.m_radius = 3.0f + 0.3f * level;
    light.m_color = ShieldScaleColor(color, kShieldDiffuseShare);
    light.m_color2 = ShieldScaleColor(color, kShieldSpecularShare);
    light.m_intensity = (level / 6.0f + 0.5f) * m_renderValue;
    m_lightSlot = GetScene().AddLight(light);
}

void Shield::RemoveLight() {
    if (m_lightSlot == kNoLightHandle) return;
    GetScene().RemoveLight(m_lightSlot);
    // Clearing the handle makes a second call do nothing, so Remove followed by the destructor
    // frees the slot once; a slot freed twice could by then belong to another light.
    m_lightSlot = kNoLightHandle;
}

void Shield::UpdateLight() {
    if (m_lightSlot == kNoLightHandle) return;
    if (!m_active && m_renderValue <= 0.0f) {
        RemoveLight();
        return;
    }
    const Matrix4& world = GetWorldTransform();
    LightDesc light;
    // The offsets run along the shield's own axes, so the light keeps its place relative to the
    // shield as the holder turns.
    light.m_position = ShieldWorldBoxCentre(*this) + world.GetRow(2) * kShieldLightOffsetZ +
                       world.GetRow(1) * kShieldLightOffsetY + world.GetRow(0) * kShieldLightOffsetX;
    light.m_intensity = m_renderValue * kShieldLightIntensity;
    // The mask names the two fields filled in above; the others in this description are defaults
    // and must not reach the light.
    GetScene().UpdateLight(m_lightSlot, light, LIGHT_POSITION | LIGHT_INTENSITY);
}

void Shield::Remove() {
    RemoveLight();
    BaseEntity::Remove();
}

// --- Save image ------------------------------------------------------------------------------

bool Shield::SaveState(BinaryBuffer& image) {
    bool written = BaseEntity::SaveState(image);
    // The write stands left of the &&, so it is tried even after an earlier failure, and the
    // failure is still reported.
    written = image.WriteValue(m_pendingCount) && written;
    for (int32_t i = 0; i < m_pendingCount; ++i) {
        const PendingReturn& record = m_pending[i];
        // The order must match the reads in RestoreState. Five floats and a position make 20 + 12
        // = 32 bytes, the kPendingReturnSaveSize that the restore checks against; a new field has
        // to change all three places.
        written = image.WriteValue(record.damage) && image.WriteValue(record.speed) && image.WriteValue(record.mass) &&
                  image.WriteValue(record.fireTime) && image.WriteValue(record.range) &&
                  image.WriteVec3(record.position) && written;
    }
    return written;
}

bool Shield::RestoreState(BinaryBuffer& image) {
    if (!BaseEntity::RestoreState(image)) return false;
    int32_t count = 0;
    // The count is judged before it is used: the tests for negative and too large come first, so
    // the cast and the product are sound. Three records need 96 bytes left in the image.
    if (!image.ReadValue(count) || count < 0 || count > kMaxPendingReturns ||
        image.GetRemaining() < uint32_t(count) * kPendingReturnSaveSize) {
        SHIELD_LOG_ERROR("%s: saved pending bullets refused (count %d, %u bytes left)", GetName(), count,
                         image.GetRemaining());
        // The base state is already restored at this point and may say active, so the shield is
        // switched off whole rather than left half restored.
        Disable();
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        PendingReturn& record = m_pending[i];
        // The results of these reads are not tested, because the size check above has shown that
        // the image holds all the records.
        image.ReadValue(record.damage);
        image.ReadValue(record.speed);
        image.ReadValue(record.mass);
        image.ReadValue(record.fireTime);
        image.ReadValue(record.range);
        image.ReadVec3(record.position);
    }
    m_pendingCount = count;
    // The phase is not in the image, so a fresh one is drawn.
    if (m_modelInstance != nullptr) m_modelInstance->SetControllerValue(kPhaseController, RandUnit());
    if (m_active && m_renderValue >= kFullAppearance) {
        if (m_modelInstance != nullptr) m_modelInstance->SetControllerValue(kAppearanceController, kFullAppearance);
        SwitchLightOn();
    }
    return true;
}

bool InstallShieldClass() {
    // The name must be the one ClassRecord searches for, and the size and factory must belong to
    // the same class. This has to run before anything calls ClassRecord.
    return InstallGameClass("Shield", sizeof(Shield), &CreateShield, nullptr, nullptr);
}

} // namespace kyv::game
