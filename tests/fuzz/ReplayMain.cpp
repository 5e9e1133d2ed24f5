// The plain form of the fuzz targets, all in one program:
//   kyv_fuzz_replay <target> <folder or file>...
// replays every file of the folders (their sub-folders included) and files
// named on the command line through the target's entry point (its
// LLVMFuzzerTestOneInput, renamed when it is built into this program), in
// name order, and exits non-zero for an unknown target or when nothing was
// found, so an empty or misnamed corpus fails instead of passing. It also
// fails when the first input never reached the target's reader (the target's
// fuzz::Reached count is still 0 after it): a fixture that leaves the reader
// nothing to read would otherwise pass every input untested.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "FuzzSupport.h"
#include "FuzzTargets.h"

extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

// Under the address sanitizer a single allocation above 512 MB ends the replay
// with a report, as libFuzzer's -malloc_limit_mb does: no reader needs that
// much for an input of a corpus's size, and one that takes it on a header's
// word is a fault. ASAN_OPTIONS may still set another limit.
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=512"; }

namespace {

namespace fs = std::filesystem;

bool ReadWhole(const fs::path& path, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

} // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    const kyv::fuzz::Target* target = argc > 1 ? kyv::fuzz::FindTarget(argv[1]) : nullptr;
    if (target == nullptr) {
        std::fprintf(stderr, "replay: unknown fuzz target '%s' (usage: %s <target> <folder or file>...); targets:",
                     argc > 1 ? argv[1] : "", argc > 0 ? argv[0] : "replay");
        for (size_t i = 0; i < kyv::fuzz::kTargetCount; ++i) std::fprintf(stderr, " %s", kyv::fuzz::kTargets[i].name);
        std::fprintf(stderr, "\n");
        return 1;
    }
    // Absolute paths: a target may change the current folder.
    std::vector<fs::path> inputs;
    for (int i = 2; i < argc; ++i) {
        const fs::path arg = fs::absolute(argv[i]);
        std::error_code error;
        if (fs::is_directory(arg, error)) {
            for (const fs::directory_entry& entry : fs::recursive_directory_iterator(arg, error))
                if (entry.is_regular_file()) inputs.push_back(entry.path());
        } else if (fs::is_regular_file(arg, error)) {
            inputs.push_back(arg);
        } else {
            std::fprintf(stderr, "replay: '%s' is neither a folder nor a file\n", argv[i]);
            return 1;
        }
    }
    std::sort(inputs.begin(), inputs.end());
    if (inputs.empty()) {
        std::fprintf(stderr, "replay: no inputs found (usage: %s <target> <folder or file>...)\n",
                     argc > 0 ? argv[0] : "replay");
        return 1;
    }
    for (const fs::path& path : inputs) {
        std::vector<uint8_t> bytes;
        if (!ReadWhole(path, bytes)) {
            std::fprintf(stderr, "replay: cannot read '%s'\n", path.c_str());
            return 1;
        }
        std::fprintf(stderr, "replay: %s (%zu bytes)\n", path.c_str(), bytes.size());
        // An exactly sized block from malloc (not the engine's heap), so the
        // address sanitizer catches a read past the input's end.
        uint8_t* copy = static_cast<uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
        if (copy == nullptr) return 1;
        std::copy(bytes.begin(), bytes.end(), copy);
        target->run(copy, bytes.size());
        std::free(copy);
        if (path == inputs.front() && kyv::fuzz::GetReachedCount() == 0) {
            std::fprintf(stderr, "replay: '%s' did not reach the reader of target '%s'\n", path.c_str(),
                         target->name);
            return 1;
        }
    }
    std::printf("replay: %zu inputs replayed\n", inputs.size());
    return 0;
}
