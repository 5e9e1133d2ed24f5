// The trafficator signs: the blink of signs in view and near the camera, the
// dark signs out of view or too far, the 512-sign limit, and what taking a
// sign out does to its light. Visibility is marked on the scene items by
// hand; the camera is the scene's fixed camera.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/Cvar.h"
#include "core/Log.h"
#include "core/Timer.h"
#include "render/Material.h"
#include "render/ModelInstance.h"
#include "scene/Scene.h"
#include "tests/world/EntityTestSupport.h"
#include "world/entity/ObstacleList.h"

namespace kyv::ai::entitytest {
namespace {

class TrafficatorsTest : public ContainerFixture {
protected:
    void SetUp() override {
        ContainerFixture::SetUp();
        GetScene().InitRender();
        TrafficatorsList::Clear();
        m_glow = FindCvar("game_trafficatorGlowDist");
        ASSERT_NE(m_glow, nullptr);
        ASSERT_TRUE(m_glow->SetFloat(100.0f));
        m_camera = GetScene().GetFixedCamera().m_position;
        GetScene().GetFixedCamera().m_position = Vec3{0, 0, 0};
    }
    void TearDown() override {
        TrafficatorsList::Clear();
        if (m_glow != nullptr) m_glow->SetFromString(m_glow->GetDefault());
        GetScene().GetFixedCamera().m_position = m_camera;
        ContainerFixture::TearDown();
        GetScene().Unload();
        GetScene().Shutdown();
    }

    // A sign with a model (so it has a scene item and a light state) at a
    // position, listed unless told otherwise.
    BaseEntity* SpawnSign(const char* name, const Vec3& position, bool listed = true) {
        BaseEntity* sign = Spawn(*m_def, name);
        sign->SetRenderModel(&m_model.model);
        sign->SetPos(position);
        if (listed) TrafficatorsList::Add(sign);
        return sign;
    }
    // One frame at a game time in which exactly the given signs were seen.
    static void Frame(float time, std::initializer_list<BaseEntity*> seen) {
        GetGameTimer().SetGameTime(time);
        Scene& scene = GetScene();
        ++scene.m_visFrame;
        for (BaseEntity* sign : seen) {
            SceneItem* item = scene.GetItem(sign->m_sceneItem);
            ASSERT_NE(item, nullptr);
            scene.Mark(item->m_viewMask, item->m_viewFrame, 1u);
        }
        TrafficatorsList::Update();
    }
    // The light state of the sign's model instance.
    static uint32_t Light(const BaseEntity* sign) {
        return rend::GetPinBits(sign->m_modelInstance->GetPins(), rend::PIN_User0);
    }
    static void ExpectLight(const BaseEntity* sign, bool lit) {
        EXPECT_EQ(TrafficatorsList::IsLit(sign), lit) << sign->GetName();
        EXPECT_EQ(Light(sign), lit ? 1u : 0u) << sign->GetName();
    }

    Cvar* m_glow = nullptr;
    Vec3 m_camera;
    std::unique_ptr<EntityDef> m_def = MakeDef("sign", BaseEntity::s_classInfo);
    MemoryModel m_model{"models/test/sign", {"default"}, Vec3{-0.5f, 0, -0.5f}, Vec3{0.5f, 3, 0.5f}};
};

TEST_F(TrafficatorsTest, SignsInViewAndNearAreDarkForTwoTenthsAndLitForThreeTenthsOfEachTickInOnePhase) {
    BaseEntity* a = SpawnSign("a", Vec3{10, 0, 5});
    BaseEntity* b = SpawnSign("b", Vec3{-40, 7, 60});
    struct Step {
        float time;
        bool lit;
    };
    // A tick starts at 10 and the next at the first frame past 10.5.
    const Step steps[] = {{10.0f, false},  {10.1f, false}, {10.25f, true}, {10.45f, true},
                          {10.55f, false}, {10.7f, false}, {10.8f, true},  {11.0f, true}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.time);
        Frame(s.time, {a, b});
        ExpectLight(a, s.lit);
        ExpectLight(b, s.lit);
    }
}

TEST_F(TrafficatorsTest, SignsOutOfViewOrBeyondTheGlowDistanceAreDark) {
    BaseEntity* unseen = SpawnSign("unseen", Vec3{5, 0, 5});
    BaseEntity* far = SpawnSign("far", Vec3{120, 0, 0});
    BaseEntity* high = SpawnSign("high", Vec3{60, 500, 79}); // near horizontally: the height does not count
    BaseEntity* leaving = SpawnSign("leaving", Vec3{0, 0, -20});
    Frame(20.0f, {far, high, leaving});
    Frame(20.3f, {far, high, leaving});
    ExpectLight(unseen, false);
    ExpectLight(far, false);
    ExpectLight(high, true);
    ExpectLight(leaving, true);

    // Out of view, a lit sign goes dark at once, whatever the phase.
    Frame(20.35f, {far, high});
    ExpectLight(leaving, false);
    ExpectLight(high, true);

    // A longer glow distance reaches the far sign; a shorter one loses the
    // high one.
    ASSERT_TRUE(m_glow->SetFloat(150.0f));
    Frame(20.4f, {far, high});
    ExpectLight(far, true);
    ASSERT_TRUE(m_glow->SetFloat(50.0f));
    Frame(20.45f, {far, high});
    ExpectLight(far, false);
    ExpectLight(high, false);

    // Moving the camera moves the circle.
    GetScene().GetFixedCamera().m_position = Vec3{100, 0, 0};
    Frame(20.48f, {far, high});
    ExpectLight(far, true);
}

TEST_F(TrafficatorsTest, TheSignsBlinkAgainWhenTheGameTimeStartsOver) {
    BaseEntity* sign = SpawnSign("sign", Vec3{1, 0, 1});
    Frame(1000.0f, {sign});
    Frame(1000.3f, {sign});
    ExpectLight(sign, true);
    // A new level starts its game time at 0: the next tick starts at once.
    Frame(0.05f, {sign});
    ExpectLight(sign, false);
    Frame(0.3f, {sign});
    ExpectLight(sign, true);
}

TEST_F(TrafficatorsTest, At512SignsTheNextIsRefusedAndASignIsListedOnce) {
    std::vector<BaseEntity*> signs;
    for (int32_t i = 0; i < TrafficatorsList::kMaxTrafficators; ++i) {
        signs.push_back(Spawn(*m_def, ("sign" + std::to_string(i)).c_str()));
        TrafficatorsList::Add(signs.back());
    }
    TrafficatorsList::Add(signs[7]);
    TrafficatorsList::Add(nullptr);
    EXPECT_EQ(TrafficatorsList::GetCount(), 512);
    EXPECT_TRUE(m_log->Texts(LOG_ERROR).empty());

    BaseEntity* extra = Spawn(*m_def, "extra");
    TrafficatorsList::Add(extra);
    EXPECT_EQ(TrafficatorsList::GetCount(), 512);
    EXPECT_EQ(m_log->Texts(LOG_ERROR),
              std::vector<std::string>{"Too many trafficator entities in the TrafficatorSigns"});

    // Taking one out makes room; signs without a model or a scene item and
    // signs that are gone are passed over by the update.
    TrafficatorsList::Remove(signs[0]);
    TrafficatorsList::Add(extra);
    EXPECT_EQ(TrafficatorsList::GetCount(), 512);
    signs[1]->Remove();
    m_container->FlushDeletions();
    m_container->FlushDeletions();
    Frame(5.0f, {});
    Frame(5.3f, {});
    EXPECT_FALSE(TrafficatorsList::IsLit(extra));
}

TEST_F(TrafficatorsTest, TakingASignOutSwitchesItsLightOffAndAnUnlistedEntityChangesNothing) {
    BaseEntity* first = SpawnSign("first", Vec3{1, 0, 1});
    BaseEntity* second = SpawnSign("second", Vec3{2, 0, 2});
    BaseEntity* third = SpawnSign("third", Vec3{3, 0, 3});
    BaseEntity* stranger = SpawnSign("stranger", Vec3{4, 0, 4}, false);
    stranger->m_modelInstance->SetPin(rend::PIN_User0, 5);
    Frame(30.0f, {first, second, third, stranger});
    Frame(30.3f, {first, second, third, stranger});
    ExpectLight(second, true);

    TrafficatorsList::Remove(stranger);
    EXPECT_EQ(TrafficatorsList::GetCount(), 3);
    EXPECT_EQ(Light(stranger), 5u);
    ExpectLight(first, true);
    ExpectLight(second, true);
    ExpectLight(third, true);

    TrafficatorsList::Remove(second);
    EXPECT_EQ(TrafficatorsList::GetCount(), 2);
    EXPECT_EQ(Light(second), 0u);
    EXPECT_FALSE(TrafficatorsList::IsLit(second));
    // The others stay listed and keep blinking.
    Frame(30.55f, {first, second, third});
    ExpectLight(first, false);
    ExpectLight(third, false);
    Frame(30.8f, {first, second, third});
    ExpectLight(first, true);
    ExpectLight(third, true);
    EXPECT_EQ(Light(second), 0u);
    EXPECT_EQ(Light(stranger), 5u);
}

} // namespace
} // namespace kyv::ai::entitytest
