#pragma once
// Set-up shared by the render benchmarks that need a shader cache: a
// temporary data folder holding the bundled shaders and the benchmark's own
// files, the program's services started over it, and the shader tool's cache
// (translation only, no GL link check) built there. The folder is removed at
// exit. Main thread only.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "engine/core/Cvar.h"
#include "engine/core/FileServer.h"
#include "engine/core/Kernel.h"
#include "engine/core/Log.h"
#include "engine/core/ReadBuffers.h"
#include "engine/core/UserFolders.h"
#include "tools/shaders/ShaderTool.h"

namespace kyv::bench {

// Writes a benchmark's own files into the data folder it is given.
using WriteBenchFilesFn = void (*)(const std::string& data);

// Makes /tmp/<prefix>-XXXXXX with exe/DataSources.txt naming its data/,
// copies the bundled shaders into data/shaders, lets writeFiles add its own,
// starts the kernel, log, user folders, read buffers and the file server over
// the folder, and builds the cache with the shader tool. Returns the root, or
// an empty string (the reason on stderr, after name) when the folder cannot
// be made or the tool fails.
inline std::string MakeShaderCacheFolder(const char* name, const char* prefix, WriteBenchFilesFn writeFiles) {
    namespace fs = std::filesystem;
    // Every folder made here, removed when the program ends.
    static std::vector<std::string> made;
    std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::fprintf(stderr, "%s: cannot make %s\n", name, pattern.c_str());
        return std::string();
    }
    const std::string r = pattern;
    if (made.empty())
        std::atexit(+[] {
            std::error_code ignored;
            for (const std::string& folder : made) fs::remove_all(folder, ignored);
        });
    made.push_back(r);

    fs::create_directories(r + "/exe");
    fs::create_directories(r + "/data/materials/bench");
    fs::copy(fs::path(KYV_SOURCE_DATA) / "shaders", r + "/data/shaders", fs::copy_options::recursive);
    writeFiles(r + "/data");
    std::ofstream(r + "/exe/DataSources.txt") << r << "/data\n";

    CloseCvarRegistration();
    CreateKernel();
    CreateLogDispatcher();
    SetGameName();
    InitUserFolders();
    ReadBuffers::Create();
    GetFileServer()->SetExecutableFolder((r + "/exe").c_str());
    GetFileServer()->Init((r + "/exe/DataSources.txt").c_str());
    shadertool::BuildOptions options;
    options.dataFolder = r + "/data";
    options.linkCheck = false;
    shadertool::BuildReport report;
    if (!shadertool::BuildShaderCache(options, &report)) {
        std::fprintf(stderr, "%s: the tool failed: %s\n", name, report.error.c_str());
        return std::string();
    }
    GetFileServer()->Rescan();
    return r;
}

} // namespace kyv::bench
