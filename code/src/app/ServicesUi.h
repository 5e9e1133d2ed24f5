#pragma once
// What the application shell asks of the UI framework. Until it is built
// there is no UI manager: Create answers false, the UI never wants the input
// and the updates do nothing.

namespace kyv {

class UiService {
public:
    virtual ~UiService() = default;
    virtual bool IsBuilt() const { return false; }

    // CreateUiManager / the UI manager's destruction.
    virtual bool Create() { return false; }
    virtual void Destroy() {}
    virtual bool Exists() const { return false; }
    // The UI manager's update, then its per-frame step.
    virtual void Update(float realDelta, float gameDelta) {
        (void)realDelta;
        (void)gameDelta;
    }
    // UiManager::NeedInput.
    virtual bool NeedInput() { return false; }
    // UiManager::EnableCursor: the UI's cursor shows with the window's.
    virtual void EnableCursor(bool enabled) { (void)enabled; }

    // UiManager::LoadDataForLevel.
    virtual void LoadDataForLevel(const char* map) { (void)map; }
    // UpdateUiWhileLoading with the seconds since the load began.
    virtual void UpdateWhileLoading(float elapsed) { (void)elapsed; }
    // The UI manager draws the window tree with the real frame time: in the
    // game's frame and the UI loading screen's.
    virtual void Draw() {}
    // The UI effect preview: shows the window w of UI.EffectPreviewWnd, loads
    // the file as the effect "Test_ef" (game resources, then the system ones),
    // adds it to the window's pool and starts it; writes the names of its
    // animations into names, one per line. False when it does not load.
    virtual bool StartEffectPreview(const char* file, char* names, uint32_t size) {
        (void)file;
        if (names && size > 0) names[0] = '\0';
        return false;
    }
    // Starts the preview effect's animation of that index.
    virtual void StartEffectPreviewAnimation(uint32_t index) { (void)index; }
};

} // namespace kyv
