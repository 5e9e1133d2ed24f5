// Fuzz target: the saved configuration. Each input is written as the user
// configuration and loaded as at start-up; the configuration the game would
// then save is written and loaded again from a clean state, and must save as
// the same text, so whatever a file sets survives the next start unchanged
// and nothing in it turns into commands of its own. A NUL byte reads as a
// blank: an input holding one must load as it does with blanks there.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <cstdio>
#include <string>

#include "FuzzSupport.h"
#include "core/CommandBuffer.h"
#include "core/Cvar.h"
#include "core/GameConfig.h"

namespace fuzz_userconfig {

using namespace kyv;

Cvar s_number("fz_number", "10", "", CVAR_SAVED);
Cvar s_float("fz_float", "0.5", nullptr, CVAR_SAVED, 0.0f, 10.0f);
Cvar s_text(CVAR_STRING, "fz_text", "two words", "", CVAR_SAVED);
Cvar s_path(CVAR_STRING, "fz_path", "data\\new", "", CVAR_SAVED);
Cvar s_unsaved(CVAR_STRING, "fz_unsaved", "u");

bool Prepare() {
    fuzz::StartFileServer();
    fuzz::StartCommands();
    return true;
}

// Loads the file at path as the start-up does, runs what a wait held back,
// and answers the configuration that would be saved.
std::string LoadAndBuild(const char* path) {
    LoadConfig(path);
    CommandBuffer& buffer = GetCommandBuffer();
    for (int calls = 0; buffer.GetLength() > 0 && calls < 64 * (CommandBuffer::kMaxWait + 1); ++calls)
        buffer.Execute();
    std::string saved;
    BuildUserConfig(false, ConfigSources{}, saved);
    return saved;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Prepare();
    (void)ready;
    const PathString path = GetUserConfigPath();
    if (!fuzz::WriteFile(path.c_str(), data, size)) return 0;
    fuzz::Reached();
    const std::string first = LoadAndBuild(path.c_str());
    fuzz::ResetCommandState();

    if (std::memchr(data, 0, size) != nullptr) {
        std::string blanked(reinterpret_cast<const char*>(data), size);
        std::replace(blanked.begin(), blanked.end(), '\0', ' ');
        if (!fuzz::WriteFile(path.c_str(), blanked.data(), blanked.size())) std::abort();
        const std::string withBlanks = LoadAndBuild(path.c_str());
        fuzz::ResetCommandState();
        if (withBlanks != first) {
            std::fprintf(stderr, "userconfig: a NUL byte changed what the file sets\n");
            std::abort();
        }
    }

    if (!fuzz::WriteFile(path.c_str(), first.data(), first.size())) std::abort();
    const std::string second = LoadAndBuild(path.c_str());
    fuzz::ResetCommandState();
    if (second != first) {
        std::fprintf(stderr, "userconfig: saved text changed on reload\n--- first\n%s\n--- second\n%s\n", first.c_str(),
                     second.c_str());
        std::abort();
    }
    return 0;
}

} // namespace fuzz_userconfig
