// The decal frame over the recording render device: expiry by group stamps
// and whole blocks, light sets and projector sets with their pins and rows,
// the runs a decal mask draws as, per-frame decals (list limit, material
// order, every view), g_drawDecals 0, the statistics, and the leaf hooks
// that fill owner records.
//
// A material manager over a data folder of its own holds a "Decals"
// pattern whose techniques tell the submitted pins apart: technique c
// (0 to 4) takes the light count c without projectors, technique 4 + q
// (q 1 to 3) the projector count q. Every test reads the objects queued in
// the decals pass lists.
#include "MaterialManagerTestSupport.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include "render/Camera.h"
#include "core/Cvar.h"
#include "core/Timer.h"
#include "scene/DecalsSystem.h"
#include "scene/Scene.h"
#include "render/Geometry.h"
#include "render/Material.h"
#include "render/MaterialParams.h"
#include "render/RenderQueue.h"
#include "render/ShaderParams.h"

namespace kyv::test {
namespace {

using rend::MaterialInstance;
using rend::MaterialParam;
using rend::Vector4;

constexpr const char* kDecalsPattern =
    "vertex X\n"
    "params 6\n"
    "param LightsPos { float4x4 perInstance }\n"
    "param LightsColors { float4x4 perInstance }\n"
    "param LightsSize { float4x2 perInstance }\n"
    "param ProjLights { float4x12 perInstance }\n"
    "param ProjColors { float4x3 perInstance }\n"
    "param ProjLightsSamplers { samplers_array { size 3 } perInstance }\n"
    "technique lights0 { pass decals conditions { Light 0 ProjLights 0 } vertex_states { shader default } "
    "pixel_states { shader default } }\n"
    "technique lights1 { pass decals conditions { Light 1 ProjLights 0 } vertex_states { shader default } "
    "pixel_states { shader default } }\n"
    "technique lights2 { pass decals conditions { Light 2 ProjLights 0 } vertex_states { shader default } "
    "pixel_states { shader default } }\n"
    "technique lights3 { pass decals conditions { Light 3 ProjLights 0 } vertex_states { shader default } "
    "pixel_states { shader default } }\n"
    "technique lights4 { pass decals conditions { Light 4 ProjLights 0 } vertex_states { shader default } "
    "pixel_states { shader default } }\n"
    "technique projectors1 { pass decals conditions { ProjLights 1 } vertex_states { shader default } "
    "pixel_states { shader default } }\n"
    "technique projectors2 { pass decals conditions { ProjLights 2 } vertex_states { shader default } "
    "pixel_states { shader default } }\n"
    "technique projectors3 { pass decals conditions { ProjLights 3 } vertex_states { shader default } "
    "pixel_states { shader default } }\n";

constexpr uint32_t kProjectorTechnique = 4; // + the projector count

// Material indexes: alpha 0, add 1.
constexpr const char* kRenderDecalKinds = "alpha { }\nadd { blend add }\n";
constexpr const char* kKindsFile = "gamedata/decals.dat";
constexpr uint32_t kVerticesPerDecal = 3;

// One queued object of the decals pass.
struct Drawn {
    uint32_t viewSet = 0;
    uint32_t wrap = 0;
    uint32_t first = 0;
    uint32_t count = 0;
    uint32_t technique = 0;
    uint32_t tag = 0;
    bool operator==(const Drawn&) const = default;
};

void PrintTo(const Drawn& d, std::ostream* os) {
    *os << "{view " << d.viewSet << " copy " << d.wrap << " span " << d.first << "+" << d.count
        << " technique " << d.technique << " tag " << d.tag << "}";
}

// A stored decal of slot s is vertices 3s .. 3s + 2: the span of slots.
Drawn Slots(uint32_t firstSlot, uint32_t slotCount, uint32_t technique = 0, uint32_t tag = 0) {
    return Drawn{0, 0, firstSlot * kVerticesPerDecal, slotCount * kVerticesPerDecal, technique, tag};
}

class DecalRenderTest : public rend::test::MaterialDataFixture {
protected:
    void SetUp() override {
        MaterialDataFixture::SetUp();
        PutShaderData();
        Put("materials/decals.mmp", kDecalsPattern);
        Put(kKindsFile, kRenderDecalKinds);
        ASSERT_EQ(Manager()->Init(), 1u);
        ASSERT_NE(Manager()->FindPattern("Decals"), Manager()->DefaultPattern());
        GetGameTimer().SetGameTime(0.0f);
        m_system.Init(kKindsFile);
        ASSERT_NE(m_system.FindDescription("alpha"), nullptr);
        m_drawDecals = FindCvar("g_drawDecals");
        ASSERT_NE(m_drawDecals, nullptr);
        rend::ClearRenderQueue();
    }
    void TearDown() override {
        rend::ClearRenderQueue();
        m_drawDecals->SetInt(1);
        if (Cvar* split = FindCvar("r_splitScreenMode")) split->SetInt(0);
        SetDecalsSystem(nullptr);
        m_system.Shutdown();
        // The frame memory and the light table.
        GetScene().Shutdown();
        GetScene().m_copiesInUse = 1;
        GetGameTimer().SetGameTime(0.0f);
        MaterialDataFixture::TearDown();
    }

    // Stores one decal of kVerticesPerDecal vertices on owner (owners are
    // made up to it, with the test's light lists).
    uint32_t Store(uint32_t owner, bool permanent = false, const char* kind = "alpha") {
        while (m_system.GetOwnerCount() <= owner) m_system.AddOwner(&m_lights[m_system.GetOwnerCount() % 4]);
        DecalRequest request;
        request.Set(m_system.FindDescription(kind), Vec3{}, Vec3{0, 1, 0}, Vec3{1, 0, 0}, Vec3{1, 1, 1});
        return m_system.StoreDecal(request, kVerticesPerDecal, owner, nullptr, permanent);
    }
    // A frame: owners drawn this decal frame in view bits nearMask, then the
    // decal frame; what it queued in the decals pass (the queue is emptied).
    std::vector<Drawn> Frame(const std::vector<uint32_t>& drawnOwners, uint32_t nearMask = 1) {
        for (uint32_t o : drawnOwners) m_system.MarkOwnerDrawn(int32_t(o), nearMask);
        GetScene().ResetFrameMemory();
        m_system.Render();
        std::vector<Drawn> out;
        for (uint32_t v = 0; v < rend::kViewSetCount; ++v) {
            const rend::PassListView list = rend::GetPassList(rend::PassListIndex(rend::PASS_Decals, 0, v));
            for (uint32_t i = 0; i < list.count; ++i) {
                const rend::RenderObject* o = rend::GetRenderObject(list.indices[i]);
                if (o == nullptr) continue;
                out.push_back({v, o->wrapIndex, o->first, o->count, o->techniquePass, o->blockIndex});
                m_geometries.push_back(o->geometry);
                m_instances.push_back(o->instance);
            }
        }
        rend::ClearRenderQueue();
        return out;
    }
    size_t ListedBlocks(uint32_t list) const {
        size_t n = 0;
        for (const DecalBlock* b = m_system.GetList(list).m_first; b != nullptr; b = b->m_next) ++n;
        return n;
    }
    MaterialInstance* FirstBlockInstance() const { return m_system.GetList(0).m_first->m_instance; }
    static const MaterialParam* Slot(MaterialInstance* instance, uint32_t id) {
        return MaterialInstance::FindParam(id, instance);
    }

    DecalsSystem m_system;
    LightList m_lights[4]; // owner o reads list o % 4
    Cvar* m_drawDecals = nullptr;
    std::vector<const rend::Geometry*> m_geometries;
    std::vector<const MaterialInstance*> m_instances;
};

// ---------------------------------------------------------------------------
// Expiry

struct StoreStep {
    float time;
    uint32_t owner;
    uint32_t count;
    bool permanent;
};
struct FrameStep {
    float time;
    std::vector<Drawn> drawn; // owners 0 and 1 drawn in view 0
    size_t blocks;            // blocks left in list 0
};
struct ExpiryCase {
    const char* what;
    std::vector<StoreStep> stores;
    std::vector<FrameStep> frames;
};

TEST_F(DecalRenderTest, TimedDecalsExpireByGroupAndBlock) {
    // Unlit leaves in one view share one draw group: their slots draw as runs.
    const std::vector<ExpiryCase> cases = {
        {"a timed decal is drawn through the last frame before t + 35",
         {{10.0f, 0, 1, false}},
         {{10.0f, {Slots(0, 1)}, 1}, {44.5f, {Slots(0, 1)}, 1}, {45.0f, {}, 0}}},
        {"groups completed at t0 and t1 stop at t0 + 35 and t1 + 35, the block with the newest",
         {{1.0f, 0, 32, false}, {5.0f, 1, 32, false}, {9.0f, 1, 1, false}},
         {{35.5f, {Slots(0, 65)}, 1},
          {36.0f, {Slots(32, 33)}, 1},
          {40.0f, {Slots(64, 1)}, 1},
          {44.0f, {}, 0}}},
        {"a group goes 35 s after its last decal, however old its first",
         {{0.0f, 0, 31, false}, {2.0f, 0, 1, false}, {4.0f, 0, 1, false}},
         {{36.0f, {Slots(0, 33)}, 1}, {37.0f, {Slots(32, 1)}, 1}, {39.0f, {}, 0}}},
        {"permanent decals never expire", {{0.0f, 0, 40, true}}, {{1.0e6f, {Slots(0, 40)}, 1}}},
    };
    for (const ExpiryCase& c : cases) {
        SCOPED_TRACE(c.what);
        m_system.Clear();
        for (const StoreStep& s : c.stores) {
            GetGameTimer().SetGameTime(s.time);
            for (uint32_t i = 0; i < s.count; ++i) ASSERT_NE(Store(s.owner, s.permanent), 0u);
        }
        for (const FrameStep& f : c.frames) {
            SCOPED_TRACE(f.time);
            GetGameTimer().SetGameTime(f.time);
            EXPECT_EQ(Frame({0, 1}), f.drawn);
            EXPECT_EQ(ListedBlocks(0), f.blocks);
            EXPECT_EQ(m_system.CountBlocks(), kDecalInitialBlocks);
        }
    }
}

TEST_F(DecalRenderTest, ExpiredGroupsMoveEmptiedRecordsToTheSpareChain) {
    GetGameTimer().SetGameTime(1.0f);
    for (uint32_t i = 0; i < 32; ++i) ASSERT_NE(Store(0), 0u); // group 0: owner 0 only
    GetGameTimer().SetGameTime(2.0f);
    ASSERT_NE(Store(0), 0u);
    ASSERT_NE(Store(1), 0u);
    EXPECT_EQ(m_system.CountDecalLinks(), 34u);
    GetGameTimer().SetGameTime(36.0f);
    Frame({});
    // Owner 0 keeps slot 32; owner 1 its slot 33; the emptied group bits go.
    EXPECT_EQ(m_system.CountDecalLinks(), 2u);
    const DecalBlock& block = *m_system.GetList(0).m_first;
    EXPECT_EQ(block.m_stamps[0], kDecalNoStamp);
    EXPECT_EQ(block.m_stamps[7], 2.0f);

    // A record left empty by an expired group goes to the spare chain (the
    // two records of the first block were taken again from it).
    m_system.Clear();
    GetGameTimer().SetGameTime(1.0f);
    for (uint32_t i = 0; i < 32; ++i) ASSERT_NE(Store(0), 0u);
    GetGameTimer().SetGameTime(2.0f);
    ASSERT_NE(Store(1), 0u);
    const uint32_t handedOut = m_system.MasksHandedOut();
    EXPECT_EQ(m_system.SpareMaskChain(), -1);
    GetGameTimer().SetGameTime(36.0f);
    Frame({});
    uint32_t records = 0;
    const DecalBlock& again = *m_system.GetList(0).m_first;
    for (int32_t c = again.m_firstMaskCell; c >= 0; c = m_system.Cells().At(c).m_next, ++records)
        EXPECT_EQ(m_system.Cells().At(c).m_mask->m_owner, 1u);
    EXPECT_EQ(records, 1u);
    EXPECT_NE(m_system.SpareMaskChain(), -1);
    // The spare record is taken again before an unused one.
    ASSERT_NE(Store(2), 0u);
    EXPECT_EQ(m_system.MasksHandedOut(), handedOut);
    EXPECT_EQ(m_system.SpareMaskChain(), -1);
}

// ---------------------------------------------------------------------------
// Light sets

struct LitOwner {
    std::vector<uint8_t> lights; // the owner's light list, in list order
    std::vector<uint32_t> slots; // decal slots it receives, in storing order
};
struct LightCase {
    const char* what;
    std::vector<LitOwner> owners; // owner i stores its decals after owner i - 1
    std::vector<Drawn> drawn;
    uint32_t perSet;            // rows of LightsPos per set, 0: the slot is empty
    std::vector<int> positionX; // LightsPos rows' x (light slot), -1 for a zero row
};

TEST_F(DecalRenderTest, LeavesDrawWithTheirLightSets) {
    // Light slot l sits at x = l.
    for (uint8_t l = 0; l < 12; ++l) {
        LightDesc& desc = GetScene().m_lights[l].m_desc;
        desc.m_position = Vec3{float(l), 1.0f, 2.0f};
        desc.m_falloffStart = 1.0f;
        desc.m_radius = 5.0f;
        desc.m_color = 0x80FF4000u;
        desc.m_intensity = 2.0f;
    }
    // The chain lists the newest record first: the last owner's set is set 0.
    const std::vector<LightCase> cases = {
        {"three lights and two lights: two sets, pins 3 and 2",
         {{{9, 2, 5}, {0, 1}}, {{4, 1}, {2}}},
         {Slots(2, 1, 2, 0), Slots(0, 2, 3, 1)},
         3,
         {1, 4, -1, 2, 5, 9}},
        {"one set for two leaves with the same lights in another order: one run",
         {{{5, 2}, {0}}, {{2, 5}, {1}}},
         {Slots(0, 2, 2, 0)},
         2,
         {2, 5}},
        {"unlit leaves draw without a pins override", {{{}, {0, 1}}, {{}, {2}}}, {Slots(0, 3, 0, 0)}, 0, {}},
        {"an unlit and a lit leaf: the unlit set keeps zero rows",
         {{{7}, {0}}, {{}, {1}}},
         {Slots(1, 1, 0, 0), Slots(0, 1, 1, 1)},
         1,
         {-1, 7}},
        {"four lights fill both size rows", {{{3, 0, 11, 6}, {0}}}, {Slots(0, 1, 4, 0)}, 4, {0, 3, 6, 11}},
    };
    for (const LightCase& c : cases) {
        SCOPED_TRACE(c.what);
        m_system.Clear();
        std::vector<uint32_t> owners;
        for (size_t o = 0; o < c.owners.size(); ++o) {
            m_lights[o] = LightList{};
            for (uint8_t l : c.owners[o].lights) m_lights[o].Append(l);
            owners.push_back(uint32_t(o));
        }
        // Slots in storing order: owner by owner as listed.
        uint32_t next = 0;
        for (size_t o = 0; o < c.owners.size(); ++o)
            for (uint32_t s : c.owners[o].slots) {
                ASSERT_EQ(s, next++);
                ASSERT_NE(Store(uint32_t(o)), 0u);
            }
        EXPECT_EQ(Frame(owners), c.drawn);
        MaterialInstance* instance = FirstBlockInstance();
        const MaterialParam* pos = Slot(instance, rend::PARAM_LightsPos);
        ASSERT_NE(pos, nullptr);
        if (c.perSet == 0) {
            EXPECT_FALSE(pos->HasValue());
            continue;
        }
        ASSERT_EQ(pos->GetArrayCount(), c.positionX.size());
        EXPECT_EQ(pos->GetRowsPerBlock(), c.perSet);
        const Vector4* rows = pos->GetRows();
        const Vector4* colors = Slot(instance, rend::PARAM_LightsColors)->GetRows();
        for (size_t i = 0; i < c.positionX.size(); ++i) {
            SCOPED_TRACE(i);
            if (c.positionX[i] < 0) {
                EXPECT_EQ(rows[i].x, 0.0f);
                EXPECT_EQ(colors[i].x, 0.0f);
                continue;
            }
            EXPECT_EQ(rows[i].x, float(c.positionX[i]));
            EXPECT_EQ(rows[i].y, 1.0f);
            EXPECT_EQ(rows[i].w, 0.0f);
            // 0x80FF4000 at intensity 2: red 2, green 64/255 x 2, blue 0, alpha 128/255 x 2.
            EXPECT_FLOAT_EQ(colors[i].x, 2.0f);
            EXPECT_FLOAT_EQ(colors[i].y, 128.0f / 255.0f);
            EXPECT_EQ(colors[i].z, 0.0f);
            EXPECT_FLOAT_EQ(colors[i].w, 256.0f / 255.0f);
        }
        const MaterialParam* sizes = Slot(instance, rend::PARAM_LightsSize);
        const uint32_t rowsPerSet = (c.perSet - 1) / 2 + 1;
        EXPECT_EQ(sizes->GetRowsPerBlock(), rowsPerSet);
        EXPECT_EQ(sizes->GetArrayCount(), rowsPerSet * c.positionX.size() / c.perSet);
    }
}

TEST_F(DecalRenderTest, SizeRowsHoldEachLightsFadeAndStayFinite) {
    // Slots 0-3 in one set: falloff 1..5 for slots 0-2, slot 3 ends where it
    // starts to fade.
    for (uint8_t l = 0; l < 4; ++l) {
        LightDesc& desc = GetScene().m_lights[l].m_desc;
        desc.m_falloffStart = l == 3 ? 6.0f : 1.0f;
        desc.m_radius = l == 3 ? 6.0f : 5.0f;
    }
    m_lights[0] = LightList{};
    for (uint8_t l : {3, 1, 0, 2}) m_lights[0].Append(l);
    ASSERT_NE(Store(0), 0u);
    EXPECT_EQ(Frame({0}), std::vector<Drawn>{Slots(0, 1, 4, 0)});
    const MaterialParam* sizes = Slot(FirstBlockInstance(), rend::PARAM_LightsSize);
    ASSERT_EQ(sizes->GetArrayCount(), 2u);
    const Vector4* r = sizes->GetRows();
    // Light k: 1 / (end - start) and -start / (end - start) in (x, w), (y, z)
    // of row 0, then (y, z), (x, w) of row 1.
    EXPECT_FLOAT_EQ(r[0].x, 0.25f);
    EXPECT_FLOAT_EQ(r[0].w, -0.25f);
    EXPECT_FLOAT_EQ(r[0].y, 0.25f);
    EXPECT_FLOAT_EQ(r[0].z, -0.25f);
    EXPECT_FLOAT_EQ(r[1].y, 0.25f);
    EXPECT_FLOAT_EQ(r[1].z, -0.25f);
    EXPECT_TRUE(std::isfinite(r[1].x));
    EXPECT_TRUE(std::isfinite(r[1].w));
    EXPECT_FLOAT_EQ(r[1].w, -6.0f * r[1].x);
}

// ---------------------------------------------------------------------------
// Projector sets

struct ProjectedOwner {
    uint32_t key;   // 0: no projectors
    uint32_t count; // projectors handed over
    bool thisFrame; // handed over in this decal frame (else the one before)
};
struct ProjectorCase {
    const char* what;
    std::vector<ProjectedOwner> owners; // owner i stores slot i
    std::vector<Drawn> projected;       // pass 2 objects (after pass 1's)
    uint32_t sets;
};

TEST_F(DecalRenderTest, LeavesWithProjectorsDrawAgainPerProjectorSet) {
    const float matrices[3][4][4] = {
        {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}},
        {{17, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}},
        {{18, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}},
    };
    const float colors[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    rend::Texture* textures[3] = {};
    ProjectorSet set;
    set.m_textures = textures;
    set.m_matrices = &matrices[0][0];
    set.m_colors = colors;

    const uint32_t p = kProjectorTechnique;
    // Newest record first: owner 2's set (or group) comes before owner 0's.
    const std::vector<ProjectorCase> cases = {
        {"two keys: two sets, pins 2 and 3",
         {{7, 2, true}, {0, 0, true}, {9, 3, true}},
         {Slots(2, 1, p + 3, 0), Slots(0, 1, p + 2, 1)},
         2},
        {"one key: one set, one run", {{7, 1, true}, {7, 1, true}}, {Slots(0, 2, p + 1, 0)}, 1},
        {"projectors of an earlier frame are not drawn", {{7, 2, false}}, {}, 0},
        {"more than three projectors: three", {{5, 4, true}}, {Slots(0, 1, p + 3, 0)}, 1},
    };
    for (const ProjectorCase& c : cases) {
        SCOPED_TRACE(c.what);
        m_system.Clear();
        std::vector<uint32_t> owners;
        for (size_t o = 0; o < c.owners.size(); ++o) {
            ASSERT_NE(Store(uint32_t(o)), 0u);
            owners.push_back(uint32_t(o));
        }
        for (size_t o = 0; o < c.owners.size(); ++o)
            if (!c.owners[o].thisFrame) {
                set.m_count = c.owners[o].count;
                m_system.SetOwnerProjectors(int32_t(o), set, c.owners[o].key);
            }
        Frame({}); // a frame in which the leaves are not drawn
        for (size_t o = 0; o < c.owners.size(); ++o)
            if (c.owners[o].thisFrame) {
                set.m_count = c.owners[o].count;
                m_system.SetOwnerProjectors(int32_t(o), set, c.owners[o].key);
            }
        const std::vector<Drawn> drawn = Frame(owners);
        // Pass 1 draws every slot unlit first, as one run.
        ASSERT_GE(drawn.size(), 1u);
        EXPECT_EQ(drawn[0], Slots(0, uint32_t(c.owners.size())));
        EXPECT_EQ(std::vector<Drawn>(drawn.begin() + 1, drawn.end()), c.projected);
        // Decals drawn counts pass 1 only; draw calls both passes.
        EXPECT_EQ(m_system.GetFrameStats().m_drawn, c.owners.size());
        EXPECT_EQ(m_system.GetFrameStats().m_drawCalls, drawn.size());

        MaterialInstance* instance = FirstBlockInstance();
        const MaterialParam* rows = Slot(instance, rend::PARAM_ProjLights);
        const MaterialParam* samplers = Slot(instance, rend::PARAM_ProjLightsSamplers);
        if (c.sets == 0) {
            EXPECT_FALSE(rows->HasValue());
            continue;
        }
        ASSERT_EQ(rows->GetArrayCount(), 12 * c.sets);
        EXPECT_EQ(rows->GetRowsPerBlock(), 12u);
        EXPECT_EQ(Slot(instance, rend::PARAM_ProjColors)->GetArrayCount(), 3 * c.sets);
        EXPECT_EQ(samplers->GetArrayCount(), 3 * c.sets);
        EXPECT_EQ(samplers->GetRowsPerBlock(), 3u);
        // Set 0's first matrix and colour as handed over.
        EXPECT_EQ(std::memcmp(rows->GetRows(), matrices[0], sizeof matrices[0]), 0);
        EXPECT_EQ(Slot(instance, rend::PARAM_ProjColors)->GetRows()[0].x, 1.0f);
    }
}

struct LimitCase {
    const char* what;
    uint32_t owners;        // owner o stores slot o; the newest record is collected first
    bool ownLights;         // owner o has light slot o (a set each) rather than none
    bool ownNearMasks;      // owner o is near in views o + 1 (a group each) rather than view 0
    bool ownProjectors;     // owner o has projector key o + 1 (a set each)
    uint32_t drawn;         // decals pass 1 draws
    uint32_t projectedRuns; // pass 2 runs
};

TEST_F(DecalRenderTest, CollectingStopsAtTheSetAndGroupLimits) {
    FindCvar("r_splitScreenMode")->SetInt(1); // 12 view bits
    const float matrix[4][4] = {};
    const float color[1][4] = {};
    rend::Texture* texture = nullptr;
    const ProjectorSet set{1, &texture, matrix, color};
    const std::vector<LimitCase> cases = {
        {"8 light sets: the owner with a 9th is left out", 9, true, false, false, 8, 0},
        {"16 groups: the owner with a 17th is left out", 17, false, true, false, 16, 0},
        {"4 projector sets: the owner with a 5th is not projected", 5, false, false, true, 5, 4},
        {"8 light sets fit while projectors stop at 4 sets", 8, true, false, true, 8, 4},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.what);
        m_system.Clear();
        std::vector<LightList> lists(c.owners);
        for (uint32_t o = 0; o < c.owners; ++o) {
            m_system.AddOwner(&lists[o]);
            if (c.ownLights) lists[o].Append(uint8_t(o));
            ASSERT_NE(Store(o), 0u);
            m_system.MarkOwnerDrawn(int32_t(o), c.ownNearMasks ? o + 1 : 1u);
            if (c.ownProjectors) m_system.SetOwnerProjectors(int32_t(o), set, o + 1);
        }
        const std::vector<Drawn> drawn = Frame({});
        EXPECT_EQ(m_system.GetFrameStats().m_drawn, c.drawn);
        uint32_t projected = 0;
        for (const Drawn& d : drawn) {
            if (d.technique > kProjectorTechnique) {
                ++projected;
                EXPECT_LT(d.tag, kDecalMaxProjectorSets);
            } else {
                EXPECT_LT(d.tag, kDecalMaxLightSets);
            }
            // The oldest owner's slot 0 is the one left out.
            if (c.drawn < c.owners) { EXPECT_NE(d.first, 0u); }
        }
        EXPECT_EQ(projected, c.projectedRuns);
    }
}

TEST_F(DecalRenderTest, OwnerProjectorsAreCopiedAndKeyZeroMeansNone) {
    const float matrices[2][4][4] = {{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}},
                                     {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 2}}};
    const float colors[2][4] = {{0.5f, 0.25f, 1, 1}, {1, 1, 1, 1}};
    rend::Texture* textures[2] = {reinterpret_cast<rend::Texture*>(0x10),
                                  reinterpret_cast<rend::Texture*>(0x20)};
    ProjectorSet set{2, textures, &matrices[0][0], colors};
    m_system.AddOwner(nullptr);
    m_system.SetOwnerProjectors(0, set, 3);
    const DecalOwner& owner = m_system.GetOwner(0);
    EXPECT_EQ(owner.m_projectorCount, 2u);
    EXPECT_EQ(owner.m_projectorKey, 3u);
    EXPECT_EQ(owner.m_projectorFrame, m_system.GetFrame());
    EXPECT_EQ(owner.m_projectorMatrices[1].m[3][3], 2.0f);
    EXPECT_EQ(owner.m_projectorMatrices[0].m[2][1], 10.0f);
    EXPECT_EQ(owner.m_projectorColors[0][1], 0.25f);
    EXPECT_EQ(owner.m_projectorTextures[1], textures[1]);
    EXPECT_EQ(owner.m_projectorTextures[2], nullptr);

    m_system.SetOwnerProjectors(0, set, 0);
    EXPECT_EQ(m_system.GetOwner(0).m_projectorCount, 0u);
    EXPECT_EQ(m_system.GetOwner(0).m_projectorTextures[0], nullptr);
    // Owner indexes past the table, or none, change nothing.
    m_system.SetOwnerProjectors(1, set, 3);
    m_system.SetOwnerProjectors(-1, set, 3);
    m_system.MarkOwnerDrawn(1, 1);
    m_system.MarkOwnerDrawn(-1, 1);
    EXPECT_EQ(m_system.GetOwnerCount(), 1u);
}

// ---------------------------------------------------------------------------
// Runs

struct RunCase {
    const char* what;
    std::vector<uint32_t> setBits;
    uint32_t fillWord; // every word's value before setBits (0 or a pattern)
    int fullWord;      // a word with all bits set, -1 for none
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    uint32_t runCount; // when runs is left empty for a long answer
};

TEST(DecalMaskRuns, RunsJoinAcrossWords) {
    const std::vector<RunCase> cases = {
        {"bits 30 to 33: one run", {30, 31, 32, 33}, 0, -1, {{30, 4}}, 1},
        {"bits 0 and 2: two runs", {0, 2}, 0, -1, {{0, 1}, {2, 1}}, 2},
        {"all ones: one run", {}, ~0u, -1, {{0, 256}}, 1},
        {"zero: none", {}, 0, -1, {}, 0},
        {"a full word after a gap", {28, 29}, 0, 2, {{28, 2}, {64, 32}}, 2},
        {"a full word joins its neighbours", {31, 64, 100}, 0, 1, {{31, 34}, {100, 1}}, 2},
        {"the last bit", {255}, 0, -1, {{255, 1}}, 1},
        {"every other bit: 128 runs", {}, 0x55555555u, -1, {}, 128},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t bits[kDecalGroups];
        for (uint32_t& w : bits) w = c.fillWord;
        for (uint32_t b : c.setBits) bits[b / 32] |= 1u << (b % 32);
        if (c.fullWord >= 0) bits[c.fullWord] = ~0u;
        DecalRun runs[kDecalMaxRuns];
        const uint32_t n = DecalsSystem::MaskToRuns(bits, runs);
        ASSERT_EQ(n, c.runCount);
        for (size_t i = 0; i < c.runs.size(); ++i) {
            EXPECT_EQ(runs[i].m_first, c.runs[i].first) << i;
            EXPECT_EQ(runs[i].m_count, c.runs[i].second) << i;
        }
        if (c.runCount == 128) { EXPECT_EQ(runs[127].m_first, 254u); }
    }
}

// ---------------------------------------------------------------------------
// Per-frame decals

// A flat 2 x 2 square at y = 0 facing up, as a mesh surface of XNpTn
// vertices (normal bytes of +Y).
struct FlatSquare {
    static constexpr uint32_t kStride = 20;
    uint8_t vertices[4 * kStride] = {};
    uint16_t triangles[6] = {0, 1, 2, 0, 2, 3};
    Vec3 centres[2];
    LeafSurface surface;

    FlatSquare() {
        const float corners[4][3] = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
        for (uint32_t v = 0; v < 4; ++v) {
            std::memcpy(vertices + v * kStride, corners[v], 12);
            const uint8_t normal[4] = {127, 255, 127, 255};
            std::memcpy(vertices + v * kStride + 12, normal, 4);
        }
        centres[0] = Vec3{1.0f / 3, 0, -1.0f / 3};
        centres[1] = Vec3{-1.0f / 3, 0, 1.0f / 3};
        surface.m_vertexLayout = kDecalSourceXNpTn;
        surface.m_vertices = vertices;
        surface.m_triangles = triangles;
        surface.m_centres = centres;
        surface.m_vertexCount = 4;
        surface.m_triangleCount = 2;
        surface.m_radius = 1.5f;
    }
};

struct FrameRequest {
    const char* kind;
    uint8_t shading; // alpha looks differ by it
};
struct FrameCase {
    const char* what;
    std::vector<FrameRequest> requests;
    int splitScreen;
    uint32_t copies;
    std::vector<uint32_t> lists; // lists in submission order
};

TEST_F(DecalRenderTest, PerFrameDecalsDrawByMaterialIndexInEveryView) {
    std::vector<FrameRequest> forty;
    std::vector<uint32_t> first31;
    for (uint32_t i = 0; i < 40; ++i) forty.push_back({"alpha", uint8_t(i)});
    for (uint32_t i = 0; i < kDecalMaxFrameLists; ++i) first31.push_back(i);
    const std::vector<FrameCase> cases = {
        {"40 looks: the first 31 lists are drawn, the rest dropped", forty, 0, 1, first31},
        {"lists by material index: alpha (0) before add (1)",
         {{"add", 0}, {"alpha", 0}, {"add", 1}},
         0,
         1,
         {1, 0}},
        {"one list in both view sets and three wrap copies", {{"alpha", 0}, {"alpha", 0}}, 1, 3, {0}},
    };
    std::vector<FlatSquare> squares(40);
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.what);
        m_system.Clear();
        FindCvar("r_splitScreenMode")->SetInt(c.splitScreen);
        GetScene().m_copiesInUse = c.copies;
        const uint32_t views = (c.splitScreen != 0 ? 2 : 1) * c.copies;
        std::vector<DecalRequest> requests(c.requests.size());
        for (size_t i = 0; i < c.requests.size(); ++i) {
            requests[i].Set(m_system.FindDescription(c.requests[i].kind), Vec3{}, Vec3{0, 1, 0},
                            Vec3{1, 0, 0}, Vec3{0.5f, 0.5f, 0.5f});
            squares[i].surface.m_shading = c.requests[i].shading;
            m_system.QueueFrameDecal(1, &squares[i].surface, requests[i]);
        }
        m_instances.clear();
        m_geometries.clear();
        const std::vector<Drawn> drawn = Frame({});
        EXPECT_EQ(m_system.GetFrameListCount(), c.lists.size());
        ASSERT_EQ(drawn.size(), c.lists.size() * views);
        uint32_t expectedFirst = 0;
        for (size_t i = 0; i < drawn.size(); ++i) {
            SCOPED_TRACE(i);
            // Frame() lists view set 0's objects before view set 1's.
            const uint32_t perSet = uint32_t(c.lists.size()) * c.copies;
            const uint32_t viewSet = uint32_t(i) / perSet;
            const uint32_t list = c.lists[(i % perSet) / c.copies];
            const DecalFrameRange* range = m_system.GetFrameRange(list);
            ASSERT_NE(range, nullptr);
            EXPECT_EQ(m_instances[i], range->m_instance);
            EXPECT_EQ(m_geometries[i], m_system.GetFrameGeometry());
            EXPECT_EQ(drawn[i].viewSet, viewSet);
            EXPECT_EQ(drawn[i].wrap, i % c.copies);
            EXPECT_EQ(drawn[i].first, range->m_first);
            EXPECT_EQ(drawn[i].count, range->m_count);
            EXPECT_GT(range->m_count, 0u);
            EXPECT_EQ(drawn[i].tag, 0u);
        }
        // The ranges follow each other from vertex 0 in list order.
        for (uint32_t l = 0; l < m_system.GetFrameListCount(); ++l) {
            const uint32_t list = m_system.GetFrameLists()[l];
            EXPECT_EQ(m_system.GetFrameRange(list)->m_first, expectedFirst);
            expectedFirst += m_system.GetFrameRange(list)->m_count;
        }
        // Per-frame decals are not stored decals: the statistics stay 0.
        EXPECT_EQ(m_system.GetFrameStats().m_drawn, 0u);
        EXPECT_EQ(m_system.GetFrameStats().m_drawCalls, 0u);
        EXPECT_EQ(m_system.CountDecalLinks(), 0u);
    }
}

// ---------------------------------------------------------------------------
// Views, g_drawDecals and statistics

TEST_F(DecalRenderTest, GroupsDrawInTheirViewBitsAndCountOncePerRun) {
    FindCvar("r_splitScreenMode")->SetInt(1);
    for (uint32_t i = 0; i < 3; ++i) ASSERT_NE(Store(i == 1 ? 1 : 0), 0u);
    // Owner 0 near in view set 0 copies 0 and 2, owner 1 in view set 1 copy 1.
    m_system.MarkOwnerDrawn(1, 1u << 7);
    const std::vector<Drawn> drawn = Frame({0}, 1u | 1u << 2);
    const std::vector<Drawn> expected = {
        {0, 0, 0, 3, 0, 0}, {0, 2, 0, 3, 0, 0}, {0, 0, 6, 3, 0, 0}, {0, 2, 6, 3, 0, 0}, {1, 1, 3, 3, 0, 0},
    };
    EXPECT_EQ(drawn, expected);
    EXPECT_EQ(m_system.GetFrameStats().m_drawn, 3u);
    EXPECT_EQ(m_system.GetFrameStats().m_drawCalls, 3u);
    // A drawn leaf again in the same frame adds its view bits; a later frame
    // without drawn leaves resets the counts.
    m_system.MarkOwnerDrawn(1, 1u << 6);
    m_system.MarkOwnerDrawn(1, 1u << 7);
    EXPECT_EQ(m_system.GetOwner(1).m_nearMask, 3u << 6);
    EXPECT_EQ(Frame({}).size(), 2u);
    EXPECT_EQ(m_system.GetFrameStats().m_drawn, 1u);
    EXPECT_EQ(Frame({}).size(), 0u);
    EXPECT_EQ(m_system.GetFrameStats().m_drawn, 0u);
    EXPECT_EQ(m_system.GetFrameStats().m_drawCalls, 0u);
}

TEST_F(DecalRenderTest, DrawDecalsZeroStopsTheWholeFrame) {
    GetGameTimer().SetGameTime(1.0f);
    ASSERT_NE(Store(0), 0u);
    FlatSquare square;
    DecalRequest request;
    request.Set(m_system.FindDescription("alpha"), Vec3{}, Vec3{0, 1, 0}, Vec3{1, 0, 0},
                Vec3{0.5f, 0.5f, 0.5f});
    m_system.QueueFrameDecal(1, &square.surface, request);
    m_system.QueuePlacement(0, request, &square.surface, 1);
    ASSERT_EQ(m_system.GetJobCount(), 1u);
    ASSERT_NE(m_system.TakeRequestSlot(), nullptr);
    const uint32_t slotsTaken = m_system.GetRequestSlotsTaken();
    const uint32_t frame = m_system.GetFrame();

    m_drawDecals->SetInt(0);
    GetGameTimer().SetGameTime(100.0f); // long past the stored decal's time
    EXPECT_TRUE(Frame({0}).empty());
    EXPECT_EQ(ListedBlocks(0), 1u);
    EXPECT_EQ(m_system.CountDecalLinks(), 1u);
    EXPECT_EQ(m_system.GetFrame(), frame);
    EXPECT_EQ(m_system.GetFrameRequestCount(), 1u);
    EXPECT_EQ(m_system.GetRequestSlotsTaken(), slotsTaken);
    EXPECT_EQ(m_system.GetJobCount(), 1u);

    // Back at 1: the job lays its decal in the old block first, whose newest
    // decal is then new (nothing expires); the per-frame decal is drawn too.
    m_drawDecals->SetInt(1);
    m_geometries.clear();
    const std::vector<Drawn> drawn = Frame({0});
    EXPECT_EQ(m_system.GetJobCount(), 0u);
    EXPECT_EQ(m_system.CountDecalLinks(), 2u);
    ASSERT_EQ(ListedBlocks(0), 1u);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(m_geometries[0], m_system.GetList(0).m_first->m_geometry);
    EXPECT_EQ(m_geometries[1], m_system.GetFrameGeometry());
    EXPECT_EQ(m_system.GetFrame(), frame + 1);
    EXPECT_EQ(m_system.GetFrameRequestCount(), 0u);
    EXPECT_EQ(m_system.GetRequestSlotsTaken(), 0u);
    EXPECT_EQ(m_system.GetFrameStats().m_maxFrameRequests, 1u);
    EXPECT_EQ(m_system.GetFrameStats().m_maxJobs, 1u);
}

TEST_F(DecalRenderTest, PerFrameRequestsKeepTheirLargestCount) {
    LeafSurface surfaces[130];
    DecalRequest request;
    request.Set(m_system.FindDescription("alpha"), Vec3{}, Vec3{0, 1, 0}, Vec3{1, 0, 0}, Vec3{1, 1, 1});
    struct Step {
        uint32_t queued;
        uint32_t kept;    // entries queued that frame
        uint32_t maximum; // the statistic afterwards
    };
    const Step steps[] = {{3, 3, 3}, {1, 1, 3}, {130, 128, 128}, {0, 0, 128}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.queued);
        m_system.QueueFrameDecal(s.queued, surfaces, request);
        EXPECT_EQ(m_system.GetFrameRequestCount(), s.kept);
        Frame({});
        EXPECT_EQ(m_system.GetFrameStats().m_maxFrameRequests, s.maximum);
        EXPECT_EQ(m_system.GetFrameRequestCount(), 0u);
    }
    m_system.QueueFrameDecal(5, nullptr, request);
    EXPECT_EQ(m_system.GetFrameRequestCount(), 0u);
}

// ---------------------------------------------------------------------------
// The leaf hooks

TEST_F(DecalRenderTest, DrawnLeavesAndTheirProjectorsFillOwnerRecords) {
    SetDecalsSystem(&m_system);
    Scene& scene = GetScene();
    Camera camera;
    camera.m_position = Vec3{0, 5, 0};
    camera.m_target = Vec3{1000, 5, 0};
    camera.m_farPlane = 100.0f;
    Camera* saved = scene.m_viewCameras[0];
    scene.m_viewCameras[0] = &camera;
    ++scene.m_visFrame;

    struct Case {
        const char* what;
        float leafX;   // the leaf box spans leafX .. leafX + 10 along the view
        int32_t owner; // the leaf's owner index
        bool marked;   // the owner's record takes this frame and view bit 0
    };
    const Case cases[] = {
        {"a near leaf marks its owner", 10.0f, 0, true},
        {"a leaf beyond the falloff start does not", 90.0f, 1, false},
        {"a leaf without an owner touches none", 10.0f, -1, false},
    };
    if (Cvar* falloff = FindCvar("g_falloffStartDist")) falloff->SetFloat(0.8f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_system.Clear();
        m_system.AddOwner(nullptr);
        m_system.AddOwner(nullptr);
        SceneNode leaf;
        leaf.m_viewFrame = scene.GetVisibilityFrame();
        leaf.m_viewMask = 1;
        leaf.m_drawBox = BoundingBox{Vec3{c.leafX, 0, -5}, Vec3{c.leafX + 10, 10, 5}};
        leaf.m_decalOwner = c.owner;
        leaf.Draw();
        for (int32_t o = 0; o < 2; ++o) {
            const bool marked = o == c.owner && c.marked;
            EXPECT_EQ(m_system.GetOwner(size_t(o)).m_visibleFrame, marked ? m_system.GetFrame() : 0u) << o;
            EXPECT_EQ(m_system.GetOwner(size_t(o)).m_nearMask, marked ? 1u : 0u) << o;
        }
    }

    const float matrix[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    const float color[1][4] = {{1, 1, 1, 1}};
    rend::Texture* texture = nullptr;
    ProjectorSet set{1, &texture, matrix, color};
    m_system.Clear();
    m_system.AddOwner(nullptr);
    m_system.AddOwner(nullptr);
    SceneNode leaf;
    leaf.m_decalOwner = 1;
    leaf.SetProjectors(set, 42);
    EXPECT_EQ(m_system.GetOwner(1).m_projectorKey, 42u);
    EXPECT_EQ(m_system.GetOwner(1).m_projectorCount, 1u);
    EXPECT_EQ(m_system.GetOwner(1).m_projectorFrame, m_system.GetFrame());
    EXPECT_EQ(m_system.GetOwner(0).m_projectorKey, 0u);
    scene.m_viewCameras[0] = saved;
}

} // namespace
} // namespace kyv::test
