#pragma once
// BeamEntity: a static light beam with lens-flare halos. A flat beam of the
// beam manager runs from the entity's origin along its up (Y) axis for
// m_size, m_width wide, in m_beamColor (kind 2 when soft, else 1); up to two
// halos (flare records from the flare pool) shine at the origin. The beam
// follows every transform change and property; the entity is on the
// updating list exactly while a halo is shown (the halos' fades).
//
// Definition keys: size, width, color (colour text); halo1 / halo2 (shown)
// and for a shown halo haloN_base_size (1), haloN_size_warp (0),
// haloN_occl_size (0.5), haloN_vis_angle (degrees, 90), haloN_texture and
// haloN_base_color (white). Map attributes and properties haloN_<key> go to
// that halo's parameter of that name. Main thread only.
#include <cstdint>

#include "world/entity/BaseEntity.h"

namespace kyv::ai {
struct FlareInstance;
}

namespace kyv::game {

class BeamEntity : public ai::BaseEntity {
public:
    static constexpr int32_t kHalos = 2;
    static constexpr float kBoundsScale = 1.1f;
    // A shown halo's values when the definition leaves them out.
    static constexpr float kDefaultHaloBaseSize = 1.0f;
    static constexpr float kDefaultHaloSizeWarp = 0.0f;
    static constexpr float kDefaultHaloOcclusionSize = 0.5f;
    static constexpr float kDefaultHaloAngle = 90.0f;
    // The bytes of one halo's record in the save image.
    static constexpr uint32_t kHaloRecordSize = 25;

    static ClassInfo& ClassRecord();
    static BeamEntity* Cast(kyvUnk* object);

    // A flat beam (kind 1) and both halo records; not updating.
    BeamEntity();
    // Both halo records back to the pool, the beam released.
    ~BeamEntity() override;

    // --- Virtual operations, in their order ------------------------------------------
    const ai::DataDescHeader* GetDataDesc() const override;
    void Spawn(const ScriptDict& defTable) override;
    // Each shown halo's fade.
    void Update() override;
    // The base's attributes, then the halo attributes.
    bool Load(const xml::Node& node) override;
    // The beam of the soft kind, refreshed; updating while a halo is shown.
    bool PostLoad() override;
    // The base's state, then each shown halo's record. A halo record that
    // is cut short or holds a size, warp or cone that is not a finite
    // number fails the restore and leaves that halo as it was.
    bool SaveState(BinaryBuffer& image) override;
    bool RestoreState(BinaryBuffer& image) override;
    // The draw-time hook: keeps the beam drawn this frame and draws the
    // shown halos when the entity's scene item was seen.
    void UpdateModelIfVisible() override;
    void DrawDebug() override;
    // haloN_<key> reads or writes that halo's parameter; other keys go to
    // the base, after which the beam follows the members.
    bool SetProperty(const char* key, const char* text) override;
    bool GetProperty(const char* key, ai::Variant& out) override;
    void SetTransform(const Matrix4& matrix) override;
    void SetKinematicTransform(const Matrix4& matrix) override;

    // Ends and width of the beam from the transform and the members, and its
    // colour.
    void RefreshBeam();
    // Releases the beam and makes one of the kind m_soft asks for.
    void RecreateBeam();
    // The halos' enabled flags follow the members; updating while one is
    // shown.
    void ApplyHaloFlags();
    bool IsHaloShown(int32_t halo) const { return halo == 0 ? m_hasHalo1 : m_hasHalo2; }
    // The halo record (0 or 1), null when the pool had none.
    ai::FlareInstance* GetHalo(int32_t halo) const {
        return halo == 0 || halo == 1 ? m_halos[halo] : nullptr;
    }
    int32_t GetBeamId() const { return m_beam; }

    // --- The data description's members (saved and keyed) ---------------------------
    uint32_t m_beamColor = 0xFFFFFFFFu; // base_color
    float m_size = 3.0f;
    float m_width = 1.0f;
    bool m_soft = false;
    bool m_hasHalo1 = false;
    bool m_hasHalo2 = false;

private:
    void ReadHaloFromDef(const ScriptDict& defTable, int32_t halo);

    int32_t m_beam = -1;
    ai::FlareInstance* m_halos[kHalos] = {};
};

// Fills the class table's "BeamEntity" row; false when it could not.
bool InstallBeamEntityClass();

} // namespace kyv::game
