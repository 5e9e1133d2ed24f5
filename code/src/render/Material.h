#pragma once
// Materials, material instances and pins.
//
// Drawing goes through a MaterialInstance. An instance belongs to a Material,
// a material to a MaterialPattern. A material holds one value per non-global
// parameter of its pattern (perMaterial values and the defaults of the
// perInstance ones); an instance holds its own perInstance values and a
// 32-bit pins word. Each technique of the pattern has a condition on the
// pins; an instance draws with the techniques its pins meet (at most 5,
// cached until the material manager's generation moves on).
//
// Instances and materials are made and released on the main thread; the
// render task reads them, sets pins and values through recorded commands and
// may select techniques. Reference counts change with atomic operations.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/MaterialPattern.h"

namespace kyv {
class Lexan;
}

namespace kyv::rend {

// Pins by index (LookupPin names).
enum PinIndex : uint32_t {
    PIN_Textured = 0,
    PIN_InfluenceBones = 1,
    PIN_Morph = 2,
    PIN_Invisible = 3,
    PIN_Light = 4,
    PIN_ProjLights = 5,
    PIN_ShadowCast = 6,
    PIN_Transparent = 7,
    PIN_Type = 8,
    PIN_Cubepass = 9,
    PIN_NotDraw = 10,
    PIN_User0 = 11,
    PIN_User1 = 12,
    PIN_User2 = 13,
    PIN_User3 = 14,
    PIN_User4 = 15,
    PIN_None = 16,
};
constexpr uint32_t kPinCount = 16;
constexpr uint32_t kInvisiblePinMask = 1u << 5;

// The name, first bit and width of a pin; null name (and width 0) past 15.
struct PinInfo {
    const char* name;
    uint32_t shift;
    uint32_t width;
};
const PinInfo& GetPinInfo(uint32_t pin);
// The index of a pin name (exact length, case-sensitive); PIN_None when none.
uint32_t LookupPin(const char* name);
uint32_t LookupPin(const char* text, size_t length);
// Stores value, cut to the pin's width, into its field; nothing past pin 15.
void SetPinBits(uint32_t value, uint32_t pin, uint32_t& pins);
// SetPinBits, and sets every bit of the pin's field in mask.
void SetPinField(uint32_t& mask, uint32_t value, uint32_t& pins, uint32_t pin);
// The value of a pin's field; 0 past pin 15.
uint32_t GetPinBits(uint32_t pins, uint32_t pin);
// The bits of a pin's field; 0 past pin 15.
uint32_t PinFieldMask(uint32_t pin);

constexpr uint64_t kResetMaterialKey = ~0ull;
constexpr uint32_t kMaxMaterialIds = 4096;

struct Material {
    std::vector<MaterialParam*> values; // owned, one per material slot
    uint8_t valueCount = 0;
    uint8_t maxInstances = 0;
    uint32_t pins = 0;
    MaterialPattern* pattern = nullptr;
    std::atomic<int32_t> refs{0};
    std::vector<uint64_t> keys; // one per technique of the pattern
    uint16_t techniqueCount = 0;
    uint16_t materialId = 0;

    // Slots copied from the pattern's descriptions, reset keys, the next
    // material id.
    static void Init(MaterialPattern* pattern, Material* material);
    // Frees keys and values and leaves the pattern's list; the caller frees
    // the record.
    static void Destroy(Material* material);
    // The material's slot of a parameter id; null when it has none.
    static MaterialParam* FindParam(uint32_t id, Material* material);
    // A material block "{ param NAME value ... pins { PIN [n] ... } }".
    // Unknown parameters and stray words are logged (ERROR) and skipped.
    // False after a Lexan error: no "{", an unknown pin, or a text that ends
    // inside the block.
    static bool ReadParams(Material* material, Lexan& lexan);
    // Loads the maps of every sampler of pattern and material, then keys the
    // valid techniques.
    static void PrepareTextures(Material* material);
    // One all-ones key per technique of the pattern.
    static void ResetKeys(Material* material);
    // The key of one technique: material id, then the sort ids of the maps on
    // sampler registers 0-3 and a bit per register holding one.
    static void ComputeKey(Material* material, uint32_t technique);
};

struct MaterialInstance {
    // While the record is free, its first pointer-wide word (the count and
    // the pins) links the free list.
    std::atomic<int32_t> refs{0};
    uint32_t pins = 0;
    std::vector<MaterialParam*> values; // owned, one per instance slot
    Material* material = nullptr;
    MaterialPattern* pattern = nullptr;
    uint16_t techniques[kMaxSelectedTechniques] = {};
    uint8_t techniqueCount = 0;
    uint8_t valueCount = 0;
    uint8_t generation = 255;

    // Values copied from the material's slots, the material's pins,
    // textures loaded, techniques selected; raises the material's count.
    static MaterialInstance* Init(MaterialInstance* instance, Material* material);
    // Clears the values and drops the material's reference (destroying and
    // freeing the material at its last). The record itself is not freed.
    static void Release(MaterialInstance* instance);
    static MaterialParam* FindParam(uint32_t id, MaterialInstance* instance);
    // Selection with the pins overridden by value where mask is set; the
    // instance's cache is not touched.
    static uint32_t SelectTechniquesWith(const uint32_t& mask, MaterialInstance* instance, uint16_t* out,
                                         const uint32_t& value);
    // Selects again when the manager's generation moved on.
    static void RefreshTechniques(MaterialInstance* instance);
};

// Instance records: 499 a block of the Global heap, freed records reused
// first. A block is two pointer-wide words {next block, fill position} and
// the records; with 64-bit pointers a record no longer fits the 36 bytes of
// an 18,000-byte block, so the block is sized for its 499 records.
constexpr uint32_t kInstanceRecordsPerBlock = 499;
// An empty record; null (with an ERROR line) when the heap gives no block.
MaterialInstance* AllocMaterialInstance();
// AllocMaterialInstance and Init; null without a material.
MaterialInstance* CreateMaterialInstance(Material* material);
// Puts a record back on the free list (releasing it first when it still
// holds its material).
void FreeMaterialInstanceRecord(MaterialInstance* instance);
// Holding: AddRef when stored; ReleaseInstance when let go (at 0 or below
// the instance is released and its record freed).
void AddRefInstance(MaterialInstance* instance);
void ReleaseInstance(MaterialInstance* instance);
// The pool's first block (material manager constructor) and the return of all
// blocks (exit).
void InitMaterialInstancePools();
void FreeMaterialInstancePools();
uint32_t GetMaterialInstanceBlockCount();

// The material-id counter (below 4096): when full the material manager
// renumbers every sort id first (RecalcSortKeys).
uint16_t NextMaterialId();
void ResetMaterialIdCounter(uint32_t next);

// The loading hook of level loading (called with 2 per sampler texture load);
// a no-op until level loading sets it.
void SetMaterialLoadingHook(void (*hook)(int32_t));
void CallMaterialLoadingHook(int32_t step);

} // namespace kyv::rend
