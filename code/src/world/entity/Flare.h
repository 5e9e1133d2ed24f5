#pragma once
// Flare: a lens flare placed by levels and spawned from definitions (a
// bonus blinks one). It holds two flare records, one per split-screen view
// set, that take the same settings; each frame it fades both and draws them
// at its own transform. Main thread only.
#include <cstdint>

#include "world/entity/BaseEntity.h"
#include "world/entity/FlareInstance.h"

namespace kyv::ai {

class Flare : public BaseEntity {
    KYV_DECLARE_CLASS(Flare)
public:
    static constexpr int32_t kInstances = 2;

    static ClassInfo& ClassRecord() { return s_classInfo; }
    static Flare* Cast(kyvUnk* object);

    // Both records enabled, view sets 0 and 1.
    Flare();
    ~Flare() override;
    const DataDescHeader* GetDataDesc() const override;
    // The base's, the updating list, the definition's flare keys (or their
    // defaults) into both records, and local bounds a cube of half-size
    // 1.1 x occl_size.
    void Spawn(const ScriptDict& defTable) override;
    // Loads the definition's texture ahead of its first draw.
    void Precache() override;
    // Both records' fade.
    void Update() override;
    // The base attributes, then the six flare keys into both records.
    bool Load(const xml::Node& node) override;
    // The base attributes, then each flare key whose value differs from the
    // definition's (the first record's values).
    bool Save(xml::Node& node) override;
    // start_disabled disables both records, then the base's.
    bool PostLoad() override;
    // The base state, then both records.
    bool SaveState(BinaryBuffer& image) override;
    bool RestoreState(BinaryBuffer& image) override;
    // Both records drawn at the entity's transform, unless hidden or removed.
    void UpdateModelIfVisible() override;
    // The occluder's sphere, the sprite's size toward the viewer and the
    // visibility cone, in the flare's colour.
    void DrawDebug() override;
    // The flare keys go to both records, any other key to the base.
    bool SetProperty(const char* key, const char* text) override;
    // The flare keys from the first record, others from the base.
    bool GetProperty(const char* key, Variant& out) override;

    void SetEnabled(bool enabled);
    FlareInstance& GetInstance(int32_t view) { return m_instances[view == 1 ? 1 : 0]; }
    const FlareInstance& GetInstance(int32_t view) const { return m_instances[view == 1 ? 1 : 0]; }

    void ActionEnable(InputData& data);
    void ActionDisable(InputData& data);

    bool m_startDisabled = false;

private:
    FlareInstance m_instances[kInstances];
};

} // namespace kyv::ai
