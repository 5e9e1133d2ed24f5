// Warning boxes and the pause menu through the UI scripts, and the pause,
// input and volume changes while the online service's overlay shows.
#include "world/game/OverlayPause.h"

#include <string>

#include "core/Cvar.h"
#include "core/ImpulseManager.h"
#include "core/ImpulseSystem.h"
#include "core/Kernel.h"
#include "core/Timer.h"
#include "platform/input/InputDevices.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"
#include "sound/VideoPlayer.h"
#include "world/game/GameViews.h"

namespace kyv::ai {

namespace {

// Forgets the current box when the UI reports it closed.
class OverlayBoxListener final : public KernelModule {
public:
    bool HandleEvent(const KernelEvent& event) override;
};

bool AskVideoPlayer() { return GetVideoPlayer().Poll(); }

struct OverlayPauseState {
    int32_t boxId = kNoUiMessageBox;
    OverlayBoxListener listener;
    int32_t listenerIndex = -1;
    bool overlayActive = false;
    bool volumeSaved = false;
    float savedVolume = 0.0f;
    std::string savedVolumeText; // the cvar's own text of the kept value
    float loweredVolume = 0.0f;  // what the overlay set
    float graceLeft = 0.0f;
    VideoPlayingQuery videoQuery = &AskVideoPlayer;
};

OverlayPauseState g_overlay;

bool OverlayBoxListener::HandleEvent(const KernelEvent& event) {
    // The kernel's broadcasts reach every module: only the closed event counts.
    if (event.id != kEventUiObjectClosed) return false;
    if (g_overlay.boxId != kNoUiMessageBox && event.param2 == intptr_t(g_overlay.boxId))
        g_overlay.boxId = kNoUiMessageBox;
    return true;
}

void JoinKernelForClosedBoxes() {
    if (g_overlay.listenerIndex >= 0) return;
    Kernel* kernel = GetKernel();
    if (kernel == nullptr) return;
    const int32_t index = kernel->AddModule(&g_overlay.listener);
    if (index < 0) return; // the kernel logged the full table; the next warning tries again
    kernel->Subscribe(index, kEventUiObjectClosed);
    g_overlay.listenerIndex = index;
}

// Opens UI:<method>(...) on ui; false when there is no script server, no UI
// table or no such method.
bool BeginOverlayUiCall(ScriptDict& ui, const char* method) {
    ScriptServer& server = GetScriptServer();
    if (!server.IsStarted()) return false;
    if (!server.GetGlobals().GetTable("UI", ui)) return false;
    return ui.BeginMethodCall(method);
}

void ReleaseHeldKeys() {
    if (ImpulseSystem* input = ImpulseSystem::Get()) input->ReleaseAllKeys();
}

uint32_t CurrentControlMode() {
    const ImpulseManager* bindings = ImpulseManager::Get();
    return bindings != nullptr ? bindings->GetControlMode() : 0;
}

} // namespace

bool ShowUiErrorMessage(const char* text, bool twoButtons) {
    JoinKernelForClosedBoxes();
    RemoveUiErrorMessage();
    ScriptDict ui;
    if (!BeginOverlayUiCall(ui, "ShowErrorMessage")) return false;
    ui.PushArgString("Warning_Title");
    ui.PushArgString(text != nullptr ? text : "");
    ui.PushArgInt(twoButtons ? 2 : 1);
    int32_t id = kNoUiMessageBox;
    if (!ui.EndCallInt(id) || id == kNoUiMessageBox) return false;
    g_overlay.boxId = id;
    return true;
}

void RemoveUiErrorMessage() {
    if (g_overlay.boxId == kNoUiMessageBox) return;
    ScriptDict ui;
    if (BeginOverlayUiCall(ui, "RemoveUiObj")) {
        ui.PushArgInt(g_overlay.boxId);
        ui.EndCall();
    }
    g_overlay.boxId = kNoUiMessageBox;
}

int32_t GetUiErrorMessageId() { return g_overlay.boxId; }

void ShowPauseMenu() {
    ScriptDict ui;
    if (BeginOverlayUiCall(ui, "ShowPauseMenu")) ui.EndCall();
}

void CheckAutoPause(bool grace) {
    if (!Cinematics_IsIdle() || g_overlay.videoQuery()) {
        g_overlay.graceLeft = kAutoPauseGrace;
        return;
    }
    const uint32_t mode = CurrentControlMode();
    if ((mode & kAutoPauseBlockingModes) != 0) return;
    if ((mode & kAutoPauseHoldingMode) != 0) {
        g_overlay.graceLeft = kAutoPauseGrace;
        return;
    }
    if (grace && g_overlay.graceLeft > 0.0f) {
        g_overlay.graceLeft -= GetGameTimer().GetRealDelta();
        if (g_overlay.graceLeft > 0.0f) return;
    }
    ShowPauseMenu();
}

float GetAutoPauseGraceLeft() { return g_overlay.graceLeft; }

void SetOverlayActive(bool active) {
    if (active == g_overlay.overlayActive) return;
    g_overlay.overlayActive = active;
    ReleaseHeldKeys();
    input::EnablePads(!active);
    Cvar* volume = FindCvar("s_masterVolume");
    if (active) {
        g_overlay.volumeSaved = volume != nullptr;
        if (volume == nullptr) return; // no sound system: nothing to lower
        g_overlay.savedVolume = volume->GetFloat();
        g_overlay.savedVolumeText = volume->GetString();
        volume->SetFloat(kOverlayVolumeScale * g_overlay.savedVolume);
        g_overlay.loweredVolume = volume->GetFloat();
        return;
    }
    // A volume the player chose while the overlay showed stays.
    if (volume != nullptr && g_overlay.volumeSaved && volume->GetFloat() == g_overlay.loweredVolume)
        volume->SetFloat(g_overlay.savedVolume);
    g_overlay.volumeSaved = false;
}

const char* GetOverlayKeptMasterVolume() {
    if (!g_overlay.overlayActive || !g_overlay.volumeSaved) return nullptr;
    const Cvar* volume = FindCvar("s_masterVolume");
    // Only while the setting still holds the lowered value.
    if (volume == nullptr || volume->GetFloat() != g_overlay.loweredVolume) return nullptr;
    return g_overlay.savedVolumeText.c_str();
}

bool IsOverlayActive() { return g_overlay.overlayActive; }

VideoPlayingQuery SetVideoPlayingQuery(VideoPlayingQuery query) {
    const VideoPlayingQuery previous = g_overlay.videoQuery;
    g_overlay.videoQuery = query != nullptr ? query : &AskVideoPlayer;
    return previous;
}

void ResetOverlayPause() {
    if (g_overlay.listenerIndex >= 0) {
        // A kernel made since (tests) holds another module in that slot.
        Kernel* kernel = GetKernel();
        if (kernel != nullptr && kernel->GetModule(g_overlay.listenerIndex) == &g_overlay.listener)
            kernel->RemoveModule(g_overlay.listenerIndex);
    }
    g_overlay.listenerIndex = -1;
    g_overlay.boxId = kNoUiMessageBox;
    g_overlay.overlayActive = false;
    g_overlay.volumeSaved = false;
    g_overlay.savedVolume = 0.0f;
    g_overlay.savedVolumeText.clear();
    g_overlay.graceLeft = 0.0f;
}

} // namespace kyv::ai
