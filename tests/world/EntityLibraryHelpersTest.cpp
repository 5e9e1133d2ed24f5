// What the entity library takes from the world for its small classes:
// random vectors between two bounds, float attributes of scene XML and the
// tag point's member table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/BinaryBuffer.h"
#include "core/Rand.h"
#include "core/Xml.h"
#include "world/entity/DataDesc.h"
#include "world/entity/RandomVector.h"
#include "world/entity/TagPoint.h"
#include "world/entity/TagPointDataDesc.h"
#include "world/entity/XmlAttributes.h"

namespace kyv::ai {
namespace {

TEST(RandomVectorTest, EachComponentTakesTheNextDrawBetweenTheBounds) {
    struct Case {
        float a, b;
    };
    const Case cases[] = {{1.0f, 1.0f}, {-2.0f, 5.0f}, {5.0f, -2.0f}, {0.0f, 1000.0f}, {-0.001f, 0.001f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b));
        const float low = std::min(c.a, c.b), high = std::max(c.a, c.b);
        for (uint32_t seed = 1; seed <= 200; ++seed) {
            // r = 0 gives b, r = 32767 gives a; x, y and z draw in this order.
            SRand(seed);
            float expected[3];
            for (float& e : expected) e = c.b + float(Rand()) * (c.a - c.b) / float(kRandMax);
            SRand(seed);
            const Vec3 v = RandomVectorInRange(c.a, c.b);
            const float got[3] = {v.x, v.y, v.z};
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(got[i], expected[i], 1e-5f * (high - low) + 1e-7f);
                EXPECT_GE(got[i], low);
                EXPECT_LE(got[i], high);
            }
        }
        if (c.a == c.b) {
            const Vec3 v = RandomVectorInRange(c.a, c.b);
            EXPECT_EQ(v.x, 1.0f);
            EXPECT_EQ(v.y, 1.0f);
            EXPECT_EQ(v.z, 1.0f);
        }
    }
}

TEST(XmlFloatAttributeTest, PresentAttributesReadAsNumbersAndMissingOnesLeaveTheOutput) {
    xml::Document document;
    const char text[] = "<Light radius=\"\" Falloff=\"2.5\" falloff=\"7\" size=\"3x\" twice=\"1\" twice=\"2\""
                        " word=\"wide\" big=\"1e40\"/>";
    ASSERT_TRUE(document.LoadFromMemory(text, std::strlen(text)));
    const xml::Node light = document.Root().first_child();
    struct Case {
        const char* name;
        bool read;
        float value; // the output, which starts at -4
    };
    const Case cases[] = {
        {"radius", true, 0.0f},   // empty text
        {"Falloff", true, 2.5f},  // names compare case-sensitively
        {"falloff", true, 7.0f},
        {"FALLOFF", false, -4.0f},
        {"size", true, 3.0f},     // the number up to the first other character
        {"twice", true, 1.0f},    // the first of the name counts
        {"word", true, 0.0f},
        {"missing", false, -4.0f},
        {nullptr, false, -4.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
        float out = -4.0f;
        EXPECT_EQ(XmlGetFloatAttribute(light, c.name, out), c.read);
        EXPECT_EQ(out, c.value);
    }
    float out = -4.0f;
    EXPECT_TRUE(XmlGetFloatAttribute(light, "big", out));
    EXPECT_TRUE(std::isinf(out)); // past the float range: the caller checks
    out = -4.0f;
    EXPECT_FALSE(XmlGetFloatAttribute(xml::Node(), "radius", out));
    EXPECT_EQ(out, -4.0f);
}

// The tag point's table: its type (keyed) and locker (saved) on top of the
// base entity's members.
TEST(TagPointTableTest, AddsTheTypeAndTheLockerToTheBaseEntitysMembers) {
    const DataDescHeader* desc = GetTagPointDataDesc();
    ASSERT_NE(desc, nullptr);
    EXPECT_STREQ(desc->className, "TagPoint");
    EXPECT_EQ(desc->count, 2);
    EXPECT_EQ(desc->base, &g_baseEntityDataDesc);

    // The base entity's keyed colour is found through it too, and both
    // members come back from the save image.
    TagPoint tag;
    EXPECT_EQ(tag.GetDataDesc(), desc);
    ASSERT_TRUE(tag.SetProperty("color", "0x00FF8800"));
    EXPECT_EQ(tag.m_color, 0x00FF8800u);
    ASSERT_TRUE(tag.SetProperty("type", "3"));
    EXPECT_FALSE(tag.SetProperty("radius", "2"));
    EXPECT_FALSE(tag.SetProperty("m_locker", "5")); // saved, not keyed
    tag.m_locker = EntityId(42);
    BinaryBuffer image;
    ASSERT_TRUE(tag.SavePropertiesState(image));
    TagPoint restored;
    EXPECT_TRUE(restored.RestorePropertiesState(image));
    EXPECT_EQ(restored.m_color, 0x00FF8800u);
    EXPECT_EQ(restored.m_type, 3);
    EXPECT_EQ(restored.m_locker, EntityId(42));
}

} // namespace
} // namespace kyv::ai
