// The scene on the renderer: its render targets and materials, the frame
// submission (Scene::Render) and the set-up of the passes the scene handles
// (Scene::SetupPass).
//
// Resources: "HeatHaze" (half the screen), "CubemapSlice" and "DynCubemap"
// (g_cubemapResolution, read when they are made), the static reflection cube
// map (loaded when g_drawCubemap first goes off), the overlay instance of "posteffects/overlay" and two instances of
// "shadowblur". One that cannot be made stays null: the pass that needs it
// then does less (no heat haze, no cube map, no blur, no overlay).
//
// Passes handled: 0 shadow, 1 cube map faces, 2 shadow blur, 3 sky, 4 depth,
// 5 opacity, 6 occlusion, 12 heat haze. The shadow and sky begin calls set
// the two pass flags that the later passes of the same view set read.
//
// Threads: CreateRenderResources, ReleaseRenderResources and Render run on
// the main thread; SetupPass runs on the render worker while it draws the
// previous frame. The worker reads the render copy of the view data, which
// Render overwrites only after the game frame waited for the previous render
// task.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/Cvar.h"
#include "core/FixedString.h"
#include "core/Log.h"
#include "core/StringUtils.h"
#include "core/Timer.h"
#include "core/TokenList.h"
#include "scene/GrassSystem.h"
#include "scene/Scene.h"
#include "render/CommandStream.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/MaterialParams.h"
#include "render/MaterialPattern.h"
#include "render/RenderDevice.h"
#include "render/RenderQueue.h"
#include "render/RenderStates.h"
#include "render/RenderTargets.h"
#include "render/ShaderParams.h"
#include "render/Texture.h"
#include "render/TextureManager.h"

namespace kyv {

Cvar g_cvarDrawStatic("g_drawStatic", "1", "off: no projectors and no zone geometry are submitted", CVAR_NOSAVE);
Cvar g_cvarSceneDrawOnlyZone(CVAR_STRING, "scene_drawOnlyZone", "-",
                             "zone ids separated by blanks: only those zones are drawn; '-' draws all",
                             CVAR_NOSAVE);
Cvar g_cvarCubemapResolution("g_cubemapResolution", "128", "size of the dynamic cube map, read at start-up",
                             CVAR_NOSAVE);
Cvar g_cvarBackColor(CVAR_COLOR, "g_backColor", "0 0 0 0", "clear colour when no sky is drawn",
                     CVAR_SAVED | CVAR_NOSAVE);
Cvar g_cvarHeatHaze("pe_heatHaze", "1", "on: the heat-haze pass runs", CVAR_SAVED);
Cvar g_cvarHeatHazeInt("pe_heatHazeInt", "0", "set by the heat-haze pass: whether it ran this frame",
                       CVAR_NOSAVE);
Cvar g_cvarBloom("pe_bloom", "1", "bloom post effect", CVAR_SAVED);
Cvar g_cvarColRemap("pe_colRemap", "1", "colour remapping post effect", 0);
Cvar g_cvarVignette("pe_vignette", "1", "vignette post effect", 0);
Cvar g_cvarMotionBlur("pe_motionBlur", "1", "motion blur post effect", CVAR_SAVED);

extern Cvar g_cvarDrawCubemap; // SceneVisibility.cpp

namespace {

using rend::MaterialInstance;
using rend::MaterialParam;
using rend::Texture;
using rend::Vector4;

constexpr const char* kReflectionName = "textures/default_reflection";
constexpr const char* kStaticReflectionName = "textures/cubemaps/reflection_for_dynamics";
constexpr const char* kOverlayPattern = "posteffects/overlay";
constexpr const char* kBlurPattern = "shadowblur";
constexpr uint32_t kCubeLoadFlags = 2;
// Sampler values the blur switches the shadow maps between: point while it
// reads them, the renderer's shadow filter afterwards.
constexpr uint32_t kBlurFilter = 0;
constexpr uint32_t kShadowFilter = 4;
constexpr uint32_t kHeatHazeAddress = 1;
constexpr uint32_t kHeatHazeClear = 0xFF7F7F7Fu;
constexpr uint32_t kOpaque = 0xFF000000u;
// What g_fogColor reads as while the render device has not registered it.
constexpr uint32_t kDefaultFogColor = 0x10101010u;
// The passes the scene handles.
constexpr uint32_t kScenePasses[] = {rend::PASS_Shadow,  rend::PASS_Cubemap, rend::PASS_ImageProcessing,
                                     rend::PASS_Skydome, rend::PASS_Depth,   rend::PASS_Opacity,
                                     rend::PASS_Occlusion, rend::PASS_HeatHaze};
// ClearNow flag sets.
constexpr uint32_t kClearTarget = 0;
constexpr uint32_t kClearDepth = 1;
constexpr uint32_t kClearTargetDepth = 5;
// scene_drawOnlyZone: at most this many ids from at most 255 characters.
constexpr int kMaxOnlyZoneTokens = 64;
constexpr size_t kMaxOnlyZoneText = 255;

// Each byte halved, rounding halves up.
uint32_t HalfColour(uint32_t colour) {
    uint32_t out = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8)
        out |= (((colour >> shift & 0xFFu) + 1u) >> 1) << shift;
    return out;
}

uint32_t FogColour() {
    static Cvar* s_cvar = nullptr;
    if (!s_cvar) s_cvar = FindCvar("g_fogColor");
    return s_cvar ? s_cvar->m_value.color : kDefaultFogColor;
}

bool DrawShadows() {
    return rend::g_cvarDrawShadows.GetInt() != 0;
}

// The pass-0 viewport: the shadow map less a one-texel border.
gfx::Viewport ShadowViewport() {
    const int32_t size = rend::g_cvarShadowTexResolution.GetInt();
    const uint32_t inner = size > 2 ? uint32_t(size - 2) : 0u;
    gfx::Viewport viewport;
    viewport.x = 1;
    viewport.y = 1;
    viewport.width = inner;
    viewport.height = inner;
    return viewport;
}

// WrapOffset rows of the view set's six wrap copies (the rest zero).
void SetWrapOffsetsOf(const SceneViewData& data, uint32_t viewSet) {
    Vector4 rows[rend::kWrapOffsetCount] = {};
    for (uint32_t c = 0; c < 6; ++c) {
        const float* o = data.wrapOffsets[viewSet][c];
        rows[c] = Vector4{o[0], o[1], o[2], o[3]};
    }
    rend::SetWrapOffsets(rows);
}

void SetShadowMatrix(const Matrix4& matrix) {
    MaterialParam* slot = rend::GetGlobalParamSlot(rend::PARAM_ShadowMatrix);
    if (!slot) return;
    const Vector4 rows[4] = {{matrix.m[0][0], matrix.m[0][1], matrix.m[0][2], matrix.m[0][3]},
                             {matrix.m[1][0], matrix.m[1][1], matrix.m[1][2], matrix.m[1][3]},
                             {matrix.m[2][0], matrix.m[2][1], matrix.m[2][2], matrix.m[2][3]},
                             {matrix.m[3][0], matrix.m[3][1], matrix.m[3][2], matrix.m[3][3]}};
    MaterialParam::SetFloat4Array(4, slot, rows);
    rend::MarkGlobalParamsDirty(1u << rend::PARAM_ShadowMatrix);
}

// One blur step: the instance reads source along direction and draws over
// the whole current target.
void DrawBlur(MaterialInstance* instance, float dx, float dy, float step, Texture* source) {
    if (!instance) return;
    MaterialParam::SetFloat4(Vector4{dx, dy, step, 0.0f},
                             MaterialInstance::FindParam(rend::PARAM_UserParam0_Float4, instance));
    MaterialParam::SetTexture(source, MaterialInstance::FindParam(rend::PARAM_DiffuseSampler, instance));
    rend::DrawFullscreenNow(instance);
}

void EndRenderToTexIfOpen() {
    if (rend::GetRenderToTexState().active) rend::RenderToTexEnd();
}

// An instance of a named pattern (held), or null (one WARNING) when the
// pattern is missing or the instance cannot be made. The pattern is looked
// up without FindPattern, which would answer the default pattern and make
// it on the way.
MaterialInstance* CreatePatternInstance(const char* name) {
    rend::MaterialManager* manager = rend::GetMaterialManager();
    if (!manager) return nullptr;
    PathString key(name);
    key.NormalizePath();
    rend::MaterialPattern* pattern = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(rend::MaterialLock());
        const auto it = manager->Patterns().find(key.c_str());
        if (it != manager->Patterns().end()) pattern = it->second;
    }
    if (!pattern) {
        KYV_LOG_WARNING("Scene: material pattern '%s' not found; its pass draws without it", name);
        return nullptr;
    }
    rend::Material* material = rend::MaterialPattern::CreateMaterial(pattern);
    MaterialInstance* instance = material ? rend::CreateMaterialInstance(material) : nullptr;
    if (!instance) {
        KYV_LOG_WARNING("Scene: cannot create an instance of '%s'", name);
        if (material) {
            rend::Material::Destroy(material);
            delete material;
        }
        return nullptr;
    }
    rend::AddRefInstance(instance);
    return instance;
}

void ReleaseHeldInstance(MaterialInstance*& instance) {
    if (instance && rend::GetMaterialManager()) rend::ReleaseInstance(instance);
    instance = nullptr;
}

// A handle the renderer still lists; after the renderer's shutdown freed
// every handle there is nothing left to release.
bool IsLiveTexture(const Texture* texture) {
    for (uint32_t i = 0, n = rend::GetTextureCount(); i < n; ++i)
        if (rend::GetTextureAt(i) == texture) return true;
    return false;
}

void ReleaseHeldTexture(Texture*& texture) {
    if (texture && IsLiveTexture(texture)) rend::ReleaseTexture(texture);
    texture = nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// Resources

void Scene::CreateRenderResources() {
    for (uint32_t pass : kScenePasses) rend::SetPassCallback(pass, &Scene::PassCallback, this);
    m_passHandlerSet = true;
    m_reflectionBound = false;
    m_reflectionDynamic = false;
    m_shadowPassActive = false;
    m_skyPassActive = false;

    // Without a device nothing can be made (tools, tests of the scene alone).
    const rend::RenderGlobals& globals = rend::Globals();
    if (!globals.object || !globals.device) return;

    const int32_t width = rend::g_cvarWidth.GetInt() / 2;
    const int32_t height = rend::g_cvarHeight.GetInt() / 2;
    if (width > 0 && height > 0) {
        rend::AssignTexture(m_heatHazeTarget, rend::CreateDynamicTexture("HeatHaze", uint32_t(width), uint32_t(height),
                                                                         rend::DYNTEX_TargetA8R8G8B8, false));
        if (m_heatHazeTarget) Texture::SetSamplerOption(m_heatHazeTarget, rend::SAMPOPT_AddressUV, kHeatHazeAddress);
    } else {
        KYV_LOG_ERROR("Scene: screen size %dx%d gives no heat-haze target", rend::g_cvarWidth.GetInt(),
                      rend::g_cvarHeight.GetInt());
    }
    const int32_t cube = g_cvarCubemapResolution.GetInt();
    if (cube > 0) {
        rend::AssignTexture(m_cubemapSlice, rend::CreateDynamicTexture("CubemapSlice", uint32_t(cube), uint32_t(cube),
                                                                       rend::DYNTEX_TargetA8R8G8B8, false));
        rend::AssignTexture(m_dynamicCubemap, rend::CreateDynamicTexture("DynCubemap", uint32_t(cube), uint32_t(cube),
                                                                         rend::DYNTEX_CubeTarget, true));
        // New targets hold no faces: the next request draws all six.
        m_cubemapDrawnFrame = -1;
    } else {
        KYV_LOG_ERROR("Scene: g_cubemapResolution %d gives no dynamic cube map", cube);
    }
    // The static reflection is loaded when a frame first needs it (Render).

    ReleaseHeldInstance(m_overlay);
    m_overlay = CreatePatternInstance(kOverlayPattern);
    if (m_overlay) {
        rend::SetPinBits(0, rend::PIN_Type, m_overlay->pins);
        m_overlay->generation = 0xFF; // select the techniques again at the next draw
        // The renderer's back-buffer copy ("textures/backbuffer").
        if (MaterialParam* slot = MaterialInstance::FindParam(rend::PARAM_DiffuseSampler, m_overlay))
            MaterialParam::SetTexture(rend::GetNamedTarget(rend::TARGET_BackBuffer), slot);
    }
    for (MaterialInstance*& blur : m_shadowBlur) {
        ReleaseHeldInstance(blur);
        blur = CreatePatternInstance(kBlurPattern);
    }
}

void Scene::ReleaseRenderResources() {
    if (m_passHandlerSet) {
        for (uint32_t pass : kScenePasses) rend::SetPassCallback(pass, nullptr, nullptr);
        m_passHandlerSet = false;
    }
    if (m_reflectionBound && rend::GetTextureCount() > 0) rend::RedirectTexture(kReflectionName, nullptr);
    m_reflectionBound = false;
    m_reflectionDynamic = false;
    ReleaseHeldTexture(m_heatHazeTarget);
    ReleaseHeldTexture(m_cubemapSlice);
    ReleaseHeldTexture(m_dynamicCubemap);
    ReleaseHeldTexture(m_staticReflection);
    ReleaseHeldInstance(m_overlay);
    for (MaterialInstance*& blur : m_shadowBlur) ReleaseHeldInstance(blur);
    m_shadowPassActive = false;
    m_skyPassActive = false;
}

// ---------------------------------------------------------------------------
// Frame submission

void Scene::Render() {
    // The reflection name follows g_drawCubemap, but only in a frame that
    // asked for the dynamic cube map: without a request it stays as it is.
    if (m_cubemapFrame == int64_t(GetFrameCounter())) {
        if (g_cvarDrawCubemap.GetBool()) {
            if (!m_reflectionBound || !m_reflectionDynamic) {
                rend::RedirectTexture(kReflectionName, m_dynamicCubemap);
                m_reflectionBound = true;
                m_reflectionDynamic = true;
            }
        } else if (!m_reflectionBound || m_reflectionDynamic) {
            // Loaded on first use, so that a level without it and a game
            // that keeps the dynamic cube map never ask for the file; a
            // missing one shows the renderer's default texture.
            if (!m_staticReflection && rend::Globals().device)
                rend::AssignTexture(m_staticReflection, rend::LoadTexture(kStaticReflectionName, kCubeLoadFlags));
            rend::RedirectTexture(kReflectionName, m_staticReflection);
            m_reflectionBound = true;
            m_reflectionDynamic = false;
        }
    }

    m_renderViewData = m_viewData;

    if (g_cvarDrawStatic.GetBool()) {
        ApplyProjectors();
        // A new pass: each landscape sector goes out once per view bit in it.
        ++m_drawPass;
        const char* only = g_cvarSceneDrawOnlyZone.GetString();
        if (only && only[0] != '-') {
            char text[kMaxOnlyZoneText + 1] = {};
            std::strncpy(text, only, kMaxOnlyZoneText);
            TextTokens tokens;
            tokens.Split(text);
            const int count = std::min(tokens.Count(), kMaxOnlyZoneTokens);
            // A zone listed twice is submitted once.
            std::vector<bool> drawn(m_zones.size(), false);
            for (int t = 0; t < count; ++t) {
                const int32_t id = StrToInt(tokens.Arg(t));
                if (id < 0 || uint32_t(id) >= kSceneZoneIndexLimit) continue;
                for (size_t z = 0; z < m_zones.size(); ++z) {
                    ZoneEntry& entry = m_zones[z];
                    if (entry.m_index != uint32_t(id) || drawn[z] || !entry.m_zone || !entry.m_zone->m_root) continue;
                    drawn[z] = true;
                    entry.m_zone->m_root->Draw();
                }
            }
        } else {
            for (ZoneEntry& entry : m_zones)
                if (entry.m_zone && entry.m_zone->m_root) entry.m_zone->m_root->Draw();
        }
    }
    ClearProjectors();

    // Grass is drawn with or without the static world.
    if (m_grass) m_grass->Render();
}

// ---------------------------------------------------------------------------
// Pass set-up (render worker)

uint8_t Scene::PassCallback(uint32_t pass, uint32_t subPass, uint32_t viewSet, uint32_t phase, uint32_t count,
                            void* context) {
    Scene* scene = static_cast<Scene*>(context);
    if (!scene) return 1;
    return scene->SetupPass(pass, count, subPass, viewSet, phase != 0) ? 1 : 0;
}

bool Scene::SetupPass(uint32_t pass, uint32_t count, uint32_t subPass, uint32_t viewSet, bool begin) {
    const SceneViewData& data = m_renderViewData;
    const uint32_t v = viewSet & 1u;
    switch (pass) {
    case rend::PASS_Shadow: {
        if (!begin) {
            EndRenderToTexIfOpen();
            rend::PopWorldMatrixNow();
            rend::PopViewProjMatrixNow();
            return true;
        }
        if (!data.shadowActive[v] || count == 0 || !DrawShadows()) {
            m_shadowPassActive = false;
            return false;
        }
        m_shadowPassActive = true;
        SetWrapOffsetsOf(data, v);
        SetShadowMatrix(data.shadowTexMatrix[v]);
        const float* p = data.shadowParams[v];
        rend::SetGlobalVector(Vector4{p[0], p[1], p[2], p[3]});
        const Vec3 eye = data.shadowEye[v];
        rend::PushWorldMatrixNow(Matrix4::FromTranslation(Vec3{-eye.x, -eye.y, -eye.z}));
        rend::PushViewProjMatrixNow(Matrix4::Multiply(Matrix4::FromTranslation(eye), data.shadowMatrix[v]));
        rend::UnbindTextureStage();
        if (!rend::RenderToTexStart(rend::GetNamedTarget(rend::TARGET_ShadowMap1), true, false)) {
            // Without its map the casters would draw over the scene target.
            rend::PopWorldMatrixNow();
            rend::PopViewProjMatrixNow();
            m_shadowPassActive = false;
            return false;
        }
        rend::ClearNow(0, kClearTargetDepth);
        rend::ApplyViewport(ShadowViewport());
        return true;
    }
    case rend::PASS_Cubemap: {
        const uint32_t face = subPass < 6 ? subPass : 0;
        if (!begin) {
            if (rend::GetRenderToTexState().active) {
                if (m_dynamicCubemap) rend::CopyRenderTargetToMips(m_dynamicCubemap->map, face);
                rend::RenderToTexEnd();
            }
            rend::PopWorldMatrixNow();
            rend::PopViewProjMatrixNow();
            return true;
        }
        // Without its targets the pass would draw the faces over the screen.
        if (!g_cvarDrawCubemap.GetBool() || count == 0 || subPass >= 6 || !m_cubemapSlice || !m_dynamicCubemap)
            return false;
        // Faces not due this frame keep what they show (the sky submits to
        // all six).
        if ((data.cubeFacesDue & (1u << face)) == 0) return false;
        const Camera& camera = data.cubeFaceCameras[face];
        Matrix4 view, projection;
        camera.GetViewMatrix(view);
        camera.GetProjectionMatrix(projection);
        if (!rend::RenderToTexStart(m_cubemapSlice, true, false)) return false;
        rend::PushWorldMatrixNow(view);
        rend::PushViewProjMatrixNow(projection);
        // Colour as well as depth: where nothing draws (an open sky), a face
        // would otherwise keep the face rendered before it.
        rend::ClearNow(0, kClearTargetDepth);
        return true;
    }
    case rend::PASS_ImageProcessing: {
        Texture* map1 = rend::GetNamedTarget(rend::TARGET_ShadowMap1);
        Texture* map2 = rend::GetNamedTarget(rend::TARGET_ShadowMap2);
        if (!begin) {
            Texture::SetSamplerOption(map1, rend::SAMPOPT_Filter, kShadowFilter);
            Texture::SetSamplerOption(map2, rend::SAMPOPT_Filter, kShadowFilter);
            return true;
        }
        if (!m_shadowPassActive) {
            // No stale shadows: a map not drawn this frame casts nothing.
            if (DrawShadows() && rend::RenderToTexStart(map1, false, false)) {
                rend::ClearNow(0, kClearTarget);
                rend::RenderToTexEnd();
            }
            return false;
        }
        Texture::SetSamplerOption(map1, rend::SAMPOPT_Filter, kBlurFilter);
        Texture::SetSamplerOption(map2, rend::SAMPOPT_Filter, kBlurFilter);
        rend::UnbindTextureStage();
        if (rend::RenderToTexStart(map2, false, false)) {
            DrawBlur(m_shadowBlur[0], 1.0f, 0.0f, data.shadowStep[v][0], map1);
            rend::RenderToTexEnd();
        }
        if (rend::RenderToTexStart(map1, false, false)) {
            rend::ApplyViewport(ShadowViewport());
            DrawBlur(m_shadowBlur[1], 0.0f, 1.0f, data.shadowStep[v][1], map2);
            rend::RenderToTexEnd();
        }
        return true;
    }
    case rend::PASS_Skydome:
        if (!begin) {
            if (m_skyPassActive && rend::g_cvarDrawDepthTex.GetInt() != 0)
                rend::CopyRenderTargetToTexture(false, rend::GetNamedTarget(rend::TARGET_BackBuffer));
            return true;
        }
        if (count == 0 || rend::g_cvarShowOverdraw.GetInt() != 0) {
            m_skyPassActive = false;
            return false;
        }
        m_skyPassActive = true;
        rend::ClearNow(HalfColour(FogColour()), kClearTargetDepth);
        return true;
    case rend::PASS_Depth:
        if (!begin) return true;
        SetWrapOffsetsOf(data, v);
        if (rend::g_cvarDrawDepthTex.GetInt() != 0) {
            // The white is the far depth of the depth copy made after this
            // pass. Without that copy, and without a sky, the opacity pass
            // clears the colour again before anything reads it: only the
            // depth is cleared then, which saves a full-screen write of
            // every sample.
            const bool colourRead = (rend::ScreenCopiesOfCurrentDraw() & rend::SCREENCOPY_Depth) != 0;
            rend::ClearNow(0xFFFFFFFFu, colourRead || m_skyPassActive ? kClearTargetDepth : kClearDepth);
        } else {
            // Over the sky, or before the opacity pass clears the colour.
            rend::ClearNow(0, kClearDepth);
        }
        return true;
    case rend::PASS_Opacity:
        if (!begin) return true;
        if (m_skyPassActive) {
            if (rend::g_cvarDrawDepthTex.GetInt() != 0 && m_overlay)
                rend::DrawShapeNow(m_overlay, v, uint32_t(rend::g_cvarSplitScreenMode.GetInt()));
        } else {
            rend::ClearNow(g_cvarBackColor.m_value.color | kOpaque, kClearTarget);
        }
        return true;
    case rend::PASS_Occlusion:
        if (!begin) {
            rend::PopMsaaNow();
            return true;
        }
        if (count == 0) return false;
        rend::PushMsaaOffNow();
        return true;
    case rend::PASS_HeatHaze: {
        if (!begin) {
            EndRenderToTexIfOpen();
            return true;
        }
        int32_t ran = 0;
        if (rend::g_cvarSplitScreenMode.GetInt() != 0)
            ran = g_cvarHeatHaze.GetInt() != 0 && m_heatHazeTarget ? 1 : 0;
        else
            ran = count > 0 && g_cvarHeatHaze.GetInt() != 0 && m_heatHazeTarget ? 1 : 0;
        if (g_cvarHeatHazeInt.GetInt() != ran) g_cvarHeatHazeInt.SetInt(ran);
        if (!ran) return false;
        const gfx::Viewport main = rend::Globals().viewport;
        if (!rend::RenderToTexStart(m_heatHazeTarget, false, false)) {
            g_cvarHeatHazeInt.SetInt(0);
            return false;
        }
        uint32_t targetWidth = 0, targetHeight = 0;
        Texture::GetSize(m_heatHazeTarget, &targetWidth, &targetHeight);
        const int32_t screenWidth = rend::g_cvarWidth.GetInt();
        const int32_t screenHeight = rend::g_cvarHeight.GetInt();
        if (screenWidth > 0 && screenHeight > 0) {
            const float sx = float(targetWidth) / float(screenWidth);
            const float sy = float(targetHeight) / float(screenHeight);
            // Kept inside the target when the main viewport lies outside
            // r_width x r_height.
            gfx::Viewport viewport = main;
            viewport.x = std::min(uint32_t(float(main.x) * sx), targetWidth);
            viewport.y = std::min(uint32_t(float(main.y) * sy), targetHeight);
            viewport.width = std::min(uint32_t(float(main.width) * sx), targetWidth - viewport.x);
            viewport.height = std::min(uint32_t(float(main.height) * sy), targetHeight - viewport.y);
            rend::ApplyViewport(viewport);
        }
        rend::ClearNow(kHeatHazeClear, kClearTarget);
        return true;
    }
    default:
        return true;
    }
}

} // namespace kyv
