// The screenshot machine, the shot rectangles and the cvars of the game's
// render passes.
#include "app/GameRender.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Cvar.h"
#include "core/EngineConsoleCommands.h"
#include "core/Log.h"
#include "core/StringUtils.h"
#include "app/CvarsByName.h"

namespace kyv {

Cvar g_cvarWireframe("g_wireframe", "0", "The primary pass draws in wireframe", CVAR_NOSAVE, 0, 1);
Cvar g_cvarDrawDynamic("g_drawDynamic", "1", "The entities are drawn", CVAR_NOSAVE, 0, 1);
Cvar g_cvarDrawPostEffects("g_drawPostEffects", "1",
                           "Post effects are applied; else the back buffer is shown", CVAR_NOSAVE, 0, 1);
Cvar g_cvarShowCrosshair("g_showCrosshair", "0", "A centre cross");
Cvar g_cvarPreviewReflectionTex("g_previewReflectionTex", "0", "Shows the reflection target in the corner");
Cvar g_cvarPreviewDepthTex("g_previewDepthTex", "0", "Shows the depth target in the corner");
Cvar g_cvarPreviewShadowTex("g_previewShadowTex", "0", "Shows the shadow map in the corner");
Cvar g_cvarPreviewCubemapTex("g_previewCubemapTex", "0", "Shows the cube map in the corner");
Cvar g_cvarPreviewHeathazeTex("g_previewHeathazeTex", "0", "Shows the heat-haze target in the corner");
// Flags 0 and the full float range leave this value and the transparency below unclamped, so the
// code that draws the previews gets whatever number was typed, negative ones included.
Cvar g_cvarPreviewTexSize("g_previewTexSize", "300", "Size of each target preview, pixels", 0, -FLT_MAX,
                          FLT_MAX);
Cvar g_cvarPreviewTexTransp("g_previewTexTransp", "0.8", "Alpha of the target previews", 0, -FLT_MAX,
                            FLT_MAX);

namespace {

// These objects are local to this file, so code elsewhere cannot link to them and has to reach
// them by the cvar's name. Renaming a string here breaks such a lookup without a compile error.
Cvar s_showSmallAxis("g_showSmallAxis", "0", "The small axis overlay", CVAR_NOSAVE, 0, 1);
Cvar s_soundShowInfo("s_showInfo", "0", "Sound statistics", CVAR_NOSAVE, 0, 1);
Cvar s_npcStat("npc_stat", "0", "AI manager text", CVAR_NOSAVE);
Cvar s_npcDrawDebugInfo("npc_drawDebugInfo", "0", "AI manager drawing", CVAR_NOSAVE);
Cvar s_showTraceStats("cl_showTraceStats", "0", "Trace counters", CVAR_NOSAVE);
Cvar s_cinematicsDebug("cinematics_debug", "0", "Cinematics state", CVAR_NOSAVE, 0, 1);
Cvar s_netShowStats("net_showStats", "0", "Network statistics", CVAR_NOSAVE);
Cvar s_safeFrame("ed_safeFrame", "0", "The safe-frame overlay", CVAR_NOSAVE, 0, 1);
Cvar s_showCameras("g_showCameras", "0", "Draws the cameras", CVAR_NOSAVE);
Cvar s_aiDrawDebugInfo("ai_drawDebugInfo", "0", "AI debug drawing", CVAR_NOSAVE);
Cvar s_aiDrawObstacles("ai_drawObstacles", "0", "AI obstacle drawing", CVAR_NOSAVE);
Cvar s_showGameMaterial("cl_showGameMaterial", "0", "Shows the game material under the cursor", CVAR_NOSAVE);
Cvar s_aiShowSounds("ai_showAiSounds", "0", "Shows the sounds the AI hears", CVAR_NOSAVE);
Cvar s_showHud("cl_showHud", "1", "The HUD is shown", CVAR_NOSAVE, 0, 1);

// The texture code's formats and export types used by the shots.
constexpr uint32_t kFormatOpaque = 5;
// The all-around shot captures with this format, while the plain and game shots use the opaque
// one.
constexpr uint32_t kFormatAlpha = 4;
constexpr uint32_t kFormatCube = 13;
constexpr uint32_t kExportTga = 2;

// Room a resolved name keeps for its longest suffix ("_d_+x.tga", "-01.tga").
constexpr uint32_t kSuffixRoom = 10;

// The comparison ignores case, so "lan" and "Lan" select the developer channel too.
// ResolveShotName stores the name as "LAN" in each case.
bool IsLanName(const char* name) {
    return StrIEqual(name, "LAN");
}

// Both slash styles count. One anywhere in the name keeps ResolveShotName from putting
// "Screenshots/" in front.
bool HasFolderPart(const char* name) {
    return std::strchr(name, '/') || std::strchr(name, '\\');
}

// Relies on ResolveShotName having kept kSuffixRoom characters free. A suffix longer than that
// needs a larger kSuffixRoom, or the extension could be cut off.
PathString MakeShotPath(const char* name, const char* suffix) {
    PathString path(name);
    path.Append(suffix);
    return path;
}

// The all-around captures: the file suffix and where the camera moves next
// (in units of the distance from the centre).
struct AroundCapture {
    // Compared with m_mode after Capture has counted it up. The shot is armed at 16, so step 21 is
    // the fifth capture call after the set-up.
    int32_t step;
    const char* suffix;
    // The offset applies after this entry's picture is taken and places the camera for the next
    // entry. The first position therefore comes from SetUp, and the last entry's zeros are not
    // used.
    float dx, dz;
};
// Entries lie four steps apart because a camera move queued by one capture is applied only in the
// next PrepareFrame, and the picture must be drawn from the new place before it is copied. Traced:
// SetUp looks from +x, step 21 saves "_d_+x" and moves to +z, step 25 saves "_d_+z" and moves to
// -x. Changing the order of the rows means changing the offsets as well, or the suffixes no longer
// match the views.
constexpr AroundCapture kAroundCaptures[] = {
    {21, "_d_+x.tga", 0, 1},  {25, "_d_+z.tga", -1, 0}, {29, "_d_-x.tga", 0, -1}, {33, "_d_-z.tga", 1, 0},
    {37, "_b_+x.tga", -1, 0}, {41, "_b_-x.tga", 0, 1},  {45, "_b_+z.tga", 0, -1}, {49, "_b_-z.tga", 0, 0},
};
// The step that saves the last "_d_" picture. The debug shading changes here so that the four
// "_b_" pictures after it are drawn with the other mode.
constexpr int32_t kAroundShadingStep = 33;
constexpr int32_t kAroundLastStep = 49;

// The plain shot's LAN branch: the capture goes to the developer channel six
// steps after its copy. The step values are the machine's own and never
// meet another kind's (the kind is kept apart from the step).
constexpr int32_t kLanStep = 10;
// Equal to the armed value of SHOT_ALL_AROUND, which does no harm because Capture chooses the
// handler by m_kind and not by the step.
constexpr int32_t kLanSendStep = 16;

} // namespace

// Each tile covers 2/n of the clip space and is widened by the margin, so that the pixels left
// after cutting the margin off meet the neighbouring tile exactly. Example: 2 tiles per side,
// width 1128, margin 64. The inner width is 1000 and dx is 128 / (2 * 1000) = 0.064, so tile 0
// spans x from -1.064 to 0.064 and its inner 1000 pixels show exactly -1 to 0.
ShotRect ComputeTileRect(uint32_t tile, uint32_t tiles, uint32_t width, uint32_t height, uint32_t margin) {
    ShotRect rect;
    // Rejects the cases where the unsigned width - 2 * margin below would wrap round or the
    // divisions would be by zero.
    if (tiles == 0 || width <= 2 * margin || height <= 2 * margin) return rect;
    // Tiles count along a row first: tile 5 of a 4 x 4 shot is column 1, row 1.
    const uint32_t column = tile % tiles;
    const uint32_t row = tile / tiles;
    const float n = float(tiles);
    const float dx = 2.0f * float(margin) / (n * float(width - 2 * margin));
    const float dy = 2.0f * float(margin) / (n * float(height - 2 * margin));
    rect.x0 = 2.0f * float(column) / n - 1.0f - dx;
    rect.x1 = 2.0f * float(column + 1) / n - 1.0f + dx;
    rect.y0 = 2.0f * float(row) / n - 1.0f - dy;
    rect.y1 = 2.0f * float(row + 1) / n - 1.0f + dy;
    return rect;
}

// Scales and shifts each axis so that x0 lands on -1 and x1 on 1. Example: x0 = -1 and x1 = 0 give
// scale 2 and offset 1, so -1 maps to -1 and 0 maps to 1.
Matrix4 ComputeShotMatrix(const ShotRect& rect) {
    Matrix4 out;
    const float w = rect.x1 - rect.x0;
    const float h = rect.y1 - rect.y0;
    // Written as a negated "greater than" so that a NaN extent also takes the early return, which
    // a plain "less than" test would let through.
    if (!(std::fabs(w) > 1e-12f) || !(std::fabs(h) > 1e-12f)) return out;
    out.m[0][0] = 2.0f / w;
    out.m[1][1] = 2.0f / h;
    // Row vectors: the offsets scale with the clip w, in the fourth row.
    out.m[3][0] = -2.0f * rect.x0 / w - 1.0f;
    out.m[3][1] = -2.0f * rect.y0 / h - 1.0f;
    return out;
}

// Each row of out is x, y, width, height. Both rows are filled with the whole screen first, so the
// second one holds valid numbers even when the count returned is 1.
uint32_t ComputeSplitViewports(int32_t splitMode, uint32_t width, uint32_t height, uint32_t out[2][4]) {
    const uint32_t whole[4] = {0, 0, width, height};
    for (int i = 0; i < 4; ++i) out[0][i] = out[1][i] = whole[i];
    if (splitMode == 1) {
        // Integer halves: with an odd width such as 1281 both views are 640 wide and the last
        // pixel column belongs to neither.
        out[0][2] = width / 2;
        out[1][0] = width / 2;
        out[1][2] = width / 2;
        return 2;
    }
    if (splitMode == 2) {
        out[0][3] = height / 2;
        out[1][1] = height / 2;
        out[1][3] = height / 2;
        return 2;
    }
    return 1;
}

// Clears out first, so a refused name leaves it empty. The checks run from the raw name to the
// full path, because the length that counts is that of the path after the user folder has been
// added.
bool ScreenshotMachine::ResolveShotName(const char* name, ShotName& out) {
    out.Clear();
    if (StrIsEmpty(name)) {
        ConsolePrint("^1Screenshot: an empty name is refused");
        return false;
    }
    if (IsLanName(name)) {
        out.Assign("LAN");
        return true;
    }
    PathString relative;
    if (!HasFolderPart(name)) relative.Assign("Screenshots/");
    const uint32_t prefix = relative.Length();
    relative.Append(name);
    // Append cuts text that does not fit, so a length short of prefix plus name means the name was
    // truncated. Without this test the shot would be written under a shortened name.
    if (relative.Length() != prefix + StrLen(name)) {
        ConsolePrint("^1Screenshot: the name '%s' is too long", name);
        return false;
    }
    PathString path;
    if (!MakeUserFilePath(relative.c_str(), path)) return false;
    // With a capacity of 251 and 10 characters of suffix room, the longest path accepted has 241
    // characters.
    if (path.Length() + kSuffixRoom > kShotNameCapacity) {
        ConsolePrint("^1Screenshot: the path '%s' is too long", path.c_str());
        return false;
    }
    out.Assign(path.c_str());
    return true;
}

// There is a single pending slot: a later request replaces one that has not been armed yet, and
// the earlier caller is not told.
bool ScreenshotMachine::Post(const Request& request) {
    std::lock_guard<std::mutex> lock(m_pendingLock);
    m_pending = request;
    m_hasPending = true;
    return true;
}

bool ScreenshotMachine::MakeScreenshotName(bool noOverlays, const char* name, uint32_t tiles) {
    Request request;
    if (!ResolveShotName(name, request.name)) return false;
    // Zero tiles means an ordinary shot. It has to become 1 here because the tile count decides
    // the margin, the file suffix and the end of the shot.
    if (tiles == 0) tiles = 1;
    if (tiles > kMaxShotTiles) {
        ConsolePrint("^1Screenshot: %u tiles per side, at most %u", tiles, kMaxShotTiles);
        return false;
    }
    request.mode = SHOT_PLAIN;
    request.noOverlays = noOverlays;
    request.tiles = tiles;
    return Post(request);
}

bool ScreenshotMachine::RequestCubeScreenshot(const char* name) {
    Request request;
    if (!ResolveShotName(name, request.name)) return false;
    request.mode = SHOT_CUBE;
    return Post(request);
}

// The size is that of the capture texture, not of the screen, which is why it is checked here and
// carried in the request.
bool ScreenshotMachine::RequestGameShot(const char* name, uint32_t width, uint32_t height) {
    Request request;
    if (!ResolveShotName(name, request.name)) return false;
    if (width == 0 || height == 0 || width > 16384 || height > 16384) {
        ConsolePrint("^1Screenshot: game shot size %ux%u refused", width, height);
        return false;
    }
    request.mode = SHOT_GAME;
    request.width = width;
    request.height = height;
    return Post(request);
}

bool ScreenshotMachine::RequestAllAroundShot(const char* name, bool startScreenShown) {
    if (!startScreenShown) return false;
    Request request;
    if (!ResolveShotName(name, request.name)) return false;
    request.mode = SHOT_ALL_AROUND;
    return Post(request);
}

bool ScreenshotMachine::HasPendingRequest() const {
    std::lock_guard<std::mutex> lock(m_pendingLock);
    return m_hasPending;
}

// Copies the request out under the lock and then fills the machine's own fields without it. m_kind
// keeps the armed value for the whole shot while m_mode counts up from it. m_needsSetUp holds
// Capture back until PrepareFrame has made the texture.
void ScreenshotMachine::TakePendingRequest(bool screenOnly) {
    if (m_mode != SHOT_IDLE) return;
    Request request;
    {
        std::lock_guard<std::mutex> lock(m_pendingLock);
        if (!m_hasPending) return;
        // The request stays in the slot on this path, so a cube or tiled shot asked for during a
        // video is armed by a later call without screenOnly.
        if (screenOnly && (m_pending.mode != SHOT_PLAIN || m_pending.tiles != 1)) return;
        request = m_pending;
        m_hasPending = false;
    }
    m_kind = request.mode;
    m_mode = request.mode;
    m_noOverlays = request.noOverlays;
    m_name = request.name;
    m_tiles = request.tiles;
    m_gameWidth = request.width;
    m_gameHeight = request.height;
    m_tileCounter = 0;
    m_rect = ShotRect();
    m_needsSetUp = true;
    m_shotWidth = m_shotHeight = 0;
}

// Called from the render task's capture steps, which leave cvar changes to the main thread. Only
// the pointer of the name is kept, so it has to outlive the next PrepareFrame; string literals do.
// The text is copied into 32 characters.
void ScreenshotMachine::QueueCvar(const char* name, const char* text) {
    if (m_queuedCvarCount >= kMaxQueuedCvars) {
        KYV_LOG_ERROR("Screenshot: cvar '%s' dropped, %u changes already wait for the main thread", name,
                      m_queuedCvarCount);
        return;
    }
    m_queuedCvars[m_queuedCvarCount].name = name;
    m_queuedCvars[m_queuedCvarCount].text.Assign(text);
    ++m_queuedCvarCount;
}

// One slot is enough because captures that move the camera are several steps apart and
// PrepareFrame empties it in between. A second call before that replaces the first.
void ScreenshotMachine::QueueLookAt(const Vec3& eye) {
    m_queuedEye = eye;
    m_hasQueuedLook = true;
}

// The cube view is part of the test because it outlasts the shot itself: Finish leaves it set and
// the next PrepareFrame clears it.
bool ScreenshotMachine::IsAtRest() const {
    return !HasPendingRequest() && m_mode == SHOT_IDLE && m_queuedCvarCount == 0 && !m_hasQueuedLook &&
           !m_cubeViewDue;
}

void ScreenshotMachine::PrepareFrame(ShotBackend& backend, uint32_t width, uint32_t height) {
    // The cube shot's view lasts until its export has run (the frame after
    // that one still draws the cube map there, which nobody reads).
    if (m_kind != SHOT_CUBE && m_cubeViewDue) {
        m_cubeViewDue = false;
        m_savedFarPlane.Clear(); // its restore is among the queued values below
    }
    // The queued values go in before SetUp runs. A cube shot armed straight after another one then
    // saves the restored far plane, not the value the earlier shot had put there.
    for (uint32_t i = 0; i < m_queuedCvarCount; ++i)
        SetCvarText(m_queuedCvars[i].name, m_queuedCvars[i].text.c_str());
    m_queuedCvarCount = 0;
    if (m_hasQueuedLook) {
        m_hasQueuedLook = false;
        backend.LookAt(m_queuedEye, m_center);
    }
    if (m_needsSetUp && m_mode != SHOT_IDLE) SetUp(backend, width, height);
    // Cleared even when SetUp ended the shot. From here on Capture may count steps.
    m_needsSetUp = false;
}

// Each failing path calls Finish with release false, because no capture texture has been made at
// that point, and the machine is idle again for the next request.
void ScreenshotMachine::SetUp(ShotBackend& backend, uint32_t width, uint32_t height) {
    if (m_kind == SHOT_PLAIN) {
        // A single tile has no neighbours to meet, so it is copied whole. Tiled shots give up 64
        // pixels on each side: a 1920 x 1080 screen yields tiles of 1792 x 952.
        const uint32_t margin = m_tiles == 1 ? 0 : kTileMargin;
        if (width <= 2 * margin || height <= 2 * margin) {
            KYV_LOG_ERROR("Screenshot: screen %ux%u too small for tiles of margin %u", width, height, margin);
            Finish(backend, false);
            return;
        }
        if (!backend.CreateTexture("Screenshot", width - 2 * margin, height - 2 * margin, kFormatOpaque)) {
            KYV_LOG_ERROR("Screenshot: cannot create the capture texture %ux%u", width - 2 * margin,
                          height - 2 * margin);
            Finish(backend, false);
            return;
        }
        m_hasTexture = true;
        // Remembered because every tile of the shot must use the same size. CapturePlain compares
        // the screen with it before each copy.
        m_shotWidth = width;
        m_shotHeight = height;
        return;
    }
    if (m_kind == SHOT_GAME) {
        if (!backend.CreateTexture("Screenshot", m_gameWidth, m_gameHeight, kFormatOpaque)) {
            KYV_LOG_ERROR("Screenshot: cannot create the capture texture %ux%u", m_gameWidth, m_gameHeight);
            Finish(backend, false);
            return;
        }
        m_hasTexture = true;
        return;
    }
    if (m_kind == SHOT_CUBE) {
        Vec3 eye;
        float cameraFar = 0.0f;
        if (!backend.GetMainCamera(eye, cameraFar) ||
            !backend.CreateCubeTexture("cubeScreenshot", kFormatCube)) {
            KYV_LOG_ERROR("Screenshot: no cube map to capture for '%s'", m_name.c_str());
            Finish(backend, false);
            return;
        }
        m_hasTexture = true;
        // From the next frame's visibility on, the scene draws its cube map
        // around the main camera as far as that camera sees (cam_farPlane
        // while the camera manager keeps it); the export puts the far plane
        // back.
        Cvar* farPlane = FindCvar("scene_cubemapFarPlane");
        const Cvar* camFar = FindCvar("cam_farPlane");
        // Stays empty when the cvar does not exist, and both places that restore the far plane
        // take empty as nothing to put back.
        m_savedFarPlane.Assign(farPlane ? farPlane->GetString() : "");
        if (farPlane) farPlane->SetFloat(camFar ? camFar->GetFloat() : cameraFar);
        m_cubeCentre = eye;
        m_cubeViewDue = true;
        return;
    }
    if (m_kind == SHOT_ALL_AROUND) {
        Vec3 minimum;
        Vec3 maximum;
        if (!backend.GetPreviewBounds(minimum, maximum)) {
            Finish(backend, false);
            return;
        }
        if (!backend.CreateTexture("Screenshot", width, height, kFormatAlpha)) {
            KYV_LOG_ERROR("Screenshot: cannot create the capture texture %ux%u", width, height);
            Finish(backend, false);
            return;
        }
        m_hasTexture = true;
        m_noOverlays = true;
        // These are set directly because SetUp runs on the main thread. The capture steps have to
        // use QueueCvar instead.
        SetCvarText("g_exposureAuto", "0");
        SetCvarText("g_exposure", "1.0");
        SetCvarText("g_drawPostEffects", "0");
        SetCvarText("g_drawShadows", "0");
        SetCvarText("r_msaa", "0");
        SetCvarText("r_debugShading", "5");
        SetCvarText("cam_mode", "5");
        m_center = Vec3((minimum.x + maximum.x) * 0.5f, (minimum.y + maximum.y) * 0.5f,
                        (minimum.z + maximum.z) * 0.5f);
        const float hx = (maximum.x - minimum.x) * 0.5f;
        const float hy = (maximum.y - minimum.y) * 0.5f;
        const float hz = (maximum.z - minimum.z) * 0.5f;
        // Half the diagonal of the bounds times 2.4, so the distance grows with the model whatever
        // its shape. A 2 x 2 x 2 box gives sqrt(3) * 2.4, about 4.16.
        m_distance = std::sqrt(hx * hx + hy * hy + hz * hz) * 2.4f;
        backend.LookAt(Vec3(m_center.x + m_distance, m_center.y, m_center.z), m_center);
    }
}

// Leaves the queued cvars, the queued camera move, the cube view and the saved far plane alone,
// since the main thread still has to deal with them after the shot. Setting m_kind to idle is what
// tells PrepareFrame that a cube view is over.
void ScreenshotMachine::Finish(ShotBackend& backend, bool release) {
    if (release && m_hasTexture) backend.ReleaseTexture();
    m_hasTexture = false;
    m_rect = ShotRect();
    m_mode = SHOT_IDLE;
    m_kind = SHOT_IDLE;
    m_noOverlays = false;
}

// Unlike Finish, this also drops the pending request and everything queued. With a null backend
// the texture is only forgotten, not released.
void ScreenshotMachine::Reset(ShotBackend* backend) {
    if (backend && m_hasTexture) backend->ReleaseTexture();
    m_hasTexture = false;
    m_rect = ShotRect();
    m_mode = SHOT_IDLE;
    m_kind = SHOT_IDLE;
    m_noOverlays = false;
    m_needsSetUp = false;
    // A cube shot cut short, or ended with its restore still queued, leaves
    // the cube map's far plane as it found it.
    if (m_cubeViewDue && !m_savedFarPlane.IsEmpty())
        SetCvarText("scene_cubemapFarPlane", m_savedFarPlane.c_str());
    m_savedFarPlane.Clear();
    m_cubeViewDue = false;
    m_queuedCvarCount = 0;
    m_hasQueuedLook = false;
    std::lock_guard<std::mutex> lock(m_pendingLock);
    m_hasPending = false;
}

void ScreenshotMachine::Capture(ShotBackend& backend, uint32_t width, uint32_t height) {
    if (m_mode == SHOT_IDLE || m_needsSetUp) return;
    // Counts before the handler looks at the step, so the first step a handler sees is the armed
    // value plus one: 3 for a plain shot, 6 for a cube, 8 for a game shot, 17 for the all-around
    // shot.
    ++m_mode;
    switch (m_kind) {
    case SHOT_PLAIN:
        CapturePlain(backend, width, height);
        break;
    case SHOT_CUBE:
        CaptureCube(backend);
        break;
    case SHOT_GAME:
        CaptureGameShot(backend);
        break;
    case SHOT_ALL_AROUND:
        CaptureAllAround(backend, width, height);
        break;
    default:
        Finish(backend, true);
        break;
    }
}

// Step 3 sets the first rectangle, step 4 lets a frame be drawn with it and step 5 copies. Later
// tiles loop through 4 and 5 only, so a 2 x 2 shot takes 3 + 3 * 2 = 9 calls.
void ScreenshotMachine::CapturePlain(ShotBackend& backend, uint32_t width, uint32_t height) {
    const uint32_t margin = m_tiles == 1 ? 0 : kTileMargin;
    if (m_mode == 3) {
        m_rect = ComputeTileRect(0, m_tiles, m_shotWidth, m_shotHeight, margin);
        return;
    }
    if (m_mode == 5) {
        // The texture and the tile rectangles were made for the screen of the
        // set-up; a resized screen ends the shot.
        if (width != m_shotWidth || height != m_shotHeight) {
            KYV_LOG_ERROR("Screenshot: screen %ux%u changed from %ux%u during the shot '%s'", width, height,
                          m_shotWidth, m_shotHeight, m_name.c_str());
            Finish(backend, true);
            return;
        }
        // Leaves out the margin on all four sides, which is the strip ComputeTileRect added around
        // the tile.
        if (!backend.CopyTarget(margin, margin, width - 2 * margin, height - 2 * margin)) {
            KYV_LOG_ERROR("Screenshot: copy of tile %u of '%s' failed", m_tileCounter + 1, m_name.c_str());
            Finish(backend, true);
            return;
        }
        ++m_tileCounter;
        // Back to 3 and not to 2: the next call counts to 4, so the step 3 branch does not run
        // again and reset the rectangle to tile 0.
        m_mode = 3;
        if (IsLanName(m_name.c_str())) {
            // Leaves the tile loop without writing a file. The texture is kept until the send
            // step, which releases it.
            m_mode = kLanStep;
            return;
        }
        char suffix[16];
        if (m_tiles == 1)
            std::snprintf(suffix, sizeof(suffix), ".tga");
        else
            std::snprintf(suffix, sizeof(suffix), "-%02u.tga", m_tileCounter);
        backend.Export(MakeShotPath(m_name.c_str(), suffix).c_str(), kExportTga);
        // The counter was already raised for the tile just written, so it serves both as the
        // number in the file name, starting at 01, and as the index of the next tile. At 16 tiles
        // per side the last file ends in "-256.tga", which still fits the suffix room.
        if (m_tileCounter >= m_tiles * m_tiles)
            Finish(backend, true);
        else
            m_rect = ComputeTileRect(m_tileCounter, m_tiles, m_shotWidth, m_shotHeight, margin);
        return;
    }
    if (m_mode == kLanSendStep) {
        backend.SendToDeveloperChannel();
        Finish(backend, true);
    }
}

void ScreenshotMachine::CaptureCube(ShotBackend& backend) {
    // Step 6 ends the frame whose visibility was found before the set-up:
    // its faces were drawn around the player. The next frame's were drawn
    // around the main camera, and step 7 takes them.
    if (m_mode != 7) return;
    if (!backend.ExportCubeMap(MakeShotPath(m_name.c_str(), ".dds").c_str()))
        KYV_LOG_ERROR("Screenshot: the cube map of '%s' was not written", m_name.c_str());
    // Queued even when the export failed, so the scene does not keep the shot's far plane.
    if (!m_savedFarPlane.IsEmpty()) QueueCvar("scene_cubemapFarPlane", m_savedFarPlane.c_str());
    Finish(backend, true);
}

// Armed at 7, the machine stands at 8 after its first step. The frame recorded then contains the
// copy (WantsStreamResolve), step 9 confirms it and step 10 writes the file.
void ScreenshotMachine::CaptureGameShot(ShotBackend& backend) {
    if (m_mode == kGameResolveStep) {
        backend.ResolveTarget();
        return;
    }
    if (m_mode == 10) {
        backend.Export(MakeShotPath(m_name.c_str(), ".tga").c_str(), kExportTga);
        Finish(backend, true);
    }
}

void ScreenshotMachine::CaptureAllAround(ShotBackend& backend, uint32_t width, uint32_t height) {
    // Step 17 has nothing left: the set-up moved the camera and set the cvars.
    for (const AroundCapture& capture : kAroundCaptures) {
        if (capture.step != m_mode) continue;
        backend.CopyTarget(0, 0, width, height);
        backend.Export(MakeShotPath(m_name.c_str(), capture.suffix).c_str(), kExportTga);
        // Finish comes first and does not touch the queue, so the five values queued after it
        // reach the next PrepareFrame. They fit the eight slots, as the change queued at step 33
        // has been applied long before.
        if (m_mode == kAroundLastStep) {
            Finish(backend, true);
            QueueCvar("r_debugShading", "0");
            QueueCvar("cam_mode", "0");
            QueueCvar("g_drawPostEffects", "1");
            QueueCvar("g_drawShadows", "2");
            QueueCvar("r_msaa", "1");
            return;
        }
        // The height stays at the centre of the bounds, so each picture is a level view from the
        // same distance.
        QueueLookAt(
            Vec3(m_center.x + capture.dx * m_distance, m_center.y, m_center.z + capture.dz * m_distance));
        if (m_mode == kAroundShadingStep) QueueCvar("r_debugShading", "11");
        return;
    }
}

// Created on the first call and shared by the whole program, so the requests, the frame recording
// and the render task all work on the same state.
ScreenshotMachine& GetScreenshotMachine() {
    static ScreenshotMachine machine;
    return machine;
}

} // namespace kyv
