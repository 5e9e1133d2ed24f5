// Materials and material instances: the pins word, material blocks, value
// sharing between pattern, material and instance, reference counting, the
// instance record pool, technique selection with its cache, and the
// material key over the recording device.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "RenderTestSupport.h"
#include "core/Lexan.h"
#include "core/Log.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/MaterialPattern.h"
#include "render/RenderTargets.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "support/LogCapture.h"

namespace kyv::rend::test {
namespace {

using kyv::test::LogCapture;

// True needs both steps to succeed: the text loads into the lexer and the pattern parses from it.
// The pattern is named "p", which is the name the error messages checked below quote.
bool ParseText(MaterialPattern& pattern, const std::string& text) {
    Lexan lexan;
    return lexan.LoadMemory(text.data(), text.size(), "p.mmp") && MaterialPattern::Parse("p", &pattern, lexan);
}

// Compares exactly, without a tolerance. That works here because the tests use small whole
// numbers, which a float holds exactly.
bool SameFloat4(const Vector4& a, const Vector4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

// Gives each test a material manager and a log capture. Patterns are locals of the tests, so a
// test must let go of its materials before its pattern leaves scope.
class MaterialTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A manager that already exists is used as it is. The flag records that this fixture made
        // its own, so TearDown destroys that one and leaves a foreign one standing.
        if (!GetMaterialManager()) {
            CreateMaterialManager();
            m_ownManager = true;
        }
    }
    void TearDown() override {
        if (m_ownManager)
            DestroyMaterialManager();
    }

    // As a member it is built before SetUp and destroyed after TearDown, so messages from creating
    // and destroying the manager fall inside the capture too.
    LogCapture m_log{LOG_ALL, LogCapture::Dispatcher::Create};
    bool m_ownManager = false;
};

TEST(PinsTest, SetPinBitsStoresTheValueCutToItsField) {
    struct Case {
        uint32_t pin, value, before, after;
    };
    // A value is cut to the field's width and then shifted to its first bit. For InfluenceBones, 9
    // is binary 1001, its low three bits are 001, and the field starts at bit 1, giving 1 << 1.
    // Textured is one bit wide, so 2 is cut to 0 and clears the bit that was set before.
    const Case cases[] = {
        {PIN_InfluenceBones, 9, 0, 1u << 1}, // 9 cut to 3 bits
        {PIN_Cubepass, 1, 0, 1u << 31},
        {PIN_ProjLights, 3, 0, 3u << 29},
        {PIN_ProjLights, 1, ~0u, ~(2u << 29)}, // the field is replaced, the rest kept
        {PIN_Type, 0xFFFF, 0, 0xFu << 12},
        {PIN_Textured, 2, 1, 0},
        {PIN_None, 7, 0x12345678, 0x12345678}, // no such pin
        {100, 7, 0x12345678, 0x12345678},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "pin " << c.pin << " value " << c.value);
        uint32_t pins = c.before;
        SetPinBits(c.value, c.pin, pins);
        EXPECT_EQ(pins, c.after);
    }
}

TEST(PinsTest, SetPinFieldAlsoMarksTheFieldInTheMask) {
    uint32_t mask = 0, pins = 0;
    // User1 is four bits wide from bit 20, so the mask gains 0xF << 20 while the pins gain 5 <<
    // 20.
    SetPinField(mask, 5, pins, PIN_User1);
    EXPECT_EQ(mask, 0x00F00000u);
    EXPECT_EQ(pins, 5u << 20);
    // Writing 0 leaves the pins as they were but still marks bit 0 in the mask. This is how a
    // condition "must be 0" differs from a pin that was never mentioned.
    SetPinField(mask, 0, pins, PIN_Textured);
    EXPECT_EQ(mask, 0x00F00001u);
    EXPECT_EQ(pins, 5u << 20);
    // An unknown pin must touch neither word, otherwise a misspelt name could change a condition.
    SetPinField(mask, 1, pins, PIN_None);
    EXPECT_EQ(mask, 0x00F00001u);
    EXPECT_EQ(GetPinBits(pins, PIN_User1), 5u);
}

TEST(PinsTest, LookupPinIsExactAndCaseSensitive) {
    struct Case {
        const char* name;
        uint32_t pin;
    };
    const Case cases[] = {
        {"Textured", PIN_Textured}, {"textured", PIN_None},  {"TEXTURED", PIN_None},   {"Texture", PIN_None},
        {"TexturedX", PIN_None},    {"User4", PIN_User4},     {"Cubepass", PIN_Cubepass}, {"", PIN_None},
        {"None", PIN_None},         {"Invisible", PIN_Invisible},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LookupPin(c.name), c.pin);
    }
    EXPECT_EQ(LookupPin(nullptr), uint32_t(PIN_None));
    // With an explicit length only the first 8 characters count, so the name may be a piece of a
    // longer text.
    EXPECT_EQ(LookupPin("Texturedness", 8), uint32_t(PIN_Textured));
    EXPECT_EQ(GetPinInfo(PIN_None).name, nullptr);
}

// Each pin owns its bits: together the 16 fields are the whole word.
TEST(PinsTest, PinFieldsAreDisjointAndCoverTheWord) {
    uint32_t seen = 0;
    for (uint32_t pin = 0; pin < kPinCount; ++pin) {
        SCOPED_TRACE(GetPinInfo(pin).name);
        EXPECT_EQ(LookupPin(GetPinInfo(pin).name), pin);
        uint32_t pins = 0;
        // Writing all ones into an empty word leaves exactly the field's own bits, which makes the
        // result comparable with the field mask.
        SetPinBits(~0u, pin, pins);
        EXPECT_EQ(pins, PinFieldMask(pin));
        // Tested before the field is added to the collected bits, so any overlap with an earlier
        // pin shows up here.
        EXPECT_EQ(seen & pins, 0u);
        EXPECT_EQ(GetPinBits(pins, pin), (1u << GetPinInfo(pin).width) - 1);
        seen |= pins;
    }
    EXPECT_EQ(seen, ~0u);
    EXPECT_EQ(PinFieldMask(PIN_Invisible), kInvisiblePinMask);
}

TEST_F(MaterialTest, MaterialBlocksReadPinsAndValuesAndSkipWhatTheyCannotUse) {
    MaterialPattern p;
    // The three parameters cover the three storage cases: per material, per instance, and neither.
    // SpecPower has no storage word, so a material block cannot set it even though the pattern
    // declares it.
    ASSERT_TRUE(ParseText(p, "params 3\n"
                             "param UserParam0_Float4 { float4 perMaterial }\n"
                             "param UserParam1_Float4 { float4 perInstance }\n"
                             "param SpecPower { float }\n"
                             "technique a { }"))
        << ::testing::PrintToString(m_log.Lines());
    // The expected error count is used twice: for all ERROR lines and for those containing the
    // message. Equal counts prove that no unrelated error slipped in.
    struct Case {
        const char* text;
        bool ok;
        uint32_t pins;
        const char* message; // part of every ERROR line
        int errors;
    };
    const uint32_t morph = 1u << 4;
    // Broken pins syntax and unknown pin names make the read fail, whereas unusable parameters and
    // stray words are logged and skipped, so the Morph pin after them is still read. A failed read
    // does not roll back: the block that ends too early keeps the Morph bit it had already set.
    const Case cases[] = {
        {"{ }", true, 0, nullptr, 0},
        {"{ pins { Light 2 Transparent } }", true, (2u << 9) | (1u << 6), nullptr, 0},
        {"{ pins { Textured 0 InfluenceBones 9 } }", true, 1u << 1, nullptr, 0},
        {"pins { Morph }", false, 0, "Expected '{'", 1},
        {"{ pins Morph }", false, 0, "Expected '{' ", 1},
        {"{ pins { Lite } }", false, 0, "Unknown pin 'Lite'", 1},
        {"{ pins { Morph }", false, morph, "end of file", 1},
        {"{ param SpecPower { default 3 } pins { Morph } }", true, morph,
         "parameter 'SpecPower' missing or not perInstance/perMaterial in 'p'", 1},
        {"{ param Bogus 7 pins { Morph } }", true, morph, "parameter 'Bogus' missing or not perInstance/perMaterial in 'p'",
         1},
        {"{ colour red pins { Morph } }", true, morph, "while material default property parsing from 'm.txt'", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new material per row starts with pins at 0, so nothing carries over from the row
        // before.
        Material* m = MaterialPattern::CreateMaterial(&p);
        // This local capture is separate from the fixture's, so the counts cover a single row.
        LogCapture log;
        Lexan lexan;
        ASSERT_TRUE(lexan.LoadMemory(c.text, std::strlen(c.text), "m.txt"));
        EXPECT_EQ(Material::ReadParams(m, lexan), c.ok);
        EXPECT_EQ(m->pins, c.pins);
        EXPECT_EQ(log.Count(LOG_ERROR), c.errors) << ::testing::PrintToString(log.Lines());
        if (c.message) {
            EXPECT_EQ(log.CountContaining(LOG_ERROR, c.message), c.errors) << ::testing::PrintToString(log.Lines());
        }
        // Destroy takes the material off its pattern's list, which the check after the loop relies
        // on; the memory itself is freed by the separate delete.
        Material::Destroy(m);
        delete m;
    }
    EXPECT_TRUE(p.materials.empty());
}

TEST_F(MaterialTest, MaterialBlocksSetValuesOfMaterialAndInstanceParameters) {
    MaterialPattern p;
    ASSERT_TRUE(ParseText(p, "params 2\n"
                             "param UserParam0_Float4 { float4 perMaterial }\n"
                             "param UserParam1_Float4 { float4 perInstance default (1 1 1 1) }\n"
                             "technique a { }"));
    Material* m = MaterialPattern::CreateMaterial(&p);
    const std::string text = "{ param UserParam0_Float4 { default (1 2 3 4) } "
                             "param UserParam1_Float4 { default (5 6 7 8) } }";
    Lexan lexan;
    ASSERT_TRUE(lexan.LoadMemory(text.data(), text.size(), "m.txt"));
    EXPECT_TRUE(Material::ReadParams(m, lexan)) << ::testing::PrintToString(m_log.Lines());
    EXPECT_TRUE(SameFloat4(Material::FindParam(PARAM_UserParam0_Float4, m)->GetFloat4(), {1, 2, 3, 4}));
    // The ids of the numbered user parameters follow each other, so adding 1 to UserParam0 reaches
    // UserParam1. Its pattern default of 1s has been replaced by the block's value.
    EXPECT_TRUE(SameFloat4(Material::FindParam(PARAM_UserParam0_Float4 + 1, m)->GetFloat4(), {5, 6, 7, 8}));
    // A valid id that the pattern does not declare gives null, and so does the next one, which
    // lies beyond the id range. Callers have to check for null.
    EXPECT_EQ(Material::FindParam(PARAM_SpecPower, m), nullptr);
    EXPECT_EQ(Material::FindParam(kParamIdCount + 5, m), nullptr);
    Material::Destroy(m);
    delete m;
}

TEST_F(MaterialTest, InstancesReadTheirMaterialsValuesUntilTheySetTheirOwn) {
    MaterialPattern p;
    ASSERT_TRUE(ParseText(p, "params 1 param UserParam0_Float4 { float4 perInstance default (1 1 1 1) }\n"
                             "technique a { }"));
    Material* m = MaterialPattern::CreateMaterial(&p);
    MaterialParam* mine = Material::FindParam(PARAM_UserParam0_Float4, m);
    ASSERT_NE(mine, nullptr);
    // An instance takes over whatever value its material is reading at creation. Here that is the
    // pattern's default, so this instance stays at 1 through all later changes to the material.
    MaterialInstance* early = CreateMaterialInstance(m); // made while the material reads the default
    MaterialParam::SetFloat4({2, 2, 2, 2}, mine);
    // Pins are copied when an instance is created. The two instances made next start with bit 6
    // set, while the early one keeps 0.
    m->pins = 1u << 6;
    MaterialInstance* a = CreateMaterialInstance(m);
    MaterialInstance* b = CreateMaterialInstance(m);
    auto value = [](MaterialInstance* i) {
        return MaterialInstance::FindParam(PARAM_UserParam0_Float4, i)->GetFloat4();
    };
    EXPECT_EQ(a->pins, 1u << 6);
    EXPECT_EQ(early->pins, 0u);
    EXPECT_TRUE(SameFloat4(value(a), {2, 2, 2, 2}));
    EXPECT_TRUE(SameFloat4(value(early), {1, 1, 1, 1}));

    // The material already has a value of its own, so this write changes it in place and both
    // instances sharing it read 3 at once.
    MaterialParam::SetFloat4({3, 3, 3, 3}, mine);
    EXPECT_TRUE(SameFloat4(value(a), {3, 3, 3, 3}));
    EXPECT_TRUE(SameFloat4(value(b), {3, 3, 3, 3}));
    EXPECT_TRUE(SameFloat4(value(early), {1, 1, 1, 1}));

    // The first write through an instance gives that instance its own value. Had it written into
    // the shared one, the material and the other instance would read 5 as well.
    MaterialParam::SetFloat4({5, 5, 5, 5}, MaterialInstance::FindParam(PARAM_UserParam0_Float4, a));
    EXPECT_TRUE(SameFloat4(value(a), {5, 5, 5, 5}));
    EXPECT_TRUE(SameFloat4(value(b), {3, 3, 3, 3}));
    EXPECT_TRUE(SameFloat4(mine->GetFloat4(), {3, 3, 3, 3}));
    EXPECT_EQ(MaterialInstance::FindParam(PARAM_UserParam0_Float4 + 1, a), nullptr);

    for (MaterialInstance* i : {early, a, b}) {
        // New instances count 0 holders, so taking and dropping one reference lets each go. The
        // last of the three also destroys the material, which is why the test does not delete it.
        AddRefInstance(i);
        ReleaseInstance(i);
    }
    EXPECT_TRUE(p.materials.empty());
}

TEST_F(MaterialTest, ReleasingTheLastInstanceDestroysItsMaterial) {
    MaterialPattern p;
    ASSERT_TRUE(ParseText(p, "params 1 param UserParam0_Float4 { float4 perInstance } technique a { }"));
    Material* m = MaterialPattern::CreateMaterial(&p);
    // The material counts its instances and each instance counts its holders. Both start at 0, and
    // creating an instance raises the material's count but not the instance's own.
    EXPECT_EQ(m->refs.load(), 0);
    MaterialInstance* a = CreateMaterialInstance(m);
    MaterialInstance* b = CreateMaterialInstance(m);
    EXPECT_EQ(m->refs.load(), 2);
    EXPECT_EQ(a->refs.load(), 0);

    AddRefInstance(a);
    AddRefInstance(a);
    ReleaseInstance(a);
    EXPECT_EQ(a->material, m); // one holder left
    ReleaseInstance(a);
    // The material outlives the first instance because the second still counts on it. After the
    // second release below, the pointer must not be used any more, so only the pattern's list is
    // checked.
    EXPECT_EQ(m->refs.load(), 1);
    ASSERT_EQ(p.materials.size(), 1u);

    // A record never held counts 0: one release lets it go.
    ReleaseInstance(b);
    EXPECT_TRUE(p.materials.empty());

    // Freed records are taken again first, the last freed first.
    MaterialInstance* again = AllocMaterialInstance();
    EXPECT_EQ(again, b);
    // The record was taken straight from the pool and has no material, so it goes back directly
    // instead of through ReleaseInstance.
    FreeMaterialInstanceRecord(again);
}

TEST_F(MaterialTest, InstanceRecordsAreCut499FromABlock) {
    // Block counts are for the whole pool, so the test first brings them to a known 0, whatever
    // earlier tests in the process took.
    FreeMaterialInstancePools();
    EXPECT_EQ(GetMaterialInstanceBlockCount(), 0u);
    InitMaterialInstancePools();
    EXPECT_EQ(GetMaterialInstanceBlockCount(), 1u);
    std::vector<MaterialInstance*> records;
    for (uint32_t i = 0; i < kInstanceRecordsPerBlock; ++i)
        records.push_back(AllocMaterialInstance());
    EXPECT_EQ(GetMaterialInstanceBlockCount(), 1u);
    // The first block is now used up, so one more record has to open a second block.
    records.push_back(AllocMaterialInstance());
    EXPECT_EQ(GetMaterialInstanceBlockCount(), 2u);

    // A set drops duplicates, so equal sizes mean that no record was handed out twice, also across
    // the step from one block to the next.
    std::set<MaterialInstance*> distinct(records.begin(), records.end());
    EXPECT_EQ(distinct.size(), records.size());
    for (MaterialInstance* r : records) {
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(r) % alignof(MaterialInstance), 0u);
        // 255 is the stale mark for the technique cache, so a fresh record selects its techniques
        // at its first refresh.
        EXPECT_EQ(r->generation, 255);
        EXPECT_EQ(r->material, nullptr);
    }
    // A fresh record sits at least a record's size from its neighbour.
    EXPECT_GE(reinterpret_cast<uintptr_t>(records[1]) - reinterpret_cast<uintptr_t>(records[0]),
              sizeof(MaterialInstance));

    // The freed record is taken again at once and no block is added. It is then in use as before,
    // so the loop below still frees each record exactly once.
    FreeMaterialInstanceRecord(records[7]);
    EXPECT_EQ(AllocMaterialInstance(), records[7]);
    EXPECT_EQ(GetMaterialInstanceBlockCount(), 2u);
    for (MaterialInstance* r : records)
        FreeMaterialInstanceRecord(r);
    // Puts the pools back to their freshly set up state for the tests that follow.
    FreeMaterialInstancePools();
    InitMaterialInstancePools();
}

TEST_F(MaterialTest, InstancesSelectByPinsAndAgainWhenTheGenerationMoves) {
    MaterialPattern p;
    ASSERT_TRUE(ParseText(p, "technique a { } technique b { conditions Transparent }"));
    Material* m = MaterialPattern::CreateMaterial(&p);
    MaterialInstance* i = CreateMaterialInstance(m);
    MaterialManager* manager = GetMaterialManager();
    // Creating the instance already selected once. With all pins 0 only the first technique fits,
    // and the cache holds indices into the pattern's techniques, here 0.
    ASSERT_EQ(i->techniqueCount, 1);
    EXPECT_EQ(i->techniques[0], 0);
    EXPECT_EQ(i->generation, manager->Generation());

    // A pin change shows once the cache is marked stale.
    SetPinBits(1, PIN_Transparent, i->pins);
    // The instance's generation still equals the manager's, so the refresh keeps the old answer
    // although the pins have changed.
    MaterialInstance::RefreshTechniques(i);
    EXPECT_EQ(i->techniqueCount, 1);
    i->generation = 255;
    MaterialInstance::RefreshTechniques(i);
    ASSERT_EQ(i->techniqueCount, 2);
    EXPECT_EQ(i->techniques[1], 1);

    // Techniques without an Invisible condition never draw invisible instances.
    SetPinBits(1, PIN_Invisible, i->pins);
    i->generation = 255;
    MaterialInstance::RefreshTechniques(i);
    EXPECT_EQ(i->techniqueCount, 0);

    // An override leaves the cache alone.
    uint16_t out[kMaxSelectedTechniques] = {};
    const uint32_t mask = kInvisiblePinMask, value = 0;
    // The mask covers just the Invisible field and the value there is 0, so the instance is
    // selected as if visible. Transparent still comes from its own pins, hence both techniques.
    // The result goes to the caller's array.
    EXPECT_EQ(MaterialInstance::SelectTechniquesWith(mask, i, out, value), 2u);
    EXPECT_EQ(i->techniqueCount, 0);

    // A reload request moves the generation on: the next refresh selects again.
    SetPinBits(0, PIN_Invisible, i->pins);
    manager->RequestReload(false);
    manager->Update();
    // Clearing the pin did not touch the cached generation; it is the manager that has moved on,
    // so no stale mark has to be written this time.
    EXPECT_NE(i->generation, manager->Generation());
    MaterialInstance::RefreshTechniques(i);
    EXPECT_EQ(i->techniqueCount, 2);
    EXPECT_EQ(i->generation, manager->Generation());

    ReleaseInstance(i);
    EXPECT_TRUE(p.materials.empty());
}

// First use binds the technique and keys every material of the pattern for
// it; a reload keeps the techniques that were in use bound.
TEST_F(MaterialTest, FirstSelectionValidatesAndKeysTheMaterials) {
    MaterialPattern p;
    ASSERT_TRUE(ParseText(p, "technique a { } technique b { conditions Morph }"));
    Material* m = MaterialPattern::CreateMaterial(&p);
    Material* n = MaterialPattern::CreateMaterial(&p);
    // Until a technique is first used, its key in each material holds the reset value.
    ASSERT_EQ(m->keys[0], kResetMaterialKey);
    uint16_t out[kMaxSelectedTechniques] = {};
    // Pins of 0 meet the conditions of the first technique only. The second needs Morph, so it
    // stays unbound and its keys stay reset.
    ASSERT_EQ(MaterialPattern::SelectTechniques(&p, 0, out), 1u);
    EXPECT_TRUE(p.techniques[0]->valid);
    EXPECT_FALSE(p.techniques[1]->valid);
    // The id fills the top 12 bits: a material with id 5 would get 0x00500000FF000000. The second
    // material is keyed as well, though neither was passed to the selection.
    for (Material* x : {m, n}) {
        // No sampler bound: the material id and the untouched top byte.
        EXPECT_EQ(x->keys[0], (uint64_t(x->materialId) << 52) | 0xFF000000u);
        EXPECT_EQ(x->keys[1], kResetMaterialKey);
    }

    Lexan lexan;
    const std::string text = "technique a { pass depth } technique b { conditions Morph }";
    ASSERT_TRUE(lexan.LoadMemory(text.data(), text.size(), "p.mmp"));
    // The new text keeps both technique names and adds a pass to the first. Afterwards the first
    // is bound without a new selection, and the second is still waiting for its first use.
    ASSERT_TRUE(MaterialPattern::Reload(lexan, &p));
    EXPECT_TRUE(p.techniques[0]->valid);
    EXPECT_FALSE(p.techniques[1]->valid);
    EXPECT_EQ(m->keys[0], (uint64_t(m->materialId) << 52) | 0xFF000000u);
    EXPECT_EQ(m->keys[1], kResetMaterialKey);
    // These materials never had an instance whose release would destroy them, so the test does it
    // by hand while the pattern still exists.
    for (Material* x : {m, n}) {
        Material::Destroy(x);
        delete x;
    }
}

TEST_F(MaterialTest, MaterialsTakeConsecutiveIdsAndResetKeys) {
    MaterialPattern p;
    ASSERT_TRUE(ParseText(p, "technique a { } technique b { }"));
    // Sets the shared counter to a known start, since earlier tests have moved it on.
    ResetMaterialIdCounter(40);
    Material* m = MaterialPattern::CreateMaterial(&p);
    Material* n = MaterialPattern::CreateMaterial(&p);
    EXPECT_EQ(m->materialId, 40);
    EXPECT_EQ(n->materialId, 41);
    // Each material holds one key per technique of its pattern, two here.
    EXPECT_EQ(m->keys, std::vector<uint64_t>(2, kResetMaterialKey));
    EXPECT_EQ(p.materials, (std::vector<Material*>{m, n}));
    for (Material* x : {m, n}) {
        Material::Destroy(x);
        delete x;
    }
}

// A full counter has the manager renumber every sort id (none are taken in
// an empty manager), so the newcomer gets the first free id, not one past 4095.
TEST_F(MaterialTest, FullIdCountersRenumberBeforeGivingAnId) {
    // The local pattern is not registered with the manager, so renumbering finds no ids in use and
    // both counters start again from 0. A registered pattern would break the expected values.
    ASSERT_EQ(GetMaterialManager()->PatternCount(), 0u);
    MaterialPattern p;
    ASSERT_TRUE(ParseText(p, "technique a { }"));
    // A material id has to fit the 12 bits above bit 52 of the key, so a counter at this limit has
    // no id left to give.
    ResetMaterialIdCounter(kMaxMaterialIds);
    Material* m = MaterialPattern::CreateMaterial(&p);
    EXPECT_EQ(m->materialId, 0);
    EXPECT_EQ(NextMaterialId(), 1);

    // Technique ids have their own counter, full at 65536, and it recovers in the same way.
    ResetTechniqueIdCounter(65536);
    Technique t;
    Technique::Init(&t);
    EXPECT_EQ(t.techniqueId, 0u);
    EXPECT_EQ(NextTechniqueId(), 1u);
    // Running out of ids is handled as a normal event and must not log an error.
    EXPECT_EQ(m_log.Count(LOG_ERROR | LOG_FATAL), 0) << ::testing::PrintToString(m_log.Lines());
    Material::Destroy(m);
    delete m;
}

TEST_F(MaterialTest, TheLoadingHookIsANoOpUntilSet) {
    CallMaterialLoadingHook(2); // nothing set: nothing happens
    // Static, so that the lambda can reach it without capturing anything. It would survive a
    // repeated run in the same process, hence the clear.
    static std::vector<int32_t> steps;
    steps.clear();
    SetMaterialLoadingHook([](int32_t step) { steps.push_back(step); });
    CallMaterialLoadingHook(2);
    // Takes the hook away again, so it does not stay set for later tests. The call with 3 then
    // leaves no step behind.
    SetMaterialLoadingHook(nullptr);
    CallMaterialLoadingHook(3);
    EXPECT_EQ(steps, (std::vector<int32_t>{2}));
}

// The material key over real texture maps of the recording device.
class MaterialKeyTest : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        ASSERT_TRUE(CreateDevice(128, 128, false));
        ReleaseNamedTargets();
        for (const char* name : {"k0", "k1", "k2", "k3"}) {
            Texture* t = nullptr;
            // The reference taken here is given back by ReleaseTexture in TearDown.
            AssignTexture(t, CreateDynamicTexture(name, 4, 4, DYNTEX_ManagedA8R8G8B8, false));
            ASSERT_NE(t, nullptr);
            ASSERT_NE(t->map, nullptr);
            m_textures.push_back(t);
        }
        m_empty = nullptr;
        AssignTexture(m_empty, CreateEmptyTexture());
        // Five sampler descriptions, each a material slot of its own.
        const uint32_t ids[] = {PARAM_DiffuseSampler, PARAM_Diffuse2Sampler, PARAM_DetailSampler,
                                PARAM_Detail2Sampler, PARAM_NormalSampler};
        for (uint32_t id : ids) {
            auto* d = new MaterialParam;
            d->id = id;
            d->ResetTo(PARAM_Sampler);
            d->storage = STORAGE_PerMaterial;
            m_pattern.descriptions.push_back(d);
        }
        // Runs once all descriptions are in the list and before any material is created. Slots
        // follow the order of the list, so the tests can address values 0 to 4 directly.
        MaterialPattern::BuildSlotMaps(&m_pattern);
        auto* t = new Technique;
        Technique::Init(t);
        t->pattern = &m_pattern;
        // Set by hand, because keys are computed for valid techniques and no selection runs here
        // to bind this one.
        t->valid = true;
        t->bindingCount = 5;
        m_pattern.techniques.push_back(t);
        // Conditions run parallel to the techniques, and the count must match as well. This entry
        // asks for the Invisible field to be 0.
        m_pattern.conditions.push_back({0, kInvisiblePinMask});
        m_pattern.techniqueCount = 1;
    }
    void TearDown() override {
        // Undoes SetUp in reverse: first the pattern with its descriptions and techniques, then
        // the textures, and the device last.
        MaterialPattern::Destroy(&m_pattern);
        for (Texture* t : m_textures)
            ReleaseTexture(t);
        ReleaseTexture(m_empty);
        RenderFixture::TearDown();
    }
    // The key has 10 bits for each texture, so only the low 10 bits of the sort id can be expected
    // in it.
    uint32_t SortId(uint32_t texture) const { return m_textures[texture]->map->sortId & 0x3FFu; }

    MaterialPattern m_pattern;
    std::vector<Texture*> m_textures;
    Texture* m_empty = nullptr;
};

TEST_F(MaterialKeyTest, KeysCarryTheMaterialIdAndTheMapsOfSamplerRegistersZeroToThree) {
    constexpr uint32_t kNone = kNoRegister;
    // Unset leaves the material's slot alone, while empty puts in a texture that has no map.
    // Neither may leave a trace in the key.
    constexpr int kEmpty = -2, kUnset = -1;
    struct Case {
        const char* name;
        uint32_t registers[5]; // pixel register of each description
        int textures[5];       // texture per material slot: index, kEmpty or kUnset
        // Expected: register -> texture index (or -1 for none).
        int onRegister[4];
    };
    // Only pixel registers 0 to 3 have room in the key, so a sampler on register 4 or in the
    // vertex stage leaves no mark. If two samplers share register 0, the later description
    // decides, giving texture 1 instead of 0.
    const Case cases[] = {
        {"registers 0 and 3", {0, 3, kNone, kNone, kNone}, {0, 1, kUnset, kUnset, kUnset}, {0, -1, -1, 1}},
        {"registers 1 and 2", {kNone, 1, 2, kNone, kNone}, {kUnset, 2, 3, kUnset, kUnset}, {-1, 2, 3, -1}},
        {"all four", {3, 2, 1, 0, kNone}, {0, 1, 2, 3, kUnset}, {3, 2, 1, 0}},
        {"register 4 and vertex-only", {4, kNone, kNone, kNone, kNone}, {0, 1, kUnset, kUnset, kUnset}, {-1, -1, -1, -1}},
        {"later sampler wins", {0, 0, kNone, kNone, kNone}, {0, 1, kUnset, kUnset, kUnset}, {1, -1, -1, -1}},
        {"handle without map", {0, 1, kNone, kNone, kNone}, {kEmpty, 2, kUnset, kUnset, kUnset}, {-1, 2, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Technique* t = m_pattern.techniques[0];
        // A description without a pixel register is bound to vertex register 3 instead, so it is
        // still a real binding that the key has to pass over.
        for (uint32_t d = 0; d < 5; ++d)
            t->bindings[d] = c.registers[d] == kNone ? MakeBinding(kNoRegister, 0, 3, 1)
                                                      : MakeBinding(c.registers[d], 1, kNoRegister, 0);
        Material* m = MaterialPattern::CreateMaterial(&m_pattern);
        for (uint32_t s = 0; s < 5; ++s)
            if (c.textures[s] != kUnset)
                MaterialParam::SetTexture(c.textures[s] == kEmpty ? m_empty : m_textures[c.textures[s]], m->values[s]);
        Material::ComputeKey(m, 0);

        // Rebuilds the expected key independently, as two 32-bit halves. With material id 2 and a
        // map of sort id 5 on register 0, the high half is 2 << 20 | 5 << 10 = 0x00201400 and the
        // low half is 0xFF000001.
        uint32_t high = uint32_t(m->materialId) << 20, low = 0xFF000000u;
        const uint32_t shifts[4][2] = {{1, 10}, {1, 0}, {0, 14}, {0, 4}}; // {high word?, first bit}
        for (uint32_t r = 0; r < 4; ++r) {
            if (c.onRegister[r] < 0)
                continue;
            // One bit per register tells a map whose sort id is 0 from a register without a map.
            low |= 1u << r;
            (shifts[r][0] ? high : low) |= SortId(uint32_t(c.onRegister[r])) << shifts[r][1];
        }
        EXPECT_EQ(m->keys[0] >> 32, high);
        EXPECT_EQ(m->keys[0] & 0xFFFFFFFFu, low);
        Material::Destroy(m);
        delete m;
    }
}

TEST_F(MaterialKeyTest, PrepareTexturesKeysValidTechniquesOnly) {
    // Like the fixture's technique but without the valid flag, so the two differ in the one thing
    // under test. Techniques, conditions and count are extended together to stay in step.
    auto* second = new Technique;
    Technique::Init(second);
    second->pattern = &m_pattern;
    second->bindingCount = 5;
    m_pattern.techniques.push_back(second);
    m_pattern.conditions.push_back({0, kInvisiblePinMask});
    m_pattern.techniqueCount = 2;
    m_pattern.techniques[0]->bindings[0] = MakeBinding(0, 1, kNoRegister, 0);

    Material* m = MaterialPattern::CreateMaterial(&m_pattern);
    MaterialParam::SetTexture(m_textures[0], m->values[0]);
    Material::PrepareTextures(m);
    EXPECT_EQ(m->keys[0] & 0xFu, 1u);
    // Register 0 starts at bit 10 of the high half, which is bit 42 of the whole key.
    EXPECT_EQ((m->keys[0] >> 42) & 0x3FFu, SortId(0));
    EXPECT_EQ(m->keys[1], kResetMaterialKey); // not validated yet
    Material::Destroy(m);
    delete m;
}

} // namespace
} // namespace kyv::rend::test
