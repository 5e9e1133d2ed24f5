#pragma once
// The decal kinds: what each kind of decal shows (a diffuse and a normal
// texture, a rectangle of them), how it blends with the surface under it,
// its material type and whether it counts as violent content.
//
// All kinds are read once, at start-up, from the Lexan text
// "GameData\decals.dat": a run of blocks `name { keys }`, keys diffuse and
// normal (sampler blocks as the render system reads them), uv (u, v offset,
// u, v scale), blend (alpha, modulate, modulate2x, add, alien), material
// (flat, parallax), default_size and violence; other words in key position
// are passed over. The first error of the text ends the reading; the kinds
// read so far stay. Textures naming the same device texture are shared: a
// later kind takes the earlier kind's handle (and sampler settings).
//
// The decal system owns one table (DecalsSystem::Init loads it,
// DecalsSystem::Shutdown releases it; level loads and clears leave it
// alone). The rest of the decal code names a kind by its name through
// FindDescription and keeps the record it gets: records do not move once
// the read is over.
//
// Limits: 65,535 kinds (the rest of the file is not read), names of 31
// characters (longer ones are cut, with an ERROR line), 256 distinct looks
// (a kind that would need another is not found by name, with an ERROR line).
// Texture names must stay below the data root.
//
// Main thread only.
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kyv {

class Lexan;
namespace rend {
struct Texture;
}

constexpr const char* kDecalDescriptionFile = "GameData\\decals.dat";
constexpr uint32_t kDecalNameChars = 31;          // characters of a name; the entry holds 32 bytes
constexpr uint32_t kDecalMaxDescriptions = 65535; // the table's count is 16 bits
constexpr uint32_t kDecalMaxLooks = 256;          // material indexes are bytes

// The word after `blend`; the value is what the decal lists and shaders read.
enum class DecalBlendMode : uint32_t { Alpha = 0, Modulate = 1, Modulate2x = 2, Add = 3, Alien = 4 };
// The word after `material`.
enum class DecalMaterialType : uint32_t { Flat = 0, Parallax = 1 };

// One decal kind. The textures are counted references the record holds (one
// count each); two kinds may hold the same handle.
struct DecalDescription {
    float m_uOffset = 0.0f;
    float m_vOffset = 0.0f;
    float m_uScale = 1.0f;
    float m_vScale = 1.0f;
    rend::Texture* m_diffuse = nullptr;
    rend::Texture* m_normal = nullptr;
    DecalBlendMode m_blend = DecalBlendMode::Alpha;
    DecalMaterialType m_material = DecalMaterialType::Flat;
    float m_defaultSize = 0.0f; // kept from the file; the decal code does not read it
    uint8_t m_violence = 0;     // 1: not placed while violence is turned down
    // Kinds with equal textures, blend and material share one index (and so
    // one decal list); numbered from 0 in file order of their first kind.
    uint8_t m_materialIndex = 0;
};

class DecalDescriptions {
public:
    // One name entry: the name (31 characters at most, zero-terminated) and
    // its record.
    struct NameEntry {
        char m_name[kDecalNameChars + 1] = {};
        const DecalDescription* m_description = nullptr;
    };

    DecalDescriptions() = default;
    // Does not release the textures: the render system may be gone by then.
    // The owner calls Shutdown before the render system shuts down.
    ~DecalDescriptions() = default;
    DecalDescriptions(const DecalDescriptions&) = delete;
    DecalDescriptions& operator=(const DecalDescriptions&) = delete;

    // Reads the kinds of path (the decal file by default) through Lexan,
    // after dropping any kinds read before. False, with no kinds and no
    // message, when the file cannot be loaded; true otherwise, even when the
    // reading stopped at an error (the kinds before it stay, the one being
    // read with the keys it had). Messages, each at ERROR:
    // - "Description name '%s' of decal too long. Accept only %d symbols"
    //   (source DecalsSystem, line 2476): the name is cut to 31 characters
    //   and its block read;
    // - through Lexan::Error, ending the reading: "Expected '{' ", "Unknown
    //   blend mode '%s' ", "Unknown material type '%s' ", a sampler block's
    //   own errors (the kind keeps no texture of that key), a uv list or
    //   default_size that is not numbers;
    // - through Lexan::RecoverableError: a uv or size that is not finite
    //   (the old value stays);
    // - "DecalsSystem: ..." lines, reading goes on: a texture name outside
    //   the data root or no texture handle left (no texture of that key), a
    //   look past kDecalMaxLooks; reading stops past kDecalMaxDescriptions.
    bool LoadDescriptions(const char* path = kDecalDescriptionFile);

    // The kind named name, byte for byte (the first of the file when several
    // share the name); null for null, for an unknown name (a prefix of a
    // name included) and before a load. The record stays valid until
    // Shutdown.
    const DecalDescription* FindDescription(const char* name) const;

    // Drops every texture count and empties the table and the index.
    void Shutdown();

    // Records in file order, and the name index sorted by name (unsigned
    // bytes; equal names in file order). Kinds refused for want of a look
    // are in the table but not in the index.
    size_t GetCount() const { return m_descriptions.size(); }
    const DecalDescription& GetDescription(size_t index) const {
        assert(index < m_descriptions.size()); // callers stay below GetCount
        return m_descriptions[index];
    }
    size_t GetNameCount() const { return m_names.size(); }
    const NameEntry& GetNameEntry(size_t index) const {
        assert(index < m_names.size()); // callers stay below GetNameCount
        return m_names[index];
    }
    // Distinct looks, the number of material indexes given out.
    uint32_t GetLookCount() const { return m_lookCount; }

private:
    enum class TextureKind { Diffuse, Normal };

    // One block's keys until "}" or the end of the text.
    void ReadKeys(Lexan& lexan, size_t index);
    // A `diffuse` or `normal` sampler block for record index.
    void ReadTexture(Lexan& lexan, size_t index, TextureKind kind);
    // Reference fill, material indexes, refused looks, the sort.
    void Finish();
    static rend::Texture*& Slot(DecalDescription& description, TextureKind kind);

    std::vector<DecalDescription> m_descriptions;
    std::vector<NameEntry> m_names;
    uint32_t m_lookCount = 0;
};

} // namespace kyv
