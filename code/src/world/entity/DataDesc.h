#pragma once
// The data description: each entity class's constant table of its members,
// inputs, outputs, states and think functions, chained to its base class's
// table. One walk serves every class: inputs are dispatched by name
// (BaseEntity::AcceptEvent), keyed members are written to and read from
// scene XML attributes, saved and keyed members go into the save image,
// outputs are loaded, saved and cleared as action lists, and think functions
// are saved by name. A lookup walks from the most derived class to the root.
// Records other than entities may have a table of their own (DamageInfo).
//
// Entries hold typed member pointers, never byte offsets: a class's entries
// name its own members and the builder (DataDescFor) turns them into
// pointers on the root class, so the same walk reads members of every class
// on the chain. The tables are constants, built before any code runs.
// Main thread only.
//
// A class declares its table like this:
//
//     // Door.cpp
//     constexpr DataDescEntry kDoorEntries[] = {
//         DataDescFor<Door>::Field(&Door::m_speed, "m_speed", kDescKeyed, "speed"),
//         DataDescFor<Door>::Input<&Door::ActionOpen>("ActionOpen", "Open"),
//         DataDescFor<Door>::Output(&Door::m_openEvent, "m_openEvent", "OnOpen"),
//         DataDescFor<Door>::Think<&Door::SwingThink>("SwingThink"),
//     };
//     constexpr DataDescHeader kDoorDataDesc = MakeDataDesc(kDoorEntries, "Door", &g_baseEntityDataDesc);
//     const DataDescHeader* Door::GetDataDesc() const { return &kDoorDataDesc; }
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "core/FixedString.h"
#include "core/Math.h"
#include "world/entity/ActionList.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityId.h"
#include "world/entity/Variant.h"
// BinaryBuffer and xml::Node come declared with ActionList.h, whose Save and
// Load the member walk calls with the same two.

namespace kyv::ai {

// Member types: the text form (properties and scene XML) and the save image
// form of each.
enum class DataDescType : int32_t {
    None = 0,      // inputs, outputs, think functions
    Int = 1,       // int32_t: decimal; 4 bytes
    Color = 2,     // uint32_t: any-base number in, "0x%X" out; 4 bytes
    Float = 3,     // float: decimal, "%.3f" out; 4 bytes
    Bool = 4,      // bool: yes/no words in, "1" out; 1 byte
    String = 5,    // std::string: as is; int32 length and characters
    Name = 6,      // FixedString<59>: as is; int32 length and characters
    Entity = 7,    // BaseEntity*: the entity's int32 id (-1 none)
    Vector = 8,    // Vec3: "%f %f %f" in, "%.3f %.3f %.3f" out; 12 bytes
    Quaternion = 9, // Quat: "%f %f %f %f" in, "%.3f ..." out; 16 bytes
    Direction = 10, // Vec3 normalised on the way in and out; 12 bytes
    Id = 11,       // EntityId: 4 bytes
    Think = 13,    // a think function pointer: saved by its member name
    Custom = 14,   // any member, saved through the entry's serializer
};

// Entry flags.
constexpr int32_t kDescSaved = 2;   // the member goes into the save image
constexpr int32_t kDescKeyed = 4;   // a property and scene XML attribute under its key; also saved
constexpr int32_t kDescInput = 8;   // an input: handler in the input slot, key = the action name
constexpr int32_t kDescOutput = 16; // an output: an ActionList member, key = the output name
constexpr int32_t kDescState = 32;  // a state: handler in the state slot, its state id
constexpr int32_t kDescThink = 64;  // a think function that SetThink may install; no key

// What an input handler receives: the action's activator and caller and its
// own copy of the parameter.
struct InputData {
    BaseEntity* activator = nullptr;
    BaseEntity* caller = nullptr;
    Variant value;
};

template <class Root>
struct DataDescEntryT;

// The context a custom member's serializer works in.
template <class Root>
struct DataDescContext {
    Root* object;
    void* member; // the member's address inside object
    const DataDescEntryT<Root>* entry;
};

// Saves and restores a custom (type 14) member. Restore answers false when
// the image does not hold the member whole; the walk then stops.
template <class Root>
class DataDescSerializerT {
public:
    virtual bool Save(const DataDescContext<Root>& context, BinaryBuffer& image) const = 0;
    virtual bool Restore(const DataDescContext<Root>& context, BinaryBuffer& image) const = 0;

protected:
    ~DataDescSerializerT() = default;
};

// One declared item, in the class's declared order. Handlers are null when
// empty. The member pointer matches the type (member type None: no member;
// Custom: a function giving the member's address).
template <class Root>
struct DataDescEntryT {
    using InputFn = void (Root::*)(InputData& data);
    using StateFn = int32_t (Root::*)(int32_t& stage);
    using ThinkFn = void (Root::*)();
    using AddressFn = void* (*)(Root& object);

    union Member {
        uint8_t none;
        int32_t Root::*i32;
        uint32_t Root::*u32;
        float Root::*f32;
        bool Root::*b;
        std::string Root::*text;
        FixedString<59> Root::*name;
        BaseEntity* Root::*entity;
        Vec3 Root::*vec;
        Quat Root::*quat;
        EntityId Root::*id;
        ThinkFn Root::*think;
        ActionList Root::*actions;
        AddressFn custom;

        constexpr Member() : none(0) {}
        constexpr Member(int32_t Root::*p) : i32(p) {}
        constexpr Member(uint32_t Root::*p) : u32(p) {}
        constexpr Member(float Root::*p) : f32(p) {}
        constexpr Member(bool Root::*p) : b(p) {}
        constexpr Member(std::string Root::*p) : text(p) {}
        constexpr Member(FixedString<59> Root::*p) : name(p) {}
        constexpr Member(BaseEntity* Root::*p) : entity(p) {}
        constexpr Member(Vec3 Root::*p) : vec(p) {}
        constexpr Member(Quat Root::*p) : quat(p) {}
        constexpr Member(EntityId Root::*p) : id(p) {}
        constexpr Member(ThinkFn Root::*p) : think(p) {}
        constexpr Member(ActionList Root::*p) : actions(p) {}
        constexpr Member(AddressFn p) : custom(p) {}
    };

    InputFn input = nullptr;
    StateFn state = nullptr;
    ThinkFn think = nullptr;
    int32_t stateId = 0;
    DataDescType type = DataDescType::None;
    const char* memberName = nullptr; // "m_color", "ActionRemove", "StateIdle", "BurnThink"
    Member member;
    int32_t flags = 0;
    const char* key = nullptr; // "color", "Remove", "OnBreak", "STATE_IDLE"; null for thinks
    const DataDescSerializerT<Root>* serializer = nullptr;
};

// A class's table: its entries and its base class's header (null at the root).
template <class Root>
struct DataDescHeaderT {
    const DataDescEntryT<Root>* entries = nullptr;
    int32_t count = 0;
    const char* className = nullptr;
    const DataDescHeaderT* base = nullptr;
};

using DataDescEntry = DataDescEntryT<BaseEntity>;
// The header of an entity class (what BaseEntity::GetDataDesc answers).
struct DataDescHeader : DataDescHeaderT<BaseEntity> {};

template <class Root, size_t N>
constexpr DataDescHeaderT<Root> MakeDataDescT(const DataDescEntryT<Root> (&entries)[N], const char* className,
                                              const DataDescHeaderT<Root>* base) {
    return {entries, int32_t(N), className, base};
}

template <size_t N>
constexpr DataDescHeader MakeDataDesc(const DataDescEntry (&entries)[N], const char* className,
                                      const DataDescHeaderT<BaseEntity>* base) {
    return {MakeDataDescT(entries, className, base)};
}

// Builds the entries of class Class, whose table is walked with root Root
// (Class is Root or derives from it).
template <class Class, class Root = BaseEntity>
struct DataDescFor {
    static_assert(std::is_base_of_v<Root, Class>, "a class's entries name members of its root class's kind");
    using Entry = DataDescEntryT<Root>;
    using Member = typename Entry::Member;

    // A saved or keyed member; the type follows the member's C++ type
    // (int32_t, uint32_t colour, float, bool, std::string, FixedString<59>,
    // BaseEntity*, Vec3 vector, Quat, EntityId, think function pointer).
    template <class M>
    static constexpr Entry Field(M Class::*member, const char* name, int32_t flags, const char* key = nullptr) {
        return Make(TypeOf<M>(), name, flags, key, Member(static_cast<M Root::*>(member)));
    }
    // A Vec3 member kept as a unit direction.
    static constexpr Entry Direction(Vec3 Class::*member, const char* name, int32_t flags,
                                     const char* key = nullptr) {
        return Make(DataDescType::Direction, name, flags, key, Member(static_cast<Vec3 Root::*>(member)));
    }
    // A member of any type saved through a serializer (kDescSaved or kDescKeyed).
    template <auto kMember>
    static constexpr Entry Custom(const char* name, int32_t flags, const DataDescSerializerT<Root>* serializer,
                                  const char* key = nullptr) {
        Entry e = Make(DataDescType::Custom, name, flags, key, Member(&AddressOf<kMember>));
        e.serializer = serializer;
        return e;
    }
    // Handlers and think functions are template arguments: converting a
    // member function pointer held in a parameter is not a constant
    // expression for every compiler.
    template <void (Class::*kHandler)(InputData&)>
    static constexpr Entry Input(const char* name, const char* key) {
        Entry e = Make(DataDescType::None, name, kDescInput, key, Member());
        e.input = static_cast<typename Entry::InputFn>(kHandler);
        return e;
    }
    // An output: an ActionList member; flags may add kDescSaved (outputs go
    // into the save image either way).
    static constexpr Entry Output(ActionList Class::*member, const char* name, const char* key, int32_t flags = 0) {
        return Make(DataDescType::None, name, kDescOutput | flags, key,
                    Member(static_cast<ActionList Root::*>(member)));
    }
    template <void (Class::*kFunction)()>
    static constexpr Entry Think(const char* name) {
        Entry e = Make(DataDescType::None, name, kDescThink, nullptr, Member());
        e.think = static_cast<typename Entry::ThinkFn>(kFunction);
        return e;
    }
    template <int32_t (Class::*kHandler)(int32_t&)>
    static constexpr Entry State(const char* name, const char* key, int32_t stateId) {
        Entry e = Make(DataDescType::Custom, name, kDescState, key, Member());
        e.state = static_cast<typename Entry::StateFn>(kHandler);
        e.stateId = stateId;
        return e;
    }

private:
    template <class M>
    static constexpr DataDescType TypeOf() {
        if constexpr (std::is_same_v<M, int32_t>) return DataDescType::Int;
        else if constexpr (std::is_same_v<M, uint32_t>) return DataDescType::Color;
        else if constexpr (std::is_same_v<M, float>) return DataDescType::Float;
        else if constexpr (std::is_same_v<M, bool>) return DataDescType::Bool;
        else if constexpr (std::is_same_v<M, std::string>) return DataDescType::String;
        else if constexpr (std::is_same_v<M, FixedString<59>>) return DataDescType::Name;
        else if constexpr (std::is_same_v<M, BaseEntity*>) return DataDescType::Entity;
        else if constexpr (std::is_same_v<M, Vec3>) return DataDescType::Vector;
        else if constexpr (std::is_same_v<M, Quat>) return DataDescType::Quaternion;
        else if constexpr (std::is_same_v<M, EntityId>) return DataDescType::Id;
        else if constexpr (std::is_same_v<M, typename Entry::ThinkFn>) return DataDescType::Think;
        else static_assert(sizeof(M) == 0, "no data description type for this member type");
    }
    template <auto kMember>
    static void* AddressOf(Root& object) {
        return &(static_cast<Class&>(object).*kMember);
    }
    static constexpr Entry Make(DataDescType type, const char* name, int32_t flags, const char* key, Member member) {
        Entry e;
        e.type = type;
        e.memberName = name;
        e.member = member;
        e.flags = flags;
        e.key = key;
        return e;
    }
};

// BaseEntity's own table: the colour, the think function and the inputs
// Remove, EnableDrawing, DisableDrawing, SetKinematic, SetDynamic,
// EnableCollision, DisableCollision, PutToSleep, WakeUp, SetRenderPin0 and
// ClearTargetEvents.
extern const DataDescHeader g_baseEntityDataDesc;

// The saved and keyed members and the outputs of the chain from desc, into
// or out of the save image, most derived class first. Restore checks every
// read against the bytes left and stops at the first member the image does
// not hold whole: that member and every later one are left unchanged, the
// read position is at that member's start and the answer is false. A text
// length below 0 or past the bytes left fails the same way; a FixedString
// text over 59 characters is cut and its other characters are skipped. An
// entity comes back through its id (null when stale); a think function
// through its member name (none when the name is absent or unknown).
template <class Root>
bool SaveDataDescState(const DataDescHeaderT<Root>& desc, Root& object, BinaryBuffer& image);
template <class Root>
bool RestoreDataDescState(const DataDescHeaderT<Root>& desc, Root& object, BinaryBuffer& image);
extern template bool SaveDataDescState(const DataDescHeaderT<BaseEntity>&, BaseEntity&, BinaryBuffer&);
extern template bool RestoreDataDescState(const DataDescHeaderT<BaseEntity>&, BaseEntity&, BinaryBuffer&);

// A saved name (int32 length and characters) into a name of 59 characters:
// characters past the capacity are skipped, so the next field follows them.
// False, out untouched, when the length is negative or passes the bytes
// left.
bool ReadSavedName(BinaryBuffer& image, FixedString<59>& out);

// The member name of the think entry holding function, searching the
// object's chain; null for a null function or one no entry declares.
const char* FindThinkName(const BaseEntity& object, BaseEntity::ThinkFn function);
// The function of the think entry named name (null matches only null);
// null when none.
BaseEntity::ThinkFn FindThinkByName(const BaseEntity& object, const char* name);

// A yes/no attribute: "true", "1", "yes", "yeah", "yep" or "false", "0",
// "no", "nope", "none" (any case). False, out untouched, when the attribute
// is absent or holds another word.
bool XmlGetBoolAttribute(const xml::Node& node, const char* name, bool& out);
// The same words in a text already taken from its attribute (null: false).
bool XmlBoolFromText(const char* text, bool& out);

} // namespace kyv::ai
