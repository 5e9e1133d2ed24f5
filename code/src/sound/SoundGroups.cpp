// Sound groups (faded volumes over the engine's categories, scaled by the
// player's volume settings), the reverb level, the frame update and the
// silence between levels.
#include <algorithm>
#include <cmath>

#include "core/Cvar.h"
#include "core/Log.h"
#include "platform/audio/AudioEngine.h"
#include "sound/MusicManager.h"
#include "sound/SoundSystem.h"
#include "sound/SoundscapeManager.h"

namespace kyv {

namespace {

// Which groups a volume setting feeds (bit g: group g).
constexpr uint32_t kFxGroups = (1u << 0) | (1u << 2);
// Groups 1 and 5, which makes the mask 0x22.
constexpr uint32_t kMusicGroups = (1u << 1) | (1u << 5);
constexpr uint32_t kVoiceGroups = 1u << 3;
constexpr uint32_t kAllGroups = 0xFFFF;

// The cvar's user value carries the group mask, so one callback serves the volume and enable
// settings. A change made before the system exists is not lost, since Startup applies all groups.
bool ReapplyGroups(Cvar*, uintptr_t groups) {
    if (SoundSystem* sound = SoundSystem::Get()) sound->ApplyVolumeSettings(uint32_t(groups));
    return true;
}

// The cvar is in percent: 50 asks for a level of 0.5. Its range can be left wide open because
// SetReverbLevel clamps the level.
bool DebugReverbChanged(Cvar* cvar, uintptr_t) {
    if (SoundSystem* sound = SoundSystem::Get()) sound->SetReverbLevel(cvar->GetFloat() / 100.0f);
    return true;
}

} // namespace

Cvar s_soundEnable("s_soundEnable", "1", nullptr, CVAR_SAVED, 0, 1, &ReapplyGroups, kFxGroups);
Cvar s_musicEnable("s_musicEnable", "1", nullptr, CVAR_SAVED, 0, 1, &ReapplyGroups, kMusicGroups);
Cvar s_masterVolume("s_masterVolume", "0.75", nullptr, CVAR_SAVED, 0.0f, 1.0f, &ReapplyGroups, kAllGroups);
Cvar s_musicVolume("s_musicVolume", "0.75", nullptr, CVAR_SAVED, 0.0f, 1.0f, &ReapplyGroups, kMusicGroups);
Cvar s_fxVolume("s_fxVolume", "0.75", nullptr, CVAR_SAVED, 0.0f, 1.0f, &ReapplyGroups, kFxGroups);
Cvar s_voiceoverVolume("s_voiceoverVolume", "0.75", nullptr, CVAR_SAVED, 0.0f, 1.0f, &ReapplyGroups, kVoiceGroups);
// Has no callback. SetReverbLevel reads it and refuses new levels while it is set; a fade already
// running goes on.
Cvar s_disableReverb("s_disableReverb", "0", nullptr, CVAR_SAVED, 0, 1);
Cvar s_dbgReverbLevel("s_dbgReverbLevel", "0", nullptr, CVAR_NOSAVE, -3.4e38f, 3.4e38f, &DebugReverbChanged);
Cvar s_dbgReverbFadeTime("s_dbgReverbFadeTime", "0.25", nullptr, CVAR_NOSAVE, -3.4e38f, 3.4e38f);

// Every scale goes back to 1 first, so groups that no setting feeds, such as group 4, stay at full
// scale. This only stores the factors; ApplyGroupVolume sends them to the engine.
void SoundSystem::UpdateScales() {
    const float fx = std::clamp(s_fxVolume.GetFloat(), 0.0f, 1.0f);
    const float music = s_musicEnable.GetInt() != 0 ? s_musicVolume.GetFloat() : 0.0f;
    for (uint32_t g = 0; g < kGroupCount; ++g) m_groups[g].scale = 1.0f;
    m_groups[0].scale = fx;
    m_groups[2].scale = fx;
    m_groups[1].scale = music;
    m_groups[5].scale = music;
    m_groups[3].scale = s_voiceoverVolume.GetFloat();
}

// The scales are brought up to date even when sound is unavailable; only the engine calls are
// skipped.
void SoundSystem::ApplyVolumeSettings(uint32_t groupMask) {
    UpdateScales();
    if (!m_available) return;
    for (uint32_t g = 0; g < kGroupCount; ++g)
        if ((groupMask & (1u << g)) != 0) ApplyGroupVolume(g);
}

// Multiplies the setting's scale, twice the master volume and the faded volume, then limits the
// product to 0 to 2. With both settings at 0.75 and a faded volume of 1, the engine gets 0.75 *
// 1.5 = 1.125. Groups without a category are skipped.
void SoundSystem::ApplyGroupVolume(uint32_t group) {
    const Group& g = m_groups[group];
    if (g.category < 0 || !m_engine) return;
    const float master = s_soundEnable.GetInt() != 0 ? 2.0f * s_masterVolume.GetFloat() : 0.0f;
    const float volume = std::clamp(g.scale * master * g.current, 0.0f, 2.0f);
    m_engine->SetCategoryVolume(uint16_t(g.category), volume);
}

// Starts from the volume reached so far, so a new call in the middle of a fade does not jump. A
// time of zero or less applies the volume at once; otherwise UpdateGroupFades does the work. The
// target is stored as given and limited only in ApplyGroupVolume.
bool SoundSystem::SetGroupVolume(int32_t group, float fadeTime, float volume) {
    // A group outside the sixteen, or a volume or time that is not a
    // number, changes nothing (a NaN would never reach its target).
    if (!m_available || group < 0 || group >= int32_t(kGroupCount)) return false;
    if (!std::isfinite(volume) || !std::isfinite(fadeTime)) return false;
    Group& g = m_groups[group];
    g.start = g.current;
    g.target = volume;
    g.fadeTime = fadeTime;
    g.remaining = fadeTime;
    if (fadeTime <= 0.0f) {
        g.current = volume;
        g.remaining = 0.0f;
        ApplyGroupVolume(uint32_t(group));
    }
    return true;
}

float SoundSystem::GetGroupVolume(int32_t group) const {
    return group >= 0 && group < int32_t(kGroupCount) ? m_groups[group].current : 0.0f;
}

// The volume is worked out before the time is taken off, so the first step still gives the start
// value. Fading from 0 to 1 over 1 second in steps of 0.25 gives 0, 0.25, 0.5, and then 1, because
// the fourth step uses up the time and lands exactly on the target.
void SoundSystem::UpdateGroupFades(float dt) {
    for (uint32_t i = 0; i < kGroupCount; ++i) {
        Group& g = m_groups[i];
        if (g.current == g.target) continue;
        if (g.fadeTime > 0.0f) g.current = g.target + (g.start - g.target) * (g.remaining / g.fadeTime);
        g.remaining -= dt;
        if (g.remaining <= 0.0f) {
            g.remaining = 0.0f;
            g.current = g.target;
        }
        ApplyGroupVolume(i);
    }
}

void SoundSystem::PauseGroup(int32_t group, bool pause) {
    if (!m_available || group < 0 || group >= int32_t(kGroupCount) || m_groups[group].category < 0) return;
    PauseCategory(m_groups[group].category, pause);
}

void SoundSystem::StopGroup(int32_t group) {
    if (!m_available || group < 0 || group >= int32_t(kGroupCount) || m_groups[group].category < 0) return;
    StopCategory(m_groups[group].category);
}

int32_t SoundSystem::FindCategory(const char* name) const {
    if (!m_available || !name) return -1;
    const uint16_t category = m_engine->GetCategory(name);
    return category == audio::kInvalidIndex ? -1 : int32_t(category);
}

// The sweep comes first, so records of cues that have already stopped are freed before the
// category is paused.
void SoundSystem::PauseCategory(int32_t category, bool pause) {
    if (!m_available || category < 0) return;
    ReleaseStoppedCues();
    m_engine->PauseCategory(uint16_t(category), pause);
}

// The sweep comes after the stop, so cues that now report stopped give up their records in the
// same call.
void SoundSystem::StopCategory(int32_t category) {
    if (!m_available || category < 0) return;
    m_engine->StopCategory(uint16_t(category), audio::StopMode::Immediate);
    ReleaseStoppedCues();
}

void SoundSystem::SetReverbLevel(float level) {
    if (s_disableReverb.GetInt() != 0 || !std::isfinite(level)) return;
    // Asking again for the level already being approached must not restart the fade, or a caller
    // that repeats it every frame would hold the reverb at its start.
    if (std::fabs(level - m_reverb.target) < 0.001f) return;
    m_reverb.target = std::clamp(level, 0.0f, 1.0f);
    m_reverb.start = m_reverb.current;
    // The fade keeps the time it started with: a change of the setting
    // mid-fade neither bends it nor divides by zero.
    m_reverb.fadeTime = s_dbgReverbFadeTime.GetFloat();
    m_reverb.remaining = m_reverb.fadeTime;
    if (m_reverb.fadeTime <= 0.0f) {
        m_reverb.remaining = 0.0f;
        m_reverb.current = m_reverb.target;
    }
}

// Moves the level along its fade and writes it as a percentage. From 0 to 1 over 0.25 seconds with
// 0.1 left, the level is 0.15 / 0.25 = 0.6 and ReverbMix gets 60. Each call takes time off the
// fade, including those made through PauseCategory and StopCategory.
void SoundSystem::UpdateReverb() {
    if (m_reverb.remaining > 0.0f && m_reverb.fadeTime > 0.0f) {
        const float t = m_reverb.fadeTime;
        m_reverb.current = (t - m_reverb.remaining) / t * (m_reverb.target - m_reverb.start) + m_reverb.start;
        // The cap keeps one long frame from skipping the fade: a fade of 0.25 seconds needs at
        // least five steps.
        m_reverb.remaining -= std::min(m_world->GetGameDelta(), 0.05f);
    } else {
        m_reverb.remaining = 0.0f;
        m_reverb.current = m_reverb.target;
    }
    if (!m_engine) return;
    const uint16_t index = m_engine->GetGlobalVariableIndex("ReverbMix");
    if (index == audio::kInvalidIndex) return;
    if (!m_engine->SetGlobalVariable(index, std::clamp(m_reverb.current * 100.0f, 0.0f, 100.0f)))
        KYV_LOG_ERROR("UpdateReverb: failed to change ReverbMix variable");
}

// The engine does its work before the sweep, so the sweep sees fresh cue states. The clamp keeps a
// negative or very long frame time out of the fades. Music has its own switch and is updated even
// when s_soundEnable is off.
void SoundSystem::Update(float frameTime) {
    if (!m_available || !m_active) return;
    const float dt = std::clamp(frameTime, 0.0f, 0.5f);
    if (s_soundEnable.GetInt() != 0) {
        UpdateGroupFades(dt);
        if (m_soundscapes) m_soundscapes->Update(dt);
        m_engine->DoWork();
        ReleaseStoppedCues();
    }
    if (s_musicEnable.GetInt() != 0 && m_music) m_music->Update(dt);
}

// The soundscape is stopped before the category. Only the "Default" category is cut off here. The
// reverb is then reset and written out directly, because the closing Update does nothing while the
// system is paused.
void SoundSystem::StopAllSounds() {
    if (!m_available) return;
    if (m_soundscapes) m_soundscapes->StopSoundscape();
    const uint16_t category = m_engine->GetCategory("Default");
    if (category != audio::kInvalidIndex) {
        m_engine->StopCategory(category, audio::StopMode::Immediate);
        ReleaseStoppedCues();
    }
    m_reverb = Reverb{};
    UpdateReverb();
    Update(0.1f);
}

} // namespace kyv
