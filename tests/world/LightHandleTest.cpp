// The light handle member: a light of the scene saved with its description
// and added again on restore, and the records that must add none.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/BinaryBuffer.h"
#include "scene/Scene.h"
#include "world/entity/DataDesc.h"
#include "world/entity/LightHandle.h"

namespace kyv::ai {
namespace {

// A projectile-like owner: its light and its impact light, then a plain
// member that shows where the walk goes on after the lights.
class LampEntity : public BaseEntity {
public:
    ~LampEntity() override {
        for (uint8_t handle : {m_lightHandle, m_lightHandleImpact})
            if (handle != kNoLightHandle) GetScene().RemoveLight(handle);
    }
    const DataDescHeader* GetDataDesc() const override;

    uint8_t m_lightHandle = kNoLightHandle;
    uint8_t m_lightHandleImpact = kNoLightHandle;
    int32_t m_tail = 0;
};

using LampDesc = DataDescFor<LampEntity>;
constexpr DataDescEntry kLampEntries[] = {
    LampDesc::Custom<&LampEntity::m_lightHandle>("m_lightHandle", kDescSaved, &g_lightHandleSerializer),
    LampDesc::Custom<&LampEntity::m_lightHandleImpact>("m_lightHandleImpact", kDescSaved,
                                                       &g_lightHandleSerializer),
    LampDesc::Field(&LampEntity::m_tail, "m_tail", kDescSaved),
};
constexpr DataDescHeader kLampDesc = MakeDataDesc(kLampEntries, "LampEntity", &g_baseEntityDataDesc);
const DataDescHeader* LampEntity::GetDataDesc() const { return &kLampDesc; }

DataDescContext<BaseEntity> LampLightContext(LampEntity& lamp) {
    return {&lamp, &lamp.m_lightHandle, &kLampEntries[0]};
}

LightDesc MakeLampLight(float x) {
    LightDesc desc;
    desc.m_position = {x, -2.25f, 7.5f};
    desc.m_falloffStart = 1.5f;
    desc.m_radius = 6.0f;
    desc.m_color = 0xFF102030u;
    desc.m_color2 = 0x80FEDCBAu;
    desc.m_intensity = 0.75f;
    return desc;
}

// A saved light member: the presence byte, then the description's bytes.
std::vector<uint8_t> LampRecord(uint8_t presence, const LightDesc& desc) {
    std::vector<uint8_t> bytes{presence};
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&desc);
    bytes.insert(bytes.end(), raw, raw + sizeof(desc));
    return bytes;
}

int32_t LightsInUse() {
    int32_t count = 0;
    for (uint8_t slot = 0; slot < kSceneMaxLights; ++slot) count += GetScene().GetLight(slot).m_inUse;
    return count;
}

// Lights the test adds besides the lamps' own, removed at its end.
class LightHandleTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (uint8_t slot : m_blockers) GetScene().RemoveLight(slot);
    }
    uint8_t Block(const LightDesc& desc) {
        const uint8_t slot = GetScene().AddLight(desc);
        if (slot != kNoLight) m_blockers.push_back(slot);
        return slot;
    }

    std::vector<uint8_t> m_blockers;
};

TEST_F(LightHandleTest, AHandleWithoutALiveLightSavesOneZeroByteAndLoadsAsNone) {
    const uint8_t freed = GetScene().AddLight(MakeLampLight(1.0f));
    ASSERT_NE(freed, kNoLight);
    GetScene().RemoveLight(freed);
    // None, a slot the scene has freed since, and a slot past the table.
    for (uint8_t handle : {kNoLightHandle, freed, uint8_t(200)}) {
        SCOPED_TRACE(int(handle));
        LampEntity lamp;
        lamp.m_lightHandle = handle;
        BinaryBuffer image;
        ASSERT_TRUE(g_lightHandleSerializer.Save(LampLightContext(lamp), image));
        ASSERT_EQ(image.GetSize(), 1u);
        EXPECT_EQ(image.GetData()[0], 0);
        lamp.m_lightHandle = 5;
        EXPECT_TRUE(g_lightHandleSerializer.Restore(LampLightContext(lamp), image));
        EXPECT_EQ(lamp.m_lightHandle, kNoLightHandle);
        EXPECT_EQ(image.GetReadPos(), 1u);
    }
}

TEST_F(LightHandleTest, ALightComesBackInTheSlotTheSceneGivesIt) {
    const LightDesc desc = MakeLampLight(3.5f);
    BinaryBuffer image;
    uint8_t savedSlot = kNoLight;
    {
        LampEntity lamp;
        lamp.m_lightHandle = GetScene().AddLight(desc);
        ASSERT_NE(lamp.m_lightHandle, kNoLightHandle);
        savedSlot = lamp.m_lightHandle;
        lamp.m_tail = 77;
        ASSERT_TRUE(lamp.SavePropertiesState(image));
    } // the lamp takes its light out of the scene
    // Presence byte, then the fields in order, little-endian: the bytes of the
    // scene's own record, which has no padding.
    ASSERT_GE(image.GetSize(), 1u + LightHandleSerializer::kDescSize + 1u);
    EXPECT_EQ(image.GetData()[0], 1);
    EXPECT_EQ(std::memcmp(image.GetData() + 1, &desc, sizeof(desc)), 0);
    EXPECT_EQ(image.GetData()[1 + LightHandleSerializer::kDescSize], 0); // the impact light: none

    // The freed slot is the next one the scene hands out: taken, the light
    // has to come back elsewhere.
    ASSERT_EQ(Block(MakeLampLight(-9.0f)), savedSlot);
    const int32_t before = LightsInUse();
    LampEntity restored;
    ASSERT_TRUE(restored.RestorePropertiesState(image));
    EXPECT_EQ(image.GetRemaining(), 0u);
    ASSERT_NE(restored.m_lightHandle, kNoLightHandle);
    EXPECT_NE(restored.m_lightHandle, savedSlot);
    EXPECT_EQ(restored.m_lightHandleImpact, kNoLightHandle);
    EXPECT_EQ(restored.m_tail, 77);
    EXPECT_EQ(LightsInUse(), before + 1);
    const SceneLight& light = GetScene().GetLight(restored.m_lightHandle);
    EXPECT_TRUE(light.m_inUse);
    EXPECT_EQ(std::memcmp(&light.m_desc, &desc, sizeof(desc)), 0);

    // With every slot taken the record still reads whole, as no light.
    while (Block(MakeLampLight(0.0f)) != kNoLight) {}
    ASSERT_EQ(LightsInUse(), int32_t(kSceneMaxLights));
    image.Rewind();
    LampEntity crowded;
    EXPECT_TRUE(crowded.RestorePropertiesState(image));
    EXPECT_EQ(crowded.m_lightHandle, kNoLightHandle);
    EXPECT_EQ(crowded.m_tail, 77);
}

TEST_F(LightHandleTest, DamagedRecordsAddNoLight) {
    // What follows the first light in a lamp's image: no impact light, the
    // tail 77 and BaseEntity's members.
    BinaryBuffer rest;
    {
        LampEntity lamp;
        lamp.m_tail = 77;
        ASSERT_TRUE(lamp.SavePropertiesState(rest));
    }
    const std::vector<uint8_t> after(rest.GetData() + 1, rest.GetData() + rest.GetSize());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto with = [&](float LightDesc::*field, float value) {
        LightDesc desc = MakeLampLight(1.0f);
        desc.*field = value;
        return desc;
    };
    auto at = [](float x, float y, float z) {
        LightDesc desc = MakeLampLight(1.0f);
        desc.m_position = {x, y, z};
        return desc;
    };

    struct Case {
        const char* name;
        std::vector<uint8_t> light; // the first member's bytes
        bool followed;              // the rest of the image comes after them
        bool whole;                 // the walk reads to the end
    };
    std::vector<uint8_t> cut = LampRecord(1, MakeLampLight(1.0f));
    cut.resize(1 + 31);
    const Case cases[] = {
        {"empty image", {}, false, false},
        {"presence 0", {0}, true, true},
        {"cut inside the description", cut, false, false},
        {"presence 2", LampRecord(2, MakeLampLight(1.0f)), true, false},
        {"radius not a number", LampRecord(1, with(&LightDesc::m_radius, nan)), true, true},
        {"falloff infinite", LampRecord(1, with(&LightDesc::m_falloffStart, inf)), true, true},
        {"intensity infinite", LampRecord(1, with(&LightDesc::m_intensity, -inf)), true, true},
        {"position x not a number", LampRecord(1, at(nan, -2.25f, 7.5f)), true, true},
        {"position y infinite", LampRecord(1, at(1.0f, -inf, 7.5f)), true, true},
        {"position z infinite", LampRecord(1, at(1.0f, -2.25f, inf)), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BinaryBuffer image;
        if (!c.light.empty()) image.Write(c.light.data(), uint32_t(c.light.size()));
        if (c.followed) image.Write(after.data(), uint32_t(after.size()));
        const int32_t before = LightsInUse();
        LampEntity lamp;
        lamp.m_lightHandle = 0xFE; // no slot: shows the handle is set
        EXPECT_EQ(lamp.RestorePropertiesState(image), c.whole);
        EXPECT_EQ(lamp.m_lightHandle, kNoLightHandle);
        EXPECT_EQ(LightsInUse(), before);
        // A whole record of any values is stepped over, so the members after
        // it read their own bytes; a refused one stops the walk at its start.
        EXPECT_EQ(lamp.m_tail, c.whole ? 77 : 0);
        EXPECT_EQ(image.GetReadPos(), c.whole ? image.GetSize() : 0u);
    }
}

TEST_F(LightHandleTest, RestoreReadsFromWhereTheBufferStandsAndGoesBackThereOnRefusal) {
    // Bytes of the members before this one, already read.
    const uint8_t prefix[] = {0xAA, 0xBB, 0xCC};
    std::vector<uint8_t> cut = LampRecord(1, MakeLampLight(1.0f));
    cut.pop_back();
    struct Case {
        const char* name;
        std::vector<uint8_t> record;
        bool read;
    };
    const Case cases[] = {
        {"presence 2", LampRecord(2, MakeLampLight(1.0f)), false},
        {"one byte short", cut, false},
        {"whole record ending the buffer", LampRecord(1, MakeLampLight(1.0f)), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BinaryBuffer image;
        ASSERT_TRUE(image.Write(prefix, sizeof(prefix)));
        ASSERT_TRUE(image.Write(c.record.data(), uint32_t(c.record.size())));
        uint8_t skipped[sizeof(prefix)];
        ASSERT_TRUE(image.Read(skipped, sizeof(skipped)));
        const int32_t before = LightsInUse();
        LampEntity lamp;
        lamp.m_lightHandle = 0xFE;
        EXPECT_EQ(g_lightHandleSerializer.Restore(LampLightContext(lamp), image), c.read);
        EXPECT_EQ(image.GetReadPos(), c.read ? image.GetSize() : uint32_t(sizeof(prefix)));
        EXPECT_EQ(lamp.m_lightHandle != kNoLightHandle, c.read);
        EXPECT_EQ(LightsInUse(), before + int32_t(c.read));
    }
}

} // namespace
} // namespace kyv::ai
