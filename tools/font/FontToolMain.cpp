// kyvfont <data folder>: writes fonts/debug.fnt and its TGA pages into a
// laid-out data folder from its fonts/ttf/DejaVuSansMono.ttf (see
// FontTool.h). The renderer runs on the recording device, which keeps texture
// memory, so the pages export without a GPU. Exits 0 when the file is
// written, 1 otherwise (the reason on stderr).
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Kernel.h"
#include "core/Lexan.h"
#include "core/Log.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/glyphs/Glyphs.h"
#include "render/RenderDevice.h"
#include "tools/font/FontTool.h"

namespace {

constexpr const char* kFaceFile = "fonts/ttf/DejaVuSansMono.ttf";
constexpr const char* kOutputFile = "fonts/debug.fnt";

// Warnings and errors of the engine go to stderr.
class StderrTarget : public kyv::LogTarget {
public:
    void Write(uint32_t level, const char*, int, const char* text) override {
        std::fprintf(stderr, "kyvfont: [%s] %s\n", kyv::LogLevelName(level), text);
    }
};

void PrintGlyphMessage(int level, const char* text) {
    if (level >= 1 && text) std::fprintf(stderr, "kyvfont: [glyphs] %s\n", text);
}

} // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc != 2) {
        std::fprintf(stderr, "usage: kyvfont <data folder>\n");
        return 1;
    }
    std::error_code ec;
    const fs::path data = fs::canonical(argv[1], ec);
    if (ec || !fs::is_directory(data)) {
        std::fprintf(stderr, "kyvfont: no data folder %s\n", argv[1]);
        return 1;
    }
    const fs::path face = data / kFaceFile;
    if (!fs::is_regular_file(face)) {
        std::fprintf(stderr, "kyvfont: no face %s\n", face.c_str());
        return 1;
    }

    kyv::CloseCvarRegistration();
    kyv::CreateKernel();
    kyv::CreateLogDispatcher();
    kyv::ClassInfo::ResetRegistry();
    kyv::Lexan::InitPools();
    StderrTarget target;
    kyv::GetLogDispatcher()->AddTarget(&target, kyv::LOG_WARNING | kyv::LOG_ERROR | kyv::LOG_FATAL);
    kyv::glyphs::SetGlyphLogHandler(PrintGlyphMessage);

    // The file server indexes the data folder alone, from a data-source list
    // in a folder of its own that stands for the executable's folder (the
    // device's capability log lands there too).
    char pattern[] = "/tmp/kyvfont-XXXXXX";
    const char* temp = mkdtemp(pattern);
    if (!temp) {
        std::fprintf(stderr, "kyvfont: cannot make a temporary folder\n");
        return 1;
    }
    const std::string list = std::string(temp) + "/DataSources.txt";
    std::ofstream(list) << data.string() << "\n";
    kyv::FileServer* server = kyv::GetFileServer();
    server->SetExecutableFolder(temp);

    int status = 1;
    if (!server->Init(list.c_str())) {
        std::fprintf(stderr, "kyvfont: cannot index %s\n", data.c_str());
    } else {
        kyv::rend::SetDeviceKind(kyv::gfx::DeviceKind::Recording);
        if (!kyv::rend::Init() || !kyv::rend::CreateDevice(1024, 768, false)) {
            std::fprintf(stderr, "kyvfont: no recording device: %s\n", kyv::rend::LastErrorText());
        } else {
            // An absolute output path: the file and its pages go into the
            // data folder, not beside the (temporary) executable folder.
            const std::string output = (data / kOutputFile).string();
            kyv::fonttool::DebugFontReport report;
            if (kyv::fonttool::BuildDebugFontFile(face.c_str(), output.c_str(), &report)) {
                std::printf("kyvfont: %d debug fonts written to %s\n", report.fontCount, output.c_str());
                status = 0;
            } else {
                std::fprintf(stderr, "kyvfont: %s\n", report.error.c_str());
            }
        }
        kyv::rend::Shutdown();
    }
    server->Shutdown();
    kyv::Lexan::FreePools();
    kyv::GetLogDispatcher()->RemoveTarget(&target);
    fs::remove_all(temp, ec);
    return status;
}
