// Materials, material instances, their record pools, the pins word and the
// material keys the render queue sorts by.
#include "render/Material.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <mutex>
#include <new>

#include "core/Lexan.h"
#include "core/Log.h"
#include "core/MemoryHeap.h"
#include "render/MaterialManager.h"
#include "render/Texture.h"

namespace kyv::rend {

namespace {

// Packs draw conditions into a 32-bit pins word, builds materials from patterns and instances from
// materials, and takes instance records from a pooled heap. Values flow downwards: a pattern's
// descriptions are copied into a material's slots, ReadParams may change them, and an instance
// copies its slots from the material. Textures are loaded before sort keys are computed, because a
// key holds the sort ids of loaded maps. Each instance holds one count on its material, and
// dropping the last one destroys and deletes the material. The pool, the material id counter and
// the loading hook are shared by the whole process, and only the pool carries its own lock.
constexpr PinInfo kPins[kPinCount + 1] = {
    {"Textured", 0, 1},   {"InfluenceBones", 1, 3}, {"Morph", 4, 1},   {"Invisible", 5, 1},
    {"Light", 9, 3},      {"ProjLights", 29, 2},    {"ShadowCast", 7, 1}, {"Transparent", 6, 1},
    {"Type", 12, 4},      {"Cubepass", 31, 1},      {"NotDraw", 8, 1}, {"User0", 16, 4},
    {"User1", 20, 4},     {"User2", 24, 2},         {"User3", 26, 2},  {"User4", 28, 1},
    {nullptr, 0, 0},
};

// Wider than the 16-bit ids it hands out, so it can rest at kMaxMaterialIds to mean that the range
// is full.
uint32_t g_nextMaterialId = 0;
void (*g_loadingHook)(int32_t) = nullptr;

// The instance pool: blocks of the Global heap, each two pointer-wide words
// {next block, fill position} followed by the records. A freed record keeps
// the free-list link in its first pointer-wide word.
constexpr size_t kRecordBytes =
    (sizeof(MaterialInstance) + alignof(MaterialInstance) - 1) / alignof(MaterialInstance) * alignof(MaterialInstance);
// Rounds the two header words up to the record's alignment, so the first record, and with it each
// later one, starts aligned.
constexpr size_t kBlockHeader =
    (2 * sizeof(void*) + alignof(MaterialInstance) - 1) / alignof(MaterialInstance) * alignof(MaterialInstance);
constexpr size_t kInstanceBlockBytes = kBlockHeader + kInstanceRecordsPerBlock * kRecordBytes;
static_assert(kRecordBytes >= sizeof(void*), "a free record holds its link");

// Hands out fixed-size records from the free list first, then from the unused tail of the newest
// block. Only the head of the block list is ever filled: a new block is taken when the head has no
// room left, so older blocks are already full. The methods take no lock themselves; callers hold
// lock around them.
struct InstancePool {
    std::mutex lock; // records are made on the main thread; a release may come from elsewhere
    void* blocks = nullptr;
    void* freeList = nullptr;
    uint32_t blockCount = 0;

    // The fill position is a byte offset from the start of the block, header included, so an empty
    // block reads kBlockHeader and not 0.
    static size_t Fill(void* block) {
        size_t fill = 0;
        std::memcpy(&fill, static_cast<uint8_t*>(block) + sizeof(void*), sizeof fill);
        return fill;
    }
    static void SetFill(void* block, size_t fill) {
        std::memcpy(static_cast<uint8_t*>(block) + sizeof(void*), &fill, sizeof fill);
    }
    bool NewBlock() {
        MemoryHeap* heap = GetGlobalHeap();
        void* block = heap ? KYV_HEAP_ALLOC(heap, kInstanceBlockBytes) : nullptr;
        if (!block) {
            KYV_LOG_ERROR("Material: cannot take an instance block of %zu bytes", kInstanceBlockBytes);
            return false;
        }
        // The old head is linked into the new block before blocks moves on; the other way round
        // the older blocks would be lost to FreeAll.
        std::memcpy(block, &blocks, sizeof blocks);
        blocks = block;
        SetFill(block, kBlockHeader);
        ++blockCount;
        return true;
    }
    void* Alloc() {
        if (freeList) {
            void* record = freeList;
            // The link to the next free record must be read before the record is handed out, as
            // constructing an instance there overwrites it.
            std::memcpy(&freeList, record, sizeof freeList);
            return record;
        }
        // The block size is the header plus exactly 499 records, so the 499th record ends on the
        // block's last byte and the 500th request takes a new block.
        if (!blocks || Fill(blocks) + kRecordBytes > kInstanceBlockBytes) {
            if (!NewBlock())
                return nullptr;
        }
        uint8_t* record = static_cast<uint8_t*>(blocks) + Fill(blocks);
        SetFill(blocks, Fill(blocks) + kRecordBytes);
        return record;
    }
    void Free(void* record) {
        std::memcpy(record, &freeList, sizeof freeList);
        freeList = record;
    }
    // Gives blocks back without running destructors for records still in use, so instances must be
    // let go first. The pool is empty afterwards and the next Alloc starts a new block.
    void FreeAll() {
        while (blocks) {
            void* next = nullptr;
            // The link lives inside the block, so it is read before the block is freed.
            std::memcpy(&next, blocks, sizeof next);
            if (MemoryHeap* heap = GetGlobalHeap())
                heap->Free(blocks);
            blocks = next;
        }
        freeList = nullptr;
        blockCount = 0;
    }
};

InstancePool& Pool() {
    static InstancePool pool;
    return pool;
}

// An instance's pattern through its material, which a destroyed pattern
// detaches.
MaterialPattern* PatternOf(const MaterialInstance* instance) {
    return instance && instance->material ? instance->material->pattern : nullptr;
}

// Without a manager the generation is 0, which still differs from the 255 of a fresh instance, so
// its first selection takes place.
uint8_t ManagerGeneration() {
    MaterialManager* manager = GetMaterialManager();
    return manager ? manager->Generation() : 0;
}

void FreeSlots(std::vector<MaterialParam*>& slots) {
    for (MaterialParam* slot : slots) {
        MaterialParam::Clear(slot);
        delete slot;
    }
    slots.clear();
}

// Skips the token after an unknown parameter name, and with it a whole
// "{ ... }" block when it opens one.
void SkipValue(Lexan& lexan) {
    LexanToken token;
    if (!lexan.ReadToken(token) || !token.IsChar('{'))
        return;
    uint32_t depth = 1;
    // For "{ a { b } c }" depth goes 1, 2, 1, 0, and reading stops after the outer brace. A text
    // that ends early also ends the loop, and the caller meets the end on its next read.
    while (depth > 0 && lexan.ReadToken(token)) {
        if (token.IsChar('{'))
            ++depth;
        else if (token.IsChar('}'))
            --depth;
    }
}

// "pins" "{" name [number] ... "}".
bool ReadPins(Material* material, Lexan& lexan) {
    LexanToken token;
    if (!lexan.ReadToken(token) || !token.IsChar('{')) {
        lexan.Error("Expected '{' ");
        return false;
    }
    // Pins not named in the block keep their bits, and pins set before an error stay set.
    while (lexan.ReadToken(token)) {
        if (token.IsChar('}'))
            return true;
        const uint32_t pin = LookupPin(token.m_begin, token.Length());
        if (pin >= kPinCount) {
            lexan.Error("Unknown pin '%.*s'", int(token.Length()), token.m_begin);
            return false;
        }
        uint32_t value = 1;
        LexanToken number;
        // The next token is only peeked at, because it may be the next pin's name or the closing
        // brace. In "{ Transparent Light 3 }" Transparent gets the default 1 (0x40) and Light gets
        // 3 << 9 (0x600), so a zero word becomes 0x640.
        if (lexan.PeekToken(number) && number.IsNumber()) {
            lexan.SkipToken();
            value = uint32_t(number.GetInt());
        }
        SetPinBits(value, pin, material->pins);
    }
    lexan.Error("Unexpected end of file in pins block");
    return false;
}

} // namespace

// ---------------------------------------------------------------------------
// Pins

const PinInfo& GetPinInfo(uint32_t pin) { return kPins[pin < kPinCount ? pin : kPinCount]; }

// The loop index is the result, so the order of kPins has to match PinIndex. The text may be a
// token inside a larger buffer without a terminator, hence the length test before memcmp; it also
// keeps "User" from matching "User0".
uint32_t LookupPin(const char* text, size_t length) {
    if (!text)
        return PIN_None;
    for (uint32_t i = 0; i < kPinCount; ++i)
        if (std::strlen(kPins[i].name) == length && std::memcmp(kPins[i].name, text, length) == 0)
            return i;
    return PIN_None;
}

uint32_t LookupPin(const char* name) { return name ? LookupPin(name, std::strlen(name)) : PIN_None; }

uint32_t PinFieldMask(uint32_t pin) {
    if (pin >= kPinCount)
        return 0;
    const PinInfo& info = kPins[pin];
    // Type has shift 12 and width 4: (16 - 1) << 12 gives 0xF000. The fields of kPins do not
    // overlap, so writing one pin leaves the others alone.
    return ((1u << info.width) - 1u) << info.shift; // widths are at most 4
}

void SetPinBits(uint32_t value, uint32_t pin, uint32_t& pins) {
    if (pin >= kPinCount)
        return;
    const uint32_t field = PinFieldMask(pin);
    // Bits of value beyond the field are cut off and do not spill into the next pin. Light is 3
    // bits wide, so 9 is stored as 1.
    pins = (pins & ~field) | ((value << kPins[pin].shift) & field);
}

// Builds up a mask and value pair in the form SelectTechniquesWith takes. The whole field is
// marked even when value is 0, so clearing a pin counts as an override too.
void SetPinField(uint32_t& mask, uint32_t value, uint32_t& pins, uint32_t pin) {
    if (pin >= kPinCount)
        return;
    SetPinBits(value, pin, pins);
    mask |= PinFieldMask(pin);
}

uint32_t GetPinBits(uint32_t pins, uint32_t pin) {
    if (pin >= kPinCount)
        return 0;
    return (pins & PinFieldMask(pin)) >> kPins[pin].shift;
}

// ---------------------------------------------------------------------------
// Materials

void Material::Init(MaterialPattern* pattern, Material* material) {
    // The count starts at 0, not 1: instances raise it, and the first one brings it to 1. Adding
    // the material to the pattern's list is left to the caller.
    assert(pattern && material);
    FreeSlots(material->values);
    material->pattern = pattern;
    material->refs.store(0);
    material->pins = 0;
    material->valueCount = pattern->materialSlotCount;
    material->values.reserve(material->valueCount);
    // A slot is pushed even when no description belongs to it, so that an index into values stays
    // an index into the pattern's materialSlots.
    for (uint32_t i = 0; i < material->valueCount; ++i) {
        auto* slot = new MaterialParam;
        const uint8_t d = i < pattern->materialSlots.size() ? pattern->materialSlots[i] : kNoSlot;
        if (d < pattern->descriptions.size())
            MaterialParam::Copy(slot, pattern->descriptions[d]);
        material->values.push_back(slot);
    }
    ResetKeys(material);
    material->maxInstances = pattern->maxInstances;
    material->materialId = NextMaterialId();
}

void Material::Destroy(Material* material) {
    if (!material)
        return;
    material->keys.clear();
    material->techniqueCount = 0;
    FreeSlots(material->values);
    material->valueCount = 0;
    if (MaterialPattern* pattern = material->pattern) {
        // RecalcSortKeys walks the pattern's list under the same lock. A material whose pattern is
        // already gone has no list to leave.
        std::lock_guard<std::recursive_mutex> guard(MaterialLock());
        auto& list = pattern->materials;
        list.erase(std::remove(list.begin(), list.end(), material), list.end());
    }
}

MaterialParam* Material::FindParam(uint32_t id, Material* material) {
    if (!material || !material->pattern)
        return nullptr;
    // The pattern translates the id into a slot number; the size test below turns a number outside
    // values into null.
    const uint8_t slot = material->pattern->MaterialSlotOf(id);
    return slot < material->values.size() ? material->values[slot] : nullptr;
}

// Entries are applied as they are read, so a later entry for the same name replaces the earlier
// one, and what was set before a failure stays set.
bool Material::ReadParams(Material* material, Lexan& lexan) {
    if (!material || !material->pattern)
        return false;
    LexanToken token;
    if (!lexan.ReadToken(token) || !token.IsChar('{')) {
        lexan.Error("Expected '{'");
        return false;
    }
    while (lexan.ReadToken(token)) {
        if (token.IsChar('}'))
            return true;
        if (token.Equals("param")) {
            LexanToken name;
            if (!lexan.ReadToken(name))
                break;
            MaterialParam* slot = FindParam(FindParamId(name.m_begin, name.Length()), material);
            if (!slot) {
                KYV_LOG_ERROR("parameter '%.*s' missing or not perInstance/perMaterial in '%s'", int(name.Length()),
                              name.m_begin, material->pattern->name.c_str());
                SkipValue(lexan);
                continue;
            }
            if (!MaterialParams::ParseValue(lexan, slot))
                return true; // the value's own message said what was wrong
            continue;
        }
        if (token.Equals("pins")) {
            if (!ReadPins(material, lexan))
                return false;
            continue;
        }
        KYV_LOG_ERROR("Unexpected token '%.*s' while material default property parsing from '%s'",
                      int(token.Length()), token.m_begin, lexan.GetSourceName());
    }
    // The text ended (or failed) inside the block.
    if (!lexan.IsFailed())
        lexan.Error("Unexpected end of file in material block");
    return false;
}

// Loading comes before the keys, since ComputeKey skips samplers whose map has no texture.
// Techniques that are not valid yet keep the key they had.
void Material::PrepareTextures(Material* material) {
    if (!material || !material->pattern)
        return;
    MaterialPattern* pattern = material->pattern;
    for (MaterialParam* slot : pattern->descriptions)
        MaterialParam::LoadTextures(slot);
    for (MaterialParam* slot : material->values)
        MaterialParam::LoadTextures(slot);
    for (uint32_t t = material->techniqueCount; t-- > 0;)
        if (t < pattern->techniques.size() && pattern->techniques[t]->valid)
            ComputeKey(material, t);
}

void Material::ResetKeys(Material* material) {
    if (!material || !material->pattern)
        return;
    material->techniqueCount = material->pattern->techniqueCount;
    material->keys.assign(material->techniqueCount, kResetMaterialKey);
}

// High word: material id in bits 20-31, register 0 in 10-19, register 1 in 0-9. Low word: register
// 2 in bits 14-23, register 3 in 4-13, one presence bit per register in 0-3. Material 5 with sort
// id 3 on register 0 turns a reset key into 0x00500C00FF000001.
void Material::ComputeKey(Material* material, uint32_t technique) {
    if (!material || !material->pattern || technique >= material->keys.size())
        return;
    const MaterialPattern* pattern = material->pattern;
    if (technique >= pattern->techniques.size())
        return;
    const Technique* pass = pattern->techniques[technique];
    uint64_t key = material->keys[technique];
    // The top 8 bits of the low word are carried over from the old key, so after ResetKeys they
    // stay 0xFF; the rest is built anew.
    uint32_t low = uint32_t(key) & 0xFF000000u;
    uint32_t high = uint32_t(material->materialId & 0xFFFu) << 20;
    for (uint32_t i = 0; i < material->values.size(); ++i) {
        const MaterialParam* slot = material->values[i];
        if (!slot || slot->type != PARAM_Sampler)
            continue;
        // A value's slot number leads to its description number, which also indexes the
        // technique's bindings.
        const uint8_t d = i < pattern->materialSlots.size() ? pattern->materialSlots[i] : kNoSlot;
        if (d >= pass->bindingCount || d >= kMaxParamDescriptions)
            continue;
        const uint32_t reg = BindingPsRegister(pass->bindings[d]);
        if (reg > 3)
            continue;
        const Texture* texture = slot->GetTexture();
        if (!texture || !texture->map || !texture->map->texture)
            continue;
        // Each register has 10 bits, so sort ids are taken modulo 1024. Clearing the field before
        // writing lets the last sampler on a register win.
        const uint32_t id = texture->map->sortId & 0x3FFu;
        low |= 1u << reg;
        switch (reg) {
        case 0: high = (high & ~(0x3FFu << 10)) | (id << 10); break;
        case 1: high = (high & ~0x3FFu) | id; break;
        case 2: low = (low & ~(0x3FFu << 14)) | (id << 14); break;
        default: low = (low & ~(0x3FFu << 4)) | (id << 4); break;
        }
    }
    material->keys[technique] = (uint64_t(high) << 32) | low;
}

// With the counter at 4096 and 3000 listed materials, renumbering gives them 0 to 2999, and this
// call returns 3000. Renumbering also recomputes the keys of valid techniques, so existing keys
// follow the new ids.
uint16_t NextMaterialId() {
    if (g_nextMaterialId >= kMaxMaterialIds) {
        // Renumbering gives every material a dense id and restarts the counter
        // after them; the new material is not in its pattern's list yet.
        if (MaterialManager* manager = GetMaterialManager())
            manager->RecalcSortKeys();
        if (g_nextMaterialId >= kMaxMaterialIds) {
            KYV_LOG_ERROR("Material: all %u material ids in use, ids start again at 0", kMaxMaterialIds);
            g_nextMaterialId = 0;
        }
    }
    return uint16_t(g_nextMaterialId++);
}

void ResetMaterialIdCounter(uint32_t next) { g_nextMaterialId = next; }

// ---------------------------------------------------------------------------
// Instances

MaterialInstance* MaterialInstance::Init(MaterialInstance* instance, Material* material) {
    assert(instance && material && material->pattern);
    MaterialPattern* pattern = material->pattern;
    FreeSlots(instance->values);
    instance->pins = 0;
    instance->material = material;
    instance->pattern = pattern;
    instance->refs.store(0);
    instance->techniqueCount = 0;
    // The manager's Update wraps from 254 to 0 and so never arrives at 255, which makes
    // RefreshTechniques below select for certain.
    instance->generation = 255;
    instance->valueCount = pattern->instanceSlotCount;
    instance->values.reserve(instance->valueCount);
    for (uint32_t i = 0; i < instance->valueCount; ++i) {
        auto* slot = new MaterialParam;
        const uint8_t d = i < pattern->instanceSlots.size() ? pattern->instanceSlots[i] : kNoSlot;
        if (d < pattern->descriptions.size())
            if (const MaterialParam* source = Material::FindParam(pattern->descriptions[d]->id, material))
                MaterialParam::Copy(slot, source);
        instance->values.push_back(slot);
    }
    // The pins have to be in place before RefreshTechniques, which selects by them.
    instance->pins = material->pins;
    Material::PrepareTextures(material);
    for (MaterialParam* slot : instance->values)
        MaterialParam::LoadTextures(slot);
    RefreshTechniques(instance);
    material->refs.fetch_add(1);
    return instance;
}

// Clearing the material pointer makes a second call harmless to the count: it finds no material
// and drops nothing.
void MaterialInstance::Release(MaterialInstance* instance) {
    if (!instance)
        return;
    FreeSlots(instance->values);
    instance->valueCount = 0;
    instance->techniqueCount = 0;
    Material* material = instance->material;
    instance->material = nullptr;
    instance->pattern = nullptr;
    // fetch_sub returns the count before the change, so one less is the new count. Destroy takes
    // the material off its pattern's list before the memory goes.
    if (material && material->refs.fetch_sub(1) - 1 <= 0) {
        Material::Destroy(material);
        delete material;
    }
}

MaterialParam* MaterialInstance::FindParam(uint32_t id, MaterialInstance* instance) {
    const MaterialPattern* pattern = PatternOf(instance);
    if (!pattern)
        return nullptr;
    const uint8_t slot = pattern->InstanceSlotOf(id);
    return slot < instance->values.size() ? instance->values[slot] : nullptr;
}

uint32_t MaterialInstance::SelectTechniquesWith(const uint32_t& mask, MaterialInstance* instance, uint16_t* out,
                                                const uint32_t& value) {
    MaterialPattern* pattern = PatternOf(instance);
    if (!pattern)
        return 0;
    // Masked bits come from value, the others from the instance: pins 0x640 with mask 0x40 and
    // value 0 select as 0x600. The out array needs room for kMaxSelectedTechniques entries.
    const uint32_t pins = (instance->pins & ~mask) | (value & mask);
    return MaterialPattern::SelectTechniques(pattern, pins, out);
}

void MaterialInstance::RefreshTechniques(MaterialInstance* instance) {
    MaterialPattern* pattern = PatternOf(instance);
    if (!pattern) {
        if (instance)
            instance->techniqueCount = 0; // a detached material draws nothing
        return;
    }
    const uint8_t generation = ManagerGeneration();
    // Only the generation is compared, so a change to pins alone does not select again here until
    // the generation differs.
    if (instance->generation == generation)
        return;
    instance->techniqueCount = uint8_t(MaterialPattern::SelectTechniques(pattern, instance->pins, instance->techniques));
    instance->generation = generation;
}

MaterialInstance* AllocMaterialInstance() {
    void* record = nullptr;
    {
        std::lock_guard<std::mutex> guard(Pool().lock);
        record = Pool().Alloc();
    }
    // The constructor runs outside the lock, as the record already belongs to this caller alone.
    return record ? new (record) MaterialInstance : nullptr;
}

// The new instance has a count of 0. AddRefInstance takes hold of it; one never stored can be
// dropped with a single ReleaseInstance.
MaterialInstance* CreateMaterialInstance(Material* material) {
    if (!material || !material->pattern)
        return nullptr;
    MaterialInstance* instance = AllocMaterialInstance();
    return instance ? MaterialInstance::Init(instance, material) : nullptr;
}

void FreeMaterialInstanceRecord(MaterialInstance* instance) {
    if (!instance)
        return;
    // Runs before the pool lock is taken, because dropping the last count enters
    // Material::Destroy, which takes the material lock.
    if (instance->material)
        MaterialInstance::Release(instance); // a record freed without release still lets go of its material
    // The destructor has to finish before Free writes the free-list link over the record's first
    // bytes.
    instance->~MaterialInstance();
    std::lock_guard<std::mutex> guard(Pool().lock);
    Pool().Free(instance);
}

void AddRefInstance(MaterialInstance* instance) {
    if (instance)
        instance->refs.fetch_add(1);
}

void ReleaseInstance(MaterialInstance* instance) {
    if (!instance)
        return;
    if (instance->refs.fetch_sub(1) - 1 > 0)
        return;
    // Release leaves the material pointer null, so the call after it does not drop the material's
    // count a second time.
    MaterialInstance::Release(instance);
    FreeMaterialInstanceRecord(instance);
}

// Repeated calls add no further block. If the heap gives none here, Alloc tries again at the first
// request.
void InitMaterialInstancePools() {
    std::lock_guard<std::mutex> guard(Pool().lock);
    if (!Pool().blocks)
        Pool().NewBlock();
}

void FreeMaterialInstancePools() {
    std::lock_guard<std::mutex> guard(Pool().lock);
    Pool().FreeAll();
}

uint32_t GetMaterialInstanceBlockCount() {
    std::lock_guard<std::mutex> guard(Pool().lock);
    return Pool().blockCount;
}

// ---------------------------------------------------------------------------
// Loading hook

void SetMaterialLoadingHook(void (*hook)(int32_t)) { g_loadingHook = hook; }

void CallMaterialLoadingHook(int32_t step) {
    // The pointer is read once into a local, so the test and the call use the same hook.
    if (auto hook = g_loadingHook)
        hook(step);
}

} // namespace kyv::rend
