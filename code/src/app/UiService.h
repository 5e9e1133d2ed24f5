#pragma once
// What the game application asks of the UI framework. The game's
// implementation is GameUi.h's; the frame and tool-mode tests put recording
// fakes in its place. Main thread only.
#include <cstdint>

namespace kyv {

class UiService {
public:
    virtual ~UiService() = default;

    // CreateUiManager / the UI manager's destruction.
    virtual bool Create() = 0;
    virtual void Destroy() = 0;
    virtual bool Exists() const = 0;
    // The UI manager's update, then its per-frame step.
    virtual void Update(float realDelta, float gameDelta) = 0;
    // UiManager::NeedInput.
    virtual bool NeedInput() = 0;
    // UiManager::EnableCursor: the UI's cursor shows with the window's.
    virtual void EnableCursor(bool enabled) = 0;

    // UiManager::LoadDataForLevel.
    virtual void LoadDataForLevel(const char* map) = 0;
    // UpdateUiWhileLoading with the seconds since the load began.
    virtual void UpdateWhileLoading(float elapsed) = 0;
    // The UI manager draws the window tree with the real frame time: in the
    // game's frame and the UI loading screen's.
    virtual void Draw() = 0;
    // The UI effect preview: shows the window w of UI.EffectPreviewWnd, loads
    // the file as the effect "Test_ef" (game resources, then the system ones),
    // adds it to the window's pool and starts it; writes the names of its
    // animations into names, one per line. False when it does not load.
    virtual bool StartEffectPreview(const char* file, char* names, uint32_t size) = 0;
    // Starts the preview effect's animation of that index.
    virtual void StartEffectPreviewAnimation(uint32_t index) = 0;
};

} // namespace kyv
