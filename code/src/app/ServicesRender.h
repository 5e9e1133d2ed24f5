#pragma once
// What the application shell asks of the render system: the device, the
// display modes, the materials, the first frame, the recording of a frame
// and the render passes. The base class is the state of a program built
// without the render system: there is no device (Init fails with the text
// "render system not built"), so nothing is ever recorded or drawn.
// MakeRenderService gives the program's implementation.
#include <cstdint>

namespace kyv {

struct DisplayMode {
    int32_t width = 0;
    int32_t height = 0;
};

class RenderService {
public:
    static constexpr uint32_t kMaxDisplayModes = 256;

    virtual ~RenderService() = default;
    virtual bool IsBuilt() const { return false; }

    // kyv::rend::Init and kyv::rend::CreateDevice; LastErrorText describes
    // the last failure.
    virtual bool Init() { return false; }
    virtual bool CreateDevice(int32_t width, int32_t height, bool fullScreen) {
        (void)width;
        (void)height;
        (void)fullScreen;
        return false;
    }
    virtual const char* LastErrorText() const { return "render system not built"; }
    // The device's quality level: 1 low, 2 medium, 3 high.
    virtual int32_t QualityLevel() const { return 1; }
    // The adapter's display modes in the adapter's order; the count written.
    virtual uint32_t EnumDisplayModes(DisplayMode* modes, uint32_t capacity) const {
        (void)modes;
        (void)capacity;
        return 0;
    }
    // MaterialManager::Init.
    virtual bool InitMaterials() { return false; }
    // GameApp::SetVideoMode: the display mode of the device and the window.
    virtual bool SetVideoMode(bool fullScreen, int32_t width, int32_t height) {
        (void)fullScreen;
        (void)width;
        (void)height;
        return false;
    }
    // kyv::rend::InitAfterDevice and one black frame.
    virtual void InitAfterDevice() {}
    // One black frame from the main thread while the game is paused (the
    // render task has been waited for); the device is left free for the
    // render task afterwards.
    virtual void ShowEmptyFrame() {}
    // ModelManager::Create and its shutdown.
    virtual bool CreateModelManager() { return false; }
    virtual void DestroyModelManager() {}
    // kyv::rend::Shutdown.
    virtual void Shutdown() {}

    // The render thread id of the device calls: the calling thread, or none.
    virtual void MakeCurrentThreadRenderThread() {}
    virtual void ClearRenderThread() {}
    // GameApp::RecordFrame: records the frame into the command stream and
    // swaps its buffers; answers whether the device was usable.
    virtual bool RecordFrame() { return false; }
    // GameApp::RenderPasses: runs on the render worker task.
    virtual void RenderPasses() {}
    // GameApp::VideoFrame: the frame while a video plays.
    virtual void VideoFrame(float realDelta) { (void)realDelta; }

    // What a level unload asks of the renderer: the model manager drops the
    // level's models, unused textures are evicted, the material sort keys
    // are recalculated and the post effects reset (PostEffects::Reset).
    virtual void DropLevelModels() {}
    virtual void EvictTextures() {}
    virtual void RecalcSortKeys() {}
    virtual void ResetPostEffects() {}
    // kyv::rend::TestDevice: true when the device can draw now.
    virtual bool TestDevice() { return false; }
};

} // namespace kyv
