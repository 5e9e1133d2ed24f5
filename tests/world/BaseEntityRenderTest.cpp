// An entity's model instance, skins and scene item, over models made in
// memory (no files, no renderer): the instance pool, the model change of an
// entity that has one, the skin chosen at spawn, and what the visibility
// switches do to the entity's item and its children.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "EntityTestSupport.h"
#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/Rand.h"
#include "render/ModelInstance.h"
#include "render/RenderDevice.h"
#include "render/RenderModel.h"
#include "scene/Scene.h"

namespace kyv::ai::entitytest {
namespace {

// Keeps the id of each event it is handed, in arrival order, so a test can compare the whole
// sequence, duplicates included. It filters nothing itself: what lands here is decided by the
// Subscribe call made for its slot.
class EventRecorder : public KernelModule {
public:
    bool HandleEvent(const KernelEvent& event) override {
        ids.push_back(event.id);
        return true;
    }
    std::vector<int32_t> ids;
};

// The scene's render part is brought up after the container, and on the way down the container
// goes first, then Unload and Shutdown. Entities hold indices of scene items, so the scene has to
// outlast them.
class BaseEntityRenderTest : public ContainerFixture {
protected:
    void SetUp() override {
        ContainerFixture::SetUp();
        GetScene().InitRender();
    }
    void TearDown() override {
        ContainerFixture::TearDown();
        GetScene().Unload();
        GetScene().Shutdown();
    }

    BaseEntity* SpawnPlain(const char* name) { return Spawn(*m_plainDef, name); }

    // Looks the item up through the entity's present index, with no null check. Hiding and showing
    // an entity changes that index, so tests call this again after a switch instead of keeping an
    // old reference.
    static const SceneItem& ItemOf(const BaseEntity* entity) {
        return *GetScene().GetItem(entity->m_sceneItem);
    }

    // Spawned entities keep a pointer to their definition, so it belongs to the fixture and
    // outlives the test body.
    std::unique_ptr<EntityDef> m_plainDef = MakeDef("plain", BaseEntity::s_classInfo);
    // Skin indices follow this list: default is 0, blue 1, red 2. Both corners of the box differ
    // from m_bar's, so a bounds check tells which of the two models an entity took its box from.
    MemoryModel m_box{"models/test/box", {"default", "blue", "red"}, Vec3{-1, 0, -2}, Vec3{1, 3, 2}};
    MemoryModel m_bar{"models/test/bar", {"default"}, Vec3{-0.5f, 0, -0.5f}, Vec3{0.5f, 5, 0.5f}};
};

TEST_F(BaseEntityRenderTest, AnOwnItemCarriesModelOwnerShadowDistanceAndBox) {
    BaseEntity* entity = SpawnPlain("crate");
    entity->SetRenderModel(&m_box.model);
    ASSERT_GE(entity->m_sceneItem, kFirstLiveItem);
    const SceneItem& item = ItemOf(entity);
    EXPECT_EQ(item.m_litObject, entity->m_modelInstance);
    EXPECT_EQ(item.m_ownerEntity, entity->m_id.value);
    EXPECT_EQ(item.m_castsShadow, 1);
    // No distance of its own was set, so the item holds the square of ai_maxViewDist: 400 * 400 =
    // 160000.
    EXPECT_EQ(item.m_maxViewDistSq, 160000.0f);
    // The model's box, where the entity stands (at the origin).
    EXPECT_EQ(entity->m_localBoundsMin, (Vec3{-1, 0, -2}));
    EXPECT_EQ(entity->m_localBoundsMax, (Vec3{1, 3, 2}));
    EXPECT_EQ(item.m_box.min, (Vec3{-1, 0, -2}));
    EXPECT_EQ(item.m_box.max, (Vec3{1, 3, 2}));

    // Without the model the item keeps no instance; the entity keeps its box.
    entity->SetRenderModel(nullptr);
    EXPECT_EQ(entity->m_modelInstance, nullptr);
    EXPECT_EQ(ItemOf(entity).m_litObject, nullptr);
}

TEST_F(BaseEntityRenderTest, HiddenEntitiesTakeTheSharedItemAndGetAFreshOneBack) {
    BaseEntity* parent = SpawnPlain("parent");
    BaseEntity* child = SpawnPlain("child");
    parent->AddChild(child);
    parent->SetRenderModel(&m_box.model);
    child->SetRenderModel(&m_bar.model);
    // Taken before hiding, since m_sceneItem then changes to the shared index and the old item
    // could no longer be found through the entity.
    const uint16_t before = parent->m_sceneItem;
    // Set on the parent alone. The distance stays with it (50 * 50 = 2500 below, while the child
    // keeps 160000), but the shadow switch on the next line goes down to the child.
    parent->SetMaxViewDist(50.0f);
    parent->SetShadowCaster(false);

    parent->SetHidden(true);
    for (BaseEntity* entity : {parent, child}) {
        EXPECT_EQ(entity->m_sceneItem, ITEM_HIDDEN) << entity->GetName();
        EXPECT_NE(entity->m_flags & kEntityHidden, 0) << entity->GetName();
    }
    EXPECT_EQ(GetScene().GetItem(before)->m_released, 1);
    // The shared item is nobody's.
    EXPECT_EQ(ItemOf(parent).m_litObject, nullptr);
    EXPECT_EQ(ItemOf(parent).m_ownerEntity, -1);

    parent->SetHidden(false);
    // The new items must be filled again from what the entities hold: instance, id, shadow flag,
    // distance and box. Settings made before hiding therefore have to survive the release of the
    // old item.
    for (BaseEntity* entity : {parent, child}) {
        ASSERT_GE(entity->m_sceneItem, kFirstLiveItem) << entity->GetName();
        const SceneItem& item = ItemOf(entity);
        EXPECT_EQ(item.m_released, 0);
        EXPECT_EQ(item.m_litObject, entity->m_modelInstance);
        EXPECT_EQ(item.m_ownerEntity, entity->m_id.value);
        EXPECT_EQ(item.m_castsShadow, 0) << "the shadow switch reached the child";
    }
    EXPECT_EQ(ItemOf(parent).m_maxViewDistSq, 2500.0f);
    EXPECT_EQ(ItemOf(child).m_maxViewDistSq, 160000.0f);
    EXPECT_EQ(ItemOf(child).m_box.max, (Vec3{0.5f, 5, 0.5f}));

    // Always visible: the fixed shared item of its kind, not filled either.
    child->m_alwaysVisibleKind = 2;
    // With kind 2 the shared item is ITEM_VIEW1. Switching back gives the child a live item of its
    // own again, with its instance in it.
    child->SetAlwaysVisible(true);
    EXPECT_EQ(child->m_sceneItem, ITEM_VIEW1);
    child->SetAlwaysVisible(false);
    EXPECT_GE(child->m_sceneItem, kFirstLiveItem);
    EXPECT_EQ(ItemOf(child).m_litObject, child->m_modelInstance);
}

TEST_F(BaseEntityRenderTest, ViewDistanceFallsBackToTheCvarWhenNotPositive) {
    Cvar* maxViewDist = FindCvar("ai_maxViewDist");
    ASSERT_NE(maxViewDist, nullptr);
    EXPECT_EQ(maxViewDist->GetFloat(), 400.0f);
    BaseEntity* entity = SpawnPlain("far");
    struct Case {
        float own;
        const char* cvar;
        float expectSq;
    };
    // Both zero and a negative distance count as unset: -3 with the cvar at 400 gives 160000 and
    // not 9. A positive one wins over the cvar, so 30 gives 900, and 0 with the cvar at 10 gives
    // 100.
    const Case cases[] = {
        {0.0f, "400", 160000.0f}, {-3.0f, "400", 160000.0f}, {30.0f, "400", 900.0f}, {0.0f, "10", 100.0f}};
    for (const Case& c : cases) {
        // The cvar is set first so that SetMaxViewDist, called next, works out the square from
        // this case's value.
        maxViewDist->SetFromString(c.cvar);
        entity->SetMaxViewDist(c.own);
        EXPECT_EQ(ItemOf(entity).m_maxViewDistSq, c.expectSq) << c.own << " " << c.cvar;
    }
    // Puts back the value on which the 160000 expected by other tests rests.
    maxViewDist->SetFromString("400");
}

TEST_F(BaseEntityRenderTest, SetAlphaStopsAtAnEntityWithoutModel) {
    struct Case {
        bool parentHasModel;
        float childOpacity;
    };
    // The child has a model in both cases; what changes is the parent. Without a model there the
    // walk ends and the child stays at 1, with one the 0.5 is passed on. SetSkinRecursive differs:
    // it goes on below an entity without a model.
    for (const Case& c : {Case{false, 1.0f}, Case{true, 0.5f}}) {
        BaseEntity* parent = SpawnPlain("parent");
        BaseEntity* child = SpawnPlain("child");
        parent->AddChild(child);
        if (c.parentHasModel) parent->SetRenderModel(&m_box.model);
        child->SetRenderModel(&m_bar.model);
        parent->SetAlpha(0.5f);
        EXPECT_EQ(child->m_modelInstance->GetOpacity(), c.childOpacity) << c.parentHasModel;
        // Removing the parent takes the child along, so the next case starts with a pair of its
        // own.
        parent->Remove();
        m_container->FlushDeletions();
        m_container->FlushDeletions();
    }
}

TEST_F(BaseEntityRenderTest, SpawnSkinIsRandomNamedOrFirst) {
    struct Case {
        const char* what;
        bool random;
        const char* skin;
        bool keepsSkin;
        int32_t expected; // -2: Rand() % 3 with the seed below
        const char* message;
    };
    // The random switch wins over a given name: the random case also names red. An unknown name
    // leaves -1, no skin selected, and logs one error, while an entity flagged to keep its skin
    // stays at -1 in silence although its definition names red, which would be 2.
    const Case cases[] = {
        {"first", false, "", false, 0, nullptr},
        {"named", false, "red", false, 2, nullptr},
        {"random", true, "red", false, -2, nullptr},
        {"missing name", false, "green", false, -1, "Invalid skin green for render model models/test/box!"},
        {"keeps its skin", false, "red", true, -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto def = MakeDef("skinned", BaseEntity::s_classInfo);
        def->m_randomSkin = c.random;
        def->m_skin = c.skin;
        BaseEntity* entity = Spawn(*def, nullptr);
        if (c.keepsSkin) entity->m_flags2 = uint8_t(entity->m_flags2 | kEntityKeepsSkin);
        entity->SetRenderModel(&m_box.model);
        // The first seeding lets the test draw the number itself; the second rewinds the generator
        // so that ChooseSpawnSkin draws the same one. Nothing that calls Rand may come between the
        // second SRand and ChooseSpawnSkin.
        SRand(1234);
        const int32_t expected = c.expected == -2 ? Rand() % 3 : c.expected;
        SRand(1234);
        // A new capture per case, since the error texts are compared as a whole list and a line
        // from an earlier case would break the match.
        m_log = std::make_unique<test::LogCapture>(LOG_ALL);
        entity->ChooseSpawnSkin();
        EXPECT_EQ(entity->m_modelInstance->GetSelectedSkin(), expected);
        EXPECT_EQ(m_log->Texts(LOG_ERROR),
                  c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
        entity->Remove();
    }
}

TEST_F(BaseEntityRenderTest, SkinsByNameAndIndexReachTheDescendants) {
    BaseEntity* parent = SpawnPlain("parent");
    BaseEntity* middle = SpawnPlain("middle"); // no model: the walk goes on below it
    BaseEntity* leaf = SpawnPlain("leaf");
    parent->AddChild(middle);
    middle->AddChild(leaf);
    parent->SetRenderModel(&m_box.model);
    leaf->SetRenderModel(&m_box.model);
    EXPECT_EQ(parent->GetSkinName(), nullptr);
    EXPECT_EQ(parent->FindSkin("blue"), 1);
    EXPECT_EQ(parent->FindSkin(nullptr), -1);
    EXPECT_EQ(middle->FindSkin("blue"), -1);

    parent->SetSkinRecursive(2);
    EXPECT_STREQ(parent->GetSkinName(), "red");
    EXPECT_STREQ(leaf->GetSkinName(), "red");
    EXPECT_EQ(middle->GetSkinName(), nullptr);

    // A skin the model does not have, by index or by name, changes nothing;
    // an entity without a model says nothing.
    m_log = std::make_unique<test::LogCapture>(LOG_ERROR);
    // The three calls leave two errors: the model's own line for index 7 and the line for the null
    // name, printed as (null). The entity without a model adds none.
    parent->SetSkinIndex(7);
    parent->SetSkin(nullptr);
    middle->SetSkin("blue");
    EXPECT_STREQ(parent->GetSkinName(), "red");
    EXPECT_EQ(m_log->CountContaining("Invalid skin (null) for render model models/test/box!"), 1);
    EXPECT_EQ(m_log->Count(LOG_ERROR), 2) << "the model refuses skin 7 with its own line";
}

TEST_F(BaseEntityRenderTest, ChangingTheModelOfAnEntityThatHasOneWarnsAndRebindsTheInstance) {
    EventRecorder recorder;
    const int32_t slot = GetKernel()->AddModule(&recorder);
    ASSERT_GE(slot, 0);
    ASSERT_TRUE(GetKernel()->Subscribe(slot, rend::kEventRenderSync));

    BaseEntity* entity = SpawnPlain("morph");
    entity->SetRenderModel(&m_box.model);
    ModelInstance* instance = entity->m_modelInstance;
    // Counted once the entity has its instance, so the model change must leave the number as it
    // is: the same record is bound to the other model and no second one is taken.
    const uint32_t live = BaseEntity::GetLiveModelInstanceCount();
    // Giving a model to an entity that had none raises no sync event; the single one expected
    // later comes from the change.
    EXPECT_TRUE(recorder.ids.empty());

    entity->SetRenderModel(&m_bar.model);
    // The recorder is a local object, so the kernel must let go of it before the test ends.
    GetKernel()->RemoveModule(slot);
    EXPECT_EQ(m_log->Texts(LOG_FATAL),
              std::vector<std::string>{"Try to change render model 'on-fly' for entity 'morph'"});
    EXPECT_EQ(recorder.ids, std::vector<int32_t>{rend::kEventRenderSync});
    EXPECT_EQ(entity->m_modelInstance, instance);
    EXPECT_EQ(instance->GetModel(), &m_bar.model);
    EXPECT_EQ(BaseEntity::GetLiveModelInstanceCount(), live);
    EXPECT_EQ(m_box.model.refs, 0);
    EXPECT_EQ(entity->m_localBoundsMax, (Vec3{0.5f, 5, 0.5f}));
    EXPECT_EQ(ItemOf(entity).m_box.max, (Vec3{0.5f, 5, 0.5f}));
}

TEST_F(BaseEntityRenderTest, InstanceRecordsGoBackToThePoolAndAreReusedFirst) {
    // The counts are compared with this start value and not with zero, so instances that are
    // already alive do not matter.
    const uint32_t live = BaseEntity::GetLiveModelInstanceCount();
    BaseEntity* first = SpawnPlain("first");
    first->SetRenderModel(&m_box.model);
    // Kept for its address alone, to see whether the second entity is given the same record after
    // the first has returned it.
    ModelInstance* record = first->m_modelInstance;
    EXPECT_EQ(BaseEntity::GetLiveModelInstanceCount(), live + 1);
    EXPECT_EQ(m_box.model.refs, 1);
    first->SetRenderModel(nullptr);
    EXPECT_EQ(BaseEntity::GetLiveModelInstanceCount(), live);
    EXPECT_EQ(m_box.model.refs, 0);

    BaseEntity* second = SpawnPlain("second");
    second->SetRenderModel(&m_bar.model);
    EXPECT_EQ(second->m_modelInstance, record);

    // Deleting the entity gives the record back with everything else.
    second->Remove();
    m_container->FlushDeletions();
    m_container->FlushDeletions();
    EXPECT_EQ(BaseEntity::GetLiveModelInstanceCount(), live);
    EXPECT_EQ(m_bar.model.refs, 0);
}

TEST_F(BaseEntityRenderTest, ModelsAreDrawnOnlyForTheViewsTheyAreSubmittedTo) {
    // Drawing applies the selected skin: the applied skin tells whether the
    // instance was drawn.
    struct Case {
        uint32_t viewBits;
        bool drawn;
    };
    // Bits 19 and 26 show that being marked visible is not enough: IsVisible(~0u) answers true for
    // them, yet UpdateModelIfVisible draws nothing and the applied skin stays -1. For bits 0 and 6
    // the instance is drawn and the applied skin becomes 0.
    const Case cases[] = {{0u, false}, {1u << 19, false}, {1u << 26, false}, {1u, true}, {1u << 6, true}};
    Scene& scene = GetScene();
    for (const Case& c : cases) {
        BaseEntity* entity = SpawnPlain("seen");
        entity->SetRenderModel(&m_box.model);
        entity->SetSkinIndex(0);
        SceneItem& item = *scene.GetItem(entity->m_sceneItem);
        if (c.viewBits != 0) scene.Mark(item.m_viewMask, item.m_viewFrame, c.viewBits);
        EXPECT_EQ(entity->IsVisible(~0u), c.viewBits != 0) << std::hex << c.viewBits;
        entity->UpdateModelIfVisible();
        EXPECT_EQ(entity->m_modelInstance->GetAppliedSkin(), c.drawn ? 0 : -1) << std::hex << c.viewBits;
        entity->Remove();
        // Asked with the same mask as before: an entity that was visible a moment ago must stop
        // being so through Remove alone.
        EXPECT_FALSE(entity->IsVisible(~0u)) << "removed";
    }
}

TEST_F(BaseEntityRenderTest, SoundsWaitForASoundSystem) {
    BaseEntity* entity = SpawnPlain("quiet");
    // With no sound system each call has to return quietly, and none may create an emitter.
    entity->PlaySound(3, "horn", 0, 1.0f);
    entity->SetSoundVariable(3, 0.5f);
    EXPECT_FALSE(entity->IsSoundPlaying(3));
    EXPECT_EQ(entity->m_soundEmitter, nullptr);
}

} // namespace
} // namespace kyv::ai::entitytest
