// Lens flares without a renderer: the keys of the flare record, the texture
// table, the fade and its ten-frame give-up, the saved record, and the
// Flare entity's definition keys, inputs, properties and saved state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "core/BinaryBuffer.h"
#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "core/Log.h"
#include "core/NamedObjectRegistry.h"
#include "core/Timer.h"
#include "core/Xml.h"
#include "script/ScriptServer.h"
#include "tests/support/LogCapture.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/Flare.h"
#include "world/entity/FlareInstance.h"
#include "world/entity/GameClasses.h"
#include "world/entity/Variant.h"

namespace kyv::ai {
namespace {

// Tests single flare records without an entity. The texture table is static and shared by the
// records, so each test sets it up anew and releases it; slot numbers therefore start over, with
// the default texture in slot 0 and the first new name in slot 1.
class FlareInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both set-up steps are process-wide and SetUp runs once per test, so each is done only if
        // no earlier test did it.
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        if (!GetLogDispatcher()) CreateLogDispatcher();
        m_log = std::make_unique<test::LogCapture>();
        FlareInstance::InitShared();
    }
    void TearDown() override {
        FlareInstance::ReleaseShared();
        // The game timer outlives the test; a delta left by the fade test would otherwise carry
        // over to whatever runs next.
        GetGameTimer().SetDelta(0.0f);
        m_log.reset();
    }
    std::unique_ptr<test::LogCapture> m_log;
};

// Sends each key through ReadParam, checks the field it sets and reads it back with GetParam. The
// angle is stored as its cosine, of the whole angle and not half of it: 60 degrees gives 0.5, 180
// gives -1 and 0 gives 1.
TEST_F(FlareInstanceTest, KeysReadAndReadBack) {
    struct Case {
        const char* key;
        const char* text;
        bool read;
        float stored;     // the field the key sets (NAN: not a float key)
        const char* back; // GetParam's text, or null for a float
        float backValue;
    };
    const float none = std::numeric_limits<float>::quiet_NaN();
    // The result of ReadParam tells whether the key is known, not whether its text was good: "255
    // 0" lacks a channel, yet the call answers true and the colour stays white. In a good colour
    // the channels follow a full alpha, so 255 128 0 becomes FF, FF, 80, 00.
    const Case cases[] = {
        {"vis_angle", "180", true, -1.0f, nullptr, 180.0f}, // the cone is off
        {"vis_angle", "60", true, 0.5f, nullptr, 60.0f},
        {"vis_angle", "0", true, 1.0f, nullptr, 0.0f},
        {"base_size", "2.5", true, 2.5f, nullptr, 2.5f},
        {"size_warp", "0.4", true, 0.4f, nullptr, 0.4f},
        {"occl_size", "3", true, 3.0f, nullptr, 3.0f},
        {"base_color", "255 128 0", true, none, "0xFFFF8000", 0.0f},
        {"base_color", "255 0", true, none, "0xFFFFFFFF", 0.0f}, // the colour stays
        {"unknown", "1", false, none, nullptr, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.text);
        // A new record for each case, so a value left by one key cannot satisfy the check of the
        // next.
        FlareInstance flare;
        EXPECT_EQ(flare.ReadParam(c.text, c.key), c.read);
        // A key that cannot be read must not be answered by GetParam either; there is no field
        // left to compare.
        if (!c.read) {
            Variant out;
            EXPECT_FALSE(flare.GetParam(c.key, out));
            continue;
        }
        // NaN marks the colour rows and is unequal even to itself, so it has to be found with
        // isnan.
        if (!std::isnan(c.stored)) {
            // The last branch takes whatever key is left, which is occl_size here. A new float key
            // in the table needs its own branch, or it is compared with the occlusion size.
            const float field = std::strcmp(c.key, "vis_angle") == 0   ? flare.m_visibilityCos
                                : std::strcmp(c.key, "base_size") == 0 ? flare.m_baseSize
                                : std::strcmp(c.key, "size_warp") == 0 ? flare.m_sizeWarp
                                                                       : flare.m_occlusionSize;
            EXPECT_NEAR(field, c.stored, 1e-5f);
        }
        Variant out;
        ASSERT_TRUE(flare.GetParam(c.key, out));
        if (c.back != nullptr)
            EXPECT_STREQ(out.ToString(), c.back);
        else
            EXPECT_NEAR(out.ToFloat(), c.backValue, 1e-3f);
    }
    FlareInstance flare;
    // A null text is refused even though the key is a known one.
    EXPECT_FALSE(flare.ReadParam(nullptr, "base_size"));
}

// Names are compared after being brought to one form: lower case, backslashes, no extension. Thus
// Glow.dds and glow.tga land in one slot, and star_smooth.dds finds the default in slot 0. Four
// calls leave three entries: the default, flares\glow and flares.v2\glow.
TEST_F(FlareInstanceTest, TextureNamesShareTableEntries) {
    FlareInstance a, b, c, d;
    a.SetTexture("textures/Flares/Glow.dds");
    b.SetTexture("textures\\flares\\glow.tga");
    c.SetTexture("textures/flares.v2/glow"); // a dot before the last separator is no extension
    d.SetTexture("textures/star_smooth.dds");
    EXPECT_EQ(a.m_textureSlot, b.m_textureSlot);
    EXPECT_NE(a.m_textureSlot, 0);
    EXPECT_NE(c.m_textureSlot, a.m_textureSlot);
    EXPECT_EQ(d.m_textureSlot, 0);
    EXPECT_EQ(FlareInstance::GetTextureCount(), 3u);
    EXPECT_STREQ(FlareInstance::GetTextureName(a.m_textureSlot), "textures\\flares\\glow");
    EXPECT_STREQ(FlareInstance::GetTextureName(c.m_textureSlot), "textures\\flares.v2\\glow");
    // With three entries the valid slots are 0 to 2, so slot 3 is the first one past the end and
    // has no name.
    EXPECT_EQ(FlareInstance::GetTextureName(3), nullptr);
    Variant out;
    ASSERT_TRUE(b.GetParam("texture", out));
    EXPECT_STREQ(out.ToString(), "textures\\flares\\glow");

    // A null name changes nothing; the set-up is redone after a change.
    a.m_setupPending = false;
    a.SetTexture(nullptr);
    EXPECT_FALSE(a.m_setupPending);
    // The record already has this texture, yet naming it again still asks for a new set-up; the
    // flag follows the call, not a change of slot.
    a.SetTexture("textures/flares/glow");
    EXPECT_TRUE(a.m_setupPending);
}

TEST_F(FlareInstanceTest, ASixtyFifthTextureTakesTheDefaultWithOneError) {
    FlareInstance flare;
    // Counting starts at 1 because the default already holds slot 0. The 63 names added here fill
    // slots 1 to 63, which makes 64 entries and a full table.
    for (uint32_t i = 1; i < FlareInstance::kMaxTextures; ++i) {
        flare.SetTexture(("textures/flares/t" + std::to_string(i)).c_str());
        ASSERT_EQ(flare.m_textureSlot, i);
    }
    EXPECT_EQ(m_log->Count(LOG_ERROR), 0);
    // The full table turns the name down: the record falls back to slot 0, one error is logged and
    // the count stays at 64.
    flare.SetTexture("textures/flares/one_too_many.dds");
    EXPECT_EQ(flare.m_textureSlot, 0);
    EXPECT_EQ(m_log->Count(LOG_ERROR), 1);
    EXPECT_EQ(FlareInstance::GetTextureCount(), FlareInstance::kMaxTextures);
    // Names already in the table still share their entries.
    flare.SetTexture("textures/flares/t63.tga");
    // The search for an existing name comes before the check for room, so a full table still
    // serves the names it holds.
    EXPECT_EQ(flare.m_textureSlot, 63);

    // Releasing the shared resources empties the table.
    FlareInstance::ReleaseShared();
    EXPECT_EQ(FlareInstance::GetTextureCount(), 0u);
    // Set up again so that the table can be seen to restart with just the default, and so that
    // TearDown has something to release.
    FlareInstance::InitShared();
    EXPECT_EQ(FlareInstance::GetTextureCount(), 1u);
    EXPECT_STREQ(FlareInstance::GetTextureName(0), FlareInstance::kDefaultTexture);
}

// Each update moves the visibility by the share k of what is left to the target. With k = 0.5 and
// a target of 1 it goes 0, 0.5, 0.75, 0.875.
TEST_F(FlareInstanceTest, FadeFollowsTheTargetAndGivesUpAfterTenFrames) {
    FlareInstance flare;
    flare.m_target = 1.0f;
    GetGameTimer().SetDelta(0.05f); // k = 10 x 0.05 = 0.5 a frame
    const float expected[] = {0.5f, 0.75f, 0.875f};
    for (float value : expected) {
        flare.UpdateFade();
        EXPECT_NEAR(flare.m_visibility, value, 1e-6f);
    }
    // Frames 4 to 10 without an answer keep the target; the eleventh update
    // sees ten frames since the query and drops it.
    for (int32_t frame = 4; frame <= 10; ++frame) flare.UpdateFade();
    EXPECT_EQ(flare.m_framesSinceQuery, 10);
    EXPECT_EQ(flare.m_target, 1.0f);
    flare.UpdateFade();
    EXPECT_EQ(flare.m_target, 0.0f);
    EXPECT_EQ(flare.m_query, FlareInstance::kNoQuery);
    // The value is taken after the target fell to 0, so with k still 0.5 the next update must
    // leave exactly half of it, whatever it was.
    const float before = flare.m_visibility;
    flare.UpdateFade();
    EXPECT_NEAR(flare.m_visibility, before * 0.5f, 1e-6f);

    // A long frame moves all the way and never past the target.
    GetGameTimer().SetDelta(5.0f);
    flare.m_target = 0.8f;
    flare.UpdateFade();
    EXPECT_EQ(flare.m_visibility, 0.8f);
}

// Fixes the layout of the saved record: 25 bytes, with the base size at 0, the colour at 12, the
// visibility cosine at 16, the view set at 20 and the enabled flag in the last byte. A change of
// order or size breaks the offsets used below.
TEST_F(FlareInstanceTest, SavedRecordsRoundTripAndRestoreSafely) {
    FlareInstance saved;
    // Each value differs from that of a new record, so a field that was not restored shows up in
    // the comparisons.
    saved.m_baseSize = 4.0f;
    saved.m_sizeWarp = 0.3f;
    saved.m_occlusionSize = 0.5f;
    saved.m_color = 0x80FF2010u;
    saved.m_visibilityCos = 0.5f;
    saved.m_viewSet = 1;
    saved.m_enabled = false;
    BinaryBuffer image;
    ASSERT_TRUE(saved.Save(image));
    ASSERT_EQ(image.GetSize(), 25u);
    // Writing left the buffer's position at the end, so it is rewound before the bytes are copied
    // out. The copy lets each case cut and alter its own record.
    const auto bytes = [&] {
        std::string copy(image.GetSize(), '\0');
        image.Rewind();
        image.Read(copy.data(), image.GetSize());
        return copy;
    }();

    struct Case {
        const char* what;
        size_t cut;          // bytes kept
        uint8_t viewSetByte; // the view set's low byte
        bool whole;
        float baseSize, visibilityCos;
        uint8_t viewSet;
        bool enabled;
    };
    // Restore works field by field and keeps what it read before the data ran out. Cut at 14,
    // inside the colour, the base size is already 4 while the cosine keeps its -1; cut at 24, only
    // the enabled flag keeps its old value. A short record answers false, but a view set of 7 is
    // merely ignored and the answer stays true.
    const Case cases[] = {
        {"whole", 25, 1, true, 4.0f, 0.5f, 1, false},
        {"a foreign view set", 25, 7, true, 4.0f, 0.5f, 0, false}, // the old one stays
        {"view set 0", 25, 0, true, 4.0f, 0.5f, 0, false},
        {"cut in the colour", 14, 1, false, 4.0f, -1.0f, 0, true},
        {"cut before enabled", 24, 1, false, 4.0f, 0.5f, 1, true},
        {"empty", 0, 1, false, 1.0f, -1.0f, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string record = bytes.substr(0, c.cut);
        // Only records that reach byte 20 are altered; writing there in the 14-byte or empty one
        // would go past its end.
        if (record.size() > 20) record[20] = char(c.viewSetByte);
        BinaryBuffer in;
        // The empty case writes nothing and hands Restore a buffer that was never filled.
        if (!record.empty()) {
            ASSERT_TRUE(in.Write(record.data(), uint32_t(record.size())));
        }
        FlareInstance back;
        EXPECT_EQ(back.Restore(in), c.whole);
        EXPECT_EQ(back.m_baseSize, c.baseSize);
        EXPECT_NEAR(back.m_visibilityCos, c.visibilityCos, 1e-6f);
        EXPECT_EQ(back.m_viewSet, c.viewSet);
        EXPECT_EQ(back.m_enabled, c.enabled);
        if (c.whole) {
            EXPECT_EQ(back.m_color, saved.m_color);
            EXPECT_EQ(back.m_sizeWarp, saved.m_sizeWarp);
        }
    }

    // Values that are not numbers keep the old ones.
    std::string broken = bytes;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The offsets are those of the base size and the cosine. The record has its full length, so
    // Restore still answers true and only these two fields keep the values of a new record, 1 and
    // -1.
    std::memcpy(broken.data(), &nan, sizeof nan);
    std::memcpy(broken.data() + 16, &nan, sizeof nan);
    BinaryBuffer in;
    ASSERT_TRUE(in.Write(broken.data(), uint32_t(broken.size())));
    FlareInstance back;
    EXPECT_TRUE(back.Restore(in));
    EXPECT_EQ(back.m_baseSize, 1.0f);
    EXPECT_EQ(back.m_visibilityCos, -1.0f);
}

// A freed record is the next one handed out, at the same address but with its fields set back. The
// second record stays taken meanwhile, so the match comes from the free and not from a pool that
// starts over.
TEST_F(FlareInstanceTest, PoolRecordsComeBackFromTheFreeList) {
    FlareInstance* first = FlareInstance::Alloc();
    FlareInstance* second = FlareInstance::Alloc();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    first->m_baseSize = 9.0f;
    FlareInstance::Free(first);
    FlareInstance* again = FlareInstance::Alloc();
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->m_baseSize, 1.0f); // a new record
    // More records than one block holds.
    for (int32_t i = 0; i < 2000; ++i) ASSERT_NE(FlareInstance::Alloc(), nullptr);
}

// --- The Flare entity ------------------------------------------------------------------

class FlareEntityTest : public ::testing::Test {
protected:
    // The order matters: the classes are registered before the definitions load, because each
    // definition names its class, and the definitions are installed before a test spawns by
    // definition name.
    void SetUp() override {
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        if (!GetLogDispatcher()) CreateLogDispatcher();
        m_log = std::make_unique<test::LogCapture>();
        ClassInfo::ResetRegistry();
        ASSERT_TRUE(ClassInfo::Register(EntityContainer::s_classInfo));
        ASSERT_TRUE(RegisterGameClasses());
        NamedObjectRegistry::Clear();
        ScriptServer& scripts = GetScriptServer();
        if (!scripts.IsStarted()) {
            ASSERT_TRUE(scripts.Init());
        }
        // Three definitions for three situations: Flare sets no flare key and shows the defaults,
        // glow sets all six, and bad_colour has a colour with a channel missing.
        ASSERT_TRUE(
            scripts.ExecuteString("Def = {"
                                  " Flare = { class = 'Flare' },"
                                  " glow = { class = 'Flare', base_size = 3, size_warp = 0.5, occl_size = 2,"
                                  "          vis_angle = 60, texture = 'textures/flares/glow.dds',"
                                  "          base_color = '255 200 100' },"
                                  " bad_colour = { class = 'Flare', base_color = '255 0' },"
                                  "}",
                                  "defs"));
        ASSERT_TRUE(m_defs.Load());
        SetEntityDefs(&m_defs);
        m_container = CreateEntityContainer();
        ASSERT_NE(m_container, nullptr);
    }
    // Takes things down against the order of SetUp: the container first, then the global pointer,
    // and only then the definitions it pointed to. Shutting the script server down gives the next
    // test a new one without the old Def table.
    void TearDown() override {
        DestroyEntityContainer();
        SetEntityDefs(nullptr);
        m_defs.Clear();
        GetScriptServer().Shutdown();
        m_log.reset();
    }
    // Gives each flare a generated name, so a test can spawn several. ASSERT macros work only in
    // functions that return nothing, so this one records the failure and returns null; callers
    // must check the result.
    Flare* Spawn(const char* def) {
        Flare* flare =
            Flare::Cast(m_container->SpawnEntityByDefName(m_container->GenerateUniqueName("f"), def));
        EXPECT_NE(flare, nullptr) << def;
        return flare;
    }

    EntityDefs m_defs;
    EntityContainer* m_container = nullptr;
    std::unique_ptr<test::LogCapture> m_log;
};

// A flare holds two records, one per view set, and the keys of its definition must reach both. In
// glow, 255 200 100 becomes 0xFFFFC864 and 60 degrees a cosine of 0.5.
TEST_F(FlareEntityTest, DefinitionKeysGoToBothRecords) {
    struct Case {
        const char* def;
        float baseSize, sizeWarp, occlusion, cosine;
        uint32_t colour;
        const char* texture;
        int errors;
    };
    const Case cases[] = {
        {"Flare", 1.0f, 0.2f, 1.0f, -1.0f, 0xFFFFFFFFu, "textures\\star_smooth", 0},
        {"glow", 3.0f, 0.5f, 2.0f, 0.5f, 0xFFFFC864u, "textures\\flares\\glow", 0},
        {"bad_colour", 1.0f, 0.2f, 1.0f, -1.0f, 0xFFFFFFFFu, "textures\\star_smooth", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.def);
        // The log is emptied for each case, so the count covers this spawn alone. The bad colour
        // gives one error in all, not one per record.
        m_log->Clear();
        Flare* flare = Spawn(c.def);
        ASSERT_NE(flare, nullptr);
        EXPECT_EQ(m_log->Count(LOG_ERROR), c.errors);
        EXPECT_TRUE(flare->IsUpdating());
        for (int32_t view = 0; view < 2; ++view) {
            const FlareInstance& record = flare->GetInstance(view);
            EXPECT_EQ(record.m_viewSet, view);
            EXPECT_EQ(record.m_baseSize, c.baseSize);
            EXPECT_EQ(record.m_sizeWarp, c.sizeWarp);
            EXPECT_EQ(record.m_occlusionSize, c.occlusion);
            EXPECT_NEAR(record.m_visibilityCos, c.cosine, 1e-6f);
            EXPECT_EQ(record.m_color, c.colour);
            EXPECT_STREQ(FlareInstance::GetTextureName(record.m_textureSlot), c.texture);
        }
        // The bounds follow the occlusion size with a tenth added: glow's size of 2 gives 2.2.
        EXPECT_NEAR(flare->m_localBoundsMax.x, 1.1f * c.occlusion, 1e-6f);
    }
}

TEST_F(FlareEntityTest, InputsPropertiesAndStartDisabled) {
    Flare* flare = Spawn("glow");
    ASSERT_NE(flare, nullptr);
    EXPECT_TRUE(flare->AcceptEvent("Disable", nullptr, nullptr, Variant()));
    EXPECT_FALSE(flare->GetInstance(0).m_enabled);
    EXPECT_FALSE(flare->GetInstance(1).m_enabled);
    EXPECT_TRUE(flare->AcceptEvent("Enable", nullptr, nullptr, Variant()));
    EXPECT_TRUE(flare->GetInstance(0).m_enabled && flare->GetInstance(1).m_enabled);

    // A property set on the entity is written to both records, while GetProperty answers with a
    // single value.
    EXPECT_TRUE(flare->SetProperty("base_size", "7"));
    EXPECT_TRUE(flare->SetProperty("vis_angle", "180"));
    for (int32_t view = 0; view < 2; ++view) {
        EXPECT_EQ(flare->GetInstance(view).m_baseSize, 7.0f);
        EXPECT_EQ(flare->GetInstance(view).m_visibilityCos, -1.0f);
    }
    Variant out;
    ASSERT_TRUE(flare->GetProperty("base_size", out));
    EXPECT_EQ(out.ToFloat(), 7.0f);
    ASSERT_TRUE(flare->GetProperty("texture", out));
    EXPECT_STREQ(out.ToString(), "textures\\flares\\glow");

    // Both records were enabled above, so finding them off afterwards shows that PostLoad applies
    // the flag.
    flare->m_startDisabled = true;
    flare->PostLoad();
    EXPECT_FALSE(flare->GetInstance(0).m_enabled || flare->GetInstance(1).m_enabled);
}

TEST_F(FlareEntityTest, SceneAttributesLoadIntoBothAndSaveWhereTheyDifferFromTheDefinition) {
    struct Case {
        const char* def;
        const char* attributes;
        float baseSize;
        const char* texture;
        // Each flare key's saved text, or null where it is left out.
        const char* saved[6]; // base_size, size_warp, occl_size, vis_angle, texture, base_color
    };
    // Save compares with the keys the definition gives. In the second case size_warp and occl_size
    // still match glow and are left out, while the four changed keys are written, the texture in
    // its table form. The plain Flare definition gives no keys to compare with, so even default
    // values are written, except the default texture.
    const Case cases[] = {
        {"glow",
         R"(Pos="1 2 3")",
         3.0f,
         "textures\\flares\\glow",
         {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},
        {"glow",
         R"(Pos="1 2 3" base_size="5" vis_angle="90" texture="textures/Other.tga" base_color="0xFF102030")",
         5.0f,
         "textures\\other",
         {"5.00000", nullptr, nullptr, "90.00000", "textures\\other", "0xFF102030"}},
        {"Flare",
         R"(Pos="1 2 3")",
         1.0f,
         "textures\\star_smooth",
         {"1.00000", "0.20000", "1.00000", "180.00000", nullptr, "0xFFFFFFFF"}},
    };
    // The order must match the saved array of the cases, since one index runs over both.
    const char* const keys[6] = {"base_size", "size_warp", "occl_size", "vis_angle", "texture", "base_color"};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.def) + ": " + c.attributes);
        const std::string text = std::string("<Entity ") + c.attributes + "/>";
        xml::Document document;
        ASSERT_TRUE(document.LoadFromMemory(text.data(), text.size()));
        // Spawning applies the definition first; Load then lays the scene's attributes over it, so
        // keys that are absent from the XML keep the definition's values.
        Flare* flare = Spawn(c.def);
        ASSERT_NE(flare, nullptr);
        ASSERT_TRUE(flare->Load(xml::Node(document.Root().first_child())));
        for (int32_t view = 0; view < 2; ++view) {
            EXPECT_EQ(flare->GetInstance(view).m_baseSize, c.baseSize);
            EXPECT_STREQ(FlareInstance::GetTextureName(flare->GetInstance(view).m_textureSlot), c.texture);
        }
        xml::Document saved;
        xml::Node node = xml::Node::AppendChild(saved.Root(), "Entity");
        ASSERT_TRUE(flare->Save(node));
        for (int k = 0; k < 6; ++k) {
            SCOPED_TRACE(keys[k]);
            const pugi::xml_attribute attribute = node.attribute(keys[k]);
            // A missing attribute also gives an empty value, so absence is tested on the attribute
            // itself.
            if (c.saved[k] == nullptr)
                EXPECT_FALSE(attribute);
            else
                EXPECT_STREQ(attribute.value(), c.saved[k]);
        }
        flare->Remove();
    }
}

TEST_F(FlareEntityTest, SavedStateRoundTripsBothRecords) {
    Flare* flare = Spawn("glow");
    ASSERT_NE(flare, nullptr);
    // The two records are made different, so restoring one into both, or swapping them, would be
    // noticed.
    flare->GetInstance(1).m_baseSize = 5.0f;
    flare->GetInstance(0).m_enabled = false;
    BinaryBuffer image;
    ASSERT_TRUE(flare->SaveState(image));
    // The target comes from the plain definition, whose values differ from glow's; equal fields
    // must therefore come from the saved state.
    Flare* back = Spawn("Flare");
    ASSERT_NE(back, nullptr);
    image.Rewind();
    ASSERT_TRUE(back->RestoreState(image));
    // Nothing may be left over: the restore has to read exactly as many bytes as the save wrote.
    EXPECT_EQ(image.GetRemaining(), 0u);
    for (int32_t view = 0; view < 2; ++view) {
        SCOPED_TRACE(view);
        const FlareInstance& a = flare->GetInstance(view);
        const FlareInstance& b = back->GetInstance(view);
        EXPECT_EQ(b.m_baseSize, a.m_baseSize);
        EXPECT_EQ(b.m_color, a.m_color);
        EXPECT_EQ(b.m_visibilityCos, a.m_visibilityCos);
        EXPECT_EQ(b.m_viewSet, view);
        EXPECT_EQ(b.m_enabled, a.m_enabled);
    }
}

} // namespace
} // namespace kyv::ai
