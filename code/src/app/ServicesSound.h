#pragma once
// What the application shell asks of the sound system and the video player.
// Until they are built sound is off: Create answers false, Update and
// StopMusic do nothing, and no video ever plays.
#include <cstdint>

namespace kyv {

class TextService;

class SoundService {
public:
    virtual ~SoundService() = default;
    virtual bool IsBuilt() const { return false; }

    // SoundSystem::Create and SoundSystem::Startup (a failed part of the
    // start-up is logged by the sound system and the start goes on).
    virtual bool Create() { return false; }
    virtual void Destroy() {}
    // SoundSystem::Update with the frame's real delta.
    virtual void Update(float realDelta) { (void)realDelta; }
    // MusicManager::Stop.
    virtual void StopMusic() {}

    // The video player (DShowVideoDecoder): Init joins the kernel, Shutdown
    // stops playback and leaves it.
    virtual bool StartVideoPlayer() { return false; }
    virtual void StopVideoPlayer() {}
    virtual bool IsVideoPlaying() { return false; }
    // Stops the playing video (its listener hears OnFinished).
    virtual void StopVideo() {}
    // Plays a video file once with the game application's video listener,
    // which hears value back (the console command gives -1); false when it
    // cannot be played.
    virtual bool PlayVideo(const char* file, int32_t value) {
        (void)file;
        (void)value;
        return false;
    }

    // SoundSystem::StopAllSounds.
    virtual void StopAllSounds() {}
    // The sound system's loading mark (set while a level loads).
    virtual void SetLoading(bool loading) { (void)loading; }
    // SoundSystem::PlayCue at the origin: a cue handle, -1 when sound is off
    // or no bank has the cue. StopCue and IsCuePlaying take that handle.
    virtual int32_t PlayCue(const char* name, uint32_t flags, float volume) {
        (void)name;
        (void)flags;
        (void)volume;
        return -1;
    }
    virtual void StopCue(int32_t handle) { (void)handle; }
    virtual bool IsCuePlaying(int32_t handle) const {
        (void)handle;
        return false;
    }
    // SoundSystem::DrawStats into the debug text (s_showInfo's overlay).
    virtual void DrawStats(TextService& text) { (void)text; }
};

} // namespace kyv
