// Entity properties: named values set from text and read as a Variant. The
// base properties come first, by name; any other key is looked up among the
// keyed members of the entity's data description.
#include "world/entity/BaseEntity.h"

#include "core/Log.h"
#include "core/StringUtils.h"
#include "core/TextConversions.h"
#include "render/ModelInstance.h"
#include "render/RenderModel.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/Variant.h"

namespace kyv::ai {

namespace {


// Bounds the walk up the parents: no hierarchy holds more entities than a
// list, so a longer walk can only be a cycle in damaged links.
constexpr int32_t kMaxParentWalk = EntityList::kCapacity;

// The first keyed entry of the chain under this key (case-sensitive), or null.
const DataDescEntry* FindKeyedEntry(const DataDescHeader* desc, const char* key) {
    for (const DataDescHeaderT<BaseEntity>* d = desc; d != nullptr; d = d->base)
        for (int32_t i = 0; i < d->count; ++i) {
            const DataDescEntry& e = d->entries[i];
            if ((e.flags & kDescKeyed) != 0 && e.key != nullptr && StrCmp(e.key, key) == 0) return &e;
        }
    return nullptr;
}

// Sets a keyed member from text; false, the member unchanged, when the text
// cannot be read as the member's kind or the kind has no text form.
bool SetKeyedMember(BaseEntity& entity, const DataDescEntry& e, const char* text) {
    switch (e.type) {
    case DataDescType::Int: entity.*e.member.i32 = StrToInt(text); return true;
    case DataDescType::Color: return ParseColor(text, entity.*e.member.u32);
    case DataDescType::Float: entity.*e.member.f32 = StrToFloat(text); return true;
    case DataDescType::Bool: entity.*e.member.b = StrIsTrue(text); return true;
    case DataDescType::String: entity.*e.member.text = text; return true;
    case DataDescType::Name: (entity.*e.member.name).Assign(text); return true;
    case DataDescType::Vector:
    case DataDescType::Direction: {
        // Parsed aside: a text with fewer numbers must not leave the
        // member half written.
        Vec3 value;
        if (!Vec3FromString(text, value)) return false;
        if (e.type == DataDescType::Direction) value.Normalize();
        entity.*e.member.vec = value;
        return true;
    }
    case DataDescType::Quaternion: {
        Quat value;
        if (!Vec4FromString(text, value)) return false;
        entity.*e.member.quat = value;
        return true;
    }
    default: return false;
    }
}

bool GetKeyedMember(BaseEntity& entity, const DataDescEntry& e, Variant& out) {
    switch (e.type) {
    case DataDescType::Int: out.SetInt(entity.*e.member.i32); return true;
    case DataDescType::Color: out.SetUInt(entity.*e.member.u32); return true;
    case DataDescType::Float: out.SetFloat(entity.*e.member.f32); return true;
    case DataDescType::Bool: out.SetBool(entity.*e.member.b); return true;
    case DataDescType::String: out.SetString((entity.*e.member.text).c_str()); return true;
    case DataDescType::Name: out.SetString((entity.*e.member.name).c_str()); return true;
    case DataDescType::Vector: out.SetVec3(entity.*e.member.vec); return true;
    case DataDescType::Quaternion: out.SetQuat(entity.*e.member.quat); return true;
    case DataDescType::Direction: out.SetVec3((entity.*e.member.vec).GetNormalized()); return true;
    default: return false;
    }
}

// True when candidate is entity or lies below it.
bool IsSelfOrDescendant(const BaseEntity* candidate, const BaseEntity* entity) {
    const BaseEntity* p = candidate;
    for (int32_t walked = 0; p != nullptr && walked < kMaxParentWalk; ++walked, p = p->GetParent())
        if (p == entity) return true;
    return false;
}

} // namespace

bool BaseEntity::BindTo(const char* bindText) {
    BaseEntity* parent = nullptr;
    int32_t bone = -1;
    // Binding under itself would close a loop in the children lists.
    if (!ParseBindString(bindText, parent, bone) || IsSelfOrDescendant(parent, this)) {
        KYV_LOG_ERROR("Failed to bind '%s' using '%s' bind string", GetName(), bindText != nullptr ? bindText : "");
        return false;
    }
    // The child leaves its current parent as it joins the new one.
    BindChildToBone(bone, this, parent);
    return true;
}

bool BaseEntity::SetProperty(const char* key, const char* text) {
    if (key == nullptr) return false;
    if (text == nullptr) text = "";

    if (StrCmp(key, "name") == 0) {
        if (text[0] == '\0') return false;
        EntityContainer* container = GetEntityContainer();
        if (container == nullptr || m_id.IsNone() || container->GetEntity(m_id) != this) {
            m_name = text;
            return true;
        }
        // Two entities of one name would make the level's file unreadable:
        // its reader stops at the second.
        const EntityId holder = container->FindIdByName(FixedString<59>(text).c_str());
        if (!holder.IsNone() && holder != m_id) return false;
        container->SetEntityName(m_id, text);
        return true;
    }
    if (StrCmp(key, "model") == 0) {
        if (text[0] == '\0') return false;
        if (StrCmp(text, "NULL") == 0) {
            SetRenderModel(nullptr);
            return true;
        }
        // Copied: the name may live in the model that is about to go.
        const char* skin = GetSkinName();
        const FixedString<59> skinName(skin);
        if (!SetModel(text)) return false;
        if (skin != nullptr && !skinName.IsEmpty() && FindSkin(skinName.c_str()) >= 0) SetSkin(skinName.c_str());
        return true;
    }
    if (StrCmp(key, "skin") == 0) {
        if (text[0] == '\0') return false;
        const int32_t skin = FindSkin(text);
        if (skin < 0) return false; // the skin stays as it was
        SetSkinIndex(skin);
        return true;
    }
    if (StrCmp(key, "pos") == 0) {
        Vec3 position;
        if (!Vec3FromString(text, position)) return false;
        SetPos(position);
        return true;
    }
    if (StrCmp(key, "rot") == 0) {
        Quat rotation;
        if (!Vec4FromString(text, rotation)) return false;
        SetRot(rotation);
        return true;
    }
    if (StrCmp(key, "relationshipGroup") == 0) return SetRelationshipGroup(StrToInt(text));
    if (StrCmp(key, "collision") == 0) {
        if (StrIsTrue(text)) m_physicsFlags &= ~kEntityCollisionOff;
        else m_physicsFlags |= kEntityCollisionOff;
        return true;
    }
    if (StrCmp(key, "obstacle") == 0) {
        m_isObstacle = StrIsTrue(text) ? 1 : 0;
        return true;
    }
    if (StrCmp(key, "shadowCaster") == 0) {
        SetShadowCaster(StrIsTrue(text));
        return true;
    }
    if (StrCmp(key, "maxViewDist") == 0) {
        // The scene item takes it with the next UpdateRenderObject.
        m_maxViewDist = StrToFloat(text);
        return true;
    }
    if (StrCmp(key, "bindTo") == 0) {
        if (text[0] != '\0') return BindTo(text);
        if (BaseEntity* parent = GetParent()) parent->RemoveChild(this);
        return true;
    }
    const DataDescEntry* entry = FindKeyedEntry(GetDataDesc(), key);
    return entry != nullptr && SetKeyedMember(*this, *entry, text);
}

bool BaseEntity::GetProperty(const char* key, Variant& out) {
    if (key == nullptr) return false;
    if (StrCmp(key, "name") == 0) {
        out.SetString(m_name.c_str());
        return true;
    }
    if (StrCmp(key, "model") == 0) {
        const RenderModel* model = m_modelInstance != nullptr ? GetModel() : nullptr;
        out.SetString(model != nullptr ? model->name.c_str() : "NULL");
        return true;
    }
    if (StrCmp(key, "skin") == 0) {
        if (m_modelInstance == nullptr) out.SetNone();
        else out.SetString(GetSkinName());
        return true;
    }
    if (StrCmp(key, "pos") == 0) {
        out.SetVec3(GetWorldPosition());
        return true;
    }
    if (StrCmp(key, "rot") == 0) {
        out.SetQuat(GetWorldRotation());
        return true;
    }
    if (StrCmp(key, "relationshipGroup") == 0) {
        out.SetInt(m_relationshipGroup);
        return true;
    }
    if (StrCmp(key, "collision") == 0) {
        out.SetBool((m_physicsFlags & kEntityCollisionOff) == 0);
        return true;
    }
    if (StrCmp(key, "obstacle") == 0) {
        out.SetBool(m_isObstacle != 0);
        return true;
    }
    if (StrCmp(key, "shadowCaster") == 0) {
        out.SetBool((m_flags2 & kEntityShadowCaster) != 0);
        return true;
    }
    if (StrCmp(key, "maxViewDist") == 0) {
        out.SetFloat(m_maxViewDist);
        return true;
    }
    if (StrCmp(key, "bindTo") == 0) {
        const char* bind = GetBindString(this);
        out.SetString(bind != nullptr ? bind : "");
        return true;
    }
    const DataDescEntry* entry = FindKeyedEntry(GetDataDesc(), key);
    return entry != nullptr && GetKeyedMember(*this, *entry, out);
}

} // namespace kyv::ai
