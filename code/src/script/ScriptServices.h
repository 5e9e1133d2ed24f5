#pragma once
// Services that script natives ask of subsystems living above the script
// server (the game's camera manager, the sound system, the platform's online
// client). The script layer cannot link to them, so each subsystem hands the
// script layer an implementation of one small interface at start-up and
// takes it back (null) at shutdown.
//
// While a service is not set, the natives that need it answer as they do when
// the subsystem has nothing to offer:
//   camera   no current camera: the default camera position (the origin), one
//            local view without a camera of its own (GetCameraPos,
//            GetCameraPos3).
//   sound    sound is off: every category name is unknown (SoundPauseCategory
//            and SoundStopCategory fail with their "bad category name" error).
//   online   no signed-in user: IsSteam answers false.
//
// The services are not owned; main thread only.
#include <cstdint>

#include "core/Math.h"

namespace kyv {

// What the natives read of the camera manager and the local player views.
class IScriptCameraService {
public:
    virtual ~IScriptCameraService() = default;
    // The position of the camera manager's current camera; false when there
    // is no current camera.
    virtual bool GetCurrentCameraPosition(Vec3& out) const = 0;
    // The default camera position the camera manager keeps for the case that
    // there is no current camera.
    virtual Vec3 GetDefaultCameraPosition() const = 0;
    // The number of local player views (at least 1 in a running game).
    virtual int32_t GetLocalViewCount() const = 0;
    // The camera position of local view `view` (0 .. count - 1); false when
    // that view has no camera.
    virtual bool GetViewCameraPosition(int32_t view, Vec3& out) const = 0;
};

// What the natives ask of the sound system's categories.
class IScriptSoundService {
public:
    virtual ~IScriptSoundService() = default;
    // The index of an audio category by name; -1 when sound is off or the
    // category is unknown.
    virtual int32_t FindCategory(const char* name) = 0;
    // Pauses (true) or resumes (false) every cue of the category.
    virtual void PauseCategory(int32_t index, bool pause) = 0;
    // Stops every cue of the category at once, then frees the slots of the
    // cues that have stopped.
    virtual void StopCategory(int32_t index) = 0;
};

// Answers whether the online client has a signed-in user interface.
using ScriptUserQuery = bool (*)();

void SetScriptCameraService(IScriptCameraService* service);
IScriptCameraService* GetScriptCameraService();
void SetScriptSoundService(IScriptSoundService* service);
IScriptSoundService* GetScriptSoundService();
void SetScriptOnlineUserQuery(ScriptUserQuery query);
ScriptUserQuery GetScriptOnlineUserQuery();

} // namespace kyv
