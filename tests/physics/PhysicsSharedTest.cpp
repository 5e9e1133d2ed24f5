// Entity bodies: body parameters read from a definition's physics table, the
// creators with the game material's physics record, the collision model and
// vehicle model checks with the vehicle's construction record, and ragdoll
// velocities from two poses. The game world is a fake with a few materials.
#include "physics/PhysicsShared.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "script/ScriptDict.h"
#include "script/ScriptServer.h"
#include "physics/CollisionModel.h"
#include "physics/PhysicsDynamicsWorld.h"
#include "PhysicsTestSupport.h"
#include "physics/PhysicsVehicle.h"
#include "support/LogCapture.h"
#include "tools/mdpgen/MdpGen.h"

namespace kyv {
namespace {

using test::LogCapture;

// The tests compare these strings with captured log lines, so wording and spelling here have to
// match the logged text letter for letter. A change on one side alone fails the refusal cases.
constexpr const char* kOneBody = "Invalid model! For simple dynamic physics only one body allowed!";
constexpr const char* kNoJoints = "Invalid model! For simple dynamic physics joint not allowed!";
constexpr const char* kOneShape = "Invalid model! To many shapes for bullet! Use only one shape!";
constexpr const char* kDynamicKind = "Invalid model! Invalid shape type for dynamic object!";
constexpr const char* kWheelCount = "Invalid collision model! Not enough wheel shapes!";
constexpr const char* kWheelSlots = "Invalid collision model! Invalid wheel shape poistion!";
constexpr const char* kWheelRadii = "Invalid collision model! Wheel on same axle have diffrrent radius!";
constexpr const char* kWheelSymmetry = "Invalid collision model! Wheel position on same axle non symmetric!";
// Just the beginning of a message. The vehicle cases test how the logged line starts, so whatever
// follows this prefix is left open.
constexpr const char* kVehicleValues = "PhysicsShared_ValidateVehicleModel: ";

// Game materials by name, each with its own physics record; the first is
// the default unless told otherwise. Counts the vehicle sound loads.
class MaterialGameWorld : public PhysicsGameWorld {
public:
    // The tests hand out pointers to these entries as GameMaterial handles. The physics code gets
    // the handle, and the overrides below turn it back into an entry.
    struct Material {
        std::string name;
        PhysicsMaterial* physics = nullptr;
        int soundLoads = 0;
    };

    // Reserving up front keeps later push_back calls from moving the entries, which would leave
    // the handles already given out dangling.
    MaterialGameWorld() { m_materials.reserve(kCapacity); }

    // Handles point into the list: it never grows past its reserve.
    GameMaterial* Add(const char* name, PhysicsMaterial* physics) {
        // The capacity is eight, so a ninth Add fails this check. Raise kCapacity before adding
        // more materials, because growth past the reserve may move the list.
        EXPECT_LT(m_materials.size(), kCapacity);
        m_materials.push_back({name, physics, 0});
        return Handle(m_materials.size() - 1);
    }
    // The cast only makes an opaque handle. It must be read back through Of and never used as a
    // real GameMaterial.
    GameMaterial* Handle(size_t index) { return reinterpret_cast<GameMaterial*>(&m_materials[index]); }
    Material& Of(GameMaterial* material) { return *reinterpret_cast<Material*>(material); }

    // Linear search by exact name. The first entry wins if a name was added twice, and an unknown
    // name gives null, which the "Lava" cases rely on.
    GameMaterial* FindGameMaterial(const char* name) override {
        for (size_t i = 0; i < m_materials.size(); ++i)
            if (m_materials[i].name == name) return Handle(i);
        return nullptr;
    }
    GameMaterial* GetDefaultGameMaterial() override {
        return m_hasDefault && !m_materials.empty() ? Handle(0) : nullptr;
    }
    // Null is accepted here and gives null, whereas LoadVehicleSounds goes straight through the
    // handle. Code under test must therefore not ask for sounds when it ended up with no material.
    PhysicsMaterial* GetPhysicsMaterial(GameMaterial* material) override {
        return material ? Of(material).physics : nullptr;
    }
    void LoadVehicleSounds(GameMaterial* material) override { ++Of(material).soundLoads; }

    // Set to false, this makes the default lookup return null while the entries stay in the list,
    // so a case can lack a default without rebuilding the world.
    bool m_hasDefault = true;

private:
    static constexpr size_t kCapacity = 8;
    std::vector<Material> m_materials;
};

// A parse error is recorded as a test failure together with the text, but it does not stop the
// test: the model is returned as far as it was filled.
mdpgen::ModelDesc Parse(const std::string& text) {
    mdpgen::ModelDesc model;
    std::string error;
    EXPECT_TRUE(mdpgen::ParseDescription(text, &model, &error)) << error << "\n" << text;
    return model;
}

// Takes the description text through the encoder to a binary image and loads that, so the tests go
// through the normal Load path. The image is a local buffer that is gone on return, while callers
// keep using the model.
bool LoadModel(CollisionModel& model, const std::string& text) {
    const std::vector<uint8_t> image = mdpgen::EncodeCollisionImage(Parse(text));
    return CollisionModel::Load(&model, image.data(), uint32_t(image.size()));
}

// Deletes the object and frees it at once, before the model it was made
// from goes.
void FreeObject(PhysicsObject* object) {
    PhysicsWorld::DeleteObject(object);
    PhysicsWorld::FreeDeletedObjects();
}

// The material is found through the user pointer of the body's collision shape. The cast is
// unchecked, so this fits only bodies whose shape carries a PhysicsMaterial there.
PhysicsMaterial* MaterialOf(const PhysicsObject* object) {
    return static_cast<PhysicsMaterial*>(object->m_body->getCollisionShape()->getUserPointer());
}

// Sets up two game materials with a physics record each and registers the fake world globally.
// Having two lets a test tell a material that was asked for from one that was fallen back on.
class PhysicsSharedTest : public test::PhysicsWorldFixture {
protected:
    void SetUp() override {
        test::PhysicsWorldFixture::SetUp();
        m_defaultRecord = PhysicsWorld::AllocMaterial();
        m_iceRecord = PhysicsWorld::AllocMaterial();
        ASSERT_NE(m_defaultRecord, nullptr);
        ASSERT_NE(m_iceRecord, nullptr);
        // "Default" has to be added first, since the fake returns entry 0 as its default material.
        m_default = m_world.Add("Default", m_defaultRecord);
        m_ice = m_world.Add("Ice", m_iceRecord);
        SetPhysicsGameWorld(&m_world);
    }
    void TearDown() override {
        // Clears the global pointer before the fixture goes, because m_world is a member and dies
        // with it. This also covers tests that leave a different setting behind.
        SetPhysicsGameWorld(nullptr);
        test::PhysicsWorldFixture::TearDown();
    }

    MaterialGameWorld m_world;
    PhysicsMaterial* m_defaultRecord = nullptr;
    PhysicsMaterial* m_iceRecord = nullptr;
    GameMaterial* m_default = nullptr;
    GameMaterial* m_ice = nullptr;
};

// ---- body parameters ----

class PhysicsBodyParamsTest : public PhysicsSharedTest {
protected:
    // The script server starts after the physics fixture and is shut down before it, so the two
    // nest. The tables built in the test need the server's state.
    void SetUp() override {
        PhysicsSharedTest::SetUp();
        ASSERT_TRUE(m_server.Init());
    }
    void TearDown() override {
        m_server.Shutdown();
        PhysicsSharedTest::TearDown();
    }
    ScriptServer& m_server = GetScriptServer();
};

// Each case builds a table, reads it into a record holding junk, and then checks the fields, the
// error lines and the sound loads. The case list uses m_ice and m_default, so it must be built
// inside the test body, after SetUp has filled them.
TEST_F(PhysicsBodyParamsTest, ReadsTheDefaultsThenTheMaterialAndTheNumbersOfTheTable) {
    struct Case {
        const char* name;
        bool table;
        const char* material; // null: no key
        const char* mass;     // the mass value (with damping 0.3 and 0.7); null: no numbers
        bool hasDefault;
        bool gameWorld;
        GameMaterial* expectedMaterial;
        float mass_;
        float damping;
        float rotDamping;
        const char* message; // the one ERROR line, or null
    };
    const Case cases[] = {
        {"no table", false, nullptr, nullptr, true, true, nullptr, 10.0f, 0.1f, 0.1f, nullptr},
        {"an empty table", true, nullptr, nullptr, true, true, nullptr, 10.0f, 0.1f, 0.1f, nullptr},
        {"a known material", true, "Ice", nullptr, true, true, m_ice, 10.0f, 0.1f, 0.1f, nullptr},
        {"an unknown material takes the default", true, "Lava", nullptr, true, true, m_default, 10.0f, 0.1f, 0.1f,
         "Specified invalid material name 'material = Lava'!"},
        {"an unknown material without a default", true, "Lava", nullptr, false, true, nullptr, 10.0f, 0.1f, 0.1f,
         "Specified invalid material name 'material = Lava'!"},
        {"no game world", true, "Ice", nullptr, true, false, nullptr, 10.0f, 0.1f, 0.1f,
         "Specified invalid material name 'material = Ice'!"},
        {"numbers", true, nullptr, "25", true, true, nullptr, 25.0f, 0.3f, 0.7f, nullptr},
        {"a mass that is no number keeps the default", true, nullptr, "heavy", true, true, nullptr, 10.0f, 0.3f,
         0.7f, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so the default flag, the load counters and the registered
        // world are set afresh for each. Otherwise the counts of one case would leak into the
        // next.
        m_world.m_hasDefault = c.hasDefault;
        m_world.Of(m_default).soundLoads = 0;
        m_world.Of(m_ice).soundLoads = 0;
        SetPhysicsGameWorld(c.gameWorld ? &m_world : nullptr);
        // Left default-constructed, the dictionary stands for "no table". Only when the case asks
        // for a table is it tied to the script state, which gives an empty but real one.
        ScriptDict table;
        if (c.table) {
            table = ScriptDict(m_server.GetState());
            if (c.material) table.SetString("material", c.material);
            if (c.mass) {
                // Stores the mass as a string, so the key exists with the wrong type. The damping
                // numbers are still written, which shows that one bad key costs only its own
                // value: mass stays 10 while damping reads 0.3 and 0.7.
                if (std::strcmp(c.mass, "heavy") == 0)
                    table.SetString("mass", c.mass);
                else
                    table.SetFloat("mass", std::stof(c.mass));
                table.SetFloat("damping", 0.3f);
                table.SetFloat("rot_damping", 0.7f);
            }
        }
        PhysicsBodyParams out;
        out.m_mass = -1.0f; // every field is written
        // Ice is preset so that a reader which leaves the field alone is caught in the cases that
        // expect null or the default material.
        out.m_material = m_ice;
        // Capturing starts after the table is built, so only lines logged by the read itself are
        // counted.
        LogCapture log(LOG_ERROR);
        PhysicsShared_ReadBodyParams(out, table);
        EXPECT_EQ(out.m_material, c.expectedMaterial);
        EXPECT_FLOAT_EQ(out.m_mass, c.mass_);
        EXPECT_FLOAT_EQ(out.m_damping, c.damping);
        EXPECT_FLOAT_EQ(out.m_rotDamping, c.rotDamping);
        if (c.message) {
            EXPECT_EQ(log.Count(LOG_ERROR), 1);
            EXPECT_TRUE(log.Has(LOG_ERROR, c.message));
        } else {
            EXPECT_EQ(log.Count(LOG_ERROR), 0);
        }
        // The chosen material's sounds are loaded, and only its.
        const int defaultLoads = c.expectedMaterial == m_default ? 1 : 0;
        const int iceLoads = c.expectedMaterial == m_ice ? 1 : 0;
        // Both counters are compared in each case, so loading the sounds of the wrong material
        // fails as surely as loading none. Where no material is expected, both must stay 0.
        EXPECT_EQ(m_world.Of(m_default).soundLoads, defaultLoads);
        EXPECT_EQ(m_world.Of(m_ice).soundLoads, iceLoads);
    }
}

// ---- creators ----

TEST_F(PhysicsSharedTest, CreatorsHandTheWorldTheGameMaterialsPhysicsRecord) {
    // Three different coordinates, so swapped axes would show up. The matrix has no rotation, and
    // the test compares only the origin.
    const Vec3 at{3.0f, 4.0f, 5.0f};
    Matrix4 transform = Matrix4::Identity();
    transform.SetTranslation(at);
    PhysicsBodyParams ice;
    ice.m_material = m_ice;
    ice.m_mass = 25.0f;
    ice.m_damping = 0.3f;
    ice.m_rotDamping = 0.6f;

    using Creator = PhysicsObject* (*)(const PhysicsBodyParams*, const Matrix4&, bool);
    // Seven creators run against three parameter sets, 21 combinations in all. The lambdas capture
    // nothing, so they convert to the plain function pointer type and give the differing
    // signatures one common form.
    struct Case {
        const char* name;
        Creator create;
        bool isStatic;
    };
    const Case cases[] = {
        {"box", [](const PhysicsBodyParams* p, const Matrix4& m, bool s) {
             return PhysicsShared_CreateBox(nullptr, p, Vec3{0.5f, 0.5f, 0.5f}, m, s, 0);
         }, false},
        {"static box", [](const PhysicsBodyParams* p, const Matrix4& m, bool s) {
             return PhysicsShared_CreateBox(nullptr, p, Vec3{0.5f, 0.5f, 0.5f}, m, s, 0);
         }, true},
        {"sphere", [](const PhysicsBodyParams* p, const Matrix4& m, bool s) {
             return PhysicsShared_CreateSphere(nullptr, p, 0.5f, m, s, 0);
         }, false},
        {"static sphere", [](const PhysicsBodyParams* p, const Matrix4& m, bool s) {
             return PhysicsShared_CreateSphere(nullptr, p, 0.5f, m, s, 0);
         }, true},
        {"capsule (always static)", [](const PhysicsBodyParams* p, const Matrix4& m, bool) {
             // The capsule creator has no static flag, so the lambda drops it. The case expects a
             // static body whatever the parameters say, mass included.
             return PhysicsShared_CreateCapsule(p, 0, 0.5f, 1.0f, m);
         }, true},
        {"cylinder", [](const PhysicsBodyParams* p, const Matrix4& m, bool s) {
             return PhysicsShared_CreateCylinder(nullptr, p, 0.5f, 1.0f, m, s, 1);
         }, false},
        {"static cylinder", [](const PhysicsBodyParams* p, const Matrix4& m, bool s) {
             return PhysicsShared_CreateCylinder(nullptr, p, 0.5f, 1.0f, m, s, 1);
         }, true},
    };
    struct Params {
        const char* name;
        const PhysicsBodyParams* params;
        bool gameWorld;
        PhysicsMaterial* record;
        float mass;
        float damping;
    };
    // The last set separates the two lookups: without a game world the material falls back to
    // record 0, yet mass 25 and damping 0.3 still come from the parameters. With null parameters
    // the body gets 10 and 0.1, the same defaults that reading an empty table gives.
    const Params paramSets[] = {
        {"the params' material", &ice, true, m_iceRecord, 25.0f, 0.3f},
        {"no params: the defaults and the default material", nullptr, true, m_defaultRecord, 10.0f, 0.1f},
        {"no game world: the world's record 0", &ice, false, PhysicsWorld::GetMaterialByIndex(0), 25.0f, 0.3f},
    };
    for (const Params& p : paramSets) {
        SetPhysicsGameWorld(p.gameWorld ? &m_world : nullptr);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(p.name) + ", " + c.name);
            PhysicsObject* object = c.create(p.params, transform, c.isStatic);
            ASSERT_NE(object, nullptr);
            // Guards the comparison below, which would otherwise hold for a body without a
            // material if the expected record were null too.
            ASSERT_NE(p.record, nullptr);
            EXPECT_EQ(MaterialOf(object), p.record);
            EXPECT_EQ(object->IsStatic(), c.isStatic);
            const btVector3 origin = object->m_body->getWorldTransform().getOrigin();
            EXPECT_NEAR(origin.x(), at.x, 1e-5f);
            EXPECT_NEAR(origin.y(), at.y, 1e-5f);
            EXPECT_NEAR(origin.z(), at.z, 1e-5f);
            // Mass and damping are compared for dynamic bodies only, since Bullet gives a static
            // body no mass.
            if (!c.isStatic) {
                EXPECT_NEAR(object->GetMass(), p.mass, 1e-3f);
                EXPECT_FLOAT_EQ(object->m_body->getLinearDamping(), p.damping);
            }
            // The body goes before the next one is made at the same spot, so no bodies pile up
            // over the combinations.
            FreeObject(object);
        }
    }
}

TEST_F(PhysicsSharedTest, CylindersLieAlongTheirAxisAndOtherAxesStandUp) {
    // Pairs of the axis passed in and the up axis expected. 0, 1 and 2 map to themselves, while 3
    // and the largest 32-bit value both give 1, the y axis.
    const uint32_t axes[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 1}, {0xFFFFFFFFu, 1}};
    for (const auto& a : axes) {
        for (bool isStatic : {false, true}) {
            SCOPED_TRACE(std::to_string(a[0]) + (isStatic ? " static" : " dynamic"));
            PhysicsObject* object =
                PhysicsShared_CreateCylinder(nullptr, nullptr, 0.5f, 1.0f, Matrix4::Identity(), isStatic, a[0]);
            ASSERT_NE(object, nullptr);
            // Bullet's x and z cylinders derive from btCylinderShape, so this one cast accepts all
            // three orientations, and getUpAxis then tells them apart.
            const auto* shape = dynamic_cast<const btCylinderShape*>(object->m_body->getCollisionShape());
            ASSERT_NE(shape, nullptr);
            EXPECT_EQ(shape->getUpAxis(), int(a[1]));
            FreeObject(object);
        }
    }
}

// A step parked in its pre-step runs on a worker: the main thread may not
// add bodies meanwhile.
TEST_F(PhysicsSharedTest, EveryCreatorRefusesWhileAStepRuns) {
    // Loaded before the step is parked, so that a null result below comes from the running step
    // and not from a bad model.
    CollisionModel box;
    ASSERT_TRUE(LoadModel(box, "body b\nbox 0.5 0.5 0.5\n"));
    const Matrix4 m = Matrix4::Identity();
    test::ParkedStep step(PhysicsWorld::kSubStep);
    // Static and dynamic variants are both tried where a creator has the flag, since adding a
    // static body also changes the world.
    EXPECT_EQ(PhysicsShared_CreateBox(nullptr, nullptr, Vec3{1, 1, 1}, m, false, 0), nullptr);
    EXPECT_EQ(PhysicsShared_CreateBox(nullptr, nullptr, Vec3{1, 1, 1}, m, true, 0), nullptr);
    EXPECT_EQ(PhysicsShared_CreateSphere(nullptr, nullptr, 1.0f, m, false, 0), nullptr);
    EXPECT_EQ(PhysicsShared_CreateSphere(nullptr, nullptr, 1.0f, m, true, 0), nullptr);
    EXPECT_EQ(PhysicsShared_CreateCapsule(nullptr, 0, 0.5f, 1.0f, m), nullptr);
    EXPECT_EQ(PhysicsShared_CreateCylinder(nullptr, nullptr, 0.5f, 1.0f, m, false, 0), nullptr);
    EXPECT_EQ(PhysicsShared_CreateCylinder(nullptr, nullptr, 0.5f, 1.0f, m, true, 0), nullptr);
    EXPECT_EQ(PhysicsShared_CreateFromCollisionModel(nullptr, box, m, false), nullptr);
    EXPECT_EQ(PhysicsShared_CreateFromCollisionModel(nullptr, box, m, true), nullptr);
    // Join lets the parked step finish. The creation that follows must come after it, or it would
    // be refused like the ones above.
    step.Join();
    // After the step the same calls succeed.
    PhysicsObject* object = PhysicsShared_CreateFromCollisionModel(nullptr, box, m, false);
    EXPECT_NE(object, nullptr);
    FreeObject(object);
}

// ---- collision models ----

TEST_F(PhysicsSharedTest, CollisionModelBodiesNeedOneBodyWithOneShapeOfADynamicKind) {
    // A single flat triangle in the plane y = 0. The same text is refused for a dynamic body and
    // accepted for a static one, so the difference lies in the static flag and not in the mesh.
    const char* kMesh = "mesh\nvertex -5 0 -5\nvertex 5 0 -5\nvertex 0 0 5\ntriangle 0 1 2\n";
    struct Case {
        const char* name;
        std::string text; // empty: a model that holds nothing
        bool isStatic;
        const char* message; // null: accepted
    };
    // The limits on bodies, joints and shape count hold for static bodies too, which is why those
    // cases come in pairs. Only the check of the shape kind depends on the body being dynamic.
    const Case cases[] = {
        {"no model", "", false, kOneBody},
        {"two bodies", "body a\nbox 1 1 1\nbody b\nbox 1 1 1\n", false, kOneBody},
        {"two bodies, static", "body a\nbox 1 1 1\nbody b\nbox 1 1 1\n", true, kOneBody},
        {"a joint", "body a\nbox 1 1 1\njoint hinge\n", false, kNoJoints},
        {"a joint, static", "body a\nbox 1 1 1\njoint hinge\n", true, kNoJoints},
        {"two shapes", "body a\nbox 1 1 1\nsphere 1\n", false, kOneShape},
        {"two shapes, static", "body a\nbox 1 1 1\nsphere 1\n", true, kOneShape},
        {"a dynamic triangle mesh", std::string("body a\n") + kMesh, false, kDynamicKind},
        {"a dynamic wheel", "body a\nwheel 0.5\n", false, kDynamicKind},
        {"a dynamic shape of no kind", "body a\nnone\n", false, kDynamicKind},
        {"a static triangle mesh", std::string("body a\n") + kMesh, true, nullptr},
        {"a dynamic box", "body a\nbox 1 1 1\n", false, nullptr},
        {"a dynamic hull", "body a\nhull 0 0 0  1 0 0  0 1 0  0 0 1\n", false, nullptr},
    };
    PhysicsBodyParams params;
    // Ice is chosen because it differs from the world's record 0. That shows whether a static
    // body, which should end up with record 0, picked up the parameters after all.
    params.m_material = m_ice;
    params.m_mass = 4.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CollisionModel model;
        // With no text the model stays as constructed, without a body, and must be refused with
        // the one-body message rather than crash.
        if (!c.text.empty()) {
            ASSERT_TRUE(LoadModel(model, c.text));
        }
        LogCapture log(LOG_ERROR);
        PhysicsObject* object = PhysicsShared_CreateFromCollisionModel(&params, model, Matrix4::Identity(), c.isStatic);
        if (c.message) {
            EXPECT_EQ(object, nullptr);
            EXPECT_EQ(log.Count(LOG_ERROR), 1);
            EXPECT_TRUE(log.Has(LOG_ERROR, c.message));
            // A refused case has no object to look at or free.
            continue;
        }
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(log.Count(LOG_ERROR), 0);
        EXPECT_EQ(object->IsStatic(), c.isStatic);
        // A static body takes the model alone: the world's default record.
        EXPECT_EQ(MaterialOf(object), c.isStatic ? PhysicsWorld::GetMaterialByIndex(0) : m_iceRecord);
        if (!c.isStatic) {
            EXPECT_NEAR(object->GetMass(), 4.0f, 1e-4f);
        }
        FreeObject(object);
    }
}

// ---- vehicle models ----

struct WheelPlace {
    // A negative x is the left side and a negative z the front. The validator sorts wheels by
    // these signs and not by their order in the text.
    float x, y, z, radius;
};

// A chassis box and the given wheels, in one body (plus the extra lines).
std::string VehicleText(const std::vector<WheelPlace>& wheels, const char* extra = "") {
    // The extra text comes after the wheels. A shape line there still belongs to the car's body,
    // while a line starting with "body" opens a second one.
    std::string text = "body car\nbox 1 0.5 2\n";
    char line[128];
    for (const WheelPlace& w : wheels) {
        // Nine significant digits are enough to tell any two floats apart, so values close to a
        // tolerance, such as 1.0015, are not blurred on their way through the text. Four such
        // numbers take at most 15 characters each, which fits the buffer.
        std::snprintf(line, sizeof line, "wheel %.9g pos %.9g %.9g %.9g\n", w.radius, w.x, w.y, w.z);
        text += line;
    }
    return text + extra;
}

std::vector<WheelPlace> FourWheels(float frontRadius = 0.5f, float rearRadius = 0.5f) {
    // The order is front right, front left, rear right, rear left. The tests below change single
    // wheels by index, so keep it.
    return {{1.0f, 0.2f, -1.5f, frontRadius},
            {-1.0f, 0.2f, -1.5f, frontRadius},
            {1.0f, 0.2f, 1.3f, rearRadius},
            {-1.0f, 0.2f, 1.3f, rearRadius}};
}

// Settings that pass the value checks.
VehiclePhysicsSettings SoundSettings() {
    // Only the three settings that the refusal cases spoil one at a time are filled in: the mass
    // and the two slip limits. The rest keep their constructed values.
    VehiclePhysicsSettings s;
    s.m_mass = 1200.0f;
    s.m_lngX = 0.1f;
    s.m_latX = 0.2f;
    return s;
}

// Each case departs from a sound vehicle in one respect, so the message names the check that
// caught it. Where a fault could be seen by several checks, the case also fixes which one comes
// first.
TEST_F(PhysicsSharedTest, VehicleModelsAreRefusedWithOneMessageAndTheRecordUntouched) {
    // Four wheels and one more, so five wheel shapes in all despite the name.
    std::vector<WheelPlace> fivePlusOne = FourWheels();
    fivePlusOne.push_back({1.0f, 0.2f, 0.5f, 0.5f});
    std::vector<WheelPlace> threeWheels = FourWheels();
    threeWheels.pop_back();
    // Moves the right front wheel to x = -0.9, which leaves two wheels at the front left and none
    // at the front right. The pair is unsymmetric as well, but the slot message must be the one
    // reported.
    std::vector<WheelPlace> bothFrontsLeft = FourWheels();
    bothFrontsLeft[0].x = -0.9f;
    // The radii differ by 1.1 mm, just over the millimetre allowed. The acceptance test uses 0.9
    // mm, so the two hold the limit from both sides.
    std::vector<WheelPlace> frontRadii = FourWheels();
    frontRadii[1].radius = 0.5011f;
    std::vector<WheelPlace> rearRadii = FourWheels();
    rearRadii[2].radius = 0.4989f;
    // Mirrored wheels should have x values that cancel out. Here -1 and 1.0015 leave 1.5 mm.
    std::vector<WheelPlace> frontX = FourWheels();
    frontX[0].x = 1.0015f;
    std::vector<WheelPlace> frontY = FourWheels();
    frontY[1].y = 0.2015f;
    std::vector<WheelPlace> rearZ = FourWheels();
    rearZ[3].z = 1.3015f;
    // The wheels are still on opposite sides and mirror each other exactly, so the slot and
    // symmetry checks pass. The case gets as far as the value checks, which refuse a half track of
    // 0.4 mm.
    std::vector<WheelPlace> noTrack = FourWheels();
    noTrack[0].x = 0.0004f;
    noTrack[1].x = -0.0004f;
    std::vector<WheelPlace> noSpacing = FourWheels();
    // The axles stay on either side of z = 0, so each wheel still finds its slot. Only the spacing
    // of 0.4 mm between the axles is refused.
    for (int i : {0, 1}) noSpacing[i].z = -0.0002f;
    for (int i : {2, 3}) noSpacing[i].z = 0.0002f;
    // Both front radii are 0 and so agree with each other, which takes the case past the
    // comparison of radii to the value checks.
    const std::vector<WheelPlace> zeroRadius = FourWheels(0.0f, 0.5f);

    VehiclePhysicsSettings noMass = SoundSettings();
    noMass.m_mass = 0.0f;
    VehiclePhysicsSettings negativeMass = SoundSettings();
    negativeMass.m_mass = -5.0f;
    // Comparisons with NaN are false, so a check written as "mass <= 0" would let this through.
    // The case keeps the check in a form that refuses it.
    VehiclePhysicsSettings nanMass = SoundSettings();
    nanMass.m_mass = std::numeric_limits<float>::quiet_NaN();
    VehiclePhysicsSettings noLng = SoundSettings();
    noLng.m_lngX = 0.0f;
    VehiclePhysicsSettings negativeLat = SoundSettings();
    negativeLat.m_latX = -0.2f;
    // The cases keep pointers to these local settings, so the settings have to outlive the loop.
    const VehiclePhysicsSettings sound = SoundSettings();

    struct Case {
        const char* name;
        std::string text;
        const VehiclePhysicsSettings* settings;
        const char* message; // the start of the message
    };
    const Case cases[] = {
        {"no model", "", &sound, kOneBody},
        {"two bodies", VehicleText(FourWheels(), "body spoiler\nbox 1 1 1\n"), &sound, kOneBody},
        {"a joint", VehicleText(FourWheels(), "joint door\n"), &sound, kNoJoints},
        {"no wheels", "body car\nbox 1 0.5 2\n", &sound, kWheelCount},
        {"three wheels", VehicleText(threeWheels), &sound, kWheelCount},
        {"five wheels", VehicleText(fivePlusOne), &sound, kWheelCount},
        {"both fronts at x < 0", VehicleText(bothFrontsLeft), &sound, kWheelSlots},
        {"front radii 0.5 and 0.5011", VehicleText(frontRadii), &sound, kWheelRadii},
        {"rear radii 0.5 and 0.4989", VehicleText(rearRadii), &sound, kWheelRadii},
        {"front x -1 and 1.0015", VehicleText(frontX), &sound, kWheelSymmetry},
        {"front heights apart", VehicleText(frontY), &sound, kWheelSymmetry},
        {"rear wheels not abreast", VehicleText(rearZ), &sound, kWheelSymmetry},
        {"no mass", VehicleText(FourWheels()), &noMass, kVehicleValues},
        {"a negative mass", VehicleText(FourWheels()), &negativeMass, kVehicleValues},
        {"a NaN mass", VehicleText(FourWheels()), &nanMass, kVehicleValues},
        {"front wheels of radius 0", VehicleText(zeroRadius), &sound, kVehicleValues},
        {"no longitudinal slip limit", VehicleText(FourWheels()), &noLng, kVehicleValues},
        {"a negative lateral slip limit", VehicleText(FourWheels()), &negativeLat, kVehicleValues},
        {"wheels on the centre line", VehicleText(noTrack), &sound, kVehicleValues},
        {"axles in one place", VehicleText(noSpacing), &sound, kVehicleValues},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CollisionModel model;
        if (!c.text.empty()) {
            ASSERT_TRUE(LoadModel(model, c.text));
        }
        // A record of marks: every byte must stay as it is.
        PhysicsVehicleDesc out;
        std::memset(static_cast<void*>(&out), 0x5A, sizeof out);
        PhysicsVehicleDesc before;
        // Copied as raw bytes because assigning the struct need not copy its padding, and the
        // memcmp below covers the padding as well.
        std::memcpy(static_cast<void*>(&before), &out, sizeof out);
        LogCapture log(LOG_ERROR);
        EXPECT_FALSE(PhysicsShared_ValidateVehicleModel(model, out, *c.settings));
        ASSERT_EQ(log.Count(LOG_ERROR), 1);
        // Searching backwards from position 0 can match only at the start, so this is a "starts
        // with" test. The assertion above makes sure there is a line to index.
        EXPECT_EQ(log.Texts(LOG_ERROR)[0].rfind(c.message, 0), 0u) << log.Texts(LOG_ERROR)[0];
        // Fails if the validator writes even one field before it refuses, so a caller's earlier
        // record survives a bad model.
        EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
    }
}

TEST_F(PhysicsSharedTest, VehicleWheelsWithinAMillimetreOfEachOtherAreAccepted) {
    std::vector<WheelPlace> radii = FourWheels();
    // The altered wheel is the right front one, so the left wheel's value still has to come out as
    // exactly 0.5.
    radii[0].radius = 0.5009f;
    std::vector<WheelPlace> mirrored = FourWheels();
    mirrored[0].x = 1.0005f;
    std::vector<WheelPlace> sixShapes = FourWheels();
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"front radii 0.5 and 0.5009", VehicleText(radii)},
        {"front x -1 and 1.0005", VehicleText(mirrored)},
        {"other shapes are ignored", VehicleText(sixShapes, "sphere 0.3 pos 0 1 0\ncapsule 0.2 1\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CollisionModel model;
        ASSERT_TRUE(LoadModel(model, c.text));
        PhysicsVehicleDesc out;
        LogCapture log(LOG_ERROR);
        EXPECT_TRUE(PhysicsShared_ValidateVehicleModel(model, out, SoundSettings()));
        EXPECT_EQ(log.Count(LOG_ERROR), 0);
        // Each axle's values are its left wheel's.
        EXPECT_FLOAT_EQ(out.m_frontAxle.m_wheelRadius, 0.5f);
        // In the mirrored case the right wheel sits at 1.0005. Taking that wheel, or an average of
        // 1.00025, would fail here.
        EXPECT_FLOAT_EQ(out.m_frontAxle.m_halfTrack, 1.0f);
    }
}

// The wheels come as rear left, front right, front left, rear right, so the record can be right
// only if wheels are sorted by position. Settings are then followed into the record, some copied
// as they are and some converted.
TEST_F(PhysicsSharedTest, TheVehicleRecordTakesTheLeftWheelsAndConvertsTheScriptsUnits) {
    // Wheels in a shuffled order, different radii per axle.
    const std::vector<WheelPlace> wheels = {{-0.8f, 0.25f, 1.2f, 0.4f},
                                            {0.8f, 0.3f, -1.6f, 0.35f},
                                            {-0.8f, 0.3f, -1.6f, 0.35f},
                                            {0.8f, 0.25f, 1.2f, 0.4f}};
    CollisionModel model;
    ASSERT_TRUE(LoadModel(model, VehicleText(wheels)));
    VehiclePhysicsSettings s = SoundSettings();
    s.m_cmassYOffset = -0.3f;
    s.m_damping = 0.05f;
    s.m_rotDampingX = 1.0f;
    s.m_rotDampingY = 2.0f;
    s.m_rotDampingZ = 3.0f;
    s.m_antiRoll = 0.4f;
    s.m_lngY = 1.1f;
    s.m_latY = 1.2f;
    s.m_wheelFriction = 0.9f;
    // Front and rear settings differ in every pair, so a value that lands on the wrong axle is
    // noticed.
    s.m_fwheelMass = 15.0f;
    s.m_fwheelDrag = 0.01f;
    s.m_fwheelResistance = 0.02f;
    s.m_fsuspTravel = 0.2f;
    s.m_fsuspStiffness = 30000.0f;
    s.m_fsuspDamping = 2000.0f;
    s.m_rwheelMass = 18.0f;
    s.m_rsuspTravel = 0.25f;
    s.m_rsuspStiffness = 35000.0f;
    s.m_rsuspDamping = 2500.0f;
    s.m_rwheelDrag = 0.03f;
    s.m_rwheelResistance = 0.04f;
    s.m_steerLockLow = 30.0f;
    s.m_steerLockHigh = 10.0f;
    s.m_steerLockLowSpeed = 36.0f;
    s.m_steerLockHighSpeed = 90.0f;
    s.m_steerRotvelLow = 180.0f;
    s.m_steerRotvelHigh = 90.0f;
    s.m_steerRotvelBoost = 45.0f;
    s.m_engineDrag = 0.5f;
    s.m_engineInvI = 2.0f;
    s.m_engineMaxRpm = 6000.0f;
    for (int i = 0; i < 20; ++i) s.m_engineTable[i] = 100.0f + float(i);
    // The count is 4 but five ratios are filled, from 3.0 down to 1.0. All five are compared
    // below, so the copy must not stop at the count.
    s.m_numGears = 4;
    for (int i = 0; i < 5; ++i) s.m_gearRatio[i] = 3.0f - 0.5f * float(i);
    s.m_reverseRatio = -3.5f;
    s.m_gearUp = 3000.0f;
    s.m_gearDown = 1500.0f;
    s.m_clutchFriction = 400.0f;
    s.m_maxBrake = 3000.0f;
    s.m_twSteerTorque = 7.0f;
    // Keys that stay out of the record.
    s.m_handbrakeFriction = 0.5f;
    s.m_twCmassOffset = 2.0f;

    PhysicsVehicleDesc d;
    ASSERT_TRUE(PhysicsShared_ValidateVehicleModel(model, d, s));
    EXPECT_FLOAT_EQ(d.m_mass, 1200.0f);
    EXPECT_FLOAT_EQ(d.m_centerOfMassOffset.x, 0.0f);
    EXPECT_FLOAT_EQ(d.m_centerOfMassOffset.y, -0.3f);
    // The settings give only the height offset. The z offset is the midpoint between the axles,
    // (-1.6 + 1.2) / 2 = -0.2, and x stays 0.
    EXPECT_FLOAT_EQ(d.m_centerOfMassOffset.z, (-1.6f + 1.2f) * 0.5f);
    EXPECT_FLOAT_EQ(d.m_damping, 0.05f);
    // The angular damping changes sign on its way into the record: 1, 2 and 3 become -1, -2 and
    // -3.
    EXPECT_EQ(d.m_angularDamping, (Vec3{-1.0f, -2.0f, -3.0f}));
    EXPECT_FLOAT_EQ(d.m_antiRoll, 0.4f);
    EXPECT_FLOAT_EQ(d.m_longitudinal[0], 0.1f);
    EXPECT_FLOAT_EQ(d.m_longitudinal[1], 1.1f);
    EXPECT_FLOAT_EQ(d.m_lateral[0], 0.2f);
    EXPECT_FLOAT_EQ(d.m_lateral[1], 1.2f);
    EXPECT_FLOAT_EQ(d.m_wheelFriction, 0.9f);

    struct Axle {
        const char* name;
        const PhysicsVehicleAxleDesc& axle;
        // The values stand in the same order as the array "actual" in the loop below. Change both
        // together, since a failure reports only the index.
        float values[10];
    };
    const Axle axles[] = {
        {"front", d.m_frontAxle, {0.35f, 0.8f, 0.3f, -1.6f, 15.0f, 0.01f, 0.02f, 0.2f, 30000.0f, 2000.0f}},
        {"rear", d.m_rearAxle, {0.4f, 0.8f, 0.25f, 1.2f, 18.0f, 0.03f, 0.04f, 0.25f, 35000.0f, 2500.0f}},
    };
    for (const Axle& a : axles) {
        SCOPED_TRACE(a.name);
        const float actual[10] = {a.axle.m_wheelRadius,   a.axle.m_halfTrack,       a.axle.m_wheelHeight,
                                  a.axle.m_axleZ,         a.axle.m_wheelMass,       a.axle.m_wheelDrag,
                                  a.axle.m_wheelResistance, a.axle.m_suspTravel,    a.axle.m_suspStiffness,
                                  a.axle.m_suspDamping};
        for (int i = 0; i < 10; ++i) EXPECT_FLOAT_EQ(actual[i], a.values[i]) << "field " << i;
    }

    // Steering locks go from degrees to radians: 30 * pi / 180 = 0.5235988.
    EXPECT_NEAR(d.m_steerLockLow, 0.5235988f, 1e-6f);
    EXPECT_NEAR(d.m_steerLockHigh, 0.17453292f, 1e-6f);
    // Speeds go from km/h to m/s: 36 / 3.6 = 10 and 90 / 3.6 = 25.
    EXPECT_NEAR(d.m_steerLockLowSpeed, 10.0f, 1e-5f);
    EXPECT_NEAR(d.m_steerLockHighSpeed, 25.0f, 1e-5f);
    // Steering rates go from degrees to radians per second, so 180, 90 and 45 become pi, pi / 2
    // and pi / 4.
    EXPECT_NEAR(d.m_steerRotVelLow, 3.1415927f, 1e-5f);
    EXPECT_NEAR(d.m_steerRotVelHigh, 1.5707964f, 1e-5f);
    EXPECT_NEAR(d.m_steerRotVelBoost, 0.7853982f, 1e-5f);
    EXPECT_FLOAT_EQ(d.m_engineDrag, 0.5f);
    EXPECT_FLOAT_EQ(d.m_engineInvInertia, 2.0f);
    // Engine speeds go from revolutions per minute to radians per second: 6000 * 2 * pi / 60 =
    // 628.3186. The gear change speeds below convert the same way, 3000 to 314.1593 and 1500 to
    // 157.0796.
    EXPECT_NEAR(d.m_engineMaxSpeed, 628.3186f, 1e-3f);
    for (int i = 0; i < 20; ++i) EXPECT_FLOAT_EQ(d.m_torqueTable[i], 100.0f + float(i));
    EXPECT_EQ(d.m_gearCount, 4);
    for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(d.m_gearRatios[i], 3.0f - 0.5f * float(i));
    EXPECT_FLOAT_EQ(d.m_reverseRatio, -3.5f);
    EXPECT_NEAR(d.m_gearUpSpeed, 314.1593f, 1e-3f);
    EXPECT_NEAR(d.m_gearDownSpeed, 157.0796f, 1e-3f);
    EXPECT_FLOAT_EQ(d.m_clutchFriction, 400.0f);
    EXPECT_FLOAT_EQ(d.m_maxBrake, 3000.0f);
    EXPECT_FLOAT_EQ(d.m_twSteerTorque, 7.0f);
}

TEST_F(PhysicsSharedTest, AVehicleChassisTakesTheGameMaterialsPhysicsRecord) {
    CollisionModel model;
    ASSERT_TRUE(LoadModel(model, VehicleText(FourWheels())));
    PhysicsVehicleDesc desc;
    VehiclePhysicsSettings settings = SoundSettings();
    // The validator accepts settings without these, as the tests above show. Here a vehicle is
    // really built from the record, so it gets a working suspension.
    settings.m_fsuspTravel = settings.m_rsuspTravel = 0.2f;
    settings.m_fsuspStiffness = settings.m_rsuspStiffness = 30000.0f;
    ASSERT_TRUE(PhysicsShared_ValidateVehicleModel(model, desc, settings));
    struct Case {
        const char* name;
        GameMaterial* material;
        bool gameWorld;
        PhysicsMaterial* record;
    };
    // All three cases reuse the one record, so the chassis material depends only on the material
    // passed in and on whether a game world is registered.
    const Case cases[] = {
        {"a material", m_ice, true, m_iceRecord},
        {"none: the default game material", nullptr, true, m_defaultRecord},
        {"no game world: the world's record 0", m_ice, false, PhysicsWorld::GetMaterialByIndex(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetPhysicsGameWorld(c.gameWorld ? &m_world : nullptr);
        PhysicsVehicle* vehicle = PhysicsShared_CreateVehicle(model, c.material, Matrix4::Identity(), desc);
        ASSERT_NE(vehicle, nullptr);
        ASSERT_NE(vehicle->m_chassis, nullptr);
        EXPECT_EQ(MaterialOf(vehicle->m_chassis), c.record);
        // The vehicle is deleted through its own call, and the freeing follows at once, so nothing
        // built from the model is left when the model goes out of scope.
        PhysicsWorld::DeleteVehicle(vehicle);
        PhysicsWorld::FreeDeletedObjects();
    }
    // A model without bodies makes no vehicle.
    CollisionModel empty;
    // The record is the valid one from above, so the null result is down to the model having no
    // body.
    EXPECT_EQ(PhysicsShared_CreateVehicle(empty, m_ice, Matrix4::Identity(), desc), nullptr);
}

// ---- ragdoll velocities ----

TEST_F(PhysicsSharedTest, PoseVelocitiesAreTheMotionFromAToBOverTheTime) {
    // Two bodies 5 apart make the same motion. If the second body were given the first one's
    // positions, its velocity would be wrong by a multiple of that distance.
    PhysicsObject* first = AddBox(Vec3{0.0f, 0.0f, 0.0f}, Vec3{0.5f, 0.5f, 0.5f}, 1.0f);
    PhysicsObject* second = AddBox(Vec3{5.0f, 0.0f, 0.0f}, Vec3{0.5f, 0.5f, 0.5f}, 1.0f);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // A unit quaternion holds the sine and cosine of half the turning angle, so 0.1 here describes
    // a turn of 0.2 rad.
    const float half = 0.1f; // half of a 0.2 rad turn
    const Quat aboutY{0.0f, std::sin(half), 0.0f, std::cos(half)};
    const Quat aboutX{std::sin(half), 0.0f, 0.0f, std::cos(half)};
    const Quat identity = Quat::Identity();

    struct Case {
        const char* name;
        Vec3 positionB;
        Quat rotationA;
        Quat rotationB;
        float time;
        float factor;
        Vec3 linear;
        Vec3 angular;
    };
    // The move and turn case gives (1, 2, 3) / 0.5 s = (2, 4, 6) and 0.2 rad / 0.5 s = 0.4; a
    // factor of 0.5 halves both. From the turned pose, 0.6 - 0.2 = 0.4 rad over 1 s. With the sign
    // flipped, an angle taken straight from w would be about 6.08 rad instead of 0.2.
    const Case cases[] = {
        {"time 0", Vec3{1, 2, 3}, identity, aboutY, 0.0f, 1.0f, Vec3{}, Vec3{}},
        {"a negative time", Vec3{1, 2, 3}, identity, aboutY, -0.5f, 1.0f, Vec3{}, Vec3{}},
        {"identical poses", Vec3{}, aboutX, aboutX, 0.5f, 1.0f, Vec3{}, Vec3{}},
        {"a move and a turn about y", Vec3{1, 2, 3}, identity, aboutY, 0.5f, 1.0f, Vec3{2, 4, 6},
         Vec3{0.0f, 0.4f, 0.0f}},
        {"scaled by the factor", Vec3{1, 2, 3}, identity, aboutY, 0.5f, 0.5f, Vec3{1, 2, 3}, Vec3{0.0f, 0.2f, 0.0f}},
        {"a turn from a turned pose", Vec3{}, aboutX, Quat{std::sin(3 * half), 0.0f, 0.0f, std::cos(3 * half)}, 1.0f,
         1.0f, Vec3{}, Vec3{0.4f, 0.0f, 0.0f}},
        // The same rotation with the other sign: the short way, not a whole
        // turn a step.
        {"pose B with its sign flipped", Vec3{}, identity, -aboutY, 0.5f, 1.0f, Vec3{}, Vec3{0.0f, 0.4f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Velocities to be overwritten.
        for (PhysicsObject* o : {first, second}) {
            // Nonzero starting values show that a time of 0 or less sets the velocities to zero
            // instead of leaving them as they were.
            o->SetLinearVelocity(Vec3{9, 9, 9});
            o->SetAngularVelocity(Vec3{9, 9, 9});
        }
        const PhysicsPoseBody bodies[2] = {{first, 0}, {second, 0}};
        const Vec3 positionsA[2] = {Vec3{}, Vec3{5, 0, 0}};
        const Vec3 positionsB[2] = {c.positionB, Vec3{5, 0, 0} + c.positionB};
        const Quat rotationsA[2] = {c.rotationA, c.rotationA};
        const Quat rotationsB[2] = {c.rotationB, c.rotationB};
        PhysicsShared_SetVelocitiesFromPoses(bodies, 2, positionsA, positionsB, c.time, rotationsA, rotationsB,
                                             c.factor);
        for (PhysicsObject* o : {first, second}) {
            const Vec3 linear = o->GetLinearVelocity();
            const Vec3 angular = o->GetAngularVelocity();
            EXPECT_NEAR(linear.x, c.linear.x, 1e-4f);
            EXPECT_NEAR(linear.y, c.linear.y, 1e-4f);
            EXPECT_NEAR(linear.z, c.linear.z, 1e-4f);
            EXPECT_NEAR(angular.x, c.angular.x, 1e-4f);
            EXPECT_NEAR(angular.y, c.angular.y, 1e-4f);
            EXPECT_NEAR(angular.z, c.angular.z, 1e-4f);
        }
    }
    // Entries without a body are passed over; missing arrays do nothing.
    const PhysicsPoseBody holes[2] = {{nullptr, 0}, {first, 0}};
    // Both entries move 1 along x in 1 s, so the body behind the empty entry must end up with a
    // velocity of 1.
    const Vec3 a[2] = {Vec3{}, Vec3{}};
    const Vec3 b[2] = {Vec3{1, 0, 0}, Vec3{1, 0, 0}};
    const Quat q[2] = {identity, identity};
    PhysicsShared_SetVelocitiesFromPoses(holes, 2, a, b, 1.0f, q, q, 1.0f);
    EXPECT_NEAR(first->GetLinearVelocity().x, 1.0f, 1e-5f);
    PhysicsShared_SetVelocitiesFromPoses(holes, 2, a, nullptr, 1.0f, q, q, 1.0f);
    PhysicsShared_SetVelocitiesFromPoses(nullptr, 2, a, b, 1.0f, q, q, 1.0f);
    // Still 1 from the earlier call. Unlike a time of 0, a missing array must leave the velocities
    // alone and not zero them.
    EXPECT_NEAR(first->GetLinearVelocity().x, 1.0f, 1e-5f);
}

} // namespace
} // namespace kyv
