// Fuzz target: the decal kinds file. Each input is read as the text of
// "GameData\decals.dat" (and of every file it includes) into a fresh table,
// on the recording render device over a data folder holding the default
// texture and the demo decal textures. Every record must hold values of its
// tables with finite uv, the name index must be sorted with names of at
// most 31 characters, each name must find the first record of that name,
// equal looks must share a material index and unequal ones not, and
// Shutdown must give back every texture handle.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Kernel.h"
#include "scene/DecalDescriptions.h"
#include "platform/gfx/GfxDevice.h"
#include "render/RenderDevice.h"
#include "render/Texture.h"
#include "tools/levelgen/LevelGen.h"
#include "tools/texgen/TexGenDecals.h"

namespace fuzz_decaldesc {

using namespace kyv;

// Looks are compared pairwise only in tables up to this size.
constexpr size_t kMaxPairwise = 512;

void StartDevice() {
    CloseCvarRegistration();
    CreateKernel();
    rend::SetDeviceKind(gfx::DeviceKind::Recording);
    if (!rend::Init() || !rend::CreateDevice(64, 64, false)) std::abort();
}

void PutTextures() {
    const std::vector<uint8_t> checker = levelgen::EncodeCheckerTexture(4, 0xFFFF00FFu, 0xFF000000u);
    fuzz::PutDataFile("textures/misc/no_texture.tga", std::string(checker.begin(), checker.end()));
    for (const texgen::DecalTexture& t : texgen::kDecalTextures) {
        const std::vector<uint8_t> bytes =
            levelgen::EncodeArgbTexture(t.width, t.height, texgen::DecalPixels(t));
        fuzz::PutDataFile((std::string("textures/decals/") + t.name + ".tga").c_str(),
                          std::string(bytes.begin(), bytes.end()));
    }
    GetFileServer()->Rescan();
}

bool SameLook(const DecalDescription& a, const DecalDescription& b) {
    return a.m_diffuse == b.m_diffuse && a.m_normal == b.m_normal && a.m_blend == b.m_blend &&
           a.m_material == b.m_material;
}

void Check(const DecalDescriptions& table) {
    const size_t count = table.GetCount();
    if (count > kDecalMaxDescriptions || table.GetNameCount() > count) std::abort();
    if (table.GetLookCount() > kDecalMaxLooks) std::abort();
    const DecalDescription* first = count > 0 ? &table.GetDescription(0) : nullptr;
    for (size_t i = 0; i < count; ++i) {
        const DecalDescription& d = table.GetDescription(i);
        if (uint32_t(d.m_blend) > uint32_t(DecalBlendMode::Alien)) std::abort();
        if (uint32_t(d.m_material) > uint32_t(DecalMaterialType::Parallax)) std::abort();
        if (d.m_violence > 1) std::abort();
        if (!std::isfinite(d.m_uOffset) || !std::isfinite(d.m_vOffset) || !std::isfinite(d.m_uScale) ||
            !std::isfinite(d.m_vScale) || !std::isfinite(d.m_defaultSize))
            std::abort();
        for (const rend::Texture* t : {d.m_diffuse, d.m_normal})
            if (t != nullptr && t->refs.load() < 1) std::abort();
    }
    for (size_t i = 0; i < table.GetNameCount(); ++i) {
        const DecalDescriptions::NameEntry& e = table.GetNameEntry(i);
        if (::strnlen(e.m_name, sizeof e.m_name) > kDecalNameChars) std::abort();
        if (e.m_description == nullptr || e.m_description < first || e.m_description >= first + count)
            std::abort();
        if (e.m_description->m_materialIndex >= table.GetLookCount()) std::abort();
        if (i > 0) {
            const DecalDescriptions::NameEntry& before = table.GetNameEntry(i - 1);
            const int order = std::strcmp(before.m_name, e.m_name);
            if (order > 0 || (order == 0 && before.m_description >= e.m_description)) std::abort();
        }
        const DecalDescription* found = table.FindDescription(e.m_name);
        if (found == nullptr || found > e.m_description) std::abort();
    }
    if (count > kMaxPairwise) return;
    for (size_t i = 0; i < table.GetNameCount(); ++i)
        for (size_t j = 0; j < i; ++j) {
            const DecalDescription& a = *table.GetNameEntry(i).m_description;
            const DecalDescription& b = *table.GetNameEntry(j).m_description;
            if (SameLook(a, b) != (a.m_materialIndex == b.m_materialIndex)) std::abort();
        }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzz::StartFileServer(), StartDevice(), PutTextures(), true);
    (void)ready;
    fuzz::ServeIncludesFrom(data, size);
    rend::FlushTextureReleases();
    const uint32_t textures = rend::GetTextureCount();
    {
        DecalDescriptions table;
        if (!table.LoadDescriptions()) std::abort(); // every name reads as the input
        Check(table);
        table.Shutdown();
        if (table.GetCount() != 0 || table.GetNameCount() != 0 || table.FindDescription("") != nullptr)
            std::abort();
    }
    rend::FlushTextureReleases();
    if (rend::GetTextureCount() != textures) std::abort();
    return 0;
}

} // namespace fuzz_decaldesc
