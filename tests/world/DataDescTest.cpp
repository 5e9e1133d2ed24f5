/*
 * Checks how member tables drive an entity's save image, its XML properties, its named inputs and
 * the names of its think functions. A test entity chains its own table to BaseEntity's, and two
 * helpers fill it with different values of equal encoded length, so that images can be cut,
 * patched and joined at computed offsets. Restores start from an entity holding other values where
 * a skipped member would otherwise go unnoticed. Later fixtures add a physics world for the inputs
 * that act on bodies, and an entity container for ids that must lead back to a live entity.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/BinaryBuffer.h"
#include "core/Xml.h"
#include "render/Material.h"
#include "render/ModelInstance.h"
#include "tests/physics/PhysicsTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/world/EntityTestSupport.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EntityContainer.h"

namespace kyv::ai {
namespace {

// A custom member and its serializer: two 16-bit halves saved as 4 bytes.
struct DataDescTestPair {
    int16_t low = 0;
    int16_t high = 0;
};

class DataDescTestEntity;

// The two methods are defined below the entity, since Save casts to the complete
// DataDescTestEntity, while the entity's table in turn needs the address of a serializer object.
class DataDescTestPairSerializer final : public DataDescSerializerT<BaseEntity> {
public:
    bool Save(const DataDescContext<BaseEntity>& context, BinaryBuffer& image) const override;
    bool Restore(const DataDescContext<BaseEntity>& context, BinaryBuffer& image) const override;
};
// The constexpr table holds this object's address, so it must have static storage.
const DataDescTestPairSerializer kDataDescTestPairSerializer;

// An entity with one member of every type, an output, inputs (one hiding a
// base class input) and two think functions, chained to BaseEntity's table.
class DataDescTestEntity : public BaseEntity {
public:
    const DataDescHeader* GetDataDesc() const override;

    // Counts the call and removes nothing. After a "Remove" input, IsRemoved therefore tells
    // whether this handler or the base class's one ran.
    void ActionRemoveHere(InputData& data) {
        (void)data;
        ++m_removeCalls;
    }
    // Keeps what the input delivered for the test to compare. ToInt also converts a text, so a
    // parameter of "42" arrives as 42.
    void ActionPing(InputData& data) {
        m_pingActivator = data.activator;
        m_pingCaller = data.caller;
        m_pingValue = data.value.ToInt();
    }
    void BurnThink() {}
    void CoolThink() {}
    // Left out of the table on purpose, so that it has no name to be saved under or found by.
    void UndeclaredThink() {}

    int32_t m_count = 0;
    uint32_t m_tint = 0xFFFFFFFFu;
    float m_scale = 1.0f;
    bool m_active = false;
    std::string m_label;
    // Holds at most 59 characters; longer texts are cut to that, both from an image and from XML.
    FixedString<59> m_target;
    BaseEntity* m_owner = nullptr;
    Vec3 m_offset;
    Quat m_turn;
    Vec3 m_aim{0.0f, 0.0f, 1.0f};
    EntityId m_partner;
    DataDescTestPair m_pair;
    ActionList m_onFire;
    int32_t m_notDescribed = 0;

    int32_t m_removeCalls = 0;
    BaseEntity* m_pingActivator = nullptr;
    BaseEntity* m_pingCaller = nullptr;
    int32_t m_pingValue = 0;
    // What the pair's serializer was handed at the last save.
    const void* m_savedPairMember = nullptr;
    const char* m_savedPairEntry = nullptr;
};

using TestDesc = DataDescFor<DataDescTestEntity>;
// The order of the entries is the order of the bytes in the save image, so DataDescMemberStarts
// must change along with it. Keyed members are in the image as well as in the XML. Inputs and
// think functions take no bytes of their own.
constexpr DataDescEntry kDataDescTestEntries[] = {
    TestDesc::Field(&DataDescTestEntity::m_count, "m_count", kDescKeyed, "count"),
    TestDesc::Field(&DataDescTestEntity::m_tint, "m_tint", kDescKeyed, "tint"),
    TestDesc::Field(&DataDescTestEntity::m_scale, "m_scale", kDescKeyed, "scale"),
    TestDesc::Field(&DataDescTestEntity::m_active, "m_active", kDescKeyed, "active"),
    TestDesc::Field(&DataDescTestEntity::m_label, "m_label", kDescKeyed, "label"),
    TestDesc::Field(&DataDescTestEntity::m_target, "m_target", kDescKeyed, "target"),
    TestDesc::Field(&DataDescTestEntity::m_owner, "m_owner", kDescSaved),
    TestDesc::Field(&DataDescTestEntity::m_offset, "m_offset", kDescKeyed, "offset"),
    TestDesc::Field(&DataDescTestEntity::m_turn, "m_turn", kDescKeyed, "turn"),
    TestDesc::Direction(&DataDescTestEntity::m_aim, "m_aim", kDescKeyed, "aim"),
    TestDesc::Field(&DataDescTestEntity::m_partner, "m_partner", kDescSaved),
    TestDesc::Custom<&DataDescTestEntity::m_pair>("m_pair", kDescSaved, &kDataDescTestPairSerializer),
    TestDesc::Output(&DataDescTestEntity::m_onFire, "m_onFire", "OnFire"),
    TestDesc::Input<&DataDescTestEntity::ActionRemoveHere>("ActionRemove", "Remove"),
    TestDesc::Input<&DataDescTestEntity::ActionPing>("ActionPing", "Ping"),
    TestDesc::Think<&DataDescTestEntity::BurnThink>("BurnThink"),
    TestDesc::Think<&DataDescTestEntity::CoolThink>("CoolThink"),
};
// The link to BaseEntity's table is what lets a walk go on to the base members, inputs and think
// functions once this class's entries are done.
constexpr DataDescHeader kDataDescTestDesc =
    MakeDataDesc(kDataDescTestEntries, "DataDescTestEntity", &g_baseEntityDataDesc);

const DataDescHeader* DataDescTestEntity::GetDataDesc() const { return &kDataDescTestDesc; }

// Notes which member address and which entry it was handed, so that a test can check the context,
// then writes low before high. Restore has to read them in the same order.
bool DataDescTestPairSerializer::Save(const DataDescContext<BaseEntity>& context, BinaryBuffer& image) const {
    auto* entity = static_cast<DataDescTestEntity*>(context.object);
    entity->m_savedPairMember = context.member;
    entity->m_savedPairEntry = context.entry->memberName;
    const auto* pair = static_cast<const DataDescTestPair*>(context.member);
    return image.WriteValue(pair->low) && image.WriteValue(pair->high);
}

bool DataDescTestPairSerializer::Restore(const DataDescContext<BaseEntity>& context, BinaryBuffer& image) const {
    // Read into a local first: if an image ends after low, the entity's pair stays as it was
    // instead of being half replaced. The read position is not put back here; that is left to the
    // caller.
    DataDescTestPair pair;
    if (!image.ReadValue(pair.low) || !image.ReadValue(pair.high)) return false;
    *static_cast<DataDescTestPair*>(context.member) = pair;
    return true;
}

BaseEntity::ThinkFn DataDescThink(void (DataDescTestEntity::*function)()) {
    // A pointer to a derived class's member function may be cast to the base form, but may then be
    // called only on an object that really is a DataDescTestEntity.
    return static_cast<BaseEntity::ThinkFn>(function);
}

// Every member away from its default; texts and think names of the same
// lengths as DataDescSetOther's, so both images share one layout.
void DataDescSetSome(DataDescTestEntity& e) {
    e.m_count = -12;
    e.m_tint = 0x80FF0000u;
    e.m_scale = 2.5f;
    e.m_active = true;
    e.m_label = "a label";
    e.m_target = "crate7";
    e.m_offset = {1.0f, -2.0f, 3.5f};
    // A unit quaternion, since 0.36 + 0.64 = 1. Its parts also have few enough decimals to survive
    // the three that the XML text keeps.
    e.m_turn = {0.0f, 0.6f, 0.0f, 0.8f};
    e.m_aim = {0.0f, 1.0f, 0.0f};
    e.m_partner = EntityId(4100);
    e.m_pair = {-3, 7};
    e.m_color = 0x11223344u;
    e.m_pfnThink = DataDescThink(&DataDescTestEntity::BurnThink);
}

// Like DataDescSetSome, this leaves m_owner alone, so in both images a fresh entity's null owner
// is saved as -1. The texts match in length: 7 for the labels, 6 for the targets and 9 for the
// think names.
void DataDescSetOther(DataDescTestEntity& e) {
    e.m_count = 99;
    e.m_tint = 0x01020304u;
    e.m_scale = -1.0f;
    e.m_active = false;
    e.m_label = "b label";
    e.m_target = "barrel";
    e.m_offset = {9.0f, 9.0f, 9.0f};
    e.m_turn = {0.8f, 0.0f, 0.6f, 0.0f};
    e.m_aim = {1.0f, 0.0f, 0.0f};
    e.m_partner = EntityId(17);
    e.m_pair = {100, -100};
    e.m_color = 0x55667788u;
    e.m_pfnThink = DataDescThink(&DataDescTestEntity::CoolThink);
}

// A failed save is reported as a test failure, but the bytes written up to then are still
// returned, so callers also compare the size where it matters.
std::vector<uint8_t> DataDescImage(DataDescTestEntity& e) {
    BinaryBuffer image;
    EXPECT_TRUE(e.SavePropertiesState(image));
    return std::vector<uint8_t>(image.GetData(), image.GetData() + image.GetSize());
}

BinaryBuffer DataDescBuffer(const std::vector<uint8_t>& bytes) {
    BinaryBuffer buffer;
    EXPECT_TRUE(buffer.Write(bytes.data(), uint32_t(bytes.size())));
    return buffer;
}

// Where each member of DataDescSetSome's image starts, in walk order (the
// test class's entries, then BaseEntity's), and the image's end.
std::vector<uint32_t> DataDescMemberStarts() {
    // A text takes 4 bytes of length and then its characters, with no terminator. The think entry
    // has one byte ahead of that, telling whether a name follows.
    const uint32_t sizes[] = {
        4,                 // m_count
        4,                 // m_tint
        4,                 // m_scale
        1,                 // m_active
        4 + 7,             // m_label "a label"
        4 + 6,             // m_target "crate7"
        4,                 // m_owner
        12,                // m_offset
        16,                // m_turn
        12,                // m_aim
        4,                 // m_partner
        4,                 // m_pair
        4,                 // m_onFire: the action count
        4,                 // m_color
        1 + 4 + 9,         // m_pfnThink: present, "BurnThink"
    };
    // Starting from 0 gives one more start than there are sizes, and the last is the end of the
    // image. The sums run 0, 4, 8, 12, 13, 24, 34 and so on up to 108, so the label is at index 4,
    // the target at 5 and the owner at 6.
    std::vector<uint32_t> starts{0};
    for (uint32_t size : sizes) starts.push_back(starts.back() + size);
    return starts;
}

class DataDescTest : public ::testing::Test {
protected:
    test::LogCapture m_log{LOG_ALL, test::LogCapture::Dispatcher::Create};
};

TEST_F(DataDescTest, AcceptEventTakesTheFirstEntryWithTheKeyAndRefusesNonInputs) {
    struct Case {
        const char* name;
        bool accepted;
        bool badActionLogged;
    };
    // Two kinds of refusal are told apart: a key that belongs to an entry which is no input logs
    // an error, while a name that matches no key is refused silently.
    const Case cases[] = {
        {"Remove", true, false},         // the derived input, not BaseEntity's
        {"Ping", true, false},
        {"DisableDrawing", true, false}, // BaseEntity's input through the chain
        {"count", false, true},          // a keyed member's key
        {"color", false, true},          // BaseEntity's keyed member
        {"OnFire", false, true},         // an output's key
        {"", false, true},               // the first entry without a key
        {"remove", false, false},        // keys are case-sensitive
        {"BurnThink", false, false},     // think functions have no key
        {"NoSuchInput", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, or the error of an earlier case would be found again in a later
        // one that should log nothing.
        m_log.Clear();
        DataDescTestEntity entity;
        Variant parameter;
        parameter.SetInt(42);
        EXPECT_EQ(entity.AcceptEvent(c.name, nullptr, nullptr, parameter), c.accepted);
        EXPECT_EQ(m_log.Has(LOG_ERROR, "AcceptEvent: bad action name"), c.badActionLogged);
        // For "Remove" this shows that the derived handler took the event, as the base class's
        // input would have removed the entity.
        EXPECT_FALSE(entity.IsRemoved());
    }
}

TEST_F(DataDescTest, ADerivedInputWinsOverItsBasesAndHandlersGetTheActionParameters) {
    DataDescTestEntity entity, activator, caller;
    Variant parameter;
    // Sent as a text to show that the handler's ToInt does the conversion.
    parameter.SetString("42");
    EXPECT_TRUE(entity.AcceptEvent("Remove", &activator, &caller, parameter));
    EXPECT_EQ(entity.m_removeCalls, 1);
    EXPECT_FALSE(entity.IsRemoved());

    EXPECT_TRUE(entity.AcceptEvent("Ping", &activator, &caller, parameter));
    EXPECT_EQ(entity.m_pingActivator, &activator);
    EXPECT_EQ(entity.m_pingCaller, &caller);
    EXPECT_EQ(entity.m_pingValue, 42);

    // Neither input is in the test class's table, so both are reached through the chain. The
    // second undoes the first, which shows that the flag follows the input.
    EXPECT_TRUE(entity.AcceptEvent("DisableDrawing", nullptr, nullptr, Variant()));
    EXPECT_NE(entity.m_flags & kEntityHidden, 0);
    EXPECT_TRUE(entity.AcceptEvent("EnableDrawing", nullptr, nullptr, Variant()));
    EXPECT_EQ(entity.m_flags & kEntityHidden, 0);
    EXPECT_TRUE(entity.AcceptEvent("ClearTargetEvents", nullptr, nullptr, parameter));
}

TEST_F(DataDescTest, SetRenderPin0TakesTheLowFourBitsIntoAnOverriddenPin) {
    DataDescTestEntity entity;
    Variant parameter;
    parameter.SetUInt(0x1235u);
    // True means that the input was found and its handler called, not that anything changed.
    EXPECT_TRUE(entity.AcceptEvent("SetRenderPin0", nullptr, nullptr, parameter)); // no instance: nothing

    ModelInstance instance;
    entity.m_modelInstance = &instance;
    EXPECT_TRUE(entity.AcceptEvent("SetRenderPin0", nullptr, nullptr, parameter));
    // The instance is declared after the entity and so is destroyed first. Clearing the pointer
    // keeps the entity from holding a dangling one when its own destructor runs.
    entity.m_modelInstance = nullptr;
    // The low four bits of 0x1235 are 5. The mask check then shows that this pin and no other was
    // marked as overridden.
    EXPECT_EQ(rend::GetPinBits(instance.GetPins(), rend::PIN_User0), 5u);
    EXPECT_EQ(instance.GetPinMask(), rend::PinFieldMask(rend::PIN_User0));
}

TEST_F(DataDescTest, EveryMemberTypeRoundTripsThroughTheSaveImage) {
    DataDescTestEntity owner;
    owner.m_id = EntityId(5);
    DataDescTestEntity source;
    DataDescSetSome(source);
    source.m_owner = &owner;
    std::vector<uint8_t> bytes = DataDescImage(source);
    ASSERT_EQ(bytes.size(), DataDescMemberStarts().back());
    EXPECT_EQ(source.m_savedPairMember, &source.m_pair);
    EXPECT_STREQ(source.m_savedPairEntry, "m_pair");

    DataDescTestEntity restored;
    // Filled with other values first, so that an equal member below must have come from the image
    // and not from a default.
    DataDescSetOther(restored);
    BinaryBuffer image = DataDescBuffer(bytes);
    ASSERT_TRUE(restored.RestorePropertiesState(image));
    EXPECT_EQ(image.GetRemaining(), 0u);

    EXPECT_EQ(restored.m_count, source.m_count);
    EXPECT_EQ(restored.m_tint, source.m_tint);
    EXPECT_EQ(restored.m_scale, source.m_scale);
    EXPECT_EQ(restored.m_active, source.m_active);
    EXPECT_EQ(restored.m_label, source.m_label);
    EXPECT_TRUE(restored.m_target == source.m_target);
    // The owner comes back through its id: whatever the container holds under 5.
    int32_t ownerId = 0;
    // Index 6 is the owner, at byte 34. The copy avoids reading an int32_t through a pointer that
    // may not be aligned.
    std::memcpy(&ownerId, bytes.data() + DataDescMemberStarts()[6], 4);
    EXPECT_EQ(ownerId, 5);
    // Compared with the same lookup and not with &owner, because the owner is a local object that
    // was never spawned into a container.
    EXPECT_EQ(restored.m_owner, EntityId::Get(EntityId(5)));
    EXPECT_EQ(restored.m_offset, source.m_offset);
    EXPECT_EQ(restored.m_turn, source.m_turn);
    EXPECT_EQ(restored.m_aim, source.m_aim);
    EXPECT_EQ(restored.m_partner, source.m_partner);
    EXPECT_EQ(restored.m_pair.low, source.m_pair.low);
    EXPECT_EQ(restored.m_pair.high, source.m_pair.high);
    EXPECT_EQ(restored.m_color, source.m_color);
    EXPECT_EQ(restored.m_pfnThink, source.m_pfnThink);

    // A think function the table does not declare is saved as absent and
    // comes back as none; a null owner as -1.
    source.m_pfnThink = DataDescThink(&DataDescTestEntity::UndeclaredThink);
    source.m_owner = nullptr;
    bytes = DataDescImage(source);
    // Without its name the think entry shrinks from 14 bytes to 1, so the image is 95 bytes long
    // instead of 108.
    EXPECT_EQ(bytes.back(), 0); // the absent think's one byte ends the image
    image = DataDescBuffer(bytes);
    ASSERT_TRUE(restored.RestorePropertiesState(image));
    // The earlier restore had left BurnThink here, so the absent mark really clears the pointer.
    EXPECT_EQ(restored.m_pfnThink, nullptr);
    EXPECT_EQ(restored.m_owner, nullptr);
    EXPECT_EQ(image.GetRemaining(), 0u);
}

TEST_F(DataDescTest, TruncatedImagesChangeNothingPastTheLastWholeMember) {
    DataDescTestEntity some, other;
    DataDescSetSome(some);
    DataDescSetOther(other);
    const std::vector<uint8_t> someBytes = DataDescImage(some);
    const std::vector<uint8_t> otherBytes = DataDescImage(other);
    const std::vector<uint32_t> starts = DataDescMemberStarts();
    ASSERT_EQ(someBytes.size(), starts.back());
    ASSERT_EQ(otherBytes.size(), starts.back());

    // Tries each length from 0 to 107. The full 108 bytes are left out because that restore would
    // succeed.
    for (uint32_t cut = 0; cut < someBytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        // The last member start at or before the cut: members before it read whole.
        uint32_t wholeEnd = 0;
        // A cut at 20 falls inside the label, which spans 13 to 24, so wholeEnd is 13. A cut
        // exactly at 13 gives 13 too: the members before it are complete and the label has no
        // bytes at all.
        for (uint32_t start : starts)
            if (start <= cut) wholeEnd = start;
        DataDescTestEntity restored;
        DataDescSetOther(restored);
        BinaryBuffer image;
        ASSERT_TRUE(image.Write(someBytes.data(), cut));
        EXPECT_FALSE(restored.RestorePropertiesState(image));
        // The position goes back to the start of the member that failed, even when part of it had
        // been read, as with a cut between the two halves of the pair.
        EXPECT_EQ(image.GetReadPos(), wholeEnd);
        std::vector<uint8_t> expected(someBytes.begin(), someBytes.begin() + wholeEnd);
        // The expected entity has the restored values up to wholeEnd and its old ones after it.
        // Joining the two images by offset works only because they share one layout.
        expected.insert(expected.end(), otherBytes.begin() + wholeEnd, otherBytes.end());
        EXPECT_EQ(DataDescImage(restored), expected);
    }
}

TEST_F(DataDescTest, RestoredTextsRefuseBadLengthsAndCutNamesPastTheirCapacity) {
    DataDescTestEntity some;
    DataDescSetSome(some);
    const std::vector<uint8_t> bytes = DataDescImage(some);
    const std::vector<uint32_t> starts = DataDescMemberStarts();
    const uint32_t labelStart = starts[4], targetStart = starts[5], afterTarget = starts[6];
    // Replaces the 4 length bytes at the given offset and nothing else, so the image keeps its
    // size and the length no longer fits its text.
    auto withLength = [&](uint32_t at, int32_t length) {
        std::vector<uint8_t> patched = bytes;
        std::memcpy(patched.data() + at, &length, 4);
        return patched;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> image;
        uint32_t failedAt;
    };
    // The lengths one too long are worked out from the image: the label has 108 - 13 - 4 = 91
    // bytes after its length, so 92 is tried; the target has 80, so 81 is tried.
    const Case cases[] = {
        {"negative label length", withLength(labelStart, -1), labelStart},
        {"label length of 2 GB", withLength(labelStart, INT32_MAX), labelStart}, // refused before any allocation
        {"label one past the bytes left",
         withLength(labelStart, int32_t(bytes.size() - labelStart - 4 + 1)), labelStart},
        {"target one past the bytes left",
         withLength(targetStart, int32_t(bytes.size() - targetStart - 4 + 1)), targetStart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataDescTestEntity restored;
        DataDescSetOther(restored);
        BinaryBuffer image = DataDescBuffer(c.image);
        EXPECT_FALSE(restored.RestorePropertiesState(image));
        EXPECT_EQ(image.GetReadPos(), c.failedAt);
        // Members are restored in order, so when the target is the one that fails, the label
        // before it has already been replaced. The target keeps its old text in each case.
        EXPECT_EQ(restored.m_label, c.failedAt == labelStart ? "b label" : "a label");
        EXPECT_TRUE(restored.m_target == "barrel");
    }

    // A target of 70 characters keeps its first 59; the members after it still read.
    const std::string longName(70, 'n');
    // Built from the first 24 bytes, a length of 70 with its 70 characters, and the old image from
    // byte 34 on.
    std::vector<uint8_t> image(bytes.begin(), bytes.begin() + targetStart);
    const int32_t length = int32_t(longName.size());
    image.insert(image.end(), reinterpret_cast<const uint8_t*>(&length), reinterpret_cast<const uint8_t*>(&length) + 4);
    image.insert(image.end(), longName.begin(), longName.end());
    image.insert(image.end(), bytes.begin() + afterTarget, bytes.end());
    DataDescTestEntity restored;
    BinaryBuffer buffer = DataDescBuffer(image);
    ASSERT_TRUE(restored.RestorePropertiesState(buffer));
    EXPECT_EQ(std::string(restored.m_target.c_str()), longName.substr(0, 59));
    // The 11 characters that do not fit must still be consumed. Otherwise the owner and the offset
    // would be read from the rest of the name.
    EXPECT_EQ(restored.m_offset, some.m_offset);
    EXPECT_EQ(restored.m_pfnThink, some.m_pfnThink);
}

TEST_F(DataDescTest, XmlDefaultsAreNotWrittenAndLoadBackAsDefaults) {
    xml::Document document;
    xml::Node node = xml::Node::AppendChild(document.Root(), "Entity");
    DataDescTestEntity defaults;
    // No part is further than 0.0004 from the identity, so the turn counts as default and its
    // attribute is left out.
    defaults.m_turn = {0.0004f, -0.0004f, 0.0f, 1.0004f}; // the identity within 0.0005
    ASSERT_TRUE(defaults.SaveProperties(node));
    std::vector<std::string> written;
    for (pugi::xml_attribute a : node.attributes()) written.push_back(std::string(a.name()) + "=" + a.value());
    // The vector and the direction are written even at their defaults, unlike the numbers, texts,
    // colours and the turn.
    EXPECT_EQ(written, (std::vector<std::string>{"offset=0.000 0.000 0.000", "aim=0.000 0.000 1.000"}));
    EXPECT_TRUE(node.first_child().empty()); // an empty output writes no ActionList

    // Takes away one of the two written attributes, to show that loading treats a missing vector
    // differently from the other missing members.
    node.remove_attribute("offset");
    DataDescTestEntity loaded;
    // Starting away from the defaults shows that a missing attribute resets its member and does
    // not merely leave it alone.
    DataDescSetSome(loaded);
    ASSERT_TRUE(loaded.LoadProperties(node));
    EXPECT_EQ(loaded.m_count, 0);
    EXPECT_EQ(loaded.m_tint, 0xFFFFFFFFu);
    EXPECT_EQ(loaded.m_scale, 1.0f);
    EXPECT_FALSE(loaded.m_active);
    EXPECT_EQ(loaded.m_label, "");
    EXPECT_TRUE(loaded.m_target.IsEmpty());
    EXPECT_EQ(loaded.m_turn, Quat::Identity());
    EXPECT_EQ(loaded.m_color, 0xFFFFFFFFu);
    EXPECT_EQ(loaded.m_offset, (Vec3{1.0f, -2.0f, 3.5f})); // a vector without its attribute is kept
    EXPECT_NEAR(loaded.m_aim.z, 1.0f, 1e-6f);
}

TEST_F(DataDescTest, XmlAttributesRoundTripAndReadTheirTextForms) {
    xml::Document document;
    xml::Node node = xml::Node::AppendChild(document.Root(), "Entity");
    DataDescTestEntity some;
    DataDescSetSome(some);
    ASSERT_TRUE(some.SaveProperties(node));
    EXPECT_STREQ(node.attribute("tint").value(), "0x80FF0000");
    EXPECT_STREQ(node.attribute("color").value(), "0x11223344");
    EXPECT_STREQ(node.attribute("scale").value(), "2.500");
    EXPECT_STREQ(node.attribute("active").value(), "1");
    EXPECT_STREQ(node.attribute("turn").value(), "0.000 0.600 0.000 0.800");

    DataDescTestEntity loaded;
    ASSERT_TRUE(loaded.LoadProperties(node));
    EXPECT_EQ(loaded.m_count, some.m_count);
    // 2.5 is exact both in binary and in the three decimals written, so it can be compared for
    // equality.
    EXPECT_EQ(loaded.m_scale, some.m_scale);
    EXPECT_TRUE(loaded.m_active);
    EXPECT_EQ(loaded.m_label, some.m_label);
    EXPECT_TRUE(loaded.m_target == some.m_target);
    EXPECT_EQ(loaded.m_offset, some.m_offset);
    EXPECT_NEAR(loaded.m_turn.y, 0.6f, 1e-6f);
    EXPECT_NEAR(loaded.m_turn.w, 0.8f, 1e-6f);
    EXPECT_NEAR(loaded.m_aim.y, 1.0f, 1e-6f);
    // Colours read as the container's any-base attribute reader reads them.
    uint32_t tint = 0xFFFFFFFFu;
    GetXmlAttributeUInt(node, "tint", tint);
    EXPECT_EQ(loaded.m_tint, tint);

    // Text forms on the way in: a direction is normalised, a vector needs all
    // three numbers, a name is cut at 59 characters.
    node.attribute("aim").set_value("0 0 5");
    // Loaded still holds 1, -2, 3.5 from the load above. The two numbers that are there must not
    // replace the x and y on their own.
    node.attribute("offset").set_value("7 8");
    node.attribute("target").set_value(std::string(70, 't').c_str());
    // The aim's text has length 5 and comes back as 0 0 1.
    ASSERT_TRUE(loaded.LoadProperties(node));
    EXPECT_EQ(loaded.m_aim.x, 0.0f);
    EXPECT_NEAR(loaded.m_aim.z, 1.0f, 1e-6f);
    EXPECT_EQ(loaded.m_offset, some.m_offset);
    EXPECT_EQ(std::string(loaded.m_target.c_str()), std::string(59, 't'));
}

TEST_F(DataDescTest, YesNoAttributesTakeTheirWordsInAnyCase) {
    struct Case {
        const char* text; // null: no attribute
        bool read;
        bool value;
    };
    // The last column is what the output holds afterwards. For a text that is not read, that is
    // the true it started with.
    const Case cases[] = {
        {"true", true, true},  {"1", true, true},    {"YES", true, true},  {"yeah", true, true},
        {"yep", true, true},   {"false", true, false}, {"0", true, false}, {"No", true, false},
        {"nope", true, false}, {"none", true, false}, {"maybe", false, true}, {"", false, true},
        {nullptr, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(absent)");
        xml::Document document;
        xml::Node node = xml::Node::AppendChild(document.Root(), "Entity");
        if (c.text != nullptr) node.append_attribute("active").set_value(c.text);
        // Starts as true so that an unread text, which leaves it alone, differs from one read as
        // false.
        bool out = true;
        EXPECT_EQ(XmlGetBoolAttribute(node, "active", out), c.read);
        EXPECT_EQ(out, c.value);
        // Loading the keyed member starts from false.
        DataDescTestEntity entity;
        entity.m_active = true;
        ASSERT_TRUE(entity.LoadProperties(node));
        // For "maybe" the reader leaves its output alone, but the loaded member ends up false: it
        // is set to false before the text is looked at, whatever it held before.
        EXPECT_EQ(entity.m_active, c.read && c.value);
    }
}

TEST_F(DataDescTest, ThinkFunctionsAreFoundByNameAlongTheChain) {
    DataDescTestEntity entity;
    EXPECT_STREQ(FindThinkName(entity, DataDescThink(&DataDescTestEntity::CoolThink)), "CoolThink");
    EXPECT_EQ(FindThinkName(entity, DataDescThink(&DataDescTestEntity::UndeclaredThink)), nullptr);
    EXPECT_EQ(FindThinkName(entity, nullptr), nullptr);
    // The search by name is the inverse of FindThinkName and is case-sensitive, so "burnthink"
    // finds nothing.
    EXPECT_EQ(FindThinkByName(entity, "BurnThink"), DataDescThink(&DataDescTestEntity::BurnThink));
    EXPECT_EQ(FindThinkByName(entity, "burnthink"), nullptr);
    EXPECT_EQ(FindThinkByName(entity, nullptr), nullptr);
    // The chain runs from the derived table to the base and not back, so a plain BaseEntity cannot
    // find the test class's functions.
    BaseEntity base;
    EXPECT_EQ(FindThinkByName(base, "BurnThink"), nullptr); // another class's table
}

TEST_F(DataDescTest, DamageInfoSavesOnlyItsInflictorsId) {
    DataDescTestEntity inflictor, attacker;
    inflictor.m_id = EntityId(9);
    DamageInfo damage;
    damage.m_inflictor = &inflictor;
    damage.m_attacker = &attacker;
    damage.m_amount = 25.0f;
    BinaryBuffer image;
    // The table describes a single saved member, so the image is just the 4 bytes of the
    // inflictor's id, here 9. DamageInfo::SaveState is a separate image that carries the attacker,
    // vectors, amount and type too.
    ASSERT_TRUE(SaveDataDescState(g_damageInfoDataDesc, damage, image));
    ASSERT_EQ(image.GetSize(), 4u);
    int32_t id = 0;
    std::memcpy(&id, image.GetData(), 4);
    EXPECT_EQ(id, 9);

    DamageInfo restored;
    // Set to another entity first, so that the lookup's result must replace it. The amount, which
    // the image does not carry, keeps its default of 0.
    restored.m_inflictor = &attacker;
    ASSERT_TRUE(RestoreDataDescState(g_damageInfoDataDesc, restored, image));
    EXPECT_EQ(restored.m_inflictor, EntityId::Get(EntityId(9)));
    EXPECT_EQ(restored.m_amount, 0.0f);
    // The restore before this one read the 4 bytes, and the position is now at the end.
    EXPECT_FALSE(RestoreDataDescState(g_damageInfoDataDesc, restored, image)); // nothing left
}

// An entity whose bodies are two dynamic boxes of the physics world.
class DataDescBodiesEntity : public BaseEntity {
public:
    // Fills at most max entries and returns how many it wrote, so with max 1 the second body is
    // left out. Unset bodies would be handed out as null, so the tests fill both before sending an
    // input.
    int32_t GetPhysicsObjects(PhysicsObject** out, int32_t max) override {
        int32_t n = 0;
        for (PhysicsObject* body : m_bodies)
            if (n < max) out[n++] = body;
        return n;
    }
    PhysicsObject* m_bodies[2] = {};
};

class DataDescPhysicsTest : public test::PhysicsWorldFixture {};

TEST_F(DataDescPhysicsTest, PhysicsInputsChangeEveryBodyOfTheEntity) {
    DataDescBodiesEntity entity;
    entity.m_bodies[0] = AddBox({0.0f, 10.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, 1.0f);
    entity.m_bodies[1] = AddBox({5.0f, 10.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, 1.0f);
    ASSERT_NE(entity.m_bodies[0], nullptr);
    ASSERT_NE(entity.m_bodies[1], nullptr);
    struct Step {
        const char* input;
        // The lambdas below capture nothing, which is what lets them convert to this plain
        // function pointer.
        bool (*holds)(const PhysicsObject& body);
    };
    // In this order: a body once kinematic never sleeps again.
    const Step steps[] = {
        {"DisableCollision", [](const PhysicsObject& b) { return (b.m_flags & PHYSOBJ_NO_COLLISION) != 0; }},
        {"EnableCollision", [](const PhysicsObject& b) { return (b.m_flags & PHYSOBJ_NO_COLLISION) == 0; }},
        {"PutToSleep", [](const PhysicsObject& b) { return b.IsSleeping(); }},
        {"WakeUp", [](const PhysicsObject& b) { return !b.IsSleeping(); }},
        {"SetKinematic", [](const PhysicsObject& b) { return b.IsKinematic(); }},
        {"SetDynamic", [](const PhysicsObject& b) { return !b.IsKinematic() && !b.IsSleeping(); }},
    };
    // One entity goes through all the steps, so each state carries over to the next:
    // EnableCollision has a flag to clear and WakeUp has sleeping bodies to wake.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.input);
        EXPECT_TRUE(entity.AcceptEvent(step.input, nullptr, nullptr, Variant()));
        for (const PhysicsObject* body : entity.m_bodies) EXPECT_TRUE(step.holds(*body));
    }
}

TEST_F(DataDescPhysicsTest, PhysicsInputsLeaveTheBodiesAloneWhileAStepRunsOnAnotherThread) {
    DataDescBodiesEntity entity;
    entity.m_bodies[0] = AddBox({0.0f, 10.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, 1.0f);
    entity.m_bodies[1] = AddBox({5.0f, 10.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, 1.0f);
    {
        // Its scope ends before the bodies are read below, so the checks do not look at them while
        // the step is still parked.
        test::ParkedStep step(PhysicsWorld::kSubStep);
        // The inputs are still accepted, since the entry is found and its handler runs. It is the
        // bodies that are left alone.
        EXPECT_TRUE(entity.AcceptEvent("SetKinematic", nullptr, nullptr, Variant()));
        EXPECT_TRUE(entity.AcceptEvent("DisableCollision", nullptr, nullptr, Variant()));
    }
    for (const PhysicsObject* body : entity.m_bodies) {
        // Read after the step's scope, so a change that was merely put off until its end would
        // show up here as well.
        EXPECT_FALSE(body->IsKinematic());
        EXPECT_EQ(body->m_flags & PHYSOBJ_NO_COLLISION, 0u);
    }
}

// The entity members above read back through whatever the global container
// holds; here one holds the owner, and then no longer does.
class DataDescContainerTest : public entitytest::ContainerFixture {};

TEST_F(DataDescContainerTest, AnEntityMemberComesBackAsTheEntityOfItsIdWhileItLives) {
    const auto def = entitytest::MakeDef("plain", BaseEntity::s_classInfo);
    BaseEntity* owner = Spawn(*def, "owner");
    ASSERT_NE(owner, nullptr);
    // Built directly and not spawned; just the owner has to be in the container, because its id is
    // what the image stores and the restore looks up.
    DataDescTestEntity source;
    source.m_owner = owner;
    BinaryBuffer image;
    ASSERT_TRUE(source.SavePropertiesState(image));

    DataDescTestEntity restored;
    image.Rewind();
    ASSERT_TRUE(restored.RestorePropertiesState(image));
    EXPECT_EQ(restored.m_owner, owner);

    owner->Remove();
    m_container->FlushDeletions();
    m_container->FlushDeletions();
    DataDescTestEntity late;
    // Points at itself so that the null expected below has to be written by the restore and cannot
    // be the default.
    late.m_owner = &late;
    // The same bytes are read again: the saved id has not changed, but the entity it named is
    // gone, so the lookup gives none.
    image.Rewind();
    ASSERT_TRUE(late.RestorePropertiesState(image));
    EXPECT_EQ(late.m_owner, nullptr); // the id is stale
}

} // namespace
} // namespace kyv::ai
