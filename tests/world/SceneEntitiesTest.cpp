// The entity part of Scene.xml: reading entities into the container, the
// game-mode mask and writing the level's entities back.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "EntityTestSupport.h"
#include "core/BinaryBuffer.h"
#include "core/ChunkFile.h"
#include "core/CommandBuffer.h"
#include "core/FileServer.h"
#include "core/Log.h"
#include "core/Xml.h"
#include "render/ModelInstance.h"
#include "render/ModelSkeleton.h"
#include "render/RenderModel.h"
#include "support/TempDataFolder.h"
#include "support/TempUserFolder.h"
#include "tools/model/ModelGenerators.h"
#include "tools/model/ModelWriter.h"
#include "world/entity/PathObject.h"
#include "world/entity/XmlAttributes.h"
#include "world/script/GameCommands.h"

namespace kyv::ai::entitytest {
namespace {

// Fixture for entities read from XML text. SetUp loads two definitions, crate naming the class
// JournalEntity and lamp naming none, and Parse hands back the element that LoadScene takes. The
// returned nodes are handles into m_document, so one from an earlier Parse must not be used after
// the next.
class SceneEntitiesTest : public ContainerFixture {
protected:
    void SetUp() override {
        ContainerFixture::SetUp();
        LoadDefs("Def = { crate = { class = 'JournalEntity' }, lamp = {} }");
    }
    // The document's EntityContainer element (the text holds its Scene root).
    xml::Node Parse(const char* text) {
        // EXPECT is used because ASSERT macros return void and do not compile in a function that
        // returns a value. After a failed parse the chained child calls give a null node, which
        // pugixml allows.
        EXPECT_TRUE(m_document.LoadFromMemory(text, std::strlen(text))) << text;
        return m_document.Root().child("Scene").child("EntityContainer");
    }

    // A member and not a local of Parse, since a pugixml node does not own its document and would
    // dangle once the document was destroyed.
    xml::Document m_document;
};

// A refusal has three parts: kNoEntity as the result, exactly one error text, and no entity left
// behind. The crate spawned first both takes the name 'dup' and makes 1 the entity count to hold.
TEST_F(SceneEntitiesTest, ReadEntityRefusesWithItsMessages) {
    Spawn(*m_defs->Find("crate"), "dup");
    struct Case {
        const char* element;
        const char* message;
    };
    // Each element gets one check further than the one before: no name, then a name without a
    // definition, then an unknown definition, then a good definition with a taken name.
    const Case cases[] = {
        {"<Entity Def='crate'/>", "EntityContainer::ReadEntity: No name for the entity"},
        {"<Entity Name='a'/>", "EntityContainer::ReadEntity: No prototype name for entity 'a'"},
        {"<Entity Name='a' Def='sofa'/>", "EntityContainer::ReadEntity: Unknown prototype for entity 'a': 'sofa'"},
        {"<Entity Name='dup' Def='crate'/>",
         "EntityContainer::ReadEntity: Attempting to load object 'dup' of prototype 'crate' but an object with this "
         "name already exists"},
    };
    for (const Case& c : cases) {
        // The log gathers texts across cases, and the comparison below is against the whole list
        // of errors, so it has to start empty.
        m_log->Clear();
        const std::string text = std::string("<Scene><EntityContainer>") + c.element + "</EntityContainer></Scene>";
        // ReadEntity takes the Entity element itself, one level below what Parse returns and
        // LoadScene takes.
        EXPECT_EQ(m_container->ReadEntity(Parse(text.c_str()).child("Entity")), kNoEntity) << c.element;
        EXPECT_EQ(m_log->Texts(LOG_ERROR), std::vector<std::string>{c.message}) << c.element;
        EXPECT_EQ(m_container->GetAllEntities().GetCount(), 1) << c.element;
    }
}

// A duplicate name ends the read with false but nothing is rolled back: a, b and c stay, and d,
// which comes after the second 'a', is not reached. An element of another name is passed over
// without failing the read. The masks '2' and '0' keep no entity out here.
TEST_F(SceneEntitiesTest, EveryEntityLoadsWithoutRulesUntilADuplicateStopsTheRead) {
    const xml::Node node = Parse(
        "<Scene><EntityContainer>"
        "<Entity Name='a' Def='crate' GameplaysMask='2' Pos='0 0 0'/>"
        "<Other Name='skipped' Def='crate' Pos='0 0 0'/>"
        "<Entity Name='b' Def='lamp' GameplaysMask='0' Pos='0 0 0'/>"
        "<Entity Name='c' Def='crate' Pos='0 0 0'/>"
        "<Entity Name='a' Def='lamp' Pos='0 0 0'/>"
        "<Entity Name='d' Def='crate' Pos='0 0 0'/>"
        "</EntityContainer></Scene>");
    EXPECT_FALSE(m_container->LoadScene(node));
    for (const char* name : {"a", "b", "c"}) EXPECT_NE(m_container->FindEntityByName(name), nullptr) << name;
    EXPECT_EQ(m_container->FindEntityByName("d"), nullptr);
    EXPECT_EQ(m_container->FindEntityByName("skipped"), nullptr);
    // a, b and c make three; the Other element and the refused second 'a' add nothing.
    EXPECT_EQ(m_container->GetAllEntities().GetCount(), 3);
    EXPECT_STREQ(m_container->FindEntityByName("b")->GetDefName(), "lamp");
    // lamp's definition names no class, so the entity is a plain BaseEntity.
    EXPECT_EQ(m_container->FindEntityByName("b")->GetClass(), &BaseEntity::s_classInfo);

    EXPECT_FALSE(m_container->LoadScene(node.parent())); // not the EntityContainer element
}

// An overlong name is cut and not refused: 70 letters load successfully and the entity is known by
// the first 59.
TEST_F(SceneEntitiesTest, NamesAreKeptToFiftyNineCharacters) {
    const std::string longName(70, 'n');
    const std::string text = "<Scene><EntityContainer><Entity Name='" + longName +
                             "' Def='crate' Pos='0 0 0'/></EntityContainer></Scene>";
    ASSERT_TRUE(m_container->LoadScene(Parse(text.c_str())));
    // The lookup uses a name already cut to 59 letters, so it proves the stored name was cut,
    // whatever the lookup does with longer ones.
    EXPECT_NE(m_container->FindEntityByName(longName.substr(0, 59).c_str()), nullptr);
}

// A path's way points come from its Point children and go back the same
// way; a point without a position fails the path, and a path without points
// keeps one at its own place.
TEST_F(SceneEntitiesTest, PathsReadAndWriteTheirWayPoints) {
    // The class info is static and may still be registered from earlier in the same process, so
    // registering only when needed lets the test be repeated.
    if (!PathObject::s_classInfo.IsRegistered()) {
        ASSERT_TRUE(ClassInfo::Register(PathObject::s_classInfo));
    }
    const std::unique_ptr<EntityDef> pathDef = MakeDef("path", PathObject::s_classInfo);
    struct Case {
        const char* children;
        bool loads;
        std::vector<Vec3> points;
    };
    // In the first case the Other element and the lb attribute do no harm. In the second the good
    // point before the bad one is kept although the load fails. The third leaves no points, as the
    // fallback is not for unreadable ones. The last has no children and gets one point at 7 0 9,
    // the Pos in the text, yet still returns false.
    const Case cases[] = {
        {"<Point p='1 2 3'/><Other/><Point p='4 5 6' lb='2'/>", true, {{1, 2, 3}, {4, 5, 6}}},
        {"<Point p='1 2 3'/><Point p='4 x'/>", false, {{1, 2, 3}}},
        {"<Point/>", false, {}},
        {"", false, {{7, 0, 9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.children);
        m_log->Clear();
        auto* path = KyvCast<PathObject>(Spawn(*pathDef, "route"));
        ASSERT_NE(path, nullptr);
        const std::string text = std::string("<Scene><EntityContainer><Entity Name='route' Def='path' Pos='7 0 9'>") +
                                 c.children + "</Entity></EntityContainer></Scene>";
        EXPECT_EQ(path->Load(Parse(text.c_str()).child("Entity")), c.loads);
        // ASSERT ends the test on a wrong count, so the loop below does not ask for points that do
        // not exist.
        ASSERT_EQ(path->GetPointCount(), int32_t(c.points.size()));
        for (size_t i = 0; i < c.points.size(); ++i)
            EXPECT_TRUE(Vec3::IsNear(path->GetPointPos(int32_t(i)), c.points[i], 1e-5f)) << i;
        // An empty children text marks the one case where the error is compared.
        if (c.children[0] == '\0') {
            EXPECT_EQ(m_log->Texts(LOG_ERROR), std::vector<std::string>{"'route' has no points"});
        }
        // Saving is checked for the path that loaded, into a new document, so the Point elements
        // found there can only come from Save. Coordinates are written with three decimals, 1 as
        // 1.000, and Other is not among what is expected back.
        if (c.loads) {
            xml::Document saved;
            xml::Node entity = xml::Node::AppendChild(saved.Root(), "Entity");
            ASSERT_TRUE(path->Save(entity));
            std::vector<std::string> written;
            for (pugi::xml_node point = entity.child("Point"); point; point = point.next_sibling("Point"))
                written.push_back(point.attribute("p").value());
            EXPECT_EQ(written, (std::vector<std::string>{"1.000 2.000 3.000", "4.000 5.000 6.000"}));
        }
        // The next case spawns under the name 'route' again, so this path has to be gone from the
        // container first.
        path->Remove();
        m_container->FlushDeletions();
    }
}

// The prefix picks the base: 0x1F is 16 + 15 = 31, and 017 is 8 + 7 = 15. The largest 32-bit value
// is read, while one more is refused and does not wrap to 0. '-1' is refused as well, which
// strtoul alone would accept. A leading blank is allowed.
TEST(SceneEntityAttributes, GameplayMasksReadInTheirOwnBase) {
    const char text[] = "<Entity dec='12' hex='0x1F' oct='017' max='4294967295' over='4294967296' "
                        "neg='-1' empty='' word='all' spaced=' 7'/>";
    xml::Document document;
    // The length leaves out the array's terminating zero.
    ASSERT_TRUE(document.LoadFromMemory(text, sizeof(text) - 1));
    const xml::Node node = document.Root().child("Entity");
    struct Case {
        const char* attribute;
        bool read;
        uint32_t value;
    };
    const Case cases[] = {
        {"dec", true, 12u},     {"hex", true, 31u},    {"oct", true, 15u},    {"max", true, 0xFFFFFFFFu},
        {"over", false, 0u},    {"neg", false, 0u},    {"empty", false, 0u},  {"word", false, 0u},
        {"spaced", true, 7u},   {"missing", false, 0u},
    };
    for (const Case& c : cases) {
        // 0xABCD is none of the expected values, so an output that was never written can be told
        // from one that was.
        uint32_t value = 0xABCDu;
        EXPECT_EQ(GetXmlAttributeUInt(node, c.attribute, value), c.read) << c.attribute;
        // A failed read must leave the caller's value alone, which lets callers put a default
        // there beforehand. The 0 in the failing rows of the table is therefore not compared.
        EXPECT_EQ(value, c.read ? c.value : 0xABCDu) << c.attribute;
    }
    uint32_t value = 5u;
    // A null node counts as a missing attribute and the caller's 5 survives.
    EXPECT_FALSE(GetXmlAttributeUInt(xml::Node(), "dec", value));
    EXPECT_EQ(value, 5u);
}

// Setting a new name appends, and setting a known one changes it where it stands. Reading gives
// null for an attribute that is absent and an empty string for one that is there without text, so
// callers can tell the two apart.
TEST(SceneEntityAttributes, SetAppendsOrReplacesAndGetTellsAbsentFromEmpty) {
    xml::Document document;
    xml::Node node = xml::Node::AppendChild(document.Root(), "Entity");
    EXPECT_TRUE(SetXmlAttribute(node, "Pos", "1 2 3"));
    EXPECT_TRUE(SetXmlAttribute(node, "Name", "a"));
    EXPECT_TRUE(SetXmlAttribute(node, "Pos", "4 5 6")); // replaced in its place
    // A null value still creates the attribute, with empty text.
    EXPECT_TRUE(SetXmlAttribute(node, "Skin", nullptr));
    EXPECT_STREQ(GetXmlAttribute(node, "Pos"), "4 5 6");
    EXPECT_STREQ(GetXmlAttribute(node, "Skin"), "");
    EXPECT_EQ(GetXmlAttribute(node, "Model"), nullptr);
    // Had the second Pos been removed and appended again, Name would come first and this would
    // read differently.
    EXPECT_EQ(std::string(node.first_attribute().name()) + node.first_attribute().next_attribute().name(), "PosName");

    // A null node or a null attribute name is refused by both functions without touching a
    // document.
    xml::Node none;
    EXPECT_FALSE(SetXmlAttribute(none, "Pos", "1"));
    EXPECT_FALSE(SetXmlAttribute(node, nullptr, "1"));
    EXPECT_EQ(GetXmlAttribute(none, "Pos"), nullptr);
    EXPECT_EQ(GetXmlAttribute(node, nullptr), nullptr);
}

// An entity flagged kEntityRuntime is left out of the saved level, so of the two spawned here one
// is written, and one is there after the reload.
TEST_F(SceneEntitiesTest, SavedLevelEntitiesReadBack) {
    Spawn(*m_defs->Find("crate"), "kept");
    Spawn(*m_defs->Find("lamp"), "spawned_in_game")->m_flags |= kEntityRuntime;
    xml::Document saved;
    xml::Node scene = xml::Node::AppendChild(saved.Root(), "Scene");
    xml::Node node = xml::Node::AppendChild(scene, "EntityContainer");
    // SaveScene adds its Entity children to the element it is given; the Scene and EntityContainer
    // around them are made by the caller.
    ASSERT_TRUE(m_container->SaveScene(node));
    ASSERT_EQ(std::distance(node.children("Entity").begin(), node.children("Entity").end()), 1);
    EXPECT_STREQ(node.child("Entity").attribute("Name").value(), "kept");
    EXPECT_STREQ(node.child("Entity").attribute("Def").value(), "crate");

    // Without emptying the container first, 'kept' would be refused as a duplicate and LoadScene
    // would return false.
    m_container->RemoveAll();
    ASSERT_TRUE(m_container->LoadScene(node));
    ASSERT_NE(m_container->FindEntityByName("kept"), nullptr);
    EXPECT_STREQ(m_container->FindEntityByName("kept")->GetDefName(), "crate");
    EXPECT_EQ(m_container->GetAllEntities().GetCount(), 1);
}

// The entity attributes of Scene.xml, written and read by the entities.
class SceneAttributesTest : public ContainerFixture {
protected:
    // lamp takes the defaults, while shy sets its own shadow and view distance. The pair shows
    // whether a value is compared with the entity's definition or with a fixed default.
    void SetUp() override {
        ContainerFixture::SetUp();
        LoadDefs("Def = { lamp = {}, shy = { shadowCaster = false, maxViewDist = 80 } }");
    }
    // The element's attributes in order, "name=value" joined by blanks.
    static std::string Attributes(const xml::Node& element) {
        std::string text;
        // The blank goes in front of each attribute except the first, so an element without
        // attributes gives an empty string.
        for (const pugi::xml_attribute& a : element.attributes())
            text += (text.empty() ? "" : " ") + std::string(a.name()) + "=" + a.value();
        return text;
    }
    // Each call appends another Scene to m_document, so the element returned is empty even when
    // earlier cases have written theirs.
    xml::Node NewElement() {
        return xml::Node::AppendChild(xml::Node::AppendChild(m_document.Root(), "Scene"), "Entity");
    }
    // Loads new content into m_document, so nodes obtained before must not be used afterwards. The
    // attributes have to come with their quotes, and the Entity is the root element here, with no
    // Scene around it.
    xml::Node ParseEntity(const std::string& attributes) {
        const std::string text = "<Entity " + attributes + "/>";
        EXPECT_TRUE(m_document.LoadFromMemory(text.c_str(), text.size())) << text;
        return m_document.Root().child("Entity");
    }

    xml::Document m_document;
};

// Save writes an attribute when its value differs from what the definition gives. shy therefore
// writes neither its shadow nor its distance of 80 while they are unchanged. The expected text
// also fixes the order of the attributes.
TEST_F(SceneAttributesTest, SaveWritesTheAttributesInOrderAndLeavesDefaultsOut) {
    struct Case {
        const char* what;
        const char* def;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        void (*change)(BaseEntity&);
        const char* attributes;
    };
    const Case cases[] = {
        {"defaults", "lamp", [](BaseEntity&) {}, "Name=e Def=lamp Pos=0.000 0.000 0.000"},
        {"definition's shadow and distance", "shy", [](BaseEntity&) {}, "Name=e Def=shy Pos=0.000 0.000 0.000"},
        {"everything changed", "shy",
         [](BaseEntity& e) {
             e.m_gameplaysMask = 6;
             e.SetRelationshipGroup(3);
             // The rotation has unit length, 0.36 + 0.64 = 1, and comes out as the same four
             // numbers in x, y, z, w order.
             e.SetPosRot(Quat{0.0f, 0.6f, 0.0f, 0.8f}, Vec3{1.0f, -2.5f, 3.25f});
             // Both this and the distance below depart from shy's definition. The distance of 0
             // must be written as 0.000 and not be taken for an unset value.
             e.SetShadowCaster(true);
             e.SetMaxViewDist(0.0f);
             e.m_physicsFlags |= kEntityCollisionOff;
             e.m_isObstacle = 0;
             e.m_color = 0xFF00FF00u;
         },
         "Name=e Def=shy GameplaysMask=6 Relationship=3 Pos=1.000 -2.500 3.250 Rot=0.000 0.600 0.000 0.800 "
         "shadowCaster=1 maxViewDist=0.000 collision=0 obstacle=0 color=0xFF00FF00"},
        {"rotation within the tolerance", "lamp",
         [](BaseEntity& e) { e.SetPosRot(Quat{0.0004f, 0.0f, 0.0f, 1.0f}, Vec3{}); },
         "Name=e Def=lamp Pos=0.000 0.000 0.000"},
        {"a pose-only entity keeps its collision", "lamp",
         [](BaseEntity& e) {
             // With this flag set the disabled collision is not written, though shadowCaster still
             // is. Load follows the same rule and ignores a collision attribute on such an entity.
             e.m_flags2 |= kEntityPoseOnly;
             e.m_physicsFlags |= kEntityCollisionOff;
             e.SetShadowCaster(false);
         },
         "Name=e Def=lamp Pos=0.000 0.000 0.000 shadowCaster=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BaseEntity* entity = Spawn(*m_defs->Find(c.def), "e");
        ASSERT_NE(entity, nullptr);
        c.change(*entity);
        xml::Node element = NewElement();
        EXPECT_TRUE(entity->Save(element));
        EXPECT_EQ(Attributes(element), c.attributes);
        // Each case spawns under the name 'e', so the container is emptied to free it.
        m_container->RemoveAll();
    }
}

// The name is checked before anything is written: the element stays without attributes, and the
// error names the entity by its id because there is no name to show.
TEST_F(SceneAttributesTest, SaveRefusesAnUnnamedEntity) {
    BaseEntity* entity = Spawn(*m_defs->Find("lamp"), nullptr);
    ASSERT_NE(entity, nullptr);
    xml::Node element = NewElement();
    EXPECT_FALSE(entity->Save(element));
    EXPECT_EQ(Attributes(element), "");
    EXPECT_TRUE(m_log->Has(LOG_ERROR, ("BaseEntity::Save: Failed to save entity (id: " +
                                        std::to_string(entity->m_id.value) + "): empty name").c_str()));
}

// A missing and an empty Pos share one message, and text that cannot be read as a position has
// another that quotes it. 'nan 0 0' is refused too, although the usual C float parsers accept nan.
TEST_F(SceneAttributesTest, LoadStopsAtAMissingOrUnreadablePosition) {
    struct Case {
        const char* attributes;
        const char* message;
    };
    // obstacle='0' and color='0x10' both differ from a fresh entity's values, so reading either of
    // them after the failed position would show.
    const Case cases[] = {
        {"obstacle='0' color='0x10'", "BaseEntity::Load: Empty 'Pos' attribute for entity 'e'"},
        {"Pos='' obstacle='0' color='0x10'", "BaseEntity::Load: Empty 'Pos' attribute for entity 'e'"},
        {"Pos='1 x' obstacle='0' color='0x10'", "BaseEntity::Load: Bad 'Pos' attribute '1 x' for entity 'e'"},
        {"Pos='nan 0 0' obstacle='0' color='0x10'", "BaseEntity::Load: Bad 'Pos' attribute 'nan 0 0' for entity 'e'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        m_log->Clear();
        BaseEntity* entity = Spawn(*m_defs->Find("lamp"), "e");
        EXPECT_FALSE(entity->Load(ParseEntity(c.attributes)));
        EXPECT_EQ(m_log->Texts(LOG_ERROR), std::vector<std::string>{c.message});
        // What follows the position is not read.
        EXPECT_EQ(entity->m_isObstacle, 1);
        EXPECT_EQ(entity->m_color, 0xFFFFFFFFu);
        m_container->RemoveAll();
    }
}

// 'yeah', 'YEP' and 'true' count as yes; 'nope', 'no', 'none', 'False' and '0' count as no,
// whatever the case of the letters. 'maybe' leaves collision on.
TEST_F(SceneAttributesTest, LoadReadsYesNoWordsAndKeepsPoseOnlyCollision) {
    struct Case {
        const char* attributes;
        bool poseOnly;
        bool shadowCaster;
        bool collisionOff;
        uint8_t obstacle;
    };
    // The first row gives the values without attributes: shadow on, collision on, obstacle 1. The
    // last shows collision='0' having no effect on a pose-only entity.
    const Case cases[] = {
        {"", false, true, false, 1},
        {"shadowCaster='nope' collision='no' obstacle='none'", false, false, true, 0},
        {"shadowCaster='yeah' collision='YEP' obstacle='true'", false, true, false, 1},
        {"shadowCaster='0' collision='maybe' obstacle='False'", false, false, false, 0},
        {"collision='0'", true, true, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        BaseEntity* entity = Spawn(*m_defs->Find("lamp"), "e");
        // Set before Load, which looks at this flag when it comes to the collision attribute.
        if (c.poseOnly) entity->m_flags2 |= kEntityPoseOnly;
        // Pos is put in front because Load fails without a readable position and would not get to
        // the attributes under test.
        EXPECT_TRUE(entity->Load(ParseEntity(std::string("Pos='0 0 0' ") + c.attributes)));
        EXPECT_EQ((entity->m_flags2 & kEntityShadowCaster) != 0, c.shadowCaster);
        EXPECT_EQ((entity->m_physicsFlags & kEntityCollisionOff) != 0, c.collisionOff);
        EXPECT_EQ(entity->m_isObstacle, c.obstacle);
        m_container->RemoveAll();
    }
}

// Two checks in one: the fields come back after save, clear and load, and a second save gives the
// same text. The second also catches changes in the order of entities or attributes that the field
// checks would miss.
TEST_F(SceneAttributesTest, WrittenEntitiesLoadBackTheSame) {
    BaseEntity* plain = Spawn(*m_defs->Find("lamp"), "plain");
    BaseEntity* moved = Spawn(*m_defs->Find("shy"), "moved");
    // These coordinates are exact both in three decimals and in binary, so the position can be
    // compared with ==. 0.6 and 0.8 have no exact float, so the rotation is compared with a
    // tolerance.
    moved->SetPosRot(Quat{0.0f, 0.0f, 0.6f, 0.8f}, Vec3{10.0f, 0.5f, -7.125f});
    moved->m_gameplaysMask = 0x11;
    moved->SetRelationshipGroup(31);
    moved->SetMaxViewDist(120.0f);
    moved->m_isObstacle = 0;
    moved->m_physicsFlags |= kEntityCollisionOff;
    moved->m_color = 0x80FF0000u;
    plain->SetPos(Vec3{-1.0f, 2.0f, 3.0f});

    xml::Document first;
    xml::Node node = xml::Node::AppendChild(xml::Node::AppendChild(first.Root(), "Scene"), "EntityContainer");
    ASSERT_TRUE(m_container->SaveScene(node));
    // The entities go but the saved document stays, and node still points into it for the load.
    m_container->RemoveAll();
    ASSERT_TRUE(m_container->LoadScene(node));

    BaseEntity* loaded = m_container->FindEntityByName("moved");
    ASSERT_NE(loaded, nullptr);
    EXPECT_STREQ(loaded->GetDefName(), "shy");
    EXPECT_EQ(loaded->GetWorldPosition(), (Vec3{10.0f, 0.5f, -7.125f}));
    const Quat rotation = loaded->GetWorldRotation();
    EXPECT_NEAR(rotation.z, 0.6f, 1e-5f);
    EXPECT_NEAR(rotation.w, 0.8f, 1e-5f);
    EXPECT_EQ(loaded->m_gameplaysMask, 0x11u);
    EXPECT_EQ(loaded->m_relationshipGroup, 31);
    EXPECT_EQ(loaded->m_maxViewDist, 120.0f);
    EXPECT_EQ(loaded->m_isObstacle, 0);
    EXPECT_NE(loaded->m_physicsFlags & kEntityCollisionOff, 0u);
    EXPECT_EQ(loaded->m_color, 0x80FF0000u);
    ASSERT_NE(m_container->FindEntityByName("plain"), nullptr);
    EXPECT_EQ(m_container->FindEntityByName("plain")->GetWorldPosition(), (Vec3{-1.0f, 2.0f, 3.0f}));

    // Writing the loaded level again gives the same file.
    xml::Document second;
    // The same Scene and EntityContainer nesting as before, since the two documents are compared
    // as whole texts.
    xml::Node again = xml::Node::AppendChild(xml::Node::AppendChild(second.Root(), "Scene"), "EntityContainer");
    ASSERT_TRUE(m_container->SaveScene(again));
    std::ostringstream a, b;
    first.GetLibraryDocument().save(a);
    second.GetLibraryDocument().save(b);
    EXPECT_EQ(a.str(), b.str());
}

// child stands before base in the text, so its parent does not exist yet when child is read.
// LoadScene therefore succeeds with the binding still open, and PostLoad looks the parent up by
// name once the entities are loaded.
TEST_F(SceneAttributesTest, PostLoadBindsByTheBindTextOnceEveryEntityIsThere) {
    const char text[] =
        "<Scene><EntityContainer>"
        "<Entity Name='child' Def='lamp' Pos='1 0 0' bindTo='base'/>"
        "<Entity Name='base' Def='shy' Pos='0 0 5'/>"
        "<Entity Name='lost' Def='lamp' Pos='2 0 0' bindTo='nobody'/>"
        "<Entity Name='self' Def='lamp' Pos='3 0 0' bindTo='self'/>"
        "</EntityContainer></Scene>";
    ASSERT_TRUE(m_document.LoadFromMemory(text, sizeof(text) - 1));
    ASSERT_TRUE(m_container->LoadScene(m_document.Root().child("Scene").child("EntityContainer")));
    BaseEntity* child = m_container->FindEntityByName("child");
    EXPECT_EQ(child->GetParent(), nullptr); // not before the post-load step
    struct Case {
        const char* name;
        bool result;
        const char* parent;
    };
    // base has no bind text, which counts as success. An unknown name and the entity's own name
    // both fail, and the entity stays without a parent.
    const Case cases[] = {{"child", true, "base"}, {"base", true, ""}, {"lost", false, ""}, {"self", false, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_log->Clear();
        BaseEntity* entity = m_container->FindEntityByName(c.name);
        EXPECT_EQ(entity->PostLoad(), c.result);
        EXPECT_STREQ(entity->GetParent() != nullptr ? entity->GetParent()->GetName() : "", c.parent);
        const std::string failure = std::string("Failed to bind '") + c.name + "' using '" +
                                    entity->m_bindString.c_str() + "' bind string";
        // The message is built for the successful cases too, where it must be absent from the log.
        EXPECT_EQ(m_log->Has(LOG_ERROR, failure.c_str()), !c.result);
    }
    // Bound, the child stands at its parent and writes its bind text back.
    EXPECT_EQ(child->GetWorldPosition(), (Vec3{0.0f, 0.0f, 5.0f}));
    xml::Node element = NewElement();
    ASSERT_TRUE(child->Save(element));
    EXPECT_STREQ(element.attribute("bindTo").value(), "base");
}

// Models and skins: the definitions name models no data folder holds, so the
// tests give the entities their model records directly.
class SceneModelTest : public SceneAttributesTest {
protected:
    // Calls ContainerFixture::SetUp directly, passing over SceneAttributesTest::SetUp, so the lamp
    // and shy definitions are not loaded here.
    void SetUp() override {
        ContainerFixture::SetUp();
        // boxed spells its model with capitals while m_box is lower case. The table expects no
        // Model attribute for that pair, so model names have to match without regard to case.
        LoadDefs("Def = { boxed = { model = 'Models/Test/Box', skin = 'red' },"
                 " plainbox = { model = 'models/test/box' }, random = { model = 'models/test/box', random_skin = true } }");
    }
    // The model is set before the skin, as a skin is one of the names its model holds. A null skin
    // leaves whatever setting the model gave.
    BaseEntity* SpawnWith(const char* def, RenderModel& model, const char* skin) {
        BaseEntity* entity = Spawn(*m_defs->Find(def), "e");
        entity->SetRenderModel(&model);
        if (skin != nullptr) entity->SetSkin(skin);
        return entity;
    }

    // The models are fixture members, so they are destroyed after TearDown and outlast the
    // entities pointing at them. m_bar shares 'red' with m_box but has no 'blue'.
    MemoryModel m_box{"models/test/box", {"default", "blue", "red"}};
    MemoryModel m_bar{"models/test/bar", {"default", "red"}};
};

// Model is written when it differs from the definition's, and Skin when loading without it would
// give another one. On its own model boxed falls back to 'red'. On m_bar the definition's skin
// does not apply and the fallback is 'default', so there 'red' has to be written. An entity with
// random_skin writes no Skin.
TEST_F(SceneModelTest, ModelAndSkinAreWrittenWhenLoadingWithoutThemWouldGiveOthers) {
    struct Case {
        const char* def;
        bool bar;
        const char* skin;
        const char* written; // the Model and Skin attributes written
        const char* loaded;  // the skin an element without Skin gives on the same model
    };
    const Case cases[] = {
        {"boxed", false, "red", "", "red"},
        {"boxed", false, "default", " Skin=default", "red"},
        {"boxed", false, "blue", " Skin=blue", "red"},
        {"plainbox", false, "default", "", "default"},
        {"plainbox", false, "red", " Skin=red", "default"},
        {"random", false, "blue", "", "default"},
        {"boxed", true, "default", " Model=models/test/bar", "default"},
        {"boxed", true, "red", " Model=models/test/bar Skin=red", "default"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.def) + (c.bar ? " bar " : " box ") + c.skin);
        BaseEntity* entity = SpawnWith(c.def, c.bar ? m_bar.model : m_box.model, c.skin);
        xml::Node element = NewElement();
        ASSERT_TRUE(entity->Save(element));
        std::string modelAndSkin;
        for (const char* name : {"Model", "Skin"})
            if (const char* value = GetXmlAttribute(element, name)) modelAndSkin += std::string(" ") + name + "=" + value;
        EXPECT_EQ(modelAndSkin, c.written);

        // Loading the element back: its Skin, or the skin it stands for without one.
        element.remove_attribute("Model");
        // Start from a skin that is mostly not the expected one, so that a Load leaving the skin
        // alone would show.
        entity->SetSkin("blue");
        ASSERT_TRUE(entity->Load(element));
        // An attribute converts to true when it exists, so this picks the written skin or the
        // fallback from the table.
        EXPECT_STREQ(entity->GetSkinName(), element.attribute("Skin") ? c.skin : c.loaded);
        m_container->RemoveAll();
    }
}

// The size of the model part is found by saving the same entity with and without its model and
// subtracting. Both images hold the presence byte, so it drops out of the difference.
TEST_F(SceneModelTest, TheSaveImageCarriesTheSkinAndTheInstanceState) {
    struct Case {
        const char* def;
        const char* skin;
        uint32_t size; // of the model part after its presence byte: flags, names, instance
    };
    // The 2 is the pair of flag bytes telling which names follow. A name takes a 4-byte length and
    // its letters, so 'default' adds 4 + 7 and 'blue' 4 + 4. boxed with 'red' matches its
    // definition and stores no name at all.
    const Case cases[] = {
        {"boxed", "red", 2 + ModelInstance::kSaveSize},
        {"boxed", "default", 2 + 4 + 7 + ModelInstance::kSaveSize},
        {"plainbox", "blue", 2 + 4 + 4 + ModelInstance::kSaveSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.def) + " " + c.skin);
        BaseEntity* source = SpawnWith(c.def, m_box.model, c.skin);
        // The opacity and the controller value stand for the instance state, and both must reach
        // the target through the image.
        source->m_modelInstance->SetOpacity(0.5f);
        source->m_modelInstance->SetControllerValue(1, 3.0f);
        BinaryBuffer image, bare;
        ASSERT_TRUE(source->SaveState(image));
        source->SetRenderModel(nullptr);
        ASSERT_TRUE(source->SaveState(bare));
        EXPECT_EQ(image.GetSize() - bare.GetSize(), c.size);

        BaseEntity* target = Spawn(*m_defs->Find(c.def), "target");
        // The target already has the model, with another skin in the first two cases, so the
        // restore has to change the skin and not just fill in a new entity.
        target->SetRenderModel(&m_box.model);
        target->SetSkin("blue");
        ASSERT_TRUE(target->RestoreState(image));
        // Nothing left unread means the reader took exactly as many bytes as the writer put down.
        EXPECT_EQ(image.GetRemaining(), 0u);
        EXPECT_STREQ(target->GetSkinName(), c.skin);
        EXPECT_EQ(target->m_modelInstance->GetOpacity(), 0.5f);
        EXPECT_EQ(target->m_modelInstance->GetControllerValue(1), 3.0f);
        // An image without a model takes the model away.
        bare.Rewind();
        ASSERT_TRUE(target->RestoreState(bare));
        EXPECT_EQ(target->m_modelInstance, nullptr);
        m_container->RemoveAll();
    }
}

// testMapSave writes the level's entities into the user folder.
class TestMapSaveTest : public ContainerFixture {
protected:
    // The data folder comes first and the user folder after it, then the definitions and the
    // console commands.
    void SetUp() override {
        ContainerFixture::SetUp();
        ASSERT_TRUE(m_data.Create("kyv_testmapsave"));
        ASSERT_TRUE(m_data.Index());
        m_user.emplace("testmapsave");
        LoadDefs("Def = { lamp = {} }");
        RegisterGameConsoleCommands();
    }
    // The file server is shut down before the folders are deleted. The rest goes in the reverse
    // order of SetUp, with the base fixture last.
    void TearDown() override {
        GetFileServer()->Shutdown();
        m_user.reset();
        m_data.Remove();
        ContainerFixture::TearDown();
    }

    test::TempDataFolder m_data;
    // Optional, so that the folder is made at a chosen point in SetUp and given up at a chosen
    // point in TearDown, not with the fixture object.
    std::optional<test::TempUserFolder> m_user;
};

// The command takes a plain file name, puts the file in the user folder and leaves out the entity
// flagged kEntityRuntime. Names that could lead elsewhere are refused with a console message.
TEST_F(TestMapSaveTest, WritesABareNameIntoTheUserFolderAndRefusesPaths) {
    Spawn(*m_defs->Find("lamp"), "lamp_a");
    Spawn(*m_defs->Find("lamp"), "lamp_b")->m_flags |= kEntityRuntime;
    const std::filesystem::path folder = m_user->UserFolder();

    ASSERT_TRUE(GetCommandBuffer().ExecuteLine("testMapSave out.xml"));
    const std::string path = (folder / "out.xml").string();
    EXPECT_TRUE(m_log->Contains(LOG_CONSOLE, "Saved ok to '" + path + "'"));
    xml::Document saved;
    ASSERT_TRUE(saved.Load(path.c_str()));
    const xml::Node container = saved.Root().child("Scene").child("EntityContainer");
    // Counts children of any name, so a stray element beside the Entity would fail as well.
    ASSERT_EQ(std::distance(container.children().begin(), container.children().end()), 1);
    EXPECT_STREQ(container.child("Entity").attribute("Name").value(), "lamp_a");

    // Covers a step to the parent folder, both kinds of slash, a drive or stream colon, a bare
    // '..' and an absolute path.
    for (const char* name : {"../x", "a/b", "a\\b", "c:x", "..", "/tmp/x"}) {
        SCOPED_TRACE(name);
        m_log->Clear();
        // The name is quoted so that it arrives as one argument. ExecuteLine returns true for a
        // refused name too, so the outcome has to be read from the log.
        ASSERT_TRUE(GetCommandBuffer().ExecuteLine((std::string("testMapSave \"") + name + "\"").c_str()));
        EXPECT_TRUE(m_log->Contains(LOG_CONSOLE, std::string("testMapSave: refused '") + name + "'"));
        EXPECT_FALSE(m_log->Contains("Saved ok"));
    }
    m_log->Clear();
    // Without an argument the command logs nothing and, as the count below shows, writes nothing.
    ASSERT_TRUE(GetCommandBuffer().ExecuteLine("testMapSave"));
    EXPECT_EQ(m_log->Texts(LOG_ALL), std::vector<std::string>{});
    // Nothing but out.xml was written anywhere under the temporary home.
    int32_t files = 0;
    // The walk starts at Root and not at the user folder, so a file that landed outside that
    // folder would be counted too. Directories add 0.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_user->Root()))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1);
}

// The base entity's record in the save image.
class EntityStateTest : public ContainerFixture {
protected:
    // Gives the source a known value in each saved field and saves it once into m_image, which the
    // tests then cut, splice or restore into other entities.
    void SetUp() override {
        ContainerFixture::SetUp();
        LoadDefs("Def = { lamp = {} }");
        m_parent = Spawn(*m_defs->Find("lamp"), "parent");
        m_source = Spawn(*m_defs->Find("lamp"), "source");
        BaseEntity& e = *m_source;
        e.m_thinkDelay = 0.25f;
        e.m_lastUpdateFrame = 77;
        e.m_flags = kEntityDamageable | kEntityHidden;
        e.m_flags2 = kEntityShadowCaster | kEntityKeepsSkin;
        e.SetPosRot(Quat{0.0f, 0.6f, 0.0f, 0.8f}, Vec3{1.0f, 2.0f, 3.0f});
        e.SetLocalBounds(Vec3{-1.0f, -2.0f, -3.0f}, Vec3{4.0f, 5.0f, 6.0f});
        // Only the id is set, so m_parent's child list does not hold the source. A test can
        // therefore expect its own entity to be the single child there.
        e.m_parent = m_parent->m_id; // the children lists are rebuilt after a load
        e.m_parentBone = 0;
        e.m_color = 0x11223344u;
        e.SetMaxViewDist(55.0f);
        e.m_health = 12.0f;
        e.m_maxHealth = 34.0f;
        e.SetRelationshipGroup(7);
        e.m_physicsKind = 3;
        e.m_physicsFlags = 0x44u;
        e.m_lastCollisionSoundTime = 9.5f;
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a
        // half-written image.
        ASSERT_TRUE(e.SaveState(m_image));
    }
    // An entity whose every field differs from the source's.
    static void SetSentinels(BaseEntity& e) {
        e.m_thinkDelay = -1.0f;
        e.m_lastUpdateFrame = -9;
        e.m_flags = kEntityNoDrawing;
        e.m_flags2 = kEntityBlocksSight;
        e.SetPosRot(Quat{}, Vec3{-5.0f, -5.0f, -5.0f});
        e.SetLocalBounds(Vec3{-0.5f, -0.5f, -0.5f}, Vec3{0.5f, 0.5f, 0.5f});
        // m_parent is not set here: a fresh entity has no parent, which already differs from the
        // source's.
        e.m_parentBone = 4;
        e.m_color = 0xFFFFFFFFu;
        e.SetMaxViewDist(1.0f);
        e.m_health = 1.0f;
        e.m_maxHealth = 2.0f;
        e.m_relationshipGroup = 30;
        e.m_physicsKind = 6;
        e.m_physicsFlags = 0x1u;
        e.m_lastCollisionSoundTime = -3.0f;
    }

    BaseEntity* m_parent = nullptr;
    BaseEntity* m_source = nullptr;
    BinaryBuffer m_image;
};

// Turns a matrix into text so that fields of different types can be compared as strings.
// std::to_string gives six decimals, so smaller differences do not count.
std::string MatrixText(const Matrix4& m) {
    std::string text;
    for (const auto& row : m.m)
        for (float v : row) text += std::to_string(v) + " ";
    return text;
}

// Restores from each possible prefix of the image. A field whose last byte lies within the prefix
// must have the source's value, and any other must keep its sentinel. With 10 bytes the fields end
// at 1, 5, 9 and 10, so flags is restored, while flags2, ending at 11, is not.
TEST_F(EntityStateTest, AnImageCutAnywhereRestoresTheFieldsBeforeTheCutOnly) {
    using Get = std::string (*)(BaseEntity&);
    struct Field {
        const char* name;
        uint32_t size;
        Get get;
    };
    // The rows must stand in the order they are saved, as offsets are found by adding up the
    // sizes. hasModel has nothing to compare and gives an empty text on both sides. The world
    // matrix is 12 floats, 48 bytes, and the bounds are two vectors packed into a matrix to reuse
    // MatrixText.
    const Field fields[] = {
        {"hasModel", 1, [](BaseEntity&) { return std::string(); }},
        {"think delay", 4, [](BaseEntity& e) { return std::to_string(e.m_thinkDelay); }},
        {"last frame", 4, [](BaseEntity& e) { return std::to_string(e.m_lastUpdateFrame); }},
        {"flags", 1, [](BaseEntity& e) { return std::to_string(e.m_flags); }},
        {"flags2", 1, [](BaseEntity& e) { return std::to_string(e.m_flags2); }},
        {"world matrix", 48, [](BaseEntity& e) { return MatrixText(e.GetBoneWorldTransform(0)); }},
        {"bounds", 24,
         [](BaseEntity& e) { return MatrixText(Matrix4::FromAxes(e.m_localBoundsMin, e.m_localBoundsMax, Vec3{})); }},
        {"parent", 4, [](BaseEntity& e) { return std::to_string(e.m_parent.value); }},
        {"parent bone", 4, [](BaseEntity& e) { return std::to_string(e.m_parentBone); }},
        {"colour", 4, [](BaseEntity& e) { return std::to_string(e.m_color); }},
        {"view distance", 4, [](BaseEntity& e) { return std::to_string(e.m_maxViewDist); }},
        {"health", 4, [](BaseEntity& e) { return std::to_string(e.m_health); }},
        {"maximum health", 4, [](BaseEntity& e) { return std::to_string(e.m_maxHealth); }},
        {"group", 4, [](BaseEntity& e) { return std::to_string(e.m_relationshipGroup); }},
        {"physics kind", 4, [](BaseEntity& e) { return std::to_string(e.m_physicsKind); }},
        {"physics flags", 4, [](BaseEntity& e) { return std::to_string(e.m_physicsFlags); }},
        {"collision sound", 4, [](BaseEntity& e) { return std::to_string(e.m_lastCollisionSoundTime); }},
    };
    // The keyed colour and the think function, then the physics byte.
    constexpr uint32_t kMembersAndPhysics = 4 + 1 + 1;
    uint32_t total = 0;
    for (const Field& f : fields) total += f.size;
    // The table adds up to 123 bytes, and with the 6 after it the image has 129. A field added to
    // the record fails here until it gets its row, before the offsets below go wrong.
    ASSERT_EQ(m_image.GetSize(), total + kMembersAndPhysics);

    // Never restored into; it supplies the expected values for fields beyond the cut.
    BaseEntity sentinel;
    SetSentinels(sentinel);
    // The last round takes the whole image and is the one where RestoreState must return true.
    // Cuts within the final 6 bytes restore the whole table and still return false.
    for (uint32_t cut = 0; cut <= m_image.GetSize(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        BinaryBuffer image;
        ASSERT_TRUE(image.Write(m_image.GetData(), cut));
        BaseEntity target;
        SetSentinels(target);
        EXPECT_EQ(target.RestoreState(image), cut == m_image.GetSize());
        // The reader must not move past the bytes it was given.
        EXPECT_LE(image.GetReadPos(), cut);
        uint32_t end = 0;
        for (const Field& f : fields) {
            end += f.size;
            // A field split by the cut counts as not restored, so a few of its bytes must not leak
            // into the target.
            EXPECT_EQ(f.get(target), f.get(end <= cut ? *m_source : sentinel)) << f.name;
        }
    }
}

// Builds the model part of the record by hand to give it name lengths that SaveState would not
// write, and looks at the fields behind it to see whether the reader stayed in step.
TEST_F(EntityStateTest, ModelNamesOfABadLengthEndTheReadAndLongOnesAreCut) {
    // The record after its model part: everything from the think delay on.
    const std::string rest(reinterpret_cast<const char*>(m_image.GetData()) + 1, m_image.GetSize() - 1);
    // Writes the presence byte, a flag for the model name and one for the skin name, which is set
    // when two lengths are given. Each length is followed by that many letters, except that one
    // below 1 or from 1000 up gets none and so promises text that is not there.
    auto image = [&](std::initializer_list<int32_t> lengths, bool withRest) {
        BinaryBuffer out;
        out.WriteByte(1);
        out.WriteByte(1);
        out.WriteByte(lengths.size() > 1 ? 1 : 0);
        for (int32_t length : lengths) {
            out.WriteValue(length);
            if (length > 0 && length < 1000) out.Write(std::string(size_t(length), 'm').data(), uint32_t(length));
        }
        // The instance state is present even though no such model will be found, and the reader
        // has to step over it to reach the remaining fields.
        if (withRest) {
            const std::string instance(ModelInstance::kSaveSize, '\0');
            out.Write(instance.data(), uint32_t(instance.size()));
            out.Write(rest.data(), uint32_t(rest.size()));
        }
        return out;
    };
    struct Case {
        const char* what;
        BinaryBuffer bytes;
        bool whole;
    };
    // The negative length has plenty of bytes after it, so it must fail for its own sake and not
    // at the end of the data. The names of 300 and 70 letters are stored in full; the reader keeps
    // less but must consume them whole, or the think delay would be read from the wrong place.
    Case cases[] = {
        {"a negative model name length", image({-5}, true), false},
        {"a model name length past the end", image({1000}, false), false},
        {"a skin name length past the end", image({4, 1000}, false), false},
        {"names past their capacity", image({300, 70}, true), true},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        BaseEntity target;
        SetSentinels(target);
        EXPECT_EQ(target.RestoreState(c.bytes), c.whole);
        EXPECT_EQ(target.m_modelInstance, nullptr); // no model of such a name
        // The fields after the names: read in full, or left as they were.
        EXPECT_EQ(target.m_thinkDelay, c.whole ? 0.25f : -1.0f);
        EXPECT_EQ(target.m_lastCollisionSoundTime, c.whole ? 9.5f : -3.0f);
        if (c.whole) {
            EXPECT_EQ(c.bytes.GetRemaining(), 0u);
        }
    }
}

// An entity bound elsewhere when its state comes back (a child its
// definition made) ends up in the restored parent's list only.
TEST_F(EntityStateTest, ARestoredParentTakesTheEntityFromTheListItWasIn) {
    BaseEntity* other = Spawn(*m_defs->Find("lamp"), "other");
    BaseEntity* target = Spawn(*m_defs->Find("lamp"), "target");
    // Binds through the real call, so that other's child list and count hold the target before the
    // restore.
    BaseEntity::BindChildToBone(0, target, other);
    ASSERT_EQ(other->m_childCount, 1);
    // RestoreState takes the target out of the list it was in, so the old parent does not keep a
    // child that now names another.
    ASSERT_TRUE(target->RestoreState(m_image));
    EXPECT_EQ(other->m_childCount, 0);
    EXPECT_EQ(other->GetFirstChild(), nullptr);
    // The image carries just the parent's id. Joining that parent's list is this separate step, as
    // the parent may not be there yet while states are being restored.
    target->RestoreParentBinding();
    EXPECT_EQ(target->GetParent(), m_parent);
    EXPECT_EQ(m_parent->GetFirstChild(), target);
    EXPECT_EQ(m_parent->m_childCount, 1);
    EXPECT_EQ(other->m_childCount, 0);
}

// The record keeps bone 0 as a world matrix and the other bones relative to their parents. The
// test sets them the same way and compares both forms for each bone.
TEST_F(EntityStateTest, ThreeBonesComeBackAsTheRootsWorldMatrixAndTheOthersLocalOnes) {
    RenderModel chain;
    chain.Init();
    chain.name = "chain";
    // The skeleton is written to memory and read back by the ordinary chunk parser, so no model
    // file is needed on disk.
    const std::vector<uint8_t> file = modeltool::BuildChunkFile(
        {{modeltool::kChunkSkeleton, modeltool::WriteSkeletonChunk(modeltool::MakeChainSkeleton(3, 1.0f))}});
    ChunkFile chunks;
    ASSERT_EQ(ChunkFile::Parse("chain", chunks, file.data(), file.size()), CHUNKFILE_OK);
    ASSERT_TRUE(ModelSkeleton::Load(0, chunks, chain.skeleton, "chain"));

    BaseEntity* source = Spawn(*m_defs->Find("lamp"), "boned");
    source->SetupBones(&chain);
    ASSERT_EQ(source->m_boneCount, 3);
    Matrix4 root = Matrix4::FromAxisAngle(Vec3{0.0f, 1.0f, 0.0f}, 0.5f);
    root.SetTranslation(Vec3{4.0f, 0.0f, -2.0f});
    // Root, bend and the last bone all have different transforms, so bones restored in the wrong
    // order would show.
    Matrix4 bend = Matrix4::FromAxisAngle(Vec3{1.0f, 0.0f, 0.0f}, 0.25f);
    bend.SetTranslation(Vec3{0.0f, 1.5f, 0.0f});
    source->SetBoneWorldTransform(0, root);
    source->SetBoneLocalTransform(1, bend);
    source->SetBoneLocalTransform(2, Matrix4::FromTranslation(Vec3{0.0f, 0.5f, 0.25f}));
    BinaryBuffer image;
    ASSERT_TRUE(source->SaveState(image));

    BaseEntity* target = Spawn(*m_defs->Find("lamp"), "target");
    // The target gets the same three bones before the restore, so its bone count agrees with the
    // one the image was saved with.
    target->SetupBones(&chain);
    // Far from the source's root at 4 0 -2, so a root that was not restored cannot pass by chance.
    target->SetPos(Vec3{100.0f, 100.0f, 100.0f});
    ASSERT_TRUE(target->RestoreState(image));
    EXPECT_EQ(image.GetRemaining(), 0u);
    for (int32_t bone = 0; bone < 3; ++bone) {
        SCOPED_TRACE(bone);
        // The world matrices of bones 1 and 2 are not in the image, so they agree only if they are
        // worked out again from the restored root and local matrices.
        EXPECT_EQ(MatrixText(target->GetBoneWorldTransform(bone)), MatrixText(source->GetBoneWorldTransform(bone)));
        EXPECT_EQ(MatrixText(target->GetBoneLocalTransform(bone)), MatrixText(source->GetBoneLocalTransform(bone)));
    }
}

} // namespace
} // namespace kyv::ai::entitytest
