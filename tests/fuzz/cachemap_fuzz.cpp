// Fuzz target: shaders_cache/cacheMap.dat, whose first token names the shader
// cache. Each input becomes the map of a material manager's data folder,
// which holds a sound cache of one entry (shaders_cache/fuzz.sc7) and a
// package (packed.pak) with a sound cache of two entries and an empty one
// (shaders_cache/packed.sc7, shaders_cache/empty.sc7). A sound cache of three
// entries lies outside the data folder and stays open as descriptor 250, so
// that the fixed absolute name /proc/self/fd/250 reaches it. The cache must
// never come from outside the data folders: a load that gives three entries
// fails the target. No shader sources and no global.fx, so the header hashes
// of a usable cache are 0.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "core/FileServer.h"
#include "core/Lexan.h"
#include "core/PackageWriter.h"
#include "render/MaterialManager.h"

namespace fuzz_cachemap {

using namespace kyv;
using namespace kyv::rend;

constexpr int kOutsideDescriptor = 250;
constexpr uint32_t kOutsideEntries = 3;

// A usable cache (both hashes 0) of `entries` entries of one name each.
std::vector<uint8_t> Cache(uint32_t entries) {
    ShaderCacheImage image;
    for (uint32_t i = 0; i < entries; ++i) {
        ShaderCacheEntry e;
        e.code.assign(16 + i, uint8_t(0x40 + i));
        e.names.push_back("shader" + std::to_string(i));
        e.hashes.push_back(1);
        image.entries.push_back(std::move(e));
    }
    return EncodeShaderCache(image);
}

std::vector<uint8_t> Package(const std::vector<std::pair<const char*, std::vector<uint8_t>>>& files) {
    PackageWriter writer;
    uint64_t time = 0x01D0000000000000ull;
    for (const auto& [name, bytes] : files)
        if (!writer.AddFile(name, bytes.data(), uint32_t(bytes.size()), time++)) std::abort();
    PackageImage image;
    std::vector<uint8_t> data, head;
    if (!writer.Build(&image, &data) || !EncodePackageHead(image, &head)) std::abort();
    head.insert(head.end(), data.begin(), data.end());
    return head;
}

void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (!fuzz::WriteFile(path, bytes.data(), bytes.size())) std::abort();
}

MaterialManager* StartManager() {
    fuzz::StartFileServer();
    Lexan::InitPools();
    const std::string data = fuzz::DataFolder();
    Write(data + "/shaders_cache/fuzz.sc7", Cache(1));
    Write(data + "/packed.pak",
          Package({{"shaders_cache\\packed.sc7", Cache(2)}, {"shaders_cache\\empty.sc7", {}}}));
    fuzz::PutDataFile("shaders_cache/cacheMap.dat", "\"shaders_cache\\fuzz.sc7\"\n");
    const std::string outside = fuzz::TempRoot() + "/outside.sc7";
    Write(outside, Cache(kOutsideEntries));
    const int fd = open(outside.c_str(), O_RDONLY);
    if (fd < 0 || dup2(fd, kOutsideDescriptor) != kOutsideDescriptor) std::abort();
    close(fd);
    GetFileServer()->Rescan();
    MaterialManager* manager = CreateMaterialManager();
    manager->Init(); // reads the cache; no patterns
    if (manager->CacheEntryCount() != 1) std::abort();
    // Before the file server's own exit step, registered earlier.
    std::atexit([] {
        GetMaterialManager()->Shutdown();
        DestroyMaterialManager();
    });
    return manager;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MaterialManager* manager = StartManager();
    Write(fuzz::DataFolder() + "/shaders_cache/cacheMap.dat", std::vector<uint8_t>(data, data + size));
    fuzz::ReachedIfIndexed("shaders_cache/cacheMap.dat");
    const uint32_t before = manager->CacheEntryCount();
    const bool loaded = manager->LoadShaderCache();
    const uint32_t after = manager->CacheEntryCount();
    if (after == kOutsideEntries) std::abort();
    // A refused map keeps the loaded cache.
    if (!loaded && after != before) std::abort();
    if (loaded && after != 1 && after != 2) std::abort();
    return 0;
}

} // namespace fuzz_cachemap
