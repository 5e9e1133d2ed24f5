/*
 * Starts, resets and shuts down the graphics device and drives each frame on it, with g_render as
 * the state shared by all steps. Init makes the graphics object, CreateDevice the device and its
 * clients, and InitAfterDevice switches the display cvar callbacks on; they must run in that
 * order. Later mode changes go through SetVideoMode, which resets the existing device instead of
 * creating one. Each frame runs TestDevice, BeginScene, EndFrame and Present, and TestDevice
 * repeats a reset that failed before. Other renderer parts join in as device clients, called in
 * sorted order, or in reverse when they restore after a reset.
 */
#include "render/RenderDevice.h"
#include "render/MaterialManager.h"
#include "render/RenderTargets.h"
#include "render/TextureManager.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/Kernel.h"
#include "core/Log.h"
#include "core/StringUtils.h"
#include "platform/os/Thread.h"
#include "render/Buffers.h"
#include "render/CommandStream.h"
#include "render/RenderQueue.h"
#include "render/FrameCost.h"
#include "render/RenderStats.h"

namespace kyv::rend {

using namespace gfx;

// ---------------------------------------------------------------------------
// Cvars

Cvar g_cvarMsaa("r_msaa", "1", "Multisampling on (1) or off (0)", CVAR_SAVED);
Cvar g_cvarMsaaMode(CVAR_STRING, "r_msaaMode", "4xMSAA",
                    "Multisample mode: 2xMSAA, 4xMSAA, 6xMSAA, 8xMSAA, 16xMSAA, 8xCSAA, 16xCSAA or <samples>x<quality>",
                    CVAR_SAVED);
// Read only when CreateOrResetDevice fills the present parameters, so a change takes effect
// through the device reset that OnDisplayCvarChanged starts.
Cvar g_cvarVsync("r_vsync", "0", "Wait for the vertical retrace when presenting", CVAR_SAVED);
// For gamma, brightness and contrast 0.5 is the neutral value: ComputeGammaRamp then gets exponent
// 1, offset 0 and slope 1.
Cvar g_cvarGamma("r_gamma", "0.5", "Gamma ramp exponent control", CVAR_SAVED, -FLT_MAX, FLT_MAX);
Cvar g_cvarBrightness("r_brightness", "0.5", "Gamma ramp offset control", CVAR_SAVED, -FLT_MAX, FLT_MAX);
Cvar g_cvarContrast("r_contrast", "0.5", "Gamma ramp slope control", CVAR_SAVED, -FLT_MAX, FLT_MAX);
Cvar g_cvarFullscreen("r_fullscreen", "1", "Full screen (1) or a window (0)", CVAR_SAVED);
// Changing r_width, r_height or r_fullscreen alone resets nothing, as SetDisplayCallbacks gives
// them no callback; the new values count at the next SetVideoMode or device reset.
Cvar g_cvarWidth("r_width", "1024", "Back buffer width", CVAR_SAVED, 128, 16384);
Cvar g_cvarHeight("r_height", "768", "Back buffer height", CVAR_SAVED, 128, 16384);

// Lighting and fog values read by the global shader parameters.
static Cvar s_fogThreshold("g_fogThreshold", "1", "Fog threshold", CVAR_NOSAVE, -FLT_MAX, FLT_MAX);
static Cvar s_fogPower("g_fogPower", "1", "Fog power", CVAR_NOSAVE, -FLT_MAX, FLT_MAX);
static Cvar s_fogNearDist("g_fogNearDist", "0", "Fog near distance", CVAR_NOSAVE, -FLT_MAX, FLT_MAX);
static Cvar s_fogFarDist("g_fogFarDist", "1000", "Fog far distance", CVAR_NOSAVE, -FLT_MAX, FLT_MAX);
static Cvar s_fogColor(CVAR_COLOR, "g_fogColor", "16 16 16 16", "Fog colour", CVAR_NOSAVE);
static Cvar s_lightDirVert("g_lightDirVert", "155.0", "Sun elevation", CVAR_NOSAVE, -FLT_MAX, FLT_MAX);
static Cvar s_lightDir("g_lightDir", "40.0", "Sun direction", CVAR_NOSAVE, -FLT_MAX, FLT_MAX);
static Cvar s_ambientColor(CVAR_COLOR, "g_ambientColor", "32 32 32 255", "Ambient colour", CVAR_NOSAVE);
static Cvar s_diffuseColor(CVAR_COLOR, "g_diffuseColor", "128 128 128 255", "Sun diffuse colour", CVAR_NOSAVE);
static Cvar s_specularColor(CVAR_COLOR, "g_specularColor", "192 192 192 255", "Sun specular colour", CVAR_NOSAVE);
static Cvar s_exposure("g_exposure", "1", "Exposure", CVAR_NOSAVE, -FLT_MAX, FLT_MAX);
static Cvar s_exposureAuto("g_exposureAuto", "1", "Automatic exposure", CVAR_NOSAVE);
static Cvar s_falloffStartDist("g_falloffStartDist", "0.8", "Fall-off start distance", CVAR_NOSAVE, -FLT_MAX, FLT_MAX);
static Cvar s_falloffDetailDist("g_falloffDetailDist", "150", "Fall-off detail distance", CVAR_NOSAVE, -FLT_MAX,
                                FLT_MAX);

// Published by the device features.
Cvar g_cvarPsProfile(CVAR_STRING, "r_psProfile", "1.1", "Pixel shader profile of the device", CVAR_NOSAVE);
Cvar g_cvarVsProfile(CVAR_STRING, "r_vsProfile", "1.1", "Vertex shader profile of the device", CVAR_NOSAVE);
Cvar g_cvarPsVersion("r_psVersion", "11", "Pixel shader version of the device", CVAR_NOSAVE);
Cvar g_cvarVsVersion("r_vsVersion", "11", "Vertex shader version of the device", CVAR_NOSAVE);
Cvar g_cvarVendor(CVAR_STRING, "r_vendor", "", "Vendor of the graphics adapter", CVAR_NOSAVE);

// ---------------------------------------------------------------------------

namespace {

RenderGlobals g_render;
// Read only by CreateGfxObject, so SetDeviceKind has to be called before Init to have an effect on
// the object made there.
DeviceKind g_kind = DeviceKind::OpenGL;
void* g_window = nullptr;

// The first g_clientCount entries are in use and stay sorted by order; the ForEachClient helpers
// rely on both.
DeviceClient g_clients[kMaxDeviceClients];
uint32_t g_clientCount = 0;

// The screen values of the last reset check (r_width, r_height, r_shadersQuality).
int32_t g_checkedWidth = -1;
int32_t g_checkedHeight = -1;
int32_t g_checkedQuality = -1;

constexpr uint32_t kCreateAttempts = 40;
constexpr uint32_t kCreateRetryMs = 50;
constexpr uint32_t kGammaCalibrate = 1;
constexpr uint32_t kCursorImmediateUpdate = 1;

struct MsaaName {
    const char* longName;
    const char* shortName;
    uint32_t samples;
    uint32_t quality;
};
// The CSAA rows carry fewer samples than their names say and make up for it in quality: "8xCSAA"
// asks the device for 4 samples at quality 2, "16xCSAA" for 4 at quality 4. Names are compared
// without regard to case.
constexpr MsaaName kMsaaNames[] = {
    {"2xMSAA", "2xM", 2, 0},   {"4xMSAA", "4xM", 4, 0},   {"6xMSAA", "6xM", 6, 0},
    {"8xMSAA", "8xM", 8, 0},   {"16xMSAA", "16xM", 16, 0}, {"8xCSAA", "8xC", 4, 2},
    {"16xCSAA", "16xC", 4, 4},
};

// The position in this table is the flagsIndex that callers pass to ClearNow, so reordering it
// changes what they clear. For example, 0 clears colour only, 3 depth and stencil, and 6 all
// three.
constexpr uint32_t kClearFlags[] = {
    kClearTarget,
    kClearZBuffer,
    kClearStencil,
    kClearZBuffer | kClearStencil,
    kClearTarget | kClearStencil,
    kClearTarget | kClearZBuffer,
    kClearTarget | kClearZBuffer | kClearStencil,
};

// Does nothing while there is no kernel, so device code may run before the kernel exists or after
// it is gone.
void SendEvent(int32_t id) {
    if (Kernel* kernel = GetKernel()) {
        KernelEvent event;
        event.id = id;
        kernel->Send(Kernel::kAllSubscribers, event);
    }
}

// Looked up by name on each call; while the cvar is not registered the quality counts as 0, the
// same as its lowest setting in the format choice of CreateOrResetDevice.
int32_t ShadersQuality() {
    Cvar* cvar = FindCvar("r_shadersQuality");
    return cvar ? cvar->GetInt() : 0;
}

// Clients sorted by order (stable: registration order among equals).
void SortClients() {
    std::stable_sort(g_clients, g_clients + g_clientCount,
                     [](const DeviceClient& a, const DeviceClient& b) { return a.order < b.order; });
}

template <class F>
void ForEachClient(F&& f) {
    for (uint32_t i = 0; i < g_clientCount; ++i)
        f(g_clients[i]);
}

template <class F>
void ForEachClientReversed(F&& f) {
    for (uint32_t i = g_clientCount; i-- > 0;)
        f(g_clients[i]);
}

// Also used ahead of a rebuild, so it must cope with surfaces that were never made. Direct3D 9
// refuses a reset while references to the back buffer or to render targets are held, which is why
// ResetDevice calls this first.
void ReleaseSceneSurfaces() {
    SafeRelease(g_render.sceneColor);
    SafeRelease(g_render.sceneDepth);
    SafeRelease(g_render.backBuffer);
    SafeRelease(g_render.backBufferDepth);
}

// Must run before SetupMsaaModes and CheckMultisampleModeFor, which read the scene colour entry.
// Only CreateOrResetDevice calls it; a reset started by TestDevice reuses the table of the last
// mode change.
void FillFormatTable(Format sceneColor) {
    Format* f = g_render.formats;
    f[FMT_DISPLAY] = Format::X8R8G8B8;
    f[FMT_SCENE_COLOR] = sceneColor;
    f[FMT_SCENE_DEPTH] = Format::D24X8;
    f[FMT_RTT_DEPTH] = Format::D16;
    f[FMT_RT_KIND1] = Format::A8R8G8B8;
    f[FMT_RT_KIND2] = Format::A16B16G16R16;
    f[FMT_RT_KIND3] = Format::G16R16;
    f[FMT_RT_KIND0_7] = sceneColor;
    f[FMT_RT_KIND8] = Format::A8R8G8B8;
}

bool OnGammaCvarChanged(Cvar*, uintptr_t) {
    ApplyGammaRamp(g_cvarGamma.GetFloat(), g_cvarBrightness.GetFloat(), g_cvarContrast.GetFloat());
    return true;
}

// Shared by r_msaa, r_msaaMode and r_vsync. The first two are read again in SetupMsaaModes and the
// last in CreateOrResetDevice, so one SetVideoMode with the current size applies any of them.
bool OnDisplayCvarChanged(Cvar*, uintptr_t) {
    const uint32_t msaa = g_cvarMsaa.GetInt() != 0 ? 1 : 0;
    SetRenderStateCached(msaa, RS_MultisampleAntialias);
    // The top entry of the MSAA slot stack is overwritten too, so that the stack and the cached
    // render state agree even when no reset follows.
    SlotStack& slot = g_render.states.slots[uint32_t(RenderStateSlot::MSAA)];
    slot.values[slot.depth] = msaa;
    if (g_render.object)
        SetVideoMode(g_cvarWidth.GetInt(), g_cvarHeight.GetInt(), g_cvarFullscreen.GetInt() != 0);
    return true;
}

// SetVideoMode writes r_width, r_height and r_fullscreen itself, and these get no callback here,
// so OnDisplayCvarChanged can call SetVideoMode without being entered again.
void SetDisplayCallbacks(bool on) {
    g_cvarGamma.m_callback = on ? OnGammaCvarChanged : nullptr;
    g_cvarBrightness.m_callback = on ? OnGammaCvarChanged : nullptr;
    g_cvarContrast.m_callback = on ? OnGammaCvarChanged : nullptr;
    g_cvarMsaa.m_callback = on ? OnDisplayCvarChanged : nullptr;
    g_cvarMsaaMode.m_callback = on ? OnDisplayCvarChanged : nullptr;
    g_cvarVsync.m_callback = on ? OnDisplayCvarChanged : nullptr;
}

void ClearState() {
    // The render parts' device clients, replaced when already registered.
    RegisterBuffersClient();
    RegisterRenderTargetsClient();
    RegisterRenderQueueClient();
    RegisterMaterialClient();
    RegisterCommandStreamClient();
    InstallMaterialHooks();
    InstallRenderQueueDumpWriter(); // r_dumpRenderQueue requests are written by the next draw
    ResetRenderCounters();
    g_render.features = DeviceFeatures{};
    g_render.msaa = MsaaState{};
    for (Format& f : g_render.formats)
        f = Format::Unknown;
    ReleaseSceneSurfaces();
    g_render.frameCounter = 0;
    g_render.inScene = false;
    g_render.ready = false;
    g_render.releasedForReset = false;
    g_render.lastResult = kOk;
    // -1 matches no real screen size, so a reset that ran before CreateDevice records the true
    // values would report the screen as changed.
    g_checkedWidth = g_checkedHeight = g_checkedQuality = -1;
    InvalidateRenderStateCache();
    for (SlotStack& s : g_render.states.slots)
        s = SlotStack{};
    ResetImmediateMatrixStacks();
}

// Splits text at 'x' like a tokenizer (empty parts are skipped); true for
// exactly two parts.
bool SplitMsaaText(const char* text, uint32_t* samples, uint32_t* quality) {
    // "4x2" gives 4 and 2, and "x4xx2" gives the same because runs of 'x' are skipped. "4" has one
    // part and "4x2x1" three, so both are refused and the outputs stay untouched. Only a
    // lower-case 'x' separates.
    char parts[2][32];
    uint32_t count = 0;
    const char* p = text;
    while (*p) {
        while (*p == 'x')
            ++p;
        if (!*p)
            break;
        const char* start = p;
        while (*p && *p != 'x')
            ++p;
        // Parts after the second are counted but not stored, which keeps the copy inside the two
        // buffers; a part longer than 31 characters is cut to fit with its terminator.
        if (count < 2) {
            const size_t length = std::min<size_t>(size_t(p - start), sizeof parts[0] - 1);
            std::memcpy(parts[count], start, length);
            parts[count][length] = '\0';
        }
        ++count;
    }
    if (count != 2)
        return false;
    *samples = StrToUInt(parts[0]);
    *quality = StrToUInt(parts[1]);
    return true;
}

} // namespace

RenderGlobals& Globals() {
    return g_render;
}

// Successes are stored as well, so LastErrorText describes the latest call that was kept, not the
// latest failure. Read the text before further device calls overwrite it.
Result KeepResult(Result result) {
    g_render.lastResult = result;
    return result;
}

// ---------------------------------------------------------------------------
// Clients

bool RegisterDeviceClient(const DeviceClient& client) {
    if (!client.name) {
        KYV_LOG_ERROR("A device client needs a name");
        return false;
    }
    // A second registration under the same name replaces the first in place, which lets ClearState
    // register the parts again at each start without filling the table. The new entry may have
    // another order, hence the sort.
    for (uint32_t i = 0; i < g_clientCount; ++i) {
        if (StrEqual(g_clients[i].name, client.name)) {
            g_clients[i] = client;
            SortClients();
            return true;
        }
    }
    if (g_clientCount >= kMaxDeviceClients) {
        KYV_LOG_ERROR("Too many device clients (%u): '%s' not registered", kMaxDeviceClients, client.name);
        return false;
    }
    g_clients[g_clientCount++] = client;
    SortClients();
    return true;
}

void UnregisterDeviceClient(const char* name) {
    for (uint32_t i = 0; i < g_clientCount; ++i) {
        if (StrEqual(g_clients[i].name, name)) {
            // Moving the later entries down one place keeps them sorted. With 4 clients and index
            // 1 removed, entries 2 and 3 move to 1 and 2, and slot 3 is emptied.
            for (uint32_t j = i + 1; j < g_clientCount; ++j)
                g_clients[j - 1] = g_clients[j];
            g_clients[--g_clientCount] = DeviceClient{};
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Texts

const char* DeviceErrorText(Result result) {
    // The cast lets the failure codes, which have the top bit set, be written as unsigned case
    // labels. A code not listed, even a success other than 0, reads as "unknown".
    switch (uint32_t(result)) {
    case 0: return "D3D OK";
    case 0x8007000Eu: return "D3D out of memory";
    case 0x8876017Cu: return "D3D out of video memory";
    case 0x88760827u: return "D3D driver internal error";
    case 0x88760868u: return "D3D device lost";
    case 0x8876086Au: return "D3D not available";
    case 0x8876086Cu: return "D3D invalid call";
    case 0x88760B55u: return "D3D invalid mesh";
    case 0x88760B59u: return "D3D invalid data";
    case 0x88760C1Cu: return "Can't create D3D object";
    case 0x88760C1Du: return "Current D3D device is not supported by the game";
    default: return "unknown";
    }
}

const char* LastErrorText() {
    return DeviceErrorText(g_render.lastResult);
}

const char* StartupErrorMessage(bool objectStage) {
    return FormatTemp(objectStage ? kMsgCantCreateDevice : kMsgCantInitRenderer, LastErrorText());
}

// ---------------------------------------------------------------------------
// Start and shutdown

void SetDeviceKind(DeviceKind kind) {
    g_kind = kind;
}

void SetMainWindow(void* window) {
    g_window = window;
}

bool CreateGfxObject() {
    SafeRelease(g_render.object);
    g_render.object = gfx::CreateObject(g_kind, kLayerVersion);
    if (!g_render.object) {
        KYV_LOG_FATAL("Can't create D3D object");
        KeepResult(kErrNoGfxObject);
        return false;
    }
    return true;
}

bool Init() {
    ClearState();
    return CreateGfxObject();
}

// Takes over the caller's reference: the object is stored without adding one, and Shutdown or the
// next start releases it.
bool InitWithObject(Object* object) {
    ClearState();
    RegisterTextureClient();
    SafeRelease(g_render.object);
    g_render.object = object;
    if (!object) {
        KYV_LOG_FATAL("Can't create D3D object");
        KeepResult(kErrNoGfxObject);
        return false;
    }
    return true;
}

// Needs the graphics object from Init or InitWithObject. With the old device released,
// SetVideoMode takes the creation path rather than the reset path. A failure in a later step
// leaves the new device in g_render, where Shutdown or another CreateDevice releases it.
bool CreateDevice(int32_t width, int32_t height, bool fullScreen) {
    // Forget any device of an earlier attempt.
    ReleaseSceneSurfaces();
    SafeRelease(g_render.device);
    g_render.releasedForReset = false;
    g_render.inScene = false;
    if (!SetVideoMode(width, height, fullScreen))
        return false;

    DeviceFeatures::Load();
    if (!DeviceFeatures::WriteCapsLog()) {
        KYV_LOG_FATAL("Current d3d device not supported by the game");
        KeepResult(kErrDeviceNotSupported);
        return false;
    }

    if (!SetupMsaaModes())
        return false;
    SetDefaultRenderStates();
    ResetRenderStateSlots();
    // Recorded so that the first reset tells clients screenChanged only if size or shader quality
    // differ from the ones the device was created with.
    g_checkedWidth = g_cvarWidth.GetInt();
    g_checkedHeight = g_cvarHeight.GetInt();
    g_checkedQuality = ShadersQuality();

    // The material manager before the parts below: it owns the sort ids
    // their resources take.
    CreateMaterialManager();
    // After the first client that fails, the remaining ones are skipped; a client without onCreate
    // counts as started.
    bool ok = true;
    ForEachClient([&](const DeviceClient& c) {
        if (ok && c.onCreate && !c.onCreate()) {
            KYV_LOG_FATAL("Renderer part '%s' failed to start", c.name);
            ok = false;
        }
    });
    return ok;
}

// Callbacks go on only here, after all clients have started, so that a cvar change during startup
// cannot reset a device that is still being set up.
void InitAfterDevice() {
    BindDeviceToCurrentThread();
    ForEachClient([](const DeviceClient& c) {
        if (c.onAfterDevice)
            c.onAfterDevice();
    });
    SetDisplayCallbacks(true);
    ApplyGammaRamp(g_cvarGamma.GetFloat(), g_cvarBrightness.GetFloat(), g_cvarContrast.GetFloat());
}

// The device is bound first because the releases below make device calls, and the callbacks go off
// so that a cvar changed later no longer touches the device. Device and object go last, after
// everything made from them.
void Shutdown() {
    BindDeviceToCurrentThread();
    SetDisplayCallbacks(false);
    // Recorded commands hold texture references: they go before the materials.
    ReleaseCommandBuffers();
    // Materials first: they hold texture handles and device shaders that the
    // clients below free.
    ShutdownMaterials();
    ForEachClient([](const DeviceClient& c) {
        if (c.onShutdown)
            c.onShutdown();
    });
    ReleaseSceneSurfaces();
    SafeRelease(g_render.device);
    SafeRelease(g_render.object);
    g_render.inScene = false;
    g_render.ready = false;
    g_render.releasedForReset = false;
}

// ---------------------------------------------------------------------------
// Video mode, creation and reset

bool SetVideoMode(int32_t width, int32_t height, bool fullScreen) {
    // Sent before anything changes, so that the render task is not drawing while the device is
    // created or reset.
    SendEvent(kEventRenderSync);
    BindDeviceToCurrentThread();
    g_cvarWidth.SetInt(width);
    g_cvarHeight.SetInt(height);
    g_cvarFullscreen.SetInt(fullScreen ? 1 : 0);
    // Read back rather than taken from the arguments, so that the device and the viewport use
    // exactly what the cvars hold, which SetupMsaaModes reads as well.
    const int32_t w = g_cvarWidth.GetInt();
    const int32_t h = g_cvarHeight.GetInt();
    if (!CreateOrResetDevice(w, h, g_cvarFullscreen.GetInt() != 0))
        return false;
    Viewport vp;
    vp.width = uint32_t(w);
    vp.height = uint32_t(h);
    ApplyViewport(vp);
    return true;
}

bool CreateOrResetDevice(int32_t width, int32_t height, bool fullScreen) {
    Object* object = g_render.object;
    if (!object) {
        KeepResult(kErrNoGfxObject);
        return false;
    }

    // Picks the scene colour format from 10-bit support and shader quality. At quality 1, for
    // example, a device with 10-bit display gets A2R10G10B10, while one without gets the 16-bit
    // float format; at quality 2 both get the float format.
    const bool tenBit = Succeeded(object->CheckDeviceType(Format::A2R10G10B10, Format::A2R10G10B10, false));
    const int32_t quality = ShadersQuality();
    Format sceneColor;
    if (tenBit)
        sceneColor = quality == 2 ? Format::A16B16G16R16F : Format::A2R10G10B10;
    else
        sceneColor = quality >= 1 ? Format::A16B16G16R16F : Format::A8R8G8B8;
    FillFormatTable(sceneColor);

    PresentParams& pp = g_render.presentParams;
    pp = PresentParams{};
    pp.backBufferWidth = uint32_t(width);
    pp.backBufferHeight = uint32_t(height);
    pp.backBufferFormat = Format::X8R8G8B8;
    pp.backBufferCount = 1;
    // The back buffer itself is not multisampled: SetupMsaaModes puts the sample count on the
    // separate scene colour and depth surfaces.
    pp.multiSampleType = 0;
    pp.multiSampleQuality = 0;
    pp.swapEffect = SwapEffect::Discard;
    pp.deviceWindow = g_window;
    pp.windowed = !fullScreen;
    pp.enableAutoDepthStencil = true;
    pp.autoDepthStencilFormat = Format::D24X8;
    pp.flags = 0;
    pp.fullScreenRefreshRate = 0;
    pp.presentationInterval = g_cvarVsync.GetInt() != 0 ? kPresentIntervalOne : kPresentIntervalImmediate;

    // With a device present the new parameters are applied by a reset; the code below runs only
    // for the first creation or after CreateDevice released the old device.
    if (g_render.device)
        return ResetDevice();

    Result r = KeepResult(object->GetDeviceCaps(&g_render.caps));
    if (Failed(r)) {
        KYV_LOG_FATAL("Could not get device caps for the default device - %s", DeviceErrorText(r));
        return false;
    }

    uint32_t behaviour;
    if (g_render.caps.hwTransformAndLight && g_render.caps.pureDevice)
        behaviour = kCreateHardwareVertexProcessing | kCreatePureDevice;
    else if (g_render.caps.hwTransformAndLight)
        behaviour = kCreateHardwareVertexProcessing;
    else
        behaviour = kCreateSoftwareVertexProcessing;
    behaviour |= kCreateFpuPreserve;

    // Tries up to 40 times with 50 ms between attempts, at most 39 waits or 1950 ms of sleep. Out
    // of video memory and "not available" end the loop at once.
    for (uint32_t attempt = 0; attempt < kCreateAttempts; ++attempt) {
        // Each attempt gets a fresh copy, so values changed by a failed call do not reach the next
        // one; the copy of the successful call becomes the stored parameters.
        PresentParams params = pp;
        r = KeepResult(object->CreateDevice(g_window, behaviour, &params, &g_render.device));
        if (Succeeded(r)) {
            pp = params;
            break;
        }
        g_render.device = nullptr;
        if (r == kErrOutOfVideoMemory || r == kErrNotAvailable || attempt + 1 == kCreateAttempts)
            break;
        os::SleepMs(kCreateRetryMs);
    }
    if (!g_render.device) {
        KYV_LOG_FATAL("error creating device, hr = %s", DeviceErrorText(r));
        return false;
    }
    return true;
}

// Uses the parameters already in g_render.presentParams, so TestDevice can call it without
// choosing a mode. A device that is still lost returns before anything is released.
bool ResetDevice() {
    Device* device = g_render.device;
    if (!device)
        return false;
    BindDeviceToCurrentThread();
    if (device->TestCooperativeLevel() == kErrDeviceLost)
        return false;

    // Runs once per reset, however many attempts it takes: the flag stays set after a failed
    // attempt, so clients do not get onRelease a second time and the event is not sent again.
    if (!g_render.releasedForReset) {
        SendEvent(kEventDeviceBeforeReset);
        ForEachClient([](const DeviceClient& c) {
            if (c.onRelease)
                c.onRelease();
        });
        ReleaseSceneSurfaces();
        g_render.releasedForReset = true;
    }

    // A scene left open, for instance when a cvar change arrives between BeginScene and EndFrame,
    // is ended before the reset.
    if (g_render.inScene && Succeeded(device->EndScene()))
        g_render.inScene = false;
    PresentParams params = g_render.presentParams;
    Result r = KeepResult(device->Reset(&params));
    if (Failed(r)) {
        KYV_LOG_FATAL("d3d device reset failed: %s", DeviceErrorText(r));
        return false;
    }
    g_render.presentParams = params;

    // Without its scene targets the device cannot draw: the reset fails, the
    // resources stay released and the next frame tries again.
    if (!SetupMsaaModes())
        return false;
    const int32_t width = g_cvarWidth.GetInt();
    const int32_t height = g_cvarHeight.GetInt();
    const int32_t quality = ShadersQuality();
    const bool screenChanged = width != g_checkedWidth || height != g_checkedHeight || quality != g_checkedQuality;
    g_checkedWidth = width;
    g_checkedHeight = height;
    g_checkedQuality = quality;
    // Clients restore in the opposite order to their release.
    ForEachClientReversed([screenChanged](const DeviceClient& c) {
        if (c.onRestore)
            c.onRestore(screenChanged);
    });
    SetDefaultRenderStates();
    ResetRenderStateSlots();
    ResetImmediateMatrixStacks();
    // Cleared only once everything is restored; until then TestDevice sees the flag and tries the
    // reset again on the next frame, even if the device reports itself as ready.
    g_render.releasedForReset = false;
    SendEvent(kEventDeviceAfterReset);
    return true;
}

// ---------------------------------------------------------------------------
// Multisampling and scene targets

bool CheckMultisampleModeFor(uint32_t samples, uint32_t quality, bool windowed) {
    Object* object = g_render.object;
    if (!object)
        return false;
    // Scene colour and depth are used together, so both formats must support the mode. Qualities
    // count from 0: quality 2 needs at least 3 levels.
    for (Format format : {g_render.formats[FMT_SCENE_COLOR], Format::D24X8}) {
        uint32_t levels = 0;
        if (Failed(object->CheckDeviceMultiSampleType(format, windowed, samples, &levels)) || levels <= quality)
            return false;
    }
    return true;
}

bool CheckMultisampleMode(uint32_t samples, uint32_t quality) {
    return CheckMultisampleModeFor(samples, quality, g_cvarFullscreen.GetInt() == 0);
}

bool SetupMsaaModes() {
    MsaaState& msaa = g_render.msaa;
    // One sample and type 0 mean no multisampling, and this stays in force when r_msaa is off or
    // no requested mode is supported.
    msaa.samples = 1;
    msaa.type = 0;
    msaa.quality = 0;
    if (g_cvarMsaa.GetInt() != 0) {
        const char* text = g_cvarMsaaMode.GetString();
        if (!text)
            text = "";
        bool chosen = false;
        for (const MsaaName& m : kMsaaNames) {
            if ((StrIEqual(text, m.longName) || StrIEqual(text, m.shortName)) && CheckMultisampleMode(m.samples, m.quality)) {
                msaa.samples = msaa.type = m.samples;
                msaa.quality = m.quality;
                chosen = true;
                break;
            }
        }
        // Free form such as "4x2": 4 samples at quality 2. Tried only when no named mode was
        // chosen, and a sample count of 0 is refused.
        uint32_t samples = 0, quality = 0;
        if (!chosen && SplitMsaaText(text, &samples, &quality) && samples != 0 &&
            CheckMultisampleMode(samples, quality)) {
            msaa.samples = msaa.type = samples;
            msaa.quality = quality;
        }
    }

    Device* device = g_render.device;
    if (!device)
        return false;
    ReleaseSceneSurfaces();
    const uint32_t w = uint32_t(g_cvarWidth.GetInt());
    const uint32_t h = uint32_t(g_cvarHeight.GetInt());
    Result r = KeepResult(device->CreateRenderTarget(w, h, g_render.formats[FMT_SCENE_COLOR], msaa.type, msaa.quality,
                                                     false, &g_render.sceneColor));
    if (Failed(r)) {
        g_render.sceneColor = nullptr;
        KYV_LOG_FATAL("error creating device back buffer, hr = %s", DeviceErrorText(r));
        return false;
    }
    r = KeepResult(device->CreateDepthStencilSurface(w, h, Format::D24X8, msaa.type, msaa.quality, true,
                                                     &g_render.sceneDepth));
    if (Failed(r)) {
        g_render.sceneDepth = nullptr;
        KYV_LOG_FATAL("error creating device back buffer depth, hr = %s", DeviceErrorText(r));
        return false;
    }
    // Unlike the scene surfaces, these two are optional here: a failure leaves a null pointer and
    // the function still succeeds, so users of them must check.
    if (Failed(KeepResult(device->GetBackBuffer(&g_render.backBuffer))))
        g_render.backBuffer = nullptr;
    if (Failed(KeepResult(device->GetDepthStencilSurface(&g_render.backBufferDepth))))
        g_render.backBufferDepth = nullptr;
    return true;
}

// ---------------------------------------------------------------------------
// Gamma

void ComputeGammaRamp(float gamma, float brightness, float contrast, GammaRamp* ramp) {
    // Both halves meet at 1 for gamma 0.5, and a higher gamma brightens: 0 gives exponent 2, 1
    // gives 0.5. Contrast works alike, with slopes 0.5, 1 and 2 at 0, 0.5 and 1.
    const float p = gamma <= 0.5f ? 2.0f - 2.0f * gamma : 1.5f - gamma;
    const float o = brightness - 0.5f;
    const float s = contrast <= 0.5f ? contrast + 0.5f : 2.0f * contrast;
    for (uint32_t i = 0; i < 256; ++i) {
        const float c = std::clamp((float(i) / 256.0f - 0.5f) * s + 0.5f, 0.0f, 1.0f);
        const float v = std::clamp(std::pow(c, p) + o, 0.0f, 1.0f);
        // With all three settings at 0.5, entry 128 becomes 32767 and entry 255 becomes 65279,
        // since the index is divided by 256 and not 255.
        const uint16_t entry = uint16_t(uint32_t(v * 65535.0f));
        ramp->red[i] = ramp->green[i] = ramp->blue[i] = entry;
    }
}

void ApplyGammaRamp(float gamma, float brightness, float contrast) {
    GammaRamp ramp;
    ComputeGammaRamp(gamma, brightness, contrast, &ramp);
    if (g_render.device)
        KeepResult(g_render.device->SetGammaRamp(0, kGammaCalibrate, ramp));
}

// ---------------------------------------------------------------------------
// The frame

bool TestDevice() {
    Device* device = g_render.device;
    if (!device)
        return false;
    // Clients get onFrameBegin only if this returns true, so a frame must not be drawn after
    // false.
    const Result level = device->TestCooperativeLevel();
    if (level == kErrDeviceLost)
        return false;
    // A reset that failed earlier is tried again every frame.
    if ((level == kErrDeviceNotReset || g_render.releasedForReset) && !ResetDevice())
        return false;
    ForEachClient([](const DeviceClient& c) {
        if (c.onFrameBegin)
            c.onFrameBegin();
    });
    return true;
}

bool BindDeviceToCurrentThread() {
    if (!g_render.device)
        return false;
    if (g_render.device->BindToCurrentThread())
        return true;
    KYV_LOG_ERROR("Render device: cannot draw from this thread while another thread holds the device");
    return false;
}

bool TakeDeviceForChange() {
    // The event comes first: binding fails while another thread still holds the device.
    SendEvent(kEventRenderSync);
    return BindDeviceToCurrentThread();
}

void ReleaseDeviceFromCurrentThread() {
    if (g_render.device)
        g_render.device->ReleaseFromCurrentThread();
}

void BeginScene() {
    if (!BindDeviceToCurrentThread())
        return;
    // inScene records a successful begin only, as ResetDevice uses it to decide whether a scene
    // has to be ended.
    if (Succeeded(KeepResult(g_render.device->BeginScene())))
        g_render.inScene = true;
    BeginFrameCost();
}

void EndFrame() {
    Device* device = g_render.device;
    if (!device)
        return;
    FrameCostSection("Frame end");
    if (Succeeded(KeepResult(device->EndScene())))
        g_render.inScene = false;
    // Runs before the counters are closed, so that work clients do in onFrameEnd still belongs to
    // this frame.
    ForEachClient([](const DeviceClient& c) {
        if (c.onFrameEnd)
            c.onFrameEnd();
    });
    NoteFrameCountersRestart();
    EndFrameCounters(); // the frame's draws and switches are all counted by now
    UnbindCachedTextures();
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    ++g_render.frameCounter;
}

// The cost section opens before the device call and the measurement ends after it, so time spent
// waiting for the retrace is included.
void Present() {
    FrameCostSection("Present");
    if (g_render.device)
        KeepResult(g_render.device->Present());
    EndFrameCost();
}

void ClearNow(uint32_t color, uint32_t flagsIndex) {
    if (flagsIndex >= sizeof kClearFlags / sizeof kClearFlags[0]) {
        KYV_LOG_ERROR("ClearNow: clear flags index %u out of range", flagsIndex);
        return;
    }
    if (g_render.device)
        KeepResult(g_render.device->Clear(0, nullptr, kClearFlags[flagsIndex], color, 1.0f, 0));
}

void ApplyViewport(const Viewport& viewport) {
    g_render.viewport = viewport;
    // The caller's depth range is ignored; the full range 0 to 1 is always used. The viewport is
    // stored even without a device.
    g_render.viewport.minZ = 0.0f;
    g_render.viewport.maxZ = 1.0f;
    if (g_render.device)
        KeepResult(g_render.device->SetViewport(g_render.viewport));
    g_render.globalParamsDirty |= 1u << 4;
}

uint32_t EnumDisplayModes(DisplayModeInfo (&list)[kMaxDisplayModes], uint32_t minWidth) {
    Object* object = g_render.object;
    if (!object)
        return 0;
    uint32_t count = 0;
    const uint32_t modes = object->GetAdapterModeCount(Format::X8R8G8B8);
    for (uint32_t i = 0; i < modes && count < kMaxDisplayModes; ++i) {
        DisplayMode mode;
        if (Failed(object->EnumAdapterModes(Format::X8R8G8B8, i, &mode)) || mode.width < minWidth)
            continue;
        // One entry per size: 1024x768 at 60 and 75 Hz gives a single entry with the refresh rate
        // listed first. The stable sort by width keeps the adapter's order among equal widths.
        bool known = false;
        for (uint32_t j = 0; j < count && !known; ++j)
            known = list[j].width == mode.width && list[j].height == mode.height;
        if (!known)
            list[count++] = DisplayModeInfo{mode.width, mode.height, mode.refreshRate};
    }
    std::stable_sort(list, list + count,
                     [](const DisplayModeInfo& a, const DisplayModeInfo& b) { return a.width < b.width; });
    return count;
}

// ---------------------------------------------------------------------------
// Cursor

bool SetCursorTexture(gfx::Texture* texture, uint32_t hotX, uint32_t hotY) {
    Device* device = g_render.device;
    if (!device || !texture)
        return false;
    Surface* surface = nullptr;
    if (Failed(KeepResult(texture->GetSurfaceLevel(0, &surface))))
        return false;
    const Result r = KeepResult(device->SetCursorProperties(hotX, hotY, surface));
    // GetSurfaceLevel hands out a reference, which is given back whether or not the cursor was
    // accepted.
    surface->Release();
    return Succeeded(r);
}

void SetCursorPosition(int32_t x, int32_t y) {
    Device* device = g_render.device;
    if (!device)
        return;
    // The layer takes back-buffer pixels and maps them to the window itself.
    const int32_t px = int32_t(int64_t(x) * g_cvarWidth.GetInt() / 1024);
    const int32_t py = int32_t(int64_t(y) * g_cvarHeight.GetInt() / 768);
    device->SetCursorPosition(px, py, kCursorImmediateUpdate);
}

// False for a 32x32 texture on a device with colour cursors; in every other case the answer is
// whether the full screen mode is on.
bool CursorNeedsPlacing(gfx::Texture* texture) {
    if (g_render.caps.colorCursor && texture) {
        SurfaceDesc desc;
        if (Succeeded(texture->GetLevelDesc(0, &desc)) && desc.width == 32 && desc.height == 32)
            return false;
    }
    return g_cvarFullscreen.GetInt() != 0;
}

void EvictTextures() {
    ForEachClient([](const DeviceClient& c) {
        if (c.onEvict)
            c.onEvict();
    });
    if (g_render.device)
        KeepResult(g_render.device->EvictManagedResources());
}

} // namespace kyv::rend
