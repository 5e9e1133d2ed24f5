// Zone geometry drawing on the recording device: which view sets and wrap
// copies a marked leaf is submitted for, the falloff pin at the far corner,
// cube-face submissions, the leaf's light block (vectors, binding, pins and
// its return to the pool), projector sets and the view direction.
//
// The render queue is the recording: every test reads the objects queued in
// each pass list. The fixture pattern picks its technique (and so its pass)
// by the pins the leaf submits with: the opacity pass without pins, the
// transparency pass with the falloff pin (Transparent, 0x40), the cube-map
// pass with the Cubepass pin.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <utility>
#include <vector>

#include "BuffersTestSupport.h"
#include "SceneTestSupport.h"
#include "render/Camera.h"
#include "core/Cvar.h"
#include "scene/Landscape.h"
#include "scene/Scene.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/MaterialParams.h"
#include "render/MaterialPattern.h"
#include "render/RenderModel.h"
#include "render/RenderQueue.h"
#include "render/ShaderParams.h"
#include "render/Texture.h"
#include "tools/levelgen/LevelGen.h"

namespace kyv::test {
namespace {

using rend::Geometry;
using rend::Material;
using rend::MaterialInstance;
using rend::MaterialParam;
using rend::MaterialPattern;
using rend::Vector4;

constexpr uint32_t kDrawZoneIndex = 7;
// One open zone over this box, a quad tree of depth 1: four leaves of
// 50 x 50 units over the whole height.
constexpr levelgen::Box kDrawZoneBox{0, 0, 0, 100, 10, 100};
constexpr uint32_t kFalloffPin = 0x40u;
constexpr uint32_t kDrawProjectorBits = 0x60000000u;
constexpr uint32_t kGeometryCount = 3;

struct Queued {
    uint32_t pass = 0;
    uint32_t subPass = 0;
    uint32_t viewSet = 0;
    uint32_t wrap = 0;
    const Geometry* geometry = nullptr;
    const MaterialInstance* instance = nullptr;
    float distance = 0.0f;
    uint32_t first = 0;
    uint32_t count = 0;

    bool operator==(const Queued& o) const {
        return pass == o.pass && subPass == o.subPass && viewSet == o.viewSet && wrap == o.wrap &&
               geometry == o.geometry && instance == o.instance && distance == o.distance &&
               first == o.first && count == o.count;
    }
};

void PrintTo(const Queued& q, std::ostream* os) {
    *os << "{pass " << q.pass << " sub " << q.subPass << " view " << q.viewSet << " copy " << q.wrap
        << " geometry " << q.geometry << " instance " << q.instance << " distance " << q.distance << " span "
        << q.first << "+" << q.count << "}";
}

// Every object of the render queue, list by list.
std::vector<Queued> QueuedObjects() {
    std::vector<Queued> out;
    for (uint32_t v = 0; v < rend::kViewSetCount; ++v)
        for (uint32_t pass = 0; pass < rend::PASS_Count; ++pass)
            for (uint32_t sub = 0; sub < rend::PassSubPassCount(pass); ++sub) {
                const rend::PassListView list = rend::GetPassList(rend::PassListIndex(pass, sub, v));
                for (uint32_t i = 0; i < list.count; ++i) {
                    const rend::RenderObject* o = rend::GetRenderObject(list.indices[i]);
                    if (!o) continue;
                    out.push_back({pass, sub, v, o->wrapIndex, o->geometry, o->instance,
                                   rend::GetRenderObjectDistance(list.indices[i]), o->first, o->count});
                }
            }
    return out;
}

uint32_t Pin(uint32_t pin) {
    return rend::PinFieldMask(pin);
}

class SceneDrawTest : public rend::test::BuffersTest {
protected:
    void SetUp() override {
        BuffersTest::SetUp();
        m_vsRecord = {m_vs, 0x80000000u};
        m_psRecord = {m_ps, 1};
        MakePattern(m_lit, {{rend::PARAM_LightsPos, rend::PARAM_Float4Array, 4},
                            {rend::PARAM_LightsSize, rend::PARAM_Float4Array, 2},
                            {rend::PARAM_LightsColors, rend::PARAM_Float4Array, 8},
                            {rend::PARAM_ProjLights, rend::PARAM_Float4Array, 12},
                            {rend::PARAM_ProjColors, rend::PARAM_Float4Array, 3},
                            {rend::PARAM_ProjLightsSamplers, rend::PARAM_SamplerArray, 3}});
        // LightsPos and ProjLights without their companions.
        MakePattern(m_partial, {{rend::PARAM_LightsPos, rend::PARAM_Float4Array, 4},
                                {rend::PARAM_ProjLights, rend::PARAM_Float4Array, 12}});
        MakePattern(m_plain, {{rend::PARAM_UserParam0_Float4, rend::PARAM_Float4, 1}});
        MakePattern(m_twoProjectors,
                    {{rend::PARAM_ProjLights, rend::PARAM_Float4Array, 12},
                     {rend::PARAM_ProjColors, rend::PARAM_Float4Array, 3},
                     {rend::PARAM_ProjLightsSamplers, rend::PARAM_SamplerArray, 3}},
                    true);

        m_model.Init();
        m_model.meshCount = kGeometryCount;
        m_model.geometries = new Geometry*[kGeometryCount]();
        for (uint32_t i = 0; i < kGeometryCount; ++i) {
            Geometry* g = rend::CreateGeometry(4, 6, rend::kPrimTriangleList, rend::test::kXT);
            ASSERT_NE(g, nullptr);
            Fill(g, -1, 0.0f);
            m_model.geometries[i] = g;
        }

        Scene& scene = GetScene();
        scene.InitRender();
        levelgen::LevelDesc level;
        level.name = "draw";
        level.zones.push_back(levelgen::MakeBoxZone(kDrawZoneIndex, kDrawZoneBox, false, 1, "ground"));
        ASSERT_TRUE(LoadInMemory(level));
        ASSERT_EQ(scene.m_zones.size(), 1u);
        m_zone = scene.m_zones[0].m_zone;
        m_zone->m_model = &m_model;
        ++m_model.refs;

        m_camera.m_position = Vec3{0, 5, 0};
        m_camera.m_target = Vec3{1000, 5, 0};
        m_camera.m_farPlane = 100.0f;
        scene.m_viewCameras[0] = &m_camera;
        scene.m_viewCameras[1] = &m_camera;
        ++scene.m_visFrame;
        ASSERT_NE(FindCvar("g_falloffStartDist"), nullptr);
        FindCvar("g_falloffStartDist")->SetFloat(0.8f);
        rend::ClearRenderQueue();
    }

    void TearDown() override {
        rend::ClearRenderQueue();
        if (Cvar* split = FindCvar("r_splitScreenMode")) split->SetInt(0);
        Scene& scene = GetScene();
        for (uint8_t slot : m_lightSlots) scene.RemoveLight(slot);
        // A landscape a test lent the scene is the test's own.
        scene.m_landscape = nullptr;
        scene.Unload();
        scene.Shutdown();
        for (uint32_t i = 0; i < m_model.meshCount; ++i) rend::DestroyGeometry(m_model.geometries[i]);
        delete[] m_model.geometries;
        m_model.geometries = nullptr;
        m_model.meshCount = 0;
        for (MaterialPattern* p : {&m_lit, &m_partial, &m_plain, &m_twoProjectors})
            MaterialPattern::Destroy(p);
        BuffersTest::TearDown();
    }

    struct ParamDesc {
        uint32_t id;
        uint32_t type;
        uint32_t registers;
    };
    // A pattern of per-instance parameters and three techniques: opacity
    // pass without pins, transparency with the Transparent pin, the cube map
    // with the Cubepass pin. byProjectors: the projector count (pins bits
    // 29-30) takes part, 0 choosing those three and 2 the projector pass.
    void MakePattern(MaterialPattern& pattern, std::initializer_list<ParamDesc> params,
                     bool byProjectors = false) {
        std::vector<uint32_t> bindings;
        uint32_t reg = 0;
        for (const ParamDesc& p : params) {
            auto* d = new MaterialParam;
            d->id = p.id;
            d->ResetTo(p.type);
            d->storage = rend::STORAGE_PerInstance;
            pattern.descriptions.push_back(d);
            bindings.push_back(rend::MakeBinding(rend::kNoRegister, 0, reg, p.registers));
            reg += p.registers;
        }
        MaterialPattern::BuildSlotMaps(&pattern);
        pattern.name = "test\\draw";
        uint32_t mask = Pin(rend::PIN_Transparent) | Pin(rend::PIN_Cubepass) | rend::kInvisiblePinMask;
        std::vector<std::pair<uint32_t, uint32_t>> techniques = {
            {0u, rend::PASS_Opacity},
            {Pin(rend::PIN_Transparent), rend::PASS_Transparency},
            {Pin(rend::PIN_Cubepass), rend::PASS_Cubemap}};
        if (byProjectors) {
            mask |= kDrawProjectorBits;
            techniques.push_back({2u << 29, rend::PASS_Projectors});
        }
        for (const auto& [pins, pass] : techniques) {
            auto* t = new rend::Technique;
            rend::Technique::Init(t);
            t->pattern = &pattern;
            t->valid = true;
            t->vertexShader = &m_vsRecord;
            t->pixelShader = &m_psRecord;
            t->renderPass = pass;
            for (size_t j = 0; j < bindings.size(); ++j) t->bindings[j] = bindings[j];
            t->bindingCount = uint16_t(bindings.size());
            pattern.techniques.push_back(t);
            pattern.conditions.push_back({pins, mask});
        }
        pattern.techniqueCount = uint16_t(pattern.techniques.size());
    }

    // The leaf whose cell holds (x, z).
    SceneNode& LeafAt(float x, float z) {
        for (SceneNode& node : m_zone->m_nodes)
            if (node.IsLeaf() && x >= node.m_cellBox.min.x && x < node.m_cellBox.max.x &&
                z >= node.m_cellBox.min.z && z < node.m_cellBox.max.z)
                return node;
        ADD_FAILURE() << "no leaf at " << x << ", " << z;
        return *m_zone->m_root;
    }

    // Gives a leaf one instance per (model slot, pattern), as the zone load
    // does (the leaf releases them when the zone goes).
    void GiveMaterials(SceneNode& leaf, std::initializer_list<std::pair<uint16_t, MaterialPattern*>> refs) {
        const uint32_t count = uint32_t(refs.size());
        leaf.m_materialIndices = new uint16_t[count];
        leaf.m_materials = new MaterialInstance*[count]();
        uint32_t i = 0;
        for (const auto& [slot, pattern] : refs) {
            leaf.m_materialIndices[i] = slot;
            MaterialInstance* instance =
                rend::CreateMaterialInstance(MaterialPattern::CreateMaterial(pattern));
            ASSERT_NE(instance, nullptr);
            rend::AddRefInstance(instance);
            leaf.m_materials[i++] = instance;
        }
        leaf.m_materialRefCount = uint16_t(count);
        leaf.m_materialCount = uint16_t(count);
    }

    // Marks the leaf and the nodes above it with bits this visibility frame.
    void Mark(SceneNode& leaf, uint32_t bits) {
        for (SceneNode* node = &leaf; node; node = node->m_parent)
            GetScene().Mark(node->m_viewMask, node->m_viewFrame, bits);
    }

    uint8_t AddLight(const Vec3& position, float falloff, float radius, uint32_t color, uint32_t color2,
                     float intensity) {
        const uint8_t slot =
            GetScene().AddLight(test::MakeLightDesc(position, falloff, radius, color, color2, intensity));
        m_lightSlots.push_back(slot);
        return slot;
    }
    void RemoveLight(uint8_t slot) {
        GetScene().RemoveLight(slot);
        std::erase(m_lightSlots, slot);
    }

    void SetWrapOffset(uint32_t viewSet, uint32_t copy, const Vec3& offset) {
        float* entry = GetScene().m_viewData.wrapOffsets[viewSet][copy];
        entry[0] = offset.x;
        entry[1] = offset.y;
        entry[2] = offset.z;
        entry[3] = 0.0f;
    }

    static const MaterialParam* Slot(MaterialInstance* instance, uint32_t id) {
        return MaterialInstance::FindParam(id, instance);
    }
    static const Vector4* Rows(MaterialInstance* instance, uint32_t id) {
        const MaterialParam* slot = Slot(instance, id);
        return slot ? slot->GetRows() : nullptr;
    }
    static uint32_t RowCount(MaterialInstance* instance, uint32_t id) {
        const MaterialParam* slot = Slot(instance, id);
        return slot ? slot->GetArrayCount() : 0;
    }

    rend::ShaderRecord m_vsRecord, m_psRecord;
    MaterialPattern m_lit, m_partial, m_plain, m_twoProjectors;
    RenderModel m_model;
    SceneZone* m_zone = nullptr;
    Camera m_camera;
    std::vector<uint8_t> m_lightSlots;
};

TEST_F(SceneDrawTest, MarkedViewBitsAreSubmittedOncePerViewSetAndWrapCopy) {
    SceneNode& leaf = LeafAt(25, 25);
    GiveMaterials(leaf, {{2, &m_lit}, {0, &m_plain}});
    MaterialInstance* a = leaf.m_materials[0];
    MaterialInstance* b = leaf.m_materials[1];
    Geometry* ga = m_model.geometries[2];
    Geometry* gb = m_model.geometries[0];
    const float d = 2250000.0f;
    const uint32_t opacity = rend::PASS_Opacity;

    struct Case {
        const char* name;
        uint32_t viewBits;
        int splitScreen;
        std::vector<Queued> expected;
    };
    const Case cases[] = {
        {"view set 0, copy 2", 1u << 2, 0, {{opacity, 0, 0, 2, ga, a, d}, {opacity, 0, 0, 2, gb, b, d}}},
        {"copies 0 and 3 in ascending order",
         (1u << 3) | 1u,
         0,
         {{opacity, 0, 0, 0, ga, a, d},
          {opacity, 0, 0, 0, gb, b, d},
          {opacity, 0, 0, 3, ga, a, d},
          {opacity, 0, 0, 3, gb, b, d}}},
        {"view set 1 without split screen", 1u << 6, 0, {}},
        {"view set 1, copy 1 in split screen",
         1u << 7,
         1,
         {{opacity, 0, 1, 1, ga, a, d}, {opacity, 0, 1, 1, gb, b, d}}},
        {"bits 12 to 25 are no view", 0x03FFF000u, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FindCvar("r_splitScreenMode")->SetInt(c.splitScreen);
        ++GetScene().m_visFrame;
        Mark(leaf, c.viewBits);
        m_zone->m_root->Draw();
        EXPECT_EQ(QueuedObjects(), c.expected);
        rend::ClearRenderQueue();
    }
}

TEST_F(SceneDrawTest, NodesNotMarkedThisFrameSubmitNothing) {
    SceneNode& leaf = LeafAt(25, 25);
    GiveMaterials(leaf, {{1, &m_lit}});
    SceneNode& other = LeafAt(75, 75);
    GiveMaterials(other, {{1, &m_plain}});
    Mark(leaf, 1u);
    Mark(other, 1u);

    // Stamped last frame: nothing.
    ++GetScene().m_visFrame;
    m_zone->m_root->Draw();
    EXPECT_TRUE(QueuedObjects().empty());

    // A leaf marked this frame below a root that was not: nothing either.
    leaf.m_viewFrame = GetScene().GetVisibilityFrame();
    leaf.m_viewMask = 1u;
    m_zone->m_root->Draw();
    EXPECT_TRUE(QueuedObjects().empty());

    // Root and one leaf marked: that leaf alone.
    Mark(leaf, 1u);
    m_zone->m_root->Draw();
    const std::vector<Queued> queued = QueuedObjects();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].instance, leaf.m_materials[0]);
}

TEST_F(SceneDrawTest, FalloffPinFollowsTheFarCornerAgainstFarTimesFalloffStart) {
    // Far 100 x falloff start 0.8: the limit is 80 units along the view.
    SceneNode& leaf = LeafAt(25, 25);
    GiveMaterials(leaf, {{0, &m_lit}});
    struct Case {
        const char* name;
        Vec3 eye, target;
        float minX, maxX; // the leaf's drawable box along X
        uint32_t copy;
        Vec3 offset; // the copy's wrap offset
        bool flagged;
    };
    const Case cases[] = {
        {"far corner exactly at the limit", {0, 5, 0}, {1000, 5, 0}, 10, 80, 0, {}, false},
        {"far corner just beyond it", {0, 5, 0}, {1000, 5, 0}, 10, 80.01f, 0, {}, true},
        {"eye and wrap offset count", {10, 5, 0}, {1010, 5, 0}, 100, 120, 2, {-30, 0, 0}, false},
        {"offset pushes it beyond", {10, 5, 0}, {1010, 5, 0}, 100, 120, 2, {-29.9f, 0, 0}, true},
        {"looking down -X takes the minimum corner", {200, 5, 0}, {-800, 5, 0}, 110, 150, 0, {}, true},
        {"looking down -X, minimum corner inside", {200, 5, 0}, {-800, 5, 0}, 120, 150, 0, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_camera.m_position = c.eye;
        m_camera.m_target = c.target;
        leaf.m_drawBox.min = Vec3{c.minX, 0, 0};
        leaf.m_drawBox.max = Vec3{c.maxX, 10, 50};
        SetWrapOffset(0, c.copy, c.offset);
        ++GetScene().m_visFrame;
        Mark(leaf, 1u << c.copy);
        m_zone->m_root->Draw();
        EXPECT_EQ(leaf.m_drawValue & kFalloffPin, c.flagged ? kFalloffPin : 0u);
        EXPECT_EQ(leaf.m_drawMask & kFalloffPin, kFalloffPin);
        const std::vector<Queued> queued = QueuedObjects();
        ASSERT_EQ(queued.size(), 1u);
        EXPECT_EQ(queued[0].pass,
                  c.flagged ? uint32_t(rend::PASS_Transparency) : uint32_t(rend::PASS_Opacity));
        EXPECT_EQ(queued[0].wrap, c.copy);
        rend::ClearRenderQueue();
        SetWrapOffset(0, c.copy, Vec3{});
    }
}

TEST_F(SceneDrawTest, FalloffPinIsDecidedPerCopy) {
    // Copy 0 reaches beyond the limit, copy 1 (moved back) does not: each
    // submission carries its own pin.
    SceneNode& leaf = LeafAt(25, 25);
    GiveMaterials(leaf, {{0, &m_lit}});
    leaf.m_drawBox.min = Vec3{60, 0, 0};
    leaf.m_drawBox.max = Vec3{90, 10, 50};
    SetWrapOffset(0, 1, Vec3{-50, 0, 0});
    Mark(leaf, 0x3u);
    m_zone->m_root->Draw();
    const std::vector<Queued> queued = QueuedObjects();
    ASSERT_EQ(queued.size(), 2u);
    // Lists in pass order: opacity (copy 1) before transparency (copy 0).
    EXPECT_EQ(queued[0].pass, uint32_t(rend::PASS_Opacity));
    EXPECT_EQ(queued[0].wrap, 1u);
    EXPECT_EQ(queued[1].pass, uint32_t(rend::PASS_Transparency));
    EXPECT_EQ(queued[1].wrap, 0u);
}

TEST_F(SceneDrawTest, CubeFacesSubmitInTheirSubPassWithTheCubeOverride) {
    SceneNode& leaf = LeafAt(25, 25);
    GiveMaterials(leaf, {{1, &m_lit}});
    MaterialInstance* a = leaf.m_materials[0];
    Geometry* g = m_model.geometries[1];
    // Faces +X (bit 26) and +Y (bit 28), with view set 0 copy 0 beside them.
    Mark(leaf, (1u << 26) | (1u << 28) | 1u);
    m_zone->m_root->Draw();
    const float c = 1000000.0f;
    const std::vector<Queued> expected = {{rend::PASS_Cubemap, 0, 0, 0, g, a, c},
                                          {rend::PASS_Cubemap, 2, 0, 0, g, a, c},
                                          {rend::PASS_Opacity, 0, 0, 0, g, a, 2250000.0f}};
    EXPECT_EQ(QueuedObjects(), expected);
    EXPECT_EQ(rend::GetCurrentSubPass(), 0u);
}

TEST_F(SceneDrawTest, LandscapeSectorDrawsAtTheNearCornerDepth) {
    // A sector with a base pass only: beyond the detail distance (150) it
    // draws the level strip of trunc(depth / 120), so the strip shows the
    // depth the leaf handed over.
    SceneNode& leaf = LeafAt(25, 25);
    GiveMaterials(leaf, {{0, &m_plain}});
    MaterialInstance* own = leaf.m_materials[0];
    Landscape landscape;
    LandscapeSector sector;
    sector.m_baseGeometry = m_model.geometries[1];
    sector.m_baseInstance = rend::CreateMaterialInstance(MaterialPattern::CreateMaterial(&m_lit));
    ASSERT_NE(sector.m_baseInstance, nullptr);
    rend::AddRefInstance(sector.m_baseInstance);
    MaterialInstance* base = sector.m_baseInstance;
    Geometry* g = sector.m_baseGeometry;
    GetScene().m_landscape = &landscape;
    leaf.m_sector = &sector;
    leaf.m_drawBox.min = Vec3{260, 0, 0};
    leaf.m_drawBox.max = Vec3{700, 10, 50};

    const auto strip = [](uint32_t level) {
        return std::pair<uint32_t, uint32_t>{kLandscapeLevelStrips[level].m_first,
                                             kLandscapeLevelStrips[level].m_count};
    };
    struct Case {
        const char* name;
        Vec3 eye, target;
        uint32_t copy;
        Vec3 offset;
        uint32_t level; // of the near corner's depth
    };
    const Case cases[] = {
        {"looking +X: the minimum corner, 260", {0, 5, 0}, {1000, 5, 0}, 0, {}, 2},
        {"looking -X: the maximum corner, 300", {1000, 5, 0}, {-1000, 5, 0}, 0, {}, 2},
        {"wrap offset added: 360", {0, 5, 0}, {1000, 5, 0}, 1, {100, 0, 0}, 3},
    };
    const float d = 2250000.0f;
    const uint32_t far = rend::PASS_Transparency; // the far corner is past 80
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_camera.m_position = c.eye;
        m_camera.m_target = c.target;
        SetWrapOffset(0, c.copy, c.offset);
        ++GetScene().m_visFrame;
        Mark(leaf, 1u << c.copy);
        m_zone->m_root->Draw();
        // The leaf's own references first, then the sector.
        const auto [first, count] = strip(c.level);
        const std::vector<Queued> expected = {{far, 0, 0, c.copy, m_model.geometries[0], own, d},
                                              {far, 0, 0, c.copy, g, base, 0.0f, first, count}};
        EXPECT_EQ(QueuedObjects(), expected);
        rend::ClearRenderQueue();
        SetWrapOffset(0, c.copy, Vec3{});
    }

    // A cube face draws the sector at the cube distance: the coarsest strip.
    ++GetScene().m_visFrame;
    Mark(leaf, 1u << 27);
    m_zone->m_root->Draw();
    const std::vector<Queued> cube = {
        {rend::PASS_Cubemap, 1, 0, 0, m_model.geometries[0], own, 1000000.0f},
        {rend::PASS_Cubemap, 1, 0, 0, g, base, 0.0f, strip(4).first, strip(4).second}};
    EXPECT_EQ(QueuedObjects(), cube);

    GetScene().m_landscape = nullptr;
    leaf.m_sector = nullptr;
    sector.m_baseGeometry = nullptr;
    sector.m_baseInstance = nullptr;
    rend::ReleaseInstance(base);
}

// Two leaves naming one sector: it goes out once per view bit of a Render
// pass whichever leaves saw it, and its instances, which both leaves carry,
// get the projectors of both: leaf A is lit by one projector, leaf B by
// another, the sector by the two (its pattern draws a count of 2 in the
// projector pass).
TEST_F(SceneDrawTest, SectorOfTwoLeavesGoesOutOncePerViewWithTheProjectorsOfBoth) {
    SceneNode& a = LeafAt(25, 25);
    SceneNode& b = LeafAt(75, 25);
    GiveMaterials(a, {{0, &m_lit}});
    GiveMaterials(b, {{0, &m_lit}});
    Landscape landscape;
    LandscapeSector sector;
    sector.m_baseGeometry = m_model.geometries[1];
    sector.m_baseInstance = rend::CreateMaterialInstance(MaterialPattern::CreateMaterial(&m_twoProjectors));
    ASSERT_NE(sector.m_baseInstance, nullptr);
    rend::AddRefInstance(sector.m_baseInstance);
    MaterialInstance* base = sector.m_baseInstance;
    Scene& scene = GetScene();
    scene.m_landscape = &landscape;
    // As the zone load does: each leaf names the sector and carries its
    // instance after its own.
    for (SceneNode* leaf : {&a, &b}) {
        leaf->m_sector = &sector;
        auto** materials = new MaterialInstance*[2]{leaf->m_materials[0], base};
        rend::AddRefInstance(base);
        delete[] leaf->m_materials;
        leaf->m_materials = materials;
        leaf->m_materialCount = 2;
    }
    // Seen from high above the level's south edge, everything within the
    // falloff start.
    m_camera.m_position = Vec3{50, 100, -100};
    m_camera.m_target = Vec3{50, 0, 50};
    m_camera.m_farPlane = 1000.0f;
    m_camera.m_changed = 1;

    // The sector's submissions as (pass, sub-pass, wrap copy), sorted.
    const auto sectorDraws = [&] {
        std::vector<std::vector<uint32_t>> out;
        for (const Queued& q : QueuedObjects())
            if (q.instance == base) out.push_back({q.pass, q.subPass, q.wrap});
        rend::ClearRenderQueue();
        std::sort(out.begin(), out.end()); // whichever leaf came first
        return out;
    };
    const uint32_t opacity = rend::PASS_Opacity, cube = rend::PASS_Cubemap;
    struct Case {
        const char* name;
        uint32_t bitsA, bitsB;
        std::vector<std::vector<uint32_t>> expected;
    };
    const Case cases[] = {
        {"both in copy 0", 1u, 1u, {{opacity, 0, 0}}},
        {"copies 0 and 2 beside 2 and 3",
         1u | 1u << 2,
         1u << 2 | 1u << 3,
         {{opacity, 0, 0}, {opacity, 0, 2}, {opacity, 0, 3}}},
        {"cube faces 1 and 2 beside 1", 1u << 27 | 1u << 28, 1u << 27, {{cube, 1, 0}, {cube, 2, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++scene.m_visFrame;
        Mark(a, c.bitsA);
        Mark(b, c.bitsB);
        m_zone->m_root->Draw();
        EXPECT_EQ(sectorDraws(), c.expected);
        // Drawn again in the same pass: nothing more; in the next pass
        // (the next Render) once more.
        m_zone->m_root->Draw();
        EXPECT_TRUE(sectorDraws().empty());
        ++scene.m_drawPass;
        m_zone->m_root->Draw();
        EXPECT_EQ(sectorDraws(), c.expected);
    }

    rend::Texture* textures[2] = {};
    for (rend::Texture*& texture : textures) {
        rend::Texture* created = rend::CreateEmptyTexture();
        ASSERT_NE(created, nullptr);
        rend::AssignTexture(texture, created); // the test's reference
    }
    const Matrix4 lookDown = [] {
        Matrix4 m; // the axes as columns: right +X, up +Z, forward -Y
        m.m[1][1] = 0.0f;
        m.m[1][2] = -1.0f;
        m.m[2][1] = 1.0f;
        m.m[2][2] = 0.0f;
        return m;
    }();
    ++scene.m_visFrame;
    scene.ClearProjectors();
    Mark(a, 1u);
    Mark(b, 1u);
    // Footprints of 10 x 10 units at the floor, one inside each leaf.
    EXPECT_EQ(scene.AddProjector(textures[0], lookDown, {25, 30, 25}, 2.0f * std::atan(5.0f / 30.0f), 1.0f,
                                 1.0f, 40.0f, 0xFFFFFFFFu),
              0);
    EXPECT_EQ(scene.AddProjector(textures[1], lookDown, {75, 30, 25}, 2.0f * std::atan(5.0f / 30.0f), 1.0f,
                                 1.0f, 40.0f, 0xFFFFFFFFu),
              1);
    scene.ApplyProjectors();
    EXPECT_EQ(scene.m_prjVisible, 2u);
    EXPECT_EQ(scene.m_prjLeafs, 2u);

    // Each leaf's own instance: its projector; the sector's: both, in slot order.
    const auto samplers = [](MaterialInstance* instance) {
        std::vector<const rend::Texture*> out;
        const MaterialParam* slot = Slot(instance, rend::PARAM_ProjLightsSamplers);
        for (uint32_t i = 0; slot && i < slot->GetArrayCount(); ++i) out.push_back(slot->GetTextureAt(i));
        return out;
    };
    EXPECT_EQ(samplers(a.m_materials[0]), (std::vector<const rend::Texture*>{textures[0]}));
    EXPECT_EQ(samplers(b.m_materials[0]), (std::vector<const rend::Texture*>{textures[1]}));
    EXPECT_EQ(samplers(base), (std::vector<const rend::Texture*>{textures[0], textures[1]}));
    EXPECT_EQ(RowCount(base, rend::PARAM_ProjLights), 8u);
    EXPECT_EQ(a.m_drawValue & kDrawProjectorBits, 1u << 29);
    EXPECT_EQ(b.m_drawValue & kDrawProjectorBits, 1u << 29);
    m_zone->m_root->Draw();
    EXPECT_EQ(sectorDraws(), (std::vector<std::vector<uint32_t>>{{rend::PASS_Projectors, 0, 0}}));

    scene.ClearProjectors();
    for (SceneNode* leaf : {&a, &b}) {
        leaf->SetProjectors(ProjectorSet{0, textures, nullptr, nullptr}, 0);
        leaf->m_sector = nullptr;
    }
    scene.SetSectorProjectors(sector, ProjectorSet{0, textures, nullptr, nullptr});
    for (rend::Texture*& texture : textures) rend::ReleaseTexture(texture);
    scene.m_landscape = nullptr;
    sector.m_baseGeometry = nullptr;
    sector.m_baseInstance = nullptr;
    rend::ReleaseInstance(base);
}

TEST_F(SceneDrawTest, LightBlockHoldsTheLeafsLightsAsHandComputed) {
    SceneNode& leaf = LeafAt(25, 25);
    GiveMaterials(leaf, {{0, &m_lit}, {1, &m_plain}});
    // Both lights reach only this leaf, in this order.
    AddLight(Vec3{20, 4, 22}, 2.0f, 6.0f, 0x80FF4020u, 0xFF000000u, 2.0f);
    AddLight(Vec3{30, 5, 28}, 1.0f, 3.0f, 0x00102030u, 0x10203040u, 0.5f);
    ASSERT_EQ(leaf.m_lights.count, 2u);
    Mark(leaf, 1u);
    m_zone->m_root->Draw();

    ASSERT_NE(leaf.m_lightBlock, nullptr);
    EXPECT_EQ(leaf.m_lights.dirty, 0u);
    const InstanceLightBlock& block = *leaf.m_lightBlock;
    const float expected[][4] = {
        {20, 4, 22, 0},
        {30, 5, 28, 0},
        // k0 = 1 / (6 - 2), k1 = 1 / (3 - 1): (k0, k1, -s1 k1, -s0 k0)
        {0.25f, 0.5f, -0.5f, -0.5f},
    };
    const float* got[] = {block.positions[0], block.positions[1], block.sizes[0]};
    for (size_t v = 0; v < 3; ++v)
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(testing::Message() << "vector " << v << " component " << i);
            EXPECT_FLOAT_EQ(got[v][i], expected[v][i]);
        }
    // Colours x intensity / 255 as (r, g, b, a): first colours, then the
    // second colours right after the two of them.
    const float colours[][4] = {
        {2.0f, 128.0f / 255.0f, 64.0f / 255.0f, 256.0f / 255.0f},
        {8.0f / 255.0f, 16.0f / 255.0f, 24.0f / 255.0f, 0.0f},
        {0.0f, 0.0f, 0.0f, 2.0f},
        {16.0f / 255.0f, 24.0f / 255.0f, 32.0f / 255.0f, 8.0f / 255.0f},
    };
    for (size_t v = 0; v < 4; ++v)
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(testing::Message() << "colour vector " << v << " component " << i);
            EXPECT_FLOAT_EQ(block.colors[v][i], colours[v][i]);
        }

    // The lit instance reads the block; the plain one only takes the count.
    MaterialInstance* lit = leaf.m_materials[0];
    EXPECT_EQ(Rows(lit, rend::PARAM_LightsPos), reinterpret_cast<const Vector4*>(block.positions));
    EXPECT_EQ(RowCount(lit, rend::PARAM_LightsPos), 4u);
    EXPECT_EQ(Rows(lit, rend::PARAM_LightsSize), reinterpret_cast<const Vector4*>(block.sizes));
    EXPECT_EQ(RowCount(lit, rend::PARAM_LightsSize), 2u);
    EXPECT_EQ(Rows(lit, rend::PARAM_LightsColors), reinterpret_cast<const Vector4*>(block.colors));
    EXPECT_EQ(RowCount(lit, rend::PARAM_LightsColors), 8u);
    EXPECT_EQ(rend::GetPinBits(lit->pins, rend::PIN_Light), 2u);
    EXPECT_EQ(rend::GetPinBits(leaf.m_materials[1]->pins, rend::PIN_Light), 2u);
}

TEST_F(SceneDrawTest, LightsWithoutAFadingSpanEndAtTheirRadiusWithFiniteFactors) {
    // radius, falloff start: the light ends at its radius over 1e-4 units.
    const struct {
        float radius, start;
    } cases[] = {{5.0f, 5.0f}, {4.0f, 5.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        SceneNode& leaf = LeafAt(25, 25);
        GiveMaterials(leaf, {{0, &m_lit}});
        const uint8_t slot = AddLight(Vec3{20, 4, 22}, c.start, c.radius, 0xFFFFFFFFu, 0xFFFFFFFFu, 1.0f);
        leaf.UpdateLightBlock();
        ASSERT_NE(leaf.m_lightBlock, nullptr);
        const float k = leaf.m_lightBlock->sizes[0][0], b = leaf.m_lightBlock->sizes[0][3];
        EXPECT_FLOAT_EQ(k, 1e4f);
        EXPECT_FLOAT_EQ(b, -c.radius * 1e4f);
        // The shader's fade 1 - (d k + b): whole inside, none past the radius.
        EXPECT_GE(1.0f - ((c.radius - 1e-3f) * k + b), 1.0f - 1e-3f);
        EXPECT_LE(1.0f - ((c.radius + 1e-3f) * k + b), 0.0f);
        RemoveLight(slot);
    }
}

TEST_F(SceneDrawTest, LeafWhoseLightsWereRemovedReturnsItsBlock) {
    SceneNode& leaf = LeafAt(25, 25);
    GiveMaterials(leaf, {{0, &m_lit}});
    MaterialInstance* lit = leaf.m_materials[0];
    const uint8_t first = AddLight(Vec3{20, 4, 22}, 2.0f, 6.0f, 0xFFFFFFFFu, 0, 1.0f);
    const uint8_t second = AddLight(Vec3{30, 5, 28}, 1.0f, 3.0f, 0xFFFFFFFFu, 0, 1.0f);
    Mark(leaf, 1u);
    m_zone->m_root->Draw();
    InstanceLightBlock* block = leaf.m_lightBlock;
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(rend::GetPinBits(lit->pins, rend::PIN_Light), 2u);

    // One light left: same block, count 1.
    RemoveLight(first);
    ASSERT_EQ(leaf.m_lights.dirty, 1u);
    ++GetScene().m_visFrame;
    Mark(leaf, 1u);
    m_zone->m_root->Draw();
    EXPECT_EQ(leaf.m_lightBlock, block);
    EXPECT_EQ(rend::GetPinBits(lit->pins, rend::PIN_Light), 1u);

    RemoveLight(second);
    ++GetScene().m_visFrame;
    Mark(leaf, 1u);
    m_zone->m_root->Draw();
    EXPECT_EQ(leaf.m_lightBlock, nullptr);
    EXPECT_EQ(leaf.m_lights.dirty, 0u);
    EXPECT_EQ(rend::GetPinBits(lit->pins, rend::PIN_Light), 0u);
    // The slots no longer read the returned record.
    EXPECT_EQ(Rows(lit, rend::PARAM_LightsPos), nullptr);
    EXPECT_EQ(Rows(lit, rend::PARAM_LightsColors), nullptr);
    // The block heads the free list again: the next taker gets it.
    InstanceLightBlock* next = TakeLightBlock();
    EXPECT_EQ(next, block);
    ReturnLightBlock(next);
}

TEST_F(SceneDrawTest, InstancesSwappedIntoALitLeafAreBoundOnTheNextRebuild) {
    // What a landscape surface reload does to a leaf holding a sector: new
    // instances in place of the old ones, then a rebuild.
    SceneNode& leaf = LeafAt(25, 25);
    GiveMaterials(leaf, {{0, &m_lit}, {1, &m_lit}});
    AddLight(Vec3{20, 4, 22}, 2.0f, 6.0f, 0xFFFFFFFFu, 0, 1.0f);
    leaf.UpdateLightBlock();
    InstanceLightBlock* block = leaf.m_lightBlock;
    ASSERT_NE(block, nullptr);

    MaterialInstance* fresh = rend::CreateMaterialInstance(MaterialPattern::CreateMaterial(&m_lit));
    ASSERT_NE(fresh, nullptr);
    rend::AddRefInstance(fresh);
    rend::ReleaseInstance(leaf.m_materials[1]);
    leaf.m_materials[1] = fresh;
    leaf.m_lights.dirty = 1;
    leaf.UpdateLightBlock();
    EXPECT_EQ(leaf.m_lightBlock, block);
    EXPECT_EQ(Rows(fresh, rend::PARAM_LightsPos), reinterpret_cast<const Vector4*>(block->positions));
    EXPECT_EQ(Rows(fresh, rend::PARAM_LightsColors), reinterpret_cast<const Vector4*>(block->colors));
    EXPECT_EQ(Rows(fresh, rend::PARAM_LightsSize), reinterpret_cast<const Vector4*>(block->sizes));
    EXPECT_EQ(rend::GetPinBits(fresh->pins, rend::PIN_Light), 1u);

    // A layer without a material leaves a null entry: skipped.
    rend::ReleaseInstance(leaf.m_materials[1]);
    leaf.m_materials[1] = nullptr;
    leaf.m_lights.dirty = 1;
    leaf.UpdateLightBlock();
    ProjectorSet none;
    leaf.SetProjectors(none, 0);
    EXPECT_EQ(rend::GetPinBits(leaf.m_materials[0]->pins, rend::PIN_Light), 1u);
}

TEST_F(SceneDrawTest, LightCountChangeMakesTheInstanceChooseItsTechniquesAgain) {
    SceneNode& leaf = LeafAt(25, 25);
    GiveMaterials(leaf, {{0, &m_plain}});
    MaterialInstance* instance = leaf.m_materials[0];
    MaterialInstance::RefreshTechniques(instance);
    const uint8_t selected = instance->generation;
    ASSERT_NE(selected, 0xFF);

    // The same count again keeps the cached choice.
    leaf.m_lights.dirty = 1;
    leaf.UpdateLightBlock();
    EXPECT_EQ(instance->generation, selected);

    AddLight(Vec3{20, 4, 22}, 2.0f, 6.0f, 0xFFFFFFFFu, 0, 1.0f);
    leaf.UpdateLightBlock();
    EXPECT_EQ(rend::GetPinBits(instance->pins, rend::PIN_Light), 1u);
    EXPECT_EQ(instance->generation, 0xFF);
}

TEST_F(SceneDrawTest, MaterialsMissingLightOrProjectorCompanionsBindWhatTheyHave) {
    SceneNode& leaf = LeafAt(25, 25);
    GiveMaterials(leaf, {{0, &m_partial}, {1, &m_plain}});
    MaterialInstance* partial = leaf.m_materials[0];
    MaterialInstance* plain = leaf.m_materials[1];
    AddLight(Vec3{20, 4, 22}, 2.0f, 6.0f, 0xFFFFFFFFu, 0, 1.0f);
    leaf.UpdateLightBlock();
    ASSERT_NE(leaf.m_lightBlock, nullptr);
    EXPECT_EQ(Rows(partial, rend::PARAM_LightsPos),
              reinterpret_cast<const Vector4*>(leaf.m_lightBlock->positions));
    EXPECT_EQ(Slot(partial, rend::PARAM_LightsColors), nullptr);
    EXPECT_EQ(Slot(plain, rend::PARAM_LightsPos), nullptr);

    const float matrices[8][4] = {};
    const float colors[2][4] = {};
    rend::Texture* textures[2] = {};
    leaf.SetProjectors(ProjectorSet{2, textures, matrices, colors}, 0);
    EXPECT_EQ(Rows(partial, rend::PARAM_ProjLights), reinterpret_cast<const Vector4*>(matrices));
    EXPECT_EQ(RowCount(partial, rend::PARAM_ProjLights), 8u);
    EXPECT_EQ(Slot(partial, rend::PARAM_ProjColors), nullptr);
}

TEST_F(SceneDrawTest, ProjectorCountIsCappedAtThreeInThePinsAndTheParameters) {
    SceneNode& leaf = LeafAt(25, 25);
    GiveMaterials(leaf, {{0, &m_lit}});
    MaterialInstance* lit = leaf.m_materials[0];
    float matrices[20][4] = {};
    float colors[5][4] = {};
    rend::Texture* textures[5] = {};
    for (uint32_t i = 0; i < 5; ++i) {
        rend::Texture* created = rend::CreateEmptyTexture();
        ASSERT_NE(created, nullptr);
        rend::AssignTexture(textures[i], created); // the test's reference
        colors[i][0] = float(i);
    }
    struct Case {
        uint32_t count;
        uint32_t pins;
    };
    const Case cases[] = {{5, 3}, {1, 1}, {3, 3}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " projectors");
        ++GetScene().m_visFrame;
        // A stale override of an earlier frame is dropped first.
        leaf.m_drawValue = kFalloffPin;
        leaf.m_drawMask = kFalloffPin;
        leaf.SetProjectors(ProjectorSet{c.count, textures, matrices, colors}, 7);
        EXPECT_EQ(leaf.m_drawValue, c.pins << 29);
        EXPECT_EQ(leaf.m_drawMask, 0x60000000u);
        EXPECT_EQ(leaf.m_drawFrame, GetScene().GetVisibilityFrame());
        EXPECT_EQ(RowCount(lit, rend::PARAM_ProjLights), 4 * c.pins);
        EXPECT_EQ(RowCount(lit, rend::PARAM_ProjColors), c.pins);
        const MaterialParam* samplers = Slot(lit, rend::PARAM_ProjLightsSamplers);
        ASSERT_NE(samplers, nullptr);
        EXPECT_EQ(samplers->GetArrayCount(), c.pins);
        for (uint32_t i = 0; i < c.pins; ++i) EXPECT_EQ(samplers->GetTextureAt(i), textures[i]);
    }

    // Drawn in the same frame, the leaf keeps its projector bits beside the
    // falloff pin.
    leaf.SetProjectors(ProjectorSet{2, textures, matrices, colors}, 7);
    Mark(leaf, 1u);
    m_zone->m_root->Draw();
    EXPECT_EQ(leaf.m_drawValue & 0x60000000u, 2u << 29);
    EXPECT_EQ(leaf.m_drawMask, 0x60000000u | kFalloffPin);
    // The next frame's draw drops them.
    ++GetScene().m_visFrame;
    Mark(leaf, 1u);
    m_zone->m_root->Draw();
    EXPECT_EQ(leaf.m_drawMask, kFalloffPin);

    leaf.SetProjectors(ProjectorSet{0, textures, matrices, colors}, 7);
    for (rend::Texture*& texture : textures) rend::ReleaseTexture(texture);
}

TEST_F(SceneDrawTest, ViewDirectionIsTheNormalisedCameraDirection) {
    struct Case {
        const char* name;
        Vec3 position, target, expected;
    };
    const Case cases[] = {
        {"3-4-5", {1, 2, 3}, {4, 6, 3}, {0.6f, 0.8f, 0.0f}},
        {"straight down", {0, 10, 0}, {0, -90, 0}, {0, -1, 0}},
        // The epsilon under the root keeps a degenerate camera finite.
        {"target on the eye", {5, 5, 5}, {5, 5, 5}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_camera.m_position = c.position;
        m_camera.m_target = c.target;
        const Vec3 d = GetScene().GetViewDirection(0);
        EXPECT_NEAR(d.x, c.expected.x, 1e-6f);
        EXPECT_NEAR(d.y, c.expected.y, 1e-6f);
        EXPECT_NEAR(d.z, c.expected.z, 1e-6f);
    }
    Camera other;
    other.m_position = Vec3{0, 0, 0};
    other.m_target = Vec3{0, 0, -2};
    GetScene().m_viewCameras[1] = &other;
    const Vec3 d = GetScene().GetViewDirection(1);
    EXPECT_NEAR(d.z, -1.0f, 1e-6f);
    EXPECT_EQ(GetScene().GetViewDirection(2), Vec3{});
    GetScene().m_viewCameras[1] = &m_camera;
}

} // namespace
} // namespace kyv::test
