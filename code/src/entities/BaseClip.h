#pragma once
// BaseClip: an invisible solid box (m_size its full edge lengths, centred
// on the origin) that blocks only the movers its clip type chooses through
// its collision group. Type 1 (the NPC kind) is also a navigation obstacle.
// EnableClip and DisableClip switch the body's collision. Main thread only.
#include <cstdint>

#include "core/FixedString.h"
#include "world/entity/BaseEntity.h"

namespace kyv::game {

using ai::BaseEntity;

// The collision group and the tool texture slot of a clip type (a type
// outside 0..6 is type 2's).
uint32_t ClipTypeGroup(int32_t clipType);
uint32_t ClipTypeToolTexture(int32_t clipType);

class BaseClip : public BaseEntity {
public:
    static ClassInfo& ClassRecord();
    static BaseClip* Cast(kyvUnk* object);

    BaseClip();
    const ai::DataDescHeader* GetDataDesc() const override;
    // "clip_type" (case-sensitive): a decimal integer (0 when none); the
    // group follows and a built body is rebuilt. Other keys are the base's,
    // then the bounds follow the size.
    bool SetProperty(const char* key, const char* text) override;
    // A static box of the bounds in the type's group with the game material
    // "Water" (type 6), mat_name or "Default"; false (logged) when the
    // material is missing, the body kept.
    bool InitPhysics() override;
    // The group; type 1 adds its box to the entity's obstacle; types 1 and 2
    // outside some game mode log the navigation mesh message.
    bool PostLoad() override;
    bool RestoreState(BinaryBuffer& image) override;
    void DrawDebug() override;

    void ActionEnableClip(ai::InputData& data);
    void ActionDisableClip(ai::InputData& data);

    uint32_t GetGroup() const { return m_group; }

    Vec3 m_size{3.0f, 3.0f, 3.0f};
    int32_t m_clipType = 5;
    FixedString<59> m_matName;

private:
    void UpdateBounds();
    void SwitchClip(bool on);

    uint32_t m_group = 18;
};

bool InstallBaseClipClass();

} // namespace kyv::game
