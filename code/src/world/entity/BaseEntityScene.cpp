// The entity's attributes of a level's scene XML element and its state in the
// save image.
#include "world/entity/BaseEntity.h"

#include <cmath>

#include "core/BinaryBuffer.h"
#include "core/Log.h"
#include "core/StringUtils.h"
#include "core/TextConversions.h"
#include "core/Xml.h"
#include "render/ModelInstance.h"
#include "render/RenderModel.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/XmlAttributes.h"

namespace kyv::ai {

namespace {

// A rotation component closer than this to the identity's is not written.
constexpr float kIdentityTolerance = 0.0005f;

bool SameModelName(const char* a, const char* b) {
    return PathString(a).GetNormalizedPath() == PathString(b).GetNormalizedPath();
}

bool IsIdentity(const Quat& q) {
    return std::fabs(q.x) <= kIdentityTolerance && std::fabs(q.y) <= kIdentityTolerance &&
           std::fabs(q.z) <= kIdentityTolerance && std::fabs(q.w - 1.0f) <= kIdentityTolerance;
}

// The reads of one state record, in order. The first read that the image
// does not hold whole ends the record: it and every later read answer false
// and leave their destination as it was, and the read position stays at the
// start of the field that did not fit.
class StateReader {
public:
    explicit StateReader(BinaryBuffer& image) : m_image(image) {}

    bool IsWhole() const { return m_whole; }

    template <class T>
    bool Value(T& out) {
        T value;
        if (!m_whole || !m_image.ReadValue(value)) return m_whole = false;
        out = value;
        return true;
    }
    bool Floats(float* out, uint32_t count) {
        float values[12];
        if (!m_whole || count > 12 || !m_image.Read(values, count * uint32_t(sizeof(float)))) return m_whole = false;
        for (uint32_t i = 0; i < count; ++i) out[i] = values[i];
        return true;
    }
    // Four rows of three floats; the fourth column is (0, 0, 0, 1).
    bool Matrix(Matrix4& out) {
        float values[12];
        if (!m_whole || !m_image.Read(values, sizeof(values))) return m_whole = false;
        out = Matrix4::Identity();
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c) out.m[r][c] = values[r * 3 + c];
        return true;
    }
    // An int32 length and the characters. A length below 0 or past the
    // bytes left ends the record; characters past the capacity are cut and
    // skipped.
    template <uint32_t N>
    bool Text(FixedString<N>& out) {
        if (!m_whole) return false;
        const uint32_t start = m_image.GetReadPos();
        int32_t length = 0;
        if (!m_image.ReadValue(length) || length < 0 || uint32_t(length) > m_image.GetRemaining()) {
            m_image.SetReadPos(start);
            return m_whole = false;
        }
        char chars[N];
        const uint32_t kept = uint32_t(length) < N ? uint32_t(length) : N;
        m_image.Read(chars, kept); // within the bytes left, checked above
        m_image.SetReadPos(m_image.GetReadPos() + (uint32_t(length) - kept));
        out.Assign(chars, chars + kept);
        return true;
    }
    bool Skip(uint32_t bytes) {
        if (!m_whole || m_image.GetRemaining() < bytes) return m_whole = false;
        return m_image.SetReadPos(m_image.GetReadPos() + bytes);
    }

private:
    BinaryBuffer& m_image;
    bool m_whole = true;
};

// The attributes of an entity element that the entity reads, taken in one
// walk over the element (a level holds thousands of elements, and looking
// each name up scans the attributes again). Null for an absent attribute;
// the first of a repeated name counts, as a lookup by name finds it.
struct SceneAttributes {
    const char* relationship = nullptr;
    const char* gameplaysMask = nullptr;
    const char* model = nullptr;
    const char* skin = nullptr;
    const char* pos = nullptr;
    const char* rot = nullptr;
    const char* bindTo = nullptr;
    const char* shadowCaster = nullptr;
    const char* maxViewDist = nullptr;
    const char* collision = nullptr;
    const char* obstacle = nullptr;

    void Read(const xml::Node& node) {
        struct Slot {
            const char* name;
            const char* SceneAttributes::*value;
        };
        static constexpr Slot kSlots[] = {
            {"Relationship", &SceneAttributes::relationship},
            {"GameplaysMask", &SceneAttributes::gameplaysMask},
            {"Model", &SceneAttributes::model},
            {"Skin", &SceneAttributes::skin},
            {"Pos", &SceneAttributes::pos},
            {"Rot", &SceneAttributes::rot},
            {"bindTo", &SceneAttributes::bindTo},
            {"shadowCaster", &SceneAttributes::shadowCaster},
            {"maxViewDist", &SceneAttributes::maxViewDist},
            {"collision", &SceneAttributes::collision},
            {"obstacle", &SceneAttributes::obstacle},
        };
        for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
            const char* name = a.name();
            for (const Slot& slot : kSlots) {
                if (slot.name[0] != name[0] || StrCmp(slot.name, name) != 0) continue;
                if (this->*slot.value == nullptr) this->*slot.value = a.value();
                break;
            }
        }
    }
};

} // namespace

// --- Helpers shared by the XML and the save image ------------------------------

namespace {

// The skin index of the entity's model instance (0 before one is chosen).
int32_t CurrentSkinIndex(const ModelInstance* instance) {
    return instance != nullptr && instance->GetSelectedSkin() > 0 ? instance->GetSelectedSkin() : 0;
}

} // namespace

// --- Scene XML --------------------------------------------------------------------

bool BaseEntity::Save(xml::Node& node) {
    if (node.IsEmpty()) return false;
    if (m_name.IsEmpty()) {
        KYV_LOG_ERROR("BaseEntity::Save: Failed to save entity (id: %d): empty name", m_id.value);
        return false;
    }
    const EntityDef* def = m_def;
    bool written = SetXmlAttribute(node, "Name", m_name.c_str());
    written = SetXmlAttribute(node, "Def", def != nullptr ? def->GetName() : "***No EntityDef***") && written;
    if (m_gameplaysMask != 0xFFFFFFFFu)
        written = SetXmlAttribute(node, "GameplaysMask", FormatTemp("%u", m_gameplaysMask)) && written;
    if (m_relationshipGroup != 0)
        written = SetXmlAttribute(node, "Relationship", FormatTemp("%d", m_relationshipGroup)) && written;
    written = SetXmlAttribute(node, "Pos", Vec3ToString(GetWorldPosition())) && written;
    const Quat rotation = GetWorldRotation();
    if (!IsIdentity(rotation)) written = SetXmlAttribute(node, "Rot", Vec4ToString(rotation)) && written;

    const RenderModel* model = m_modelInstance != nullptr ? GetModel() : nullptr;
    if (model != nullptr && !SameModelName(model->name.c_str(), def != nullptr ? def->m_model.c_str() : ""))
        written = SetXmlAttribute(node, "Model", model->name.c_str()) && written;
    // The skin is written whenever loading without it would give another
    // one (skin 0, or the definition's skin on the definition's model).
    const bool randomSkin = def != nullptr && def->m_randomSkin;
    if (model != nullptr && !randomSkin && CurrentSkinIndex(m_modelInstance) != GetDefSkinIndex()) {
        const char* skin = GetSkinName();
        if (skin != nullptr && skin[0] != '\0') written = SetXmlAttribute(node, "Skin", skin) && written;
    }
    const bool shadowCaster = (m_flags2 & kEntityShadowCaster) != 0;
    if (shadowCaster != (def != nullptr ? def->m_shadowCaster : true))
        written = SetXmlAttribute(node, "shadowCaster", shadowCaster ? "1" : "0") && written;
    if (m_maxViewDist != (def != nullptr ? def->m_maxViewDist : 0.0f))
        written = SetXmlAttribute(node, "maxViewDist", FormatTemp("%.3f", double(m_maxViewDist))) && written;
    if ((m_flags2 & kEntityPoseOnly) == 0 && (m_physicsFlags & kEntityCollisionOff) != 0)
        written = SetXmlAttribute(node, "collision", "0") && written;
    if (m_isObstacle == 0) written = SetXmlAttribute(node, "obstacle", "0") && written;
    if (GetParent() != nullptr) {
        const char* bind = GetBindString(this);
        if (bind != nullptr) written = SetXmlAttribute(node, "bindTo", bind) && written;
    }
    return SaveProperties(node) && written;
}

bool BaseEntity::Load(const xml::Node& node) {
    if (node.IsEmpty()) return false;
    SceneAttributes a;
    a.Read(node);
    SetRelationshipGroup(StrToInt(a.relationship));
    uint32_t mask = 0xFFFFFFFFu;
    XmlUIntFromText(a.gameplaysMask, mask);
    m_gameplaysMask = mask;

    if (!StrIsEmpty(a.model)) SetModel(a.model);
    if ((m_flags2 & kEntityKeepsSkin) == 0 && m_modelInstance != nullptr) {
        const bool randomSkin = m_def != nullptr && m_def->m_randomSkin;
        if (!StrIsEmpty(a.skin)) SetSkin(a.skin);
        else SetSkinIndex(randomSkin ? 0 : GetDefSkinIndex());
    }

    if (StrIsEmpty(a.pos)) {
        KYV_LOG_ERROR("BaseEntity::Load: Empty 'Pos' attribute for entity '%s'", GetName());
        return false;
    }
    Vec3 position;
    if (!Vec3FromString(a.pos, position) || !IsFinite(position)) {
        KYV_LOG_ERROR("BaseEntity::Load: Bad 'Pos' attribute '%s' for entity '%s'", a.pos, GetName());
        return false;
    }
    Quat rotation = Quat::Identity();
    if (!StrIsEmpty(a.rot) && (!Vec4FromString(a.rot, rotation) || !IsFinite(rotation))) rotation = Quat::Identity();
    rotation.Normalize();
    SetPosRot(rotation, position);

    if (!StrIsEmpty(a.bindTo)) m_bindString = a.bindTo;
    bool flag = false;
    if (XmlBoolFromText(a.shadowCaster, flag)) SetShadowCaster(flag);
    if (a.maxViewDist != nullptr) {
        const float distance = StrToFloat(a.maxViewDist);
        if (std::isfinite(distance)) SetMaxViewDist(distance);
    }
    if ((m_flags2 & kEntityPoseOnly) == 0) {
        bool collision = true;
        XmlBoolFromText(a.collision, collision);
        if (collision) m_physicsFlags &= ~kEntityCollisionOff;
        else m_physicsFlags |= kEntityCollisionOff;
    }
    if (XmlBoolFromText(a.obstacle, flag)) m_isObstacle = flag ? 1 : 0;
    return LoadProperties(node);
}

bool BaseEntity::PostLoad() {
    if (!m_bindString.IsEmpty() && !BindTo(m_bindString.c_str())) return false;
    // An entity the level marks as no obstacle gives up the record its
    // spawn may have registered.
    if (m_isObstacle == 0) ReleaseObstacle();
    return true;
}

// --- Save image ---------------------------------------------------------------------

bool BaseEntity::SaveState(BinaryBuffer& image) {
    const RenderModel* model = m_modelInstance != nullptr ? GetModel() : nullptr;
    bool written = image.WriteByte(model != nullptr ? 1 : 0);
    if (model != nullptr) {
        const bool modelDiffers = m_def == nullptr || !SameModelName(model->name.c_str(), m_def->m_model.c_str());
        // Without a name the skin comes back as GetDefSkinIndex gives it.
        const bool skinDiffers = CurrentSkinIndex(m_modelInstance) != GetDefSkinIndex();
        written = image.WriteByte(modelDiffers ? 1 : 0) && image.WriteByte(skinDiffers ? 1 : 0) && written;
        if (modelDiffers) written = image.WriteString(model->name.c_str()) && written;
        if (skinDiffers) written = image.WriteString(GetSkinName()) && written;
        m_modelInstance->Save(image);
    }
    written = image.WriteValue(m_thinkDelay) && image.WriteValue(m_lastUpdateFrame) && image.WriteByte(m_flags) &&
              image.WriteByte(m_flags2) && written;
    written = image.WriteMatrix43(GetBoneWorldTransform(0)) && written;
    for (int32_t bone = 1; bone < m_boneCount; ++bone)
        written = image.WriteMatrix43(GetBoneLocalTransform(bone)) && written;
    const float bounds[6] = {m_localBoundsMin.x, m_localBoundsMin.y, m_localBoundsMin.z,
                             m_localBoundsMax.x, m_localBoundsMax.y, m_localBoundsMax.z};
    written = image.Write(bounds, sizeof(bounds)) && written;
    const int32_t parent = GetParent() != nullptr ? m_parent.value : -1;
    written = image.WriteValue(parent) && image.WriteValue(m_parentBone) && image.WriteValue(m_color) &&
              image.WriteValue(m_maxViewDist) && image.WriteValue(m_health) && image.WriteValue(m_maxHealth) &&
              image.WriteValue(m_relationshipGroup) && image.WriteValue(m_physicsKind) &&
              image.WriteValue(m_physicsFlags) && image.WriteValue(m_lastCollisionSoundTime) && written;
    written = SavePropertiesState(image) && written;
    return SavePhysicsState(image) && written;
}

bool BaseEntity::RestoreState(BinaryBuffer& image) {
    StateReader in(image);

    uint8_t hasModel = 0;
    if (!in.Value(hasModel)) return false;
    if (hasModel != 0) {
        if (!RestoreModelState(image)) return false;
    } else if (m_modelInstance != nullptr) {
        SetRenderModel(nullptr);
    }

    in.Value(m_thinkDelay);
    in.Value(m_lastUpdateFrame);
    uint8_t flags = 0;
    // The removed mark stays the entity's own: the container alone removes.
    if (in.Value(flags)) m_flags = uint8_t((flags & ~kEntityRemoved) | (m_flags & kEntityRemoved));
    if (in.Value(m_flags2)) JoinUpdatingList(IsUpdating());

    bool bonesSet = false;
    Matrix4 matrix;
    if (in.Matrix(matrix)) {
        SetBoneWorldTransform(0, matrix);
        bonesSet = true;
    }
    for (int32_t bone = 1; bone < m_boneCount && in.Matrix(matrix); ++bone) SetBoneLocalTransform(bone, matrix);
    if (bonesSet) {
        BoneBits all = {};
        for (int32_t bone = 0; bone < m_boneCount && bone < 256; ++bone) all[bone >> 5] |= 1u << (bone & 31);
        OnBonesMoved(all);
        UpdateRenderObject();
    }

    float bounds[6];
    if (in.Floats(bounds, 6)) SetLocalBounds({bounds[0], bounds[1], bounds[2]}, {bounds[3], bounds[4], bounds[5]});
    int32_t parent = -1;
    if (in.Value(parent)) {
        // The entity leaves the children list it is in now (a child its
        // definition made is bound already): RestoreParentBinding puts it in
        // the restored parent's list, and no other list may keep it.
        if (BaseEntity* old = GetParent()) old->RemoveChild(this);
        // A stale id, or one naming the entity itself, leaves it unbound.
        const BaseEntity* entity = EntityId::Get(EntityId(parent));
        m_parent = entity != nullptr && entity != this ? EntityId(parent) : kNoEntity;
    }
    in.Value(m_parentBone);
    in.Value(m_color);
    float viewDist = 0.0f;
    if (in.Value(viewDist)) SetMaxViewDist(viewDist);
    in.Value(m_health);
    in.Value(m_maxHealth);
    int32_t group = 0;
    // The relationship table has 32 groups; another number keeps the old one.
    if (in.Value(group) && uint32_t(group) <= uint32_t(kMaxRelationshipGroup)) m_relationshipGroup = group;
    in.Value(m_physicsKind);
    in.Value(m_physicsFlags);
    in.Value(m_lastCollisionSoundTime);
    if (!in.IsWhole()) return false;
    return RestorePropertiesState(image) && RestorePhysicsState(image);
}

bool BaseEntity::RestoreModelState(BinaryBuffer& image) {
    StateReader in(image);
    uint8_t modelDiffers = 0, skinDiffers = 0;
    PathString modelName;
    FixedString<59> skinName;
    // The names are read whole before anything changes.
    if (!in.Value(modelDiffers) || !in.Value(skinDiffers)) return false;
    if (modelDiffers != 0 && !in.Text(modelName)) return false;
    if (skinDiffers != 0 && !in.Text(skinName)) return false;
    if (modelDiffers == 0 && m_def != nullptr) modelName = m_def->m_model;

    const RenderModel* current = m_modelInstance != nullptr ? GetModel() : nullptr;
    if (!modelName.IsEmpty() && (current == nullptr || !SameModelName(current->name.c_str(), modelName.c_str())))
        SetModel(modelName.c_str());
    if (m_modelInstance == nullptr) return in.Skip(ModelInstance::kSaveSize); // the model is gone
    if (skinDiffers != 0) SetSkin(skinName.c_str());
    else SetSkinIndex(GetDefSkinIndex());
    const bool whole = image.GetRemaining() >= ModelInstance::kSaveSize;
    m_modelInstance->Load(image); // reads the fields the image holds
    return whole;
}

int32_t BaseEntity::GetDefSkinIndex() const {
    if (m_def == nullptr || m_def->m_skin.IsEmpty() || m_modelInstance == nullptr) return 0;
    const RenderModel* model = GetModel();
    if (model == nullptr || !SameModelName(model->name.c_str(), m_def->m_model.c_str())) return 0;
    const int32_t skin = FindSkin(m_def->m_skin.c_str());
    return skin > 0 ? skin : 0;
}

} // namespace kyv::ai
