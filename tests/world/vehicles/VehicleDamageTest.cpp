// Vehicle collisions and damage: the reaction gate of a contact, the full
// break at the critical speed, ram and hit damage, the crush of a vehicle
// landed on, the health floor, the immune window, lost wheels and the engine
// smoke. The trucks are physics trucks of a real world (the driving tests'
// rig); contact records are built by hand from their bodies and from static
// and dynamic boxes of that world, so each case sets its speeds exactly.
#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <string>
#include <vector>

#include "core/Timer.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsVehicle.h"
#include "physics/PhysicsWorld.h"
#include "script/ScriptServer.h"
#include "tests/world/vehicles/DrivingTestSupport.h"
#include "world/entity/AutoFadeRemoveList.h"
#include "world/entity/ContactPairs.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/GameMaterial.h"
#include "world/vehicles/VehiclePart.h"

namespace kyv::ai {

// A damageable entity that keeps every damage record it is offered.
class DamageProbeEntity : public BaseEntity {
    KYV_DECLARE_CLASS(DamageProbeEntity)
public:
    DamageProbeEntity() { SetClass(&s_classInfo); }
    void TakeDamage(const DamageInfo& damage) override {
        // The record is copied before the base class handles it, so a test sees the amount that
        // was offered, whatever the base then does with health.
        m_taken.push_back(damage);
        BaseEntity::TakeDamage(damage);
    }
    std::vector<DamageInfo> m_taken;
};
KYV_IMPLEMENT_CLASS(DamageProbeEntity, kyv::ai::BaseEntity, kyv::kNoScriptExports)

namespace {

constexpr float kKmhToSpeed = 1.0f / 3.6f;

// The numbers here are the ones the tests calculate with: a part has 10 health, glass breaks above
// an impulse of 3, and a prop has 100 health. The wall is static while the prop is not, which lets
// the tests tell the two kinds of contact apart.
constexpr char kDamageDefs[] = R"(
Def = {
  drive_truck = { class = 'Vehicle', boost_accumulate = 20, boost_empty = 15, damageable = true, health = 100,
                  crush_effect = 'crush', engine_smoke_effect = 'smoke', glass = { effect = 'glass', impulse = 3 } },
  EffectEntity = { class = 'EffectEntity' },
  wall = { class = 'BaseEntity', physics = { solid_type = 2, static = true } },
  prop = { class = 'DamageProbeEntity', damageable = true, health = 100, physics = { solid_type = 2 } },
  wheel_part = { class = 'VehiclePart', damageable = true, health = 10, hit_radius = 0.8,
                 physics = { solid_type = 2 } },
}
)";

class VehicleDamageTest : public drivetest::DrivingTruckFixture {
protected:
    void SetUp() override {
        DrivingTruckFixture::SetUp();
        // The order matters: the class has to be known and the script run before the definitions
        // are loaded from it, since the prop names this class. The fixture keeps ownership of the
        // definitions and hands out a plain pointer.
        ASSERT_TRUE(ClassInfo::Register(DamageProbeEntity::s_classInfo));
        ASSERT_TRUE(GetScriptServer().ExecuteString(kDamageDefs, "damage defs"));
        m_defs = std::make_unique<EntityDefs>();
        ASSERT_TRUE(m_defs->Load());
        SetEntityDefs(m_defs.get());
        m_now = 100.0f;
        GetGameTimer().SetGameTime(m_now);
    }
    void TearDown() override {
        // The fade list is emptied while the entities it refers to still exist. The material goes
        // last, after the base teardown, because the scrape test gives its physics material to a
        // truck's body.
        AutoFadeRemoveList::Clear();
        DrivingTruckFixture::TearDown();
        m_material.reset();
    }

    // Moves the game clock on (past the reaction spacing by default).
    void Later(float seconds = 1.0f) {
        // The fixture's own clock and the game timer move together, so a test can compare a stored
        // time with m_now exactly.
        m_now += seconds;
        GetGameTimer().SetGameTime(m_now);
    }

    Vehicle* Truck(const Vec3& at = Vec3{0.0f, 0.7f, 0.0f}) {
        Vehicle* truck = MakeTruck(test::CarStart(at.x, at.y, at.z));
        // With the maximum at 100, the health numbers in the case tables can be read directly as
        // percentages.
        if (truck != nullptr) truck->m_health = truck->m_maxHealth = 100.0f;
        return truck;
    }
    BaseEntity* SpawnWith(const char* def, const char* name, const Vec3& at) {
        BaseEntity* entity = Spawn(*m_defs->Find(def), name);
        if (entity == nullptr) return nullptr;
        // The transform is set before the physics is created, so the body starts at the wanted
        // place. A failed spawn returns null, which the callers have to check.
        entity->SetTransform(Matrix4::FromTranslation(at));
        EXPECT_TRUE(entity->InitPhysics());
        return entity;
    }

    // A begin record between the truck and the other entity (ordered by id)
    // with one contact point; the truck's side is answered in `side`.
    ContactRecord Record(Vehicle& truck, BaseEntity& other, const Vec3& point, const Vec3& normalFromOther,
                         int32_t& side) {
        ContactRecord record;
        // The entity with the lower id is side 0, so the truck's side depends on spawn order. That
        // is why the side is handed back to the caller instead of being assumed.
        const bool truckFirst = truck.m_id.value < other.m_id.value;
        side = truckFirst ? 0 : 1;
        record.a = truckFirst ? static_cast<BaseEntity*>(&truck) : &other;
        record.b = truckFirst ? &other : static_cast<BaseEntity*>(&truck);
        record.objects[side] = truck.m_physicsObject;
        record.objects[1 - side] = other.m_physicsObject;
        record.point = point;
        // The normal points from side 0 to side 1.
        record.normal = normalFromOther * (side == 1 ? 1.0f : -1.0f);
        m_contact.pointCount = 1;
        m_contact.points[0].positionOnB = point;
        m_contact.points[0].normalOnB = record.normal;
        // The contact buffer is a single one owned by the fixture, and the record merely points to
        // it. Each new record overwrites the one before and resets the impulse to 0, so a test
        // that needs an impulse has to set it after this call.
        m_contact.points[0].appliedImpulse = 0.0f;
        record.contact = &m_contact;
        return record;
    }
    // The speeds a case needs: the impact speed of a side, and the speed the
    // truck lost since its frame started (its body stands still).
    static void SetImpact(ContactRecord& record, int32_t side, float speed) {
        // The two vectors of a side differ by exactly the given speed. The other side is left
        // untouched, so a case that needs both has to call this twice.
        record.vectors[side][0] = Vec3{0.0f, 0.0f, -speed};
        record.vectors[side][1] = Vec3{};
    }
    static void SetSpeedLost(Vehicle& truck, float speed) {
        truck.m_physicsObject->SetLinearVelocity(Vec3{});
        // The speed lost is the difference between the velocity at the start of the frame and the
        // body's present one. With the body at rest, that is the whole of the given speed, along
        // the truck's forward direction -z.
        truck.m_frameVelocity = Vec3{0.0f, 0.0f, -speed};
    }

    VehiclePart* MountPart(Vehicle& truck, int32_t slot, const char* bone) {
        auto* part = SpawnVehiclePartEntity("wheel_part");
        if (part == nullptr) return nullptr;
        BaseEntity::BindChildToBoneName(bone, part, &truck);
        // Both links are needed: the bone binding makes the part a child of the truck, while the
        // slot holds the id by which the truck finds the part for damage and loss.
        truck.m_parts[slot] = part->m_id;
        return part;
    }

    float m_now = 0.0f;
    ContactBufferEntry m_contact;
    std::unique_ptr<GameMaterial> m_material;
};

TEST_F(VehicleDamageTest, ABeginReactsAtLowSpeedAnOngoingContactDoesNotAndReactionsAreSpaced) {
    Vehicle* truck = Truck();
    ASSERT_NE(truck, nullptr);
    BaseEntity* wall = SpawnWith("wall", "wall", Vec3{0.0f, 1.0f, -5.0f});
    ASSERT_NE(wall, nullptr);
    struct Case {
        const char* what;
        float after; // seconds since the last case
        int32_t state;
        float impactKmh;
        bool reacts; // the reaction's time is noted (step 10 reached)
        float lostKmh; // the speed lost in the frame
    };
    // A new contact reacts at 8 km/h, while an ongoing one needs more: 8 is too little and 11
    // enough. The fourth row comes 0.1 s after a reaction and is held back by the spacing alone,
    // as its 50 km/h would pass easily. A contact without impact and the end of one do not react.
    const Case cases[] = {
        {"begin at 8 km/h", 1.0f, kCollisionBegin, 8.0f, true, 0.0f},
        {"ongoing at 8 km/h", 1.0f, kCollisionOngoing, 8.0f, false, 0.0f},
        {"ongoing at 11 km/h", 1.0f, kCollisionOngoing, 11.0f, true, 0.0f},
        // Losing 150 km/h would break the truck at full health, had it reacted.
        {"a second begin 0.1 s later", 0.1f, kCollisionBegin, 50.0f, false, 150.0f},
        {"begin without impact", 1.0f, kCollisionBegin, 0.0f, false, 0.0f},
        {"an end", 1.0f, kCollisionEnd, 50.0f, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Later(c.after);
        SetSpeedLost(*truck, c.lostKmh * kKmhToSpeed);
        int32_t side = 0;
        ContactRecord record = Record(*truck, *wall, Vec3{0.0f, 1.0f, -2.0f}, Vec3{0.0f, 0.0f, 1.0f}, side);
        record.state = c.state;
        SetImpact(record, side, c.impactKmh * kKmhToSpeed);
        // The note of the last reaction is kept from before the call, because a contact that is
        // turned away must leave it exactly as it was.
        const float before = truck->m_lastHitTime;
        truck->OnCollision(record, side);
        EXPECT_EQ(truck->m_lastHitTime, c.reacts ? m_now : before);
    }
    // The truck has full health and would break above 140 km/h, so staying whole also proves that
    // the row with 150 km/h lost was stopped before the break test.
    EXPECT_FALSE(truck->m_wrecked);
}

TEST_F(VehicleDamageTest, AHitAboveTheCriticalSpeedOfTheTrucksHealthBreaksItFully) {
    Vehicle* truck = Truck();
    ASSERT_NE(truck, nullptr);
    BaseEntity* wall = SpawnWith("wall", "wall", Vec3{0.0f, 1.0f, -5.0f});
    ASSERT_NE(wall, nullptr);
    struct Case {
        float health;
        float kmh;
        bool breaks;
    };
    // The critical speed runs from 80 km/h at no health to 140 at full.
    const Case cases[] = {{50, 115, true}, {50, 105, false}, {100, 139, false}, {100, 142, true},
                          {0, 82, true},   {0, 78, false},   {150, 142, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.health << "% at " << c.kmh << " km/h");
        Later();
        truck->m_health = c.health;
        truck->m_wrecked = false;
        int32_t side = 0;
        ContactRecord record = Record(*truck, *wall, Vec3{0.0f, 1.0f, -2.0f}, Vec3{0.0f, 0.0f, 1.0f}, side);
        SetImpact(record, side, c.kmh * kKmhToSpeed);
        SetSpeedLost(*truck, c.kmh * kKmhToSpeed);
        truck->OnCollision(record, side);
        EXPECT_EQ(truck->m_wrecked, c.breaks);
        if (c.breaks) {
            // Even a full break leaves 1 health, so a wrecked truck is marked by its flag and not
            // by having no health.
            EXPECT_EQ(truck->m_health, 1.0f);
        }
    }
    // The glass broke at the first impact above 3 and breaks only once.
    EXPECT_EQ(truck->m_glassBreakSpeed, FLT_MAX);
}

TEST_F(VehicleDamageTest, LandingUprightOnStaticGroundNeitherBreaksNorCrushesNorHurtsTheWheels) {
    Vehicle* truck = Truck();
    ASSERT_NE(truck, nullptr);
    BaseEntity* slab = SpawnWith("wall", "slab", Vec3{0.0f, -1.0f, 0.0f});
    ASSERT_NE(slab, nullptr);
    VehiclePart* wheel = MountPart(*truck, 0, "FL");
    ASSERT_NE(wheel, nullptr);
    // The contact is placed right at the wheel's centre, well inside the part's hit radius of 0.8,
    // so a blow that may hurt parts does reach this wheel.
    const Vec3 under = wheel->GetCenterPos();
    auto* crush = KyvCast<EffectEntity>(EntityId::Get(truck->m_crushEffect));
    ASSERT_NE(crush, nullptr);
    struct Case {
        const char* what;
        Vec3 normal; // from the slab towards the truck
        float kmh;   // the speed the truck lost
        bool wrecked, crushed;
        float wheelHealth;
    };
    // The first row loses more speed than the 140 km/h limit yet does nothing, because the normal
    // points straight up. In the second, 4 x 0.5 = 2 comes off the wheel's 10 health, leaving 8,
    // and 100 km/h is too slow for a full break.
    const Case cases[] = {
        {"upright at 200 km/h", Vec3{0, 1, 0}, 200.0f, false, false, 10.0f},
        // The same blow from the side dents the wheel: veh_staticDamageCoef
        // 0.5 of 4 units/s per mass, through armor 1.
        {"from the side at 100 km/h", Vec3{1, 0, 0}, 100.0f, false, true, 8.0f},
        // A full break takes every part's health.
        {"from the side at 200 km/h", Vec3{1, 0, 0}, 200.0f, true, true, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Later();
        wheel->m_health = 10.0f;
        truck->m_wrecked = false;
        int32_t side = 0;
        ContactRecord record = Record(*truck, *slab, under, c.normal, side);
        // This has to follow the building of the record, which sets the impulse to 0. Multiplying
        // by the mass gives a change of speed of 4 units/s, whatever the truck weighs.
        m_contact.points[0].appliedImpulse = 4.0f * truck->m_physicsObject->GetMass();
        SetImpact(record, side, c.kmh * kKmhToSpeed);
        SetSpeedLost(*truck, c.kmh * kKmhToSpeed);
        truck->OnCollision(record, side);
        EXPECT_EQ(truck->m_wrecked, c.wrecked);
        EXPECT_EQ(crush->IsPlayed(), c.crushed);
        EXPECT_FLOAT_EQ(wheel->m_health, c.wheelHealth);
        // The effect is stopped so that the next row's check sees a new start and not the one from
        // this row.
        crush->Stop();
    }
}

TEST_F(VehicleDamageTest, TwoTrucksClosingAt67AndAHalfKmhEachDealFiveAndAHalf) {
    Vehicle* a = Truck(Vec3{-3.0f, 0.7f, 0.0f});
    Vehicle* b = Truck(Vec3{3.0f, 0.7f, 0.0f});
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const float speed = 67.5f * kKmhToSpeed;
    const Vec3 middle = (a->GetCenterPos() + b->GetCenterPos()) * 0.5f;
    struct Case {
        const char* what;
        float towardsA, towardsB; // each truck's speed towards the other
        float damageA, damageB;
    };
    // Each truck is hurt by the speed of the other. In the second row a drives at 130 into a
    // standing b, so b takes 10 and a takes nothing.
    const Case cases[] = {{"both at 67.5", speed, speed, 5.5f, 5.5f},
                          {"only a, at 130", 130.0f * kKmhToSpeed, 0.0f, 0.0f, 10.0f},
                          {"both below 15", 14.0f * kKmhToSpeed, 14.0f * kKmhToSpeed, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Later();
        a->m_health = b->m_health = 100.0f;
        a->m_frameVelocity = Vec3{c.towardsA, 0.0f, 0.0f};
        b->m_frameVelocity = Vec3{-c.towardsB, 0.0f, 0.0f};
        // The bodies keep the velocity they had at the start of the frame, so neither truck has
        // lost speed and a full break cannot mix with the ram damage.
        a->m_physicsObject->SetLinearVelocity(a->m_frameVelocity);
        b->m_physicsObject->SetLinearVelocity(b->m_frameVelocity);
        int32_t side = 0;
        ContactRecord record = Record(*a, *b, middle, Vec3{-1, 0, 0}, side);
        // An impact of 3 units/s is 10.8 km/h: enough for a new contact to react, but far below
        // any breaking speed.
        SetImpact(record, 0, 3.0f);
        SetImpact(record, 1, 3.0f);
        // Side 1 deals no ram damage; side 0 deals it both ways.
        Vehicle* second = side == 0 ? b : a;
        Vehicle* first = side == 0 ? a : b;
        // Side 1 is called first so that the untouched total of 200 can be checked. If both sides
        // dealt damage, each truck would be hurt twice for the same collision.
        second->OnCollision(record, 1);
        EXPECT_EQ(a->m_health + b->m_health, 200.0f);
        first->OnCollision(record, 0);
        EXPECT_FLOAT_EQ(100.0f - a->m_health, c.damageA);
        EXPECT_FLOAT_EQ(100.0f - b->m_health, c.damageB);
        EXPECT_FALSE(a->m_wrecked || b->m_wrecked);
    }
}

TEST_F(VehicleDamageTest, ATruckComingDownSteeplyOnAnotherBreaksTheLowerOne) {
    struct Case {
        float degrees; // of the line between the centres above horizontal
        bool breaks;
    };
    // The centres are 6 units apart. At 60 degrees the upper truck is 3 to the side and about 5.2
    // higher, which crushes the lower one; at 55 degrees it does not, so the limit lies between
    // the two.
    const Case cases[] = {{60.0f, true}, {90.0f, true}, {55.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        Later();
        const float angle = c.degrees * 3.14159265f / 180.0f;
        Vehicle* lower = Truck(Vec3{0.0f, 0.7f, 0.0f});
        Vehicle* upper = Truck(Vec3{6.0f * std::cos(angle), 0.7f + 6.0f * std::sin(angle), 0.0f});
        ASSERT_NE(lower, nullptr);
        ASSERT_NE(upper, nullptr);
        // Making the body's velocity equal to the one at the start of the frame means no speed was
        // lost, so a break here comes from the weight above and not from the speed of the impact.
        for (Vehicle* truck : {lower, upper})
            truck->m_physicsObject->SetLinearVelocity(truck->m_frameVelocity);
        int32_t side = 0;
        ContactRecord record = Record(*lower, *upper, (lower->GetCenterPos() + upper->GetCenterPos()) * 0.5f,
                                      Vec3{0, -1, 0}, side);
        SetImpact(record, 0, 3.0f);
        SetImpact(record, 1, 3.0f);
        (side == 0 ? lower : upper)->OnCollision(record, 0);
        EXPECT_EQ(lower->m_wrecked, c.breaks);
        EXPECT_FALSE(upper->m_wrecked);
        // Both trucks are removed because the next row puts a new lower truck at the very same
        // place.
        lower->Remove();
        upper->Remove();
    }
}

TEST_F(VehicleDamageTest, AHitPropTakesTheTrucksHitDamageOfItsSpeedBand) {
    Vehicle* truck = Truck();
    ASSERT_NE(truck, nullptr);
    auto* prop = KyvCast<DamageProbeEntity>(SpawnWith("prop", "prop", Vec3{0.0f, 1.0f, -4.0f}));
    ASSERT_NE(prop, nullptr);
    struct Case {
        float kmh; // the prop's impact speed
        float damage;
    };
    // The damage goes in steps with the speed at which the prop was struck, and at 14 km/h nothing
    // is dealt. Over the whole table the prop loses 8 + 4 + 1 = 13 of its 100 health, so it lives
    // through all rows.
    const Case cases[] = {{110, 8}, {60, 4}, {40, 1}, {14, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kmh);
        Later();
        prop->m_taken.clear();
        int32_t side = 0;
        ContactRecord record = Record(*truck, *prop, Vec3{0.0f, 1.0f, -3.0f}, Vec3{0, 0, 1}, side);
        SetImpact(record, side, 3.0f);
        // The speed that chooses the band belongs to the prop's side. The truck's own side gets
        // just the 3 units/s needed to pass the reaction gate.
        SetImpact(record, 1 - side, c.kmh * kKmhToSpeed);
        SetSpeedLost(*truck, 1.0f);
        truck->OnCollision(record, side);
        // With no damage due, the prop must not be offered a record at all, not even one with an
        // amount of 0.
        if (c.damage == 0.0f) {
            EXPECT_TRUE(prop->m_taken.empty());
            continue;
        }
        ASSERT_EQ(prop->m_taken.size(), 1u);
        const DamageInfo& taken = prop->m_taken[0];
        EXPECT_EQ(taken.m_amount, c.damage);
        EXPECT_EQ(taken.m_type, kDmgClub);
        EXPECT_EQ(taken.m_attacker, truck);
        EXPECT_EQ(taken.m_position, record.point);
    }
}

TEST_F(VehicleDamageTest, HealthStopsAtOneAndDamageInTheImmuneWindowIsIgnored) {
    Vehicle* truck = Truck();
    ASSERT_NE(truck, nullptr);
    DamageInfo killed;
    killed.Init(nullptr, nullptr, 1.0f, kDmgGeneric);
    truck->m_health = 0.0f;
    // Killed is called directly on a truck with no health: it puts the health back to 1 and leaves
    // the dead flag off. The 500 point blow below must end in the same state by the ordinary
    // damage path.
    truck->Killed(killed);
    EXPECT_EQ(truck->m_health, 1.0f);
    EXPECT_EQ(truck->m_flags & kEntityDead, 0);

    DamageInfo blow;
    blow.Init(nullptr, nullptr, 500.0f, kDmgClub);
    truck->m_health = 30.0f;
    truck->TakeDamage(blow);
    EXPECT_EQ(truck->m_health, 1.0f);
    EXPECT_EQ(truck->m_flags & kEntityDead, 0);

    truck->m_health = 50.0f;
    truck->m_damageImmuneUntil = m_now + 1.0f;
    truck->TakeDamage(blow);
    EXPECT_EQ(truck->m_health, 50.0f);
    // The clock now stands exactly at the end of the immune window, and the blow counts again: the
    // end itself is no longer covered. The blow is cut to 10 so that 50 - 10 = 40 is seen instead
    // of the floor of 1.
    Later(1.0f);
    blow.m_amount = 10.0f;
    truck->TakeDamage(blow);
    EXPECT_EQ(truck->m_health, 40.0f);
}

TEST_F(VehicleDamageTest, AWheelAtNoHealthShrinksToATenthFallsOffAndIsReportedAfterFiveSeconds) {
    Vehicle* truck = Truck();
    ASSERT_NE(truck, nullptr);
    VehiclePart* wheel = MountPart(*truck, 1, "FR");
    ASSERT_NE(wheel, nullptr);
    PhysicsVehicleWheel* physicsWheel = truck->m_wheels[1].physicsWheel;
    ASSERT_NE(physicsWheel, nullptr);
    // The radius is taken before the loss, because the wheel is shrunk in place and the original
    // value then survives in m_unused.
    const float radius = physicsWheel->m_radius;

    wheel->m_health = 5.0f;
    truck->UpdatePartLoss();
    // Half of the part's 10 health gives a bend of 0.5. A bent wheel is not a lost one, so nothing
    // is reported yet.
    EXPECT_FLOAT_EQ(truck->m_wheels[1].bendFactor, 0.5f);
    EXPECT_FALSE(truck->CheckWheelFlagTimeout());

    wheel->m_health = 0.0f;
    truck->UpdatePartLoss();
    EXPECT_FLOAT_EQ(physicsWheel->m_radius, 0.1f * radius);
    EXPECT_FLOAT_EQ(physicsWheel->m_unused, radius);
    EXPECT_TRUE(truck->IsWheelBrokenOff(1));
    // The loss undoes both links made when mounting: the slot is emptied and the part has no
    // parent. The part itself lives on with its own body and is handed to the fade list.
    EXPECT_TRUE(truck->m_parts[1].IsNone());
    EXPECT_EQ(wheel->GetParent(), nullptr);
    EXPECT_NE(wheel->m_physicsObject, nullptr) << "thrown off as debris";
    ASSERT_EQ(AutoFadeRemoveList::GetCount(), 1u);
    EXPECT_EQ(EntityId::Get(AutoFadeRemoveList::GetEntry(0)->entity), wheel);
    EXPECT_EQ(AutoFadeRemoveList::GetEntry(0)->delay, 5.0f);
    EXPECT_EQ(AutoFadeRemoveList::GetEntry(0)->fadeTime, 15.0f);

    // At exactly 5 seconds the loss is not reported yet; it takes a little more, as the check
    // after another 0.1 s shows.
    Later(5.0f);
    EXPECT_FALSE(truck->CheckWheelFlagTimeout());
    Later(0.1f);
    EXPECT_TRUE(truck->CheckWheelFlagTimeout());
}

TEST_F(VehicleDamageTest, EngineSmokeRisesAtAFifthOfTheHealthAndGoesAboveIt) {
    Vehicle* truck = Truck();
    ASSERT_NE(truck, nullptr);
    DamageInfo blow;
    blow.Init(nullptr, nullptr, 4.0f, kDmgClub);
    truck->m_health = 25.0f;
    // A fifth of 100 is 20. The first blow leaves 21 and no smoke, the second leaves 17 and starts
    // it.
    truck->TakeDamage(blow);
    EXPECT_TRUE(truck->m_engineSmokeEffect.IsNone()) << "21 of 100";
    truck->TakeDamage(blow);
    auto* smoke = KyvCast<EffectEntity>(EntityId::Get(truck->m_engineSmokeEffect));
    ASSERT_NE(smoke, nullptr) << "17 of 100";
    EXPECT_TRUE(smoke->IsPlayed());
    truck->UpdateEngineSmoke();
    // Updating again below the limit must keep the same effect entity, otherwise a new one would
    // be made with each update.
    EXPECT_EQ(EntityId::Get(truck->m_engineSmokeEffect), smoke);

    truck->m_health = 21.0f;
    truck->UpdateEngineSmoke();
    EXPECT_TRUE(truck->m_engineSmokeEffect.IsNone());
    EXPECT_TRUE(smoke->IsRemoved());
}

TEST_F(VehicleDamageTest, AScrapeOnAMaterialWithoutAVehicleHitEffectSaysSo) {
    ScriptServer& scripts = GetScriptServer();
    ASSERT_TRUE(scripts.ExecuteString("bare = { phys = { friction = 0.4 } }"));
    ScriptDict table;
    ASSERT_TRUE(scripts.GetGlobals().GetTable("bare", table));
    // The fixture owns the material because the truck's body goes on using its physics material
    // after this function has returned.
    m_material = std::make_unique<GameMaterial>("bare", table);
    ASSERT_TRUE(m_material->Init());
    m_material->LoadVehicleSounds();

    Vehicle* truck = Truck();
    ASSERT_NE(truck, nullptr);
    // The material is given to the truck's own body, not to the wall, and it is this one that the
    // error and the scratch sound below refer to.
    truck->m_physicsObject->SetMaterial(m_material->GetPhysicsMaterial());
    BaseEntity* wall = SpawnWith("wall", "wall", Vec3{0.0f, 1.0f, -5.0f});
    ASSERT_NE(wall, nullptr);
    int32_t side = 0;
    ContactRecord record = Record(*truck, *wall, Vec3{0.0f, 1.0f, -2.0f}, Vec3{0, 0, 1}, side);
    SetImpact(record, side, 1.0f);
    truck->m_physicsObject->SetLinearVelocity(Vec3{0.0f, 0.0f, -5.0f}); // scraping along
    truck->OnCollision(record, side);
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "no 'vehicle hit effect' for material 'bare'"));
    auto* scratch = KyvCast<EffectEntity>(EntityId::Get(truck->m_scratchEffect));
    // The missing hit effect is reported but does not stop the rest: the scratch effect still
    // plays, and the material is remembered for the sound.
    ASSERT_NE(scratch, nullptr);
    EXPECT_TRUE(scratch->IsPlayed());
    EXPECT_EQ(truck->m_scratchSoundMaterial, m_material.get());
}

} // namespace
} // namespace kyv::ai
