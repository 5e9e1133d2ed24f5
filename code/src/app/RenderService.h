#pragma once
// What the game application asks of the render system: the device, the
// display modes, the materials, the first frame, the recording of a frame
// and the render passes. The game's implementation is GameRender.h's
// device service; the frame, start-up and command tests put recording
// fakes in its place.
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

    // kyv::rend::Init and kyv::rend::CreateDevice; LastErrorText describes
    // the last failure.
    virtual bool Init() = 0;
    virtual bool CreateDevice(int32_t width, int32_t height, bool fullScreen) = 0;
    virtual const char* LastErrorText() const = 0;
    // The device's quality level: 1 low, 2 medium, 3 high.
    virtual int32_t QualityLevel() const = 0;
    // The adapter's display modes in the adapter's order; the count written.
    virtual uint32_t EnumDisplayModes(DisplayMode* modes, uint32_t capacity) const = 0;
    // MaterialManager::Init.
    virtual bool InitMaterials() = 0;
    // GameApp::SetVideoMode: the display mode of the device and the window.
    virtual bool SetVideoMode(bool fullScreen, int32_t width, int32_t height) = 0;
    // kyv::rend::InitAfterDevice and one black frame.
    virtual void InitAfterDevice() = 0;
    // One black frame from the main thread while the game is paused (the
    // render task has been waited for); the device is left free for the
    // render task afterwards.
    virtual void ShowEmptyFrame() = 0;
    // ModelManager::Create and its shutdown.
    virtual bool CreateModelManager() = 0;
    virtual void DestroyModelManager() = 0;
    // kyv::rend::Shutdown.
    virtual void Shutdown() = 0;

    // Lets the device go from the calling thread, for the render task to
    // take it over.
    virtual void ClearRenderThread() = 0;
    // GameApp::RecordFrame: records the frame into the command stream and
    // swaps its buffers; answers whether the device was usable.
    virtual bool RecordFrame() = 0;
    // GameApp::RenderPasses: runs on the render worker task.
    virtual void RenderPasses() = 0;
    // GameApp::VideoFrame: the frame while a video plays.
    virtual void VideoFrame(float realDelta) = 0;

    // What a level unload asks of the renderer: the model manager drops the
    // level's models, unused textures are evicted, the material sort keys
    // are recalculated and the post effects reset (PostEffects::Reset).
    virtual void DropLevelModels() = 0;
    virtual void EvictTextures() = 0;
    virtual void RecalcSortKeys() = 0;
    virtual void ResetPostEffects() = 0;
    // kyv::rend::TestDevice: true when the device can draw now.
    virtual bool TestDevice() = 0;
};

} // namespace kyv
