// The on-foot controls: the pl_* console commands, the release of every
// held control, the use action, the camera direction handed to the player
// each frame and the pad's sticks and triggers.
#include "creatures/player/PlayerControls.h"

#include <cmath>

#include "cameras/GameCameras.h"
#include "core/ConsoleCommand.h"
#include "core/ImpulseManager.h"
#include "creatures/creatures/Cocoon.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/player/PlayerCharacter.h"
#include "creatures/player/TurretControl.h"
#include "creatures/props/Items.h"
#include "creatures/weapons/MeleeWeapon.h"
#include "creatures/weapons/WeaponBase.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsOverlap.h"
#include "render/ModelInstance.h"

namespace kyv::game {

namespace {

// The use search looks at the bodies of every kind and group but the
// level's static geometry.
constexpr uint32_t kControlsUseQueryKinds = 3u;
constexpr uint32_t kControlsUseQueryMask = ~((1u << kPhysicsGroupStatic) | (1u << kPhysicsGroupStatic2));
constexpr float kControlsDegreesToRadians = 0.017453292f;
// Turning on the spot: m_rotDir's values and the body's turn rate
// (degrees a second).
constexpr int32_t kControlsTurnLeft = 1;
constexpr int32_t kControlsTurnRight = 2;
constexpr float kControlsTurnOnSpotRate = 180.0f;
// A view direction shorter than this has no direction.
constexpr float kControlsMinDirection = 1e-6f;
// The pad: the sticks' dead zone and full deflection, the triggers' press
// threshold, the right stick's turn at full deflection (radians a second).
constexpr int32_t kControlsPadDeadZone = 7849;
constexpr float kControlsPadFullStick = 32767.0f;
constexpr int32_t kControlsPadTriggerPress = 64;
constexpr float kControlsPadTurnSpeed = 2.5f;

// The turret the player holds, as far as the player may drive it.
TurretControl* ControlsTurret(PlayerCharacter& player) {
    return dynamic_cast<TurretControl*>(player.GetTurret());
}

// The current player when the pressed side of a control may act on it:
// alive, with the bindings in the on-foot control mode (or, on a turret, in
// the turret view's mode).
PlayerCharacter* ControlsActivePlayer() {
    PlayerCharacter* player = PlayerCharacter::GetCurrent();
    if (player == nullptr || player->IsRemoved() || player->IsDead()) return nullptr;
    const ImpulseManager* bindings = ImpulseManager::Get();
    if (bindings == nullptr) return nullptr;
    const uint32_t mode = bindings->GetControlMode();
    if (mode == kPlayerControlMode) return player;
    if (mode == kPlayerTurretControlMode && ControlsTurret(*player) != nullptr) return player;
    return nullptr;
}

// The current player for a release: any mode, dead or alive.
PlayerCharacter* ControlsAnyPlayer() {
    PlayerCharacter* player = PlayerCharacter::GetCurrent();
    return player != nullptr && !player->IsRemoved() ? player : nullptr;
}

void ControlsMove(int32_t id, bool held) {
    PlayerCharacter* player = held ? ControlsActivePlayer() : ControlsAnyPlayer();
    if (player != nullptr) player->m_moveInput.SetControl(id, held);
}

// On a turret the trigger is the turret's; the player's own weapon stays
// quiet.
void ControlsFire(bool on) {
    PlayerCharacter* player = on ? ControlsActivePlayer() : ControlsAnyPlayer();
    if (player == nullptr) return;
    if (TurretControl* turret = ControlsTurret(*player)) {
        turret->SetTrigger(on);
        if (on) return;
    }
    player->SetWantFire(on);
}

// Aiming starts or ends; each change restarts the weapon's lowering timer.
void ControlsAim(bool on) {
    if (!on) {
        if (PlayerCharacter* player = ControlsAnyPlayer()) player->StopAiming();
        return;
    }
    PlayerCharacter* player = ControlsActivePlayer();
    if (player == nullptr || player->m_wantAim) return;
    player->m_wantAim = true;
    player->RestartWeaponLowerTimer();
}

void ControlsBlock(bool on) {
    PlayerCharacter* player = on ? ControlsActivePlayer() : ControlsAnyPlayer();
    if (player != nullptr) player->SetBlockRequest(on);
}

// A grenade is thrown (or rolled); a hand grenade only while one is left.
void ControlsGrenade(bool roll) {
    PlayerCharacter* player = ControlsActivePlayer();
    if (player == nullptr) return;
    if (!roll && player->m_grenadeCount <= 0) return;
    player->m_rollGrenade = roll;
    player->m_wantThrowGrenade = true;
}

// Melee (0) and the firearm (1) by turns; a refused selection changes
// nothing.
void ControlsNextWeapon() {
    PlayerCharacter* player = ControlsActivePlayer();
    if (player == nullptr || player->m_isHarvesting || player->m_fatalityMode) return;
    player->SelectWeapon(player->m_curWeaponIdx == 0 ? 1 : 0, true);
}

void CmdForwardDown(const CommandArgs&) {
    ControlsMove(kPlayerControlForward, true);
}
void CmdForwardUp(const CommandArgs&) {
    ControlsMove(kPlayerControlForward, false);
}
void CmdBackDown(const CommandArgs&) {
    ControlsMove(kPlayerControlBack, true);
}
void CmdBackUp(const CommandArgs&) {
    ControlsMove(kPlayerControlBack, false);
}
void CmdLeftDown(const CommandArgs&) {
    ControlsMove(kPlayerControlLeft, true);
}
void CmdLeftUp(const CommandArgs&) {
    ControlsMove(kPlayerControlLeft, false);
}
void CmdRightDown(const CommandArgs&) {
    ControlsMove(kPlayerControlRight, true);
}
void CmdRightUp(const CommandArgs&) {
    ControlsMove(kPlayerControlRight, false);
}
void CmdJumpDown(const CommandArgs&) {
    if (PlayerCharacter* player = ControlsActivePlayer()) player->m_wantJump = true;
}
void CmdNothing(const CommandArgs&) {}
void CmdFireDown(const CommandArgs&) {
    ControlsFire(true);
}
void CmdFireUp(const CommandArgs&) {
    ControlsFire(false);
}
void CmdAimDown(const CommandArgs&) {
    ControlsAim(true);
}
void CmdAimUp(const CommandArgs&) {
    ControlsAim(false);
}
// On a turret the use key lets go of it.
void CmdUseDown(const CommandArgs&) {
    PlayerCharacter* player = ControlsActivePlayer();
    if (player == nullptr) return;
    if (ControlsTurret(*player) != nullptr)
        player->LeaveTurret();
    else
        UsePlayerTarget(*player);
}
void CmdBlockDown(const CommandArgs&) {
    ControlsBlock(true);
}
void CmdBlockUp(const CommandArgs&) {
    ControlsBlock(false);
}
void CmdGrenade(const CommandArgs&) {
    ControlsGrenade(false);
}
void CmdRollGrenade(const CommandArgs&) {
    ControlsGrenade(true);
}
void CmdNextWeapon(const CommandArgs&) {
    ControlsNextWeapon();
}
void CmdAlienView(const CommandArgs&) {
    if (PlayerCharacter* player = ControlsActivePlayer()) player->SetAlienView(!player->m_alienView);
}
void CmdRage(const CommandArgs&) {
    PlayerCharacter* player = ControlsActivePlayer();
    if (player == nullptr) return;
    if (player->rageMode)
        player->StopRageMode();
    else
        player->StartRageMode();
}
void CmdSwarmIsolate(const CommandArgs&) {
    if (PlayerCharacter* player = ControlsActivePlayer()) player->StartSwarmIsolate();
}

struct ControlsCommand {
    const char* name;
    CommandHandler handler;
};

constexpr ControlsCommand kControlsCommands[] = {
    {"+pl_forward", CmdForwardDown},
    {"-pl_forward", CmdForwardUp},
    {"+pl_back", CmdBackDown},
    {"-pl_back", CmdBackUp},
    {"+pl_left", CmdLeftDown},
    {"-pl_left", CmdLeftUp},
    {"+pl_right", CmdRightDown},
    {"-pl_right", CmdRightUp},
    {"+pl_jump", CmdJumpDown},
    {"-pl_jump", CmdNothing},
    {"+pl_fire", CmdFireDown},
    {"-pl_fire", CmdFireUp},
    {"+pl_aim", CmdAimDown},
    {"-pl_aim", CmdAimUp},
    {"+pl_use", CmdUseDown},
    {"-pl_use", CmdNothing},
    {"+pl_block", CmdBlockDown},
    {"-pl_block", CmdBlockUp},
    {"pl_grenade", CmdGrenade},
    {"pl_rollGrenade", CmdRollGrenade},
    {"pl_nextWeapon", CmdNextWeapon},
    {"pl_alienView", CmdAlienView},
    {"pl_rage", CmdRage},
    {"pl_swarmIsolate", CmdSwarmIsolate},
};

// A pad control changed between the last state and this one.
void ControlsPadEdge(bool before, bool now, int32_t moveId, void (*button)(bool)) {
    if (before == now) return;
    if (moveId != 0)
        ControlsMove(moveId, now);
    else
        button(now);
}

// The stick's deflection past the dead zone, -1..1.
float ControlsPadAxis(int32_t value) {
    if (value > kControlsPadDeadZone)
        return float(value - kControlsPadDeadZone) / (kControlsPadFullStick - kControlsPadDeadZone);
    if (value < -kControlsPadDeadZone)
        return float(value + kControlsPadDeadZone) / (kControlsPadFullStick - kControlsPadDeadZone);
    return 0.0f;
}

} // namespace

void RegisterPlayerControlCommands() {
    for (const ControlsCommand& command : kControlsCommands) {
        if (FindCommand(command.name) == nullptr) RegisterCommand(command.name, command.handler);
    }
}

void ReleasePlayerControls() {
    PlayerCharacter* player = ControlsAnyPlayer();
    if (player == nullptr) return;
    player->m_moveInput.Clear();
    player->SetWantFire(false);
    if (TurretControl* turret = ControlsTurret(*player)) turret->SetTrigger(false);
    player->StopAiming();
    player->SetBlockRequest(false);
}

bool UsePlayerTarget(PlayerCharacter& player) {
    if (player.IsDead() || player.m_isHarvesting || player.m_fatalityMode || player.GetTurret() != nullptr)
        return false;
    ai::BaseEntity* target = ai::EntityId::Get(player.m_wouldBeUsedEntity);
    if (target == nullptr || target->IsRemoved()) return false;
    switch (target->GetUseableType()) {
    case 1:
        player.m_newRangedWeapon = target;
        player.m_isPickingUpRanged = true;
        return true;
    case MeleeWeaponBase::kUseableMelee:
        player.m_newMeleeWeapon = target;
        player.m_isPickingUpMelee = true;
        return true;
    case BaseMonster::kUseableDead:
        if (!player.IsAbilityAllowed(kAbilityHarvest)) return false;
        if (Cocoon::Cast(target) != nullptr)
            player.m_harvestCocoon = target->m_id;
        else if (BaseMonster::Cast(target) != nullptr)
            player.m_harvestCorpse = target->m_id;
        else
            return false;
        player.m_wantHarvest = true;
        return true;
    default:
        if (!target->Use(&player, &player, 0)) return false;
        player.m_using = true;
        player.m_usingEntity = target->m_id;
        return true;
    }
}

ai::EntityId PlayerCharacter::FindUseTarget() {
    const float length = m_cameraDir.Length();
    if (!std::isfinite(length) || length < kControlsMinDirection) return ai::EntityId();
    const Vec3 view = m_cameraDir * (1.0f / length);
    const Vec3 chest = GetWorldPosition() + Vec3(0.0f, kUseChestHeight, 0.0f);
    OverlapResultList found;
    PhysicsShared_OverlapSphere(found, chest, kUseReach, kControlsUseQueryKinds, kControlsUseQueryMask);
    const float coneCos = std::cos(kUseConeDegrees * kControlsDegreesToRadians);
    ai::BaseEntity* best = nullptr;
    float bestCos = -2.0f;
    for (uint32_t i = 0; i < found.m_count; ++i) {
        auto* entity = found.m_objects[i] != nullptr
                           ? static_cast<ai::BaseEntity*>(found.m_objects[i]->m_owner)
                           : nullptr;
        if (entity == nullptr || entity == this || entity == best || entity->IsRemoved() ||
            (entity->m_flags & ai::kEntityUsable) == 0)
            continue;
        // The body's box reached the sphere; the entity's centre must too.
        const Vec3 offset = entity->GetCenter() - chest;
        const float distance = offset.Length();
        if (!(distance <= kUseReach)) continue;
        // A centre on the chest lies in every direction: straight ahead.
        const float cosine = distance > kControlsMinDirection ? Dot(offset, view) / distance : 1.0f;
        if (cosine < coneCos || cosine <= bestCos) continue;
        best = entity;
        bestCos = cosine;
    }
    return best != nullptr ? best->m_id : ai::EntityId();
}

void PlayerCharacter::SetUseHighlight(ai::BaseEntity* entity, bool on) {
    if (entity == nullptr || entity->IsRemoved()) return;
    if (ItemBase* item = ItemBase::Cast(entity)) {
        item->SetUseHighlight(on ? 1 : 0);
    } else if (Cocoon* cocoon = Cocoon::Cast(entity)) {
        cocoon->SetHighlight(on ? 2 : 0);
    } else if (WeaponBase::Cast(entity) != nullptr || MeleeWeaponBase::Cast(entity) != nullptr) {
        if (entity->m_modelInstance != nullptr) entity->m_modelInstance->SetHighlighted(on);
    }
}

void UpdatePlayerControls(const Vec3& viewDir) {
    PlayerCharacter* player = ControlsAnyPlayer();
    if (player == nullptr) return;
    const float length = viewDir.Length();
    if (!std::isfinite(length) || length < kControlsMinDirection) return;
    const Vec3 direction = viewDir * (1.0f / length);
    const bool horizontal = std::fabs(direction.x) + std::fabs(direction.z) > kControlsMinDirection;
    const bool hadHorizontal =
        std::fabs(player->m_cameraDir.x) + std::fabs(player->m_cameraDir.z) > kControlsMinDirection;
    player->m_cameraDeltaYaw = horizontal && hadHorizontal
                                   ? BaseCharacter::WrapYaw(BaseCharacter::YawOf(direction) -
                                                            BaseCharacter::YawOf(player->m_cameraDir))
                                   : 0.0f;
    player->m_cameraDir = direction;
    if (!horizontal || player->IsDead() || player->GetTurret() != nullptr) return;
    const Vec3 flat = Vec3::MakeHorizontalDir(direction.x, direction.z);
    const bool free = player->m_jumpStage == 0 && !player->m_isHarvesting && !player->m_fatalityMode &&
                      !player->m_isCastedAway && !player->m_doSwarmIsolate;
    if (!free) {
        player->m_rotDir = 0;
    } else if (player->m_moveInput.HasInput()) {
        // Running, the body faces the view and the legs take the controls'
        // angle (MoveYaw).
        player->m_rotDir = 0;
        player->FaceDirection(flat);
    } else {
        // Standing, the upper body aims where the view looks; a view
        // farther off than the start angle turns the body on the spot
        // until it is within the stop angle.
        const float off = player->ComputeTurn(flat);
        if (player->m_rotDir == 0 && std::fabs(off) > player->m_startRotationAngle)
            player->m_rotDir = off < 0.0f ? kControlsTurnLeft : kControlsTurnRight;
        if (player->m_rotDir != 0) {
            player->TurnTowardsAtRate(flat, kControlsTurnOnSpotRate);
            if (std::fabs(player->ComputeTurn(flat)) <= player->m_stopRotationAngle) player->m_rotDir = 0;
        }
    }
    player->m_desiredAimYaw = player->ComputeTurn(direction);
}

void ApplyPlayerPad(const PlayerPadState& pad, PlayerPadState& last, float delta, float& yaw, float& pitch) {
    yaw = 0.0f;
    pitch = 0.0f;
    ControlsPadEdge(last.leftY > kControlsPadDeadZone, pad.leftY > kControlsPadDeadZone,
                    kPlayerControlForward, nullptr);
    ControlsPadEdge(last.leftY < -kControlsPadDeadZone, pad.leftY < -kControlsPadDeadZone, kPlayerControlBack,
                    nullptr);
    ControlsPadEdge(last.leftX < -kControlsPadDeadZone, pad.leftX < -kControlsPadDeadZone, kPlayerControlLeft,
                    nullptr);
    ControlsPadEdge(last.leftX > kControlsPadDeadZone, pad.leftX > kControlsPadDeadZone, kPlayerControlRight,
                    nullptr);
    ControlsPadEdge(last.rightTrigger >= kControlsPadTriggerPress,
                    pad.rightTrigger >= kControlsPadTriggerPress, 0, ControlsFire);
    ControlsPadEdge(last.leftTrigger >= kControlsPadTriggerPress, pad.leftTrigger >= kControlsPadTriggerPress,
                    0, ControlsAim);
    last = pad;
    if (!(delta > 0.0f) || !std::isfinite(delta)) return;
    yaw = ControlsPadAxis(pad.rightX) * kControlsPadTurnSpeed * delta;
    pitch = ControlsPadAxis(pad.rightY) * kControlsPadTurnSpeed * delta;
    // On a turret the stick turns the turret, not the view.
    if (TurnPlayerTurret(yaw, pitch)) {
        yaw = 0.0f;
        pitch = 0.0f;
    }
}

bool IsPlayerOnTurret() {
    PlayerCharacter* player = ControlsAnyPlayer();
    return player != nullptr && !player->IsDead() && ControlsTurret(*player) != nullptr;
}

bool TurnPlayerTurret(float yaw, float pitch) {
    PlayerCharacter* player = ControlsAnyPlayer();
    if (player == nullptr || player->IsDead()) return false;
    TurretControl* turret = ControlsTurret(*player);
    if (turret == nullptr) return false;
    turret->TurnAim(yaw, pitch);
    return true;
}

bool UpdatePlayerTurretView() {
    PlayerCharacter* player = ControlsAnyPlayer();
    TurretControl* turret = player != nullptr ? ControlsTurret(*player) : nullptr;
    Camera* camera = GetMainGameCamera();
    Vec3 position;
    Vec3 forward;
    if (turret == nullptr || camera == nullptr || !turret->GetAimView(position, forward)) return false;
    camera->m_position = position;
    camera->m_target = position + forward;
    camera->SetUp(Vec3(0.0f, 1.0f, 0.0f));
    camera->m_changed = 1;
    return true;
}

} // namespace kyv::game
