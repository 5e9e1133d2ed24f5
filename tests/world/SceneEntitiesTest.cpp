// The entity part of Scene.xml: reading entities into the container, the
// game-mode mask and writing the level's entities back.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "EntityTestSupport.h"
#include "core/Log.h"
#include "core/Xml.h"

namespace kyv::ai::entitytest {
namespace {

class SceneEntitiesTest : public ContainerFixture {
protected:
    void SetUp() override {
        ContainerFixture::SetUp();
        LoadDefs("Def = { crate = { class = 'JournalEntity' }, lamp = {} }");
    }
    // The document's EntityContainer element (the text holds its Scene root).
    xml::Node Parse(const char* text) {
        EXPECT_TRUE(m_document.LoadFromMemory(text, std::strlen(text))) << text;
        return m_document.Root().child("Scene").child("EntityContainer");
    }

    xml::Document m_document;
};

TEST_F(SceneEntitiesTest, ReadEntityRefusesWithItsMessages) {
    Spawn(*m_defs->Find("crate"), "dup");
    struct Case {
        const char* element;
        const char* message;
    };
    const Case cases[] = {
        {"<Entity Def='crate'/>", "EntityContainer::ReadEntity: No name for the entity"},
        {"<Entity Name='a'/>", "EntityContainer::ReadEntity: No prototype name for entity 'a'"},
        {"<Entity Name='a' Def='sofa'/>", "EntityContainer::ReadEntity: Unknown prototype for entity 'a': 'sofa'"},
        {"<Entity Name='dup' Def='crate'/>",
         "EntityContainer::ReadEntity: Attempting to load object 'dup' of prototype 'crate' but an object with this "
         "name already exists"},
    };
    for (const Case& c : cases) {
        m_log->Clear();
        const std::string text = std::string("<Scene><EntityContainer>") + c.element + "</EntityContainer></Scene>";
        EXPECT_EQ(m_container->ReadEntity(Parse(text.c_str()).child("Entity")), kNoEntity) << c.element;
        EXPECT_EQ(m_log->Texts(LOG_ERROR), std::vector<std::string>{c.message}) << c.element;
        EXPECT_EQ(m_container->GetAllEntities().GetCount(), 1) << c.element;
    }
}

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
    EXPECT_EQ(m_container->GetAllEntities().GetCount(), 3);
    EXPECT_STREQ(m_container->FindEntityByName("b")->GetDefName(), "lamp");
    EXPECT_EQ(m_container->FindEntityByName("b")->GetClass(), &BaseEntity::s_classInfo);

    EXPECT_FALSE(m_container->LoadScene(node.parent())); // not the EntityContainer element
}

TEST_F(SceneEntitiesTest, NamesAreKeptToFiftyNineCharacters) {
    const std::string longName(70, 'n');
    const std::string text = "<Scene><EntityContainer><Entity Name='" + longName +
                             "' Def='crate' Pos='0 0 0'/></EntityContainer></Scene>";
    ASSERT_TRUE(m_container->LoadScene(Parse(text.c_str())));
    EXPECT_NE(m_container->FindEntityByName(longName.substr(0, 59).c_str()), nullptr);
}

TEST(SceneEntityAttributes, GameplayMasksReadInTheirOwnBase) {
    const char text[] = "<Entity dec='12' hex='0x1F' oct='017' max='4294967295' over='4294967296' "
                        "neg='-1' empty='' word='all' spaced=' 7'/>";
    xml::Document document;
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
        uint32_t value = 0xABCDu;
        EXPECT_EQ(GetXmlAttributeUInt(node, c.attribute, value), c.read) << c.attribute;
        EXPECT_EQ(value, c.read ? c.value : 0xABCDu) << c.attribute;
    }
    uint32_t value = 5u;
    EXPECT_FALSE(GetXmlAttributeUInt(xml::Node(), "dec", value));
    EXPECT_EQ(value, 5u);
}

TEST_F(SceneEntitiesTest, SavedLevelEntitiesReadBack) {
    Spawn(*m_defs->Find("crate"), "kept");
    Spawn(*m_defs->Find("lamp"), "spawned_in_game")->m_flags |= kEntityRuntime;
    xml::Document saved;
    xml::Node scene = xml::Node::AppendChild(saved.Root(), "Scene");
    xml::Node node = xml::Node::AppendChild(scene, "EntityContainer");
    ASSERT_TRUE(m_container->SaveScene(node));
    ASSERT_EQ(std::distance(node.children("Entity").begin(), node.children("Entity").end()), 1);
    EXPECT_STREQ(node.child("Entity").attribute("Name").value(), "kept");
    EXPECT_STREQ(node.child("Entity").attribute("Def").value(), "crate");

    m_container->RemoveAll();
    ASSERT_TRUE(m_container->LoadScene(node));
    ASSERT_NE(m_container->FindEntityByName("kept"), nullptr);
    EXPECT_STREQ(m_container->FindEntityByName("kept")->GetDefName(), "crate");
    EXPECT_EQ(m_container->GetAllEntities().GetCount(), 1);
}

// The entity attributes of Scene.xml, written and read by the entities.
class SceneAttributesTest : public ContainerFixture {
protected:
    void SetUp() override {
        ContainerFixture::SetUp();
        LoadDefs("Def = { lamp = {}, shy = { shadowCaster = false, maxViewDist = 80 } }");
    }
    // The element's attributes in order, "name=value" joined by blanks.
    static std::string Attributes(const xml::Node& element) {
        std::string text;
        for (const pugi::xml_attribute& a : element.attributes())
            text += (text.empty() ? "" : " ") + std::string(a.name()) + "=" + a.value();
        return text;
    }
    xml::Node NewElement() {
        return xml::Node::AppendChild(xml::Node::AppendChild(m_document.Root(), "Scene"), "Entity");
    }
    xml::Node ParseEntity(const std::string& attributes) {
        const std::string text = "<Entity " + attributes + "/>";
        EXPECT_TRUE(m_document.LoadFromMemory(text.c_str(), text.size())) << text;
        return m_document.Root().child("Entity");
    }

    xml::Document m_document;
};

TEST_F(SceneAttributesTest, SaveWritesTheAttributesInOrderAndLeavesDefaultsOut) {
    struct Case {
        const char* what;
        const char* def;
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
             e.SetPosRot(Quat{0.0f, 0.6f, 0.0f, 0.8f}, Vec3{1.0f, -2.5f, 3.25f});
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
        m_container->RemoveAll();
    }
}

TEST_F(SceneAttributesTest, SaveRefusesAnUnnamedEntity) {
    BaseEntity* entity = Spawn(*m_defs->Find("lamp"), nullptr);
    ASSERT_NE(entity, nullptr);
    xml::Node element = NewElement();
    EXPECT_FALSE(entity->Save(element));
    EXPECT_EQ(Attributes(element), "");
    EXPECT_TRUE(m_log->Has(LOG_ERROR, ("BaseEntity::Save: Failed to save entity (id: " +
                                        std::to_string(entity->m_id.value) + "): empty name").c_str()));
}

TEST_F(SceneAttributesTest, LoadStopsAtAMissingOrUnreadablePosition) {
    struct Case {
        const char* attributes;
        const char* message;
    };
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

TEST_F(SceneAttributesTest, LoadReadsYesNoWordsAndKeepsPoseOnlyCollision) {
    struct Case {
        const char* attributes;
        bool poseOnly;
        bool shadowCaster;
        bool collisionOff;
        uint8_t obstacle;
    };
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
        if (c.poseOnly) entity->m_flags2 |= kEntityPoseOnly;
        EXPECT_TRUE(entity->Load(ParseEntity(std::string("Pos='0 0 0' ") + c.attributes)));
        EXPECT_EQ((entity->m_flags2 & kEntityShadowCaster) != 0, c.shadowCaster);
        EXPECT_EQ((entity->m_physicsFlags & kEntityCollisionOff) != 0, c.collisionOff);
        EXPECT_EQ(entity->m_isObstacle, c.obstacle);
        m_container->RemoveAll();
    }
}

TEST_F(SceneAttributesTest, WrittenEntitiesLoadBackTheSame) {
    BaseEntity* plain = Spawn(*m_defs->Find("lamp"), "plain");
    BaseEntity* moved = Spawn(*m_defs->Find("shy"), "moved");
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
    xml::Node again = xml::Node::AppendChild(xml::Node::AppendChild(second.Root(), "Scene"), "EntityContainer");
    ASSERT_TRUE(m_container->SaveScene(again));
    std::ostringstream a, b;
    first.GetLibraryDocument().save(a);
    second.GetLibraryDocument().save(b);
    EXPECT_EQ(a.str(), b.str());
}

} // namespace
} // namespace kyv::ai::entitytest
