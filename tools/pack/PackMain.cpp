// kyvpack <folder> <output.pak>: packs every file under folder into a package,
// each named by its path relative to the folder (lower case, '\' separators).
#include "core/PackageWriter.h"
#include "platform/os/FileSystem.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kyvpack <folder> <output.pak>\n");
        return 2;
    }
    const char* folder = argv[1];
    const char* output = argv[2];
    if (kyv::os::GetPathKind(folder) != kyv::os::PathKind::Folder) {
        std::fprintf(stderr, "kyvpack: '%s' is not a folder\n", folder);
        return 1;
    }
    kyv::PackageWriter writer;
    if (!writer.AddFolder(folder, output)) {
        std::fprintf(stderr, "kyvpack: %s\n", writer.GetError().c_str());
        return 1;
    }
    if (!writer.Write(output)) {
        std::fprintf(stderr, "kyvpack: %s\n", writer.GetError().c_str());
        return 1;
    }
    std::printf("kyvpack: %u files packed into '%s'\n", writer.GetFileCount(), output);
    return 0;
}
