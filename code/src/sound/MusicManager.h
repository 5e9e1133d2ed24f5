#pragma once
// Music playlists: named lists of music cues from "sounds/playlist.lua",
// whose global table Music maps each playlist name to an array of entries
// { sound = cue name, artist = text, title = text } (sound required). A
// playlist plays its tracks in an order shuffled when it starts and cycles
// through that order; a switch or a skip fades the old track out at 1.0 of
// volume per second while the new one starts at once. One manager, owned
// by the sound system. Main thread only.
#include <cstdint>
#include <vector>

#include "core/FixedString.h"
#include "script/ScriptDict.h"
#include "sound/SoundSystem.h"

namespace kyv {

class MusicManager {
public:
    static constexpr const char* kPlaylistScript = "sounds/playlist.lua";
    // A playlist's name is shorter than this; a longer one is refused.
    static constexpr size_t kMaxPlaylistName = 32;
    // The tracks a playlist plays at most (the first ones).
    static constexpr uint32_t kMaxPlaylistTracks = 256;

    // Told the artist and title of a track that starts (when it has both).
    class NowPlaying {
    public:
        virtual ~NowPlaying() = default;
        virtual void OnTrack(const char* artist, const char* title) = 0;
    };

    explicit MusicManager(SoundSystem& sound) : m_sound(sound) {}
    ~MusicManager();
    MusicManager(const MusicManager&) = delete;
    MusicManager& operator=(const MusicManager&) = delete;

    // Stops, runs the playlist script and takes its Music table; failures
    // are logged. Always true.
    bool Load();
    // Takes music as the playlist table (what Load does after the script).
    void SetTable(const ScriptDict& music);
    void Play(const char* name);
    void Stop();
    void Next();
    void SetPaused(bool paused);
    bool IsPaused() const { return m_paused; }
    void Update(float dt);
    void SetNowPlaying(NowPlaying* callback) { m_nowPlaying = callback; }

    // The Music table (empty before Load or SetTable); its keys name the
    // playlists.
    const ScriptDict& GetTable() const { return m_music; }
    const char* GetPlaylistName() const { return m_name.c_str(); }
    CueHandle GetCurrentTrack() const { return m_current; }
    CueHandle GetFadingTrack() const { return m_fading; }
    const std::vector<int32_t>& GetOrder() const { return m_order; }
    uint32_t GetPosition() const { return m_position; }

private:
    void FadeOutCurrent();
    CueHandle PlayEntry(const ScriptDict& entry);
    // Starts the entry at order[position]; true when its track is live.
    bool StartAt(uint32_t position);
    void NextTrack();

    SoundSystem& m_sound;
    ScriptDict m_music;
    ScriptDict m_playlist;
    std::vector<int32_t> m_order;
    uint32_t m_position = 0;
    FixedString<kMaxPlaylistName> m_name;
    CueHandle m_current = kNoCueHandle;
    CueHandle m_fading = kNoCueHandle;
    bool m_paused = false;
    NowPlaying* m_nowPlaying = nullptr;
};

} // namespace kyv
