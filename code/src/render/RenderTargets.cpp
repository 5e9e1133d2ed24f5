// Named render targets, render-to-texture and the depth-surface cache.
#include "render/RenderTargets.h"

#include "core/Kernel.h"
#include "core/Log.h"
#include "render/RenderDevice.h"
#include "render/RenderStats.h"
#include "render/RenderStates.h"
#include "render/ShaderParams.h"
#include "render/TextureManager.h"

namespace kyv::rend {

using namespace kyv::gfx;

// Makes four named textures at placeholder size when the device is created, then replaces their
// device textures at sizes taken from the display and quality cvars. The Texture handles stay the
// same through each replacement, so holders of a handle need no update. A second part redirects
// drawing into a texture: RenderToTexStart saves the device's bindings in g_rtt and RenderToTexEnd
// puts them back, so the two calls must be paired. Cvar callbacks do nothing until the renderer is
// ready; after that they request a material reload or a device change and rebuild the targets that
// depend on the setting.
Cvar g_cvarDrawDepth("r_drawDepth", "1", "Draw the depth pass", 0, INT32_MIN, INT32_MAX, &OnTargetCvarChanged);
Cvar g_cvarDrawDepthTex("g_drawDepthTex", "1", "Draw the scene depth into a texture", CVAR_SAVED, INT32_MIN,
                        INT32_MAX, &OnTargetCvarChanged);
Cvar g_cvarDrawShadows("g_drawShadows", "2", "Shadow maps: 0 off, 1 G16R16, 2 A16B16G16R16", CVAR_SAVED, INT32_MIN,
                       INT32_MAX, &OnTargetCvarChanged);
Cvar g_cvarSoftParticles("g_softParticles", "1", "Soft particles", CVAR_SAVED, INT32_MIN, INT32_MAX,
                         &OnTargetCvarChanged);
Cvar g_cvarShowOverdraw("r_showOverdraw", "0", "Show overdraw", 0, INT32_MIN, INT32_MAX, &OnTargetCvarChanged);
Cvar g_cvarShadersDebug("r_shadersDebug", "0", "Shader debugging", CVAR_NOSAVE, INT32_MIN, INT32_MAX,
                        &OnTargetCvarChanged);
Cvar g_cvarDebugShading("r_debugShading", "0", "Debug shading (fixed exposure, no post effects)", 0, INT32_MIN,
                        INT32_MAX, &OnDebugShadingChanged);
Cvar g_cvarShadowTexResolution("r_shadowTexResolution", "768", "Shadow map size", CVAR_SAVED, INT32_MIN, INT32_MAX,
                               &OnTargetCvarChanged);
Cvar g_cvarSpecialMode("r_specialMode", "0", "Special render mode", CVAR_NOSAVE, INT32_MIN, INT32_MAX,
                       &OnTargetCvarChanged);
Cvar g_cvarShadersQuality("r_shadersQuality", "2", "Shader quality", CVAR_SAVED, INT32_MIN, INT32_MAX,
                          &OnShadersQualityChanged);
// With the limits 0 and 2, the value 3, which would halve both sides at once, is out of range.
Cvar g_cvarSplitScreenMode("r_splitScreenMode", "0", "Split screen: bit 0 halves the width, bit 1 the height",
                           CVAR_NOSAVE, 0, 2, &OnSplitScreenModeChanged);

namespace {

struct NamedTargetDesc {
    const char* name;
    uint32_t filter;
    uint32_t address;
};
// Indexed by NamedTarget, so the rows must stay in the order of that enum. The name is used when a
// handle first gets its map; the filter and address codes are set again on each MakeTarget.
constexpr NamedTargetDesc kTargets[TARGET_Count] = {
    {"depth", TFILTER_Point, TADDR_Clamp},
    {"backBuffer", TFILTER_Linear, TADDR_Clamp},
    {"shadowMap1", TFILTER_Anisotropic, TADDR_Clamp},
    {"shadowMap2", TFILTER_Anisotropic, TADDR_Clamp},
};
constexpr uint32_t kKindDepth = DYNTEX_TargetKind8;
constexpr uint32_t kKindBackBuffer = 7; // the scene colour format
constexpr const char* kBackBufferTextureName = "textures/backbuffer";
constexpr uint32_t kDepthSlot = 2;

Texture* g_targets[TARGET_Count] = {};
// Shared by RenderToTexStart and RenderToTexEnd. The saved fields belong to one running bracket,
// while depthCache lives on between brackets until ReleaseRenderToTex.
RenderToTexState g_rtt;
RenderTargetHooks g_hooks;
// True while the backbuffer texture name is redirected to our handle, so the redirect is made once
// and undone once.
bool g_backBufferNamed = false;

void Call(void (*hook)()) {
    if (hook)
        hook();
}

// Makes the device texture of a named target (a new handle the first time)
// and sets its sampler codes. False when the device refuses it.
bool MakeTarget(uint32_t target, uint32_t width, uint32_t height, uint32_t kind) {
    const NamedTargetDesc& d = kTargets[target];
    // A reference to the table entry, so the assignment below fills g_targets itself and later
    // calls find the same handle.
    Texture*& handle = g_targets[target];
    if (!handle) {
        Texture* t = CreateEmptyTexture();
        if (!t)
            return false;
        AssignTexture(handle, t);
    }
    // A map that exists keeps its identity: its device texture is replaced,
    // so every handle that shares it (a load of "textures/backbuffer") sees
    // the new one.
    const bool ok = handle->map ? TexMap::CreateDynamic(width, height, false, kind, handle->map)
                                : Texture::CreateDynamic(handle, d.name, width, height, kind, false);
    // The sampler codes are set even when creation failed; the caller learns of the failure from
    // the result alone.
    handle->SetFilter(d.filter);
    handle->SetAddressU(d.address);
    handle->SetAddressV(d.address);
    return ok;
}

void MakeShadowMaps() {
    const int32_t shadows = g_cvarDrawShadows.GetInt();
    // With shadows off the maps shrink to placeholders instead of being released, so
    // GetNamedTarget still returns usable handles.
    if (shadows == 0) {
        MakeTarget(TARGET_ShadowMap1, kPlaceholderSize, kPlaceholderSize, DYNTEX_TargetG16R16);
        MakeTarget(TARGET_ShadowMap2, kPlaceholderSize, kPlaceholderSize, DYNTEX_TargetG16R16);
        return;
    }
    const int32_t res = g_cvarShadowTexResolution.GetInt();
    // A zero or negative setting falls back to the placeholder size, which also keeps a negative
    // number from turning into a huge unsigned one. With the default cvars, 768 and 2, both maps
    // become 768 x 768 in A16B16G16R16.
    const uint32_t size = res > 0 ? uint32_t(res) : kPlaceholderSize;
    const uint32_t kind = shadows <= 1 ? DYNTEX_TargetG16R16 : DYNTEX_TargetA16B16G16R16;
    // If the first map fails the second is not tried. Either failure leads to both being remade as
    // placeholders, so the pair ends with the same size and format.
    if (!MakeTarget(TARGET_ShadowMap1, size, size, kind) || !MakeTarget(TARGET_ShadowMap2, size, size, kind)) {
        KYV_LOG_WARNING("Render targets: shadow maps of %u x %u cannot be made; shadows switched off", size, size);
        // Switched off here without the change callback, which would come
        // back into this function.
        const CvarCallback callback = g_cvarDrawShadows.m_callback;
        g_cvarDrawShadows.m_callback = nullptr;
        g_cvarDrawShadows.SetInt(0);
        g_cvarDrawShadows.m_callback = callback;
        // The patterns pick their shaders' shadow lookup by g_drawShadows.
        Call(g_hooks.requestMaterialReload);
        MakeTarget(TARGET_ShadowMap1, kPlaceholderSize, kPlaceholderSize, DYNTEX_TargetG16R16);
        MakeTarget(TARGET_ShadowMap2, kPlaceholderSize, kPlaceholderSize, DYNTEX_TargetG16R16);
    }
}

// Takes a reference on the private depth surface of a class, made (again)
// when the class has none or its surface is smaller than width x height.
Surface* TakeDepthSurface(int32_t depthClass, uint32_t width, uint32_t height) {
    Surface*& cached = g_rtt.depthCache[depthClass];
    if (cached) {
        SurfaceDesc desc;
        // Either side being too small is enough to replace the surface, and the new one gets
        // exactly the requested size. A cached 256 x 256 surface asked to serve 300 x 200 is
        // dropped and made again as 300 x 200. SafeRelease must leave the pointer null for the
        // creation below to run.
        if (Succeeded(cached->GetDesc(&desc)) && (desc.width < width || desc.height < height))
            SafeRelease(cached);
    }
    if (!cached) {
        Device* device = Globals().device;
        // Starts as a failure so that a missing device takes the same error path as a refused
        // creation.
        Result r = kErrInvalidCall;
        if (device)
            r = KeepResult(device->CreateDepthStencilSurface(width, height, Format::D16, 0, 0, true, &cached));
        if (Failed(r)) {
            KYV_LOG_ERROR("RenderToTexStart:: Cannot create zsurface :%s", DeviceErrorText(r));
            cached = nullptr;
            return nullptr;
        }
    }
    // The cache keeps its own reference and the caller gets a second one, which RenderToTexEnd
    // releases. Without it, that release would destroy a surface the cache still points to.
    cached->AddRef();
    return cached;
}

} // namespace

void SetRenderTargetHooks(const RenderTargetHooks& hooks) {
    g_hooks = hooks;
}

Texture* GetNamedTarget(uint32_t target) {
    return target < TARGET_Count ? g_targets[target] : nullptr;
}

bool CreateRenderTargets() {
    InitTexturePools();
    Call(g_hooks.layoutPassLists);
    Call(g_hooks.allocCommandBuffers);
    Call(g_hooks.registerGlobalParams);
    bool ok = MakeTarget(TARGET_Depth, kPlaceholderSize, kPlaceholderSize, kKindDepth);
    // The call stands before "&& ok" so that each target is attempted even after an earlier one
    // failed.
    ok = MakeTarget(TARGET_BackBuffer, kPlaceholderSize, kPlaceholderSize, kKindBackBuffer) && ok;
    ok = MakeTarget(TARGET_ShadowMap1, kPlaceholderSize, kPlaceholderSize, DYNTEX_TargetG16R16) && ok;
    ok = MakeTarget(TARGET_ShadowMap2, kPlaceholderSize, kPlaceholderSize, DYNTEX_TargetG16R16) && ok;
    // The name is redirected to the handle rather than to its device texture, so one redirect
    // stays good through later size changes.
    if (g_targets[TARGET_BackBuffer] && !g_backBufferNamed)
        g_backBufferNamed = RedirectTexture(kBackBufferTextureName, g_targets[TARGET_BackBuffer]);
    return ok;
}

void CreateNamedTargets(bool screenTargets, bool shadowTargets) {
    if (screenTargets) {
        const int32_t w = g_cvarWidth.GetInt();
        const int32_t h = g_cvarHeight.GetInt();
        const uint32_t fullW = w > 0 ? uint32_t(w) : kPlaceholderSize;
        const uint32_t fullH = h > 0 ? uint32_t(h) : kPlaceholderSize;
        const int32_t split = g_cvarSplitScreenMode.GetInt();
        // Split screen shrinks the depth target alone. At 1280 x 720 with mode 1 the depth target
        // is 640 x 720 while the back buffer stays 1280 x 720.
        uint32_t depthW = (split & 1) ? fullW / 2 : fullW;
        uint32_t depthH = (split & 2) ? fullH / 2 : fullH;
        // The zero checks catch a one-pixel side halved to 0, which could not be made as a
        // texture.
        if (g_cvarDrawDepthTex.GetInt() == 0 || depthW == 0 || depthH == 0)
            depthW = depthH = kPlaceholderSize;
        MakeTarget(TARGET_Depth, depthW, depthH, kKindDepth);
        MakeTarget(TARGET_BackBuffer, fullW, fullH, kKindBackBuffer);
    }
    if (shadowTargets)
        MakeShadowMaps();
}

void ReleaseNamedTargets() {
    // The redirect is withdrawn before the handles are dropped, so the name does not outlast the
    // target it leads to.
    if (g_backBufferNamed)
        RedirectTexture(kBackBufferTextureName, nullptr);
    g_backBufferNamed = false;
    for (Texture*& t : g_targets)
        AssignTexture(t, nullptr);
}

int32_t DepthClassOfWidth(uint32_t width) {
    if (width < kMinDepthClassWidth || width > kMaxDepthClassWidth)
        return -1;
    // Finds the highest set bit, then shifts the scale so that width 32 is class 0. Width 300 has
    // its highest bit at 8 and gives class 3; 2047 has it at 10 and gives class 5, the last cache
    // entry. The range check above keeps the result inside depthCache.
    int32_t log2 = 0;
    while ((width >> (log2 + 1)) != 0)
        ++log2;
    return log2 - 5;
}

const RenderToTexState& GetRenderToTexState() {
    return g_rtt;
}

bool RenderToTexStart(Texture* texture, bool useDepth, bool keepDepth) {
    if (g_rtt.active) {
        KYV_LOG_ERROR("RenderToTexStart:: Cannot setup multiple RT");
        return false;
    }
    Device* device = Globals().device;
    TexMap* map = texture ? texture->map : nullptr;
    if (!device || !map || !map->texture) {
        KYV_LOG_ERROR("RenderToTexStart:: Cannot get destination surface");
        return false;
    }
    const uint32_t width = map->GetWidth();
    const uint32_t height = map->GetHeight();
    // A cached depth surface is needed just when depth is wanted and the one already bound is not
    // to be kept. In the other cases the width limits do not apply.
    const bool privateDepth = useDepth && !keepDepth;
    const int32_t depthClass = privateDepth ? DepthClassOfWidth(width) : -1;
    if (privateDepth && depthClass < 0) {
        KYV_LOG_FATAL("RenderToTexStart:: Rt is too large for %d x %d", int32_t(width), int32_t(height));
        return false;
    }

    g_rtt.useDepth = useDepth;
    g_rtt.keepDepth = keepDepth;
    // Cleared first, so a getter that hands back nothing leaves null here and not a pointer from
    // the previous bracket.
    g_rtt.savedColor = nullptr;
    g_rtt.savedDepth = nullptr;
    device->GetRenderTarget(0, &g_rtt.savedColor);
    // With keepDepth the bound depth surface is left alone, so there is nothing to save or
    // restore.
    if (!keepDepth)
        device->GetDepthStencilSurface(&g_rtt.savedDepth);

    g_rtt.destination = nullptr;
    // The resource type is checked as well as the map's kind because the casts below are
    // unchecked. Drawing goes to the top mip level, and for a cube to face 0.
    if (IsCubeKind(map->kind)) {
        if (map->texture->GetType() == ResourceType::CubeTexture)
            static_cast<CubeTexture*>(map->texture)->GetCubeMapSurface(CubeFace(0), 0, &g_rtt.destination);
    } else if (map->texture->GetType() == ResourceType::Texture) {
        static_cast<gfx::Texture*>(map->texture)->GetSurfaceLevel(0, &g_rtt.destination);
    }
    if (!g_rtt.destination)
        KYV_LOG_FATAL("RenderToTexStart:: Cannot get destination surface");

    g_rtt.depthInUse = privateDepth ? TakeDepthSurface(depthClass, width, height) : nullptr;

    CountRenderSwitch(RenderSwitch::RenderTarget);
    if (Failed(KeepResult(device->SetRenderTarget(0, g_rtt.destination))))
        KYV_LOG_FATAL("RenderToTexStart:: Cannot set rt");
    // Without useDepth this unbinds the depth surface by passing null.
    if (!keepDepth && Failed(KeepResult(device->SetDepthStencilSurface(useDepth ? g_rtt.depthInUse : nullptr))))
        KYV_LOG_FATAL("RenderToTexStart:: Cannot set depth stencil surface");

    g_rtt.savedViewport = Globals().viewport;
    if (!useDepth) {
        // The push keeps the earlier value for RenderToTexEnd to pop, and the apply sends the 0 to
        // the device.
        PushRenderStateSlot(kDepthSlot, 0);
        ApplyRenderStateSlot(kDepthSlot, 0);
    }
    // Starts from the saved viewport so that fields other than the rectangle carry over.
    Viewport vp = g_rtt.savedViewport;
    vp.x = 0;
    vp.y = 0;
    vp.width = width;
    vp.height = height;
    ApplyViewport(vp);
    g_rtt.active = true;
    return true;
}

void RenderToTexEnd() {
    if (!g_rtt.active)
        return;
    Device* device = Globals().device;
    SafeRelease(g_rtt.destination);
    // Without a device the restoring calls are skipped, but the references below are still
    // released.
    if (device) {
        if (g_rtt.savedColor) CountRenderSwitch(RenderSwitch::RenderTarget);
        if (g_rtt.savedColor && Failed(KeepResult(device->SetRenderTarget(0, g_rtt.savedColor))))
            KYV_LOG_ERROR("RenderToTexEnd:: Cannot restore rt: %s", LastErrorText());
        // Uses the keepDepth stored at the start, so the depth surface is restored exactly when it
        // was saved. A null savedDepth restores the unbound state.
        if (!g_rtt.keepDepth && Failed(KeepResult(device->SetDepthStencilSurface(g_rtt.savedDepth))))
            KYV_LOG_ERROR("RenderToTexEnd:: Cannot restore depth stencil surface: %s", LastErrorText());
    }
    SafeRelease(g_rtt.savedColor);
    SafeRelease(g_rtt.savedDepth);
    SafeRelease(g_rtt.depthInUse);
    ApplyViewport(g_rtt.savedViewport);
    g_rtt.active = false;
    // Matches the push made under the same condition in RenderToTexStart; the value uncovered by
    // the pop must then be applied to the device.
    if (!g_rtt.useDepth) {
        PopRenderStateSlot(kDepthSlot);
        ApplyRenderStateSlot(kDepthSlot, GetRenderStateSlot(kDepthSlot));
    }
}

void ReleaseRenderToTex() {
    // Runs first because an open bracket holds a second reference on a cached surface, which would
    // keep it alive after the cache lets go.
    RenderToTexEnd();
    for (Surface*& s : g_rtt.depthCache)
        SafeRelease(s);
}

// ---------------------------------------------------------------------------
// Cvar callbacks

bool OnTargetCvarChanged(Cvar* cvar, uintptr_t) {
    if (!Globals().ready)
        return true;
    Call(g_hooks.requestMaterialReload);
    // The targets are made again in the device's context on this thread; a
    // device that cannot be had keeps the targets it has (the bind logs why).
    if (!TakeDeviceForChange())
        return true;
    // For the other cvars sharing this callback the work ends with the reload request and taking
    // the device.
    if (cvar == &g_cvarDrawDepthTex)
        CreateNamedTargets(true, false);
    else if (cvar == &g_cvarDrawShadows)
        CreateNamedTargets(false, true);
    return true;
}

bool OnDebugShadingChanged(Cvar*, uintptr_t) {
    if (!Globals().ready)
        return true;
    Cvar* exposure = FindCvar("g_exposure");
    Cvar* exposureAuto = FindCvar("g_exposureAuto");
    Cvar* postEffects = FindCvar("g_drawPostEffects");
    const bool on = g_cvarDebugShading.GetInt() != 0;
    if (on && exposure)
        exposure->SetFloat(1.0f);
    // Switching off sets fixed values and does not recall earlier ones: auto exposure and post
    // effects both go to 1, and g_exposure keeps the 1.0 set when switching on.
    if (exposureAuto)
        exposureAuto->SetInt(on ? 0 : 1);
    if (postEffects)
        postEffects->SetInt(on ? 0 : 1);
    Call(g_hooks.requestMaterialReload);
    return true;
}

bool OnShadersQualityChanged(Cvar* cvar, uintptr_t userData) {
    if (!Globals().ready)
        return true;
    // This cvar matches neither rebuild case there, so the call requests the material reload and
    // takes the device before the device itself is created or reset.
    OnTargetCvarChanged(cvar, userData);
    CreateOrResetDevice(g_cvarWidth.GetInt(), g_cvarHeight.GetInt(), g_cvarFullscreen.GetInt() != 0);
    return true;
}

bool OnSplitScreenModeChanged(Cvar*, uintptr_t) {
    if (!Globals().ready)
        return true;
    const bool bound = TakeDeviceForChange();
    // The notice goes out even when the device could not be taken; just the rebuild of the targets
    // depends on it.
    if (Kernel* kernel = GetKernel()) {
        KernelEvent notice;
        notice.id = kNoticeSplitScreenChanged;
        kernel->Post(notice);
    }
    if (bound)
        CreateNamedTargets(true, false);
    return true;
}

// ---------------------------------------------------------------------------
// Device client

void RegisterRenderTargetsClient() {
    DeviceClient client;
    client.name = "targets";
    client.order = kClientRenderTargets;
    client.onCreate = &CreateRenderTargets;
    // The real sizes come with the global parameters (ReadGlobalParams).
    client.onRelease = &ReleaseRenderToTex;
    client.onRestore = [](bool screenChanged) {
        // A restore with an unchanged screen size keeps the existing named targets.
        if (screenChanged && Globals().ready)
            CreateNamedTargets(true, false);
    };
    client.onShutdown = [] {
        // Order matters: an open bracket is ended first, then the sampler slots give up the named
        // targets, and last the table drops its own references.
        ReleaseRenderToTex();
        // The global sampler slots hold the named targets.
        ReleaseGlobalParams();
        ReleaseNamedTargets();
    };
    RegisterDeviceClient(client);
}

} // namespace kyv::rend
