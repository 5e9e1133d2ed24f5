// Soundscapes (see SoundscapeManager.h).
#include "sound/SoundscapeManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/Cvar.h"
#include "core/Log.h"
#include "core/Rand.h"
#include "core/StringUtils.h"
#include "script/ScriptServer.h"

namespace kyv {

// While this is 0, Update returns at once: sources are not updated, no random sound comes due and
// loop fades stand still. Loops already playing are not stopped by it.
Cvar s_updateSoundscapes("s_updateSoundscapes", "1", nullptr, CVAR_NOSAVE, 0, 1);
// While this is 0, a loop or random command whose cue cannot be found is dropped without a log
// line.
Cvar s_debugSoundscapes("s_debugSoundscapes", "0", nullptr, CVAR_NOSAVE, 0, 1);

namespace {

enum class ScapeCommand { Loop, Random, Include, Bad };

// The type text is handed back even when it is not a known command, so ReadTable can quote it in
// its error. It stays null only when the field could not be read.
ScapeCommand CommandType(const ScriptDict& command, const char** text) {
    const char* type = nullptr;
    *text = nullptr;
    if (!command.GetString("type", type) || !type) return ScapeCommand::Bad;
    *text = type;
    if (StrIEqual(type, "loop")) return ScapeCommand::Loop;
    if (StrIEqual(type, "random")) return ScapeCommand::Random;
    if (StrIEqual(type, "soundscape")) return ScapeCommand::Include;
    return ScapeCommand::Bad;
}

bool IsScapeSeparator(char c) { return c == ' ' || c == ',' || c == '\t'; }

// The first two numbers of a text split at spaces and commas; false when it
// holds fewer than two tokens or a number that is not finite.
bool ReadScapePair(const char* text, float& first, float& second) {
    // For "0.5, 2" the first token ends at the comma, the separators are skipped and "2" becomes
    // the second value. Tokens after the second are ignored, and the outputs are written only on
    // success.
    float values[2] = {};
    int count = 0;
    const char* at = text;
    while (*at && count < 2) {
        while (*at && IsScapeSeparator(*at)) ++at;
        if (!*at) break;
        const char* end = at;
        while (*end && !IsScapeSeparator(*end)) ++end;
        // The token is copied because it ends at a separator, not at a terminating zero.
        values[count++] = StrToFloat(std::string(at, end).c_str());
        at = end;
    }
    if (count < 2 || !std::isfinite(values[0]) || !std::isfinite(values[1])) return false;
    first = values[0];
    second = values[1];
    return true;
}

// A random field: the default when absent, false when present but bad.
bool ReadScapeField(const ScriptDict& command, const char* name, const char* fallback, float& first, float& second) {
    // A present text never falls back: a time of "5" holds one token, so the read fails and
    // PlayRandomSound drops the command.
    const char* text = nullptr;
    if (!command.GetString(name, text) || !text) text = fallback;
    return ReadScapePair(text, first, second);
}

// Both operands are cast to float, since an integer division would nearly always give 0. Callers
// use the fraction to pick a value between a minimum and a maximum.
float ScapeUnit() { return float(Rand()) / float(kRandMax); }

} // namespace

// This stops the loops through m_sound, so the sound system's cue records must still exist when
// the manager goes.
SoundscapeManager::~SoundscapeManager() { StopSoundscape(); }

// When the script fails or the table is absent, ReadTable is not reached and the soundscapes read
// earlier stay in place. True does not mean every entry was accepted, as ReadTable skips bad ones.
bool SoundscapeManager::Load() {
    ScriptServer& scripts = GetScriptServer();
    if (!scripts.ExecuteFile(kSoundscapeScript)) {
        KYV_LOG_ERROR("Failed loading sound scripts: %s", scripts.GetLastMessage());
        return false;
    }
    ScriptDict table;
    if (!scripts.GetGlobals().GetTable("Sndscape", table)) {
        KYV_LOG_ERROR("Soundscapes: could not find global script table 'Sndscape'");
        return false;
    }
    ReadTable(table);
    return true;
}

// Rebuilds the list from the script table. Running loops and pending random sounds are left alone:
// they work from cue ids and handles, not from the descriptions freed here.
void SoundscapeManager::ReadTable(const ScriptDict& sndscape) {
    m_soundscapes.clear();
    m_table = sndscape;
    ScriptDictIterator it(sndscape);
    if (!it.Begin()) return;
    do {
        auto desc = std::make_unique<Desc>();
        // In a do-while, continue jumps to the it.Next() test, so a skipped entry still moves the
        // iterator on.
        if (!it.GetValueTable(desc->table)) continue;
        const char* name = nullptr;
        if (!it.GetKeyString(name) || !name) continue;
        // A longer name is refused rather than cut: two cut names could meet.
        if (std::strlen(name) == 0) {
            KYV_LOG_ERROR("Soundscapes: a soundscape has an empty name, skipping it");
            continue;
        }
        if (std::strlen(name) > kMaxNameLength) {
            KYV_LOG_ERROR("Soundscapes: the name '%s' is longer than %u characters, skipping it", name,
                          kMaxNameLength);
            continue;
        }
        desc->name = name;
        bool failed = false;
        ScriptDictIterator commands(desc->table);
        if (commands.Begin()) {
            do {
                ScriptDict command;
                if (!commands.GetValueTable(command)) continue;
                const char* type = nullptr;
                if (CommandType(command, &type) == ScapeCommand::Bad) {
                    KYV_LOG_ERROR("Bad or empty command type '%s' for soundscape '%s'", type ? type : "<empty>",
                                  desc->name.c_str());
                    // One bad command refuses the whole soundscape rather than leaving it half
                    // working. The break still passes through commands.End() below.
                    failed = true;
                    break;
                }
                // Commands past the limit are dropped without a message, yet their types have been
                // checked above, so a bad one there still refuses the soundscape.
                if (desc->commands.size() < kMaxCommands) desc->commands.push_back(command);
            } while (commands.Next());
            commands.End();
        }
        if (failed) {
            KYV_LOG_ERROR("Soundscapes: failed to initialize soundscape '%s', skipping it", desc->name.c_str());
            continue;
        }
        m_soundscapes.push_back(std::move(desc));
    } while (it.Next());
    it.End();
    // Find does a binary search, so the list must stay sorted by the same StrCmp order that it
    // uses.
    std::sort(m_soundscapes.begin(), m_soundscapes.end(),
              [](const std::unique_ptr<Desc>& a, const std::unique_ptr<Desc>& b) {
                  return StrCmp(a->name.c_str(), b->name.c_str()) < 0;
              });
}

const SoundscapeManager::Desc* SoundscapeManager::Find(const char* name) const {
    if (!name) return nullptr;
    auto at = std::lower_bound(m_soundscapes.begin(), m_soundscapes.end(), name,
                               [](const std::unique_ptr<Desc>& d, const char* n) { return StrCmp(d->name.c_str(), n) < 0; });
    // The search yields the first name not less than the wanted one, which may be a different
    // name, hence the equality check.
    return at != m_soundscapes.end() && StrEqual((*at)->name.c_str(), name) ? at->get() : nullptr;
}

const char* SoundscapeManager::GetSoundscapeName(uint32_t index) const {
    return index < m_soundscapes.size() ? m_soundscapes[index]->name.c_str() : nullptr;
}

// Switches with a cross-fade. Every loop is first aimed at silence, then the new soundscape raises
// the target of the loops it shares, so those play on without a restart. An unknown or null name
// just fades everything out.
void SoundscapeManager::SetSoundscape(const char* name) {
    m_active = nullptr;
    m_randoms.clear();
    for (Loop& loop : m_loops) loop.target = 0.0f;
    if (Find(name)) StartSoundscape(name, 0, false);
}

bool SoundscapeManager::StartSoundscape(const char* name, int32_t depth, bool restoreOnly) {
    // Soundscapes that include each other would recurse forever; the depth limit ends the chain
    // quietly. The outermost call has depth 0.
    if (depth > kMaxDepth) return true;
    const Desc* desc = Find(name);
    if (!desc) return false;
    // The commands are copied: a nested start may not outlive a table
    // re-read, and the list is short.
    const std::vector<ScriptDict> commands = desc->commands;
    for (const ScriptDict& command : commands) {
        const char* type = nullptr;
        const ScapeCommand kind = CommandType(command, &type);
        const char* cue = nullptr;
        if (kind == ScapeCommand::Bad || !command.GetString("name", cue) || !cue) continue;
        if (kind == ScapeCommand::Loop) {
            PlayLoopingSound(command, restoreOnly);
        } else if (kind == ScapeCommand::Random) {
            if (!restoreOnly) PlayRandomSound(command);
        } else {
            // The name is copied before the nested start, which reads more script values while it
            // runs.
            const std::string included = cue;
            StartSoundscape(included.c_str(), depth + 1, restoreOnly);
        }
    }
    return true;
}

void SoundscapeManager::PlayLoopingSound(const ScriptDict& command, bool restoreOnly) {
    // Copied at once: the volume's read may run script code that drops the
    // text (a converted number or a metatable's answer).
    const char* text = nullptr;
    command.GetString("name", text);
    const std::string name = text ? text : "";
    float volume = 1.0f;
    command.GetFloat("volume", volume);
    // A NaN target would never compare equal to the volume, so the fade in Update could never
    // settle.
    if (!std::isfinite(volume)) return;
    const CueId id = m_sound.FindCue(name.c_str());
    if (id == kNoCueId) {
        if (s_debugSoundscapes.GetInt() != 0)
            KYV_LOG_ERROR("Soundscapes: Failed to find sound '%s' for 'loop' command", name.c_str());
        return;
    }
    if (restoreOnly) return;
    // A live loop of the same cue is retargeted, not played twice. If it was fading out at 0.4 and
    // the new volume is 0.8, it climbs from 0.4. Of two commands for one cue, the later volume
    // wins.
    for (Loop& loop : m_loops) {
        if (loop.id == id && m_sound.IsCueLive(loop.handle)) {
            loop.target = volume;
            return;
        }
    }
    // Loops still fading out count towards this limit until Update removes them.
    if (m_loops.size() >= kMaxLoops) {
        KYV_LOG_ERROR("SoundscapeManager::PlayLoopingSound: Too many looping sounds");
        return;
    }
    // The cue starts silent and Update raises it to the target, so a new loop fades in.
    const CueHandle handle = m_sound.PlayCueById(id, SOUND_CUE_2D, 0.0f, Vec3{});
    if (!m_sound.IsCueLive(handle)) return;
    m_sound.SetCueVolume(handle, 0.0f);
    m_loops.push_back({id, handle, 0.0f, volume});
}

void SoundscapeManager::PlayRandomSound(const ScriptDict& command) {
    if (m_randoms.size() >= kMaxRandoms) {
        KYV_LOG_ERROR("SoundscapeManager::PlayRandomSound: Too many random sounds");
        return;
    }
    Random random;
    if (!ReadScapeField(command, "time", "1, 10", random.minTime, random.maxTime) ||
        !ReadScapeField(command, "volume", "1, 1", random.minVolume, random.maxVolume) ||
        !ReadScapeField(command, "pitch", "1, 1", random.minPitch, random.maxPitch))
        return;
    random.minVolume = std::clamp(random.minVolume, 0.0f, 1.0f);
    random.maxVolume = std::clamp(random.maxVolume, 0.0f, 1.0f);
    random.minPitch = std::clamp(random.minPitch, 0.0f, 2.0f);
    random.maxPitch = std::clamp(random.maxPitch, 0.0f, 2.0f);
    const char* text = nullptr;
    command.GetString("name", text);
    const std::string name = text ? text : "";
    random.id = m_sound.FindCue(name.c_str());
    if (random.id == kNoCueId) {
        if (s_debugSoundscapes.GetInt() != 0)
            KYV_LOG_ERROR("Soundscapes: Failed to find sound '%s' for 'random' command", name.c_str());
        return;
    }
    const float now = m_sound.GetWorld().GetGameTime();
    // The first wait is half a normal one, so a new soundscape is heard sooner. With time "1, 10"
    // and a random fraction of 0.5 it is (1 + 4.5) * 0.5 = 2.75 seconds, against 5.5 for later
    // waits.
    random.nextTime = now + (random.minTime + ScapeUnit() * (random.maxTime - random.minTime)) * 0.5f;
    m_randoms.push_back(random);
}

// Ends the loops now, without the fade SetSoundscape gives. Random cues already sounding are not
// stopped and play out.
void SoundscapeManager::StopSoundscape() {
    m_active = nullptr;
    m_randoms.clear();
    for (Loop& loop : m_loops) m_sound.StopCue(loop.handle);
    m_loops.clear();
}

// Null, or a source beyond the limit, is ignored without a message. The list does not own its
// sources, so each must be removed before it is destroyed.
void SoundscapeManager::AddSource(SoundscapeSource* source) {
    if (source && m_sources.size() < kMaxSources) m_sources.push_back(source);
}

void SoundscapeManager::RemoveSource(SoundscapeSource* source) {
    auto at = std::find(m_sources.begin(), m_sources.end(), source);
    if (at == m_sources.end()) return;
    // While the sources update, the entry is emptied and the list closed up
    // after the walk, so the walk never reaches a source that has left.
    if (m_walkingSources) *at = nullptr;
    else m_sources.erase(at);
    if (m_active == source) StopSoundscape();
}

void SoundscapeManager::Update(float dt) {
    if (s_updateSoundscapes.GetInt() == 0) return;
    // A source may register or leave (itself or another) while it updates:
    // the walk reads the list's size at each step, and a source that leaves
    // meanwhile leaves an empty entry, removed after the walk.
    m_walkingSources = true;
    // Sources go first, so a soundscape switch made by one already governs the random sounds and
    // loops handled below.
    for (size_t i = 0; i < m_sources.size(); ++i)
        if (m_sources[i]) m_sources[i]->Update();
    m_walkingSources = false;
    m_sources.erase(std::remove(m_sources.begin(), m_sources.end(), nullptr), m_sources.end());

    const SoundWorld& world = m_sound.GetWorld();
    const float now = world.GetGameTime();
    for (Random& random : m_randoms) {
        // Each random sound plays at most once per update, and its next time counts from now, so a
        // long frame does not cause a burst of missed plays.
        if (now < random.nextTime) continue;
        const float degrees = float(Rand()) * 360.0f / float(kRandMax) - 180.0f;
        const float angle = degrees * 0.017453292f;
        const Matrix4 view = world.GetCurrentViewMatrix();
        const Vec3 side{view.m[0][0], view.m[1][0], view.m[2][0]};
        const Vec3 depth{view.m[0][2], view.m[1][2], view.m[2][2]};
        // The sound lands on a circle of radius 3 around the listener, in the plane of the
        // camera's side and depth axes. An angle of 0 gives side * 3, and 90 degrees gives depth *
        // 3.
        const Vec3 position =
            m_sound.GetListener().position + (side * std::cos(angle) + depth * std::sin(angle)) * 3.0f;
        const float volume = random.minVolume + ScapeUnit() * (random.maxVolume - random.minVolume);
        random.handle = m_sound.PlayCueById(random.id, SOUND_CUE_PANNED, volume, position);
        random.nextTime = now + random.minTime + ScapeUnit() * (random.maxTime - random.minTime);
    }

    // The index advances only when the entry is kept; an erase moves the next loop into the same
    // slot.
    for (size_t i = 0; i < m_loops.size();) {
        Loop& loop = m_loops[i];
        // A loop whose cue has gone (stopped from outside, a category stop,
        // a cue that does not loop) is dropped, or it would hold its place
        // and come back as a duplicate at the next switch.
        if (!m_sound.IsCueLive(loop.handle)) {
            m_loops.erase(m_loops.begin() + std::ptrdiff_t(i));
            continue;
        }
        if (loop.volume != loop.target) {
            // The step stops at the target, so a loop settles there instead
            // of stepping around it.
            const float step = kLoopFadePerSecond * dt;
            // With a step of 0.3, a volume of 0.9 and a target of 1, the minimum gives 1 rather
            // than 1.2.
            if (loop.volume < loop.target) loop.volume = std::min(loop.volume + step, loop.target);
            else loop.volume = std::max(loop.volume - step, loop.target);
            loop.volume = std::clamp(loop.volume, 0.0f, 1.0f);
            // Both tests are needed: a loop that has just started also has volume 0, but its
            // target is above 0 and it must stay.
            if (loop.volume <= 0.0f && loop.target <= 0.0f) {
                // The cue is stopped before the erase, because the loop reference no longer names
                // this entry afterwards.
                m_sound.StopCue(loop.handle);
                m_loops.erase(m_loops.begin() + std::ptrdiff_t(i));
                continue;
            }
            m_sound.SetCueVolume(loop.handle, loop.volume);
        }
        ++i;
    }
}

} // namespace kyv
