// TriggerBase, Location, TriggerRemove and the reverb volume list.
#include "entities/TriggerEntities.h"

#include "core/Log.h"
#include "core/StringUtils.h"
#include "entities/EntityFilters.h"
#include "physics/GameDebugShapes.h"
#include "render/DebugDraw.h"
#include "sound/SoundSystem.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/GameClasses.h"
#include "world/entity/Variant.h"

namespace kyv::game {

using namespace ai;

namespace {

constexpr uint32_t kToolTextureTrigger = 0;

using TriggerBaseDesc = DataDescFor<TriggerBase>;
constexpr DataDescEntry kTriggerBaseEntries[] = {
    TriggerBaseDesc::Field(&TriggerBase::m_filter, "m_filter", kDescSaved),
    TriggerBaseDesc::Field(&TriggerBase::m_filterName, "m_filterName", kDescKeyed, "filter"),
    TriggerBaseDesc::Output(&TriggerBase::m_enterEvent, "m_enterEvent", "OnEnter"),
    TriggerBaseDesc::Output(&TriggerBase::m_leaveEvent, "m_leaveEvent", "OnLeave"),
};
} // namespace

// The Location and TriggerRemove descriptors below chain to this one, so both inherit the filter
// key and the OnEnter and OnLeave outputs.
constinit const DataDescHeader g_triggerBaseDataDesc =
    MakeDataDesc(kTriggerBaseEntries, "TriggerBase", &g_touchableDataDesc);

namespace {

using LocationDesc = DataDescFor<Location>;
constexpr DataDescEntry kLocationEntries[] = {
    LocationDesc::Field(&Location::m_reverbVolume, "m_reverbVolume", kDescKeyed, "reverb_volume"),
};
constinit const DataDescHeader kLocationDataDesc =
    MakeDataDesc(kLocationEntries, "Location", &g_triggerBaseDataDesc);

using TriggerRemoveDesc = DataDescFor<TriggerRemove>;
constexpr DataDescEntry kTriggerRemoveEntries[] = {
    TriggerRemoveDesc::Input<&TriggerRemove::ActionRemoveEntities>("ActionRemoveEntities", "RemovEntities"),
};
constinit const DataDescHeader kTriggerRemoveDataDesc =
    MakeDataDesc(kTriggerRemoveEntries, "TriggerRemove", &g_triggerBaseDataDesc);

template <class T> kyvUnk* CreateTrigger() { return new T(); }

// The filter entity of a name, null when none exists or it is no filter.
BaseFilter* FindFilter(const char* name) {
    const EntityContainer* container = GetEntityContainer();
    BaseEntity* found = container != nullptr ? container->FindEntityByName(name) : nullptr;
    return BaseFilter::Cast(found);
}

// Entries 0 to count - 1 are in use, in the order of registration; what lies beyond count is stale
// and not read. Ids are held instead of pointers, so a destroyed Location can be noticed by its id
// no longer resolving.
struct ReverbVolumes {
    EntityId ids[ReverbVolumeList::kMaxVolumes];
    int32_t count = 0;

    // index must lie within 0 to count - 1, as nothing checks it. With three entries, erasing
    // index 1 moves entry 2 down and leaves a count of 2.
    void EraseAt(int32_t index) {
        for (int32_t i = index; i + 1 < count; ++i) ids[i] = ids[i + 1];
        --count;
    }
    // Matches by resolving each id to its entity, so an entry whose id no longer resolves is never
    // found here. DropVolume compares the bare ids for that reason.
    int32_t Find(const BaseEntity& entity) const {
        for (int32_t i = 0; i < count; ++i)
            if (EntityId::Get(ids[i]) == &entity) return i;
        return -1;
    }
};
ReverbVolumes g_reverbVolumes;

void SetReverb(float level) {
    if (SoundSystem* sound = SoundSystem::Get()) sound->SetReverbLevel(level);
}

// The listener in the Location's local frame lies within its bounds. An
// up-to-date world matrix is read in place (the list runs every frame).
bool ContainsPoint(BaseEntity& location, const Vec3& point) {
    const Matrix4& world = (location.m_worldDirty[0] & 1u) != 0 ? location.GetWorldTransform()
                           : location.m_boneWorld == &location.m_rootMatrix ? location.m_rootMatrix
                                                                             : location.m_boneWorld[0];
    const Vec3 d = point - world.GetTranslation();
    // The dot products project the offset onto the Location's own axes, which gives true local
    // units only while the matrix rows have unit length. For an unrotated Location at (10, 0, 0)
    // the point (12, 0, 0) has local x = 2. Points exactly on a face count as inside.
    const Vec3 local{Dot(d, world.GetRow(0)), Dot(d, world.GetRow(1)), Dot(d, world.GetRow(2))};
    const Vec3& lo = location.m_localBoundsMin;
    const Vec3& hi = location.m_localBoundsMax;
    return local.x >= lo.x && local.x <= hi.x && local.y >= lo.y && local.y <= hi.y && local.z >= lo.z &&
           local.z <= hi.z;
}

} // namespace

// --- TriggerBase ---------------------------------------------------------------------

ClassInfo& TriggerBase::ClassRecord() {
    // Looked up once, on the first call, and kept. The class must be known under this name by
    // then, because the result is dereferenced without a test.
    static ClassInfo& record = *FindGameClass("TriggerBase");
    return record;
}

TriggerBase* TriggerBase::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<TriggerBase*>(object) : nullptr;
}

TriggerBase::TriggerBase() {
    SetClass(&ClassRecord());
    m_flags = uint8_t(m_flags | kEntityNoDrawing);
    m_flags2 = uint8_t(m_flags2 | kEntityAlwaysVisible);
}

TriggerBase::~TriggerBase() {
    m_leaveEvent.Clear();
    m_enterEvent.Clear();
}

const DataDescHeader* TriggerBase::GetDataDesc() const { return &g_triggerBaseDataDesc; }

bool TriggerBase::SetProperty(const char* key, const char* text) {
    if (key != nullptr && StrICmp(key, "filter") == 0) {
        // Empty text clears the id and the name together. If only the id went, PostLoad would look
        // the old name up again and bring the filter back.
        if (text == nullptr || text[0] == '\0') {
            m_filter = EntityId();
            m_filterName = "";
            return true;
        }
        BaseFilter* filter = FindFilter(text);
        // An unknown name is refused before anything is written, so the old filter stays in force.
        if (filter == nullptr) return false;
        m_filter = filter->m_id;
        m_filterName = filter->GetName();
        return true;
    }
    return Touchable::SetProperty(key, text);
}

bool TriggerBase::PostLoad() {
    if (!m_filterName.IsEmpty()) {
        BaseFilter* filter = FindFilter(m_filterName.c_str());
        // A bad name does not fail the load: the filter is cleared, and PassesFilter then lets
        // every entity through.
        if (filter == nullptr) {
            KYV_LOG_ERROR("Bad filter name '%s' for location '%s'", m_filterName.c_str(), GetName());
            m_filter = EntityId();
        } else {
            m_filter = filter->m_id;
        }
    }
    return Touchable::PostLoad();
}

void TriggerBase::DrawDebug() {
    rend::Texture* texture = nullptr;
    if (const GameDebugShapes* shapes = GetGameDebugShapes()) texture = shapes->GetToolTexture(kToolTextureTrigger);
    // The box is centred on the entity's origin: a size of 4 along an axis spans -2 to 2. It comes
    // from m_size, whereas the reverb test in ContainsPoint reads the local bounds.
    rend::DebugDrawTexturedBox(BoundingBox{m_size * -0.5f, m_size * 0.5f}, GetWorldTransform(), texture,
                               g_aiTriggerDebugTexSize.GetFloat(), g_aiTriggerDebugTexTransp.GetFloat());
    Touchable::DrawDebug();
}

BaseFilter* TriggerBase::GetFilter() const { return BaseFilter::Cast(EntityId::Get(m_filter)); }

bool TriggerBase::PassesFilter(BaseEntity* entity) const {
    // The id is resolved anew at each call, so a filter entity that has since gone away counts as
    // no filter and everything passes.
    BaseFilter* filter = GetFilter();
    return filter == nullptr || FilterAccepts(*filter, entity);
}

// --- Location ------------------------------------------------------------------------

ClassInfo& Location::ClassRecord() {
    static ClassInfo& record = *FindGameClass("Location");
    return record;
}

Location::Location() {
    SetClass(&ClassRecord());
    JoinUpdatingList(false);
}

Location::~Location() { ReverbVolumeList::DropVolume(*this); }

const DataDescHeader* Location::GetDataDesc() const { return &kLocationDataDesc; }

void Location::StartTouch(BaseEntity* other) {
    if (PassesFilter(other)) FireOutput(m_enterEvent, other, this);
}

void Location::EndTouch(BaseEntity* other) {
    // A null other cannot be put to the filter, so the leave event fires for it whatever the
    // filter is. StartTouch has no such case and hands other straight to PassesFilter.
    if (other == nullptr || PassesFilter(other)) m_leaveEvent.Fire(Variant(), other, this);
}

bool Location::PostLoad() {
    if (m_reverbVolume) ReverbVolumeList::RegisterVolume(*this);
    if (m_enterEvent.IsEmpty() && m_leaveEvent.IsEmpty())
        KYV_LOG_ERROR("Empty both OnEnter and OnLeave actions for Location '%s'", GetName());
    return TriggerBase::PostLoad();
}

void Location::Remove() {
    // Goes before the base removal, because the lookup works only while this entity's id still
    // resolves.
    if (m_reverbVolume) ReverbVolumeList::UnregisterVolume(*this);
    TriggerBase::Remove();
}

bool Location::RestoreState(BinaryBuffer& image) {
    const bool restored = TriggerBase::RestoreState(image);
    // Runs after the base restore, so that the flag and the removed state are the restored ones.
    // Registering twice does no harm, since RegisterVolume ignores a Location it already lists.
    if (m_reverbVolume && !IsRemoved()) ReverbVolumeList::RegisterVolume(*this);
    return restored;
}

// --- TriggerRemove ---------------------------------------------------------------------

ClassInfo& TriggerRemove::ClassRecord() {
    static ClassInfo& record = *FindGameClass("TriggerRemove");
    return record;
}

TriggerRemove::TriggerRemove() {
    SetClass(&ClassRecord());
    JoinUpdatingList(false);
}

const DataDescHeader* TriggerRemove::GetDataDesc() const { return &kTriggerRemoveDataDesc; }

// Skips TriggerBase's version, so no textured box is drawn for this class.
void TriggerRemove::DrawDebug() { Touchable::DrawDebug(); }

void TriggerRemove::ActionRemoveEntities(InputData& data) {
    (void)data;
    // Resolved once for the whole walk instead of through PassesFilter for each link. Without a
    // filter every touching entity that is not yet removed goes.
    BaseFilter* filter = GetFilter();
    // The removal is deferred by the container, so the list stays whole;
    // the successor is taken first all the same.
    for (TouchLink* link = m_touching; link != nullptr;) {
        TouchLink* next = link->next;
        BaseEntity* other = EntityId::Get(link->other);
        if (other != nullptr && !other->IsRemoved() && (filter == nullptr || FilterAccepts(*filter, other)))
            other->Remove();
        link = next;
    }
}

// --- ReverbVolumeList --------------------------------------------------------------------

void ReverbVolumeList::RegisterVolume(Location& location) {
    ReverbVolumes& list = g_reverbVolumes;
    // Tested before the limit, so a Location already listed causes no error when the list is full.
    if (list.Find(location) >= 0) return;
    if (list.count >= kMaxVolumes) {
        KYV_LOG_ERROR("ReverbVolumeList::RegisterVolume: too many volumes (max %d), ignoring volume '%s'",
                      kMaxVolumes, location.GetName());
        return;
    }
    list.ids[list.count++] = location.m_id;
}

void ReverbVolumeList::UnregisterVolume(Location& location) {
    ReverbVolumes& list = g_reverbVolumes;
    const int32_t index = list.Find(location);
    // A Location turned away by the limit in RegisterVolume also ends up here when it is removed.
    if (index < 0) {
        KYV_LOG_ERROR("ReverbVolumeList::UnregisterVolume: could not find volume '%s'", location.GetName());
        return;
    }
    list.EraseAt(index);
}

void ReverbVolumeList::DropVolume(const Location& location) {
    ReverbVolumes& list = g_reverbVolumes;
    // Called from the destructor and silent when there is no match, which is the normal case after
    // Remove has already unregistered the Location.
    for (int32_t i = 0; i < list.count; ++i) {
        if (list.ids[i] != location.m_id) continue;
        list.EraseAt(i);
        return;
    }
}

void ReverbVolumeList::Update() {
    ReverbVolumes& list = g_reverbVolumes;
    SoundSystem* sound = SoundSystem::Get();
    const Vec3 listener = sound != nullptr ? sound->GetListener().position : Vec3{};
    for (int32_t i = 0; i < list.count;) {
        BaseEntity* location = EntityId::Get(list.ids[i]);
        if (location == nullptr) {
            list.EraseAt(i);
            continue;
        }
        // Without a sound system the test is skipped, but the walk still weeds out ids that no
        // longer resolve.
        if (sound != nullptr && ContainsPoint(*location, listener)) {
            sound->SetReverbLevel(1.0f);
            // One volume around the listener is enough, so the first hit ends the walk; stale ids
            // further on wait for a later pass.
            return;
        }
        ++i;
    }
    SetReverb(0.0f);
}

void ReverbVolumeList::Clear() {
    SetReverb(0.0f);
    // Resetting the count is enough: the old ids are overwritten as new volumes register.
    g_reverbVolumes.count = 0;
}

int32_t ReverbVolumeList::GetCount() { return g_reverbVolumes.count; }

bool InstallTriggerClasses() {
    bool ok = InstallGameClass("TriggerBase", sizeof(TriggerBase), &CreateTrigger<TriggerBase>, nullptr, nullptr);
    // The call stands to the left of ok, so short-circuiting cannot skip it: each class is
    // installed even after an earlier one failed.
    ok = InstallGameClass("Location", sizeof(Location), &CreateTrigger<Location>, nullptr, nullptr) && ok;
    ok = InstallGameClass("TriggerRemove", sizeof(TriggerRemove), &CreateTrigger<TriggerRemove>, nullptr, nullptr) && ok;
    return ok;
}

} // namespace kyv::game
