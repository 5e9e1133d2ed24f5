#pragma once
// EnvSoundscape: marks where a soundscape (sound/SoundscapeManager.h)
// applies. Every entity registers itself with the soundscape manager as a
// source from construction to destruction (the manager keeps 100; later
// entities are never asked). Each frame the manager asks every source: an
// enabled entity with a soundscape name that is not the active source takes
// over when listener 1 is in its range (within the radius, or with a clear
// line of sight to it through the static level geometry of group 1) and the
// active source is disabled, out of range or strictly farther from the
// listener; the winner switches the manager to its soundscape. A disabled or
// out-of-range active entity keeps playing until another one takes over.
//
// Keys: soundscape (the name in the soundscape file), enable, pos1 .. pos8
// (kept and saved, read by nothing). Saved: the radius (2, not a key).
// Inputs: Enable, Disable (neither changes what plays by itself).
// The save image holds one byte after the base's: 1 while the entity is the
// active source.
//
// Without a sound system every operation that needs the manager does
// nothing. Main thread only.
#include <cstdint>

#include "core/FixedString.h"
#include "sound/SoundscapeManager.h"
#include "world/entity/BaseEntity.h"

namespace kyv::game {

using ai::BaseEntity;

class EnvSoundscape : public BaseEntity {
public:
    static constexpr float kDefaultRadius = 2.0f;
    static constexpr uint32_t kSightMask = 2u; // static level geometry of group 1
    static constexpr uint32_t kActiveColour = 0xFF00FF00u;
    static constexpr uint32_t kInactiveColour = 0xFFFFFF00u;
    static constexpr float kDebugAlpha = 0.6f;

    static ClassInfo& ClassRecord();
    static EnvSoundscape* Cast(kyvUnk* object);

    // Not updating, not drawn by the model update, always visible, no body
    // at level start; registered as a source.
    EnvSoundscape();
    // Leaves the manager's sources (the manager stops the soundscape when
    // this entity was the active source).
    ~EnvSoundscape() override;
    EnvSoundscape(const EnvSoundscape&) = delete;
    EnvSoundscape& operator=(const EnvSoundscape&) = delete;

    const ai::DataDescHeader* GetDataDesc() const override;
    // The base's; a named soundscape's loops are checked (missing cues are
    // logged while s_debugSoundscapes is set), nothing plays.
    bool Load(const xml::Node& node) override;
    // The base's, then the active byte.
    bool SaveState(BinaryBuffer& image) override;
    // The base's (false: nothing more is read), then the active byte (0 when
    // the image ends); a named soundscape's loops are checked, and an entity
    // saved active switches the manager to its soundscape and becomes the
    // active source. A restored radius that is not finite takes the default.
    bool RestoreState(BinaryBuffer& image) override;
    // A translucent sphere of the radius, green while active, yellow
    // otherwise, and the soundscape's name in white.
    void DrawDebug() override;
    // A random thunderbolt of the level's sky dome, when it has one.
    virtual void Thunderbolt();

    // What the manager asks of the entity (see the file comment).
    void UpdateSource();
    Vec3 GetSourcePosition();
    bool IsInRange(const Vec3& listener);
    bool IsEnabled() const { return m_enabled; }
    // This entity is the manager's active source.
    bool IsActive() const;
    SoundscapeSource& GetSource() { return m_source; }

    void ActionEnable(ai::InputData& data);
    void ActionDisable(ai::InputData& data);

    float m_radius = kDefaultRadius;
    FixedString<59> m_soundscapeName;
    bool m_enabled = true;
    FixedString<59> m_tag1, m_tag2, m_tag3, m_tag4, m_tag5, m_tag6, m_tag7, m_tag8; // pos1 .. pos8

private:
    // The entity's face towards the manager.
    class Source final : public SoundscapeSource {
    public:
        explicit Source(EnvSoundscape& owner) : m_owner(owner) {}
        void Update() override { m_owner.UpdateSource(); }
        Vec3 GetPosition() const override { return m_owner.GetSourcePosition(); }
        bool IsInRange(const Vec3& listener) const override { return m_owner.IsInRange(listener); }
        bool IsEnabled() const override { return m_owner.IsEnabled(); }

    private:
        EnvSoundscape& m_owner;
    };
    Source m_source{*this};
};

bool InstallEnvSoundscapeClass();

} // namespace kyv::game
