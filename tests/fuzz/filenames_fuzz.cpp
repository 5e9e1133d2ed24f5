// Fuzz target: file names as data, scripts and commands hand them to the
// file server. Each line of the input (at most 16) is one name, tried with
// every reading operation against a data folder of a few files, sub-folders
// and a package. A relative name must never resolve to a path outside the
// temporary tree; only names that resolve inside it are read (an absolute
// name goes to the disk as it is, so the target does not open those).
// Reading never changes the index.
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "core/FileServer.h"
#include "core/PackageWriter.h"
#include "core/ReadBuffers.h"

namespace fuzz_filenames {

using namespace kyv;

uint32_t g_indexCount = 0;

bool Prepare() {
    const std::string data = fuzz::DataFolder();
    const char* const files[][2] = {
        {"a.txt", "alpha"},
        {"Sub/B.TXT", "beta"},
        {"sub2/deep/c.cfg", "echo c"},
        {"dots/..x/d.txt", "delta"},
    };
    for (const auto& file : files) fuzz::WriteFile(data + "/" + file[0], file[1], std::strlen(file[1]));
    PackageWriter writer(4096);
    writer.AddFile("Packed/Inside.txt", "inside", 6, 1);
    writer.AddFile("a.txt", "packed alpha", 12, 2);
    if (!writer.Write((data + "/pack.pak").c_str())) std::abort();
    fuzz::StartFileServer();
    g_indexCount = GetFileServer()->GetIndexCount();
    return true;
}

// The file server's rule: blanks in front do not count; '/' starts a Linux
// absolute path, a drive letter or two separators (either kind) a Windows one.
bool IsAbsolute(const std::string& name) {
    const size_t first = name.find_first_not_of(' ');
    if (first == std::string::npos) return false;
    const char c = name[first];
    if (c == '/') return true;
    if (c == '\\' && first + 1 < name.size() && (name[first + 1] == '\\' || name[first + 1] == '/')) return true;
    return ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && first + 1 < name.size() && name[first + 1] == ':';
}

bool Inside(const std::string& path, const std::string& root) {
    const std::filesystem::path normal = std::filesystem::path(path).lexically_normal();
    const std::string text = normal.string();
    return text == root || text.rfind(root + "/", 0) == 0;
}

void TryName(const std::string& name) {
    FileServer* files = GetFileServer();
    files->Exists(name.c_str());
    PathString full;
    const bool resolved = files->GetFullPath(name.c_str(), full);
    const bool inside = resolved && Inside(full.c_str(), fuzz::TempRoot());
    if (resolved && !inside && !IsAbsolute(name)) {
        std::fprintf(stderr, "filenames: '%s' resolves outside the tree: '%s'\n", name.c_str(), full.c_str());
        std::abort();
    }
    if (inside) {
        void* buffer = nullptr;
        uint32_t size = 0;
        uint64_t time = 0;
        if (files->LoadFile(name.c_str(), &buffer, &size, &time)) ReadBuffers::Free(buffer);
        TextFileWriter handle = files->Open(name.c_str(), STREAM_READ);
        handle.Close();
    }
    int listed = 0;
    for (const char* found = files->FindFirst(name.c_str()); found && listed < 64; found = files->FindNext()) ++listed;
    PathString source;
    files->FindSourceOfPath(name.c_str(), source);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Prepare();
    (void)ready;
    const std::string text(reinterpret_cast<const char*>(data), size);
    fuzz::Reached();
    size_t start = 0;
    for (int line = 0; line < 16 && start <= text.size(); ++line) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        TryName(text.substr(start, end - start));
        start = end + 1;
    }
    if (GetFileServer()->GetIndexCount() != g_indexCount) std::abort();
    return 0;
}

} // namespace fuzz_filenames
