// The checkpoint trigger, what both checkpoint classes share, and the
// installation of their class records.
#include "rules/CheckPoint.h"

#include <cmath>

#include "core/Kernel.h"
#include "net/BitStreamDelta.h"
#include "physics/GameDebugShapes.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "render/DebugDraw.h"
#include "rules/CheckpointInternal.h"
#include "script/ScriptCall.h"
#include "world/entity/DataDesc.h"
#include "world/entity/GameClasses.h"
#include "world/entity/RulesStatus.h"
#include "world/game/GameLogic.h"
#include "world/game/PlayerSlots.h"
#include "world/vehicles/RaceTargets.h"

namespace kyv::ai {

namespace {

// Turns vehicle touches of a box trigger into outputs and calls to the rules, and turns marker
// changes into kernel events. Both checkpoint classes pass StartTouch and EndTouch to
// ReportCheckpointTouch, so the filter and the order of reports are the same for both. A
// CheckPoint's marker state goes out in its net record and is applied on arrival through
// SetMarkerState, so the receiving side sends the minimap event itself. InstallCheckpointClasses
// gives the class records their sizes and create functions.
constexpr uint32_t kCheckPointMinimapColor = 0xFFFFFF00u;

using CheckPointDesc = DataDescFor<CheckPoint>;
constexpr DataDescEntry kCheckPointEntries[] = {
    CheckPointDesc::Output(&CheckPoint::m_enterEvent, "m_enterEvent", "OnEnter"),
    CheckPointDesc::Output(&CheckPoint::m_leaveEvent, "m_leaveEvent", "OnLeave"),
};
constinit const DataDescHeader kCheckPointDataDesc =
    MakeDataDesc(kCheckPointEntries, "CheckPoint", &g_touchableDataDesc);

kyvUnk* CreateCheckPoint() { return new CheckPoint(); }

} // namespace

// --- Shared by both classes ----------------------------------------------------

int32_t GetViewPlayerSlot(int32_t view) {
    const GameLogic* logic = GetGameLogic();
    if (logic == nullptr) return 0;
    // Outside split screen view 1 falls through and gets the same slot as view 0.
    if (view == 1 && logic->IsSplitScreen()) return 1;
    const PlayerSlots& players = logic->GetPlayers();
    const int32_t preferred = players.GetPreferredLocalSlot();
    // The range test comes first because it guards the index given to GetSlot. With preferred slot
    // 3 not racing and local slot 5 the result is 5; with local slot -1 it is 0.
    if (preferred >= 0 && preferred < kCheckpointPlayerCount && players.GetSlot(preferred).m_kind == kSlotRacing)
        return preferred;
    const int32_t local = logic->GetLocalSlot();
    // The result lies in 0..15 on every path, and the gate indexes its per-player arrays with it
    // unchecked.
    return local >= 0 && local < kCheckpointPlayerCount ? local : 0;
}

void ReportCheckpointTouch(BaseEntity& checkpoint, BaseEntity* toucher, ActionList& output, bool entering) {
    if (toucher == nullptr || !IsKindOfGameClass(toucher, "Vehicle")) return;
    // The output fires first: what a level wires to it happens before the
    // rules count the checkpoint.
    BaseEntity::FireOutput(output, toucher, &checkpoint);
    // Without rules the output has still fired; just the count is skipped.
    RulesStatus* rules = GetRulesStatus();
    if (rules == nullptr) return;
    if (entering)
        rules->OnEnterCheckPoint(&checkpoint, toucher);
    else
        rules->OnLeaveCheckPoint(&checkpoint, toucher);
}

void DeleteTriggerBody(PhysicsObject*& body) {
    if (body == nullptr) return;
    PhysicsObject* trigger = body;
    // The caller's pointer and the body's owner are cleared before the delete, so code reached
    // from DeleteObject finds neither.
    body = nullptr;
    trigger->m_owner = nullptr;
    PhysicsWorld::DeleteObject(trigger);
}

void SendMarkerChange(const BaseEntity& entity, uint8_t from, uint8_t to, int32_t kind) {
    // Only a step from or to state 0 matters: 0 to 1 shows the marker, 1 to 2 sends nothing, 2 to
    // 0 hides it.
    if (from == to || (from != kMarkerNone && to != kMarkerNone)) return;
    Kernel* kernel = GetKernel();
    if (kernel == nullptr) return;
    const intptr_t id = intptr_t(entity.m_id.value);
    // Exactly one of the two states is none here, so testing the new one settles the direction.
    if (to != kMarkerNone)
        kernel->Send(-1, KernelEvent{kEventShowMinimapMarker, id, kind});
    else
        kernel->Send(-1, KernelEvent{kEventHideMinimapMarker, id, 0});
}

void DrawTriggerDebugBox(const Vec3& min, const Vec3& max, const Matrix4& world) {
    rend::Texture* texture = nullptr;
    if (const GameDebugShapes* shapes = GetGameDebugShapes()) texture = shapes->GetToolTexture(0);
    rend::DebugDrawTexturedBox(BoundingBox{min, max}, world, texture, g_aiTriggerDebugTexSize.GetFloat(),
                               g_aiTriggerDebugTexTransp.GetFloat());
}

// --- CheckPoint ----------------------------------------------------------------

ClassInfo& CheckPoint::ClassRecord() {
    // The table names the class, so the record always exists.
    static ClassInfo& record = *FindGameClass("CheckPoint");
    return record;
}

CheckPoint* CheckPoint::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<CheckPoint*>(object) : nullptr;
}

// Cast judges an object by its class record, so the constructor has to set it.
CheckPoint::CheckPoint() { SetClass(&ClassRecord()); }

CheckPoint::~CheckPoint() {
    m_enterEvent.Clear();
    m_leaveEvent.Clear();
}

const DataDescHeader* CheckPoint::GetDataDesc() const { return &kCheckPointDataDesc; }

void CheckPoint::DrawDebug() {
    // The box is centred on the entity: a size of (4, 2, 6) gives corners (-2, -1, -3) and (2, 1,
    // 3).
    DrawTriggerDebugBox(m_size * -0.5f, m_size * 0.5f, GetWorldTransform());
    Touchable::DrawDebug();
}

uint32_t CheckPoint::GetMinimapColor(int32_t view) const {
    (void)view;
    return kCheckPointMinimapColor;
}

bool CheckPoint::IsAlwaysVisibleOnMinimap(int32_t view) const {
    (void)view;
    return m_markerState == kMarkerAlwaysVisible;
}

void CheckPoint::StartTouch(BaseEntity* other) { ReportCheckpointTouch(*this, other, m_enterEvent, true); }

void CheckPoint::EndTouch(BaseEntity* other) { ReportCheckpointTouch(*this, other, m_leaveEvent, false); }

void CheckPoint::SetMarkerState(uint8_t state) {
    // The old state is kept for the comparison; the new one is stored before the event goes out,
    // so a listener that asks the entity sees the new state.
    const uint8_t previous = m_markerState;
    m_markerState = state;
    SendMarkerChange(*this, previous, state, kMarkerKindCheckPoint);
}

void CheckPoint::WriteNetState(kyvNet::BitStreamDelta& stream) {
    BaseEntity::WriteNetState(stream);
    // ReadNetState must take the same fields in this order.
    stream.WriteCompressedVec3(m_size);
    stream.WriteU8(m_markerState);
}

void CheckPoint::ReadNetState(kyvNet::BitStreamDelta& stream) {
    BaseEntity::ReadNetState(stream);
    // Both fields are read before either is applied, so a record that breaks off cannot change the
    // box alone.
    const Vec3 size = stream.ReadCompressedVec3();
    const uint8_t marker = stream.ReadU8();
    if (stream.IsFailed()) return;
    // A box that is no number or turned inside out would give bounds that
    // every box test gets wrong.
    if (!IsFinite(size) || size.x < 0.0f || size.y < 0.0f || size.z < 0.0f) return;
    SetBoxSize(size);
    SetMarkerState(marker);
}

// --- Installation ----------------------------------------------------------------

bool InstallCheckpointClasses() {
    ClassInfo* checkPoint = FindGameClass("CheckPoint");
    ClassInfo* gate = FindGameClass("CheckpointGate");
    // Both records are checked before either is written, so a false return leaves both as they
    // were.
    if (checkPoint == nullptr || gate == nullptr) return false;
    checkPoint->m_size = uint32_t(sizeof(CheckPoint));
    checkPoint->m_create = &CreateCheckPoint;
    InstallCheckpointGateRecord(*gate);
    // The current set is fetched and one entry replaced, which keeps the other readers installed.
    RaceTargetReaders readers = GetRaceTargetReaders();
    readers.gateBox = &ReadCheckpointGateBox;
    SetRaceTargetReaders(readers);
    return true;
}

} // namespace kyv::ai
