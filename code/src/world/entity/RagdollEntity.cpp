// The ragdoll entity, spawning a ragdoll and chopping a character into gibs.
#include "world/entity/RagdollEntity.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/Cvar.h"
#include "core/Log.h"
#include "core/StringUtils.h"
#include "core/TextConversions.h"
#include "core/Timer.h"
#include "core/Xml.h"
#include "physics/CollisionModel.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsWorld.h"
#include "render/Material.h"
#include "render/ModelInstance.h"
#include "render/RenderModel.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/XmlAttributes.h"

namespace kyv::ai {

KYV_IMPLEMENT_CLASS(RagdollEntity, AnimatedEntity, kyv::kNoScriptExports)

Cvar g_clDebugGibs("cl_debugGibs", "0", "Non-zero: the bodies of chopped gibs are kinematic", CVAR_NOSAVE);

namespace {

int32_t g_liveRagdolls = 0;

// Sounds and effects the definitions name play under this key and scale.
constexpr int32_t kRagdollSoundKey = 0;
constexpr float kRagdollSoundVolume = 1.0f;
constexpr float kRagdollEffectScale = 100.0f;

// The bones of the entity's model that its bone matrices hold: 0 without a
// model (an entity without one still has its root matrix, but no bone of a
// model to name).
int32_t ModelBoneCount(const BaseEntity& entity) {
    const RenderModel* model = entity.GetModel();
    if (model == nullptr) return 0;
    return std::min(int32_t(model->skeleton.BoneCount()), entity.m_boneCount);
}

// Every bone the entity has, as a moved mask.
void MarkAllBones(const BaseEntity& entity, BoneBits& bits) {
    for (int32_t word = 0; word < 8; ++word) bits[word] = 0;
    const int32_t count = std::min(entity.m_boneCount, 256);
    for (int32_t bone = 0; bone < count; ++bone) bits[bone >> 5] |= 1u << (bone & 31);
}

void ReportAllBonesMoved(BaseEntity& entity) {
    BoneBits all;
    MarkAllBones(entity, all);
    entity.OnBonesMoved(all);
}

bool IsBoneMarked(const BoneBits& bits, int32_t bone) {
    return bone >= 0 && bone < 256 && ((bits[bone >> 5] >> (bone & 31)) & 1u) != 0;
}

// A "Bone" element's index: decimal digits with an optional sign and
// surrounding spaces, inside 0 .. count - 1. Anything else (no number, text
// after it, out of range) is refused.
bool ReadBoneIndex(const char* text, int32_t count, int32_t& out) {
    if (text == nullptr) return false;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE) return false;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end != '\0' || value < 0 || value >= long(count)) return false;
    out = int32_t(value);
    return true;
}

// The bone of that name in the entity's skeleton, -1 when it has none.
int32_t SkeletonBone(const BaseEntity& entity, const char* name) {
    if (entity.m_skeletonModel == nullptr) return -1;
    const int32_t bone = entity.m_skeletonModel->skeleton.FindBone(name);
    return bone >= 0 && bone < entity.m_boneCount ? bone : -1;
}

// Every bone of the gib's model takes the world transform of the
// character's bone of the same name; a name the character lacks leaves that
// bone as it is (one ERROR for the gib).
void PoseLikeCharacter(BaseEntity& gib, BaseEntity& character) {
    const RenderModel* skeleton = gib.m_skeletonModel;
    const int32_t count =
        skeleton != nullptr ? std::min(int32_t(skeleton->skeleton.BoneCount()), gib.m_boneCount) : 0;
    bool differs = false;
    for (int32_t bone = 0; bone < count; ++bone) {
        const int32_t source = SkeletonBone(character, skeleton->skeleton.Bone(uint32_t(bone)).name);
        if (source < 0) {
            differs = true;
            continue;
        }
        const Matrix4 world = character.GetBoneWorldTransform(source);
        gib.SetBoneWorldTransform(bone, world);
    }
    if (differs) KYV_LOG_ERROR("HumanEntity::OnChop: model skeletons has a different structure!");
    ReportAllBonesMoved(gib);
}

// An effect entity playing the effect at the position, removed once played;
// made at run time. Null when it cannot be made.
EffectEntity* SpawnChopEffect(const char* effectName, const Vec3& position) {
    EffectEntity* effect = EffectEntity::Create();
    if (effect == nullptr) return nullptr;
    effect->m_flags = uint8_t(effect->m_flags | kEntityRuntime);
    effect->SetPos(position);
    effect->SetEffect(effectName);
    effect->Start(true);
    return effect;
}

} // namespace

// --- Construction ----------------------------------------------------------------

RagdollEntity::RagdollEntity() {
    SetClass(&s_classInfo);
    m_flags2 = uint8_t(m_flags2 & ~kEntityBlocksSight);
    SetUpdating(false);
    ++g_liveRagdolls;
}

RagdollEntity::~RagdollEntity() {
    // The main body is one of the listed bodies, which go with the list: the
    // base must not hand it to the world's deletion a second time. One
    // destroyed without removal must not leave bodies owned by freed memory.
    m_physicsObject = nullptr;
    DeleteBodies();
    --g_liveRagdolls;
}

int32_t RagdollEntity::GetLiveCount() {
    return g_liveRagdolls;
}

bool RagdollEntity::Init(RagdollEntity* ragdoll, BaseEntity* character) {
    if (ragdoll == nullptr || character == nullptr) return false;
    const RenderModel* ragdollModel = ragdoll->GetModel();
    const RenderModel* characterModel = character->GetModel();
    const uint32_t ragdollBones = ragdollModel != nullptr ? ragdollModel->skeleton.BoneCount() : 0;
    const uint32_t characterBones = characterModel != nullptr ? characterModel->skeleton.BoneCount() : 0;
    if (ragdollBones != characterBones) {
        KYV_LOG_ERROR("Can't init ragdoll %s' - uncompatible base entity %s model!", ragdoll->GetName(),
                      character->GetName());
        return false;
    }
    const int32_t count = std::min(ragdoll->m_boneCount, character->m_boneCount);
    for (int32_t bone = 0; bone < count; ++bone) {
        const Matrix4 world = character->GetBoneWorldTransform(bone);
        ragdoll->SetBoneWorldTransform(bone, world);
    }
    ReportAllBonesMoved(*ragdoll);
    // The bodies start in the copied pose. A ragdoll without a physics
    // description keeps the pose all the same, which is what the caller
    // asked for.
    if (ragdoll->m_physicsObject == nullptr) ragdoll->InitPhysics();
    return true;
}

// --- Update and scene XML ------------------------------------------------------------

void RagdollEntity::Update() {
    m_settleTimer -= GetGameTimer().GetDelta();
    const int32_t count = std::clamp(m_bodyCount, 0, kMaxBodies);
    const PhysicsObject* first = count > 0 ? m_bodies[0].object : nullptr;
    if (m_settleTimer > 0.0f && first != nullptr && !first->IsSleeping()) return;
    // While the world steps on another thread the bodies keep their group;
    // the ragdoll stops updating all the same. SetCollisionGroup takes the
    // body out of the world and back in with its own gravity kept.
    if (PhysicsWorld::IsCallAllowed())
        for (int32_t i = 0; i < count; ++i)
            if (m_bodies[i].object != nullptr) m_bodies[i].object->SetCollisionGroup(kRagdollRestGroup);
    SetUpdating(false);
}

bool RagdollEntity::Save(xml::Node& node) {
    if (!AnimatedEntity::Save(node)) return false;
    bool written = true;
    const int32_t count = ModelBoneCount(*this);
    for (int32_t bone = 0; bone < count; ++bone) {
        xml::Node element = xml::Node::AppendChild(node, "Bone");
        if (element.IsEmpty()) {
            written = false;
            continue;
        }
        const Matrix4 world = GetBoneWorldTransform(bone);
        written = SetXmlAttribute(element, "idx", FormatTemp("%d", bone)) && written;
        written = SetXmlAttribute(element, "pos", Vec3ToString(world.GetTranslation())) && written;
        written = SetXmlAttribute(element, "rot", Vec4ToString(Quat::FromMatrix(world))) && written;
    }
    return written;
}

bool RagdollEntity::Load(const xml::Node& node) {
    if (!AnimatedEntity::Load(node)) return false;
    const RenderModel* model = GetModel();
    const char* modelName = model != nullptr ? model->name.c_str() : "";
    const int32_t count = ModelBoneCount(*this);
    for (pugi::xml_node child = node.child("Bone"); child; child = child.next_sibling("Bone")) {
        const xml::Node element(child);
        int32_t bone = -1;
        if (!ReadBoneIndex(GetXmlAttribute(element, "idx"), count, bone)) {
            KYV_LOG_ERROR("Can't setup ragdoll default bones in model '%s' - uncompatible model bones number",
                          modelName);
            continue;
        }
        Vec3 position;
        Quat rotation;
        if (!Vec3FromString(GetXmlAttribute(element, "pos"), position) || !IsFinite(position) ||
            !Vec4FromString(GetXmlAttribute(element, "rot"), rotation) || !IsFinite(rotation)) {
            KYV_LOG_ERROR("RagdollEntity::Load: bone %d of '%s' lacks a readable 'pos' or 'rot'", bone,
                          GetName());
            return false;
        }
        rotation.Normalize();
        Matrix4 world = rotation.ToMatrix();
        world.SetTranslation(position);
        SetBoneWorldTransform(bone, world);
    }
    ReportAllBonesMoved(*this);
    return true;
}

bool RagdollEntity::PostLoad() {
    if (!AnimatedEntity::PostLoad()) return false;
    if (m_modelInstance != nullptr) {
        // A posed body draws without the state the User0 pin selects.
        m_modelInstance->SetPin(rend::PIN_User0, 0);
        m_modelInstance->SetControllerValue(0, 0.0f);
    }
    return true;
}

// --- The bodies ---------------------------------------------------------------------

namespace {

// A description body bound to a bone, before its body is made.
struct BoundBody {
    const CollisionModelBody* body = nullptr;
    int32_t bone = -1;
};

} // namespace

bool RagdollEntity::InitPhysics() {
    if (m_physicsObject == nullptr) {
        float mass = 0.0f;
        if (m_def != nullptr && m_def->m_table.IsValid() && m_def->m_table.GetFloat("mass", mass))
            m_mass = mass;
    }
    if (m_bodyCount > 0) return true;
    // A removed ragdoll's bodies would outlive it in the world.
    if (IsRemoved()) return false;
    const RenderModel* model = GetModel();
    const CollisionModel* description = model != nullptr ? model->physics : nullptr;
    if (description == nullptr || description->GetBodies() == nullptr || m_skeletonModel == nullptr)
        return false;

    // The description's bodies by bone, parents before children (a parent
    // is an earlier bone than its children).
    BoundBody bound[kMaxBodies];
    int32_t count = 0;
    for (uint32_t i = 0; i < description->GetBodyCount(); ++i) {
        const CollisionModelBody& body = description->GetBodies()[i];
        const char* bodyName = body.name != nullptr ? body.name : "";
        const int32_t bone = SkeletonBone(*this, bodyName);
        const bool taken =
            std::any_of(bound, bound + count, [&](const BoundBody& b) { return b.bone == bone; });
        if (bone < 0 || taken || count >= kMaxBodies) {
            KYV_LOG_WARNING("RagdollEntity: body '%s' of '%s' left out (%s)", bodyName, model->name.c_str(),
                            bone < 0 ? "no bone of that name"
                            : taken  ? "its bone has a body"
                                     : "too many bodies");
            continue;
        }
        bound[count++] = {&body, bone};
    }
    std::sort(bound, bound + count, [](const BoundBody& a, const BoundBody& b) { return a.bone < b.bone; });

    PhysicsBodyParams params = m_def != nullptr ? m_def->m_bodyParams : PhysicsBodyParams{};
    const float total = m_mass > 0.0f ? m_mass : params.m_mass;
    params.m_mass = count > 0 ? total / float(count) : total;
    for (int32_t i = 0; i < count; ++i) {
        // The bone in the body's frame, from where both stand in the model.
        Matrix4 bind;
        std::memcpy(bind.m, m_skeletonModel->skeleton.Bone(uint32_t(bound[i].bone)).bind, sizeof bind.m);
        Body made;
        made.localOffset = bind * ModelTransformToMatrix(bound[i].body->transform).InverseRigid();
        const Matrix4 place = made.localOffset.InverseRigid() * GetBoneWorldTransform(bound[i].bone);
        made.object = PhysicsShared_CreateDynamicFromModelBody(&params, *bound[i].body, place);
        if (made.object == nullptr) continue;
        made.object->m_owner = this;
        m_bodies[m_bodyCount] = made;
        m_bodyBones[m_bodyCount] = bound[i].bone;
        ++m_bodyCount;
    }
    if (m_bodyCount == 0) return false;

    // Each body hangs from the body of its nearest ancestor bone, at its
    // own bone's origin.
    for (int32_t i = 1; i < m_bodyCount; ++i) {
        PhysicsObject* parent = nullptr;
        for (int32_t bone = GetBoneParent(m_bodyBones[i]); bone >= 0 && parent == nullptr;
             bone = GetBoneParent(bone))
            parent = GetPhysicsObjectOfBone(bone);
        if (parent == nullptr) continue;
        const Vec3 pivot = GetBoneWorldTransform(m_bodyBones[i]).GetTranslation();
        if (PhysicsJoint* joint = PhysicsShared_CreatePointToPointJoint(parent, m_bodies[i].object, pivot))
            m_joints[m_jointCount++] = joint;
    }
    m_physicsObject = m_bodies[0].object;
    m_settleTimer = kRagdollSettleSeconds;
    SetUpdating(true);
    return true;
}

void RagdollEntity::DeleteBodies() {
    // The joints first: a constraint must not outlive a body it holds.
    const int32_t joints = std::clamp(m_jointCount, 0, kMaxBodies);
    for (int32_t i = 0; i < joints; ++i) {
        PhysicsWorld::DeleteJoint(m_joints[i]);
        m_joints[i] = nullptr;
    }
    m_jointCount = 0;
    const int32_t count = std::clamp(m_bodyCount, 0, kMaxBodies);
    for (int32_t i = 0; i < count; ++i) {
        PhysicsObject* body = m_bodies[i].object;
        m_bodies[i] = Body{};
        if (body == nullptr) continue;
        PhysicsWorld::DeleteObject(body);
        // The world frees it at its next cleanup; until then it must not
        // name this entity, which may be gone by then.
        body->m_owner = nullptr;
    }
    m_bodyCount = 0;
}

void RagdollEntity::ReleasePhysics() {
    EndAllTouches();
    EndAllCollisions();
    m_physicsObject = nullptr;
    DeleteBodies();
}

int32_t RagdollEntity::GetPhysicsObjects(PhysicsObject** out, int32_t max) {
    if (out == nullptr || max < 1) return 0;
    const int32_t count = std::min(std::clamp(m_bodyCount, 0, kMaxBodies), max);
    for (int32_t i = 0; i < count; ++i) out[i] = m_bodies[i].object;
    return count;
}

int32_t RagdollEntity::GetBoneOfPhysicsObject(const PhysicsObject* body) const {
    const int32_t count = std::clamp(m_bodyCount, 0, kMaxBodies);
    for (int32_t i = 0; i < count; ++i)
        if (body != nullptr && m_bodies[i].object == body) return m_bodyBones[i];
    return -1;
}

PhysicsObject* RagdollEntity::GetPhysicsObjectOfBone(int32_t bone) const {
    const int32_t count = std::clamp(m_bodyCount, 0, kMaxBodies);
    for (int32_t i = 0; i < count; ++i)
        if (m_bodyBones[i] == bone) return m_bodies[i].object;
    return nullptr;
}

void RagdollEntity::OnPhysicsMoved(PhysicsObject* body) {
    const int32_t count = std::clamp(m_bodyCount, 0, kMaxBodies);
    bool listed = false;
    for (int32_t i = 0; i < count && !listed; ++i) listed = body != nullptr && m_bodies[i].object == body;
    if (!listed) return;
    // The pass below covers every body, so it runs once a step: the sync
    // reports each awake body, and the first awake one of the list leads.
    for (int32_t i = 0; i < count; ++i) {
        const PhysicsObject* object = m_bodies[i].object;
        if (object == nullptr || object->IsSleeping()) continue;
        if (object != body) return;
        break;
    }
    // Every body, parents first: placing a parent bone carries the bones
    // below it along, so a child placed before its parent would be moved
    // off its body again.
    for (int32_t i = 0; i < count; ++i) {
        if (m_bodies[i].object == nullptr) continue;
        const Matrix4 transform = m_bodies[i].object->m_renderTransform;
        if (IsValidMatrix(transform)) SetBoneTransform(m_bodyBones[i], m_bodies[i].localOffset * transform);
    }

    // The bounds hold every body; the world boxes are taken into the
    // entity's frame, which the local bounds are measured in.
    BoundingBox bounds;
    bool any = false;
    for (int32_t i = 0; i < count; ++i) {
        if (m_bodies[i].object == nullptr) continue;
        BoundingBox box;
        m_bodies[i].object->GetWorldAabb(box);
        if (!any) {
            bounds = box;
            any = true;
            continue;
        }
        bounds.min = {std::min(bounds.min.x, box.min.x), std::min(bounds.min.y, box.min.y),
                      std::min(bounds.min.z, box.min.z)};
        bounds.max = {std::max(bounds.max.x, box.max.x), std::max(bounds.max.y, box.max.y),
                      std::max(bounds.max.z, box.max.z)};
    }
    const BoundingBox local = TransformBoxBounds(GetWorldTransform().InverseRigid(), bounds);
    SetLocalBounds(local.min, local.max);
}

namespace {

// Where a body stands when its bone stands at boneWorld.
Matrix4 BodyPlace(const RagdollEntity::Body& body, const Matrix4& boneWorld) {
    return body.localOffset.InverseRigid() * boneWorld;
}

} // namespace

void RagdollEntity::SetPhysicsTransform(const Matrix4& matrix) {
    (void)matrix; // each body follows its own bone
    const int32_t count = std::clamp(m_bodyCount, 0, kMaxBodies);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t bone = m_bodyBones[i];
        if (m_bodies[i].object == nullptr || bone < 0 || bone >= m_boneCount) continue;
        m_bodies[i].object->Teleport(BodyPlace(m_bodies[i], GetBoneWorldTransform(bone)));
    }
}

void RagdollEntity::SetKinematicPhysicsTransform(const Matrix4& matrix) {
    (void)matrix;
    BoneBits all;
    MarkAllBones(*this, all);
    OnBonesMovedPhysics(all);
}

void RagdollEntity::OnBonesMovedPhysics(const BoneBits& bones) {
    const int32_t count = std::clamp(m_bodyCount, 0, kMaxBodies);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t bone = m_bodyBones[i];
        if (m_bodies[i].object == nullptr || bone >= m_boneCount || !IsBoneMarked(bones, bone)) continue;
        m_bodies[i].object->MoveKinematic(BodyPlace(m_bodies[i], GetBoneWorldTransform(bone)));
    }
}

bool RagdollEntity::SavePhysicsState(BinaryBuffer& image) {
    (void)image;
    return true;
}

bool RagdollEntity::RestorePhysicsState(BinaryBuffer& image) {
    (void)image;
    m_physicsObject = m_bodyCount > 0 ? m_bodies[0].object : nullptr;
    return true;
}

// --- Spawning from a character --------------------------------------------------------

RagdollEntity* SpawnRagdoll(BaseEntity* character, bool playSound, bool playEffect) {
    if (character == nullptr) return nullptr;
    if (playSound) character->PlaySoundFromDef("ragdoll_sound", kRagdollSoundKey, 0, kRagdollSoundVolume);
    if (playEffect) {
        const Matrix4 place = character->GetWorldTransform();
        character->SpawnEffectFromDef("ragdoll_fx", place, kRagdollEffectScale);
    }
    const char* text = character->m_def != nullptr ? character->m_def->GetText("ragdoll") : nullptr;
    if (text == nullptr) return nullptr;
    const PathString defName(text); // the definition's text, kept while the ragdoll spawns

    EntityContainer* container = GetEntityContainer();
    BaseEntity* spawned =
        container != nullptr ? container->SpawnEntityByDefName(nullptr, defName.c_str()) : nullptr;
    // The character's body, which the level's file does not hold.
    if (spawned != nullptr) spawned->m_flags = uint8_t(spawned->m_flags | kEntityRuntime);
    RagdollEntity* ragdoll = KyvCast<RagdollEntity>(spawned);
    if (ragdoll != nullptr && RagdollEntity::Init(ragdoll, character)) return ragdoll;
    KYV_LOG_ERROR("SpawnRagdoll: Init failed!");
    if (spawned != nullptr) spawned->Remove();
    return nullptr;
}

int32_t ChopIntoGibs(BaseEntity* character, BaseEntity** out, int32_t max) {
    if (character == nullptr) return 0;
    character->PlaySoundFromDef("chop_sound", kRagdollSoundKey, 0, kRagdollSoundVolume);
    const Matrix4 place = character->GetWorldTransform();
    character->SpawnEffectFromDef("chop_fx", place, kRagdollEffectScale);

    const EntityDef* def = character->m_def;
    ScriptDict gibs;
    if (def == nullptr || !def->m_table.IsValid() || !def->m_table.GetTable("chop_gibs", gibs)) return 0;
    EntityContainer* container = GetEntityContainer();
    if (container == nullptr) return 0;
    const char* characterDef = def->GetName();
    const Vec3 position = place.GetTranslation();
    const int32_t entries = std::min(gibs.GetSize(), kMaxChopGibs);
    int32_t made = 0;
    for (int32_t i = 0; i < entries; ++i) {
        if (out != nullptr && made >= max) break;
        ScriptDict entry;
        const char* text = nullptr;
        if (!gibs.GetTableAt(i, entry) || !entry.GetString("def", text) || StrIsEmpty(text)) {
            KYV_LOG_ERROR("HumanEntity::OnChop: empty def name for def '%s'", characterDef);
            continue;
        }
        // Copied before anything spawns: spawning may run scripts.
        const PathString gibDef(text);
        const char* fxText = nullptr;
        const PathString effectName(entry.GetString("fx", fxText) && fxText != nullptr ? fxText : "");
        const bool bindEffect = entry.GetBoolDef("bindfx", true);

        BaseEntity* gib = container->SpawnEntityByDefName(nullptr, gibDef.c_str());
        if (gib == nullptr) {
            KYV_LOG_ERROR("HumanEntity::OnChop: bad def name '%s' for def '%s'!", gibDef.c_str(),
                          characterDef);
            continue;
        }
        gib->m_flags = uint8_t(gib->m_flags | kEntityRuntime);
        PoseLikeCharacter(*gib, *character);
        if (!gib->InitPhysics()) {
            KYV_LOG_ERROR("SpawnChopRagdoll: can't create physics!");
            gib->Remove();
            continue;
        }
        if (out != nullptr) out[made] = gib;
        ++made;
        if (g_clDebugGibs.GetInt() != 0) {
            PhysicsObject* bodies[RagdollEntity::kMaxBodies] = {};
            const int32_t count = std::clamp(gib->GetPhysicsObjects(bodies, RagdollEntity::kMaxBodies), 0,
                                             RagdollEntity::kMaxBodies);
            for (int32_t b = 0; b < count; ++b)
                if (bodies[b] != nullptr) bodies[b]->SetKinematic(true);
        }
        if (!effectName.IsEmpty()) {
            EffectEntity* effect = SpawnChopEffect(effectName.c_str(), position);
            if (effect != nullptr && bindEffect) gib->AddChild(effect);
        }
    }
    return made;
}

} // namespace kyv::ai
