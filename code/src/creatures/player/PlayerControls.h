#pragma once
// The on-foot controls: the console commands that the key bindings of
// control mode 16 run (+pl_forward ... pl_swarmIsolate), the pad's sticks
// and triggers, and the frame step that hands the character camera's view
// direction to the current player. The commands act only on a current
// player that is alive, and only while the bindings' control mode is 16;
// the releases ("-" commands) act in every mode, so a key let go after the
// mode changed still lets go of its control. Main thread only.
#include <cstdint>

#include "core/Math.h"

namespace kyv::game {

class PlayerCharacter;

// The bindings' control mode of the on-foot character camera.
constexpr uint32_t kPlayerControlMode = 16;
// The bindings' control mode of the turret view (camera mode 8): the
// pressed side of the controls acts there too while the player holds a
// turret.
constexpr uint32_t kPlayerTurretControlMode = 64;

// The movement control ids of PlayerMoveInput that the keys feed. The
// sides follow the run's MoveYaw blend: -90 runs to the player's left.
constexpr int32_t kPlayerControlForward = 1;
constexpr int32_t kPlayerControlBack = 2;
constexpr int32_t kPlayerControlLeft = 3;
constexpr int32_t kPlayerControlRight = 4;

// Registers the pl_* commands; a second call registers nothing.
void RegisterPlayerControlCommands();

// Lets go of every held control of the current player: the four movement
// controls, fire (a held turret's trigger too), aim and block (the
// application calls it when the control mode leaves 16 or 64). Nothing
// without a current player.
void ReleasePlayerControls();

// The use action of +pl_use on the player's use target: a firearm or a
// melee weapon is picked up, a corpse or a cocoon harvested (when the
// harvest is allowed), anything else used. False when nothing happened
// (no target, dead, harvesting, in a fatality, on a turret, refused).
bool UsePlayerTarget(PlayerCharacter& player);

// Once a frame, after the cameras' update and before the world's: the
// current player's m_cameraDir takes the view direction (normalised; a
// direction without length or not finite changes nothing), m_cameraDeltaYaw
// its yaw change in degrees and m_desiredAimYaw its yaw off the body
// (positive to the right). On the ground (not harvesting, in a fatality,
// thrown or isolating): while a movement control is held the body faces the
// view's horizontal direction; standing, a view more than
// m_startRotationAngle off turns the body on the spot (m_rotDir 1 left, 2
// right) at 180 degrees a second until it is within m_stopRotationAngle.
void UpdatePlayerControls(const Vec3& viewDir);

// The pad in control mode 16, values as the pad reads them (sticks
// -32768..32767, up and right positive; triggers 0..255).
struct PlayerPadState {
    int32_t leftX = 0;
    int32_t leftY = 0;
    int32_t rightX = 0;
    int32_t rightY = 0;
    int32_t leftTrigger = 0;
    int32_t rightTrigger = 0;
};

// The pad's controls: the left stick past its dead zone holds the movement
// controls of its direction, the right trigger fires, the left one aims
// (each on its own press and release, so the keys keep theirs); answers
// through yaw and pitch the right stick's turn of the view for the frame
// (radians, positive right and up). last is kept by the caller between
// frames: the state of the previous call, which this call replaces.
// On a turret the right stick turns the turret instead (yaw and pitch
// answer 0).
void ApplyPlayerPad(const PlayerPadState& pad, PlayerPadState& last, float delta, float& yaw, float& pitch);

// The turret driving. While the current player (alive) holds a turret,
// +pl_fire and -pl_fire hold and release the turret's trigger, +pl_use lets
// go of the turret (PlayerCharacter::LeaveTurret), and these turn and show
// it. True when the current player holds a turret.
bool IsPlayerOnTurret();
// Turns the held turret's aim by yaw (radians, positive right) and pitch
// (radians, positive up) within its limits; false, nothing turned, without
// a held turret.
bool TurnPlayerTurret(float yaw, float pitch);
// The turret view of camera mode 8 (whose camera stays where it is put):
// the main game camera at the held turret's aim bone looking along it.
// False, the camera untouched, without a held turret, an aim bone or a
// main camera.
bool UpdatePlayerTurretView();

} // namespace kyv::game
