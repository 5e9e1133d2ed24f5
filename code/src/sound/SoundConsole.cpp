// The sound console commands and the statistics overlay (see SoundSystem.h).
//
// The commands are registered once a process and outlive the sound system:
// without one they print "Error: Sound system unavailable!" (the group
// commands) or do nothing. A wrong argument count prints the command's usage
// line and does nothing else.
#include <cstdio>

#include "core/Console.h"
#include "core/ConsoleCommand.h"
#include "core/Log.h"
#include "core/Rand.h"
#include "core/StringUtils.h"
#include "platform/audio/AudioDevices.h"
#include "platform/audio/AudioEngine.h"
#include "script/ScriptDict.h"
#include "sound/MusicManager.h"
#include "sound/SoundSystem.h"

namespace kyv {

namespace {

constexpr const char* kSoundUnavailable = "Error: Sound system unavailable!";
// s_play places a 3D cue this far from listener 1 at most, on each axis.
constexpr float kPlaySpread = 50.0f;
constexpr float kMaxGroupFadeTime = 10.0f;

constexpr uint32_t kStatsWhite = 0xFFFFFFFFu;
constexpr uint32_t kStatsGreen = 0xFF00FF00u;
constexpr float kStatsX = 200.0f;
constexpr float kStatsPlaylistY = 10.0f;
constexpr float kStatsCuesY = 20.0f;
constexpr float kStatsReverbY = 30.0f;
constexpr float kStatsFirstCueY = 50.0f;
constexpr float kStatsLineStep = 10.0f;
// The debug text draws at most 511 characters of a line.
constexpr size_t kStatsMaxLine = 512;

// lo for values below it and for NaN.
float ClampArgument(float value, float lo, float hi) {
    if (!(value > lo)) return lo;
    return value > hi ? hi : value;
}

// The group number of text; logs and answers -1 outside the sixteen groups.
int32_t ParseGroup(const char* text) {
    const int32_t group = StrToInt(text);
    if (group < 0 || group >= int32_t(SoundSystem::kGroupCount)) {
        KYV_LOG_ERROR("Sound group id should be in range [0, %d)", int(SoundSystem::kGroupCount));
        return -1;
    }
    return group;
}

void CmdRenderersInfo(const CommandArgs&) {
    const SoundSystem* sound = SoundSystem::Get();
    if (!sound || !sound->GetEngine()) return;
    // The device name stands for both the display name and the id.
    const std::vector<audio::AudioOutputDevice> devices = audio::ListOutputDevices();
    for (size_t i = 0; i < devices.size(); ++i)
        ConsolePrint("%s%d. %s / %s", devices[i].isDefault ? "^2" : "^3", int(i + 1), devices[i].name.c_str(),
                     devices[i].name.c_str());
}

void CmdPlay(const CommandArgs& args) {
    SoundSystem* sound = SoundSystem::Get();
    if (!sound) return;
    if (args.Count() < 2) {
        ConsolePrint("Usage: /s_play <sound_cue_name> [<0 if not 3d sound>]");
        return;
    }
    const bool is3d = args.Count() < 3 || StrIsTrue(args[2]);
    // Somewhere in a cube of 100 units centred on listener 1.
    Vec3 position = sound->GetListener().position;
    const float scale = 2.0f * kPlaySpread / float(kRandMax);
    position.x += float(Rand()) * scale - kPlaySpread;
    position.y += float(Rand()) * scale - kPlaySpread;
    position.z += float(Rand()) * scale - kPlaySpread;
    sound->PlayCue(args[1], is3d ? SOUND_CUE_3D : SOUND_CUE_2D, 1.0f, position);
}

// The group commands' common start: the argument count (exact, or at least
// minCount), the sound system and the group number. Null (after printing or
// logging why) when the command stops there.
SoundSystem* GroupCommandTarget(const CommandArgs& args, int32_t minCount, bool exact, const char* usage,
                                int32_t* group) {
    if (args.Count() < minCount || (exact && args.Count() != minCount)) {
        ConsolePrint("%s", usage);
        return nullptr;
    }
    SoundSystem* sound = SoundSystem::Get();
    if (!sound) {
        ConsolePrint("%s", kSoundUnavailable);
        return nullptr;
    }
    *group = ParseGroup(args[1]);
    return *group >= 0 ? sound : nullptr;
}

void CmdStopGroup(const CommandArgs& args) {
    int32_t group = -1;
    if (SoundSystem* sound = GroupCommandTarget(args, 2, true, "Usage: /s_stopGroup <sound group id>", &group))
        sound->StopGroup(group);
}

void CmdSetGroupVolume(const CommandArgs& args) {
    int32_t group = -1;
    SoundSystem* sound = GroupCommandTarget(
        args, 3, false, "Usage: /s_setGroupVolume <sound group id> <volume scale> [<fade time>]", &group);
    if (!sound) return;
    const float volume = ClampArgument(StrToFloat(args[2]), 0.0f, 1.0f);
    const float fadeTime = args.Count() > 3 ? ClampArgument(StrToFloat(args[3]), 0.0f, kMaxGroupFadeTime) : 0.0f;
    sound->SetGroupVolume(group, fadeTime, volume);
}

void CmdPauseGroup(const CommandArgs& args) {
    int32_t group = -1;
    if (SoundSystem* sound = GroupCommandTarget(args, 3, true, "Usage: /s_pauseGroup <sound group id> <0|1>", &group))
        sound->PauseGroup(group, StrIsTrue(args[2]));
}

MusicManager* CurrentMusic() {
    const SoundSystem* sound = SoundSystem::Get();
    return sound ? sound->GetMusic() : nullptr;
}

void CmdMusicPlay(const CommandArgs& args) {
    if (!SoundSystem::Get()) return;
    if (args.Count() != 2) {
        ConsolePrint("Usage: /s_musicPlay <playlist_name>");
        return;
    }
    if (MusicManager* music = CurrentMusic()) music->Play(args[1]);
}

// Every playlist name, in the table's walking order.
void CompleteMusicPlay(const CommandArgs&, CompletionList& list) {
    const MusicManager* music = CurrentMusic();
    if (!music || !music->GetTable()) return;
    ScriptDictIterator it(music->GetTable());
    if (!it.Begin()) return;
    do {
        const char* key = nullptr;
        if (it.GetKeyString(key) && key) list.Add("%s %s", "s_musicPlay", key);
    } while (it.Next());
    it.End();
}

void CmdMusicNext(const CommandArgs&) {
    if (MusicManager* music = CurrentMusic()) music->Next();
}

void CmdMusicStop(const CommandArgs&) {
    if (MusicManager* music = CurrentMusic()) music->Stop();
}

void CmdMusicPause(const CommandArgs& args) {
    if (!SoundSystem::Get()) return;
    if (args.Count() != 2) {
        ConsolePrint("Usage: /s_musicPause <0|1>");
        return;
    }
    if (MusicManager* music = CurrentMusic()) music->SetPaused(StrIsTrue(args[1]));
}

struct SoundCommand {
    const char* name;
    CommandHandler handler;
};

constexpr SoundCommand kSoundCommands[] = {
    {"s_renderersInfo", CmdRenderersInfo},
    {"s_play", CmdPlay},
    {"s_stopGroup", CmdStopGroup},
    {"s_setGroupVolume", CmdSetGroupVolume},
    {"s_pauseGroup", CmdPauseGroup},
    {"s_musicPlay", CmdMusicPlay},
    {"s_musicNext", CmdMusicNext},
    {"s_musicStop", CmdMusicStop},
    {"s_musicPause", CmdMusicPause},
};

} // namespace

void SoundSystem::RegisterCommands() {
    // The command table never forgets a command: a sound system made again
    // finds its commands there already.
    for (const SoundCommand& entry : kSoundCommands) {
        if (FindCommand(entry.name)) continue;
        RegisterCommand(entry.name, entry.handler, entry.handler == CmdMusicPlay ? CompleteMusicPlay : nullptr);
    }
}

const char* SoundSystem::GetCueName(const PlayingCue& record, const char** bankPath) const {
    *bankPath = "";
    for (const SoundBank& bank : m_soundBanks) {
        if (bank.loadNumber != record.bankNumber) continue;
        *bankPath = bank.path.c_str();
        return record.cueIndex < bank.cues.size() ? bank.cues[record.cueIndex].name.c_str() : "";
    }
    return "";
}

void SoundSystem::DrawStats(SoundStatsText& text) const {
    char line[kStatsMaxLine];
    text.Begin();
    std::snprintf(line, sizeof line, "Cues playing:      %d", int(m_cuesInUse));
    text.Print(kStatsX, kStatsCuesY, kStatsWhite, line);
    // The level is a fraction: shown in percent.
    std::snprintf(line, sizeof line, "Reverb level:      %d%%", int(m_reverb.current * 100.0f));
    text.Print(kStatsX, kStatsReverbY, kStatsWhite, line);
    float y = kStatsFirstCueY;
    for (const PlayingCue& record : m_cues) {
        if (!record.inUse) continue;
        const char* bankPath = nullptr;
        const char* name = GetCueName(record, &bankPath);
        const bool paused = record.cue && (record.cue->GetState() & audio::kCueStatePaused) != 0;
        std::snprintf(line, sizeof line, "%s (%s)", name, bankPath);
        text.Print(kStatsX, y, paused ? kStatsWhite : kStatsGreen, line);
        y += kStatsLineStep;
    }
    text.Flush();

    text.Begin();
    std::snprintf(line, sizeof line, "Music playlist:    %s", m_music ? m_music->GetPlaylistName() : "");
    text.Print(kStatsX, kStatsPlaylistY, kStatsWhite, line);
    text.Flush();
}

} // namespace kyv
