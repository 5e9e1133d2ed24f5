// EnvBeam: its ends, touch test and beam slot.
#include "entities/EnvBeam.h"

#include <cmath>

#include "core/Log.h"
#include "core/StringUtils.h"
#include "entities/EntityFilters.h"
#include "particles/BeamManager.h"
#include "physics/PhysicsTraces.h"
#include "render/DebugDraw.h"
#include "world/entity/ActionEvent.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/GameClasses.h"

namespace kyv::game {

using namespace ai;

namespace {

constexpr uint32_t kBeamDebugColour = 0xFF00FFFFu;
constexpr float kBeamDebugRadius = 0.3f;
constexpr float kBeamDebugAlpha = 0.6f;

using EnvBeamDesc = DataDescFor<EnvBeam>;
constexpr DataDescEntry kEnvBeamEntries[] = {
    EnvBeamDesc::Field(&EnvBeam::m_beamStart, "m_beamStart", kDescSaved),
    EnvBeamDesc::Field(&EnvBeam::m_beamStartName, "m_beamStartName", kDescKeyed, "beam_start"),
    EnvBeamDesc::Field(&EnvBeam::m_beamEnd, "m_beamEnd", kDescSaved),
    EnvBeamDesc::Field(&EnvBeam::m_beamEndName, "m_beamEndName", kDescKeyed, "beam_end"),
    EnvBeamDesc::Field(&EnvBeam::m_filter, "m_filter", kDescSaved),
    EnvBeamDesc::Field(&EnvBeam::m_filterName, "m_filterName", kDescKeyed, "filter"),
    EnvBeamDesc::Field(&EnvBeam::m_beamStartVec, "m_beamStartVec", kDescSaved),
    EnvBeamDesc::Field(&EnvBeam::m_beamEndVec, "m_beamEndVec", kDescSaved),
    EnvBeamDesc::Field(&EnvBeam::m_startDisabled, "m_startDisabled", kDescKeyed, "start_disabled"),
    EnvBeamDesc::Field(&EnvBeam::m_active, "m_active", kDescSaved),
    EnvBeamDesc::Field(&EnvBeam::m_hitSomeone, "m_hitSomeone", kDescSaved),
    EnvBeamDesc::Field(&EnvBeam::m_beamIntensity, "m_beamIntensity", kDescKeyed, "beam_intensity"),
    EnvBeamDesc::Think<&EnvBeam::ActiveThink>("ActiveThink"),
    EnvBeamDesc::Input<&EnvBeam::ActionTurnOn>("ActionTurnOn", "TurnOn"),
    EnvBeamDesc::Input<&EnvBeam::ActionTurnOff>("ActionTurnOff", "TurnOff"),
    EnvBeamDesc::Input<&EnvBeam::ActionToggle>("ActionToggle", "Toggle"),
    EnvBeamDesc::Output(&EnvBeam::m_touchedEvent, "m_touchedEvent", "OnTouched"),
};
constinit const DataDescHeader kEnvBeamDataDesc =
    MakeDataDesc(kEnvBeamEntries, "EnvBeam", &g_baseEntityDataDesc);

kyvUnk* CreateEnvBeam() {
    return new EnvBeam();
}

// Skips what the filter refuses (with negate: what it passes); without a
// filter nothing.
class BeamTraceFilter : public TraceFilter {
public:
    explicit BeamTraceFilter(BaseFilter* filter) : m_filter(filter) {}
    bool ShouldSkip(BaseEntity* entity) const override {
        // The trace asks whom to skip while the filter answers whom to accept, hence the
        // inversion.
        return m_filter != nullptr && !FilterAccepts(*m_filter, entity);
    }
    BaseFilter* m_filter;
};

// Taking the array by reference fixes its size at 64, so sizeof gives the buffer's length and not
// a pointer's.
void FormatBeamPoint(char (&out)[64], const Vec3& p) {
    StrPrintf(out, sizeof(out), "%.3f %.3f %.3f", p.x, p.y, p.z);
}

} // namespace

ClassInfo& EnvBeam::ClassRecord() {
    static ClassInfo& record = *FindGameClass("EnvBeam");
    return record;
}

EnvBeam::EnvBeam() {
    SetClass(&ClassRecord());
    m_flags2 = uint8_t(m_flags2 | kEntityAlwaysVisible);
    SetThink(static_cast<ThinkFn>(&EnvBeam::ActiveThink));
}

// Gives the slot back to the beam manager, which would otherwise keep it after its owner is gone.
EnvBeam::~EnvBeam() {
    ReleaseBeam();
    m_touchedEvent.Clear();
}

const DataDescHeader* EnvBeam::GetDataDesc() const {
    return &kEnvBeamDataDesc;
}

bool EnvBeam::IsFiniteVec3(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Turns the map's names into entity ids, then applies the start state and takes a beam slot. A
// name that finds nothing clears its id, and UpdateBeamPoints then uses its default for that end;
// an empty name leaves the id alone.
bool EnvBeam::PostLoad() {
    if (!m_beamStartName.IsEmpty()) {
        BaseEntity* start = ActionEvent::FindTarget(m_beamStartName.c_str(), this, this);
        m_beamStart = start != nullptr ? start->m_id : EntityId();
    }
    if (!m_beamEndName.IsEmpty()) {
        BaseEntity* end = ActionEvent::FindTarget(m_beamEndName.c_str(), this, this);
        m_beamEnd = end != nullptr ? end->m_id : EntityId();
    }
    if (!m_filterName.IsEmpty()) {
        BaseFilter* filter =
            BaseFilter::Cast(ActionEvent::FindTarget(m_filterName.c_str(), nullptr, nullptr));
        // Null covers both a missing entity and one that is not a filter. The beam still loads,
        // but with no filter, so its touch test skips nothing.
        if (filter == nullptr)
            KYV_LOG_ERROR("Bad filter name '%s' for EnvBeam '%s'", m_filterName.c_str(), GetName());
        m_filter = filter != nullptr ? filter->m_id : EntityId();
    }
    if (m_startDisabled) SetActive(false);
    CreateBeam();
    return BaseEntity::PostLoad();
}

bool EnvBeam::RestoreState(BinaryBuffer& image) {
    const bool whole = BaseEntity::RestoreState(image);
    // Ends that are no points would reach the touch test's ray.
    if (!IsFiniteVec3(m_beamStartVec) || !IsFiniteVec3(m_beamEndVec)) m_beamStartVec = m_beamEndVec = Vec3();
    // A cut state leaves the beam consistent too: its think follows its
    // switch and its ends its entities.
    SetActive(m_active);
    // A cut state takes no new slot, but its points are still computed from whatever ends were
    // read, before the failure is reported.
    if (!whole) {
        UpdateBeamPoints();
        return false;
    }
    CreateBeam();
    return true;
}

// Takes a slot only while none is held, so calling this from both PostLoad and RestoreState leaves
// the entity with a single one.
void EnvBeam::CreateBeam() {
    BeamManager* beams = BeamManager::Get();
    if (beams != nullptr && m_beamId < 0) {
        m_beamId = beams->CreateBeam();
        if (BeamSlot* slot = beams->GetBeam(m_beamId)) {
            slot->intensity = m_beamIntensity;
            slot->color = kBeamColour;
        }
    }
    // Runs without a manager or slot too, because the touch test traces between these points
    // whether or not the beam can be drawn.
    UpdateBeamPoints();
}

void EnvBeam::ReleaseBeam() {
    if (m_beamId < 0) return;
    if (BeamManager* beams = BeamManager::Get()) beams->ReleaseBeam(m_beamId);
    // Reset even when the manager is gone, so a second release does nothing and CreateBeam may
    // take a new slot.
    m_beamId = -1;
}

// Works out both ends from the entities' present positions, so a beam follows ends that move. Ends
// that are not finite or lie too far apart are logged and the last accepted points stay in use.
void EnvBeam::UpdateBeamPoints() {
    const Matrix4& world = GetWorldTransform();
    BaseEntity* startEntity = EntityId::Get(m_beamStart);
    BaseEntity* endEntity = EntityId::Get(m_beamEnd);
    const Vec3 start = startEntity != nullptr ? startEntity->GetWorldPosition() : world.GetTranslation();
    // Without an end entity the beam runs kDefaultLength from its start, against this entity's
    // third matrix row. It is measured from the start entity when there is one, yet the direction
    // stays this entity's own.
    const Vec3 end =
        endEntity != nullptr ? endEntity->GetWorldPosition() : start - world.GetRow(2) * kDefaultLength;
    const Vec3 d = end - start;
    // The squared length is compared with a squared limit, which needs no root. Finite ends so far
    // apart that the product overflows to infinity fail this test as well.
    if (IsFiniteVec3(start) && IsFiniteVec3(end) && Dot(d, d) <= kMaxLengthSq) {
        m_beamStartVec = start;
        m_beamEndVec = end;
    } else {
        char startText[64];
        char endText[64];
        FormatBeamPoint(startText, start);
        FormatBeamPoint(endText, end);
        KYV_LOG_ERROR(
            "EnvBeam::UpdateBeamPoints: incorrect start or end point for EnvBeam '%s', start = (%s), end = "
            "(%s)",
            GetName(), startText, endText);
    }
    // Without a slot there is nothing to draw, but the points above are already stored for the
    // touch test.
    if (m_beamId < 0) return;
    if (BeamManager* beams = BeamManager::Get())
        beams->UpdateBeam(m_beamStartVec, m_beamEndVec, kBeamWidth, m_beamId);
}

// Traces one line between the stored points and reports the entity it hits. The filter is resolved
// from its id on every call, so no pointer to it is held between thinks.
void EnvBeam::TouchTest() {
    BaseFilter* filter = BaseFilter::Cast(EntityId::Get(m_filter));
    const BeamTraceFilter skip(filter);
    TraceResult hit;
    TraceLine(&skip, m_beamStartVec, m_beamEndVec, hit, kTraceKinds, kTraceMask);
    if (hit.m_entity == nullptr) return;
    // Nothing here remembers the previous think, so the output fires on every think in which the
    // trace hits an entity, not just on first contact.
    FireOutput(m_touchedEvent, hit.m_entity, this);
    m_hitSomeone = true;
}

// The order matters: the flag is cleared so that it speaks for this think alone, and the points
// are refreshed before the test so that it traces the beam's present place.
void EnvBeam::ActiveThink() {
    m_hitSomeone = false;
    UpdateBeamPoints();
    TouchTest();
}

// Keeps the switch, the no-drawing flag and the think in step; setting m_active alone would leave
// a beam that still tests or still shows. The slot is kept while the beam is off, so turning it on
// needs no new one.
void EnvBeam::SetActive(bool active) {
    m_active = active;
    m_flags = uint8_t(active ? (m_flags & ~kEntityNoDrawing) : (m_flags | kEntityNoDrawing));
    SetThink(active ? static_cast<ThinkFn>(&EnvBeam::ActiveThink) : nullptr);
}

void EnvBeam::ActionTurnOn(InputData& data) {
    (void)data;
    SetActive(true);
}

void EnvBeam::ActionTurnOff(InputData& data) {
    (void)data;
    SetActive(false);
}

void EnvBeam::ActionToggle(InputData& data) {
    (void)data;
    SetActive(!m_active);
}

bool EnvBeam::SetProperty(const char* key, const char* text) {
    // The base goes first because it stores the keyed value in m_beamIntensity, which is then
    // copied to the slot. With no slot yet, CreateBeam copies the value later.
    const bool ok = BaseEntity::SetProperty(key, text);
    if (key != nullptr && StrICmp(key, "beam_intensity") == 0) {
        BeamManager* beams = BeamManager::Get();
        if (BeamSlot* slot = beams != nullptr ? beams->GetBeam(m_beamId) : nullptr)
            slot->intensity = m_beamIntensity;
    }
    return ok;
}

// Marks the slot with the manager's current frame while the entity may be seen. A removed, hidden
// or switched-off beam returns early, and its stamp falls behind the frame counter.
void EnvBeam::UpdateModelIfVisible() {
    if (IsRemoved() || (m_flags & (kEntityHidden | kEntityNoDrawing)) != 0) return;
    BeamManager* beams = BeamManager::Get();
    if (BeamSlot* slot = beams != nullptr ? beams->GetBeam(m_beamId) : nullptr)
        slot->frameStamp = beams->GetFrameCounter();
}

// Draws a line from the entity's own position to each end, which shows which entity a beam belongs
// to when both ends lie on others.
void EnvBeam::DrawDebug() {
    const Vec3 position = GetWorldTransform().GetTranslation();
    rend::DebugDrawSolidSphere(position, kBeamDebugRadius, kBeamDebugColour, kBeamDebugAlpha);
    rend::DebugDrawLine(position, m_beamStartVec, kBeamDebugColour);
    rend::DebugDrawLine(position, m_beamEndVec, kBeamDebugColour);
}

bool InstallEnvBeamClass() {
    return InstallGameClass("EnvBeam", sizeof(EnvBeam), &CreateEnvBeam, nullptr, nullptr);
}

} // namespace kyv::game
