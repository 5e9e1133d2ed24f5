// Entity properties: the base properties by name and the keyed members of the
// data description, set from text and read back as variants.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EntityTestSupport.h"
#include "core/ChunkFile.h"
#include "render/ModelSkeleton.h"
#include "render/RenderModel.h"
#include "tools/model/ModelGenerators.h"
#include "tools/model/ModelWriter.h"
#include "world/entity/DataDesc.h"
#include "world/entity/Variant.h"

namespace kyv::ai::entitytest {
namespace {

// An entity with a keyed member of every kind, one saved member that is not
// keyed and an input, chained to BaseEntity's table.
class PropertyTestEntity : public BaseEntity {
public:
    // Defined after the table, because the table's entries take pointers to this class's members
    // and the function has to return the header built from them.
    const DataDescHeader* GetDataDesc() const override;
    void ActionPoke(InputData& data) { (void)data; }

    // The initialisers matter to the cases below: when a text is refused, the read-back has to
    // show the starting value. For example "1 2" for tint still reads 4294967295, which is
    // 0xFFFFFFFF.
    int32_t m_count = 0;
    uint32_t m_tint = 0xFFFFFFFFu;
    float m_scale = 1.0f;
    bool m_active = false;
    std::string m_label;
    // Holds at most 59 characters. A longer text is cut and still counts as set, so the
    // 70-character case reads back its first 59.
    FixedString<59> m_target;
    Vec3 m_offset;
    Quat m_turn;
    // Registered with Direction instead of Field, so the text is scaled to unit length: "0 3 4"
    // has length 5 and reads back as 0, 0.6, 0.8.
    Vec3 m_aim{0.0f, 0.0f, 1.0f};
    // This and m_owner carry the keyed flag, yet the cases expect both setting and reading by key
    // to be refused for an entity reference.
    EntityId m_partner;
    BaseEntity* m_owner = nullptr;
    int32_t m_hidden = 0;
};

using PropertyDesc = DataDescFor<PropertyTestEntity>;
// The last argument of a field entry is the key that SetProperty and GetProperty look up, not the
// member's own name. The flag decides whether the key is reachable: "hidden" has a key but only
// kDescSaved, so a lookup must fail.
constexpr DataDescEntry kPropertyTestEntries[] = {
    PropertyDesc::Field(&PropertyTestEntity::m_count, "m_count", kDescKeyed, "count"),
    PropertyDesc::Field(&PropertyTestEntity::m_tint, "m_tint", kDescKeyed, "tint"),
    PropertyDesc::Field(&PropertyTestEntity::m_scale, "m_scale", kDescKeyed, "scale"),
    PropertyDesc::Field(&PropertyTestEntity::m_active, "m_active", kDescKeyed, "active"),
    PropertyDesc::Field(&PropertyTestEntity::m_label, "m_label", kDescKeyed, "label"),
    PropertyDesc::Field(&PropertyTestEntity::m_target, "m_target", kDescKeyed, "target"),
    PropertyDesc::Field(&PropertyTestEntity::m_offset, "m_offset", kDescKeyed, "offset"),
    PropertyDesc::Field(&PropertyTestEntity::m_turn, "m_turn", kDescKeyed, "turn"),
    PropertyDesc::Direction(&PropertyTestEntity::m_aim, "m_aim", kDescKeyed, "aim"),
    PropertyDesc::Field(&PropertyTestEntity::m_partner, "m_partner", kDescKeyed, "partner"),
    PropertyDesc::Field(&PropertyTestEntity::m_owner, "m_owner", kDescKeyed, "owner"),
    PropertyDesc::Field(&PropertyTestEntity::m_hidden, "m_hidden", kDescSaved, "hidden"),
    PropertyDesc::Input<&PropertyTestEntity::ActionPoke>("ActionPoke", "Poke"),
};
// The link to g_baseEntityDataDesc is what lets a lookup that misses this table go on to the base
// entries; the "color" case depends on it.
constexpr DataDescHeader kPropertyTestDesc =
    MakeDataDesc(kPropertyTestEntries, "PropertyTestEntity", &g_baseEntityDataDesc);
const DataDescHeader* PropertyTestEntity::GetDataDesc() const { return &kPropertyTestDesc; }

// The variant as text, "(none)" for VALUE_NONE.
std::string PropertyText(const Variant& v) {
    // Building a std::string from a null pointer is undefined, so null is replaced first. The
    // substitute also keeps a variant without a value distinct from an empty string, which
    // "bindTo" returns when unbound.
    const char* text = v.ToString();
    return text != nullptr ? text : "(none)";
}

TEST(BaseEntityProperties, KeyedMembersAreSetFromTextAndReadByTheirKind) {
    const std::string longLabel(40, 'l');
    const std::string longTarget(70, 't');
    struct Case {
        const char* key;
        std::string text;
        // Kept apart from read because a known key can refuse a text and still be readable, as
        // "offset" does with "1 2".
        bool set;         // SetProperty's answer
        bool read;        // GetProperty's answer
        VariantKind kind; // when read
        std::string value;
    };
    // Numbers and flags are lenient: "x7" is accepted and stores 0, and "on" is accepted but gives
    // false. Vectors, quaternions and colours refuse a wrong number of components. A three-part
    // colour gets 0xFF as its top byte, so "1 2 3" becomes 0xFF010203.
    const Case cases[] = {
        {"count", "42", true, true, VALUE_INT, "42"},
        {"count", "x7", true, true, VALUE_INT, "0"},
        {"tint", "0x10", true, true, VALUE_UINT, "16"},
        {"tint", "1 2 3", true, true, VALUE_UINT, "4278256131"}, // 0xFF010203
        {"tint", "1 2", false, true, VALUE_UINT, "4294967295"},
        {"scale", "2.5", true, true, VALUE_FLOAT, "2.500000"},
        {"active", "Yes", true, true, VALUE_BOOL, "1"},
        {"active", "on", true, true, VALUE_BOOL, "0"},
        {"label", longLabel, true, true, VALUE_STRING, longLabel},
        {"target", longTarget, true, true, VALUE_STRING, longTarget.substr(0, 59)},
        {"offset", "1 2 3", true, true, VALUE_VEC3, "1.000 2.000 3.000"},
        {"offset", "1 2", false, true, VALUE_VEC3, "0.000 0.000 0.000"},
        {"turn", "0 0 1 0", true, true, VALUE_QUAT, "0.000 0.000 1.000 0.000"},
        {"turn", "0 0 1", false, true, VALUE_QUAT, "0.000 0.000 0.000 1.000"},
        {"aim", "0 3 4", true, true, VALUE_VEC3, "0.000 0.600 0.800"},
        {"color", "0xFF00FF00", true, true, VALUE_UINT, "4278255360"}, // BaseEntity's own
        {"partner", "3", false, false, VALUE_NONE, ""},
        {"owner", "crate", false, false, VALUE_NONE, ""},
        {"hidden", "5", false, false, VALUE_NONE, ""}, // saved, not keyed
        {"Poke", "1", false, false, VALUE_NONE, ""},   // an input
        {"Count", "1", false, false, VALUE_NONE, ""},  // keys are case-sensitive
        {"", "1", false, false, VALUE_NONE, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = '" + c.text + "'");
        // A new entity for each row, so a refused text is compared with the defaults and not with
        // what an earlier row stored.
        PropertyTestEntity entity;
        EXPECT_EQ(entity.SetProperty(c.key, c.text.c_str()), c.set);
        Variant value;
        // Filled beforehand with a value no row expects, so a GetProperty that returned true
        // without writing its result would fail the checks on kind or text.
        value.SetInt(-5);
        ASSERT_EQ(entity.GetProperty(c.key, value), c.read);
        if (!c.read) continue;
        EXPECT_EQ(value.GetKind(), c.kind);
        EXPECT_EQ(PropertyText(value), c.value);
    }
    PropertyTestEntity entity;
    Variant value;
    // A null key has to be answered with false by both calls, like an unknown one.
    EXPECT_FALSE(entity.SetProperty(nullptr, "1"));
    EXPECT_FALSE(entity.GetProperty(nullptr, value));
}

class BaseEntityPropertiesTest : public ContainerFixture {
protected:
    // Overriding SetUp hides the fixture's version, so it is called explicitly. Both definitions
    // are empty tables, and the tests dereference what Find returns for "lamp" and "post", so
    // these names must stay in step.
    void SetUp() override {
        ContainerFixture::SetUp();
        LoadDefs("Def = { lamp = {}, post = {} }");
    }
};

TEST_F(BaseEntityPropertiesTest, BasePropertiesAreSetFromTextAndReadBack) {
    struct Case {
        const char* key;
        const char* text;
        bool set;
        VariantKind kind;
        const char* value;
    };
    // Every key here is readable even after a refused set; "skin" then yields a variant of kind
    // VALUE_NONE. An entity without a model reads "NULL", and that same text is accepted while an
    // empty one is not. Rotations are normalised, so "0 0 0 3" reads back as the identity. Group
    // 32 is refused and leaves 0. A fourth colour number fills the top byte.
    const Case cases[] = {
        {"name", "renamed", true, VALUE_STRING, "renamed"},
        {"name", "", false, VALUE_STRING, "lamp1"},
        {"model", "", false, VALUE_STRING, "NULL"},
        {"model", "NULL", true, VALUE_STRING, "NULL"},
        {"skin", "", false, VALUE_NONE, "(none)"},
        {"skin", "red", false, VALUE_NONE, "(none)"}, // no model, so no skin of that name
        {"pos", "1 2 3", true, VALUE_VEC3, "1.000 2.000 3.000"},
        {"pos", "1 2", false, VALUE_VEC3, "0.000 0.000 0.000"},
        {"rot", "0 0.7071068 0 0.7071068", true, VALUE_QUAT, "0.000 0.707 0.000 0.707"},
        {"rot", "0 0 0 3", true, VALUE_QUAT, "0.000 0.000 0.000 1.000"},
        {"rot", "0 1 0", false, VALUE_QUAT, "0.000 0.000 0.000 1.000"},
        {"relationshipGroup", "5", true, VALUE_INT, "5"},
        {"relationshipGroup", "32", false, VALUE_INT, "0"},
        {"collision", "0", true, VALUE_BOOL, "0"},
        {"collision", "TRUE", true, VALUE_BOOL, "1"},
        {"collision", "maybe", true, VALUE_BOOL, "0"},
        {"obstacle", "no", true, VALUE_BOOL, "0"},
        {"obstacle", "yes", true, VALUE_BOOL, "1"},
        {"shadowCaster", "0", true, VALUE_BOOL, "0"},
        {"shadowCaster", "1", true, VALUE_BOOL, "1"},
        {"maxViewDist", "250.5", true, VALUE_FLOAT, "250.500000"},
        {"bindTo", "", true, VALUE_STRING, ""},
        {"color", "1 2 3 4", true, VALUE_UINT, "67174915"}, // 0x04010203
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = '" + c.text + "'");
        BaseEntity* entity = Spawn(*m_defs->Find("lamp"), "lamp1");
        ASSERT_NE(entity, nullptr);
        EXPECT_EQ(entity->SetProperty(c.key, c.text), c.set);
        Variant value;
        ASSERT_TRUE(entity->GetProperty(c.key, value));
        EXPECT_EQ(value.GetKind(), c.kind);
        EXPECT_EQ(PropertyText(value), c.value);
        // Empties the container so the next row can spawn its own "lamp1" with untouched
        // properties.
        m_container->RemoveAll();
    }
}

TEST_F(BaseEntityPropertiesTest, RenamingKeepsNamesUniqueInTheContainer) {
    BaseEntity* a = Spawn(*m_defs->Find("lamp"), "a");
    BaseEntity* b = Spawn(*m_defs->Find("lamp"), "b");
    // A name already taken is refused, and the lookups that follow check that neither entity lost
    // its name.
    EXPECT_FALSE(a->SetProperty("name", "b"));
    EXPECT_EQ(m_container->FindEntityByName("a"), a);
    EXPECT_EQ(m_container->FindEntityByName("b"), b);

    EXPECT_TRUE(a->SetProperty("name", "c"));
    // The uniqueness check must not count the entity itself as the holder of the name.
    EXPECT_TRUE(a->SetProperty("name", "c")); // its own name again
    EXPECT_EQ(m_container->FindEntityByName("c"), a);
    EXPECT_EQ(m_container->FindEntityByName("a"), nullptr);
    // Succeeds only if renaming the first entity to "c" really released "a".
    EXPECT_TRUE(b->SetProperty("name", "a"));
    EXPECT_EQ(m_container->FindEntityByName("a"), b);
}

// A model record holding only a skeleton: a chain of count bones one unit
// apart up +y ("chain0", "chain1", ...).
bool LoadPropsChainSkeleton(uint32_t count, RenderModel& model) {
    model.Init();
    model.name = "chain";
    // The skeleton is written to an in-memory chunk image and loaded back, so the bones come
    // through the real loader. The image stays in scope until Load returns, so nothing here relies
    // on the parser copying its bytes.
    const std::vector<uint8_t> image = modeltool::BuildChunkFile(
        {{modeltool::kChunkSkeleton, modeltool::WriteSkeletonChunk(modeltool::MakeChainSkeleton(count, 1.0f))}});
    ChunkFile file;
    if (ChunkFile::Parse("chain", file, image.data(), image.size()) != CHUNKFILE_OK) return false;
    return ModelSkeleton::Load(0, file, model.skeleton, "chain");
}

TEST_F(BaseEntityPropertiesTest, BindTextsBindToAnEntityOrItsBoneAndRefuseWhatTheyCannotName) {
    // Declared outside the loop because each row's rig is given its address through SetupBones.
    RenderModel chain;
    // Five bones are named chain0 to chain4, so "chain3" can be found and "chain9" cannot.
    ASSERT_TRUE(LoadPropsChainSkeleton(5, chain));
    struct Case {
        const char* text;
        bool bound;         // SetProperty's answer
        const char* parent; // afterwards; "" for none
        const char* bindTo; // GetProperty("bindTo") afterwards
        Vec3 position;      // of the child afterwards
    };
    // Differs from every position a successful bind gives, so the final position shows whether the
    // child was moved.
    const Vec3 start{-7.0f, 0.0f, 0.0f};
    // The text is an entity name, optionally followed by a colon and a bone name; an empty bone
    // part means the entity itself and is dropped on reading. Binding puts the child at its target
    // instead of keeping its offset: with the rig at x = 10, chain3 is three units up, giving (10,
    // 3, 0).
    const Case cases[] = {
        {"rig", true, "rig", "rig", {10.0f, 0.0f, 0.0f}},
        {"rig:chain3", true, "rig", "rig:chain3", {10.0f, 3.0f, 0.0f}},
        {"rig:", true, "rig", "rig", {10.0f, 0.0f, 0.0f}},
        {"post", true, "post", "post", {0.0f, 0.0f, 20.0f}},
        {"rig:chain9", false, "", "", start},
        {"nobody", false, "", "", start},
        {"nobody:chain1", false, "", "", start},
        {"child", false, "", "", start},      // itself
        {"grandchild", false, "", "", start}, // below it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Drops messages from the previous row, whose failure text could otherwise be mistaken for
        // this one's.
        m_log->Clear();
        BaseEntity* rig = Spawn(*m_defs->Find("lamp"), "rig");
        rig->SetupBones(&chain);
        rig->SetPos(Vec3{10.0f, 0.0f, 0.0f});
        Spawn(*m_defs->Find("post"), "post")->SetPos(Vec3{0.0f, 0.0f, 20.0f});
        BaseEntity* child = Spawn(*m_defs->Find("lamp"), "child");
        child->SetPos(start);
        BaseEntity* grandchild = Spawn(*m_defs->Find("lamp"), "grandchild");
        // Sets up the "grandchild" row: binding the child to its own descendant would close a loop
        // in the hierarchy, so it has to be refused.
        BaseEntity::BindChildToBone(0, grandchild, child);

        EXPECT_EQ(child->SetProperty("bindTo", c.text), c.bound);
        const BaseEntity* parent = child->GetParent();
        EXPECT_STREQ(parent != nullptr ? parent->GetName() : "", c.parent);
        Variant bind;
        ASSERT_TRUE(child->GetProperty("bindTo", bind));
        EXPECT_EQ(PropertyText(bind), c.bindTo);
        EXPECT_EQ(child->GetWorldPosition(), c.position);
        const std::string failure = std::string("Failed to bind 'child' using '") + c.text + "' bind string";
        // Comparing with !c.bound checks both directions: a refused text must log the error and an
        // accepted one must not.
        EXPECT_EQ(m_log->Has(LOG_ERROR, failure.c_str()), !c.bound);
        m_container->RemoveAll();
    }
}

TEST_F(BaseEntityPropertiesTest, AnEmptyBindTextUnbindsAndANewParentTakesTheChildOver) {
    BaseEntity* first = Spawn(*m_defs->Find("lamp"), "first");
    BaseEntity* second = Spawn(*m_defs->Find("post"), "second");
    BaseEntity* child = Spawn(*m_defs->Find("lamp"), "child");
    ASSERT_TRUE(child->SetProperty("bindTo", "first"));
    // Binds again without unbinding first; the child has to leave the first parent's list and
    // count before it appears under the second.
    ASSERT_TRUE(child->SetProperty("bindTo", "second"));
    EXPECT_EQ(first->m_childCount, 0);
    EXPECT_EQ(first->GetFirstChild(), nullptr);
    EXPECT_EQ(second->GetFirstChild(), child);
    // Empty text is a valid request to unbind, not a failed lookup, so it returns true, also when
    // there is no parent to leave.
    EXPECT_TRUE(child->SetProperty("bindTo", ""));
    EXPECT_EQ(child->GetParent(), nullptr);
    EXPECT_EQ(second->m_childCount, 0);
    EXPECT_TRUE(child->SetProperty("bindTo", "")); // unbound already
}

} // namespace
} // namespace kyv::ai::entitytest
