// A vehicle's own record in the save image: a vehicle made by a load (not
// spawned) takes back its links to the entities it made for itself and the
// settings of its definition; records of another size or cut short are
// handled without reading out of step.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <limits>
#include <tuple>

#include "core/BinaryBuffer.h"
#include "tests/world/vehicles/DrivingTestSupport.h"
#include "world/entity/EntityDefs.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {
namespace {

class VehicleSaveTest : public drivetest::DrivingTruckFixture {
protected:
    BaseEntity* AddPlainEntity() {
        auto* entity = new BaseEntity();
        if (m_container->AllocateId(entity).IsNone()) {
            delete entity;
            ADD_FAILURE() << "no id";
            return nullptr;
        }
        return entity;
    }

    // The animated entity's state followed by the vehicle's record: the
    // offset where the vehicle's record (its byte count) starts.
    static uint32_t VehicleRecordOffset(Vehicle& vehicle) {
        BinaryBuffer base;
        vehicle.Wheeled::SaveState(base);
        return base.GetSize();
    }
};

TEST_F(VehicleSaveTest, ARestoredVehicleTakesBackItsLinksStateAndDefinitionSettings) {
    Vehicle* saved = MakeTruck();
    ASSERT_NE(saved, nullptr);
    BaseEntity* part = AddPlainEntity();
    BaseEntity* cabin = AddPlainEntity();
    BaseEntity* gone = AddPlainEntity();
    ASSERT_TRUE(part && cabin && gone);
    saved->m_parts[3] = part->m_id;
    saved->m_partDefs[3] = int32_t(saved->m_def->m_index);
    saved->m_cabin = cabin->m_id;
    saved->m_driver = gone->m_id;
    saved->m_wheelBrokenOff[2] = true;
    saved->m_dustFactor = 0.25f;
    saved->m_dustColor = Vec3(0.5f, 0.4f, 0.3f);
    saved->m_boostFuel = 42.0f;
    saved->m_wrecked = true;
    saved->m_glassBreakSpeed = FLT_MAX; // broken before the save
    // The definition's own settings, which a load takes again.
    ScriptDict table = saved->m_def->m_table;
    table.SetFloat("warp_force_factor", 2.5f);
    table.SetVec3("damage_val", Vec3(2.0f, 3.0f, 4.0f));

    BinaryBuffer image;
    ASSERT_TRUE(saved->SaveState(image));
    const EntityId goneId = gone->m_id;
    gone->Remove();
    m_container->FlushDeletions();
    m_container->FlushDeletions();
    ASSERT_FALSE(EntityId::IsValid(goneId));

    Vehicle* loaded = MakeTruck(test::CarStart(4.0f, 0.7f, 0.0f));
    ASSERT_NE(loaded, nullptr);
    loaded->m_warpForceFactor = 1.0f;
    loaded->m_glassBreakSpeed = 5.0f;
    image.Rewind();
    ASSERT_TRUE(loaded->RestoreState(image));
    EXPECT_EQ(image.GetRemaining(), 0u);

    EXPECT_EQ(loaded->m_parts[3], part->m_id);
    EXPECT_EQ(loaded->m_partDefs[3], int32_t(saved->m_def->m_index));
    EXPECT_EQ(loaded->m_cabin, cabin->m_id);
    EXPECT_EQ(loaded->m_driver, kNoEntity) << "a link to an entity gone since resolves to none";
    EXPECT_TRUE(loaded->m_wheelBrokenOff[2]);
    EXPECT_FALSE(loaded->m_wheelBrokenOff[0]);
    EXPECT_FLOAT_EQ(loaded->m_dustFactor, 0.25f);
    EXPECT_FLOAT_EQ(loaded->m_dustColor.y, 0.4f);
    EXPECT_FLOAT_EQ(loaded->m_boostFuel, 42.0f);
    EXPECT_TRUE(loaded->m_wrecked);
    EXPECT_EQ(loaded->m_glassBreakSpeed, FLT_MAX);
    EXPECT_FLOAT_EQ(loaded->m_warpForceFactor, 2.5f);
    EXPECT_FLOAT_EQ(loaded->m_hitDamage.z, 4.0f);
}

TEST_F(VehicleSaveTest, DamagedRecordsAreBoundedAndLeaveTheVehicleSound) {
    Vehicle* saved = MakeTruck();
    ASSERT_NE(saved, nullptr);
    saved->m_boostFuel = 42.0f;
    saved->m_dustFactor = 0.5f;
    BinaryBuffer whole;
    ASSERT_TRUE(saved->SaveState(whole));
    const uint32_t offset = VehicleRecordOffset(*saved);
    ASSERT_LT(offset + 4, whole.GetSize());

    auto restoreFrom = [&](const BinaryBuffer& source, uint32_t size, auto&& edit) {
        BinaryBuffer image;
        image.Write(source.GetData(), size);
        edit(image);
        Vehicle* loaded = MakeTruck(test::CarStart(6.0f, 0.7f, 0.0f));
        loaded->m_boostFuel = 7.0f;
        loaded->m_dustFactor = 1.0f;
        const bool ok = loaded->RestoreState(image);
        return std::make_tuple(ok, loaded, image.GetRemaining());
    };
    auto none = [](BinaryBuffer&) {};

    {   // Cut inside the record: refused, nothing of it taken.
        auto [ok, loaded, left] = restoreFrom(whole, whole.GetSize() - 3, none);
        EXPECT_FALSE(ok);
        EXPECT_FLOAT_EQ(loaded->m_boostFuel, 7.0f);
        (void)left;
    }
    {   // Cut before the byte count.
        auto [ok, loaded, left] = restoreFrom(whole, offset + 2, none);
        EXPECT_FALSE(ok);
        EXPECT_FLOAT_EQ(loaded->m_boostFuel, 7.0f);
        (void)left;
    }
    {   // A record of another size (a smaller count over the same bytes) is
        // skipped whole: the rest of the image stays in step.
        auto [ok, loaded, left] = restoreFrom(whole, whole.GetSize(), [&](BinaryBuffer& image) {
            uint32_t size = 0;
            std::memcpy(&size, image.GetData() + offset, 4);
            size -= 4;
            std::memcpy(image.GetData() + offset, &size, 4);
        });
        EXPECT_TRUE(ok);
        EXPECT_EQ(left, 4u);
        EXPECT_FLOAT_EQ(loaded->m_boostFuel, 7.0f);
    }
    {   // Values that are not numbers keep the vehicle's own.
        auto [ok, loaded, left] = restoreFrom(whole, whole.GetSize(), [&](BinaryBuffer& image) {
            const float nan = std::numeric_limits<float>::quiet_NaN();
            // The record ends with the boost fuel, the wrecked byte and the
            // glass's break speed.
            std::memcpy(image.GetData() + image.GetSize() - 9, &nan, 4);
        });
        EXPECT_TRUE(ok);
        EXPECT_EQ(left, 0u);
        EXPECT_FLOAT_EQ(loaded->m_boostFuel, 7.0f);
        EXPECT_FLOAT_EQ(loaded->m_dustFactor, 0.5f);
    }
}

} // namespace
} // namespace kyv::ai
