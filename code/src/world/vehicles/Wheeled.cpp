// The wheeled entity: its physics vehicle, the upgrade kits, the wheel bones
// and pose parameters and the tyres' rolling sound.
#include "world/vehicles/Wheeled.h"

#include <algorithm>
#include <climits>
#include <cfloat>
#include <cmath>

#include "core/Log.h"
#include "core/StringUtils.h"
#include "core/Timer.h"
#include "physics/CollisionModel.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsVehicle.h"
#include "physics/PhysicsWorld.h"
#include "render/ModelManager.h"
#include "render/RenderModel.h"
#include "scene/Landscape.h"
#include "scene/Scene.h"
#include "scene/Skidmarks.h"
#include "sound/SoundSystem.h"
#include "world/entity/BreakableEntity.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameMaterial.h"
#include "world/entity/ScenePhysicsEntity.h"
#include "world/game/GameLogic.h"
#include "world/game/PlayerSlots.h"
#include "world/vehicles/VehicleSettings.h"

namespace kyv::ai {

Cvar g_vehSuspensionOscillation("veh_suspensionOscillation", "1", "suspension oscillation on bumpy grounds", 0, 0,
                                1);
Cvar g_vehTireSoundEnable("veh_tireSoundEnable", "1", "tyre rolling sound", CVAR_NOSAVE, 0, 1);
// This is a speed and not a time: at 3.0 the volume goes from 0 to 1 in a third of a second. At 0
// the volume never moves, so a new sound stays silent.
Cvar g_vehTireSoundFade("veh_tireSoundFade", "3.0", "tyre sound volume change per second", 0, 0.0f, 30.0f);

KYV_IMPLEMENT_CLASS(Wheeled, AnimatedEntity, kyv::kNoScriptExports)

namespace {

// The order here fixes the order of the wheel records: 0 and 1 are the front axle, 2 and 3 the
// rear, left before right. The axle pairs, the rolling resistances and the rear test in
// UpdateWheelBone depend on it.
constexpr const char* kSpinBoneNames[4] = {"FL", "FR", "RL", "RR"};
constexpr float kRadToDeg = 180.0f / kPi;
constexpr float kDegToRad = kPi / 180.0f;

// Engine speed at which the third gear reaches the range's speed: 6500 rpm
// in rad/s. Gear n reaches speed x factor(n) / 5 at that engine speed.
constexpr float kUpgradeEngineSpeed = 680.6784f;
// Divided by 5 the factors are 0.7, 0.84 and 1, the share of the top speed each gear reaches at
// the engine speed above.
constexpr float kGearSpeedFactors[3] = {3.5f, 4.2f, 5.0f};
// A wheel's drag per unit of radius; the rolling resistance is this many
// times the drag.
constexpr float kWheelDragPerRadius = 0.006f;
constexpr float kResistancePerDrag = 30.0f;

// Suspension oscillation: full above 19 units/s, none below 3; a cycle of
// 0.2 s of game time, the second phase 0.12 s later.
constexpr float kOscillationMinSpeed = 3.0f;
// One sixteenth, so the swing grows over 16 units of speed: 3 gives 0, 11 gives 0.5 and 19 gives
// 1.
constexpr float kOscillationSpeedScale = 0.0625f;
constexpr float kOscillationPeriod = 0.2f;
// A full turn in one period, 2 pi / 0.2. The phase below is 0.12 s at this rate, so all three
// constants must be changed together.
constexpr float kOscillationRate = 31.415928f;
constexpr float kOscillationPhase = 3.7699115f;
constexpr float kIndependentAmplitude = 0.025f;
constexpr float kRigidAmplitude = 0.05f;

// The tyre sound's volume per rad/s of mean spin (full near 106 rad/s),
// from 0.1 at standstill.
constexpr float kTireVolumePerSpin = 0.008488264f;
constexpr float kTireVolumeBase = 0.1f;

// A wheel bent below this factor leans by 10 degrees per unit under it.
constexpr float kBendStart = 0.75f;
constexpr float kBendDegrees = 10.0f;

constexpr float kAxleTolerance = 0.0001f;

// The landscape mark of a terrain body's owner flags.
constexpr uint32_t kLandscapeBodyMark = kSceneTerrainFlags & ~kSceneBodyFlag;

// Where the model's bones tell the views the entity is drawn.
constexpr uint32_t kWheeledDrawViewMask = 0x01F7FFFFu;

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// A wheel's spin: rotation about X by its angle, at the bone's local
// translation.
Matrix4 SpinMatrix(float angle, const Vec3& translation) {
    Matrix4 m = Matrix4::RotationX(angle);
    m.SetTranslation(translation);
    return m;
}

// Turns the spin bone to the angle, leaning by lean (radians, about Z) when
// the wheel is bent. A leaf bone (every wheel model's) is written in place;
// unbent, with the values SpinMatrix gives, so no matrix is built and
// copied. Inlined into both wheel loops: as a call it took about a tenth of
// the wheel update (measured in bench/world_wheels.cpp).
[[gnu::always_inline]] inline void SetSpinBone(BaseEntity& entity, int32_t bone, float angle, float lean) {
    Matrix4* local = entity.EditLeafBoneLocalTransform(bone);
    if (local == nullptr) {
        Matrix4 m = SpinMatrix(angle, entity.GetBoneLocalTransform(bone).GetTranslation());
        if (lean != 0.0f) m = Matrix4::RotationZ(lean) * m;
        entity.SetBoneLocalTransform(bone, m);
        return;
    }
    // Multiplying by the lean from the left does not alter the translation row, so the wheel tilts
    // about its own hub and stays where the bone sits.
    if (lean != 0.0f) {
        *local = Matrix4::RotationZ(lean) * SpinMatrix(angle, local->GetTranslation());
        return;
    }
    // All of the rotation and the last column are written, not only the sines and cosines, so
    // nothing of an earlier lean is left once the wheel is straight again.
    const float s = std::sin(angle), c = std::cos(angle);
    float(&m)[4][4] = local->m;
    m[0][0] = 1.0f, m[0][1] = 0.0f, m[0][2] = 0.0f, m[0][3] = 0.0f;
    m[1][0] = 0.0f, m[1][1] = c, m[1][2] = s, m[1][3] = 0.0f;
    m[2][0] = 0.0f, m[2][1] = -s, m[2][2] = c, m[2][3] = 0.0f;
    m[3][3] = 1.0f; // the translation stays
}

// The effect is looked up by id, so one that has already gone is passed over. The id in the record
// is not cleared here; a caller that needs it empty does so itself.
void RemoveWheelEffect(const WheelRecord& wheel) {
    if (BaseEntity* effect = EntityId::Get(wheel.effectEntity)) effect->Remove();
}

// The kit of a table by index; null outside the table.
const UpgradeKit* KitAt(const UpgradeKit* kits, int32_t count, int32_t index) {
    return index >= 0 && index < count ? &kits[index] : nullptr;
}

// Points are added in 64 bits and held to the int32 range: a script may
// give any int32, and nine kits of large points would overflow.
void AddKit(int32_t totals[5], const UpgradeKit* kit) {
    // The order of the five points is shared with ApplyUpgrades, which reads the totals by index:
    // speed, engine, boost, handling, armour. At the limit a total stays put: 2147483647 plus 10
    // is still 2147483647 and does not turn negative.
    if (kit == nullptr) return;
    const int32_t points[5] = {kit->speed, kit->engine, kit->boost, kit->handling, kit->armor};
    for (int32_t i = 0; i < 5; ++i)
        totals[i] = int32_t(std::clamp<int64_t>(int64_t(totals[i]) + points[i], INT32_MIN, INT32_MAX));
}

// The game material of a wheel's ground: the body's, or the landscape's at
// the contact point for a terrain body.
const GameMaterial* GroundMaterial(const PhysicsObject* body, const Vec3& contact) {
    if (body == nullptr) return nullptr;
    if ((body->m_ownerFlags & kLandscapeBodyMark) != kLandscapeBodyMark) return GetBodyGameMaterial(body);
    return GetLandscapeGameMaterialAt(contact);
}

} // namespace

// --- Construction ------------------------------------------------------------------

Wheeled::Wheeled() {
    SetClass(&s_classInfo);
    for (int32_t i = 0; i < 4; ++i) m_wheels[i].poseParameter = kPoseWheelFirst + i;
    // The axles point into this object's own wheel array, so a copied or moved entity would refer
    // to the wheels of the original. Both start as independent; CreatePhysics sets the real types
    // from the handling.
    m_axles[0] = AxleRecord{kAxleIndependent, &m_wheels[0], &m_wheels[1], kPoseFrontAxleHeight, kPoseFrontAxleTilt};
    m_axles[1] = AxleRecord{kAxleIndependent, &m_wheels[2], &m_wheels[3], kPoseRearAxleHeight, kPoseRearAxleTilt};
    if (const GameMaterialManager* materials = GetGameMaterialManager()) m_tireMaterial = materials->GetDefault();
}

Wheeled::~Wheeled() {
    for (const WheelRecord& wheel : m_wheels)
        if (wheel.skidMark != -1) Skidmarks_StopWheel(wheel.skidMark);
    // An entity destroyed without removal must not leave its vehicle behind.
    if (m_physicsVehicle != nullptr) Wheeled::ReleasePhysics();
}

void Wheeled::Spawn(const ScriptDict& defTable) {
    AnimatedEntity::Spawn(defTable);
    SetActivity(kActivityIdle, true, true, true);

    const char* defName = GetDefName() != nullptr ? GetDefName() : "";
    for (int32_t i = 0; i < 4; ++i) {
        WheelRecord& wheel = m_wheels[i];
        // A missing bone is logged and the entity lives on with a negative index. UpdateWheels
        // tests for it: an independent wheel is then skipped with its suspension pose, a rigid one
        // only goes without its spin.
        wheel.spinBone = FindBone(kSpinBoneNames[i]);
        if (wheel.spinBone < 0) KYV_LOG_ERROR("%s: spin bone %s not found!", defName, kSpinBoneNames[i]);
    }
    for (WheelRecord& wheel : m_wheels) {
        // -1 stands for no strip, as 0 is a valid handle. With a width of 0 UpdateSkidmarks lays
        // no marks until a width is given.
        wheel.skidMark = -1;
        wheel.previousSkidMark = -1;
        wheel.skidMarkWidth = 0.0f;
    }

    TakeDefinitionSettings(defTable);
    // The first four are indices, so 0 picks the first kit of each table and adds its points; only
    // an index outside the table adds none. The award kits are a bit set, where 0 means none.
    m_bodyKit = m_engineKit = m_suspensionKit = m_teamKit = m_awardKits = 0;
}

// Shared by Spawn and RestoreState. A boost value missing from the table leaves the current one
// alone, and a given one is held to its limits. If the settings are not found the pointer is null,
// and CreatePhysics will refuse to build a vehicle.
void Wheeled::TakeDefinitionSettings(const ScriptDict& defTable) {
    const char* settings = defTable.IsValid() ? defTable.GetStringDef("settings", "") : "";
    const VehicleSettings* all = GetVehicleSettings();
    m_settings = all != nullptr && settings != nullptr ? all->Find(settings) : nullptr;

    float value = 0.0f;
    if (defTable.IsValid() && defTable.GetFloat("boost_accumulate", value))
        m_boostAccumulate = std::clamp(value, kMinBoostAccumulate, kMaxBoostAccumulate);
    if (defTable.IsValid() && defTable.GetFloat("boost_empty", value))
        m_boostEmpty = std::clamp(value, kMinBoostEmpty, kMaxBoostEmpty);
}

// Bone indices and the settings pointer depend on the loaded model and tables, so they are looked
// up again after the base class has read the image. This is done even if the base reports a
// failure, whose result is passed on.
bool Wheeled::RestoreState(BinaryBuffer& image) {
    const bool restored = AnimatedEntity::RestoreState(image);
    for (int32_t i = 0; i < 4; ++i) m_wheels[i].spinBone = FindBone(kSpinBoneNames[i]);
    if (m_def != nullptr) TakeDefinitionSettings(m_def->m_table);
    return restored;
}

void Wheeled::Precache() {
    if (m_def == nullptr) return;
    ForEachBrokenDefName(m_def->m_table, [](const char* piece) { PrecacheBreakableDef(piece); });
}

// The wheels come before the visibility test, so the pose parameters follow the physics even while
// nobody looks. The animation runs only for a visible entity within half its view distance,
// measured from the wrapped position.
void Wheeled::Update() {
    if (m_physicsObject != nullptr) UpdateWheels();
    if (IsRemoved() || !IsVisible(kWheeledDrawViewMask)) return;
    const Scene& scene = GetScene();
    if (scene.IsWithinViewDistance(scene.WrapPosition(GetWorldPosition()), GetEffectiveViewDist() * 0.5f))
        UpdateAnimation();
}

void Wheeled::Remove() {
    for (WheelRecord& wheel : m_wheels) {
        RemoveWheelEffect(wheel);
        wheel.effectEntity = kNoEntity;
    }
    if (m_soundEmitter != nullptr) m_soundEmitter->Stop(kTireSoundKey);
    BaseEntity::Remove();
}

// Makes nothing; the vehicle is built by CreatePhysics, which needs the settings and a model with
// physics data.
bool Wheeled::InitPhysics() { return false; }

void Wheeled::ReleasePhysics() {
    if (m_physicsVehicle != nullptr) {
        // The member is emptied before the vehicle is deleted, so whatever asks this entity during
        // the deletion finds no vehicle, and a second call does nothing to it.
        PhysicsVehicle* vehicle = std::exchange(m_physicsVehicle, nullptr);
        // The world frees the chassis later: it must not name this entity.
        if (vehicle->m_chassis != nullptr) vehicle->m_chassis->m_owner = nullptr;
        PhysicsWorld::DeleteVehicle(vehicle);
    }
    // The chassis and the wheels belong to the vehicle just deleted, so every pointer to them has
    // to go with it. UpdateWheels and the effect code treat null as no physics.
    m_physicsObject = nullptr;
    for (WheelRecord& wheel : m_wheels) {
        RemoveWheelEffect(wheel);
        wheel.physicsWheel = nullptr;
    }
    // The spin samples were taken from the old wheels. Without samples UpdateTireSound lets the
    // sound fade and does not divide by the count.
    m_wheelSampleCount = 0;
    m_wheelSpinSum = 0.0f;
    EndAllTouches();
    EndAllCollisions();
}

void Wheeled::SetWheeledPoseParameter(int32_t index, float value) {
    if (index >= 0 && index < kPoseParameters) m_poseParameters[index] = value;
}

// --- The physics vehicle ---------------------------------------------------------

bool Wheeled::CreatePhysics() {
    // A second creation replaces the first instead of losing it.
    if (m_physicsVehicle != nullptr) ReleasePhysics();
    // A removed entity's destructor would delete the vehicle during a later
    // deletion flush, which runs while the world steps.
    if (IsRemoved()) return false;
    // Any earlier vehicle is gone by now, so each return of false below leaves the entity without
    // one. The members are set only once the new vehicle and its chassis are known to exist.
    m_physicsKind = 1;
    m_physicsFlags = 0;
    const char* defName = GetDefName() != nullptr ? GetDefName() : "";

    const RenderModel* model = GetModel();
    if (model == nullptr || model->physics == nullptr) {
        KYV_LOG_ERROR("%s: Failed to initialize collision for entity def '%s'", GetName(), defName);
        return false;
    }
    if (m_settings == nullptr || m_settings->handling == nullptr) {
        KYV_LOG_ERROR("%s: Failed to create vehicle for entity def '%s': 'settings' is empty or not found!",
                      GetName(), defName);
        return false;
    }
    const VehicleHandling handling = *m_settings->handling;
    PhysicsVehicleDesc desc;
    if (!PhysicsShared_ValidateVehicleModel(*model->physics, desc, handling)) {
        KYV_LOG_ERROR("%s: Failed to create vehicle for entity def '%s'", GetName(), defName);
        return false;
    }
    // The upgrades read the wheel radii from the description and overwrite parts of it, so they
    // belong between the validation that takes it and the creation that uses it. Later changes to
    // the description would not reach the vehicle.
    ApplyUpgrades(desc);
    m_wheelRadius = desc.m_frontAxle.m_wheelRadius;

    PhysicsVehicle* vehicle =
        PhysicsShared_CreateVehicle(*model->physics, handling.m_material, GetWorldTransform(), desc);
    // A vehicle without a chassis is of no use and is not yet stored in the entity, so it must be
    // deleted here or nobody would.
    if (vehicle == nullptr || vehicle->m_chassis == nullptr) {
        if (vehicle != nullptr) PhysicsWorld::DeleteVehicle(vehicle);
        KYV_LOG_ERROR("%s: Failed to create vehicle for entity def '%s'", GetName(), defName);
        return false;
    }
    m_physicsVehicle = vehicle;
    m_physicsObject = vehicle->m_chassis;
    m_physicsObject->m_owner = this;
    m_physicsObject->SetCollisionGroup(kPhysicsGroupVehicle);

    m_axles[0].type = handling.m_faxleType;
    m_axles[1].type = handling.m_raxleType;
    for (int32_t i = 0; i < 4; ++i) {
        // The wheel pointers are borrowed from the vehicle and last only as long as it does. The
        // resistance kept beside them is the base value that UpdateWheelGround scales in water and
        // sets again on dry ground.
        m_wheels[i].physicsWheel = vehicle->GetWheel(kPhysicsWheelOfRecord[i]);
        m_wheels[i].rollingResistance = i < 2 ? handling.m_fwheelResistance : handling.m_rwheelResistance;
    }
    // The result is not used: an uneven axle is reported in the log, but the vehicle is kept.
    CheckAxles();
    return true;
}

// Returns the number of lines logged, 0 when both axles are complete and symmetric. The wheel
// pointers must already be set, or every axle is reported as lacking wheels.
int32_t Wheeled::CheckAxles() const {
    const char* defName = GetDefName() != nullptr ? GetDefName() : "";
    int32_t lines = 0;
    for (const AxleRecord& axle : m_axles) {
        const PhysicsVehicleWheel* left = axle.left != nullptr ? axle.left->physicsWheel : nullptr;
        const PhysicsVehicleWheel* right = axle.right != nullptr ? axle.right->physicsWheel : nullptr;
        if (left == nullptr || right == nullptr) {
            KYV_LOG_ERROR("%s: vehicle axle with one wheel (or without wheels)!", defName);
            ++lines;
            continue;
        }
        if (std::fabs(left->m_radius - right->m_radius) > kAxleTolerance) {
            KYV_LOG_ERROR("%s: wheel on same axle have diffrrent radius!", defName);
            ++lines;
        }
        const Vec3& l = left->m_connectionPoint;
        const Vec3& r = right->m_connectionPoint;
        // The wheels mirror each other in x, so those values must add up to 0, while y and z must
        // be equal. With x at -0.8 and 0.8, and heights of 0.3 and 0.31, only the second offset,
        // -0.01, is reported.
        const float offsets[3] = {l.x + r.x, l.y - r.y, l.z - r.z};
        for (float offset : offsets) {
            if (std::fabs(offset) <= kAxleTolerance) continue;
            KYV_LOG_ERROR("%s: wheel position on same axle non symmetric!", defName);
            ++lines;
        }
    }
    return lines;
}

// Adds up the points of the base kit and the chosen kits, then turns each total into a value
// between the two ends of its range. The handling's values in the description are replaced, except
// where a result is unusable.
void Wheeled::ApplyUpgrades(PhysicsVehicleDesc& desc) {
    int32_t totals[5] = {};
    if (m_settings != nullptr) AddKit(totals, &m_settings->baseKit);
    const VehicleSettings* all = GetVehicleSettings();
    if (all != nullptr) {
        AddKit(totals, KitAt(all->m_bodyKits, VehicleSettings::kBodyKits, m_bodyKit));
        AddKit(totals, KitAt(all->m_engineKits, VehicleSettings::kEngineKits, m_engineKit));
        AddKit(totals, KitAt(all->m_suspensionKits, VehicleSettings::kSuspensionKits, m_suspensionKit));
        AddKit(totals, KitAt(all->m_teamKits, VehicleSettings::kTeamKits, m_teamKit));
        for (int32_t bit = 0; bit < VehicleSettings::kAwardKits; ++bit)
            if ((m_awardKits & (1 << bit)) != 0) AddKit(totals, &all->m_awardKits[bit]);
    }
    // The totals are recorded even if there are no global settings. In that case the method ends
    // here, and the description stays as the handling gave it.
    for (int32_t i = 0; i < 5; ++i) m_appliedKit[i] = totals[i];
    if (all == nullptr) return;

    const UpgradeRanges& r = all->m_ranges;
    // The loader keeps both at 1 or more; ranges filled elsewhere may not.
    const float upNum = r.upNum > 0.0f ? r.upNum : 1.0f;
    const float multiplier = r.multiplier > 0.0f ? r.multiplier : 1.0f;
    const float divisor = multiplier * upNum;
    // The value of one point. For a range of 100 to 200 with a multiplier of 2 and an upNum of 10
    // it is 100 / 20 = 5, so 20 points reach the upper end. Nothing holds larger totals back; they
    // go past it.
    auto step = [divisor](float low, float high) { return (high - low) / divisor; };
    const float pSpeed = float(totals[0]), pEngine = float(totals[1]), pBoost = float(totals[2]);
    const float pHandling = float(totals[3]), pArmor = float(totals[4]);

    // The 0.2 is the division by 5 that belongs to the gear factors. A range speed of 180 becomes
    // 36, and the third gear's factor of 5 brings it back to 180.
    const float speed = (r.minSpeed + step(r.minSpeed, r.maxSpeed) * pSpeed) * 0.2f;
    const float frontRadius = desc.m_frontAxle.m_wheelRadius;
    if (speed > 0.0f && frontRadius > 0.0f) {
        // Wheel speed is road speed over radius, with 3.6 turning km/h into m/s. For 180 and a
        // radius of 0.36 the third gear gives 180 / 1.296 = 138.9 rad/s and a ratio of about 4.90;
        // the first, at 126, about 7.00.
        for (int32_t gear = 0; gear < 3; ++gear)
            desc.m_gearRatios[gear] =
                kUpgradeEngineSpeed / (speed * kGearSpeedFactors[gear] / (frontRadius * 3.6f));
    } else {
        KYV_LOG_ERROR("%s: vehicle settings '%s' give no speed (%g): the handling's gear ratios are kept",
                      GetName(), m_settings != nullptr ? m_settings->name.c_str() : "", double(speed));
    }

    // Both values come from the radius alone and replace those of the handling. A radius of 0.36
    // gives a drag of 0.00216 and a resistance of 0.0648.
    desc.m_frontAxle.m_wheelDrag = kWheelDragPerRadius * frontRadius;
    desc.m_frontAxle.m_wheelResistance = kResistancePerDrag * desc.m_frontAxle.m_wheelDrag;
    desc.m_rearAxle.m_wheelDrag = kWheelDragPerRadius * desc.m_rearAxle.m_wheelRadius;
    desc.m_rearAxle.m_wheelResistance = kResistancePerDrag * desc.m_rearAxle.m_wheelDrag;

    // Extreme ranges may overflow a result: such a value keeps what the
    // handling gave.
    auto keep = [](float& out, float value) {
        if (std::isfinite(value)) out = value;
    };
    keep(desc.m_engineInvInertia, r.minEngineInvI + step(r.minEngineInvI, r.maxEngineInvI) * pEngine);
    // Points lower the consumption, but never below minBoost. With a base of 10, a range of 1 to 9
    // and a step of 1, three points give 10 - 4 = 6; twelve would give -3 and are held at 1.
    keep(m_boostConsumption,
         std::max(r.baseBoost - (r.minBoost + step(r.minBoost, r.maxBoost) * pBoost), r.minBoost));

    keep(desc.m_antiRoll, r.minAntiRollK + step(r.minAntiRollK, r.maxAntiRollK) * pHandling);
    // The range is a percentage on top of the handling's own height. With a range of 0 to 20 and a
    // step of 2, no points give a factor of 1.2, four give 1.12 and ten give 1, the unchanged
    // offset.
    keep(desc.m_centerOfMassOffset.y,
         desc.m_centerOfMassOffset.y *
             (1.0f + 0.01f * (r.maxCmassVerticalPos -
                              step(r.minCmassVerticalPos, r.maxCmassVerticalPos) * pHandling)));
    keep(desc.m_lateral[0], r.minXLatFriction + step(r.minXLatFriction, r.maxXLatFriction) * pHandling);
    keep(desc.m_lateral[1], r.minYLatFriction + step(r.minYLatFriction, r.maxYLatFriction) * pHandling);

    const float armor = r.minArmor + step(r.minArmor, r.maxArmor) * pArmor;
    // An armour factor of zero, below zero or not finite falls back to 1.
    m_armorFactor = armor > 0.0f && std::isfinite(armor) ? armor : 1.0f;
}

// --- Wheels ------------------------------------------------------------------------

float Wheeled::SuspensionOscillation(const PhysicsObject* body, float value, bool phase, float amplitude) {
    // The extension is returned as it came if the swing is switched off, there is no ground body,
    // or its material does not ask for the swing.
    if (g_vehSuspensionOscillation.GetInt() == 0 || body == nullptr) return value;
    const GameMaterial* material = GetBodyGameMaterial(body);
    if (material == nullptr || !material->HasSuspensionOscillation()) return value;
    const float f = Clamp01((GetLinearVelocity().Length() - kOscillationMinSpeed) * kOscillationSpeedScale);
    // The remainder keeps the angle within one turn however long the game has run. At 1.03 s it is
    // 0.03 * 31.416, about 0.94. Without the second phase both ends of the cycle give 0, so it
    // repeats without a jump.
    float a = std::fmod(GetGameTimer().GetGameTime(), kOscillationPeriod) * kOscillationRate;
    if (phase) a += kOscillationPhase;
    // Both sines stay between -1 and 1, so the extension moves by at most the amplitude times the
    // speed factor, either way.
    return value + std::sin(0.33f * a) * std::sin(a) * f * amplitude;
}

void Wheeled::UpdateWheelBone(WheelRecord& wheel) {
    const PhysicsVehicleWheel* physics = wheel.physicsWheel;
    if (physics == nullptr) return;
    // A factor of 0.5 is 0.25 below the start and leans the wheel by 2.5 degrees; at 0.75 or more
    // it stands straight.
    const float lean =
        wheel.bendFactor < kBendStart ? (kBendStart - wheel.bendFactor) * kBendDegrees * kDegToRad : 0.0f;
    SetSpinBone(*this, wheel.spinBone, physics->m_renderAngle, lean);

    // Found by address, so the record must be an element of this entity's array and not a copy.
    // The rear wheels swing in the second phase, so front and rear do not move together.
    const bool rear = &wheel >= &m_wheels[2];
    float value = physics->m_suspensionExtension;
    if (physics->m_groundObject != nullptr)
        value = SuspensionOscillation(physics->m_groundObject, value, rear, kIndependentAmplitude);
    // The ground material is the one UpdateSkidmarks stored. Its depth is added after the swing,
    // and the sum is then held to the range of the pose.
    if (wheel.groundMaterial != nullptr)
        value = std::clamp(value + wheel.groundMaterial->GetWheelDiving(), 0.0f, kMaxSuspension);
    SetWheeledPoseParameter(wheel.poseParameter, value);
}

void Wheeled::UpdateWheels() {
    if (m_physicsVehicle == nullptr) return;
    for (int32_t a = 0; a < 2; ++a) {
        AxleRecord& axle = m_axles[a];
        if (axle.left == nullptr || axle.right == nullptr) continue;
        if (axle.type == kAxleIndependent) {
            for (WheelRecord* wheel : {axle.left, axle.right})
                if (wheel->physicsWheel != nullptr && wheel->spinBone >= 0) UpdateWheelBone(*wheel);
            continue;
        }
        // A rigid axle is posed as one piece from both ends, so it is left alone unless both
        // physics wheels exist. Independent wheels, handled above, get by without their partner.
        if (axle.type != kAxleRigid || axle.left->physicsWheel == nullptr || axle.right->physicsWheel == nullptr)
            continue;
        float y[2] = {};
        WheelRecord* sides[2] = {axle.left, axle.right};
        for (int32_t s = 0; s < 2; ++s) {
            WheelRecord& wheel = *sides[s];
            const PhysicsVehicleWheel& physics = *wheel.physicsWheel;
            if (wheel.spinBone >= 0) SetSpinBone(*this, wheel.spinBone, physics.m_renderAngle, 0.0f);
            float value = physics.m_suspensionExtension;
            if (wheel.groundMaterial != nullptr) value += wheel.groundMaterial->GetWheelDiving();
            value = std::clamp(value, 0.0f, kMaxSuspension);
            // Front left and rear right swing in the second phase.
            const bool phase = (a == 0) == (s == 0);
            y[s] = physics.m_groundObject != nullptr
                       ? SuspensionOscillation(physics.m_groundObject, value, phase, kRigidAmplitude)
                       : value;
        }
        // The axle's middle sits at the mean of its two ends; the tilt below carries the
        // difference.
        SetWheeledPoseParameter(axle.heightPose, (y[0] + y[1]) * 0.5f);

        const float dx = std::fabs(axle.right->physicsWheel->m_connectionPoint.x -
                                   axle.left->physicsWheel->m_connectionPoint.x);
        const float dy = y[1] - y[0];
        const float length = std::sqrt(dx * dx + dy * dy);
        // Rounding can push the quotient just past 1, for which acos gives NaN, hence the clamp. A
        // length of 0 counts as level.
        const float cosine = length > 0.0f ? std::clamp(dx / length, -1.0f, 1.0f) : 1.0f;
        // With dx = 1.6 and ends at 0.1 and 0.2 the length is 1.6031, the cosine 0.99805 and the
        // tilt about 3.58 degrees. acos loses the sign, so it is put back afterwards; capping
        // first gives both directions the same limit.
        float tilt = std::min(std::acos(cosine) * kRadToDeg, kMaxAxleTilt);
        if (y[0] > y[1]) tilt = -tilt;
        SetWheeledPoseParameter(axle.tiltPose, tilt);
    }
    SetWheeledPoseParameter(kPoseSteering, -m_physicsVehicle->m_steerAngle * kRadToDeg);
}

// --- The tyre sound ----------------------------------------------------------------

void Wheeled::FadeTireSound() {
    // Lowers the volume by the fade speed times the frame time, 3.0 * 0.02 = 0.06 for example, and
    // ends the sound when nothing is left. It must be called on each update for the fade to go on.
    if (m_soundEmitter == nullptr || !m_soundEmitter->IsPlaying(kTireSoundKey)) return;
    const float volume =
        m_soundEmitter->GetVolume(kTireSoundKey) - g_vehTireSoundFade.GetFloat() * GetGameTimer().GetDelta();
    if (volume <= 0.0f)
        m_soundEmitter->Stop(kTireSoundKey);
    else
        m_soundEmitter->SetVolume(kTireSoundKey, volume);
}

float Wheeled::GetTireSoundVolume(float meanSpin) {
    const float rate = std::fabs(meanSpin);
    // Written as a negated test so that a spin that is not a number also gives silence. Above the
    // minimum the volume rises in a straight line: 50 rad/s gives 0.424 + 0.1, about 0.52.
    if (!(rate >= kTireSoundMinSpin)) return 0.0f;
    return Clamp01(rate * kTireVolumePerSpin + kTireVolumeBase);
}

void Wheeled::UpdateTireSound() {
    const float delta = GetGameTimer().GetDelta();
    // These cases cut the sound at once. A fade would not work with a delta of 0, as its step
    // would be 0 too.
    if (g_vehTireSoundEnable.GetInt() == 0 || !IsLocalPlayerVehicle() || delta == 0.0f || IsRemoved()) {
        if (m_soundEmitter != nullptr) m_soundEmitter->Stop(kTireSoundKey);
        return;
    }
    // The sign is dropped only after the mean is taken, so wheels turning in opposite directions
    // cancel each other out.
    const float rate = m_wheelSampleCount != 0 ? std::fabs(m_wheelSpinSum / float(m_wheelSampleCount)) : 0.0f;
    const float target = GetTireSoundVolume(rate);
    if (m_wheelSampleCount == 0 || target <= 0.0f) {
        FadeTireSound();
        return;
    }

    const PhysicsObject* primary = nullptr;
    Vec3 primaryContact;
    const PhysicsObject* secondary = nullptr;
    // The first wheel on the ground provides the body and the contact point, which a landscape
    // needs for its lookup. Water under any grounded wheel takes precedence; if several have it,
    // the last one counts.
    for (const WheelRecord& wheel : m_wheels) {
        const PhysicsVehicleWheel* physics = wheel.physicsWheel;
        if (physics == nullptr || physics->m_groundObject == nullptr) continue;
        if (primary == nullptr) {
            primary = physics->m_groundObject;
            primaryContact = physics->m_contactPoint;
        }
        if (wheel.waterBody != nullptr) secondary = wheel.waterBody;
    }
    if (primary == nullptr && secondary == nullptr) {
        FadeTireSound();
        return;
    }
    const GameMaterial* ground = secondary != nullptr ? GetBodyGameMaterial(secondary)
                                                      : GroundMaterial(primary, primaryContact);
    // A ground that plays another sound takes over once the old one faded.
    if (ground != nullptr && ground != m_tireMaterial &&
        (m_tireMaterial == nullptr || !StrIEqual(ground->GetTireSound(), m_tireMaterial->GetTireSound()))) {
        // The material is changed only when the old sound is silent. Until then every update ends
        // here with another step of the fade. Grounds that share a sound never come this far, so
        // it plays on across them.
        if (m_soundEmitter != nullptr && m_soundEmitter->GetVolume(kTireSoundKey) > 0.0f) {
            FadeTireSound();
            return;
        }
        m_tireMaterial = ground;
    }

    // Started at volume 0 and raised from there by the limited step below, so the sound never sets
    // in at full strength.
    if (!IsSoundPlaying(kTireSoundKey) && m_tireMaterial != nullptr && !StrIsEmpty(m_tireMaterial->GetTireSound()))
        PlaySound(kTireSoundKey, m_tireMaterial->GetTireSound(), 0, 0.0f);
    // The emitter is used without a test from here on, so IsSoundPlaying must be false while there
    // is none.
    if (!IsSoundPlaying(kTireSoundKey)) return;

    const float current = m_soundEmitter->GetVolume(kTireSoundKey);
    const float most = g_vehTireSoundFade.GetFloat() * delta;
    // Moves towards the target without passing it: from 0.5 with a step of 0.06, a target of 0.52
    // gives 0.52 and one of 0.8 gives 0.56.
    const float volume = current < target ? std::min(current + most, target) : std::max(current - most, target);
    SetSoundVariable(kTireSoundKey, volume);
}

bool Wheeled::IsLocalPlayerVehicle() const {
    const GameLogic* logic = GetGameLogic();
    // An entity without an id must not be compared, as it would match a slot that holds no entity.
    if (logic == nullptr || m_id.IsNone()) return false;
    const PlayerSlots& players = logic->GetPlayers();
    const int32_t preferred = players.GetPreferredLocalSlot();
    // Without a local slot, slot 0 is assumed. The preferred slot replaces it only when it lies
    // within the table and its player is racing.
    int32_t primary = logic->GetLocalSlot() >= 0 ? logic->GetLocalSlot() : 0;
    if (preferred >= 0 && preferred < PlayerSlots::kSlotCount && players.GetSlot(preferred).m_kind == kSlotRacing)
        primary = preferred;
    if (primary >= PlayerSlots::kSlotCount) return false;
    // In split screen the second view belongs to slot 1. Otherwise both names mean the same slot,
    // and the second comparison merely repeats the first.
    const int32_t secondary = logic->IsSplitScreen() ? 1 : primary;
    return players.GetSlot(primary).m_entity == m_id || players.GetSlot(secondary).m_entity == m_id;
}

// --- Precaching --------------------------------------------------------------------

bool PrecacheWheeledDef(const char* defName, const char* skinName) {
    // Only an unknown definition counts as a failure. Without a model manager or a model name the
    // model is left out, the broken pieces are still loaded, and the result is true.
    const EntityDefs* defs = GetEntityDefs();
    const EntityDef* def = defs != nullptr && defName != nullptr ? defs->Find(defName) : nullptr;
    if (def == nullptr) {
        KYV_LOG_ERROR("PrecacheWheeledDef: Failed to find EntityDef '%s'", defName != nullptr ? defName : "");
        return false;
    }
    if (ModelManager* models = ModelManager::Instance(); models != nullptr && !def->m_model.IsEmpty()) {
        models->Exists(def->m_model.c_str());
        // An empty skin name is passed on as null, the same as when the caller gives none.
        models->LoadSkinByName(def->m_model.c_str(), StrIsEmpty(skinName) ? nullptr : skinName);
    }
    ForEachBrokenDefName(def->m_table, [](const char* piece) { PrecacheBreakableDef(piece); });
    return true;
}

} // namespace kyv::ai
