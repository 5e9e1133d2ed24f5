// Fuzz target: shader cache files. Each input is decoded as a cache image; a
// decoded image must write back to bytes that decode to the same image. The
// input is then loaded by a material manager as the build's cache named by
// cacheMap.dat (no shader sources and no global.fx, so both header hashes of
// a usable cache are 0), which must keep its table within its limits.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "core/FileServer.h"
#include "core/Lexan.h"
#include "render/MaterialManager.h"

namespace fuzz_shadercache {

using namespace kyv;
using namespace kyv::rend;

bool SameImage(const ShaderCacheImage& a, const ShaderCacheImage& b) {
    if (a.sourceHash != b.sourceHash || a.globalHash != b.globalHash || a.entries.size() != b.entries.size())
        return false;
    for (size_t i = 0; i < a.entries.size(); ++i) {
        const ShaderCacheEntry& x = a.entries[i];
        const ShaderCacheEntry& y = b.entries[i];
        if (x.code != y.code || x.names != y.names || x.hashes != y.hashes)
            return false;
    }
    return true;
}

MaterialManager* StartManager() {
    fuzz::StartFileServer();
    Lexan::InitPools();
    fuzz::PutDataFile("shaders_cache/cacheMap.dat", "\"shaders_cache\\fuzz.sc7\"\n");
    fuzz::PutDataFile("shaders_cache/fuzz.sc7", "SC7");
    GetFileServer()->Rescan();
    MaterialManager* manager = CreateMaterialManager();
    manager->Init(); // reads the cache; no patterns
    // Before the file server's own exit step, registered earlier.
    std::atexit([] {
        GetMaterialManager()->Shutdown();
        DestroyMaterialManager();
    });
    return manager;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MaterialManager* manager = StartManager();

    fuzz::Reached();
    ShaderCacheImage image;
    const ShaderCacheStatus status = DecodeShaderCache(data, size, &image);
    if (status == ShaderCacheStatus::Ok) {
        // Stale names are not written back; drop them before comparing.
        ShaderCacheImage kept = image;
        kept.entries.clear();
        for (const ShaderCacheEntry& e : image.entries) {
            ShaderCacheEntry k;
            k.code = e.code;
            for (size_t i = 0; i < e.names.size(); ++i) {
                if (e.hashes[i] == 0)
                    continue;
                k.names.push_back(e.names[i]);
                k.hashes.push_back(e.hashes[i]);
            }
            if (!k.names.empty())
                kept.entries.push_back(std::move(k));
        }
        const std::vector<uint8_t> bytes = EncodeShaderCache(kept);
        ShaderCacheImage again;
        const ShaderCacheStatus second = DecodeShaderCache(bytes.data(), bytes.size(), &again);
        if (kept.entries.empty() ? second != ShaderCacheStatus::Damaged : !SameImage(kept, again))
            std::abort();
    }

    fuzz::WriteFile(fuzz::DataFolder() + "/shaders_cache/fuzz.sc7", data, size);
    const bool loaded = manager->LoadShaderCache();
    if (manager->CacheEntryCount() > kShaderCacheMaxEntries)
        std::abort();
    if (loaded && status == ShaderCacheStatus::Ok && image.sourceHash == 0 && image.globalHash == 0 &&
        manager->CacheEntryCount() != image.entries.size())
        std::abort();
    // Lookups of every stored name find their entry (no device: creation is
    // refused and reported, never a crash).
    if (status == ShaderCacheStatus::Ok)
        for (const ShaderCacheEntry& e : image.entries)
            for (const std::string& name : e.names)
                manager->GetShader(name.c_str(), nullptr, 0, false);
    return 0;
}

} // namespace fuzz_shadercache
