#pragma once
// The model manager: the cache of loaded models by name, with a default model
// handed out when a name cannot be loaded, and the two record pools that
// models and their animation records are cut from.
//
// Names are compared normalised (lower case, "\" separators), so one model
// answers every spelling of its name. The manager holds no reference on the
// models in its slots, only one on the cached default model; instances hold
// the others. A model that cannot be loaded is not cached: each later request
// tries again and logs again.
//
// Pools: model records from 64 KB blocks, animation records from 4096-byte
// blocks, each block starting with {next block, fill position}; freed records
// go on a free list and are reused first. Shutdown frees every block.
//
// Limits: 512 models; the 513th distinct model is refused with an ERROR line
// (its request falls back as a missing model does).
// Threads: main thread only.
#include <cstddef>
#include <cstdint>

namespace kyv {

class RenderModel;
struct AnimationData;

// The interface other subsystems call (virtual slots 0 to 16 in this order).
class IModelManager {
public:
    virtual void Init() = 0;
    virtual void Shutdown() = 0;
    virtual void SetDefaultModelName(const char* name) = 0;
    virtual void Reserved3() = 0;
    virtual void Reserved4() = 0;
    virtual RenderModel* Get(const char* name) = 0;
    virtual bool LastWasDefault() const = 0;
    virtual bool Exists(const char* name) = 0;
    virtual void LoadSkinByName(const char* modelName, const char* skinName) = 0;
    virtual RenderModel* FindLoaded(const char* name) = 0;
    virtual RenderModel* GetDefault() = 0;
    virtual uint32_t Count() const = 0;
    virtual RenderModel* GetAt(uint32_t index) const = 0;
    virtual int32_t Reserved13() = 0;
    virtual void ReleaseUnused() = 0;
    virtual void ShowDebugMenu() = 0;
    virtual ~IModelManager() = default;
};

// A pool of fixed-size records cut from blocks of the Global heap. Records
// are spaced by their size rounded up to the alignment (16 by default; at
// least a pointer's, which a freed record holds).
class RecordPool {
public:
    RecordPool(uint32_t recordSize, uint32_t blockSize, uint32_t alignment = 16);
    ~RecordPool() { FreeAll(); }
    RecordPool(const RecordPool&) = delete;
    RecordPool& operator=(const RecordPool&) = delete;

    // Gives the pool its first block when it has none; false when the heap
    // refuses.
    bool Reserve();
    // Raw storage for one record (the free list first), or null when the heap
    // refuses. The caller constructs the record.
    void* Alloc();
    // Returns a record (already destroyed by the caller) to the free list.
    void Free(void* record);
    // Frees every block and clears the free list.
    void FreeAll();

    uint32_t RecordSize() const { return m_recordSize; }
    uint32_t BlockCount() const;
    // Records handed out and not returned.
    uint32_t LiveCount() const { return m_live; }

private:
    struct Block {
        Block* next;
        uint32_t fill; // bytes used, header included
    };
    uint32_t m_recordSize;
    uint32_t m_blockSize;
    Block* m_blocks = nullptr;
    void* m_freeList = nullptr;
    uint32_t m_live = 0;
};

class ModelManager final : public IModelManager {
public:
    static constexpr uint32_t kMaxModels = 512;
    static constexpr uint32_t kModelBlockSize = 0x10000;
    static constexpr uint32_t kAnimationBlockSize = 4096;
    static constexpr const char* kDefaultModelName = "models/misc/no_model";

    // Allocates the manager, makes it the global one, calls Init and
    // registers cl_listModels. Answers the existing manager when there is one.
    static ModelManager* Create();
    // Registers cl_listModels alone (once): start-up calls it with the
    // renderer's commands, before the command line's commands run. Until a
    // manager exists the command lists no models (its separator and a total
    // of 0).
    static void RegisterCommands();
    // Deletes the global manager (Shutdown is the caller's step before; a
    // manager deleted with models still listed shuts down first).
    static void Destroy();
    // The global manager, or null.
    static ModelManager* Instance();

    ModelManager();
    ~ModelManager() override;
    ModelManager(const ModelManager&) = delete;
    ModelManager& operator=(const ModelManager&) = delete;

    void Init() override;
    void Shutdown() override;
    void SetDefaultModelName(const char* name) override;
    void Reserved3() override {}
    void Reserved4() override {}
    RenderModel* Get(const char* name) override;
    bool LastWasDefault() const override { return m_lastWasDefault; }
    bool Exists(const char* name) override;
    void LoadSkinByName(const char* modelName, const char* skinName) override;
    RenderModel* FindLoaded(const char* name) override { return Find(name); }
    RenderModel* GetDefault() override;
    uint32_t Count() const override { return m_count; }
    // Null for an index at or past the count.
    RenderModel* GetAt(uint32_t index) const override;
    int32_t Reserved13() override { return 0; }
    void ReleaseUnused() override;
    void ShowDebugMenu() override;

    // The loaded model of the name, or null.
    RenderModel* Find(const char* name) const;
    // Find, else load into a new record and append it; null when it cannot be
    // loaded or the table is full.
    RenderModel* FindOrLoad(const char* name);

    // Animation records for RenderModel::GetAnimation and Destroy: raw
    // storage of sizeof(AnimationData) from the animation pool. The caller
    // constructs the record (placement new); RenderModel::Destroy frees its
    // data, destroys it and gives it back. Null when the heap refuses.
    void* AllocAnimationRecord();
    void FreeAnimationRecord(void* record);

    const RecordPool& ModelPool() const { return m_modelPool; }
    const RecordPool& AnimationPool() const { return m_animationPool; }

private:
    void DestroyRecord(RenderModel* model);
    static void OnMenuPick(void* userData, int32_t index, const char* text);

    uint32_t m_count = 0;
    RenderModel* m_models[kMaxModels] = {};
    RenderModel* m_default = nullptr;
    bool m_lastWasDefault = false;
    const char* m_defaultName = kDefaultModelName;
    RecordPool m_modelPool;
    RecordPool m_animationPool;
};

// The global manager's animation pool (null / nothing without a manager).
// Shutdown destroys every listed model (logging "Model '%s' has references
// (%d)" for a held one), empties the table and frees both pools.
void* AllocAnimationRecord();
void FreeAnimationRecord(void* record);

} // namespace kyv
