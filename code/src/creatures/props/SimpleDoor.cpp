// SimpleDoor: the opening and closing states, the moving-door list, the
// outputs, the bounds from the bones' boxes, the debug view and the script
// methods.
#include "creatures/props/SimpleDoor.h"

#include <algorithm>
#include <cstring>

#include "render/DebugDraw.h"
#include "render/RenderModel.h"
#include "render/Sequence.h"
#include "script/ScriptCall.h"
#include "script/ScriptDict.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EntityIdList.h"
#include "world/entity/GameClasses.h"
#include "world/entity/StateNames.h"

namespace kyv::game {

using namespace ai;

namespace {

using SimpleDoorDesc = DataDescFor<SimpleDoor>;
// startOpened is keyed but carries no saved flag: what PostLoad derives from it (m_state,
// m_playOpen and the thread) is saved instead. The State rows pair the ids given to ResetToState
// with their functions.
constexpr DataDescEntry kSimpleDoorEntries[] = {
    SimpleDoorDesc::Field(&SimpleDoor::m_sweepBoxOrigin, "m_sweepBoxOrigin", kDescSaved),
    SimpleDoorDesc::Field(&SimpleDoor::m_sweepBoxHalfExt, "m_sweepBoxHalfExt", kDescSaved),
    SimpleDoorDesc::Field(&SimpleDoor::m_controlPoint, "m_controlPoint", kDescSaved),
    SimpleDoorDesc::Field(&SimpleDoor::m_dps, "m_dps", kDescSaved),
    SimpleDoorDesc::Field(&SimpleDoor::m_state, "m_state", kDescSaved),
    SimpleDoorDesc::Custom<&SimpleDoor::m_stateThread>("m_stateThread", kDescSaved, &g_stateThreadSerializer),
    SimpleDoorDesc::Field(&SimpleDoor::m_startOpened, "m_startOpened", kDescKeyed, "startOpened"),
    SimpleDoorDesc::Field(&SimpleDoor::m_playOpen, "m_playOpen", kDescSaved),
    SimpleDoorDesc::Output(&SimpleDoor::m_startOpening, "m_startOpening", "OnStartOpening"),
    SimpleDoorDesc::Output(&SimpleDoor::m_fullyOpen, "m_fullyOpen", "OnFullyOpen"),
    SimpleDoorDesc::Output(&SimpleDoor::m_startClosing, "m_startClosing", "OnStartClosing"),
    SimpleDoorDesc::Output(&SimpleDoor::m_fullyClosed, "m_fullyClosed", "OnFullyClose"),
    SimpleDoorDesc::State<&SimpleDoor::StateOpening>("StateOpening", "STATE_OPENING", kStateOpening),
    SimpleDoorDesc::State<&SimpleDoor::StateOpen>("StateOpen", "STATE_OPEN", kStateOpen),
    SimpleDoorDesc::State<&SimpleDoor::StateClosing>("StateClosing", "STATE_CLOSING", kStateClosing),
    SimpleDoorDesc::State<&SimpleDoor::StateClosed>("StateClosed", "STATE_CLOSE", kStateClosed),
    SimpleDoorDesc::Input<&SimpleDoor::ActionToggle>("ActionToggle", "Toggle"),
    SimpleDoorDesc::Input<&SimpleDoor::ActionOpen>("ActionOpen", "Open"),
    SimpleDoorDesc::Input<&SimpleDoor::ActionClose>("ActionClose", "Close"),
};
// Built at compile time and chained to the animated entity's description.
constinit const DataDescHeader kSimpleDoorDataDesc =
    MakeDataDesc(kSimpleDoorEntries, "SimpleDoor", &g_animatedEntityDataDesc);

kyvUnk* CreateSimpleDoor() {
    return new SimpleDoor();
}

// One body serves each exported method, with the member function as template argument. Argument 0
// is the door; when the cast yields null the call does nothing, and the answer is 0 either way.
template <void (SimpleDoor::*kMove)()> int SimpleDoorMethod(IScriptMethodCall& call) {
    if (SimpleDoor* door = SimpleDoor::Cast(call.GetObject(0, SimpleDoor::ClassRecord()))) (door->*kMove)();
    return 0;
}

// The pair of nulls marks the end of the table.
const ScriptExportEntry kSimpleDoorExports[] = {
    {"Open", &SimpleDoorMethod<&SimpleDoor::Open>},
    {"Close", &SimpleDoorMethod<&SimpleDoor::Close>},
    {nullptr, nullptr},
};

// The moving door's activity is still playing.

} // namespace

ClassInfo& SimpleDoor::ClassRecord() {
    // Looked up once and dereferenced directly, so InstallSimpleDoorClass has to fill the row
    // before the first door is constructed.
    static ClassInfo& record = *FindGameClass("SimpleDoor");
    return record;
}

SimpleDoor* SimpleDoor::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<SimpleDoor*>(object) : nullptr;
}

SimpleDoor::SimpleDoor() {
    SetClass(&ClassRecord());
    m_stateThread.SetOwner(this);
}

SimpleDoor::~SimpleDoor() {
    m_stateThread.Destroy();
}

const DataDescHeader* SimpleDoor::GetDataDesc() const {
    return &kSimpleDoorDataDesc;
}

void SimpleDoor::Spawn(const ScriptDict& defTable) {
    AnimatedEntity::Spawn(defTable);
    m_stateThread.SetOwner(this);
    // Matches m_state's initial value, kDoorClosed, so the thread and the member agree from the
    // start.
    m_stateThread.ResetToState(kStateClosed, 0.0f);
    m_dps = 0.0f;
    if (defTable.IsValid()) defTable.GetFloat("dps", m_dps);
    m_sweepBoxOrigin = Vec3{};
    m_sweepBoxHalfExt = Vec3{0.5f, 0.5f, 0.5f};
    m_controlPoint = 0;
    // The count is tested before the first box is read; without a model or a box the defaults set
    // above stay.
    if (const RenderModel* model = GetModel(); model != nullptr && model->hitBoxCount > 0) {
        const ModelHitBox& box = model->hitBoxes[0];
        m_sweepBoxOrigin = Vec3{box.origin[0], box.origin[1], box.origin[2]};
        m_sweepBoxHalfExt = Vec3{box.extents[0], box.extents[1], box.extents[2]};
        // The bone index is stored unchecked here, which is why DrawDebug goes through
        // CheckedControlPoint before using it.
        m_controlPoint = box.bone;
    }
    // A resting door needs no updates; JoinMovingDoors brings them back when a move starts.
    SetUpdating(false);
}

bool SimpleDoor::PostLoad() {
    if (m_startOpened) {
        m_playOpen = true;
        m_state = kDoorOpen;
        m_stateThread.ResetToState(kStateOpen, 0.0f);
        // Spawn switched updating off, so without this the next Update, which shows the open pose,
        // would not come. The opening state never runs here, and so OnStartOpening does not fire.
        JoinMovingDoors();
    }
    return true;
}

void SimpleDoor::Update() {
    if (m_playOpen) {
        SetActivity(kActivityOpen, false, true, false);
        // At its last position, where no frame command of it is passed any
        // more: the door is shown open and fires nothing.
        if (m_sequence != nullptr) m_localTime = m_prevLocalTime = kLastCyclePosition;
        // A one-time request, cleared even when no sequence was found.
        m_playOpen = false;
    }
    // Must run before the activity test below: a resting door has no activity until stage 0 sets
    // one, so testing first would take the door off the list before its move began.
    m_stateThread.Update();
    UpdateAnimationIfVisible();
    if (m_currentActivity == kActivityNoneId) {
        // Both ways of being updated are undone without asking which one was in use.
        EntityIdList::Remove(this);
        SetUpdating(false);
    }
}

// Also reached when a move is reversed midway and the door may be listed already; AddUnique's
// answer settles anew who updates it.
void SimpleDoor::JoinMovingDoors() {
    // Updated either by the list or, when the list is full, by the
    // container's updating list, never by both.
    SetUpdating(!EntityIdList::AddUnique(this));
}

// m_state does not change here but in stage 0, at the door's next update. Until then Open, Close
// and Toggle still judge by the old value.
void SimpleDoor::StartMove(int32_t stateId) {
    m_stateThread.ResetToState(stateId, 0.0f);
    JoinMovingDoors();
}

void SimpleDoor::Open() {
    if (m_state == kDoorClosing || m_state == kDoorClosed) StartMove(kStateOpening);
}

void SimpleDoor::Close() {
    if (m_state == kDoorOpening || m_state == kDoorOpen) StartMove(kStateClosing);
}

void SimpleDoor::ActionToggle(InputData& data) {
    (void)data;
    // Unlike Open and Close this always starts a move: a door still opening (0) turns to closing,
    // and one still closing (2) turns to opening.
    StartMove(m_state == kDoorOpening || m_state == kDoorOpen ? kStateClosing : kStateOpening);
}

void SimpleDoor::ActionOpen(InputData& data) {
    (void)data;
    Open();
}

void SimpleDoor::ActionClose(InputData& data) {
    (void)data;
    Close();
}

int32_t SimpleDoor::StateOpening(int32_t& stage) {
    // A door that is already open ends the state without playing or announcing anything.
    if (m_state == kDoorOpen) return kStateResultDone;
    switch (stage) {
    case 0:
        SetActivity(kActivityOpen, false, true, false);
        // Set before the output fires, so that an action asking for Close finds the door opening
        // and passes Close's test.
        m_state = kDoorOpening;
        FireOutput(m_startOpening, this, this);
        return StateContinueAt(1);
    default:
        if (IsActivityPlaying(kActivityOpen)) return kStateResultWait;
        // OnFullyOpen is not fired at this point. It comes from the animation's frame command in
        // HandleFrameCommand, which may be passed before the animation ends.
        m_state = kDoorOpen;
        m_stateThread.ResetToState(kStateOpen, 0.0f);
        return kStateResultYield;
    }
}

// Waits without end; the door leaves this state when StartMove resets the thread.
int32_t SimpleDoor::StateOpen(int32_t& stage) {
    (void)stage;
    return kStateResultWait;
}

int32_t SimpleDoor::StateClosing(int32_t& stage) {
    if (m_state == kDoorClosed) return kStateResultDone;
    switch (stage) {
    case 0:
        SetActivity(kActivityClose, false, true, false);
        m_state = kDoorClosing;
        FireOutput(m_startClosing, this, this);
        return StateContinueAt(1);
    default:
        if (IsActivityPlaying(kActivityClose)) return kStateResultWait;
        m_state = kDoorClosed;
        // The closed output hangs on the end of the activity, not on a frame command as the open
        // one does. The state then simply ends, without going on to STATE_CLOSE, which Spawn alone
        // queues.
        FireOutput(m_fullyClosed, this, this);
        return kStateResultDone;
    }
}

int32_t SimpleDoor::StateClosed(int32_t& stage) {
    (void)stage;
    return kStateResultWait;
}

void SimpleDoor::HandleFrameCommand(const SequenceFrameCommand& command, float seconds) {
    if (command.command == kFrameFullyOpen) {
        FireOutput(m_fullyOpen, this, this);
        // Command 36 is used up here and not passed on to the base.
        return;
    }
    AnimatedEntity::HandleFrameCommand(command, seconds);
}

int32_t SimpleDoor::CheckedControlPoint() const {
    // With 4 bones, 3 is answered as it is, while 4 and -1 both give -1.
    return m_controlPoint >= 0 && m_controlPoint < m_boneCount ? m_controlPoint : -1;
}

bool SimpleDoor::RestoreState(BinaryBuffer& image) {
    bool whole = AnimatedEntity::RestoreState(image);
    // Relies on opening (0) being the lowest value and closed (3) the highest. A restored 7
    // becomes 3, and the answer turns false although the door stays usable.
    if (m_state < kDoorOpening || m_state > kDoorClosed) {
        m_state = kDoorClosed;
        whole = false;
    }
    // A stored -1 properly means no bone and does not count as damage; other values outside the
    // skeleton do.
    if (m_controlPoint != -1 && CheckedControlPoint() < 0) {
        m_controlPoint = -1;
        whole = false;
    }
    return whole;
}

void SimpleDoor::OnBonesMovedPhysics(const BoneBits& bones) {
    std::memcpy(m_movedBones, bones, sizeof(m_movedBones));
    const RenderModel* model = GetModel();
    // The mask is kept even when the bounds are left as they were, as for a model with a single
    // bone.
    if (model == nullptr || m_boneCount <= 1) return;
    const Matrix4 toDoor = GetWorldTransform().InverseRigid();
    const uint32_t count = std::min(model->hitBoxCount, kMaxModelHitBoxes);
    bool any = false;
    Vec3 lo, hi;
    for (uint32_t i = 0; i < count; ++i) {
        const ModelHitBox& box = model->hitBoxes[i];
        // A box whose bone the door does not have is skipped, since its index would reach outside
        // the bones.
        if (box.bone < 0 || box.bone >= m_boneCount) continue;
        // Applied left to right: from the bone's space to the world, then into the door's space,
        // where the local bounds live.
        const Matrix4 place = GetBoneWorldTransform(box.bone) * toDoor;
        const Vec3 centre{box.origin[0], box.origin[1], box.origin[2]};
        const Vec3 half{box.extents[0], box.extents[1], box.extents[2]};
        const BoundingBox local{centre - half, centre + half};
        // All eight corners are needed once a bone turns. For a box from -1 -1 to 1 1 turned 45
        // degrees, those two corners alone land on one axis and give no width, though the box
        // really reaches about 1.41 each way.
        for (int k = 0; k < 8; ++k) {
            const Vec3 corner = place.TransformPoint(local.GetCorner(k));
            // The first corner starts the bounds; starting from zero would always pull the door's
            // origin into them.
            if (!any) {
                lo = hi = corner;
                any = true;
                continue;
            }
            lo = Vec3{std::min(lo.x, corner.x), std::min(lo.y, corner.y), std::min(lo.z, corner.z)};
            hi = Vec3{std::max(hi.x, corner.x), std::max(hi.y, corner.y), std::max(hi.z, corner.z)};
        }
    }
    // When no box was usable the earlier bounds stay.
    if (any) SetLocalBounds(lo, hi);
}

void SimpleDoor::DrawDebug() {
    AnimatedEntity::DrawDebug();
    const int32_t bone = CheckedControlPoint();
    // The sweep box is in the space of the bone its hit box belongs to; without a valid bone it is
    // drawn in the door's own.
    const Matrix4 place = bone >= 0 ? GetBoneWorldTransform(bone) : GetWorldTransform();
    rend::DebugDrawBox(
        BoundingBox{m_sweepBoxOrigin - m_sweepBoxHalfExt, m_sweepBoxOrigin + m_sweepBoxHalfExt}, place,
        kSweepBoxColour);
    // Scaling both corners grows the box about the door's origin, not its own centre: 1 0 0 to 2 1
    // 1 is drawn as 1.5 0 0 to 3 1.5 1.5.
    rend::DebugDrawBox(BoundingBox{m_localBoundsMin * kBoundsDrawScale, m_localBoundsMax * kBoundsDrawScale},
                       GetWorldTransform(), kBoundsColour);
}

bool SimpleDoor::InitPhysics() {
    // The base version is not called, so it gets no chance to create a body.
    return false;
}

bool InstallSimpleDoorClass() {
    // Registers the size, the factory and the script methods in the row that ClassRecord reads.
    return InstallGameClass("SimpleDoor", sizeof(SimpleDoor), &CreateSimpleDoor, nullptr, kSimpleDoorExports);
}

} // namespace kyv::game
