// The menus' previews driven through their script methods: the zoom while a
// button is held and after, the mouse turn, the skin queries at the ends of
// the skin table, the vehicle replaced under one name, refused definitions,
// upgrades and the player preview without an on-foot player. The vehicle is
// a truck over the model tool's truck skeleton, held in memory.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <memory>
#include <string>

#include "EntityLibraryTestWorld.h"
#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/NamedObjectRegistry.h"
#include "core/Timer.h"
#include "entities/EntityLibraryClasses.h"
#include "entities/HudPreview.h"
#include "render/ModelInstance.h"
#include "render/Sequence.h"
#include "scene/Scene.h"
#include "script/ScriptServer.h"
#include "support/LogCapture.h"
#include "support/ScriptEval.h"
#include "tests/world/AnimatedTestModels.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::game {

// A vehicle that takes the test's truck model as it spawns, as a vehicle
// does from its definition's model (these tests have no model files).
class PreviewTestTruck : public ai::Vehicle {
    KYV_DECLARE_CLASS(PreviewTestTruck)
public:
    // Runs after the base constructors, so the class set here is the one that stands, and the
    // container's Cast calls go by it.
    PreviewTestTruck() { SetClass(&s_classInfo); }
    void Spawn(const ScriptDict& defTable) override {
        // The model goes in ahead of the base Spawn, so that Spawn already finds it in place.
        // Without a set s_model the truck spawns bare.
        if (s_model != nullptr) SetRenderModel(s_model);
        ai::Vehicle::Spawn(defTable);
    }
    // Static because the container builds the truck from its definition's class name, which leaves
    // a test no constructor argument to pass the model through. It points into the fixture's
    // m_truck and owns nothing; SetUp sets it and TearDown clears it.
    static inline RenderModel* s_model = nullptr;
};
KYV_IMPLEMENT_CLASS(PreviewTestTruck, ai::Vehicle, kNoScriptExports)

namespace {

// The definitions the tests spawn by name. 'plain' gives a BaseEntity and 'vehicle_preview' a
// VehicleInHud; neither is a vehicle, which makes both usable as refused SetVehicle arguments.
// body_upgrade shares one table of six empty grades.
constexpr char kPreviewDefs[] = R"(
local grades = { {}, {}, {}, {}, {}, {} }
Def = {
  EffectEntity = { class = 'EffectEntity' },
  StaticEntity = { class = 'BaseEntity' },
  vehicle_preview = { class = 'VehicleInHud' },
  player_preview = { class = 'PlayerInHud' },
  truck = { class = 'PreviewTestTruck', crush_effect = 'fx/crush', body_upgrade = grades },
  plain = { class = 'BaseEntity' },
}
)";

// Adds up the in-use flags of the scene's light slots. The counter is 8 bits wide, so
// kSceneMaxLights has to stay at 255 or less for the loop to end.
int32_t PreviewLightsInUse() {
    int32_t count = 0;
    for (uint8_t slot = 0; slot < kSceneMaxLights; ++slot) count += GetScene().GetLight(slot).m_inUse;
    return count;
}

// An on-foot player that is there but not alive.
class DeadPlayer : public HudPlayerSource {
public:
    bool IsAlive() const override { return false; }
    RenderModel* GetRenderModel() const override { return nullptr; }
    int32_t GetSkinIndex() const override { return 0; }
    float GetControllerValue2() const override { return 0.0f; }
    int32_t GetWeaponMode() const override { return 0; }
    // Answers false and leaves the output as the caller passed it, so the caller must go by the
    // return value.
    bool GetWeapon(Weapon& out) const override {
        (void)out;
        return false;
    }
};

// Counts the kernel events it is subscribed to.
class PreviewEventCounter : public KernelModule {
public:
    bool HandleEvent(const KernelEvent& event) override {
        // 121 is the same event id the vehicle test subscribes with; another id would be accepted
        // but not counted.
        count += event.id == 121 ? 1 : 0;
        return true;
    }
    int32_t count = 0;
};

// A living on-foot player over a given model, holding a weapon (of the
// weapon model, held with the WALK activity) when weaponBone is not -1.
class LivingPlayer : public HudPlayerSource {
public:
    // Keeps the two model pointers without owning them, so both models must outlive this player
    // and the entities that copy from it.
    LivingPlayer(RenderModel* model, RenderModel* weapon, int32_t weaponMode, int32_t weaponBone)
        : m_model(model), m_weapon(weapon), m_weaponMode(weaponMode), m_weaponBone(weaponBone) {}
    bool IsAlive() const override { return true; }
    RenderModel* GetRenderModel() const override { return m_model; }
    // The player's skin 1, the controller value 0.75 and the weapon's skin 2 all differ from
    // DeadPlayer's zeros, so a preview that left its own values at zero would fail the
    // comparisons.
    int32_t GetSkinIndex() const override { return 1; }
    float GetControllerValue2() const override { return 0.75f; }
    int32_t GetWeaponMode() const override { return m_weaponMode; }
    bool GetWeapon(Weapon& out) const override {
        // A negative bone means no weapon: the output is left unwritten and the other weapon
        // fields are not looked at.
        if (m_weaponBone < 0) return false;
        out.model = m_weapon;
        out.skin = 2;
        out.holdActivity = LookupActivity("WALK");
        out.bone = m_weaponBone;
        return true;
    }

private:
    RenderModel* m_model;
    RenderModel* m_weapon;
    int32_t m_weaponMode;
    int32_t m_weaponBone;
};

class HudPreviewTest : public ::testing::Test {
protected:
    // The order matters: the dispatcher exists before the log capture, the classes are registered
    // before definitions name them, and the definitions and the truck model are ready before the
    // container spawns anything.
    void SetUp() override {
        // The cvar registration and the log dispatcher belong to the whole process, so an earlier
        // test in the same run may already have closed the one and created the other.
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        if (!GetLogDispatcher()) CreateLogDispatcher();
        m_log = std::make_unique<test::LogCapture>();
        ASSERT_TRUE(InstallEntityLibraryClasses());
        // Starts from an empty registry, so the classes known to this test do not depend on what
        // ran before it. The test's own truck class is added last, after the game classes it
        // derives from.
        ClassInfo::ResetRegistry();
        ASSERT_TRUE(ClassInfo::Register(ai::EntityContainer::s_classInfo));
        ASSERT_TRUE(ai::RegisterGameClasses());
        ASSERT_TRUE(ClassInfo::Register(PreviewTestTruck::s_classInfo));
        NamedObjectRegistry::Clear();
        ScriptServer& scripts = GetScriptServer();
        if (!scripts.IsStarted()) {
            ASSERT_TRUE(scripts.Init());
        }
        // The chunk leaves the table Def in the script state, and Load, which takes no argument,
        // picks the definitions up from there. Hence the script runs first.
        ASSERT_TRUE(scripts.ExecuteString(kPreviewDefs, "defs"));
        ASSERT_TRUE(m_defs.Load());
        ai::SetEntityDefs(&m_defs);
        ASSERT_TRUE(m_truck.SetSkeleton(modeltool::MakeTruck().skeleton));
        // The three skins have the ids 0 to 2: 'default' is 0, 'red' is 1 and 'green' is 2. The
        // skin queries below rely on this order.
        m_truck.SetSkins({"default", "red", "green"});
        PreviewTestTruck::s_model = &m_truck.Model();
        m_container = ai::CreateEntityContainer();
        ASSERT_NE(m_container, nullptr);
        // Counted before the preview spawns and takes its lights, so TearDown can compare against
        // the scene without any preview.
        m_lightsBefore = PreviewLightsInUse();
        m_preview = VehicleInHud::Cast(m_container->SpawnEntityByDefName("preview", "vehicle_preview"));
        ASSERT_NE(m_preview, nullptr);
        lua_State* state = scripts.GetState();
        // Publishes the preview as the script global 'preview', the name that the expressions
        // given to Eval and Run call methods on.
        ScriptServer::PushObject(state, m_preview);
        lua_setglobal(state, "preview");
    }
    void TearDown() override {
        // The entities go first, while the models, the definitions and the script state they use
        // still exist. This also hands the lights back before they are counted. The fixture's
        // models are members and so are destroyed after TearDown.
        ai::DestroyEntityContainer();
        // Each preview gave its two lights back.
        EXPECT_EQ(PreviewLightsInUse(), m_lightsBefore);
        PreviewTestTruck::s_model = nullptr;
        SetHudPlayerSource(nullptr);
        ai::SetEntityDefs(nullptr);
        m_defs.Clear();
        GetScriptServer().Shutdown();
        m_log.reset();
    }

    // The answer comes back as text, so tests compare with "true", "3" or "-1" rather than with
    // typed values.
    std::string Eval(const std::string& expression) { return test::EvalScript(GetScriptServer(), expression); }
    // Runs statements (calls that answer nothing).
    static void Run(const char* code) {
        EXPECT_TRUE(GetScriptServer().ExecuteString(code, "calls")) << GetScriptServer().GetLastMessage();
    }

    // Leaves out entities that are marked removed but still wait for deletion. A replaced vehicle
    // therefore stops counting at once, before any flush.
    int32_t EntitiesNamed(const char* name) const {
        int32_t count = 0;
        for (ai::BaseEntity* entity : AllEntities())
            if (!entity->IsRemoved() && std::string(entity->GetName()) == name) ++count;
        return count;
    }
    // Copies the list and drops its null entries, so callers can use each pointer without a check.
    std::vector<ai::BaseEntity*> AllEntities() const {
        std::vector<ai::BaseEntity*> out;
        const ai::EntityList& list = m_container->GetAllEntities();
        for (int32_t i = 0; i < list.GetCount(); ++i)
            if (ai::BaseEntity* entity = list.GetAt(i)) out.push_back(entity);
        return out;
    }

    ai::EntityDefs m_defs;
    ai::animtest::TestAnimatedModel m_truck{"models/test/preview_truck"};
    // The on-foot player's model; the entities release theirs before it goes.
    ai::animtest::TestAnimatedModel m_rig{"models/test/preview_rig"};
    ai::EntityContainer* m_container = nullptr;
    VehicleInHud* m_preview = nullptr;
    std::unique_ptr<test::LogCapture> m_log;
    int32_t m_lightsBefore = 0;
};

TEST_F(HudPreviewTest, ZoomStopsAtItsTopWhileHeldAndReturnsAtTheSameRate) {
    HudPreviewView& view = m_preview->View();
    Run("preview:MouseDown()");
    EXPECT_TRUE(view.IsHeld());
    struct Step {
        const char* call; // script call before the step, or null
        float seconds;
        float zoom;
    };
    // A step multiplies the zoom by 1 plus 1.6 times the seconds while held, and by 1 minus that
    // after release. From 1.0, 0.1 s gives 1.16, then 1.16 * 1.16 = 1.3456, then the limit 1.35.
    // Released, 1.35 * 0.84 = 1.134, and 1.134 * 0.84 = 0.95256 is raised to 1. The rows build on
    // one another, so their order counts.
    const Step steps[] = {
        {nullptr, 0.1f, 1.16f},
        {nullptr, 0.1f, 1.3456f},
        {nullptr, 10.0f, 1.35f}, // held long: the top
        {nullptr, 0.1f, 1.35f},
        {"preview:MouseUp()", 0.1f, 1.35f * 0.84f}, // back at 1.6 a second
        {nullptr, 0.1f, 1.0f},                       // 0.95 kept at the bottom
        {nullptr, 0.1f, 1.0f},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.zoom);
        if (s.call != nullptr) Run(s.call);
        view.StepZoom(s.seconds);
        EXPECT_NEAR(view.GetZoom(), s.zoom, 1e-5f);
    }
}

TEST_F(HudPreviewTest, MouseMoveTurnsOnlyWhileTheButtonIsHeld) {
    struct Case {
        const char* press; // the button call before the moves
        const char* moves;
        float yaw;
    };
    // A move of 100 to the right turns by -1.0 and two moves of -50 add up to +1.0. The second
    // coordinate differs between the rows without showing in the yaw.
    const Case cases[] = {
        {"preview:MouseDown()", "preview:MouseMove(100, 40)", -1.0f},
        {"preview:MouseDown()", "preview:MouseMove(-50, 0); preview:MouseMove(-50, 7)", 1.0f},
        {"preview:MouseUp()", "preview:MouseMove(100, 40)", 0.0f},
        {"preview:MouseDown(); preview:MouseUp()", "preview:MouseMove(100, 0)", 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moves);
        HudPreviewView& view = m_preview->View();
        // The yaw carries over from the previous case. A move takes the distance times kTurnRate
        // off the yaw, so moving by yaw / kTurnRate brings it to 0, but this works just while
        // held, hence SetHeld first. The case's own button call then sets the state under test.
        view.SetHeld(true);
        view.MouseMove(view.GetYaw() / HudPreviewView::kTurnRate); // back to 0
        Run(c.press);
        Run(c.moves);
        EXPECT_NEAR(view.GetYaw(), c.yaw, 1e-6f);
    }
}

TEST_F(HudPreviewTest, SkinQueriesAnswerTheirEmptyValuesOutsideTheTable) {
    // Without a vehicle.
    EXPECT_EQ(Eval("preview:GetCurVehicleSkinName()"), "");
    EXPECT_EQ(Eval("preview:GetNumVehicleSkins()"), "0");
    EXPECT_EQ(Eval("preview:GetVehicleSkinNameById(0)"), "");
    EXPECT_EQ(Eval("preview:GetVehicleSkinIdByName('red')"), "-1");
    EXPECT_EQ(Eval("preview:SetVehicleSkin('red')"), "false");

    // From here on the same queries run against the truck's three skins.
    ASSERT_EQ(Eval("preview:SetVehicle('truck')"), "true");
    EXPECT_EQ(Eval("preview:GetNumVehicleSkins()"), "3");
    // The ids -1 and 3 lie directly outside the valid range 0 to 2. These rows do not change the
    // skin, so the last one still finds 'default'.
    const struct {
        const char* call;
        const char* answer;
    } cases[] = {
        {"preview:GetVehicleSkinNameById(-1)", ""},
        {"preview:GetVehicleSkinNameById(0)", "default"},
        {"preview:GetVehicleSkinNameById(2)", "green"},
        {"preview:GetVehicleSkinNameById(3)", ""}, // the skin count
        {"preview:GetVehicleSkinIdByName('red')", "1"},
        {"preview:GetVehicleSkinIdByName('blue')", "-1"},
        {"preview:GetCurVehicleSkinName()", "default"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(Eval(c.call), c.answer);
    }
    EXPECT_EQ(Eval("preview:SetVehicleSkin('green')"), "true");
    EXPECT_EQ(Eval("preview:GetCurVehicleSkinName()"), "green");
}

// Checks the replacement twice: right after the second call, when the first vehicle is marked
// removed but may still exist, and again after the flushes, when it has to be gone.
TEST_F(HudPreviewTest, TwoVehiclesInARowLeaveOneNamedHudVehicle) {
    // Each call first has the game application wait for its worker tasks.
    if (GetKernel() == nullptr) CreateKernel();
    // The counter lives on the stack, so it is taken out of the kernel with RemoveModule below,
    // before the test returns.
    PreviewEventCounter waits;
    const int32_t module = GetKernel()->AddModule(&waits);
    ASSERT_TRUE(GetKernel()->Subscribe(module, 121));
    ASSERT_EQ(Eval("preview:SetVehicle('truck')"), "true");
    EXPECT_EQ(waits.count, 1);
    ai::Vehicle* first = m_preview->GetVehicle();
    ASSERT_NE(first, nullptr);
    // The id is kept because the first vehicle is deleted later in this test; an id can still be
    // looked up then, while the pointer would dangle.
    const ai::EntityId firstId = first->m_id;
    ASSERT_EQ(Eval("preview:SetVehicle('truck')"), "true");
    ai::Vehicle* second = m_preview->GetVehicle();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->m_id, firstId);
    EXPECT_EQ(waits.count, 2);
    GetKernel()->RemoveModule(module);
    EXPECT_EQ(EntitiesNamed("hudVehicle"), 1);
    EXPECT_EQ(m_container->FindEntityByName("hudVehicle"), second);
    // A removed entity survives the first flush and is deleted by the second, after which its id
    // resolves to null.
    m_container->FlushDeletions();
    m_container->FlushDeletions();
    EXPECT_EQ(ai::EntityId::Get(firstId), nullptr);
    EXPECT_EQ(EntitiesNamed("hudVehicle"), 1);

    // Set up as a preview: out of the network list, hidden, without a
    // shadow, far above the level and lit by the two lights.
    EXPECT_EQ(second->m_netId, -1);
    EXPECT_NE(second->m_flags & ai::kEntityHidden, 0);
    EXPECT_EQ(second->GetWorldTransform().GetTranslation(), (Vec3{0.0f, 1000.0f, 0.0f}));
    ASSERT_NE(second->m_modelInstance, nullptr);
    EXPECT_EQ(second->m_modelInstance->GetLightCount(), 2u);
    EXPECT_FLOAT_EQ(second->m_modelInstance->GetIrradiance()[2].y, 0.2f);
    EXPECT_FLOAT_EQ(second->m_modelInstance->GetIrradiance()[3].y, 0.0f);

    // Removing the preview removes its vehicle.
    m_preview->Remove();
    EXPECT_TRUE(second->IsRemoved());
}

// The three names fail in different ways: 'plain' spawns an entity of another class, 'no_such_def'
// has no definition, and 'vehicle_preview' spawns a second preview. The shown vehicle must survive
// all of them.
TEST_F(HudPreviewTest, ADefinitionThatGivesNoVehicleKeepsTheShownOne) {
    ASSERT_EQ(Eval("preview:SetVehicle('truck')"), "true");
    ai::Vehicle* shown = m_preview->GetVehicle();
    ASSERT_NE(shown, nullptr);
    for (const char* def : {"plain", "no_such_def", "vehicle_preview"}) {
        SCOPED_TRACE(def);
        // Cleared per definition, so the expected count of 1 covers this attempt alone.
        m_log->Clear();
        EXPECT_EQ(Eval(std::string("preview:SetVehicle('") + def + "')"), "false");
        EXPECT_EQ(m_log->CountContaining(LOG_ERROR, std::string("Can't create player vehicle: invalid def ") + def),
                  1);
        EXPECT_EQ(m_preview->GetVehicle(), shown);
        EXPECT_FALSE(shown->IsRemoved());
    }
    m_container->FlushDeletions();
    m_container->FlushDeletions();
    // The refused entities are gone; the vehicle still has its name.
    EXPECT_EQ(m_container->FindEntityByName("hudVehicle"), shown);
    // The refused 'vehicle_preview' really created another VehicleInHud, so a count of 1 shows
    // that it was deleted and that the fixture's own preview was left.
    int32_t previews = 0;
    for (ai::BaseEntity* entity : AllEntities()) previews += VehicleInHud::Cast(entity) != nullptr ? 1 : 0;
    EXPECT_EQ(previews, 1);
}

// The same call is made before and after SetVehicle, so the vehicle is the one thing that can
// change the answer.
TEST_F(HudPreviewTest, UpgradesNeedAVehicle) {
    EXPECT_EQ(Eval("preview:EquipUpgrade(0, 1)"), "false");
    ASSERT_EQ(Eval("preview:SetVehicle('truck')"), "true");
    EXPECT_EQ(Eval("preview:EquipUpgrade(0, 1)"), "true");
}

TEST_F(HudPreviewTest, ThePlayerPreviewWithoutALivingPlayerStaysWithoutAModel) {
    DeadPlayer dead;
    // The casts give both list entries one type, which the braced list needs. A missing source and
    // a dead player must end alike: the entity spawns, logs one error and has neither a model nor
    // a weapon.
    for (HudPlayerSource* source : {static_cast<HudPlayerSource*>(nullptr), static_cast<HudPlayerSource*>(&dead)}) {
        SCOPED_TRACE(source != nullptr ? "dead player" : "no player");
        SetHudPlayerSource(source);
        m_log->Clear();
        PlayerInHud* player = PlayerInHud::Cast(m_container->SpawnEntityByDefName(nullptr, "player_preview"));
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(m_log->CountContaining(LOG_ERROR, "Spawn PlayerInHud w/o alive actual player"), 1);
        EXPECT_EQ(player->m_modelInstance, nullptr);
        EXPECT_EQ(player->GetWeaponCopy(), ai::kNoEntity);
        player->Remove();
    }
}

TEST_F(HudPreviewTest, ThePlayerPreviewCopiesALivingPlayerAndItsWeapon) {
    struct Case {
        int32_t weaponMode;
        int32_t weaponBone; // -1: no weapon
        int32_t activity;
    };
    ai::animtest::TestAnimatedModel& rig = m_rig;
    ASSERT_TRUE(ai::animtest::MakeRig(rig));
    const int32_t walk = LookupActivity("WALK");
    // The weapon's activity needs both weapon mode 1 and a weapon; if either is missing the
    // preview plays activity 1. Bone 2 is a bone of the rig, while the truck model stands in for
    // the weapon.
    const Case cases[] = {
        {1, 2, walk}, // holding its weapon: the weapon's activity
        {0, 2, 1},    // another weapon mode: idle
        {1, -1, 1},
    };
    for (const Case& c : cases) {
        // Puts both numbers into one trace value: mode 1 with bone 2 shows as 12, mode 0 with bone
        // 2 as 2, and mode 1 without a weapon as 9.
        SCOPED_TRACE(c.weaponMode * 10 + c.weaponBone);
        LivingPlayer living(&rig.Model(), &m_truck.Model(), c.weaponMode, c.weaponBone);
        SetHudPlayerSource(&living);
        m_log->Clear();
        PlayerInHud* player = PlayerInHud::Cast(m_container->SpawnEntityByDefName(nullptr, "player_preview"));
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(m_log->CountContaining(LOG_ERROR, "PlayerInHud"), 0);
        EXPECT_EQ(player->GetModel(), &rig.Model());
        ASSERT_NE(player->m_modelInstance, nullptr);
        EXPECT_EQ(player->m_modelInstance->GetSelectedSkin(), 1);
        EXPECT_FLOAT_EQ(player->m_modelInstance->GetControllerValue(2), 0.75f);
        EXPECT_EQ(player->m_modelInstance->GetLightCount(), 2u);
        EXPECT_NE(player->m_flags & ai::kEntityHidden, 0);
        EXPECT_EQ(player->GetWorldTransform().GetTranslation(), (Vec3{0.0f, 1000.0f, 0.0f}));
        EXPECT_EQ(player->m_currentActivity, c.activity);
        // The preview keeps its weapon by entity id. Without a weapon the lookup gives null, which
        // the next line holds against the case's bone.
        ai::BaseEntity* weapon = ai::EntityId::Get(player->GetWeaponCopy());
        EXPECT_EQ(weapon != nullptr, c.weaponBone >= 0);
        if (weapon != nullptr) {
            EXPECT_EQ(weapon->GetParent(), player);
            EXPECT_NE(weapon->m_flags & ai::kEntityHidden, 0);
            EXPECT_FALSE(weapon->IsUpdating());
            ASSERT_NE(weapon->m_modelInstance, nullptr);
            EXPECT_EQ(weapon->m_modelInstance->GetSelectedSkin(), 2);
            EXPECT_EQ(weapon->m_modelInstance->GetLightCount(), 2u);
        }
        player->Remove();
    }
}

} // namespace
} // namespace kyv::game
