// The game's UI service (see GameUi.h).
#include "app/GameUi.h"

#include <cstdio>

#include "core/ClassInfo.h"
#include "core/Log.h"
#include "core/Timer.h"
#include "ui/UiManager.h"
#include "ui/UiResourceManager.h"
#include "ui/draw/WndLayer.h"
#include "ui/fx/Effect.h"
#include "ui/fx/EffectsPool.h"
#include "ui/wnd/Wnd.h"

namespace kyv {

namespace {

// The effect the "-ui" preview plays, and the window table that shows it.
constexpr const char* kPreviewEffect = "Test_ef";
constexpr const char* kPreviewWindow = "EffectPreviewWnd";
constexpr int32_t kEffectLayerMask = 64;

// The window bound to UI.<table>.w, or null.
Wnd* WindowOfTable(const UiManager& manager, const char* table) {
    // Two lookups: the named table inside UI, then the object in its "w" field. A missing UI
    // table, entry or field ends in null.
    ScriptDict description;
    kyvUnk* object = nullptr;
    if (!manager.GetUiTable().IsValid() || !manager.GetUiTable().GetTable(table, description)) return nullptr;
    if (!description.GetObject("w", object)) return nullptr;
    return KyvCast<Wnd>(object);
}

// The pool of the window's first effect layer (appearance 0), or null.
EffectsPool* FirstEffectsPool(const Wnd& window) {
    // A negative index means no layer matched the mask, and GetLayer is then not called.
    const int32_t index = window.ResolveLayerIndex(-1, kEffectLayerMask);
    EffectLayer* layer = index < 0 ? nullptr : KyvCast<EffectLayer>(window.GetLayer(index, 0));
    return layer ? layer->GetEffectsPool() : nullptr;
}

// The manager is looked up again on each call instead of being stored, so calls made before Create
// or after Destroy do nothing or return false. The only state kept here is the last loading time
// and the handle of the preview's window.
class GameUi final : public UiService {
public:
    bool Create() override {
        const bool ok = UiManager::CreateUiManager();
        const UiManager* manager = UiManager::Get();
        const UiResourceManager* resources = manager ? manager->GetResources() : nullptr;
        // Logged on failure too; the null checks above then turn the counts into 0.
        KYV_LOG_INFO("Start-up: UI manager, %u resources listed, %u loaded",
                     resources ? resources->GetListedFileCount() : 0u, resources ? resources->GetLoadedFileCount() : 0u);
        return ok;
    }
    void Destroy() override { UiManager::DestroyUiManager(); }
    bool Exists() const override { return UiManager::Get() != nullptr; }

    void Update(float realDelta, float gameDelta) override {
        UiManager* manager = UiManager::Get();
        if (!manager) return;
        // Events queued since the last frame are delivered first, so this frame's update already
        // sees their effects.
        manager->DispatchQueuedEvents();
        manager->Update(realDelta, gameDelta);
    }
    bool NeedInput() override {
        const UiManager* manager = UiManager::Get();
        return manager && manager->NeedInput();
    }
    void EnableCursor(bool enabled) override {
        if (UiManager* manager = UiManager::Get()) manager->EnableCursor(enabled);
    }
    void LoadDataForLevel(const char* map) override {
        if (UiManager* manager = UiManager::Get()) manager->LoadDataForLevel(map);
    }
    void UpdateWhileLoading(float elapsed) override {
        UiManager* manager = UiManager::Get();
        if (!manager) return;
        // The loading screen gives the time since the load began; the UI
        // steps by the time since its last step.
        const float step = elapsed >= m_loadingElapsed ? elapsed - m_loadingElapsed : elapsed;
        // With calls at 0.5 and 0.8 the steps are 0.5 and 0.3. If the next load then reports 0.1,
        // the time has gone backwards, so the whole 0.1 is the step and it is never negative.
        m_loadingElapsed = elapsed;
        manager->UpdateUiWhileLoading(step);
    }
    void Draw() override {
        if (UiManager* manager = UiManager::Get()) manager->Draw(GetGameTimer().GetRealDelta());
    }

    bool StartEffectPreview(const char* file, char* names, uint32_t size) override {
        // Emptied before the first early return, so a caller that ignores the result still reads a
        // valid empty string.
        if (names && size > 0) names[0] = '\0';
        UiManager* manager = UiManager::Get();
        if (!manager || !file || !file[0]) return false;
        Wnd* window = WindowOfTable(*manager, kPreviewWindow);
        EffectsPool* pool = window ? FirstEffectsPool(*window) : nullptr;
        if (!pool) {
            KYV_LOG_WARNING("UI effect preview: UI.%s has no window with an effect layer", kPreviewWindow);
            return false;
        }
        const int32_t handle = window->GetHandle();
        manager->ShowWindow(handle);
        const int32_t resource = manager->LoadEffect(kPreviewEffect, file, false);
        if (resource == kUiNoResource) return false;
        Effect* effect = pool->GetEffectByName(kPreviewEffect);
        // The effect is found by its fixed name, so a later preview reuses the one already in the
        // pool instead of adding another.
        if (!effect) effect = pool->AddEffect(kPreviewEffect, handle);
        // The pool's effect holds its own reference.
        if (UiResourceManager* resources = manager->GetResources())
            resources->ReleaseResourceHandle(resource);
        // Tested only after the release above, so the load's reference is given back even when the
        // pool could not supply an effect.
        if (!effect) return false;
        // Stored only once the effect exists; a failed start leaves the previous handle in place.
        m_previewWindow = handle;
        // The first animation starts at once. An effect without animations still counts as a
        // success and gives an empty list.
        if (effect->GetNumAnimations() > 0) effect->StartAnimation(effect->GetAnimationName(0), 1.0f);
        WriteAnimationNames(*effect, names, size);
        return true;
    }

    void StartEffectPreviewAnimation(uint32_t index) override {
        Effect* effect = PreviewEffect();
        if (!effect || index >= uint32_t(effect->GetNumAnimations())) return;
        effect->StartAnimation(effect->GetAnimationName(int32_t(index)), 1.0f);
    }

private:
    // Resolves the window from its handle on each use, since the window may have gone since the
    // preview began. A null at any stage, including before the first preview, means there is no
    // effect.
    Effect* PreviewEffect() const {
        const UiManager* manager = UiManager::Get();
        const Wnd* window = manager ? manager->GetWnd(m_previewWindow) : nullptr;
        EffectsPool* pool = window ? FirstEffectsPool(*window) : nullptr;
        return pool ? pool->GetEffectByName(kPreviewEffect) : nullptr;
    }

    // The names one per line; names that do not fit whole are left out.
    static void WriteAnimationNames(const Effect& effect, char* names, uint32_t size) {
        if (!names || size == 0) return;
        // Offset of the terminating zero. The loop returns before used can reach size, so size -
        // used stays at least 1.
        uint32_t used = 0;
        for (int32_t id = 0; id < effect.GetNumAnimations(); ++id) {
            const int written = std::snprintf(names + used, size - used, "%s\n", effect.GetAnimationName(id));
            // snprintf returns the length it wanted, so a result not below the space left means
            // the name was cut. With size 8 and the names Run and Walk, the first takes 4
            // characters with its newline; the second needs 5 with 4 left, so the zero goes back
            // at offset 4 and only Run remains.
            if (written < 0 || uint32_t(written) >= size - used) {
                names[used] = '\0';
                return;
            }
            used += uint32_t(written);
        }
    }

    // Loading time passed to the previous UpdateWhileLoading call; it carries over from one load
    // to the next.
    float m_loadingElapsed = 0.0f;
    int32_t m_previewWindow = kUiNoHandle;
};

GameUi g_gameUi;

} // namespace

UiService& GetGameUiService() { return g_gameUi; }

} // namespace kyv
