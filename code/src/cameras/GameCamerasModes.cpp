// The camera manager's modes, presets, bindings and the mouse wheel.
#include "cameras/GameCameras.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cameras/CameraEntity.h"
#include "cameras/OnFootCharacter.h"
#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/Lexan.h"
#include "core/Log.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/Vehicle.h"

namespace kyv {

// Turns cvar changes and bindings into the camera that is current. A write to cam_mode or
// cam_orbitFollowEntity passes through ValidateMode, which merely raises the pending flag; SetMode
// later picks the camera, prepares its starting view, publishes it and tells the kernel's
// subscribers the kind. The binding methods hand markers, targets and offsets to the track and
// angle cameras, which keep them until those modes are entered. Presets are two parallel arrays
// mirrored as text in cam_presets, and the mouse wheel works on the orthographic scale and the
// default camera.
Cvar g_cvarCamMode("cam_mode", "0", "The camera mode (0 free camera, 1 free fly, 2 chase, 3 track, 4 angle, "
                   "5 orthographic, 6 character, 7 cabin, 8 still, 9+ animated)", CVAR_NOSAVE);
Cvar g_cvarCamPresets(CVAR_STRING, "cam_presets", "", "The camera presets text", CVAR_SAVED | CVAR_NOSAVE);
Cvar g_cvarCamOrbitFollowEntity("cam_orbitFollowEntity", "-1", "Entity id the free camera orbits with",
                                CVAR_NOSAVE);
Cvar g_cvarCamOrbitFixEntityAngle("cam_orbitFixEntityAngle", "0",
                                  "The free camera's orbit also follows the entity's rotation", CVAR_NOSAVE);
Cvar g_cvarCamOrthoViewAngle(CVAR_COLOR, "cam_orthoViewAngle", "127 255 127",
                             "View direction of the orthographic camera: each byte b gives (b + 1) / 128 - 1 "
                             "(red x, green y, blue z)",
                             CVAR_NOSAVE);
Cvar g_cvarCamOrthoScaleFactor("cam_orthoScaleFactor", "1.0", "World units per screen pixel of the orthographic camera",
                               CVAR_NOSAVE, -FLT_MAX, FLT_MAX);
Cvar g_cvarCamFovInit("cam_fovInit", "75", "Camera field of view, degrees", CVAR_SAVED, 50.0f, 130.0f);
Cvar g_cvarCamVehBack("cam_vehBack", "0", "The cabin mode runs the chase camera instead", 0);
// Read by the pad settings; registered with the camera cvars.
Cvar g_cvarXInputSensitive("xinput_sensitive", "2.0f", "Pad stick sensitivity", CVAR_SAVED, -FLT_MAX, FLT_MAX);

namespace {

constexpr float kModeDegreesToRadians = kPi / 180.0f;
constexpr float kModeWheelStep = 1.05f;
constexpr float kModeWheelDollyFactor = 0.1f;
// Buffer for the cam_presets text, terminator included, so SavePreset writes at most 1023
// characters.
constexpr size_t kModePresetTextSize = 1024;

ai::GameLogic* ModesGameLogic() { return ai::GetGameLogic(); }

// The view direction of the orthographic camera from its colour cvar.
Vec3 ModeOrthoViewDirection() {
    const uint32_t color = g_cvarCamOrthoViewAngle.m_value.color;
    // Byte 127 gives exactly 0 and 255 gives 1, while byte 0 gives 1/128 - 1 = -0.9921875. The
    // default 127 255 127 therefore becomes (0, 1, 0), which puts the eye straight above the point
    // it looks at.
    const auto component = [](uint32_t byte) { return float(byte + 1) * 0.0078125f - 1.0f; };
    Vec3 direction(component((color >> 16) & 0xFFu), component((color >> 8) & 0xFFu), component(color & 0xFFu));
    direction.Normalize();
    return direction;
}

ai::BaseEntity* ModeEntityById(int32_t id) { return ai::EntityId::Get(ai::EntityId(id)); }

// A camera that has nothing to follow starts where the view was, not at
// the world's origin.
void ModeTakeView(Camera& camera, const Camera* from) {
    // Nothing to take over when no camera is current, or when this camera is the current one
    // already, as on a repeated switch into the same mode.
    if (from == nullptr || from == &camera) return;
    camera.m_position = from->m_position;
    camera.m_target = from->m_target;
    camera.SetUp(from->m_up);
}

ai::BaseEntity* ModeEntityByName(const char* name) {
    ai::EntityContainer* container = ai::GetEntityContainer();
    if (container == nullptr || name == nullptr) return nullptr;
    return container->FindEntityByName(name);
}

} // namespace

// Also called directly by SetCameraEntity and SetCameraEntityById. The upper limit moves with the
// loaded files: with 2 animated cameras modes 0 to 10 pass, with none 8 is the highest. A mode out
// of range leaves the pending flag as it was.
bool GameCameras::ValidateMode(Cvar* cvar, uintptr_t userData) {
    (void)cvar, (void)userData;
    GameCameras* cameras = GetGameCameras();
    if (cameras == nullptr) return true;
    // Both cvars ask for a switch into the mode cam_mode holds (the new value
    // already, when cam_mode itself changes). A negative mode has no camera.
    const int32_t mode = g_cvarCamMode.GetInt();
    if (mode < 0 || mode >= cameras->GetAnimatedCount() + kCameraAnimated) return false;
    cameras->m_modeChangePending = 1;
    return true;
}

// The switch statement chooses kind, camera and starting view; the code after it publishes them.
// Until then m_modeKind and the current camera must still describe the old mode, because several
// cases take their starting view from it.
void GameCameras::SetMode() {
    if (!IsInitialised()) return;
    // Mouse movement gathered under the old mode must not turn the new camera.
    m_mouseDeltaX = 0.0f;
    m_mouseDeltaY = 0.0f;
    const int32_t previousKind = m_modeKind;
    int32_t mode = g_cvarCamMode.GetInt();
    int32_t kind = kCameraFly;
    Camera* current = m_defaultCamera.get();
    bool mainFollows = true;
    // At most one fall back to mode 1, which always succeeds.
    for (int32_t attempt = 0; attempt < 2; ++attempt) {
        bool fallBack = false;
        mainFollows = true;
        switch (mode) {
        case kCameraFree:
        case kCameraFly:
            kind = mode;
            current = m_defaultCamera.get();
            // The free camera starts where the player was looking.
            if (previousKind == kCameraCharacter) m_defaultCamera->Assign(*m_characterCamera);
            if (previousKind == kCameraChase) m_defaultCamera->Assign(*m_vehicleCameras[0]);
            if (previousKind == kCameraCharacter || previousKind == kCameraChase) {
                // World up again, so that a roll in the view just copied is not carried into the
                // free or fly camera.
                m_defaultCamera->m_up = Vec3(0.0f, 1.0f, 0.0f);
                m_defaultCamera->m_changed = 1;
            }
            if (mode == kCameraFree && g_cvarCamOrbitFollowEntity.GetInt() >= 0) {
                // The frame update moves the camera by the entity's motion
                // from the origin, so that it ends up 20 units behind it.
                const Vec3 direction = m_defaultCamera->GetDirection();
                m_defaultCamera->m_target = Vec3();
                // With a view direction of (0, 0, 1) the eye goes to (0, 0, -20), looking at the
                // origin. The last orbit position is the origin as well, so the entity's first
                // motion equals its whole world position and carries eye and target to it.
                m_defaultCamera->m_position = direction * -20.0f;
                m_defaultCamera->m_changed = 1;
                m_orbitLastPos = Vec3();
                if (g_cvarCamOrbitFixEntityAngle.GetInt() != 0) {
                    // The entity's present rotation is the baseline, so that only turns made after
                    // the switch are followed.
                    if (ai::BaseEntity* entity = ModeEntityById(g_cvarCamOrbitFollowEntity.GetInt()))
                        m_orbitLastRot = entity->GetWorldRotation();
                }
            }
            break;
        case kCameraChase: {
            kind = kCameraChase;
            current = m_vehicleCameras[0].get();
            // A repeated request for mode 2 keeps the state of both chase cameras and just
            // attaches the players' entities again.
            if (previousKind != kCameraChase) {
                m_vehicleCameras[0]->Reset();
                m_vehicleCameras[1]->Reset();
            }
            if (ai::GameLogic* logic = ModesGameLogic()) {
                const ai::PlayerSlots& players = logic->GetPlayers();
                const int32_t local = logic->GetLocalSlot();
                const bool split = logic->IsSplitScreen();
                // A player without an entity is skipped, so Attach gets no null here. The second
                // camera is attached on a split screen only.
                if (ai::BaseEntity* first = players.GetLocalPlayerEntity(0, local, split))
                    m_vehicleCameras[0]->Attach(first);
                if (split) {
                    if (ai::BaseEntity* second = players.GetLocalPlayerEntity(1, local, split))
                        m_vehicleCameras[1]->Attach(second);
                }
            }
            break;
        }
        case kCameraTrack:
            kind = kCameraTrack;
            current = m_trackCamera.get();
            if (m_trackCamera->GetCameraEntity() == nullptr) ModeTakeView(*m_trackCamera, GetCurrentCamera());
            break;
        case kCameraAngle:
            kind = kCameraAngle;
            current = m_angleCamera.get();
            mainFollows = false;
            PrepareAngleCamera();
            break;
        case kCameraOrtho: {
            kind = kCameraOrtho;
            current = m_orthoCamera.get();
            mainFollows = false;
            const Vec3 direction = ModeOrthoViewDirection();
            // The top view centres on the free camera's eye, not on the point that camera looks
            // at.
            const Vec3 look = m_defaultCamera->m_position;
            m_orthoCamera->m_position = look + direction * kOrthoEyeDistance;
            m_orthoCamera->m_target = look;
            // Scaled to unit length first: straight down the cross products
            // are tiny, and the up vector's normalisation would leave them
            // short.
            Vec3 up = Cross(Cross(direction, Vec3(0.0f, 1.0f, 0.00001f)), direction);
            // For direction (0, 1, 0) the inner product is (0.00001, 0, 0) and the outer one (0,
            // 0, 0.00001), which scales to (0, 0, 1). Without the small z in the helper vector
            // both products would be zero and the view would have no up vector.
            const float length = up.Length();
            if (length > 0.0f) up *= 1.0f / length;
            m_orthoCamera->SetUp(up);
            const float scale = g_cvarCamOrthoScaleFactor.GetFloat();
            // The view's size in world units: 800 by 600 pixels at a scale of 0.5 show 400 by 300
            // units. OnMouseWheel repeats this calculation when it changes the scale.
            m_orthoCamera->m_width = CvarFloatOr("r_width", 800.0f) * scale;
            m_orthoCamera->m_height = CvarFloatOr("r_height", 600.0f) * scale;
            m_orthoCamera->m_changed = 1;
            break;
        }
        case kCameraCharacter: {
            OnFootCharacter* character = GetLocalCharacter();
            // The character is looked up at each switch; when there is none, mode 1 takes over
            // before any field of the character camera was touched.
            if (character == nullptr) {
                fallBack = true;
                break;
            }
            kind = kCameraCharacter;
            current = m_characterCamera.get();
            mainFollows = false;
            const Vec3 at = character->GetPosition();
            // The eye starts one forward vector behind the character and looks at it, so the view
            // direction read below is the character's heading. Position and target must be set
            // before GetDirection is called.
            m_characterCamera->m_position = at - character->GetForward();
            m_characterCamera->m_target = at;
            m_characterCamera->m_changed = 1;
            m_characterViewDir = m_characterCamera->GetDirection();
            m_characterFov = g_cvarCamFovInit.GetFloat() * kModeDegreesToRadians;
            break;
        }
        case kCameraCabin:
            kind = kCameraCabin;
            current = m_defaultCamera.get();
            m_cabinReset = 1;
            break;
        case kCameraStill:
            kind = kCameraStill;
            current = m_defaultCamera.get();
            m_characterFov = g_cvarCamFovInit.GetFloat() * kModeDegreesToRadians;
            break;
        default: {
            // Mode 9 is index 0. Negative modes land here too, and so does a mode whose camera was
            // unloaded after the request; neither finds a camera, and the switch falls back to
            // mode 1.
            const int32_t index = mode - kCameraAnimated;
            AnimatedCamera* animated = GetAnimatedCamera(index);
            if (animated == nullptr) {
                KYV_LOG_ERROR("Invalid camera mode %d (no animated camera with idx %d)", mode, index);
                fallBack = true;
                break;
            }
            kind = kCameraAnimated;
            current = animated;
            break;
        }
        }
        if (!fallBack) break;
        // The cvar's callback asks for another switch; this one carries it out.
        g_cvarCamMode.SetInt(kCameraFly);
        mode = kCameraFly;
    }

    m_modeKind = kind;
    SetCurrentCamera(current);
    // Going from mode 2 to mode 5, for example, makes the orthographic camera current while the
    // main game camera remains chase camera 0.
    if (mainFollows) SetMainGameCamera(current);
    // Chase camera 1 in each mode, whether or not the screen is split.
    SetSecondPlayerCamera(m_vehicleCameras[1].get());
    m_followEntity = ai::kNoEntity;
    if (Kernel* kernel = GetKernel()) {
        KernelEvent event;
        event.id = kCameraKindEvent;
        event.param1 = kind;
        // Sent once the camera pointers and m_modeKind are in place, so that a subscriber asking
        // for them gets the new ones. It is also sent when the kind stays the same.
        kernel->Send(Kernel::kAllSubscribers, event);
    }
    // Has to come after the fall back, whose SetInt raises the flag again through ValidateMode;
    // otherwise the next update would repeat the switch.
    m_modeChangePending = 0;
}

// Fills in only what is missing, so a target or entry chosen earlier through SetTarget or
// SetRelativeCamera is kept.
void GameCameras::PrepareAngleCamera() {
    AngleCamera& angle = *m_angleCamera;
    if (angle.GetTarget() == nullptr) {
        ai::BaseEntity* entity = nullptr;
        if (ai::GameLogic* logic = ModesGameLogic())
            entity = logic->GetPlayers().GetLocalPlayerEntity(0, logic->GetLocalSlot(), logic->IsSplitScreen());
        if (entity == nullptr) entity = ModeEntityById(m_trackCamera->m_targetEntity.value);
        if (entity != nullptr) angle.TrackObject(entity);
    }
    if (!angle.HasRelativeEntry() && m_relativeCameras)
        angle.SetRelativeEntry(m_relativeCameras->Get(GetTurretRelativeCameraName()));
    // With either piece still missing there is nothing to place the camera by. The current camera
    // is still the old one at this point, because SetMode publishes the new one after this call.
    if (angle.GetTarget() == nullptr || !angle.HasRelativeEntry()) ModeTakeView(angle, GetCurrentCamera());
}

void GameCameras::UpdateCabinView(int32_t kind) {
    const int32_t on = (kind == kCameraCabin && g_cvarCamVehBack.GetInt() == 0) ? 1 : 0;
    // Lets the vehicle and the event see changes only, however often the same kind is passed. The
    // initial -1 equals neither 0 nor 1, which is why the first call gets through.
    if (on == m_lastCabinView) return;
    m_lastCabinView = on;
    if (ai::GameLogic* logic = ModesGameLogic()) {
        // The cast gives null for a player whose entity is no vehicle, for instance on foot; the
        // kernel event below is posted all the same.
        auto* vehicle = KyvCast<ai::Vehicle>(logic->GetPlayers().GetDefaultPlayerEntity(logic->GetLocalSlot()));
        if (vehicle != nullptr) vehicle->SetCabinView(on != 0);
    }
    if (Kernel* kernel = GetKernel()) {
        KernelEvent event;
        event.id = kCabinViewEvent;
        event.param1 = on;
        kernel->Post(event);
    }
}

// The third camera in the list gives cam_mode 11. Comparing pointers instead of names ensures
// that, among equal names, the index belongs to the camera FindAnimatedCamera returned. Setting
// the cvar only requests the switch.
bool GameCameras::SelectAnimatedCamera(const char* name) {
    const AnimatedCamera* found = FindAnimatedCamera(name);
    if (found == nullptr) return false;
    for (int32_t i = 0; i < GetAnimatedCount(); ++i) {
        if (m_animated[size_t(i)].get() != found) continue;
        g_cvarCamMode.SetInt(kCameraAnimated + i);
        break;
    }
    return true;
}

// Binds the marker without entering mode 3; cam_mode stays as it is. When the name finds no camera
// entity, the earlier binding remains.
bool GameCameras::SetCameraEntity(const char* name) {
    if (!IsInitialised()) return false;
    CameraEntity* camera = CameraEntity::Cast(ModeEntityByName(name));
    if (camera == nullptr) return false;
    m_trackCamera->SetCameraEntity(camera);
    // The mode is offered again, so that a track camera already current
    // starts from its new marker at the next update.
    ValidateMode(&g_cvarCamMode, 0);
    return true;
}

bool GameCameras::SetCameraEntityById(int32_t id) {
    if (!IsInitialised()) return false;
    CameraEntity* camera = CameraEntity::Cast(ModeEntityById(id));
    if (camera == nullptr) return false;
    m_trackCamera->SetCameraEntity(camera);
    ValidateMode(&g_cvarCamMode, 0);
    return true;
}

// An unknown name does not keep the old target: it passes on -1, which clears it, and returns
// false.
bool GameCameras::SetTarget(const char* name) {
    ai::BaseEntity* entity = ModeEntityByName(name);
    SetTargetEntityId(entity != nullptr ? entity->m_id.value : -1);
    return entity != nullptr;
}

// Both cameras get the target whatever mode is active, so it is ready when mode 3 or 4 is entered
// later.
void GameCameras::SetTargetEntityId(int32_t id) {
    if (!IsInitialised()) return;
    ai::BaseEntity* entity = ModeEntityById(id);
    m_trackCamera->TrackObject(entity);
    m_angleCamera->TrackObject(entity);
    // SetMode clears this id at every switch, so for an animated camera the target has to be set
    // after the switch was carried out, not merely after cam_mode was written.
    if (m_modeKind == kCameraAnimated) m_followEntity = entity != nullptr ? entity->m_id : ai::kNoEntity;
}

// An unknown name replaces the earlier entry with null and returns false.
bool GameCameras::SetRelativeCamera(const char* name) {
    if (!IsInitialised()) return false;
    const RelativeCameraEntry* entry = m_relativeCameras ? m_relativeCameras->Get(name) : nullptr;
    m_angleCamera->SetRelativeEntry(entry);
    return entry != nullptr;
}

// With 2 presets stored, saving index 5 copies the current view into 2, 3 and 4 as well, then
// writes 5 and leaves 6 presets. Saving index 0 afterwards overwrites that one entry and the count
// stays 6.
bool GameCameras::SavePreset(int32_t index) {
    Camera* camera = GetCurrentCamera();
    if (index < 0 || index >= kMaxPresets || camera == nullptr) return false;
    // Entries below a new index take the current view too, so that the
    // lists stay parallel and dense.
    int32_t count = m_presetPosCount < m_presetTargetCount ? m_presetPosCount : m_presetTargetCount;
    for (; count < index; ++count) {
        m_presetPos[count] = camera->m_position;
        m_presetTarget[count] = camera->m_target;
    }
    if (count <= index) count = index + 1;
    m_presetPos[index] = camera->m_position;
    m_presetTarget[index] = camera->m_target;
    m_presetPosCount = count;
    m_presetTargetCount = count;

    char text[kModePresetTextSize];
    size_t used = 0;
    text[0] = 0;
    for (int32_t i = 0; i < count && used + 1 < sizeof text; ++i) {
        const Vec3& p = m_presetPos[i];
        const Vec3& t = m_presetTarget[i];
        // The return value is the length the text wanted, not what was stored. With 20 bytes left
        // and 60 wanted, 19 characters are stored; used then grows from 1004 to 1023, which ends
        // the loop with the terminator in place.
        const int written = std::snprintf(text + used, sizeof text - used,
                                          "( %5.2f %5.2f %5.2f ) ( %5.2f %5.2f %5.2f ) ", double(p.x), double(p.y),
                                          double(p.z), double(t.x), double(t.y), double(t.z));
        if (written < 0) break;
        // Text beyond the buffer is cut.
        used += size_t(written) < sizeof text - used ? size_t(written) : sizeof text - used - 1;
    }
    // The text holds two decimals, so presets parsed from it can differ slightly from the exact
    // values kept in the arrays.
    g_cvarCamPresets.SetFromString(text);
    return true;
}

bool GameCameras::RestorePreset(int32_t index) {
    Camera* camera = GetCurrentCamera();
    if (index < 0 || index >= kMaxPresets || camera == nullptr) return false;
    if (index >= m_presetPosCount || index >= m_presetTargetCount) return false;
    camera->m_position = m_presetPos[index];
    camera->m_target = m_presetTarget[index];
    // Presets hold no up vector, so a restored view is upright even if the saved one was rolled.
    camera->SetUp(Vec3(0.0f, 1.0f, 0.0f));
    return true;
}

// Replaces the presets in memory with those in the cvar text, two groups of three numbers each.
// Empty or unloadable text leaves none; a malformed group ends the reading and keeps the pairs
// before it.
void GameCameras::ParsePresets() {
    m_presetPosCount = 0;
    m_presetTargetCount = 0;
    const char* text = g_cvarCamPresets.GetString();
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    if (length == 0) return;
    Lexan lexan;
    if (!lexan.LoadMemory(text, length, "camera_presets")) return;
    LexanToken next;
    // A pair is stored only when both of its groups read.
    while (m_presetPosCount < kMaxPresets && lexan.PeekToken(next)) {
        float position[3], target[3];
        if (!lexan.ReadFloatArray(3, position) || !lexan.ReadFloatArray(3, target)) break;
        m_presetPos[m_presetPosCount++] = Vec3(position[0], position[1], position[2]);
        m_presetTarget[m_presetTargetCount++] = Vec3(target[0], target[1], target[2]);
    }
}

// Call this before the view changes: it freezes the current camera's view as the start of the
// blend, and a weight of 1 lets that start count in full.
void GameCameras::StartBlend() {
    Camera* camera = GetCurrentCamera();
    if (camera == nullptr) return;
    m_blendWeight = 1.0f;
    m_blendStartPos = camera->m_position;
    m_blendStartTarget = camera->m_target;
    m_blendStartUp = camera->m_up;
}

void GameCameras::OnMouseWheel(int32_t clicks) {
    // No clicks would scale by zero; the turn down divides by the clicks'
    // size, so that it undoes the turn up.
    if (clicks == 0 || !IsInitialised()) return;
    const float steps = float(clicks < 0 ? -clicks : clicks);
    // One click up multiplies by 1.05 and one click down by 1 / 1.05, about 0.952, so a scale of
    // 1.0 goes to 1.05 and back to 1.0.
    const float factor = clicks > 0 ? kModeWheelStep * steps : 1.0f / (kModeWheelStep * steps);
    g_cvarCamOrthoScaleFactor.SetFloat(g_cvarCamOrthoScaleFactor.GetFloat() * factor);
    if (m_modeKind == kCameraOrtho) {
        const float scale = g_cvarCamOrthoScaleFactor.GetFloat();
        m_orthoCamera->m_width = CvarFloatOr("r_width", 800.0f) * scale;
        m_orthoCamera->m_height = CvarFloatOr("r_height", 600.0f) * scale;
        m_orthoCamera->m_changed = 1;
        return;
    }
    if (m_modeKind == kCameraCharacter) return;
    // The step is a tenth of the distance to the target per click: from 50 units away two clicks
    // move 10 units, and the steps shrink as the target gets nearer.
    const float distance = (m_defaultCamera->m_target - m_defaultCamera->m_position).Length();
    m_defaultCamera->MoveInViewSpace(Vec3(0.0f, 0.0f, kModeWheelDollyFactor * distance * float(clicks)));
}

} // namespace kyv
