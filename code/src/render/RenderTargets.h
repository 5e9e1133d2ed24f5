#pragma once
// Render targets: the four named texture targets ("depth", "backBuffer",
// "shadowMap1", "shadowMap2") kept in step with the display and quality cvars,
// and render-to-texture (RenderToTexStart/RenderToTexEnd) with a cache of six
// D16 depth surfaces, one per width class.
//
// Limits: a private depth surface serves widths 32 to 2047 (classes 0-5);
// another width is refused. One render-to-texture runs at a time; a second
// start is refused and leaves the first intact. A class's cached surface
// smaller than a new target of that class is made again at the larger size.
//
// Threads: creation, recreation and the cvar callbacks run on the main
// thread (the callbacks send the render synchronisation and bind the device
// to it before they make anything); render-to-texture runs on the thread that
// holds the device.
#include <cstdint>

#include "core/Cvar.h"
#include "platform/gfx/GfxDevice.h"
#include "render/Texture.h"

namespace kyv::rend {

constexpr uint32_t kDepthClassCount = 6;
constexpr uint32_t kMinDepthClassWidth = 32;
constexpr uint32_t kMaxDepthClassWidth = 2047;
constexpr uint32_t kPlaceholderSize = 4;
// Game notice posted to the kernel after a split-screen change.
constexpr int32_t kNoticeSplitScreenChanged = 50034;

enum NamedTarget : uint32_t {
    TARGET_Depth = 0,
    TARGET_BackBuffer = 1,
    TARGET_ShadowMap1 = 2,
    TARGET_ShadowMap2 = 3,
    TARGET_Count = 4,
};

struct RenderToTexState {
    bool active = false;
    bool useDepth = false;
    bool keepDepth = false;
    gfx::Surface* savedColor = nullptr;
    gfx::Surface* savedDepth = nullptr;
    gfx::Surface* destination = nullptr;
    gfx::Surface* depthInUse = nullptr; // a reference on a cached surface
    gfx::Viewport savedViewport;
    gfx::Surface* depthCache[kDepthClassCount] = {};
};

// Render-setting cvars whose callbacks live here.
extern Cvar g_cvarDrawDepth;           // "r_drawDepth"
extern Cvar g_cvarDrawDepthTex;        // "g_drawDepthTex"
extern Cvar g_cvarDrawShadows;         // "g_drawShadows"
extern Cvar g_cvarSoftParticles;       // "g_softParticles"
extern Cvar g_cvarShowOverdraw;        // "r_showOverdraw"
extern Cvar g_cvarShadersDebug;        // "r_shadersDebug"
extern Cvar g_cvarDebugShading;        // "r_debugShading"
extern Cvar g_cvarShadowTexResolution; // "r_shadowTexResolution"
extern Cvar g_cvarSpecialMode;         // "r_specialMode"
extern Cvar g_cvarShadersQuality;      // "r_shadersQuality"
extern Cvar g_cvarSplitScreenMode;     // "r_splitScreenMode"

// At device creation: the render queue's pass lists, the command buffers and
// the global parameter names (each through its hook), then the four named
// targets as 4 by 4 placeholders. False when a placeholder cannot be made.
bool CreateRenderTargets();
// Makes the named targets again at their real sizes; the handles stay, the
// device texture behind them is replaced.
void CreateNamedTargets(bool screenTargets, bool shadowTargets);
// The handle of a named target (null before creation or past the table).
Texture* GetNamedTarget(uint32_t target);
// Drops the named targets' references (shutdown).
void ReleaseNamedTargets();

// Brackets drawing into a texture. False (with a log line) when one is
// already running or the width has no depth class.
bool RenderToTexStart(Texture* texture, bool useDepth, bool keepDepth);
void RenderToTexEnd();
// Ends a running render-to-texture and releases the cached depth surfaces.
void ReleaseRenderToTex();
const RenderToTexState& GetRenderToTexState();
// The width class of a private depth surface; -1 outside 32-2047.
int32_t DepthClassOfWidth(uint32_t width);

// Cvar callbacks (each accepts the change; nothing more happens while the
// renderer is not ready).
bool OnTargetCvarChanged(Cvar* cvar, uintptr_t userData);
bool OnDebugShadingChanged(Cvar* cvar, uintptr_t userData);
bool OnShadersQualityChanged(Cvar* cvar, uintptr_t userData);
bool OnSplitScreenModeChanged(Cvar* cvar, uintptr_t userData);

// Services of later render parts, each a no-op until installed: the render
// queue's pass lists, the command stream's buffers, the global shader
// parameter names, and the material manager's full reload request.
struct RenderTargetHooks {
    void (*layoutPassLists)() = nullptr;
    void (*allocCommandBuffers)() = nullptr;
    void (*registerGlobalParams)() = nullptr;
    void (*requestMaterialReload)() = nullptr;
};
void SetRenderTargetHooks(const RenderTargetHooks& hooks);

// Joins the device (client order 10): placeholders at creation, real targets
// after the global parameters, the depth cache around resets, shutdown.
void RegisterRenderTargetsClient();

} // namespace kyv::rend
