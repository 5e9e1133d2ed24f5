#pragma once
// Material tests over real data folders: a temporary data folder holding the
// bundled shaders and the rectangle pattern beside a test's own patterns,
// shaders and value tables; the shader tool building its cache; and the draw
// of an instance's selected techniques.
// Main thread only.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/FileServer.h"
#include "rendersystem/CommandStream.h"
#include "rendersystem/Geometry.h"
#include "rendersystem/Material.h"
#include "rendersystem/MaterialManager.h"
#include "rendersystem/MaterialParams.h"
#include "rendersystem/RenderDevice.h"
#include "rendersystem/RenderStates.h"
#include "rendersystem/ShaderParams.h"
#include "support/TempDataFolder.h"
#include "tools/shaders/ShaderTool.h"

namespace kyv::rend::test {

// A data folder of its own under /tmp (removed with the object), indexed
// alone by the program's file server once Index runs. The working directory
// moves to the folder's exe; RestoreDirectory brings it back.
class MaterialDataFolder : public kyv::test::TempDataFolder {
public:
    MaterialDataFolder() { Create("kyv-materials"); }

#ifdef KYV_LAID_OUT_DATA
    // The laid-out game's shaders, its rectangle pattern and the default
    // texture (which the texture manager loads with the device).
    void CopyBundled() const {
        namespace fs = std::filesystem;
        if (Root().empty()) return;
        const fs::path from(KYV_LAID_OUT_DATA);
        fs::create_directories(fs::path(Data()) / "materials/misc");
        fs::create_directories(fs::path(Data()) / "textures/misc");
        fs::copy_file(from / "textures/misc/no_texture.tga",
                      fs::path(Data()) / "textures/misc/no_texture.tga",
                      fs::copy_options::overwrite_existing);
        fs::copy(from / "shaders", fs::path(Data()) / "shaders",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::copy_file(from / "materials/misc/rect2d.mmp", fs::path(Data()) / "materials/misc/rect2d.mmp",
                      fs::copy_options::overwrite_existing);
    }
#endif
};

// Runs the shader tool over an indexed folder; the error text when it fails.
inline std::string BuildFixtureCache(const MaterialDataFolder& folder, bool linkCheck = true,
                                     shadertool::BuildReport* report = nullptr) {
    shadertool::BuildOptions options;
    options.dataFolder = folder.Data();
    options.linkCheck = linkCheck;
    shadertool::BuildReport own;
    if (!report) report = &own;
    return shadertool::BuildShaderCache(options, report) ? std::string() : report->error;
}

// Draws geometry with the instance's selected techniques (pins overridden by
// pinValues where pinMask is set) through the command stream's immediate
// draw. A test that writes the device's shaders or states by hand between
// draws calls ForgetCurrentPass first. Returns the number of passes drawn.
inline uint32_t DrawInstanceNow(Geometry* geometry, MaterialInstance* instance, uint32_t pinValues = 0,
                                uint32_t pinMask = 0) {
    return DrawObjectNow(geometry, instance, 0, 0, kPrimOwn, pinValues, pinMask);
}

} // namespace kyv::rend::test
