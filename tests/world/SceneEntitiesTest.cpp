// The entity part of Scene.xml: reading entities into the container, the
// game-mode mask and writing the level's entities back.
#include <gtest/gtest.h>

#include <cstring>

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
        "<Entity Name='a' Def='crate' GameplaysMask='2'/>"
        "<Other Name='skipped' Def='crate'/>"
        "<Entity Name='b' Def='lamp' GameplaysMask='0'/>"
        "<Entity Name='c' Def='crate'/>"
        "<Entity Name='a' Def='lamp'/>"
        "<Entity Name='d' Def='crate'/>"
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
                             "' Def='crate'/></EntityContainer></Scene>";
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

} // namespace
} // namespace kyv::ai::entitytest
