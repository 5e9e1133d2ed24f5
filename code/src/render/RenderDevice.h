#pragma once
// The render device: the graphics object and device and everything that
// follows them (formats, multisampling, presentation parameters, video mode,
// gamma ramp, the frame calls, the lost-device reset protocol, the cursor and
// shutdown). The renderer is a set of free functions in kyv::rend over one
// global state block, RenderGlobals; other render parts keep their device
// resources in step with the device through DeviceClient hooks.
#include <cstdint>

#include "core/Cvar.h"
#include "platform/gfx/GfxDevice.h"
#include "render/DeviceFeatures.h"
#include "render/RenderStates.h"

namespace kyv::rend {

// The render system's own result codes.
constexpr gfx::Result kErrNoGfxObject = static_cast<gfx::Result>(0x88760C1C);
constexpr gfx::Result kErrDeviceNotSupported = static_cast<gfx::Result>(0x88760C1D);

// Kernel events of the device.
constexpr int32_t kEventDeviceBeforeReset = 102;
constexpr int32_t kEventDeviceAfterReset = 103;
constexpr int32_t kEventRenderSync = 121;

// Start-up messages, with the error text of the last result.
constexpr const char* kMsgCantCreateDevice = "Can't create renderer device.\n%s.";
constexpr const char* kMsgCantInitRenderer = "Can't initialize renderer.\n%s.";

// Indices of the format table.
enum FormatIndex : uint32_t {
    FMT_DISPLAY = 0,     // display and back buffer, display-mode list
    FMT_SCENE_COLOR = 1, // scene colour target, multisample checks
    FMT_SCENE_DEPTH = 2, // scene depth surface, multisample checks
    FMT_RTT_DEPTH = 3,   // depth of render-to-texture
    FMT_RT_KIND1 = 4,    // cube render targets
    FMT_RT_KIND2 = 5,
    FMT_RT_KIND3 = 6,
    FMT_RT_KIND0_7 = 7,
    FMT_RT_KIND8 = 8,
    FMT_COUNT = 9,
};

struct MsaaState {
    uint32_t samples = 1; // 1 when off
    uint32_t type = 0;    // the multisample type handed to the device (0 none)
    uint32_t quality = 0;
    uint32_t windowedMask = 0;   // MsaaMaskBit
    uint32_t fullScreenMask = 0;
};

// The renderer's global state block (device members; the other render parts
// keep theirs beside it).
struct RenderGlobals {
    gfx::Object* object = nullptr;
    gfx::Device* device = nullptr;
    gfx::PresentParams presentParams;
    gfx::Caps caps;
    gfx::AdapterIdentifier adapter;
    gfx::Result lastResult = gfx::kOk;
    bool inScene = false;
    bool ready = false; // set once the global shader parameters are read
    bool releasedForReset = false;
    gfx::Format formats[FMT_COUNT] = {};
    MsaaState msaa;
    DeviceFeatures features;
    gfx::Surface* sceneColor = nullptr;
    gfx::Surface* sceneDepth = nullptr;
    gfx::Surface* backBuffer = nullptr;
    gfx::Surface* backBufferDepth = nullptr;
    gfx::Viewport viewport;
    // Bits of global shader parameters that must be sent again.
    uint32_t globalParamsDirty = 0;
    // The sampler stage the renderer works on (UnbindTextureStage).
    uint32_t samplerStage = 0;
    uint32_t frameCounter = 0;
    RenderStateTables states;
};

RenderGlobals& Globals();

// Device cvars.
extern Cvar g_cvarMsaa;         // "r_msaa"
extern Cvar g_cvarMsaaMode;     // "r_msaaMode"
extern Cvar g_cvarVsync;        // "r_vsync"
extern Cvar g_cvarGamma;        // "r_gamma"
extern Cvar g_cvarBrightness;   // "r_brightness"
extern Cvar g_cvarContrast;     // "r_contrast"
extern Cvar g_cvarFullscreen;   // "r_fullscreen"
extern Cvar g_cvarWidth;        // "r_width"
extern Cvar g_cvarHeight;       // "r_height"
extern Cvar g_cvarPsProfile;    // "r_psProfile"
extern Cvar g_cvarVsProfile;    // "r_vsProfile"
extern Cvar g_cvarPsVersion;    // "r_psVersion"
extern Cvar g_cvarVsVersion;    // "r_vsVersion"
extern Cvar g_cvarVendor;       // "r_vendor"

// What another render part does at the device's milestones. Hooks may be
// null. Clients run in ascending order for creation, release, frames,
// evictions and shutdown, and in descending order for restoring after a reset.
struct DeviceClient {
    const char* name = nullptr;
    int32_t order = 0;
    bool (*onCreate)() = nullptr;           // end of CreateDevice; false fails it
    void (*onAfterDevice)() = nullptr;      // InitAfterDevice (global parameters, ready flag)
    void (*onRelease)() = nullptr;          // default-pool resources before a reset
    void (*onRestore)(bool screenChanged) = nullptr; // after a reset; screenChanged: size or shader quality changed
    void (*onFrameBegin)() = nullptr;       // TestDevice, when the frame can be drawn
    void (*onFrameEnd)() = nullptr;         // EndFrame, after the scene ended
    void (*onEvict)() = nullptr;            // EvictTextures
    void (*onShutdown)() = nullptr;
};
// Suggested orders of the render parts.
constexpr int32_t kClientRenderTargets = 10;
constexpr int32_t kClientQueries = 20;
constexpr int32_t kClientTextures = 30;
constexpr int32_t kClientBuffers = 40;
constexpr int32_t kClientMaterials = 50;
constexpr int32_t kClientCommands = 60;
constexpr uint32_t kMaxDeviceClients = 16;
// Registers a client (a client of the same name is replaced); false with a log
// line when 16 are registered.
bool RegisterDeviceClient(const DeviceClient& client);
void UnregisterDeviceClient(const char* name);

// The graphics layer to start: OpenGL by default.
void SetDeviceKind(gfx::DeviceKind kind);
// The main window (an SDL_Window* created with SDL_WINDOW_OPENGL) handed to
// the device; null lets the layer make its own hidden window.
void SetMainWindow(void* window);

// Clears the renderer state and creates the graphics object. False when it
// cannot be created.
bool Init();
// The same with an object the caller made; takes over its reference.
bool InitWithObject(gfx::Object* object);
bool CreateGfxObject();
bool CreateDevice(int32_t width, int32_t height, bool fullScreen);
void InitAfterDevice();
bool SetVideoMode(int32_t width, int32_t height, bool fullScreen);
// Creates the device, or runs the reset protocol when one exists.
bool CreateOrResetDevice(int32_t width, int32_t height, bool fullScreen);
// The reset protocol. False while the device is lost, when the device refuses
// the reset or when the scene targets cannot be made again; the resources then
// stay released and TestDevice tries again next frame.
bool ResetDevice();
void Shutdown();

// The device draws from one thread at a time. BeginScene and the main-thread
// operations below bind it to the calling thread; a thread that is done with
// it (the render task at the end of its passes, the main thread before it
// hands a frame to the render task) releases it.
bool BindDeviceToCurrentThread();
void ReleaseDeviceFromCurrentThread();
// For a change of render resources from the main thread between frames (a
// render-setting cvar, a reload command): sends the render synchronisation
// event (the game waits for its render task, which lets the device go) and
// binds the device to this thread, so that what is made and released lands in
// the device's own context. False, with nothing bound, when there is no device
// or another thread still holds it.
bool TakeDeviceForChange();

// Once a frame before drawing: false (nothing is drawn this frame) while the
// device is lost or cannot be reset.
bool TestDevice();
void BeginScene();
void EndFrame();
void Present();

// Clears the current target with depth 1 and stencil 0. flagsIndex: target
// (0), depth (1), stencil (2), depth and stencil (3), target and stencil (4),
// target and depth (5), all (6).
void ClearNow(uint32_t color, uint32_t flagsIndex);
void ApplyViewport(const gfx::Viewport& viewport);

struct DisplayModeInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t refreshRate = 0;
};
constexpr uint32_t kMaxDisplayModes = 50;
// The narrowest mode the resolution chooser is offered.
constexpr uint32_t kMinChooserWidth = 1024;
uint32_t EnumDisplayModes(DisplayModeInfo (&list)[kMaxDisplayModes], uint32_t minWidth);

// Multisampling: the mode of r_msaa/r_msaaMode, then the scene targets.
bool SetupMsaaModes();
bool CheckMultisampleMode(uint32_t samples, uint32_t quality);
// The same for an explicit window mode.
bool CheckMultisampleModeFor(uint32_t samples, uint32_t quality, bool windowed);

// Gamma ramp of the three controls (each 0..1, 0.5 neutral).
void ComputeGammaRamp(float gamma, float brightness, float contrast, gfx::GammaRamp* ramp);
void ApplyGammaRamp(float gamma, float brightness, float contrast);

// The device cursor.
bool SetCursorTexture(gfx::Texture* texture, uint32_t hotX, uint32_t hotY);
void SetCursorPosition(int32_t x, int32_t y);
// False when the device shows colour cursors and the texture is 32 by 32;
// otherwise the value of r_fullscreen.
bool CursorNeedsPlacing(gfx::Texture* texture);

void EvictTextures();

// The text of a result code ("D3D OK", "D3D device lost", ... "unknown").
const char* DeviceErrorText(gfx::Result result);
// The text of the last result.
const char* LastErrorText();
// A start-up failure message (kMsgCantCreateDevice when objectStage, else
// kMsgCantInitRenderer) with the last error text; a FormatTemp text.
const char* StartupErrorMessage(bool objectStage);

// Keeps a device call's result as the last result and returns it.
gfx::Result KeepResult(gfx::Result result);

} // namespace kyv::rend
