#pragma once
// Material parameter slots, value tables and the render-state keywords of
// material patterns.
//
// A MaterialParam holds one value a material hands to a shader: a parameter
// id, a type, a storage class, and the value or a reference to it. Patterns
// hold one slot per described parameter (its default), materials one per
// perMaterial and perInstance parameter, instances one per perInstance
// parameter. A copied slot reads its source's value until it sets its own.
//
// Slots are made and changed on the main thread; the render task reads them
// and writes instance values through recorded commands.
#include <cstdint>
#include <string>
#include <vector>

#include "core/Math.h"
#include "render/ShaderParams.h"

namespace kyv {
class Lexan;
}

namespace kyv::rend {

struct Texture;

enum StorageClass : uint32_t {
    STORAGE_Global = 0,
    STORAGE_Pattern = 1, // a non-global parameter described without class
    STORAGE_PerMaterial = 2,
    STORAGE_PerInstance = 3,
};

// Value table flags.
constexpr uint32_t kTableSnap = 1;
constexpr uint32_t kTableClamp = 2;
// The largest table count; a larger one is refused with an ERROR line.
constexpr uint32_t kMaxTableCount = 4096;
// Rows of a float4xN description (N above it is a Lexan error).
constexpr uint32_t kMaxDeclaredRows = 256;
// Sampler blocks one samplers_array block keeps; later ones are dropped with
// an ERROR line.
constexpr uint32_t kMaxSamplerArrayBlocks = 10;
// Elements of a sampler array (SetTextures / SetTextureAt refuse more).
constexpr uint32_t kMaxSamplerArrayElements = 16;

struct ValueTable {
    std::vector<float> values; // count + 1 values, the last repeated at the end
    uint32_t count = 0;
    uint32_t flags = 0;
    std::string name;

    // Reads a table after the "table" keyword: name, "{", count, flags and
    // values, "}". False for a missing "{"; other errors are logged and what
    // was read is kept. Afterwards values holds count + 1 entries: a short
    // values block (or none) repeats its last number (0 without one) up to
    // the end, a count above kMaxTableCount is refused.
    static bool Parse(ValueTable* table, Lexan& lexan);
    // The value at x (0..1 spans the table; past it wraps, or stops at the
    // ends with kTableClamp). A table with a count of 0 or 1 samples as a
    // constant (its first value, 0 when it has none); a non-finite x samples
    // at 0.
    static float Sample(const ValueTable* table, float x);
};

struct MaterialParam {
    uint32_t id = PARAM_UNDEF;
    uint32_t type = PARAM_Bool;
    uint32_t storage = STORAGE_Global;

    MaterialParam() = default;
    ~MaterialParam();
    MaterialParam(const MaterialParam&) = delete;
    MaterialParam& operator=(const MaterialParam&) = delete;

    // Frees owned storage and releases textures; the reference becomes null
    // (id, type and class stay).
    static void Clear(MaterialParam* slot);
    // Clears the destination and makes it read the source's value: plain
    // values its value area, arrays the source slot itself (so the copy
    // stays valid when the source regrows), a sampler its texture (one more
    // reference), a table its table with the clock restarted at the render
    // time. Elements per block and declared rows are copied.
    static void Copy(MaterialParam* dest, const MaterialParam* source);
    // Plain values: stored in the slot's own area. A table slot becomes a
    // float (float4); array and sampler slots refuse with an ERROR line.
    static void SetFloat4(const Vector4& value, MaterialParam* slot);
    static void SetFloat(float value, MaterialParam* slot);
    // Make the slot a bool (int) slot holding the value.
    static void SetBool(bool value, MaterialParam* slot);
    static void SetInt(int32_t value, MaterialParam* slot);
    // rowCount rows copied into own storage (zero rows when rows is null).
    static void SetFloat4Array(uint32_t rowCount, MaterialParam* slot, const Vector4* rows);
    // Clears the slot and makes it a float4 array that reads rowCount rows
    // at rows in place: the caller owns them and keeps them alive while the
    // slot (or a copy of it) reads them.
    static void SetExternalRows(MaterialParam* slot, const Vector4* rows, uint32_t rowCount);
    // Each new texture gains a reference before the old ones are released.
    // More than kMaxSamplerArrayElements (or an index past it) is refused
    // with an ERROR line and changes nothing.
    static void SetTextures(MaterialParam* slot, Texture* const* textures, uint32_t count);
    static void SetTextureAt(MaterialParam* slot, Texture* texture, uint32_t index);
    static void SetTexture(Texture* texture, MaterialParam* slot);
    // Loads the texture maps of a sampler or sampler-array slot.
    static void LoadTextures(MaterialParam* slot);

    // Reading the current value (through the reference).
    bool HasValue() const { return m_ref != nullptr; }
    bool GetBool() const;
    int32_t GetInt() const;
    // A float, a float4's x, or a table's sample at the current render time.
    float GetFloat() const;
    Vector4 GetFloat4() const;
    uint32_t GetArrayCount() const;     // rows of a float4 array, elements of a sampler array
    const Vector4* GetRows() const;     // float4 array rows, or null
    uint32_t GetRowsPerBlock() const;   // elements per block of a float4 array
    void SetRowsPerBlock(uint32_t rows);
    uint32_t GetDeclaredRows() const;   // rows of a float4xN description
    Texture* GetTexture() const;        // sampler
    Texture* GetTextureAt(uint32_t index) const; // sampler array element, or null
    const ValueTable* GetTable() const; // table parameter
    float GetTableMultiplier() const { return m_table.multiplier; }
    float GetTableAddend() const { return m_table.addend; }
    float GetTableStart() const { return m_table.start; }

    // For the parsers: set the type and its empty value.
    void ResetTo(uint32_t newType);
    void SetDeclaredRows(uint32_t rows);
    void BindTable(const ValueTable* table, float multiplier, float addend, float start);

private:
    union Area {
        float v[4]; // first, so that Area{} clears all 16 bytes
        uint8_t b;
        int32_t i;
        float f;
    };
    struct Rows {
        Vector4* storage = nullptr; // own rows (heap)
        uint32_t count = 0;
        uint32_t capacity = 0;
        uint32_t perBlock = 0;
        uint32_t declared = 4;
        bool external = false; // storage belongs to the caller (SetExternalRows)
    };
    struct Textures {
        Texture* inlineElement = nullptr; // the storage while capacity is 1
        Texture** storage = nullptr;      // heap storage when capacity > 1
        uint32_t count = 0;
        uint32_t capacity = 1;
        Texture** Elements() { return capacity > 1 ? storage : &inlineElement; }
        Texture* const* Elements() const { return capacity > 1 ? storage : &inlineElement; }
    };
    struct Table {
        float multiplier = 1.0f;
        float addend = 0.0f;
        float start = 0.0f;
    };
    // The slot whose rows or texture elements an array slot reads (itself,
    // or the source it was copied from); null for other types.
    const MaterialParam* ArrayOwner() const;
    void ReleaseOwnValues();

    Area m_area{};
    Rows m_rows;
    Textures m_textures;
    Table m_table;
    // What the value is read from: bool, int, float and float4 a value area
    // (own or the source's); float4 and sampler arrays the slot that holds
    // the elements (own or the source's: a copy stays valid when its source
    // regrows); a sampler its Texture; a table parameter its ValueTable.
    const void* m_ref = nullptr;
    Texture* m_texture = nullptr; // a sampler's texture (one reference held)
    friend struct MaterialParams;
};

struct MaterialParams {
    // A pattern's "param" statement after the keyword: name, then an optional
    // "{ ... }" description. False when the description fails the pattern:
    // an unknown name (ERROR "Can't find common name ..."), an unknown word,
    // float4xN with N outside 1..kMaxDeclaredRows, a default that cannot be
    // read (Lexan errors), or a failed table binding.
    static bool ParseDesc(MaterialParam* slot, Lexan& lexan);
    // A material's value block "{ ... }" for one slot: "default", "sampler"
    // and "samplers_array" statements, other words skipped. False for a
    // missing "{", the end of the text, or a failed table binding; a value
    // that cannot be read is logged and skipped.
    static bool ParseValue(Lexan& lexan, MaterialParam* slot);
    // After "default": "table" and a binding, or a value of the slot's type.
    // A float4 array default always holds the declared rows: rows the list
    // does not give are zero, more rows than declared are a Lexan error.
    static bool ReadDefault(MaterialParam* slot, Lexan& lexan);
    static bool ReadSampler(MaterialParam* slot, Lexan& lexan);
    // "{ size n sampler {...} ... }"; sampler blocks past
    // kMaxSamplerArrayBlocks are dropped with an ERROR line.
    static bool ReadSamplerArray(Lexan& lexan, MaterialParam* slot);
    // After "default table": name "[" time, "*" n, "+" n, "-" n "]". An
    // unknown table leaves a plain float of 0 (ERROR line, false).
    static bool ReadTableBinding(MaterialParam* slot, Lexan& lexan);
    // The setter: writes the slot's value to the registers of a binding word
    // (vertex stage first); blockIndex selects the rows of a float4 or
    // sampler array (elements per block x blockIndex onwards, at most the
    // register count, nothing when the block lies past the array).
    static void SetConstants(const MaterialParam* slot, uint32_t binding, uint32_t blockIndex);
};

// Value tables of the material manager (first of a name wins). The manager
// owns them; these reach its map.
const ValueTable* FindValueTable(const char* name);
// Where table bindings look tables up: null (the default) is
// FindValueTable; tests and tools without a manager hand in their own.
using ValueTableFinder = const ValueTable* (*)(const char* name);
void SetValueTableFinder(ValueTableFinder finder);

// Render states of patterns: one {slot, value} pair.
struct RenderStatePair {
    uint32_t slot = 16;
    uint32_t value = 0;
};
struct RenderStates {
    // Reads a keyword and its value; an unknown keyword is a Lexan error and false.
    static bool ParseState(Lexan& lexan, RenderStatePair* pair);
};
// The value words of state keywords (exposed for tests and the tool).
uint32_t ParseBlendModeWord(const char* word);
uint32_t ParseComparisonWord(const char* word);
uint32_t ParseColorWriteWord(const char* word);

} // namespace kyv::rend
