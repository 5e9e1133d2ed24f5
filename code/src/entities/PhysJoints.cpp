// The joint entities and their manager.
#include "entities/PhysJoints.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/BinaryBuffer.h"
#include "core/Log.h"
#include "physics/PhysicsJoints.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsWorld.h"
#include "render/CommandStream.h"
#include "render/DebugDraw.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/GameClasses.h"
#include "world/entity/Variant.h"

namespace kyv::game {

using namespace ai;

namespace {

// Joins physics bodies of named entities with constraints and keeps the joint entities in one
// static list. A joint's constructor registers it there; BuildJoint later turns its names and body
// indices into bodies and calls the virtual CreateJoint, and HoldJoint records what the constraint
// was built on. Code that needs the constraint afterwards asks GetPhysicsJoint, which first checks
// that those bodies are still in place. A saved game holds only ids and sleep flags, so Load
// refills the list and builds the constraints anew.
constexpr uint32_t kJointSaveEntryBytes = 5; // u8 flag, i32 id
constexpr uint32_t kJointMarkerColour = 0xFF00FF00u;
constexpr uint32_t kJointMarkerOutsideColour = 0xFFFF0000u;
constexpr uint32_t kJointArcColour = 0x7FFFFFFFu;
constexpr float kJointMarkerRadius = 0.05f;
constexpr float kJointMarkerAlpha = 0.5f;
constexpr float kJointAxesScale = 0.3f;
constexpr float kJointFullTurn = 6.2831855f;
// The constructor multiplies the full size by 0.5 * 0.1 = 0.05 to get half a side, so a box from
// -1 to 1 becomes -0.1 to 0.1.
constexpr float kJointBoundsShrink = 0.1f;

// Registration order; each entity keeps its own place (m_listIndex).
std::vector<PhysJointEntity_Base*>& JointEntityList() {
    // A local static is built at the first call, so the list exists when the first constructor
    // registers, whatever order static objects elsewhere are built in.
    static std::vector<PhysJointEntity_Base*> list;
    return list;
}

using JointBaseDesc = DataDescFor<PhysJointEntity_Base>;
// The last texts are the outside names: level data that uses "entity0" or "OnBreak" depends on
// them, not on the member names. The constraint and its bodies have no entry here, since
// CreateJoints makes them again.
constexpr DataDescEntry kJointBaseEntries[] = {
    JointBaseDesc::Field(&PhysJointEntity_Base::m_entity0, "m_entity0", kDescKeyed, "entity0"),
    JointBaseDesc::Field(&PhysJointEntity_Base::m_entity1, "m_entity1", kDescKeyed, "entity1"),
    JointBaseDesc::Field(&PhysJointEntity_Base::m_body0, "m_body0", kDescKeyed, "body0"),
    JointBaseDesc::Field(&PhysJointEntity_Base::m_body1, "m_body1", kDescKeyed, "body1"),
    JointBaseDesc::Input<&PhysJointEntity_Base::ActionBreak>("ActionBreak", "Break"),
    JointBaseDesc::Output(&PhysJointEntity_Base::m_breakEvent, "m_breakEvent", "OnBreak"),
};
// The last argument is the parent table: the spherical joint's table leads to this one, and this
// one to the base entity's.
constinit const DataDescHeader kJointBaseDataDesc =
    MakeDataDesc(kJointBaseEntries, "PhysJointEntity_Base", &g_baseEntityDataDesc);

using SphericalDesc = DataDescFor<PhysSphericalJointEntity>;
constexpr DataDescEntry kSphericalEntries[] = {
    SphericalDesc::Field(&PhysSphericalJointEntity::m_twist, "m_twist", kDescKeyed, "twist"),
    SphericalDesc::Field(&PhysSphericalJointEntity::m_swing1, "m_swing1", kDescKeyed, "swing1"),
    SphericalDesc::Field(&PhysSphericalJointEntity::m_swing2, "m_swing2", kDescKeyed, "swing2"),
};
constinit const DataDescHeader kSphericalDataDesc =
    MakeDataDesc(kSphericalEntries, "PhysSphericalJointEntity", &kJointBaseDataDesc);

template <class T> kyvUnk* CreateJointEntity() {
    return new T();
}

BaseEntity* FindJoinedByName(const FixedString<59>& name) {
    // An empty name stands for the world, a name that finds nothing for an error. Both give null
    // here, so BuildJoint tests IsEmpty itself to tell them apart.
    if (name.IsEmpty()) return nullptr;
    const EntityContainer* container = GetEntityContainer();
    return container != nullptr ? container->FindEntityByName(name.c_str()) : nullptr;
}

// Body `index` of the entity, null when it has none of that index.
PhysicsObject* JoinedBodyOf(BaseEntity* entity, int32_t index) {
    // Callers pass the result of a name or id lookup straight in, so a null entity is ordinary
    // input. With 2 bodies reported, index 1 gives the second and index 2 gives null.
    if (entity == nullptr || index < 0) return nullptr;
    PhysicsObject* bodies[PhysJointEntity_Base::kMaxBodies] = {};
    const int32_t count = entity->GetPhysicsObjects(bodies, PhysJointEntity_Base::kMaxBodies);
    return index < count ? bodies[index] : nullptr;
}

// The point lies within the entity's local box widened by the tolerance.
bool AnchorInsideVolume(BaseEntity& entity, const Vec3& point) {
    const Matrix4& world = entity.GetWorldTransform();
    const Vec3 d = point - world.GetTranslation();
    // The first three rows of the world matrix are the entity's axes, so a dot product with each
    // turns the offset into local space without an inverse. This holds for axes of unit length.
    const Vec3 local{Dot(d, world.GetRow(0)), Dot(d, world.GetRow(1)), Dot(d, world.GetRow(2))};
    const float t = PhysSphericalJointEntity::kAnchorTolerance;
    const Vec3& lo = entity.m_localBoundsMin;
    const Vec3& hi = entity.m_localBoundsMax;
    // For a side from -1 to 1 a local x of 1.04 passes and 1.06 fails. A coordinate that is not a
    // number fails its comparisons and so counts as outside.
    return local.x >= lo.x - t && local.x <= hi.x + t && local.y >= lo.y - t && local.y <= hi.y + t &&
           local.z >= lo.z - t && local.z <= hi.z + t;
}

} // namespace

// --- PhysJointEntity_Base ------------------------------------------------------------

ClassInfo& PhysJointEntity_Base::ClassRecord() {
    // Looked up once and dereferenced at once, so InstallPhysJointClasses must have run before the
    // first joint is constructed or cast.
    static ClassInfo& record = *FindGameClass("PhysJointEntity_Base");
    return record;
}

PhysJointEntity_Base* PhysJointEntity_Base::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<PhysJointEntity_Base*>(object) : nullptr;
}

PhysJointEntity_Base::PhysJointEntity_Base() {
    SetClass(&ClassRecord());
    m_flags = uint8_t(m_flags | kEntityNoDrawing);
    m_flags2 = uint8_t((m_flags2 | kEntityAlwaysVisible) & ~kEntityUpdating);
    JoinUpdatingList(false);
    const Vec3 centre = (m_localBoundsMin + m_localBoundsMax) * 0.5f;
    const Vec3 half = (m_localBoundsMax - m_localBoundsMin) * (0.5f * kJointBoundsShrink);
    SetLocalBounds(centre - half, centre + half);
    // Only the address is stored here. A derived class's constructor has not run yet, so
    // registering must not call the joint's virtual methods.
    PhysJointManager::Register(*this);
}

PhysJointEntity_Base::~PhysJointEntity_Base() {
    // The manager's loops dereference the pointers in the list, so the joint has to leave it
    // before its memory goes.
    PhysJointManager::Unregister(*this);
    m_breakEvent.Clear();
}

const DataDescHeader* PhysJointEntity_Base::GetDataDesc() const {
    return &kJointBaseDataDesc;
}

// BuildJoint reports this false as a failed joint. A new joint type overrides the method and hands
// its constraint to HoldJoint, or GetPhysicsJoint will not know of it.
bool PhysJointEntity_Base::CreateJoint(PhysicsObject* body0, PhysicsObject* body1) {
    (void)body0, (void)body1;
    return false;
}

BaseEntity* PhysJointEntity_Base::FindEntity0() const {
    return FindJoinedByName(m_entity0);
}
BaseEntity* PhysJointEntity_Base::FindEntity1() const {
    return FindJoinedByName(m_entity1);
}

PhysicsObject* PhysJointEntity_Base::FindFirstBody() const {
    // Falls through when the first side has no name, no entity or no body of that index, so a
    // joint whose first side is the world is judged by its second body.
    if (PhysicsObject* body = JoinedBodyOf(FindEntity0(), m_body0)) return body;
    return JoinedBodyOf(FindEntity1(), m_body1);
}

// Writes the joint and its record together so that they agree; a null joint clears all of it,
// which is how FreeJoint and GetPhysicsJoint forget one. Bodies are kept as addresses to compare,
// their owners as ids, so a later lookup can find an owner gone without touching it.
void PhysJointEntity_Base::HoldJoint(PhysicsJoint* joint, PhysicsObject* body0, PhysicsObject* body1) {
    m_joint = joint;
    m_jointBodies[0] = joint != nullptr ? body0 : nullptr;
    m_jointBodies[1] = joint != nullptr ? body1 : nullptr;
    for (int32_t i = 0; i < 2; ++i) {
        auto* owner =
            m_jointBodies[i] != nullptr ? static_cast<BaseEntity*>(m_jointBodies[i]->m_owner) : nullptr;
        m_jointEntities[i] = owner != nullptr ? owner->m_id : EntityId();
    }
}

// Asks each recorded owner again for its body at the joint's index and compares the address with
// the one HoldJoint kept. On a mismatch the pointer is dropped, not deleted, because the
// constraint went with its body. The indices are read live, so m_body0 and m_body1 must not change
// while a constraint is held.
PhysicsJoint* PhysJointEntity_Base::GetPhysicsJoint() {
    if (m_joint == nullptr) return nullptr;
    const int32_t indices[2] = {m_body0, m_body1};
    for (int32_t i = 0; i < 2; ++i) {
        // A side held to the world, or a body without an owner, has nothing to compare and counts
        // as intact.
        if (m_jointBodies[i] == nullptr || m_jointEntities[i].IsNone()) continue;
        // A removed entity keeps its body until its links are done with.
        if (JoinedBodyOf(EntityId::Get(m_jointEntities[i]), indices[i]) != m_jointBodies[i]) {
            HoldJoint(nullptr, nullptr, nullptr);
            return nullptr;
        }
    }
    return m_joint;
}

void PhysJointEntity_Base::FreeJoint() {
    // This check may itself clear m_joint. Without it the delete below could receive a pointer the
    // physics layer has already freed.
    if (GetPhysicsJoint() == nullptr) return;
    // Marks it removed, takes the constraint out at once and queues the
    // record for the world's next cleanup.
    PhysicsWorld::DeleteJoint(m_joint);
    HoldJoint(nullptr, nullptr, nullptr);
}

void PhysJointEntity_Base::Break() {
    if (GetPhysicsJoint() != nullptr) {
        // The constraint goes before the event fires, so whatever OnBreak sets off finds the joint
        // already released.
        FreeJoint();
        m_breakEvent.Fire(Variant(), nullptr, this);
    }
    Remove();
}

void PhysJointEntity_Base::ActionBreak(InputData& data) {
    (void)data;
    Break();
}

void PhysJointEntity_Base::OnLinkRemoved(BaseEntity* other) {
    (void)other;
    // Unlike Break, this does not ask whether a constraint was held: losing a joined entity fires
    // OnBreak even for a joint whose build failed.
    m_breakEvent.Fire(Variant(), nullptr, this);
    Remove();
}

void PhysJointEntity_Base::ReleasePhysics() {
    FreeJoint();
}

void PhysJointEntity_Base::DrawDebug() {
    BaseEntity::DrawDebug();
    DrawHelper();
}

// --- PhysSphericalJointEntity ---------------------------------------------------------

ClassInfo& PhysSphericalJointEntity::ClassRecord() {
    static ClassInfo& record = *FindGameClass("PhysSphericalJointEntity");
    return record;
}

PhysSphericalJointEntity::PhysSphericalJointEntity() {
    SetClass(&ClassRecord());
}

const DataDescHeader* PhysSphericalJointEntity::GetDataDesc() const {
    return &kSphericalDataDesc;
}

bool PhysSphericalJointEntity::CreateJoint(PhysicsObject* body0, PhysicsObject* body1) {
    const Matrix4 anchor = GetWorldTransform();
    const Vec3 point = anchor.GetTranslation();
    // Both owners are checked before anything is freed, so a refused build leaves an earlier
    // constraint in place. A null body stands for the world, and a body without an owner has no
    // box to test.
    for (PhysicsObject* body : {body0, body1}) {
        if (body == nullptr) continue;
        auto* owner = static_cast<BaseEntity*>(body->m_owner);
        if (owner == nullptr) continue;
        if (!AnchorInsideVolume(*owner, point)) {
            KYV_LOG_ERROR(
                "PhysSphericalJointEntity: Failed create joint '%s'! Anchor outside entity '%s' volume!",
                GetName(), owner->GetName());
            return false;
        }
    }
    FreeJoint(); // a second build must not leave the first constraint behind
    // The limits are kept in degrees and converted here: the default twist of 10 becomes about
    // 0.1745 radians, a swing of 5 about 0.0873.
    PhysicsJoint* joint =
        PhysicsShared_CreateConeTwistJoint(body0, m_twist * kDegreesToRadians, body1, anchor,
                                           m_swing1 * kDegreesToRadians, m_swing2 * kDegreesToRadians);
    HoldJoint(joint, body0, body1);
    return joint != nullptr;
}

void PhysSphericalJointEntity::DrawHelper() {
    const Matrix4& world = GetWorldTransform();
    Vec3 marker = world.GetTranslation();
    PhysicsJoint* joint = GetPhysicsJoint();
    // With a constraint the sphere sits at the pivot physics reports, which can differ from the
    // entity's position; without one it marks the entity itself.
    if (joint != nullptr) PhysicsJoint_GetPivotInWorld(marker, joint);
    uint32_t colour = kJointMarkerColour;
    // Tests the entity's own position, not the marker, because that is the point CreateJoint uses;
    // red shows a placement a build would refuse.
    for (BaseEntity* joined : {FindEntity0(), FindEntity1()})
        if (joined != nullptr && !AnchorInsideVolume(*joined, world.GetTranslation()))
            colour = kJointMarkerOutsideColour;

    Matrix4 frameA = world;
    Matrix4 frameB = world;
    if (joint != nullptr) {
        Matrix4 local;
        Matrix4 body;
        if (PhysicsObject* first = JoinedBodyOf(FindEntity0(), m_body0)) {
            // Row-vector order: the joint's frame within the body comes first, the body's
            // transform second, which gives the frame in the world. A side without a body keeps
            // the entity's own transform.
            frameA = PhysicsJoint_GetFrameInFirstObject(joint, local) * first->GetRealTransform(body);
        }
        if (PhysicsObject* second = JoinedBodyOf(FindEntity1(), m_body1)) {
            frameB = PhysicsJoint_GetFrameInSecondObject(joint, local) * second->GetRealTransform(body);
        }
    }
    auto scaled = [](const Matrix4& frame) {
        Matrix4 m = frame;
        for (int32_t row = 0; row < 3; ++row) m.SetRow(row, frame.GetRow(row) * kJointAxesScale);
        return m;
    };
    // Paired with the pop at the end; a return added in between would leave this state pushed.
    rend::PushDepthState(0);
    rend::DebugDrawSolidSphere(marker, kJointMarkerRadius, colour, kJointMarkerAlpha);
    rend::DebugDrawAxes(scaled(frameA));
    rend::DebugDrawAxes(scaled(frameB));
    // Swings are drawn at twice their limit, the twist at its own value, so the defaults 10, 5 and
    // 5 all give arcs of 10 degrees.
    const float limits[3] = {m_twist, m_swing1 * 2.0f, m_swing2 * 2.0f};
    for (float limit : limits) {
        // Written as a negation so that a limit that is not a number is skipped along with zero
        // and negative ones.
        if (!(limit > 0.0f)) continue;
        // The cap keeps an arc within one turn: a swing of 200 doubles to 400 degrees, about 6.98
        // radians, and is drawn as 6.2831855.
        rend::DebugDrawArc(std::min(limit * kDegreesToRadians, kJointFullTurn), kJointAxesScale, frameA,
                           kJointArcColour);
    }
    rend::PopDepthState();
}

// --- PhysJointManager -----------------------------------------------------------------

void PhysJointManager::Register(PhysJointEntity_Base& joint) {
    std::vector<PhysJointEntity_Base*>& list = JointEntityList();
    joint.m_listIndex = int32_t(list.size());
    list.push_back(&joint);
}

void PhysJointManager::Unregister(PhysJointEntity_Base& joint) {
    std::vector<PhysJointEntity_Base*>& list = JointEntityList();
    const int32_t index = joint.m_listIndex;
    joint.m_listIndex = -1;
    // A joint a load left out of the list has no place to give back.
    if (index < 0 || size_t(index) >= list.size() || list[size_t(index)] != &joint) return;
    // The last entry fills the hole, so no other entry shifts. Removing A from A, B, C leaves C,
    // B, with C now at index 0.
    PhysJointEntity_Base* last = list.back();
    list[size_t(index)] = last;
    last->m_listIndex = index;
    list.pop_back();
}

int32_t PhysJointManager::GetCount() {
    return int32_t(JointEntityList().size());
}

PhysJointEntity_Base* PhysJointManager::GetAt(int32_t index) {
    const std::vector<PhysJointEntity_Base*>& list = JointEntityList();
    return index >= 0 && size_t(index) < list.size() ? list[size_t(index)] : nullptr;
}

// Resolves both sides, links the joint to them, picks one body from each and hands those to
// CreateJoint. A failure returns at once, and sides linked by then stay linked.
bool PhysJointManager::BuildJoint(PhysJointEntity_Base& joint) {
    const char* name = joint.GetName();
    BaseEntity* first = joint.FindEntity0();
    BaseEntity* second = joint.FindEntity1();
    if (!joint.m_entity0.IsEmpty() && first == nullptr) {
        KYV_LOG_ERROR("PhysJointManager: Failed create joint '%s'! Entity '%s' not found!", name,
                      joint.m_entity0.c_str());
        return false;
    }
    if (!joint.m_entity1.IsEmpty() && second == nullptr) {
        KYV_LOG_ERROR("PhysJointManager: Failed create joint '%s'! Entity '%s' not found!", name,
                      joint.m_entity1.c_str());
        return false;
    }
    if (first == nullptr && second == nullptr) {
        KYV_LOG_ERROR("PhysJointManager: Failed create joint '%s'! No entities attached!", name);
        return false;
    }
    PhysicsObject* bodies[2] = {};
    struct Side {
        BaseEntity* entity;
        const FixedString<59>& entityName;
        int32_t index;
        const char* indexName;
    };
    const Side sides[2] = {{first, joint.m_entity0, joint.m_body0, "body0"},
                           {second, joint.m_entity1, joint.m_body1, "body1"}};
    for (int32_t i = 0; i < 2; ++i) {
        const Side& side = sides[i];
        if (side.entity == nullptr) continue;
        // Linked before the bodies are checked, so a joint that fails below can still hear through
        // OnLinkRemoved that the entity is gone.
        BaseEntity::LinkEntities(&joint, side.entity);
        PhysicsObject* found[PhysJointEntity_Base::kMaxBodies] = {};
        const int32_t count = side.entity->GetPhysicsObjects(found, PhysJointEntity_Base::kMaxBodies);
        if (count <= 0) {
            KYV_LOG_ERROR("PhysJointManager: Failed create joint '%s'! Entity '%s' without physics!", name,
                          side.entityName.c_str());
            return false;
        }
        if (side.index < 0 || side.index >= count) {
            KYV_LOG_ERROR("PhysJointManager: Failed create joint '%s'! Invalid index '%s'!", name,
                          side.indexName);
            return false;
        }
        bodies[i] = found[side.index];
    }
    if (!joint.CreateJoint(bodies[0], bodies[1])) {
        KYV_LOG_ERROR("PhysJointManager: Failed create joint '%s'!", name);
        return false;
    }
    return true;
}

bool PhysJointManager::CreateJoints() {
    // In the loop BuildJoint stands left of && so that it runs for each joint even once ok is
    // false; swapping the operands would stop building at the first failure.
    bool ok = true;
    // By index: a failing build may log, never add or remove joints.
    for (int32_t i = 0; i < GetCount(); ++i) ok = BuildJoint(*JointEntityList()[size_t(i)]) && ok;
    return ok;
}

bool PhysJointManager::Save(BinaryBuffer& image) {
    const std::vector<PhysJointEntity_Base*>& list = JointEntityList();
    bool ok = image.WriteValue(uint32_t(list.size()));
    for (PhysJointEntity_Base* joint : list) {
        uint8_t sleeping = 0;
        if (joint->GetPhysicsJoint() != nullptr) {
            const PhysicsObject* body = joint->FindFirstBody();
            sleeping = body != nullptr && body->IsSleeping() ? 1 : 0;
        }
        // With ok last, an entry is still tried after an earlier one failed, and the failure is
        // kept for the result.
        ok = image.WriteByte(sleeping) && image.WriteValue(joint->m_id.value) && ok;
    }
    return ok;
}

bool PhysJointManager::Load(BinaryBuffer& image) {
    uint32_t count = 0;
    if (!image.ReadValue(count)) {
        KYV_LOG_ERROR("PhysJointManager::Load: the joint count is cut short");
        return false;
    }
    // Dividing the bytes left avoids the overflow that multiplying count could cause. With 12
    // bytes left 12 / 5 = 2 entries fit, so a count of 3 is refused before the list is touched or
    // memory reserved.
    if (count > image.GetRemaining() / kJointSaveEntryBytes) {
        KYV_LOG_ERROR("PhysJointManager::Load: %u joints do not fit in the %u bytes left", count,
                      image.GetRemaining());
        return false;
    }
    std::vector<PhysJointEntity_Base*>& list = JointEntityList();
    // Marks the joints as unlisted, which lets the loop below recognise a repeated id by its
    // index.
    for (PhysJointEntity_Base* joint : list) joint->m_listIndex = -1;
    list.clear();
    list.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t sleeping = 0;
        int32_t id = -1;
        // The results need no test, because the count check has shown that the bytes of all
        // entries are there.
        image.ReadByte(sleeping);
        image.ReadValue(id);
        PhysJointEntity_Base* joint = PhysJointEntity_Base::Cast(EntityId::Get(EntityId(id)));
        // An id of no joint entity, or of one listed already, has nothing to restore.
        if (joint == nullptr || joint->m_listIndex >= 0) {
            KYV_LOG_WARNING("PhysJointManager::Load: saved id %d names no joint entity; skipped", id);
            continue;
        }
        for (BaseEntity* joined : {joint->FindEntity0(), joint->FindEntity1()}) {
            if (joined == nullptr) continue;
            BaseEntity::LinkEntities(joint, joined);
            PhysicsObject* body = joined->m_physicsObject;
            if (sleeping != 0 && body != nullptr && !body->IsStaticOrKinematic()) body->PutToSleep();
        }
        // Drops a constraint from before the load, so that the joint starts without one when
        // CreateJoints reaches it.
        joint->FreeJoint();
        joint->m_listIndex = int32_t(list.size());
        list.push_back(joint);
    }
    // The image keeps no constraint: the restored bodies are joined again
    // where they now lie, so that a saved hanging body still hangs.
    CreateJoints();
    // A joint that could not be built does not fail the load; CreateJoints has logged it and the
    // list stays as read.
    return true;
}

bool InstallPhysJointClasses() {
    bool ok = InstallGameClass("PhysJointEntity_Base", sizeof(PhysJointEntity_Base),
                               &CreateJointEntity<PhysJointEntity_Base>, nullptr, nullptr);
    // The call stands before && so that the second class is installed even when the first was
    // refused.
    ok = InstallGameClass("PhysSphericalJointEntity", sizeof(PhysSphericalJointEntity),
                          &CreateJointEntity<PhysSphericalJointEntity>, nullptr, nullptr) &&
         ok;
    return ok;
}

} // namespace kyv::game
