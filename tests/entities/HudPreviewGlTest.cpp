// The vehicle preview seen by the real OpenGL layer, headless through SDL's
// offscreen video driver (the scene tests' fixture, 128 x 128): the demo
// truck (the model tool's truck and wheels with the bundled skins) drawn by
// the preview's recorded commands over a cleared picture lands inside its
// rectangle, grows while the button is held, and draws its wheels with it.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "EntityLibraryTestWorld.h"
#include "SceneGlSupport.h"
#include "core/Cvar.h"
#include "core/Timer.h"
#include "entities/HudPreview.h"
#include "render/CommandStream.h"
#include "render/ModelManager.h"
#include "render/RenderQueue.h"
#include "render/RenderStates.h"
#include "render/RenderTargets.h"
#include "scene/Scene.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/vehicles/Vehicle.h"

#ifdef KYV_SOURCE_DATA

namespace kyv::test {
namespace {

constexpr uint32_t kPreviewShotSize = 128; // the scene targets' smallest size
constexpr uint32_t kPreviewBackground = 0xFFFF00FFu;

constexpr char kPreviewGlDefs[] = R"(
Def = {
  EffectEntity = { class = 'EffectEntity' },
  preview = { class = 'VehicleInHud' },
  wheel = { class = 'VehiclePart', model = 'models/demo/truck_wheel' },
  bare_truck = { class = 'Vehicle', model = 'models/demo/truck', crush_effect = 'fx/crush' },
  truck = { class = 'Vehicle', model = 'models/demo/truck', crush_effect = 'fx/crush',
            slot_bones = { 'FL', 'FR', 'RL', 'RR' }, default_parts = { 'wheel', 'wheel', 'wheel', 'wheel' } },
}
)";

// The box around the pixels that differ from the background by more than 8
// in some channel, and their number.
struct PreviewPixels {
    uint32_t count = 0;
    uint32_t left = kPreviewShotSize, right = 0, top = kPreviewShotSize, bottom = 0;
};
PreviewPixels PreviewFootprint(const std::vector<uint32_t>& px) {
    PreviewPixels out;
    const Rgb3 back = Channels(kPreviewBackground);
    for (uint32_t y = 0; y < kPreviewShotSize; ++y)
        for (uint32_t x = 0; x < kPreviewShotSize; ++x) {
            const size_t i = size_t(y) * kPreviewShotSize + x;
            if (i >= px.size()) return out;
            const Rgb3 c = Channels(px[i]);
            bool differs = false;
            for (int k = 0; k < 3; ++k) differs = differs || c.c[k] > back.c[k] + 8 || back.c[k] > c.c[k] + 8;
            if (!differs) continue;
            ++out.count;
            out.left = std::min(out.left, x);
            out.right = std::max(out.right, x);
            out.top = std::min(out.top, y);
            out.bottom = std::max(out.bottom, y);
        }
    return out;
}

class HudPreviewGlTest : public SceneGlFixture {
protected:
    static void SetUpTestSuite() {
        OpenSceneFolder({"landscape.mmp", "zone.mmp", "model.mmp", "shadowblur.mmp", "posteffects/overlay.mmp",
                         "misc/rect2d.mmp"});
        namespace fs = std::filesystem;
        std::error_code error;
        const fs::path models = fs::path(s_folder->Data()) / "models/demo";
        fs::create_directories(models, error);
        for (const char* file : {"truck_sand.mdf", "truck_green.mdf", "truck_wheel.model", "truck_wheel.mdf"})
            fs::copy_file(fs::path(KYV_SOURCE_DATA) / "models/demo" / file, models / file,
                          fs::copy_options::overwrite_existing, error);
        // The bundled description without its collision model: the preview
        // draws the mesh only.
        s_folder->Put("models/demo/truck.model", "mesh truck\nskin sand truck_sand\nskin green truck_green\n");
        std::string modelError;
        if (!modeltool::WriteTruck(s_folder->DataPath("models/demo/truck"), modelError) ||
            !modeltool::WriteTruckWheel(s_folder->DataPath("models/demo/truck_wheel"), modelError))
            s_buildError = "the truck: " + modelError;
        PutDemoLevelWithoutGrass();
        BuildSceneFolder();
    }

    void SetUp() override {
        OpenDemoScene("vehicle preview", kPreviewShotSize, &m_open);
        if (IsSkipped() || HasFatalFailure()) return;
        for (const char* name : {"r_width", "r_height"}) {
            Cvar* cvar = FindCvar(name);
            ASSERT_NE(cvar, nullptr) << name;
            m_sizeWas.emplace_back(cvar, cvar->GetString());
            cvar->SetFromString("128");
        }
        StartEntityLibraryWorld(kPreviewGlDefs, m_defs);
        if (HasFatalFailure()) return;
        m_container = ai::CreateEntityContainer();
        ASSERT_NE(m_container, nullptr);
        m_clock = Timer::SaveClock();
        m_clockSaved = true;
    }

    void TearDown() override {
        if (m_container) ai::DestroyEntityContainer();
        ai::SetEntityDefs(nullptr);
        m_defs.Clear();
        GetScriptServer().Shutdown();
        for (auto& [cvar, text] : m_sizeWas) cvar->SetFromString(text.c_str());
        rend::ClearRenderQueue();
        if (m_open) {
            Scene& scene = GetScene();
            scene.Unload();
            scene.Shutdown();
            ModelManager::Instance()->Shutdown();
            ModelManager::Destroy();
        }
        CloseSceneDevice();
        if (m_clockSaved) Timer::RestoreClock(m_clock);
        GetGameTimer().Advance(true, 0.0f, 0.0f);
    }

    bool DeviceOpen() const { return m_open && !HasFatalFailure(); }

    // The picture cleared to the background, then the preview's recorded
    // frame run with realDelta seconds of real frame time.
    std::vector<uint32_t> DrawPreview(game::VehicleInHud& preview, float realDelta) {
        Timer::BeginPass();
        GetGameTimer().Advance(true, realDelta, 0.0f);
        rend::RenderGlobals& globals = rend::Globals();
        gfx::Device* device = globals.device;
        EXPECT_EQ(device->SetRenderTarget(0, globals.sceneColor), gfx::kOk);
        EXPECT_EQ(device->SetDepthStencilSurface(globals.sceneDepth), gfx::kOk);
        rend::ClearNow(kPreviewBackground, 5);
        rend::MarkGlobalParamsDirty(rend::kAllGlobalsDirty);
        preview.Draw(kLeft, kRight, kTop, kBottom, 0.5f);
        rend::ClearRenderQueue(); // the parts' queued draws: the scene's passes are not run here
        rend::SwapCommandBuffers();
        rend::ExecuteCommands();
        return rend::test::ReadBackSceneColor();
    }

    // The rectangle: 40 rows high, wide enough for the truck's length.
    static constexpr float kLeft = 16.0f, kRight = 112.0f, kTop = 44.0f, kBottom = 84.0f;

    LogCapture m_log{LOG_WARNING | LOG_ERROR | LOG_FATAL};
    bool m_open = false;
    std::vector<std::pair<Cvar*, std::string>> m_sizeWas;
    ai::EntityDefs m_defs;
    ai::EntityContainer* m_container = nullptr;
    Timer::ClockState m_clock{};
    bool m_clockSaved = false;
};

TEST_F(HudPreviewGlTest, TheTruckFillsItsRectangleAndGrowsWhileTheButtonIsHeld) {
    if (!DeviceOpen()) return;
    auto* preview = game::VehicleInHud::Cast(m_container->SpawnEntityByDefName("preview", "preview"));
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(preview->SetVehicle("truck")) << testing::PrintToString(m_log.Lines());

    const PreviewPixels still = PreviewFootprint(DrawPreview(*preview, 0.1f));
    // The truck is there, inside the rectangle (a pixel's rounding aside).
    // The rectangle's height is its box's, wheels included; the body drawn
    // here fills most of it.
    EXPECT_GT(still.count, 500u);
    EXPECT_GE(still.left + 1, uint32_t(kLeft));
    EXPECT_LE(still.right, uint32_t(kRight) + 1);
    EXPECT_GE(still.top + 1, uint32_t(kTop));
    EXPECT_LE(still.bottom, uint32_t(kBottom) + 1);
    const uint32_t stillHeight = still.bottom - still.top + 1;
    EXPECT_GE(stillHeight, uint32_t(kBottom - kTop) * 3 / 4);

    preview->View().SetHeld(true);
    PreviewPixels held;
    for (int frame = 0; frame < 6; ++frame) held = PreviewFootprint(DrawPreview(*preview, 0.1f));
    EXPECT_NEAR(preview->View().GetZoom(), game::HudPreviewView::kMaxZoom, 1e-6f);
    // 1.35 times the height, about the same centre.
    EXPECT_GT(held.count, still.count * 3 / 2);
    EXPECT_NEAR(float(held.bottom - held.top + 1), float(stillHeight) * 1.35f, 2.0f);
    EXPECT_LT(held.top, still.top);
    EXPECT_GT(held.bottom, still.bottom);
    EXPECT_LT(held.left, still.left);
    EXPECT_GT(held.right, still.right);
    // Without its wheels the truck covers fewer pixels: the parts are drawn
    // under the preview's matrices too.
    preview->View().SetHeld(false);
    for (int frame = 0; frame < 6; ++frame) PreviewFootprint(DrawPreview(*preview, 0.1f));
    ASSERT_TRUE(preview->SetVehicle("bare_truck"));
    const PreviewPixels bare = PreviewFootprint(DrawPreview(*preview, 0.1f));
    EXPECT_NEAR(preview->View().GetZoom(), 1.0f, 1e-6f);
    EXPECT_LT(bare.count + 100, still.count);
    EXPECT_LT(bare.bottom, still.bottom);

    // Nothing logged but the vehicle's effects, which need the particle
    // storage this fixture does not start.
    for (const std::string& line : m_log.Lines())
        EXPECT_NE(line.find("Effect '"), std::string::npos) << line;
}

} // namespace
} // namespace kyv::test

#endif
