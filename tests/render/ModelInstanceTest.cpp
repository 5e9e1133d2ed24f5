// Model instances over the recording device: levels of detail and the fade
// through the render queue, pins and opacity, controllers, overrides, lights,
// projected lights, irradiance, paint points, the 27-byte save, and the bone
// matrices of a sampled two-bone animation.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "BuffersTestSupport.h"
#include "ModelTestSupport.h"
#include "core/BinaryBuffer.h"
#include "core/ChunkFile.h"
#include "core/Timer.h"
#include "render/Animation.h"
#include "render/CommandStream.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/MaterialParams.h"
#include "render/MaterialPattern.h"
#include "render/ModelInstance.h"
#include "render/RenderModel.h"
#include "render/RenderQueue.h"
#include "render/ShaderParams.h"
#include "tools/model/ModelGenerators.h"
#include "tools/model/ModelWriter.h"

namespace kyv::rend::test {
namespace {

namespace mt = kyv::modeltool;

// The two technique constants are positions in the pattern's list, so they depend on SetUp adding
// the technique for Transparent 0 first and the one for Transparent 1 second. Swapping those calls
// would turn every technique check around.
constexpr uint32_t kOpaqueTechnique = 0;
constexpr uint32_t kSeeThroughTechnique = 1;
// Queue() reads only the lists of this pass, so an object queued in another pass doesn't appear in
// its result, though GetRenderObjectCount may still count it.
constexpr uint32_t kDefaultPass = 5;
constexpr uint32_t kMorphStreamFormat = 30; // the second stream of painted meshes

// The test's vertex painter: adds intensity x 100 into the channel byte of the
// one channel vertex whose index is the point's x.
void PaintVertexAtX(const void* part, const Vec3& point, float, float intensity, uint32_t channelByte,
                    uint8_t* dest, const uint8_t* source, uint32_t channelVertexCount) {
    // The point arrives relative to the instance, so a world x of 15 with the instance at 10 gives
    // vertex 5. Rounding to the nearest integer absorbs the float error of that subtraction.
    const auto v = uint32_t(std::lround(point.x));
    // The sign test is needed beside the range test: x = -0.3 rounds to 0 and would otherwise
    // paint vertex 0.
    if (!part || point.x < 0.0f || v >= channelVertexCount)
        return;
    // The sum starts from source and goes to dest, so two points on one vertex add up only if
    // source already holds the first point's result when the second is painted. An intensity of
    // 0.5 adds 50; the cast keeps the low 8 bits, and the largest total reached in these tests is
    // 150.
    dest[4 * v + channelByte] = uint8_t(source[4 * v + channelByte] + uint32_t(intensity * 100.0f));
}

// The channel bytes of a geometry's third stream.
std::vector<uint8_t> ChannelBytes(const Geometry* g) {
    // The part number is first turned into a stream number, then into a range number, because
    // where the third part sits among the streams is up to the geometry. A geometry without a
    // usable range gives an empty vector, which can't equal the 16 bytes the callers expect.
    const BufferRange* r = GetBuffersManager()->Range(g->StreamRange(g->StreamOfPart(2)));
    if (!r || !r->buffer)
        return {};
    void* data = nullptr;
    if (r->buffer->Vb()->Lock(0, 0, &data, kLockReadOnly) != kOk)
        return {};
    // The range can begin part way into its buffer. Its start counts vertices of 4 bytes, so a
    // range starting at vertex 8 begins at byte 32.
    const uint8_t* at = static_cast<const uint8_t*>(data) + size_t(r->start) * 4;
    // The bytes are copied out while the buffer is locked, since the pointer from Lock must not be
    // used after Unlock.
    std::vector<uint8_t> out(at, at + size_t(g->VertexCount()) * 4);
    r->buffer->Vb()->Unlock();
    return out;
}

// Starts from an empty word, so the result has no bits outside the Transparent field and can serve
// directly as the value half of a technique condition.
uint32_t InstanceTransparentPins(uint32_t value) {
    uint32_t pins = 0;
    SetPinBits(value, PIN_Transparent, pins);
    return pins;
}

// A skeleton chunk parsed into a skeleton.
bool LoadSkeleton(const mt::ModelSkeletonDesc& desc, ModelSkeleton& skeleton) {
    // The description goes through the tool's writer and the runtime's parser, so the tests get a
    // skeleton in the same way as one read from a file. Parse reports success with 0, hence the
    // comparison below.
    const std::vector<uint8_t> image = mt::BuildChunkFile({{mt::kChunkSkeleton, mt::WriteSkeletonChunk(desc)}});
    ChunkFile file;
    if (ChunkFile::Parse("test.mdl", file, image.data(), image.size()) != 0)
        return false;
    return ModelSkeleton::Load(0, file, skeleton, "test.mdl");
}

// Builds a single chain: each bone's parent is the one before it, and bone 0 gets -1, the root.
// Four bones have the parents -1, 0, 1 and 2.
mt::ModelSkeletonDesc Bones(uint32_t count) {
    mt::ModelSkeletonDesc desc;
    for (uint32_t i = 0; i < count; ++i) {
        mt::ModelBoneDesc bone;
        bone.name = "bone" + std::to_string(i);
        bone.parent = int32_t(i) - 1;
        desc.bones.push_back(bone);
    }
    return desc;
}

// A pattern made in memory with every parameter an instance binds (all
// perInstance), and two techniques picked by the Transparent pin.
class ModelInstanceTest : public BuffersTest {
protected:
    // The order matters: the descriptions and bindings are gathered first, the slot maps are built
    // from the finished description list, and the techniques come last because AddTechnique copies
    // m_bindings as it stands at the call.
    void SetUp() override {
        BuffersTest::SetUp();
        m_vsRecord = {m_vs, 0x80000000u};
        m_psRecord = {m_ps, 1};
        uint32_t reg = 0;
        // Pushes a description and its binding together, so index i means the same parameter in
        // both lists. The register counter moves on by count, which keeps the ranges apart: the
        // bones take registers 0 to 11, WorldPosition 12, Transparency 13 and IrradianceCoefs 14
        // to 20.
        auto add = [&](uint32_t id, uint32_t type, uint32_t count) {
            auto* d = new MaterialParam;
            d->id = id;
            d->ResetTo(type);
            d->storage = STORAGE_PerInstance;
            m_pattern.descriptions.push_back(d);
            m_bindings.push_back(MakeBinding(kNoRegister, 0, reg, count));
            reg += count;
        };
        // Twelve rows are room for four bones at three rows each, which is the largest skeleton a
        // test in this fixture binds.
        add(PARAM_BonesTransform, PARAM_Float4Array, 12);
        add(PARAM_WorldPosition, PARAM_Float4, 1);
        add(PARAM_Transparency, PARAM_Float, 1);
        add(PARAM_IrradianceCoefs, PARAM_Float4Array, 7);
        add(PARAM_LightsPos, PARAM_Float4Array, 4);
        add(PARAM_LightsSize, PARAM_Float4Array, 2);
        add(PARAM_LightsColors, PARAM_Float4Array, 8);
        add(PARAM_ProjLights, PARAM_Float4Array, 12);
        add(PARAM_ProjColors, PARAM_Float4Array, 3);
        add(PARAM_UserParam0_Float, PARAM_Float, 1);
        // The second user parameter is a table on purpose: the controller test sets a value for it
        // and checks that the slot keeps its table type.
        add(PARAM_UserParam0_Float + 1, PARAM_Table, 1);
        add(PARAM_UserParam0_Float + 2, PARAM_Float, 1);
        add(PARAM_UserParam0_Float4, PARAM_Float4, 1);
        MaterialPattern::BuildSlotMaps(&m_pattern);
        m_pattern.name = "test\\model";
        AddTechnique(InstanceTransparentPins(0));
        AddTechnique(InstanceTransparentPins(1));
        GetGameTimer().SetGameTime(0.0f);
        Globals().frameCounter = 10;
        // Cameras and wrap offsets are global state that outlives a test. The fade test leaves
        // copy 3 at x = 80.1 and TearDown doesn't undo it, so the reset has to happen here.
        SetViewSetCamera(0, Vec3{});
        SetViewSetCamera(1, Vec3{});
        for (uint32_t c = 0; c < kSceneWrapCopies; ++c)
            SetWrapCopyOffset(c, Vec3{});
    }

    // Goes from user to used: the instance lets go of its material instances and geometry copies
    // first, then the queue and command buffers that point at geometries are emptied, then the
    // model goes, and last the pattern its material was made from. Freeing the model or pattern
    // earlier would leave pointers to dead objects.
    void TearDown() override {
        m_instance.Release();
        ClearRenderQueue();
        ReleaseCommandBuffers();
        // The scene lights, the block pool, its allocator and the painter are global and set by
        // single tests. Clearing them here also covers a test that an ASSERT ended early.
        SetSceneLights(nullptr, 0);
        ClearLightBlocks();
        SetLightBlockAllocator(nullptr);
        SetVertexPainter(nullptr);
        FreeModel();
        MaterialPattern::Destroy(&m_pattern);
        BuffersTest::TearDown();
    }

    // Adds a technique and its condition at the same index of two parallel lists. The condition's
    // second word limits the comparison to the Transparent field and the invisible pins, so an
    // instance with its Light or Morph pin set still finds a technique.
    void AddTechnique(uint32_t pins) {
        auto* t = new Technique;
        Technique::Init(t);
        t->pattern = &m_pattern;
        t->valid = true;
        t->vertexShader = &m_vsRecord;
        t->pixelShader = &m_psRecord;
        // Bindings keep the order of the pattern's descriptions, because the two are matched by
        // index.
        for (size_t j = 0; j < m_bindings.size(); ++j) t->bindings[j] = m_bindings[j];
        t->bindingCount = uint16_t(m_bindings.size());
        m_pattern.techniques.push_back(t);
        m_pattern.conditions.push_back({pins, PinFieldMask(PIN_Transparent) | kInvisiblePinMask});
        // The count is stored apart from the vector and must be brought up to date whenever a
        // technique is pushed.
        m_pattern.techniqueCount = uint16_t(m_pattern.techniques.size());
    }

    // A model of meshCount meshes of 4 vertices each (one material slot, two
    // loaded skins, one geometry part) over a chain of boneCount bones; with
    // extraStream every mesh but plainMesh gets a second vertex stream.
    void MakeModel(uint32_t meshCount, uint32_t boneCount, bool extraStream = false, uint32_t plainMesh = ~0u) {
        m_model.Init();
        m_model.name = "models/test/thing";
        m_model.meshCount = uint16_t(meshCount);
        // The arrays are allocated by hand here and deleted by hand in FreeModel; a new array has
        // to be added in both places.
        m_model.meshes = new ModelMesh[meshCount];
        m_model.geometries = new Geometry*[meshCount];
        for (uint32_t i = 0; i < meshCount; ++i) {
            Geometry* g = CreateGeometry(4, 6, kPrimTriangleList, kXT);
            ASSERT_NE(g, nullptr);
            Fill(g, -1, 0.0f);
            // The default plainMesh of ~0u equals no mesh index, so then every mesh gets the extra
            // stream.
            if (extraStream && i != plainMesh) {
                ASSERT_TRUE(g->AddNewStream(kMorphStreamFormat, 4));
            }
            m_model.geometries[i] = g;
            // Places the mesh in the numbering of channel vertices that runs through the whole
            // model: mesh 2 starts at 8, so its vertex 3 is channel vertex 11.
            m_model.meshes[i].firstVertex = 4 * i;
        }
        // Points at a member of the fixture, not at heap memory, which is why FreeModel only
        // clears this pointer and doesn't delete it.
        m_model.geomParts = &m_geomPart;
        m_model.geomPartCount = 1;
        m_model.skinCount = 2;
        m_model.materialSlotCount = 1;
        m_model.skins = new ModelSkin[2];
        m_model.materials = new Material*[1];
        m_material = MaterialPattern::CreateMaterial(&m_pattern);
        ASSERT_NE(m_material, nullptr);
        // With this reference held, releasing an instance can't take the material's count to zero,
        // and the material lives until FreeModel drops it.
        m_material->refs.fetch_add(1); // the model's reference
        m_model.materials[0] = m_material;
        // Both skins share the one materials array. FreeModel therefore deletes it once, through
        // m_model.materials, and must not delete it per skin.
        m_model.skins[0].materials = m_model.materials;
        m_model.skins[0].name = "default";
        m_model.skins[1].materials = m_model.materials; // a second skin of the same materials
        m_model.skins[1].name = "other";
        if (boneCount > 0) {
            ASSERT_TRUE(LoadSkeleton(Bones(boneCount), m_model.skeleton));
        }
        m_made = true;
    }

    void FreeModel() {
        // Lets TearDown call this for a test that built no model, and lets a test free its model
        // itself and build another, as the paint point test does.
        if (!m_made) return;
        for (uint32_t i = 0; i < m_model.meshCount; ++i) DestroyGeometry(m_model.geometries[i]);
        delete[] m_model.geometries;
        delete[] m_model.meshes;
        delete[] m_model.skins;
        delete[] m_model.materials;
        m_model.geomParts = nullptr;
        m_model.geomPartCount = 0;
        m_model.geometries = nullptr;
        m_model.meshes = nullptr;
        m_model.skins = nullptr;
        m_model.materials = nullptr;
        m_model.skeleton.Free();
        // fetch_sub returns the count before the subtraction, so taking 1 off gives what is left;
        // the material is destroyed only when no other holder remains.
        if (m_material && m_material->refs.fetch_sub(1) - 1 <= 0) {
            Material::Destroy(m_material);
            delete m_material;
        }
        m_material = nullptr;
        m_made = false;
    }

    // The instance bound to the model, skin 0 selected.
    void Bind() {
        m_instance.SetModel(&m_model);
        m_instance.SelectSkin(0);
    }

    // Identity bone transforms with bone 0 at position.
    std::vector<Matrix4> Pose(const Vec3& position) {
        // A model without bones still gets one matrix, so that bone 0 exists and can carry the
        // instance's position.
        std::vector<Matrix4> bones(std::max<uint32_t>(m_model.skeleton.BoneCount(), 1));
        bones[0] = Matrix4::FromTranslation(position);
        return bones;
    }

    // One queued object as the checks need it. mesh is ~0u when the geometry belongs to no mesh of
    // the model, and technique is compared with the technique constants at the top.
    struct Submitted {
        uint32_t mesh;
        uint32_t technique;
        uint32_t wrap;
        uint32_t viewSet;
        const Geometry* geometry;
    };
    // The objects queued in the default pass, by mesh.
    std::vector<Submitted> Queue() {
        std::vector<Submitted> out;
        for (uint32_t v = 0; v < kViewSetCount; ++v) {
            const PassListView list = GetPassList(PassListIndex(kDefaultPass, 0, v));
            for (uint32_t i = 0; i < list.count; ++i) {
                // The pass list holds indices into the shared object array, not the objects
                // themselves.
                const RenderObject* o = GetRenderObject(list.indices[i]);
                // An object may carry the model's geometry or the instance's own copy of it, so
                // both are tried; a painted mesh would otherwise be reported as unknown.
                uint32_t mesh = ~0u;
                for (uint32_t m = 0; m < m_model.meshCount; ++m)
                    if (m_model.geometries[m] == o->geometry || m_instance.GetMeshGeometry(m) == o->geometry)
                        mesh = m;
                out.push_back({mesh, o->techniquePass, o->wrapIndex, v, o->geometry});
            }
        }
        return out;
    }

    // Returns the address the slot reads from, not a copy, so a test can check that a parameter is
    // bound to one particular piece of storage. Null means the material instance has no such
    // parameter.
    static const Vector4* Rows(MaterialInstance* mi, uint32_t id) {
        const MaterialParam* slot = MaterialInstance::FindParam(id, mi);
        return slot ? slot->GetRows() : nullptr;
    }
    // Counts float4 rows, so two bones give 6. A missing parameter gives 0.
    static uint32_t RowCount(MaterialInstance* mi, uint32_t id) {
        const MaterialParam* slot = MaterialInstance::FindParam(id, mi);
        return slot ? slot->GetArrayCount() : 0;
    }

    MaterialPattern m_pattern;
    std::vector<uint32_t> m_bindings;
    ShaderRecord m_vsRecord, m_psRecord;
    RenderModel m_model;
    ModelGeomPart m_geomPart;
    Material* m_material = nullptr;
    bool m_made = false;
    // Declared after the model and the pattern, so C++ destroys it before them; TearDown has
    // released it by then.
    ModelInstance m_instance;
};

TEST_F(ModelInstanceTest, LevelOfDetailFollowsTheSquaredCameraDistance) {
    // Five meshes: 4 the coarsest level (beyond 900), 0 the finest (25 and nearer).
    MakeModel(5, 1);
    const float distances[4] = {900.0f, 400.0f, 100.0f, 25.0f};
    // Boundary i is the first mesh of the level that starts beyond distances[i], and the level
    // ends at the boundary before it. A squared distance of 500 is beyond 400 but not beyond 900,
    // so the level runs from mesh 3 up to, not including, mesh 4.
    const uint16_t boundaries[4] = {4, 3, 2, 1};
    for (int i = 0; i < 4; ++i) {
        m_model.lodDistances[i] = distances[i];
        m_model.lodBoundaries[i] = boundaries[i];
    }
    Bind();
    const Vec3 at{10.0f, 2.0f, -3.0f};
    // Bit 0 asks for wrap copy 0 in view set 0. The draw distance is squared too, and the fade
    // starts at 0.64 of it, here 6.4 million, so no case comes near it and the opaque technique is
    // expected throughout.
    const SceneItemView item{1u, 1.0e7f};
    const struct {
        float squared;
        uint32_t mesh;
    } cases[] = {{1000.0f, 4}, {900.5f, 4}, {900.0f, 3}, {500.0f, 3}, {200.0f, 2},
                 {100.0f, 1}, {50.0f, 1},   {25.0f, 0},  {10.0f, 0},  {0.0f, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.squared);
        // The camera moves along x only, so the squared distance is the case's number. The limits
        // 900, 100, 25 and 0 have whole roots (30, 10, 5 and 0) and are hit exactly, which shows
        // that a distance equal to a limit belongs to the nearer level.
        SetViewSetCamera(0, Vec3{at.x + std::sqrt(c.squared), at.y, at.z});
        // Objects pile up in the queue from draw to draw; without this the size check would fail
        // from the second case on.
        ClearRenderQueue();
        m_instance.Draw(Pose(at).data(), &item, false);
        const std::vector<Submitted> q = Queue();
        ASSERT_EQ(q.size(), 1u);
        EXPECT_EQ(q[0].mesh, c.mesh);
        EXPECT_EQ(q[0].technique, kOpaqueTechnique);
    }

    // A model without levels (boundaries and distances 0) draws all its
    // meshes at every distance, the camera on the instance included.
    for (int i = 0; i < 4; ++i) {
        m_model.lodDistances[i] = 0.0f;
        m_model.lodBoundaries[i] = 0;
    }
    for (float squared : {0.0f, 50.0f}) {
        SCOPED_TRACE(squared);
        SetViewSetCamera(0, Vec3{at.x + std::sqrt(squared), at.y, at.z});
        ClearRenderQueue();
        m_instance.Draw(Pose(at).data(), &item, false);
        // The set folds repeats: this checks which meshes were queued, not how often.
        std::set<uint32_t> meshes;
        for (const Submitted& s : Queue()) meshes.insert(s.mesh);
        EXPECT_EQ(meshes, std::set<uint32_t>({0, 1, 2, 3, 4}));
    }
}

TEST_F(ModelInstanceTest, FadeForcesTransparentPastTheFadeStartPerWrapCopy) {
    MakeModel(1, 1);
    Bind();
    // D = 10000: the fade starts at 6400.
    const SceneItemView item{1u | (1u << 3) | (1u << 6), 10000.0f};
    SetWrapCopyOffset(3, Vec3{80.1f, 0.0f, 0.0f}); // copy 3 at x = 80.1; 80.1^2 = 6416.01
    const struct {
        float cameraX;
        uint32_t copy0Technique;
        uint32_t copy3Technique;
    } cases[] = {{0.0f, kOpaqueTechnique, kSeeThroughTechnique},
                 {79.9f, kOpaqueTechnique, kOpaqueTechnique}, // copy 3 sits at 80.1: 0.2 away
                 {80.1f, kSeeThroughTechnique, kOpaqueTechnique}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cameraX);
        SetViewSetCamera(0, Vec3{c.cameraX, 0.0f, 0.0f});
        ClearRenderQueue();
        m_instance.Draw(Pose(Vec3{}).data(), &item, false);
        const std::vector<Submitted> q = Queue();
        // View set 1 (bit 6) is not in use: two objects.
        ASSERT_EQ(q.size(), 2u);
        for (const Submitted& s : q) {
            EXPECT_EQ(s.viewSet, 0u);
            EXPECT_EQ(s.technique, s.wrap == 0 ? c.copy0Technique : c.copy3Technique) << "copy " << s.wrap;
        }
        EXPECT_EQ(std::set<uint32_t>({q[0].wrap, q[1].wrap}), std::set<uint32_t>({0u, 3u}));
    }
    // The factors describe a line over the squared distance d, factor 1 plus factor 0 times d. It
    // is 1 at the fade start (10000/3600 - 6400/3600) and 0 at the draw distance of 10000.
    EXPECT_FLOAT_EQ(m_instance.GetFadeFactor(0), -1.0f / 3600.0f);
    EXPECT_FLOAT_EQ(m_instance.GetFadeFactor(1), 6400.0f / 3600.0f + 1.0f);

    // A zero draw distance leaves no fade range (and no division by zero).
    ClearRenderQueue();
    const SceneItemView none{1u, 0.0f};
    m_instance.Draw(Pose(Vec3{}).data(), &none, false);
    EXPECT_EQ(m_instance.GetFadeFactor(0), 0.0f);
    EXPECT_EQ(m_instance.GetFadeFactor(1), 0.0f);
}

// The steps go down, back up and down again, so the pin must be cleared as well as set. Values of
// 1 and above count as opaque; anything below sets the pin.
TEST_F(ModelInstanceTest, OpacityCrossingOneSetsAndClearsTheTransparentPin) {
    MakeModel(1, 1);
    Bind();
    const SceneItemView item{1u, 1.0e7f};
    const struct {
        float opacity;
        uint32_t pin;
        uint32_t technique;
    } steps[] = {{1.0f, 0, kOpaqueTechnique}, {0.5f, 1, kSeeThroughTechnique}, {0.25f, 1, kSeeThroughTechnique},
                 {1.0f, 0, kOpaqueTechnique}, {2.0f, 0, kOpaqueTechnique},      {0.0f, 1, kSeeThroughTechnique}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.opacity);
        m_instance.SetOpacity(s.opacity);
        EXPECT_EQ(GetPinBits(m_instance.GetPins(), PIN_Transparent), s.pin);
        ClearRenderQueue();
        m_instance.Draw(Pose(Vec3{}).data(), &item, false);
        MaterialInstance* mi = m_instance.GetMaterialInstance(0);
        ASSERT_NE(mi, nullptr);
        // The pin has to reach the material instance as well as the instance's own word, since the
        // first check above would pass even if the draw didn't hand it on.
        EXPECT_EQ(GetPinBits(mi->pins, PIN_Transparent), s.pin);
        const std::vector<Submitted> q = Queue();
        ASSERT_EQ(q.size(), 1u);
        EXPECT_EQ(q[0].technique, s.technique);
        // Transparency is bound to the instance's register: opacity in x.
        const Vector4* t = Rows(mi, PARAM_Transparency);
        ASSERT_NE(t, nullptr);
        // The value is passed on without clamping: an opacity of 2 arrives as 2.
        EXPECT_EQ(t->x, s.opacity);
    }
    EXPECT_EQ(m_instance.GetPinMask() & PinFieldMask(PIN_Transparent), PinFieldMask(PIN_Transparent));
}

TEST_F(ModelInstanceTest, DrawBindsTheInstanceStorageToEveryMesh) {
    MakeModel(2, 4);
    // A first bone of -1 gives the mesh the whole bone buffer, 4 bones or 12 rows. Mesh 1 starts
    // at bone 2, so its rows begin at 2 x 3 = 6, and its two bones take 6 rows.
    m_model.meshes[0].firstBone = -1;
    m_model.meshes[1].firstBone = 2;
    m_model.meshes[1].boneCount = 2;
    Bind();
    const Vec3 at{1.0f, 2.0f, 3.0f};
    m_instance.Draw(Pose(at).data(), nullptr, true);
    ASSERT_EQ(m_instance.GetMaterialInstanceCount(), 2u);
    MaterialInstance* whole = m_instance.GetMaterialInstance(0);
    MaterialInstance* part = m_instance.GetMaterialInstance(1);
    // Compares addresses, not contents: the slot reads the instance's buffer directly, so new bone
    // matrices reach the shader without binding again.
    EXPECT_EQ(Rows(whole, PARAM_BonesTransform), m_instance.GetBoneMatrices());
    EXPECT_EQ(RowCount(whole, PARAM_BonesTransform), 12u);
    EXPECT_EQ(Rows(part, PARAM_BonesTransform), m_instance.GetBoneMatrices() + 6);
    EXPECT_EQ(RowCount(part, PARAM_BonesTransform), 6u);
    const Vector4* position = Rows(part, PARAM_WorldPosition);
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(position->x, 1.0f);
    EXPECT_EQ(position->y, 2.0f);
    EXPECT_EQ(position->z, 3.0f);
    EXPECT_EQ(position->w, 1.0f);
    EXPECT_EQ(Rows(whole, PARAM_IrradianceCoefs), m_instance.GetIrradiance());
    EXPECT_EQ(RowCount(whole, PARAM_IrradianceCoefs), 7u);
    // Bone 0 sits at the instance position: its translation column is 0.
    const Vector4* b = m_instance.GetBoneMatrices();
    EXPECT_EQ(b[0].w, 0.0f);
    EXPECT_EQ(b[1].w, 0.0f);
    EXPECT_EQ(b[2].w, 0.0f);

    // Immediate: one draw command (opcode 0) per mesh, in mesh order.
    const CommandStreamStats stats = GetCommandStreamStats();
    ASSERT_EQ(stats.writeCount, 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const RenderCommand& c = stats.writeCommands[i];
        EXPECT_EQ(c.opcode, uint32_t(RenderOp::Draw));
        EXPECT_EQ(RenderCommand::ToPointer<Geometry>(c.p1), m_model.geometries[i]);
        EXPECT_EQ(RenderCommand::ToPointer<MaterialInstance>(c.p2), m_instance.GetMaterialInstance(i));
    }
    EXPECT_EQ(GetRenderObjectCount(), 0u);

    // Binding the model again frees the bone buffer: the material instances
    // that read it go with it, and the same skin index applies anew.
    m_instance.SetModel(&m_model);
    EXPECT_EQ(m_instance.GetMaterialInstanceCount(), 0u);
    m_instance.SelectSkin(0);
    m_instance.Draw(Pose(at).data(), nullptr, true);
    ASSERT_EQ(m_instance.GetMaterialInstanceCount(), 2u);
    EXPECT_EQ(Rows(m_instance.GetMaterialInstance(0), PARAM_BonesTransform), m_instance.GetBoneMatrices());
    // Binding the same model twice leaves one reference, so the earlier one was given back.
    EXPECT_EQ(m_model.refs, 1);
}

// Controllers and overrides are bound by address. Controllers 0 to 2 exist; index 3 is refused
// with a log message.
TEST_F(ModelInstanceTest, ControllersAndOverridesPointAtTheirValues) {
    MakeModel(1, 1);
    Bind();
    m_instance.SetControllerValue(0, 0.75f);
    m_instance.SetControllerValue(1, 5.0f); // its slot is a value table: left alone
    m_instance.SetControllerValue(3, 1.0f); // refused
    const Vector4 tint{0.1f, 0.2f, 0.3f, 0.4f};
    // The slot ends up pointing at tint itself, as the address check below shows, so an override's
    // value must outlive the draws that use it.
    m_instance.AddMaterialOverride(PARAM_UserParam0_Float4, &tint);
    m_instance.Draw(Pose(Vec3{}).data(), nullptr, true);
    MaterialInstance* mi = m_instance.GetMaterialInstance(0);
    const MaterialParam* c0 = MaterialInstance::FindParam(PARAM_UserParam0_Float, mi);
    const MaterialParam* c1 = MaterialInstance::FindParam(PARAM_UserParam0_Float + 1, mi);
    const MaterialParam* c2 = MaterialInstance::FindParam(PARAM_UserParam0_Float + 2, mi);
    ASSERT_TRUE(c0 && c1 && c2);
    ASSERT_NE(c0->GetRows(), nullptr);
    EXPECT_EQ(c0->GetRows()->x, 0.75f);
    EXPECT_EQ(c1->type, uint32_t(PARAM_Table));
    EXPECT_EQ(c2->type, uint32_t(PARAM_Float)); // never set: keeps the material's value
    EXPECT_EQ(Rows(mi, PARAM_UserParam0_Float4), &tint);
    EXPECT_TRUE(m_log.Contains("controller 3 refused"));

    // A later value reaches the shader through the same binding.
    m_instance.SetControllerValue(0, -2.0f);
    // c0 isn't looked up again: with the skin unchanged, the second draw keeps the material
    // instance, and the slot found earlier shows the new value.
    m_instance.Draw(Pose(Vec3{}).data(), nullptr, true);
    EXPECT_EQ(c0->GetRows()->x, -2.0f);
}

// No model is bound here: the override list fills without one. The 255th entry must still be
// accepted silently, and the log numbers the refused one 256.
TEST_F(ModelInstanceTest, TheTwoHundredFiftySixthOverrideIsRefused) {
    const Vector4 value;
    for (uint32_t i = 0; i < 255; ++i) m_instance.AddMaterialOverride(PARAM_UserParam0_Float4, &value);
    EXPECT_EQ(m_instance.GetOverrideCount(), 255u);
    EXPECT_FALSE(m_log.Contains("override"));
    m_instance.AddMaterialOverride(PARAM_UserParam0_Float4, &value);
    EXPECT_EQ(m_instance.GetOverrideCount(), 255u);
    EXPECT_TRUE(m_log.Contains("material override 256 of parameter"));
}

TEST_F(ModelInstanceTest, LightsWithoutASceneDrawUnlit) {
    MakeModel(1, 1);
    Bind();
    const uint8_t indices[2] = {0, 1};
    // The list accepts indices although no scene lights are set. The draw then takes no block and
    // leaves the Light pin at 0, so the pin never announces lights that have no data.
    m_instance.SetLights(2, indices);
    m_instance.Draw(Pose(Vec3{}).data(), nullptr, true);
    EXPECT_EQ(m_instance.GetLightsBlock(), nullptr);
    EXPECT_EQ(GetPinBits(m_instance.GetMaterialInstance(0)->pins, PIN_Light), 0u);
}

TEST_F(ModelInstanceTest, AddedLightsJoinTheListUntilItHoldsFour) {
    MakeModel(1, 1);
    Bind();
    // The indices aren't checked against a scene when they are listed: 7 and 9 are accepted with
    // no scene lights set.
    const uint8_t indices[2] = {7, 9};
    m_instance.SetLights(2, indices);
    EXPECT_TRUE(m_instance.AddLight(3));
    EXPECT_TRUE(m_instance.AddLight(5));
    EXPECT_EQ(m_instance.GetLightCount(), 4u);
    // Full: the list keeps its four lights.
    EXPECT_FALSE(m_instance.AddLight(11));
    EXPECT_EQ(m_instance.GetLightCount(), 4u);
}

TEST_F(ModelInstanceTest, LightsBlockIsFilledFromTheSceneLights) {
    // The scene's pool: one allocation cut into records on demand.
    static std::vector<unsigned char> s_memory;
    static uint32_t s_allocations = 0;
    // The counter is static because the allocator lambda captures nothing, and a static keeps its
    // value if the test runs again in the same process.
    s_allocations = 0;
    SetLightBlockAllocator([] {
        ++s_allocations;
        s_memory.assign(kLightBlocksPerAllocation * sizeof(InstanceLightBlock) + 64, 0);
        // Starts one byte into the memory so that the pool has to skip ahead to an aligned
        // address; the 64 spare bytes make up for what is skipped.
        return AddLightBlocks(s_memory.data() + 1, s_memory.size() - 1) > 0;
    });
    const SceneLight lights[3] = {
        {{Vec3{1, 2, 3}, 2.0f, 6.0f, 0xFF804020u, 0x00FFFFFFu, 2.0f}, nullptr, 1},
        {{Vec3{4, 5, 6}, 1.0f, 3.0f, 0x00FF0000u, 0x000000FFu, 1.0f}, nullptr, 1},
        {{Vec3{7, 8, 9}, 0.0f, 1.0f, 0x0000FF00u, 0u, 0.5f}, nullptr, 1},
    };
    SetSceneLights(lights, 3);
    MakeModel(1, 1);
    Bind();
    // Light 0 is listed twice on purpose: each entry of the list fills its own place in the block,
    // so positions 0 and 3 must come out equal.
    const uint8_t indices[4] = {0, 1, 2, 0};
    m_instance.SetLights(4, indices);
    m_instance.Draw(Pose(Vec3{}).data(), nullptr, true);
    const InstanceLightBlock* block = m_instance.GetLightsBlock();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(s_allocations, 1u);
    // The Light pin holds the number of lights, not just on or off.
    EXPECT_EQ(GetPinBits(m_instance.GetMaterialInstance(0)->pins, PIN_Light), 4u);
    MaterialInstance* mi = m_instance.GetMaterialInstance(0);
    EXPECT_EQ(Rows(mi, PARAM_LightsPos), reinterpret_cast<const Vector4*>(block->positions));
    EXPECT_EQ(RowCount(mi, PARAM_LightsColors), 8u);
    EXPECT_EQ(RowCount(mi, PARAM_LightsSize), 2u);

    // The fourth component is the outer radius squared: 6 gives 36, 3 gives 9 and 1 gives 1.
    const float expectPositions[4][4] = {{1, 2, 3, 36}, {4, 5, 6, 9}, {7, 8, 9, 1}, {1, 2, 3, 36}};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(block->positions[i][k], expectPositions[i][k]) << i << "," << k;
    // t = 1 / (outer - inner), s = -t x inner: light 0 (t 0.25, s -0.5) in
    // components 0 and 3 of register 0, light 1 (0.5, -0.5) in 1 and 2 of
    // it, light 2 (1, 0) in 1 and 2 of register 1, light 3 (= light 0) in
    // 0 and 3 of register 1.
    const float expectSizes[2][4] = {{0.25f, 0.5f, -0.5f, -0.5f}, {0.25f, 1.0f, 0.0f, -0.5f}};
    for (int r = 0; r < 2; ++r)
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(block->sizes[r][k], expectSizes[r][k]) << r << "," << k;
    // ARGB unpacked to r, g, b, a, each / 255, times the intensity.
    const float expectColors[8][4] = {
        {2.0f * 128 / 255, 2.0f * 64 / 255, 2.0f * 32 / 255, 2.0f}, {1, 0, 0, 0}, {0, 0.5f, 0, 0},
        {2.0f * 128 / 255, 2.0f * 64 / 255, 2.0f * 32 / 255, 2.0f}, {2, 2, 2, 0},  {0, 0, 1, 0},
        {0, 0, 0, 0},                                                {2, 2, 2, 0}};
    // Registers 0 to 3 hold the first colour of the four lights in list order, and 4 to 7 their
    // second colour. Nothing is clamped: red 0x80 at intensity 2 gives 2 x 128 / 255, a little
    // over 1.
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(block->colors[i][k], expectColors[i][k]) << i << "," << k;

    // A released instance gives its block back: the next one reuses it.
    m_instance.Release();
    Bind();
    m_instance.SetLights(1, indices);
    m_instance.Draw(Pose(Vec3{}).data(), nullptr, true);
    EXPECT_EQ(m_instance.GetLightsBlock(), block);
    EXPECT_EQ(s_allocations, 1u);
    // Released before the pool is cleared, so the instance no longer holds a block of a pool that
    // has forgotten its memory.
    m_instance.Release();
    ClearLightBlocks();
}

TEST(SceneLightBlockPool, CutsWholeAlignedRecordsAndAsksTheSceneWhenEmpty) {
    const size_t record = sizeof(InstanceLightBlock);
    // The 14 registers are 4 positions, 2 for sizes and 8 colours; the pointer links free records.
    static_assert(sizeof(InstanceLightBlock) >= 14 * 16 + sizeof(void*), "14 float4 registers and the link");
    // The array itself is aligned, so each case's offset alone decides how far the start is off.
    // An offset of 1 loses the bytes up to the next aligned address, and space for four records
    // then holds three.
    alignas(InstanceLightBlock) static unsigned char memory[4 * sizeof(InstanceLightBlock) + 16];
    const struct {
        size_t offset, bytes;
        uint32_t records;
    } cases[] = {{0, 4 * record, 4},     {0, 4 * record - 1, 3}, {1, 4 * record, 3},
                 {3, 3 * record + 16, 3}, {0, record - 1, 0},     {0, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " + " << c.bytes);
        ClearLightBlocks();
        EXPECT_EQ(AddLightBlocks(memory + c.offset, c.bytes), c.records);
        std::set<InstanceLightBlock*> taken;
        // Ends only because no allocator is set at this point; with one, an empty pool would ask
        // for more memory instead of returning null. The records taken are never returned, so each
        // case begins by clearing the pool.
        while (InstanceLightBlock* b = TakeLightBlock()) {
            const auto at = reinterpret_cast<uintptr_t>(b);
            EXPECT_EQ(at % alignof(InstanceLightBlock), 0u);
            EXPECT_GE(at, reinterpret_cast<uintptr_t>(memory + c.offset));
            EXPECT_LE(at + record, reinterpret_cast<uintptr_t>(memory + c.offset + c.bytes));
            taken.insert(b);
        }
        // A record handed out twice would fold in the set and leave it smaller than the expected
        // count.
        EXPECT_EQ(taken.size(), c.records);
    }
    EXPECT_EQ(AddLightBlocks(nullptr, 1000), 0u);
    // Empty: the scene's allocator is asked; without one there is nothing.
    static int s_asked = 0;
    SetLightBlockAllocator([] {
        ++s_asked;
        return AddLightBlocks(memory, sizeof memory) > 0;
    });
    InstanceLightBlock* first = TakeLightBlock();
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(s_asked, 1);
    ReturnLightBlock(first);
    // The record returned last is handed out first, ahead of the others still in the pool.
    EXPECT_EQ(TakeLightBlock(), first);
    // The allocator is removed before the last take, which would otherwise refill the cleared pool
    // and return a record.
    SetLightBlockAllocator(nullptr);
    ClearLightBlocks();
    EXPECT_EQ(TakeLightBlock(), nullptr);
}

TEST_F(ModelInstanceTest, ProjectedLightsLastOneFrame) {
    MakeModel(1, 1);
    Bind();
    m_instance.Draw(Pose(Vec3{}).data(), nullptr, true);
    MaterialInstance* mi = m_instance.GetMaterialInstance(0);
    ASSERT_NE(mi, nullptr);
    // Each light takes 4 rows and one colour. Of the five given, three are used, hence 12 rows, 3
    // colours and a pin value of 3.
    const Vector4 rows[5 * 4] = {};
    const Vector4 colors[5] = {};
    ProjectedLights lights;
    lights.count = 5; // 3 are used
    lights.lights = rows;
    lights.colors = colors;
    m_instance.SetProjectedLights(lights);
    m_instance.Draw(Pose(Vec3{}).data(), nullptr, true);
    EXPECT_EQ(GetPinBits(mi->pins, PIN_ProjLights), 3u);
    // The slot points at the caller's array, so the rows must stay alive until the draw's data has
    // been used.
    EXPECT_EQ(Rows(mi, PARAM_ProjLights), rows);
    EXPECT_EQ(RowCount(mi, PARAM_ProjLights), 12u);
    EXPECT_EQ(RowCount(mi, PARAM_ProjColors), 3u);
    // A skin change in the same frame keeps them on the new material instances.
    m_instance.SelectSkin(1);
    m_instance.Draw(Pose(Vec3{}).data(), nullptr, true);
    // Must be fetched again, because the skin change replaced the material instance that mi
    // pointed to.
    mi = m_instance.GetMaterialInstance(0);
    EXPECT_EQ(GetPinBits(mi->pins, PIN_ProjLights), 3u);
    EXPECT_EQ(Rows(mi, PARAM_ProjLights), rows);
    // The next frame without a call: the pin goes back to 0.
    Timer::BeginPass(); // the next kernel frame
    m_instance.Draw(Pose(Vec3{}).data(), nullptr, true);
    EXPECT_EQ(GetPinBits(mi->pins, PIN_ProjLights), 0u);
    // And a skin change in a later frame starts without them.
    m_instance.SetProjectedLights(lights);
    Timer::BeginPass(); // the next kernel frame
    m_instance.SelectSkin(0);
    m_instance.Draw(Pose(Vec3{}).data(), nullptr, true);
    EXPECT_EQ(GetPinBits(m_instance.GetMaterialInstance(0)->pins, PIN_ProjLights), 0u);
}

TEST_F(ModelInstanceTest, IrradianceBlendsByTheGameTimeSinceTheLastBlend) {
    float a[28], b[28], c[28];
    for (int i = 0; i < 28; ++i) {
        a[i] = float(i);
        b[i] = 100.0f + float(i);
        c[i] = -float(i);
    }
    // The seven float4 rows are read as 28 floats in a row. The address is taken once, as blending
    // writes into the same storage.
    const float* irradiance = &m_instance.GetIrradiance()[0].x;
    // Each step starts from what the one before left, so the order can't change. The factor is 12
    // times the elapsed game time: 1/24 s gives 0.5, which takes element 0 from 100 half way to 0,
    // giving 50, and element 27 from 127 towards 27, giving 77. Factors above 1 and elapsed times
    // of 0 or less copy the target.
    const struct {
        float gameTime;
        const float* target;
        float expect0, expect27; // elements 0 and 27 afterwards
    } steps[] = {
        {5.0f, a, 0.0f, 27.0f},                      // first blend: copies
        {5.0f, b, 100.0f, 127.0f},                   // same game time: factor 0 copies
        {5.0f + 1.0f / 24.0f, a, 50.0f, 77.0f},      // factor 0.5: half way
        {5.0f + 1.0f / 24.0f + 1.0f, c, 0.0f, -27.0f}, // factor 12: copies
        {1.0f, a, 0.0f, 27.0f},                      // the clock went back: copies
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.gameTime);
        GetGameTimer().SetGameTime(s.gameTime);
        m_instance.BlendIrradiance(s.target);
        // The tolerance covers the rounding of 5 + 1/24 in a float: an error of about 2.4e-7 s,
        // times 12 and times a span of 100, comes to roughly 3e-4.
        EXPECT_NEAR(irradiance[0], s.expect0, 1e-3f);
        EXPECT_NEAR(irradiance[27], s.expect27, 1e-3f);
    }
}

TEST_F(ModelInstanceTest, PaintPointsQueueUpToThreeOnAChannelModel) {
    // Without a second stream there is no channel: points are ignored.
    MakeModel(1, 1, false);
    Bind();
    EXPECT_FALSE(m_instance.IsVertexChannelEnabled());
    m_instance.AddDeformation(Vec3{}, 1.0f, 1.0f, 0, 0);
    EXPECT_EQ(m_instance.GetVertexChannel(), nullptr);
    // The instance lets go of the model before the model is freed and built again in the same
    // member.
    m_instance.Release();
    FreeModel();

    MakeModel(2, 1, true);
    Bind();
    ASSERT_TRUE(m_instance.IsVertexChannelEnabled());
    // The fourth point is dropped and the first three stay: the last one kept is the point with x
    // = 2, so a full queue refuses new points instead of pushing out old ones.
    for (int i = 0; i < 4; ++i) m_instance.AddDeformation(Vec3{float(i), 0, 0}, 1.0f, 0.5f, 0, 1);
    const ModelInstance::VertexChannel* channel = m_instance.GetVertexChannel();
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->pendingCount, 3u);
    EXPECT_EQ(channel->points[2].position.x, 2.0f);
    // The draw paints them (no painter yet: nothing changes) and clears the queue.
    m_instance.Draw(Pose(Vec3{}).data(), nullptr, true);
    EXPECT_EQ(channel->pendingCount, 0u);
    // The channel covers the whole model, 2 meshes of 4 vertices, with 4 bytes for each vertex.
    EXPECT_EQ(channel->vertexCount, 8u);
    for (uint32_t i = 0; i < channel->vertexCount * 4; ++i) ASSERT_EQ(channel->current[i], 0) << i;
    EXPECT_EQ(GetPinBits(m_instance.GetMaterialInstance(0)->pins, PIN_Morph), 1u);
}

TEST_F(ModelInstanceTest, PaintedMeshesDrawThroughCopiesThatCarryTheirChannelSlice) {
    // Mesh 0 has one stream, meshes 1 and 2 two: channel vertices 4-7 and
    // 8-11 are theirs.
    MakeModel(3, 1, true, 0);
    SetVertexPainter(PaintVertexAtX);
    Bind();
    // Counted after the model is built, so any increase comes from the instance's own copies.
    const uint32_t geometriesBefore = GeometryCount();
    const Vec3 at{10.0f, 0.0f, 0.0f};
    // Channel vertex 5 (x 15 less the instance at 10) is vertex 1 of mesh 1;
    // 11 is vertex 3 of mesh 2.
    m_instance.AddDeformation(Vec3{15.0f, 0.0f, 0.0f}, 1.0f, 0.5f, 0, 2);
    m_instance.AddDeformation(Vec3{21.0f, 0.0f, 0.0f}, 1.0f, 0.25f, 0, 0);
    const SceneItemView item{1u, 1.0e7f};
    SetViewSetCamera(0, at);
    m_instance.Draw(Pose(at).data(), &item, false);

    EXPECT_EQ(GeometryCount(), geometriesBefore + 2);
    EXPECT_FALSE(m_instance.HasGeometryCopy(0));
    EXPECT_EQ(m_instance.GetMeshGeometry(0), m_model.geometries[0]);
    EXPECT_EQ(GetPinBits(m_instance.GetMaterialInstance(0)->pins, PIN_Morph), 0u);
    const uint32_t word = PackVertexFormat({kXT, kMorphStreamFormat, 28, 0, 0});
    for (uint32_t m : {1u, 2u}) {
        SCOPED_TRACE(m);
        ASSERT_TRUE(m_instance.HasGeometryCopy(m));
        const Geometry* copy = m_instance.GetMeshGeometry(m);
        const Geometry* model = m_model.geometries[m];
        EXPECT_EQ(copy->FormatWord(), word);
        EXPECT_EQ(copy->VertexCount(), 4u);
        // Equal range numbers mean the copy borrows the model's first two streams and its indices;
        // only the third stream is its own. Destroying a copy must therefore leave the borrowed
        // ranges alone, which is checked after the unbinding below.
        EXPECT_EQ(copy->StreamRange(0), model->StreamRange(0));
        EXPECT_EQ(copy->StreamRange(1), model->StreamRange(1));
        EXPECT_EQ(copy->IndexRange(), model->IndexRange());
        EXPECT_EQ(copy->Flags(), Geometry::kSharedIndices | 3u);
        EXPECT_EQ(GetPinBits(m_instance.GetMaterialInstance(m)->pins, PIN_Morph), 1u);
    }
    std::vector<uint8_t> expect1(16, 0), expect2(16, 0);
    // Offsets count within the mesh's own slice: vertex 1, byte 2 is offset 6, and vertex 3, byte
    // 0 is offset 12.
    expect1[4 * 1 + 2] = 50;
    expect2[4 * 3 + 0] = 25;
    EXPECT_EQ(ChannelBytes(m_instance.GetMeshGeometry(1)), expect1);
    EXPECT_EQ(ChannelBytes(m_instance.GetMeshGeometry(2)), expect2);
    // The queue draws the copies in place of the model's geometries.
    const std::vector<Submitted> q = Queue();
    ASSERT_EQ(q.size(), 3u);
    for (const Submitted& s : q) {
        SCOPED_TRACE(s.mesh);
        EXPECT_EQ(s.geometry, m_instance.GetMeshGeometry(s.mesh));
    }

    // A second paint adds to the first, and two points of one draw on the
    // same vertex add up; a reset clears the copies.
    m_instance.AddDeformation(Vec3{15.0f, 0.0f, 0.0f}, 1.0f, 0.5f, 0, 2);
    m_instance.Draw(Pose(at).data(), nullptr, true);
    expect1[4 * 1 + 2] = 100;
    EXPECT_EQ(ChannelBytes(m_instance.GetMeshGeometry(1)), expect1);
    m_instance.AddDeformation(Vec3{15.0f, 0.0f, 0.0f}, 1.0f, 0.25f, 0, 2);
    m_instance.AddDeformation(Vec3{15.0f, 0.0f, 0.0f}, 1.0f, 0.25f, 0, 2);
    m_instance.Draw(Pose(at).data(), nullptr, true);
    expect1[4 * 1 + 2] = 150;
    EXPECT_EQ(ChannelBytes(m_instance.GetMeshGeometry(1)), expect1);
    // The reset is only a request; the next draw carries it out, for all the copies at once.
    m_instance.RequestChannelReset();
    m_instance.Draw(Pose(at).data(), nullptr, true);
    EXPECT_EQ(ChannelBytes(m_instance.GetMeshGeometry(1)), std::vector<uint8_t>(16, 0));
    EXPECT_EQ(ChannelBytes(m_instance.GetMeshGeometry(2)), std::vector<uint8_t>(16, 0));

    // A skin applied again keeps the copies' Morph pin.
    m_instance.SelectSkin(1);
    m_instance.Draw(Pose(at).data(), nullptr, true);
    EXPECT_EQ(GetPinBits(m_instance.GetMaterialInstance(1)->pins, PIN_Morph), 1u);
    EXPECT_EQ(GetPinBits(m_instance.GetMaterialInstance(0)->pins, PIN_Morph), 0u);

    // Unbinding and releasing leave no copy behind.
    const uint16_t own[2] = {m_instance.GetMeshGeometry(1)->StreamRange(2),
                             m_instance.GetMeshGeometry(2)->StreamRange(2)};
    m_instance.SetModel(nullptr);
    EXPECT_EQ(GeometryCount(), geometriesBefore);
    // A range that is gone and one marked free both count as given back.
    for (uint16_t range : own) EXPECT_TRUE(!M().Range(range) || M().Range(range)->free);
    EXPECT_FALSE(M().Range(m_model.geometries[1]->StreamRange(1))->free);
    Bind();
    m_instance.AddDeformation(Vec3{15.0f, 0.0f, 0.0f}, 1.0f, 0.5f, 0, 2);
    m_instance.Draw(Pose(at).data(), nullptr, true);
    EXPECT_EQ(GeometryCount(), geometriesBefore + 2);
    m_instance.Release();
    EXPECT_EQ(GeometryCount(), geometriesBefore);
    EXPECT_EQ(m_model.refs, 0);
}

TEST_F(ModelInstanceTest, AMeshWhoseSecondStreamIsOfAnotherFormatKeepsTheModelGeometry) {
    MakeModel(1, 1);
    // A second stream of any format is enough to enable the channel. The format is looked at only
    // when the draw would make a copy, and there this mesh is turned down with a log message and
    // drawn from the model's geometry.
    ASSERT_TRUE(m_model.geometries[0]->AddNewStream(kX, 4));
    Bind();
    ASSERT_TRUE(m_instance.IsVertexChannelEnabled());
    const uint32_t geometriesBefore = GeometryCount();
    m_instance.AddDeformation(Vec3{}, 1.0f, 1.0f, 0, 0);
    m_instance.Draw(Pose(Vec3{}).data(), nullptr, true);
    EXPECT_EQ(GeometryCount(), geometriesBefore);
    EXPECT_EQ(m_instance.GetMeshGeometry(0), m_model.geometries[0]);
    EXPECT_EQ(GetPinBits(m_instance.GetMaterialInstance(0)->pins, PIN_Morph), 0u);
    EXPECT_TRUE(m_log.Contains("mesh 0 of 'models/test/thing' (second stream of format 1"));
}

TEST_F(ModelInstanceTest, SaveWritesTwentySevenBytesAndLoadReadsWhatIsThere) {
    MakeModel(1, 1);
    Bind();
    m_instance.SetPin(PIN_User0, 5);
    m_instance.SetOpacity(0.25f);
    m_instance.SetControllerValue(0, 1.5f);
    m_instance.SetControllerValue(2, -3.0f);
    BinaryBuffer saved;
    m_instance.Save(saved);
    ASSERT_EQ(saved.GetSize(), ModelInstance::kSaveSize);

    const uint32_t pins = m_instance.GetPins();
    const uint32_t mask = m_instance.GetPinMask();
    // The save is pins, mask and opacity (4 bytes each), three controller values (4 each) and
    // three flag bytes: 12 + 12 + 3 = 27. A field cut short isn't read: 14 bytes end inside the
    // first controller, so none is loaded, 16 give one, and 26 give all the values but only two
    // flags.
    const struct {
        uint32_t bytes;
        bool pins, mask, opacity;
        uint32_t controllers; // values read
        uint32_t flags;       // flags read
    } cases[] = {{27, true, true, true, 3, 3}, {26, true, true, true, 3, 2}, {24, true, true, true, 3, 0},
                 {14, true, true, true, 0, 0}, {13, true, true, true, 0, 0}, {16, true, true, true, 1, 0},
                 {5, true, false, false, 0, 0}, {0, false, false, false, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        BinaryBuffer reader;
        ASSERT_TRUE(reader.Write(saved.GetData(), c.bytes));
        // A new instance for each length, so that a field missing from the data shows its default:
        // pins and mask 0, opacity 1, controllers 0 and unset.
        ModelInstance loaded;
        loaded.Load(reader);
        EXPECT_EQ(loaded.GetPins(), c.pins ? pins : 0u);
        EXPECT_EQ(loaded.GetPinMask(), c.mask ? mask : 0u);
        EXPECT_EQ(loaded.GetOpacity(), c.opacity ? 0.25f : 1.0f);
        const float values[3] = {1.5f, 0.0f, -3.0f};
        const bool flags[3] = {true, false, true};
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(loaded.GetControllerValue(i), i < c.controllers ? values[i] : 0.0f) << i;
            // Value and flag are loaded separately: with 26 bytes, controller 2 has its value of
            // -3 but doesn't count as set.
            EXPECT_EQ(loaded.IsControllerSet(i), i < c.flags && flags[i]) << i;
        }
        loaded.Release();
    }
}

TEST_F(ModelInstanceTest, CubeFacesSubmitEveryMeshOncePerFace) {
    MakeModel(2, 1);
    Bind();
    // DrawToCubeFaces takes no bone transforms, so a draw comes first to fill the instance's bone
    // matrices and make its material instances.
    m_instance.Draw(Pose(Vec3{}).data(), nullptr, true);
    ClearRenderQueue();
    m_instance.DrawToCubeFaces();
    // Two meshes times six faces. The current sub-pass must be back at 0 afterwards, or later
    // objects would be queued in the sub-pass of a face.
    EXPECT_EQ(GetRenderObjectCount(), 12u);
    EXPECT_EQ(GetCurrentSubPass(), 0u);
    // Only the faces asked for: +Y and -Z.
    ClearRenderQueue();
    m_instance.DrawToCubeFaces((1u << 2) | (1u << 5));
    // Two faces times two meshes.
    EXPECT_EQ(GetRenderObjectCount(), 4u);
    EXPECT_EQ(GetCurrentSubPass(), 0u);
}

TEST_F(ModelInstanceTest, ASkinOutsideTheModelDrawsNothing) {
    MakeModel(1, 1);
    m_instance.SetModel(&m_model);
    m_instance.SelectSkin(3);
    const SceneItemView item{1u, 1.0e7f};
    m_instance.Draw(Pose(Vec3{}).data(), &item, false);
    // The refused index is still recorded as the applied skin, yet no material instance is made
    // for it. Selecting skin 0 later is a change from 3 and is applied normally.
    EXPECT_EQ(m_instance.GetAppliedSkin(), 3);
    EXPECT_EQ(m_instance.GetMaterialInstance(0), nullptr);
    EXPECT_EQ(GetRenderObjectCount(), 0u);
    EXPECT_TRUE(m_log.Contains("skin 3 of 'models/test/thing' refused"));
    // A valid skin afterwards draws again; the model's count follows the binding.
    EXPECT_EQ(m_model.refs, 1);
    m_instance.SelectSkin(0);
    m_instance.Draw(Pose(Vec3{}).data(), &item, false);
    EXPECT_EQ(GetRenderObjectCount(), 1u);
    m_instance.Release();
    EXPECT_EQ(m_model.refs, 0);
}

// ---------------------------------------------------------------------------
// Bone matrices of the two-bone bar: bone 0 "lower" at the origin, bone 1
// "upper" one unit above it, turning about z from 0 to 90 degrees in 1 s.

TEST(ModelBoneMatrices, BendSampledOverTimeGivesHandComputedRows) {
    ModelSkeleton skeleton;
    ASSERT_TRUE(LoadSkeleton(mt::MakeTwoBone().skeleton, skeleton));
    ASSERT_EQ(skeleton.BoneCount(), 2u);
    const std::vector<uint8_t> image = mt::WriteAnimation(mt::MakeTwoBoneBend());
    ChunkFile file;
    ASSERT_EQ(ChunkFile::Parse("twobone_bend.anim", file, image.data(), image.size()), 0);
    AnimationData bend;
    ASSERT_TRUE(SourceAnimation::ReadChunk(0, bend, file));

    // The instance stands at (3, 0, -2): the rows hold translations relative
    // to it. Past the last key the track gives no sample and the pose keeps
    // its 90 degrees from t = 1.
    const Vec3 at{3.0f, 0.0f, -2.0f};
    const struct {
        float t;
        float degrees;
    } cases[] = {{0.0f, 0.0f}, {0.25f, 22.5f}, {0.5f, 45.0f}, {1.0f, 90.0f}, {1.5f, 90.0f}};
    // One pose serves all cases, so their order matters: the case at 1.5 s expects the rotation
    // that the case at 1 s left in it.
    Pose pose;
    ResetPose(pose);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        SourceAnimation::SampleInto(bend, c.t, pose);
        // Set after sampling, so that the instance's place stands whatever the animation wrote for
        // bone 0.
        pose.bones[0].position = at;
        const Matrix4 lower = FromPose(pose.bones[0]);
        // The child's own transform comes first and its parent's second, which moves the upper
        // bone along with the lower one.
        const Matrix4 transforms[2] = {lower, Matrix4::Multiply(FromPose(pose.bones[1]), lower)};
        Vector4 rows[6];
        ModelInstance::BuildBoneMatrices(skeleton.Bones(), transforms, 2, at, rows);

        // By hand: the upper bone turns points about (0, 1, 0) by a, x
        // towards y. Its rows are the transposed rotation with the
        // translation (sin a, 1 - cos a, 0); the lower bone is the identity.
        const double a = c.degrees * 3.14159265358979323846 / 180.0;
        const float cs = float(std::cos(a)), sn = float(std::sin(a));
        // The joint at (0, 1, 0) has to stay put for every angle: x is -sin a + sin a = 0 and y is
        // cos a + 1 - cos a = 1. At 45 degrees the translation is about (0.707, 0.293, 0).
        const float expectUpper[3][4] = {{cs, -sn, 0, sn}, {sn, cs, 0, 1 - cs}, {0, 0, 1, 0}};
        const float expectLower[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
        for (int r = 0; r < 3; ++r) {
            // Reads a row as four floats in sequence from x, with the translation at index 3.
            const float* got0 = &rows[r].x;
            const float* got1 = &rows[3 + r].x;
            for (int k = 0; k < 4; ++k) {
                EXPECT_NEAR(got0[k], expectLower[r][k], 1e-5f) << "lower " << r << "," << k;
                EXPECT_NEAR(got1[k], expectUpper[r][k], 1e-5f) << "upper " << r << "," << k;
            }
        }
    }
    FreeAnimationData(bend);
}

} // namespace
} // namespace kyv::rend::test
