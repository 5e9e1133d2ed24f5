// Vehicle parts and the cabin: the part's hit box from its definition, the
// debris body of a torn-off part, the run-time marks that keep parts and
// cabins out of the level's scene file, the cabin's requests and blend, its
// headlight frame command, the spawn helpers' class checks and the weighted
// contact point.
#include <gtest/gtest.h>

#include <string>

#include "core/Timer.h"
#include "core/Xml.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "render/Sequence.h"
#include "tests/world/AnimatedTestModels.h"
#include "tests/world/EntityTestSupport.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/GameClasses.h"
#include "world/vehicles/Vehicle.h"
#include "world/vehicles/VehiclePart.h"

namespace kyv::ai {
namespace {

using entitytest::ContainerFixture;

// The hit box entries differ by a setting or two, so a wrong box points at the setting behind it.
// part_boxed carries both corners and a scale of 3, which lets a test see that the corners win.
// part_debris and part_solid name the same body and differ just in the debris flag.
constexpr char kPartDefs[] = R"(
Def = {
  part_plain = { class = 'VehiclePart' },
  part_double = { class = 'VehiclePart', hit_box_scale = 2, hit_radius = 0.3 },
  part_tall = { class = 'VehiclePart', hit_box_scale = Vec3(1, 2, 1) },
  part_boxed = { class = 'VehiclePart', hit_box_min = Vec3(-0.5, 0, -0.25), hit_box_max = Vec3(0.5, 1, 0.25),
                 hit_box_scale = 3 },
  part_half_boxed = { class = 'VehiclePart', hit_box_min = Vec3(-0.5, 0, -0.25) },
  part_body = { class = 'VehiclePart', physics = { solid_type = 2, mass = 5 } },
  part_debris = { class = 'VehiclePart', debris = true, physics = { solid_type = 2, mass = 5 } },
  part_solid = { class = 'VehiclePart', debris = false, physics = { solid_type = 2, mass = 5 } },
  cabin = { class = 'Cabin', wrap_world_transform = true },
  truck = { class = 'Vehicle' },
  StaticEntity = { class = 'BaseEntity' },
}
)";

class VehiclePartTest : public ContainerFixture {
protected:
    // The class registration comes before the definitions that name those classes, and the log is
    // cleared last, so the error lines a test compares are the ones logged after the setup.
    void SetUp() override {
        ContainerFixture::SetUp();
        ASSERT_TRUE(RegisterGameClasses());
        LoadDefs(kPartDefs);
        GetGameTimer().SetGameTime(10.0f);
        m_log->Clear();
    }
    // Looks the definition up, spawns it and casts the entity to the wanted class. An unknown
    // definition is a non-fatal failure that answers null, so callers check the pointer before
    // they use it. Without a name the entity takes the definition's own.
    template <class T> T* Make(const char* def, const char* name = nullptr) {
        const EntityDef* found = m_defs->Find(def);
        EXPECT_NE(found, nullptr) << def;
        return found != nullptr ? KyvCast<T>(Spawn(*found, name != nullptr ? name : def)) : nullptr;
    }
};

// The bounds are multiplied by the scale: with the default of 1.2 the corner 1 becomes 1.2, and a
// vector scales each axis by itself, so (1, 2, 1) stretches just y to 2. A definition with both
// corners takes them as they are and leaves its scale unused.
TEST_F(VehiclePartTest, TheHitBoxIsTheBoundsScaledOrTheDefinitionsOwnBox) {
    // Without a model the part's bounds are the unit box (-1..1).
    const struct {
        const char* def;
        Vec3 min, max;
    } cases[] = {
        {"part_plain", {-1.2f, -1.2f, -1.2f}, {1.2f, 1.2f, 1.2f}},
        {"part_double", {-2.0f, -2.0f, -2.0f}, {2.0f, 2.0f, 2.0f}},
        {"part_tall", {-1.0f, -2.0f, -1.0f}, {1.0f, 2.0f, 1.0f}},
        {"part_boxed", {-0.5f, 0.0f, -0.25f}, {0.5f, 1.0f, 0.25f}},
        // One corner alone is no box: the default scale.
        {"part_half_boxed", {-1.2f, -1.2f, -1.2f}, {1.2f, 1.2f, 1.2f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.def);
        auto* part = Make<VehiclePart>(c.def);
        ASSERT_NE(part, nullptr);
        EXPECT_TRUE(Vec3::IsNear(part->m_hitBoxMin, c.min, 1e-6f));
        EXPECT_TRUE(Vec3::IsNear(part->m_hitBoxMax, c.max, 1e-6f));
    }
    // A definition without hit_radius gets 0.8. The two parts carry names of their own because the
    // loop above has already spawned entities named after these definitions.
    EXPECT_FLOAT_EQ(Make<VehiclePart>("part_plain", "a")->m_hitRadius, 0.8f);
    EXPECT_FLOAT_EQ(Make<VehiclePart>("part_double", "b")->m_hitRadius, 0.3f);
}

// A debris setting in the definition decides the group outright: true puts even a 3-unit part
// among the parts, false keeps a half-unit one out. Where the definition is silent the size
// decides, and a single long side is enough to keep the part out.
TEST_F(VehiclePartTest, AMountedPartHasNoBodyAndATornOffOneGetsItsGroupAndVelocities) {
    ASSERT_TRUE(entitytest::StartTestPhysicsWorld(500.0f));
    const struct {
        const char* def;
        Vec3 size;
        bool partsGroup;
    } cases[] = {
        {"part_body", {0.5f, 0.5f, 0.5f}, true},
        // One extent of 1 or more keeps it among the ordinary bodies.
        {"part_body", {0.5f, 0.5f, 2.0f}, false},
        {"part_debris", {3.0f, 3.0f, 3.0f}, true},
        {"part_solid", {0.5f, 0.5f, 0.5f}, false},
    };
    int32_t index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.def) + " #" + std::to_string(index));
        // The name uses the index before it is raised, the position below the index after it:
        // part0 stands at y = 55 and part3 at y = 70.
        auto* part = Make<VehiclePart>(c.def, ("part" + std::to_string(index++)).c_str());
        ASSERT_NE(part, nullptr);
        // A mounted part reports success although it makes no body; the body comes with
        // DetachAsDebris.
        EXPECT_TRUE(part->InitPhysics());
        EXPECT_EQ(part->m_physicsObject, nullptr);
        // The bounds have to be set before the part is detached, because its extents are what the
        // group is chosen from. Left at the unit box, each part would measure 2 units a side and
        // the small case could not be tested.
        part->SetLocalBounds(c.size * -0.5f, c.size * 0.5f);
        part->SetPos(Vec3{0.0f, 50.0f + 5.0f * float(index), 0.0f});
        part->m_velocity = Vec3{0.0f, 0.0f, 2.0f};
        // The linear velocity given here is added to the part's own: (1, 0, 0) plus (0, 0, 2)
        // gives (1, 0, 2). The angular velocity arrives as it was passed.
        PhysicsObject* body = part->DetachAsDebris(Vec3{1.0f, 0.0f, 0.0f}, Vec3{0.0f, 3.0f, 0.0f});
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body, part->m_physicsObject);
        EXPECT_EQ(body->GetCollisionGroup() == kPhysicsGroupParts, c.partsGroup);
        EXPECT_TRUE(Vec3::IsNear(body->GetLinearVelocity(), Vec3{1.0f, 0.0f, 2.0f}, 1e-5f));
        EXPECT_TRUE(Vec3::IsNear(body->GetAngularVelocity(), Vec3{0.0f, 3.0f, 0.0f}, 1e-5f));
        EXPECT_NE(body->m_flags & PHYSOBJ_NO_KINEMATIC_COLLISION, 0u);
        part->ReleasePhysics();
    }
    // A part whose definition names no body stays without one.
    EXPECT_EQ(Make<VehiclePart>("part_plain", "bodiless")->DetachAsDebris(Vec3{}, Vec3{}), nullptr);
    // The entities go before the physics world does, so that no part outlives the world its body
    // was made in.
    DestroyEntityContainer();
    entitytest::StopTestPhysicsWorld();
}

// What keeps an entity out of the scene is the runtime mark, not its class: a cabin has it after
// its spawn, while a part has it just when somebody sets it. The wheel made here without the mark
// is therefore saved, and the marked bumper is not.
TEST_F(VehiclePartTest, EquippedPartsAndCabinsStayOutOfTheScene) {
    auto* part = Make<VehiclePart>("part_plain", "wheel");
    auto* cabin = Make<Cabin>("cabin", "inside");
    auto* kept = Make<BaseEntity>("StaticEntity", "kept");
    ASSERT_TRUE(part && cabin && kept);
    EXPECT_NE(part->m_flags2 & kEntityKeepsSkin, 0);
    EXPECT_NE(cabin->m_flags2 & kEntityPoseOnly, 0);
    EXPECT_NE(cabin->m_flags & kEntityRuntime, 0);
    EXPECT_TRUE(cabin->m_wrapWorldTransform);
    // The vehicle marks its parts before their spawn; the spawn keeps it.
    const EntityDef* def = m_defs->Find("part_double");
    // The last argument leaves the entity unspawned, which gives the test room to set the mark
    // before it calls Spawn itself.
    auto* equipped = KyvCast<VehiclePart>(
        m_container->GetEntity(m_container->SpawnEntity("bumper", def, "bumper", kNoEntity, false)));
    ASSERT_NE(equipped, nullptr);
    equipped->m_flags = uint8_t(equipped->m_flags | kEntityRuntime);
    equipped->Spawn(def->m_table);
    EXPECT_NE(equipped->m_flags & kEntityRuntime, 0);

    xml::Document saved;
    xml::Node scene = xml::Node::AppendChild(saved.Root(), "EntityContainer");
    ASSERT_TRUE(m_container->SaveScene(scene));
    std::string names;
    // Each name is closed with a semicolon, so a search for "kept;" cannot match a longer name
    // that merely starts that way.
    for (pugi::xml_node e = scene.child("Entity"); e; e = e.next_sibling("Entity"))
        names += std::string(e.attribute("Name").value()) + ";";
    EXPECT_NE(names.find("kept;"), std::string::npos) << names;
    EXPECT_NE(names.find("wheel;"), std::string::npos) << names;
    EXPECT_EQ(names.find("bumper;"), std::string::npos) << names;
    EXPECT_EQ(names.find("inside;"), std::string::npos) << names;
}

TEST_F(VehiclePartTest, SpawnHelpersKeepOnlyTheExpectedClass) {
    EXPECT_NE(SpawnVehiclePartEntity("part_plain"), nullptr);
    EXPECT_NE(SpawnCabinEntity("cabin"), nullptr);
    EXPECT_NE(SpawnStaticEntity(), nullptr);
    // Counted after the three good spawns, so a difference later can come from the refused ones
    // alone. Two of those name a real definition of the wrong class, one an unknown definition and
    // one none at all.
    const int32_t before = m_container->GetAllEntities().GetCount();
    EXPECT_EQ(SpawnVehiclePartEntity("cabin"), nullptr);
    EXPECT_EQ(SpawnCabinEntity("part_plain"), nullptr);
    EXPECT_EQ(SpawnCabinEntity("no_such_def"), nullptr);
    EXPECT_EQ(SpawnCabinEntity(nullptr), nullptr);
    // Removed entities leave the container when deletions are flushed, so the count is compared
    // after that.
    m_container->FlushDeletions();
    m_container->FlushDeletions();
    EXPECT_EQ(m_container->GetAllEntities().GetCount(), before) << "the wrong kinds are removed again";
}

TEST_F(VehiclePartTest, PrecachingAMissingPartDefinitionSaysSo) {
    PrecacheVehiclePartDef("part_plain", "");
    EXPECT_TRUE(m_log->Texts(LOG_ERROR).empty());
    // The log is not cleared between the two calls: the list compared below holds one line, which
    // also shows that the first call added none. The second argument does not appear in the
    // message.
    PrecacheVehiclePartDef("part_none", "red");
    EXPECT_EQ(m_log->Texts(LOG_ERROR),
              std::vector<std::string>{"PrecacheVehiclePartDef: Failed to find EntityDef 'part_none'"});
}

TEST(ContactPointAverageTest, ImpulsesWeighThePointsAndNoImpulseGivesThePlainMean) {
    // The weighted sum is 0 * 1 + 4 * 3 = 12, and divided by the total impulse of 4 it gives x =
    // 3, nearer to the harder contact.
    const ContactPoint weighted[] = {{{0.0f, 0.0f, 0.0f}, 1.0f}, {{4.0f, 0.0f, 0.0f}, 3.0f}};
    EXPECT_TRUE(Vec3::IsNear(ContactPointAverage(weighted, 2), Vec3{3.0f, 0.0f, 0.0f}, 1e-6f));
    const ContactPoint still[] = {{{0.0f, 2.0f, 0.0f}, 0.0f}, {{0.0f, 4.0f, 6.0f}, 0.0f}};
    EXPECT_TRUE(Vec3::IsNear(ContactPointAverage(still, 2), Vec3{0.0f, 3.0f, 3.0f}, 1e-6f));
    // Opposite impulses that cancel fall back on the mean too.
    const ContactPoint cancelling[] = {{{2.0f, 0.0f, 0.0f}, 1.0f}, {{4.0f, 0.0f, 0.0f}, -1.0f}};
    EXPECT_TRUE(Vec3::IsNear(ContactPointAverage(cancelling, 2), Vec3{3.0f, 0.0f, 0.0f}, 1e-6f));
    // A null array is answered with the zero vector even when the count claims three points, and
    // so is a count of zero.
    EXPECT_TRUE(ContactPointAverage(nullptr, 3).IsZero());
    EXPECT_TRUE(ContactPointAverage(weighted, 0).IsZero());
}

// --- The cabin ---------------------------------------------------------------------------

class CabinTest : public VehiclePartTest {
protected:
    void SetUp() override {
        VehiclePartTest::SetUp();
        ASSERT_TRUE(m_model.SetSkeleton(animtest::RigSkeleton()) && animtest::AddRigAnimations(m_model));
        // Every one-shot is 0.5 s long.
        ASSERT_TRUE(m_model.AddSequences(R"(
anim idle idle_a IDLE 1
anim horn wave HORN 1
anim headlight wave HEADLIGHT 1
anim handbrake walk HANDBRAKE 1
anim taunt wave TAUNT 1
)"));
        m_cabin = Make<Cabin>("cabin", "inside");
        ASSERT_NE(m_cabin, nullptr);
        m_cabin->SetRenderModel(&m_model.Model());
    }
    // Moves the frame step and the game time together before the update, so that code reading
    // either clock sees the same progress.
    void Frame(float step) {
        GetGameTimer().SetDelta(step);
        GetGameTimer().SetGameTime(GetGameTimer().GetGameTime() + step);
        m_cabin->Update();
    }

    animtest::TestAnimatedModel m_model{"models/test/cabin"};
    Cabin* m_cabin = nullptr;
};

TEST_F(CabinTest, RequestsPickTheActivityAndOneShotsPlayOnceBeforeIdle) {
    // The horn outranks the headlight; the handbrake outranks both.
    m_cabin->m_requests = kCabinHorn | kCabinHeadlight;
    Frame(0.05f);
    EXPECT_EQ(m_cabin->m_currentActivity, kActivityHorn);
    EXPECT_EQ(m_cabin->m_requests, kCabinHorn) << "one-shot requests last one update";
    m_cabin->m_requests = kCabinHorn | kCabinHandbrake;
    Frame(0.05f);
    EXPECT_EQ(m_cabin->m_currentActivity, kActivityHandbrake);

    m_cabin->m_requests = kCabinHeadlight;
    Frame(0.05f);
    EXPECT_EQ(m_cabin->m_currentActivity, kActivityHeadlight);
    EXPECT_EQ(m_cabin->m_requests, 0);
    // The headlight plays to its end (0.5 s) before the idle comes back.
    int32_t headlightFrames = 1;
    // The count starts at 1 for the frame that began the headlight. At 0.05 s a frame, 0.5 s is 10
    // frames, and the bounds leave two more for the start and rounding. The limit of 40 ends the
    // loop if the activity never changes.
    for (int i = 0; i < 40 && m_cabin->m_currentActivity == kActivityHeadlight; ++i) {
        Frame(0.05f);
        headlightFrames += m_cabin->m_currentActivity == kActivityHeadlight ? 1 : 0;
    }
    EXPECT_GE(headlightFrames, 10);
    EXPECT_LE(headlightFrames, 12);
    Frame(0.05f);
    EXPECT_EQ(m_cabin->m_currentActivity, kActivityIdle);
    for (int i = 0; i < 20; ++i) Frame(0.05f);
    EXPECT_EQ(m_cabin->m_currentActivity, kActivityIdle) << "the idle loops";
}

TEST_F(CabinTest, TheBlendRisesInASeventhOfASecondAndFallsInOneAndThePosesFollow) {
    m_cabin->m_requests = kCabinHeld;
    m_cabin->m_wheelAngle = kPi / 4.0f;
    m_cabin->m_pulse = 0.5f;
    int32_t frames = 0;
    // The held request is set once and must survive each update, or the blend would stop rising.
    // At 7 per second a frame of 0.01 s adds 0.07, so 14 frames reach 0.98 and the 15th reaches
    // the top.
    while (m_cabin->m_blend < 1.0f && frames < 100) {
        Frame(0.01f);
        ++frames;
    }
    EXPECT_GE(frames, 14);
    EXPECT_LE(frames, 15);
    EXPECT_FLOAT_EQ(m_cabin->GetPoseParameter(10), 1.0f);
    // The pulse falls by 1 per second whatever the blend does: after 15 frames 0.5 has become
    // 0.35. Parameter 4 is the wheel angle turned into degrees, pi / 4 being 45.
    EXPECT_NEAR(m_cabin->GetPoseParameter(11), 0.5f - 0.01f * float(frames), 1e-4f);
    EXPECT_NEAR(m_cabin->GetPoseParameter(4), 45.0f, 1e-4f);

    m_cabin->m_requests = 0;
    frames = 0;
    // The fall takes 0.01 a frame, about 100 frames, with one to spare either way for rounding.
    // The pulse runs out long before that and has to stop at zero instead of going negative.
    while (m_cabin->m_blend > 0.0f && frames < 200) {
        Frame(0.01f);
        ++frames;
    }
    EXPECT_GE(frames, 99);
    EXPECT_LE(frames, 101);
    EXPECT_EQ(m_cabin->m_pulse, 0.0f);
    EXPECT_EQ(m_cabin->GetPoseParameter(10), 0.0f);
}

TEST_F(CabinTest, FrameCommandThirtyNineTogglesTheHeadlightsOfItsVehicle) {
    auto* vehicle = Make<Vehicle>("truck");
    ASSERT_NE(vehicle, nullptr);
    SequenceFrameCommand toggle;
    toggle.command = 39;
    m_cabin->HandleFrameCommand(toggle, 0.0f); // no parent yet: nothing
    // The cabin finds the vehicle to act on through its parent, so the same command that did
    // nothing above now switches the headlight on, and a repeat switches it off.
    BaseEntity::BindChildToBone(0, m_cabin, vehicle);
    m_cabin->HandleFrameCommand(toggle, 0.0f);
    EXPECT_TRUE(vehicle->m_headlight);
    m_cabin->HandleFrameCommand(toggle, 0.0f);
    EXPECT_FALSE(vehicle->m_headlight);
    SequenceFrameCommand other;
    other.command = 38;
    m_cabin->HandleFrameCommand(other, 0.0f);
    EXPECT_FALSE(vehicle->m_headlight);
}

} // namespace
} // namespace kyv::ai
