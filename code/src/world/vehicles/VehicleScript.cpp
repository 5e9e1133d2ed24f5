// The vehicle's methods for scripts: thin adapters that read their arguments,
// call the vehicle's own operation and push its answer. Level, mission and
// rules scripts drive vehicles through them.
//
// Every method reads all its arguments before it acts: a getter's script
// error leaves the frame by longjmp, so nothing with a destructor may be
// alive across a getter, and a half-done change must not be left behind.
// A nil vehicle does nothing and answers false, 0 or nil.
#include "world/vehicles/VehicleScript.h"

#include <algorithm>
#include <cmath>

#include "core/Log.h"
#include "core/Timer.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsVehicle.h"
#include "script/ScriptCall.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/PathObject.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

namespace {

constexpr float kMinHandicap = 0.5f;
constexpr float kMaxHandicap = 2.0f;
constexpr float kMaxBoostFuel = 100.0f;

Vehicle* VehicleSelf(IScriptMethodCall& call) {
    return static_cast<Vehicle*>(call.GetObject(0, Vehicle::s_classInfo));
}

float ScriptGameTime() {
    return GetGameTimer().GetGameTime();
}

bool IsDead(const Vehicle& vehicle) {
    return (vehicle.m_flags & kEntityDead) != 0;
}

// The part slot (0..25) of a script's gadget slot (1..26); -1 with the
// message for any other.
int32_t GadgetPartSlot(int32_t scriptSlot) {
    if (scriptSlot < 1 || scriptSlot > Vehicle::kPartSlots) {
        KYV_LOG_ERROR("Invalid vehicle slot %d", scriptSlot);
        return -1;
    }
    return scriptSlot - 1;
}

// Switching the computer driver off drops its last inputs unless a player
// drives (whose inputs are the player's own).
void SwitchAi(Vehicle& vehicle, bool on) {
    vehicle.m_aiEnabled = on;
    if (on || vehicle.m_playerControlled) return;
    vehicle.m_steering = 0.0f;
    vehicle.m_throttle = 0.0f;
    vehicle.m_airControl = false;
    vehicle.m_boostPressed = false;
}

// --- Driving and AI ----------------------------------------------------------------------------

// True for an empty name or the name of an entity whose class is exactly
// PathObject; the vehicle does not change.
int VehicleMethodSetPathByName(IScriptMethodCall& call) {
    Vehicle* self = VehicleSelf(call);
    const char* name = call.GetString(1);
    bool found = false;
    if (self != nullptr) {
        if (name == nullptr || name[0] == '\0') {
            found = true;
        } else if (const EntityContainer* container = GetEntityContainer()) {
            const BaseEntity* entity = container->FindEntityByName(name);
            found = entity != nullptr && entity->GetClass() == &PathObject::s_classInfo;
        }
    }
    call.PushBool(found);
    return 1;
}

int VehicleMethodRespawnOnRoad(IScriptMethodCall& call) {
    Vehicle* self = VehicleSelf(call);
    call.PushBool(self != nullptr && self->RespawnOnRoad());
    return 1;
}

// A goal that is not a finite point changes nothing: it would reach the
// path search and the level's wrap as not-a-number.
int VehicleMethodDriveToGoalPoint(IScriptMethodCall& call) {
    Vehicle* self = VehicleSelf(call);
    const float* point = call.GetVec3(1);
    const bool flag = call.GetBool(2);
    const Vec3 goal{point[0], point[1], point[2]};
    if (self != nullptr && IsFinite(goal)) self->DriveToGoalPoint(goal, flag);
    return 0;
}

int VehicleMethodPursuitEntity(IScriptMethodCall& call) {
    Vehicle* self = VehicleSelf(call);
    auto* target = static_cast<BaseEntity*>(call.GetObject(1, BaseEntity::s_classInfo));
    if (self != nullptr) self->PursuitEntity(target);
    return 0;
}

int VehicleMethodSetPathWithStartingPoint(IScriptMethodCall& call) {
    Vehicle* self = VehicleSelf(call);
    const char* pathName = call.GetString(1);
    const int32_t index = call.GetInt(2);
    call.PushBool(self != nullptr && self->SetPathWithStartingPoint(index, pathName));
    return 1;
}

int VehicleMethodGetPosOnPath(IScriptMethodCall& call) {
    Vehicle* self = VehicleSelf(call);
    const char* pathName = call.GetString(1);
    call.PushFloat(self != nullptr ? self->GetPosOnPath(pathName, self->GetWorldPosition()) : 0.0f);
    return 1;
}

// A position that is not finite answers false and leaves the vehicle where
// it is: the physics world must never hold a body at not-a-number.
int VehicleMethodDropToGround(IScriptMethodCall& call) {
    Vehicle* self = VehicleSelf(call);
    const float* p = call.GetVec3(1);
    const float* d = call.GetVec3(2);
    const Vec3 position{p[0], p[1], p[2]};
    const Vec3 direction{d[0], d[1], d[2]};
    call.PushBool(self != nullptr && IsFinite(position) && self->DropToGround(position, direction));
    return 1;
}

// The speed is read (a missing one is the script's error); nothing changes.
int VehicleMethodSetMaxSpeed(IScriptMethodCall& call) {
    (void)VehicleSelf(call);
    (void)call.GetFloat(1);
    return 0;
}

int VehicleMethodControlByPlayer(IScriptMethodCall& call) {
    Vehicle* self = VehicleSelf(call);
    const bool on = call.GetBool(1);
    if (self != nullptr) self->SetPlayerControl(on);
    return 0;
}

int VehicleMethodIsControlledByPlayer(IScriptMethodCall& call) {
    Vehicle* self = VehicleSelf(call);
    call.PushBool(self != nullptr && self->IsPlayerDriven());
    return 1;
}

int VehicleMethodEnableAi(IScriptMethodCall& call) {
    Vehicle* self = VehicleSelf(call);
    const bool on = call.GetBool(1);
    if (self != nullptr) SwitchAi(*self, on);
    return 0;
}

int VehicleMethodGetSpeed(IScriptMethodCall& call) {
    Vehicle* self = VehicleSelf(call);
    call.PushFloat(self != nullptr ? self->GetSpeedKmh() : 0.0f);
    return 1;
}

int VehicleMethodResetVehicleSpeed(IScriptMethodCall& call) {
    Vehicle* self = VehicleSelf(call);
    if (self == nullptr || self->m_physicsObject == nullptr) return 0;
    self->m_physicsObject->SetLinearVelocity(Vec3{});
    self->m_physicsObject->SetAngularVelocity(Vec3{});
    return 0;
}

// The later end wins. A time that is not finite changes nothing: the
// network record carries the seconds left, and a client drops a record
// holding a value that is not finite.
int VehicleMethodParalyze(IScriptMethodCall& call) {
    Vehicle* self = VehicleSelf(call);
    const float seconds = call.GetFloat(1);
    if (self == nullptr || !std::isfinite(seconds)) return 0;
    self->m_paralyzedUntil = std::max(self->m_paralyzedUntil, ScriptGameTime() + seconds);
    return 0;
}

// Not-a-number changes nothing (it would pass the clamp and reach the
// driving forces).
int VehicleMethodSetHandicapCoef(IScriptMethodCall& call) {
    Vehicle* self = VehicleSelf(call);
    const float coefficient = call.GetFloat(1);
    if (self == nullptr || std::isnan(coefficient)) return 0;
    self->m_handicap = std::clamp(coefficient, kMinHandicap, kMaxHandicap);
    return 0;
}

// --- Equipment, look and sound -------------------------------------------------------------------

int VehicleMethodEquipGadget(IScriptMethodCall& call) {
    Vehicle* self = VehicleSelf(call);
    const int32_t scriptSlot = call.GetInt(1);
    const char* defName = call.GetString(2);
    if (self == nullptr) {
        call.PushBool(false);
        return 1;
    }
    const int32_t slot = GadgetPartSlot(scriptSlot);
    call.PushBool(slot >= 0 && self->EquipPart(slot, defName, true, true));
    return 1;
}

int VehicleMethodGetGadget(IScriptMethodCall& call) {
    Vehicle* self = VehicleSelf(call);
    const int32_t scriptSlot = call.GetInt(1);
    const int32_t slot = self != nullptr ? GadgetPartSlot(scriptSlot) : -1;
    call.PushObject(slot >= 0 ? EntityId::Get(self->m_parts[slot]) : nullptr);
    return 1;
}

int VehicleMethodWasGadgetPresented(IScriptMethodCall& call) {
    Vehicle* self = VehicleSelf(call);
    const int32_t scriptSlot = call.GetInt(1);
    const int32_t slot = self != nullptr ? GadgetPartSlot(scriptSlot) : -1;
    call.PushBool(slot >= 0 && self->m_partDefs[slot] >= 0);
    return 1;
}

int VehicleMethodEquipUpgrade(IScriptMethodCall& call) {
    Vehicle* self = VehicleSelf(call);
    const int32_t upgradeSlot = call.GetInt(1);
    const int32_t grade = call.GetInt(2);
    call.PushBool(self != nullptr && self->SetUpgradeGrade(upgradeSlot, grade));
    return 1;
}

// The grade of upgrade slot 0 (body), 1 (engine) or 2 (chassis).
int VehicleMethodGetUpgrade(IScriptMethodCall& call) {
    Vehicle* self = VehicleSelf(call);
    const int32_t upgradeSlot = call.GetInt(1);
    int32_t grade = 0;
    if (self != nullptr) {
        switch (upgradeSlot) {
        case 0:
            grade = self->m_bodyKit;
            break;
        case 1:
            grade = self->m_engineKit;
            break;
        case 2:
            grade = self->m_suspensionKit;
            break;
        default:
            KYV_LOG_ERROR("Vehicle:GetUpgrade(): invalid slot; expected '0', '1' or '2', got '%d'",
                          upgradeSlot);
            break;
        }
    }
    call.PushInt(grade);
    return 1;
}

int VehicleMethodSetVehicleSkin(IScriptMethodCall& call) {
    Vehicle* self = VehicleSelf(call);
    const char* skin = call.GetString(1);
    call.PushBool(self != nullptr && self->SetSkin(skin));
    return 1;
}

int VehicleMethodAlarm(IScriptMethodCall& call) {
    Vehicle* self = VehicleSelf(call);
    const bool on = call.GetBool(1);
    if (self != nullptr) self->SetAlarm(on);
    return 0;
}

// Also for a dead vehicle.
int VehicleMethodSetHeadlight(IScriptMethodCall& call) {
    Vehicle* self = VehicleSelf(call);
    const bool on = call.GetBool(1);
    if (self != nullptr) self->m_headlight = on;
    return 0;
}

int VehicleMethodSetMotorSoundDef(IScriptMethodCall& call) {
    Vehicle* self = VehicleSelf(call);
    const char* table = call.GetString(1);
    if (self != nullptr) self->SetMotorSoundDef(table);
    return 0;
}

int VehicleMethodEnableEngineSound(IScriptMethodCall& call) {
    Vehicle* self = VehicleSelf(call);
    const bool on = call.GetBool(1);
    if (self != nullptr) self->m_motorSoundEnabled = on;
    return 0;
}

int VehicleMethodSetVehicleHidden(IScriptMethodCall& call) {
    Vehicle* self = VehicleSelf(call);
    const bool hidden = call.GetBool(1);
    if (self != nullptr) self->SetVehicleHidden(hidden);
    return 0;
}

// The vehicle's engine answers 1000 and 8000 rpm without a physics vehicle.
int VehicleMethodGetEngineRPM(IScriptMethodCall& call) {
    Vehicle* self = VehicleSelf(call);
    call.PushFloat(self != nullptr ? self->GetEngineRpm() : 0.0f);
    return 1;
}

int VehicleMethodGetEngineMaxRPM(IScriptMethodCall& call) {
    Vehicle* self = VehicleSelf(call);
    call.PushFloat(self != nullptr ? self->GetEngineMaxRpm() : 0.0f);
    return 1;
}

int VehicleMethodGetEngineGear(IScriptMethodCall& call) {
    Vehicle* self = VehicleSelf(call);
    const PhysicsVehicle* physics = self != nullptr ? self->GetPhysicsVehicle() : nullptr;
    call.PushInt(physics != nullptr ? physics->m_gear : 0);
    return 1;
}

int VehicleMethodVisualRestore(IScriptMethodCall& call) {
    Vehicle* self = VehicleSelf(call);
    if (self != nullptr) self->VisualRestore();
    return 0;
}

int VehicleMethodAttachBonusEffect(IScriptMethodCall& call) {
    Vehicle* self = VehicleSelf(call);
    const char* name = call.GetString(1);
    const float seconds = call.GetFloat(2);
    if (self != nullptr) self->AttachBonusEffect(name, seconds);
    return 0;
}

int VehicleMethodAttachBonusEffectFrom(IScriptMethodCall& call) {
    Vehicle* self = VehicleSelf(call);
    const char* name = call.GetString(1);
    const float* p = call.GetVec3(2);
    const Vec3 point{p[0], p[1], p[2]};
    if (self != nullptr) self->AttachBonusEffectFrom(name, point);
    return 0;
}

// Nil detaches the current follow effect.
int VehicleMethodAttachFollowEffect(IScriptMethodCall& call) {
    Vehicle* self = VehicleSelf(call);
    auto* effect = static_cast<EffectEntity*>(call.GetObject(1, EffectEntity::s_classInfo));
    if (self != nullptr) self->AttachFollowEffect(effect);
    return 0;
}

int VehicleMethodGetNicknameFlareIntensity(IScriptMethodCall& call) {
    Vehicle* self = VehicleSelf(call);
    const int32_t view = call.GetInt(1);
    const bool known = self != nullptr && view >= 0 && view < Vehicle::kLocalViews;
    call.PushFloat(known ? self->m_lightFlares[view].m_visibility : 0.0f);
    return 1;
}

// --- Damage and boost ------------------------------------------------------------------------------

int VehicleMethodBoost(IScriptMethodCall& call) {
    Vehicle* self = VehicleSelf(call);
    const bool on = call.GetBool(1);
    if (self != nullptr) self->m_boostPressed = on;
    return 0;
}

int VehicleMethodDieAndBlow(IScriptMethodCall& call) {
    Vehicle* self = VehicleSelf(call);
    if (self == nullptr || IsDead(*self)) return 0;
    DamageInfo damage;
    damage.Clear();
    self->Killed(damage);
    return 0;
}

int VehicleMethodEnableInvariability(IScriptMethodCall& call) {
    Vehicle* self = VehicleSelf(call);
    const bool on = call.GetBool(1);
    if (self != nullptr) self->EnableInvariability(on);
    return 0;
}

// A time that is not finite changes nothing, as for Paralyze: an end time of
// not-a-number never compares as passed, so the vehicle would take no damage
// again.
int VehicleMethodSetTemporaryInvulnerability(IScriptMethodCall& call) {
    Vehicle* self = VehicleSelf(call);
    const float seconds = call.GetFloat(1);
    if (self == nullptr || !std::isfinite(seconds)) return 0;
    self->m_damageImmuneUntil = ScriptGameTime() + seconds;
    return 0;
}

// A coefficient or a time that is not finite changes nothing: an infinite
// coefficient times a zero damage is not-a-number, and either would turn the
// health of everything the vehicle hits into not-a-number.
int VehicleMethodSetDamageCoef(IScriptMethodCall& call) {
    Vehicle* self = VehicleSelf(call);
    const float coefficient = call.GetFloat(1);
    const float seconds = call.GetFloat(2);
    if (self == nullptr || !std::isfinite(coefficient) || !std::isfinite(seconds)) return 0;
    self->m_hitDamageMultiplier = coefficient;
    self->m_hitDamageMultiplierUntil = ScriptGameTime() + seconds;
    return 0;
}

int VehicleMethodFullyBreakVehicle(IScriptMethodCall& call) {
    Vehicle* self = VehicleSelf(call);
    if (self != nullptr) self->FullyBreak();
    return 0;
}

int VehicleMethodIsFullBroken(IScriptMethodCall& call) {
    Vehicle* self = VehicleSelf(call);
    call.PushBool(self != nullptr && self->m_wrecked);
    return 1;
}

int VehicleMethodGetBoostFuel(IScriptMethodCall& call) {
    Vehicle* self = VehicleSelf(call);
    call.PushFloat(self != nullptr ? self->m_boostFuel : 0.0f);
    return 1;
}

// The definition's boost_empty (the vehicle's own m_boostEmpty is the flag).
int VehicleMethodGetBoostFuelMin(IScriptMethodCall& call) {
    Vehicle* self = VehicleSelf(call);
    call.PushFloat(self != nullptr ? self->Wheeled::m_boostEmpty : 0.0f);
    return 1;
}

int VehicleMethodGetBoostFuelMax(IScriptMethodCall& call) {
    (void)VehicleSelf(call);
    call.PushFloat(kMaxBoostFuel);
    return 1;
}

int VehicleMethodIsBoostActive(IScriptMethodCall& call) {
    Vehicle* self = VehicleSelf(call);
    call.PushBool(self != nullptr && self->IsBoostActive());
    return 1;
}

int VehicleMethodIsBoostForbidden(IScriptMethodCall& call) {
    Vehicle* self = VehicleSelf(call);
    call.PushBool(self != nullptr && (self->m_weakened || !self->m_boostAvailable));
    return 1;
}

int VehicleMethodIsBoostFuelEmpty(IScriptMethodCall& call) {
    Vehicle* self = VehicleSelf(call);
    call.PushBool(self != nullptr && self->m_boostEmpty);
    return 1;
}

// Not-a-number changes nothing (it would pass the clamp and stay in the
// saved and networked fuel).
int VehicleMethodSetBoostFuel(IScriptMethodCall& call) {
    Vehicle* self = VehicleSelf(call);
    const float fuel = call.GetFloat(1);
    if (self == nullptr || std::isnan(fuel)) return 0;
    self->m_boostFuel = std::clamp(fuel, 0.0f, kMaxBoostFuel);
    self->m_boostEmpty = fuel < self->Wheeled::m_boostEmpty;
    return 0;
}

} // namespace

const ScriptExportEntry kVehicleScriptExports[] = {
    // Driving and AI.
    {"SetPathByName", &VehicleMethodSetPathByName},
    {"RespawnOnTrack", &VehicleMethodRespawnOnRoad},
    {"RespawnOnRoad", &VehicleMethodRespawnOnRoad},
    {"DriveToGoalPoint", &VehicleMethodDriveToGoalPoint},
    {"PursuitEntity", &VehicleMethodPursuitEntity},
    {"SetPathWithStartingPoint", &VehicleMethodSetPathWithStartingPoint},
    {"GetPosOnPath", &VehicleMethodGetPosOnPath},
    {"DropToGround", &VehicleMethodDropToGround},
    {"SetMaxSpeed", &VehicleMethodSetMaxSpeed},
    {"ControlByPlayer", &VehicleMethodControlByPlayer},
    {"IsControlledByPlayer", &VehicleMethodIsControlledByPlayer},
    {"EnableAi", &VehicleMethodEnableAi},
    {"GetSpeed", &VehicleMethodGetSpeed},
    {"ResetVehicleSpeed", &VehicleMethodResetVehicleSpeed},
    {"Paralyze", &VehicleMethodParalyze},
    {"SetHandicapCoef", &VehicleMethodSetHandicapCoef},
    // Equipment, look and sound.
    {"EquipGadget", &VehicleMethodEquipGadget},
    {"GetGadget", &VehicleMethodGetGadget},
    {"WasGadgetPresented", &VehicleMethodWasGadgetPresented},
    {"EquipUpgrade", &VehicleMethodEquipUpgrade},
    {"GetUpgrade", &VehicleMethodGetUpgrade},
    {"SetVehicleSkin", &VehicleMethodSetVehicleSkin},
    {"Alarm", &VehicleMethodAlarm},
    {"SetHeadlight", &VehicleMethodSetHeadlight},
    {"SetMotorSoundDef", &VehicleMethodSetMotorSoundDef},
    {"EnableEngineSound", &VehicleMethodEnableEngineSound},
    {"SetVehicleHidden", &VehicleMethodSetVehicleHidden},
    {"GetEngineRPM", &VehicleMethodGetEngineRPM},
    {"GetEngineMaxRPM", &VehicleMethodGetEngineMaxRPM},
    {"GetEngineGear", &VehicleMethodGetEngineGear},
    {"VisualRestore", &VehicleMethodVisualRestore},
    {"AttachBonusEffect", &VehicleMethodAttachBonusEffect},
    {"AttachBonusEffectFrom", &VehicleMethodAttachBonusEffectFrom},
    {"AttachFollowEffect", &VehicleMethodAttachFollowEffect},
    {"GetNicknameFlareIntensity", &VehicleMethodGetNicknameFlareIntensity},
    // Damage and boost.
    {"Boost", &VehicleMethodBoost},
    {"DieAndBlow", &VehicleMethodDieAndBlow},
    {"EnableInvariability", &VehicleMethodEnableInvariability},
    {"SetTemporaryInvulnerability", &VehicleMethodSetTemporaryInvulnerability},
    {"SetDamageCoef", &VehicleMethodSetDamageCoef},
    {"FullyBreakVehicle", &VehicleMethodFullyBreakVehicle},
    {"IsFullBroken", &VehicleMethodIsFullBroken},
    {"GetBoostFuel", &VehicleMethodGetBoostFuel},
    {"GetBoostFuelMin", &VehicleMethodGetBoostFuelMin},
    {"GetBoostFuelMax", &VehicleMethodGetBoostFuelMax},
    {"IsBoostActive", &VehicleMethodIsBoostActive},
    {"IsBoostForbidden", &VehicleMethodIsBoostForbidden},
    {"IsBoostFuelEmpty", &VehicleMethodIsBoostFuelEmpty},
    {"SetBoostFuel", &VehicleMethodSetBoostFuel},
    {nullptr, nullptr},
};

} // namespace kyv::ai
