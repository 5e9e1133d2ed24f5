#pragma once
// The sound system of a creature test whose data folder holds the tones and
// the sound scripts: started over the loopback device with the test's world,
// played frame by frame, and destroyed after the container's entities (whose
// emitters must go first). Main thread only.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "sound/SoundSystem.h"
#include "sound/SoundTestSupport.h"
#include "world/entity/EntityContainer.h"

namespace kyv::test {

// Creates and starts the sound system; a fatal failure when it cannot.
inline void StartLoopbackSound(TestSoundWorld& world) {
    SoundSystem* sound = SoundSystem::Create();
    ASSERT_NE(sound, nullptr);
    sound->SetDeviceOpener(&OpenSoundLoopback);
    sound->SetWorld(&world);
    ASSERT_TRUE(sound->Startup());
}

// Removes the container's entities (none without a container), then
// destroys the sound system.
inline void StopLoopbackSound(ai::EntityContainer* container) {
    if (container != nullptr) {
        container->RemoveAll();
        container->FlushDeletions();
        container->FlushDeletions();
    }
    SoundSystem::Destroy();
}

// Plays seconds of output, the sound system's frame every 10 ms.
inline void PlayLoopbackSound(double seconds) {
    SoundSystem& sound = *SoundSystem::Get();
    std::vector<float> samples(2 * kSoundRate / 100);
    for (double at = 0.0; at < seconds; at += 0.01) {
        sound.GetEngine()->Render(samples.data(), kSoundRate / 100);
        sound.Update(0.01f);
    }
}

// A class test (a fixture over the zombies' world, Base) whose data folder
// also holds the sound tests' tone bank and sound scripts, with the sound
// system running over the loopback device while the test runs.
template <class Base>
class WithLoopbackSound : public Base {
protected:
    void WriteClassData() override {
        Base::WriteClassData();
        std::filesystem::create_directories(this->m_data.Data() + "/sounds/Win");
        this->WriteFile("sounds/Win/boulderwagon_sounds.xgs",
                        soundgen::WriteGlobalSettings(soundgen::DemoGlobalSettings()));
        this->WriteFile("sounds/tones.xwb", ToneBankWaves());
        this->WriteFile("sounds/tones.xsb", ToneBankCues());
        this->WriteText("sounds/audio_settings.lua", kSoundTestSettings);
        this->WriteText("sounds/playlist.lua", kSoundTestPlaylists);
        this->WriteText("sounds/soundscapes.sndscape", kSoundTestSoundscapes);
    }
    void SetUp() override {
        Base::SetUp();
        if (this->HasFatalFailure()) return;
        StartLoopbackSound(m_soundWorld);
    }
    void TearDown() override {
        StopLoopbackSound(this->m_container);
        Base::TearDown();
    }

    TestSoundWorld m_soundWorld;
};

} // namespace kyv::test
