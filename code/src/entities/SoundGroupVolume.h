#pragma once
// EnvSoundGroupVolume: fades the volume of one sound group when told to, for
// example to duck the effects during a cut scene, and restores it later.
// Keys: sound_groups (the group, 0 .. 15; the sound system refuses others, so
// another value changes nothing) and fade_over_time (seconds). Inputs:
// FadeVolume (the new volume) and RestoreVolume (back to 1). Not drawn, never
// updating. Main thread only.
#include <cstdint>

#include "world/entity/BaseEntity.h"

namespace kyv::game {

using ai::BaseEntity;

class EnvSoundGroupVolume : public BaseEntity {
public:
    static ClassInfo& ClassRecord();

    EnvSoundGroupVolume();
    const ai::DataDescHeader* GetDataDesc() const override;

    void ActionFadeVolume(ai::InputData& data);
    void ActionRestoreVolume(ai::InputData& data);

    int32_t m_soundGroups = 0;
    float m_fadeOver = 1.0f;
};

bool InstallSoundGroupVolumeClass();

} // namespace kyv::game
