// The game's frame on the render system: the recording of a game frame into
// the command stream (main thread), the render passes of the render task, and
// the screenshot machine's device calls.
#include <chrono>
#include <vector>

#include "app/CvarsByName.h"
#include "app/DummyMenu.h"
#include "app/GameApp.h"
#include "app/GameRender.h"
#include "app/Selector.h"
#include "app/Services.h"
#include "app/StatsOverlay.h"
#include "app/ToolModes.h"
#include "app/VarAdjuster.h"
#include "cameras/OrthoCamera.h"
#include "core/Cvar.h"
#include "core/Log.h"
#include "core/Timer.h"
#include "creatures/player/PlayerCharacter.h"
#include "net/DbgChannel.h"
#include "physics/GameDebugShapes.h"
#include "physics/PhysicsTraces.h"
#include "render/Camera.h"
#include "render/CommandStream.h"
#include "render/DebugDraw.h"
#include "render/FrameCost.h"
#include "render/PostEffects.h"
#include "render/RenderDevice.h"
#include "render/RenderQueue.h"
#include "render/RenderStates.h"
#include "render/RenderTargets.h"
#include "render/ShaderParams.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "scene/Scene.h"
#include "world/ai/AIManager.h"
#include "world/game/GameViews.h"

namespace kyv {

namespace {

constexpr uint32_t kColourPostEffects = 0x800080;
constexpr uint32_t kColourUserInterface = 0x8080FF;
constexpr uint32_t kColourDebug = 0xFF00FF;
constexpr uint32_t kColourPrimary = 0xFF00FF;
constexpr uint32_t kColourSecondary = 0x00FF00;
constexpr uint32_t kFillWireframe = 1;
constexpr uint32_t kFillSolid = 2;
constexpr uint32_t kFillModeSlot = uint32_t(rend::RenderStateSlot::FillMode);
constexpr int32_t kPreviewStart = 10;
constexpr int32_t kPreviewGap = 10;
// Rectangle corners are signed 16-bit values.
constexpr int32_t kMaxRectCoordinate = 32767;

int32_t RectCoordinate(uint32_t value) {
    return value > uint32_t(kMaxRectCoordinate) ? kMaxRectCoordinate : int32_t(value);
}

class DeviceShotBackend final : public ShotBackend {
public:
    bool CreateTexture(const char* name, uint32_t width, uint32_t height, uint32_t format) override {
        rend::Texture* texture = rend::CreateDynamicTexture(name, width, height, format, false);
        if (!texture) return false;
        rend::AssignTexture(m_texture, texture);
        return true;
    }
    bool CopyTarget(uint32_t x, uint32_t y, uint32_t width, uint32_t height) override {
        return m_texture && rend::CopyRenderTargetArea(height, width, m_texture, x, y);
    }
    // The copy ran inside the command stream (RecordGameFrame).
    bool ResolveTarget() override { return m_texture != nullptr; }
    bool Export(const char* path, uint32_t fileType) override {
        if (!m_texture || !m_texture->map) return false;
        return rend::TexMap::ExportToFile(path, m_texture->map, fileType);
    }
    void ReleaseTexture() override { rend::AssignTexture(m_texture, nullptr); }
    rend::Texture* GetTexture() const { return m_texture; }
    // The capture's pixels (A8R8G8B8, rows top first) go to the channel and
    // then its header, unless the channel still sends an earlier shot.
    void SendToDeveloperChannel() override {
        if (!m_texture || kyvNet::DbgNet_IsSendingScreenshot()) return;
        uint32_t width = 0, height = 0;
        rend::Texture::GetSize(m_texture, &width, &height);
        if (width == 0 || height == 0 || width > kyvNet::kDbgMaxShotSide || height > kyvNet::kDbgMaxShotSide)
            return;
        std::vector<uint32_t> pixels(size_t(width) * height);
        if (!rend::Texture::ReadPixels(pixels.data(), height, m_texture, width)) {
            KYV_LOG_ERROR("cannot lock texture surface");
            return;
        }
        if (kyvNet::DbgNet_SendScreenshot(reinterpret_cast<const uint8_t*>(pixels.data()), width, height, width * 4))
            kyvNet::DbgNet_SendScreenshotHeader();
    }

    bool CreateCubeTexture(const char* name, uint32_t format) override {
        const rend::TexMap* source = SceneCubemap();
        if (!source) return false;
        rend::Texture* texture =
            rend::CreateDynamicTexture(name, source->GetWidth(), source->GetWidth(), format, true);
        if (!texture) return false;
        rend::AssignTexture(m_texture, texture);
        return true;
    }
    // The render task, after the passes that drew the faces.
    bool ExportCubeMap(const char* path) override {
        rend::TexMap* source = SceneCubemap();
        if (!source || !m_texture || !m_texture->map || !rend::IsCubeKind(m_texture->map->kind)) return false;
        rend::TexMap* capture = m_texture->map;
        for (uint32_t face = 0; face < rend::kCubeFaceCount; ++face)
            for (uint32_t level = 0; level < capture->GetLevelCount(); ++level)
                if (!rend::TexMap::Copy(level, level, capture, source, face)) return false;
        return rend::TexMap::ExportToFile(path, capture, rend::TEXFILE_Dds);
    }
    // Render camera 1, which the frame assigned from the game camera before
    // it was recorded.
    bool GetMainCamera(Vec3& position, float& farPlane) override;

private:
    // The scene's dynamic cube map, null while the scene has none. It is made
    // and released on the main thread while no render task runs.
    static rend::TexMap* SceneCubemap() {
        const rend::Texture* cubemap = GetScene().m_dynamicCubemap;
        if (!cubemap || !cubemap->map || !cubemap->map->texture || !rend::IsCubeKind(cubemap->map->kind))
            return nullptr;
        return cubemap->map;
    }

    rend::Texture* m_texture = nullptr;
};

DeviceShotBackend g_shotBackend;

FrameCamera g_renderCameras[2];

bool DeviceShotBackend::GetMainCamera(Vec3& position, float& farPlane) {
    position = g_renderCameras[0].m_position;
    farPlane = g_renderCameras[0].m_farPlane;
    return true;
}

// A render camera becomes the current camera: its view matrix goes on the
// world stack (the shaders' viewer is that matrix's inverse) and its
// projection, narrowed to a shot's sub-rectangle while a shot is taken, on
// the view-projection stack. PopCamera takes both off again.
void PushCamera(const Camera& camera, const ScreenshotMachine& shots) {
    Matrix4 view;
    Matrix4 projection;
    camera.GetViewMatrix(view);
    camera.GetProjectionMatrix(projection);
    if (shots.IsActive()) projection = projection * ComputeShotMatrix(shots.GetRect());
    rend::PushWorldMatrixNow(view);
    rend::PushViewProjMatrixNow(projection);
}

void PopCamera() {
    rend::PopViewProjMatrixNow();
    rend::PopWorldMatrixNow();
}

// The previews of the render targets, each S by S pixels in a row from
// (10, 10). The reflection, cube map and heat haze targets are not
// previewed: those cvars show nothing.
void DrawTargetPreviews() {
    const float size = g_cvarPreviewTexSize.GetFloat();
    const float alpha = g_cvarPreviewTexTransp.GetFloat();
    if (!(size >= 1.0f) || size > float(kMaxRectCoordinate)) return;
    const int32_t s = int32_t(size);
    struct Preview {
        const Cvar* cvar;
        rend::Texture* texture;
    };
    const Preview previews[] = {
        {&g_cvarPreviewReflectionTex, nullptr},
        {&g_cvarPreviewDepthTex, rend::GetNamedTarget(rend::TARGET_Depth)},
        {&g_cvarPreviewShadowTex, rend::GetNamedTarget(rend::TARGET_ShadowMap1)},
        {&g_cvarPreviewCubemapTex, nullptr},
        {&g_cvarPreviewHeathazeTex, nullptr},
    };
    int32_t x = kPreviewStart;
    for (const Preview& preview : previews) {
        if (preview.cvar->GetInt() == 0 || !preview.texture) continue;
        if (x + s > kMaxRectCoordinate) break;
        rend::DrawTexturedRect(preview.texture, x, kPreviewStart, x + s, kPreviewStart + s, alpha);
        x += s + kPreviewGap;
    }
}

// The frame's trace counters (cl_showTraceStats), one line each.
void DrawTraceStats() {
    constexpr float kLeft = 10.0f, kTop = 400.0f, kLineHeight = 10.0f;
    TraceStatsLines lines;
    FormatTraceStatsLines(lines);
    TextService& text = *GetGameServices().text;
    text.BeginDebugText();
    for (uint32_t i = 0; i < TraceStatsLines::kCount; ++i)
        text.DrawDebugText(kLeft, kTop + float(i) * kLineHeight, 0xFFFFFFFFu, lines.m_lines[i]);
    text.FlushDebugText();
}

// The AI manager's report (npc_stat): its schedule, squads and counts.
void DrawAiReportLine(const char* text, float x, float y) {
    GetGameServices().text->DrawDebugText(x, y, 0xFFFFFFFFu, text);
}
void DrawAiReport() {
    const ai::AIManager* manager = ai::GetAIManager();
    if (manager == nullptr) return;
    TextService& text = *GetGameServices().text;
    text.BeginDebugText();
    manager->DebugPrint(&DrawAiReportLine);
    text.FlushDebugText();
}

// GameApp::DrawDebug2D: the overlays whose subsystems exist, then the safe
// frame, which the frame recording draws right after them.
void DrawDebug2D(uint32_t width, uint32_t height) {
    rend::BeginEventMarker("Debug 2d drawing", kColourDebug);
    if (IsCvarOn("g_showSmallAxis")) DrawSmallAxis();
    // The adjuster's colour eyedropper reads the picture drawn so far, then
    // its panel; the pick lists follow.
    if (VarAdjuster* adjuster = VarAdjuster::Get()) adjuster->Draw();
    if (Selector* selector = Selector::Get()) selector->Draw();
    DummyMenu::Draw();
    // The animation state of the entity anim_dbgAttachEntity names (the
    // animation preview names its sequencer there).
    if (const int32_t attached = CvarIntOr("anim_dbgAttachEntity", -1); attached >= 0)
        GetGameServices().entities->DrawAnimationDebug(attached);
    rend::BeginEventMarker("Render targets preview", kColourDebug);
    DrawTargetPreviews();
    rend::EndEventMarker();
    rend::BeginEventMarker("Statistic visualization", kColourDebug);
    EngineStatsOverlay::Draw();
    rend::EndEventMarker();
    // The gameplay rules' overlay (cl_drawGameplayInfo).
    GetGameServices().world->DrawRulesDebug();
    if (g_cvarShowCrosshair.GetInt() != 0) {
        const float cx = float(width) * 0.5f;
        const float cy = float(height) * 0.5f;
        rend::DebugDrawLine2D(Vec2(0.0f, cy), Vec2(float(width), cy), 0xFFFFFFFFu);
        rend::DebugDrawLine2D(Vec2(cx, 0.0f), Vec2(cx, float(height)), 0xFFFFFFFFu);
    }
    rend::EndEventMarker();
    if (IsCvarOn("cinematics_debug"))
        if (ai::IGameCinematics* cinematics = ai::GetGameCinematics()) cinematics->DrawDebug();
    if (IsCvarOn("s_showInfo")) GetGameServices().sound->DrawStats(*GetGameServices().text);
    if (IsCvarOn("cl_showTraceStats")) DrawTraceStats();
    if (IsCvarOn("npc_stat")) DrawAiReport();
    if (IsCvarOn("net_showStats")) GetGameServices().net->DrawStats();
    if (IsCvarOn("ed_safeFrame")) DrawSafeFrame();
}

// The on-foot player's overlay: the current player's crosshair, while the
// player is shown, seen through its camera modes (6 and 8) and the user
// interface does not take the input.
void DrawOnFootOverlay() {
    game::PlayerCharacter* player = game::PlayerCharacter::GetCurrent();
    if (player == nullptr || (player->m_flags & ai::kEntityHidden) != 0) return;
    const GameApp* app = GetGameApp();
    if (app != nullptr && app->GetControlMode() == CONTROL_UI) return;
    const int32_t cameraMode = CvarIntOr("cam_mode", 0);
    if (cameraMode != 6 && cameraMode != 8) return;
    player->DrawCrosshair();
}

} // namespace

void DrawGameDebug2D() { DrawDebug2D(ScreenWidth(), ScreenHeight()); }

FrameCamera& GetRenderCamera(uint32_t view) {
    return g_renderCameras[view == 0 ? 0 : 1];
}

ShotBackend& GetDeviceShotBackend() {
    return g_shotBackend;
}

bool RecordGameFrame() {
    const auto recordStart = std::chrono::steady_clock::now();
    // The previous render task has ended and read what the last frame took:
    // this frame's recording starts the scene's frame memory afresh, and the
    // shaders' clock (timed decals fade by it) reads the game time.
    GetScene().ResetFrameMemory();
    rend::SetRenderTime(GetGameTimer().GetGameTime());
    ScreenshotMachine& shots = GetScreenshotMachine();
    // The render task has been waited for: texture handles it dropped can go,
    // and a shot requested meanwhile is armed for this frame.
    rend::FlushTextureReleases();
    shots.TakePendingRequest();

    if (!rend::BindDeviceToCurrentThread() || !rend::TestDevice()) {
        rend::ReleaseDeviceFromCurrentThread();
        return false;
    }
    // No level is loaded: the tool modes' previews follow their cvars.
    if (GameApp* app = GetGameApp(); app && app->IsStartScreenShown()) UpdateToolPreview();
    const uint32_t width = ScreenWidth();
    const uint32_t height = ScreenHeight();
    // The capture texture and the shot's cvar and camera changes belong to
    // the main thread: the render task only copies and exports.
    shots.PrepareFrame(g_shotBackend, width, height);
    const bool overlays = !shots.IsNoOverlays();

    // The scene submits what its visibility found, then the entities it saw
    // (their models, effect entities their particles), the one-shot particle
    // effects and the beams add theirs (they sort in the scene's passes by
    // their own distances). The decals come after all of them: their frame
    // reads the leaves the scene drew.
    GetGameServices().scene->Render();
    if (g_cvarDrawDynamic.GetInt() == 1) GetGameServices().entities->DrawEntities();
    GetGameServices().particles->Draw();
    GetGameServices().scene->RenderDecals();
    // The debug shapes queued by traces, sweeps and the rest (once the game
    // logic hands over its object): drawn this frame, then aged.
    if (GameDebugShapes* shapes = GetGameDebugShapes()) shapes->RecordFrame(GetGameTimer().GetDelta());

    // What was recorded before (the game update's drawing) follows the post
    // effects, unless the shot leaves the overlays out.
    // The game shot copies the picture after the post effects and before the
    // user interface and the overlays: the records before the mark follow the
    // post effects, the copy last of them.
    if (shots.WantsStreamResolve() && g_shotBackend.GetTexture())
        rend::ResolveToTexture(g_shotBackend.GetTexture());
    if (overlays) rend::SetCommandMark(rend::GetCommandStreamStats().writeCount);
    if (g_cvarDrawPostEffects.GetInt() != 0) {
        rend::BeginEventMarker("Applying post effects", kColourPostEffects);
        rend::PostEffects::Apply();
        rend::EndEventMarker();
    } else {
        rend::DrawTexturedRect(rend::GetNamedTarget(rend::TARGET_BackBuffer), 0, 0, RectCoordinate(width),
                               RectCoordinate(height), 1.0f);
    }
    if (overlays) rend::MoveMarkedCommandsToEnd();
    // The on-foot player's crosshair over the finished picture (and in a
    // plain shot of it), under the fade, the user interface and the overlays.
    DrawOnFootOverlay();
    // The first player's screen fade covers the finished picture (and a plain
    // shot of it), under the user interface and the overlays.
    if (ai::IPlayerView* view = ai::GetPlayerView(0)) view->DrawFade();

    // The user interface over the finished picture (and the game shot's
    // copy of it), under the developer overlays and the console.
    rend::BeginEventMarker("Draw user interface", kColourUserInterface);
    GetGameServices().ui->Draw();
    rend::EndEventMarker();
    if (overlays) DrawDebug2D(width, height);
    // The level loader's note (a refused restore, a load with errors) over
    // the game's picture.
    if (GameApp* app = GetGameApp(); app && overlays)
        app->GetLevelLoader().DrawErrorNote(*GetGameServices().text, width);
    // The console over everything else, but never in a screenshot.
    if (!shots.IsActive()) GetGameServices().console->Draw();

    // Every writer of screen quads has written this frame's (the text and
    // the overlays above): the batch goes to its vertex buffer before the
    // recorded draws that use it change hands. The previous render task has
    // ended, so nothing reads that buffer now.
    GetGameServices().text->UploadScreenQuads();
    rend::NoteFrameRecording(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - recordStart).count());
    // The swap also starts the next frame's debug shapes on the other,
    // empty, point array.
    rend::SwapCommandBuffers();
    rend::ReleaseDeviceFromCurrentThread();
    return true;
}

void RunGameRenderPasses() {
    ScreenshotMachine& shots = GetScreenshotMachine();
    rend::BeginScene();
    gfx::Device* device = rend::Globals().device;
    if (!device) return;
    const uint32_t width = ScreenWidth();
    const uint32_t height = ScreenHeight();

    device->BeginEvent(kColourPrimary, "Primary render pass");
    rend::PushRenderState(kFillModeSlot, g_cvarWireframe.GetInt() != 0 ? kFillWireframe : kFillSolid);
    // Render camera 1 becomes the current camera; it stays current for the
    // recorded stream, whose 3-D debug shapes are drawn in the world.
    PushCamera(g_renderCameras[0], shots);
    uint32_t viewports[2][4];
    const uint32_t views =
        ComputeSplitViewports(rend::g_cvarSplitScreenMode.GetInt(), width, height, viewports);
    if (views == 1) {
        rend::DrawRenderQueue(0);
    } else {
        for (uint32_t view = 0; view < views; ++view) {
            gfx::Viewport viewport;
            viewport.x = viewports[view][0];
            viewport.y = viewports[view][1];
            viewport.width = viewports[view][2];
            viewport.height = viewports[view][3];
            rend::ApplyViewport(viewport);
            if (view > 0) {
                PopCamera();
                PushCamera(g_renderCameras[1], shots);
            }
            rend::DrawRenderQueue(view);
        }
        gfx::Viewport whole;
        whole.width = width;
        whole.height = height;
        rend::ApplyViewport(whole);
    }
    rend::PopRenderState(kFillModeSlot);
    device->EndEvent();

    // The stream draws on the back buffer: world debug shapes are
    // depth-tested against the scene only once its depth is there too.
    const rend::RenderGlobals& globals = rend::Globals();
    if (globals.sceneDepth && globals.backBufferDepth && rend::HasWorldDebugShapesToRun())
        device->StretchRect(globals.sceneDepth, nullptr, globals.backBufferDepth, nullptr, gfx::TEXF_None);

    device->BeginEvent(kColourSecondary, "Secondary render pass");
    rend::ExecuteCommands();
    device->EndEvent();
    PopCamera();

    shots.Capture(g_shotBackend, width, height);

    rend::EndFrame();
    rend::Present();
}

uint32_t ScreenWidth() {
    const int32_t w = rend::g_cvarWidth.GetInt();
    return w > 0 ? uint32_t(w) : 0;
}
uint32_t ScreenHeight() {
    const int32_t h = rend::g_cvarHeight.GetInt();
    return h > 0 ? uint32_t(h) : 0;
}

} // namespace kyv
