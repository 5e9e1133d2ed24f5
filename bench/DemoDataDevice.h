#pragma once
// The OpenGL device over the laid-out game data (the build's data folder,
// KYV_LAID_OUT_DATA) for the benchmarks that draw the demo level: the file
// server on that folder, SDL's video (offscreen unless SDL_VIDEODRIVER says
// otherwise), the device at the given size with r_width and r_height to
// match, the materials and the model manager. The owner starts it first
// and declares it first, so that it is given back last, after the scene and
// whatever else was made on the device.
#include <SDL.h>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>

#include "RenderBenchSupport.h"
#include "render/ModelManager.h"
#include "render/RenderDevice.h"

namespace kyv::bench {

class DemoDataDevice {
public:
    DemoDataDevice() = default;
    DemoDataDevice(const DemoDataDevice&) = delete;
    DemoDataDevice& operator=(const DemoDataDevice&) = delete;

    // Null when everything started, else what did not.
    const char* Start(const char* laidOutData, uint32_t width, uint32_t height) {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        const std::filesystem::path root = std::filesystem::path(laidOutData).parent_path();
        // An earlier benchmark may have left the server on its own folder.
        GetFileServer()->Shutdown();
        const bool served = StartBenchServicesIn(root.string());
        EchoProblemsToStderr();
        if (!served) return "the laid-out data is not there (build ravock2_data)";
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return "no SDL video";
        m_video = true;
        rend::SetDeviceKind(gfx::DeviceKind::OpenGL);
        if (Cvar* c = FindCvar("r_width")) c->SetInt(int32_t(width));
        if (Cvar* c = FindCvar("r_height")) c->SetInt(int32_t(height));
        m_device = true;
        if (!rend::Init() || !rend::CreateDevice(width, height, false)) return "no OpenGL device";
        if (const char* error = StartBenchMaterials()) return error;
        if (!ModelManager::Create()) return "no model manager";
        m_models = true;
        return nullptr;
    }

    // Whether the device was asked for (and so must be shut down).
    bool HasDevice() const { return m_device; }

    ~DemoDataDevice() {
        if (m_models) {
            ModelManager::Instance()->Shutdown();
            ModelManager::Destroy();
        }
        if (m_device) rend::Shutdown();
        if (m_video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

private:
    bool m_video = false;
    bool m_device = false;
    bool m_models = false;
};

} // namespace kyv::bench
