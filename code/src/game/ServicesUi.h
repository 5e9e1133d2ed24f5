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
};

} // namespace kyv
