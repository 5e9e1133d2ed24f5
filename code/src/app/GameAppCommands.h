#pragma once
// The game application's developer console commands (camera control,
// previews, navigation and world-graph editing, AI and vehicle tests,
// profiles, credits and video), the camera cvars the camera manager reads,
// the free-fly input, the secondary-controller catch flag and the two
// language natives (SetLanguage, GetLanguage).
//
// Every command reaches its neighbour through the program's services
// (GetGameServices). File names typed by the user
// are never taken as paths as they stand: the names commands write go
// through MakeUserFilePath (inside the user folder, absolute and ".." names
// refused) and the names they read must be data names of the file server.
// The default files of cam_startRecording, nav_save and wg_save, built from
// the loaded level's folder, are passed on as data names in that folder (the
// services write them through the file server), where the level reads them.
//
// Thread rule: main thread only (the handlers run from the command buffer,
// the natives from the script server).
#include <cstdint>

#include "core/Cvar.h"
#include "app/Services.h"
#include "cameras/VehicleCameraSettings.h"

namespace kyv {

class ScriptServer;

namespace game {
class MainWindow;
}

class GameAppCommands {
public:
    static constexpr float kCursorTraceLength = 2000.0f;
    static constexpr float kDecalTraceLength = 8000.0f;

    // Registers the commands in their fixed order (a name the table holds
    // already is left as it is). The window, when given, is the one
    // ed_setWindowPos moves and whose mouse position the cursor traces use.
    static void Register(game::MainWindow* window = nullptr);
    // Registers SetLanguage and GetLanguage on the script server (nothing
    // before it is started).
    static void RegisterNatives();
    static void RegisterNatives(ScriptServer& server);

    // The free-fly input the "+cam_move…" / "-cam_move…" commands change;
    // each change is handed to CameraService::SetFreeFly.
    static float GetFreeFlyForward();
    static float GetFreeFlyStrafe();
    static void ResetFreeFly();

    // While set, the next pad that is used becomes the secondary controller.
    static bool IsCatchingSecondaryController();
    static void SetCatchingSecondaryController(bool catching);

    // The ray from the game camera through the mouse position: the view
    // direction ((2x / width - 1) / p00, -(2y / height - 1) / p11, 1) turned
    // into the world and normalised. False without a game camera or with a
    // screen size that is not positive.
    static bool ComputeCursorRay(const CameraService& cameras, int32_t mouseX, int32_t mouseY, float width,
                                 float height, Vec3& origin, Vec3& direction);
    // The closest physics hit along the cursor ray (kCursorTraceLength
    // long) with the collision mask; result is cleared first. The screen
    // size comes from r_width and r_height. False when nothing is hit.
    static bool TraceUnderCursor(const GameServices& services, int32_t mouseX, int32_t mouseY, uint32_t mask,
                                 PhysicsService::RayHit& result);
    // The same with the registered window's mouse position (false without
    // a window).
    static bool TraceUnderCursor(uint32_t mask, PhysicsService::RayHit& result);
};

// The dialogue reading speed the scripts read (the camera cvars are the
// camera library's: cameras/GameCameras.h, cameras/VehicleCameraSettings.h).
extern Cvar g_cvarDialogsReadSpeed;      // "cl_dialogsReadSpeed"

} // namespace kyv
