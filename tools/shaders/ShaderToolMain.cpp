// kyvshaders <data folder> [--no-link]: builds shaders_cache/shaders.sc7 and
// shaders_cache/cacheMap.dat of a laid-out data folder (see ShaderTool.h).
// The folder is read through the engine's file server, as the game reads it.
// Exits 0 when the cache is written, 1 otherwise (the reason on stderr).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Lexan.h"
#include "core/Log.h"
#include "render/Material.h"
#include "render/Texture.h"
#include "tools/shaders/ShaderTool.h"

namespace {

// Warnings and errors of the engine's readers go to stderr.
class StderrTarget : public kyv::LogTarget {
public:
    void Write(uint32_t level, const char*, int, const char* text) override {
        std::fprintf(stderr, "kyvshaders: [%s] %s\n", kyv::LogLevelName(level), text);
    }
};

} // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    bool linkCheck = true;
    const char* folder = nullptr;
    int folders = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-link") == 0) {
            linkCheck = false;
        } else {
            folder = argv[i];
            ++folders;
        }
    }
    if (folders != 1) {
        std::fprintf(stderr, "usage: kyvshaders <data folder> [--no-link]\n");
        return 1;
    }
    std::error_code ec;
    const fs::path data = fs::canonical(folder, ec);
    if (ec || !fs::is_directory(data)) {
        std::fprintf(stderr, "kyvshaders: no data folder %s\n", folder);
        return 1;
    }

    kyv::CloseCvarRegistration();
    kyv::CreateLogDispatcher();
    StderrTarget target;
    kyv::GetLogDispatcher()->AddTarget(&target, kyv::LOG_WARNING | kyv::LOG_ERROR | kyv::LOG_FATAL);

    // The file server indexes the data folder alone, from a data-source list
    // in a folder of its own that stands for the executable's folder.
    char pattern[] = "/tmp/kyvshaders-XXXXXX";
    const char* temp = mkdtemp(pattern);
    if (!temp) {
        std::fprintf(stderr, "kyvshaders: cannot make a temporary folder\n");
        return 1;
    }
    const std::string list = std::string(temp) + "/DataSources.txt";
    std::ofstream(list) << data.string() << "\n";
    kyv::FileServer* server = kyv::GetFileServer();
    server->SetExecutableFolder(temp);
    const bool indexed = server->Init(list.c_str());
    kyv::rend::InitTexturePools();
    kyv::rend::InitMaterialInstancePools();

    int status = 1;
    if (!indexed) {
        std::fprintf(stderr, "kyvshaders: cannot index %s\n", data.c_str());
    } else {
        kyv::shadertool::BuildOptions options;
        options.dataFolder = data.string();
        options.linkCheck = linkCheck;
        kyv::shadertool::BuildReport report;
        // The run's errors come back in the report, GLSL logs included.
        kyv::GetLogDispatcher()->RemoveTarget(&target);
        kyv::GetLogDispatcher()->AddTarget(&target, kyv::LOG_WARNING);
        if (kyv::shadertool::BuildShaderCache(options, &report)) {
            std::printf("kyvshaders: %u shaders in %u entries (sources 0x%08X, global.fx 0x%08X)\n",
                        report.keyCount, report.entryCount, report.sourceHash, report.globalHash);
            status = 0;
        } else {
            std::fprintf(stderr, "kyvshaders: %s\n", report.error.c_str());
        }
    }

    kyv::rend::FreeMaterialInstancePools();
    kyv::rend::FreeTexturePools();
    kyv::rend::FreeTexMapPools();
    server->Shutdown();
    kyv::GetLogDispatcher()->RemoveTarget(&target);
    fs::remove_all(temp, ec);
    return status;
}
