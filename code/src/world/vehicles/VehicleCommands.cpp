// The vehicle console commands.
#include "world/vehicles/VehicleCommands.h"

#include <cmath>

#include "core/ClassInfo.h"
#include "core/Console.h"
#include "core/EngineConsoleCommands.h"
#include "core/FixedString.h"
#include "core/ImpulseSystem.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/StringUtils.h"
#include "physics/PhysicsObject.h"
#include "render/Camera.h"
#include "render/ModelInstance.h"
#include "render/RenderModel.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/PlayerDriving.h"
#include "world/vehicles/Vehicle.h"
#include "world/vehicles/VehicleGround.h"

namespace kyv::ai {

namespace {

constexpr char kDefaultVehicleDef[] = "Vehicle_Default";
// The name a replaced vehicle takes while it goes, so that nothing finds it
// under the player's vehicle name any more.
constexpr char kReplacedVehicleName[] = "### mega cool unique name ###";
// The wheel record the skid test effect plays at.
constexpr int32_t kRearLeftWheel = 2;

// The control record the command applies to; null when none.
PlayerControl* CommandRecord(const CommandArgs& args) {
    GameLogic* logic = GetGameLogic();
    const int32_t slot = GetCommandPlayerSlot(args);
    if (logic == nullptr || slot < 0) return nullptr;
    return &logic->GetPlayers().GetControl(slot);
}

// A binding: sets the bits of `set` and clears those of `clear` in one byte
// of the command's control record.
void ChangeRecordBits(const CommandArgs& args, uint8_t PlayerControl::*field, uint8_t set, uint8_t clear) {
    if (PlayerControl* record = CommandRecord(args))
        record->*field = uint8_t((record->*field | set) & ~clear);
}

// The GPS target steps wrap in their byte, as the record holds them.
void StepGpsTarget(const CommandArgs& args, int32_t step) {
    if (PlayerControl* record = CommandRecord(args))
        record->m_cycleCount = int8_t(uint8_t(record->m_cycleCount + step));
}

constexpr uint8_t PlayerControl::*kDigital = &PlayerControl::m_digital;
constexpr uint8_t PlayerControl::*kExtra = &PlayerControl::m_extra;
constexpr uint8_t PlayerControl::*kActions = &PlayerControl::m_actions;

// The digital bits record which of two opposite keys came last.
void CmdThrottleFwdDown(const CommandArgs& a) {
    ChangeRecordBits(a, kDigital, kDriveForward | kDriveForwardLast, 0);
}
void CmdThrottleFwdUp(const CommandArgs& a) {
    ChangeRecordBits(a, kDigital, 0, kDriveForward);
}
void CmdThrottleBackDown(const CommandArgs& a) {
    ChangeRecordBits(a, kDigital, kDriveBack, kDriveForwardLast);
}
void CmdThrottleBackUp(const CommandArgs& a) {
    ChangeRecordBits(a, kDigital, 0, kDriveBack);
}
void CmdSteerLeftDown(const CommandArgs& a) {
    ChangeRecordBits(a, kDigital, kDriveLeft | kDriveLeftLast, 0);
}
void CmdSteerLeftUp(const CommandArgs& a) {
    ChangeRecordBits(a, kDigital, 0, kDriveLeft);
}
void CmdSteerRightDown(const CommandArgs& a) {
    ChangeRecordBits(a, kDigital, kDriveRight, kDriveLeftLast);
}
void CmdSteerRightUp(const CommandArgs& a) {
    ChangeRecordBits(a, kDigital, 0, kDriveRight);
}
void CmdHandBrakeDown(const CommandArgs& a) {
    ChangeRecordBits(a, kDigital, kDriveHandbrake, 0);
}
void CmdHandBrakeUp(const CommandArgs& a) {
    ChangeRecordBits(a, kDigital, 0, kDriveHandbrake);
}
void CmdHornDown(const CommandArgs& a) {
    ChangeRecordBits(a, kExtra, kDriveHorn, 0);
}
void CmdHornUp(const CommandArgs& a) {
    ChangeRecordBits(a, kExtra, 0, kDriveHorn);
}
void CmdBackCamDown(const CommandArgs& a) {
    ChangeRecordBits(a, kExtra, kDriveBackCam, 0);
}
void CmdBackCamUp(const CommandArgs& a) {
    ChangeRecordBits(a, kExtra, 0, kDriveBackCam);
}
void CmdBoostDown(const CommandArgs& a) {
    ChangeRecordBits(a, kExtra, kDriveBoost, 0);
}
void CmdBoostUp(const CommandArgs& a) {
    ChangeRecordBits(a, kExtra, 0, kDriveBoost);
}
void CmdVehicleAlign(const CommandArgs&) {}
void CmdVehRespawn(const CommandArgs& a) {
    ChangeRecordBits(a, kActions, kActionRespawnRacer, 0);
}
void CmdVehRepair(const CommandArgs& a) {
    ChangeRecordBits(a, kActions, kActionRespawnRequest, 0);
}
void CmdVehToggleLight(const CommandArgs& a) {
    ChangeRecordBits(a, kActions, kActionToggleLight, 0);
}
void CmdChangeGpsTarget(const CommandArgs& a) {
    StepGpsTarget(a, 1);
}
void CmdChangeGpsTargetBack(const CommandArgs& a) {
    StepGpsTarget(a, -1);
}

void CmdShowMapDown(const CommandArgs& args) {
    const GameLogic* logic = GetGameLogic();
    const int32_t slot = GetCommandPlayerSlot(args);
    if (logic != nullptr && slot >= 0) ToggleMaxiMap(true, slot, logic->IsSplitScreen());
}
void CmdShowMapUp(const CommandArgs& args) {
    const GameLogic* logic = GetGameLogic();
    const int32_t slot = GetCommandPlayerSlot(args);
    if (logic != nullptr && slot >= 0) ToggleMaxiMap(false, slot, logic->IsSplitScreen());
}

void CmdVehDrop(const CommandArgs& args) {
    DropPlayerVehicle(args.Count() >= 2 ? args[1] : nullptr);
}

// The developer commands' vehicle: the local player's entity when it is one.
Vehicle* DefaultPlayerVehicle() {
    const GameLogic* logic = GetGameLogic();
    if (logic == nullptr) return nullptr;
    return KyvCast<Vehicle>(logic->GetPlayers().GetDefaultPlayerEntity(logic->GetLocalSlot()));
}

// What changes the vehicle's look tells the renderer first.
void SendRenderSync() {
    if (Kernel* kernel = GetKernel())
        kernel->Send(Kernel::kAllSubscribers, KernelEvent{kRenderSyncEvent, 0, 0});
}

void CmdVehWash(const CommandArgs&) {
    Vehicle* vehicle = DefaultPlayerVehicle();
    if (vehicle == nullptr) return;
    vehicle->m_dustFactor = vehicle->m_mudFactor = vehicle->m_wetFactor = 1.0f;
    vehicle->m_dirtTime = vehicle->m_drenchTime = 10000.0f;
    vehicle->m_drenched = false;
}

// The look counter lives for the program's run; each use shows the next look.
int32_t g_lookCounter = 0;

void CmdVehBlur(const CommandArgs&) {
    Vehicle* vehicle = DefaultPlayerVehicle();
    if (vehicle == nullptr) return;
    g_lookCounter = (g_lookCounter + 1) % 3;
    vehicle->CycleLookPreset(g_lookCounter);
}

void CmdVehToggleSkin(const CommandArgs&) {
    Vehicle* vehicle = DefaultPlayerVehicle();
    if (vehicle == nullptr) return;
    SendRenderSync();
    const RenderModel* model = vehicle->GetModel();
    if (model == nullptr || model->skins == nullptr || model->skinCount == 0) return;
    // Without a chosen skin the first one comes next.
    const int32_t current = vehicle->m_modelInstance->GetSelectedSkin();
    const int32_t next = current < 0 ? 0 : (current + 1) % int32_t(model->skinCount);
    vehicle->SetSkin(model->skins[next].name.c_str());
}

// The grade counters of the body, engine and chassis upgrades. A grade that
// is refused stays in its counter, so the next use tries it again.
int32_t g_upgradeCounters[3] = {};

void ToggleUpgrade(const CommandArgs& args, int32_t upgradeSlot) {
    Vehicle* vehicle = DefaultPlayerVehicle();
    if (vehicle == nullptr) return;
    SendRenderSync();
    int32_t& counter = g_upgradeCounters[upgradeSlot];
    if (args.Count() >= 2 && args[1] != nullptr) counter = StrToInt(args[1]);
    if (vehicle->SetUpgradeGrade(upgradeSlot, counter)) counter = (counter + 1) % 6;
}
void CmdVehToggleBody(const CommandArgs& args) {
    ToggleUpgrade(args, 0);
}
void CmdVehToggleEngine(const CommandArgs& args) {
    ToggleUpgrade(args, 1);
}
void CmdVehToggleChassis(const CommandArgs& args) {
    ToggleUpgrade(args, 2);
}

// The skid test effect and the vehicle it rides on. Ids start again with
// each level, so the effect counts as the test's only while it is still a
// child of that vehicle: a stale id must not stop a level's own effect.
EntityId g_testSkidEffect;
EntityId g_testSkidVehicle;

void CmdTestSkidEffect(const CommandArgs& args) {
    auto* previous = KyvCast<EffectEntity>(EntityId::Get(g_testSkidEffect));
    if (previous != nullptr && !previous->IsRemoved() && previous->m_parent == g_testSkidVehicle) {
        // It goes once its particles are over, so that repeated tries leave
        // no idle effects on the vehicle.
        previous->SetKillAfterPlay();
        previous->Stop();
    }
    g_testSkidEffect = g_testSkidVehicle = kNoEntity;
    if (args.Count() < 2 || StrIsEmpty(args[1])) return;
    Vehicle* vehicle = DefaultPlayerVehicle();
    if (vehicle == nullptr || vehicle->m_wheels[kRearLeftWheel].physicsWheel == nullptr) return;
    const PathString effectName(args[1]);
    const Matrix4 frame = SkidEffectFrame(*vehicle);
    EffectEntity* effect = EffectEntity::Create();
    if (effect == nullptr) return;
    effect->SetEffect(effectName.c_str());
    effect->Start(false);
    // The frame is kept relative to the vehicle, so the effect rides with it.
    effect->m_hasLocalTransform = true;
    effect->m_localTransform = frame * vehicle->GetWorldTransform().InverseRigid();
    BaseEntity::BindChildToBone(0, effect, vehicle);
    g_testSkidEffect = effect->m_id;
    g_testSkidVehicle = vehicle->m_id;
}

void CompleteVehicleDef(const CommandArgs& args, CompletionList& list) {
    const EntityDefs* defs = GetEntityDefs();
    if (defs == nullptr) return;
    const char* command = args.Count() > 0 && args[0] ? args[0] : "veh_drop";
    for (uint32_t i = 0; i < defs->GetCount(); ++i) {
        const EntityDef* def = defs->GetAt(i);
        if (def->m_class != nullptr && StrEqual(def->m_class->m_name, "Vehicle"))
            list.Add("%s %s", command, def->GetName());
    }
}

bool IsDroppedVehicleDead(const BaseEntity& entity) {
    return (entity.m_flags & kEntityDead) != 0;
}

// The transform of a dropped vehicle before it is set down: at the current
// camera, facing along its view; at the origin, turned by atan2(0, -1),
// without a camera.
Matrix4 DropTransform() {
    const Camera* camera = GetCurrentCamera();
    const Vec3 direction = camera ? camera->GetDirection() : Vec3{0.0f, 0.0f, 1.0f};
    Matrix4 transform = Matrix4::RotationY(std::atan2(-direction.x, -direction.z));
    transform.SetTranslation(camera ? camera->m_position : Vec3{0.0f, 0.0f, 0.0f});
    return transform;
}

struct VehicleCommand {
    const char* name;
    CommandHandler handler;
};

const VehicleCommand kVehicleCommands[] = {
    {"+veh_throttleFwd", CmdThrottleFwdDown},
    {"-veh_throttleFwd", CmdThrottleFwdUp},
    {"+veh_throttleBack", CmdThrottleBackDown},
    {"-veh_throttleBack", CmdThrottleBackUp},
    {"+veh_steerLeft", CmdSteerLeftDown},
    {"-veh_steerLeft", CmdSteerLeftUp},
    {"+veh_steerRight", CmdSteerRightDown},
    {"-veh_steerRight", CmdSteerRightUp},
    {"+veh_handBrake", CmdHandBrakeDown},
    {"-veh_handBrake", CmdHandBrakeUp},
    {"+veh_horn", CmdHornDown},
    {"-veh_horn", CmdHornUp},
    {"+veh_backCam", CmdBackCamDown},
    {"-veh_backCam", CmdBackCamUp},
    {"+veh_boost", CmdBoostDown},
    {"-veh_boost", CmdBoostUp},
    {"+veh_align", CmdVehicleAlign},
    {"-veh_align", CmdVehicleAlign},
    {"veh_respawn", CmdVehRespawn},
    {"veh_repair", CmdVehRepair},
    {"veh_toggleLight", CmdVehToggleLight},
    {"changeGpsTarget", CmdChangeGpsTarget},
    {"changeGpsTargetBack", CmdChangeGpsTargetBack},
    {"+showMap", CmdShowMapDown},
    {"-showMap", CmdShowMapUp},
    {"veh_drop", CmdVehDrop},
    {"veh_wash", CmdVehWash},
    {"veh_blur", CmdVehBlur},
    {"veh_toggleSkin", CmdVehToggleSkin},
    {"veh_toggleBody", CmdVehToggleBody},
    {"veh_toggleEngine", CmdVehToggleEngine},
    {"veh_toggleChassis", CmdVehToggleChassis},
    {"testSkidEffect", CmdTestSkidEffect},
};

} // namespace

int32_t ChooseCommandPlayerSlot(const CommandArgs& args, bool splitScreen, int32_t localSlot,
                                const PlayerSlots& players, int32_t firstPad, int32_t secondPad) {
    const bool hasArgument = args.Count() >= 2 && args[1] != nullptr;
    const bool second = hasArgument && StrEqual(args[1], "1");
    if (!splitScreen) {
        if (second || localSlot < 0 || localSlot >= PlayerSlots::kControlCount) return -1;
        return localSlot;
    }
    if (!hasArgument) {
        if (players.GetControl(0).m_controlMode != kControlPadOnly) return 0;
        return players.GetControl(1).m_controlMode != kControlPadOnly ? 1 : -1;
    }
    const int32_t pad = second ? secondPad : firstPad;
    if (pad < 0) return -1;
    if (pad == players.GetControl(0).m_pad) return 0;
    if (pad == players.GetControl(1).m_pad) return 1;
    return -1;
}

int32_t GetCommandPlayerSlot(const CommandArgs& args) {
    const GameLogic* logic = GetGameLogic();
    if (logic == nullptr) return -1;
    const ImpulseSystem* input = ImpulseSystem::Get();
    return ChooseCommandPlayerSlot(args, logic->IsSplitScreen(), logic->GetLocalSlot(), logic->GetPlayers(),
                                   input ? input->GetPrimaryPad() : -1,
                                   input ? input->GetSecondaryPad() : -1);
}

void ToggleMaxiMap(bool show, int32_t slot, bool splitScreen) {
    ScriptServer& server = GetScriptServer();
    if (!server.IsStarted()) return;
    ScriptDict ui;
    if (!server.GetGlobals().GetTable("UI", ui)) return;
    if (!ui.BeginFieldCall(show ? "ShowMaxiMap" : "HideMaxiMap")) return;
    ui.PushArgInt(splitScreen ? slot : 0);
    ui.EndCall();
}

Matrix4 SkidEffectFrame(Vehicle& vehicle) {
    const WheelRecord& wheel = vehicle.m_wheels[kRearLeftWheel];
    const Vec3 up = wheel.contactNormal;
    Vec3 side = Cross(up, -vehicle.GetDir());
    side.Normalize();
    Vec3 forward = Cross(side, up);
    forward.Normalize();
    Matrix4 frame = Matrix4::FromAxes(side, up, forward);
    frame.SetTranslation(wheel.contactPoint);
    return frame;
}

void DropPlayerVehicle(const char* requested) {
    GameLogic* logic = GetGameLogic();
    if (logic == nullptr) return;
    if (logic->IsMultiplayer()) {
        KYV_LOG_ERROR("veh_drop forbiden in multiplayer");
        return;
    }
    PlayerSlot& slot = logic->GetPlayers().GetSlot(0);
    Vehicle* current = KyvCast<Vehicle>(EntityId::Get(slot.m_entity));
    const char* currentDef = current && current->m_def ? current->m_def->GetName() : nullptr;
    // Copied: the current vehicle and its name may go below.
    FixedString<EntityDef::kMaxNameLength> defName;
    if (!StrIsEmpty(requested))
        defName.Assign(requested);
    else
        defName.Assign(currentDef ? currentDef : kDefaultVehicleDef);

    Vehicle* vehicle = current;
    if (current == nullptr || currentDef == nullptr || !StrEqual(currentDef, defName.c_str()) ||
        IsDroppedVehicleDead(*current)) {
        if (Kernel* kernel = GetKernel())
            kernel->Send(Kernel::kAllSubscribers, KernelEvent{kRenderSyncEvent, 0, 0});
        vehicle = SpawnVehicleByDefName(defName.c_str());
        if (vehicle == nullptr) {
            KYV_LOG_ERROR("Can't create player vehicle: invalid def %s", defName.c_str());
            return;
        }
        // Without a body it still takes the player's place.
        if (!vehicle->InitPhysics())
            KYV_LOG_ERROR("Can't create physics for entity def '%s'", defName.c_str());
        // Renamed through the container, whose name index the scripts'
        // lookups use: the player's name moves to the new vehicle.
        EntityContainer* container = GetEntityContainer();
        if (current != nullptr) {
            if (container != nullptr) container->SetEntityName(current->m_id, kReplacedVehicleName);
            current->Remove();
        }
        slot.m_entity = vehicle->m_id;
        slot.m_kind = kSlotRacing;
        vehicle->SetSkinIndex(0);
        vehicle->m_playerControlled = true;
        vehicle->m_aiEnabled = false;
        vehicle->m_held = false;
        if (container != nullptr) container->SetEntityName(vehicle->m_id, kPlayerVehicleName);
    }

    const Matrix4 candidate = DropTransform();
    Matrix4 grounded;
    vehicle->SetTransform(ComputeGroundTransform(grounded, candidate, *vehicle) ? grounded : candidate);
    vehicle->SetLinearVelocity(Vec3{0.0f, 0.0f, 0.0f});
    vehicle->SetAngularVelocity(Vec3{0.0f, 0.0f, 0.0f});
    if (vehicle->m_physicsObject != nullptr) vehicle->m_physicsObject->Activate();
}

void ResetVehicleCommandState() {
    g_lookCounter = 0;
    for (int32_t& counter : g_upgradeCounters) counter = 0;
    g_testSkidEffect = g_testSkidVehicle = kNoEntity;
}

void RegisterVehicleConsoleCommands() {
    for (const VehicleCommand& command : kVehicleCommands)
        if (!FindCommand(command.name)) RegisterCommand(command.name, command.handler);
    if (ConsoleCommand* drop = FindCommand("veh_drop")) drop->m_completion = CompleteVehicleDef;
}

} // namespace kyv::ai
