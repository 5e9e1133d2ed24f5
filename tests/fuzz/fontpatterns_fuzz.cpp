// Fuzz target: font pattern (.ptr) texts through FontManager::LoadFontPatterns.
// The input is the text of "fonts\fuzz.ptr" (and of every file it includes).
// Every pattern that loads must be found under each of its names (names of
// at most 35 characters; an empty block loads as a pattern without names), keep every entry's 1024 x 768
// height non-zero and answer the lookups of every code page it lists; asking for a handle by each name must
// not harm (no faces are registered, so WINDOWS fonts fail and HOMEMADE ones find no source). The manager is
// deleted after each input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "core/Cvar.h"
#include "core/Kernel.h"
#include "text/FontManager.h"
#include "platform/gfx/GfxDevice.h"
#include "render/RenderDevice.h"

namespace fuzz_fontpatterns {

using namespace kyv;

void StartDevice() {
    CloseCvarRegistration();
    CreateKernel();
    rend::SetDeviceKind(gfx::DeviceKind::Recording);
    if (!rend::Init() || !rend::CreateDevice(64, 64, false)) std::abort();
}

void CheckPattern(const FontManager& manager, const FontManager::FontPattern& pattern) {
    for (const FontManager::Name& name : pattern.GetNameList()) {
        if (name.Length() > FontManager::kMaxNameLength) std::abort();
        if (manager.FindPattern(name.c_str()) != &pattern) std::abort();
    }
    for (const FontManager::FontPattern::Entry& entry : pattern.GetEntries()) {
        if (entry.height1024 == 0.0f) std::abort();
        for (int32_t codePage : entry.codePages) {
            if (codePage == -1) continue;
            const FontManager::FontPattern::Entry* found = pattern.FindEntry(codePage);
            if (found == nullptr) std::abort();
            float height = 0.0f;
            pattern.FindPredefinedFontHeightForResolution(1024.0f, 768.0f, height, codePage);
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzz::StartFileServer(), StartDevice(), true);
    (void)ready;
    if (size == 0) return 0;
    fuzz::ServeIncludesFrom(data, size);

    FontManager* manager = new FontManager();
    if (!manager) std::abort();
    manager->LoadFontPatterns("fonts\\fuzz.ptr");
    std::vector<FontManager::FontPattern*> patterns;
    manager->GetFontPatterns(patterns);
    for (const FontManager::FontPattern* pattern : patterns) {
        CheckPattern(*manager, *pattern);
        for (const FontManager::Name& name : pattern->GetNameList()) {
            manager->ObtainFontHandleForPattern(name.c_str(), -1.0f, true);
        }
    }
    kyvUnk::Destroy(manager);
    return 0;
}

} // namespace fuzz_fontpatterns
