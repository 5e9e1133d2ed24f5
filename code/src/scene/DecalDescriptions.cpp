// The decal kinds of "GameData\decals.dat" (see DecalDescriptions.h).
#include "scene/DecalDescriptions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/Lexan.h"
#include "core/Log.h"
#include "scene/Scene.h"
#include "render/Texture.h"

namespace kyv {

namespace {

// The long-name message names the decal system and a fixed line as its
// source, whatever file and line this code sits at.
constexpr const char* kNameMessageFile = "DecalsSystem";
constexpr int kNameMessageLine = 2476;

constexpr const char* kBlendWords[] = {"alpha", "modulate", "modulate2x", "add", "alien"};

// Passes over a sampler block, nested braces included, when no texture
// handle is left to read it into. A block that does not open with "{" is
// the error the sampler reader would give.
void SkipBlock(Lexan& lexan) {
    LexanToken token;
    if (!lexan.ReadToken(token) || !token.IsChar('{')) {
        lexan.Error("Expected '{' ");
        return;
    }
    uint32_t depth = 1;
    while (depth > 0 && lexan.ReadToken(token)) {
        if (token.IsChar('{'))
            ++depth;
        else if (token.IsChar('}'))
            --depth;
    }
}

bool SameLook(const DecalDescription& a, const DecalDescription& b) {
    // The third texture of a look is one the file cannot set: always none.
    return a.m_diffuse == b.m_diffuse && a.m_normal == b.m_normal && a.m_blend == b.m_blend &&
           a.m_material == b.m_material;
}

bool NameLess(const DecalDescriptions::NameEntry& a, const DecalDescriptions::NameEntry& b) {
    return std::strcmp(a.m_name, b.m_name) < 0; // compares unsigned bytes
}

} // namespace

rend::Texture*& DecalDescriptions::Slot(DecalDescription& description, TextureKind kind) {
    return kind == TextureKind::Diffuse ? description.m_diffuse : description.m_normal;
}

bool DecalDescriptions::LoadDescriptions(const char* path) {
    Shutdown();
    if (path == nullptr) return false;
    Lexan lexan;
    // Path names: the texture names of the sampler blocks read as one token.
    if (!lexan.LoadFile(path, LEXAN_PATH_NAMES)) return false;
    m_descriptions.reserve(64);
    m_names.reserve(64);

    LexanToken token;
    while (lexan.ReadToken(token)) {
        // The name is copied before the next read: a token from a macro
        // expansion lives only until then.
        NameEntry entry;
        const size_t length = token.Length();
        if (length > kDecalNameChars) {
            const std::string whole(token.m_begin, length);
            LogPrint(kNameMessageFile, kNameMessageLine, LOG_ERROR,
                     "Description name '%s' of decal too long. Accept only %d symbols", whole.c_str(),
                     int(kDecalNameChars));
        }
        if (length > 0) std::memcpy(entry.m_name, token.m_begin, std::min<size_t>(length, kDecalNameChars));

        LexanToken brace;
        if (!lexan.ReadToken(brace) || !brace.IsChar('{')) {
            lexan.Error("Expected '{' ");
            break;
        }
        if (m_descriptions.size() >= kDecalMaxDescriptions) {
            KYV_LOG_ERROR("DecalsSystem: '%s' holds more than %u decal kinds; '%s' and the rest are not read",
                          path, kDecalMaxDescriptions, entry.m_name);
            break;
        }
        m_descriptions.emplace_back();
        m_names.push_back(entry);
        ReadKeys(lexan, m_descriptions.size() - 1);
    }

    Finish();
    lexan.Clear();
    return true;
}

void DecalDescriptions::ReadKeys(Lexan& lexan, size_t index) {
    LexanToken key;
    while (lexan.ReadToken(key)) {
        if (key.IsChar('}')) return;
        DecalDescription& d = m_descriptions[index];
        if (key.Equals("diffuse")) {
            ReadTexture(lexan, index, TextureKind::Diffuse);
        } else if (key.Equals("normal")) {
            ReadTexture(lexan, index, TextureKind::Normal);
        } else if (key.Equals("uv")) {
            // All four or none: a list cut short ends the reading with the
            // rectangle the kind had.
            float uv[4] = {};
            if (!lexan.ReadFloatArray(4, uv)) {
                if (!lexan.IsFailed())
                    lexan.Error("DecalsSystem: 'uv' of decal '%s' needs ( u v su sv )",
                                m_names[index].m_name);
                return;
            }
            if (!std::isfinite(uv[0]) || !std::isfinite(uv[1]) || !std::isfinite(uv[2]) ||
                !std::isfinite(uv[3])) {
                lexan.RecoverableError("DecalsSystem: 'uv' of decal '%s' is not finite; kept",
                                       m_names[index].m_name);
                continue;
            }
            d.m_uOffset = uv[0];
            d.m_vOffset = uv[1];
            d.m_uScale = uv[2];
            d.m_vScale = uv[3];
        } else if (key.Equals("blend")) {
            LexanToken word;
            if (!lexan.ReadToken(word)) return;
            bool known = false;
            for (uint32_t i = 0; i < sizeof kBlendWords / sizeof kBlendWords[0] && !known; ++i) {
                if (!word.Equals(kBlendWords[i])) continue;
                d.m_blend = DecalBlendMode(i);
                known = true;
            }
            if (!known) {
                lexan.Error("Unknown blend mode '%s' ", word.ToString().c_str());
                return;
            }
        } else if (key.Equals("material")) {
            LexanToken word;
            if (!lexan.ReadToken(word)) return;
            if (word.Equals("parallax")) {
                d.m_material = DecalMaterialType::Parallax;
            } else if (word.Equals("flat")) {
                d.m_material = DecalMaterialType::Flat;
            } else {
                lexan.Error("Unknown material type '%s' ", word.ToString().c_str());
                return;
            }
        } else if (key.Equals("default_size")) {
            float size = 0.0f;
            if (!lexan.ReadFloat(size)) {
                if (!lexan.IsFailed())
                    lexan.Error("DecalsSystem: 'default_size' of decal '%s' needs a number",
                                m_names[index].m_name);
                return;
            }
            if (!std::isfinite(size)) {
                lexan.RecoverableError("DecalsSystem: 'default_size' of decal '%s' is not finite; kept",
                                       m_names[index].m_name);
                continue;
            }
            d.m_defaultSize = size;
        } else if (key.Equals("violence")) {
            d.m_violence = 1;
        }
        // Any other word is passed over on its own.
    }
}

void DecalDescriptions::ReadTexture(Lexan& lexan, size_t index, TextureKind kind) {
    const char* word = kind == TextureKind::Diffuse ? "diffuse" : "normal";
    const char* name = m_names[index].m_name;
    // The new key replaces the kind's texture whatever comes of it.
    rend::AssignTexture(Slot(m_descriptions[index], kind), nullptr);

    rend::Texture* fresh = nullptr;
    rend::AssignTexture(fresh, rend::CreateEmptyTexture());
    if (fresh == nullptr) {
        KYV_LOG_ERROR("DecalsSystem: no texture handle left for the %s texture of decal '%s'", word, name);
        SkipBlock(lexan);
        return;
    }
    if (!rend::Texture::ParseSamplerDesc(fresh, lexan)) {
        rend::ReleaseTexture(fresh);
        return;
    }
    // Texture names come from the file: nothing above the data root is read.
    if (fresh->map != nullptr) {
        if (const char* why = Scene::WhyNotDataRelative(fresh->map->name.c_str())) {
            KYV_LOG_ERROR("DecalsSystem: %s texture '%s' of decal '%s' refused: %s", word,
                          fresh->map->name.c_str(), name, why);
            rend::ReleaseTexture(fresh);
            return;
        }
    }
    // The first earlier kind showing the same device texture lends its
    // handle, so its sampler settings win.
    rend::Texture* held = fresh;
    if (fresh->map != nullptr) {
        for (size_t i = 0; i < index; ++i) {
            rend::Texture* other = Slot(m_descriptions[i], kind);
            if (other != nullptr && other->map == fresh->map) {
                held = other;
                break;
            }
        }
    }
    rend::Texture*& slot = Slot(m_descriptions[index], kind);
    rend::AssignTexture(slot, held);
    rend::ReleaseTexture(fresh);
    rend::Texture::LoadTexMap(slot);
}

void DecalDescriptions::Finish() {
    // Entries and records were appended in step: the records no longer move.
    for (size_t i = 0; i < m_names.size(); ++i) m_names[i].m_description = &m_descriptions[i];

    // Equal looks share one index: the one of their first kind in the file.
    std::vector<size_t> firstOfLook;
    std::vector<bool> refused(m_descriptions.size(), false);
    for (size_t i = 0; i < m_descriptions.size(); ++i) {
        DecalDescription& d = m_descriptions[i];
        size_t look = 0;
        while (look < firstOfLook.size() && !SameLook(m_descriptions[firstOfLook[look]], d)) ++look;
        if (look == firstOfLook.size()) {
            // A byte index past 255 would wrap onto another look's decal list
            // and draw this kind with that look's textures.
            if (firstOfLook.size() >= kDecalMaxLooks) {
                KYV_LOG_ERROR(
                    "DecalsSystem: decal '%s' needs a look (textures, blend, material) past the %u that fit; "
                    "it is not used",
                    m_names[i].m_name, kDecalMaxLooks);
                refused[i] = true;
                continue;
            }
            firstOfLook.push_back(i);
        }
        d.m_materialIndex = uint8_t(look);
    }
    m_lookCount = uint32_t(firstOfLook.size());

    size_t kept = 0;
    for (size_t i = 0; i < m_names.size(); ++i)
        if (!refused[i]) m_names[kept++] = m_names[i];
    m_names.resize(kept);
    std::stable_sort(m_names.begin(), m_names.end(), NameLess);
}

const DecalDescription* DecalDescriptions::FindDescription(const char* name) const {
    if (name == nullptr || m_names.empty()) return nullptr;
    NameEntry key;
    const size_t length = ::strnlen(name, sizeof key.m_name);
    // A name longer than any entry's cannot equal one.
    if (length > kDecalNameChars) return nullptr;
    std::memcpy(key.m_name, name, length);
    const auto it = std::lower_bound(m_names.begin(), m_names.end(), key, NameLess);
    if (it == m_names.end() || std::strcmp(it->m_name, name) != 0) return nullptr;
    return it->m_description;
}

void DecalDescriptions::Shutdown() {
    for (DecalDescription& d : m_descriptions) {
        rend::AssignTexture(d.m_diffuse, nullptr);
        rend::AssignTexture(d.m_normal, nullptr);
    }
    m_descriptions.clear();
    m_descriptions.shrink_to_fit();
    m_names.clear();
    m_names.shrink_to_fit();
    m_lookCount = 0;
}

} // namespace kyv
