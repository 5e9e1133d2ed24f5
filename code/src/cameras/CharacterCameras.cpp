// The in-cabin and on-foot character cameras.
#include "cameras/GameCameras.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "cameras/OnFootCharacter.h"
#include "core/Cvar.h"
#include "core/Timer.h"
#include "physics/PhysicsVehicle.h"
#include "sound/SoundSystem.h"
#include "world/entity/BaseEntity.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/Vehicle.h"

namespace kyv {

// Places the in-cabin view on the default camera and the on-foot and death views on the character
// camera, then updates the sound listener. An update derives a wished pose from the cvars, eases
// towards it by rate times dt, and writes eye and target; the on-foot and death views first pull
// the eye in front of walls. TurnCharacterView changes just the view direction, which the next
// on-foot update turns into an eye and a target. The smoothed rotation, distance and field of view
// stay in GameCameras between frames.
Cvar g_cvarCamCabinInert("cam_cabinInert", "7", "Rate of the cabin rotation smoothing, 1/s", CVAR_SAVED, -FLT_MAX,
                         FLT_MAX);
Cvar g_cvarCamCabinSteerTerm("cam_cabinSteerTerm", "0.45", "Cabin camera turn per unit of steering", CVAR_SAVED,
                             -FLT_MAX, FLT_MAX);
// The name is looked up on every cabin update, so a change takes effect at once; a name without an
// entry leaves the camera where it was.
Cvar g_cvarCamCabinRelative(CVAR_STRING, "cam_cabinRelative", "fps9", "Relative camera entry of the cabin view",
                            CVAR_SAVED);
Cvar g_cvarCamCharVertOffs("cam_charVertOffs", "1.5", "Height of the character camera's pivot", CVAR_SAVED, 0.01f,
                           4.0f);
Cvar g_cvarCamCharHorOffs("cam_charHorOffs", "0.5", "Sideways offset of the character camera", CVAR_SAVED, 0.2f,
                          1.5f);
// UpdateCharacterCamera holds this at or below the eye's own sideways offset, whatever the two
// cvars say.
Cvar g_cvarCamCharMinHorOffs("cam_charMinHorOffs", "0.215", "Sideways offset of the character camera's pivot",
                             CVAR_SAVED, 0.1f, 1.0f);
Cvar g_cvarCamCharDist("cam_charDist", "3.0", "Distance of the character camera behind its pivot", CVAR_SAVED, 0.33f,
                       7.0f);
Cvar g_cvarCamCharDistInert("cam_charDistInert", "5.0", "Rate of the character camera's distance smoothing, 1/s",
                            CVAR_SAVED, 0.1f, 10.0f);
Cvar g_cvarCamCharMovingFovAdd("cam_charMovingFovAdd", "0.0", "Field of view added while the character moves",
                               CVAR_SAVED, -60.0f, 60.0f);
Cvar g_cvarCamCharFovInert("cam_charFovInert", "4.6", "Rate of the character camera's field of view smoothing, 1/s",
                           CVAR_SAVED, 0.1f, 10.0f);
// Adds to the moving and swarm-isolate terms when several states hold; the sum is clamped to
// 30..150 degrees before smoothing.
Cvar g_cvarCamCharAimFovAdd("cam_charAimFovAdd", "-45.0", "Field of view added while the character aims",
                            CVAR_SAVED, -60.0f, 60.0f);
Cvar g_cvarCamCharSwarmIsolateFovAdd("cam_charSwarmIsolateFovAdd", "-20.0",
                                     "Field of view added in the swarm-isolate state", CVAR_SAVED, -60.0f, 60.0f);
Cvar g_cvarCamCharDeathInert("cam_charDeathInert", "3.0", "Rate of the death camera's approach, 1/s", CVAR_SAVED,
                             0.1f, 10.0f);
// The limits of TurnCharacterView's elevation.
Cvar g_cvarCamCharVertAngUp("cam_charVertAngUp", "48.0", "Character camera's highest look up, degrees", CVAR_SAVED,
                            0.0f, 85.0f);
Cvar g_cvarCamCharVertAngDown("cam_charVertAngDown", "45.0", "Character camera's lowest look down, degrees",
                              CVAR_SAVED, 0.0f, 85.0f);
Cvar g_cvarCamCharAltMode("cam_charAltMode", "0", "Character camera's alternative mode", CVAR_NOSAVE, 0, 1);
Cvar g_cvarClBobCycle("cl_bobcycle", "0.8", "Head bob cycle length, seconds", CVAR_NOSAVE, -FLT_MAX, FLT_MAX);
Cvar g_cvarClBobUp("cl_bobup", "0.5", "Share of the head bob cycle spent rising", CVAR_NOSAVE, -FLT_MAX, FLT_MAX);
Cvar g_cvarClBob("cl_bob", "0.02", "Head bob per unit of horizontal speed", CVAR_NOSAVE, -FLT_MAX, FLT_MAX);
Cvar g_cvarClBobAngle("cl_bobangle", "7", "Head bob angle scale, degrees", CVAR_NOSAVE, -FLT_MAX, FLT_MAX);
// The on-foot character's settings, registered with the camera cvars.
Cvar g_cvarCharSkinWidth("char_skinWidth", "0.15", "On-foot character's collision skin width", CVAR_NOSAVE, -FLT_MAX,
                         FLT_MAX);
Cvar g_cvarGameRageOnKillTimeScale("game_rageOnKillTimeScale", "0.1", "Time scale of the rage after a kill",
                                   CVAR_SAVED, -FLT_MAX, FLT_MAX);
Cvar g_cvarGameRageOnKillTimeout("game_rageOnKillTimeout", "0.2", "Length of the rage after a kill", CVAR_SAVED,
                                 -FLT_MAX, FLT_MAX);
Cvar g_cvarGameTimeToHarvest("game_timeToHarvest", "0.7", "Seconds a harvest takes", CVAR_SAVED, -FLT_MAX, FLT_MAX);
Cvar g_cvarGameSlomoScaleRage("game_slomoScaleRage", "0.5", "Slow motion scale of the rage", CVAR_SAVED, -FLT_MAX,
                              FLT_MAX);

extern Cvar g_cvarCamFovInit;

namespace {

constexpr float kCharDegreesToRadians = kPi / 180.0f;
const Vec3 kCharWorldUp(0.0f, 1.0f, 0.0f);

float CharClamp01(float value) { return std::clamp(value, 0.0f, 1.0f); }

void CharSetListener(const Vec3& front, const Vec3& up, const Vec3& position, const Vec3& velocity) {
    if (SoundSystem* sound = SoundSystem::Get()) sound->SetListener(front, up, position, velocity);
}

bool CharCollideOnlyStatic() { return CvarIntOr("cam_collideOnlyStatic", 1) != 0; }

// The sphere radius that keeps the near plane's corners off the walls.
float CharCollisionRadius(const Camera& camera) {
    const float fov = std::max(camera.m_fov, camera.GetHorizontalFov());
    const float c = std::cos(fov * 0.5f);
    return camera.m_nearPlane / (2.0f * c * c);
}

// Sweeps from the pivot to the eye; on a hit the eye stops at the contact
// and steps back out by at most r along the pivot-to-eye direction.
Vec3 CharCollideEye(const Vec3& pivot, const Vec3& eye, float r, ai::BaseEntity* ignore) {
    Vec3 swept = eye;
    if (!GameCameras::SweepCamera(pivot, swept, r + 0.03f, CharCollideOnlyStatic(), ignore)) return eye;
    const Vec3 dir = (eye - pivot).GetNormalized();
    // The cap keeps the eye from passing the wished one: with r 0.15 and a sweep that stopped 0.1
    // short, the eye moves out 0.1 and lands exactly on the wish.
    const float removed = (eye - swept).Length();
    return swept + dir * std::min(r, removed);
}

} // namespace

void GameCameras::UpdateCabinCamera(float dt) {
    ai::GameLogic* logic = ai::GetGameLogic();
    if (logic == nullptr || !IsInitialised()) return;
    ai::BaseEntity* player = logic->GetPlayers().GetDefaultPlayerEntity(logic->GetLocalSlot());
    // With no player entity there is no cabin to sit in, so the mode falls back to the fly camera.
    // A player that is no vehicle, or has no cabin, keeps the mode and the last pose.
    if (player == nullptr) {
        g_cvarCamMode.SetInt(kCameraFly);
        return;
    }
    auto* vehicle = KyvCast<ai::Vehicle>(player);
    if (vehicle == nullptr || vehicle->GetCabin() == nullptr) return;
    const RelativeCameraEntry* entry =
        m_relativeCameras ? m_relativeCameras->Get(g_cvarCamCabinRelative.GetString()) : nullptr;
    if (entry == nullptr) return;

    const Quat rotation = vehicle->GetWorldRotation();
    const Vec3 position = vehicle->GetWorldPosition();
    const Vec3 forward = vehicle->GetDir();
    const Vec3 velocity = vehicle->GetLinearVelocity();
    // A one-shot request: the smoothed rotation snaps to the vehicle's, so the view doesn't swing
    // round from a rotation left over from earlier.
    if (m_cabinReset) {
        m_cabinRot = rotation;
        m_cabinReset = 0;
    }
    const PhysicsVehicle* physics = vehicle->GetPhysicsVehicle();
    const float steer = physics != nullptr ? physics->m_steer : 0.0f;
    // The view leans into the turn: a turn about the vehicle's own Y axis.
    const float half = -0.5f * g_cvarCamCabinSteerTerm.GetFloat() * steer;
    const Quat goal = Quat::Multiply(Quat(0.0f, std::sin(half), 0.0f, std::cos(half)), rotation);
    // At 7 per second and 60 frames a second this covers about 12% of the gap per frame. The clamp
    // makes a frame longer than 1/7 s land on the goal instead of overshooting it.
    m_cabinRot = Quat::Slerp(m_cabinRot, goal, CharClamp01(g_cvarCamCabinInert.GetFloat() * dt));

    Camera& camera = *m_defaultCamera;
    // Only the look-at point uses the smoothed rotation. The eye uses the vehicle's own, so it
    // stays fixed in the cabin while the view lags and leans. Both offsets are subtracted, so the
    // entry stores them pointing from the camera's points to the vehicle's origin.
    camera.m_target = position - m_cabinRot.RotateVector(entry->focus);
    camera.m_position = position - rotation.RotateVector(entry->dist);
    camera.m_changed = 1;
    camera.SetUp(rotation.RotateVector(kCharWorldUp));
    CharSetListener(forward, kCharWorldUp, camera.m_position, velocity);
}

void GameCameras::UpdateCharacterCamera(float dt) {
    OnFootCharacter* character = GetLocalCharacter();
    if (character == nullptr || dt <= 0.0f || !IsInitialised()) return;
    // The death view moves the same camera, so it starts from the last on-foot pose.
    if (character->IsDead()) {
        UpdateDeathCamera(dt);
        return;
    }
    Camera& camera = *m_characterCamera;

    // Offsets: the pivot sits m to the side, the eye s to the side and back
    // behind it, so that d stays the eye's distance from the shoulder line.
    const float d = g_cvarCamCharDist.GetFloat();
    // The limits keep 0.1 <= m <= s <= d - 0.1, so the root below stays real. Defaults give s 0.5,
    // m 0.215 and back = sqrt(9 - 0.285²), about 2.99; at the smallest distance of 0.33, s drops
    // to 0.23.
    const float s = std::min(std::max(g_cvarCamCharHorOffs.GetFloat(), 0.1f), d - 0.1f);
    const float m = std::min(std::max(g_cvarCamCharMinHorOffs.GetFloat(), 0.1f), s);
    const float back = std::sqrt(std::max(d * d - (s - m) * (s - m), 0.0f));

    float fovDegrees = g_cvarCamFovInit.GetFloat();
    if (character->IsMoving()) fovDegrees += g_cvarCamCharMovingFovAdd.GetFloat();
    if (character->IsAiming()) fovDegrees += g_cvarCamCharAimFovAdd.GetFloat();
    if (character->IsSwarmIsolate()) fovDegrees += g_cvarCamCharSwarmIsolateFovAdd.GetFloat();
    const float wantedFov = std::clamp(fovDegrees, 30.0f, 150.0f) * kCharDegreesToRadians;
    m_characterFov += (wantedFov - m_characterFov) * CharClamp01(g_cvarCamCharFovInert.GetFloat() * dt);
    // Must precede the collision sweep, whose radius is computed from the camera's field of view.
    camera.m_fov = CameraFovFromRadians(m_characterFov);

    const Vec3 v = m_characterViewDir;
    // The root is the cosine of the elevation, so the eye draws nearer as the view tilts: at 48
    // degrees up, 2.99 becomes about 2.0.
    const float wantedDistance = back * std::sqrt(std::max(1.0f - v.y * v.y, 0.0f));

    Vec3 anchor;
    if (!character->GetCameraBone(anchor)) anchor = character->GetPosition();
    // Horizontal and at right angles to the view, so tilting the view doesn't raise or lower the
    // shoulder offset.
    const Vec3 side = Vec3::MakeHorizontalDir(v.z, -v.x);
    const Vec3 raised = anchor + Vec3(0.0f, g_cvarCamCharVertOffs.GetFloat(), 0.0f);
    const Vec3 pivot = raised + side * m;
    const Vec3 wanted = raised + side * s - v * back;

    // A negative distance means none is held yet; the first update then takes the wished one
    // without easing.
    if (m_characterDistance < 0.0f) m_characterDistance = wantedDistance;
    const float distanceRate = g_cvarCamCharDistInert.GetFloat();
    if (distanceRate != 0.0f)
        m_characterDistance += (wantedDistance - m_characterDistance) * CharClamp01(distanceRate * dt);
    else
        m_characterDistance = wantedDistance;
    const Vec3 dir = (wanted - pivot).GetNormalized();
    Vec3 eye = pivot + dir * m_characterDistance;

    eye = CharCollideEye(pivot, eye, CharCollisionRadius(camera), character->GetEntity());
    const float reach = (eye - pivot).Length();
    // Keeping the distance after collision makes the eye come in at once at a wall but ease out
    // once it is clear: from 1.0 towards 2.99, the next frame at 60 Hz asks for about 1.17. The
    // floor of 0.1 keeps a blocked eye from reading as the negative "none held" value.
    m_characterDistance = std::max(reach, 0.1f);

    // At least 1 ahead of the eye, so the view direction stays defined even when a wall pushes the
    // eye onto the pivot.
    Vec3 target = eye + v * std::max(reach, 1.0f);
    Vec3 up = kCharWorldUp;
    Blend(up, dt, eye, target);
    camera.m_position = eye;
    camera.m_target = target;
    camera.m_changed = 1;
    camera.SetUp(up);

    const Vec3 velocity = character->GetVelocity();
    // The bob is a roll about the camera's own Z axis, applied after SetUp because setting the up
    // vector later would undo it. Vertical speed is left out, so falling doesn't add to it.
    camera.TurnLocal(Vec3(0.0f, 0.0f, 1.0f), HeadBobAngle(velocity.x, velocity.z));
    // The listener stands at the eye just placed.
    CharSetListener(v, kCharWorldUp, camera.m_position, velocity);
}

// Takes radians. The direction is split into heading and elevation, turned, and rebuilt at unit
// length, so errors don't build up over many calls. A non-finite angle is ignored, since it would
// stay in the stored direction.
void GameCameras::TurnCharacterView(float yaw, float pitch) {
    if (!std::isfinite(yaw) || !std::isfinite(pitch)) return;
    const Vec3 v = m_characterViewDir;
    const float horizontal = std::sqrt(v.x * v.x + v.z * v.z);
    // A zero, vertical or non-finite direction has no heading; the turn then starts from level
    // along -Z.
    const bool hasHeading = std::isfinite(horizontal) && horizontal > 1e-6f && std::isfinite(v.y);
    // Heading atan2(x, -z): growing turns the view to the right.
    const float heading = (hasHeading ? std::atan2(v.x, -v.z) : 0.0f) + yaw;
    const float elevation = hasHeading ? std::atan2(v.y, horizontal) : 0.0f;
    const float up = g_cvarCamCharVertAngUp.GetFloat() * kCharDegreesToRadians;
    const float down = g_cvarCamCharVertAngDown.GetFloat() * kCharDegreesToRadians;
    // Looking 40 degrees up and turning 20 more stops at 48. As both limits are at most 85
    // degrees, the direction keeps a horizontal part, which the next call's heading and the side
    // offset rely on.
    const float held = std::clamp(elevation + pitch, -down, up);
    const float flat = std::cos(held);
    m_characterViewDir = Vec3(std::sin(heading) * flat, std::sin(held), -std::cos(heading) * flat);
}

void GameCameras::UpdateDeathCamera(float dt) {
    OnFootCharacter* character = GetLocalCharacter();
    if (character == nullptr || !IsInitialised()) return;
    Camera& camera = *m_characterCamera;
    const Vec3 centre = character->GetBoxCentre();
    // Set without easing and without touching m_characterFov, so the on-foot view later resumes
    // from its own last smoothed value.
    camera.m_fov = CameraFovFromDegrees(g_cvarCamFovInit.GetFloat());

    // Taken from the camera's present place, so the camera keeps to its side of the body and only
    // moves to the right distance and height.
    const Vec3 toBody = Vec3::MakeHorizontalDir(centre.x - camera.m_position.x, centre.z - camera.m_position.z);
    const Vec3 wantedEye = centre - toBody * (g_cvarCamCharDist.GetFloat() + 0.001f) +
                           Vec3(0.0f, g_cvarCamCharVertOffs.GetFloat(), 0.0f);
    const Vec3 wantedTarget = centre + Vec3(0.0f, 0.5f, 0.0f);
    // At 3 per second and 60 Hz, each frame closes 5% of the remaining gap for both eye and
    // target.
    const float k = CharClamp01(g_cvarCamCharDeathInert.GetFloat() * dt);
    Vec3 eye = camera.m_position + (wantedEye - camera.m_position) * k;
    Vec3 target = camera.m_target + (wantedTarget - camera.m_target) * k;

    eye = CharCollideEye(target, eye, CharCollisionRadius(camera), character->GetEntity());
    // An eye pushed onto the target would leave no view direction.
    if (Vec3::IsNear(eye, target, 0.001f)) target += camera.GetDirection() * 0.5f;

    camera.m_position = eye;
    camera.m_target = target;
    camera.m_changed = 1;
    camera.SetUp(kCharWorldUp);
    // The listener stays at the body here, unlike the on-foot view, which puts it at the eye.
    CharSetListener(camera.GetDirection(), kCharWorldUp, centre, character->GetVelocity());
}

float HeadBobAngle(float vx, float vz) {
    const float cycle = g_cvarClBobCycle.GetFloat();
    // A cycle of no length has no phase.
    if (!(cycle > 0.0f) || !std::isfinite(cycle)) return 0.0f;
    const float time = GetGameTimer().GetGameTime();
    // The fraction of the current cycle gone by: at time 2.0 with a cycle of 0.8, two whole cycles
    // are taken off and 0.4 / 0.8 gives 0.5. The clamp absorbs rounding at the ends.
    float phase = (time - std::floor(time / cycle) * cycle) / cycle;
    phase = CharClamp01(phase);
    const float up = g_cvarClBobUp.GetFloat();
    // The rising share maps to 0..pi and the rest to pi..2 pi, so an uneven share stretches one
    // half of the sine and squeezes the other.
    const float angle = phase < up ? phase / up * kPi : kPi + kPi * (phase - up) / (1.0f - up);
    float bob = std::sqrt(vx * vx + vz * vz) * g_cvarClBob.GetFloat();
    // Swings between 1.0 and -0.4 times the speed term. A speed of 5 gives 0.1, so the roll runs
    // from 0.7 to -0.28 degrees at the default scale of 7. The limits apply before that scale.
    bob = std::clamp(bob * 0.3f + bob * std::sin(angle) * 0.7f, -7.0f, 4.0f);
    return bob * g_cvarClBobAngle.GetFloat() * kCharDegreesToRadians;
}

} // namespace kyv
