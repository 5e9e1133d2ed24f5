// Decal storage over the recording render device: the free blocks Init
// makes, how decals fill blocks (256 slots, 3072 vertices, a new block for a
// decal that does not fit, an oversized decal cut), which looks share a
// list, the group stamps, handles (never 0), owner masks and their counts,
// Clear and the reuse of blocks and mask records, the limits StoreDecal
// refuses at, and the writer's per-element copy.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "DataFolderFixture.h"
#include "core/FileServer.h"
#include "core/Log.h"
#include "core/Timer.h"
#include "scene/DecalsSystem.h"
#include "scene/Scene.h"
#include "render/Geometry.h"
#include "render/Material.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "tools/levelgen/LevelGen.h"

namespace kyv::test {
namespace {

// Checks decal storage from the outside: kinds are parsed, decals of chosen sizes are stored, and
// the blocks, lists, stamps and owner masks that result are read back. The fixture's Store wraps
// StoreDecal and returns its handle, which small helpers split into list, slot and block id to
// find the block again. Tests that loop over cases call Clear first, so the next look stored is
// list 0 again. The game clock is shared with the system and gives the stamps, so tests that move
// it put it back to 0. A last test drives the geometry writer alone, without the fixture.
constexpr char kDecalStoreFolder[] = "kyv-decal-store";

// Material indexes in file order of distinct looks: alpha 0, add 1,
// parallax 2 (alpha2 shares alpha's look).
constexpr char kSystemDecalKinds[] = "alpha { }\n"
                                     "add { blend add }\n"
                                     "parallax { material parallax }\n"
                                     "alpha2 { }\n";

// Each test gets a freshly initialised system, two loaded textures and two surfaces that point at
// them. The surfaces are handed to StoreDecal by address, and tests change their shading between
// stores.
class DecalsSystemTest : public rend::test::DataFolderFixture<kDecalStoreFolder> {
protected:
    // The order matters: textures need the device and the rescanned files, and decals.dat has to
    // be in place before Init, which reads the kinds from it.
    void SetUp() override {
        DataFolderFixture::SetUp();
        ASSERT_TRUE(rend::CreateDevice(64, 64, false));
        Folder().Put("textures/test/one.tga", levelgen::EncodeCheckerTexture(4, 0xFFFF0000u, 0xFF000000u));
        Folder().Put("textures/test/two.tga", levelgen::EncodeCheckerTexture(4, 0xFF00FF00u, 0xFF000000u));
        GetFileServer()->Rescan();
        for (int i = 0; i < 2; ++i) {
            m_textures[i] = rend::LoadTexture(i == 0 ? "textures/test/one" : "textures/test/two", 0);
            ASSERT_NE(m_textures[i], nullptr);
            // The fixture's own reference, given back by ReleaseTexture in TearDown.
            m_textures[i]->refs.fetch_add(1);
            m_surfaces[i].m_texture = m_textures[i];
        }
        // List keys hold the texture's map, so the two-texture cases would prove nothing if both
        // textures had the same one.
        ASSERT_NE(m_textures[0]->map, m_textures[1]->map);
        rend::test::TestFiles()["GameData\\decals.dat"] = kSystemDecalKinds;
        GetGameTimer().SetGameTime(0.0f);
        m_system.Init();
        // Store looks kinds up by name, so a kinds file that did not parse has to stop the test
        // here.
        ASSERT_NE(m_system.FindDescription("alpha"), nullptr);
    }
    // The system goes down before the textures its lists refer to. The null check covers a SetUp
    // that stopped before both textures were loaded.
    void TearDown() override {
        m_system.Shutdown();
        for (rend::Texture*& t : m_textures) {
            if (t != nullptr) rend::ReleaseTexture(t);
            t = nullptr;
        }
        DataFolderFixture::TearDown();
    }

    // Stores a decal of n vertices of kind on owner (made when missing).
    uint32_t Store(const char* kind, uint32_t n, uint32_t owner = 0, const LeafSurface* surface = nullptr,
                   bool permanent = false) {
        while (m_system.GetOwnerCount() <= owner) m_system.AddOwner(nullptr);
        // The placement is a fixed dummy. What is stored comes from the system's temporary vertex
        // buffer, and n says how many vertices to take from its start.
        DecalRequest request;
        request.Set(m_system.FindDescription(kind), Vec3{0, 0, 0}, Vec3{0, 1, 0}, Vec3{1, 0, 0},
                    Vec3{1, 1, 1});
        return m_system.StoreDecal(request, n, owner, surface, permanent);
    }
    // A handle holds the list in bits 0-7, the slot in bits 8-15 and the block id from bit 16 up.
    // For example 0x00020001 is list 1, slot 0, block 2.
    static uint32_t ListOf(uint32_t handle) { return handle & 0xFF; }
    static uint32_t SlotOf(uint32_t handle) { return handle >> 8 & 0xFF; }
    static uint32_t IdOf(uint32_t handle) { return handle >> 16; }
    // Blocks of one list in chain order, with the block being filled last. The pointers are the
    // system's own, and Clear moves these blocks to the free chain, so fetch them again after it.
    std::vector<const DecalBlock*> Blocks(uint32_t list) const {
        std::vector<const DecalBlock*> blocks;
        for (const DecalBlock* b = m_system.GetList(list).m_first; b != nullptr; b = b->m_next)
            blocks.push_back(b);
        return blocks;
    }
    // Counts warnings since the log was last cleared, not since the last store.
    size_t Warnings() const { return m_log.Texts(LOG_WARNING).size(); }

    DecalsSystem m_system;
    rend::Texture* m_textures[2] = {};
    LeafSurface m_surfaces[2];
};

TEST_F(DecalsSystemTest, InitMakesSixteenFreeBlocksAndTheTemporaryBuffer) {
    EXPECT_EQ(m_system.CountBlocks(), 16u);
    EXPECT_EQ(m_system.CountDecalLinks(), 0u);
    EXPECT_EQ(m_system.GetListCount(), 0u);
    uint32_t id = 1;
    // Ids follow the chain order from 1, so id ends at 17 after sixteen blocks.
    for (const DecalBlock* b = m_system.GetFreeBlocks(); b != nullptr; b = b->m_next, ++id) {
        EXPECT_EQ(b->m_id, id);
        ASSERT_NE(b->m_geometry, nullptr);
        EXPECT_EQ(b->m_geometry->RefCount(), 1u);
        EXPECT_EQ(b->m_instance, nullptr);
        // -1 marks an empty chain of mask cells, since 0 is a valid cell index.
        EXPECT_EQ(b->m_firstMaskCell, -1);
        for (float s : b->m_stamps) EXPECT_EQ(s, kDecalNoStamp);
    }
    EXPECT_EQ(id, 17u);
    ASSERT_NE(m_system.GetFrameGeometry(), nullptr);
    EXPECT_TRUE(m_system.GetFrameGeometry()->IsDynamic());
    EXPECT_EQ(m_system.TempWriter().VerticesLocked(), kDecalTempVertices);
    EXPECT_EQ(m_system.TempWriter().VerticesWritten(), 0u);
    EXPECT_EQ(m_system.TempWriter().Stride(), kDecalVertexBytes);
    EXPECT_EQ(m_system.GetFrame(), 1u);
    EXPECT_EQ(m_system.FindDescription("nope"), nullptr);
    // A mere prefix of "alpha" must not match: names are compared whole.
    EXPECT_EQ(m_system.FindDescription("alph"), nullptr);
}

struct FillCase {
    const char* what;
    std::vector<uint32_t> sizes; // vertex counts stored in order, one look, one owner
    size_t blocks;               // blocks of the list afterwards
    uint32_t lastSlot;           // slot of the last decal
    uint32_t lastFirst;          // its first vertex
    uint32_t lastCount;          // its vertex count
};

TEST_F(DecalsSystemTest, DecalsFillBlocksBySlotsAndVertices) {
    // A block closes at whichever limit comes first. 257 decals of 3 vertices need just 771
    // vertices but run out of slots, while 3000 + 100 = 3100 runs out of vertices at the second
    // slot. The first vertex is the sum of the sizes before it in the same block, so slot 255
    // starts at 255 x 3 = 765, and a new block starts at 0 again.
    const std::vector<FillCase> cases = {
        {"the 257th small decal starts a second block", std::vector<uint32_t>(257, 3), 2, 0, 0, 3},
        {"256 small decals fill one block", std::vector<uint32_t>(256, 3), 1, 255, 765, 3},
        {"100 after 3000 does not fit", {3000, 100}, 2, 0, 0, 100},
        {"72 after 3000 fits exactly", {3000, 72}, 1, 1, 3000, 72},
        {"one vertex after a full block", {3072, 1}, 2, 0, 0, 1},
        {"a decal over 3072 vertices keeps its first 3072", {4000}, 1, 0, 0, 3072},
        {"the largest temporary buffer is cut too", {5120, 2}, 2, 0, 0, 2},
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the lists and owners of the case before, so this case fills list 0 from an empty
        // block. Store adds owner 0 again.
        m_system.Clear();
        uint32_t handle = 0;
        for (uint32_t n : c.sizes) {
            handle = Store("alpha", n);
            ASSERT_NE(handle, 0u);
        }
        const std::vector<const DecalBlock*> blocks = Blocks(0);
        ASSERT_EQ(blocks.size(), c.blocks);
        const DecalBlock& last = *blocks.back();
        EXPECT_EQ(ListOf(handle), 0u);
        EXPECT_EQ(SlotOf(handle), c.lastSlot);
        EXPECT_EQ(IdOf(handle), last.m_id);
        EXPECT_EQ(last.m_decalCount, c.lastSlot + 1);
        EXPECT_EQ(last.m_decals[c.lastSlot].m_first, c.lastFirst);
        EXPECT_EQ(last.m_decals[c.lastSlot].m_count, c.lastCount);
        if (c.blocks > 1) {
            EXPECT_NE(blocks.front()->m_id, last.m_id);
        }
        // A block gets its instance when it joins a list; free blocks have none.
        for (const DecalBlock* b : blocks) EXPECT_NE(b->m_instance, nullptr);
        // The count covers free and used blocks together, so moving one into a list does not
        // change it.
        EXPECT_EQ(m_system.CountBlocks(), 16u);
        // A link is one owner-mask bit, so with a single owner per decal the links equal the
        // decals stored, cut ones included.
        EXPECT_EQ(m_system.CountDecalLinks(), c.sizes.size());
    }
}

TEST_F(DecalsSystemTest, StoredVerticesReachTheBlockGeometry) {
    rend::GeometryWriter writer = m_system.TempWriter(); // placement builds on a copy
    uint8_t* out = writer.AppendVertices(3);
    ASSERT_NE(out, nullptr);
    // Multiplying by an odd number repeats no byte value within 256 bytes, so a copy of these 108
    // bytes shifted by even one byte is noticed.
    for (uint32_t i = 0; i < 3 * kDecalVertexBytes; ++i) out[i] = uint8_t(i * 7 + 1);
    // Pushes the next decal to vertex 100, so source and destination offsets differ: the copy
    // reads from the start of the temporary buffer but writes at the decal's place in the block.
    ASSERT_NE(Store("alpha", 100), 0u); // vertices 0..99
    const uint32_t handle = Store("alpha", 3);
    ASSERT_NE(handle, 0u);
    const DecalBlock& block = *Blocks(0).front();
    EXPECT_EQ(block.m_decals[SlotOf(handle)].m_first, 100u);
    rend::GeometryWriter* lock = block.m_geometry->Lock(3, 100, 0, 0, 0);
    ASSERT_NE(lock, nullptr);
    const uint8_t* in = lock->AppendVertices(3);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(std::memcmp(in, m_system.TempVertices(), 3 * kDecalVertexBytes), 0);
    block.m_geometry->Unlock();
    EXPECT_EQ(m_system.StoredDecals(), 2u);
    // (100 + 3) / 2 decals = 51.5.
    EXPECT_FLOAT_EQ(m_system.AverageVertices(), 51.5f);
}

// One store call of a list case. The shading takes effect just with a surface, since -1 passes
// none.
struct Placement {
    const char* kind;
    int surface; // -1 none, 0 texture one, 1 texture two
    uint8_t shading;
    bool permanent;
};

struct ListCase {
    const char* what;
    Placement a, b;
    bool shared;
};

TEST_F(DecalsSystemTest, LooksShareListsByTheirKeys) {
    // Alpha decals are split by texture and by shading, additive ones by neither. Permanence
    // splits both, and the kind's name plays no part, as alpha2 shows.
    const std::vector<ListCase> cases = {
        {"alpha on two textures: two lists", {"alpha", 0, 0, false}, {"alpha", 1, 0, false}, false},
        {"add on two textures: one list", {"add", 0, 0, false}, {"add", 1, 0, false}, true},
        {"add on two shadings: one list", {"add", 0, 1, false}, {"add", 0, 2, false}, true},
        {"alpha on one texture: one list", {"alpha", 0, 0, false}, {"alpha", 0, 0, false}, true},
        {"alpha on two shadings: two lists", {"alpha", 0, 1, false}, {"alpha", 0, 2, false}, false},
        {"alpha without surfaces: one list", {"alpha", -1, 0, false}, {"alpha", -1, 0, false}, true},
        {"timed and permanent: two lists", {"alpha", 0, 0, false}, {"alpha", 0, 0, true}, false},
        {"add timed and permanent: two lists", {"add", 0, 0, false}, {"add", 1, 0, true}, false},
        {"two kinds of one look: one list", {"alpha", 0, 0, false}, {"alpha2", 0, 0, false}, true},
        {"two looks: two lists", {"add", 0, 0, false}, {"parallax", 0, 0, false}, false},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.what);
        m_system.Clear();
        // Sets the shading right before storing, because both placements of a case may use the
        // same surface object. Preparing both first would leave the second shading in place for
        // both stores.
        auto store = [this](const Placement& p) {
            LeafSurface* surface = nullptr;
            if (p.surface >= 0) {
                surface = &m_surfaces[p.surface];
                surface->m_shading = p.shading;
            }
            return Store(p.kind, 3, 0, surface, p.permanent);
        };
        // The initialisers run left to right, so a makes list 0 and b either joins it or makes
        // list 1.
        const uint32_t a = store(c.a), b = store(c.b);
        ASSERT_NE(a, 0u);
        ASSERT_NE(b, 0u);
        EXPECT_EQ(ListOf(a), 0u);
        EXPECT_EQ(ListOf(b), c.shared ? 0u : 1u);
        EXPECT_EQ(m_system.GetListCount(), c.shared ? 1u : 2u);
        const DecalListKey& key = m_system.GetListKey(0);
        EXPECT_EQ(key.m_permanent, c.a.permanent ? 1 : 0);
        // Holds for additive looks too: the key keeps the map of the decal that made the list,
        // although another texture does not open a new one.
        EXPECT_EQ(key.m_texMap, c.a.surface >= 0 ? m_textures[c.a.surface]->map : nullptr);
    }
}

struct PinCase {
    const char* kind;
    uint8_t shading;
    uint32_t blend;    // pins bits 12-15
    uint32_t material; // pins bits 16-19
};

TEST_F(DecalsSystemTest, ListMaterialsCarryBlendAndMaterialPins) {
    // Shading 5 reaches the pins for alpha but not for add, whose blend value stays fixed.
    const std::vector<PinCase> cases = {
        {"alpha", 5, 5, 0},    // alpha: the surface's shading
        {"add", 5, 6, 0},      // add: 3 + 3
        {"parallax", 2, 2, 1}, // alpha blend, parallax material
    };
    for (const PinCase& c : cases) {
        SCOPED_TRACE(c.kind);
        m_system.Clear();
        // Has to come before Store, which makes the list and its material from the surface's
        // shading.
        m_surfaces[0].m_shading = c.shading;
        ASSERT_NE(Store(c.kind, 3, 0, &m_surfaces[0]), 0u);
        const rend::Material* material = m_system.GetList(0).m_material;
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(material->pins >> 12 & 0xF, c.blend);
        EXPECT_EQ(material->pins >> 16 & 0xF, c.material);
    }
}

// Expected stamps after the decal in the given slot. The group stamp is due when that slot is the
// last of its 32, so slot 31 completes group 0 and slot 30 completes nothing.
struct StampCase {
    const char* what;
    uint32_t slot;
    bool permanent;
    bool groupStamp; // stamp slot / 32 set
    bool lastStamp;  // stamp 7 set
};

TEST_F(DecalsSystemTest, TimedDecalsStampTheirGroups) {
    const std::vector<StampCase> cases = {
        {"timed in slot 31", 31, false, true, true},      {"timed in slot 30", 30, false, false, true},
        {"permanent in slot 31", 31, true, false, false}, {"timed in slot 63", 63, false, true, true},
        {"timed in slot 255", 255, false, true, true},
    };
    for (const StampCase& c : cases) {
        SCOPED_TRACE(c.what);
        m_system.Clear();
        // The slots before, of the same permanence, at time 1.
        GetGameTimer().SetGameTime(1.0f);
        // Fills the slots before at time 1, so that stamps left by them can be told from the 12.5
        // of the decal under test.
        for (uint32_t i = 0; i < c.slot; ++i) ASSERT_NE(Store("alpha", 3, 0, nullptr, c.permanent), 0u);
        GetGameTimer().SetGameTime(12.5f);
        const uint32_t handle = Store("alpha", 3, 0, nullptr, c.permanent);
        // Reset before the assertion, which leaves the test on failure and would otherwise leave
        // the shared clock at 12.5.
        GetGameTimer().SetGameTime(0.0f);
        ASSERT_EQ(SlotOf(handle), c.slot);
        const DecalBlock& block = *Blocks(0).back();
        for (uint32_t g = 0; g < kDecalGroups; ++g) {
            // Stamp 7 is also set by timed decals outside group 7, so it carries the time of the
            // block's newest timed decal. For slot 255 both conditions name the same stamp.
            const bool set = (g == c.slot / 32 && c.groupStamp) || (g == kDecalGroups - 1 && c.lastStamp);
            // With slot 63, group 0 was completed by slot 31 at time 1 and must keep that stamp.
            // Permanent decals leave no stamp at all.
            const bool earlier = !c.permanent && g < c.slot / 32; // completed by the decals before
            EXPECT_EQ(block.m_stamps[g], set ? 12.5f : earlier ? 1.0f : kDecalNoStamp) << "group " << g;
        }
    }
}

TEST_F(DecalsSystemTest, AGroupStillFillingAfter960sIsClosed) {
    // Slot 0 at 0 s, slot 1 at 500 s; at 960 s the group has been filling
    // long enough: the decal goes to slot 32 and group 0 takes the stamp of
    // its newest decal, so it expires long before the shaders' 1024 s
    // clock wraps. At 959.9 s it would still have taken slot 2.
    struct Case {
        const char* what;
        float third;
        uint32_t slot;
        float groupStamp;
    };
    // The age runs from the group's first decal at 0 s, not from its newest: at 960 s the newest
    // is just 460 s old, yet the group closes.
    const Case cases[] = {{"just before", 959.9f, 2, kDecalNoStamp}, {"at 960 s", 960.0f, 32, 500.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_system.Clear();
        GetGameTimer().SetGameTime(0.0f);
        ASSERT_NE(Store("alpha", 3), 0u);
        GetGameTimer().SetGameTime(500.0f);
        ASSERT_NE(Store("alpha", 3), 0u);
        GetGameTimer().SetGameTime(c.third);
        const uint32_t handle = Store("alpha", 3);
        GetGameTimer().SetGameTime(0.0f);
        EXPECT_EQ(SlotOf(handle), c.slot);
        const DecalBlock& block = *Blocks(0).back();
        // The count includes skipped slots: 33 after a jump to slot 32, though three decals are
        // stored. Code walking the slots has to expect empty spans.
        EXPECT_EQ(block.m_decalCount, c.slot + 1);
        EXPECT_EQ(block.m_stamps[0], c.groupStamp);
        // The skipped slots hold no vertices and the vertices stay packed.
        EXPECT_EQ(block.m_decals[c.slot].m_first, 6u);
        // Skipped slots set no owner bits, so the links still give the true number of decals.
        EXPECT_EQ(m_system.CountDecalLinks(), 3u);
    }
    // Permanent decals never close a group.
    m_system.Clear();
    GetGameTimer().SetGameTime(0.0f);
    ASSERT_NE(Store("alpha", 3, 0, nullptr, true), 0u);
    GetGameTimer().SetGameTime(2000.0f);
    // 2000 s is well past the limit, yet the next slot is taken, because permanent decals do not
    // expire by group.
    EXPECT_EQ(SlotOf(Store("alpha", 3, 0, nullptr, true)), 1u);
    GetGameTimer().SetGameTime(0.0f);
}

TEST_F(DecalsSystemTest, HandlesNameListSlotAndABlockIdFromOne) {
    const uint32_t first = Store("alpha", 3);
    EXPECT_EQ(first, 1u << 16); // list 0, slot 0, block id 1: still not 0
    const uint32_t second = Store("alpha", 3);
    EXPECT_EQ(second, 1u << 16 | 1u << 8);
    const uint32_t other = Store("add", 3);
    // The new look opens list 1 and takes the next free block, id 2, at slot 0.
    EXPECT_EQ(other, 2u << 16 | 1u);
    // Refusals answer 0 and store nothing.
    DecalRequest noKind;
    EXPECT_EQ(m_system.StoreDecal(noKind, 3, 0, nullptr, false), 0u);
    EXPECT_EQ(Store("alpha", 0), 0u);
    DecalRequest request;
    request.Set(m_system.FindDescription("alpha"), Vec3{}, Vec3{0, 1, 0}, Vec3{1, 0, 0}, Vec3{1, 1, 1});
    // The owner count is the first index out of range. StoreDecal is called directly because Store
    // would add the missing owner.
    EXPECT_EQ(m_system.StoreDecal(request, 3, uint32_t(m_system.GetOwnerCount()), nullptr, false), 0u);
    EXPECT_EQ(m_system.CountDecalLinks(), 3u);
    EXPECT_EQ(Blocks(0).front()->m_decalCount, 2u);
}

TEST_F(DecalsSystemTest, OwnerMasksMarkEachLeafsDecals) {
    EXPECT_EQ(m_system.AddOwner(nullptr), 0u);
    LightList lights;
    EXPECT_EQ(m_system.AddOwner(&lights), 1u);
    EXPECT_EQ(m_system.GetOwner(1).m_lights, &lights);
    const DecalOwner& made = m_system.GetOwner(1);
    // Differs from the frame number 1 that Init starts with, so a new owner does not pass for
    // visible in the first frame.
    EXPECT_EQ(made.m_visibleFrame, 0u);
    EXPECT_EQ(made.m_projectorCount, 0u);
    EXPECT_EQ(made.m_projectorMatrices[2].m[3][3], 0.0f); // all zero, no identity
    EXPECT_EQ(made.m_projectorKey, 0u);
    // Position is the slot: owner 0 gets slots 0 and 2, bits 0b00101, and owner 1 gets slots 1, 3
    // and 4, bits 0b11010.
    const uint32_t owners[] = {0, 1, 0, 1, 1};
    for (uint32_t o : owners) ASSERT_NE(Store("alpha", 3, o), 0u);
    const DecalBlock& block = *Blocks(0).front();
    std::set<uint32_t> seen;
    uint32_t records = 0;
    // Walks the block's mask records through the cell pool; cells link by index and a negative one
    // ends the chain.
    for (int32_t c = block.m_firstMaskCell; c >= 0; c = m_system.Cells().At(c).m_next, ++records) {
        const DecalMask* mask = m_system.Cells().At(c).m_mask;
        ASSERT_NE(mask, nullptr);
        seen.insert(mask->m_owner);
        EXPECT_EQ(mask->m_bits[0], mask->m_owner == 0 ? 0b00101u : 0b11010u);
    }
    // One record per owner and block, however many decals that owner has in it.
    EXPECT_EQ(records, 2u);
    EXPECT_EQ(seen, (std::set<uint32_t>{0, 1}));
    EXPECT_EQ(m_system.MasksHandedOut(), 2u);
    EXPECT_EQ(m_system.Cells().InUse(), 2u);
    EXPECT_EQ(m_system.CountDecalLinks(), 5u);
}

TEST_F(DecalsSystemTest, ClearReturnsBlocksAndReusesThem) {
    std::set<uint32_t> ids;
    // 256 decals fill the first block and 44 go to the second. The owners take turns, so each of
    // the three has a record in both.
    for (uint32_t i = 0; i < 300; ++i) ids.insert(IdOf(Store("alpha", 3, i % 3)));
    ids.insert(IdOf(Store("add", 3, 1, nullptr, true)));
    EXPECT_EQ(ids.size(), 3u);
    const uint32_t masks = m_system.MasksHandedOut();
    EXPECT_EQ(masks, 7u); // 3 + 3 in the alpha blocks, 1 in the add block
    m_system.Clear();
    EXPECT_EQ(m_system.GetListCount(), 0u);
    EXPECT_EQ(m_system.GetOwnerCount(), 0u);
    EXPECT_EQ(m_system.CountBlocks(), 16u);
    EXPECT_EQ(m_system.CountDecalLinks(), 0u);
    EXPECT_EQ(m_system.Cells().InUse(), masks); // the spare records keep their cells
    for (const DecalBlock* b = m_system.GetFreeBlocks(); b != nullptr; b = b->m_next) {
        EXPECT_EQ(b->m_instance, nullptr);
        EXPECT_EQ(b->m_firstMaskCell, -1);
    }

    const uint32_t handle = Store("add", 3, 0, nullptr, true);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(ListOf(handle), 0u);
    // The block comes from the three just freed, not from the thirteen unused ones, so this really
    // tests a reused block.
    EXPECT_EQ(ids.count(IdOf(handle)), 1u);
    const DecalBlock& block = *Blocks(0).front();
    EXPECT_EQ(block.m_decalCount, 1u);
    // A permanent decal writes no stamps, so any value here would be left over from the block's
    // earlier use.
    for (float s : block.m_stamps) EXPECT_EQ(s, kDecalNoStamp);
    // The new owner's record is a spare one from the freed blocks, so neither the records nor
    // their cells grow.
    EXPECT_EQ(m_system.MasksHandedOut(), masks);
    EXPECT_EQ(m_system.Cells().InUse(), masks);
    EXPECT_EQ(m_system.CountBlocks(), 16u);
}

TEST_F(DecalsSystemTest, MaskRecordsRunOutWithOneWarningAFrame) {
    // The second round has no fresh records left, so it passes just when Clear has made the whole
    // 1280 usable again.
    for (uint32_t round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "fresh records" : "records back from the freed blocks");
        m_system.Clear();
        // Warnings are limited per frame, so the round needs a new frame to get its own.
        m_system.AdvanceFrame();
        // One owner per decal: every decal needs its own record. 13 vertices
        // a decal: 236 a block, the sixth block holds the last 100.
        for (uint32_t o = 0; o < kDecalMaskRecords; ++o) ASSERT_NE(Store("alpha", 13, o), 0u) << o;
        EXPECT_EQ(m_system.MasksHandedOut(), kDecalMaskRecords);
        EXPECT_EQ(m_system.Cells().InUse(), kDecalCells);
        // 3072 / 13 gives 236 decals a block; five blocks hold 1180 and the sixth the remaining
        // 100.
        EXPECT_EQ(Blocks(0).size(), 6u);
        m_log.Clear();
        EXPECT_EQ(Store("alpha", 13, kDecalMaskRecords), 0u);
        EXPECT_EQ(Store("alpha", 13, 0), 0u); // its record is in the first block
        // Two refusals in one frame, a single warning.
        EXPECT_EQ(
            m_log.Texts(LOG_WARNING),
            std::vector<std::string>{"DecalsSystem: decal not stored, owner mask records in use: 1280"});
        // An owner with a record in the last block still stores.
        EXPECT_NE(Store("alpha", 13, kDecalMaskRecords - 1), 0u);
        m_system.AdvanceFrame();
        EXPECT_EQ(Store("alpha", 13, kDecalMaskRecords), 0u);
        // One from each frame, as the log was not cleared in between.
        EXPECT_EQ(Warnings(), 2u);
        EXPECT_EQ(m_system.CountDecalLinks(), kDecalMaskRecords + 1);
    }
}

TEST_F(DecalsSystemTest, The257thListIsRefused) {
    LeafSurface surface; // no texture: alpha lists told apart by shading alone
    // The list index has eight bits in a handle, hence 256 lists. Each list needs a block of its
    // own, so this also goes well past the sixteen that Init makes.
    for (uint32_t s = 0; s < kDecalMaxLists; ++s) {
        surface.m_shading = uint8_t(s);
        const uint32_t handle = Store("alpha", 3, 0, &surface);
        ASSERT_EQ(ListOf(handle), s);
        ASSERT_NE(handle, 0u);
    }
    m_log.Clear();
    // Permanence makes this a new look although the surface is already known.
    EXPECT_EQ(Store("alpha", 3, 0, &surface, true), 0u);
    EXPECT_EQ(Store("add", 3), 0u);
    // Both refusals fall in the same frame and share one warning.
    EXPECT_EQ(Warnings(), 1u);
    EXPECT_EQ(m_system.GetListCount(), kDecalMaxLists);
    // Existing looks still store.
    surface.m_shading = 7;
    EXPECT_EQ(ListOf(Store("alpha", 3, 0, &surface)), 7u);
}

TEST_F(DecalsSystemTest, ShutdownReleasesBlockGeometries) {
    // Puts one block into a list, so Shutdown has to release used and free blocks alike.
    ASSERT_NE(Store("alpha", 3), 0u);
    const uint32_t before = rend::GeometryCount();
    m_system.Shutdown();
    EXPECT_EQ(rend::GeometryCount(), before - 17); // 16 blocks and the per-frame geometry
    EXPECT_EQ(m_system.CountBlocks(), 0u);
    EXPECT_EQ(m_system.FindDescription("alpha"), nullptr);
    m_system.Init();
    // Block ids start from 1 again after a restart.
    EXPECT_EQ(m_system.GetFreeBlocks()->m_id, 1u);
    EXPECT_EQ(m_system.CountBlocks(), 16u);
}

// The writer's per-element copy over decal vertices: T (slot 8, 8 bytes at
// 24) and Tn (slot 9, 4 bytes at 32).
TEST(GeometryWriterStreamVertex, CopiesOneElementAndCountsVertices) {
    uint8_t vertices[2 * kDecalVertexBytes] = {};
    rend::GeometryWriter writer;
    // The writer works directly in the caller's array, which is why the bytes can be compared
    // below.
    writer.BeginOver(vertices, 2, kDecalVertexFormat);
    const float t0[2] = {1.5f, -2.0f}, t1[2] = {3.0f, 4.0f};
    const int16_t tn[2] = {100, -100};
    EXPECT_TRUE(writer.WriteStreamVertex(0, t0));
    EXPECT_EQ(writer.VerticesWritten(), 1u);
    // Each element keeps its own vertex position, so the first Tn goes to vertex 0 although T has
    // moved on to vertex 1. The written count follows the element that is furthest ahead.
    EXPECT_TRUE(writer.WriteStreamVertex(1, tn)); // vertex 0 again: counted already
    EXPECT_EQ(writer.VerticesWritten(), 1u);
    EXPECT_TRUE(writer.WriteStreamVertex(0, t1));
    EXPECT_EQ(writer.VerticesWritten(), 2u);
    EXPECT_FALSE(writer.WriteStreamVertex(0, t1)); // past the two vertices
    EXPECT_EQ(std::memcmp(vertices + 24, t0, 8), 0);
    EXPECT_EQ(std::memcmp(vertices + 32, tn, 4), 0);
    EXPECT_EQ(std::memcmp(vertices + kDecalVertexBytes + 24, t1, 8), 0);
    // Bytes outside the written elements stay zero: offsets 0 and 20 of vertex 0, and 68, the Tn
    // of vertex 1, which was not written.
    for (uint32_t i : {0u, 20u, 36u + 32u}) EXPECT_EQ(vertices[i], 0) << i;
    // The index counts from slot 8, so 2 means slot 10, which the decal format does not have.
    EXPECT_FALSE(writer.WriteStreamVertex(2, t0)); // no third texture coordinate
    EXPECT_FALSE(writer.WriteStreamVertex(7, t0)); // past the writer's slots
    EXPECT_FALSE(writer.WriteStreamVertex(1, nullptr));
    // Without a BeginOver there is no buffer to write to, and the call answers false.
    rend::GeometryWriter empty;
    EXPECT_FALSE(empty.WriteStreamVertex(0, t0));
}

} // namespace
} // namespace kyv::test
