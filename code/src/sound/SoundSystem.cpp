// The sound system's object, start-up and shutdown, the audio settings, bank
// loading and the kernel's pause and resume (see SoundSystem.h).
#include "sound/SoundSystem.h"

#include <chrono>
#include <thread>

#include "core/FileServer.h"
#include "core/Log.h"
#include "core/ReadBuffers.h"
#include "core/Timer.h"
#include "platform/audio/AudioEngine.h"
#include "script/ScriptServer.h"
#include "sound/MusicManager.h"
#include "sound/SoundscapeManager.h"

namespace kyv {

namespace {

// Owns the one sound system object and brings its parts up and down in dependency order. Startup
// reads the settings script, lets Init open the engine, and only then loads the banks, ties groups
// to categories and loads the soundscapes. Shutdown undoes this and leaves m_available false, the
// flag that most public calls test first. Pause and resume events use a second flag, m_active,
// which stops the frame update without unloading anything.
SoundSystem* g_soundSystem = nullptr;

// The categories the groups 0 to 5 control, in group order.
constexpr const char* kGroupCategories[] = {"Default", "Music", "movies", "Voiceover", "UI", "UI_Music"};

// A data file read whole; the buffer goes back to the read buffers.
class LoadedFile {
public:
    // A failed load clears both members, so the destructor frees nothing and IsLoaded reports
    // false. The same holds when there is no file server.
    explicit LoadedFile(const char* name) {
        FileServer* files = GetFileServer();
        if (files && !files->LoadFile(name, &m_data, &m_size, nullptr)) {
            m_data = nullptr;
            m_size = 0;
        }
    }
    ~LoadedFile() {
        if (m_data) ReadBuffers::Free(m_data);
    }
    // A copy would free the same buffer twice.
    LoadedFile(const LoadedFile&) = delete;
    LoadedFile& operator=(const LoadedFile&) = delete;
    bool IsLoaded() const { return m_data != nullptr; }
    const void* Data() const { return m_data; }
    size_t Size() const { return m_size; }

private:
    void* m_data = nullptr;
    uint32_t m_size = 0;
};

} // namespace

// The default world does not wrap, so a point is already its own nearest copy.
Vec3 SoundWorld::WrapNear(const Vec3& point, const Vec3& reference) const {
    (void)reference;
    return point;
}

Matrix4 SoundWorld::GetCurrentViewMatrix() const { return Matrix4{}; }

float SoundWorld::GetGameTime() const { return GetGameTimer().GetGameTime(); }

float SoundWorld::GetGameDelta() const { return GetGameTimer().GetDelta(); }

// Makes the object only on the first call and does not start it; Startup is a separate step. The
// commands are registered on every call.
SoundSystem* SoundSystem::Create() {
    RegisterCommands();
    if (!g_soundSystem) g_soundSystem = new SoundSystem();
    return g_soundSystem;
}

// The pointer is cleared after the delete, so Get() still returns the object while its destructor
// runs.
void SoundSystem::Destroy() {
    delete g_soundSystem;
    g_soundSystem = nullptr;
}

SoundSystem* SoundSystem::Get() { return g_soundSystem; }

SoundSystem::SoundSystem() {
    if (Kernel* kernel = GetKernel()) m_moduleIndex = kernel->AddModule(this);
}

// Leaves the kernel first, so no event reaches the object while Shutdown takes it apart.
SoundSystem::~SoundSystem() {
    if (m_moduleIndex >= 0) {
        if (Kernel* kernel = GetKernel()) kernel->RemoveModule(m_moduleIndex);
    }
    Shutdown();
}

// Null goes back to the default world, so m_world can be used without a test. The world given is
// not owned and must outlive its use here.
void SoundSystem::SetWorld(SoundWorld* world) { m_world = world ? world : &m_defaultWorld; }

// When Init fails, sound stays unavailable but the music and soundscape objects remain. A bank
// list that fails to load does not stop the start, while a failed soundscape load undoes
// everything through Shutdown.
bool SoundSystem::Startup() {
    m_music = std::make_unique<MusicManager>(*this);
    m_soundscapes = std::make_unique<SoundscapeManager>(*this);
    if (m_emitterPages.empty()) {
        m_emitterPages.push_back(std::make_unique<SoundEmitter[]>(kEmittersPerPage));
        m_pageUsed = 0;
    }

    // A missing script leaves the defaults: the global settings still load,
    // no bank list does.
    ScriptServer& scripts = GetScriptServer();
    // Drops the table of an earlier start, so a script that now fails to run does not leave old
    // settings in use.
    m_audioSettings.Release();
    if (scripts.ExecuteFile(kSettingsScript)) scripts.GetGlobals().GetTable("AudioSettings", m_audioSettings);

    if (!Init()) return false;
    // Set before the loading below, because calls such as FindCategory and ApplyVolumeSettings do
    // nothing useful until it is true.
    m_available = true;

    m_music->Load();
    LoadAudioBanksList("Common");
    LoadAudioBanksList("Misc");
    for (uint32_t g = 0; g < std::size(kGroupCategories); ++g) {
        const uint16_t category = m_engine->GetCategory(kGroupCategories[g]);
        // A category the engine does not know becomes -1, which the group calls take as nothing to
        // control.
        m_groups[g].category = category == audio::kInvalidIndex ? -1 : int32_t(category);
    }
    // Must follow the loop above, since a group has no category to set a volume on before it.
    ApplyVolumeSettings(0xFFFF);

    if (!m_soundscapes->Load()) {
        Shutdown();
        KYV_LOG_ERROR("Failed to initialize sound: error reading soundscapes from '%s'",
                      SoundscapeManager::kSoundscapeScript);
        return false;
    }
    return true;
}

// Each failure after the device has opened resets m_engine, so a non-null engine after this call
// is one that was fully set up.
bool SoundSystem::Init() {
    std::string reason;
    // m_openDevice, when set, replaces the normal way of opening the device.
    m_engine = m_openDevice ? m_openDevice(&reason) : audio::AudioEngine::OpenDevice(&reason);
    if (!m_engine) {
        KYV_LOG_ERROR("SoundSystem::Init: failed to open the audio device (%s)", reason.c_str());
        return false;
    }
    const char* settingsPath = kDefaultGlobalSettings;
    if (m_audioSettings) settingsPath = m_audioSettings.GetStringDef("XactGlobalSettings", kDefaultGlobalSettings);
    // The engine copies what it needs of the settings: the file's buffer
    // goes back at once.
    LoadedFile settings(settingsPath);
    if (!settings.IsLoaded()) {
        KYV_LOG_ERROR("SoundSystem::Init: failed to load XACT global settings file '%s'", settingsPath);
        m_engine.reset();
        return false;
    }
    if (!m_engine->Initialize(settings.Data(), settings.Size(), settingsPath)) {
        KYV_LOG_ERROR("SoundSystem::Init: Failed to init XACT3 engine");
        m_engine.reset();
        return false;
    }
    // The 3D calculation needs a speed of sound above zero.
    const uint16_t speedIndex = m_engine->GetGlobalVariableIndex("SpeedOfSound");
    float speed = 0.0f;
    // Written as a negated comparison so that a NaN is refused along with zero and negative
    // speeds.
    if (speedIndex == audio::kInvalidIndex || !m_engine->GetGlobalVariable(speedIndex, &speed) || !(speed > 0.0f)) {
        KYV_LOG_ERROR("SoundSystem::Init: failed to init XACT3D");
        m_engine.reset();
        return false;
    }
    m_speedOfSound = speed;
    return true;
}

// Takes things down in reverse: first the users of cues, then cues, then banks, and last the
// engine that has to destroy them. Emitter pointers handed out earlier are invalid afterwards. A
// second call finds empty tables and does not touch the null engine, so the destructor can call
// this after a failed start.
void SoundSystem::Shutdown() {
    m_music.reset();
    m_soundscapes.reset();
    for (PlayingCue& record : m_cues) {
        if (!record.inUse) continue;
        if (record.cue) {
            record.cue->Stop(audio::StopMode::Immediate);
            m_engine->DestroyCue(record.cue);
            record.cue = nullptr;
        }
        record.inUse = false;
        record.handle = kNoCueHandle;
    }
    m_cuesInUse = 0;
    for (WaveBank& bank : m_waveBanks) m_engine->DestroyWaveBank(bank.bank);
    m_waveBanks.clear();
    for (SoundBank& bank : m_soundBanks) m_engine->DestroySoundBank(bank.bank);
    m_soundBanks.clear();
    m_emitterPages.clear();
    m_pageUsed = 0;
    m_freeEmitters = nullptr;
    m_emitterCount = 0;
    // Group volumes and fades are kept; only the link to the engine's categories is cut, and
    // Startup makes it again.
    for (Group& group : m_groups) group.category = -1;
    m_engine.reset();
    m_audioSettings.Release();
    m_available = false;
}

const char* SoundSystem::GetDeviceName() const { return m_engine ? m_engine->GetDeviceName() : ""; }

// A name held by two banks counts twice.
uint32_t SoundSystem::GetCueNameCount() const {
    uint32_t count = 0;
    for (const SoundBank& bank : m_soundBanks) count += uint32_t(bank.cues.size());
    return count;
}

// Reads the whole list first and loads the banks afterwards. With the prefix "Snd/", an entry
// named "Ui" loads "Snd/Ui.xwb" and then "Snd/Ui.xsb". The result is false only when the list
// itself cannot be found; single banks that fail are logged and passed over.
bool SoundSystem::LoadAudioBanksList(const char* listName) {
    if (!m_engine || !m_audioSettings) return false;
    ScriptDict banks, list;
    if (!m_audioSettings.GetTable("AudioBanks", banks) || !banks.GetTable(listName, list)) {
        KYV_LOG_ERROR("LoadAudioBanksList: do not know how to load '%s' audio banks list", listName);
        return false;
    }
    const char* prefix = banks.GetStringDef("BaseNamePrefix", kDefaultBankPrefix);
    // The prefix is copied: the table walk below may run the script state.
    const std::string base = prefix ? prefix : kDefaultBankPrefix;
    std::vector<std::pair<std::string, bool>> entries;
    ScriptDictIterator it(list);
    if (it.Begin()) {
        do {
            ScriptDict entry;
            // In a do-while loop, continue still runs the it.Next() condition, so a bad entry is
            // skipped without ending or repeating the walk.
            if (!it.GetValueTable(entry)) continue;
            const char* name = nullptr;
            if (entry.GetValueTypeAt(0) != ScriptValueType::String || !entry.GetStringAt(0, name) || !name) {
                KYV_LOG_ERROR("LoadAudioBanksList: failed to parse bank name while loading '%s' audio banks list",
                              listName);
                continue;
            }
            bool streaming = false;
            // Stays false, meaning an in-memory bank, unless the entry's second value sets it.
            entry.GetBoolAt(1, streaming);
            entries.emplace_back(base + name, streaming);
        } while (it.Next());
        it.End();
    }
    for (const auto& [path, streaming] : entries) {
        const std::string waves = path + ".xwb";
        const std::string cues = path + ".xsb";
        if (!LoadWaveBank(waves.c_str(), streaming)) {
            KYV_LOG_ERROR("LoadAudioBanksList: failed to load wave bank '%s' while loading '%s' audio banks list",
                          waves.c_str(), listName);
            // The sound bank is left out as well, since its cues would have no waves to play.
            continue;
        }
        if (!LoadSoundBank(cues.c_str()))
            KYV_LOG_ERROR("LoadAudioBanksList: failed to load soundbank '%s' while loading '%s' audio banks list",
                          cues.c_str(), listName);
    }
    return true;
}

// Loads a bank at most once per normalised path and reports success for one already present. It
// blocks until the bank is ready or the time limit passes, and records the bank only when it is
// ready.
bool SoundSystem::LoadWaveBank(const char* path, bool streaming) {
    if (!m_engine || !path) return false;
    PathString normalised(path);
    normalised.NormalizePath();
    for (const WaveBank& bank : m_waveBanks)
        if (bank.path == normalised) return true;
    if (m_waveBanks.size() >= kMaxWaveBanks) {
        KYV_LOG_ERROR("Too many wave banks loaded, ignoring '%s'", path);
        return false;
    }
    audio::AudioWaveBank* made = nullptr;
    if (!streaming) {
        LoadedFile file(path);
        if (!file.IsLoaded()) return false;
        made = m_engine->CreateInMemoryWaveBank(file.Data(), file.Size(), path);
    } else {
        // A streaming bank must be a loose file of a directory data source.
        PathString fullPath;
        FileServer* files = GetFileServer();
        if (!files || !files->GetFullPath(path, fullPath)) {
            KYV_LOG_ERROR("Failed to open streaming wave bank file '%s'", path);
            return false;
        }
        made = m_engine->CreateStreamingWaveBank(fullPath.c_str());
        if (!made) {
            KYV_LOG_ERROR("Failed to open streaming wave bank file '%s'", fullPath.c_str());
            return false;
        }
    }
    if (!made) return false;
    // A bank that never becomes ready is given up after the bound rather than
    // hanging the start.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(int64_t(kWaveBankPrepareSeconds * 1000.0f));
    while (!made->IsPrepared()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            m_engine->DestroyWaveBank(made);
            KYV_LOG_ERROR("SoundSystem::LoadWaveBank: wave bank '%s' was not ready after %.0f seconds", path,
                          double(kWaveBankPrepareSeconds));
            return false;
        }
        // The engine is given time on each turn, as nothing else calls it while this loop waits.
        m_engine->DoWork();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    WaveBank record;
    record.bank = made;
    record.waveCount = made->GetWaveCount();
    record.path = normalised;
    m_waveBanks.push_back(record);
    return true;
}

// Copies the cue names out of the bank, so name searches need no engine calls. As in LoadWaveBank,
// a path already loaded counts as success.
bool SoundSystem::LoadSoundBank(const char* path) {
    if (!m_engine || !path) return false;
    PathString normalised(path);
    normalised.NormalizePath();
    for (const SoundBank& bank : m_soundBanks)
        if (bank.path == normalised) return true;
    if (m_soundBanks.size() >= kMaxSoundBanks) {
        KYV_LOG_ERROR("Too many sound banks loaded, ignoring '%s'", path);
        return false;
    }
    audio::AudioSoundBank* made = nullptr;
    {
        LoadedFile file(path);
        if (!file.IsLoaded()) return false;
        made = m_engine->CreateSoundBank(file.Data(), file.Size(), path);
    }
    if (!made) return false;
    const uint32_t count = made->GetCueCount();
    // Checked before the names are read, because indices are stored in 16 bits. The limit has to
    // stay below 0xFFFF, which Find returns for a missing name.
    if (count > kMaxBankCues) {
        KYV_LOG_ERROR("Sound bank '%s' has too many cues (%d), but %d max allowed", path, int(count), int(kMaxBankCues));
        m_engine->DestroySoundBank(made);
        return false;
    }
    SoundBank record;
    record.bank = made;
    record.path = normalised;
    for (uint32_t i = 0; i < count; ++i) {
        CueName name;
        const char* text = made->GetCueName(i);
        name.name = text ? text : "";
        name.index = uint16_t(i);
        record.cues.push_back(name);
    }
    // This number goes into every CueId. Shutdown does not reset the counter, so a bank loaded
    // again gets a new number and an old id does not pick it by accident.
    record.loadNumber = m_nextBankNumber++;
    m_soundBanks.push_back(std::move(record));
    return true;
}

// Pausing notes which cues were already paused, so that resuming wakes only the others. Events
// other than these two return false.
bool SoundSystem::HandleEvent(const KernelEvent& event) {
    if (event.id == EV_PAUSE) {
        // A second pause event must not run the loop: it would find every cue paused by the first,
        // mark them all as paused beforehand, and the resume would then leave them silent.
        if (!m_active) return true;
        for (PlayingCue& record : m_cues) {
            if (!record.inUse || !record.cue) continue;
            const uint32_t state = record.cue->GetState();
            record.pausedBeforeSystemPause = (state & audio::kCueStatePaused) != 0;
            if (!record.pausedBeforeSystemPause && (state & audio::kCueStateStopped) == 0) record.cue->Pause(true);
        }
        m_active = false;
        return true;
    }
    if (event.id == EV_RESUME) {
        if (m_active) return true;
        for (PlayingCue& record : m_cues) {
            if (!record.inUse || !record.cue || record.pausedBeforeSystemPause) continue;
            // A cue can stop between the two events while its record waits for the next sweep, so
            // its state is read again.
            if ((record.cue->GetState() & audio::kCueStateStopped) == 0) record.cue->Pause(false);
        }
        m_active = true;
        return true;
    }
    return false;
}

} // namespace kyv
