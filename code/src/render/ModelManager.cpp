/*
 * Keeps the loaded models in a table of slots, found by normalised name, and cuts their memory
 * from block pools. A request goes from Get through FindOrLoad to Find, and on a miss a record is
 * taken from the model pool, constructed, loaded and appended; when that fails, Get answers with
 * the default model. Reference counts live in the models: ReleaseUnused drops those at zero, while
 * Shutdown destroys all of them and then frees the pools. The global pointer set by Create serves
 * the console command and the free functions for animation records.
 */
#include "render/ModelManager.h"

#include <algorithm>

#include <cstring>
#include <new>
#include <string>

#include "core/ConsoleCommand.h"
#include "core/FixedString.h"
#include "core/Log.h"
#include "core/MemoryHeap.h"
#include "render/Animation.h"
#include "render/DebugMenu.h"
#include "render/RenderModel.h"

namespace kyv {

namespace {

ModelManager* g_modelManager = nullptr;

constexpr uint32_t kBlockHeader = 16; // {next, fill}, rounded to the largest record alignment

// Rounds up to a multiple of the alignment, which must not be zero but need not be a power of two:
// with 16, 20 becomes 35 / 16 * 16 = 32, and 32 stays 32.
uint32_t AlignUp(uint32_t n, uint32_t alignment) { return (n + alignment - 1) / alignment * alignment; }

// Before the manager exists (a start-up command runs before it is made) the
// list is empty.
void ListModels(const CommandArgs&) {
    ModelManager* manager = ModelManager::Instance();
    const uint32_t count = manager != nullptr ? manager->Count() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        const RenderModel* model = manager->GetAt(i);
        ConsolePrint("%2d %s", model->refs, model->name.c_str());
    }
    ConsolePrint("^5--------------------------------------------------------------------");
    ConsolePrint("Total number of models:         %d", int32_t(count));
}

} // namespace

// ---- RecordPool ----

RecordPool::RecordPool(uint32_t recordSize, uint32_t blockSize, uint32_t alignment)
    : m_recordSize(AlignUp(recordSize < sizeof(void*) ? uint32_t(sizeof(void*)) : recordSize,
                           std::clamp(alignment, uint32_t(sizeof(void*)), kBlockHeader))),
      m_blockSize(blockSize) {}

bool RecordPool::Reserve() {
    if (m_blocks != nullptr) return true;
    MemoryHeap* heap = GetGlobalHeap();
    // A record that cannot fit behind the header of an empty block is refused here, because no
    // number of further blocks would help.
    if (heap == nullptr || kBlockHeader + m_recordSize > m_blockSize) return false;
    auto* block = static_cast<Block*>(KYV_HEAP_ALLOC(heap, m_blockSize));
    if (block == nullptr) return false;
    block->next = nullptr;
    block->fill = kBlockHeader;
    m_blocks = block;
    return true;
}

void* RecordPool::Alloc() {
    // A freed record holds the pointer to the next free one in its first bytes, so taking the head
    // means reading its successor out of it before it is handed over.
    if (m_freeList != nullptr) {
        void* record = m_freeList;
        std::memcpy(&m_freeList, record, sizeof(void*));
        ++m_live;
        return record;
    }
    // Records are cut from the newest block alone; what is left at the end of an older one stays
    // unused. For example, 100-byte records are spaced 112 apart, so a 4096-byte block holds 36:
    // the fill is then 16 + 36 * 112 = 4048, and another 112 would pass the end.
    if (m_blocks == nullptr || m_blocks->fill + m_recordSize > m_blockSize) {
        MemoryHeap* heap = GetGlobalHeap();
        if (heap == nullptr || kBlockHeader + m_recordSize > m_blockSize) return nullptr;
        auto* block = static_cast<Block*>(KYV_HEAP_ALLOC(heap, m_blockSize));
        if (block == nullptr) return nullptr;
        block->next = m_blocks;
        block->fill = kBlockHeader;
        m_blocks = block;
    }
    void* record = reinterpret_cast<uint8_t*>(m_blocks) + m_blocks->fill;
    m_blocks->fill += m_recordSize;
    ++m_live;
    return record;
}

// The link overwrites the start of the record, so its destructor must have run already. The record
// must come from this pool and be given back once, or the list would lead to foreign or shared
// storage.
void RecordPool::Free(void* record) {
    if (record == nullptr) return;
    std::memcpy(record, &m_freeList, sizeof(void*));
    m_freeList = record;
    if (m_live > 0) --m_live;
}

// Every record handed out dangles after this, so their owners must be finished with them. The pool
// stays usable: the next Alloc starts a new block.
void RecordPool::FreeAll() {
    MemoryHeap* heap = GetGlobalHeap();
    while (m_blocks != nullptr) {
        // Read before the block is freed, since the link lies inside it.
        Block* next = m_blocks->next;
        if (heap != nullptr) heap->Free(m_blocks);
        m_blocks = next;
    }
    m_freeList = nullptr;
    m_live = 0;
}

uint32_t RecordPool::BlockCount() const {
    uint32_t n = 0;
    for (const Block* b = m_blocks; b != nullptr; b = b->next) ++n;
    return n;
}

// ---- ModelManager ----

ModelManager* ModelManager::Create() {
    // A second call does not run Init again, so a default name set meanwhile is kept.
    if (g_modelManager != nullptr) return g_modelManager;
    g_modelManager = new ModelManager;
    g_modelManager->Init();
    RegisterCommands();
    return g_modelManager;
}

void ModelManager::RegisterCommands() {
    if (FindCommand("cl_listModels") == nullptr) RegisterCommand("cl_listModels", ListModels);
}

void ModelManager::Destroy() { delete g_modelManager; }

ModelManager* ModelManager::Instance() { return g_modelManager; }

ModelManager::ModelManager()
    : m_modelPool(uint32_t(sizeof(RenderModel)), kModelBlockSize),
      m_animationPool(uint32_t(sizeof(AnimationData)), kAnimationBlockSize) {}

// The menu is told first because it was given this object as user data. The global pointer is
// cleared last, so that animation records returned during Shutdown still find their pool through
// the free function.
ModelManager::~ModelManager() {
    debugmenu::Forget(this);
    // Models still listed are destroyed here so nothing they hold outlives
    // the pools.
    if (m_count > 0 || m_default != nullptr) Shutdown();
    m_count = 0;
    if (g_modelManager == this) g_modelManager = nullptr;
}

// Puts the default name back, so SetDefaultModelName has to come after it. A failed reservation is
// only logged, as Alloc asks the heap again when a record is needed.
void ModelManager::Init() {
    m_lastWasDefault = false;
    m_defaultName = kDefaultModelName;
    if (!m_modelPool.Reserve() || !m_animationPool.Reserve())
        KYV_LOG_ERROR("ModelManager: no memory for the record pools");
}

// Keeps the pointer, not a copy, so the string must outlive its use here. A default model already
// cached stays in place until Shutdown.
void ModelManager::SetDefaultModelName(const char* name) { m_defaultName = name != nullptr ? name : kDefaultModelName; }

RenderModel* ModelManager::Find(const char* name) const {
    if (name == nullptr) return nullptr;
    FixedString<251> key = name;
    key.NormalizePath();
    for (uint32_t i = 0; i < m_count; ++i)
        if (std::strcmp(m_models[i]->name.c_str(), key.c_str()) == 0) return m_models[i];
    return nullptr;
}

RenderModel* ModelManager::FindOrLoad(const char* name) {
    if (name == nullptr) return nullptr;
    if (RenderModel* model = Find(name)) return model;
    if (m_count >= kMaxModels) {
        KYV_LOG_ERROR("ModelManager: model '%s' refused, all %u model slots are used", name, kMaxModels);
        return nullptr;
    }
    void* storage = m_modelPool.Alloc();
    if (storage == nullptr) {
        KYV_LOG_ERROR("ModelManager: no memory for model '%s'", name);
        return nullptr;
    }
    auto* model = new (storage) RenderModel;
    model->Init();
    // The model enters the table only once loaded, so a failed one just returns its record and
    // leaves no slot behind.
    if (!model->Load(name)) {
        DestroyRecord(model);
        return nullptr;
    }
    m_models[m_count++] = model;
    return model;
}

void ModelManager::DestroyRecord(RenderModel* model) {
    model->Destroy();
    model->~RenderModel();
    m_modelPool.Free(model);
}

// Adds no reference: a model whose count stays at zero goes at the next ReleaseUnused. The flag
// describes the latest Get alone; asking for the default model by its own name leaves it false.
RenderModel* ModelManager::Get(const char* name) {
    if (RenderModel* model = FindOrLoad(name)) {
        m_lastWasDefault = false;
        return model;
    }
    KYV_LOG_ERROR("Model '%s' not found - using default model", name != nullptr ? name : "");
    m_lastWasDefault = true;
    return GetDefault();
}

RenderModel* ModelManager::GetDefault() {
    if (m_default == nullptr) {
        m_default = FindOrLoad(m_defaultName);
        // This reference keeps the default model through ReleaseUnused; Shutdown takes it back.
        if (m_default != nullptr) ++m_default->refs;
    }
    return m_default;
}

// Loads the model as a side effect and leaves it cached, but neither falls back to the default nor
// touches the flag.
bool ModelManager::Exists(const char* name) { return FindOrLoad(name) != nullptr; }

void ModelManager::LoadSkinByName(const char* modelName, const char* skinName) {
    RenderModel* model = Find(modelName);
    if (model == nullptr) return;
    if (skinName == nullptr) {
        model->LoadAllSkins();
        return;
    }
    const int32_t skin = model->FindSkin(skinName);
    if (skin >= 0) model->LoadSkin(skin);
}

RenderModel* ModelManager::GetAt(uint32_t index) const { return index < m_count ? m_models[index] : nullptr; }

// Closes the gaps in place, keeping the order: counts of 1, 0, 2, 0 leave the first and third
// models in slots 0 and 1. Indices taken earlier may therefore name another model afterwards.
void ModelManager::ReleaseUnused() {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < m_count; ++i) {
        RenderModel* model = m_models[i];
        if (model->refs == 0) {
            DestroyRecord(model);
            continue;
        }
        m_models[kept++] = model;
    }
    for (uint32_t i = kept; i < m_count; ++i) m_models[i] = nullptr;
    m_count = kept;
}

void ModelManager::Shutdown() {
    // The manager's own reference goes first, so the default model is reported below only if
    // someone else holds it.
    if (m_default != nullptr) --m_default->refs;
    m_default = nullptr;
    for (uint32_t i = 0; i < m_count; ++i) {
        RenderModel* model = m_models[i];
        if (model->refs > 0) KYV_LOG_ERROR("Model '%s' has references (%d)", model->name.c_str(), model->refs);
        DestroyRecord(model);
        m_models[i] = nullptr;
    }
    // The slots point at freed records now: the table is empty.
    m_count = 0;
    // Must follow the loop, since destroying a model still touches its records.
    m_modelPool.FreeAll();
    m_animationPool.FreeAll();
}

void ModelManager::ShowDebugMenu() {
    std::string list;
    for (uint32_t i = 0; i < m_count; ++i) {
        list += m_models[i]->GetFileName();
        list += ';';
    }
    debugmenu::Show(&ModelManager::OnMenuPick, this, list.c_str());
}

void ModelManager::OnMenuPick(void* userData, int32_t index, const char* text) {
    auto* manager = static_cast<ModelManager*>(userData);
    if (manager == nullptr) return;
    // The table may have changed since the list was built, so the slot must still carry the picked
    // name; otherwise the menu is shown again with the current models.
    if (index >= 0 && uint32_t(index) < manager->m_count && text != nullptr &&
        std::strcmp(manager->m_models[index]->GetFileName(), text) == 0) {
        manager->m_models[index]->DebugMenuText();
        return;
    }
    manager->ShowDebugMenu();
}

void* ModelManager::AllocAnimationRecord() { return m_animationPool.Alloc(); }

void ModelManager::FreeAnimationRecord(void* record) { m_animationPool.Free(record); }

void* AllocAnimationRecord() {
    ModelManager* manager = ModelManager::Instance();
    return manager != nullptr ? manager->AllocAnimationRecord() : nullptr;
}

void FreeAnimationRecord(void* record) {
    ModelManager* manager = ModelManager::Instance();
    if (manager != nullptr) manager->FreeAnimationRecord(record);
}

} // namespace kyv
