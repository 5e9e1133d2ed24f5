// UI sounds and their script class (see UiSound.h).
#include "ui/UiSound.h"

#include "core/Math.h"
#include "script/ScriptCall.h"
#include "script/ScriptDict.h"
#include "sound/SoundSystem.h"

namespace kyv {

namespace {

// Binds a cue-playing object to the script system. Each script function fetches its UiSound from
// argument 0, reads any further argument, and forwards to the method; without an object, setters
// do nothing and getters push false or null. The C++ methods share the stored cue name and the
// handle of the last started instance, which Play writes, IsPlaying queries and Stop clears. The
// functions return 1 after pushing a result and 0 otherwise.
UiSound* SoundSelf(IScriptMethodCall& call) {
    return static_cast<UiSound*>(call.GetObject(0, UiSound::s_classInfo));
}

// The answer is -1 whatever the object holds, and argument 0 is not even read; scripts identify
// the sound through GetSoundName.
int UiSoundGetSound(IScriptMethodCall& call) {
    call.PushInt(-1);
    return 1;
}

int UiSoundGetSoundName(IScriptMethodCall& call) {
    UiSound* self = SoundSelf(call);
    call.PushString(self ? self->GetSoundName() : nullptr);
    return 1;
}

int UiSoundSetSound(IScriptMethodCall& call) {
    UiSound* self = SoundSelf(call);
    const char* name = call.GetString(1);
    if (self) self->SetSound(name);
    return 0;
}

int UiSoundIsPlaying(IScriptMethodCall& call) {
    UiSound* self = SoundSelf(call);
    call.PushBool(self && self->IsPlaying());
    return 1;
}

int UiSoundPlay(IScriptMethodCall& call) {
    if (UiSound* self = SoundSelf(call)) self->Play();
    return 0;
}

int UiSoundStop(IScriptMethodCall& call) {
    if (UiSound* self = SoundSelf(call)) self->Stop();
    return 0;
}

int UiSoundIsLooped(IScriptMethodCall& call) {
    UiSound* self = SoundSelf(call);
    call.PushBool(self && self->IsLooped());
    return 1;
}

int UiSoundSetLooped(IScriptMethodCall& call) {
    UiSound* self = SoundSelf(call);
    const bool loop = call.GetBool(1);
    if (self) self->SetLooped(loop);
    return 0;
}

// UI sounds do not pause: the answer is always false.
int UiSoundIsPaused(IScriptMethodCall& call) {
    call.PushBool(false);
    return 1;
}

int UiSoundPause(IScriptMethodCall& call) {
    (void)call.GetBool(1);
    return 0;
}

int UiSoundAllowInterruptPrevious(IScriptMethodCall& call) {
    UiSound* self = SoundSelf(call);
    const bool allow = call.GetBool(1);
    if (self) self->AllowInterruptPrevious(allow);
    return 0;
}

int UiSoundIsInterruptAllowed(IScriptMethodCall& call) {
    UiSound* self = SoundSelf(call);
    call.PushBool(self && self->IsInterruptAllowed());
    return 1;
}

// Maps script-visible names to the functions above. The null pair marks the end and has to stay
// last.
const ScriptExportEntry s_uiSoundExports[] = {
    {"GetSound", &UiSoundGetSound},
    {"GetSoundName", &UiSoundGetSoundName},
    {"SetSound", &UiSoundSetSound},
    {"IsPlaying", &UiSoundIsPlaying},
    {"Play", &UiSoundPlay},
    {"Stop", &UiSoundStop},
    {"IsLooped", &UiSoundIsLooped},
    {"SetLooped", &UiSoundSetLooped},
    {"IsPaused", &UiSoundIsPaused},
    {"Pause", &UiSoundPause},
    {"AllowInterruptPrevious", &UiSoundAllowInterruptPrevious},
    {"IsPreviousIterruptingAllowed", &UiSoundIsInterruptAllowed},
    {nullptr, nullptr},
};

} // namespace

KYV_IMPLEMENT_CLASS(UiSound, kyvUnk, s_uiSoundExports)

UiSound::~UiSound() {
    Stop();
}

// Without "name" nothing changes, flags included. A missing flag keeps its current value, so the
// defaults survive. The result of SetSound is dropped: a table naming an unknown cue still loads
// and returns true.
bool UiSound::Load(const ScriptDict& table) {
    const char* name = nullptr;
    if (!table.GetString("name", name)) return false;
    SetSound(name);
    bool flag = false;
    if (table.GetBool("loop", flag)) m_loop = flag;
    if (table.GetBool("allowInterruptPrevious", flag)) m_allowInterrupt = flag;
    return true;
}

// The name is stored even when the result is false. A running instance is not touched: m_cue still
// refers to the cue started under the old name, so Stop ends that one.
bool UiSound::SetSound(const char* name) {
    m_name = name;
    if (m_name.IsEmpty()) return false;
    SoundSystem* sound = SoundSystem::Get();
    return sound && sound->HasCue(m_name.c_str());
}

bool UiSound::IsPlaying() const {
    SoundSystem* sound = SoundSystem::Get();
    return sound && m_cue != kNoCueHandle && sound->IsCuePlaying(m_cue);
}

void UiSound::Play() {
    SoundSystem* sound = SoundSystem::Get();
    if (!sound) return;
    // With interrupting off, a sound that is still playing wins and the new request is dropped,
    // not queued. Otherwise Stop has to run before m_cue is overwritten, or the old instance could
    // no longer be reached.
    if (IsPlaying()) {
        if (!m_allowInterrupt) return;
        Stop();
    }
    m_cue = sound->PlayCue(m_name.c_str(), SOUND_CUE_2D, 1.0f, Vec3{0.0f, 0.0f, 0.0f});
}

void UiSound::Stop() {
    SoundSystem* sound = SoundSystem::Get();
    // Only our own instance: StopCue checks the whole handle, generation
    // included, against its record, so a cue that took the record over after
    // ours ended is left alone. The handle is spent either way.
    if (sound) sound->StopCue(m_cue);
    m_cue = kNoCueHandle;
}

} // namespace kyv
