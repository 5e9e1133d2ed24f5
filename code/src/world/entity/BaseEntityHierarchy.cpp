// The entity tree (children bound to bones of their parent), the bone
// matrices with their lazy marks, the transform setters and getters, and the
// children a definition names.
//
// Bone matrices: world(i) = local(i) x world(parent(i)), row vectors. Setters
// only mark: m_worldDirty (world to be recomputed from the local matrix) and
// m_localDirty (local to be recomputed from the world matrix); readers bring
// the one bone they need up to date, FlushBoneTransforms all of them in index
// order. A bone never carries both marks: before a bone's world matrix goes
// stale (an ancestor moves), the local matrix of every descendant whose world
// matrix was set directly is worked out against the ancestors as they still
// are, so the lazy result is the eager one.
#include <cstring>

#include "core/Log.h"
#include "core/StringUtils.h"
#include "render/ModelManager.h"
#include "render/RenderModel.h"
#include "script/ScriptDict.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"

namespace kyv::ai {

namespace {

constexpr Matrix4 kBoneIdentity = Matrix4::Identity();

// Bounds the walks over child and parent ids: a list never holds more
// entities, so a longer walk can only be a cycle in damaged links.
constexpr int32_t kMaxTreeWalk = EntityList::kCapacity;

// Children from definitions may nest this deep; a definition that names
// itself among its children stops here.
constexpr int32_t kMaxChildNesting = 10;
int32_t g_childNesting = 0;

bool HasBone(const uint32_t* set, int32_t bone) {
    return ((set[bone >> 5] >> (bone & 31)) & 1u) != 0;
}
void MarkBone(uint32_t* set, int32_t bone) {
    set[bone >> 5] |= 1u << (bone & 31);
}
void ClearBone(uint32_t* set, int32_t bone) {
    set[bone >> 5] &= ~(1u << (bone & 31));
}

// The definition name for messages ("" without a definition).
const char* DefNameOf(const BaseEntity& entity) {
    const char* name = entity.GetDefName();
    return name != nullptr ? name : "";
}

// --- The bone blocks -------------------------------------------------------
// A skeleton's matrices are one block of 2 x count matrices (world ones
// first). Blocks come from a pool per size class (2, 4, ..., 256 bones), so
// spawning a vehicle does not call the heap; a class gives its pages back
// when its last block returns.

constexpr uint32_t kBoneSizeClasses = 8;

uint32_t BoneSizeClass(int32_t count) {
    uint32_t sizeClass = 0;
    while ((2 << sizeClass) < count) ++sizeClass;
    return sizeClass;
}

constexpr uint32_t BoneBlockBytes(uint32_t sizeClass) {
    return uint32_t(2 * sizeof(Matrix4)) << (sizeClass + 1);
}
constexpr uint32_t BonePageBytes(uint32_t sizeClass) {
    return 2 * BoneBlockBytes(sizeClass) + 64 > 0x10000 ? 2 * BoneBlockBytes(sizeClass) + 64 : 0x10000;
}

RecordPool& BonePool(uint32_t sizeClass) {
    static RecordPool pools[kBoneSizeClasses] = {
        {BoneBlockBytes(0), BonePageBytes(0)}, {BoneBlockBytes(1), BonePageBytes(1)},
        {BoneBlockBytes(2), BonePageBytes(2)}, {BoneBlockBytes(3), BonePageBytes(3)},
        {BoneBlockBytes(4), BonePageBytes(4)}, {BoneBlockBytes(5), BonePageBytes(5)},
        {BoneBlockBytes(6), BonePageBytes(6)}, {BoneBlockBytes(7), BonePageBytes(7)},
    };
    return pools[sizeClass];
}

void ReleaseBoneBlock(BaseEntity& entity) {
    if (entity.m_boneWorld != &entity.m_rootMatrix) {
        RecordPool& pool = BonePool(BoneSizeClass(entity.m_boneCount));
        pool.Free(entity.m_boneWorld);
        if (pool.LiveCount() == 0) pool.FreeAll();
    }
    entity.m_boneWorld = entity.m_boneLocal = &entity.m_rootMatrix;
    entity.m_boneCount = 1;
}

// --- Bones of the skeleton -----------------------------------------------------

bool HasBoneIndex(const BaseEntity& entity, int32_t bone) {
    return bone >= 0 && bone < entity.m_boneCount;
}

Matrix4 BoneBindPose(const ModelBone& bone) {
    Matrix4 m;
    std::memcpy(m.m, bone.bind, sizeof m.m);
    return m;
}

// The bone of that name in the entity's skeleton, -1 when there is none.
int32_t FindSkeletonBone(const BaseEntity& entity, const char* name) {
    if (entity.m_skeletonModel == nullptr) return -1;
    const int32_t bone = entity.m_skeletonModel->skeleton.FindBone(name);
    return HasBoneIndex(entity, bone) ? bone : -1;
}

// The bone a child hangs from; a bone the parent no longer has (its model
// changed) reads as the root.
int32_t BoneOfChild(const BaseEntity& parent, const BaseEntity& child) {
    return HasBoneIndex(parent, child.m_parentBone) ? child.m_parentBone : 0;
}

// Before the world matrices of the bones in `below` go stale: every one of
// them whose world matrix was set directly gets its local matrix against its
// parent as it still stands, so that it keeps its place relative to it.
void ResolveLocalsBelow(BaseEntity& entity, const uint32_t* below) {
    for (int32_t word = 0; word < 8; ++word) {
        uint32_t bits = below[word] & entity.m_localDirty[word];
        while (bits != 0) {
            entity.GetBoneLocalTransform(word * 32 + int32_t(CountTrailingZeros(bits)));
            bits &= bits - 1;
        }
    }
}

bool ListHolds(const BaseEntity& parent, const BaseEntity* child) {
    BaseEntity* node = parent.GetFirstChild();
    for (int32_t walked = 0; node != nullptr && walked < kMaxTreeWalk;
         ++walked, node = node->GetNextSibling())
        if (node == child) return true;
    return false;
}


// Moves every child bound to a bone that `takes` accepts to that bone's world
// matrix, through the child's setter of the same kind as the parent's move.
template <class Takes>
void PlaceChildren(BaseEntity& parent, bool kinematic, Takes takes) {
    BaseEntity* child = parent.GetFirstChild();
    for (int32_t walked = 0; child != nullptr && walked < kMaxTreeWalk; ++walked) {
        BaseEntity* next = child->GetNextSibling();
        const int32_t bone = BoneOfChild(parent, *child);
        if (takes(bone)) {
            const Matrix4 place = parent.GetBoneWorldTransform(bone);
            if (kinematic)
                child->SetKinematicTransform(place);
            else
                child->SetTransform(place);
        }
        child = next;
    }
}

} // namespace

// --- Tree --------------------------------------------------------------------------

void BaseEntity::AddChild(BaseEntity* child) {
    if (child == nullptr || child == this || m_id.IsNone() || child->m_id.IsNone()) return;
    // A child that is an ancestor of this entity would close a cycle, which
    // every walk down the tree would follow for ever.
    const BaseEntity* up = GetParent();
    for (int32_t walked = 0; up != nullptr && walked < kMaxTreeWalk; ++walked, up = up->GetParent()) {
        if (up == child) {
            KYV_LOG_ERROR("BaseEntity::AddChild: '%s' is an ancestor of '%s', not added as its child",
                          child->GetName(), GetName());
            return;
        }
    }
    // One list at a time: a child still in another list leaves it first,
    // keeping the bone it was given.
    const int32_t bone = child->m_parentBone;
    if (BaseEntity* previous = child->GetParent()) previous->RemoveChild(child);

    child->m_prevSibling = m_lastChild;
    child->m_nextSibling = kNoEntity;
    if (BaseEntity* last = EntityId::Get(m_lastChild))
        last->m_nextSibling = child->m_id;
    else
        m_firstChild = child->m_id;
    m_lastChild = child->m_id;
    child->m_parent = m_id;
    child->m_parentBone = bone < 0 ? 0 : bone;
    child->SetRelationshipGroup(m_relationshipGroup);
    ++m_childCount;
}

void BaseEntity::RemoveChild(BaseEntity* child) {
    if (child == nullptr || child->m_parent.IsNone() || child->m_parent != m_id) return;
    if (BaseEntity* previous = EntityId::Get(child->m_prevSibling))
        previous->m_nextSibling = child->m_nextSibling;
    if (BaseEntity* next = EntityId::Get(child->m_nextSibling)) next->m_prevSibling = child->m_prevSibling;
    if (m_firstChild == child->m_id) m_firstChild = child->m_nextSibling;
    if (m_lastChild == child->m_id) m_lastChild = child->m_prevSibling;
    child->m_parent = child->m_prevSibling = child->m_nextSibling = kNoEntity;
    child->m_parentBone = -1;
    if (m_childCount > 0) --m_childCount;
}

void BaseEntity::BindChildToBone(int32_t bone, BaseEntity* child, BaseEntity* parent) {
    if (child == nullptr || parent == nullptr) return;
    if (!HasBoneIndex(*parent, bone)) {
        KYV_LOG_ERROR("%s(%s): trying to bind child '%s' to invalid bone", parent->GetName(),
                      DefNameOf(*parent), child->GetName());
        bone = 0;
    }
    const int32_t previousBone = child->m_parentBone;
    child->m_parentBone = bone;
    parent->AddChild(child);
    if (child->m_parent != parent->m_id || parent->m_id.IsNone()) { // refused
        child->m_parentBone = previousBone;
        return;
    }
    const Matrix4 place = parent->GetBoneWorldTransform(bone);
    child->SetTransform(place);
}

void BaseEntity::BindChildToBoneName(const char* boneName, BaseEntity* child, BaseEntity* parent) {
    if (child == nullptr || parent == nullptr) return;
    int32_t bone = 0;
    if (!StrIsEmpty(boneName)) {
        bone = FindSkeletonBone(*parent, boneName);
        if (bone < 0) {
            KYV_LOG_ERROR("%s(%s): trying to bind child '%s' to invalid bone '%s'", parent->GetName(),
                          DefNameOf(*parent), child->GetName(), boneName);
            bone = 0;
        }
    }
    BindChildToBone(bone, child, parent);
}

void BaseEntity::RestoreParentBinding() {
    BaseEntity* parent = GetParent();
    if (parent == nullptr) return;
    const int32_t bone = m_parentBone;
    // After a load the parent's list is empty and this entity's sibling ids
    // are old; bound a second time, it is still in the list and leaves it.
    if (ListHolds(*parent, this)) {
        parent->RemoveChild(this);
    } else {
        m_parent = m_prevSibling = m_nextSibling = kNoEntity;
    }
    BindChildToBone(bone, this, parent);
}

const char* BaseEntity::GetBindString(const BaseEntity* entity) {
    const BaseEntity* parent = entity != nullptr ? entity->GetParent() : nullptr;
    if (parent == nullptr) return nullptr;
    const int32_t bone = entity->m_parentBone;
    if (bone <= 0 || !HasBoneIndex(*parent, bone) || parent->m_skeletonModel == nullptr)
        return parent->GetName();
    return FormatTemp("%s:%s", parent->GetName(),
                      parent->m_skeletonModel->skeleton.Bone(uint32_t(bone)).name);
}

bool BaseEntity::ParseBindString(const char* text, BaseEntity*& entity, int32_t& bone) {
    entity = nullptr;
    bone = -1;
    if (StrIsEmpty(text)) return false;
    const char* colon = std::strchr(text, ':');
    const FixedString<59> name(text, colon != nullptr ? colon : text + std::strlen(text));
    EntityContainer* container = GetEntityContainer();
    entity = container != nullptr ? container->FindEntityByName(name.c_str()) : nullptr;
    bone = 0;
    if (entity != nullptr && colon != nullptr && colon[1] != '\0' && entity->m_skeletonModel != nullptr)
        bone = FindSkeletonBone(*entity, colon + 1);
    return entity != nullptr && bone != -1;
}

void BaseEntity::SpawnDefChildren(const ScriptDict& children) {
    if (g_childNesting > kMaxChildNesting) {
        KYV_LOG_ERROR("Too deep entitiy childrens '%s', perhaps infinitely cycle", DefNameOf(*this));
        return;
    }
    ++g_childNesting;
    EntityContainer* container = GetEntityContainer();
    const int32_t count = children.GetSize();
    for (int32_t i = 0; i < count; ++i) {
        ScriptDict element;
        const char* text = nullptr;
        if (!children.GetTableAt(i, element) || !element.GetString("def", text) || StrIsEmpty(text)) continue;
        // Copied: spawning runs scripts, which may change the table.
        const FixedString<251> childDef(text);
        BaseEntity* child =
            container != nullptr ? container->SpawnEntityByDefName(nullptr, childDef.c_str()) : nullptr;
        if (child == nullptr) {
            KYV_LOG_ERROR("'%s': Can't spawn child Entity with def '%s'", DefNameOf(*this), childDef.c_str());
            continue;
        }
        int32_t bone = -1;
        if (m_skeletonModel != nullptr && element.GetString("joint", text) && !StrIsEmpty(text))
            bone = FindSkeletonBone(*this, text);
        // Created at run time: the level's scene file does not hold it.
        child->m_flags = uint8_t(child->m_flags | kEntityRuntime);
        if (bone == -1)
            AddChild(child); // keeps its own place until this entity next moves
        else
            BindChildToBone(bone, child, this);
    }
    --g_childNesting;
}

// --- Skeleton --------------------------------------------------------------------

void BaseEntity::SetupBones(const RenderModel* model) {
    uint32_t count = model != nullptr ? model->skeleton.BoneCount() : 0;
    if (count > kMaxModelBones) { // the model loader refuses such skeletons
        KYV_LOG_ERROR("BaseEntity::SetupBones: model '%s' has %u bones, more than %u; '%s' keeps one bone",
                      model->name.c_str(), count, kMaxModelBones, GetName());
        model = nullptr;
        count = 0;
    }
    // Where the entity stands, for a skeleton without a bind pose.
    const Matrix4 place = GetWorldTransform();
    ReleaseBoneBlock(*this);
    std::memset(m_worldDirty, 0, sizeof m_worldDirty);
    std::memset(m_localDirty, 0, sizeof m_localDirty);
    m_skeletonModel = model;
    m_bonesMoved = 1;
    if (count <= 1) {
        m_rootMatrix = count == 1 ? BoneBindPose(model->skeleton.Bone(0)) : place;
        return;
    }
    auto* block = static_cast<Matrix4*>(BonePool(BoneSizeClass(int32_t(count))).Alloc());
    if (block == nullptr) {
        KYV_LOG_ERROR("BaseEntity::SetupBones: no memory for the %u bones of '%s'", count, GetName());
        m_skeletonModel = nullptr;
        m_rootMatrix = place;
        return;
    }
    m_boneWorld = block;
    m_boneLocal = block + count;
    m_boneCount = int32_t(count);
    // The bind pose: world matrices as the model gives them, local ones
    // relative to the parent bone (parents come first).
    const ModelBone* bones = model->skeleton.Bones();
    for (uint32_t i = 0; i < count; ++i) {
        m_boneWorld[i] = BoneBindPose(bones[i]);
        const int32_t parent = GetBoneParent(int32_t(i));
        m_boneLocal[i] = parent < 0 ? m_boneWorld[i] : m_boneWorld[i] * m_boneWorld[parent].InverseRigid();
    }
}

const uint32_t* BaseEntity::GetBoneDescendants(int32_t bone) const {
    if (m_skeletonModel == nullptr || !HasBoneIndex(*this, bone)) return nullptr;
    return m_skeletonModel->skeleton.Descendants(uint32_t(bone));
}

int32_t BaseEntity::GetBoneParent(int32_t bone) const {
    if (m_skeletonModel == nullptr || bone <= 0 || bone >= m_boneCount) return -1;
    const int32_t parent = m_skeletonModel->skeleton.Bone(uint32_t(bone)).parent;
    return parent < bone ? parent : -1; // the loader keeps parents before their children
}

// --- Bone matrices -----------------------------------------------------------------

const Matrix4& BaseEntity::GetWorldTransform() {
    return GetBoneWorldTransform(0);
}

const Matrix4& BaseEntity::GetBoneWorldTransform(int32_t bone) {
    if (!HasBoneIndex(*this, bone)) return kBoneIdentity;
    if (HasBone(m_worldDirty, bone)) {
        const int32_t parent = GetBoneParent(bone);
        if (parent < 0) {
            if (m_boneWorld != m_boneLocal) m_boneWorld[bone] = m_boneLocal[bone];
        } else {
            m_boneWorld[bone] = GetBoneLocalTransform(bone) * GetBoneWorldTransform(parent);
        }
        ClearBone(m_worldDirty, bone);
    }
    return m_boneWorld[bone];
}

const Matrix4& BaseEntity::GetBoneLocalTransform(int32_t bone) {
    if (!HasBoneIndex(*this, bone)) return kBoneIdentity;
    if (HasBone(m_localDirty, bone)) {
        ClearBone(m_localDirty, bone);
        // A bone without a parent bone (the root) has its world matrix as
        // its local one; with one bone both are the same storage.
        const int32_t parent = GetBoneParent(bone);
        if (parent >= 0)
            m_boneLocal[bone] = m_boneWorld[bone] * GetBoneWorldTransform(parent).InverseRigid();
        else if (m_boneWorld != m_boneLocal)
            m_boneLocal[bone] = m_boneWorld[bone];
    }
    return m_boneLocal[bone];
}

void BaseEntity::SetBoneLocalTransform(int32_t bone, const Matrix4& matrix) {
    if (!HasBoneIndex(*this, bone)) return;
    // Most bones set this way (wheels, fingers, antennas) are leaves: nothing
    // below them needs its local transform kept first.
    const uint32_t* below = GetBoneDescendants(bone);
    uint32_t any = 0;
    if (below != nullptr)
        for (int32_t word = 0; word < 8; ++word) any |= below[word];
    if (any == 0) {
        m_boneLocal[bone] = matrix;
    } else {
        const Matrix4 local = matrix; // may be one of the matrices resolved below
        ResolveLocalsBelow(*this, below);
        for (int32_t word = 0; word < 8; ++word) m_worldDirty[word] |= below[word];
        m_boneLocal[bone] = local;
    }
    ClearBone(m_localDirty, bone);
    MarkBone(m_worldDirty, bone);
    m_bonesMoved = 1;
}

Matrix4* BaseEntity::EditLeafBoneLocalTransform(int32_t bone) {
    if (!HasBoneIndex(*this, bone)) return nullptr;
    if (const uint32_t* below = GetBoneDescendants(bone)) {
        uint32_t any = 0;
        for (int32_t word = 0; word < 8; ++word) any |= below[word];
        if (any != 0) return nullptr;
    }
    // A local matrix still to be worked out from the world one.
    if (HasBone(m_localDirty, bone)) [[unlikely]]
        GetBoneLocalTransform(bone);
    MarkBone(m_worldDirty, bone);
    m_bonesMoved = 1;
    return &m_boneLocal[bone];
}

void BaseEntity::SetBoneWorldTransform(int32_t bone, const Matrix4& matrix) {
    if (!HasBoneIndex(*this, bone)) return;
    const Matrix4 world = matrix;
    if (m_boneCount > 1) {
        if (const uint32_t* below = GetBoneDescendants(bone)) {
            ResolveLocalsBelow(*this, below);
            for (int32_t word = 0; word < 8; ++word) m_worldDirty[word] |= below[word];
        }
    }
    m_boneWorld[bone] = world;
    ClearBone(m_worldDirty, bone);
    MarkBone(m_localDirty, bone);
    m_bonesMoved = 1;
}

void BaseEntity::RecomputeLocalTransforms(const BoneBits& bones) {
    for (int32_t word = 0; word < 8; ++word) {
        uint32_t bits = bones[word] & m_localDirty[word];
        while (bits != 0) {
            GetBoneLocalTransform(word * 32 + int32_t(CountTrailingZeros(bits)));
            bits &= bits - 1;
        }
    }
}

void BaseEntity::FlushBoneTransforms() {
    // A bone marked both ways (only reachable by writing the marks
    // directly) keeps its place relative to its parent as it was.
    for (int32_t word = 0; word < 8; ++word) {
        uint32_t bits = m_worldDirty[word] & m_localDirty[word];
        while (bits != 0) {
            const int32_t bone = word * 32 + int32_t(CountTrailingZeros(bits));
            bits &= bits - 1;
            if (bone >= m_boneCount) continue;
            const int32_t parent = GetBoneParent(bone);
            if (parent >= 0)
                m_boneLocal[bone] = m_boneWorld[bone] * m_boneWorld[parent].InverseRigid();
            else if (m_boneWorld != m_boneLocal)
                m_boneLocal[bone] = m_boneWorld[bone];
            ClearBone(m_localDirty, bone);
        }
    }
    if ((m_worldDirty[0] & 1u) != 0) {
        if (m_boneWorld != m_boneLocal) m_boneWorld[0] = m_boneLocal[0];
        m_worldDirty[0] &= ~1u;
    }
    if (m_boneCount < 2 || m_skeletonModel == nullptr) {
        std::memset(m_worldDirty, 0, sizeof m_worldDirty);
        return;
    }
    // Index order is parent order: a marked bone's parent is already fresh.
    const ModelBone* bones = m_skeletonModel->skeleton.Bones();
    const int32_t words = (m_boneCount + 31) / 32;
    for (int32_t word = 0; word < words; ++word) {
        uint32_t bits = m_worldDirty[word];
        while (bits != 0) {
            const int32_t bone = word * 32 + int32_t(CountTrailingZeros(bits));
            bits &= bits - 1;
            if (bone >= m_boneCount) break;
            const int32_t parent = bones[bone].parent;
            if (parent >= 0 && parent < bone)
                m_boneWorld[bone] = Matrix4::Multiply(m_boneLocal[bone], m_boneWorld[parent]);
            else
                m_boneWorld[bone] = m_boneLocal[bone];
        }
    }
    std::memset(m_worldDirty, 0, sizeof m_worldDirty);
}

void BaseEntity::SetBoneTransform(int32_t bone, const Matrix4& matrix) {
    if (!HasBoneIndex(*this, bone)) return;
    SetBoneWorldTransform(bone, matrix);
    const uint32_t* below = GetBoneDescendants(bone);
    PlaceChildren(*this, true, [&](int32_t childBone) {
        return childBone == bone || (below != nullptr && HasBone(below, childBone));
    });
    if (bone == 0) UpdateSceneBounds();
}

void BaseEntity::OnBonesMoved(const BoneBits& bones) {
    if ((bones[0] & 1u) != 0) UpdateSceneBounds();
    PlaceChildren(*this, true, [&](int32_t childBone) { return HasBone(bones, childBone); });
    OnBonesMovedPhysics(bones);
}

// --- Entity transform ------------------------------------------------------------

void BaseEntity::SetTransform(const Matrix4& matrix) {
    const Matrix4 world = matrix;
    SetBoneWorldTransform(0, world);
    SetPhysicsTransform(world);
    UpdateSceneBounds();
    PlaceChildren(*this, false, [](int32_t) { return true; });
}

void BaseEntity::SetKinematicTransform(const Matrix4& matrix) {
    const Matrix4 world = matrix;
    SetBoneWorldTransform(0, world);
    SetKinematicPhysicsTransform(world);
    UpdateSceneBounds();
    PlaceChildren(*this, true, [](int32_t) { return true; });
}

void BaseEntity::SetPos(const Vec3& position) {
    Matrix4 world = GetWorldTransform();
    world.SetTranslation(position);
    SetTransform(world);
}

void BaseEntity::SetRot(const Quat& rotation) {
    Quat q = rotation;
    q.Normalize();
    Matrix4 world = q.ToMatrix();
    world.SetTranslation(GetWorldTransform().GetTranslation());
    SetTransform(world);
}

void BaseEntity::SetPosRot(const Quat& rotation, const Vec3& position) {
    Quat q = rotation;
    q.Normalize();
    Matrix4 world = q.ToMatrix();
    world.SetTranslation(position);
    SetTransform(world);
}

void BaseEntity::SetPosRotKinematic(const Quat& rotation, const Vec3& position) {
    Quat q = rotation;
    q.Normalize();
    Matrix4 world = q.ToMatrix();
    world.SetTranslation(position);
    SetKinematicTransform(world);
}

void BaseEntity::SetPosDir(const Vec3& direction, const Vec3& position) {
    // No direction gives no frame (all three axes would be zero): the
    // rotation stays as it is.
    Matrix4 world =
        direction.LengthSquared() > 1e-12f ? Matrix4::FromDirection(direction) : GetWorldTransform();
    world.SetTranslation(position);
    SetTransform(world);
}

Vec3 BaseEntity::GetDir() {
    return -GetWorldTransform().GetRow(2);
}

Vec3 BaseEntity::GetUp() {
    return GetWorldTransform().GetRow(1);
}

void BaseEntity::SetLocalBounds(const Vec3& min, const Vec3& max) {
    m_localBoundsMin = min;
    m_localBoundsMax = max;
    UpdateSceneBounds();
}

void BaseEntity::GetWorldBounds(Vec3& min, Vec3& max) {
    const BoundingBox box = TransformBoxBounds(GetWorldTransform(), {m_localBoundsMin, m_localBoundsMax});
    min = box.min;
    max = box.max;
}

} // namespace kyv::ai
