// The game's UI service (see GameUi.h).
#include "app/GameUi.h"

#include "core/Log.h"
#include "core/Timer.h"
#include "ui/UiManager.h"
#include "ui/UiResourceManager.h"

namespace kyv {

namespace {

class GameUi final : public UiService {
public:
    bool IsBuilt() const override { return true; }

    bool Create() override {
        const bool ok = UiManager::CreateUiManager();
        const UiManager* manager = UiManager::Get();
        const UiResourceManager* resources = manager ? manager->GetResources() : nullptr;
        KYV_LOG_INFO("Start-up: UI manager, %u resources listed, %u loaded",
                     resources ? resources->GetListedFileCount() : 0u, resources ? resources->GetLoadedFileCount() : 0u);
        return ok;
    }
    void Destroy() override { UiManager::DestroyUiManager(); }
    bool Exists() const override { return UiManager::Get() != nullptr; }

    void Update(float realDelta, float gameDelta) override {
        UiManager* manager = UiManager::Get();
        if (!manager) return;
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
    void UpdateWhileLoading(float elapsed) override {
        UiManager* manager = UiManager::Get();
        if (!manager) return;
        // The loading screen gives the time since the load began; the UI
        // steps by the time since its last step.
        const float step = elapsed >= m_loadingElapsed ? elapsed - m_loadingElapsed : elapsed;
        m_loadingElapsed = elapsed;
        manager->UpdateUiWhileLoading(step);
    }
    void Draw() override {
        if (UiManager* manager = UiManager::Get()) manager->Draw(GetGameTimer().GetRealDelta());
    }

private:
    float m_loadingElapsed = 0.0f;
};

GameUi g_gameUi;

} // namespace

UiService& GetGameUiService() { return g_gameUi; }

} // namespace kyv
