// The UI object table: handles with generations, reserved slots, deferred
// removal and the factory's class names.
#include <gtest/gtest.h>

#include "ui/UiObjTable.h"

namespace kyv::uiobj_test {

class CountingObj : public UiObj {
public:
    explicit CountingObj(int* destroyed = nullptr) : m_destroyed(destroyed) {}
    ~CountingObj() override {
        if (m_destroyed) ++*m_destroyed;
    }
    void Shutdown() override { ++m_shutdowns; }
    int m_shutdowns = 0;
    int* m_destroyed;
};

TEST(UiObjTableTest, HandlesCountUpAboveTheReservedSlotsAndCarryGenerations) {
    UiObjTable table(2, nullptr);
    const int32_t first = table.CreateObj(kUiNoHandle, "UiObj");
    const int32_t second = table.CreateObj(kUiNoHandle, "UiObj");
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 3);

    // Removal is deferred: the handle resolves, dead, until the purge.
    UiObj* object = table.Resolve(first);
    ASSERT_NE(object, nullptr);
    table.Release(object);
    EXPECT_EQ(table.Resolve(first), object);
    EXPECT_FALSE(object->IsAlive());
    table.Purge();
    EXPECT_EQ(table.Resolve(first), nullptr);

    // The slot comes back with the next generation; the old handle stays dead.
    const int32_t again = table.CreateObj(kUiNoHandle, "UiObj");
    EXPECT_EQ(again, 2 + 1024);
    EXPECT_EQ(table.Resolve(first), nullptr);
    EXPECT_NE(table.Resolve(again), nullptr);
    EXPECT_EQ(table.Resolve(again)->GetHandle(), again);

    // A reset returns every generation to 0: old handles may resolve again.
    table.ReleaseAll();
    EXPECT_EQ(table.GetLiveCount(), 0);
    EXPECT_EQ(table.CreateObj(kUiNoHandle, "UiObj"), 2);
}

TEST(UiObjTableTest, TheFactoryKnowsExactClassNamesOnly) {
    UiObjTable table(2, nullptr);
    for (const char* name : {"wnd", "", "UIOBJ", "NoSuchClass"}) EXPECT_EQ(table.CreateObj(kUiNoHandle, name), -1) << name;
    EXPECT_EQ(table.CreateObj(kUiNoHandle, nullptr), -1);
    EXPECT_EQ(table.GetLiveCount(), 0);
    const int32_t made = table.CreateObj(kUiNoHandle, "UiObj");
    ASSERT_NE(table.Resolve(made), nullptr);
    EXPECT_STREQ(table.Resolve(made)->GetClassInfo()->m_name, "UiObj");
}

TEST(UiObjTableTest, ReservedSlotsTakeObjectsOnlyUnderTheirHandleAndALiveSlotIsRefused) {
    int destroyed = 0;
    UiObjTable table(2, nullptr);
    auto* root = new CountingObj(&destroyed);
    ASSERT_TRUE(table.AllocAt(kUiRootHandle, root));
    EXPECT_EQ(table.Resolve(0), root);

    // A live slot is refused whatever the generation asked for: nothing is lost.
    auto* intruder = new CountingObj(&destroyed);
    EXPECT_FALSE(table.AllocAt(0, intruder));
    EXPECT_FALSE(table.AllocAt(0 + 5 * 1024, intruder));
    EXPECT_EQ(table.Resolve(0), root);
    EXPECT_FALSE(table.AllocAt(-1, intruder));
    delete intruder;
    EXPECT_EQ(table.CreateObj(0, "UiObj"), -1);

    // A reserved slot freed by a purge is not handed out by AllocSlot.
    table.Release(root);
    EXPECT_EQ(root->m_shutdowns, 1);
    table.Purge();
    EXPECT_EQ(destroyed, 2); // the intruder and the root
    const int32_t next = table.CreateObj(kUiNoHandle, "UiObj");
    EXPECT_EQ(next, 2);

    // A handle entered at a free slot takes that slot and generation.
    EXPECT_EQ(table.CreateObj(7 + 3 * 1024, "UiObj"), 7 + 3 * 1024);
    EXPECT_NE(table.Resolve(7 + 3 * 1024), nullptr);
    EXPECT_EQ(table.Resolve(7), nullptr);
}

TEST(UiObjTableTest, ReleaseShutsDownOnceAndAFullTableRefuses) {
    UiObjTable table(2, nullptr);
    auto* object = new CountingObj();
    ASSERT_EQ(table.AllocSlot(object), 2);
    table.Release(object);
    table.Release(object);
    EXPECT_EQ(object->m_shutdowns, 1);
    table.Purge();

    for (int32_t i = 2; i < UiObjTable::kCapacity; ++i) ASSERT_NE(table.CreateObj(kUiNoHandle, "UiObj"), -1) << i;
    EXPECT_EQ(table.CreateObj(kUiNoHandle, "UiObj"), -1);
    EXPECT_EQ(table.GetLiveCount(), UiObjTable::kCapacity - 2);
}

} // namespace kyv::uiobj_test
