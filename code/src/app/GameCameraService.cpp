/*
 * Answers the program's and the scripts' camera calls from two sources: the camera manager block,
 * reached through Manager(), and the current, main and second player cameras, which are looked up
 * without it. Pose queries can therefore still succeed while calls that need the manager do
 * nothing or return false. Init has to run before the manager's calls have any effect. Each frame,
 * UpdatePlayerViews feeds the player views, and AssignRenderCameras fills the frame cameras from
 * the game's cameras and shakes only those. The saved point and its field of view are the only
 * state kept in the service itself.
 */
#include "app/GameCameraService.h"


#include "app/Services.h"
#include "cameras/CameraEntity.h"
#include "cameras/CameraRecorder.h"
#include "cameras/GameCameras.h"
#include "cameras/PlayerView.h"
#include "core/BinaryBuffer.h"
#include "core/Cvar.h"
#include "core/Log.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/game/GameLogic.h"
#include "world/game/GameViews.h"

namespace kyv {

namespace {

// Looked up again on each call and not cached, so the block may appear or go between calls.
// Callers use m_defaultCamera without testing it, so an initialised block must hold one.
GameCameras* Manager() {
    GameCameras* cameras = GetGameCameras();
    return cameras && cameras->IsInitialised() ? cameras : nullptr;
}

// The entity the views of kinds 2 and 7 are placed at: the default player's.
ai::BaseEntity* DefaultPlayerEntity() {
    ai::GameLogic* logic = ai::GetGameLogic();
    if (logic == nullptr) return nullptr;
    return logic->GetPlayers().GetDefaultPlayerEntity(logic->GetLocalSlot());
}

// Unlike DefaultPlayerEntity, this asks for local player 0 and takes split screen into account.
// Null without game logic.
ai::BaseEntity* FirstLocalPlayerEntity() {
    ai::GameLogic* logic = ai::GetGameLogic();
    if (logic == nullptr) return nullptr;
    return logic->GetPlayers().GetLocalPlayerEntity(0, logic->GetLocalSlot(), logic->IsSplitScreen());
}

// Read from the cvar on each call, so a change counts from the next call; a missing cvar means one
// view.
bool SplitScreen() { return CvarIntOr("r_splitScreenMode", 0) != 0; }

} // namespace

GameCameraService& GetGameCameraService() {
    static GameCameraService service;
    return service;
}

// Uses GetGameCameras directly, because Manager() hides a block that is not initialised yet and
// Init would never reach it. The script service is installed even without a block, and scripts
// then get the fallback answers.
void GameCameraService::Init() {
    if (GameCameras* cameras = GetGameCameras()) cameras->Init();
    SetScriptCameraService(this);
}

void GameCameraService::Shutdown() {
    // Cleared only while it still points here, so a service installed later by someone else stays.
    // It goes before the cameras shut down.
    if (GetScriptCameraService() == this) SetScriptCameraService(nullptr);
    if (GameCameras* cameras = GetGameCameras()) cameras->Shutdown();
}

void GameCameraService::Update(float gameDelta) {
    if (GameCameras* cameras = Manager()) cameras->Update(gameDelta);
}

void GameCameraService::UpdatePlayerViews(float gameDelta) {
    GameCameras* cameras = Manager();
    Camera* current = GetCurrentCamera();
    if (cameras == nullptr || current == nullptr) return;
    Vec3 position = current->m_position;
    // In the chase and cabin modes the views sit at the player's entity and not at the camera;
    // without a player the camera's position stands. Both split-screen views get this same
    // position, and only their transforms differ.
    if (cameras->m_modeKind == kCameraChase || cameras->m_modeKind == kCameraCabin) {
        if (ai::BaseEntity* player = DefaultPlayerEntity()) position = player->GetWorldTransform().GetTranslation();
    }
    const int32_t views = SplitScreen() ? 2 : 1;
    for (int32_t view = 0; view < views; ++view) {
        ai::IPlayerView* playerView = ai::GetPlayerView(view);
        Camera* camera = view == 0 ? GetMainGameCamera() : GetSecondPlayerCamera();
        // A view lacking its player view or its camera is skipped without holding up the other
        // one.
        if (playerView == nullptr || camera == nullptr) continue;
        Matrix4 transform;
        camera->GetInverseViewMatrix(transform);
        playerView->Update(position, gameDelta, transform);
    }
}

int32_t GameCameraService::GetMode() const {
    const GameCameras* cameras = Manager();
    return cameras ? cameras->m_modeKind : 0;
}

void GameCameraService::AssignRenderCameras() {
    GameCameras* cameras = Manager();
    if (cameras == nullptr) return;
    // Picture 0 follows the current camera, whereas UpdatePlayerViews hands view 0 the main game
    // camera. The second picture is filled whenever its vehicle camera exists, whatever the
    // split-screen cvar says.
    if (Camera* current = GetCurrentCamera()) cameras->m_frameCameras[0].AssignView(*current);
    if (cameras->m_vehicleCameras[1]) cameras->m_frameCameras[1].AssignView(*cameras->m_vehicleCameras[1]);
    // The picture shakes with its player view; the game's cameras stay put.
    for (int32_t view = 0; view < 2; ++view)
        if (const ai::IPlayerView* playerView = ai::GetPlayerView(view))
            ShakeCamera(*playerView, cameras->m_frameCameras[view]);
}

bool GameCameraService::LoadCameraFiles(const char* folder) {
    GameCameras* cameras = Manager();
    return cameras != nullptr && cameras->LoadCameraFiles(folder);
}

void GameCameraService::UnloadAnimatedCameras() {
    if (GameCameras* cameras = Manager()) cameras->UnloadAnimatedCameras();
}

// Both pointers are borrowed from the manager, which keeps ownership of the default camera.
void GameCameraService::ResetCamera() {
    GameCameras* cameras = Manager();
    if (cameras == nullptr) return;
    SetCurrentCamera(cameras->m_defaultCamera.get());
    SetMainGameCamera(cameras->m_defaultCamera.get());
}

// The current camera's state travels as the base record (the orthographic
// camera's extra size would make the record's length depend on the mode).
void GameCameraService::WriteSaveState() {
    const Camera* current = GetCurrentCamera();
    if (current == nullptr) return;
    BinaryBuffer record;
    // The Camera:: qualifier switches off virtual dispatch, so a derived camera still writes the
    // base record. ReadSaveState loads it the same way, and kStateSize must match the length
    // written here.
    current->Camera::SaveState(record);
    GetGameServices().world->AppendSaveData(record.GetData(), record.GetSize());
}

void GameCameraService::ReadSaveState() {
    uint8_t bytes[Camera::kStateSize];
    if (!GetGameServices().world->ReadSaveData(bytes, sizeof bytes)) return;
    Camera* current = GetCurrentCamera();
    if (current == nullptr) return;
    BinaryBuffer record;
    if (!record.Write(bytes, sizeof bytes)) return;
    current->Camera::LoadState(record);
}

// Works without a manager, since the point lives in the service; the field of view is 0 until
// SetSavedPoint is called.
void GameCameraService::GetSavedPoint(Vec3& point, float& fov) const {
    point = m_savedPoint;
    fov = m_savedFov;
}

void GameCameraService::SetSavedPoint(const Vec3& point, float fov) {
    m_savedPoint = point;
    m_savedFov = fov;
}

// Fades view 0 only, also in split screen. For example, 0x80FF0000 gives a = 128/255, about 0.5, r
// = 1 and g = b = 0.
void GameCameraService::StartScreenFade(uint32_t argb, float seconds) {
    ai::IPlayerView* view = ai::GetPlayerView(0);
    if (view == nullptr) return;
    ai::ViewColour colour;
    colour.a = float((argb >> 24) & 0xFFu) / 255.0f;
    colour.r = float((argb >> 16) & 0xFFu) / 255.0f;
    colour.g = float((argb >> 8) & 0xFFu) / 255.0f;
    colour.b = float(argb & 0xFFu) / 255.0f;
    view->FadeTo(colour, seconds);
}

void GameCameraService::SetOrbitTarget(const Vec3& target) {
    GameCameras* cameras = Manager();
    if (cameras == nullptr) return;
    Camera& camera = *cameras->m_defaultCamera;
    // The eye moves by the same offset as the target, which keeps distance and angle, and must do
    // so before m_target is overwritten. With the target at (0, 0, 0) and the eye at (0, 15, -15),
    // a new target (10, 0, 0) puts the eye at (10, 15, -15).
    camera.m_position += target - camera.m_target;
    camera.m_target = target;
    camera.m_changed = true;
}

bool GameCameraService::GetGameCamera(Vec3& position, Vec3& target, Vec3& up) const {
    const Camera* camera = GetCurrentCamera();
    if (camera == nullptr) return false;
    position = camera->m_position;
    target = camera->m_target;
    up = camera->m_up;
    return true;
}

// The direction is an offset from the position, not a point, and its length becomes the distance
// to the target: position (1, 2, 3) with direction (0, 0, 1) looks at (1, 2, 4). A zero direction
// would leave the target on the eye, with no way to look.
void GameCameraService::SetGameCamera(const Vec3& position, const Vec3& direction, const Vec3& up) {
    Camera* camera = GetCurrentCamera();
    if (camera == nullptr) return;
    camera->m_position = position;
    camera->m_target = position + direction;
    camera->SetUp(up);
    camera->m_changed = true;
}

bool GameCameraService::GetViewBasis(Vec3& right, Vec3& up, Vec3& forward, float& p00, float& p11) const {
    const Camera* camera = GetCurrentCamera();
    if (camera == nullptr) return false;
    Matrix4 frame;
    camera->BuildLookAt(frame);
    right = frame.GetRow(0);
    up = frame.GetRow(1);
    forward = frame.GetRow(2);
    Matrix4 projection;
    camera->GetProjectionMatrix(projection);
    // The projection's two diagonal scales let a cursor ray be built: a screen offset divided by
    // them gives the sideways and upward part per unit forward. With p00 = 1.5, the right edge
    // (offset 1) lies about 0.67 to the right.
    p00 = projection.m[0][0];
    p11 = projection.m[1][1];
    return true;
}

// Only stores the input in the manager and moves nothing here; without a manager the values are
// dropped.
void GameCameraService::SetFreeFly(float forward, float strafe) {
    GameCameras* cameras = Manager();
    if (cameras == nullptr) return;
    cameras->m_forwardIntent = forward;
    cameras->m_strafeIntent = strafe;
}

// For this and the bool calls down to StopAnimation, false means either no manager or a refusal by
// it; the caller cannot tell which.
bool GameCameraService::SavePreset(int32_t index) {
    GameCameras* cameras = Manager();
    return cameras != nullptr && cameras->SavePreset(index);
}

bool GameCameraService::RestorePreset(int32_t index) {
    GameCameras* cameras = Manager();
    return cameras != nullptr && cameras->RestorePreset(index);
}

bool GameCameraService::SetCameraEntity(const char* name) {
    GameCameras* cameras = Manager();
    return cameras != nullptr && cameras->SetCameraEntity(name);
}

bool GameCameraService::SetCameraEntityById(int32_t id) {
    GameCameras* cameras = Manager();
    return cameras != nullptr && cameras->SetCameraEntityById(id);
}

bool GameCameraService::SelectAnimatedCamera(const char* name) {
    GameCameras* cameras = Manager();
    return cameras != nullptr && cameras->SelectAnimatedCamera(name);
}

bool GameCameraService::SetTarget(const char* name) {
    GameCameras* cameras = Manager();
    return cameras != nullptr && cameras->SetTarget(name);
}

void GameCameraService::SetTargetEntityId(int32_t id) {
    if (GameCameras* cameras = Manager()) cameras->SetTargetEntityId(id);
}

bool GameCameraService::SetRelativeCamera(const char* name) {
    GameCameras* cameras = Manager();
    return cameras != nullptr && cameras->SetRelativeCamera(name);
}

bool GameCameraService::PlayAnimation(const char* name, bool loop) {
    GameCameras* cameras = Manager();
    return cameras != nullptr && cameras->PlayAnimation(name, loop);
}

bool GameCameraService::StopAnimation(const char* name) {
    GameCameras* cameras = Manager();
    return cameras != nullptr && cameras->StopAnimation(name);
}

bool GameCameraService::StartRecording(const char* path) {
    GameCameras* cameras = Manager();
    if (cameras == nullptr || !cameras->m_recorder || GetCurrentCamera() == nullptr) return false;
    cameras->m_recorder->StartRecording(path);
    // Success is read back from the recorder, so true means that a recording is running after the
    // call.
    return cameras->m_recorder->IsRecording();
}

// Needs no current camera, unlike StartRecording, so a recording can still be ended once that
// camera is gone.
void GameCameraService::StopRecording() {
    GameCameras* cameras = Manager();
    if (cameras != nullptr && cameras->m_recorder) cameras->m_recorder->StopRecording();
}

void GameCameraService::SetBlendStart() {
    if (GameCameras* cameras = Manager()) cameras->StartBlend();
}

void GameCameraService::SaveVehicleSettings() { VehicleCamera::SaveSettings(); }

// The free camera's eye and look-at point in the first local player's
// vehicle frame become the chase camera's fixed position (mode 1 only).
bool GameCameraService::SaveVehicleFixedPosition() {
    GameCameras* cameras = Manager();
    if (cameras == nullptr || cameras->m_modeKind != kCameraFly) return false;
    ai::BaseEntity* vehicle = FirstLocalPlayerEntity();
    if (vehicle == nullptr) return false;
    const Matrix4& world = vehicle->GetWorldTransform();
    const Matrix4 toLocal = world.InverseRigid();
    const Camera& camera = *cameras->m_defaultCamera;
    const Vec3 origin = world.GetTranslation();
    // The vehicle's origin is subtracted first, so only the rotation is left to apply; applying
    // the translation as well would take it off twice. For an unrotated vehicle at (100, 0, 50), a
    // camera at (100, 3, 42) gives the eye (0, 3, -8).
    const Vec3 aim = toLocal.TransformVector(camera.m_target - origin);
    const Vec3 eye = toLocal.TransformVector(camera.m_position - origin);
    // The field of view comes from the cvar, or 75 if it is missing, and not from the free camera.
    VehicleCamera::SaveFixedPosition(aim, eye, CvarFloatOr("cam_fovInit", 75.0f));
    return true;
}

// Visits camera entities first, then the manager's animated cameras; the entities are listed even
// without a manager. A name found in both is visited twice. The callback is called untested, so it
// must not be null, and it should not change the entity list during the walk.
void GameCameraService::ListCameraNames(void (*visit)(const char* name, void* user), void* user) const {
    if (ai::EntityContainer* container = ai::GetEntityContainer()) {
        const ai::EntityList& all = container->GetAllEntities();
        for (int32_t i = 0; i < all.GetCount(); ++i) {
            ai::BaseEntity* entity = all.GetAt(i);
            if (entity && dynamic_cast<CameraEntity*>(entity) != nullptr) visit(entity->GetName(), user);
        }
    }
    if (const GameCameras* cameras = Manager())
        for (int32_t i = 0; i < cameras->GetAnimatedCount(); ++i)
            visit(cameras->GetAnimatedCamera(i)->m_name.c_str(), user);
}

bool GameCameraService::GetCurrentCameraPosition(Vec3& out) const {
    const Camera* camera = GetCurrentCamera();
    if (camera == nullptr) return false;
    out = camera->m_position;
    return true;
}

Vec3 GameCameraService::GetDefaultCameraPosition() const {
    const GameCameras* cameras = Manager();
    // Without a manager scripts still get a usable position, behind and above the world's origin.
    return cameras ? cameras->m_defaultCamera->m_position : Vec3(0.0f, 15.0f, -15.0f);
}

// Counts by the cvar and not by the cameras present, so GetViewCameraPosition can still return
// false for view 1 when this answers 2.
int32_t GameCameraService::GetLocalViewCount() const { return SplitScreen() ? 2 : 1; }

bool GameCameraService::GetViewCameraPosition(int32_t view, Vec3& out) const {
    // Views other than 0 and 1 have no camera and give false, leaving out untouched.
    const Camera* camera = view == 0 ? GetMainGameCamera() : view == 1 ? GetSecondPlayerCamera() : nullptr;
    if (camera == nullptr) return false;
    out = camera->m_position;
    return true;
}

} // namespace kyv

