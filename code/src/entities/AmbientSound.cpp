// AmbientSound: its keys, its play and fade steps, its inputs and its pool.
#include "entities/AmbientSound.h"

#include <algorithm>
#include <cmath>

#include "core/Log.h"
#include "core/Timer.h"
#include "entities/EntityPool.h"
#include "render/DebugDraw.h"
#include "script/ScriptDict.h"
#include "sound/SoundSystem.h"
#include "world/entity/DataDesc.h"
#include "world/entity/GameClasses.h"
#include "world/entity/Variant.h"

// Plays one sound cue at an entity's position, with its volume scaled by a fade. Loading or an
// input makes the entity active and updating; Update then moves the sound, steps the fade, starts
// the cue and sets its volume. Two flags carry the state: m_active says that the sound is wanted,
// m_started that the cue did begin, and together they tell a cue yet to start from one that has
// ended. Stop clears both and ends the updates. Objects live in a pool, so they are made and
// destroyed through the two functions handed to InstallGameClass.
#define AMBIENT_LOG_ERROR(...) ::kyv::LogPrint("SoundAmbient", __LINE__, ::kyv::LOG_ERROR, __VA_ARGS__)

namespace kyv::game {

using namespace ai;

namespace {

constexpr uint32_t kActiveColour = 0xFF00FF00u;
constexpr uint32_t kInactiveColour = 0xFF777777u;
constexpr float kInnerRadius = 1.0f;

using AmbientSoundDesc = DataDescFor<AmbientSound>;
// Settings are keyed under the names given; the play and fade state is only saved. m_cueFlags is
// listed as "m_flags" but is not the entity's own m_flags, which the constructor changes.
constexpr DataDescEntry kAmbientSoundEntries[] = {
    AmbientSoundDesc::Field(&AmbientSound::m_soundName, "m_soundName", kDescKeyed, "soundname"),
    AmbientSoundDesc::Field(&AmbientSound::m_maxDistance, "m_maxDistance", kDescKeyed, "max_distance"),
    AmbientSoundDesc::Field(&AmbientSound::m_volume, "m_volume", kDescKeyed, "volume"),
    AmbientSoundDesc::Field(&AmbientSound::m_cueFlags, "m_flags", kDescKeyed, "flags"),
    AmbientSoundDesc::Field(&AmbientSound::m_startSilent, "m_startSilent", kDescKeyed, "start_silent"),
    AmbientSoundDesc::Field(&AmbientSound::m_started, "m_started", kDescSaved),
    AmbientSoundDesc::Field(&AmbientSound::m_active, "m_active", kDescSaved),
    AmbientSoundDesc::Field(&AmbientSound::m_fadeTo, "m_fadeTo", kDescSaved),
    AmbientSoundDesc::Field(&AmbientSound::m_fadeFrom, "m_fadeFrom", kDescSaved),
    AmbientSoundDesc::Field(&AmbientSound::m_curFade, "m_curFade", kDescSaved),
    AmbientSoundDesc::Field(&AmbientSound::m_fadeTime, "m_fadeTime", kDescSaved),
    AmbientSoundDesc::Field(&AmbientSound::m_fadeRate, "m_fadeRate", kDescSaved),
    AmbientSoundDesc::Input<&AmbientSound::ActionFadeIn>("ActionFadeIn", "FadeIn"),
    AmbientSoundDesc::Input<&AmbientSound::ActionPlay>("ActionPlay", "Play"),
    AmbientSoundDesc::Input<&AmbientSound::ActionFadeOut>("ActionFadeOut", "FadeOut"),
    AmbientSoundDesc::Input<&AmbientSound::ActionStop>("ActionStop", "Stop"),
};
// constinit makes the compiler prove that this is built without start-up code, so it can be used
// from other static initialisers.
constinit const DataDescHeader kAmbientSoundDataDesc =
    MakeDataDesc(kAmbientSoundEntries, "AmbientSound", &g_baseEntityDataDesc);

EntityPool<AmbientSound> g_ambientSoundPool;

// Gives null when the pool has no block to offer.
kyvUnk* CreateAmbientSound() {
    void* block = g_ambientSoundPool.Allocate();
    return block != nullptr ? new (block) AmbientSound() : nullptr;
}

// The counterpart of the placement new above: the destructor is run by hand and the block goes
// back to the pool. Plain delete would hand pool memory to the heap.
void DestroyAmbientSound(kyvUnk* object) {
    if (object == nullptr) return;
    AmbientSound* sound = static_cast<AmbientSound*>(object);
    sound->~AmbientSound();
    g_ambientSoundPool.Free(sound);
}

float GameTime() { return GetGameTimer().GetGameTime(); }

// A restored fade value that is not a number takes its default.
void KeepFinite(float& value, float fallback) {
    if (!std::isfinite(value)) value = fallback;
}

} // namespace

ClassInfo& AmbientSound::ClassRecord() {
    static ClassInfo& record = *FindGameClass("AmbientSound");
    return record;
}

AmbientSound* AmbientSound::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<AmbientSound*>(object) : nullptr;
}

AmbientSound::AmbientSound() {
    SetClass(&ClassRecord());
    m_flags = uint8_t(m_flags | kEntityNoDrawing);
}

const DataDescHeader* AmbientSound::GetDataDesc() const { return &kAmbientSoundDataDesc; }

void AmbientSound::Spawn(const ScriptDict& defTable) {
    BaseEntity::Spawn(defTable);
    const char* sound = nullptr;
    if (defTable.GetString("sound", sound) && sound != nullptr) {
        const FixedString<59> name = sound;
        SetSound(name.c_str());
    }
    m_startSilent = defTable.GetBoolDef("start_silent", false);
    // Nothing plays yet: PostLoad or an input turns updating on.
    SetUpdating(false);
}

// Stops what is playing, as the old cue no longer matches the name. The name is stored even when
// the result is false, which means that there is no sound system or that it lacks the cue.
bool AmbientSound::SetSound(const char* name) {
    if (m_soundEmitter != nullptr) m_soundEmitter->StopAll();
    m_soundName = name != nullptr ? name : "";
    const SoundSystem* sound = SoundSystem::Get();
    return sound != nullptr && sound->HasCue(m_soundName.c_str());
}

bool AmbientSound::Load(const xml::Node& node) {
    const bool loaded = BaseEntity::Load(node);
    if (!m_soundName.IsEmpty()) {
        // SetSound assigns to m_soundName, so it is given a copy rather than a pointer into the
        // string it overwrites.
        const FixedString<59> name = m_soundName;
        SetSound(name.c_str());
    }
    return loaded;
}

bool AmbientSound::PostLoad() {
    // Not a number is as bad a volume as one out of range, and is silence.
    if (!(m_volume >= 0.0f && m_volume <= 1.0f)) {
        AMBIENT_LOG_ERROR("Bad 'volume' field value (%.3f) for AmbientSound '%s' (allowed range is [0, 1])",
                          double(m_volume), GetName());
        // Not a number is tested apart because clamp would return it unchanged. Otherwise 1.5
        // becomes 1 and -0.2 becomes 0.
        m_volume = std::isnan(m_volume) ? 0.0f : std::clamp(m_volume, 0.0f, 1.0f);
    }
    if (!m_startSilent) {
        SetUpdating(true);
        m_active = true;
        // The first update waits for kStartDelay, whereas Start asks for one without delay.
        m_thinkDelay = kStartDelay;
    }
    return true;
}

// True also means that the emitter exists, which lets Update use it without a null test.
bool AmbientSound::IsCuePlaying() const { return m_soundEmitter != nullptr && m_soundEmitter->IsPlaying(kCueKey); }

void AmbientSound::Start() {
    SetUpdating(true);
    m_active = true;
    m_thinkDelay = 0.0f;
}

void AmbientSound::Stop() {
    if (m_soundEmitter != nullptr) m_soundEmitter->StopAll();
    SetUpdating(false);
    m_active = false;
    m_started = false;
}

// Fades from the present level when the cue is playing, so reversing a fade halfway makes no jump;
// otherwise from silence.
void AmbientSound::StartFade(float target, float duration) {
    // Written as a negated test so that not a number takes the default along with zero and
    // negative durations; the division below needs a positive value.
    if (!(duration > 0.0f)) duration = kDefaultFadeTime;
    if (IsCuePlaying()) {
        m_fadeFrom = m_curFade;
    } else {
        m_fadeFrom = 0.0f;
        m_curFade = 0.0f;
    }
    m_fadeTo = target;
    m_fadeRate = 1.0f / duration;
    m_fadeTime = GameTime() + duration;
}

// Returns true only when a fade to silence has ended and stopped the sound. A negative m_fadeTime
// means that no fade is running.
bool AmbientSound::StepFade() {
    if (m_fadeTime < 0.0f) return false;
    const float remaining = m_fadeTime - GameTime();
    if (remaining <= 0.0f) {
        m_curFade = m_fadeTo;
        m_fadeTime = -1.0f;
        if (m_fadeTo == 0.0f) {
            Stop();
            return true;
        }
        return false;
    }
    // 1 at the fade's start, 0 at its end (held there for a restored fade
    // whose end and rate disagree).
    const float a = std::clamp(m_fadeRate * remaining, 0.0f, 1.0f);
    // Fading from 1 to 0 over 4 seconds, begun at time 10, has rate 0.25 and ends at 14. At 13 one
    // second remains, a is 0.25 and the level is 0.75 * 0 + 0.25 * 1 = 0.25.
    m_curFade = (1.0f - a) * m_fadeTo + a * m_fadeFrom;
    return false;
}

void AmbientSound::FadeIn(float duration) {
    // Start comes first so that the entity is active and updating; StartFade alone would set
    // values that no update steps.
    Start();
    StartFade(1.0f, duration);
}

void AmbientSound::FadeOut(float duration) {
    // An inactive sound is left alone, so fading out does not wake it.
    if (m_active) StartFade(0.0f, duration);
}

void AmbientSound::Update() {
    if (!m_active) return;
    // The cue had begun and is now silent, so it has ended: the entity goes inactive instead of
    // playing it again.
    if (m_started && !IsCuePlaying()) {
        Stop();
        return;
    }
    UpdateSoundPosition();
    // Leaving here matters: Stop has cleared m_started, so going on would start the cue again at
    // once.
    if (StepFade()) return;
    if (!m_started && !IsCuePlaying()) {
        uint32_t flags = uint32_t(m_cueFlags);
        // Only 0 to 3 are accepted. A value such as 5 or -1 is logged and played as a 2D cue, with
        // m_cueFlags itself left as it was.
        if (m_cueFlags < 0 || m_cueFlags > 3) {
            AMBIENT_LOG_ERROR("Bad flags (%d) for AmbientSound '%s'", m_cueFlags, GetName());
            flags = SOUND_CUE_2D;
        }
        PlaySound(kCueKey, m_soundName.c_str(), flags, 1.0f);
        // A cue no bank has plays nothing: the next update tries again.
        m_started = IsCuePlaying();
    }
    // Runs in the same update that starts the cue at 1.0, so a fade-in begins quietly. A fade of
    // 0.5 with volume 0.8 gives 0.4.
    if (IsCuePlaying()) m_soundEmitter->SetVolume(kCueKey, m_curFade * m_volume);
    m_thinkDelay = kUpdateInterval;
}

void AmbientSound::Remove() {
    if (m_soundEmitter != nullptr) m_soundEmitter->StopAll();
    BaseEntity::Remove();
}

// Saved values are put in order before use. m_started is cleared when the cue is not playing, or
// the next Update would take it for a cue that had ended and stop the sound.
bool AmbientSound::RestoreState(BinaryBuffer& image) {
    const bool restored = BaseEntity::RestoreState(image);
    m_volume = std::isnan(m_volume) ? 0.0f : std::clamp(m_volume, 0.0f, 1.0f);
    KeepFinite(m_maxDistance, 20.0f);
    KeepFinite(m_fadeTo, 1.0f);
    KeepFinite(m_fadeFrom, 1.0f);
    KeepFinite(m_curFade, 1.0f);
    // With rate 0 a fade still running yields a = 0, so the level goes straight to m_fadeTo.
    KeepFinite(m_fadeRate, 0.0f);
    if (!std::isfinite(m_fadeTime)) m_fadeTime = -1.0f;
    // The saved cue is not playing here: it starts again while active.
    if (m_started && !IsCuePlaying()) m_started = false;
    return restored;
}

// The colour follows m_active, so a sound waiting for its cue is already drawn as active. The
// small sphere has a fixed size; the large one shows m_maxDistance.
void AmbientSound::DrawDebug() {
    const Vec3 position = GetWorldPosition();
    const uint32_t colour = m_active ? kActiveColour : kInactiveColour;
    rend::DebugDrawSphere(position, kInnerRadius, colour);
    rend::DebugDrawSphere(position, m_maxDistance, colour);
}

void AmbientSound::ActionPlay(InputData&) { Start(); }

void AmbientSound::ActionStop(InputData&) { Stop(); }

void AmbientSound::ActionFadeIn(InputData& data) { FadeIn(data.value.ToFloat()); }

void AmbientSound::ActionFadeOut(InputData& data) { FadeOut(data.value.ToFloat()); }

// Has to run before the first object is made, since the constructor looks the class up by this
// name. The create and destroy functions must stay a pair, both using the pool.
bool InstallAmbientSoundClass() {
    return InstallGameClass("AmbientSound", sizeof(AmbientSound), &CreateAmbientSound, &DestroyAmbientSound,
                            nullptr);
}

uint32_t GetAmbientSoundPoolLiveCount() { return g_ambientSoundPool.GetLiveCount(); }

} // namespace kyv::game
