// The game's sound service (see GameSound.h).
#include "app/GameSound.h"

#include "app/GameApp.h"
#include "app/TextService.h"
#include "cameras/GameCameras.h"
#include "core/Log.h"
#include "scene/Scene.h"
#include "script/ScriptServices.h"
#include "sound/MusicManager.h"
#include "sound/SoundSystem.h"
#include "sound/VideoPlayer.h"

namespace kyv {

namespace {

// What the sound system asks of the layers above it: the current camera's
// view (the scene's fixed camera while there is none).
class GameSoundWorld final : public SoundWorld {
public:
    Matrix4 GetCurrentViewMatrix() const override {
        Matrix4 view;
        if (const Camera* camera = GetCurrentCamera())
            camera->GetViewMatrix(view);
        else
            GetScene().GetFixedCamera().GetViewMatrix(view);
        return view;
    }
};

// The overlay's runs as the text service's debug text runs.
class SoundStatsOnText final : public SoundStatsText {
public:
    explicit SoundStatsOnText(TextService& text) : m_text(text) {}
    void Begin() override { m_text.BeginDebugText(); }
    void Print(float x, float y, uint32_t colour, const char* text) override { m_text.DrawDebugText(x, y, colour, text); }
    void Flush() override { m_text.FlushDebugText(); }

private:
    TextService& m_text;
};

// The game application's video listener: a video's end, however it came,
// is application event 123 to its subscribers (the UI's scripts).
class GameVideoListener final : public VideoPlayerListener {
public:
    void OnStarted(int32_t) override {}
    void OnFinished(int32_t, bool) override {
        if (Kernel* kernel = GetKernel()) kernel->Send(Kernel::kAllSubscribers, KernelEvent{EV_VIDEO_FINISHED, 0, 0});
    }
};

class GameSound final : public SoundService, public IScriptSoundService {
public:
    // The sound system keeps no loading mark.
    void SetLoading(bool) override {}

    bool Create() override {
        SoundSystem* sound = SoundSystem::Create();
        sound->SetWorld(&m_world);
        const bool on = sound->Startup();
        if (on)
            KYV_LOG_INFO("Start-up: sound on, device '%s', %u banks, %u cues", sound->GetDeviceName(),
                         sound->GetSoundBankCount(), sound->GetCueNameCount());
        else
            KYV_LOG_INFO("Start-up: sound off");
        SetScriptSoundService(this);
        return on;
    }
    void Destroy() override {
        if (GetScriptSoundService() == this) SetScriptSoundService(nullptr);
        SoundSystem::Destroy();
    }
    void Update(float realDelta) override {
        SoundSystem* sound = SoundSystem::Get();
        if (!sound) return;
        // The camera manager's update places the listeners; without one the
        // first hears from the scene's fixed camera.
        const GameCameras* cameras = GetGameCameras();
        if (cameras == nullptr || !cameras->IsInitialised()) {
            const Camera& camera = GetScene().GetFixedCamera();
            sound->SetListener(camera.m_target - camera.m_position, camera.m_up, camera.m_position, Vec3{});
            sound->SetSecondListenerInUse(false);
        }
        sound->Update(realDelta);
    }
    void StopMusic() override {
        if (SoundSystem* sound = SoundSystem::Get(); sound && sound->GetMusic()) sound->GetMusic()->Stop();
    }
    void StopAllSounds() override {
        if (SoundSystem* sound = SoundSystem::Get()) sound->StopAllSounds();
    }
    int32_t PlayCue(const char* name, uint32_t flags, float volume) override {
        SoundSystem* sound = SoundSystem::Get();
        return sound ? sound->PlayCue(name, flags, volume, Vec3{}) : kNoCueHandle;
    }
    void StopCue(int32_t handle) override {
        if (SoundSystem* sound = SoundSystem::Get()) sound->StopCue(handle);
    }
    bool IsCuePlaying(int32_t handle) const override {
        const SoundSystem* sound = SoundSystem::Get();
        return sound && sound->IsCuePlaying(handle);
    }
    void DrawStats(TextService& text) override {
        const SoundSystem* sound = SoundSystem::Get();
        if (!sound) return;
        SoundStatsOnText out(text);
        sound->DrawStats(out);
    }

    // The video player: a kernel module from the start-up step to the
    // shutdown.
    bool StartVideoPlayer() override { return GetVideoPlayer().Init(); }
    void StopVideoPlayer() override { GetVideoPlayer().Shutdown(); }
    bool IsVideoPlaying() override { return GetVideoPlayer().Poll(); }
    void StopVideo() override { GetVideoPlayer().Stop(); }
    bool PlayVideo(const char* file, int32_t value) override {
        VideoPlayer& player = GetVideoPlayer();
        player.SetListener(&m_videoListener);
        return player.Play(file, value);
    }

    // The script natives' categories.
    int32_t FindCategory(const char* name) override {
        const SoundSystem* sound = SoundSystem::Get();
        return sound ? sound->FindCategory(name) : -1;
    }
    void PauseCategory(int32_t index, bool pause) override {
        if (SoundSystem* sound = SoundSystem::Get()) sound->PauseCategory(index, pause);
    }
    void StopCategory(int32_t index) override {
        if (SoundSystem* sound = SoundSystem::Get()) sound->StopCategory(index);
    }

private:
    GameSoundWorld m_world;
    GameVideoListener m_videoListener;
};

} // namespace

SoundService& GetGameSoundService() {
    static GameSound service;
    return service;
}

} // namespace kyv
