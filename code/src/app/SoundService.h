#pragma once
// What the game application asks of the sound system and the video player.
// The game's implementation is GameSound.h's; the frame, slideshow and
// command tests put recording fakes in its place. Main thread only.
#include <cstdint>

namespace kyv {

class TextService;

class SoundService {
public:
    virtual ~SoundService() = default;

    // SoundSystem::Create and SoundSystem::Startup (a failed part of the
    // start-up is logged by the sound system and the start goes on).
    virtual bool Create() = 0;
    virtual void Destroy() = 0;
    // SoundSystem::Update with the frame's real delta.
    virtual void Update(float realDelta) = 0;
    // MusicManager::Stop.
    virtual void StopMusic() = 0;

    // The video player (DShowVideoDecoder): Init joins the kernel, Shutdown
    // stops playback and leaves it.
    virtual bool StartVideoPlayer() = 0;
    virtual void StopVideoPlayer() = 0;
    virtual bool IsVideoPlaying() = 0;
    // Stops the playing video (its listener hears OnFinished).
    virtual void StopVideo() = 0;
    // Plays a video file once with the game application's video listener,
    // which hears value back (the console command gives -1); false when it
    // cannot be played.
    virtual bool PlayVideo(const char* file, int32_t value) = 0;

    // SoundSystem::StopAllSounds.
    virtual void StopAllSounds() = 0;
    // The sound system's loading mark (set while a level loads).
    virtual void SetLoading(bool loading) = 0;
    // SoundSystem::PlayCue at the origin: a cue handle, -1 when sound is off
    // or no bank has the cue. StopCue and IsCuePlaying take that handle.
    virtual int32_t PlayCue(const char* name, uint32_t flags, float volume) = 0;
    virtual void StopCue(int32_t handle) = 0;
    virtual bool IsCuePlaying(int32_t handle) const = 0;
    // SoundSystem::DrawStats into the debug text (s_showInfo's overlay).
    virtual void DrawStats(TextService& text) = 0;
};

} // namespace kyv
