// Collision models: images written by the mdpgen writer load back into the
// same records and shapes; damaged images are refused whole with one ERROR
// line and leave the record empty.
#include "physics/CollisionModel.h"

#include <btBulletCollisionCommon.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/ChunkFile.h"
#include "support/LogCapture.h"
#include "tools/mdpgen/MdpGen.h"

using namespace kyv;
using kyv::test::LogCapture;
using Bytes = std::vector<uint8_t>;

namespace {

// Shape order matters here, because the tests address shapes by index across both bodies: 0
// sphere, 1 box, 2 capsule, 3 wheel, 4 hull, 5 mesh, 6 none, then 7 for the door's mesh. The two
// meshes differ on purpose: the first has 4-byte indices and 16-byte vertices, the second 2-byte
// indices and 12-byte vertices. Adding or moving a line shifts the expected counts, kinds and
// damage offsets below.
constexpr const char* kEveryKind = R"(
# a chassis of every kind, and a second body
body chassis pos 1 2 3
sphere 0.5 material Metal
box 1 2 3 pos 0 1 0
capsule 0.25 2
wheel 0.4 material Rubber
hull 0 0 0  1 0 0  0 1 0  0 0 1  material Metal
mesh
vertex -10 0 -10
vertex 10 0 -10
vertex 10 0 10
vertex -10 0 10
triangle 0 1 2
triangle 0 2 3
none
body door rot 0 1 0 -1 0 0 0 0 1
mesh indices16 vertices3 material Wood
vertex 0 0 0
vertex 1 0 0
vertex 0 0 1
triangle 0 1 2
joint hinge
)";

// A parse failure is recorded with its text but does not stop the caller, since EXPECT_TRUE lets
// the function go on and return whatever was filled in. ASSERT macros need a void function, so
// they cannot be used here.
mdpgen::ModelDesc Parse(const char* text) {
    mdpgen::ModelDesc model;
    std::string error;
    EXPECT_TRUE(mdpgen::ParseDescription(text, &model, &error)) << error;
    return model;
}

// Distance along a downward ray from (x, 5, z) to the shape at the origin,
// or -1 without a hit.
float RayDown(btCollisionShape* shape, float x, float z) {
    // The object is needed only because rayTestSingle reports hits against one; no world or
    // broadphase is built.
    btCollisionObject object;
    object.setCollisionShape(shape);
    const btVector3 from(x, 5, z), to(x, -5, z);
    btCollisionWorld::ClosestRayResultCallback result(from, to);
    btTransform fromT(btMatrix3x3::getIdentity(), from), toT(btMatrix3x3::getIdentity(), to);
    btCollisionWorld::rayTestSingle(fromT, toT, &object, shape, object.getWorldTransform(), result);
    // The hit fraction runs from 0 to 1 along a ray 10 units long, so a surface at y = 0 gives 0.5
    // * 10 = 5. A real hit cannot give a negative distance, which leaves -1 free to mean a miss.
    return result.hasHit() ? result.m_closestHitFraction * 10.0f : -1.0f;
}

// CreateShapeFromModelShape hands its result to the caller, so each test owns the shapes it
// builds. unique_ptr does not call the deleter for null, so a record that builds nothing needs no
// special case.
struct ShapeDeleter {
    void operator()(btCollisionShape* shape) const { delete shape; }
};
using ShapePtr = std::unique_ptr<btCollisionShape, ShapeDeleter>;

class CollisionModelTest : public ::testing::Test {
protected:
    // Declared before the model, so it is constructed first and destroyed last, and can catch
    // lines logged at any point in the model's life.
    LogCapture m_log{LOG_ALL, LogCapture::Dispatcher::Create};
    CollisionModel m_model;
};

// Takes the long way through the chunk container, where the later tests load the bare image. This
// way the container and the records inside it are checked together.
TEST_F(CollisionModelTest, AWrittenFileLoadsBackIntoTheSameRecords) {
    const Bytes file = mdpgen::EncodeMdpFile(Parse(kEveryKind));
    ChunkFile chunks;
    ASSERT_EQ(ChunkFile::Parse("test.mdp", chunks, file.data(), uint32_t(file.size())), CHUNKFILE_OK);
    // The result is signed because a negative value means the chunk is absent. It is cast to
    // unsigned only after the check below has ruled that out.
    const int32_t chunk = chunks.FindChunk(9);
    ASSERT_GE(chunk, 0);
    ASSERT_TRUE(CollisionModel::Load(&m_model, chunks.GetChunkData(uint32_t(chunk)),
                                     chunks.GetChunkSize(uint32_t(chunk))));
    EXPECT_EQ(m_log.Count(LOG_ERROR | LOG_WARNING), 0);

    ASSERT_EQ(m_model.GetBodyCount(), 2u);
    ASSERT_EQ(m_model.GetShapeCount(), 8u);
    ASSERT_EQ(m_model.GetJointCount(), 1u);
    const CollisionModelBody& chassis = m_model.GetBodies()[0];
    const CollisionModelBody& door = m_model.GetBodies()[1];
    EXPECT_STREQ(chassis.name, "chassis");
    // Shapes of all bodies sit in one flat array and each body points at its own run: the chassis
    // at entries 0 to 6, the door at 7. That is why the door's pointer must equal the array start
    // plus 7.
    EXPECT_EQ(chassis.shapes, m_model.GetShapes());
    EXPECT_EQ(chassis.shapeCount, 7u);
    // A transform is twelve floats, nine of rotation and then the position, so index 10 is the y
    // position. The description says pos 1 2 3, which gives 2.
    EXPECT_EQ(chassis.transform[10], 2.0f);
    EXPECT_STREQ(door.name, "door");
    EXPECT_EQ(door.shapes, m_model.GetShapes() + 7);
    EXPECT_EQ(door.shapeCount, 1u);
    EXPECT_STREQ(m_model.GetJoints()[0].name, "hinge");

    const CollisionModelShape* s = m_model.GetShapes();
    // These are the stored kind numbers, in description order: the none shape is 0, although it
    // comes seventh in the text.
    const int32_t kinds[8] = {1, 2, 3, 4, 5, 6, 0, 6};
    // A shape whose line gives no material word is stored as "Default", not as an empty or null
    // name.
    const char* materials[8] = {"Metal", "Default", "Default", "Rubber",
                                "Metal", "Default", "Default", "Wood"};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s[i].kind, kinds[i]);
        EXPECT_STREQ(s[i].material, materials[i]);
    }
    EXPECT_EQ(s[1].transform[10], 1.0f);
    EXPECT_EQ(s[3].params[0], 0.4f);
    // Hull and mesh records reach their geometry through a pointer to a data block, while the
    // sizes of the simple kinds sit in params.
    EXPECT_NE(s[4].hull, nullptr);
    EXPECT_NE(s[5].mesh, nullptr);
    EXPECT_NE(s[7].mesh, nullptr);
}

TEST_F(CollisionModelTest, ShapeRecordsBuildTheirLibraryShapes) {
    const Bytes image = mdpgen::EncodeCollisionImage(Parse(kEveryKind));
    ASSERT_TRUE(CollisionModel::Load(&m_model, image.data(), uint32_t(image.size())));
    const CollisionModelShape* s = m_model.GetShapes();

    ShapePtr sphere(CreateShapeFromModelShape(s[0], 0.0f));
    ASSERT_NE(sphere, nullptr);
    ASSERT_EQ(sphere->getShapeType(), SPHERE_SHAPE_PROXYTYPE);
    EXPECT_FLOAT_EQ(static_cast<btSphereShape*>(sphere.get())->getRadius(), 0.5f);

    // The second argument grows the box: half extents 1 2 3 with 0.04 must come out as 1.04, 2.04
    // and 3.04.
    ShapePtr box(CreateShapeFromModelShape(s[1], 0.04f));
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->getShapeType(), BOX_SHAPE_PROXYTYPE);
    const btVector3 half = static_cast<btBoxShape*>(box.get())->getHalfExtentsWithMargin();
    EXPECT_FLOAT_EQ(half.x(), 1.04f);
    EXPECT_FLOAT_EQ(half.y(), 2.04f);
    EXPECT_FLOAT_EQ(half.z(), 3.04f);

    ShapePtr capsule(CreateShapeFromModelShape(s[2], 0.0f));
    ASSERT_NE(capsule, nullptr);
    ASSERT_EQ(capsule->getShapeType(), CAPSULE_SHAPE_PROXYTYPE);
    auto* c = static_cast<btCapsuleShape*>(capsule.get());
    EXPECT_FLOAT_EQ(c->getRadius(), 0.25f);
    // The description gives the height between the centres of the two caps, as Bullet does, so 2
    // becomes a half height of 1 and the radius is not part of it. Up axis 1 is y.
    EXPECT_FLOAT_EQ(c->getHalfHeight(), 1.0f);
    EXPECT_EQ(c->getUpAxis(), 1);

    EXPECT_EQ(CreateShapeFromModelShape(s[3], 0.0f), nullptr); // wheel
    EXPECT_EQ(CreateShapeFromModelShape(s[6], 0.0f), nullptr); // none
    // Works on a copy so that the loaded model keeps its sphere. Kind 7 is one past the last kind
    // in the table above, and must give null rather than some default shape.
    CollisionModelShape unused = s[0];
    unused.kind = 7;
    EXPECT_EQ(CreateShapeFromModelShape(unused, 0.0f), nullptr);

    ShapePtr hull(CreateShapeFromModelShape(s[4], 0.0f));
    ASSERT_NE(hull, nullptr);
    ASSERT_EQ(hull->getShapeType(), CONVEX_HULL_SHAPE_PROXYTYPE);
    EXPECT_EQ(static_cast<btConvexHullShape*>(hull.get())->getNumPoints(), 4);

    // Both meshes answer rays through the tree built at load; the 16-bit,
    // 3-float mesh is one triangle over x + z <= 1.
    ShapePtr ground(CreateShapeFromModelShape(s[5], 0.0f));
    ASSERT_NE(ground, nullptr);
    ASSERT_EQ(ground->getShapeType(), TRIANGLE_MESH_SHAPE_PROXYTYPE);
    // The ground is a square from -10 to 10 at y = 0, so (3, -7) is hit after 5 units. The next
    // ray, at x = 11, passes just outside the edge.
    EXPECT_NEAR(RayDown(ground.get(), 3.0f, -7.0f), 5.0f, 1e-4f);
    EXPECT_EQ(RayDown(ground.get(), 11.0f, 0.0f), -1.0f);
    ShapePtr small(CreateShapeFromModelShape(s[7], 0.0f));
    ASSERT_NE(small, nullptr);
    // At (0.25, 0.25) the sum is 0.5, inside the triangle; at (0.75, 0.75) it is 1.5, outside it
    // though still within its bounding box. The second ray therefore tests the triangle itself and
    // not just its bounds.
    EXPECT_NEAR(RayDown(small.get(), 0.25f, 0.25f), 5.0f, 1e-4f);
    EXPECT_EQ(RayDown(small.get(), 0.75f, 0.75f), -1.0f);
}

TEST_F(CollisionModelTest, AHullOrMeshWithAnEmptyBlockBuildsNothing) {
    mdpgen::ModelDesc model = Parse(kEveryKind);
    // An empty block is valid input: the load succeeds and leaves the geometry pointer null, and
    // the shape builder answers null for such a record.
    model.bodies[0].shapes[4].emptyBlock = true;
    model.bodies[0].shapes[5].emptyBlock = true;
    const Bytes image = mdpgen::EncodeCollisionImage(model);
    ASSERT_TRUE(CollisionModel::Load(&m_model, image.data(), uint32_t(image.size())));
    const CollisionModelShape* s = m_model.GetShapes();
    EXPECT_EQ(s[4].hull, nullptr);
    EXPECT_EQ(s[5].mesh, nullptr);
    EXPECT_EQ(CreateShapeFromModelShape(s[4], 0.0f), nullptr);
    EXPECT_EQ(CreateShapeFromModelShape(s[5], 0.0f), nullptr);
    // The door's mesh keeps its block, so emptying two earlier ones does not upset the lookup of a
    // later one.
    EXPECT_NE(s[7].mesh, nullptr);
}

TEST_F(CollisionModelTest, ModelTransformsKeepTheirRowsAsBasisRows) {
    // Three rows of the rotation, then the position. The rotation is not symmetric, so a
    // transposed reading would fail the row checks. Traced for (1, 0, 0): the rows give (0, -1,
    // 0), and adding (4, 5, 6) gives (4, 4, 6).
    const float t[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 4, 5, 6};
    const btTransform x = ModelTransformToTransform(t);
    EXPECT_EQ(x.getBasis().getRow(0), btVector3(0, 1, 0));
    EXPECT_EQ(x.getBasis().getRow(1), btVector3(-1, 0, 0));
    EXPECT_EQ(x.getOrigin(), btVector3(4, 5, 6));
    // world = rotation x local + position
    EXPECT_EQ(x * btVector3(1, 0, 0), btVector3(4, 4, 6));
}

TEST_F(CollisionModelTest, ALoadedRecordRefusesASecondLoadSilentlyAndReleaseEmptiesIt) {
    const Bytes image = mdpgen::EncodeCollisionImage(Parse(kEveryKind));
    ASSERT_TRUE(CollisionModel::Load(&m_model, image.data(), uint32_t(image.size())));
    // Refusing a loaded record differs from refusing a bad image: it returns false without a log
    // line and leaves the current contents in place, hence the two bodies below.
    EXPECT_FALSE(CollisionModel::Load(&m_model, image.data(), uint32_t(image.size())));
    EXPECT_TRUE(m_log.Empty());
    EXPECT_EQ(m_model.GetBodyCount(), 2u);
    CollisionModel::Release(&m_model);
    EXPECT_FALSE(m_model.IsLoaded());
    EXPECT_EQ(m_model.GetShapes(), nullptr);
    // A second release of an already empty record must do no harm, and the record must accept a
    // load again afterwards.
    CollisionModel::Release(&m_model);
    EXPECT_TRUE(CollisionModel::Load(&m_model, image.data(), uint32_t(image.size())));
}

TEST_F(CollisionModelTest, TheHookFunctionsAnswerNullForARefusedImage) {
    // The hook functions allocate and free the model themselves, so a model they return goes back
    // through ReleaseCollisionModelImage, which also takes null.
    Bytes image = mdpgen::EncodeCollisionImage(Parse(kEveryKind));
    CollisionModel* model = LoadCollisionModelImage(image.data(), uint32_t(image.size()), "a.mdp");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->GetBodyCount(), 2u);
    ReleaseCollisionModelImage(model);
    ReleaseCollisionModelImage(nullptr);
    // The first byte belongs to the version word at offset 0, so this makes the image one of an
    // unaccepted version.
    image[0] = 9;
    EXPECT_EQ(LoadCollisionModelImage(image.data(), uint32_t(image.size()), "a.mdp"), nullptr);
}

// Sizes no sensible shape has: one not above 0 leaves its shape out (it
// builds nothing; a wheel, which builds none anyway, is left to the vehicle
// check), one past 100,000 is held there; each gives one WARNING naming the
// file, the shape and the field, and the image still loads.
TEST_F(CollisionModelTest, ShapeSizesOutOfRangeAreLeftOutOrHeld) {
    // Leaving a shape out changes only its kind: box 1 -2 1 becomes None, yet params[1] still
    // reads -2. Capsule height has a different limit from the other sizes: 0 passes without a
    // warning, since it leaves just the two caps, while -1 does not. 3e38 still fits a float, so
    // it is held at the limit; an infinite size is refused as damage in a later test.
    const struct {
        const char* shape;
        CollisionShapeKind kind; // after the load
        uint32_t param;
        float value;         // of that parameter after the load
        const char* warning; // empty: none
    } cases[] = {
        {"sphere 0", CollisionShapeKind::None, 0, 0.0f,
         "CollisionModel: 'a.mdp' shape 0 (sphere) radius 0 is not above 0; the shape is left out"},
        {"box 1 -2 1", CollisionShapeKind::None, 1, -2.0f, "shape 0 (box) half extent y -2 is not above 0"},
        {"capsule 1 -1", CollisionShapeKind::None, 1, -1.0f, "shape 0 (capsule) height -1 is below 0"},
        {"capsule 1 0", CollisionShapeKind::Capsule, 1, 0.0f, ""},
        // A wheel builds no library shape; the vehicle check refuses its radius.
        {"wheel -0.4", CollisionShapeKind::Wheel, 0, -0.4f,
         "shape 0 (wheel) radius -0.4 is not above 0; no vehicle takes it"},
        {"sphere 1e30", CollisionShapeKind::Sphere, 0, 100000.0f,
         "CollisionModel: 'a.mdp' shape 0 (sphere) radius 1e+30 is held at 100000"},
        {"box 1 1 3e38", CollisionShapeKind::Box, 2, 100000.0f,
         "shape 0 (box) half extent z 3e+38 is held at 100000"},
        {"capsule 2e5 1", CollisionShapeKind::Capsule, 0, 100000.0f,
         "(capsule) radius 200000 is held at 100000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        // The log is shared by all cases, so it is emptied here to keep the count below to this
        // case's lines.
        m_log.Clear();
        // One body with one shape, so the record to look at is index 0, as the expected warnings
        // also say.
        const std::string text = std::string("body a\n") + c.shape + "\n";
        const Bytes image = mdpgen::EncodeCollisionImage(Parse(text.c_str()));
        CollisionModel* model = LoadCollisionModelImage(image.data(), uint32_t(image.size()), "a.mdp");
        ASSERT_NE(model, nullptr);
        const CollisionModelShape& shape = model->GetShapes()[0];
        EXPECT_EQ(shape.kind, int32_t(c.kind));
        EXPECT_EQ(shape.params[c.param], c.value);
        const bool warns = c.warning[0] != '\0';
        // Counting every level shows that the expected warning is the only line, and that the case
        // with no warning logs nothing at all.
        EXPECT_EQ(m_log.Count(LOG_ALL), warns ? 1 : 0);
        if (warns) {
            EXPECT_EQ(m_log.CountContaining(LOG_WARNING, c.warning), 1);
        }
        ShapePtr built(CreateShapeFromModelShape(shape, 0.0f));
        // None and Wheel are the two kinds in the table that build no shape. A held size still has
        // to build one.
        EXPECT_EQ(built != nullptr,
                  c.kind != CollisionShapeKind::None && c.kind != CollisionShapeKind::Wheel);
        ReleaseCollisionModelImage(model);
    }
}

// One body of one sphere and one joint, with no blocks.
constexpr const char* kOneSphere = "body a_long_body_name\nsphere 1 material Stone\njoint j\n";

// One way to break a valid image. The change gets the layout the writer reported, so it can find
// records and blocks without repeating the writer's arithmetic.
struct Damage {
    const char* what;
    const char* text; // model description
    std::function<void(Bytes&, const mdpgen::ImageLayout&)> change;
    const char* message; // part of the one ERROR line
};

// Copies the bytes instead of casting the pointer, so the offset need not be aligned.
uint32_t At(const Bytes& b, size_t offset) {
    uint32_t v = 0;
    std::memcpy(&v, b.data() + offset, 4);
    return v;
}

// Passes the float on as its bit pattern, so NaN and infinity reach the image unchanged.
void PutF(Bytes& b, size_t offset, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    mdpgen::PatchU32(b, offset, bits);
}

// Each case damages one thing in an image that has just loaded, so the refusal can only come from
// that change. The message fragment then shows that the intended check made it, not an earlier
// one.
TEST_F(CollisionModelTest, DamagedImagesAreRefusedWholeWithOneErrorLine) {
    using L = mdpgen::ImageLayout;
    // Ordered comparisons with NaN are false, so a check that only looks for values beyond a limit
    // would let it through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The every-kind model: shape 4 is the hull, 5 the 32-bit mesh, 7 the 16-bit mesh.
    const uint32_t mesh = 5, hull = 4, small = 7;
    // Shape records are 76 bytes apart. In each, 60 is the material string, and 64 is either the
    // first parameter or, for hulls and meshes, the block size, with the block's offset at 68. A
    // size of 0xFFFFFFF0 would wrap if added to that offset in 32 bits.
    auto shapeAt = [](const L& l, uint32_t i) { return l.shapesAt + 76 * i; };
    // Block offsets count from the start of the data area. A hull has an 80-byte head and 16-byte
    // points, so 80 + 16 + 4 is the y of point 1. A mesh has a 240-byte head, then vertices, then
    // indices: 240 + 4 * 16 + 5 * 4 is its sixth index, and 4 is one too many for four vertices. A
    // count of 0x40000000 vertices times 16 bytes is 2^34, which becomes 0 in 32 bits.
    auto blockAt = [](const L& l, uint32_t i) { return l.dataAt + l.blockAt[i]; };
    // The 24-byte header holds the version at 0, the body, shape and joint counts at 4, 8 and 12,
    // a reserved word at 16 and the data area's offset at 20. Body 0 follows at 24, with its name
    // at 52, first shape at 60 and shape count at 64. Strings end where the data area starts, so
    // moving that offset to 3 bytes into the body name cuts the name before its terminator; the
    // long name leaves room for this.
    const Damage cases[] = {
        {"version 9", kOneSphere, [](Bytes& b, const L&) { mdpgen::PatchU32(b, 0, 9); },
         "Invalid collision model version!"},
        {"version 11", kOneSphere, [](Bytes& b, const L&) { mdpgen::PatchU32(b, 0, 11); },
         "Invalid collision model version!"},
        {"reserved word", kOneSphere, [](Bytes& b, const L&) { mdpgen::PatchU32(b, 16, 1); }, "reserved"},
        {"no bodies", kOneSphere, [](Bytes& b, const L&) { mdpgen::PatchU32(b, 4, 0); },
         "Number of rigid bodies is zero!"},
        {"no shapes", kOneSphere, [](Bytes& b, const L&) { mdpgen::PatchU32(b, 8, 0); },
         "Number of physics shape is zero!"},
        {"shorter than the header", kOneSphere, [](Bytes& b, const L&) { b.resize(20); }, "24-byte header"},
        {"huge body count", kOneSphere, [](Bytes& b, const L&) { mdpgen::PatchU32(b, 4, 0x7FFFFFFF); },
         "do not fit"},
        {"huge joint count", kOneSphere, [](Bytes& b, const L&) { mdpgen::PatchU32(b, 12, 0xFFFFFFFF); },
         "do not fit"},
        {"data area past the end", kOneSphere,
         [](Bytes& b, const L&) { mdpgen::PatchU32(b, 20, uint32_t(b.size()) + 1); }, "do not fit"},
        {"data area inside the records", kOneSphere,
         [](Bytes& b, const L& l) { mdpgen::PatchU32(b, 20, l.stringsAt - 1); }, "do not fit"},
        {"body name past the table", kOneSphere,
         [](Bytes& b, const L& l) { mdpgen::PatchU32(b, 24 + 52, l.dataAt - l.stringsAt); },
         "body 0 strings"},
        {"body name without its end", kOneSphere,
         [](Bytes& b, const L& l) { mdpgen::PatchU32(b, 20, l.stringsAt + At(b, 24 + 52) + 3); },
         "body 0 strings"},
        {"shapes past the records", kOneSphere, [](Bytes& b, const L&) { mdpgen::PatchU32(b, 24 + 64, 2); },
         "body 0 shapes"},
        {"first shape past the records", kOneSphere,
         [](Bytes& b, const L&) { mdpgen::PatchU32(b, 24 + 60, 0xFFFFFFFF); }, "body 0 shapes"},
        {"body transform NaN", kOneSphere, [&](Bytes& b, const L&) { PutF(b, 24 + 40, nan); },
         "body 0 transform"},
        {"shape material past the table", kOneSphere,
         [](Bytes& b, const L& l) { mdpgen::PatchU32(b, l.shapesAt + 60, 0x10000); }, "shape 0 strings"},
        {"sphere radius infinite", kOneSphere,
         [](Bytes& b, const L& l) { PutF(b, l.shapesAt + 64, INFINITY); }, "shape 0 parameters"},
        {"joint string past the table", kOneSphere,
         [](Bytes& b, const L& l) { mdpgen::PatchU32(b, l.jointsAt + 120, 0x7FFFFFFF); }, "joint 0 string"},
        {"hull block past the data", kEveryKind,
         [&](Bytes& b, const L& l) { mdpgen::PatchU32(b, shapeAt(l, hull) + 68, uint32_t(b.size())); },
         "shape 4 block"},
        {"hull block size wraps", kEveryKind,
         [&](Bytes& b, const L& l) { mdpgen::PatchU32(b, shapeAt(l, hull) + 64, 0xFFFFFFF0); },
         "shape 4 block"},
        {"hull shorter than its head", kEveryKind,
         [&](Bytes& b, const L& l) { mdpgen::PatchU32(b, shapeAt(l, hull) + 64, 79); },
         "shorter than its 80-byte"},
        {"hull points past its block", kEveryKind,
         [&](Bytes& b, const L& l) { mdpgen::PatchU32(b, blockAt(l, hull) + 48, 5); }, "hull of 5 points"},
        {"hull of no points", kEveryKind,
         [&](Bytes& b, const L& l) { mdpgen::PatchU32(b, blockAt(l, hull) + 48, 0); }, "hull of 0 points"},
        {"hull point NaN", kEveryKind,
         [&](Bytes& b, const L& l) { PutF(b, blockAt(l, hull) + 80 + 16 + 4, nan); }, "hull point 1"},
        {"mesh index past its vertices", kEveryKind,
         [&](Bytes& b, const L& l) { mdpgen::PatchU32(b, blockAt(l, mesh) + 240 + 4 * 16 + 5 * 4, 4); },
         "index 4 at 5"},
        {"16-bit mesh index past its vertices", kEveryKind,
         [&](Bytes& b, const L& l) { b[blockAt(l, small) + 240 + 3 * 12 + 2] = 3; }, "index 3 at 1"},
        {"mesh triangles past its block", kEveryKind,
         [&](Bytes& b, const L& l) { mdpgen::PatchU32(b, blockAt(l, mesh) + 208, 3); }, "does not fit"},
        {"mesh vertices past its block", kEveryKind,
         [&](Bytes& b, const L& l) { mdpgen::PatchU32(b, blockAt(l, mesh) + 220, 0x40000000); },
         "does not fit"},
        {"mesh of no triangles", kEveryKind,
         [&](Bytes& b, const L& l) { mdpgen::PatchU32(b, blockAt(l, mesh) + 208, 0); },
         "mesh of 0 triangles"},
        {"mesh of too many triangles", kEveryKind,
         [&](Bytes& b, const L& l) { mdpgen::PatchU32(b, blockAt(l, mesh) + 208, 1u << 21); }, "is refused"},
        {"mesh stride unlike its flag", kEveryKind,
         [&](Bytes& b, const L& l) { b[blockAt(l, mesh) + 176] = 0; }, "strides"},
        {"mesh vertex infinite", kEveryKind,
         [&](Bytes& b, const L& l) { PutF(b, blockAt(l, mesh) + 240 + 16 * 2 + 8, -INFINITY); }, "vertex 2"},
        {"mesh shorter than its head", kEveryKind,
         [&](Bytes& b, const L& l) { mdpgen::PatchU32(b, shapeAt(l, mesh) + 64, 239); }, "240-byte head"},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        mdpgen::ImageLayout layout;
        Bytes image = mdpgen::EncodeCollisionImage(Parse(d.text), &layout);
        CollisionModel untouched;
        // Without this, a case whose undamaged image was already refused would pass for the wrong
        // reason.
        ASSERT_TRUE(CollisionModel::Load(&untouched, image.data(), uint32_t(image.size())));
        d.change(image, layout);
        // Created after the good load, so it holds only the lines of the damaged one.
        LogCapture log;
        CollisionModel model;
        EXPECT_FALSE(CollisionModel::Load(&model, image.data(), uint32_t(image.size())));
        // A refusal must leave nothing behind, even when the damage is in the last shape and
        // earlier records were sound.
        EXPECT_FALSE(model.IsLoaded());
        EXPECT_EQ(model.GetBodies(), nullptr);
        EXPECT_EQ(model.GetShapes(), nullptr);
        // This has to be an ASSERT: the failure message below reads the first log text, which
        // exists only if a line was logged.
        ASSERT_EQ(log.Count(LOG_ALL), 1);
        EXPECT_EQ(log.Count(LOG_ERROR), 1);
        EXPECT_EQ(log.CountContaining(d.message), 1) << log.Texts()[0];
    }
}

// Covers a null image with a nonzero size and a null record with an image. Both return false, but
// together they leave one ERROR line, so one of the two calls logs none.
TEST_F(CollisionModelTest, AMissingImageIsRefused) {
    EXPECT_FALSE(CollisionModel::Load(&m_model, nullptr, 100));
    EXPECT_FALSE(CollisionModel::Load(nullptr, "x", 1));
    EXPECT_EQ(m_log.Count(LOG_ERROR), 1);
}

TEST(MdpGenTest, TheTextParserNamesTheBadLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"sphere 1\n", "line 1: shape 'sphere' before a body"},
        {"body a\nbox 1 2\n", "line 2: box needs 3 numbers"},
        {"body a\nvertex 1 2 3\n", "line 2: vertex outside a mesh"},
        {"body a\nmesh\nvertex 0 0 0\ntriangle 0 0 1\n",
         "line 4: a triangle of body 'a' names a missing vertex"},
        {"body a\nmesh\nvertex 0 0 0\n", "line 3: a mesh of body 'a' has no triangles"},
        {"body a\nhull 1 2\n", "line 2: hull needs points of three numbers"},
        {"body a\nsphere 1 colour red\n", "line 2: unknown word 'colour'"},
        {"body a\ncone 1\n", "line 2: unknown word 'cone'"},
        {"# nothing\n", "line 1: no body"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        mdpgen::ModelDesc model;
        std::string error;
        EXPECT_FALSE(mdpgen::ParseDescription(c.text, &model, &error));
        // Compares the whole message, unlike the log checks above, so any change in the parser's
        // wording must be made here as well.
        EXPECT_EQ(error, c.error);
    }
}

} // namespace
