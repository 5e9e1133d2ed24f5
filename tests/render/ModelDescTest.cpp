// Model descriptions and skins over a data folder: the statements of a
// .model text with their messages, the fixed tables and their limits, skins
// loaded per skin on first use from .mdf files, the model's animation cache,
// the model's developer menu and the saving of edited sequence values.
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "MaterialManagerTestSupport.h"
#include "core/Lexan.h"
#include "core/ReadBuffers.h"
#include "render/Animation.h"
#include "render/DebugMenu.h"
#include "render/Material.h"
#include "render/ModelManager.h"
#include "render/RenderModel.h"
#include "render/Sequence.h"
#include "support/LogCapture.h"
#include "tools/model/ModelGenerators.h"
#include "tools/model/ModelWriter.h"

namespace kyv::rend::test {
namespace {

using kyv::test::LogCapture;
namespace mt = kyv::modeltool;

// Feeds small description, skin and animation files to the model manager and checks the resulting
// model fields and the logged messages. The fixture writes a shader cache, two patterns, a bone
// chain mesh and its skins, then creates the managers over them. Tests write a .model text through
// LoadText, inspect the model, and call Unload before loading the same name again so that the new
// text is read. Later tests cover lazy skin loading, the animation cache, saving edits back to the
// text, and the developer menu driven by a spy.
constexpr const char* kPattern =
    "vertex XT\n"
    "technique main {\n"
    "  vertex_states { shader test }\n"
    "  pixel_states { shader test }\n"
    "}\n";

// The bone chain used as mesh has bones 0 to 5, among them hip 1, knee 2, foot 3, toe 4 and spring
// 5, and three material slots. The numbers expected in the tests come from this.
class ModelDescTest : public MaterialDataFixture {
protected:
    void SetUp() override {
        MaterialDataFixture::SetUp();
        FixtureShader vs;
        vs.stage = gfx::ShaderStage::Vertex;
        // The pattern names the shader test for both stages; the vertex entry is keyed test_v and
        // the pixel entry plain test.
        vs.keys = {"test_v"};
        vs.constants = {Constant("ViewProjMatrix", 0, 4)};
        FixtureShader ps;
        ps.keys = {"test"};
        PutShaderData({vs, ps});
        // Both patterns have the same text; only their names differ, which is enough to tell which
        // one a skin picked.
        Put("materials/simple.mmp", kPattern);
        Put("materials/other.mmp", kPattern);
        // The shaders and patterns must be on disk by now: Init reports the two patterns it found.
        ASSERT_EQ(Manager()->Init(), 2u);
        m_models = ModelManager::Create();
        PutBytes("models/t/car.mdl", mt::WriteModel(mt::MakeBoneChain()));
        // The same mesh under another folder and name, which only a chdir in the text can reach.
        PutBytes("models/u/car2.mdl", mt::WriteModel(mt::MakeBoneChain()));
        PutBytes("models/t/walk.anim", mt::WriteAnimation(mt::MakeBoneChainTrack()));
        // A good skin file: three materials for three slots. The textures block before them has to
        // be skipped with its nested braces, and only the first material sets a pin, so a mixed-up
        // order would show.
        Put("models/t/red.mdf",
            "// three materials, one per slot\n"
            "textures { anything { nested } }\n"
            "materials {\n"
            "  material simple { pins { Morph } }\n"
            "  material other { }\n"
            "  material simple { }\n"
            "}\n");
        // One material for three slots, so loading this skin has to fill the other two.
        Put("models/t/blue.mdf", "materials { material other { } }\n");
    }
    void TearDown() override {
        // The hook goes first: the spy it points to is a local of a test that has already ended,
        // and dropping a model whose menu is open calls the hook.
        debugmenu::SetHook(nullptr);
        if (m_models != nullptr) {
            m_models->Shutdown();
            ModelManager::Destroy();
        }
        MaterialDataFixture::TearDown();
    }

    // Writes models/t/<name>.model and loads it; null when it fails.
    RenderModel* LoadText(const std::string& text, const char* name = "models/t/car") {
        // The name carries its folder but no extension: models/t/car is written to
        // models/t/car.model.
        Put(std::string(name) + ".model", text);
        return m_models->FindOrLoad(name);
    }
    // Drops every model no instance holds.
    void Unload() { m_models->ReleaseUnused(); }

    // Reads in binary mode, so that comparisons are byte for byte. A file that cannot be opened
    // gives an empty string.
    std::string ReadData(const std::string& name) {
        std::ifstream in(DataPath(name), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    ModelManager* m_models = nullptr;
};

// The smallest text that loads: without the mesh or without a skin the model is refused. Cases
// append their statement to it.
constexpr const char* kBase = "mesh car\nskin red red\n";

// Runs each text as a model of its own and checks three things: whether it loads, which error is
// logged, and what the model holds afterwards.
TEST_F(ModelDescTest, StatementsFillTheModelAndBadOnesAreLoggedWithTheirLine) {
    struct Case {
        std::string text;
        bool loads;
        const char* error; // part of an ERROR line, or null for none at all
        // Called only when the model loaded; null where there is nothing to look at.
        std::function<void(const RenderModel&)> check;
    };
    // Many faulty texts end in moverBone knee. A moverBone of 2 then shows that the reader found
    // the end of the bad block and went on, while -1 shows that it stopped there.
    const Case cases[] = {
        {std::string(kBase) + "moverBone\nskin blue blue\n", true, nullptr,
         [](const RenderModel& m) {
             // The bare moverBone must not take the word skin from the next line as its bone; the
             // second skin proves that it did not.
             EXPECT_EQ(m.moverBone, -1);
             EXPECT_EQ(m.skinCount, 2);
         }},
        {std::string(kBase) + "moverBone knee\n", true, nullptr, [](const RenderModel& m) { EXPECT_EQ(m.moverBone, 2); }},
        {std::string(kBase) + "moverBone 4\n", true, nullptr, [](const RenderModel& m) { EXPECT_EQ(m.moverBone, 4); }},
        {std::string(kBase) + "moverBone 6\n", true, "mover bone 6 of model",
         [](const RenderModel& m) { EXPECT_EQ(m.moverBone, -1); }},
        {std::string(kBase) + "moverBone -2147483648\n", true, "mover bone -2147483648 of model",
         [](const RenderModel& m) { EXPECT_EQ(m.moverBone, -1); }},
        {std::string(kBase) + "hitBoxes {\n 1 knee (0 0 0) (1 1 1)\n -2 \"foot\" (1 2 3) (4 5 -6)\n}\n", true, nullptr,
         [](const RenderModel& m) {
             ASSERT_EQ(m.hitBoxCount, 2u);
             // Bone names are resolved to numbers while reading: knee is 2, and the quoted foot
             // below is 3.
             EXPECT_EQ(m.hitBoxes[0].bone, 2);
             EXPECT_EQ(m.hitBoxes[1].type, -2);
             EXPECT_EQ(m.hitBoxes[1].bone, 3);
             EXPECT_FLOAT_EQ(m.hitBoxes[1].origin[2], 3.0f);
             // Extents are kept as written, a negative one included.
             EXPECT_FLOAT_EQ(m.hitBoxes[1].extents[2], -6.0f);
         }},
        {std::string(kBase) + "hitBoxes { 1 knee (0 0 0) (1 1 1) 2 elbow (0 0 0) (1 1 1) }\n", true,
         "bad hit box bone name 'elbow' for model 'models\\t\\car'",
         [](const RenderModel& m) { EXPECT_EQ(m.hitBoxCount, 0u); }},
        {std::string(kBase) + "hitBoxes { x knee (0 0 0) (1 1 1) }\nmoverBone knee\n", true, "hbox type expected",
         [](const RenderModel& m) {
             // One faulty entry drops the whole block. The elbow case above shows it best: its
             // first box is good and the count is still 0.
             EXPECT_EQ(m.hitBoxCount, 0u);
             EXPECT_EQ(m.moverBone, 2);
         }},
        {std::string(kBase) + "hitBoxes { 1 ( }\nmoverBone knee\n", true, "hbox bone name expected",
         [](const RenderModel& m) { EXPECT_EQ(m.moverBone, 2); }},
        {std::string(kBase) + "hitBoxes { 1 " + std::string(36, 'b') + " (0 0 0) (1 1 1) }\nmoverBone knee\n", true,
         "hbox bone name expected", [](const RenderModel& m) { EXPECT_EQ(m.hitBoxCount, 0u); }},
        {std::string(kBase) + "hitBoxes { 1 knee (0 0) (1 1 1) }\nmoverBone knee\n", true, "hbox origin expected",
         [](const RenderModel& m) { EXPECT_EQ(m.moverBone, 2); }},
        // The bad entry holds a nested block: its braces are counted.
        {std::string(kBase) + "hitBoxes { 1 knee (0 0 0) { 1 { } } }\nmoverBone knee\n", true, "hbox extents expected",
         [](const RenderModel& m) { EXPECT_EQ(m.moverBone, 2); }},
        {std::string(kBase) + "hitBoxes 1 knee\nmoverBone knee\n", true, "Expected '{'",
         [](const RenderModel& m) { EXPECT_EQ(m.moverBone, -1); }},
        {std::string(kBase) + "legs {\n (\"hip\" \"knee\" \"foot\" \"toe\")\n}\n", true, nullptr,
         [](const RenderModel& m) {
             ASSERT_EQ(m.legCount, 1u);
             EXPECT_EQ(m.legs[0].hip, 1);
             EXPECT_EQ(m.legs[0].knee, 2);
             EXPECT_EQ(m.legs[0].foot, 3);
             EXPECT_EQ(m.legs[0].toe, 4);
         }},
        {std::string(kBase) + "legs { (\"hip\" \"kneeX\" \"foot\" \"toe\") }\n", false,
         "bad leg knee bone name 'kneeX' for model 'models\\t\\car'", nullptr},
        {std::string(kBase) + "legs { (\"hip\" knee) }\nmoverBone knee\n", true, "leg bone name list expected",
         [](const RenderModel& m) {
             // An incomplete name list costs only the leg, whereas an unknown bone name, as in the
             // case before, makes the whole model fail.
             EXPECT_EQ(m.legCount, 0u);
             EXPECT_EQ(m.moverBone, 2);
         }},
        {std::string(kBase) + "jigglebone spring {\n length 2 stiffness 0.5 damping 0.25\n xlimit_min -90 xlimit_max 90\n}\n",
         true, nullptr,
         [](const RenderModel& m) {
             ASSERT_EQ(m.jiggleBoneCount, 1u);
             const ModelJiggleBone& j = m.jiggleBones[0];
             EXPECT_EQ(j.bone, 5u);
             EXPECT_FLOAT_EQ(j.length, 2.0f);
             EXPECT_FLOAT_EQ(j.stiffness, 0.5f);
             EXPECT_FLOAT_EQ(j.damping, 0.25f);
             // Degrees in the text become radians: 90 * pi / 180 = 1.5707963.
             EXPECT_NEAR(j.xMax, 1.5707963f, 1e-6f);
             EXPECT_NEAR(j.xMin, -1.5707963f, 1e-6f);
             // Axes without a limit in the text are left wide open, with bounds beyond 1e30 either
             // way.
             EXPECT_LT(j.yMin, -1e30f);
             EXPECT_GT(j.zMax, 1e30f);
         }},
        {std::string(kBase) + "jigglebone spring { xlimit_min 10 xlimit_max -10 }\nmoverBone knee\n", true,
         "invalid jingle bone spring limits",
         [](const RenderModel& m) {
             // A minimum of 10 over a maximum of -10 refuses the jiggle bone as a whole instead of
             // swapping the two.
             EXPECT_EQ(m.jiggleBoneCount, 0u);
             EXPECT_EQ(m.moverBone, 2);
         }},
        {std::string(kBase) + "jigglebone elbow { length 1 }\nmoverBone knee\n", true,
         "invalid jiggle bone name 'elbow' while parsing", [](const RenderModel& m) { EXPECT_EQ(m.moverBone, 2); }},
        {"jigglebone spring { length 1 }\nmesh car\nskin red red\n", true, "'mesh' expected before jiggle bone info",
         [](const RenderModel& m) { EXPECT_EQ(m.jiggleBoneCount, 0u); }},
        {std::string(kBase) + "jigglebone spring { length { 1 } }\nmoverBone knee\n", true, "float expected while parsing",
         [](const RenderModel& m) { EXPECT_EQ(m.moverBone, 2); }},
        {std::string(kBase) + "jigglebone spring { size 1 }\nmoverBone knee\n", true, "unexpected token while parsing",
         [](const RenderModel& m) { EXPECT_EQ(m.moverBone, 2); }},
        {std::string(kBase) + "jigglebone spring { length 1 }\njigglebone knee { length 2 }\n", true, nullptr,
         [](const RenderModel& m) {
             // The table is ordered by bone number and not by the text: spring, bone 5, is written
             // first, yet knee, bone 2, comes out in front.
             ASSERT_EQ(m.jiggleBoneCount, 2u);
             EXPECT_EQ(m.jiggleBones[0].bone, 2u);
             EXPECT_EQ(m.jiggleBones[1].bone, 5u);
         }},
        // An unknown keyword ends the reading; what was read before stands.
        {std::string(kBase) + "bogus 1\nmoverBone knee\n", true, "Unknown token 'bogus'",
         [](const RenderModel& m) { EXPECT_EQ(m.moverBone, -1); }},
        {"mesh car\n", false, "Model 'models\\t\\car' contain no one skins", nullptr},
        {"skin red red\n", false, "Model 'models\\t\\car' contain no one material", nullptr},
        {"mesh nothing\nskin red red\n", false, "Can't read mesh file 'models\\t\\nothing.mdl' for model 'models\\t\\car'",
         nullptr},
        {std::string(kBase) + "mesh car\n", false, "Can't read several meshes", nullptr},
        {std::string(kBase) + "physics nothing\n", false,
         "Can't read physics from 'models\\t\\nothing.mdp' for model 'models\\t\\car'", nullptr},
        {std::string(kBase) + "skin abcdefghijklmnopqrstuvw blue\n", true, nullptr,
         [](const RenderModel& m) {
             // The letters a to w make 23 characters, the longest skin name taken. One more, in
             // the next case, drops that skin and keeps the model; file names have the same kind
             // of edge between 59 and 60.
             ASSERT_EQ(m.skinCount, 2);
             EXPECT_STREQ(m.skins[1].name.c_str(), "abcdefghijklmnopqrstuvw");
         }},
        {std::string(kBase) + "skin abcdefghijklmnopqrstuvwx blue\n", true, "longer than 23 characters",
         [](const RenderModel& m) { EXPECT_EQ(m.skinCount, 1); }},
        {std::string(kBase) + "skin long " + std::string(59, 'f') + "\n", true, nullptr,
         [](const RenderModel& m) { EXPECT_EQ(m.skinCount, 2); }},
        {std::string(kBase) + "skin long " + std::string(60, 'f') + "\n", true, "longer than 59 characters",
         [](const RenderModel& m) { EXPECT_EQ(m.skinCount, 1); }},
        // File names: joined from touching tokens, or one path-name token.
        {"mesh car.mdl\nskin red \"red\"\n", true, nullptr, [](const RenderModel& m) { EXPECT_EQ(m.meshCount, 3); }},
        {"chdir models/u\nmesh car2\nskin red sub/red-1\n", true, nullptr,
         [](const RenderModel& m) {
             // The mesh car2 exists only in models/u, so its three meshes show that chdir moved
             // the search.
             EXPECT_EQ(m.meshCount, 3);
             // The skin's file name is merely stored at this point. No such file exists, and that
             // goes unnoticed until the skin is loaded.
             EXPECT_STREQ(m.skins[0].file.c_str(), "sub/red-1");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A capture per case, so that an error from one text cannot satisfy or spoil the next.
        LogCapture log;
        RenderModel* model = LoadText(c.text);
        EXPECT_EQ(model != nullptr, c.loads) << ::testing::PrintToString(log.Lines());
        if (c.error) {
            EXPECT_TRUE(log.Contains(c.error)) << ::testing::PrintToString(log.Lines());
        } else {
            // A null error means that the text has to load without any ERROR or FATAL line.
            EXPECT_EQ(log.Count(LOG_ERROR | LOG_FATAL), 0) << ::testing::PrintToString(log.Lines());
        }
        if (model && c.check) c.check(*model);
        // The next case reuses the same name; a model still loaded would be found in place of the
        // new text.
        Unload();
    }
}

// Fills each table exactly to its limit and then one entry beyond. Legs and jiggle bones repeat
// the same bones throughout, so repeated entries take up places like any others.
TEST_F(ModelDescTest, FixedTablesRefuseEntriesBeyondTheirSize) {
    struct Case {
        const char* what;
        std::string head;
        std::string entry; // one statement or block entry; %d takes its number
        std::string close;
        uint32_t limit;
        std::function<uint32_t(const RenderModel&)> count;
        const char* message;
        // One skin too many makes the load fail; the other tables only refuse the extra entry.
        bool loadsOverLimit;
    };
    const Case cases[] = {
        {"skins", "mesh car\n", "skin s%d red\n", "", kMaxModelSkins,
         [](const RenderModel& m) { return uint32_t(m.skinCount); }, "Out of alowed skins in model 'models\\t\\car'",
         false},
        {"hit boxes", std::string(kBase) + "hitBoxes {\n", "%d knee (0 0 0) (1 1 1)\n", "}\n", kMaxModelHitBoxes,
         [](const RenderModel& m) { return m.hitBoxCount; }, "more than 32 hit boxes", true},
        {"legs", std::string(kBase) + "legs {\n", "(\"hip\" \"knee\" \"foot\" \"toe\")\n", "}\n", kMaxModelLegs,
         [](const RenderModel& m) { return m.legCount; }, "more than 4 legs", true},
        {"jiggle bones", std::string(kBase), "jigglebone spring { length %d }\n", "", kMaxModelJiggleBones,
         [](const RenderModel& m) { return m.jiggleBoneCount; }, "more than 16 jiggle bones", true},
    };
    for (const Case& c : cases) {
        for (uint32_t n : {c.limit, c.limit + 1}) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(n));
            std::string text = c.head;
            for (uint32_t i = 0; i < n; ++i) {
                char line[128];
                // The leg entry has no %d and formats as it stands, since surplus arguments are
                // ignored. The skin entry gives s0, s1 and so on, so names do not clash.
                std::snprintf(line, sizeof line, c.entry.c_str(), int(i));
                text += line;
            }
            text += c.close;
            LogCapture log;
            RenderModel* model = LoadText(text);
            const bool over = n > c.limit;
            // At the limit a model must load; over it, only when the table allows that.
            EXPECT_EQ(model != nullptr, !over || c.loadsOverLimit) << ::testing::PrintToString(log.Lines());
            EXPECT_EQ(log.Contains(c.message), over) << ::testing::PrintToString(log.Lines());
            if (model) {
                // The same count in both rounds: with 33 hit boxes written, the first 32 stay and
                // the last is refused, unlike a faulty entry, which empties the block.
                EXPECT_EQ(c.count(*model), c.limit);
            }
            Unload();
        }
    }
}

// Two skins times three slots give six cells in one table, skin 0 in cells 0 to 2 and skin 1 in 3
// to 5. Loading a skin fills its own row and leaves the other alone.
TEST_F(ModelDescTest, TwoSkinsOverThreeSlotsMakeATableLoadedPerSkinOnFirstUse) {
    LogCapture log;
    RenderModel* model = LoadText("mesh car\nskin red red\nskin blue blue\n");
    ASSERT_NE(model, nullptr) << ::testing::PrintToString(log.Lines());
    ASSERT_EQ(model->skinCount, 2);
    ASSERT_EQ(model->materialSlotCount, 3);
    // The table exists as soon as the model is loaded, but its cells are null until a skin is
    // asked for.
    for (int cell = 0; cell < 6; ++cell) EXPECT_EQ(model->materials[cell], nullptr);
    EXPECT_EQ(model->skins[0].materials, nullptr);
    EXPECT_EQ(model->FindSkin("blue"), 1);
    // The lookup wants the exact name: neither another case nor a prefix will do.
    EXPECT_EQ(model->FindSkin("Blue"), -1);
    EXPECT_EQ(model->FindSkin("blu"), -1);

    // LoadSkin returns the index of the skin it was given, or -1 for an index outside the table.
    EXPECT_EQ(model->LoadSkin(model->FindSkin("red")), 0);
    EXPECT_EQ(log.Count(LOG_ERROR), 0) << ::testing::PrintToString(log.Lines());
    // A skin's materials pointer is null until it is loaded and then points into the model's
    // table, so it owns nothing of its own.
    ASSERT_EQ(model->skins[0].materials, model->materials);
    EXPECT_EQ(model->skins[1].materials, nullptr);
    const char* patterns[] = {"simple", "other", "simple"};
    for (int slot = 0; slot < 3; ++slot) {
        SCOPED_TRACE(slot);
        Material* material = model->materials[slot];
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(material->pattern->name, patterns[slot]);
        // One reference: the table is the only holder.
        EXPECT_EQ(material->refs.load(), 1);
        EXPECT_EQ(model->materials[3 + slot], nullptr);
    }
    EXPECT_EQ(model->materials[0]->pins, 1u << 4); // the block was read: Morph
    EXPECT_EQ(model->materials[2]->pins, 0u);

    // Loaded once: a second call changes nothing.
    Material* first = model->materials[0];
    EXPECT_EQ(model->LoadSkin(0), 0);
    // The same pointer as before, so the file was not read into fresh materials over the old ones.
    EXPECT_EQ(model->materials[0], first);

    // The blue file names one material for three slots.
    EXPECT_EQ(model->LoadSkin(1), 1);
    // A wrong number of materials is logged as an error, yet LoadSkin above still succeeded.
    EXPECT_TRUE(log.Has(LOG_ERROR,
                        "Skin description file 'models\\t\\blue.mdf' contain 1 materials, that differ from model need 3"))
        << ::testing::PrintToString(log.Lines());
    // Row 1 starts at cell 1 * 3 = 3.
    ASSERT_EQ(model->skins[1].materials, model->materials + 3);
    EXPECT_EQ(model->materials[3]->pattern->name, "other");
    for (int slot = 4; slot < 6; ++slot) {
        ASSERT_NE(model->materials[slot], nullptr);
        // Slots the file does not cover get materials of the default pattern, so a loaded skin has
        // no null cells.
        EXPECT_EQ(model->materials[slot]->pattern, Manager()->DefaultPattern());
        EXPECT_EQ(model->materials[slot]->refs.load(), 1);
    }
    // With two skins, 2 is the first index past the end.
    EXPECT_EQ(model->LoadSkin(2), -1);
    EXPECT_EQ(model->LoadSkin(-1), -1);
}

// Whatever is wrong with a skin file, loading it leaves a material in all three slots: those read
// before the fault are kept and the rest come from the default pattern.
TEST_F(ModelDescTest, SkinFilesThatCannotBeUsedLeaveDefaultMaterialsInEverySlot) {
    struct Case {
        const char* file;  // null: no file
        const char* error; // part of an ERROR line
        uint32_t fromFile; // slots that keep a material of the file
    };
    // In the second case simple is read before the stray texture, so one slot is the file's and
    // two are defaults. In the third, the fourth material is left over and three are used. An
    // unknown pin is reported, but its material stays.
    const Case cases[] = {
        {nullptr, "Cant open skin description file 'models\\t\\skin.mdf'", 0},
        {"materials { material simple { } texture x }", "Expected 'material' from (kyv::RenderModel::LoadSkinFile)", 1},
        {"materials { material simple { } material other { } material simple { } material other { } }",
         "contain 4 materials, that differ from model need 3", 3},
        {"materials { material nosuch { } }", "contain 1 materials", 0}, // FindPattern gives the default
        {"materials { material simple { pins { Nope } } }", "Unknown pin", 1},
        {"materials material simple { }", "Expected '{'", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "no file");
        if (c.file) Put("models/t/skin.mdf", c.file);
        else Remove("models/t/skin.mdf");
        RenderModel* model = LoadText("mesh car\nskin s skin\n");
        ASSERT_NE(model, nullptr);
        // Starts after the model has loaded, because the skin file is only opened by LoadAllSkins;
        // errors expected here belong to that step.
        LogCapture log;
        model->LoadAllSkins();
        EXPECT_TRUE(log.Contains(c.error)) << ::testing::PrintToString(log.Lines());
        ASSERT_EQ(model->skins[0].materials, model->materials);
        uint32_t fromFile = 0;
        for (int slot = 0; slot < 3; ++slot) {
            ASSERT_NE(model->materials[slot], nullptr);
            EXPECT_EQ(model->materials[slot]->refs.load(), 1);
            // A slot counts as the file's when its pattern is not the default one, so a material
            // naming an unknown pattern counts as a default.
            if (model->materials[slot]->pattern != Manager()->DefaultPattern()) ++fromFile;
        }
        EXPECT_EQ(fromFile, c.fromFile);
        Unload();
    }
}

// A mesh without a .model text takes its skins from a .skins file of the same name.
TEST_F(ModelDescTest, BareModelsReadTheirSkinsFile) {
    PutBytes("models/t/bare.mdl", mt::WriteModel(mt::MakeBoneChain()));
    Put("models/t/bare.skins", "skin red red\nskin blue blue\n");
    LogCapture log;
    RenderModel* model = m_models->FindOrLoad("models/t/bare");
    ASSERT_NE(model, nullptr) << ::testing::PrintToString(log.Lines());
    ASSERT_EQ(model->skinCount, 2);
    EXPECT_STREQ(model->skins[1].file.c_str(), "blue");
    model->LoadAllSkins();
    EXPECT_NE(model->skins[0].materials, nullptr);
    EXPECT_NE(model->skins[1].materials, nullptr);

    // The .skins file is there but names no skin, which fails the load just as it does for a
    // .model text.
    Put("models/t/bare2.skins", "moverBone knee\n");
    PutBytes("models/t/bare2.mdl", mt::WriteModel(mt::MakeBoneChain()));
    EXPECT_EQ(m_models->FindOrLoad("models/t/bare2"), nullptr);
    EXPECT_TRUE(log.Contains("Model 'models\\t\\bare2' contain no one skins"));
}

// Checks the cache from three sides: repeated requests share one animation, another folder gives
// another one, and a failed load leaves neither a cache entry nor a used record in the pool.
TEST_F(ModelDescTest, AnimationsAreCachedByPathAndAFailedLoadReturnsItsRecord) {
    LogCapture log;
    // The same file name in another folder is another animation.
    mt::AnimationDesc longer = mt::MakeBoneChainTrack();
    // The length of 5 s tells this file apart from the walk.anim in models/t.
    longer.length = 5.0f;
    PutBytes("models/u/walk.anim", mt::WriteAnimation(longer));
    RenderModel* model = LoadText(std::string(kBase) + "anim walk walk IDLE\nanim walk walk RUN\n");
    ASSERT_NE(model, nullptr) << ::testing::PrintToString(log.Lines());
    // The repeated name is reported, but the second sequence is kept all the same, as the count of
    // two shows.
    EXPECT_TRUE(log.Has(LOG_ERROR, "model 'models\\t\\car' has multiple anim with name 'walk'"));
    ASSERT_EQ(model->sequences.size(), 2u);
    EXPECT_EQ(model->sequences[1]->activity, LookupActivity("RUN"));
    ASSERT_EQ(model->animations.size(), 1u);
    // Both sequences name one file, so they share one cached animation and one pool record.
    EXPECT_EQ(model->sequences[0]->animations[0], model->sequences[1]->animations[0]);
    const uint32_t live = m_models->AnimationPool().LiveCount();
    EXPECT_EQ(live, 1u);

    EXPECT_EQ(model->GetAnimation("models\\t\\", "walk"), model->animations[0].data);
    EXPECT_EQ(model->GetAnimation("models\\t\\", "missing"), nullptr);
    EXPECT_EQ(model->GetAnimation("models\\t\\", ""), nullptr);
    // The missing and empty names above must leave no trace: a record taken for a failed load has
    // to go back to the pool, or the live count would grow.
    EXPECT_EQ(model->animations.size(), 1u);
    EXPECT_EQ(m_models->AnimationPool().LiveCount(), live);
    // With its extension, or the folder spelt otherwise, it is the same file.
    EXPECT_EQ(model->GetAnimation("Models/T/", "walk.anim"), model->animations[0].data);
    EXPECT_EQ(model->animations.size(), 1u);
    AnimationData* elsewhere = model->GetAnimation("models/u/", "walk");
    ASSERT_NE(elsewhere, nullptr);
    EXPECT_NE(elsewhere, model->animations[0].data);
    EXPECT_FLOAT_EQ(elsewhere->length, 5.0f);
    EXPECT_EQ(model->animations.size(), 2u);

    // A statement whose animation is missing is dropped; the model loads.
    Unload();
    RenderModel* other = LoadText(std::string(kBase) + "anim run missing RUN\nmoverBone knee\n");
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(other->sequences.empty());
    EXPECT_EQ(other->moverBone, 2);
    // Nothing is live: Unload gave back the first model's animations, and the missing one left no
    // record behind.
    EXPECT_EQ(m_models->AnimationPool().LiveCount(), 0u);
}

// Only the edited value may change in the file; the comments and statements around the sequence
// must come through byte for byte.
TEST_F(ModelDescTest, SavingRewritesEditedSequenceValuesAndKeepsTheRestOfTheText) {
    const std::string head = "// the car\nmesh car\nskin red red\n";
    const std::string tail = "\n// after the sequence\nmoverBone knee\n";
    const std::string text = head + "anim walk\n{\n\tfile walk\n\tactivity IDLE\n\tspeed 1.0\n}" + tail;
    RenderModel* model = LoadText(text);
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->FindSequence("walk"), nullptr);
    // Changed in memory only; the file still says 1.0 until SaveDesc runs.
    model->FindSequence("walk")->speed = 1.5f;

    LogCapture log;
    ASSERT_TRUE(model->SaveDesc()) << ::testing::PrintToString(log.Lines());
    const std::string saved = ReadData("models/t/car.model");
    EXPECT_EQ(saved.substr(0, head.size()), head);
    // Guards the subtraction below, which would wrap around for a text shorter than the tail.
    ASSERT_GE(saved.size(), tail.size());
    EXPECT_EQ(saved.substr(saved.size() - tail.size()), tail);
    // The new speed is written with three decimals.
    EXPECT_NE(saved.find("1.500"), std::string::npos) << saved;
    EXPECT_NE(saved.find("activity IDLE"), std::string::npos) << saved;

    Unload();
    // The file on disk has changed since the folder was indexed, so the server scans it again
    // before the reload.
    GetFileServer()->Rescan();
    RenderModel* again = m_models->FindOrLoad("models/t/car");
    ASSERT_NE(again, nullptr);
    ASSERT_NE(again->FindSequence("walk"), nullptr);
    // The value comes from the saved text, as the edited model was dropped above.
    EXPECT_FLOAT_EQ(again->FindSequence("walk")->speed, 1.5f);
    EXPECT_EQ(again->moverBone, 2);
}

// The edited sequence stands in the included file, so the save succeeds but changes neither that
// file nor the including one.
TEST_F(ModelDescTest, SavingLeavesSequencesOfIncludedFilesAsWritten) {
    const std::string included = "anim stand walk\n{\n\tspeed 1.0\n}\n";
    Put("models/t/seqs.inc", included);
    const std::string text = "mesh car\nskin red red\n#include <seqs.inc>\nanim walk walk IDLE\n";
    RenderModel* model = LoadText(text);
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->FindSequence("stand"), nullptr);
    model->FindSequence("stand")->speed = 2.0f;
    LogCapture log;
    ASSERT_TRUE(model->SaveDesc()) << ::testing::PrintToString(log.Lines());
    EXPECT_EQ(ReadData("models/t/seqs.inc"), included);
    EXPECT_EQ(ReadData("models/t/car.model"), text);
}

TEST_F(ModelDescTest, SavingABareModelFailsWithoutTouchingFiles) {
    PutBytes("models/t/bare.mdl", mt::WriteModel(mt::MakeBoneChain()));
    // This mesh has neither a .model nor a .skins file and still loads, while an existing .skins
    // file without skins would make it fail.
    RenderModel* model = m_models->FindOrLoad("models/t/bare");
    ASSERT_NE(model, nullptr);
    LogCapture log;
    EXPECT_FALSE(model->SaveDesc());
    EXPECT_TRUE(log.Contains("can't open model file 'models\\t\\bare.model'")) << ::testing::PrintToString(log.Lines());
    // The failed save must not leave a new, empty description behind, or the next load would read
    // it.
    EXPECT_FALSE(std::filesystem::exists(DataPath("models/t/bare.model")));
}

// Takes the place of the menu display: it records each list it is told to show and keeps the
// latest callback, so that a test can answer as a user would.
struct MenuSpy {
    std::vector<std::string> lists;
    debugmenu::Callback callback = nullptr;
    void* userData = nullptr;
    // Static, because the hook holds a plain function and hands the spy back as context. A null
    // list is recorded as an empty text.
    static void Show(void* context, debugmenu::Callback callback, void* userData, const char* listText) {
        auto* spy = static_cast<MenuSpy*>(context);
        spy->lists.push_back(listText ? listText : "");
        spy->callback = callback;
        spy->userData = userData;
    }
    // Needs a menu to have been shown, as callback is null before that. The call may show another
    // menu and so replace the callback and user data held here.
    void Pick(int32_t index) { callback(userData, index, nullptr); }
};

int g_parentShown = 0;
// The menu the model's menu was opened from; being called again is how going back shows itself.
void ParentMenu(void*, int32_t, const char*) { ++g_parentShown; }

// Walks parent menu, model menu and sequence menu and back again, checking each list shown. It
// then drops the model with a sequence menu open.
TEST_F(ModelDescTest, TheModelMenuListsSequencesAndGoesBackToWhereItCameFrom) {
    RenderModel* model = LoadText(std::string(kBase) + "anim walk walk IDLE\nanim stand walk\n");
    ASSERT_NE(model, nullptr);
    MenuSpy spy;
    debugmenu::Hook hook;
    hook.show = &MenuSpy::Show;
    hook.context = &spy;
    debugmenu::SetHook(&hook);
    // Gives the model's menu something to return to and takes place 0 in the recorded lists.
    ASSERT_TRUE(debugmenu::Show(&ParentMenu, nullptr, "parent;"));

    model->DebugMenuText();
    ASSERT_EQ(spy.lists.size(), 2u);
    // Entry 0 goes back, 1 saves, and the sequences follow from 2. The second one has no activity,
    // so nothing stands after its dash.
    EXPECT_EQ(spy.lists[1], "<-back;SAVE MODEL FILE;           walk-IDLE;          stand-;");

    spy.Pick(7); // past the list: the menu again
    ASSERT_EQ(spy.lists.size(), 3u);
    EXPECT_EQ(spy.lists[2], spy.lists[1]);

    spy.Pick(2); // the first sequence's menu, whose back returns here
    ASSERT_EQ(spy.lists.size(), 4u);
    // Only the start of the list is compared: rfind from position 0 gives 0 exactly when the text
    // begins with it.
    EXPECT_EQ(spy.lists[3].rfind("<-back;speed;", 0), 0u) << spy.lists[3];
    spy.Pick(0);
    ASSERT_EQ(spy.lists.size(), 5u);
    EXPECT_EQ(spy.lists[4], spy.lists[1]);

    // Set to zero here so that only the step back below is counted.
    g_parentShown = 0;
    spy.Pick(0); // back to the menu shown before the model's
    EXPECT_EQ(g_parentShown, 1);

    // A menu whose model goes away is hidden, and nothing remembers the
    // model or its sequences.
    model->DebugMenuText();
    // Goes one level deeper, so that the open menu belongs to a sequence when its model is
    // dropped.
    spy.Pick(2);
    const size_t shown = spy.lists.size();
    Unload();
    // Exactly one more call, with an empty text, takes the menu down.
    ASSERT_EQ(spy.lists.size(), shown + 1);
    EXPECT_EQ(spy.lists.back(), "");
    // The callback and user data must be cleared as well, or a later pick would reach into a
    // sequence that is gone.
    EXPECT_EQ(debugmenu::Current().callback, nullptr);
    EXPECT_EQ(debugmenu::Current().userData, nullptr);
}

} // namespace
} // namespace kyv::rend::test
