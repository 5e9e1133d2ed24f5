// Sequences: the "anim" statement in both forms, the name tables, the model's
// lookups and weighted choice, pose parameter selection and blending, the
// developer menu and the rewriting of edited values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ModelTestSupport.h"
#include "core/ChunkFile.h"
#include "core/CommandBuffer.h"
#include "core/Cvar.h"
#include "core/Lexan.h"
#include "core/Log.h"
#include "core/Rand.h"
#include "render/Animation.h"
#include "render/DebugMenu.h"
#include "render/RenderModel.h"
#include "render/Sequence.h"
#include "support/LogCapture.h"
#include "tools/model/ModelWriter.h"

namespace {

using namespace kyv;
using namespace kyv::modeltool;
using namespace kyv::rend::test;
using kyv::test::LogCapture;

constexpr float kSequenceEps = 1e-5f;

// One track on a bone holding one pose for the whole length.
AnimationDesc Held(float length, uint32_t bone, Vec3 position, Quat rotation = {}) {
    AnimationDesc a;
    a.length = length;
    // Both keys hold the same pose, so a sample at any time within the length gives that pose and
    // the choice of sample time does not affect the expected values.
    a.tracks.push_back({bone, 0, {Key(0, position, rotation), Key(length, position, rotation)}});
    // Only word 0 is filled, so the bone index has to stay below 32; a wider shift of a 32-bit
    // value is undefined. Bone 2 gives the mask 4.
    a.maskB[0] = 1u << bone;
    return a;
}

// Gives each test a model with twelve small animations and helpers that feed it "anim" text.
// ParseAll and Parse turn text into sequences which the model then holds; SaveAll writes the text
// back from those sequences, so it has to run after a parse of the same names. Records and
// sequences are raw pointers which TearDown deletes, and a pointer obtained from Parse or
// FindSequence is borrowed.
class SequenceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (GetLogDispatcher() == nullptr) CreateLogDispatcher();
        CloseCvarRegistration();
    }

    // Adds the animations in a fixed order: walk is 0, run is 1, g0 to g8 are 2 to 10 and other is
    // 11. SelectAnimationsAlongOneAxis indexes the list directly and depends on it. Walk and run
    // both move bone 1, so they can be blended with each other; the g animations move bone 0 and
    // other moves bone 2.
    void SetUp() override {
        m_model.Init();
        m_model.name = "models/t/thing";
        AddAnimation("walk", Held(2.0f, 1, {0, 0, 0}));
        AddAnimation("run", Held(1.0f, 1, {2, 0, 0}, AboutZ(90)));
        // Remainder and quotient are taken on integers before the conversion to float, which puts
        // each animation on a whole grid point: g5 gets 5 % 3 = 2 and 5 / 3 = 1, so (2, 1, 0).
        for (int i = 0; i < 9; ++i)
            AddAnimation(("g" + std::to_string(i)).c_str(), Held(4.0f, 0, {float(i % 3), float(i / 3), 0}));
        AddAnimation("other", Held(3.0f, 2, {0, 0, 5}));
    }

    // Sequences go first because they point at the animation records freed after them.
    void TearDown() override {
        for (Sequence* s : m_model.sequences) delete s;
        m_model.sequences.clear();
        for (ModelAnimation& cached : m_model.animations) {
            FreeAnimationData(*cached.data);
            delete cached.data;
        }
        m_model.animations.clear();
        // The hook set by the menu test has a context that points to a local of that test, so it
        // must not outlast the test.
        debugmenu::SetHook(nullptr);
        GetCommandBuffer().Clear();
    }

    // Writes the description to a chunk image, parses that and reads it into a new AnimationData,
    // so the tests work on data that went through the reader. The model's list owns the result.
    AnimationData* AddAnimation(const char* name, const AnimationDesc& desc) {
        const std::vector<uint8_t> image = WriteAnimation(desc);
        ChunkFile file;
        // The ASSERT macros of GoogleTest return without a value, which a function returning a
        // pointer cannot do, so failures are recorded with EXPECT and the code goes on.
        EXPECT_EQ(ChunkFile::Parse(name, file, image.data(), image.size()), CHUNKFILE_OK);
        auto* record = new AnimationData;
        EXPECT_TRUE(SourceAnimation::ReadChunk(uint32_t(file.FindChunk(kAnimationChunkKind)), *record, file));
        std::strncpy(record->name, name, kAnimationNameSize - 1);
        m_model.animations.push_back({record, RenderModel::AnimationPath("models/t/", name)});
        return record;
    }
    AnimationData* Animation(const char* name) { return m_model.GetAnimation("models/t/", name); }

    // Reads every "anim" statement of text; successful sequences join the
    // model in order. Returns how many statements failed.
    int ParseAll(const std::string& text) {
        Lexan source;
        EXPECT_TRUE(source.LoadMemory(text.data(), text.size(), "thing.model", LEXAN_PATH_NAMES));
        int failed = 0;
        LexanToken token;
        // The loop takes the word "anim" and ParseFile reads the rest of the statement. After a
        // failure ParseFile has to leave the source behind its block, otherwise the next token
        // here would be a leftover and count as stray.
        while (source.ReadToken(token)) {
            if (!token.Equals("anim")) {
                ADD_FAILURE() << "stray token " << token.ToString().c_str();
                break;
            }
            auto* sequence = new Sequence;
            if (Sequence::ParseFile(source, *sequence, "models/t/", m_model)) {
                // A sequence joins the model before the next statement is read, which lets that
                // statement name it in addLayer.
                m_model.sequences.push_back(sequence);
            } else {
                delete sequence;
                ++failed;
            }
        }
        return failed;
    }
    // Rewrites every "anim" statement of text as the model's description
    // saver does.
    std::string SaveAll(const std::string& text) {
        Lexan source;
        EXPECT_TRUE(source.LoadMemory(text.data(), text.size(), "thing.model", LEXAN_PATH_NAMES));
        // Marks the first byte of the text that is not yet in out. Save appends up to the end of
        // what it handled and moves the mark, so text between statements, such as a header
        // comment, is carried over unchanged.
        const char* copied = text.data();
        const char* end = text.data() + text.size();
        std::string out;
        LexanToken token;
        while (source.ReadToken(token)) {
            // The name after "anim" is read here too, so Save is called with the source standing
            // just behind it. Any other token ends the loop, and the rest of the text is copied as
            // it is.
            if (!token.Equals("anim") || !source.ReadToken(token)) break;
            Sequence* which = m_model.FindSequence(token.ToString().c_str());
            if (which == nullptr || !which->Save(source, copied, out, end)) {
                ADD_FAILURE() << "statement not saved";
                return "";
            }
        }
        out.append(copied, size_t(end - copied));
        return out;
    }
    // Meant for text with exactly one statement: two good statements give null just as a refused
    // one does. Sequences that did parse stay in the model even when null is returned.
    Sequence* Parse(const std::string& text) {
        const size_t before = m_model.sequences.size();
        if (ParseAll(text) != 0 || m_model.sequences.size() != before + 1) return nullptr;
        return m_model.sequences.back();
    }

    LogCapture m_log;
    RenderModel m_model;
};

// Function pointers let one table cover activities, pose parameters and frame commands. Lookup is
// by exact text: "walk" and "WALK " with a trailing blank both miss, although "WALK" is 9.
TEST_F(SequenceTest, NameTablesLookUpExactNames) {
    const struct {
        int32_t (*lookup)(const char*);
        const char* (*name)(int32_t);
        const char* text;
        int32_t index;
    } cases[] = {
        {LookupActivity, GetActivityName, "NONE", 0},
        {LookupActivity, GetActivityName, "WALK", 9},
        {LookupActivity, GetActivityName, "TRANSITION", 3},
        {LookupActivity, GetActivityName, "ATTACK_STEP1", 149},
        {LookupActivity, GetActivityName, "TITAN_GEARSHIFT", 275},
        {LookupActivity, GetActivityName, "RR_DEATH", 364},
        {LookupActivity, GetActivityName, "walk", kActivityNone},
        {LookupActivity, GetActivityName, "WALK ", kActivityNone},
        {LookupPoseParameter, GetPoseParameterName, "MoveYaw", 0},
        {LookupPoseParameter, GetPoseParameterName, "VehicleSteer", 14},
        {LookupPoseParameter, GetPoseParameterName, "WindYaw", 23},
        {LookupPoseParameter, GetPoseParameterName, "moveyaw", kPoseParameterNone},
        {LookupFrameCommand, GetFrameCommandName, "event", 0},
        {LookupFrameCommand, GetFrameCommandName, "footstep_left", 17},
        {LookupFrameCommand, GetFrameCommandName, "info_text", 40},
        {LookupFrameCommand, GetFrameCommandName, "qte_attack", 43},
        {LookupFrameCommand, GetFrameCommandName, "Sound", kFrameCommandNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.lookup(c.text), c.index);
        // Rows that expect a miss carry the none index, whose name is empty. Comparing that with
        // the text looked up would fail, so the way back is skipped for them.
        if (c.name(c.index)[0] != 0) {
            EXPECT_STREQ(c.name(c.index), c.text);
        }
    }
    EXPECT_STREQ(GetActivityName(kActivityNone), "");
    EXPECT_STREQ(GetActivityName(-1), "");
    EXPECT_EQ(LookupActivity(nullptr), kActivityNone);
    // Every name finds itself.
    for (int32_t i = 0; i < kActivityCount; ++i) ASSERT_EQ(LookupActivity(GetActivityName(i)), i);
    // A full round trip also finds duplicates, because a text that stood in the table twice could
    // lead back to just one of its two indices.
    for (int32_t i = 0; i < kFrameCommandCount; ++i) ASSERT_EQ(LookupFrameCommand(GetFrameCommandName(i)), i);
    for (int32_t i = 0; i < kPoseParameterCount; ++i) ASSERT_EQ(LookupPoseParameter(GetPoseParameterName(i)), i);
}

// The short form puts file, activity and weight on the statement's own line, and a block of frame
// commands may follow. Frames count at 24 a second, so frame 12 becomes 0.5, and times stay in
// seconds, unlike in the block form.
TEST_F(SequenceTest, ShortFormReadsFileActivityWeightAndCommandsInSeconds) {
    Sequence* s = Parse("anim walkSeq walk WALK 3\n{\n  frame 12 footstep_left\n  time 1.5 sound step  loud\n}\n");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->name.c_str(), "walkSeq");
    ASSERT_EQ(s->GetAnimationCount(), 1u);
    EXPECT_EQ(s->animations[0], Animation("walk"));
    EXPECT_EQ(s->activity, 9);
    EXPECT_EQ(s->weight, 3);
    EXPECT_FLOAT_EQ(s->duration, 2.0f);
    EXPECT_FLOAT_EQ(s->GetBlendTimeTo(9), 0.0f); // own activity entry
    EXPECT_FLOAT_EQ(s->GetBlendTimeTo(10), 0.1f);
    ASSERT_EQ(s->frameCommands.size(), 2u);
    EXPECT_FLOAT_EQ(s->frameCommands[0].time, 0.5f); // seconds, not normalised
    EXPECT_EQ(s->frameCommands[0].command, 17);
    EXPECT_EQ(s->frameCommands[0].params, nullptr);
    EXPECT_FLOAT_EQ(s->frameCommands[1].time, 1.5f);
    ASSERT_NE(s->frameCommands[1].params, nullptr);
    EXPECT_STREQ(s->frameCommands[1].params, "step loud");
    EXPECT_EQ(s->frameCommands[1].params, s->paramText);
    EXPECT_EQ(m_log.Count(LOG_ERROR), 0);

    Sequence* bare = Parse("anim plain run\n");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->activity, kActivityNone);
    EXPECT_EQ(bare->weight, 1);
}

// Six frames at 24 a second are a default blend of 0.25 s, and 12 frames to IDLE are 0.5 s.
// Explicit blend times of 0 and -1 both end up as 0.00001, whereas the entry that the short form
// adds for a sequence's own activity is exactly 0.
TEST_F(SequenceTest, BlockFormStatements) {
    Sequence* s = Parse(R"(anim blocky
{
    file walk
    activity RUN 4
    defaultBlendFrames 6
    blendTimeTo RUN 0
    blendFramesTo IDLE 12
    blendTimeTo WALK -1
    randTime 1.5
    speed 2
    transition IDLE WALK
    fc
    {
        frame 12 sound a "b c"
        time 1.0 event
    }
}
)");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->activity, 10);
    EXPECT_EQ(s->weight, 4);
    EXPECT_FLOAT_EQ(s->defaultBlendTime, 0.25f);
    EXPECT_FLOAT_EQ(s->GetBlendTimeTo(10), 1e-5f);
    EXPECT_FLOAT_EQ(s->GetBlendTimeTo(1), 0.5f);
    EXPECT_FLOAT_EQ(s->GetBlendTimeTo(9), 1e-5f);
    EXPECT_FLOAT_EQ(s->GetBlendTimeTo(200), 0.25f);
    EXPECT_EQ(s->blendTable.size(), 3u); // RUN has an entry: no own entry added
    EXPECT_FLOAT_EQ(s->randomStart, 1.0f);
    EXPECT_FLOAT_EQ(s->speed, 2.0f);
    EXPECT_FLOAT_EQ(s->duration, 1.0f);
    EXPECT_EQ(s->transitionFrom, 1);
    EXPECT_EQ(s->transitionTo, 9);
    // Frame 12 = 0.5 s of a 2-second animation: 0.25 of it.
    ASSERT_EQ(s->frameCommands.size(), 2u);
    // Command times are fractions of the animation's own length, not of the duration after speed.
    // Measured against the duration of 1 s, the two commands would come out at 0.5 and 1 in place
    // of 0.25 and 0.5.
    EXPECT_FLOAT_EQ(s->frameCommands[0].time, 0.25f);
    EXPECT_STREQ(s->frameCommands[0].params, "a b c");
    EXPECT_FLOAT_EQ(s->frameCommands[1].time, 0.5f);
    EXPECT_EQ(m_log.Count(LOG_ERROR), 0);

    // randTime below 0 clamps to 0.
    Sequence* low = Parse("anim low\n{\n file walk\n randTime -2\n}\n");
    ASSERT_NE(low, nullptr);
    EXPECT_FLOAT_EQ(low->randomStart, 0.0f);
}

// Nine files with a Y parameter and no dimension are taken as 3 x 3, three files as 1 x 3, which
// is refused because each side needs at least 2. A grid may use fewer animations than there are,
// as 3 x 2 does with six of nine, but not more: 4 x 3 would need twelve.
TEST_F(SequenceTest, PoseGridsAndTheirRefusals) {
    const std::string nine = "files { g0 g1 g2 g3 g4 g5 g6 g7 g8 }\n";
    const struct {
        const char* what;
        std::string body;
        bool ok;
        int32_t x, y;
        uint16_t gridX, gridY;
        const char* message;
    } cases[] = {
        {"nine files with Y and no dimension", nine + "poseParameterX MoveYaw -90 90\nposeParameterY AimPitch 0 1\n",
         true, 0, 5, 3, 3, nullptr},
        {"explicit dimension", nine + "poseParameterX MoveYaw 0 1\nposeParameterY AimPitch 0 1\ndimension 3 x 3\n",
         true, 0, 5, 3, 3, nullptr},
        {"dimension without blanks", nine + "poseParameterX MoveYaw 0 1\nposeParameterY AimPitch 0 1\ndimension 3x2\n",
         true, 0, 5, 3, 2, nullptr},
        {"X only", "files { g0 g1 g2 }\nposeParameter MoveSpeed 0 10\n", true, 3, kPoseParameterNone, 0, 0,
         nullptr},
        {"X with one file loses it", "file walk\nposeParameterX MoveSpeed 0 10\n", true, kPoseParameterNone,
         kPoseParameterNone, 0, 0, nullptr},
        {"a side below 2", nine + "poseParameterX MoveYaw 0 1\nposeParameterY AimPitch 0 1\ndimension 9 x 1\n", false,
         0, 0, 0, 0, "pose grid 9 x 1 does not fit 9 animations"},
        {"more cells than animations",
         nine + "poseParameterX MoveYaw 0 1\nposeParameterY AimPitch 0 1\ndimension 4 x 3\n", false, 0, 0, 0, 0,
         "pose grid 4 x 3 does not fit 9 animations"},
        {"three files with Y: 1 x 3", "files { g0 g1 g2 }\nposeParameterX MoveYaw 0 1\nposeParameterY AimPitch 0 1\n",
         false, 0, 0, 0, 0, "pose grid 1 x 3 does not fit 3 animations"},
        {"bad dimension", nine + "dimension 3 by 3\n", false, 0, 0, 0, 0,
         "Expected dimension string in format X x Y"},
        {"unknown pose parameter", nine + "poseParameterX Sideways 0 1\n", false, 0, 0, 0, 0,
         "Unknown pose parameter name 'Sideways'"},
        {"no minimum", nine + "poseParameterX MoveYaw\n", false, 0, 0, 0, 0,
         "Expected pose parameter minimum interval"},
        {"no maximum", nine + "poseParameterX MoveYaw 4\n", false, 0, 0, 0, 0,
         "Expected pose parameter maximum interval"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        Sequence* s = Parse("anim grid\n{\n" + c.body + "}\n");
        EXPECT_EQ(s != nullptr, c.ok);
        if (c.ok && s != nullptr) {
            EXPECT_EQ(s->poseParameterX, c.x);
            EXPECT_EQ(s->poseParameterY, c.y);
            EXPECT_EQ(s->gridX, c.gridX);
            EXPECT_EQ(s->gridY, c.gridY);
            // Dropping the X parameter of a sequence with one file is not an error either, so that
            // case has to pass this check too.
            EXPECT_EQ(log.Count(LOG_ERROR), 0);
        }
        if (c.message != nullptr) {
            EXPECT_EQ(log.CountContaining(LOG_ERROR, c.message), 1);
        }
    }
}

// A failed statement skips its block, so the next statement reads normally.
TEST_F(SequenceTest, StatementErrorsAreLoggedWithSourceAndLine) {
    // Some mistakes, such as an unknown activity or a bad frame command, are logged but leave the
    // sequence usable; others, such as a missing file or an unknown layer, refuse it. A null
    // message means that the case checks the refusal and no text.
    const struct {
        const char* what;
        std::string text;
        const char* message;
        bool kept; // the sequence survives
    } cases[] = {
        {"unknown activity (short)", "anim a walk SPRINT 3\n", "thing.model(1): Unknown activity name 'SPRINT'",
         true},
        {"unknown activity (block)", "anim a\n{\n file walk\n activity SPRINT\n}\n",
         "thing.model(4): Unknown activity name 'SPRINT'", true},
        {"no name", "anim\n", "thing.model(1): Expected sequence name", false},
        {"missing file (short)", "anim a nothing WALK\n{\n time 0 sound\n}\n", nullptr, false},
        {"missing file (block)", "anim a\n{\n file nothing\n speed 2\n}\n", nullptr, false},
        {"missing one of files", "anim a\n{\n files { g0 nothing g2 }\n}\n", nullptr, false},
        {"unknown layer", "anim a\n{\n file walk\n addLayer ghost\n}\n", "thing.model(4): Unknown sequence name 'ghost'",
         false},
        {"unknown statement", "anim a\n{\n file walk\n jump 2\n}\n", "thing.model(4): Unknown token 'jump'", false},
        {"unknown blend activity", "anim a\n{\n file walk\n blendTimeTo FLY2 0.5\n}\n",
         "Unknown activity name 'FLY2'", true},
        {"bad time keyword", "anim a walk\n{\n at 3 sound\n time 1 event\n}\n",
         "Expect 'time' while parse frame commands in 'a'", true},
        {"unknown frame command", "anim a walk\n{\n time 1 dance now\n time 1 event\n}\n",
         "Can't find frame command type 'dance' in 'a'", true},
        // The brace that closes the statement is not taken for the block's.
        {"fc without its block", "anim a\n{\n file walk\n fc\n}\n", "thing.model(5): Unknown token '}'", true},
        {"files without its block", "anim a\n{\n files\n}\n", "thing.model(4): Unknown token '}'", false},
        {"too many layers",
         "anim l0 walk\nanim l1\n{\n file walk\n addLayer l0\n addLayer l0\n}\n"
         "anim l2\n{\n file walk\n addLayer l1\n addLayer l1\n}\n"
         "anim l3\n{\n file walk\n addLayer l2\n addLayer l2\n}\n"
         "anim l4\n{\n file walk\n addLayer l3\n addLayer l3\n}\n"
         "anim a\n{\n file walk\n addLayer l4\n addLayer l4\n}\n",
         "thing.model(30): Sequence 'a' would have more than 32 layers", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (Sequence* s : m_model.sequences) delete s;
        m_model.sequences.clear();
        LogCapture log;
        // If the statement under test left part of its block unread, this extra one would not come
        // out as the last sequence with activity RUN.
        const int failed = ParseAll(c.text + "anim after run RUN\n");
        EXPECT_EQ(failed, c.kept ? 0 : 1);
        // Sequences before the one under test (the layer chain) are kept.
        const size_t before = std::string(c.what) == "too many layers" ? 5u : 0u;
        // A layer brings its own layers along, and repeats count. l1 has 2 layers, l2 has 6, l3
        // has 14 and l4 has 30; in a, the first addLayer l4 makes 31 and the second would make 62,
        // past the limit of 32.
        ASSERT_EQ(m_model.sequences.size(), before + (c.kept ? 2u : 1u));
        EXPECT_STREQ(m_model.sequences.back()->name.c_str(), "after");
        EXPECT_EQ(m_model.sequences.back()->activity, 10);
        if (c.message != nullptr) {
            EXPECT_EQ(log.CountContaining(LOG_ERROR, c.message), 1);
        }
        // Both frame command mistakes cost just the command they are in: the next one, "time 1
        // event", is still read and becomes the first command, with event's index 0.
        if (c.kept && c.message != nullptr && std::strstr(c.message, "frame command") != nullptr) {
            ASSERT_EQ(m_model.sequences[0]->frameCommands.size(), 1u);
            EXPECT_EQ(m_model.sequences[0]->frameCommands[0].command, 0);
        }
    }
}

TEST_F(SequenceTest, ParameterTextPastItsAreaIsRefused) {
    const std::string p300(300, 'p');
    std::string text = "anim full walk\n{\n";
    for (int i = 0; i < 4; ++i) text += " time 0." + std::to_string(i) + " sound " + p300 + "\n";
    text += " time 0.9 event\n time 0.95 effect x\n}\n";
    Sequence* s = Parse(text);
    ASSERT_NE(s, nullptr);
    // Three texts of 301 bytes fit (903); the fourth does not; a command
    // without text and a short one still do.
    ASSERT_EQ(s->frameCommands.size(), 5u);
    // The refused text takes nothing from the area: the last 2 bytes are x and its terminator,
    // placed after the third long text. A fourth long text would have needed 1204 bytes.
    EXPECT_EQ(s->paramTextUsed, 3u * 301u + 2u);
    EXPECT_EQ(m_log.CountContaining(LOG_ERROR, "no room for the parameters of 'sound'"), 1);
    EXPECT_FLOAT_EQ(s->frameCommands[3].time, 0.9f);
    EXPECT_STREQ(s->frameCommands[4].params, "x");
    EXPECT_EQ(std::string(s->frameCommands[2].params), p300);
}

TEST_F(SequenceTest, LayersFlattenAndReportMoveYawAndRanges) {
    // The order matters, as a layer has to be in the model before it is named. aim gives its
    // interval backwards, as 30 to -10, and the range below still comes out with the lower end
    // first.
    ASSERT_EQ(ParseAll("anim base walk\n"
                       "anim aim\n{\n files { g0 g1 }\n poseParameterX AimYaw 30 -10\n}\n"
                       "anim yaw\n{\n files { g0 g1 }\n poseParameterX MoveYaw -90 90\n addLayer aim\n}\n"
                       "anim top\n{\n file run\n addLayer yaw\n}\n"),
              0);
    Sequence* aim = m_model.FindSequence("aim");
    Sequence* yaw = m_model.FindSequence("yaw");
    Sequence* top = m_model.FindSequence("top");
    ASSERT_NE(top, nullptr);
    // top names yaw alone; aim is here because yaw has it as a layer, and it comes after the layer
    // that brought it in.
    ASSERT_EQ(top->layers.size(), 2u);
    EXPECT_EQ(top->layers[0], yaw);
    EXPECT_EQ(top->layers[1], aim);
    EXPECT_FLOAT_EQ(top->duration, 1.0f); // run 1 s, layers 4 s
    EXPECT_TRUE(top->UsesMoveYaw());
    EXPECT_FALSE(aim->UsesMoveYaw());
    EXPECT_FALSE(m_model.FindSequence("base")->UsesMoveYaw());

    float lo = 0.0f;
    float hi = 0.0f;
    EXPECT_TRUE(aim->GetPoseParameterRange(4, lo, hi));
    EXPECT_FLOAT_EQ(lo, -10.0f);
    EXPECT_FLOAT_EQ(hi, 30.0f);
    // Parameter 0 is MoveYaw and 4 is AimYaw. top has no pose parameter of its own, so both ranges
    // come from its layers.
    EXPECT_TRUE(top->GetPoseParameterRange(0, lo, hi));
    EXPECT_FLOAT_EQ(lo, -90.0f);
    EXPECT_FLOAT_EQ(hi, 90.0f);
    EXPECT_TRUE(top->GetPoseParameterRange(4, lo, hi));
    EXPECT_FLOAT_EQ(lo, -10.0f);
    // Nothing in top uses MoveSpeed. The function then returns false but still sets both outputs,
    // to the lowest and highest finite float, which amounts to no limit.
    EXPECT_FALSE(top->GetPoseParameterRange(3, lo, hi));
    EXPECT_EQ(lo, -3.4028235e38f);
    EXPECT_EQ(hi, 3.4028235e38f);
}

TEST_F(SequenceTest, ModelLookupsAndWeightedChoice) {
    ASSERT_EQ(ParseAll("anim idleA walk IDLE 0\n"
                       "anim idleB walk IDLE 1\n"
                       "anim idleC run IDLE 3\n"
                       "anim zero walk RUN 0\n"
                       "anim t1\n{\n file walk\n activity TRANSITION\n transition IDLE WALK\n}\n"
                       "anim t2\n{\n file walk\n activity TRANSITION\n transition WALK IDLE\n}\n"),
              0);
    EXPECT_STREQ(m_model.FindSequence("idleC")->name.c_str(), "idleC");
    EXPECT_EQ(m_model.FindSequence("idlec"), nullptr);
    // Lookup by activity takes the first match in model order, even one of weight 0 such as idleA,
    // which the weighted choice below skips.
    EXPECT_STREQ(m_model.FindSequenceByActivity(1)->name.c_str(), "idleA");
    EXPECT_EQ(m_model.FindSequenceByActivity(9), nullptr);
    // t1 and t2 share the activity TRANSITION, so the pair of from and to activities has to
    // decide: 9 to 1 is WALK to IDLE.
    EXPECT_STREQ(m_model.FindTransitionSequence(9, 1)->name.c_str(), "t2");
    EXPECT_EQ(m_model.FindTransitionSequence(1, 10), nullptr);

    // Weight 0 is never chosen; a total of 0 gives none.
    EXPECT_EQ(m_model.SelectWeightedSequence(10), nullptr);
    EXPECT_EQ(m_model.SelectWeightedSequence(9), nullptr);
    // The fixed seed makes the counts repeatable. Weights 1 and 3 out of 4 should give about 1000
    // and 3000 of 4000 draws; the standard deviation is about 27, so the allowance of 120 is wide.
    SRand(1234);
    std::map<std::string, int> counts;
    for (int i = 0; i < 4000; ++i) {
        Sequence* s = m_model.SelectWeightedSequence(1);
        ASSERT_NE(s, nullptr);
        ++counts[s->name.c_str()];
    }
    EXPECT_EQ(counts.count("idleA"), 0u);
    EXPECT_NEAR(counts["idleB"], 1000, 120);
    EXPECT_NEAR(counts["idleC"], 3000, 120);
}

// Five animations make four steps over the interval 0 to 10. A value of 6 is 0.6 of the way, or
// 2.4 steps, which gives animations 2 and 3 with a weight of about 0.4 towards the second.
TEST_F(SequenceTest, SelectAnimationsAlongOneAxis) {
    Sequence s;
    // Skips walk and run and takes g0 to g4.
    for (int i = 0; i < 5; ++i) s.animations.push_back(m_model.animations[2 + size_t(i)].data);
    s.poseParameterX = 3;
    s.minX = 0.0f;
    s.maxX = 10.0f;
    // The place on the axis is held slightly below its exact value. So 5, exactly two steps, gives
    // the pair 1 and 2 with a weight just under 1, and 10 gives the pair 3 and 4, which keeps the
    // second index inside the list. Values outside the interval are clamped, and NaN counts as the
    // start.
    const struct {
        float value;
        uint32_t first;
        float weight;
    } cases[] = {
        {0.0f, 0, 0.0f},      {-5.0f, 0, 0.0f},       {5.0f, 1, 0.999998f}, {6.0f, 2, 0.399999f},
        {10.0f, 3, 0.999999f}, {100.0f, 3, 0.999999f}, {std::nanf(""), 0, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        float params[kPoseParameterCount] = {};
        params[3] = c.value;
        const AnimationData* used[4] = {};
        float weights[2] = {};
        ASSERT_EQ(s.SelectAnimations(used, params, weights), 2u);
        EXPECT_EQ(used[0], s.animations[c.first]);
        EXPECT_EQ(used[1], s.animations[c.first + 1]);
        EXPECT_NEAR(weights[0], c.weight, 2e-6f);
        EXPECT_LT(weights[0], 1.0f);
    }
    // A zero-width interval gives b = 0.
    s.maxX = 0.0f;
    float params[kPoseParameterCount] = {};
    params[3] = 3.0f;
    const AnimationData* used[4] = {};
    float weights[2] = {};
    ASSERT_EQ(s.SelectAnimations(used, params, weights), 2u);
    EXPECT_EQ(used[0], s.animations[0]);
    EXPECT_EQ(weights[0], 0.0f);
    // Without X: the first animation.
    s.poseParameterX = kPoseParameterNone;
    ASSERT_EQ(s.SelectAnimations(used, params, weights), 1u);
    EXPECT_EQ(used[0], s.animations[0]);
    EXPECT_EQ(weights[0], 1.0f);
    // The records belong to the model, so the local sequence lets go of its pointers before its
    // destructor runs.
    s.animations.clear();
}

// Grid cell i holds bone 0 at (i % 3, i / 3): a blend of four neighbours
// puts the bone at the pose parameters' place in the grid.
TEST_F(SequenceTest, GridBlendOfFourFollowsBothParameters) {
    // Three columns over 0 to 2 make one unit of a parameter one grid cell, so the expected
    // position is the parameter pair itself. (1.5, 1.75) mixes g4, g5, g7 and g8: 1 + 0.5 in x and
    // 1 + 0.75 in y.
    Sequence* s = Parse("anim grid\n{\n files { g0 g1 g2 g3 g4 g5 g6 g7 g8 }\n"
                        " poseParameterX MoveYaw 0 2\n poseParameterY AimPitch 0 2\n}\n");
    ASSERT_NE(s, nullptr);
    const struct {
        float x, y;
    } cases[] = {{0, 0}, {0.5f, 0.25f}, {1.5f, 1.75f}, {2, 2}, {1, 0.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        float params[kPoseParameterCount] = {};
        params[0] = c.x;
        params[5] = c.y;
        const AnimationData* used[4] = {};
        float weights[2] = {};
        ASSERT_EQ(s->SelectAnimations(used, params, weights), 4u);
        Pose pose;
        ResetPose(pose);
        BoneMask a;
        BoneMask b;
        s->Sample(1.0f, params, pose, a, b);
        EXPECT_NEAR(pose.bones[0].position.x, c.x, 1e-5f);
        EXPECT_NEAR(pose.bones[0].position.y, c.y, 1e-5f);
        EXPECT_EQ(a.words[0], 1u);
        EXPECT_EQ(b.words[0], 1u);
        BonePose one;
        // SampleBone works out one bone without a pose and has to agree with Sample, whose pose
        // was reset beforehand.
        s->SampleBone(one, 0, 1.0f, params);
        EXPECT_NEAR(one.position.x, c.x, 1e-5f);
        EXPECT_NEAR(one.position.y, c.y, 1e-5f);
    }
}

TEST_F(SequenceTest, TwoAnimationBlendComposesOntoThePose) {
    Sequence* s = Parse("anim mix\n{\n files { walk run }\n poseParameterX MoveSpeed 0 1\n}\n");
    ASSERT_NE(s, nullptr);
    float params[kPoseParameterCount] = {};
    params[3] = 0.5f;
    Pose pose;
    ResetPose(pose);
    pose.bones[1].position = {0, 1, 0};
    pose.bones[1].rotation = AboutZ(10);
    pose.bones[7].position = {7, 7, 7};
    BoneMask a;
    BoneMask b;
    b.Set(100);
    s->Sample(0.5f, params, pose, a, b);
    // The weight at the middle of the interval, a millionth part below 0.5 because the place on
    // the axis is held back. Walk is at zero, so run's x of 2 contributes 2 * w and its 90 degrees
    // contribute 90 * w.
    const float w = 0.5f * (1.0f - 1e-6f);
    // The sample is added to what the pose held. The y of 1 stays and x is 2 * w, so the bone's
    // earlier 10 degrees do not turn the added offset, while the angles add up.
    ExpectVecNear(pose.bones[1].position, 2 * w, 1, 0);
    ExpectQuatNear(pose.bones[1].rotation, AboutZ(10 + 90 * w));
    ExpectVecNear(pose.bones[7].position, 7, 7, 7); // no track: untouched
    EXPECT_EQ(a.words[0], 1u << 1);
    EXPECT_EQ(b.words[0], 1u << 1);
    EXPECT_TRUE(b.Test(100)); // masks are ORed, not replaced

    BonePose one;
    s->SampleBone(one, 1, 0.5f, params);
    ExpectVecNear(one.position, 2 * w, 0, 0);
    ExpectQuatNear(one.rotation, AboutZ(90 * w));
    // The output still holds bone 1's result, so the identity below also shows that it is
    // overwritten.
    s->SampleBone(one, 9, 0.5f, params); // no track: identity
    ExpectVecNear(one.position, 0, 0, 0);
    ExpectQuatNear(one.rotation, Quat::Identity());
}

TEST_F(SequenceTest, SampleAndBlendMovesEveryBoneOfTheCallersMaskByTheWeight) {
    // main brings run, with bone 1 at x = 2 and turned by 90 degrees, and its layer brings other,
    // with bone 2 at z = 5.
    ASSERT_EQ(ParseAll("anim layer other\nanim main\n{\n file run\n addLayer layer\n}\n"), 0);
    Sequence* s = m_model.FindSequence("main");
    ASSERT_NE(s, nullptr);
    // At weight 0.25, bone 1 goes from x = 4 a quarter of the way to 2, which is 3.5, and turns by
    // a quarter of 90 degrees. A weight of 1.5 counts as 1.
    const struct {
        float weight;
        float x;  // bone 1 position x
        double z; // bone 1 rotation about z
    } cases[] = {{0.0f, 4, 0}, {0.25f, 3.5f, 22.5}, {1.0f, 2, 90}, {1.5f, 2, 90}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.weight);
        Pose destination;
        ResetPose(destination);
        destination.bones[1].position = {4, 0, 0};
        destination.bones[2].position = {0, 0, 1};
        destination.bones[3].position = {3, 3, 3}; // posed by an earlier sequence
        destination.bones[4].position = {7, 7, 7}; // in no mask
        BoneMask a;
        // The caller's mask goes in with bones posed earlier and comes out with this sequence's
        // bones added; it decides what is blended. The mask b starts empty and collects just the
        // bones that have tracks here. Bit 60 checks a word after the first.
        a.Set(3);
        a.Set(60);
        BoneMask b;
        s->SampleAndBlend(a, 0.5f, c.weight, nullptr, destination, b);
        // The masks are filled in even at weight 0, when the pose stays as it was.
        EXPECT_EQ(a.words[0], (1u << 1) | (1u << 2) | (1u << 3));
        EXPECT_TRUE(a.Test(60));
        EXPECT_EQ(b.words[0], (1u << 1) | (1u << 2));
        ExpectVecNear(destination.bones[1].position, c.x, 0, 0);
        ExpectQuatNear(destination.bones[1].rotation, AboutZ(c.z));
        const float z2 = c.weight <= 0 ? 1.0f : (c.weight >= 1 ? 5.0f : 1.0f + 4.0f * c.weight);
        EXPECT_NEAR(destination.bones[2].position.z, z2, kSequenceEps);
        // Bone 3 has no track here: it fades towards the sample's rest pose.
        const float w = c.weight <= 0 ? 0.0f : (c.weight >= 1 ? 1.0f : c.weight);
        const float p3 = 3.0f * (1.0f - w);
        ExpectVecNear(destination.bones[3].position, p3, p3, p3);
        ExpectVecNear(destination.bones[4].position, 7, 7, 7);
    }
}

TEST_F(SequenceTest, SaveRewritesNumbersAndInsertsMissingStatements) {
    const std::string text = "// header\nanim s\n{\n\tfile walk\n\tblendTimeTo RUN 0.2\n\tblendFramesTo IDLE 6\n"
                             "\tfc\n\t{\n\t\tframe 12 sound step\n\t\ttime 1 event\n\t}\n}\n"
                             "anim short walk WALK 2\n{\n\ttime 0.5 event\n}\n";
    ASSERT_EQ(ParseAll(text), 0);
    Sequence* s = m_model.FindSequence("s");
    Sequence* shortForm = m_model.FindSequence("short");
    ASSERT_NE(s, nullptr);
    s->speed = 1.5f;
    s->blendTable[0].time = 0.3f;                 // RUN
    s->frameCommands[0].time = 0.5f;              // half of 2 s: 1 s = frame 24
    shortForm->frameCommands[0].time = 0.75f;

    const std::string out = SaveAll(text);
    // Each number keeps the unit of its statement: IDLE's 0.25 s goes back to 6 frames. Times in
    // the fc block are turned back with walk's own 2 s, not with the duration at speed 1.5, so 0.5
    // is frame 24. speed and defaultBlendTime were not in the text and go in before the closing
    // brace; the short statement gains neither.
    EXPECT_EQ(out, "// header\nanim s\n{\n\tfile walk\n\tblendTimeTo RUN 0.300\n\tblendFramesTo IDLE 6.000\n"
                   "\tfc\n\t{\n\t\tframe 24.000 sound step\n\t\ttime 1.000 event\n\t}\n"
                   "\tspeed 1.500\n\tdefaultBlendTime 0.100\n}\n"
                   "anim short walk WALK 2\n{\n\ttime 0.750 event\n}\n");

    // The saved text reads back to the edited values.
    for (Sequence* q : m_model.sequences) delete q;
    // The list still holds the deleted pointers, and FindSequence would meet them before the new
    // sequences.
    m_model.sequences.clear();
    ASSERT_EQ(ParseAll(out), 0);
    Sequence* again = m_model.FindSequence("s");
    EXPECT_FLOAT_EQ(again->speed, 1.5f);
    EXPECT_FLOAT_EQ(again->GetBlendTimeTo(10), 0.3f);
    EXPECT_FLOAT_EQ(again->frameCommands[0].time, 0.5f);
    EXPECT_FLOAT_EQ(m_model.FindSequence("short")->frameCommands[0].time, 0.75f);
}

// A number written through a macro is not ours to rewrite.
TEST_F(SequenceTest, SaveKeepsNumbersFromMacroExpansions) {
    const std::string text = "#define FAST 2.0\nanim s\n{\n\tfile walk\n\tspeed FAST\n\tdefaultBlendTime 0.2\n}\n";
    ASSERT_EQ(ParseAll(text), 0);
    Sequence* s = m_model.FindSequence("s");
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(s->speed, 2.0f);
    s->speed = 3.0f;
    s->defaultBlendTime = 0.5f;
    // The new speed of 3 is dropped: the word FAST stays and no second speed statement is
    // inserted. The literal 0.2 beside it is still rewritten.
    EXPECT_EQ(SaveAll(text), "#define FAST 2.0\nanim s\n{\n\tfile walk\n\tspeed FAST\n\tdefaultBlendTime 0.500\n}\n");
}

// What the hook was last asked to show. Keeping the callback and its user pointer lets the test
// make a choice as the menu would.
struct MenuRecord {
    std::string text;
    debugmenu::Callback callback = nullptr;
    void* user = nullptr;
    int shown = 0;
};

void RecordShow(void* context, debugmenu::Callback callback, void* userData, const char* listText) {
    auto* r = static_cast<MenuRecord*>(context);
    r->text = listText;
    r->callback = callback;
    r->user = userData;
    ++r->shown;
}

int g_backCalls = 0;
// Counts the calls with index -1, which is what it gets when the sequence's menu goes back to it.
void BackMenu(void*, int32_t index, const char*) {
    if (index == -1) ++g_backCalls;
}

TEST_F(SequenceTest, MenuBindsTheEditedValueToTheCvar) {
    Sequence* s = Parse("anim m walk WALK\n{\n time 0.5 sound x\n time 1 footstep_left\n}\n");
    ASSERT_NE(s, nullptr);
    s->blendTable.push_back({10, 0.4f});
    std::string text;
    s->DebugMenuText(text);
    // Choices are counted from 0 along this list: 0 goes back, 1 and 2 are the fixed values, 3 and
    // 4 the blend entries, 5 and 6 the frame commands.
    EXPECT_EQ(text, "<-back;speed;defaultBlendTime;blendTimeTo WALK;blendTimeTo RUN;fc sound;fc footstep_left;");

    MenuRecord record;
    debugmenu::Hook hook;
    hook.show = RecordShow;
    hook.context = &record;
    debugmenu::SetHook(&hook);
    // Another menu is shown before the sequence's own, so that choice 0 has somewhere to return
    // to.
    ASSERT_TRUE(debugmenu::Show(BackMenu, nullptr, "previous;"));
    ASSERT_TRUE(s->ShowDebugMenu());
    EXPECT_EQ(record.text, text);

    Cvar& value = GetAnimParamValueCvar();
    const struct {
        int32_t entry;
        float* target;
        float start;
        // The last range ends at 2 because short form times are seconds and walk lasts 2 s.
        const char* range;
    } cases[] = {
        {1, &s->speed, 1.0f, "0.500000 2.000000"},
        {2, &s->defaultBlendTime, 0.1f, "0.000000 1.000000"},
        {4, &s->blendTable[1].time, 0.4f, "0.000000 1.000000"},
        {6, &s->frameCommands[1].time, 1.0f, "0.000000 2.000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        GetCommandBuffer().Clear();
        record.callback(record.user, c.entry, "");
        // A choice loads the cvar with the field's present value and queues the commands that put
        // the cvar on the adjuster with this range.
        EXPECT_FLOAT_EQ(value.GetFloat(), c.start);
        EXPECT_EQ(std::string(GetCommandBuffer().GetText(), GetCommandBuffer().GetLength()),
                  std::string("set adjuster_enable 1;adjuster_addCvar anim_paramValue ") + c.range + ";");
        value.SetFloat(0.75f);
        EXPECT_FLOAT_EQ(*c.target, 0.75f);
    }
    // Outside the list: shown again; entry 0: the previous menu.
    const int shown = record.shown;
    EXPECT_FALSE(s->DebugMenuChoose(7));
    EXPECT_EQ(record.shown, shown + 1);
    g_backCalls = 0;
    record.callback(record.user, 0, "<-back");
    EXPECT_EQ(g_backCalls, 1);

    // A destroyed sequence is no longer written.
    s->DebugMenuChoose(1);
    // Destroy ends the link to the cvar but leaves the object itself, which the model still holds,
    // so speed can be read afterwards.
    s->Destroy();
    value.SetFloat(1.25f);
    EXPECT_FLOAT_EQ(s->speed, 0.75f);
}

TEST_F(SequenceTest, ParamValueCvarIsAnUnboundedUnsavedFloat) {
    Cvar* cvar = FindCvar("anim_paramValue");
    ASSERT_NE(cvar, nullptr);
    EXPECT_EQ(cvar, &GetAnimParamValueCvar());
    EXPECT_EQ(cvar->GetType(), CVAR_FLOAT);
    EXPECT_NE(cvar->GetFlags() & CVAR_NOSAVE, 0u);
    EXPECT_EQ(cvar->GetFlags() & CVAR_SAVED, 0u);
    EXPECT_STREQ(cvar->GetDefault(), "0.0f");
    // The default text carries the suffix f and still has to read as 0.
    ASSERT_TRUE(cvar->SetFromString(cvar->GetDefault()));
    EXPECT_EQ(cvar->GetFloat(), 0.0f);
    // The limits belong to the adjuster_addCvar command of each choice; the cvar itself does not
    // clamp.
    EXPECT_TRUE(cvar->SetFloat(-1e30f));
    EXPECT_FLOAT_EQ(cvar->GetFloat(), -1e30f);
}

} // namespace
