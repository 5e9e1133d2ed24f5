// The developer console commands, the camera cvars and the language natives
// of the game application (see GameAppCommands.h).
#include "app/GameAppCommands.h"

#include <strings.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/CommandBuffer.h"
#include "core/Console.h"
#include "core/ConsoleCommand.h"
#include "core/EngineConsoleCommands.h"
#include "core/FileServer.h"
#include "core/FixedString.h"
#include "core/ImpulseSystem.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/StringUtils.h"
#include "script/ScriptCall.h"
#include "script/ScriptServer.h"
#include "app/CvarsByName.h"
#include "app/DevInputCommands.h"
#include "app/DummyMenu.h"
#include "app/GameApp.h"
#include "app/GameRender.h"
#include "app/InputPoll.h"
#include "app/LogoSlideshow.h"
#include "app/MainWindow.h"
#include "app/ScreenSizes.h"
#include "app/StartupSequence.h"
#include "cameras/GameCameras.h"
#include "render/Material.h"
#include "render/ModelManager.h"
#include "render/PostEffects.h"
#include "render/RenderModel.h"
#include "render/Sequence.h"
#include "app/Selector.h"

namespace kyv {

// --- Camera cvars --------------------------------------------------------------

Cvar g_cvarDialogsReadSpeed("cl_dialogsReadSpeed", "30", "Dialogue reading speed", CVAR_SAVED, -FLT_MAX, FLT_MAX);

namespace {

// --- State ---------------------------------------------------------------------

struct CommandState {
    // Set by Register and not owned. While it is null the cursor rays fail and ed_setWindowPos
    // does nothing, so the commands also work in a program without a window.
    game::MainWindow* window = nullptr;
    // The sum of the free-flight steps of the keys held at the moment, not a position: a press
    // adds its step and the release takes the same step off again.
    float forward = 0.0f;
    float strafe = 0.0f;
    // Raised by startCatchSecondaryController and lowered by its counterparts; the code here only
    // keeps it, and others read and write it through GameAppCommands.
    bool catchSecondary = false;
    // True between the first and the second nav_dynamicLink; linkStart has a meaning only while
    // this is set.
    bool hasLinkStart = false;
    Vec3 linkStart;
};
// One state for all the handlers, since a console handler gets nothing but its arguments.
CommandState g_state;

// Size of the static mode table in CompleteResolution. Each mode gives two candidates, so a full
// table makes 1600 lines.
constexpr uint32_t kMaxDisplayModes = 800;
// Raises a picked point off the surface it was traced on, along the world's y axis: a hit at y =
// 3.0 is handed on as 3.1.
constexpr float kNavLift = 0.1f;
constexpr int32_t kDefaultNavGrowSteps = 10;
constexpr int32_t kNavDynamicLinkValue = 10;
constexpr uint32_t kNavTraceMask = 2;
constexpr uint32_t kGraphTraceMask = 2306;
constexpr uint32_t kVehicleTraceMask = 2;
constexpr uint32_t kDecalTraceMask = 3;
constexpr uint32_t kDecalTraceFlags = 131;
constexpr uint32_t kWarpTraceFlags = 8192;
constexpr float kPreviewWarpRadius = 0.1f;
constexpr float kHitWarpRadius = 0.4f;
constexpr int32_t kDefaultActivity = 1;
// Both the end of the valid range and the "not found" bound: activities are 0 to 364, and a lookup
// that gives 365 or more, or a negative number, is refused.
constexpr int32_t kMissingActivity = 365;
// The first value that is no pin: set_pin goes on only with 0 to 15.
constexpr uint32_t kMissingPin = 16;
constexpr int32_t kPlayerSlotCount = 16;
constexpr int32_t kVideoNoRepeat = -1;
constexpr int32_t kProfileSavedEvent = 50040;
// Rows, not entities: 64 rows are 64 * 65 / 2 = 2080 spawns.
constexpr int32_t kMaxStackSize = 64;

// Fetched anew at each use; handlers keep a service reference no longer than their own call, so a
// change of the program's services reaches the next command.
const GameServices& S() { return GetGameServices(); }

// Worker tasks of the frame must be finished before the level, the device or
// the entities change.
void SendRenderSync() {
    // Callers change entities, reload effects or start a video right after this returns, so it has
    // to stand before those steps. Without a kernel nothing is sent and the caller carries on.
    if (Kernel* kernel = GetKernel()) kernel->Send(Kernel::kAllSubscribers, KernelEvent{kRenderSyncEvent, 0, 0});
}

// Does no check of its own: the callers look at Count() before they ask for an index.
float ArgFloat(const CommandArgs& args, int index) { return StrToFloat(args[index]); }

// The decimal value of a typed number (leading digits, as atoi reads them),
// held inside the int32_t range; 0 for no number.
int32_t ArgInt(const char* text) {
    if (text == nullptr) return 0;
    // Read as 64 bits first, so that a number too big for int32_t can still be seen and held:
    // "3000000000" gives 2147483647, "12abc" gives 12 and "abc" gives 0.
    const long long value = std::strtoll(text, nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return int32_t(value);
}

void LevelFolder(PathString& out) {
    out = PathString(S().world->GetLevelFolder());
}

// A default file name built from the loaded level's folder, passed on as a
// data name (the level loading reads it back from there); a folder that makes
// no data name is refused with a console line.
bool LevelDataName(const PathString& name) {
    // The test is on the finished name, level folder included, so it has to come after the last
    // JoinPath or SetExtension.
    if (FileServer::IsDataName(name.c_str())) return true;
    ConsolePrint("^1refused to write '%s': the level folder gives no data name", name.c_str());
    return false;
}

// Appends part after a "/" (none after an empty path or a separator).
void JoinPath(PathString& path, const char* part) {
    const uint32_t length = path.Length();
    // Joining "cameras" to "maps/a" gives "maps/a/cameras", to "maps/a/" the same, and to an empty
    // path just "cameras", which keeps the result relative.
    if (length > 0 && path[length - 1] != '/' && path[length - 1] != '\\') path.Append("/");
    path.Append(part);
}

// --- Video mode --------------------------------------------------------------------

void CmdResolution(const CommandArgs& args) {
    if (args.Count() != 3 && args.Count() != 4) {
        ConsolePrint("Usage: /resolution <screenWidth> <screenHeight> [<fullscreen>]");
        return;
    }
    const int32_t width = ArgInt(args[1]);
    const int32_t height = ArgInt(args[2]);
    // Without a third number the window mode follows r_fullscreen, with 1 as the fallback;
    // "resolution 1280 720 0" asks for a window whatever the cvar says.
    const bool fullScreen = args.Count() == 4 ? ArgInt(args[3]) != 0 : CvarIntOr("r_fullscreen", 1) != 0;
    // Only a size the display offers: the mode in force stays otherwise.
    if (!IsScreenSizeOffered(width, height, fullScreen)) {
        LogRefusedScreenSize("resolution", width, height, fullScreen);
        return;
    }
    // The game's switch resizes the window, the console and the screen
    // aspect with the device; before the game application exists (the
    // start-up's commands) only the device is there to switch.
    GameApp* app = GetGameApp();
    // Both branches take the arguments in the same order, full screen first, unlike the console
    // line, where it comes last.
    const bool ok = app ? app->SetVideoMode(fullScreen, width, height)
                        : S().render->SetVideoMode(fullScreen, width, height);
    if (!ok) ConsolePrint("^1Can't switch resolution");
}

void CompleteResolution(const CommandArgs& args, CompletionList& list) {
    // Static to keep 800 entries off the stack. Every call fills the same table, so the function
    // must not run twice at once.
    static DisplayMode modes[kMaxDisplayModes];
    uint32_t count = S().render->EnumDisplayModes(modes, kMaxDisplayModes);
    // The loop below trusts count, so a reported number larger than the table is cut to what the
    // table can hold.
    if (count > kMaxDisplayModes) count = kMaxDisplayModes;
    // Candidates start with the command as it was typed; the fixed name serves when there are no
    // arguments to take it from.
    const char* name = args.Count() > 0 && args[0] ? args[0] : "resolution";
    for (uint32_t i = 0; i < count; ++i) {
        // A candidate is a whole command line. Each mode is offered twice, as "resolution 1280 720
        // 0" for a window and with a final 1 for full screen.
        list.Add("%s %u %u 0", name, unsigned(modes[i].width), unsigned(modes[i].height));
        list.Add("%s %u %u 1", name, unsigned(modes[i].width), unsigned(modes[i].height));
    }
}

// --- Free camera -------------------------------------------------------------------

void CmdCamFly(const CommandArgs& args) {
    if (args.Count() != 4 && args.Count() != 7) {
        ConsolePrint("Use cam_fly <x> <y> <z> [<dirX> <dirY> <dirZ>]\n");
        return;
    }
    CameraService& cameras = *S().cameras;
    const Vec3 position(ArgFloat(args, 1), ArgFloat(args, 2), ArgFloat(args, 3));
    Vec3 direction;
    // Count() includes the command's own name, so 7 means six numbers and 4 means the position
    // alone.
    if (args.Count() == 7) {
        direction = Vec3(ArgFloat(args, 4), ArgFloat(args, 5), ArgFloat(args, 6));
    } else {
        Vec3 current, target, up;
        // With only a position the camera keeps looking the way it does now: a camera at (0, 0, 0)
        // with its target at (0, 0, 5) gives the direction (0, 0, 1). Without a game camera there
        // is no direction to keep, and nothing moves.
        if (!cameras.GetGameCamera(current, target, up)) return;
        direction = target - current;
        direction.Normalize();
    }
    // The up vector is the world's y axis in both forms, so a roll of the former view is not kept.
    // A typed direction goes on as it was typed, without being normalised here.
    cameras.SetGameCamera(position, direction, Vec3(0.0f, 1.0f, 0.0f));
}

// Adds a step to the running sums and hands the sums, not the step, to the camera service. Keys
// held together therefore combine: forward and fast forward give 1 + 2 = 3, letting go of the fast
// one leaves 1, and forward with backward gives 0.
void MoveFreeFly(float forward, float strafe) {
    g_state.forward += forward;
    g_state.strafe += strafe;
    S().cameras->SetFreeFly(g_state.forward, g_state.strafe);
}

// The handlers below come in pairs, bound to the "+" name for the press and the "-" name for the
// release. The release must be the exact negative of the press: change a speed in one only and the
// camera keeps drifting after the key is up.
void CmdMoveForwardDown(const CommandArgs&) { MoveFreeFly(1.0f, 0.0f); }
void CmdMoveForwardUp(const CommandArgs&) { MoveFreeFly(-1.0f, 0.0f); }
void CmdMoveForwardFastDown(const CommandArgs&) { MoveFreeFly(2.0f, 0.0f); }
void CmdMoveForwardFastUp(const CommandArgs&) { MoveFreeFly(-2.0f, 0.0f); }
void CmdMoveBackwardDown(const CommandArgs&) { MoveFreeFly(-1.0f, 0.0f); }
void CmdMoveBackwardUp(const CommandArgs&) { MoveFreeFly(1.0f, 0.0f); }
void CmdMoveBackwardFastDown(const CommandArgs&) { MoveFreeFly(-2.0f, 0.0f); }
void CmdMoveBackwardFastUp(const CommandArgs&) { MoveFreeFly(2.0f, 0.0f); }
void CmdStrafeRightDown(const CommandArgs&) { MoveFreeFly(0.0f, 1.0f); }
void CmdStrafeRightUp(const CommandArgs&) { MoveFreeFly(0.0f, -1.0f); }
void CmdStrafeRightFastDown(const CommandArgs&) { MoveFreeFly(0.0f, 2.0f); }
void CmdStrafeRightFastUp(const CommandArgs&) { MoveFreeFly(0.0f, -2.0f); }
void CmdStrafeLeftDown(const CommandArgs&) { MoveFreeFly(0.0f, -1.0f); }
void CmdStrafeLeftUp(const CommandArgs&) { MoveFreeFly(0.0f, 1.0f); }
void CmdStrafeLeftFastDown(const CommandArgs&) { MoveFreeFly(0.0f, -2.0f); }
void CmdStrafeLeftFastUp(const CommandArgs&) { MoveFreeFly(0.0f, 2.0f); }

// --- Camera recorder -----------------------------------------------------------------

void CmdCamStartRecording(const CommandArgs& args) {
    // The name is optional, so one or two arguments pass and only more bring the usage line.
    if (args.Count() > 2) {
        ConsolePrint("Usage: /cam_startRecording <fileName>\n");
        return;
    }
    PathString file;
    if (args.Count() == 2) {
        // The typed name goes under the level's folder: an absolute or
        // climbing one is refused rather than joined.
        if (!FileServer::IsDataName(args[1])) {
            ConsolePrint("^1refused to write '%s': give a file name inside the user folder", args[1]);
            return;
        }
        file = PathString(args[1]);
    } else {
        // The time stamp in the default name keeps recordings made at different times apart.
        file = PathString("recorder-");
        file.Append(MakeShotTimeStamp().c_str());
    }
    PathString name;
    LevelFolder(name);
    JoinPath(name, "cameras");
    JoinPath(name, file.c_str());
    if (args.Count() == 2) {
        // A typed name lands in the user folder and never leaves it.
        PathString path;
        // The whole joined name is resolved here, not just the typed part, so a level folder that
        // leads elsewhere is refused as well.
        if (!MakeUserFilePath(name.c_str(), path)) return; // the refusal is printed
        S().cameras->StartRecording(path.c_str());
        return;
    }
    // The default stays a data name under the level's own folder.
    if (!LevelDataName(name)) return;
    S().cameras->StartRecording(name.c_str());
}

void CmdCamStopRecording(const CommandArgs&) { S().cameras->StopRecording(); }

// --- Previews ---------------------------------------------------------------------------

void ControlPreviewEffect(int32_t action) {
    // The three particle commands act on one entity, found by its fixed name at each call; if
    // there is none they do nothing. The action numbers are 0 for stop, 1 for start and 2 for
    // restart.
    EntityService& entities = *S().entities;
    const int32_t id = entities.Find("particleCom");
    if (id >= 0) entities.ControlEffect(id, action);
}

void CmdParticlesStop(const CommandArgs&) { ControlPreviewEffect(0); }
void CmdParticlesStart(const CommandArgs&) { ControlPreviewEffect(1); }
void CmdParticlesRestart(const CommandArgs&) { ControlPreviewEffect(2); }

int32_t FindActivity(const char* name) {
    return LookupActivity(name);
}

void CmdAnimPlay(const CommandArgs& args) {
    if (args.Count() > 3) {
        ConsolePrint("Usage: /animPlay [<animIdx>]\n");
        return;
    }
    // Without a name the command plays this default and skips the lookup.
    int32_t activity = kDefaultActivity;
    if (args.Count() >= 2) {
        activity = FindActivity(args[1]);
        // Both ends are tested because a failed lookup may show as a negative number or as the
        // bound itself.
        if (activity < 0 || activity >= kMissingActivity) {
            ConsolePrint("No activity with name '%s'\n", args[1]);
            return;
        }
    }
    // Looping is off unless a third argument asks for it, so it can only be set together with a
    // named activity.
    const bool loop = args.Count() >= 3 && StrIsTrue(args[2]);
    EntityService& entities = *S().entities;
    const int32_t id = entities.Find("modelPreview");
    // The name alone does not tell what the entity is: SetActivity is called only for one of the
    // animated kind, and any other is passed over without a message.
    if (id < 0 || !entities.IsKind(id, EntityKind::Animated)) return;
    entities.SetActivity(id, activity, loop);
}

void CompleteActivity(const CommandArgs& args, CompletionList& list) {
    for (int32_t i = 0; i < kMissingActivity; ++i) {
        const char* name = GetActivityName(i);
        // Numbers without a name are left out, as anim_play takes names. The typed command name
        // comes first because a candidate replaces the whole line.
        if (name != nullptr && name[0] != '\0') list.Add("%s %s", args[0], name);
    }
}

void CmdReloadPostEffects(const CommandArgs&) {
    // The render passes run on a worker task and use these effects, so they have to be over before
    // the reload starts.
    SendRenderSync();
    // Only where the game start registered them (with the scripts).
    if (GetScriptServer().IsStarted()) rend::PostEffects::Reload();
    EntityService& entities = *S().entities;
    // Comes after the reload, so that the environment entity's settings go to the effects as they
    // now are. A level without such an entity just skips the step.
    const int32_t id = entities.Find("map_env_settings");
    if (id >= 0 && entities.IsKind(id, EntityKind::EnvironmentSettings)) entities.ApplyEnvironmentSettings(id);
}

// --- Physics tests -------------------------------------------------------------------------

bool GameCameraView(Vec3& position, Vec3& direction) {
    // Gives the camera's position and the unit vector from it to its target. On false the
    // direction is left as the caller had it.
    Vec3 target, up;
    if (!S().cameras->GetGameCamera(position, target, up)) return false;
    direction = target - position;
    direction.Normalize();
    return true;
}

// Spawning and setting up the physics are two steps, and the second needs the id of the first.
// Returns that id, or -1 after one ERROR, in which case no physics is touched.
int32_t SpawnWithPhysics(const char* definition, const Vec3& position, const Vec3& direction) {
    EntityService& entities = *S().entities;
    const int32_t id = entities.Spawn(definition, nullptr, position, direction);
    if (id < 0) {
        KYV_LOG_ERROR("physics_cube: failed to spawn entity '%s'!", definition);
        return -1;
    }
    entities.InitPhysics(id);
    return id;
}

void CmdPhysicsCube(const CommandArgs& args) {
    if (args.Count() != 2 && args.Count() != 3) {
        ConsolePrint("physics_cube <entity_def_name> [impulse]");
        return;
    }
    // The spawn changes what the physics and render tasks of the frame work on, so they are waited
    // for first.
    SendRenderSync();
    Vec3 position, direction;
    GameCameraView(position, direction);
    const int32_t id = SpawnWithPhysics(args[1], position, direction);
    if (id < 0 || args.Count() != 3) return;
    // The direction has length 1, so the typed number is the size of the force: 50 while looking
    // along +z gives (0, 0, 50). It is applied after the spawn helper has set up the physics.
    S().entities->AddForce(id, direction * ArgFloat(args, 2));
}

void CmdPhysicsStack(const CommandArgs& args) {
    if (args.Count() != 3) {
        ConsolePrint("physics_stack <entity_def_name> [stack size]");
        return;
    }
    EntityService& entities = *S().entities;
    const char* definition = args[1];
    // Tested before the sync, so a mistyped name costs no wait for the workers and spawns nothing.
    if (!entities.DefinitionExists(definition)) {
        KYV_LOG_ERROR("physics_stack: invalid entity def '%s'!", definition);
        return;
    }
    SendRenderSync();
    Vec3 half;
    // The spacing of the pyramid comes from the model, so a definition whose model gives no extent
    // cannot be stacked.
    if (!entities.GetDefinitionModelHalfExtent(definition, half)) {
        KYV_LOG_ERROR("physics_stack: invalid model for entity def '%s'!", definition);
        return;
    }
    // Zero, a negative number or text without digits leads to no rows at all, since the loop below
    // then never runs.
    int32_t size = ArgInt(args[2]);
    // A pyramid of n rows is n (n + 1) / 2 spawns: a mistyped size would
    // stall the frame for good, so it is held to kMaxStackSize rows.
    if (size > kMaxStackSize) {
        ConsolePrint("physics_stack: stack size %d cut to %d", int(size), int(kMaxStackSize));
        size = kMaxStackSize;
    }
    // Half the width of the model serves as half its height too: the pyramid is laid out as if of
    // cubes.
    const float h = half.x;
    const Vec3 facing(0.0f, 0.0f, 1.0f);
    for (int32_t row = 0; row < size; ++row) {
        // Each row starts half a box further right and is one box shorter than the row below. With
        // size 3 and h 0.5, row 0 has x = -1.5, -0.5, 0.5 at y = 0.5, row 1 has x = -1.0, 0.0 at y
        // = 1.5, and row 2 has x = -0.5 at y = 2.5.
        const float startX = -float(size) * h + float(row) * h;
        const float y = h + 2.0f * h * float(row);
        for (int32_t i = 0; i < size - row; ++i)
            SpawnWithPhysics(definition, Vec3(startX + 2.0f * h * float(i), y, 0.0f), facing);
    }
}

// Keeps a name known to the console without any effect; four entries of kCommands share it.
void CmdNothing(const CommandArgs&) {}

// --- Camera presets and selection ---------------------------------------------------

void CmdCamSave(const CommandArgs& args) {
    if (args.Count() != 2) {
        ConsolePrint("Usage: /cam_save <camIdx>\n");
        return;
    }
    // The range of the index is the camera service's to judge; a false result is taken as an index
    // outside it.
    if (!S().cameras->SavePreset(ArgInt(args[1]))) ConsolePrint("Camera index out of bounds\n");
}

void CmdCamRestore(const CommandArgs& args) {
    if (args.Count() != 2) {
        ConsolePrint("Usage: /cam_restore <camIdx>\n");
        return;
    }
    if (!S().cameras->RestorePreset(ArgInt(args[1]))) ConsolePrint("Camera index out of bounds\n");
}

void CmdSetWindowPos(const CommandArgs& args) {
    if (args.Count() != 3) {
        ConsolePrint("Usage: /ed_setWindowPos <x> <y>\n");
        return;
    }
    if (g_state.window) g_state.window->SetPosition(ArgInt(args[1]), ArgInt(args[2]));
}

void CmdCamSet(const CommandArgs& args) {
    if (args.Count() != 2) {
        ConsolePrint("Usage: /cam_set <camera_name>\n");
        return;
    }
    CameraService& cameras = *S().cameras;
    // The two kinds of camera are tried in turn and the first match ends the search: where an
    // entity and an animated camera share a name, the entity is taken.
    if (cameras.SetCameraEntity(args[1])) return;
    if (cameras.SelectAnimatedCamera(args[1])) return;
    ConsolePrint("No camera with '%s' name\n", args[1]);
}

// Carries the typed command and the target list through the void pointer of the name callbacks. It
// lives on the stack of the completion function, so the listing has to be over when the service's
// call returns.
struct CompletionVisit {
    const char* command;
    CompletionList* list;
};

// The pointer must be a CompletionVisit, as every listing below passes it.
void AddNameCandidate(const char* name, void* user) {
    const CompletionVisit* visit = static_cast<const CompletionVisit*>(user);
    if (name != nullptr) visit->list->Add("%s %s", visit->command, name);
}

// The command comes from args[0], which lets cam_set, cam_animPlay and cam_animStop share this one
// function.
void CompleteCameraName(const CommandArgs& args, CompletionList& list) {
    CompletionVisit visit{args[0], &list};
    S().cameras->ListCameraNames(AddNameCandidate, &visit);
}

void CmdCamSetId(const CommandArgs& args) {
    if (args.Count() != 2) {
        ConsolePrint("Usage: /cam_setId <camera_id>\n");
        return;
    }
    const int32_t id = ArgInt(args[1]);
    if (!S().cameras->SetCameraEntityById(id)) ConsolePrint("No camera with id '%d' \n", int(id));
}

void CmdCamTarget(const CommandArgs& args) {
    if (args.Count() != 2) {
        ConsolePrint("Usage: /cam_target <object_name>\n");
        return;
    }
    S().cameras->SetTarget(args[1]);
}

void CmdCamTargetId(const CommandArgs& args) {
    if (args.Count() != 2) {
        ConsolePrint("Usage: /cam_targetId <object_id>\n");
        return;
    }
    const int32_t id = ArgInt(args[1]);
    // The id of an entity that does not exist is turned into -1, the "none" value of this code, so
    // the camera is not handed a number that a later entity could take over.
    S().cameras->SetTargetEntityId(S().entities->Exists(id) ? id : -1);
}

void CmdCamRelative(const CommandArgs& args) {
    if (args.Count() != 2) {
        ConsolePrint("Usage: /cam_relative <relative_camera_name>\n");
        return;
    }
    S().cameras->SetRelativeCamera(args[1]);
}

void CmdCamAnimPlay(const CommandArgs& args) {
    if (args.Count() != 2 && args.Count() != 3) {
        ConsolePrint("Usage: /cam_animPlay camera_name, <need loop>\n");
        return;
    }
    const bool loop = args.Count() == 3 && StrIsTrue(args[2]);
    if (!S().cameras->PlayAnimation(args[1], loop)) ConsolePrint("No camera with '%s' name\n", args[1]);
}

void CmdCamAnimStop(const CommandArgs& args) {
    if (args.Count() != 2) {
        ConsolePrint("Usage: /cam_animStop <camera_name>\n");
        return;
    }
    if (!S().cameras->StopAnimation(args[1])) ConsolePrint("No camera with '%s' name\n", args[1]);
}

void CmdCamStartBlend(const CommandArgs&) { S().cameras->SetBlendStart(); }
void CmdCamVehSaveSettings(const CommandArgs&) { S().cameras->SaveVehicleSettings(); }

void CmdCamVehSaveFixedPosition(const CommandArgs&) {
    if (GetGameApp() == nullptr) return;
    S().cameras->SaveVehicleFixedPosition();
    // Comes after the save, so that the save still runs under the camera mode in force before the
    // command.
    g_cvarCamMode.SetInt(2);
}

void CmdToggleGameCamera(const CommandArgs& args) {
    const NetService& net = *S().net;
    const int32_t slot = net.GetCommandPlayerSlot(args);
    // Without a split screen any valid slot steers the first preset, so this test must come before
    // the one for slot 1. In a split screen slot 0 changes cam_vehPreset and slot 1
    // cam_vehPreset1; a negative slot or a higher one changes nothing.
    if (slot == 0 || (slot >= 0 && !net.IsSplitScreen())) {
        // Queued as console text, so the switch between 1 and 2 is left to the toggle command; the
        // line break ends the command in the buffer.
        GetCommandBuffer().Append("toggle cam_vehPreset 1 2\n");
    } else if (slot == 1) {
        GetCommandBuffer().Append("toggle cam_vehPreset1 1 2\n");
    }
}

// --- Decals, deformation, pins -------------------------------------------------------

bool CursorRayEnds(float length, Vec3& from, Vec3& to) {
    // The ends of the ray under the mouse, with the given length. False without a window, a screen
    // size or a game camera; to is written only on success, so callers must test the result before
    // using it.
    if (g_state.window == nullptr) return false;
    const float width = float(CvarIntOr("r_width", 0));
    const float height = float(CvarIntOr("r_height", 0));
    Vec3 direction;
    if (!GameAppCommands::ComputeCursorRay(*S().cameras, g_state.window->GetMouseX(), g_state.window->GetMouseY(),
                                           width, height, from, direction))
        return false;
    to = from + direction * length;
    return true;
}

void CmdAddDecal(const CommandArgs& args) {
    // Both arguments are optional: without them the decal has size 1 and the name "decal1".
    const float size = args.Count() >= 2 ? ArgFloat(args, 1) : 1.0f;
    const char* decal = args.Count() >= 3 ? args[2] : "decal1";
    Vec3 from, to;
    if (!CursorRayEnds(GameAppCommands::kDecalTraceLength, from, to)) return;
    PhysicsService::RayHit hit;
    // A hit that belongs to no entity is refused too, because the decal is attached to the entity
    // that was hit.
    if (!S().physics->RayTestClosest(from, to, kDecalTraceMask, kDecalTraceFlags, hit) || hit.entity < 0) return;
    Vec3 normal = hit.normal;
    normal.y += 1e-4f;
    normal.Normalize();
    // The helper axis must not be parallel to the normal, or the cross product below shrinks to
    // nothing. On a floor, where the normal is close to (0, 1, 0), the x axis is taken and the
    // tangent comes out along z; on a wall the y axis does.
    const Vec3 side = std::fabs(normal.y) < 0.99f ? Vec3(0.0f, 1.0f, 0.0f) : Vec3(1.0f, 0.0f, 0.0f);
    Vec3 tangent = Cross(side, normal);
    tangent.Normalize();
    // The order is tangent, second tangent, normal. The middle one needs no normalising, being the
    // cross product of two unit vectors at right angles.
    const Vec3 frame[3] = {tangent, Cross(normal, tangent), normal};
    S().entities->AddDecal(hit.entity, hit.position, frame, size, decal);
}

void CmdAddWarp(const CommandArgs& args) {
    const float strength = args.Count() >= 2 ? ArgFloat(args, 1) : 1.0f;
    int32_t mode = args.Count() >= 3 ? ArgInt(args[2]) : 0;
    // The mode is held to 0, 1 or 2, so a typed 7 acts as 2 and text without digits as 0.
    if (mode < 0) mode = 0;
    if (mode > 2) mode = 2;
    EntityService& entities = *S().entities;
    Vec3 from, to;
    PhysicsService::RayHit hit;
    // The order matters: the ray's ends are valid only once CursorRayEnds is true, and the hit
    // only once the trace is. Failing any of the three leads to the preview model.
    const bool hitSomething = CursorRayEnds(GameAppCommands::kDecalTraceLength, from, to) &&
                              S().physics->RayTestClosest(from, to, kDecalTraceMask, kWarpTraceFlags, hit) &&
                              hit.entity >= 0;
    if (!hitSomething) {
        const int32_t preview = entities.Find("modelPreview");
        // With nothing under the cursor there is no hit point, so the preview entity is deformed
        // at the default Vec3 and with the smaller radius.
        if (preview >= 0) entities.AddDeformation(preview, Vec3(), strength, mode, kPreviewWarpRadius, false);
        return;
    }
    // Vehicles have a deformation call of their own and must leave here, before the general one
    // below.
    if (entities.IsKind(hit.entity, EntityKind::Vehicle)) {
        entities.ApplyVehicleDeformation(hit.entity, hit.position, strength, mode, kHitWarpRadius);
        return;
    }
    entities.AddDeformation(hit.entity, hit.position, strength, mode, kHitWarpRadius, true);
}

uint32_t FindPin(const char* name) {
    return rend::LookupPin(name);
}

void CmdSetPin(const CommandArgs& args) {
    if (args.Count() != 2 && args.Count() != 3) {
        ConsolePrint("Usage: /set_pin <pinName> [<pinValue>]\n");
        return;
    }
    const uint32_t pin = FindPin(args[1]);
    // An unknown name ends the command without a message.
    if (pin >= kMissingPin) return;
    // A pin without a value is set to 1. The value is unsigned in the end, so a typed -1 arrives
    // as 4294967295.
    const uint32_t value = args.Count() == 3 ? uint32_t(ArgInt(args[2])) : 1u;
    EntityService& entities = *S().entities;
    const int32_t id = entities.Find("modelPreview");
    if (id >= 0) entities.SetPin(id, pin, value);
}

void CompletePin(const CommandArgs& args, CompletionList& list) {
    for (uint32_t pin = 0; pin < rend::kPinCount; ++pin) {
        const char* name = rend::GetPinInfo(pin).name;
        if (name != nullptr) list.Add("%s %s", args[0], name);
    }
}

void CmdSelectorModels(const CommandArgs&) {
    ModelManager* models = ModelManager::Instance();
    Selector* selector = Selector::Get();
    if (models == nullptr || selector == nullptr) return;
    // The selector keeps its own copy of the list text.
    static char text[Selector::kBufferSize];
    // Length of the text so far, without its final zero; it also decides whether a separator goes
    // before the next name.
    uint32_t length = 0;
    text[0] = '\0';
    for (uint32_t i = 0; i < models->Count(); ++i) {
        const RenderModel* model = models->GetAt(i);
        const char* name = model ? model->GetFileName() : nullptr;
        if (name == nullptr || name[0] == '\0') continue;
        // The names are joined as "a;b;c", with no separator before the first. snprintf returns
        // the length it would have needed, so a result that reaches the room left means the name
        // did not fit, and the list ends there.
        const int written = std::snprintf(text + length, sizeof(text) - length, "%s%s", length ? ";" : "", name);
        if (written < 0 || uint32_t(written) >= sizeof(text) - length) break;
        length += uint32_t(written);
    }
    selector->Show(nullptr, nullptr, text);
}

void SetCursor(bool show) {
    // The cursor commands are counted calls: each moves the show counter, so two hideCursor need
    // two showCursor to undo them. Before the game application exists the same counted call goes
    // to the window directly, and the window may be null.
    if (GameApp* app = GetGameApp()) {
        app->SetCursorShown(show, true);
        return;
    }
    game::SetCursorShown(g_state.window, show, true);
}

void CmdShowCursor(const CommandArgs&) { SetCursor(true); }
void CmdHideCursor(const CommandArgs&) { SetCursor(false); }

// --- Navigation mesh -------------------------------------------------------------------------

bool TraceCursor(uint32_t mask, Vec3& point) {
    // A local hit, so that the caller's point stays as it was when the trace finds nothing.
    PhysicsService::RayHit hit;
    if (!GameAppCommands::TraceUnderCursor(mask, hit)) return false;
    point = hit.position;
    return true;
}

const Vec3 kUp(0.0f, 1.0f, 0.0f);

void CmdNavGenerate(const CommandArgs& args) {
    // Building needs the game logic of a loaded level; without it the command does nothing. The
    // optional argument is off unless it reads as true.
    if (!S().world->HasGameLogic()) return;
    S().ai->BuildNavMesh(args.Count() >= 2 && StrIsTrue(args[1]));
}

void CmdNavCreate(const CommandArgs& args) {
    // Picking a spot by the cursor works only while nav_draw is on; the commands that take no
    // spot, like nav_rebuild, do not ask for it.
    if (!IsCvarOn("nav_draw")) return;
    Vec3 point;
    if (!TraceCursor(kNavTraceMask, point)) return;
    const int32_t steps = args.Count() >= 2 ? ArgInt(args[1]) : kDefaultNavGrowSteps;
    // The mesh grows from a point just above the surface that was hit, by 10 steps unless a number
    // is given.
    S().ai->GrowNavMesh(point + kUp * kNavLift, steps);
}

void CmdNavDestroy(const CommandArgs&) { S().ai->DestroyNavMesh(); }
void CmdNavRebuild(const CommandArgs&) { S().ai->RebuildNavMesh(); }

// The file a save command writes: the typed name with the extension, as a
// path inside the user folder, or without one the level's default file as a
// data name in the level's folder, where the level loading reads it. False
// for a refused name (the refusal is printed).
bool SaveFileName(const CommandArgs& args, const char* defaultFile, const char* extension, PathString& out) {
    if (args.Count() >= 2) {
        PathString name(args[1]);
        // The extension is set before the path is made, so the name that is tested is the very one
        // that gets written: "test" and "test.txt" both end as "test.nmb".
        name.SetExtension(extension);
        return MakeUserFilePath(name.c_str(), out);
    }
    LevelFolder(out);
    JoinPath(out, defaultFile);
    out.SetExtension(extension);
    return LevelDataName(out);
}

void CmdNavSave(const CommandArgs& args) {
    if (!S().world->HasGameLogic()) return;
    PathString path;
    // One check covers both files below: the second differs from the first in nothing but its
    // extension.
    if (!SaveFileName(args, "navmesh.nmb", "nmb", path)) return;
    S().ai->SaveNavMesh(path.c_str(), 0);
    path.SetExtension("nmx");
    S().ai->SaveNavMesh(path.c_str(), 1);
}

bool TraceWrapped(uint32_t mask, Vec3& point) {
    if (!TraceCursor(mask, point)) return false;
    // Wrapped first and lifted afterwards. nav_create, by contrast, takes the point as traced.
    point = S().scene->WrapPosition(point) + kUp * kNavLift;
    return true;
}

void CmdNavTest(const CommandArgs& args) {
    if (!IsCvarOn("nav_draw")) return;
    Vec3 point;
    if (!TraceWrapped(kNavTraceMask, point)) return;
    S().ai->TestNavMesh(point, args.Count() >= 2 ? ArgInt(args[1]) : 0);
}

void CmdNavDynamicLink(const CommandArgs&) {
    if (!IsCvarOn("nav_draw")) return;
    Vec3 point;
    if (!TraceWrapped(kNavTraceMask, point)) return;
    // The link takes two calls: the first stores its start, the second joins that start to the new
    // point and clears the flag. A trace that misses in between returns earlier, so the stored
    // start stays for the next try.
    if (!g_state.hasLinkStart) {
        g_state.linkStart = point;
        g_state.hasLinkStart = true;
        return;
    }
    S().ai->DynamicLinkNavMesh(g_state.linkStart, point, kNavDynamicLinkValue);
    g_state.hasLinkStart = false;
}

// --- World graph ------------------------------------------------------------------------------

void CmdWgCreateNode(const CommandArgs&) {
    // Editing the graph under the cursor needs both a graph and wg_draw to be on.
    if (!S().ai->HasWorldGraph() || !IsCvarOn("wg_draw")) return;
    Vec3 point;
    if (!TraceCursor(kGraphTraceMask, point)) return;
    S().ai->CreateWorldGraphNode(point + kUp * kNavLift);
}

void CmdWgDeleteNode(const CommandArgs&) {
    if (!S().ai->HasWorldGraph() || !IsCvarOn("wg_draw")) return;
    Vec3 from, to;
    // The two ends of the cursor ray go to the graph, which picks the node itself; no physics hit
    // is needed, as nodes lie above the surface.
    if (!CursorRayEnds(GameAppCommands::kCursorTraceLength, from, to)) return;
    S().ai->DeleteWorldGraphNode(from, to);
}

void CmdWgRebuild(const CommandArgs&) {
    if (!S().ai->HasWorldGraph() && IsCvarOn("wg_draw")) return;
    S().ai->RebuildWorldGraph();
}

void CmdWgDestroy(const CommandArgs&) {
    if (!S().ai->HasWorldGraph() && IsCvarOn("wg_draw")) return;
    S().ai->DestroyWorldGraph();
}

void CmdWgTestRoute(const CommandArgs&) {
    // The route test needs the graph but not wg_draw, and takes the hit point without the lift
    // that new nodes get.
    if (!S().ai->HasWorldGraph()) return;
    Vec3 point;
    if (!TraceCursor(kGraphTraceMask, point)) return;
    S().ai->TestWorldGraphRoute(point);
}

void CmdWgSave(const CommandArgs& args) {
    AiService& ai = *S().ai;
    if (!ai.HasWorldGraph() || !S().world->HasGameLogic()) return;
    // Refused before a file name is made, so files saved earlier are left as they are.
    if (ai.WorldGraphNeedsRebuild()) {
        KYV_LOG_ERROR("World Graph is invalid. It need br rebuiled before save");
        return;
    }
    PathString path;
    if (!SaveFileName(args, "worldgraph.wga", "wga", path)) return;
    // The text form goes to the .wga file and the binary form to a .wgb beside it; wg_load tells
    // the two apart by these extensions.
    ai.SaveWorldGraphLua(path.c_str());
    path.SetExtension("wgb");
    ai.SaveWorldGraph(path.c_str());
}

void CmdWgLoad(const CommandArgs& args) {
    if (args.Count() != 2) {
        ConsolePrint("usage: wg_load <filename>");
        return;
    }
    AiService& ai = *S().ai;
    if (!ai.HasWorldGraph()) return;
    // Read through the file server: a data name, never a path of its own.
    if (!FileServer::IsDataName(args[1])) {
        ConsolePrint("wg_load: refused file name '%s'", args[1]);
        return;
    }
    const PathString name(args[1]);
    // GetExtension gives the dot as well, while SetExtension is called without it. Case does not
    // matter, so "A.WGB" is read as binary; a name with another extension or none is read as Lua.
    if (strcasecmp(name.GetExtension().c_str(), ".wgb") == 0) ai.LoadWorldGraph(name.c_str());
    else ai.LoadWorldGraphLua(name.c_str());
}

void CompleteWorldGraphFile(const CommandArgs& args, CompletionList& list) {
    PathString name;
    // Offers the default names of wg_save in the level's folder, text form first, whether or not
    // the files exist.
    LevelFolder(name);
    JoinPath(name, "worldgraph.wga");
    list.Add("%s %s", args[0], name.c_str());
    name.SetExtension("wgb");
    list.Add("%s %s", args[0], name.c_str());
}

// --- AI and vehicles ----------------------------------------------------------------------------

// The entity of a number (its id) or a name; -1 for none.
int32_t EntityByIdOrName(const char* text) {
    EntityService& entities = *S().entities;
    // A text of digits is always taken as an id, so an entity named "12" cannot be reached by
    // name. An empty text and a lone "-" hold no number and go on to the name search instead of
    // reading as id 0.
    if (StrIsNumber(text) && text[0] != '\0' && !(text[0] == '-' && text[1] == '\0')) {
        const int32_t id = ArgInt(text);
        return entities.Exists(id) ? id : -1;
    }
    return entities.Find(text);
}

void CompleteCreatureName(const CommandArgs& args, CompletionList& list) {
    // No candidates while npc_think is off.
    if (!IsCvarOn("npc_think")) return;
    CompletionVisit visit{args[0], &list};
    S().ai->ListActiveCreatureNames(AddNameCandidate, &visit);
}

void CmdNpcGo(const CommandArgs& args) {
    if (args.Count() != 2) {
        ConsolePrint("usage: npc_go <npc id|name>");
        return;
    }
    Vec3 point;
    if (!TraceCursor(kGraphTraceMask, point)) return;
    const int32_t id = EntityByIdOrName(args[1]);
    // The order is given to the monster kind only; a name that finds some other entity ends the
    // command silently.
    if (id < 0 || !S().entities->IsKind(id, EntityKind::Monster)) return;
    AiService& ai = *S().ai;
    // The surface point is raised by the class's own offset: with an offset of 0.9, a hit at y =
    // 2.0 becomes a goal at 2.9.
    ai.OrderMoveTo(id, point + kUp * ai.GetClassHeightOffset(id));
}

void CmdNpcTeleport(const CommandArgs& args) {
    if (args.Count() != 2) {
        ConsolePrint("usage: npc_teleport <npc name>");
        return;
    }
    Vec3 point;
    if (!TraceCursor(kGraphTraceMask, point)) return;
    const int32_t id = S().entities->Find(args[1]);
    AiService& ai = *S().ai;
    // The teleport goes by name, and the id is looked up only for the height. When the entity is
    // not found the name is still passed on, with the bare surface point.
    ai.TeleportCreature(args[1], point + kUp * (id >= 0 ? ai.GetClassHeightOffset(id) : 0.0f));
}

void CmdNpcDeactivateAll(const CommandArgs&) {
    if (IsCvarOn("npc_think")) S().ai->DeactivateAllCreatures();
}

// Unlike the deactivation, this runs with npc_think off as well and hands the cvar's state to the
// service.
void CmdNpcActivateAll(const CommandArgs&) { S().ai->ActivateAllCreatures(IsCvarOn("npc_think")); }

void CmdNpcAngry(const CommandArgs& args) {
    if (args.Count() != 3) {
        ConsolePrint("usage: npc_angry <monster id> <target id>");
        return;
    }
    const int32_t monster = ArgInt(args[1]);
    if (!S().entities->IsKind(monster, EntityKind::Creature) && !S().entities->IsKind(monster, EntityKind::Monster))
        return;
    S().ai->SetAngryAt(monster, ArgInt(args[2]));
}

void CmdVehDrive(const CommandArgs& args) {
    if (args.Count() < 2) {
        ConsolePrint("usage: veh_drive <vehicle id|name> [pursuit target]");
        return;
    }
    Vec3 point;
    // A miss does not end the command here: a pursuit needs no point, only the drive to a spot
    // does.
    const bool hit = TraceCursor(kVehicleTraceMask, point);
    const int32_t vehicle = EntityByIdOrName(args[1]);
    if (vehicle < 0) return;
    if (args.Count() >= 3) {
        const int32_t target = EntityByIdOrName(args[2]);
        // A named target that is not found is an error; the vehicle is not sent to the cursor's
        // point instead.
        if (target < 0) {
            KYV_LOG_ERROR("Can not find target entity '%s'", args[2]);
            return;
        }
        S().ai->PursuitEntity(vehicle, target);
        return;
    }
    if (hit) S().ai->DriveToGoalPoint(vehicle, point);
}

void CompleteVehicleName(const CommandArgs& args, CompletionList& list) {
    CompletionVisit visit{args[0], &list};
    S().ai->ListVehicleNames(AddNameCandidate, &visit);
}

// --- Multiplayer ---------------------------------------------------------------------------------

void CmdToggleSpectatorTarget(const CommandArgs&) {
    if (S().world->HasGameLogic()) S().world->ToggleSpectatorTarget();
}

void CmdReady(const CommandArgs& args) {
    if (!S().world->HasGameLogic()) return;
    // Three answers: 1 for a true argument, 0 for any other, and -1 when none was given, which
    // leaves the choice to the network service.
    S().net->SetLocalPlayerReady(args.Count() >= 2 ? (StrIsTrue(args[1]) ? 1 : 0) : -1);
}

// --- Credits and video ------------------------------------------------------------------------------

void CmdDisplayCredits(const CommandArgs&) {
    if (GameApp* app = GetGameApp()) StartSlideshow(*app, "gamedata/CreditsSlides.lua", 1, true);
}

void CmdDisplayFinalCredits(const CommandArgs&) {
    if (GameApp* app = GetGameApp()) StartSlideshow(*app, "gamedata/FinalCreditsSlides.lua", 2, true);
}

void CmdPlayVideo(const CommandArgs& args) {
    if (args.Count() < 2) {
        KYV_LOG_ERROR("Specify video file name");
        return;
    }
    // Read through the file server: a data name, never a path of its own.
    if (!FileServer::IsDataName(args[1])) {
        KYV_LOG_ERROR("playVideo: refused file name '%s'", args[1]);
        return;
    }
    // Comes after the name checks, so a refused name does not make the frame's workers be waited
    // for.
    SendRenderSync();
    if (!S().sound->PlayVideo(args[1], kVideoNoRepeat)) KYV_LOG_ERROR("Failed to play '%s'", args[1]);
}

// --- Start screen -------------------------------------------------------------------------------------

// Leaves the level for the start screen (the menus' way back).
void CmdStartScreen(const CommandArgs&) {
    // Only hands in event 122; the game application answers it through its level loader, so this
    // handler does no unloading itself.
    if (Kernel* kernel = GetKernel()) kernel->Post(KernelEvent{EV_START_SCREEN, 0, 0});
}

// --- Profiles -----------------------------------------------------------------------------------------

void CmdProfileSave(const CommandArgs&) {
    // A profile that could not be written is not announced: neither event below goes out.
    if (!S().world->WriteProfile()) return;
    if (Kernel* kernel = GetKernel()) {
        // The same event goes out in two ways, sent with 1 and then posted with 0, so a subscriber
        // can tell them apart by that value.
        kernel->Send(Kernel::kAllSubscribers, KernelEvent{kProfileSavedEvent, 1, 0});
        kernel->Post(KernelEvent{kProfileSavedEvent, 0, 0});
    }
}

void CmdProfileDump(const CommandArgs& args) {
    int32_t level = 0;
    // The level ends up within 0 to 3: "7" gives 3, "-2" gives 0, and a text that is no number
    // keeps the default 0.
    if (args.Count() >= 2 && StrIsNumber(args[1])) {
        level = ArgInt(args[1]);
        if (level < 1) level = 0;
        if (level > 3) level = 3;
    }
    S().world->ExportProfileText(level);
}

void CmdProfileCreate(const CommandArgs& args) {
    S().world->SaveProfileAs(args.Count() >= 2 ? args[1] : "player");
}

void CmdProfileLoad(const CommandArgs& args) {
    if (args.Count() != 2) {
        KYV_LOG_ERROR("usage: /profile_load <profile_name>");
        return;
    }
    S().world->LoadProfileFromCloud(args[1]);
}

void CmdProfileDelete(const CommandArgs& args) {
    if (args.Count() != 2) {
        KYV_LOG_ERROR("usage: /profile_delete <profile_name>");
        return;
    }
    ConsolePrint("profile_delete: profiles cannot be deleted yet ('%s' kept)", args[1]);
}

// --- DummyMenu and controllers -----------------------------------------------------------------------

void CmdDummyMenuUp(const CommandArgs&) { DummyMenu::MoveUp(); }
void CmdDummyMenuDown(const CommandArgs&) { DummyMenu::MoveDown(); }
void CmdDummyMenuConfirm(const CommandArgs&) { DummyMenu::Confirm(); }

void CmdStartCatchSecondaryController(const CommandArgs&) {
    if (GetGameApp() == nullptr) return;
    // A pad already in the second place is let go first. The keys are released while it is still
    // assigned, as a key held on it could otherwise stay down once its release is no longer
    // listened to.
    if (ImpulseSystem* impulses = ImpulseSystem::Get(); impulses && impulses->GetSecondaryPad() >= 0) {
        impulses->ReleaseAllKeys();
        impulses->SetSecondaryPad(-1);
    }
    // Set whether or not a pad had to be let go.
    g_state.catchSecondary = true;
}

// Also answers input_resetSecondaryController. It ends the waiting only; a pad already assigned
// stays.
void CmdStopCatchSecondaryController(const CommandArgs&) { g_state.catchSecondary = false; }

// --- Language natives ---------------------------------------------------------------------------------

int32_t NativeSetLanguage(ScriptCall* call) {
    // A wrong call ends with the error call's own result, before any argument is read; GetString
    // must come after the type test.
    if (call->GetCount() != 1) return call->ErrorWrongCount(1);
    if (call->GetType(0) != ScriptValueType::String) return call->ErrorBadType(0, "string");
    const char* name = call->GetString(0);
    g_cvarLastLanguage.SetFromString(name);
    // A language that cannot be set gives an ERROR line only: the native still returns 0 and the
    // script runs on.
    if (TextService* text = S().text; !text->SetLanguage(name)) KYV_LOG_ERROR("SetLanguage: can't set the language %s", name);
    return 0;
}

int32_t NativeGetLanguage(ScriptCall* call) {
    if (call->GetCount() != 0) return call->ErrorWrongCount(0);
    // The text reaches the script through the push; the 0 returned below just says that the call
    // went well.
    call->PushString(S().text->GetLanguage());
    return 0;
}

struct CommandEntry {
    const char* name;
    CommandHandler handler;
};

// The registration order is part of the console's listing.
constexpr CommandEntry kCommands[] = {
    {"resolution", CmdResolution},
    {"cam_fly", CmdCamFly},
    {"+cam_moveForward", CmdMoveForwardDown},
    {"-cam_moveForward", CmdMoveForwardUp},
    {"+cam_moveForwardFast", CmdMoveForwardFastDown},
    {"-cam_moveForwardFast", CmdMoveForwardFastUp},
    {"+cam_moveBackward", CmdMoveBackwardDown},
    {"-cam_moveBackward", CmdMoveBackwardUp},
    {"+cam_moveBackwardFast", CmdMoveBackwardFastDown},
    {"-cam_moveBackwardFast", CmdMoveBackwardFastUp},
    {"+cam_strafeRight", CmdStrafeRightDown},
    {"-cam_strafeRight", CmdStrafeRightUp},
    {"+cam_strafeRightFast", CmdStrafeRightFastDown},
    {"-cam_strafeRightFast", CmdStrafeRightFastUp},
    {"+cam_strafeLeft", CmdStrafeLeftDown},
    {"-cam_strafeLeft", CmdStrafeLeftUp},
    {"+cam_strafeLeftFast", CmdStrafeLeftFastDown},
    {"-cam_strafeLeftFast", CmdStrafeLeftFastUp},
    {"cam_startRecording", CmdCamStartRecording},
    {"cam_stopRecording", CmdCamStopRecording},
    {"particles_stop", CmdParticlesStop},
    {"particles_start", CmdParticlesStart},
    {"particles_restart", CmdParticlesRestart},
    {"anim_play", CmdAnimPlay},
    {"r_reloadPostEffects", CmdReloadPostEffects},
    {"physics_cube", CmdPhysicsCube},
    {"physics_stack", CmdPhysicsStack},
    {"char_create", CmdNothing},
    {"cam_save", CmdCamSave},
    {"cam_restore", CmdCamRestore},
    {"ed_setWindowPos", CmdSetWindowPos},
    {"cam_set", CmdCamSet},
    {"cam_setId", CmdCamSetId},
    {"cam_target", CmdCamTarget},
    {"cam_targetId", CmdCamTargetId},
    {"cam_relative", CmdCamRelative},
    {"cam_animPlay", CmdCamAnimPlay},
    {"cam_animStop", CmdCamAnimStop},
    {"cam_startBlend", CmdCamStartBlend},
    {"cam_vehSaveSettings", CmdCamVehSaveSettings},
    {"cam_vehSaveFixedPosition", CmdCamVehSaveFixedPosition},
    {"toggleGameCamera", CmdToggleGameCamera},
    {"add_decal", CmdAddDecal},
    {"add_warp", CmdAddWarp},
    {"setPin", CmdSetPin},
    {"selector_models", CmdSelectorModels},
    {"scriptDebugger", CmdNothing},
    {"showCursor", CmdShowCursor},
    {"hideCursor", CmdHideCursor},
    {"nav_generate", CmdNavGenerate},
    {"nav_create", CmdNavCreate},
    {"nav_destroy", CmdNavDestroy},
    {"nav_rebuild", CmdNavRebuild},
    {"nav_save", CmdNavSave},
    {"nav_test", CmdNavTest},
    {"nav_dynamicLink", CmdNavDynamicLink},
    {"wg_createNode", CmdWgCreateNode},
    {"wg_deleteNode", CmdWgDeleteNode},
    {"wg_rebuild", CmdWgRebuild},
    {"wg_destroy", CmdWgDestroy},
    {"wg_testRoute", CmdWgTestRoute},
    {"wg_save", CmdWgSave},
    {"wg_load", CmdWgLoad},
    {"npc_go", CmdNpcGo},
    {"npc_teleport", CmdNpcTeleport},
    {"npc_deactivateAll", CmdNpcDeactivateAll},
    {"npc_activateAll", CmdNpcActivateAll},
    {"npc_angry", CmdNpcAngry},
    {"veh_drive", CmdVehDrive},
    {"cl_toggleSpectatorTarget", CmdToggleSpectatorTarget},
    {"cl_ready", CmdReady},
    {"mivot_saveIdealPos", CmdNothing},
    {"mivot_resetIdealPos", CmdNothing},
    {"displayCredits", CmdDisplayCredits},
    {"displayFinalCredits", CmdDisplayFinalCredits},
    {"playVideo", CmdPlayVideo},
    {"profile_save", CmdProfileSave},
    {"profile_dump", CmdProfileDump},
    {"profile_create", CmdProfileCreate},
    {"profile_load", CmdProfileLoad},
    {"profile_delete", CmdProfileDelete},
    {"dummyMenu_up", CmdDummyMenuUp},
    {"dummyMenu_down", CmdDummyMenuDown},
    {"dummyMenu_confirm", CmdDummyMenuConfirm},
    {"startCatchSecondaryController", CmdStartCatchSecondaryController},
    {"stopCatchSecondaryController", CmdStopCatchSecondaryController},
    {"input_resetSecondaryController", CmdStopCatchSecondaryController},
    {"startScreen", CmdStartScreen},
};

// Kept apart from the command table and tied to it by name alone, so a command without completion
// needs no entry.
struct CompletionEntry {
    const char* name;
    CompletionHandler completion;
};

// A name here must be spelled exactly as in kCommands, or Register never asks for it.
constexpr CompletionEntry kCompletions[] = {
    {"resolution", CompleteResolution},
    {"anim_play", CompleteActivity},
    {"cam_set", CompleteCameraName},
    {"cam_animPlay", CompleteCameraName},
    {"cam_animStop", CompleteCameraName},
    {"setPin", CompletePin},
    {"wg_load", CompleteWorldGraphFile},
    {"npc_go", CompleteCreatureName},
    {"npc_teleport", CompleteCreatureName},
    {"veh_drive", CompleteVehicleName},
};

// A search from the start is enough, as it runs only while the commands are registered. Null means
// the command has no completion.
CompletionHandler FindCompletion(const char* name) {
    for (const CompletionEntry& entry : kCompletions)
        if (StrEqual(entry.name, name)) return entry.completion;
    return nullptr;
}

} // namespace

// The window is kept but not owned, so it must outlive the commands that use it. A second call
// takes the new window and leaves the registered commands alone.
void GameAppCommands::Register(game::MainWindow* window) {
    g_state.window = window;
    for (const CommandEntry& entry : kCommands) {
        // A name the console already knows keeps its present handler, so whoever registers first
        // wins.
        if (FindCommand(entry.name)) continue;
        RegisterCommand(entry.name, entry.handler, FindCompletion(entry.name));
    }
    DevInputCommands::Register();
}

void GameAppCommands::RegisterNatives() { RegisterNatives(GetScriptServer()); }

void GameAppCommands::RegisterNatives(ScriptServer& server) {
    // The functions can only go into a running script server, so a call made too early registers
    // nothing and has to be repeated after the start.
    if (!server.IsStarted()) return;
    server.RegisterFunction("SetLanguage", "void SetLanguage( const char* langName )", "sets the game language",
                            &NativeSetLanguage);
    server.RegisterFunction("GetLanguage", "const char* GetLanguage()", "returns the game language",
                            &NativeGetLanguage);
}

float GameAppCommands::GetFreeFlyForward() { return g_state.forward; }
float GameAppCommands::GetFreeFlyStrafe() { return g_state.strafe; }

// Also drops a half-made navigation link, since its start point belongs to the scene it was picked
// in. The window and the catching flag stay.
void GameAppCommands::ResetFreeFly() {
    g_state.forward = 0.0f;
    g_state.strafe = 0.0f;
    g_state.hasLinkStart = false;
}

bool GameAppCommands::IsCatchingSecondaryController() { return g_state.catchSecondary; }
void GameAppCommands::SetCatchingSecondaryController(bool catching) { g_state.catchSecondary = catching; }

// Turns a mouse position into a ray from the game camera, with a direction of length 1. It reads
// no state of its own; the size must be that of the area the mouse position is measured in. On
// false the outputs are not to be used, though origin may already be written.
bool GameAppCommands::ComputeCursorRay(const CameraService& cameras, int32_t mouseX, int32_t mouseY, float width,
                                       float height, Vec3& origin, Vec3& direction) {
    // Written as a negated comparison so that a NaN is refused along with zero and negative sizes.
    if (!(width > 0.0f) || !(height > 0.0f)) return false;
    Vec3 target, up;
    if (!cameras.GetGameCamera(origin, target, up)) return false;
    Vec3 right, viewUp, forward;
    float p00 = 0.0f, p11 = 0.0f;
    if (!cameras.GetViewBasis(right, viewUp, forward, p00, p11)) return false;
    // Both projection scales are divided by below; a zero or a value that is not finite would
    // spoil the direction.
    if (p00 == 0.0f || p11 == 0.0f || !std::isfinite(p00) || !std::isfinite(p11)) return false;
    // Maps the pixel to -1 to 1 across the screen and undoes the projection's scale. At width
    // 1280, x = 960 gives 0.5, and with p00 = 2 the result is 0.25.
    const float vx = (2.0f * float(mouseX) / width - 1.0f) / p00;
    // Negated because mouse rows count downwards and the view's up axis points up: at height 720,
    // y = 180 gives +0.5 before the division.
    const float vy = -(2.0f * float(mouseY) / height - 1.0f) / p11;
    // The forward axis has the weight 1, which puts vx and vy on a plane one unit ahead; the
    // centre of the screen thus gives forward itself.
    direction = right * vx + viewUp * vy + forward;
    direction.Normalize();
    return true;
}

bool GameAppCommands::TraceUnderCursor(const GameServices& services, int32_t mouseX, int32_t mouseY, uint32_t mask,
                                       PhysicsService::RayHit& result) {
    // Cleared first, so that a false result never leaves the hit of an earlier trace in the
    // caller's hands.
    result = PhysicsService::RayHit();
    const float width = float(CvarIntOr("r_width", 0));
    const float height = float(CvarIntOr("r_height", 0));
    Vec3 origin, direction;
    if (!ComputeCursorRay(*services.cameras, mouseX, mouseY, width, height, origin, direction)) return false;
    // The direction is a unit vector, so the trace reaches exactly kCursorTraceLength from the
    // camera.
    return services.physics->RayTestClosest(origin, origin + direction * kCursorTraceLength, mask, 0, result);
}

bool GameAppCommands::TraceUnderCursor(uint32_t mask, PhysicsService::RayHit& result) {
    // Cleared here as well, because without a window the function returns before the other
    // overload could do it.
    result = PhysicsService::RayHit();
    if (g_state.window == nullptr) return false;
    return TraceUnderCursor(S(), g_state.window->GetMouseX(), g_state.window->GetMouseY(), mask, result);
}

} // namespace kyv
