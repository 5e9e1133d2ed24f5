#pragma once
// The camera manager: one block inside the game application that owns every
// camera the game uses, picks the current camera from the cvar cam_mode,
// keeps the animated cameras of the level's camera files, the camera
// presets, the relative camera table and the recorder, and tells the game
// of every mode change with kernel event 50006 (value: the new kind).
//
// Camera modes (cam_mode), each with its kind (m_modeKind):
//   0 free camera driven by the mouse (orbit, dolly, pan; cam_orbitFollowEntity)
//   1 free-fly camera (movement commands and the mouse; the physics picker)
//   2 chase cameras of the local players' vehicles
//   3 track camera (a placed CameraEntity), 4 angle camera (relative offsets)
//   5 orthographic top view, 6 on-foot character camera, 7 in-cabin camera
//   8 a camera nothing moves, 9 + i animated camera i (kind 9)
// A mode change is only requested by the cvar's callback (or by binding a
// camera entity) and carried out at the start of the next Update.
//
// Three cameras are published process-wide: the current camera
// (render/Camera.h: rendered, heard, recorded), the main game camera (what
// the first player's view follows; modes 4, 5 and 6 leave it) and the
// second player's camera (the second chase camera).
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "cameras/AnimatedCamera.h"
#include "cameras/OrthoCamera.h"
#include "cameras/RelativeCameras.h"
#include "cameras/TrackCamera.h"
#include "cameras/VehicleCamera.h"
#include "core/Math.h"
#include "render/Camera.h"
#include "world/entity/EntityId.h"

namespace kyv {

class CameraRecorder;
class Cvar;

namespace ai {
class BaseEntity;
} // namespace ai

// Kernel events of the cameras.
inline constexpr int32_t kCabinViewEvent = 50005;
inline constexpr int32_t kCameraKindEvent = 50006;

// The camera modes' kinds.
enum CameraKind : int32_t {
    kCameraFree = 0,
    kCameraFly = 1,
    kCameraChase = 2,
    kCameraTrack = 3,
    kCameraAngle = 4,
    kCameraOrtho = 5,
    kCameraCharacter = 6,
    kCameraCabin = 7,
    kCameraStill = 8,
    kCameraAnimated = 9,
};

// The main game camera and the second player's camera (null before Init
// and after Shutdown).
Camera* GetMainGameCamera();
void SetMainGameCamera(Camera* camera);
Camera* GetSecondPlayerCamera();
void SetSecondPlayerCamera(Camera* camera);

// A field of view in degrees as the cameras' vertical field of view:
// 2 atan(0.625 tan(degrees x pi / 360)).
float CameraFovFromDegrees(float degrees);
// The same for a value already in radians (a camera entity's fov).
float CameraFovFromRadians(float radians);

// Moves an eye and its look-at point together by one world size when the eye
// left the loaded level's wrap range along X or (unless the level wraps only
// along X) Z; false, nothing moved, without a level or inside the range
// (GameCamerasUpdate.cpp).
bool WrapCameraView(Vec3& position, Vec3& target);

class GameCameras {
public:
    static constexpr int32_t kMaxPresets = 10;
    // The top view's eye stands this far back from the point it looks at.
    static constexpr float kOrthoEyeDistance = 1000.0f;
    static constexpr const char* kSettingsScript = "GameData/VehicleCameraSettings.lua";

    // The defaults the game application gives the block: a mode change
    // pending, character fov 60 degrees, orbit values zero, rotation
    // identity, blend start vectors zero. No camera exists until Init.
    GameCameras();
    ~GameCameras();
    GameCameras(const GameCameras&) = delete;
    GameCameras& operator=(const GameCameras&) = delete;

    // --- Life (GameCameras.cpp) ----------------------------------------------
    // Creates the cameras, runs the vehicle camera settings script once per
    // process, applies settings row 1 to both chase cameras (the first also
    // writes the cvars), makes the default camera current (all three
    // published pointers), loads the relative camera table, sets cam_mode to
    // 0, installs the mode callback, requests a switch, parses cam_presets,
    // creates the recorder and clears the mouse deltas. Publishes this block
    // (GetGameCameras).
    void Init();
    // Destroys the recorder, the presets, every camera and the relative
    // table; the published pointers are cleared. Nothing before Init.
    void Shutdown();
    bool IsInitialised() const { return m_defaultCamera != nullptr; }

    // --- Camera files (GameCameras.cpp) --------------------------------------
    // Appends one animated camera for every kind-3 record of a "CAMERAS"
    // chunk file (any version), in record order; a corrupt record still
    // takes its place, at the default pose (its reader logs it). False,
    // list unchanged, with "Can't open camera file '<name>'" when the file
    // cannot be read, "Input file '<name>': bad chunk file" when it is no
    // chunk file, "Input file '<name>': bad camera file" for another type.
    bool LoadCameraFile(const char* name);
    // Loads every "*.cam" file of the folder's "cameras" subfolder in the
    // file server's order and stops at the first that fails (false). True
    // when there is none, and, loading nothing, for an absolute folder.
    bool LoadCameraFiles(const char* folder);
    // Destroys every animated camera; one that was the current or the second
    // player's camera is replaced there by the default camera.
    void UnloadAnimatedCameras();

    int32_t GetAnimatedCount() const { return int32_t(m_animated.size()); }
    // Null for an index out of range.
    AnimatedCamera* GetAnimatedCamera(int32_t index) const;
    // The first camera whose name equals name ignoring case; a null name
    // finds the first camera with an empty name. Null when none does.
    AnimatedCamera* FindAnimatedCamera(const char* name) const;
    // Starts that camera's path from time 0 at speed 1 with the loop flag;
    // false when there is no such camera.
    bool PlayAnimation(const char* name, bool loop);
    // Stops that camera's path; false when there is no such camera.
    bool StopAnimation(const char* name);

    // --- Modes (GameCamerasModes.cpp) ----------------------------------------
    // The change callback of cam_mode and cam_orbitFollowEntity.
    static bool ValidateMode(Cvar* cvar, uintptr_t userData);
    // Carries out a pending switch (see the file comment). The track camera
    // without a bound camera marker, and the angle camera without a target
    // or offsets, start where the view was, never at the world's origin.
    void SetMode();
    // What entering kind 4 gives the angle camera when nothing was chosen for
    // it: the first local player's entity (else the track camera's target) as
    // its target, and the relative entry cam_relativeTurretCamera names.
    void PrepareAngleCamera();
    // Cabin view on for kind 7 without cam_vehBack; a change (the first call
    // always) goes to the default player's vehicle and kernel event 50005.
    void UpdateCabinView(int32_t kind);
    bool SelectAnimatedCamera(const char* name);
    bool SetCameraEntity(const char* name);
    bool SetCameraEntityById(int32_t id);
    bool SetTarget(const char* name);
    // The same by id (-1: none).
    void SetTargetEntityId(int32_t id);
    bool SetRelativeCamera(const char* name);
    bool SavePreset(int32_t index);
    bool RestorePreset(int32_t index);
    void ParsePresets();
    void StartBlend();
    // The mouse wheel by w clicks (event 110): the orthographic scale in
    // kind 5, nothing in kind 6, else a dolly of the default camera.
    void OnMouseWheel(int32_t clicks);

    // --- Frame (GameCamerasUpdate.cpp) ---------------------------------------
    void Update(float dt);
    // Sphere sweep from `from` towards `to` against the static (groups 2) or
    // all (9218) geometry, ignoring the entity: on a hit `to` moves to the
    // contact and true.
    static bool SweepCamera(const Vec3& from, Vec3& to, float radius, bool staticOnly, ai::BaseEntity* ignore);
    // A line trace with a sphere check and bisection (at most 10 sphere
    // tests); `to` becomes a free point.
    static void TraceCamera(const Vec3& from, Vec3& to, float radius, bool staticOnly, ai::BaseEntity* ignore);
    // Blends the wanted view from the blend start by the remaining weight.
    void Blend(Vec3& up, float dt, Vec3& position, Vec3& target);

    // --- Cabin and character (CharacterCameras.cpp) --------------------------
    void UpdateCabinCamera(float dt);
    void UpdateCharacterCamera(float dt);
    void UpdateDeathCamera(float dt);
    // Turns the character view direction (what the character camera looks
    // along in kind 6): yaw radians about the world's up axis (positive to
    // the right), pitch radians (positive up), the view's elevation held
    // within -cam_charVertAngDown..cam_charVertAngUp degrees. A turn that is
    // not a finite number changes nothing; a view without a horizontal part
    // (or without a direction) turns from straight ahead (-Z).
    void TurnCharacterView(float yaw, float pitch);

    // --- Fields ---------------------------------------------------------------
    float m_forwardIntent = 0.0f;
    float m_strafeIntent = 0.0f;
    int32_t m_modeKind = 0;
    std::unique_ptr<Camera> m_defaultCamera;
    std::unique_ptr<TrackCamera> m_trackCamera;
    std::unique_ptr<AngleCamera> m_angleCamera;
    std::unique_ptr<OrthoCamera> m_orthoCamera;
    std::unique_ptr<Camera> m_characterCamera;
    // Made by Init (their wobble paths load from the data).
    std::unique_ptr<VehicleCamera> m_vehicleCameras[2];
    FrameCamera m_frameCameras[2];
    Vec3 m_characterViewDir{0.0f, 0.0f, 1.0f};
    float m_characterFov = 1.0471976f; // 60 degrees
    float m_baseAspect = 4.0f / 3.0f;
    std::vector<std::unique_ptr<AnimatedCamera>> m_animated;
    ai::EntityId m_followEntity;
    std::unique_ptr<RelativeCameraContainer> m_relativeCameras;
    Vec3 m_orbitLastPos;
    Quat m_orbitLastRot = Quat::Identity();
    uint8_t m_mouseLeft = 0, m_mouseRight = 0, m_mouseMiddle = 0;
    float m_mouseDeltaX = 0.0f, m_mouseDeltaY = 0.0f;
    // The cursor pixel, set by the application with the deltas (the physics
    // picker of mode 1 grabs under it).
    Vec2 m_mouseCursor;
    float m_blendWeight = 0.0f;
    Vec3 m_blendStartPos, m_blendStartTarget, m_blendStartUp;
    int32_t m_presetPosCount = 0;
    Vec3 m_presetPos[kMaxPresets];
    int32_t m_presetTargetCount = 0;
    Vec3 m_presetTarget[kMaxPresets];
    std::unique_ptr<CameraRecorder> m_recorder;
    Quat m_cabinRot = Quat::Identity();
    uint8_t m_cabinActive = 0, m_cabinReset = 0, m_skipWorldWrap = 0;
    uint8_t m_modeChangePending = 1;
    // The last cabin view handed to the vehicle (-1: none yet).
    int32_t m_lastCabinView = -1;
    // Keyboard accelerators of modes 1 and 5 (start at 1).
    float m_flyAccel = 1.0f;
    float m_orthoAccel = 1.0f;
    // The character camera's smoothed distance (negative: not seeded).
    float m_characterDistance = -1.0f;
};

// The manager's cvars the game reads directly.
extern Cvar g_cvarCamMode;    // "cam_mode"
extern Cvar g_cvarCamPresets; // "cam_presets"
extern Cvar g_cvarCamOrbitFollowEntity; // "cam_orbitFollowEntity"

// The published manager (the game application's block), or null.
GameCameras* GetGameCameras();
void SetGameCameras(GameCameras* cameras);

// The bob roll of the on-foot character camera, radians, from the
// horizontal velocity (CharacterCameras.cpp).
float HeadBobAngle(float vx, float vz);

} // namespace kyv
