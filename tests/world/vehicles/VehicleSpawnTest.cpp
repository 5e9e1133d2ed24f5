// Spawning a vehicle from its definition: the keys' messages, the effects it
// makes for itself, the parts in their slots (kept, cascaded, refused), the
// upgrade grades and the team kit, the precache of upgrade grades and the
// vehicle-only spawn by definition name. The vehicle wears the generated
// truck's skeleton (its wheel, roof, engine and exhaust bones).
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "core/ClassInfo.h"
#include "core/Kernel.h"
#include "render/ModelInstance.h"
#include "tests/world/AnimatedTestModels.h"
#include "tests/world/EntityTestSupport.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/GameClasses.h"
#include "world/vehicles/Vehicle.h"
#include "world/vehicles/VehiclePart.h"

namespace kyv::ai {
namespace {

using entitytest::ContainerFixture;

// An exhaust part whose model carries the Smoke_01 and Smoke_02 bones: it
// takes the model as it spawns, as a part does from its definition's model
// (these tests have no model files).
class SmokeBonePart : public VehiclePart {
    KYV_DECLARE_CLASS(SmokeBonePart)
public:
    SmokeBonePart() { SetClass(&s_classInfo); }
    void Spawn(const ScriptDict& defTable) override {
        if (s_model != nullptr) SetRenderModel(s_model);
        VehiclePart::Spawn(defTable);
    }
    static inline RenderModel* s_model = nullptr;
};
KYV_IMPLEMENT_CLASS(SmokeBonePart, VehiclePart, kNoScriptExports)

// Slots 0..5 on the truck's FL, FR, RL, RR, Roof and Engine; 17 and 18 on
// the body; 22 names a bone the truck does not have; the others none.
constexpr char kSpawnDefs[] = R"(
MotorTable = { on_load = {}, off_load = {} }
BadMotorTable = { on_load = {} }
local bones = { 'FL', 'FR', 'RL', 'RR', 'Roof', 'Engine', [18] = 'body', [19] = 'body', [23] = 'NoSuchBone' }
local defaults = { 'wheel', 'wheel', 'plain_wheel', 'plain_wheel', '', 'cover' }
local function vehicle(extra)
  local def = { class = 'Vehicle', slot_bones = bones, default_parts = defaults, crush_effect = 'fx/crush',
                exhaust_effect = 'fx/smoke', boost_effect = 'fx/flame' }
  for k, v in pairs(extra) do def[k] = v end
  return def
end
Def = {
  EffectEntity = { class = 'EffectEntity' },
  prop = { class = 'BaseEntity' },
  driver = { class = 'VehicleDriver' },
  wheel = { class = 'VehiclePart', skidmark_width = 0.5 },
  plain_wheel = { class = 'VehiclePart' },
  cover = { class = 'VehiclePart' },
  engine_cover = { class = 'VehiclePart' },
  roof = { class = 'VehiclePart', cascade_parts = { [6] = 'engine_cover' } },
  exhaust = { class = 'SmokeBonePart' },
  exhaust_b = { class = 'SmokeBonePart' },
  truck = vehicle({ warp_force_factor = 2.5, damage_val = Vec3(2, 5, 9),
                    body_upgrade = { { 'wheel' }, { 'plain_wheel', '', [5] = 'roof' } } }),
  fixed = vehicle({ upgradable_vehicle = false, body_upgrade = { { 'plain_wheel' }, { 'plain_wheel' } } }),
  motor_missing = vehicle({ motor_snd = 'NoMotorTable' }),
  motor_found = vehicle({ motor_snd = 'MotorTable' }),
  motor_invalid = vehicle({ motor_snd = 'BadMotorTable' }),
  alarm_joint = vehicle({ alarm = { jointName = 'Antenna', effect = 'fx/alarm' } }),
  alarm_empty = vehicle({ alarm = { jointName = 'Roof', effect = '' } }),
  alarm_roof = vehicle({ alarm = { jointName = 'Roof', effect = 'fx/alarm' } }),
  glass_no_effect = vehicle({ glass = { impulse = 3 } }),
  glass_no_impulse = vehicle({ glass = { effect = 'fx/glass' } }),
  glass_negative = vehicle({ glass = { effect = 'fx/glass', impulse = -1 } }),
  glass_ok = vehicle({ glass = { effect = 'fx/glass', impulse = 12.5 } }),
  no_crush = { class = 'Vehicle' },
  driver_prop = vehicle({ driver_def = 'prop' }),
  driver_class = vehicle({ driver_def = 'driver' }),
  driver_self = vehicle({ driver_def = 'driver_self' }),
  dressed = vehicle({ default_parts = { [18] = 'exhaust' } }),
  bare = { class = 'Vehicle', crush_effect = 'fx/crush' },
  precached = { class = 'Vehicle', body_upgrade = { { 'g0' }, { 'g1' }, { 'g2' }, { 'g3' }, { 'g4' }, { 'g5' } },
                default_parts = { 'd0' } },
}
)";

// Records the ids of the kernel events it is subscribed to.
class SpawnEventRecorder : public KernelModule {
public:
    bool HandleEvent(const KernelEvent& event) override {
        ids.push_back(event.id);
        return true;
    }
    std::vector<int32_t> ids;
};

class VehicleSpawnTest : public ContainerFixture {
protected:
    void SetUp() override {
        ContainerFixture::SetUp();
        ASSERT_TRUE(RegisterGameClasses());
        ASSERT_TRUE(ClassInfo::Register(SmokeBonePart::s_classInfo));
        LoadDefs(kSpawnDefs);
        ASSERT_TRUE(m_truck.SetSkeleton(modeltool::MakeTruck().skeleton));
        m_truck.SetSkins({"default", "red"});
        modeltool::ModelSkeletonDesc pipe;
        pipe.bones = {animtest::TestBone("root", -1, 0, 0, 0), animtest::TestBone("Smoke_01", 0, -0.3f, 0, 1),
                      animtest::TestBone("Smoke_02", 0, 0.3f, 0, 1)};
        ASSERT_TRUE(m_pipe.SetSkeleton(pipe));
        SmokeBonePart::s_model = &m_pipe.Model();
        m_log->Clear();
    }
    void TearDown() override {
        ContainerFixture::TearDown();
        SmokeBonePart::s_model = nullptr;
    }

    // Spawned from the definition over the truck's skeleton (no model: the
    // render model check fails).
    Vehicle* Make(const char* def, bool model = true) {
        const EntityDef* found = m_defs->Find(def);
        EXPECT_NE(found, nullptr) << def;
        if (found == nullptr) return nullptr;
        auto* vehicle = KyvCast<Vehicle>(
            m_container->GetEntity(m_container->SpawnEntity(def, found, def, kNoEntity, false)));
        EXPECT_NE(vehicle, nullptr);
        if (vehicle == nullptr) return nullptr;
        if (model) vehicle->SetRenderModel(&m_truck.Model());
        vehicle->Spawn(found->m_table);
        return vehicle;
    }
    // The ERROR lines that contain one of the words, but for the particle
    // storage's (there is none: every effect is unavailable).
    std::vector<std::string> ErrorsAbout(std::initializer_list<const char*> words) const {
        std::vector<std::string> lines;
        for (const std::string& line : m_log->Texts(LOG_ERROR))
            if (line.rfind("Effect '", 0) != 0)
                for (const char* word : words)
                    if (line.find(word) != std::string::npos) {
                        lines.push_back(line);
                        break;
                    }
        return lines;
    }
    BaseEntity* Part(const Vehicle& vehicle, int32_t slot) const {
        return EntityId::Get(vehicle.m_parts[slot]);
    }
    const char* PartDef(const Vehicle& vehicle, int32_t slot) const {
        const BaseEntity* part = Part(vehicle, slot);
        return part != nullptr && part->GetDefName() != nullptr ? part->GetDefName() : "";
    }
    int32_t LiveEffects() const {
        int32_t count = 0;
        const EntityList& all = m_container->GetAllEntities();
        for (int32_t i = 0; i < all.GetCount(); ++i)
            if (KyvCast<EffectEntity>(all.GetAt(i)) != nullptr && !all.GetAt(i)->IsRemoved()) ++count;
        return count;
    }

    // The exhaust's two effects of each kind: EffectEntity children of the
    // carrier, made at run time, at its Smoke_01 and Smoke_02 bones, stopped.
    void ExpectExhaustEffectsOn(const Vehicle& vehicle, const BaseEntity* carrier) const {
        const char* bones[2] = {"Smoke_01", "Smoke_02"};
        for (int32_t i = 0; i < 2; ++i)
            for (EntityId id : {vehicle.m_exhaustEffects[i], vehicle.m_boostEffects[i]}) {
                SCOPED_TRACE(bones[i]);
                const auto* effect = KyvCast<EffectEntity>(EntityId::Get(id));
                ASSERT_NE(effect, nullptr);
                EXPECT_FALSE(effect->IsRemoved());
                EXPECT_EQ(effect->GetParent(), carrier);
                EXPECT_EQ(effect->m_parentBone, carrier->FindBone(bones[i]));
                EXPECT_NE(effect->m_flags & kEntityRuntime, 0);
                EXPECT_FALSE(effect->IsPlayed());
            }
    }

    animtest::TestAnimatedModel m_truck{"models/test/truck"};
    animtest::TestAnimatedModel m_pipe{"models/test/pipe"};
};

// --- The definition's keys -----------------------------------------------------------

TEST_F(VehicleSpawnTest, EachKeyLogsOnlyItsOwnFailures) {
    const struct {
        const char* def;
        std::vector<std::string> errors;
    } cases[] = {
        {"truck", {}},
        {"motor_found", {}},
        {"alarm_empty", {}},
        {"alarm_roof", {}},
        {"glass_ok", {}},
        {"motor_missing", {"failed to get table 'NoMotorTable' defined for motor_missing.motor_snd"}},
        {"motor_invalid", {"table 'BadMotorTable' defined for motor_invalid.motor_snd is invalid"}},
        {"alarm_joint",
         {"joint Antenna not found. effect fx/alarm will not be added to vehicle alarm_joint.",
          "'alarm_joint': table 'alarm' not found or invalid."}},
        {"glass_no_effect", {"'glass_no_effect.glass.effect' not defined or invalid!"}},
        {"glass_no_impulse", {"'glass_no_impulse.glass.impulse' not defined or invalid!"}},
        {"glass_negative", {"'glass_negative.glass.impulse' must be positive!"}},
        {"no_crush", {"'no_crush': not set 'crush_effect'"}},
        {"driver_prop", {"Failed spawn driver entity for def 'prop' for vehicle 'driver_prop'!"}},
        {"driver_class",
         {"SpawnEntity: could create entity of class 'VehicleDriver' for entityDef 'driver'",
          "Failed spawn driver entity for def 'driver' for vehicle 'driver_class'!"}},
        // Not spawned: a vehicle as its own driver would spawn vehicles
        // without end.
        {"driver_self", {"Failed spawn driver entity for def 'driver_self' for vehicle 'driver_self'!"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.def);
        m_log->Clear();
        Vehicle* vehicle = Make(c.def);
        ASSERT_NE(vehicle, nullptr);
        EXPECT_FALSE(vehicle->IsRemoved());
        EXPECT_EQ(ErrorsAbout({"motor_snd", "alarm", "glass", "crush_effect", "driver", "render model"}),
                  c.errors);
        EXPECT_TRUE(vehicle->m_driver.IsNone());
    }
    // The glass impulse: a negative one breaks nothing by impulse.
    EXPECT_EQ(Make("glass_ok")->m_glassBreakSpeed, 12.5f);
    EXPECT_EQ(Make("glass_negative")->m_glassBreakSpeed, FLT_MAX);
    EXPECT_EQ(Make("glass_no_impulse")->m_glassBreakSpeed, FLT_MAX);
    Vehicle* truck = Make("truck");
    EXPECT_EQ(truck->m_warpForceFactor, 2.5f);
    EXPECT_EQ(truck->m_hitDamage.z, 9.0f);
    // The alarm effect waits, stopped, at its joint.
    Vehicle* alarmed = Make("alarm_roof");
    auto* alarm = KyvCast<EffectEntity>(EntityId::Get(alarmed->m_alarmEffect));
    ASSERT_NE(alarm, nullptr);
    EXPECT_EQ(alarm->GetParent(), alarmed);
    EXPECT_EQ(alarm->m_parentBone, alarmed->FindBone("Roof"));
    EXPECT_FALSE(alarm->IsPlayed());
    // The driver that is no driver did not stay.
    const EntityList& all = m_container->GetAllEntities();
    for (int32_t i = 0; i < all.GetCount(); ++i) {
        if (all.GetAt(i)->GetDefName() != nullptr && std::string(all.GetAt(i)->GetDefName()) == "prop") {
            EXPECT_TRUE(all.GetAt(i)->IsRemoved());
        }
    }
}

TEST_F(VehicleSpawnTest, WithoutARenderModelTheVehicleRemovesItself) {
    Vehicle* vehicle = Make("truck", false);
    EXPECT_TRUE(vehicle->IsRemoved());
    EXPECT_EQ(ErrorsAbout({"Spawn"}), std::vector<std::string>{"truck without render model! Spawn failed!"});
    EXPECT_TRUE(vehicle->m_crushEffect.IsNone());
    EXPECT_TRUE(vehicle->m_parts[0].IsNone());
}

TEST_F(VehicleSpawnTest, OwnEffectsAreStoppedRunTimeChildrenThatGoWithTheVehicle) {
    Vehicle* vehicle = Make("truck");
    std::vector<BaseEntity*> effects;
    for (EntityId id :
         {vehicle->m_crushEffect, vehicle->m_scratchEffect, vehicle->m_exhaustEffects[0],
          vehicle->m_exhaustEffects[1], vehicle->m_boostEffects[0], vehicle->m_boostEffects[1]}) {
        auto* effect = KyvCast<EffectEntity>(EntityId::Get(id));
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->GetParent(), vehicle);
        EXPECT_NE(effect->m_flags & kEntityRuntime, 0);
        EXPECT_FALSE(effect->IsPlayed());
        effects.push_back(effect);
    }
    EXPECT_EQ(effects[2]->m_parentBone, vehicle->FindBone("Smoke_01"));
    EXPECT_EQ(effects[5]->m_parentBone, vehicle->FindBone("Smoke_02"));
    // The dirt reaches the model through its three overrides; the box is
    // the obstacle.
    ASSERT_NE(vehicle->m_modelInstance, nullptr);
    EXPECT_EQ(vehicle->m_modelInstance->GetOverrideCount(), 3u);
    EXPECT_EQ(vehicle->m_dirtOverrides[0].x, 1.0f);
    EXPECT_NE(vehicle->m_obstacle, nullptr);

    vehicle->Remove();
    for (BaseEntity* effect : effects) EXPECT_TRUE(effect->IsRemoved());
}

// --- Parts -----------------------------------------------------------------------------

TEST_F(VehicleSpawnTest, DefaultPartsAreRunTimeChildrenOnTheirBonesWithTheirSkidWidths) {
    Vehicle* vehicle = Make("truck");
    const char* expected[6] = {"wheel", "wheel", "plain_wheel", "plain_wheel", "", "cover"};
    const char* bones[6] = {"FL", "FR", "RL", "RR", "Roof", "Engine"};
    for (int32_t slot = 0; slot < 6; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_STREQ(PartDef(*vehicle, slot), expected[slot]);
        if (BaseEntity* part = Part(*vehicle, slot)) {
            // Not written to a level's scene file: equipped again at every spawn.
            EXPECT_NE(part->m_flags & kEntityRuntime, 0);
            EXPECT_EQ(part->GetParent(), vehicle);
            EXPECT_EQ(part->m_parentBone, vehicle->FindBone(bones[slot]));
            EXPECT_EQ(vehicle->m_partDefs[slot], m_defs->Find(expected[slot])->m_index);
        }
    }
    // The definition's width, or 1.6 times the part's box (2 units wide).
    EXPECT_EQ(vehicle->m_wheels[0].skidMarkWidth, 0.5f);
    EXPECT_FLOAT_EQ(vehicle->m_wheels[3].skidMarkWidth, 3.2f);
    EXPECT_EQ(ErrorsAbout({"slot", "part", "def"}), std::vector<std::string>{});
}

// Nothing chooses a level's vehicle a skin: without one its model would
// draw nothing, so the spawn puts the first on the body and its parts. A
// skin chosen before the spawn stays, and a model without skins is left
// alone without a message.
TEST_F(VehicleSpawnTest, AVehicleWithoutASkinWearsTheFirstOnItsBodyAndParts) {
    m_pipe.SetSkins({"default", "rust"});
    auto skinOf = [](const BaseEntity* entity) {
        return entity != nullptr && entity->m_modelInstance != nullptr
                   ? entity->m_modelInstance->GetSelectedSkin()
                   : -2;
    };
    Vehicle* plain = Make("dressed");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(skinOf(plain), 0);
    EXPECT_EQ(skinOf(Part(*plain, 17)), 0);

    const EntityDef* dressed = m_defs->Find("dressed");
    auto spawnWith = [&](RenderModel& model, int32_t skin) {
        auto* vehicle = KyvCast<Vehicle>(m_container->GetEntity(
            m_container->SpawnEntity("dressed", dressed, "painted", kNoEntity, false)));
        if (vehicle == nullptr) return vehicle;
        vehicle->SetRenderModel(&model);
        if (skin >= 0) vehicle->SetSkinIndex(skin);
        vehicle->Spawn(dressed->m_table);
        return vehicle;
    };
    Vehicle* painted = spawnWith(m_truck.Model(), 1);
    ASSERT_NE(painted, nullptr);
    EXPECT_EQ(skinOf(painted), 1);
    EXPECT_EQ(skinOf(Part(*painted, 17)), 0) << "the pipe has no red";

    m_log->Clear();
    const EntityDef* bare = m_defs->Find("bare");
    auto* skinless = KyvCast<Vehicle>(
        m_container->GetEntity(m_container->SpawnEntity("bare", bare, "bare", kNoEntity, false)));
    ASSERT_NE(skinless, nullptr);
    m_pipe.SetSkins({});
    skinless->SetRenderModel(&m_pipe.Model());
    skinless->Spawn(bare->m_table);
    EXPECT_EQ(skinOf(skinless), -1);
    EXPECT_EQ(ErrorsAbout({"skin"}), std::vector<std::string>{});
}

TEST_F(VehicleSpawnTest, TheSamePartStaysAndANewOneIsAnnounced) {
    Vehicle* vehicle = Make("truck");
    BaseEntity* first = Part(*vehicle, 0);
    ASSERT_NE(first, nullptr);
    SpawnEventRecorder recorder;
    const int32_t module = GetKernel()->AddModule(&recorder);
    ASSERT_GE(module, 0);
    EXPECT_TRUE(GetKernel()->Subscribe(module, 121));

    EXPECT_TRUE(vehicle->EquipPart(0, "wheel", true, true));
    EXPECT_EQ(Part(*vehicle, 0), first);
    EXPECT_FALSE(first->IsRemoved());
    EXPECT_TRUE(recorder.ids.empty()) << "nothing changed";

    EXPECT_TRUE(vehicle->EquipPart(0, "plain_wheel", false, true));
    EXPECT_TRUE(first->IsRemoved());
    EXPECT_STREQ(PartDef(*vehicle, 0), "plain_wheel");
    EXPECT_EQ(recorder.ids, std::vector<int32_t>{121});
    // An empty name is the slot's default part.
    EXPECT_TRUE(vehicle->EquipPart(0, "", false, false));
    EXPECT_STREQ(PartDef(*vehicle, 0), "wheel");
    EXPECT_EQ(recorder.ids.size(), 1u);
    // A part that went away is not kept: the same definition comes back.
    BaseEntity* gone = Part(*vehicle, 0);
    ASSERT_NE(gone, nullptr);
    gone->Remove();
    EXPECT_TRUE(vehicle->EquipPart(0, "wheel", false, false));
    ASSERT_NE(Part(*vehicle, 0), nullptr);
    EXPECT_NE(Part(*vehicle, 0), gone);
    EXPECT_FALSE(Part(*vehicle, 0)->IsRemoved());
    GetKernel()->RemoveModule(module);
}

TEST_F(VehicleSpawnTest, CascadePartsFollowTheirPartAndReturnToTheDefaultsWhenItGoes) {
    Vehicle* vehicle = Make("truck");
    EXPECT_TRUE(vehicle->EquipPart(4, "roof", true, false));
    EXPECT_STREQ(PartDef(*vehicle, 5), "engine_cover");

    // The roof kept, its cascade applied again.
    BaseEntity* roof = Part(*vehicle, 4);
    ASSERT_NE(roof, nullptr);
    EXPECT_TRUE(vehicle->EquipPart(5, "plain_wheel", false, false));
    EXPECT_TRUE(vehicle->EquipPart(4, "roof", true, false));
    EXPECT_EQ(Part(*vehicle, 4), roof);
    EXPECT_STREQ(PartDef(*vehicle, 5), "engine_cover");
    // Without the cascade flag the other slot is left alone.
    EXPECT_TRUE(vehicle->EquipPart(5, "plain_wheel", false, false));
    EXPECT_TRUE(vehicle->EquipPart(4, "roof", false, false));
    EXPECT_STREQ(PartDef(*vehicle, 5), "plain_wheel");

    // The roof slot has no default: emptied, and slot 5 back to its default.
    EXPECT_TRUE(vehicle->EquipPart(4, "", true, false));
    EXPECT_TRUE(vehicle->m_parts[4].IsNone());
    EXPECT_EQ(vehicle->m_partDefs[4], -1);
    EXPECT_TRUE(roof->IsRemoved());
    EXPECT_STREQ(PartDef(*vehicle, 5), "cover");
}

TEST_F(VehicleSpawnTest, RefusedPartsLeaveTheSlotAsItWas) {
    Vehicle* vehicle = Make("truck");
    BaseEntity* wheel = Part(*vehicle, 0);
    ASSERT_NE(wheel, nullptr);
    const struct {
        int32_t slot;
        const char* def;
        const char* error;
    } cases[] = {
        {-1, "wheel", "truck not support slot 0"},
        {26, "wheel", "truck not support slot 27"},
        {1000000, "wheel", "truck not support slot 1000001"},
        {6, "wheel", "truck not support slot 7"},
        {22, "wheel", "truck not support slot 23 (invalid bone 'NoSuchBone')"},
        {0, "nothing", "not found def nothing"},
        {0, "EffectEntity", "Def EffectEntity is not kind of VehiclePart"},
        {0, "prop", "Def prop is not kind of VehiclePart"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        m_log->Clear();
        EXPECT_FALSE(vehicle->EquipPart(c.slot, c.def, true, true));
        EXPECT_EQ(m_log->Texts(LOG_ERROR), std::vector<std::string>{c.error});
        EXPECT_EQ(Part(*vehicle, 0), wheel);
        EXPECT_FALSE(wheel->IsRemoved());
    }
}

TEST_F(VehicleSpawnTest, AnExhaustPartAddsNoEffectsWhileTheVehiclesAreAlive) {
    Vehicle* vehicle = Make("truck");
    const int32_t effects = LiveEffects();
    ASSERT_EQ(effects, 6); // crush, scratch, two exhausts, two boosts
    const EntityId exhaust[2] = {vehicle->m_exhaustEffects[0], vehicle->m_exhaustEffects[1]};
    for (const char* def : {"exhaust", "exhaust", "exhaust_b"}) {
        SCOPED_TRACE(def);
        EXPECT_TRUE(vehicle->EquipPart(17, def, false, false));
        // The part has the bones: only the vehicle's live effects hold it back.
        ASSERT_GE(Part(*vehicle, 17)->FindBone("Smoke_02"), 0);
        EXPECT_EQ(LiveEffects(), effects);
        EXPECT_EQ(vehicle->m_exhaustEffects[0], exhaust[0]);
        EXPECT_EQ(vehicle->m_exhaustEffects[1], exhaust[1]);
    }
    ExpectExhaustEffectsOn(*vehicle, vehicle);
    // An exhaust effect gone takes its boost effect with it; the next call
    // makes both anew at the carrier's bones.
    EntityId::Get(vehicle->m_exhaustEffects[1])->Remove();
    BaseEntity* boost = EntityId::Get(vehicle->m_boostEffects[1]);
    EXPECT_EQ(vehicle->AttachExhaustEffects(vehicle), 1);
    EXPECT_TRUE(boost->IsRemoved());
    EXPECT_TRUE(vehicle->m_boostEffects[1].IsNone());
    EntityId::Get(vehicle->m_exhaustEffects[0])->Remove();
    EXPECT_EQ(vehicle->AttachExhaustEffects(vehicle), 0);
    EXPECT_EQ(LiveEffects(), effects);
}

TEST_F(VehicleSpawnTest, AnExhaustPartCarriesOnePairOfEffectsThatGoesWithIt) {
    Vehicle* vehicle = Make("truck");
    const int32_t effects = LiveEffects();
    ASSERT_EQ(effects, 6);
    // Without the vehicle's own effects the exhaust part gets fresh ones.
    for (EntityId id : vehicle->m_exhaustEffects) EntityId::Get(id)->Remove();
    EXPECT_TRUE(vehicle->EquipPart(17, "exhaust", false, false));
    BaseEntity* first = Part(*vehicle, 17);
    ASSERT_NE(first, nullptr);
    ExpectExhaustEffectsOn(*vehicle, first);
    EXPECT_EQ(LiveEffects(), effects);
    const EntityId firstExhaust = vehicle->m_exhaustEffects[0];
    // While they live, nothing adds more: not the same part again, not the
    // part or the vehicle asked directly.
    EXPECT_TRUE(vehicle->EquipPart(17, "exhaust", false, false));
    EXPECT_EQ(vehicle->AttachExhaustEffects(first), 2);
    EXPECT_EQ(vehicle->AttachExhaustEffects(vehicle), 2);
    EXPECT_EQ(LiveEffects(), effects);
    EXPECT_EQ(vehicle->m_exhaustEffects[0], firstExhaust);

    // Another exhaust part: the old one takes its effects with it and the new
    // one gets a pair of its own, never a second pair.
    EXPECT_TRUE(vehicle->EquipPart(17, "exhaust_b", false, false));
    BaseEntity* second = Part(*vehicle, 17);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(first->IsRemoved());
    EXPECT_TRUE(EntityId::Get(firstExhaust)->IsRemoved());
    ExpectExhaustEffectsOn(*vehicle, second);
    EXPECT_EQ(LiveEffects(), effects);

    // The slot emptied: the effects went with the part and the vehicle names
    // none of them.
    EXPECT_TRUE(vehicle->EquipPart(17, "", false, false));
    EXPECT_TRUE(second->IsRemoved());
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(vehicle->m_exhaustEffects[i].IsNone());
        EXPECT_TRUE(vehicle->m_boostEffects[i].IsNone());
    }
    EXPECT_EQ(LiveEffects(), 2);
}

// --- Upgrades and team -----------------------------------------------------------------

TEST_F(VehicleSpawnTest, UpgradeGradesEquipTheirPartsAndRefuseWhatIsOutOfRange) {
    Vehicle* vehicle = Make("truck");
    m_log->Clear();
    EXPECT_FALSE(vehicle->SetUpgradeGrade(0, 6));
    EXPECT_FALSE(vehicle->SetUpgradeGrade(0, -1));
    EXPECT_FALSE(vehicle->SetUpgradeGrade(3, 0));
    EXPECT_FALSE(vehicle->SetUpgradeGrade(-1, 0));
    EXPECT_EQ(m_log->Texts(LOG_ERROR), (std::vector<std::string>{
                                           "Vehicle upgrade has grade in range [ 0, 5 ]. And got 6",
                                           "Vehicle upgrade has grade in range [ 0, 5 ]. And got -1",
                                           "Vehicle upgrade slot must be equal 0, 1 or 2. And got 3",
                                           "Vehicle upgrade slot must be equal 0, 1 or 2. And got -1",
                                       }));
    EXPECT_STREQ(PartDef(*vehicle, 0), "wheel");
    EXPECT_EQ(vehicle->m_bodyKit, 0);
    // A grade the table does not hold, an upgrade without a table: quietly false.
    m_log->Clear();
    EXPECT_FALSE(vehicle->SetUpgradeGrade(0, 4));
    EXPECT_FALSE(vehicle->SetUpgradeGrade(1, 0));
    EXPECT_TRUE(m_log->Texts(LOG_ERROR).empty());

    // Grade 1: a plain wheel in slot 0, slot 1's default (an empty name), the roof.
    ASSERT_TRUE(vehicle->EquipPart(1, "plain_wheel", false, false));
    EXPECT_TRUE(vehicle->SetUpgradeGrade(0, 1));
    EXPECT_STREQ(PartDef(*vehicle, 0), "plain_wheel");
    EXPECT_STREQ(PartDef(*vehicle, 1), "wheel");
    EXPECT_STREQ(PartDef(*vehicle, 4), "roof");
    EXPECT_STREQ(PartDef(*vehicle, 5), "cover") << "no cascade";
    EXPECT_EQ(vehicle->m_bodyKit, 1);

    // A vehicle that takes no upgrades answers true and changes nothing.
    Vehicle* fixed = Make("fixed");
    EXPECT_TRUE(fixed->SetUpgradeGrade(0, 1));
    EXPECT_TRUE(fixed->SetUpgradeGrade(7, 9));
    EXPECT_STREQ(PartDef(*fixed, 0), "wheel");
    EXPECT_EQ(fixed->m_bodyKit, 0);
}

TEST_F(VehicleSpawnTest, TheTeamKitTakesTeamsZeroToThree) {
    Vehicle* vehicle = Make("truck");
    for (int32_t team : {0, 3, 2}) {
        EXPECT_TRUE(vehicle->CheckTeamId(team));
        EXPECT_EQ(vehicle->m_teamKit, team);
    }
    m_log->Clear();
    EXPECT_FALSE(vehicle->CheckTeamId(4));
    EXPECT_FALSE(vehicle->CheckTeamId(-1));
    EXPECT_EQ(vehicle->m_teamKit, 2);
    EXPECT_EQ(m_log->Texts(LOG_ERROR),
              (std::vector<std::string>{"Vehicle TeamID must be in range [ 0, 3 ]. And got 4",
                                        "Vehicle TeamID must be in range [ 0, 3 ]. And got -1"}));
}

// --- Precache and spawn by name ------------------------------------------------------------

TEST_F(VehicleSpawnTest, PrecacheTakesOneGradeOrAllSixAboveFive) {
    // None of the part names is a definition: each precached one says so.
    const auto precached = [&](uint32_t grade) {
        m_log->Clear();
        EXPECT_TRUE(PrecacheVehicleDef("precached", grade, 0, 0, ""));
        std::vector<std::string> names;
        const std::string prefix = "PrecacheVehiclePartDef: Failed to find EntityDef '";
        for (const std::string& line : m_log->Texts(LOG_ERROR))
            if (line.rfind(prefix, 0) == 0)
                names.push_back(line.substr(prefix.size(), line.size() - prefix.size() - 1));
        return names;
    };
    EXPECT_EQ(precached(2), (std::vector<std::string>{"d0", "g2"}));
    EXPECT_EQ(precached(6), (std::vector<std::string>{"d0", "g0", "g1", "g2", "g3", "g4", "g5"}));
    EXPECT_EQ(precached(4294967295u), (std::vector<std::string>{"d0", "g0", "g1", "g2", "g3", "g4", "g5"}));
    m_log->Clear();
    EXPECT_FALSE(PrecacheVehicleDef("no_such_vehicle", 0, 0, 0, ""));
    EXPECT_EQ(m_log->Texts(LOG_ERROR),
              std::vector<std::string>{"PrecacheWheeledDef: Failed to find EntityDef 'no_such_vehicle'"});
}

TEST_F(VehicleSpawnTest, SpawnByNameKeepsOnlyASpawnedVehicle) {
    const int32_t before = m_container->GetAllEntities().GetCount();
    // A prop is no vehicle; a vehicle without its model removed itself.
    for (const char* def : {"prop", "truck", "no_such_def"}) {
        SCOPED_TRACE(def);
        EXPECT_EQ(SpawnVehicleByDefName(def), nullptr);
    }
    const EntityList& all = m_container->GetAllEntities();
    for (int32_t i = before; i < all.GetCount(); ++i) EXPECT_TRUE(all.GetAt(i)->IsRemoved());
    EXPECT_EQ(SpawnVehicleByDefName(nullptr), nullptr);
}

} // namespace
} // namespace kyv::ai
