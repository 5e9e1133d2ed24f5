#pragma once
// What the application shell asks of the game world: the game logic, the
// profile, the entity container and cinematics, and of the scene world: the
// decal system, the scene's render set-up and visibility and the skid-mark
// viewer. Until they are built nothing exists: the Create calls answer false
// (the callers log their own failure lines), the per-frame calls do nothing,
// and no cinematic sequence ever plays.
#include "engine/core/Math.h"

namespace kyv {

class GameWorldService {
public:
    virtual ~GameWorldService() = default;
    virtual bool IsBuilt() const { return false; }

    // Creates GameLogic and runs GameLogic::Init; false when it failed
    // (the object may still exist) or cannot be created.
    virtual bool CreateGameLogic() { return false; }
    // GameLogic::Shutdown and its destruction; nothing when there is none.
    virtual void DestroyGameLogic() {}
    virtual bool HasGameLogic() const { return false; }
    // GameLogic::UpdateLocalViews and GameLogic::Update.
    virtual void UpdateLocalViews() {}
    virtual void Update(float gameDelta) { (void)gameDelta; }

    // ProfileManager::Create and Profile::Init; the shutdown frees both and
    // the profile records.
    virtual bool CreateProfile() { return false; }
    virtual void DestroyProfile() {}

    // EntityContainer::FlushDeletions.
    virtual void FlushDeletions() {}
    // Cinematics_IsIdle: true when no cinematic sequence plays.
    virtual bool IsCinematicsIdle() const { return true; }
    // The centre of local player 0's entity; false when there is none.
    virtual bool GetLocalPlayerCenter(Vec3& out) const {
        (void)out;
        return false;
    }
};

class SceneService {
public:
    virtual ~SceneService() = default;
    virtual bool IsBuilt() const { return false; }

    // DecalsSystem::Init and Scene::InitRender (GameApp::Init).
    virtual bool Init() { return false; }
    // Scene::Shutdown, then the decal system's shutdown.
    virtual void Shutdown() {}
    // Skidmarks_SetViewer.
    virtual void SetSkidmarkViewer(const Vec3& position) { (void)position; }
    // Scene::UpdateVisibility for one view, or two in split screen.
    virtual void UpdateVisibility(int32_t viewCount) { (void)viewCount; }
};

} // namespace kyv
