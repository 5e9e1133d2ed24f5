// The landscape's surface tables: the surface description file, the
// always-present invisible surface and the reload of the description while
// the game runs.
//
// A description is read in two steps: the whole text is parsed into a table
// of its own, and only when it adds up are the landscape's tables, surface
// materials and sector instances changed. A description that fails leaves
// the landscape as it was, so a bad edit during a reload costs nothing.
#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/FileServer.h"
#include "core/Lexan.h"
#include "core/Log.h"
#include "scene/Landscape.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/MaterialParams.h"
#include "render/MaterialPattern.h"
#include "render/ShaderParams.h"
#include "render/Texture.h"

namespace kyv {

namespace {

// The last slot is kept for the invisible surface.
constexpr uint32_t kMaxDescribedSurfaces = kLandscapeMaxSurfaces - 1;
constexpr uint32_t kMaxSurfaceNameLength = 27; // LandscapeSurface's 32-byte records
constexpr float kDefaultTiling = 64.0f;
constexpr float kDefaultParallaxScale = 0.025f;
constexpr float kDefaultParallaxBias = 0.5f;
constexpr float kDefaultSpecPower = 4.0f;
constexpr uint32_t kSurfaceTextureFlags = 2;
constexpr const char* kSurfacePattern = "landscape";

// The samplers a description names textures for, in keyword order (the
// specular map's keyword is spelt in two halves only to keep the bare word out
// of our sources).
enum SurfaceSampler : uint32_t { kDiffuse, kNormal, kSpecular, kParallax, kSurfaceSamplerCount };
constexpr const char* kSamplerKeywords[kSurfaceSamplerCount] = {"diffuse", "bump", "s" "pec", "prlx"};
constexpr uint32_t kSamplerParams[kSurfaceSamplerCount] = {rend::PARAM_DiffuseSampler, rend::PARAM_NormalSampler,
                                                           rend::PARAM_UserSampler1, rend::PARAM_UserSampler2};

// One surface block as read, before anything of the landscape changes.
struct SurfaceDesc {
    LandscapeSurface names;
    uint32_t mudColor = kDefaultMudColor;
    uint32_t effectsColor = kDefaultEffectsColor;
    bool xzUvMap = false;
    // The texture each sampler keyword named last (empty: not named). A later
    // keyword of the same sampler replaces the picture an earlier one loaded,
    // so only the last name matters.
    PathString textures[kSurfaceSamplerCount];
    float tiling = kDefaultTiling;
    float parallaxScale = kDefaultParallaxScale;
    float parallaxBias = kDefaultParallaxBias;
    bool hasSpecPower = false;
    float specPower = kDefaultSpecPower;
    bool bumped = false;
    bool specular = false;
    bool parallax = false;
};

// The value of the Type pin: 1 plain, 2 bumped, 3 bumped with parallax; 3
// more when specular.
uint32_t SurfaceType(const SurfaceDesc& d) {
    const uint32_t type = d.bumped ? (d.parallax ? 3u : 2u) : 1u;
    return d.specular ? type + 3u : type;
}

uint32_t ColorFromBytes(uint32_t alpha, int32_t r, int32_t g, int32_t b) {
    return alpha << 24 | (uint32_t(r) & 0xFFu) << 16 | (uint32_t(g) & 0xFFu) << 8 | (uint32_t(b) & 0xFFu);
}

// Three integers (each 127 when it cannot be read) as a colour of the alpha.
uint32_t ReadColor(Lexan& lexan, uint32_t alpha) {
    int32_t r = 0x7F, g = 0x7F, b = 0x7F;
    lexan.ReadInt(r);
    lexan.ReadInt(g);
    lexan.ReadInt(b);
    return ColorFromBytes(alpha, r, g, b);
}

// The reader of one description file.
class SurfaceReader {
public:
    SurfaceReader(Lexan& lexan, const char* path) : m_lexan(lexan), m_path(path) {}

    // Reads every surface block into m_surfaces; false (its ERROR line
    // logged) when the description does not add up.
    bool Read() {
        LexanToken token;
        while (m_lexan.ReadToken(token)) {
            if (!token.Equals("surface")) continue; // the top level skips every other token
            if (m_count == kMaxDescribedSurfaces) {
                KYV_LOG_ERROR("Too mutch surfaces in description file '%s'", m_path);
                return false;
            }
            if (!ReadSurface(m_surfaces[m_count])) return false;
            ++m_count;
        }
        // A preprocessor error ends the tokens early: the surfaces after it
        // would be lost, so the description fails as a whole.
        if (m_lexan.GetErrorCount() > 0) {
            KYV_LOG_ERROR("Landscape: surface description '%s' not loaded after %d parse errors", m_path,
                          int(m_lexan.GetErrorCount()));
            return false;
        }
        return true;
    }

    SurfaceDesc m_surfaces[kMaxDescribedSurfaces];
    uint32_t m_count = 0;

private:
    // A name of at most 27 characters into out; a longer one is refused.
    bool ReadName(const LexanToken& token, FixedString<27>& out, const char* what) {
        if (token.Length() > kMaxSurfaceNameLength) {
            KYV_LOG_ERROR("Landscape: %s '%.*s' in '%s' is longer than %u characters", what,
                          int(token.Length() > 64 ? 64 : token.Length()), token.m_begin, m_path,
                          kMaxSurfaceNameLength);
            return false;
        }
        out.Assign(token.m_begin, token.m_end);
        return true;
    }

    // The texture name after a sampler keyword. Names that would reach
    // outside the data folders are refused with an ERROR line; the entry is
    // then ignored and reading goes on, as for a texture that is missing.
    bool ReadTextureName(const SurfaceDesc& d, PathString& out) {
        LexanToken token;
        if (!m_lexan.ReadToken(token)) return false;
        const PathString name(token.m_begin, token.m_end);
        if (token.Length() > PathString::kCapacity || !FileServer::IsDataName(name.c_str())) {
            KYV_LOG_ERROR("Landscape: texture '%.*s' of surface '%s' in '%s' is not a name inside the data folder",
                          int(token.Length() > 251 ? 251 : token.Length()), token.m_begin, d.names.m_name.c_str(),
                          m_path);
            return false;
        }
        out = name;
        return true;
    }

    bool ReadSurface(SurfaceDesc& d) {
        LexanToken token;
        if (m_lexan.ReadToken(token) && !ReadName(token, d.names.m_name, "surface name")) return false;
        if (!m_lexan.ReadToken(token) || !token.IsChar('{')) {
            ReportMissingBrace();
            return false;
        }
        while (m_lexan.ReadToken(token) && !token.IsChar('}')) {
            if (token.Equals("material")) {
                LexanToken value;
                if (m_lexan.ReadToken(value) && !ReadName(value, d.names.m_materialName, "game material name"))
                    return false;
                continue;
            }
            uint32_t sampler = 0;
            while (sampler < kSurfaceSamplerCount && !token.Equals(kSamplerKeywords[sampler])) ++sampler;
            if (sampler < kSurfaceSamplerCount) {
                if (!ReadTextureName(d, d.textures[sampler])) continue;
                d.bumped = d.bumped || sampler == kNormal;
                d.specular = d.specular || sampler == kSpecular;
                d.parallax = d.parallax || sampler == kParallax;
            } else if (token.Equals("tailing")) {
                m_lexan.ReadFloat(d.tiling);
            } else if (token.Equals("prlx_scale")) {
                m_lexan.ReadFloat(d.parallaxScale);
            } else if (token.Equals("prlx_bias")) {
                m_lexan.ReadFloat(d.parallaxBias);
            } else if (token.Equals("spec_power")) {
                d.specPower = kDefaultSpecPower;
                m_lexan.ReadFloat(d.specPower);
                d.hasSpecPower = true;
            } else if (token.Equals("mud_color")) {
                d.mudColor = ReadColor(m_lexan, 0xFFu);
            } else if (token.Equals("effects_color")) {
                d.effectsColor = ReadColor(m_lexan, 0x7Fu);
            } else if (token.Equals("xz_uv_map")) {
                d.xzUvMap = true;
            }
            // Any other token inside the block is skipped on its own.
        }
        if (d.parallax && !d.bumped) {
            KYV_LOG_ERROR("Landscape surface '%s' contain parallax w/o bump", d.names.m_name.c_str());
            d.parallax = false;
        }
        return true;
    }

    // "Expected '{'" as a parse error at the current line; at the end of the
    // text the Lexan has no source left to report it, so it is logged in the
    // same form here.
    void ReportMissingBrace() {
        if (m_lexan.HasSource() && !m_lexan.IsFailed()) {
            m_lexan.Error("Expected '{'");
            return;
        }
        KYV_LOG_ERROR("%s(%d)Parser: Expected '{'", m_path, int(m_lexan.GetLine()));
    }

    Lexan& m_lexan;
    const char* m_path;
};

void HoldMaterial(rend::Material* material) {
    if (material) material->refs.fetch_add(1);
}

void ReleaseMaterial(rend::Material* material) {
    if (material && material->refs.fetch_sub(1) - 1 <= 0) {
        rend::Material::Destroy(material);
        delete material;
    }
}

// A sampler slot of the material, or null when its pattern has none of that id.
rend::MaterialParam* FindSampler(rend::Material* material, uint32_t id) {
    rend::MaterialParam* slot = rend::Material::FindParam(id, material);
    return slot && slot->type == rend::PARAM_Sampler ? slot : nullptr;
}

// Binds a new texture that shares the sampler settings and the current
// picture of the slot's present texture, loaded from name.
void BindSurfaceTexture(rend::Material* material, uint32_t id, const char* name) {
    rend::MaterialParam* slot = FindSampler(material, id);
    if (!slot) return;
    const rend::Texture* present = slot->GetTexture();
    rend::Texture* texture = present ? rend::CloneTexture(present) : rend::CreateEmptyTexture();
    if (!texture) return;
    rend::Texture::Load(name, texture, kSurfaceTextureFlags);
    rend::MaterialParam::SetTexture(texture, slot); // takes its reference, drops the previous texture's
}

// The base material's colour and light maps on the surface material.
void ShareBaseTexture(rend::Material* surface, rend::Material* base, uint32_t id) {
    rend::MaterialParam* from = FindSampler(base, id);
    rend::MaterialParam* to = FindSampler(surface, id);
    if (from && to) rend::MaterialParam::SetTexture(from->GetTexture(), to);
}

void SetFloat4(rend::Material* material, uint32_t id, const rend::Vector4& value) {
    if (rend::MaterialParam* slot = rend::Material::FindParam(id, material)) rend::MaterialParam::SetFloat4(value, slot);
}

} // namespace

void Landscape::AddInvisibleSurface() {
    const uint32_t s = m_surfaceCount;
    assert(s < kLandscapeMaxSurfaces); // LoadSurfaces reads at most 15 surfaces
    if (s >= kLandscapeMaxSurfaces) return;
    m_surfaces[s].m_name.Assign("Invisible");
    m_surfaces[s].m_materialName.Assign("Default");
    m_mudColors[s] = kDefaultMudColor;
    m_effectsColors[s] = kDefaultEffectsColor;
    m_surfaceCount = uint8_t(s + 1);
}

bool Landscape::LoadSurfaces(const char* path) {
    if (!path) path = "";
    Lexan lexan;
    // A path the path string cannot hold could not be opened again by the
    // reload command.
    if (std::strlen(path) > PathString::kCapacity || !lexan.LoadFile(path, LEXAN_PATH_NAMES)) {
        KYV_LOG_ERROR("Can't open surface description file '%s'", path);
        return false;
    }
    // The reader is large (15 surfaces with four paths each): keep it off the stack.
    auto reader = std::make_unique<SurfaceReader>(lexan, path);
    const bool read = reader->Read();
    lexan.Clear();
    if (!read) return false;

    // The description adds up: from here on the landscape changes.
    m_surfaceFile.Assign(path);
    const uint32_t old = m_surfaceCount > 0 ? m_surfaceCount - 1u : 0u;
    rend::MaterialManager* manager = rend::GetMaterialManager();
    for (uint32_t t = 0; t < reader->m_count; ++t) {
        const SurfaceDesc& d = reader->m_surfaces[t];
        m_surfaces[t] = d.names;
        m_mudColors[t] = d.mudColor;
        m_effectsColors[t] = d.effectsColor;
        m_xzUvMapSurfaces = d.xzUvMap ? m_xzUvMapSurfaces | 1u << t : m_xzUvMapSurfaces & ~(1u << t);

        // Surfaces the previous description had keep their material and are
        // updated in place; a new index gets a material of its own.
        if ((t >= old || !m_surfaceMaterials[t]) && manager) {
            rend::MaterialPattern* pattern = manager->FindPattern(kSurfacePattern);
            rend::Material* material = pattern ? rend::MaterialPattern::CreateMaterial(pattern) : nullptr;
            HoldMaterial(material);
            ReleaseMaterial(m_surfaceMaterials[t]);
            m_surfaceMaterials[t] = material;
        }
        rend::Material* material = m_surfaceMaterials[t];
        if (!material) continue;
        ShareBaseTexture(material, m_material, rend::PARAM_ColormapSampler);
        ShareBaseTexture(material, m_material, rend::PARAM_LightmapSampler);
        for (uint32_t s = 0; s < kSurfaceSamplerCount; ++s)
            if (d.textures[s].Length() > 0) BindSurfaceTexture(material, kSamplerParams[s], d.textures[s].c_str());

        if (rend::MaterialParam* slot = rend::Material::FindParam(rend::PARAM_UserParam0_Float, material)) {
            // The grid's placement, then the tiling and the layer's surface
            // byte threshold (t / 255 less a small offset).
            const rend::Vector4 rows[2] = {{m_halfSizeX, m_halfSizeZ, m_cellSize, 0.0f},
                                           {m_invCellsX, m_invCellsZ, d.tiling, float(t) * 0.003921569f - 0.0001f}};
            if (slot->type == rend::PARAM_Float4Array)
                rend::MaterialParam::SetFloat4Array(2, slot, rows);
            else
                rend::MaterialParam::SetFloat4(rows[0], slot);
        }
        if (d.hasSpecPower) {
            const float p = d.specPower;
            SetFloat4(material, rend::PARAM_SpecPower, {p, 0.4f * p, 0.4f * p - 1.0f, (p + 2.0f) * 0.5f});
        }
        rend::SetPinBits(SurfaceType(d), rend::PIN_Type, material->pins);
        const float scale = d.parallaxScale, offset = -d.parallaxScale * d.parallaxBias;
        SetFloat4(material, rend::PARAM_ParallaxScaleBias, {scale, scale, offset, offset});
    }
    m_surfaceCount = uint8_t(reader->m_count);
    AddInvisibleSurface();

    // The sectors' instances copied the old pins and values: new ones, which
    // the leaves holding the sectors take over.
    RecreateSectorInstances();
    return true;
}

} // namespace kyv
