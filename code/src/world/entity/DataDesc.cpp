// The walk over data description tables, BaseEntity's and DamageInfo's own
// tables, and the base entity's operations that go through the walk: input
// dispatch, scene XML properties and the members of the save image.
#include "world/entity/DataDesc.h"

#include <cassert>
#include <cmath>
#include <cstring>

#include "core/BinaryBuffer.h"
#include "core/Log.h"
#include "core/StringUtils.h"
#include "core/TextConversions.h"
#include "core/Xml.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "render/Material.h"
#include "render/ModelInstance.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/XmlAttributes.h"

namespace kyv::ai {

// ---------------------------------------------------------------------------
// The tables

namespace {

using BaseDesc = DataDescFor<BaseEntity>;

// The row order is the save format: the image holds no member names or tags, so saving and
// restoring must visit the same entries in the same order. Moving, adding or dropping a saved row
// changes how existing images are read. Input rows carry no data and may move freely.
constexpr DataDescEntry kBaseEntityEntries[] = {
    BaseDesc::Field(&BaseEntity::m_color, "m_color", kDescSaved | kDescKeyed, "color"),
    BaseDesc::Field(&BaseEntity::m_pfnThink, "m_pfnThink", kDescSaved),
    BaseDesc::Input<&BaseEntity::ActionRemove>("ActionRemove", "Remove"),
    BaseDesc::Input<&BaseEntity::ActionEnableDrawing>("ActionEnableDrawing", "EnableDrawing"),
    BaseDesc::Input<&BaseEntity::ActionDisableDrawing>("ActionDisableDrawing", "DisableDrawing"),
    BaseDesc::Input<&BaseEntity::ActionSetKinematic>("ActionSetKinematic", "SetKinematic"),
    BaseDesc::Input<&BaseEntity::ActionSetDynamic>("ActionSetDynamic", "SetDynamic"),
    BaseDesc::Input<&BaseEntity::ActionEnableCollision>("ActionEnableCollision", "EnableCollision"),
    BaseDesc::Input<&BaseEntity::ActionDisableCollision>("ActionDisableCollision", "DisableCollision"),
    BaseDesc::Input<&BaseEntity::ActionPutToSleep>("ActionPutToSleep", "PutToSleep"),
    BaseDesc::Input<&BaseEntity::ActionWakeUp>("ActionWakeUp", "WakeUp"),
    BaseDesc::Input<&BaseEntity::ActionSetRenderPin0>("ActionSetRenderPin0", "SetRenderPin0"),
    BaseDesc::Input<&BaseEntity::ActionClearTargetEvents>("ActionClearTargetEvents", "ClearTargetEvents"),
};

// A walk over this table stores just the inflictor's id, 4 bytes. The full 44-byte record goes
// through DamageInfo::SaveState and RestoreState, which do not use the table.
constexpr DataDescEntryT<DamageInfo> kDamageInfoEntries[] = {
    DataDescFor<DamageInfo, DamageInfo>::Field(&DamageInfo::m_inflictor, "m_inflictor", kDescSaved),
};

} // namespace

// constinit makes the compiler build the headers, so code that runs during static initialization
// can already walk them. The null base ends the chain.
constinit const DataDescHeader g_baseEntityDataDesc = MakeDataDesc(kBaseEntityEntries, "BaseEntity", nullptr);
constinit const DataDescHeaderT<DamageInfo> g_damageInfoDataDesc =
    MakeDataDescT<DamageInfo>(kDamageInfoEntries, "DamageInfo", nullptr);

// ---------------------------------------------------------------------------
// The walk

namespace {

// Visits the entries of desc's chain, most derived class first, until visit
// answers false; answers whether the walk ran to the end.
template <class Root, class Visit>
bool WalkDataDesc(const DataDescHeaderT<Root>* desc, Visit&& visit) {
    // A false from visit leaves both loops, so the base tables are not reached either. Searches
    // rely on this: an entry of a derived class hides a base entry with the same name or key.
    for (; desc != nullptr; desc = desc->base)
        for (int32_t i = 0; i < desc->count; ++i)
            if (!visit(desc->entries[i])) return false;
    return true;
}

// Finds the name under which a think function is listed, by comparing member function pointers.
// Null comes back both for a null function and for one that no table in the chain lists;
// SaveMember writes either as "no think function".
template <class Root>
const char* ThinkNameIn(const DataDescHeaderT<Root>* desc, typename DataDescEntryT<Root>::ThinkFn function) {
    if (function == nullptr) return nullptr;
    const char* found = nullptr;
    WalkDataDesc(desc, [&](const DataDescEntryT<Root>& e) {
        if ((e.flags & kDescThink) == 0 || e.think != function) return true;
        found = e.memberName;
        return false;
    });
    return found;
}

// The reverse of ThinkNameIn: the first think entry with exactly this name, upper and lower case
// distinct, or null when there is none.
template <class Root>
typename DataDescEntryT<Root>::ThinkFn ThinkByNameIn(const DataDescHeaderT<Root>* desc, const char* name) {
    typename DataDescEntryT<Root>::ThinkFn found = nullptr;
    WalkDataDesc(desc, [&](const DataDescEntryT<Root>& e) {
        if ((e.flags & kDescThink) == 0) return true;
        // strcmp must not receive a null pointer, so when either name is null the pointers
        // themselves are compared, and they match only if both are null.
        const bool same = e.memberName == nullptr || name == nullptr ? e.memberName == name
                                                                     : std::strcmp(e.memberName, name) == 0;
        if (!same) return true;
        found = e.think;
        return false;
    });
    return found;
}

bool WriteFloats(BinaryBuffer& image, const float* values, uint32_t count) {
    return image.Write(values, count * uint32_t(sizeof(float)));
}

// A text's int32 length: false when it is not all there, is negative or
// passes the bytes left.
bool ReadTextLength(BinaryBuffer& image, uint32_t& length) {
    int32_t value = 0;
    if (!image.ReadValue(value)) return false;
    // The length comes from the image, so it is checked before anything is sized by it. With 10
    // bytes left, 10 passes and 11 fails, which keeps ReadText from allocating for a length the
    // image cannot fill.
    if (value < 0 || uint32_t(value) > image.GetRemaining()) return false;
    length = uint32_t(value);
    return true;
}

// The text is built in a local string and moved out at the end, so a failed read leaves out as it
// was.
bool ReadText(BinaryBuffer& image, std::string& out) {
    uint32_t length = 0;
    if (!ReadTextLength(image, length)) return false;
    std::string text(length, '\0');
    if (length > 0 && !image.Read(text.data(), length)) return false;
    out = std::move(text);
    return true;
}

} // namespace

// Reads a length and characters like ReadText, but into fixed storage. A name longer than the
// capacity is cut and not refused: if it is five characters too long, the first kCapacity are kept
// and the read position moves on by five more.
bool ReadSavedName(BinaryBuffer& image, FixedString<59>& out) {
    uint32_t length = 0;
    if (!ReadTextLength(image, length)) return false;
    char chars[FixedString<59>::kCapacity];
    const uint32_t kept = length < FixedString<59>::kCapacity ? length : FixedString<59>::kCapacity;
    if (kept > 0 && !image.Read(chars, kept)) return false;
    // The characters past the capacity are skipped: the next field follows them.
    if (!image.SetReadPos(image.GetReadPos() + (length - kept))) return false;
    out.Assign(chars, chars + kept);
    return true;
}

namespace {

// Writes one member without a tag or type, so each case must produce exactly the bytes that the
// same case of RestoreMember consumes. A change to one needs the matching change in the other.
template <class Root>
bool SaveMember(const DataDescHeaderT<Root>& desc, const DataDescEntryT<Root>& e, Root& object,
                BinaryBuffer& image) {
    // Tested before the type, because an output's data is its action list, which writes itself.
    if (e.flags & kDescOutput) return (object.*e.member.actions).SaveState(image);
    // Entries that are neither saved nor keyed, such as the inputs, add no bytes. RestoreMember
    // has the same test, which keeps both sides in step.
    if ((e.flags & (kDescSaved | kDescKeyed)) == 0) return true;
    switch (e.type) {
    case DataDescType::Int: return image.WriteValue(object.*e.member.i32);
    case DataDescType::Color: return image.WriteValue(object.*e.member.u32);
    case DataDescType::Float: return image.WriteValue(object.*e.member.f32);
    case DataDescType::Bool: return image.WriteByte(object.*e.member.b ? 1 : 0);
    case DataDescType::String: {
        const std::string& text = object.*e.member.text;
        // ReadTextLength reads the length back as an int32, so a longer text could not be
        // restored.
        if (text.size() > size_t(INT32_MAX)) return false;
        return image.WriteStdString(text);
    }
    case DataDescType::Name: return image.WriteString((object.*e.member.name).c_str());
    case DataDescType::Entity: {
        const BaseEntity* entity = object.*e.member.entity;
        // An entity is stored by its id because a pointer means nothing in another run; -1 stands
        // for none.
        return image.WriteValue(entity != nullptr ? entity->m_id.value : int32_t(-1));
    }
    case DataDescType::Vector:
    case DataDescType::Direction: {
        const Vec3& v = object.*e.member.vec;
        const float values[3] = {v.x, v.y, v.z};
        return WriteFloats(image, values, 3);
    }
    case DataDescType::Quaternion: {
        const Quat& q = object.*e.member.quat;
        const float values[4] = {q.x, q.y, q.z, q.w};
        return WriteFloats(image, values, 4);
    }
    case DataDescType::Id: return image.WriteValue((object.*e.member.id).value);
    case DataDescType::Think: {
        // A function pointer's value can differ from build to build, so the think function is
        // stored by name: a byte 1 and the name, or a lone byte 0 for none.
        const char* name = ThinkNameIn(&desc, object.*e.member.think);
        if (name == nullptr) return image.WriteByte(0);
        return image.WriteByte(1) && image.WriteString(name);
    }
    case DataDescType::Custom: {
        assert(e.serializer != nullptr); // a custom member without a serializer is a table bug
        // With NDEBUG the assert is gone and this line skips the member. RestoreMember skips it as
        // well, so the members after it still line up.
        if (e.serializer == nullptr) return true;
        const DataDescContext<Root> context{&object, e.member.custom(object), &e};
        return e.serializer->Save(context, image);
    }
    default: return true;
    }
}

// Reads one member whole into a local first, so a short image leaves the
// member as it was.
template <class Root>
bool RestoreMember(const DataDescHeaderT<Root>& desc, const DataDescEntryT<Root>& e, Root& object,
                   BinaryBuffer& image) {
    // The order of the tests and cases follows SaveMember, since nothing in the image says which
    // member comes next.
    if (e.flags & kDescOutput) return (object.*e.member.actions).RestoreState(image);
    if ((e.flags & (kDescSaved | kDescKeyed)) == 0) return true;
    switch (e.type) {
    case DataDescType::Int: return image.ReadValue(object.*e.member.i32);
    case DataDescType::Color: return image.ReadValue(object.*e.member.u32);
    case DataDescType::Float: return image.ReadValue(object.*e.member.f32);
    case DataDescType::Bool: {
        uint8_t byte = 0;
        if (!image.ReadByte(byte)) return false;
        object.*e.member.b = byte != 0;
        return true;
    }
    case DataDescType::String: return ReadText(image, object.*e.member.text);
    case DataDescType::Name: return ReadSavedName(image, object.*e.member.name);
    case DataDescType::Entity: {
        int32_t id = -1;
        if (!image.ReadValue(id)) return false;
        // The id is resolved at once, so the entity it refers to must already be in the container
        // when this runs. The Id case below keeps the bare id and has no such need.
        object.*e.member.entity = EntityId::Get(EntityId(id));
        return true;
    }
    case DataDescType::Vector:
    case DataDescType::Direction: {
        float values[3];
        if (!image.Read(values, sizeof(values))) return false;
        object.*e.member.vec = Vec3{values[0], values[1], values[2]};
        return true;
    }
    case DataDescType::Quaternion: {
        float values[4];
        if (!image.Read(values, sizeof(values))) return false;
        object.*e.member.quat = Quat{values[0], values[1], values[2], values[3]};
        return true;
    }
    case DataDescType::Id: {
        int32_t id = -1;
        if (!image.ReadValue(id)) return false;
        object.*e.member.id = EntityId(id);
        return true;
    }
    case DataDescType::Think: {
        uint8_t present = 0;
        // Only 0 and 1 are ever written, so any other value means the bytes are damaged or read
        // out of step, and the restore stops here.
        if (!image.ReadByte(present) || present > 1) return false;
        if (present == 0) {
            object.*e.member.think = nullptr;
            return true;
        }
        std::string name;
        if (!ReadText(image, name)) return false;
        // A name that no table lists gives a null think function, and the restore still succeeds,
        // so renaming a think entry drops it from existing images without an error.
        object.*e.member.think = ThinkByNameIn(&desc, name.c_str());
        return true;
    }
    case DataDescType::Custom: {
        assert(e.serializer != nullptr); // a custom member without a serializer is a table bug
        if (e.serializer == nullptr) return true;
        const DataDescContext<Root> context{&object, e.member.custom(object), &e};
        return e.serializer->Restore(context, image);
    }
    default: return true;
    }
}

} // namespace

// SaveMember gets the head of the chain and not the table that holds the entry. A think member
// declared in a base class can thus hold a function listed by a derived class, and its name is
// still found.
template <class Root>
bool SaveDataDescState(const DataDescHeaderT<Root>& desc, Root& object, BinaryBuffer& image) {
    return WalkDataDesc(&desc, [&](const DataDescEntryT<Root>& e) { return SaveMember(desc, e, object, image); });
}

template <class Root>
bool RestoreDataDescState(const DataDescHeaderT<Root>& desc, Root& object, BinaryBuffer& image) {
    return WalkDataDesc(&desc, [&](const DataDescEntryT<Root>& e) {
        // Remembers where this member begins, so that a failure leaves the read position at the
        // member that failed. Members restored before it keep their new values and their bytes
        // stay consumed; a caller that gets false has a partly restored object.
        const uint32_t start = image.GetReadPos();
        if (RestoreMember(desc, e, object, image)) return true;
        image.SetReadPos(start);
        return false;
    });
}

// The template bodies are in this source file, so other files can link only to the instantiations
// made here. A new root type needs its own pair of lines.
template bool SaveDataDescState(const DataDescHeaderT<BaseEntity>&, BaseEntity&, BinaryBuffer&);
template bool RestoreDataDescState(const DataDescHeaderT<BaseEntity>&, BaseEntity&, BinaryBuffer&);
template bool SaveDataDescState(const DataDescHeaderT<DamageInfo>&, DamageInfo&, BinaryBuffer&);
template bool RestoreDataDescState(const DataDescHeaderT<DamageInfo>&, DamageInfo&, BinaryBuffer&);

const char* FindThinkName(const BaseEntity& object, BaseEntity::ThinkFn function) {
    return ThinkNameIn<BaseEntity>(object.GetDataDesc(), function);
}

BaseEntity::ThinkFn FindThinkByName(const BaseEntity& object, const char* name) {
    return ThinkByNameIn<BaseEntity>(object.GetDataDesc(), name);
}

// False when the node, the attribute or a readable word is missing. In each case out keeps its
// value, so the caller can set a default first.
bool XmlGetBoolAttribute(const xml::Node& node, const char* name, bool& out) {
    if (node.empty() || name == nullptr) return false;
    const pugi::xml_attribute attribute = node.attribute(name);
    return attribute && XmlBoolFromText(attribute.value(), out);
}

// Text that is in neither list returns false and leaves out alone: "yep" sets true, "nope" sets
// false, "maybe" changes nothing.
bool XmlBoolFromText(const char* text, bool& out) {
    static constexpr const char* kTrueWords[] = {"true", "1", "yes", "yeah", "yep"};
    static constexpr const char* kFalseWords[] = {"false", "0", "no", "nope", "none"};
    if (text == nullptr) return false;
    for (const char* word : kTrueWords)
        if (StrIEqual(text, word)) {
            out = true;
            return true;
        }
    for (const char* word : kFalseWords)
        if (StrIEqual(text, word)) {
            out = false;
            return true;
        }
    return false;
}

// ---------------------------------------------------------------------------
// BaseEntity's operations through the walk

namespace {

// The attribute text of a keyed member, or null when its value is the
// default that loading gives back (or its type has no text form).
const char* KeyedMemberText(const DataDescEntry& e, BaseEntity& entity) {
    // The values left out here must equal the defaults in LoadKeyedMember: 0, 0xFFFFFFFF, 1.0,
    // false, empty text and the identity rotation. If one side changes alone, a member saved at
    // the old default loads as something else.
    switch (e.type) {
    case DataDescType::Int: {
        const int32_t v = entity.*e.member.i32;
        return v != 0 ? FormatTemp("%d", v) : nullptr;
    }
    case DataDescType::Color: {
        const uint32_t v = entity.*e.member.u32;
        return v != 0xFFFFFFFFu ? FormatTemp("0x%X", v) : nullptr;
    }
    case DataDescType::Float: {
        const float v = entity.*e.member.f32;
        // The test is exact but the text has three decimals, so 2.71828 is written as "2.718" and
        // loads as that.
        return v != 1.0f ? FormatTemp("%.3f", double(v)) : nullptr;
    }
    case DataDescType::Bool: return entity.*e.member.b ? "1" : nullptr;
    case DataDescType::String: {
        const std::string& v = entity.*e.member.text;
        return v.empty() ? nullptr : v.c_str();
    }
    case DataDescType::Name: {
        const FixedString<59>& v = entity.*e.member.name;
        return v.IsEmpty() ? nullptr : v.c_str();
    }
    // Written even when it is zero: loading without the attribute keeps the member's present
    // value, so there is no default that could be left out.
    case DataDescType::Vector: return Vec3ToString(entity.*e.member.vec);
    case DataDescType::Quaternion: {
        const Quat& q = entity.*e.member.quat;
        // Absorbs rounding errors: x = 0.0002 with w = 0.9997 counts as identity and writes
        // nothing. A w of -1 is the same rotation but fails the test, so it is written.
        constexpr float kTolerance = 0.0005f;
        const bool identity = std::fabs(q.x) <= kTolerance && std::fabs(q.y) <= kTolerance &&
                              std::fabs(q.z) <= kTolerance && std::fabs(q.w - 1.0f) <= kTolerance;
        return identity ? nullptr : Vec4ToString(q);
    }
    case DataDescType::Direction: return Vec3ToString((entity.*e.member.vec).GetNormalized());
    default: return nullptr;
    }
}

// Sets one member from its attribute. For most types a missing attribute resets the member to its
// default, so loading does not depend on what the entity held before. Vectors and directions are
// the exception and keep their value.
void LoadKeyedMember(const DataDescEntry& e, BaseEntity& entity, const xml::Node& node) {
    const pugi::xml_attribute attribute = node.attribute(e.key);
    const char* text = attribute ? attribute.value() : nullptr;
    switch (e.type) {
    case DataDescType::Int: entity.*e.member.i32 = text != nullptr ? StrToInt(text) : 0; break;
    case DataDescType::Color: {
        uint32_t value = 0xFFFFFFFFu;
        GetXmlAttributeUInt(node, e.key, value); // leaves the default when unreadable
        entity.*e.member.u32 = value;
        break;
    }
    case DataDescType::Float: entity.*e.member.f32 = text != nullptr ? StrToFloat(text) : 1.0f; break;
    case DataDescType::Bool: {
        // XmlGetBoolAttribute leaves the value alone when it fails, so this false is the result
        // for a missing or unreadable attribute.
        bool value = false;
        XmlGetBoolAttribute(node, e.key, value);
        entity.*e.member.b = value;
        break;
    }
    case DataDescType::String: entity.*e.member.text = text != nullptr ? text : ""; break;
    case DataDescType::Name: (entity.*e.member.name).Assign(text); break;
    case DataDescType::Vector:
    case DataDescType::Direction: {
        Vec3 value;
        // Parsed into a local first, so unreadable text cannot leave the member half changed.
        if (text != nullptr && Vec3FromString(text, value)) entity.*e.member.vec = value;
        // Runs even when no attribute was read, so a value kept from before is normalized too.
        if (e.type == DataDescType::Direction) (entity.*e.member.vec).Normalize();
        break;
    }
    case DataDescType::Quaternion: {
        Quat value;
        entity.*e.member.quat = text != nullptr && Vec4FromString(text, value) ? value : Quat::Identity();
        break;
    }
    default: break;
    }
}

// Every body of the entity, while the physics world may be touched from here.
template <class Change>
void ChangeEveryBody(BaseEntity& entity, Change&& change) {
    if (!PhysicsWorld::IsCallAllowed()) return; // a step runs on another thread
    constexpr int32_t kMaxBodies = 32;
    PhysicsObject* bodies[kMaxBodies] = {};
    int32_t count = entity.GetPhysicsObjects(bodies, kMaxBodies);
    // The loop must stay inside the array even if the reported count is larger: a count of 40 is
    // cut to 32, and only the bodies in the array are changed.
    if (count > kMaxBodies) count = kMaxBodies;
    for (int32_t i = 0; i < count; ++i)
        if (bodies[i] != nullptr) change(*bodies[i]);
}

} // namespace

const DataDescHeader* BaseEntity::GetDataDesc() const { return &g_baseEntityDataDesc; }

// Runs the input whose key is name, on this entity and before returning. The search takes the
// first entry with that key whatever its kind, so a key used for a field, such as "color", is
// found and then refused with the error line. An unknown name returns false without a log line,
// and a true says only that the input was called.
bool BaseEntity::AcceptEvent(const char* name, BaseEntity* activator, BaseEntity* caller, Variant parameter) {
    const DataDescEntry* found = nullptr;
    WalkDataDesc<BaseEntity>(GetDataDesc(), [&](const DataDescEntry& e) {
        if (StrCmp(e.key, name) != 0) return true;
        found = &e;
        return false;
    });
    if (found == nullptr) return false;
    if ((found->flags & kDescInput) == 0 || found->input == nullptr) {
        KYV_LOG_ERROR("AcceptEvent: bad action name");
        return false;
    }
    InputData data{activator, caller, parameter};
    (this->*found->input)(data);
    return true;
}

// A failed write does not stop the walk: the remaining members are still written, and the result
// is false if any of them failed. Empty action lists and members at their default leave nothing in
// the node.
bool BaseEntity::SaveProperties(xml::Node& node) {
    if (node.empty()) return false;
    bool written = true;
    WalkDataDesc<BaseEntity>(GetDataDesc(), [&](const DataDescEntry& e) {
        if (e.flags & kDescOutput) {
            const ActionList& list = this->*e.member.actions;
            if (list.IsEmpty()) return true;
            xml::Node child = xml::Node::AppendChild(node, "ActionList");
            // The flag comes last on purpose. In front, an earlier failure would short-circuit the
            // expression and this list would not be saved.
            written = !child.empty() && SetXmlAttribute(child, "Name", e.memberName) && list.Save(child) &&
                      written;
            return true;
        }
        if ((e.flags & kDescKeyed) == 0 || e.key == nullptr) return true;
        // The same order as above: the attribute is written first, then joined with the earlier
        // result.
        if (const char* text = KeyedMemberText(e, *this))
            written = SetXmlAttribute(node, e.key, text) && written;
        return true;
    });
    return written;
}

// The counterpart of SaveProperties. Only an action list that fails to load makes the result
// false; a missing list or an unreadable attribute does not, and the other members are loaded in
// any case.
bool BaseEntity::LoadProperties(const xml::Node& node) {
    if (node.empty()) return false;
    bool loaded = true;
    WalkDataDesc<BaseEntity>(GetDataDesc(), [&](const DataDescEntry& e) {
        if (e.flags & kDescOutput) {
            // All outputs share the element name "ActionList", so the Name attribute, the entry's
            // memberName, tells them apart. Renaming an output member therefore cuts it off from
            // lists already saved.
            for (pugi::xml_node child = node.child("ActionList"); child; child = child.next_sibling("ActionList")) {
                if (StrCmp(child.attribute("Name").value(), e.memberName) != 0) continue;
                if (!(this->*e.member.actions).Load(xml::Node(child))) {
                    KYV_LOG_ERROR("Failed to load action spawner '%s' for entity '%s'", e.memberName, GetName());
                    loaded = false;
                }
                // The first child with the right name is used, even if it failed to load; later
                // ones of that name are ignored.
                break;
            }
            return true;
        }
        if ((e.flags & kDescKeyed) != 0 && e.key != nullptr) LoadKeyedMember(e, *this, node);
        return true;
    });
    return loaded;
}

bool BaseEntity::SavePropertiesState(BinaryBuffer& image) {
    return SaveDataDescState<BaseEntity>(*GetDataDesc(), *this, image);
}

// On false the members before the failing one are already changed, and the read position is at the
// start of the failing one.
bool BaseEntity::RestorePropertiesState(BinaryBuffer& image) {
    return RestoreDataDescState<BaseEntity>(*GetDataDesc(), *this, image);
}

// ---------------------------------------------------------------------------
// BaseEntity's inputs

void BaseEntity::ActionRemove(InputData& data) {
    (void)data;
    // Several events may ask for the removal, so an entity already marked removed is left alone.
    if (!IsRemoved()) Remove();
}

void BaseEntity::ActionEnableDrawing(InputData& data) {
    (void)data;
    SetHidden(false);
}

void BaseEntity::ActionDisableDrawing(InputData& data) {
    (void)data;
    SetHidden(true);
}

void BaseEntity::ActionSetKinematic(InputData& data) {
    (void)data;
    ChangeEveryBody(*this, [](PhysicsObject& body) { body.SetKinematic(true); });
}

void BaseEntity::ActionSetDynamic(InputData& data) {
    (void)data;
    ChangeEveryBody(*this, [](PhysicsObject& body) {
        // Must come before the test below: while the body is kinematic, IsStaticOrKinematic
        // answers true and the body would not be woken. A static body still answers true
        // afterwards and is not activated.
        body.SetKinematic(false);
        if (!body.IsStaticOrKinematic()) body.Activate();
    });
}

void BaseEntity::ActionEnableCollision(InputData& data) {
    (void)data;
    ChangeEveryBody(*this, [](PhysicsObject& body) { body.EnableCollision(true); });
}

void BaseEntity::ActionDisableCollision(InputData& data) {
    (void)data;
    ChangeEveryBody(*this, [](PhysicsObject& body) { body.EnableCollision(false); });
}

void BaseEntity::ActionPutToSleep(InputData& data) {
    (void)data;
    ChangeEveryBody(*this, [](PhysicsObject& body) {
        // Sleeping concerns only bodies that the simulation moves, so static and kinematic ones
        // are passed over.
        if (!body.IsStaticOrKinematic()) body.PutToSleep();
    });
}

void BaseEntity::ActionWakeUp(InputData& data) {
    (void)data;
    ChangeEveryBody(*this, [](PhysicsObject& body) {
        if (!body.IsStaticOrKinematic()) body.Activate();
    });
}

void BaseEntity::ActionSetRenderPin0(InputData& data) {
    if (m_modelInstance == nullptr) return;
    // The mask keeps the low four bits, so the pin gets 0 to 15: a parameter of 18 (0x12) sets 2.
    m_modelInstance->SetPin(rend::PIN_User0, data.value.ToUInt() & 0xFu);
}

void BaseEntity::ActionClearTargetEvents(InputData& data) {
    const char* target = data.value.ToString();
    WalkDataDesc<BaseEntity>(GetDataDesc(), [&](const DataDescEntry& e) {
        // Returns true for every entry, so the walk covers the outputs of the whole chain and not
        // just the first list that names the target.
        if (e.flags & kDescOutput) (this->*e.member.actions).RemoveByTarget(target);
        return true;
    });
}

} // namespace kyv::ai
