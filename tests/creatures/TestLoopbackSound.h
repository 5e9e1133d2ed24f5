#pragma once
// The sound system of a creature test whose data folder holds the tones and
// the sound scripts: started over the loopback device with the test's world,
// played frame by frame, and destroyed after the container's entities (whose
// emitters must go first). Main thread only.
#include <gtest/gtest.h>

#include <vector>

#include "sound/SoundSystem.h"
#include "sound/SoundTestSupport.h"
#include "world/EntityContainer.h"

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

} // namespace kyv::test
