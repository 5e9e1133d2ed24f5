// Scene items: handles, link pools and relinking into the leaves of the two
// zone level (west x 0..10, east x 10..20, each four leaves split at x 5 or
// 15 and z 5, portal pair at x = 10 over y 2..8, z 2..8).
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "core/Timer.h"
#include "scene/Scene.h"
#include "render/ModelInstance.h"
#include "render/RenderTargets.h"
#include "tests/scene/SceneTestSupport.h"

namespace kyv::test {
namespace {

// Checks which handles scene items get, which leaves they are linked into as their bounds move,
// and what follows from that for light lists, ambient blends and view queries. An item's
// m_firstLink starts a chain of links that name its leaves, and a leaf's m_firstItem starts a
// chain of links that name its items. The two chains live in separate pools and must mirror each
// other, so moves and releases are checked from both ends. Everything runs on the one scene of
// GetScene, so tests put back the cameras, clock and variables they change. CreateItem only gives
// out a handle; the linking happens in SetItemBounds, and only while a level is loaded.
Vec3 Centre(const BoundingBox& box) {
    return (box.min + box.max) * 0.5f;
}

class SceneItemsTest : public SceneMemoryFixture {
protected:
    void SetUp() override {
        SceneMemoryFixture::SetUp();
        Scene& scene = GetScene();
        // Lights survive an unload, so those of an earlier test could still hold slots. The table,
        // the used count and the free count are reset together, because tests here expect the
        // first AddLight to answer slot 0.
        for (SceneLight& light : scene.m_lights) light = SceneLight{};
        scene.m_lightSlotsUsed = 0;
        scene.m_freeLightCount = 0;
    }

    static Scene& S() { return GetScene(); }

    // The leaf of a zone slot whose cell box holds the point.
    static SceneNode* LeafAt(uint32_t slot, float x, float z) {
        for (SceneNode& node : S().m_zones[slot].m_zone->m_nodes) {
            const BoundingBox& c = node.m_cellBox;
            // Strict on every side, so a point on a split such as x = 5 lies in no leaf and the
            // answer is null; callers pass points off the planes, such as 1.5 or 6.5. Inner nodes
            // hold the point too, hence IsLeaf. Y is left out because the leaves differ only in x
            // and z.
            if (node.IsLeaf() && x > c.min.x && x < c.max.x && z > c.min.z && z < c.max.z) return &node;
        }
        return nullptr;
    }

    // The leaves of an item, in chain order.
    static std::vector<SceneNode*> LeavesOf(uint16_t handle) {
        std::vector<SceneNode*> leaves;
        // The item keeps only the index of its first link; each link names one leaf and the index
        // of the next link, and kNoLink ends the chain. An item without leaves starts at kNoLink
        // and gives an empty vector.
        for (uint16_t k = S().m_items[handle].m_firstLink; k != kNoLink; k = S().m_itemLeafLinks[k].m_next)
            leaves.push_back(S().m_itemLeafLinks[k].m_leaf);
        return leaves;
    }

    // The items of a leaf from the newest, checking the back links.
    static std::vector<uint16_t> ItemsOf(const SceneNode* leaf) {
        std::vector<uint16_t> items;
        uint16_t newer = kNoLink;
        // m_firstItem names the newest link and m_prev leads to older ones. With a, b and c placed
        // in that order the walk visits c, b, a, and m_next of each must name the link visited
        // just before it, or kNoLink for c.
        for (uint16_t l = leaf->m_firstItem; l != kNoLink; l = S().m_leafItemLinks[l].m_prev) {
            EXPECT_EQ(S().m_leafItemLinks[l].m_next, newer);
            items.push_back(S().m_leafItemLinks[l].m_item);
            newer = l;
        }
        return items;
    }

    // Answers the zone indices from the level data, not the slots of the zone table, so the result
    // compares with values such as 30 or kTwoZoneWestIndex. Several leaves of one zone fold into
    // one entry.
    static std::set<uint32_t> ZonesOf(uint16_t handle) {
        std::set<uint32_t> zones;
        for (SceneNode* leaf : LeavesOf(handle)) zones.insert(leaf->m_zone->m_index);
        return zones;
    }

    static uint16_t Place(const BoundingBox& box) {
        const uint16_t handle = S().CreateItem(0, 0);
        // The handle has no leaves until this call. Without a loaded level, or with a box outside
        // every zone, the item exists but stays unlinked.
        S().SetItemBounds(box, handle, Centre(box));
        return handle;
    }
};

TEST_F(SceneItemsTest, CreateItemAnswersFixedHandlesAndReusesTheLastReleasedFirst) {
    struct Case {
        uint8_t kind, hidden;
        uint16_t expected;
    };
    // A non-zero hidden flag wins over the kind: kind 2 gives view 1 when shown but ITEM_HIDDEN
    // when hidden. An unknown kind such as 9 also falls back to ITEM_HIDDEN. Only kind 0 that is
    // not hidden, used below, makes a live item.
    const Case cases[] = {{0, 1, ITEM_HIDDEN}, {2, 1, ITEM_HIDDEN},     {1, 0, ITEM_VIEW0},
                          {2, 0, ITEM_VIEW1},  {3, 0, ITEM_BOTH_VIEWS}, {9, 0, ITEM_HIDDEN}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " hidden " << int(c.hidden));
        EXPECT_EQ(S().CreateItem(c.kind, c.hidden), c.expected);
    }
    EXPECT_EQ(S().m_items.size(), kFirstLiveItem); // fixed handles create nothing

    // Handles 0 to 4 are reserved, so the first live item gets 5.
    EXPECT_EQ(S().CreateItem(0, 0), 5);
    EXPECT_EQ(S().CreateItem(0, 0), 6);
    EXPECT_EQ(S().CreateItem(0, 0), 7);
    // Released handles form a stack. After 5 and then 6 go back, 6 is handed out first, then 5;
    // with the stack empty the table grows again and answers 8.
    S().ReleaseItem(5);
    S().ReleaseItem(6);
    EXPECT_EQ(S().CreateItem(0, 0), 6);
    EXPECT_EQ(S().CreateItem(0, 0), 5);
    EXPECT_EQ(S().CreateItem(0, 0), 8);
}

TEST_F(SceneItemsTest, ItemTableStopsBelowTheNoneHandle) {
    while (S().m_items.size() < kNoLink) ASSERT_NE(S().CreateItem(0, 0), ITEM_HIDDEN);
    // The loop filled the table to 65535 entries, handles 0 to 65534. The value 65535 is the none
    // value and must not become a handle.
    EXPECT_EQ(S().m_items.back().m_released, 0);
    // A full table answers the fixed hidden handle, so the caller still holds a valid handle, and
    // logs one problem that names the limit.
    EXPECT_EQ(S().CreateItem(0, 0), ITEM_HIDDEN);
    ASSERT_EQ(Problems().size(), 1u);
    EXPECT_NE(Problems()[0].find("65535"), std::string::npos) << Problems()[0];
    // Reusing a released handle needs no growth, so it works even while the table is at its limit.
    S().ReleaseItem(kNoLink - 1);
    EXPECT_EQ(S().CreateItem(0, 0), kNoLink - 1);
    // Handles past the table are ignored.
    S().SetItemBounds(MakeBox(1, 1, 1, 2, 2, 2), kNoLink, Vec3{1.5f, 1.5f, 1.5f});
    S().ReleaseItem(kNoLink);
    EXPECT_EQ(S().m_items.size(), size_t(kNoLink));
}

TEST_F(SceneItemsTest, ReusedHandleStartsLikeANewItem) {
    const uint16_t handle = Place(MakeBox(1, 1, 1, 2, 2, 2));
    SceneItem& item = S().m_items[handle];
    // These values differ from the defaults on purpose. If release and create did not bring back
    // each of them, the next item on this handle would inherit the visibility, projector exclusion
    // and draw distance of the old one.
    item.m_viewMask = 0x41;
    item.m_excludedProjector = 3;
    item.m_maxViewDistSq = 25.0f;
    // The owners sit in a table beside the items, indexed by the same handle, so resetting the
    // item alone would leave this pointer behind. Here it only has to be something other than
    // null.
    S().m_itemOwners[handle] = &item;
    S().ReleaseItem(handle);
    ASSERT_EQ(S().CreateItem(0, 0), handle);

    const SceneItem& fresh = S().m_items[handle];
    EXPECT_EQ(fresh.m_released, 0);
    EXPECT_EQ(fresh.m_firstLink, kNoLink);
    EXPECT_EQ(fresh.m_home, nullptr);
    EXPECT_EQ(fresh.m_viewMask, 0u);
    EXPECT_EQ(fresh.m_excludedProjector, 0xFFFF);
    // This is the largest finite float, so a fresh item has in effect no draw distance limit.
    EXPECT_EQ(fresh.m_maxViewDistSq, 3.4028235e38f);
    EXPECT_GT(fresh.m_box.min.x, fresh.m_box.max.x); // empty box
    EXPECT_EQ(S().m_itemOwners[handle], nullptr);
}

TEST_F(SceneItemsTest, ReleaseOfAReservedHandleOrASecondReleaseChangesNothing) {
    ASSERT_TRUE(LoadInMemory(MakeTwoZoneLevel()));
    const SceneItem before = S().m_items[ITEM_BOTH_VIEWS];
    // Reserved entries are shared by everyone who holds the fixed handle. Linking one to a leaf,
    // or putting it on the free list for CreateItem to hand out, would affect all of those
    // holders.
    S().ReleaseItem(ITEM_BOTH_VIEWS);
    S().SetItemBounds(MakeBox(1, 1, 1, 2, 2, 2), ITEM_BOTH_VIEWS, Vec3{1.5f, 1.5f, 1.5f});
    EXPECT_EQ(S().m_items[ITEM_BOTH_VIEWS].m_viewMask, before.m_viewMask);
    EXPECT_EQ(S().m_items[ITEM_BOTH_VIEWS].m_firstLink, kNoLink);
    EXPECT_TRUE(S().m_freeHandles.empty());

    const uint16_t handle = Place(MakeBox(1, 1, 1, 2, 2, 2));
    S().ReleaseItem(handle);
    // If the second release put the handle on the free list again, two later CreateItem calls
    // would share one entry. The end of the test checks this: the first create answers the handle,
    // the next one handle + 1.
    S().ReleaseItem(handle);
    EXPECT_EQ(S().m_freeHandles.size(), 1u);
    // A released item is not linked again by a late move.
    S().SetItemBounds(MakeBox(1, 1, 1, 2, 2, 2), handle, Vec3{1.5f, 1.5f, 1.5f});
    EXPECT_EQ(S().m_items[handle].m_linkCount, 0);
    EXPECT_TRUE(ItemsOf(LeafAt(0, 1.5f, 1.5f)).empty());
    EXPECT_EQ(S().CreateItem(0, 0), handle);
    EXPECT_EQ(S().CreateItem(0, 0), handle + 1);
}

TEST_F(SceneItemsTest, ItemInsideOneLeafKeepsItsLinksAndHomeWhileItStaysThere) {
    ASSERT_TRUE(LoadInMemory(MakeTwoZoneLevel()));
    SceneNode* westRoot = S().m_zones[0].m_zone->m_root;
    const uint16_t handle = Place(MakeBox(1, 1, 1, 2, 2, 2));
    // The reference stays valid through the moves below because no item is created after it, so
    // the table does not grow.
    const SceneItem& item = S().m_items[handle];
    ASSERT_EQ(item.m_linkCount, 1);
    // The home is the root of the zone that holds the item, not the leaf it is in. It therefore
    // stays the same when the item moves between leaves of that zone.
    EXPECT_EQ(item.m_home, westRoot);
    const uint16_t link = item.m_firstLink;
    SceneNode* leaf = LeafAt(0, 1.5f, 1.5f);
    EXPECT_EQ(LeavesOf(handle), std::vector<SceneNode*>{leaf});

    // Up to the leaf's cell boundary (included): the same links.
    S().SetItemBounds(MakeBox(3, 2, 3, 5, 4, 5), handle, Vec3{4, 3, 4});
    EXPECT_EQ(item.m_firstLink, link);
    EXPECT_EQ(item.m_home, westRoot);
    EXPECT_EQ(ItemsOf(leaf), std::vector<uint16_t>{handle});

    // Into the neighbouring leaf of the same zone: relinked below the home.
    S().SetItemBounds(MakeBox(6, 1, 1, 7, 2, 2), handle, Vec3{6.5f, 1.5f, 1.5f});
    EXPECT_EQ(LeavesOf(handle), std::vector<SceneNode*>{LeafAt(0, 6.5f, 1.5f)});
    EXPECT_EQ(item.m_home, westRoot);
    // Entering the new leaf is only half of the move; the old leaf's list must lose the item as
    // well.
    EXPECT_TRUE(ItemsOf(leaf).empty());
}

TEST_F(SceneItemsTest, ItemStraddlingAPortalOfItsHomeZoneIsRelinkedIntoBothZonesWithoutHome) {
    ASSERT_TRUE(LoadInMemory(MakeTwoZoneLevel()));
    // West zone only: x 7..8 stops short of the portal at x = 10, so the item has a home before
    // the next move takes that away.
    const uint16_t handle = Place(MakeBox(7, 4, 4, 8, 6, 6));
    EXPECT_EQ(ZonesOf(handle), std::set<uint32_t>{kTwoZoneWestIndex});
    ASSERT_NE(S().m_items[handle].m_home, nullptr);

    // The box now crosses x = 10, and its y 4..6 and z 4..6 lie inside the portal opening of 2..8,
    // so the item reaches the east zone through the portal.
    S().SetItemBounds(MakeBox(9, 4, 4, 11, 6, 6), handle, Vec3{9.5f, 5, 5});
    EXPECT_EQ(ZonesOf(handle), (std::set<uint32_t>{kTwoZoneWestIndex, kTwoZoneEastIndex}));
    EXPECT_EQ(S().m_items[handle].m_linkCount, 4); // both z halves on each side
    // A home stands for one zone that has all of the item's leaves. With leaves in two zones there
    // is no such root, so it must be null.
    EXPECT_EQ(S().m_items[handle].m_home, nullptr);
    for (SceneNode* leaf : LeavesOf(handle)) EXPECT_EQ(ItemsOf(leaf), std::vector<uint16_t>{handle});

    // Back inside the east zone alone: home again, the west leaves let go.
    S().SetItemBounds(MakeBox(12, 4, 1, 13, 6, 2), handle, Vec3{12.5f, 5, 1.5f});
    // The item had no home when this move began, so its zone has to be found without one, and the
    // links on both sides of the portal have to be replaced.
    EXPECT_EQ(ZonesOf(handle), std::set<uint32_t>{kTwoZoneEastIndex});
    EXPECT_EQ(S().m_items[handle].m_home, S().m_zones[1].m_zone->m_root);
    EXPECT_TRUE(ItemsOf(LeafAt(0, 9.5f, 4.5f)).empty());
}

TEST_F(SceneItemsTest, LeafListsStayConsistentWhenItemsLeaveInAnyOrder) {
    ASSERT_TRUE(LoadInMemory(MakeTwoZoneLevel()));
    SceneNode* leaf = LeafAt(0, 1.5f, 1.5f);
    // The three boxes differ only in y, which the leaves do not split, so all of them land in the
    // same leaf.
    const uint16_t a = Place(MakeBox(1, 1, 1, 2, 2, 2));
    const uint16_t b = Place(MakeBox(1, 3, 1, 2, 4, 2));
    const uint16_t c = Place(MakeBox(1, 5, 1, 2, 6, 2));
    EXPECT_EQ(ItemsOf(leaf), (std::vector<uint16_t>{c, b, a}));
    // b is in the middle of the list, so its neighbours c and a have to be joined in both
    // directions; ItemsOf checks the back link as well as the order.
    S().ReleaseItem(b);
    EXPECT_EQ(ItemsOf(leaf), (std::vector<uint16_t>{c, a}));
    // c is the newest, so here the leaf's own m_firstItem has to move on to a.
    S().ReleaseItem(c);
    EXPECT_EQ(ItemsOf(leaf), std::vector<uint16_t>{a});
    const uint16_t d = Place(MakeBox(1, 7, 1, 2, 8, 2));
    EXPECT_EQ(ItemsOf(leaf), (std::vector<uint16_t>{d, a}));
    // a is now the oldest link, which leaves d with nothing behind it. Together with the cases
    // above this covers removal from the middle, the front and the end, and then of the last link
    // left.
    S().ReleaseItem(a);
    S().ReleaseItem(d);
    EXPECT_TRUE(ItemsOf(leaf).empty());
    // Both pools must come back to zero: a link freed on the item side but not on the leaf side,
    // or the other way round, would slowly use up one pool.
    EXPECT_EQ(S().m_itemLeafLinks.Used(), 0u);
    EXPECT_EQ(S().m_leafItemLinks.Used(), 0u);
}

TEST_F(SceneItemsTest, OpenZonesTakeOnlyItemsNoHullZoneHolds) {
    levelgen::LevelDesc level = MakeTwoZoneLevel();
    // The yard's box covers both hull zones as well, so the item at 1..2 lies in the west zone and
    // in the yard at once. Only the hull zone may take it; the yard gets just what no hull zone
    // holds.
    level.zones.push_back(levelgen::MakeBoxZone(30, {-10, 0, -10, 40, 10, 20}, false, 1, "yard"));
    ASSERT_TRUE(LoadInMemory(level));
    struct Case {
        const char* what;
        BoundingBox box;
        std::set<uint32_t> zones;
    };
    const Case cases[] = {
        {"inside a hull zone", MakeBox(1, 1, 1, 2, 2, 2), {kTwoZoneWestIndex}},
        {"in the yard only", MakeBox(25, 1, 1, 26, 2, 2), {30}},
        {"outside everything", MakeBox(100, 1, 1, 101, 2, 2), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint16_t handle = Place(c.box);
        EXPECT_EQ(ZonesOf(handle), c.zones);
        // An item outside every zone must have no chain at all, not a link without a leaf.
        EXPECT_EQ(S().m_items[handle].m_firstLink == kNoLink, c.zones.empty());
        S().ReleaseItem(handle);
    }
}

TEST_F(SceneItemsTest, FullLinkPoolLeavesTheItemInFewerLeaves) {
    ASSERT_TRUE(LoadInMemory(MakeTwoZoneLevel()));
    // All but one item-to-leaf link taken.
    while (S().m_itemLeafLinks.Used() + 1 < kNoLink) ASSERT_NE(S().m_itemLeafLinks.Take(), kNoLink);
    // One link is left but the box crosses the split at x = 5 and wants two. The item must end up
    // in one leaf with a count that matches its chain, rather than in none or with a broken chain.
    const uint16_t handle = Place(MakeBox(4, 1, 1, 6, 2, 2)); // two leaves
    EXPECT_EQ(S().m_items[handle].m_linkCount, 1);
    EXPECT_EQ(LeavesOf(handle).size(), 1u);
    EXPECT_EQ(S().m_itemLeafLinks.Take(), kNoLink);
    S().ReleaseItem(handle);
    // Only the leaf side is checked, because the links this test took itself are still out of the
    // other pool. A leaf link made for the second, refused leaf would show here as one still used.
    EXPECT_EQ(S().m_leafItemLinks.Used(), 0u);
}

template <class T> void CheckPoolChain() {
    LinkPool<T> pool;
    // A new pool hands out 0 to 65534 in order. A failed ASSERT returns from this helper only, not
    // from the test that called it.
    for (uint32_t i = 0; i < kNoLink; ++i) ASSERT_EQ(pool.Take(), i);
    EXPECT_EQ(pool.Take(), kNoLink); // 65535 links at most
    // Freed links are reused last freed first: 100 and then 7 go back, so 7 comes out before 100.
    // In between, 65535 - 2 = 65533 links are in use.
    pool.Free(100);
    pool.Free(7);
    EXPECT_EQ(pool.Used(), kNoLink - 2u);
    EXPECT_EQ(pool.Take(), 7);
    EXPECT_EQ(pool.Take(), 100);
    // Reset has to rebuild the free chain as well as the count. Otherwise the links handed out
    // next would depend on the order of earlier frees.
    pool.Reset();
    EXPECT_EQ(pool.Used(), 0u);
    EXPECT_EQ(pool.Size(), size_t(kNoLink));                    // storage kept
    for (uint16_t i = 0; i < 3; ++i) EXPECT_EQ(pool.Take(), i); // free chain in index order
}

TEST(SceneLinkPoolTest, PoolsStopAt65535LinksAndResetInIndexOrder) {
    {
        SCOPED_TRACE("item-to-leaf links");
        CheckPoolChain<ItemLeafLink>();
    }
    {
        SCOPED_TRACE("leaf-to-item links");
        CheckPoolChain<LeafItemLink>();
    }
    LinkPool<LeafItemLink> pool;
    const uint16_t a = pool.Take();
    pool.Take();
    // While linked, m_next names a newer link or kNoLink, so a link that names itself cannot be
    // mistaken for one in a leaf's list.
    pool.Free(a);
    EXPECT_EQ(pool[a].m_next, a); // a free leaf-to-item link points at itself
}

TEST_F(SceneItemsTest, ViewQueriesReadOnlyTheCurrentVisibilityFrame) {
    const uint16_t handle = S().CreateItem(0, 0);
    SceneItem& item = S().m_items[handle];
    item.m_maxViewDistSq = 400.0f;
    // Indexed by view set, then copy, with four floats each. The cases compare the address of the
    // row that is answered, not its values.
    float(&offsets)[2][6][4] = S().m_viewData.wrapOffsets;
    offsets[1][2][0] = 20.0f;
    struct Case {
        const char* what;
        uint32_t mask;
        bool current;
        uint32_t viewSet;
        const float* offset;
        uint32_t visibility;
    };
    // The mask has one bit per view set and copy, at 6 x set + copy: bits 8 and 10 are copies 2
    // and 4 of set 1, bit 3 is copy 3 of set 0. The lowest copy seen in the asked set wins, so 8
    // and 10 answer copy 2. A set that sees nothing answers its copy 0, and a set past 1 answers
    // the first row of set 0.
    const Case cases[] = {
        {"seen in copy 2 and 4 of view set 1", (1u << 8) | (1u << 10), true, 1, offsets[1][2],
         (1u << 8) | (1u << 10)},
        {"seen in view set 0 only, asked for 1", 1u << 3, true, 1, offsets[1][0], 1u << 3},
        {"seen in view set 0 copy 3", 1u << 3, true, 0, offsets[0][3], 1u << 3},
        {"mask of an older frame", 1u << 8, false, 1, offsets[1][0], 0},
        {"view set past 1", 1u << 8, true, 2, offsets[0][0], 1u << 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        item.m_viewMask = c.mask;
        // A mask counts only if its frame number is the current one. One frame less makes the same
        // bits read as not visible, so masks need no clearing between frames.
        item.m_viewFrame = c.current ? S().GetVisibilityFrame() : S().GetVisibilityFrame() - 1;
        EXPECT_EQ(S().GetItemWrapOffset(c.viewSet, handle), c.offset);
        EXPECT_EQ(S().IsItemVisible(handle, 0xFFFFFFFFu), c.visibility != 0);
        const SceneItemView view = S().GetItemView(handle);
        EXPECT_EQ(view.visibility, c.visibility);
        EXPECT_EQ(view.drawDistanceSq, 400.0f);
    }
    // The table holds only a few entries here, so 60000 is past its end. The queries must answer
    // zeros, null and false instead of reading there.
    const SceneItemView none = S().GetItemView(60000);
    EXPECT_EQ(none.visibility, 0u);
    EXPECT_EQ(none.drawDistanceSq, 0.0f);
    EXPECT_EQ(S().GetItem(60000), nullptr);
    EXPECT_FALSE(S().IsItemVisible(60000, 0xFFFFFFFFu));
}

TEST_F(SceneItemsTest, ViewDistanceIsMeasuredAcrossTheWrapSeams) {
    ASSERT_TRUE(LoadInMemory(MakeTwoZoneLevel())); // world 20 x 10 x 10 from the origin
    Camera second;
    S().m_viewCameras[1] = &second;
    struct Case {
        const char* what;
        Vec3 camera0, camera1, point;
        float distance;
        int split;
        bool expected;
    };
    // Each axis takes the shorter way round. From x 0.5 to 19.5 is 19 directly but 20 - 19 = 1
    // across the seam: below 2.0, but not strictly below 1.0. A camera at 20.5, outside the box,
    // is 19.5 from x = 1, which wraps to 0.5. In the last two cases the first camera is 9 away and
    // the second only 0.5, which counts in split screen alone.
    const Case cases[] = {
        {"across the X seam", {0.5f, 5, 5}, {}, {19.5f, 5, 5}, 2.0f, 0, true},
        {"across the X seam, strictly closer", {0.5f, 5, 5}, {}, {19.5f, 5, 5}, 1.0f, 0, false},
        {"across the Z seam", {5, 5, 0.5f}, {}, {5, 5, 9.5f}, 2.0f, 0, true},
        {"camera outside the box", {20.5f, 5, 5}, {}, {1.0f, 5, 5}, 1.0f, 0, true},
        {"far inside", {0.5f, 5, 5}, {}, {9.0f, 5, 5}, 2.0f, 0, false},
        {"second camera, no split screen", {0.5f, 5, 5}, {9, 5, 5}, {9.5f, 5, 5}, 2.0f, 0, false},
        {"second camera, split screen", {0.5f, 5, 5}, {9, 5, 5}, {9.5f, 5, 5}, 2.0f, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        S().GetFixedCamera().m_position = c.camera0;
        second.m_position = c.camera1;
        rend::g_cvarSplitScreenMode.SetInt(c.split);
        EXPECT_EQ(S().IsWithinViewDistance(c.point, c.distance), c.expected);
    }
    // The second camera is a local, so the scene must not keep its address past this test. The
    // split mode and the fixed camera are shared with other tests and go back too.
    rend::g_cvarSplitScreenMode.SetInt(0);
    S().GetFixedCamera().m_position = Vec3{};
    S().m_viewCameras[1] = &S().GetFixedCamera();
}

TEST_F(SceneItemsTest, MovingALitItemRestartsItsAmbientBlendOnlyInsideAZone) {
    ASSERT_TRUE(LoadInMemory(MakeTwoZoneLevel()));
    const float target[ModelInstance::kIrradianceRegisters * 4] = {1.0f};
    struct Case {
        const char* what;
        BoundingBox box;
        float expected; // first value after a blend 0.05 s later
    };
    // A restarted blend moves 12 x 0.05 = 0.6 of the way; a stale one copies.
    const Case cases[] = {{"inside a zone", MakeBox(1, 1, 1, 2, 2, 2), 0.6f},
                          {"outside every zone", MakeBox(50, 1, 1, 51, 2, 2), 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelInstance instance;
        LightList lights;
        const uint16_t handle = S().CreateItem(0, 0);
        S().m_items[handle].m_litObject = &instance;
        S().m_items[handle].m_lightList = &lights;
        // The clock is set before the move because the move restarts the blend at the current game
        // time; the second setting then makes exactly 0.05 s pass before the blend.
        GetGameTimer().SetGameTime(10.0f);
        S().SetItemBounds(c.box, handle, Centre(c.box));
        GetGameTimer().SetGameTime(10.05f);
        instance.BlendIrradiance(target);
        // The game time near 10 cannot hold 10.05 exactly, hence a small tolerance rather than an
        // equality.
        EXPECT_NEAR(instance.GetIrradiance()[0].x, c.expected, 1e-4f);
        // The instance and the light list end with this loop pass, while the item holds pointers
        // to both, so it is released first.
        S().ReleaseItem(handle);
    }
    GetGameTimer().SetGameTime(0.0f);
}

TEST_F(SceneItemsTest, ItemTouchedByFiveLightsKeepsFourAndTakesTheNextWhenOneGoes) {
    ASSERT_TRUE(LoadInMemory(MakeTwoZoneLevel()));
    LightList lights;
    const uint16_t handle = S().CreateItem(0, 0);
    S().m_items[handle].m_lightList = &lights;
    const BoundingBox box = MakeBox(3, 1, 1, 7, 2, 2); // leaves x 0..5 and 5..10
    S().SetItemBounds(box, handle, Centre(box));
    ASSERT_EQ(S().m_items[handle].m_linkCount, 2);

    // Three lights in the first leaf only, two in the second only.
    const Vec3 positions[] = {
        {3.5f, 1.5f, 1.5f}, {4.0f, 1.5f, 1.5f}, {3.5f, 1.2f, 1.5f}, {6.5f, 1.5f, 1.5f}, {6.0f, 1.5f, 1.5f}};
    // With radius 0.9 the light at x 4.0 reaches 4.9 and the one at 6.0 reaches down to 5.1, so
    // none crosses the split at 5. The item touches all five, yet its list takes only slots 0 to
    // 3.
    for (uint32_t i = 0; i < 5; ++i) {
        LightDesc desc;
        desc.m_position = positions[i];
        desc.m_radius = 0.9f;
        ASSERT_EQ(S().AddLight(desc), i);
    }
    EXPECT_EQ(lights.ToMask(), 0xFu);

    S().SetItemBounds(MakeBox(3, 1, 1, 7, 2.1f, 2), handle, Vec3{5, 1.5f, 1.5f});
    EXPECT_EQ(lights.ToMask(), 0xFu);

    S().RemoveLight(1);
    // 0xD is slots 0, 2 and 3. Removal only takes slot 1 out; the waiting slot 4 is not pulled in
    // until the item's bounds are set again.
    EXPECT_EQ(lights.ToMask(), 0xDu);
    lights.dirty = 0;
    S().SetItemBounds(box, handle, Centre(box));
    EXPECT_EQ(lights.count, 4);
    // The list is built anew from the leaves, in the order 0, 2, 3, 4, so the former fifth light
    // now fills the last place.
    EXPECT_EQ(lights.slots[3], 4);
    EXPECT_EQ(lights.dirty, 1);

    // Away from every light but still in the same two leaves.
    S().SetItemBounds(MakeBox(3, 8, 3, 7, 9, 4), handle, Vec3{5, 8.5f, 3.5f});
    // The item shares leaves with all the lights, but they reach no higher than about y 2.4 and
    // the box starts at 8. Sharing a leaf is not enough; the box itself must be touched.
    EXPECT_EQ(lights.count, 0);
    // The list lives on this test's stack: the item goes before it does.
    S().ReleaseItem(handle);
}

TEST_F(SceneItemsTest, ItemsAndLightsOutliveAnUnloadAndRelinkAfterTheNextLoad) {
    ASSERT_TRUE(LoadInMemory(MakeTwoZoneLevel()));
    LightList lights;
    const BoundingBox box = MakeBox(1, 1, 1, 2, 2, 2);
    const uint16_t handle = S().CreateItem(0, 0);
    S().m_items[handle].m_lightList = &lights;
    S().SetItemBounds(box, handle, Centre(box));
    LightDesc desc;
    desc.m_position = Vec3{1.5f, 1.5f, 1.5f};
    desc.m_radius = 1.0f;
    const uint8_t slot = S().AddLight(desc);
    ASSERT_TRUE(lights.Contains(slot));

    S().Unload();
    const SceneItem& item = S().m_items[handle];
    // The leaves are gone after an unload, so the item's links and the homes of both item and
    // light must be cleared, or they would point at freed nodes. The item and the light themselves
    // stay.
    EXPECT_EQ(item.m_firstLink, kNoLink);
    EXPECT_EQ(item.m_home, nullptr);
    EXPECT_EQ(lights.count, 0); // no leaf, so no light reaches it
    EXPECT_EQ(S().GetLight(slot).m_home, nullptr);
    EXPECT_TRUE(S().GetLight(slot).m_inUse);
    EXPECT_EQ(S().m_itemLeafLinks.Used() + S().m_leafItemLinks.Used(), 0u);
    S().SetItemBounds(box, handle, Centre(box)); // nothing to link into

    ASSERT_TRUE(LoadInMemory(MakeTwoZoneLevel()));
    // The item comes back through SetItemBounds with its old box, and the light through
    // UpdateLight with the position flag, although neither has moved.
    S().SetItemBounds(box, handle, Centre(box));
    SceneNode* leaf = LeafAt(0, 1.5f, 1.5f);
    EXPECT_EQ(ItemsOf(leaf), std::vector<uint16_t>{handle});
    S().UpdateLight(slot, desc, LIGHT_POSITION);
    EXPECT_TRUE(leaf->m_lights.Contains(slot));
    EXPECT_TRUE(lights.Contains(slot));

    S().Unload();
    // The unload has already given the links back, so releasing the item and removing the light
    // must work with no leaf to visit.
    S().ReleaseItem(handle); // after the leaves went
    S().RemoveLight(slot);
    EXPECT_FALSE(S().GetLight(slot).m_inUse);
    EXPECT_EQ(S().m_freeHandles.back(), handle);
}

} // namespace
} // namespace kyv::test
