// Music playlists (see MusicManager.h).
#include "sound/MusicManager.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/Log.h"
#include "core/Rand.h"
#include "core/StringUtils.h"
#include "script/ScriptServer.h"

namespace kyv {

// Stopping here ends the current and fading cues while the sound system reference still has to be
// valid, so the manager must be destroyed first.
MusicManager::~MusicManager() { Stop(); }

bool MusicManager::Load() {
    Stop();
    m_music.Release();
    ScriptServer& scripts = GetScriptServer();
    // A script error is logged but does not end the load: whatever the global Music holds
    // afterwards is still taken. Without such a table m_music stays released, and Play then
    // returns without starting anything.
    if (!scripts.ExecuteFile(kPlaylistScript))
        KYV_LOG_ERROR("MusicManager: failed to load '%s': %s", kPlaylistScript, scripts.GetLastMessage());
    ScriptDict music;
    if (!scripts.GetGlobals().GetTable("Music", music)) {
        KYV_LOG_ERROR("MusicManager: failed to find Musics table");
        return true;
    }
    SetTable(music);
    return true;
}

void MusicManager::SetTable(const ScriptDict& music) { m_music = music; }

void MusicManager::Stop() {
    m_sound.StopCue(m_current);
    m_sound.StopCue(m_fading);
    m_position = 0;
    // With the playlist released, Update has nothing to advance to; with the name cleared, a later
    // Play of the same playlist starts it afresh.
    m_playlist.Release();
    m_name = "";
}

void MusicManager::FadeOutCurrent() {
    // There is one fading slot, so a track still fading from an earlier switch is cut off to make
    // room for the current one.
    if (m_sound.IsCueLive(m_fading)) m_sound.StopCue(m_fading);
    m_fading = m_current;
    m_current = kNoCueHandle;
}

CueHandle MusicManager::PlayEntry(const ScriptDict& entry) {
    const char* sound = nullptr;
    if (!entry.GetString("sound", sound) || !sound) return kNoCueHandle;
    const CueHandle handle = m_sound.PlayCue(sound, SOUND_CUE_2D, 1.0f, Vec3{});
    if (handle == kNoCueHandle) return kNoCueHandle;
    // Each text is copied before the next read: a converted number or a
    // metatable's answer is not kept alive by the table.
    const char* text = nullptr;
    // From here on the cue is already playing, so a missing artist or title only skips the
    // callback and the handle is still returned.
    if (!m_nowPlaying || !m_sound.IsCueLive(handle) || !entry.GetString("artist", text) || !text) return handle;
    const std::string artist = text;
    if (!entry.GetString("title", text) || !text) return handle;
    const std::string title = text;
    m_nowPlaying->OnTrack(artist.c_str(), title.c_str());
    return handle;
}

bool MusicManager::StartAt(uint32_t position) {
    if (position >= m_order.size()) return false;
    ScriptDict entry;
    // position indexes the shuffled order, whose value is the zero-based index of the entry in the
    // playlist.
    if (!m_playlist.GetTableAt(m_order[position], entry)) return false;
    m_current = PlayEntry(entry);
    return m_current != kNoCueHandle && m_sound.IsCueLive(m_current);
}

void MusicManager::Play(const char* name) {
    if (!name) return;
    // A cut name would never equal the one asked for again, and every
    // later Play of it would restart the playlist.
    if (std::strlen(name) >= kMaxPlaylistName) {
        KYV_LOG_ERROR("MusicManager: playlist name '%s' is longer than %u characters", name,
                      unsigned(kMaxPlaylistName - 1));
        return;
    }
    if (!m_name.IsEmpty() && StrEqual(name, m_name.c_str())) {
        if (m_paused) SetPaused(false);
        return;
    }
    // The old track fades before the new name is looked up, so an unknown or empty playlist still
    // ends the music.
    FadeOutCurrent();
    m_playlist.Release();
    m_name = "";
    if (!m_music) return;
    if (!m_music.GetTable(name, m_playlist)) {
        KYV_LOG_ERROR("MusicManager: Can't find playlist '%s'", name);
        return;
    }
    int32_t count = m_playlist.GetSize();
    if (count <= 0) {
        KYV_LOG_ERROR("MusicManager: Playlist '%s' is empty", name);
        m_playlist.Release();
        return;
    }
    // A table with holes can report any of its borders as its length.
    if (count > int32_t(kMaxPlaylistTracks)) {
        KYV_LOG_ERROR("MusicManager: Playlist '%s' has %d tracks, only the first %u play", name, count,
                      unsigned(kMaxPlaylistTracks));
        count = int32_t(kMaxPlaylistTracks);
    }
    m_name = name;
    m_order.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) m_order[size_t(i)] = i;
    // Each slot i swaps with a random slot from 0 to i: with three tracks, slot 1 swaps with 0 or
    // 1, then slot 2 with 0, 1 or 2.
    for (int32_t i = 1; i < count; ++i) std::swap(m_order[size_t(i)], m_order[size_t(Rand() % (i + 1))]);
    // Entries that fail to start are passed over. If none starts, Stop releases the playlist so
    // that Update does not keep retrying it.
    for (m_position = 0; m_position < uint32_t(count); ++m_position)
        if (StartAt(m_position)) return;
    Stop();
}

void MusicManager::NextTrack() {
    const int32_t size = m_playlist ? m_playlist.GetSize() : 0;
    if (size <= 0 || m_order.empty()) return;
    // The order was drawn for the playlist's length when it started.
    const uint32_t n = uint32_t(m_order.size());
    const uint32_t start = m_position % n;
    m_position = (start + 1) % n;
    for (;;) {
        if (StartAt(m_position)) return;
        m_position = (m_position + 1) % n;
        // A full round ends before the starting slot is tried again: with n = 3 and start = 2,
        // slots 0 and 1 are tried. A single track skips this test and is replayed once by the call
        // above.
        if (m_position == start && n > 1) return;
        if (n == 1) return;
    }
}

void MusicManager::Next() {
    if (m_paused) return;
    FadeOutCurrent();
    if (m_playlist) NextTrack();
}

void MusicManager::SetPaused(bool paused) {
    m_paused = paused;
    // Only the current track is paused; a fading one keeps fading in Update.
    if (m_sound.IsCueLive(m_current)) m_sound.PauseCue(m_current, paused);
}

void MusicManager::Update(float dt) {
    if (!m_paused && !m_sound.IsCueLive(m_current) && m_playlist) NextTrack();
    if (m_sound.IsCueLive(m_fading)) {
        const float volume = m_sound.GetCueVolume(m_fading) - dt;
        if (volume <= 0.0f) m_sound.StopCue(m_fading);
        else m_sound.SetCueVolume(m_fading, volume);
    }
}

} // namespace kyv
