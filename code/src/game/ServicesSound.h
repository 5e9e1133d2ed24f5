#pragma once
// What the application shell asks of the sound system and the video player.
// Until they are built sound is off: Create answers false, Update and
// StopMusic do nothing, and no video ever plays.

namespace kyv {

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
};

} // namespace kyv
