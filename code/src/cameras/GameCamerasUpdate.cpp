// The camera manager's frame update, the collision helpers and blending.
#include "cameras/GameCameras.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "cameras/CameraEntity.h"
#include "cameras/OnFootCharacter.h"
#include "core/Cvar.h"
#include "core/Timer.h"
#include "physics/GameDebugShapes.h"
#include "physics/PhysicsOverlap.h"
#include "physics/PhysicsPicker.h"
#include "physics/PhysicsSweeps.h"
#include "physics/PhysicsTraces.h"
#include "scene/Scene.h"
#include "sound/SoundSystem.h"
#include "world/entity/BaseEntity.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/PlayerDriving.h"

namespace kyv {

namespace {

Cvar g_cvarCamNearPlane("cam_nearPlane", "1.0f", "Near plane of the game cameras", 0, -FLT_MAX, FLT_MAX);
Cvar g_cvarCamFarPlane("cam_farPlane", "1500.0f", "Far plane of the game cameras", 0, -FLT_MAX, FLT_MAX);
// The declared range ends at 170 degrees, so the half angle stays at 85 or below, short of the 90
// degrees where the tangent in CameraFovFromRadians has no finite value.
Cvar g_cvarCamFpsFovInit("cam_fpsFovInit", "90", "Field of view of the free cameras, degrees", CVAR_SAVED, 20.0f,
                         170.0f);
Cvar g_cvarCamSpeed("cam_speed", "10", "Fly speed of the free camera, units per second", 0, -FLT_MAX, FLT_MAX);
Cvar g_cvarCamFastScale("cam_fastScale", "10", "Highest speed factor of the fast fly keys", CVAR_SAVED, -FLT_MAX,
                        FLT_MAX);
Cvar g_cvarCamCollide("cam_collide", "1", "Collision of the angle, animated, chase and character cameras",
                      CVAR_NOSAVE, 0, 1);
Cvar g_cvarCamCollideOnlyStatic("cam_collideOnlyStatic", "1", "Camera collision against static geometry only",
                                CVAR_NOSAVE, 0, 1);
Cvar g_cvarCamBlendTime("cam_blendTime", "0.5", "Camera blend duration, seconds (0 or less: no blending)",
                        CVAR_SAVED, -FLT_MAX, FLT_MAX);
Cvar g_cvarClDebugCameraBlend("cl_debugCameraBlend", "0", "Draws the camera blend's wanted and blended points",
                              CVAR_NOSAVE, 0, 1);
Cvar g_cvarMouseSensitivity("mouse_sensitivity", "0.005", "Radians (or units) per mouse count", CVAR_SAVED, 0.0f,
                            10.0f);
Cvar g_cvarMouseInverseY("mouse_inverseY", "0", "Inverts the vertical mouse turn of the fly camera", CVAR_SAVED, 0,
                         1);
// Registered for the scripts and the configuration; nothing here reads them.
Cvar g_cvarMouseAimSensitiveFactor("mouse_aimSensitiveFactor", "1.0", "Mouse sensitivity factor while aiming",
                                   CVAR_SAVED, 0.0f, 10.0f);
Cvar g_cvarMouseSwarmIsolateSensitiveFactor("mouse_swarmIsolateSensitiveFactor", "1.0",
                                            "Mouse sensitivity factor in the swarm-isolate state", CVAR_SAVED, 0.0f,
                                            10.0f);
Cvar g_cvarXinputRightStickSence("xinput_rightStickSence", "1200", "Right stick sensitivity", CVAR_NOSAVE, -FLT_MAX,
                                 FLT_MAX);

// Collision selections: static level geometry of group 1 only, or that and
// groups 10 and 13 of every kind.
constexpr uint32_t kStaticMask = 2u;
// Bits 1, 10 and 13: 2 + 1024 + 8192 = 9218. It contains kStaticMask, so the wider selection still
// hits the static level geometry.
constexpr uint32_t kAllMask = 9218u;
constexpr uint32_t kStaticKinds = 1u;
constexpr uint32_t kAllKinds = 3u;
// The trace's sphere tests, the first one included.
constexpr int32_t kMaxSphereTests = 10;

constexpr uint32_t kBlendWantedTarget = 0xFFFF0000u;
constexpr uint32_t kBlendWantedPosition = 0xFF00FF00u;
// The blended points use the same colour channel as their wanted counterparts at AA instead of FF,
// so each pair can be matched on screen.
constexpr uint32_t kBlendTarget = 0xFFAA0000u;
constexpr uint32_t kBlendPosition = 0xFF00AA00u;

float CamFovInit() { return CameraFovFromDegrees(CvarFloatOr("cam_fovInit", 75.0f)); }

// The camera's collision sphere: the near plane's distance to the corners
// of the wider field of view.
float NearSphereRadius(const Camera& camera) {
    const float f = std::max(camera.m_fov, camera.GetHorizontalFov());
    // With a near plane of 1 and a wider angle of 90 degrees the radius is 1 / cos(45 degrees),
    // about 1.414. The result depends on m_fov, so a mode has to set its field of view before it
    // asks for the radius.
    return camera.m_nearPlane / std::cos(f * 0.5f);
}

void ListenAt(const Camera& camera) {
    if (SoundSystem* sound = SoundSystem::Get())
        sound->SetListener((camera.m_target - camera.m_position).GetNormalized(), camera.m_up, camera.m_position,
                           Vec3{});
}

// The view turn and look-back input of the player driving the entity (none
// for an entity no player slot with a control record holds).
void PlayerViewInput(ai::GameLogic& logic, const ai::BaseEntity& entity, float& turn, bool& lookBack) {
    // Both outputs are cleared first, so the early return below hands back neutral input and not
    // the caller's old values.
    turn = 0.0f;
    lookBack = false;
    const int32_t slot = logic.GetPlayers().FindSlotByEntity(entity.m_id);
    if (slot < 0 || slot >= ai::PlayerSlots::kControlCount) return;
    const ai::PlayerControl& record = logic.GetPlayers().GetControl(slot);
    turn = record.m_lookAngle;
    lookBack = (record.m_extra & ai::kDriveBackCam) != 0;
}

// Keyboard flight of modes 1 and 5: a fast key (an intent beyond 1) lets
// the accelerator grow by 10 per second up to cam_fastScale.
void FlyByKeys(Camera& camera, float forward, float strafe, float t, float& accel) {
    // The caller owns accel and keeps it between frames. With the default limit of 10 it climbs
    // from 1 to 10 in 0.9 seconds of a held fast key, and drops straight back to 1 on the first
    // frame without one.
    if (std::fabs(forward) > 1.0f || std::fabs(strafe) > 1.0f)
        accel = std::min(accel + 10.0f * t, g_cvarCamFastScale.GetFloat());
    else
        accel = 1.0f;
    const float step = g_cvarCamSpeed.GetFloat() * t * accel;
    // The intent is clamped to one unit because its size beyond 1 only selects the fast mode;
    // unclamped it would multiply the speed a second time on top of accel.
    camera.Translate(Vec3{0.0f, 0.0f, std::clamp(forward, -1.0f, 1.0f) * step});
    camera.Translate(Vec3{std::clamp(strafe, -1.0f, 1.0f) * step, 0.0f, 0.0f});
}

} // namespace

float CameraFovFromDegrees(float degrees) { return CameraFovFromRadians(degrees * 3.14159265f / 180.0f); }
// Scales the tangent of the half angle, not the angle itself. For 90 degrees the tangent is 1,
// atan(0.625) is about 0.559, and the result is about 1.117 radians or 64 degrees.
float CameraFovFromRadians(float radians) { return 2.0f * std::atan(0.625f * std::tan(radians * 0.5f)); }

// Returns true only if the position moved, so that the caller knows to mark its camera changed.
// The target is shifted by the same offset, which keeps the view direction and distance: if x goes
// from 1010 to 10, a target at 1020 goes to 20.
bool WrapCameraView(Vec3& position, Vec3& target) {
    const Scene& scene = GetScene();
    // No level, no world to wrap around.
    if (scene.m_zoneCount == 0) return false;
    Vec3 wrapped = scene.WrapPosition(position);
    // Takes back the wrap along z and keeps the rest of the wrapped position.
    if (scene.m_wrapOnlyX) wrapped = Vec3{wrapped.x, wrapped.y, position.z};
    if (wrapped == position) return false;
    target += wrapped - position;
    position = wrapped;
    return true;
}

// Runs in a fixed order: pending mode change, the current camera's own update, projection values,
// the step of the active mode, world wrap, then the second view. The mode step works on the pose
// the camera's own update left behind, and the wrap comes after it so that it applies to the final
// eye position.
void GameCameras::Update(float dt) {
    if (!IsInitialised()) return;
    if (m_modeChangePending) SetMode();
    // The animated cameras advance whichever mode is active, so their time also runs on while
    // another camera is shown.
    for (const std::unique_ptr<AnimatedCamera>& camera : m_animated) camera->Advance(dt);
    Camera* current = GetCurrentCamera();
    if (current == nullptr) return;
    current->Update();

    const float nearPlane = g_cvarCamNearPlane.GetFloat();
    const float farPlane = g_cvarCamFarPlane.GetFloat();
    const int32_t split = CvarIntOr("r_splitScreenMode", 0);
    // Half the aspect fits a view of half the width, double the aspect one of half the height. A
    // base of 1.778 becomes 0.889 or 3.556.
    const float aspect = m_baseAspect * (split == 1 ? 0.5f : split == 2 ? 2.0f : 1.0f);
    VehicleCamera& second = *m_vehicleCameras[1];
    for (Camera* camera : {current, static_cast<Camera*>(&second)}) {
        camera->m_nearPlane = nearPlane;
        camera->m_farPlane = farPlane;
        camera->m_aspect = aspect;
        camera->m_changed = 1;
    }
    // The top view's eye stands far back from the point it looks at (further
    // than a level's far plane reaches): its depth range starts counting at
    // that point, so it sees as deep past it as the other views see ahead.
    if (current == m_orthoCamera.get()) current->m_farPlane = farPlane + kOrthoEyeDistance;

    ai::GameLogic* logic = ai::GetGameLogic();
    if (logic != nullptr) UpdateCabinView(m_modeKind);

    const float sensitivity = g_cvarMouseSensitivity.GetFloat();
    const bool collide = g_cvarCamCollide.GetInt() != 0;
    const bool onlyStatic = g_cvarCamCollideOnlyStatic.GetInt() != 0;
    // The chase step of modes 2 and 7 (with cam_vehBack).
    auto chase = [&]() {
        ai::BaseEntity* player =
            logic ? logic->GetPlayers().GetLocalPlayerEntity(0, logic->GetLocalSlot(), logic->IsSplitScreen())
                  : nullptr;
        // Without a player there is nothing to chase, so the fly mode is requested through the
        // mode cvar. The rest of this frame still works with the camera fetched at the top.
        if (player == nullptr) {
            g_cvarCamMode.SetInt(kCameraFly);
            ListenAt(*current);
            return;
        }
        float turn = 0.0f;
        bool lookBack = false;
        PlayerViewInput(*logic, *player, turn, lookBack);
        VehicleCamera& first = *m_vehicleCameras[0];
        first.Update(player, turn, lookBack);
        // The listener takes its direction from the camera but its place and velocity from the
        // player, so sounds are heard from the vehicle and not from the eye trailing it.
        if (SoundSystem* sound = SoundSystem::Get())
            sound->SetListener(first.GetDirection(), first.m_up, player->GetCenterPos(), player->GetLinearVelocity());
    };

    // Cleared on each frame that gets this far; only the cabin branch that runs UpdateCabinCamera
    // raises it again.
    m_cabinActive = 0;
    switch (m_modeKind) {
    case kCameraFree: {
        Camera& camera = *current;
        if (m_mouseLeft) {
            // The dolly step is scaled by the distance to the look-at point, so a mouse count
            // covers the same share of it near and far. At sensitivity 0.005, ten counts move 5
            // units from 100 away, but 0.1 units from 2 away.
            const float d = (camera.m_position - camera.m_target).Length();
            camera.OrbitWorld(Vec3{0.0f, 1.0f, 0.0f}, sensitivity * m_mouseDeltaX);
            const Vec3 dolly{0.0f, 0.0f, sensitivity * m_mouseDeltaY * d};
            // Close to the look-at point a pull forwards moves both, so the
            // eye never reaches the point it orbits.
            if (d < 0.5f && m_mouseDeltaY > 0.0f)
                camera.Translate(dolly);
            else
                camera.MoveInViewSpace(dolly);
        } else if (m_mouseRight) {
            // Yaw turns around the world's vertical axis and pitch around the camera's own x axis,
            // so that repeated orbiting does not build up roll.
            camera.OrbitWorld(Vec3{0.0f, 1.0f, 0.0f}, sensitivity * m_mouseDeltaX);
            camera.OrbitLocal(Vec3{1.0f, 0.0f, 0.0f}, sensitivity * m_mouseDeltaY);
        } else if (m_mouseMiddle) {
            // Panning is scaled by distance as well: at sensitivity 0.005 and a distance of 100,
            // one count shifts the view by 0.125 units.
            const float d = (camera.m_position - camera.m_target).Length();
            camera.Translate(
                Vec3{-0.25f * sensitivity * d * m_mouseDeltaX, 0.25f * sensitivity * d * m_mouseDeltaY, 0.0f});
        }
        camera.m_fov = CameraFovFromDegrees(g_cvarCamFpsFovInit.GetFloat());
        if (ai::BaseEntity* entity = ai::EntityId::Get(ai::EntityId(g_cvarCamOrbitFollowEntity.GetInt()))) {
            const Vec3 position = entity->GetWorldPosition();
            const Quat rotation = entity->GetWorldRotation();
            // Only the entity's movement since the stored position is added, to eye and look-at
            // point alike, so the orbit chosen with the mouse is kept while the entity moves.
            const Vec3 moved = position - m_orbitLastPos;
            camera.m_position += moved;
            camera.m_target += moved;
            if (CvarIntOr("cam_orbitFixEntityAngle", 0) != 0) {
                // The conjugate of a unit quaternion is its inverse, so the product below holds
                // only the turn made since the stored rotation.
                const Quat last{-m_orbitLastRot.x, -m_orbitLastRot.y, -m_orbitLastRot.z, m_orbitLastRot.w};
                camera.OrbitByMatrix(Quat::Multiply(last, rotation));
            }
            // Stored after both differences are taken; storing earlier would make them zero and
            // the camera would stop following.
            m_orbitLastPos = position;
            m_orbitLastRot = rotation;
        }
        camera.m_changed = 1;
        ListenAt(camera);
        break;
    }
    case kCameraFly: {
        Camera& camera = *current;
        if (m_mouseLeft) {
            PhysicsPicker::Pick(m_mouseCursor);
            PhysicsPicker::Update(m_mouseCursor);
        } else {
            // Runs on each fly frame without the left button, not just on the one where it is let
            // go.
            PhysicsPicker::Release();
        }
        if (m_mouseRight) {
            const float pitch = sensitivity * m_mouseDeltaY;
            camera.TurnLocal(Vec3{1.0f, 0.0f, 0.0f}, g_cvarMouseInverseY.GetInt() != 0 ? -pitch : pitch);
            camera.TurnWorld(Vec3{0.0f, 1.0f, 0.0f}, sensitivity * m_mouseDeltaX);
        } else if (m_mouseMiddle) {
            camera.Translate(Vec3{0.1f * m_mouseDeltaX, -0.1f * m_mouseDeltaY, 0.0f});
        }
        // Flight is stepped by the timer's real delta and not by the dt passed to Update. The top
        // view below uses GetFrameDelta and an accelerator of its own.
        FlyByKeys(camera, m_forwardIntent, m_strafeIntent, GetGameTimer().GetRealDelta(), m_flyAccel);
        ListenAt(camera);
        camera.m_fov = CameraFovFromDegrees(g_cvarCamFpsFovInit.GetFloat());
        break;
    }
    case kCameraChase:
        chase();
        break;
    case kCameraTrack: {
        CameraEntity* entity = m_trackCamera->GetCameraEntity();
        // The entity stores its angle in radians, hence the other conversion; the cvar default
        // stands in when the track has no camera entity.
        current->m_fov = entity ? CameraFovFromRadians(entity->m_fov) : CamFovInit();
        ListenAt(*current);
        break;
    }
    case kCameraAngle: {
        Camera& camera = *current;
        camera.m_fov = CamFovInit();
        if (collide) {
            Vec3 start = camera.m_target;
            // With the eye on its look-at point the trace would have no direction, so it starts
            // one unit away from the eye along z instead.
            if (Vec3::IsNear(camera.m_target, camera.m_position, 0.001f))
                start = camera.m_position + Vec3{0.0f, 0.0f, -1.0f};
            Vec3 eye = camera.m_position;
            // The entity being looked at is ignored by the line trace, as the trace starts at its
            // look-at point and could otherwise hit it at once.
            TraceCamera(start, eye, NearSphereRadius(camera), onlyStatic, m_angleCamera->GetTarget());
            camera.m_position = eye;
        }
        ListenAt(camera);
        break;
    }
    case kCameraOrtho:
        FlyByKeys(*m_orthoCamera, m_forwardIntent, m_strafeIntent, GetFrameDelta(), m_orthoAccel);
        ListenAt(*current);
        break;
    case kCameraCharacter:
        UpdateCharacterCamera(dt);
        break;
    case kCameraCabin:
        if (CvarIntOr("cam_vehBack", 0) != 0) {
            m_cabinReset = 1;
            chase();
            // The cabin view's camera is the free camera: it shows what the
            // chase camera sees while the chase camera runs in its place.
            if (m_modeKind == kCameraCabin && current != m_vehicleCameras[0].get())
                current->Assign(*m_vehicleCameras[0]);
        } else {
            current->m_fov = CamFovInit();
            UpdateCabinCamera(dt);
            m_cabinActive = 1;
        }
        break;
    // Nothing is updated here, the sound listener included, which stays where an earlier frame put
    // it.
    case kCameraStill:
        break;
    case kCameraAnimated: {
        Camera& camera = *current;
        Vec3 eye = camera.m_position, target = camera.m_target, up = camera.m_up;
        ai::BaseEntity* follow = ai::EntityId::Get(m_followEntity);
        // The animated pose is read as local to the followed entity and turned into world space.
        // The world pose is written back to the same camera fields below, so a local pose has to
        // be there again before the next frame, or the entity's transform would be applied twice.
        if (follow != nullptr) {
            const Matrix4& world = follow->GetWorldTransform();
            eye = world.TransformPoint(eye);
            target = world.TransformPoint(target);
            up = world.TransformVector(up);
        }
        OnFootCharacter* character = GetLocalCharacter();
        if (collide && character != nullptr && character->IsHarvesting()) {
            const float r = NearSphereRadius(camera);
            Vec3 swept = eye;
            SweepCamera(target, swept, r, onlyStatic, follow);
            // A sweep that ends within one radius of the look-at point is dropped and the animated
            // eye kept. With a radius of 1.4, a stop 0.9 away is ignored while one 3 away is used.
            if ((swept - target).Length() > r) eye = swept;
        }
        // Blending comes after the collision sweep, so the blended eye itself is not tested
        // against geometry.
        Blend(up, dt, eye, target);
        camera.m_position = eye;
        camera.m_target = target;
        camera.SetUp(up);
        ListenAt(camera);
        break;
    }
    default:
        ListenAt(*current);
        break;
    }

    const bool wrap =
        CvarIntOr("scene_fixCamera", 0) == 0 && m_skipWorldWrap == 0 && CvarIntOr("wrap_enable", 1) != 0;
    // The skip request lasts for one frame. It is cleared only after wrap has been worked out, and
    // that one value then serves both views.
    m_skipWorldWrap = 0;
    if (wrap && WrapCameraView(current->m_position, current->m_target)) current->m_changed = 1;

    SoundSystem* sound = SoundSystem::Get();
    // Passed on each frame, so the second listener is also switched off once the split screen
    // ends.
    if (sound != nullptr) sound->SetSecondListenerInUse(split >= 1);
    if (split >= 1) {
        ai::BaseEntity* entity = nullptr;
        float turn = 0.0f;
        bool lookBack = false;
        if (logic != nullptr) {
            // Without a second local player the second view follows the
            // first player's vehicle without input.
            const bool two = logic->IsSplitScreen();
            entity = logic->GetPlayers().GetLocalPlayerEntity(two ? 1 : 0, logic->GetLocalSlot(), two);
            if (entity != nullptr && two) PlayerViewInput(*logic, *entity, turn, lookBack);
        }
        if (entity != nullptr)
            second.Update(entity, turn, lookBack);
        else
            second.Assign(*current);
        if (sound != nullptr) {
            if (entity != nullptr)
                sound->SetSecondListener(second.GetDirection(), second.m_up, entity->GetCenterPos(),
                                         entity->GetLinearVelocity());
            else
                sound->SetSecondListener(second.GetDirection(), second.m_up, second.m_position, Vec3{});
        }
        if (wrap && WrapCameraView(second.m_position, second.m_target)) second.m_changed = 1;
    }

    // Outside the character mode this follows the character camera's direction; in that mode the
    // line leaves the stored value alone.
    if (m_modeKind != kCameraCharacter) m_characterViewDir = m_characterCamera->GetDirection();
}

// Moves a sphere along the path and shortens it to the point of contact. On a path of 10 units, a
// hit at fraction 0.4 leaves the eye 4 units from the start. When nothing is hit or the path is
// under 0.01 long, it returns false and leaves the end point unchanged.
bool GameCameras::SweepCamera(const Vec3& from, Vec3& to, float radius, bool staticOnly, ai::BaseEntity* ignore) {
    const Vec3 path = to - from;
    if (path.Length() < 0.01f) return false;
    SweepResult result;
    SweepSphereIgnoreEntity(ignore, from, radius, path, result, staticOnly ? kStaticMask : kAllMask,
                            staticOnly ? kStaticKinds : kAllKinds);
    if (result.m_hits == 0) return false;
    to = from + path * result.m_fraction;
    return true;
}

void GameCameras::TraceCamera(const Vec3& from, Vec3& to, float radius, bool staticOnly, ai::BaseEntity* ignore) {
    const uint32_t mask = staticOnly ? kStaticMask : kAllMask;
    const uint32_t kinds = staticOnly ? kStaticKinds : kAllKinds;
    const Vec3 dir = (to - from).GetNormalized();
    TraceResult hit;
    // The line runs one radius past the eye so that a wall just behind it counts too. With the eye
    // at 10, radius 1.5 and a wall at 11, the line reaches 11.5, hits, and the eye is pulled in to
    // 9.5.
    TraceLineIgnoreEntity(ignore, from, to + dir * radius, hit, kinds, mask);
    if (hit.m_hits != 0) {
        // No room for the sphere between the start and the hit: the eye
        // goes onto the start.
        if (radius >= hit.m_distance) {
            to = from;
            return;
        }
        to = hit.m_point - dir * radius;
    }
    // The line has no width, so geometry beside it or a slanted wall can still touch the sphere.
    // If the sphere is free at this point the search below is not needed.
    if (!PhysicsShared_TestSphere(to, radius, kinds, mask, true)) return;

    // Bisection between the free start and the blocked point. The answer is
    // the last free point found (the start when none is), so the sphere
    // never ends up inside what blocked it.
    Vec3 lo = from, hi = to;
    // The test above counts as the first, which leaves at most nine midpoints here. The start is
    // taken to be free and is not tested itself.
    for (int32_t tests = 1; tests < kMaxSphereTests; ++tests) {
        const Vec3 mid = (lo + hi) * 0.5f;
        if (PhysicsShared_TestSphere(mid, radius, kinds, mask, true))
            hi = mid;
        else
            lo = mid;
        // The next midpoint lies a quarter of the current interval away, so the search ends once
        // that is under a tenth of the radius. For an interval of 8 and radius 1 the shifts are 2,
        // 1, 0.5, 0.25, 0.125 and 0.0625, so it stops after six midpoints.
        if (((lo + hi) * 0.5f - mid).Length() < 0.1f * radius) break;
    }
    to = lo;
}

// Mixes the stored start pose into the wanted one by a weight that falls to zero. With a blend
// time of 0.5 and a dt of 0.1 the weight drops by 0.2 per call. Once it is used up, or with
// blending turned off, the arguments keep their wanted values.
void GameCameras::Blend(Vec3& up, float dt, Vec3& position, Vec3& target) {
    const float time = g_cvarCamBlendTime.GetFloat();
    if (!(time > 0.0f)) return;
    m_blendWeight -= dt / time;
    if (!(m_blendWeight > 0.0f)) {
        m_blendWeight = 0.0f;
        return;
    }
    const bool debug = g_cvarClDebugCameraBlend.GetInt() != 0;
    if (debug) {
        // Drawn before the mixing below, which overwrites the wanted position and target.
        GameDebugShapes::AddPoint(target, kBlendWantedTarget, 0.0f);
        GameDebugShapes::AddPoint(position, kBlendWantedPosition, 0.0f);
    }
    const float w = m_blendWeight;
    position += (m_blendStartPos - position) * w;
    up += (m_blendStartUp - up) * w;
    const Vec3 startLine = m_blendStartTarget - m_blendStartPos;
    // The position is already blended here, so this line runs from the eye's present place to the
    // wanted target, and the view turns towards where that target is seen from now.
    const Vec3 wantLine = target - position;
    const float startDist = startLine.Length();
    const float wantDist = wantLine.Length();
    // The viewing distance is mixed apart from the direction: a start of 10 and a wanted 4 at
    // weight 0.25 give 5.5.
    const float dist = wantDist + (startDist - wantDist) * w;
    // A view without a direction (eye on its look-at point) turns as the
    // other one; two of them keep the look-at point on the eye.
    if (startDist == 0.0f && wantDist == 0.0f) {
        target = position;
        return;
    }
    const Vec3 startDir = startDist > 0.0f ? startLine.GetNormalized() : wantLine.GetNormalized();
    const Vec3 wantDir = wantDist > 0.0f ? wantLine.GetNormalized() : startDir;
    const Quat start = Quat::FromMatrix(Matrix4::FromDirection(startDir));
    const Quat want = Quat::FromMatrix(Matrix4::FromDirection(wantDir));
    // Weight 0 gives the wanted rotation and weight 1 the start one, in step with the position
    // above. Turning along an arc keeps the distance under control; mixing the two targets
    // directly could bring the look-at point close to the eye when the views face opposite ways.
    const Quat q = Quat::Slerp(want, start, w);
    // Forward is negative z, so the rotated axis times the mixed distance gives the look-at point
    // relative to the blended eye.
    target = position + q.RotateVector(Vec3{0.0f, 0.0f, -1.0f}) * dist;
    if (debug) {
        GameDebugShapes::AddPoint(target, kBlendTarget, 0.0f);
        GameDebugShapes::AddPoint(position, kBlendPosition, 0.0f);
    }
}

} // namespace kyv
