// EnvSoundGroupVolume: its keys and its two inputs.
#include "entities/SoundGroupVolume.h"

#include "sound/SoundSystem.h"
#include "world/entity/DataDesc.h"
#include "world/entity/GameClasses.h"
#include "world/entity/Variant.h"

namespace kyv::game {

using namespace ai;

namespace {

using GroupVolumeDesc = DataDescFor<EnvSoundGroupVolume>;
// Ties definition keys to members and input names to methods: an input called FadeVolume runs
// ActionFadeVolume. A renamed key or input here no longer matches the level data that uses the old
// name.
constexpr DataDescEntry kGroupVolumeEntries[] = {
    GroupVolumeDesc::Field(&EnvSoundGroupVolume::m_soundGroups, "m_soundGroups", kDescKeyed, "sound_groups"),
    GroupVolumeDesc::Field(&EnvSoundGroupVolume::m_fadeOver, "m_fadeOver", kDescKeyed, "fade_over_time"),
    GroupVolumeDesc::Input<&EnvSoundGroupVolume::ActionFadeVolume>("ActionFadeVolume", "FadeVolume"),
    GroupVolumeDesc::Input<&EnvSoundGroupVolume::ActionRestoreVolume>("ActionRestoreVolume", "RestoreVolume"),
};
// Chained to the base entity's description, so the base's own entries stay available.
constinit const DataDescHeader kGroupVolumeDataDesc =
    MakeDataDesc(kGroupVolumeEntries, "EnvSoundGroupVolume", &g_baseEntityDataDesc);

kyvUnk* CreateSoundGroupVolume() { return new EnvSoundGroupVolume(); }

// Without a sound system the request is dropped, not held until one exists.
void FadeGroup(int32_t group, float fadeTime, float volume) {
    if (SoundSystem* sound = SoundSystem::Get()) sound->SetGroupVolume(group, fadeTime, volume);
}

} // namespace

ClassInfo& EnvSoundGroupVolume::ClassRecord() {
    static ClassInfo& record = *FindGameClass("EnvSoundGroupVolume");
    return record;
}

EnvSoundGroupVolume::EnvSoundGroupVolume() {
    SetClass(&ClassRecord());
    m_flags = uint8_t(m_flags | kEntityNoDrawing);
    m_flags2 = uint8_t(m_flags2 & ~kEntityUpdating);
    JoinUpdatingList(false);
}

const DataDescHeader* EnvSoundGroupVolume::GetDataDesc() const { return &kGroupVolumeDataDesc; }

// The input's value is the target volume. With the default members, a value of 0.2 takes group 0
// to 0.2 over one second.
void EnvSoundGroupVolume::ActionFadeVolume(InputData& data) { FadeGroup(m_soundGroups, m_fadeOver, data.value.ToFloat()); }

// Fades to full volume, not to the level the group had before the last fade; nothing here
// remembers that level.
void EnvSoundGroupVolume::ActionRestoreVolume(InputData&) { FadeGroup(m_soundGroups, m_fadeOver, 1.0f); }

bool InstallSoundGroupVolumeClass() {
    return InstallGameClass("EnvSoundGroupVolume", sizeof(EnvSoundGroupVolume), &CreateSoundGroupVolume, nullptr,
                            nullptr);
}

} // namespace kyv::game
