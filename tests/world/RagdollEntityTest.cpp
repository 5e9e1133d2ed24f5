// The ragdoll entity over skeleton models of a temporary data folder:
// SpawnRagdoll (incompatible bone counts, other classes, the pose copied),
// chopping a character into gibs (the ten-entry limit, the messages, the
// pose by bone names, the effects, the output capacity, cl_debugGibs),
// the Bone elements of the level file (bad indices, missing pos or rot, the
// round trip, the posed model instance), the body list and the settling
// update in a real physics world, and a ragdoll made from its model's
// physics description falling to rest there.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "EntityTestSupport.h"
#include "core/BinaryBuffer.h"
#include "core/FileServer.h"
#include "core/Timer.h"
#include "core/Xml.h"
#include "physics/CollisionModel.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsWorld.h"
#include "render/CollisionModelService.h"
#include "render/Material.h"
#include "render/ModelInstance.h"
#include "render/ModelManager.h"
#include "support/TempDataFolder.h"
#include "tools/mdpgen/MdpGen.h"
#include "tools/model/ModelGenerators.h"
#include "tools/model/ModelWriter.h"
#include "world/entity/AnimatedEntity.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/RagdollEntity.h"
#include "world/game/GameWorldHooks.h"

namespace kyv::ai::entitytest {
namespace {

// A model of bones only, chained in the order given (each the child of the
// one before), 0.5 apart along y.
std::vector<uint8_t> RagdollSkeletonModel(const std::vector<const char*>& names) {
    modeltool::ModelFileDesc model;
    model.header.slotCount = 0; // no meshes, no materials
    model.skeleton = modeltool::MakeChainSkeleton(uint32_t(names.size()), 0.5f);
    size_t i = 0;
    for (const char* name : names) model.skeleton.bones[i++].name = name;
    return modeltool::WriteModel(model);
}

// The physics description of models/rag/doll: a box along each bone, from
// the bone's origin towards the next (the arm's shape placed within its
// body), and a body that names no bone.
const char kDollPhysics[] = "body pelvis pos 0 0.25 0\nbox 0.15 0.2 0.15\n"
                            "body spine pos 0 0.75 0\nbox 0.15 0.2 0.15\n"
                            "body head pos 0 1.25 0\nbox 0.15 0.2 0.15\n"
                            "body arm pos 0 1.7 0\nbox 0.1 0.15 0.1 pos 0 0.05 0\n"
                            "body tail pos 0 -0.5 0\nbox 0.1 0.1 0.1\n";

const char kRagdollDefs[] =
    "Def = {\n"
    "  EffectEntity = { class = 'EffectEntity' },\n"
    "  hero = { model = 'models/rag/body4', ragdoll = 'body',\n"
    "    chop_gibs = { {}, { def = 'no_such_def' }, { def = 'gib_ragdoll' }, { def = 'gib_alien' },\n"
    "      { def = 'gib', fx = 'fx/none' }, { def = 'gib', fx = 'fx/none', bindfx = false },\n"
    "      { def = 'gib' }, { def = 'gib' }, { def = 'gib' }, { def = 'gib' },\n"
    "      { def = 'gib_late' }, { def = 'gib_late' } } },\n"
    "  hero_small = { model = 'models/rag/body4', ragdoll = 'small_body' },\n"
    "  hero_lamp = { model = 'models/rag/body4', ragdoll = 'lamp' },\n"
    "  hero_missing = { model = 'models/rag/body4', ragdoll = 'no_such_def' },\n"
    "  hero_plain = { model = 'models/rag/body4' },\n"
    "  hero_doll = { model = 'models/rag/body4', ragdoll = 'doll' },\n"
    "  doll = { class = 'RagdollEntity', model = 'models/rag/doll', mass = 40 },\n"
    "  boxer = { model = 'models/rag/body4', chop_gibs = { { def = 'box_gib' }, { def = 'box_gib' } } },\n"
    "  body = { class = 'RagdollEntity', model = 'models/rag/body4', mass = 70 },\n"
    "  small_body = { class = 'RagdollEntity', model = 'models/rag/body3' },\n"
    "  lamp = {},\n"
    "  gib = { model = 'models/rag/gib' },\n"
    "  gib_late = { model = 'models/rag/gib' },\n"
    "  gib_alien = { model = 'models/rag/alien' },\n"
    "  gib_ragdoll = { class = 'RagdollEntity', model = 'models/rag/gib' },\n"
    "  box_gib = { model = 'models/rag/gib', physics = { solid_type = 2, mass = 5 } },\n"
    "}\n";

::testing::AssertionResult RagdollMatrixNear(const Matrix4& actual, const Matrix4& expected,
                                             float tolerance) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!(std::fabs(actual.m[r][c] - expected.m[r][c]) <= tolerance))
                return ::testing::AssertionFailure() << "element [" << r << "][" << c << "] is "
                                                     << actual.m[r][c] << ", expected " << expected.m[r][c];
    return ::testing::AssertionSuccess();
}

Matrix4 RagdollPlace(const Vec3& axis, float radians, const Vec3& position) {
    Matrix4 m = Matrix4::FromAxisAngle(axis.GetNormalized(), radians);
    m.SetTranslation(position);
    return m;
}

class RagdollEntityTest : public ContainerFixture {
protected:
    void SetUp() override {
        ContainerFixture::SetUp();
        ASSERT_TRUE(ClassInfo::Register(AnimatedEntity::s_classInfo));
        ASSERT_TRUE(ClassInfo::Register(RagdollEntity::s_classInfo));
        ASSERT_TRUE(ClassInfo::Register(EffectEntity::s_classInfo));
        ASSERT_TRUE(m_data.Create("kyv_ragdoll"));
        const std::pair<const char*, std::vector<const char*>> models[] = {
            {"models/rag/body4", {"pelvis", "spine", "head", "arm"}},
            {"models/rag/body3", {"pelvis", "spine", "head"}},
            {"models/rag/gib", {"head", "arm"}},
            {"models/rag/alien", {"head", "tail"}},
            {"models/rag/doll", {"pelvis", "spine", "head", "arm"}},
        };
        for (const auto& [name, bones] : models) {
            m_data.Put(std::string(name) + ".mdl", RagdollSkeletonModel(bones));
            m_data.Put(std::string(name) + ".mdf", "materials\n{\n}\n");
        }
        mdpgen::ModelDesc doll;
        std::string error;
        ASSERT_TRUE(mdpgen::ParseDescription(kDollPhysics, &doll, &error)) << error;
        m_data.Put("models/rag/doll.mdp", mdpgen::EncodeMdpFile(doll));
        ASSERT_TRUE(m_data.Index());
        static const CollisionModelHooks hooks{&LoadCollisionModelImage, &ReleaseCollisionModelImage};
        SetCollisionModelHooks(&hooks);
        ASSERT_NE(ModelManager::Create(), nullptr);
        LoadDefs(kRagdollDefs);
        m_liveBefore = RagdollEntity::GetLiveCount();
    }
    void TearDown() override {
        // The entities give their model instances and bodies back first.
        ContainerFixture::TearDown();
        if (m_physics) StopTestPhysicsWorld();
        if (ModelManager::Instance() != nullptr) {
            ModelManager::Instance()->Shutdown();
            ModelManager::Destroy();
        }
        SetCollisionModelHooks(nullptr);
        GetFileServer()->Shutdown();
        m_data.Remove();
        g_clDebugGibs.SetInt(0);
    }

    // A character of the definition standing turned at (3, 1, -2), its head
    // bent away from the bind pose.
    BaseEntity* SpawnCharacter(const char* defName, const char* name) {
        BaseEntity* character = Spawn(*m_defs->Find(defName), name);
        EXPECT_NE(character, nullptr);
        if (character == nullptr) return nullptr;
        character->SetTransform(RagdollPlace({0, 1, 0}, 0.7f, {3, 1, -2}));
        character->SetBoneWorldTransform(2, RagdollPlace({1, 0, 1}, 0.4f, {3.5f, 2.2f, -1.5f}));
        return character;
    }

    // The entities of the definition that are not removed.
    int32_t CountLive(const char* defName) const {
        int32_t count = 0;
        const EntityList& all = m_container->GetAllEntities();
        for (int32_t i = 0; i < all.GetCount(); ++i) {
            const BaseEntity* e = all.GetAt(i);
            const char* def = e->GetDefName();
            if (!e->IsRemoved() && def != nullptr && std::string(def) == defName) ++count;
        }
        return count;
    }

    // Reads one entity element of a level file.
    BaseEntity* ReadElement(const std::string& text) {
        xml::Document document;
        EXPECT_TRUE(document.LoadFromMemory(text.data(), text.size())) << text;
        const EntityId id = m_container->ReadEntity(document.Root().child("Entity"));
        return m_container->GetEntity(id);
    }

    void StartPhysics() {
        ASSERT_TRUE(StartTestPhysicsWorld(100.0f));
        m_physics = true;
    }

    test::TempDataFolder m_data;
    int32_t m_liveBefore = 0;
    bool m_physics = false;
};

// The character's definition decides what spawns; whatever spawned and
// could not take the pose is removed again, and the live count follows the
// container's deletions.
TEST_F(RagdollEntityTest, ARagdollThatCannotTakeThePoseIsRemovedWithItsMessages) {
    struct Case {
        const char* character;
        const char* spawnedDef; // what SpawnRagdoll spawns (null: nothing)
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"hero_small",
         "small_body",
         {"Can't init ragdoll ' - uncompatible base entity hero_small model!", "SpawnRagdoll: Init failed!"}},
        {"hero_lamp", "lamp", {"SpawnRagdoll: Init failed!"}},
        {"hero_missing", nullptr, {"SpawnRagdoll: Init failed!"}},
        {"hero_plain", nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.character);
        BaseEntity* character = SpawnCharacter(c.character, c.character);
        ASSERT_NE(character, nullptr);
        const int32_t entities = m_container->GetAllEntities().GetCount();
        m_log->Clear();
        EXPECT_EQ(SpawnRagdoll(character, true, true), nullptr);
        EXPECT_EQ(m_log->Texts(LOG_ERROR), c.errors);
        EXPECT_EQ(m_container->GetAllEntities().GetCount(), entities + (c.spawnedDef != nullptr ? 1 : 0));
        if (c.spawnedDef != nullptr) {
            EXPECT_EQ(CountLive(c.spawnedDef), 0);
        }
    }
    // The refused small body was a ragdoll: it counts until it is deleted.
    EXPECT_EQ(RagdollEntity::GetLiveCount(), m_liveBefore + 1);
    m_container->FlushDeletions();
    m_container->FlushDeletions();
    EXPECT_EQ(RagdollEntity::GetLiveCount(), m_liveBefore);
}

TEST_F(RagdollEntityTest, ACompatibleRagdollTakesTheCharactersPoseAndIsReturned) {
    BaseEntity* hero = SpawnCharacter("hero", "hero");
    ASSERT_NE(hero, nullptr);
    m_log->Clear();
    RagdollEntity* ragdoll = SpawnRagdoll(hero, true, true);
    ASSERT_NE(ragdoll, nullptr);
    EXPECT_EQ(m_log->Texts(LOG_ERROR | LOG_WARNING), std::vector<std::string>{});
    EXPECT_EQ(RagdollEntity::GetLiveCount(), m_liveBefore + 1);
    ASSERT_EQ(ragdoll->m_boneCount, 4);
    for (int32_t bone = 0; bone < 4; ++bone)
        EXPECT_TRUE(
            RagdollMatrixNear(ragdoll->GetBoneWorldTransform(bone), hero->GetBoneWorldTransform(bone), 1e-5f))
            << "bone " << bone;
    // The set-up read the mass and made no bodies.
    EXPECT_EQ(ragdoll->m_mass, 70.0f);
    EXPECT_EQ(ragdoll->m_bodyCount, 0);
    EXPECT_EQ(ragdoll->m_physicsObject, nullptr);
    EXPECT_EQ(ragdoll->m_settleTimer, -1.0f);
    // Not updating, not blocking sight, and left out of the level.s file.
    EXPECT_FALSE(ragdoll->IsUpdating());
    EXPECT_EQ(ragdoll->m_flags2 & kEntityBlocksSight, 0);
    EXPECT_EQ(ragdoll->m_flags & kEntityRuntime, kEntityRuntime);
    xml::Document saved;
    xml::Node scene = xml::Node::AppendChild(saved.Root(), "EntityContainer");
    ASSERT_TRUE(m_container->SaveScene(scene));
    for (pugi::xml_node e = scene.child("Entity"); e; e = e.next_sibling("Entity"))
        EXPECT_STRNE(e.attribute("Def").value(), "body");
    EXPECT_EQ(m_log->Texts(LOG_ERROR), std::vector<std::string>{});

    ragdoll->Remove();
    m_container->FlushDeletions();
    m_container->FlushDeletions();
    EXPECT_EQ(RagdollEntity::GetLiveCount(), m_liveBefore);
}

// Twelve entries: the first ten are tried, each failure with its message;
// the gibs take the character's bones of the same names.
TEST_F(RagdollEntityTest, ChoppingTriesTheFirstTenEntriesAndPosesTheGibsByBoneName) {
    BaseEntity* hero = SpawnCharacter("hero", "hero");
    ASSERT_NE(hero, nullptr);
    m_log->Clear();
    BaseEntity* gibs[16] = {};
    ASSERT_EQ(ChopIntoGibs(hero, gibs, 16), 7);
    EXPECT_EQ(m_log->Texts(LOG_ERROR), (std::vector<std::string>{
                                           "HumanEntity::OnChop: empty def name for def 'hero'",
                                           "HumanEntity::OnChop: bad def name 'no_such_def' for def 'hero'!",
                                           "SpawnChopRagdoll: can't create physics!",
                                           "HumanEntity::OnChop: model skeletons has a different structure!",
                                           "Effect 'fx/none' unavailable",
                                           "Effect 'fx/none' unavailable",
                                       }));
    EXPECT_EQ(CountLive("gib"), 6);
    EXPECT_EQ(CountLive("gib_alien"), 1);
    EXPECT_EQ(CountLive("gib_ragdoll"), 0);
    EXPECT_EQ(CountLive("gib_late"), 0);

    // The alien's head follows the character's; its tail has no match.
    EXPECT_STREQ(gibs[0]->GetDefName(), "gib_alien");
    EXPECT_TRUE(RagdollMatrixNear(gibs[0]->GetBoneWorldTransform(0), hero->GetBoneWorldTransform(2), 1e-5f));
    for (int32_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(gibs[i], nullptr);
        EXPECT_EQ(gibs[i]->m_flags & kEntityRuntime, kEntityRuntime);
        if (i == 0) continue;
        EXPECT_TRUE(
            RagdollMatrixNear(gibs[i]->GetBoneWorldTransform(0), hero->GetBoneWorldTransform(2), 1e-5f));
        EXPECT_TRUE(
            RagdollMatrixNear(gibs[i]->GetBoneWorldTransform(1), hero->GetBoneWorldTransform(3), 1e-5f));
    }
    // The effects: made at run time at the character's place, the first
    // bound to its gib, the second left free.
    EXPECT_EQ(CountLive("EffectEntity"), 2);
    const BaseEntity* bound = gibs[1]->GetFirstChild();
    ASSERT_NE(bound, nullptr);
    EXPECT_STREQ(bound->GetDefName(), "EffectEntity");
    EXPECT_EQ(bound->m_flags & kEntityRuntime, kEntityRuntime);
    EXPECT_EQ(gibs[2]->GetFirstChild(), nullptr);
    EXPECT_EQ(RagdollEntity::GetLiveCount(), m_liveBefore + 1); // the refused gib, until deleted
}

TEST_F(RagdollEntityTest, ChoppingMakesNoMoreGibsThanTheOutputHolds) {
    BaseEntity* hero = SpawnCharacter("hero", "hero");
    ASSERT_NE(hero, nullptr);
    BaseEntity* gibs[2] = {};
    EXPECT_EQ(ChopIntoGibs(hero, gibs, 2), 2);
    EXPECT_EQ(CountLive("gib_alien") + CountLive("gib"), 2);
    // Without an output every gib is made and counted; without entries
    // nothing is.
    EXPECT_EQ(ChopIntoGibs(hero, nullptr, 0), 7);
    EXPECT_EQ(ChopIntoGibs(SpawnCharacter("hero_plain", "plain"), gibs, 2), 0);
    EXPECT_EQ(ChopIntoGibs(nullptr, gibs, 2), 0);
}

TEST_F(RagdollEntityTest, DebugGibsMakesTheGibsBodiesKinematic) {
    StartPhysics();
    for (int32_t debug : {0, 1}) {
        SCOPED_TRACE(debug);
        g_clDebugGibs.SetInt(debug);
        BaseEntity* boxer = SpawnCharacter("boxer", debug != 0 ? "boxer1" : "boxer0");
        ASSERT_NE(boxer, nullptr);
        BaseEntity* gibs[2] = {};
        ASSERT_EQ(ChopIntoGibs(boxer, gibs, 2), 2);
        for (BaseEntity* gib : gibs) {
            ASSERT_NE(gib->m_physicsObject, nullptr);
            EXPECT_EQ(gib->m_physicsObject->IsKinematic(), debug != 0);
        }
    }
}

// Bone elements of the level file: an index outside the model's bones is
// skipped with the message, whatever its form.
TEST_F(RagdollEntityTest, BoneElementsWithIndicesOutsideTheModelAreSkipped) {
    const std::string skipped =
        "Can't setup ragdoll default bones in model 'models\\rag\\body4' - uncompatible "
        "model bones number";
    int32_t n = 0;
    for (const char* idx : {"-1", "-2", "-2147483648", "4", "99999999999", "x", "1x", ""}) {
        SCOPED_TRACE(idx);
        m_log->Clear();
        const std::string name = "body" + std::to_string(n++);
        BaseEntity* entity = ReadElement("<Entity Name='" + name +
                                         "' Def='body' Pos='0 0 0'>"
                                         "<Bone idx='" +
                                         idx +
                                         "' pos='5 5 5' rot='0 0 0 1'/>"
                                         "<Bone idx='3' pos='1 2 3' rot='0 0 0 2'/></Entity>");
        ASSERT_NE(entity, nullptr);
        EXPECT_EQ(m_log->Texts(LOG_ERROR), std::vector<std::string>{skipped});
        EXPECT_TRUE(
            RagdollMatrixNear(entity->GetBoneWorldTransform(3), Matrix4::FromTranslation({1, 2, 3}), 1e-6f));
        for (int32_t bone = 0; bone < 3; ++bone)
            EXPECT_NE(entity->GetBoneWorldTransform(bone).GetTranslation(), Vec3(5, 5, 5)) << bone;
    }
    // A missing idx is no index either.
    m_log->Clear();
    ASSERT_NE(
        ReadElement("<Entity Name='noidx' Def='body' Pos='0 0 0'><Bone pos='5 5 5' rot='0 0 0 1'/></Entity>"),
        nullptr);
    EXPECT_EQ(m_log->Texts(LOG_ERROR), std::vector<std::string>{skipped});
}

TEST_F(RagdollEntityTest, ABoneWithoutAReadablePosOrRotFailsTheLoad) {
    int32_t n = 0;
    for (const char* attributes :
         {"rot='0 0 0 1'", "pos='1 2 3'", "pos='1 2' rot='0 0 0 1'", "pos='1 2 3' rot='0 0 1'",
          "pos='nan 0 0' rot='0 0 0 1'", "pos='1 2 3' rot='0 inf 0 1'"}) {
        SCOPED_TRACE(attributes);
        m_log->Clear();
        const std::string name = "broken" + std::to_string(n++);
        xml::Document document;
        const std::string text = "<Entity Name='" + name + "' Def='body' Pos='0 0 0'><Bone idx='1' " +
                                 std::string(attributes) + "/></Entity>";
        ASSERT_TRUE(document.LoadFromMemory(text.data(), text.size()));
        EXPECT_TRUE(m_container->ReadEntity(document.Root().child("Entity")).IsNone());
        EXPECT_EQ(m_log->Texts(LOG_ERROR),
                  std::vector<std::string>{"RagdollEntity::Load: bone 1 of '" + name +
                                           "' lacks a readable 'pos' or 'rot'"});
    }
}

// Save writes one Bone per bone of the model; loading the element gives the
// pose back, and the post-load sets the model instance up for a posed body.
TEST_F(RagdollEntityTest, TheBonesGoToTheLevelFileAndComeBack) {
    RagdollEntity* source = static_cast<RagdollEntity*>(Spawn(*m_defs->Find("body"), "source"));
    ASSERT_NE(source, nullptr);
    source->SetTransform(RagdollPlace({0, 1, 0}, 1.1f, {-4, 0.5f, 7}));
    source->SetBoneWorldTransform(1, RagdollPlace({1, 1, 0}, 0.8f, {-4, 1.5f, 7.25f}));
    source->SetBoneWorldTransform(2, RagdollPlace({0, 0, 1}, -2.0f, {-3.5f, 2, 6.5f}));
    source->SetBoneWorldTransform(3, Matrix4::FromTranslation({-3, 2.5f, 6}));

    xml::Document saved;
    xml::Node element = xml::Node::AppendChild(saved.Root(), "Entity");
    ASSERT_TRUE(source->Save(element));
    std::vector<std::string> indices;
    for (pugi::xml_node bone = element.child("Bone"); bone; bone = bone.next_sibling("Bone"))
        indices.push_back(bone.attribute("idx").value());
    EXPECT_EQ(indices, (std::vector<std::string>{"0", "1", "2", "3"}));
    const pugi::xml_node third = element.find_child_by_attribute("Bone", "idx", "3");
    EXPECT_STREQ(third.attribute("pos").value(), "-3.000 2.500 6.000");
    EXPECT_STREQ(third.attribute("rot").value(), "0.000 0.000 0.000 1.000");

    element.attribute("Name").set_value("copy");
    const xml::Node loaded = element;
    const EntityId id = m_container->ReadEntity(loaded);
    ASSERT_FALSE(id.IsNone());
    auto* copy = static_cast<RagdollEntity*>(m_container->GetEntity(id));
    for (int32_t bone = 0; bone < 4; ++bone)
        EXPECT_TRUE(
            RagdollMatrixNear(copy->GetBoneWorldTransform(bone), source->GetBoneWorldTransform(bone), 5e-3f))
            << "bone " << bone;

    ASSERT_NE(copy->m_modelInstance, nullptr);
    copy->m_modelInstance->SetPin(rend::PIN_User0, 9);
    ASSERT_TRUE(copy->PostLoad());
    EXPECT_EQ(rend::GetPinBits(copy->m_modelInstance->GetPins(), rend::PIN_User0), 0u);
    EXPECT_EQ(copy->m_modelInstance->GetPinMask() & 0x000F0000u, 0x000F0000u);
    EXPECT_TRUE(copy->m_modelInstance->IsControllerSet(0));
    EXPECT_EQ(copy->m_modelInstance->GetControllerValue(0), 0.0f);
    EXPECT_EQ(m_log->Texts(LOG_ERROR), std::vector<std::string>{});
}

// Bodies listed by hand: the lookups, a body placing its bone and the
// bounds, the bodies following their bones, and the restore.
TEST_F(RagdollEntityTest, TheListedBodiesFollowTheirBonesAndPlaceThem) {
    StartPhysics();
    auto* ragdoll = static_cast<RagdollEntity*>(Spawn(*m_defs->Find("body"), "rag"));
    ASSERT_NE(ragdoll, nullptr);
    ragdoll->SetTransform(RagdollPlace({0, 1, 0}, 0.5f, {1, 0, 0}));
    PhysicsMassParams mass;
    mass.m_mass = 1.0f;
    PhysicsObject* bodies[2] = {};
    for (PhysicsObject*& body : bodies) {
        body = PhysicsWorld::CreateDynamicBox(Matrix4::Identity(), Matrix4::Identity(), {0.5f, 0.5f, 0.5f}, 0,
                                              mass);
        ASSERT_NE(body, nullptr);
    }
    const Matrix4 offset = Matrix4::FromTranslation({0, -0.25f, 0}); // the bone below the body's centre
    ragdoll->m_bodies[0] = {bodies[0], offset};
    ragdoll->m_bodyBones[0] = 2;
    ragdoll->m_bodies[1] = {bodies[1], Matrix4::Identity()};
    ragdoll->m_bodyBones[1] = 3;
    ragdoll->m_bodyCount = 2;
    for (PhysicsObject* body : bodies) body->m_owner = ragdoll;

    PhysicsObject* out[1] = {};
    EXPECT_EQ(ragdoll->GetPhysicsObjects(out, 1), 1);
    EXPECT_EQ(out[0], bodies[0]);
    EXPECT_EQ(ragdoll->GetBoneOfPhysicsObject(bodies[1]), 3);
    EXPECT_EQ(ragdoll->GetBoneOfPhysicsObject(nullptr), -1);
    EXPECT_EQ(ragdoll->GetPhysicsObjectOfBone(2), bodies[0]);
    EXPECT_EQ(ragdoll->GetPhysicsObjectOfBone(0), nullptr);

    // Moved by code: each body goes where its bone stands.
    ragdoll->SetTransform(RagdollPlace({1, 0, 0}, 0.3f, {2, 3, 4}));
    Matrix4 real;
    bodies[0]->GetRealTransform(real);
    EXPECT_TRUE(RagdollMatrixNear(offset * real, ragdoll->GetBoneWorldTransform(2), 1e-4f));
    bodies[1]->GetRealTransform(real);
    EXPECT_TRUE(RagdollMatrixNear(real, ragdoll->GetBoneWorldTransform(3), 1e-4f));

    // Moved by the physics: the body places its bone; the bounds hold both
    // bodies, in the entity's frame.
    const Matrix4 moved = RagdollPlace({0, 0, 1}, 0.9f, {6, 2, -1});
    bodies[0]->Teleport(moved);
    ragdoll->OnPhysicsMoved(bodies[0]);
    EXPECT_TRUE(RagdollMatrixNear(ragdoll->GetBoneWorldTransform(2), offset * moved, 1e-4f));
    Vec3 min, max;
    ragdoll->GetWorldBounds(min, max);
    for (PhysicsObject* body : bodies) {
        BoundingBox box;
        body->GetWorldAabb(box);
        EXPECT_LE(min.x, box.min.x + 1e-3f);
        EXPECT_LE(min.y, box.min.y + 1e-3f);
        EXPECT_LE(min.z, box.min.z + 1e-3f);
        EXPECT_GE(max.x, box.max.x - 1e-3f);
        EXPECT_GE(max.y, box.max.y - 1e-3f);
        EXPECT_GE(max.z, box.max.z - 1e-3f);
    }
    const Matrix4 before = ragdoll->GetBoneWorldTransform(3);
    ragdoll->OnPhysicsMoved(nullptr); // no body of its own: nothing moves
    EXPECT_TRUE(RagdollMatrixNear(ragdoll->GetBoneWorldTransform(3), before, 0.0f));

    BinaryBuffer image;
    EXPECT_TRUE(ragdoll->RestorePhysicsState(image));
    EXPECT_EQ(ragdoll->m_physicsObject, bodies[0]);
    // Releasing deletes the listed bodies: none names the ragdoll any more.
    ragdoll->ReleasePhysics();
    EXPECT_EQ(ragdoll->m_physicsObject, nullptr);
    EXPECT_EQ(ragdoll->m_bodyCount, 0);
    for (PhysicsObject* body : bodies) EXPECT_EQ(body->m_owner, nullptr);
    EXPECT_EQ(ragdoll->GetPhysicsObjectOfBone(2), nullptr);
}

// The settling update: an awake body holds it until the timer runs out, a
// sleeping one lets it settle at once; the bodies go into the resting group
// and the ragdoll stops updating.
TEST_F(RagdollEntityTest, SettlingMovesTheBodiesIntoTheRestingGroupAndStopsTheUpdate) {
    StartPhysics();
    struct Case {
        bool asleep;
        int32_t framesHeld; // frames of 0.25 s that pass without settling
    };
    int32_t n = 0;
    for (const Case& c : {Case{false, 3}, Case{true, 0}}) {
        SCOPED_TRACE(c.asleep);
        auto* ragdoll = static_cast<RagdollEntity*>(
            Spawn(*m_defs->Find("body"), ("settle" + std::to_string(n++)).c_str()));
        ASSERT_NE(ragdoll, nullptr);
        PhysicsMassParams mass;
        mass.m_mass = 1.0f;
        PhysicsObject* body = PhysicsWorld::CreateDynamicBox(Matrix4::Identity(), Matrix4::Identity(),
                                                             {0.5f, 0.5f, 0.5f}, 0, mass);
        ASSERT_NE(body, nullptr);
        if (c.asleep)
            body->PutToSleep();
        else
            body->Activate();
        ragdoll->m_bodies[0].object = body;
        ragdoll->m_bodyCount = 1;
        ragdoll->m_settleTimer = 0.9f;
        ragdoll->SetUpdating(true);
        GetGameTimer().SetDelta(0.25f);
        for (int32_t frame = 0; frame < c.framesHeld; ++frame) {
            NextFrame(0.25f);
            EXPECT_TRUE(ragdoll->IsUpdating()) << frame;
            EXPECT_EQ(body->GetCollisionGroup(), 0u);
        }
        NextFrame(0.25f);
        EXPECT_FALSE(ragdoll->IsUpdating());
        EXPECT_EQ(body->GetCollisionGroup(), kRagdollRestGroup);
        EXPECT_EQ(body->m_collisionMask, PhysicsWorld::m_groupMasks[kRagdollRestGroup]);
        PhysicsWorld::DeleteObject(body);
        ragdoll->m_bodyCount = 0;
    }
}

// A ragdoll of a model with a physics description: one body per bone it
// names, in the character's pose and joined along the skeleton; it falls
// onto the ground, comes to rest there before its timer runs out, moves
// into the resting group, and its bones lie where its bodies lie.
TEST_F(RagdollEntityTest, ARagdollFallsComesToRestAndItsBonesFollowItsBodies) {
    StartPhysics();
    InstallGameWorldHooks();
    PhysicsObject* ground = PhysicsWorld::CreateStaticPlane(1.0f, 0.0f);
    ASSERT_NE(ground, nullptr);
    BaseEntity* hero = Spawn(*m_defs->Find("hero_doll"), "doll_hero");
    ASSERT_NE(hero, nullptr);
    hero->SetTransform(RagdollPlace({1, 0, 0}, 0.5f, {2, 3, -1}));
    hero->SetBoneWorldTransform(2, RagdollPlace({0, 0, 1}, 0.6f, {2.2f, 3.9f, -0.8f}));
    m_log->Clear();
    RagdollEntity* ragdoll = SpawnRagdoll(hero, false, false);
    ASSERT_NE(ragdoll, nullptr);
    EXPECT_EQ(m_log->Texts(LOG_ERROR), std::vector<std::string>{});
    EXPECT_EQ(m_log->Texts(LOG_WARNING),
              std::vector<std::string>{"RagdollEntity: body 'tail' of 'models\\rag\\doll' left out (no bone of that name)"});

    // Every body starts where its bone stands in the character's pose.
    const auto bodiesOnBones = [&](const char* when, float tolerance) {
        SCOPED_TRACE(when);
        for (int32_t i = 0; i < ragdoll->m_bodyCount; ++i) {
            const Matrix4& placed = ragdoll->m_bodies[i].object->m_renderTransform;
            EXPECT_TRUE(RagdollMatrixNear(ragdoll->m_bodies[i].localOffset * placed,
                                          ragdoll->GetBoneWorldTransform(ragdoll->m_bodyBones[i]), tolerance))
                << "bone " << ragdoll->m_bodyBones[i];
        }
    };
    ASSERT_EQ(ragdoll->m_bodyCount, 4);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(ragdoll->m_bodyBones[i], i);
        EXPECT_EQ(ragdoll->m_bodies[i].object->m_owner, ragdoll);
        EXPECT_FLOAT_EQ(ragdoll->m_bodies[i].object->GetMass(), 10.0f); // 40 shared by four
        EXPECT_TRUE(RagdollMatrixNear(ragdoll->GetBoneWorldTransform(i), hero->GetBoneWorldTransform(i), 1e-5f));
    }
    bodiesOnBones("at the start", 1e-4f);
    EXPECT_EQ(ragdoll->m_jointCount, 3);
    EXPECT_EQ(ragdoll->m_physicsObject, ragdoll->m_bodies[0].object);
    EXPECT_TRUE(ragdoll->IsUpdating());
    EXPECT_EQ(ragdoll->m_settleTimer, kRagdollSettleSeconds);

    // The frame: entities update, the world steps, bodies place entities.
    constexpr float kFrame = 1.0f / 60.0f;
    GetGameTimer().SetDelta(kFrame);
    float elapsed = 0.0f;
    while (ragdoll->IsUpdating() && elapsed < 2.0f * kRagdollSettleSeconds) {
        NextFrame(kFrame);
        PhysicsWorld::Step(kFrame);
        PhysicsShared_SyncEntities();
        elapsed += kFrame;
    }
    EXPECT_FALSE(ragdoll->IsUpdating());
    EXPECT_LT(elapsed, kRagdollSettleSeconds - 1.0f); // asleep, not timed out
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ragdoll->m_bodies[i].object->GetCollisionGroup(), kRagdollRestGroup);
        // Lying on the ground, well below where the pose started.
        const Vec3 at = ragdoll->GetBoneWorldTransform(i).GetTranslation();
        EXPECT_GT(at.y, 0.0f);
        EXPECT_LT(at.y, 0.6f);
    }
    bodiesOnBones("at rest", 1e-3f);

    // Removed, it takes its joints and bodies out of the world.
    ragdoll->Remove();
    EXPECT_EQ(ragdoll->m_bodyCount, 0);
    EXPECT_EQ(ragdoll->m_jointCount, 0);
    PhysicsWorld::DeleteObject(ground);
    RemoveGameWorldHooks();
}

} // namespace
} // namespace kyv::ai::entitytest
