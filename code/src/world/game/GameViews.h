#pragma once
// What the game world asks of the local players' views and of the cinematic
// sequences, which the camera library implements above the world: the two
// player views (screen fades, flashes, shakes, screen effects) and the
// cinematics object. The world creates the cinematics object with its game
// objects through the installed factory and drives it; the views are
// installed by whoever owns them (the game application). Without them a
// view call finds no view, Cinematics_IsIdle answers true and the
// cinematics commands do nothing. Main thread only.
#include <cstdint>
#include <memory>

#include "core/Math.h"

namespace kyv {
class BinaryBuffer;
class Camera;
} // namespace kyv

namespace kyv::ai {

class BaseEntity;

// An RGBA colour of floats 0..1.
struct ViewColour {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};

class IPlayerView {
public:
    virtual ~IPlayerView() = default;
    // The view's state record: shakes, fade (see the implementation). A load
    // answers false when the record was not read whole (what follows it is
    // then out of step).
    virtual void SaveState(BinaryBuffer& out) const = 0;
    virtual bool LoadState(BinaryBuffer& in) = 0;
    // Fades the screen to the colour over time seconds (at once for 0 or
    // less), starting from the colour reached so far.
    virtual void FadeTo(const ViewColour& colour, float time) = 0;
    // The screen jumps to the colour and fades to clear over time.
    virtual void Flash(const ViewColour& colour, float time) = 0;
    // A camera shake at origin felt within radius; id -1 adds a new one,
    // another id refreshes the shake of that id (or adds one).
    virtual void AddShake(const Vec3& origin, float radius, float amplitude, float frequency, float duration,
                          int32_t id) = 0;
    // AddShake unless the previous one of these is still cooling down.
    virtual void AddShakeOnce(const Vec3& origin, float radius, float amplitude, float frequency, float duration,
                              int32_t id) = 0;
    // Shakes, fade and effects back to none.
    virtual void Reset() = 0;
    // The summed shake of the frame: offset, and roll in radians.
    virtual void GetShake(Vec3& offset, float& roll) const = 0;
    // Once a frame: view position, game frame time and the view's camera
    // transform (the inverse view matrix).
    virtual void Update(const Vec3& viewPosition, float dt, const Matrix4& cameraTransform) = 0;
    // Records the full-screen fade rectangle (when the frame is drawn).
    virtual void DrawFade() = 0;
    virtual void SetScreenEffectEntity(int32_t slot, BaseEntity* entity) = 0;
    virtual void ClearScreenEffects() = 0;
    // The game material index under the wheels (-1 none) and its colour.
    virtual void SetWheelSurface(int32_t surface, uint32_t colour) = 0;
    // Replaces the effect of slot 0..3 with a new effect entity of that
    // name (none for an empty name); the new entity or null.
    virtual BaseEntity* StartScreenEffect(int32_t slot, const char* name) = 0;
};

// The render camera each local view is drawn through, for projecting points
// to the screen (HUD markers). The application installs the source; null
// (the default) gives no camera. view is 0 or 1.
using ViewCameraSource = const Camera* (*)(int32_t view);
void SetViewCameraSource(ViewCameraSource source);
const Camera* GetViewRenderCamera(int32_t view);

// Player view 0 or 1, or null (none installed, or another index).
IPlayerView* GetPlayerView(int32_t index);
void SetPlayerView(int32_t index, IPlayerView* view);
// Resets every installed view.
void ResetPlayerViews();

class IGameCinematics {
public:
    virtual ~IGameCinematics() = default;
    // Loads GameData/Cinematics.lua and its sequences; false on failure.
    virtual bool Init() = 0;
    // Stops the sequence without callbacks and frees every sequence.
    virtual void Reset() = 0;
    virtual void Update(float dt) = 0;
    virtual bool PlaySequence(const char* name) = 0;
    virtual void StopSequence(bool interrupted, bool finished) = 0;
    virtual void Skip() = 0;
    virtual bool IsIdle() const = 0;
    virtual void DrawDebug() = 0;
    // Calls visit with each sequence's name.
    virtual void ListSequenceNames(void (*visit)(const char* name, void* user), void* user) const = 0;
};

using CinematicsFactory = std::unique_ptr<IGameCinematics> (*)();
// The factory the game logic creates its cinematics object with (null: no
// cinematics).
void SetCinematicsFactory(CinematicsFactory factory);
CinematicsFactory GetCinematicsFactory();
// The game logic's cinematics object, or null.
IGameCinematics* GetGameCinematics();
void SetGameCinematics(IGameCinematics* cinematics);

// True when no cinematic sequence plays (also when there are no cinematics).
bool Cinematics_IsIdle();

} // namespace kyv::ai
