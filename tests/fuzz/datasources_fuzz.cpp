// Fuzz target: the data-source list (DataSources.txt). Each input becomes the
// list beside the executable's folder of a small tree, and the program's
// file server is started over it and shut down again. The tree: exe/ holds
// data/ (a.txt, sub/b.txt, sub/deeper/c.txt), pack.pak (p/one.txt,
// p/two.txt) and plain.txt; its parent holds nothing else. Every '/' and '\'
// of the input becomes '_' before it is written, so that a line can name only
// the executable's folder ("."), its parent (".."), an entry of exe/ or
// something missing: an absolute or nested name would have the server scan
// folders outside the tree. Every name the index lists must exist and load,
// and each listed line takes at most one root slot.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "core/FileServer.h"
#include "core/PackageWriter.h"
#include "core/ReadBuffers.h"

namespace fuzz_datasources {

using namespace kyv;

std::string g_exe;

void Write(const std::string& path, const std::string& text) {
    if (!fuzz::WriteFile(path, text.data(), text.size())) std::abort();
}

void MakeTree() {
    fuzz::Setup();
    g_exe = fuzz::TempRoot() + "/ds/exe";
    Write(g_exe + "/data/a.txt", "a");
    Write(g_exe + "/data/sub/b.txt", "bb");
    Write(g_exe + "/data/sub/deeper/c.txt", "ccc");
    Write(g_exe + "/plain.txt", "plain");
    PackageWriter writer;
    const std::string one = "one", two = "two two";
    if (!writer.AddFile("p\\one.txt", one.data(), uint32_t(one.size()), 1) ||
        !writer.AddFile("p\\two.txt", two.data(), uint32_t(two.size()), 2))
        std::abort();
    PackageImage image;
    std::vector<uint8_t> data, head;
    if (!writer.Build(&image, &data) || !EncodePackageHead(image, &head)) std::abort();
    head.insert(head.end(), data.begin(), data.end());
    if (!fuzz::WriteFile(g_exe + "/pack.pak", head.data(), head.size())) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (MakeTree(), true);
    (void)ready;
    std::string text(reinterpret_cast<const char*>(data), size);
    std::replace(text.begin(), text.end(), '/', '_');
    std::replace(text.begin(), text.end(), '\\', '_');
    const std::string list = g_exe + "/DataSources.txt";
    Write(list, text);

    // Init makes the executable's folder current; the fuzzer reads its
    // inputs through the names it was given.
    const std::filesystem::path current = std::filesystem::current_path();
    fuzz::Reached();
    FileServer* files = GetFileServer();
    files->SetExecutableFolder(g_exe.c_str());
    files->Init(list.c_str());
    std::filesystem::current_path(current);

    // Each line adds at most one root (a missing one keeps its slot), the
    // executable's folder one more.
    const size_t lines =
        size_t(std::count(text.begin(), text.end(), '\n') + std::count(text.begin(), text.end(), '\r')) + 1;
    if (files->GetRootCount() > lines + 1) std::abort();
    std::vector<std::string> names;
    for (const char* name = files->FindFirst("*"); name; name = files->FindNext()) names.emplace_back(name);
    for (const std::string& name : names) {
        void* buffer = nullptr;
        uint32_t bytes = 0;
        if (!files->Exists(name.c_str()) || !files->LoadFile(name.c_str(), &buffer, &bytes, nullptr))
            std::abort();
        ReadBuffers::Free(buffer);
    }
    files->Shutdown();
    return 0;
}

} // namespace fuzz_datasources
