#pragma once
// Filtered box triggers: TriggerBase adds a filter entity (the "filter" key
// names it) and the outputs OnEnter and OnLeave to the box trigger; it fires
// nothing itself. Location fires both and may be a reverb volume;
// TriggerRemove removes what stands in it on its input. ReverbVolumeList
// tells the sound system once a frame whether the listener stands inside a
// reverb Location. Main thread only.
#include <cstdint>

#include "core/FixedString.h"
#include "world/entity/ActionList.h"
#include "world/entity/EntityId.h"
#include "world/entity/Touchable.h"

namespace kyv::game {

using ai::BaseEntity;
using ai::Touchable;

class BaseFilter;

// TriggerBase's data description, the base of its derived classes'.
extern const ai::DataDescHeader g_triggerBaseDataDesc;

class TriggerBase : public Touchable {
public:
    static ClassInfo& ClassRecord();
    static TriggerBase* Cast(kyvUnk* object);

    TriggerBase();
    ~TriggerBase() override;
    const ai::DataDescHeader* GetDataDesc() const override;
    // "filter" (any case): a non-empty text must name a filter entity (else
    // refused, nothing changed); an empty one clears the filter.
    bool SetProperty(const char* key, const char* text) override;
    // Resolves the filter name again ("Bad filter name '%s' for location
    // '%s'" and no filter when it names no filter), then Touchable's.
    bool PostLoad() override;
    // The trigger tool texture, then Touchable's box.
    void DrawDebug() override;

    // The live filter, null for none or a stale id.
    BaseFilter* GetFilter() const;
    // True without a live filter; else the filter's answer, negated when
    // the filter says so.
    bool PassesFilter(BaseEntity* entity) const;

    ai::EntityId m_filter;
    FixedString<59> m_filterName;
    ai::ActionList m_enterEvent;
    ai::ActionList m_leaveEvent;
};

class Location : public TriggerBase {
public:
    static ClassInfo& ClassRecord();
    Location();
    // Leaves the reverb volumes without a word: a level cleared without
    // removing its entities may hand its ids out again.
    ~Location() override;
    const ai::DataDescHeader* GetDataDesc() const override;
    // OnEnter for an entity the filter accepts.
    void StartTouch(BaseEntity* other) override;
    // OnLeave for a null entity or one the filter accepts.
    void EndTouch(BaseEntity* other) override;
    // Joins the reverb volumes when "reverb_volume" is set; an ERROR when
    // neither output has an action; then TriggerBase's.
    bool PostLoad() override;
    // Leaves the reverb volumes, then the base's.
    void Remove() override;
    // The base's, then joins the reverb volumes when "reverb_volume" is set
    // (a restored level's Locations are not loaded again).
    bool RestoreState(BinaryBuffer& image) override;

    bool m_reverbVolume = false;
};

class TriggerRemove : public TriggerBase {
public:
    static ClassInfo& ClassRecord();
    TriggerRemove();
    const ai::DataDescHeader* GetDataDesc() const override;
    // Only Touchable's coloured box.
    void DrawDebug() override;
    // Input "RemovEntities": removes every entity on the touch list that
    // the filter accepts (all of them without a live filter).
    void ActionRemoveEntities(ai::InputData& data);
};

// The reverb Locations, by id (a stale one is dropped when met).
class ReverbVolumeList {
public:
    static constexpr int32_t kMaxVolumes = 64;

    // Appends the Location unless listed; the 65th is ignored with an ERROR.
    static void RegisterVolume(Location& location);
    // Removes it keeping the others' order; an ERROR when not listed.
    static void UnregisterVolume(Location& location);
    // The same without the ERROR.
    static void DropVolume(const Location& location);
    // Sets the reverb level to 1 when the first listener stands inside (faces
    // included) the box of a listed Location, first listed first; else 0.
    // Once a frame, after the entities.
    static void Update();
    // The reverb level to 0 and the list emptied (program exit, tests).
    static void Clear();
    static int32_t GetCount();
};

// Fills the table's records of TriggerBase, Location and TriggerRemove.
bool InstallTriggerClasses();

} // namespace kyv::game
