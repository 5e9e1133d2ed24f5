// The game's render service: the render system's device, materials and
// display modes, the game's frame (GameRenderDevice.cpp) and the model
// manager.
#include "app/GameRender.h"

#include "app/RenderService.h"
#include "app/ScreenSizes.h"
#include "app/Selector.h"
#include "app/VideoFrame.h"
#include "render/DebugMenu.h"
#include "render/DeviceFeatures.h"
#include "render/MaterialManager.h"
#include "render/ModelManager.h"
#include "render/PostEffects.h"
#include "render/RenderCommands.h"
#include "render/RenderDevice.h"

namespace kyv {

namespace {

// The render system's device, materials and the game's frame
// (GameRenderDevice.cpp) and the model manager.
class DeviceRenderService final : public RenderService {
public:
    // The model listing command and the r_ commands join the renderer's
    // commands, so that the command line's commands find them.
    bool Init() override {
        ModelManager::RegisterCommands();
        rend::RegisterRenderCommands();
        return rend::Init();
    }
    bool CreateDevice(int32_t width, int32_t height, bool fullScreen) override {
        return rend::CreateDevice(width, height, fullScreen);
    }
    const char* LastErrorText() const override { return rend::LastErrorText(); }
    int32_t QualityLevel() const override {
        const rend::DeviceFeatures& f = rend::Globals().features;
        return rend::DeviceFeatures::ChoosePreset(f.defaultQuality, f.psVersion);
    }
    uint32_t EnumDisplayModes(DisplayMode* modes, uint32_t capacity) const override {
        rend::DisplayModeInfo list[rend::kMaxDisplayModes];
        uint32_t count = rend::EnumDisplayModes(list, rend::kMinChooserWidth);
        if (count > rend::kMaxDisplayModes) count = rend::kMaxDisplayModes;
        if (count > capacity) count = capacity;
        for (uint32_t i = 0; i < count && modes; ++i) {
            modes[i].width = int32_t(list[i].width);
            modes[i].height = int32_t(list[i].height);
        }
        return modes ? count : 0;
    }
    // Patterns, value tables and the build's shader cache; 0 patterns fails
    // the start-up.
    bool InitMaterials() override {
        rend::MaterialManager* manager = rend::GetMaterialManager();
        return manager && manager->Init() != 0;
    }
    bool SetVideoMode(bool fullScreen, int32_t width, int32_t height) override {
        // The program's own switch: its size has passed the checks.
        const ScreenSwitchScope switching;
        return rend::SetVideoMode(width, height, fullScreen);
    }
    void InitAfterDevice() override {
        rend::InitAfterDevice();
        rend::BeginScene();
        rend::ClearNow(0xFF000000u, 6);
        rend::EndFrame();
        rend::Present();
    }
    void ShowEmptyFrame() override {
        if (!rend::Globals().device) return;
        rend::BeginScene();
        rend::ClearNow(0xFF000000u, 6);
        rend::EndFrame();
        rend::Present();
        rend::ReleaseDeviceFromCurrentThread();
    }
    // The renderer's debug menus show through the game's selector (looked
    // up at each show: nothing is shown once it is gone).
    bool CreateModelManager() override {
        static const debugmenu::Hook hook{
            [](void*, debugmenu::Callback callback, void* userData, const char* list) {
                if (Selector* selector = Selector::Get()) selector->Show(callback, userData, list);
            },
            nullptr,
            [](void*, int32_t index, bool marked) {
                if (Selector* selector = Selector::Get()) selector->SetMarked(index, marked);
            }};
        debugmenu::SetHook(&hook);
        return ModelManager::Create() != nullptr;
    }
    void DestroyModelManager() override {
        if (ModelManager* manager = ModelManager::Instance()) manager->Shutdown();
        ModelManager::Destroy();
        debugmenu::SetHook(nullptr);
    }
    // A shot in progress lets its capture texture go before the device does.
    void Shutdown() override {
        GetScreenshotMachine().Reset(&GetDeviceShotBackend());
        rend::Shutdown();
    }
    // Runs on the main thread after the wait for the previous render task,
    // before the frame goes to the render task, which takes the device over.
    // The device's state decides: lost, or a reset that failed, and nothing
    // is recorded or drawn this frame (TestDevice retries it).
    bool RecordFrame() override { return RecordGameFrame(); }
    // Only submitted when RecordFrame found the device usable this frame.
    void RenderPasses() override { RunGameRenderPasses(); }
    void ClearRenderThread() override { rend::ReleaseDeviceFromCurrentThread(); }
    void VideoFrame(float realDelta) override { RunVideoFrame(realDelta); }

    // A level unload: the models no level holds any more go, the device lets
    // managed textures go, the sort keys follow the remaining materials and
    // the post effects reset (each only when its owner exists).
    void DropLevelModels() override {
        if (ModelManager* manager = ModelManager::Instance()) manager->ReleaseUnused();
    }
    void EvictTextures() override { rend::EvictTextures(); }
    void RecalcSortKeys() override {
        if (rend::MaterialManager* manager = rend::GetMaterialManager()) manager->RecalcSortKeys();
    }
    void ResetPostEffects() override { rend::PostEffects::Reset(); }
    // The loading screen's test: the device is bound to this thread and can
    // draw now.
    bool TestDevice() override {
        if (!rend::Globals().device) return false;
        return rend::BindDeviceToCurrentThread() && rend::TestDevice();
    }
};

} // namespace

RenderService& GetGameRenderService() {
    static DeviceRenderService service;
    return service;
}

} // namespace kyv
