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
#include <cstdint>
#include <vector>

#include "rendersystem/MaterialPattern.h"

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

// The name, first bit and width of a pin; null name past 15.
struct PinInfo {
    const char* name;
    uint32_t shift;
    uint32_t width;
};
const PinInfo& GetPinInfo(uint32_t pin);
uint32_t LookupPin(const char* name);
void SetPinBits(uint32_t value, uint32_t pin, uint32_t& pins);
void SetPinField(uint32_t& mask, uint32_t value, uint32_t& pins, uint32_t pin);
uint32_t GetPinBits(uint32_t pins, uint32_t pin);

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

    static void Init(MaterialPattern* pattern, Material* material);
    static void Destroy(Material* material);
    static MaterialParam* FindParam(uint32_t id, Material* material);
    static bool ReadParams(Material* material, Lexan& lexan);
    static void PrepareTextures(Material* material);
    static void ResetKeys(Material* material);
    static void ComputeKey(Material* material, uint32_t technique);
};

struct MaterialInstance {
    std::atomic<int32_t> refs{0};
    std::vector<MaterialParam*> values; // owned, one per instance slot
    uint32_t pins = 0;
    Material* material = nullptr;
    MaterialPattern* pattern = nullptr;
    MaterialInstance* nextFree = nullptr; // free-list link while the record is free
    uint16_t techniques[kMaxSelectedTechniques] = {};
    uint8_t techniqueCount = 0;
    uint8_t valueCount = 0;
    uint8_t generation = 255;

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

// Instance records: 499 a block of 18,000 bytes of the Global heap, freed
// records reused first.
MaterialInstance* AllocMaterialInstance();
MaterialInstance* CreateMaterialInstance(Material* material);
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

// The material-id counter (below 4096; RecalcSortKeys renumbers).
uint16_t NextMaterialId();
void ResetMaterialIdCounter(uint32_t next);

// The loading hook of level loading (called with 2 per sampler texture load);
// a no-op until level loading sets it.
void SetMaterialLoadingHook(void (*hook)(int32_t));
void CallMaterialLoadingHook(int32_t step);

} // namespace kyv::rend
