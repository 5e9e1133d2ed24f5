// The vehicle entity: its record, data description, registration with the AI
// manager, the per-frame update in its fixed order, the wheel-off respawn
// test, the minimap answers, the local pad and the vehicle console variables.
#include "world/vehicles/Vehicle.h"

#include <cfloat>

#include "core/Kernel.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsVehicle.h"
#include "scene/Skidmarks.h"
#include "sound/SoundSystem.h"
#include "world/ai/AIManager.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/MinimapEvents.h"
#include "world/entity/RulesStatus.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/VehiclePart.h"
#include "world/vehicles/VehicleScript.h"

namespace kyv::ai {

// --- Console variables ------------------------------------------------------------------------

Cvar g_vehAiThink("veh_aiThink", "1", "The computer drivers steer their vehicles", CVAR_NOSAVE, 0, 1);
Cvar g_vehInfiniteBoost("veh_infiniteBoost", "0", "Boost uses no fuel", CVAR_NOSAVE, 0, 1);
Cvar g_vehDamageDebug("veh_damageDebug", "0", "Vehicle damage debugging", CVAR_NOSAVE);
Cvar g_vehDbgData("veh_dbgData", "0", "Level of the vehicle debug text", CVAR_NOSAVE);
Cvar g_vehDbgVisual("veh_dbgVisual", "0", "Vehicle debug drawing", CVAR_NOSAVE);
Cvar g_vehDbgWheelContacts("veh_dbgWheelContacts", "0", "Draws the wheel contacts", CVAR_NOSAVE);
Cvar g_vehDbgParts("veh_dbgParts", "0", "Draws the hit volumes of the vehicle parts (2, 3)", CVAR_NOSAVE);
// Limits of -FLT_MAX and FLT_MAX leave a variable open to every finite value, negative ones
// included.
Cvar g_vehBloodSkidmarksTime("veh_bloodSkidmarksTime", "2", "Seconds of blood skid marks", CVAR_SAVED, -FLT_MAX,
                             FLT_MAX);
Cvar g_vehFollowEffectBlendTime("veh_followEffectBlendTime", "1",
                                "Seconds over which a new follow effect moves into place", CVAR_SAVED, -FLT_MAX,
                                FLT_MAX);
Cvar g_vehCriticalSpeedMin("veh_criticalSpeedMin", "80.0", "Impact km/h that breaks a vehicle at no health", 0,
                           -FLT_MAX, FLT_MAX);
Cvar g_vehCriticalSpeedMax("veh_criticalSpeedMax", "140.0", "Impact km/h that breaks a vehicle at full health", 0,
                           -FLT_MAX, FLT_MAX);
// The one variable defined here with CVAR_NETSYNC. Its range keeps the factor between half and
// double.
Cvar g_vehWeaknessMult("veh_weaknessMult", "1.0", "Handicap factor of a weakened vehicle", CVAR_NETSYNC, 0.5f,
                       2.0f);
// The ram speeds are in km/h while bodies move in units per second: 15 km/h is about 4.2 units per
// second, and the 120 of the upper bound about 33.3.
Cvar g_vehMinDamageSpeed("veh_minDamageSpeed", "15", "Closing km/h from which a ram damages", CVAR_SAVED, -FLT_MAX,
                         FLT_MAX);
Cvar g_vehMaxDamageSpeed("veh_maxDamageSpeed", "120", "Closing km/h of the largest ram damage", CVAR_SAVED,
                         -FLT_MAX, FLT_MAX);
Cvar g_vehMinDamageVal("veh_minDamageVal", "1", "Smallest ram damage", CVAR_SAVED, -FLT_MAX, FLT_MAX);
Cvar g_vehMaxDamageVal("veh_maxDamageVal", "10", "Largest ram damage", CVAR_SAVED, -FLT_MAX, FLT_MAX);
Cvar g_vehStaticDamageCoef("veh_staticDamageCoef", "0.5", "Factor of impact damage against static bodies",
                           CVAR_SAVED, -FLT_MAX, FLT_MAX);
Cvar g_vehBrakeSquealSndFade("veh_brakeSquealSndFade", "2.0f", "Volume per second of the brake squeal fade",
                             CVAR_NOSAVE, 0.1f, 100.0f);
Cvar g_vehWheelEffectMaxRateSpeed("veh_wheelEffectMaxRateSpeed", "60", "Speed of the full wheel effect rate",
                                  CVAR_NOSAVE, -FLT_MAX, FLT_MAX);
Cvar g_vehWheelSkiddingSndFade("veh_wheelSkiddingSndFade", "0.4f", "Fade rate of the wheel skidding sound",
                               CVAR_NOSAVE, 0.1f, 100.0f);
Cvar g_vehHandbrakeTorque("veh_handbrakeTorque", "0.05", "Yaw rate added per sub-step in a handbrake turn",
                          CVAR_NOSAVE, 0.0f, FLT_MAX);
Cvar g_vehSkiddingFwdLow("veh_skiddingFwdLow", "1.0f", "Longitudinal slip at which skidding starts", CVAR_NOSAVE,
                         0.1f, 100.0f);
Cvar g_vehSkiddingFwdHigh("veh_skiddingFwdHigh", "30.0f", "Longitudinal slip of full skidding", CVAR_NOSAVE, 0.1f,
                          100.0f);
Cvar g_vehSkiddingSideLow("veh_skiddingSideLow", "8.0f", "Lateral slip at which skidding starts", CVAR_NOSAVE,
                          0.1f, 100.0f);
Cvar g_vehSkiddingSideHigh("veh_skiddingSideHigh", "50.0f", "Lateral slip of full skidding", CVAR_NOSAVE, 0.1f,
                           100.0f);
Cvar g_vehDustRiseTime("veh_dustRiseTime", "12", "Seconds to full dust", CVAR_NOSAVE, -FLT_MAX, FLT_MAX);
Cvar g_vehMuddyRiseTime("veh_muddyRiseTime", "1.5", "Seconds to full mud", CVAR_NOSAVE, -FLT_MAX, FLT_MAX);
Cvar g_vehDrenchRiseTime("veh_drenchRiseTime", "1.5", "Seconds to full wetness", CVAR_NOSAVE, -FLT_MAX, FLT_MAX);
// Dust and mud share this fall time, although each has a rise time of its own.
Cvar g_vehMuddyFallTime("veh_muddyFallTime", "4", "Seconds in which wetness washes dust and mud off", CVAR_NOSAVE,
                        -FLT_MAX, FLT_MAX);
Cvar g_vehDrenchFallTime("veh_drenchFallTime", "12", "Seconds to dry", CVAR_NOSAVE, -FLT_MAX, FLT_MAX);
Cvar g_vehDisableMotorSnd("veh_disableMotorSnd", "0", "Silences the vehicles' engines", CVAR_NOSAVE);

namespace {

// The update's view mask of the shadow decal's visibility test.
constexpr uint32_t kVehicleShadowViewMask = 0x01F7FFFF;
// Air control stays on this long after the air time last exceeded its bound.
constexpr float kAirControlHold = 0.5f;
// The bound itself does not count: an air time of exactly 0.5 s does not yet turn air control on.
constexpr float kAirControlMinAirTime = 0.5f;
// cos(135 degrees): the up axis at least this far down is upside down.
constexpr float kUpsideDownUpY = -0.70710678f;
// One unit is one metre, so 10 units per second are 36 km/h.
constexpr float kKmhPerUnitPerSecond = 3.6f;
// The kernel event that puts an entity on the minimap (id, 1).
constexpr int32_t kEventAddToMiniMap = kEventShowMinimapMarker;

// The timed states of this file are set and compared on this one clock. A deadline taken from
// another clock could not be compared with them.
float VehicleGameTime() {
    return GetGameTimer().GetGameTime();
}

using VehicleDesc = DataDescFor<Vehicle>;

// The quoted names are independent of the member pointers beside them: renaming a C++ member
// leaves the names that data uses as they are, and changing a string changes them without a
// compile error.
constexpr DataDescEntry kVehicleEntries[] = {
    VehicleDesc::Input<&Vehicle::ActionDieAndBlow>("ActionDieAndBlow", "DieAndBlow"),
    VehicleDesc::Input<&Vehicle::ActionSetPath>("ActionSetPath", "SetPath"),
    VehicleDesc::Input<&Vehicle::ActionStartAlarm>("ActionStartAlarm", "StartAlarm"),
    VehicleDesc::Input<&Vehicle::ActionEnableHeadlight>("ActionEnableHeadlight", "EnableHeadlight"),
    VehicleDesc::Input<&Vehicle::ActionDisableHeadlight>("ActionDisableHeadlight", "DisableHeadlight"),
    VehicleDesc::Output(&Vehicle::m_diedEvent, "m_diedEvent", "OnDie"),
    VehicleDesc::Input<&Vehicle::ActionEnableAI>("ActionEnableAI", "EnableAI"),
    VehicleDesc::Input<&Vehicle::ActionDisableAI>("ActionDisableAI", "DisableAI"),
    VehicleDesc::Field(&Vehicle::m_aiEnabled, "m_aiEnabled", kDescKeyed, "ai_enabled"),
    VehicleDesc::Field(&Vehicle::m_headlight, "m_headlight", kDescKeyed, "headlight"),
    VehicleDesc::Input<&Vehicle::ActionHideVehicle>("ActionHideVehicle", "HideVehicle"),
    VehicleDesc::Input<&Vehicle::ActionShowVehicle>("ActionShowVehicle", "ShowVehicle"),
    VehicleDesc::Input<&Vehicle::ActionAddToMiniMap>("ActionAddToMiniMap", "AddToMiniMap"),
};

// The wheeled entity adds nothing to the table: the vehicle's base is the
// animated entity's.
constinit const DataDescHeader kVehicleDataDesc =
    MakeDataDesc(kVehicleEntries, "Vehicle", &g_animatedEntityDataDesc);

} // namespace

KYV_IMPLEMENT_CLASS(Vehicle, Wheeled, kVehicleScriptExports)

Vehicle::Vehicle() {
    SetClass(&s_classInfo);
    // The array has no initializer in the class, so without this loop the slots would hold
    // indeterminate values. Index 0 cannot stand for an empty slot, hence -1.
    for (int32_t& def : m_partDefs) def = -1;
    // A vehicle's skin is chosen by its spawning and its team, never by the
    // map loader.
    m_flags2 |= kEntityKeepsSkin;
    // The drivers' obstacle scans start spread over half a second.
    m_ai.nextObstacleScan = VehicleGameTime() + float(Rand()) * 0.5f / 32768.0f;
    // The physics step's driving hooks walk the manager's list: a vehicle
    // left out of it (a full list logs FATAL) is never driven.
    if (AIManager* manager = GetAIManager()) manager->AddVehicle(this);
    // The flares above the roof draw no sprite: only their occlusion query
    // counts, telling whether the spot above the vehicle is seen.
    for (int32_t view = 0; view < kLocalViews; ++view) {
        FlareInstance& flare = m_lightFlares[view];
        flare.m_baseSize = 0.0f;
        flare.m_sizeWarp = 0.0f;
        // The query needs an area to test, so this size stays above zero while the drawn size is
        // zero.
        flare.m_occlusionSize = kLightFlareOcclusionSize;
        flare.m_color = 0;
        // No cosine is below -1, so this limit shuts out no viewing direction.
        flare.m_visibilityCos = -1.0f;
        // Flare 0 belongs to view 0 and flare 1 to view 1, so that each local view gets its own
        // answer.
        flare.m_viewSet = uint8_t(view);
    }
}

Vehicle::~Vehicle() {
    // Removal left the list already; a vehicle destroyed without removal
    // leaves it here.
    if (AIManager* manager = GetAIManager()) manager->RemoveVehicle(this);
    for (FlareInstance& flare : m_lightFlares) flare.Release();
    m_bonusEffectCount = 0;
    // Remove stops the motor too; this call covers a vehicle that is destroyed without having been
    // removed.
    m_motor.StopAll();
    m_ai.obstacleCount = 0;
    m_ai.path.Clear();
    m_diedEvent.Clear();
}

const DataDescHeader* Vehicle::GetDataDesc() const {
    return &kVehicleDataDesc;
}

// The controls are settled first, by the player or the computer driver, then air control is
// decided, and the steps that follow from both come after. Moving a step across that boundary
// makes it work with the previous frame's controls.
void Vehicle::Update() {
    if (IsRemoved()) return;
    Wheeled::Update();
    // A dead vehicle only lets its scratch sound run out.
    if ((m_flags & kEntityDead) != 0) {
        UpdateScratchSound();
        return;
    }
    UpdateTireSound();
    UpdateJump();
    // Follows UpdateJump, which tracks jumps and landings, so a landing can be heard in the frame
    // that notices it.
    UpdateLandingSound();

    // A dead vehicle has left the method by now, so IsPlayerDriven is false here just when no
    // player has control. With m_aiEnabled off nothing is written, and the controls stay as they
    // were last set.
    if (!IsPlayerDriven() && m_aiEnabled) {
        if (g_vehAiThink.GetInt() != 0) {
            UpdateAi();
        } else {
            // Clearing the controls every frame brings the vehicle to rest on its inputs; if
            // UpdateAi were merely skipped, the last throttle and steering would go on driving it.
            m_throttle = 0.0f;
            m_steering = 0.0f;
            m_airControl = false;
            m_boostPressed = false;
        }
    }

    // Air control overrides whichever source wrote the controls.
    const float now = VehicleGameTime();
    // UpdateAirTime runs further down, so this test sees the air time of the frame before. Each
    // frame that passes moves the deadline: at game time 10.0 it becomes 10.5. Turning over or
    // being wrecked only stops the renewal, so air control can last up to half a second more.
    if (m_airTime > kAirControlMinAirTime && !IsUpsideDown() && !m_wrecked)
        m_airControlUntil = now + kAirControlHold;
    m_airControl = now < m_airControlUntil;
    // Has to follow the line above, because the ground's up axis is looked for only while air
    // control is on.
    UpdateAirControlGround();
    const RulesStatus* rules = GetRulesStatus();
    m_rulesMode = rules != nullptr ? rules->GetGameMode() : 0;

    m_frameVelocity = GetLinearVelocity();
    UpdateAirTime();
    UpdateEngineSmoke();
    UpdateBoostFuel();
    UpdatePartLoss();
    UpdateMotorSound();
    // The steps above also run for a vehicle without a body; everything below is skipped for it,
    // the ghost and flare fades included.
    if (m_physicsObject == nullptr) return;

    // Finds the ground under each wheel before the dirt, wheel effect and skid mark steps, so that
    // they meet this frame's ground and not the last one's.
    UpdateWheelGround();
    UpdateEffects();
    UpdateDirt();
    UpdateCabinSteering();
    UpdateScratchSound();
    if (m_ghost) UpdateGhost();
    UpdateWheelEffects();
    UpdateSkidmarks();
    // These traces serve only the shadow decal, so an unseen vehicle saves their cost and keeps
    // its last ground values.
    if (IsVisible(kVehicleShadowViewMask)) UpdateGroundTraces();
    for (FlareInstance& flare : m_lightFlares) flare.UpdateFade();
}

void Vehicle::Remove() {
    m_motor.StopAll();
    if (SoundSystem* sound = SoundSystem::Get()) {
        sound->StopCue(m_skidSoundCue);
        sound->StopCue(m_skidSoundOldCue);
        sound->StopCue(m_scratchSoundCue);
        sound->StopCue(m_scratchSoundOldCue);
    }
    // Both handles return to -1, their initial value for no cue, even when there is no sound
    // system to stop them.
    m_scratchSoundCue = -1;
    m_scratchSoundOldCue = -1;
    if (m_soundEmitter != nullptr) m_soundEmitter->StopAll();
    // The physics step walks the AI manager's vehicles while the deletion
    // flush runs: a removed vehicle leaves the list now, on the main thread
    // before the next step, not when it is deleted.
    if (!IsRemoved()) {
        if (AIManager* manager = GetAIManager()) manager->RemoveVehicle(this);
    }
    // Stays last: once the base has marked the entity as removed, the IsRemoved test above would
    // skip leaving the list. A second call finds the mark and does not touch the list again.
    Wheeled::Remove();
}

// Treats the new transform as a jump, not as motion: whatever carries on from the previous pose is
// cut off, or bones would swing and skid marks stretch from the old place to the new one.
void Vehicle::SetTransform(const Matrix4& matrix) {
    Wheeled::SetTransform(matrix);
    ResetJiggleBones();
    for (WheelRecord& wheel : m_wheels) {
        Skidmarks_StopWheel(wheel.skidMark);
        Skidmarks_StopWheel(wheel.previousSkidMark);
        // With the ids forgotten, the next skid begins a new mark instead of adding to one that
        // was stopped.
        wheel.skidMark = -1;
        wheel.previousSkidMark = -1;
        wheel.skidding = false;
        wheel.skidIntensity = 0.0f;
    }
    // The driver and the parts are entities of their own, so resetting the vehicle's bones does
    // not reach them. One that is not an animated entity is passed over.
    if (auto* driver = KyvCast<AnimatedEntity>(EntityId::Get(m_driver))) driver->ResetJiggleBones();
    for (const EntityId& part : m_parts)
        if (auto* animated = KyvCast<AnimatedEntity>(EntityId::Get(part))) animated->ResetJiggleBones();
}

uint32_t Vehicle::GetMinimapColor(int32_t player) const {
    (void)player;
    const GameLogic* logic = GetGameLogic();
    // An id of none would search the slots for no entity at all, so it gets the unset colour
    // without a search.
    if (logic == nullptr || m_id.IsNone()) return kSlotUnsetColor;
    const PlayerSlots& slots = logic->GetPlayers();
    const int32_t slot = slots.FindSlotByEntity(m_id);
    // Slot 0 is a valid answer, so only a negative index means that no player has this vehicle.
    return slot >= 0 ? slots.GetSlot(slot).m_color : kSlotUnsetColor;
}

bool Vehicle::IsAlwaysVisibleOnMinimap(int32_t player) const {
    (void)player;
    return true;
}

bool Vehicle::InitPhysics() {
    if (!CreatePhysics()) return false;
    // A new body has no step behind it. Clearing both velocities keeps values of an earlier body
    // out of the first comparison; when creation fails they stay as they were.
    m_stepStartVelocity = Vec3{};
    m_stepEndVelocity = Vec3{};
    return true;
}

void Vehicle::ReleasePhysics() {
    Wheeled::ReleasePhysics();
}

void Vehicle::OnPhysicsMoved(PhysicsObject* body) {
    Wheeled::OnPhysicsMoved(body);
    // Comes after the base call so that the centre is taken from the moved body.
    m_motor.SetPosition(GetCenterPos());
}

void Vehicle::SetWheeledPoseParameter(int32_t index, float value) {
    Wheeled::SetWheeledPoseParameter(index, value);
    // The index is passed on unchanged, so the entity in this slot has to number its pose
    // parameters as the vehicle does.
    if (auto* mirror = KyvCast<AnimatedEntity>(EntityId::Get(m_parts[kPoseMirrorSlot])))
        mirror->SetPoseParameter(index, value);
}

bool Vehicle::CheckWheelFlagTimeout() {
    const float now = VehicleGameTime();
    // A mark on a wheel without a physics wheel is ignored. The first broken wheel decides, and
    // since the time is not renewed then, losing a second wheel does not restart the wait.
    for (int32_t i = 0; i < 4; ++i)
        if (m_wheels[i].physicsWheel != nullptr && m_wheelBrokenOff[i])
            return now - m_wheelsAttachedTime > kWheelOffTimeout;
    m_wheelsAttachedTime = now;
    return false;
}

// Death does not clear m_playerControlled, so code that asks who drives should use this test and
// not the field.
bool Vehicle::IsPlayerDriven() const {
    return m_playerControlled && (m_flags & kEntityDead) == 0;
}

bool Vehicle::IsUpsideDown() {
    // One wheel with ground under it is enough to answer false, whatever the angle, so a truck on
    // a steep bank is not taken for overturned.
    for (const WheelRecord& wheel : m_wheels)
        if (wheel.physicsWheel != nullptr && wheel.physicsWheel->m_groundObject != nullptr) return false;
    // The element is the height of the up axis: 1 when level, 0 on its side, -1 on its roof. A
    // roll of 120 degrees gives -0.5 and does not count, one of 150 degrees gives about -0.87 and
    // does.
    return GetWorldTransform().m[1][1] <= kUpsideDownUpY;
}

float Vehicle::GetSpeedKmh() const {
    if (m_physicsObject == nullptr) return 0.0f;
    // Forward is the negative direction of row 2, hence the sign: a velocity of -20 along the row
    // is 72 km/h forward.
    return -m_physicsObject->GetLinearVelocityAlongRow(2) * kKmhPerUnitPerSecond;
}

void Vehicle::SetWheelBrokenOff(int32_t wheel, bool off) {
    if (wheel >= 0 && wheel < 4) m_wheelBrokenOff[wheel] = off;
}

void Vehicle::UpdateCabinSteering() {
    // The cabin's steering wheel turns as the physics vehicle steers.
    auto* cabin = KyvCast<Cabin>(GetCabin());
    // Without a cabin or a physics vehicle the wheel keeps its last angle.
    if (cabin != nullptr && m_physicsVehicle != nullptr) cabin->m_wheelAngle = m_physicsVehicle->m_steerAngle;
}

// --- Inputs ---------------------------------------------------------------------------------------

void Vehicle::ActionDieAndBlow(InputData&) {
    if ((m_flags & kEntityDead) != 0) return;
    // The cleared record goes straight to Killed and not through TakeDamage, so neither the rules'
    // damage factor nor immunity can hold this input back.
    DamageInfo damage;
    damage.Clear();
    Killed(damage);
}

void Vehicle::ActionSetPath(InputData& data) {
    if ((m_flags & kEntityDead) != 0) return;
    // The named entity is looked up; nothing of the vehicle changes.
    const EntityContainer* container = GetEntityContainer();
    const char* name = data.value.ToString();
    if (container != nullptr && name != nullptr) (void)container->FindEntityByName(name);
}

void Vehicle::ActionStartAlarm(InputData&) {
    if ((m_flags & kEntityDead) == 0) SetAlarm(true);
}

void Vehicle::ActionEnableHeadlight(InputData&) {
    if ((m_flags & kEntityDead) == 0) m_headlight = true;
}

void Vehicle::ActionDisableHeadlight(InputData&) {
    if ((m_flags & kEntityDead) == 0) m_headlight = false;
}

void Vehicle::ActionEnableAI(InputData&) {
    // Takes effect at the next Update, and only while no player has control.
    if ((m_flags & kEntityDead) == 0) m_aiEnabled = true;
}

void Vehicle::ActionDisableAI(InputData&) {
    if ((m_flags & kEntityDead) != 0) return;
    m_aiEnabled = false;
    // Under a player the controls are the player's own and must not be cleared. Otherwise they are
    // zeroed once here, because Update stops writing them as soon as the flag is off.
    if (m_playerControlled) return;
    m_steering = 0.0f;
    m_throttle = 0.0f;
    m_airControl = false;
    m_boostPressed = false;
}

void Vehicle::ActionHideVehicle(InputData&) {
    SetVehicleHidden(true);
}

void Vehicle::ActionShowVehicle(InputData&) {
    SetVehicleHidden(false);
}

void Vehicle::ActionAddToMiniMap(InputData&) {
    if ((m_flags & kEntityDead) != 0) return;
    // Goes to all subscribers, and nothing happens without a kernel. The vehicle keeps no note of
    // it, so every call sends the event again.
    if (Kernel* kernel = GetKernel())
        kernel->Send(Kernel::kAllSubscribers, KernelEvent{kEventAddToMiniMap, intptr_t(m_id.value), 1});
}

// --- The local pad ---------------------------------------------------------------------------------

int32_t GetLocalPad(const Vehicle* vehicle) {
    const GameLogic* logic = GetGameLogic();
    if (vehicle == nullptr || logic == nullptr) return -1;
    const PlayerSlots& players = logic->GetPlayers();
    const int32_t localSlot = logic->GetLocalSlot();
    const bool split = logic->IsSplitScreen();
    // Two sources have to agree: the control record must name this vehicle, and the player entity
    // of the matching view must be this very object. A record that names it without that view does
    // not count.
    auto drives = [&](int32_t record, int32_t view) {
        const PlayerControl& control = players.GetControl(record);
        return control.m_vehicle == vehicle->m_id &&
               players.GetLocalPlayerEntity(view, localSlot, split) == static_cast<const BaseEntity*>(vehicle);
    };
    if (logic->IsMultiplayer()) {
        // The slot is used as an index into the control records, so it is checked before drives
        // reads one.
        if (localSlot < 0 || localSlot >= PlayerSlots::kControlCount) return -1;
        return drives(localSlot, 0) ? players.GetControl(localSlot).m_pad : -1;
    }
    // Outside multiplayer, record 0 goes with view 0 and record 1 with view 1. For the second
    // player's vehicle in split screen, record 0 fails, record 1 matches and its pad is returned.
    for (int32_t record = 0; record < 2; ++record)
        if (drives(record, record)) return players.GetControl(record).m_pad;
    return -1;
}

} // namespace kyv::ai
