// Fuzz target: whole .fnt font files through FontManager::LoadFontsFromFile
// (Font blocks, descriptions, heights, texture lists and Symbols). The input
// is the text of the file "fonts\fuzz.fnt" (and of every file it includes);
// the data folder holds an 8 x 8 TGA page, fonts/page.tga, so blocks that
// name it load real atlases on the recording device. An odd-sized input loads
// every code page. Every atlas that loads must be valid and serve handle
// requests, derived heights and a layout over every byte; deleting the
// manager must give back every texture it took.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Kernel.h"
#include "text/FontInternal.h"
#include "text/FontManager.h"
#include "platform/gfx/GfxDevice.h"
#include "render/RenderDevice.h"
#include "render/Texture.h"

namespace fuzz_fontfile {

using namespace kyv;

std::string TgaPage() {
    std::string bytes(18, '\0');
    bytes[2] = 2;  // true colour, uncompressed
    bytes[12] = 8; // width
    bytes[14] = 8; // height
    bytes[16] = 32;
    bytes[17] = 0x28; // 8 alpha bits, top-left origin
    bytes.append(8 * 8 * 4, char(0xFF));
    return bytes;
}

void StartDevice() {
    CloseCvarRegistration();
    CreateKernel();
    if (!fuzz::PutDataFile("fonts/page.tga", TgaPage())) std::abort();
    GetFileServer()->Rescan();
    rend::SetDeviceKind(gfx::DeviceKind::Recording);
    if (!rend::Init() || !rend::CreateDevice(64, 64, false)) std::abort();
}

void CheckAtlas(const FontInternal& atlas) {
    if (!atlas.IsValid() || atlas.GetSymbolCount() != FontInternal::kSymbolCount) std::abort();
    if (atlas.GetPageCount() == 0 || atlas.GetPageCount() > FontInternal::kMaxPages) std::abort();
    if (!(atlas.GetHeight() > 0.0f)) std::abort();
    for (uint32_t i = 0; i < FontInternal::kSymbolCount; ++i) {
        const SymbolInfo& symbol = atlas.GetSymbol(i);
        if (symbol.page >= int32_t(atlas.GetPageCount())) {
            if (atlas.GetSymbolTexture(uint8_t(i)) != nullptr) std::abort();
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uint32_t baseTextures = (fuzz::StartFileServer(), StartDevice(), rend::GetTextureCount());
    if (size == 0) return 0;
    fuzz::ServeIncludesFrom(data, size);

    FontManager* manager = new FontManager();
    if (!manager) std::abort();
    const bool loadAll = (size & 1) != 0;
    manager->LoadFontsFromFile("fonts\\fuzz.fnt", loadAll);

    std::vector<FontInternal*> atlases;
    manager->GetFontAtlases(atlases);
    char everyByte[256];
    for (int i = 0; i < 255; ++i) everyByte[i] = char(i + 1);
    everyByte[255] = 0;
    for (FontInternal* atlas : atlases) {
        CheckAtlas(*atlas);
        const FontDesc desc = atlas->GetDesc();
        const float height = atlas->GetHeight();
        const int32_t handle = manager->ObtainFontHandle(desc, height, false);
        if (handle < 0 || manager->GetFontByHandle(handle) == nullptr) std::abort();
        // A derived height makes a secondary atlas over the same pages.
        const int32_t derived = manager->ObtainFontHandle(desc, height * 1.5f + 1.0f, false);
        TextRect bounds;
        for (int32_t h : {handle, derived}) {
            manager->MeasureText(bounds, everyByte, h, 0, 0, 300, 200, TEXT_WORD_WRAP, 0, 0, 1024, 768, 10,
                                 10, 10);
        }
    }
    if (manager->GetAtlasCount() > atlases.size() * 2) std::abort();
    kyvUnk::Destroy(manager);
    rend::FlushTextureReleases();
    if (rend::GetTextureCount() != baseTextures) std::abort();
    return 0;
}

} // namespace fuzz_fontfile
