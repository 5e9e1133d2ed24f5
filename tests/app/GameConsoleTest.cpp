// The console in the game: its service over the one engine console, the
// script side of its backend (console lines as Lua, sys.autocomplete), and
// the drawing backend on the recording device with the laid-out data (the
// background quad of "misc\console" given the shown fraction, the bottom
// rule, the ring's cells and the version line through the debug text, and the
// frame recording drawing the console only outside screenshots).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RecordingRenderFixture.h"
#include "core/ClassInfo.h"
#include "core/Console.h"
#include "core/Lexan.h"
#include "core/ReadBuffers.h"
#include "script/ScriptServer.h"
#include "text/DebugText.h"
#include "text/Locale.h"
#include "text/ScreenQuadBatch.h"
#include "app/GameConsole.h"
#include "app/GameRender.h"
#include "app/Services.h"
#include "platform/crash/CrashReporter.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/CommandStream.h"
#include "render/RenderStates.h"
#include "render/ShaderParams.h"
#include "support/GameRun.h"
#include "support/GameTestSupport.h"
#include "support/LogCapture.h"
#include "support/ScriptEval.h"
#include "support/TempDataFolder.h"

namespace kyv {
namespace {

constexpr uint32_t kKeyCtrl = 17;
constexpr uint32_t kKeyTab = 9;
constexpr int kFocusLost = 6;

// The keyboard the console sees: Ctrl as the test says, letters type their
// lower-case character.
bool g_ctrlDown = false;
bool TestKeyDown(uint32_t key) { return key == kKeyCtrl && g_ctrlDown; }
bool TestKeyToChar(uint32_t key, char& out) {
    if (key < 'A' || key > 'Z') return false;
    out = char(key - 'A' + 'a');
    return true;
}
// A clock at 0: the input cursor (shown while bit 8 of the milliseconds is
// set) stays hidden; a frame of a whole second ends any slide at once.
float ZeroTime() { return 0.0f; }
float WholeSecond() { return 1.0f; }

void UseTestHooks(Console& console) {
    ConsoleHooks hooks;
    hooks.isKeyDown = TestKeyDown;
    hooks.keyToChar = TestKeyToChar;
    hooks.realTime = ZeroTime;
    hooks.frameDelta = WholeSecond;
    console.SetHooks(hooks);
}

void TypeLetters(Console& console, const char* letters) {
    for (const char* p = letters; *p; ++p) console.HandleInputKey(uint32_t(*p - 'a' + 'A'));
}

// The newest row of the ring whose text contains part; -1 when none does.
int64_t FindRow(const Console& console, const char* part) {
    const int64_t oldest = int64_t(console.GetWriteRow()) - int64_t(console.GetRows()) + 1;
    for (int64_t row = console.GetWriteRow(); row >= 0 && row >= oldest; --row)
        if (std::strstr(console.GetRowText(uint32_t(row)).c_str(), part)) return row;
    return -1;
}

// ---------------------------------------------------------------- service

class GameConsoleServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_documents = test::PrepareGameTestProcess("/tmp/kyv-game-console-XXXXXX"); }
    static void TearDownTestSuite() { test::RemoveTestDocuments(s_documents); }
    void TearDown() override {
        m_service.Destroy();
        g_ctrlDown = false;
    }

    ConsoleBackend m_backend; // draws nothing
    GameConsoleService m_service{&m_backend};
    static inline std::string s_documents;
};

TEST_F(GameConsoleServiceTest, CreateMakesOneClosedConsoleAndRefusesAnEmptyScreen) {
    EXPECT_FALSE(m_service.Create(0, 480));
    EXPECT_FALSE(m_service.Create(640, -1));
    EXPECT_FALSE(m_service.Exists());

    ASSERT_TRUE(m_service.Create(640, 480));
    Console* console = Console::Get();
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(console->GetState(), uint32_t(Console::kStateClosed));
    EXPECT_FALSE(m_service.IsOpen());
    EXPECT_EQ(console->GetScreenWidth(), 640);
    EXPECT_TRUE(m_service.Create(320, 200)) << "the console that exists is kept";
    EXPECT_EQ(Console::Get(), console);
    EXPECT_EQ(console->GetScreenWidth(), 640);

    m_service.Destroy();
    EXPECT_FALSE(m_service.Exists());
    EXPECT_EQ(Console::Get(), nullptr);
    // Without a console every call is a no-op.
    m_service.Toggle();
    m_service.SetOpen(true);
    m_service.HandleEvent(105, 'A', 0);
    m_service.Resize(320, 200);
    m_service.Draw();
    EXPECT_FALSE(m_service.IsOpen());
}

// GameApp decides about "-dev" and may do so before the console exists.
TEST_F(GameConsoleServiceTest, TheEnabledFlagDecidesWhetherTheConsoleOpensEvenWhenSetBeforeCreate) {
    m_service.SetEnabled(false);
    ASSERT_TRUE(m_service.Create(640, 480));
    m_service.Toggle();
    EXPECT_FALSE(m_service.IsOpen());
    m_service.SetOpen(true);
    EXPECT_FALSE(m_service.IsOpen());

    m_service.SetEnabled(true);
    m_service.Toggle();
    EXPECT_TRUE(m_service.IsOpen());
    m_service.HandleEvent(kFocusLost, 0, 0);
    EXPECT_FALSE(m_service.IsOpen()) << "focus lost closes the console";
    m_service.SetOpen(true);
    EXPECT_TRUE(m_service.IsOpen());
    m_service.Toggle();
    EXPECT_FALSE(m_service.IsOpen());
}

// The shell's events reach the console with their parameters: a key types,
// the wheel scrolls back by its steps, and an event of no interest to the
// console changes nothing.
TEST_F(GameConsoleServiceTest, EventsReachTheConsoleWithTheirParameters) {
    ASSERT_TRUE(m_service.Create(640, 480));
    Console* console = Console::Get();
    ASSERT_NE(console, nullptr);
    UseTestHooks(*console);
    m_service.SetOpen(true);
    for (int i = 0; i < 10; ++i) console->PrintText("line\n");
    const uint32_t newest = console->GetDisplayRow();
    ASSERT_EQ(newest, console->GetWriteRow());

    m_service.HandleEvent(105, 'Q', 0);
    EXPECT_STREQ(console->GetInput(), "q");
    m_service.HandleEvent(110, 3, 0);
    EXPECT_EQ(console->GetDisplayRow(), newest - 3);
    m_service.HandleEvent(110, -2, 0);
    EXPECT_EQ(console->GetDisplayRow(), newest - 1);
    m_service.HandleEvent(107, 0, 0); // a mouse button
    EXPECT_EQ(console->GetDisplayRow(), newest - 1);
    EXPECT_STREQ(console->GetInput(), "q");
    EXPECT_TRUE(m_service.IsOpen());
}

TEST_F(GameConsoleServiceTest, ResizeFollowsAPositiveScreenOnly) {
    ASSERT_TRUE(m_service.Create(640, 480));
    Console* console = Console::Get();
    ASSERT_NE(console, nullptr);
    const uint32_t columns = console->GetColumns();
    EXPECT_EQ(columns, 640u / uint32_t(Console::kDefaultCellWidth) - 2);
    m_service.Resize(0, 480);
    m_service.Resize(320, -5);
    EXPECT_EQ(console->GetColumns(), columns);
    EXPECT_EQ(console->GetScreenWidth(), 640);
    m_service.Resize(320, 240);
    EXPECT_EQ(console->GetColumns(), 320u / uint32_t(Console::kDefaultCellWidth) - 2);
    EXPECT_EQ(console->GetScreenHeight(), 240);
}

// ---------------------------------------------------------------- scripts

class GameConsoleScriptTest : public GameConsoleServiceTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(GetScriptServer().Init()) << GetScriptServer().GetLastMessage();
        ASSERT_TRUE(m_service.Create(640, 480));
        m_console = Console::Get();
        ASSERT_NE(m_console, nullptr);
        UseTestHooks(*m_console);
    }
    void TearDown() override {
        GameConsoleServiceTest::TearDown();
        GetScriptServer().Shutdown();
    }

    // The program's backend: its script side works without the renderer.
    GameConsoleService m_service{&GetGameConsoleBackend()};
    Console* m_console = nullptr;
};

TEST_F(GameConsoleScriptTest, ALineWithoutASlashRunsAsScriptAndAFailureIsPrintedInRed) {
    m_console->ExecuteText("consoleProbe = 6 * 7");
    EXPECT_EQ(test::ScriptGlobalText(GetScriptServer().GetState(), "consoleProbe"), "42");
    EXPECT_EQ(FindRow(*m_console, "Script error"), -1);

    m_console->ExecuteText("error('probe failure')");
    const int64_t row = FindRow(*m_console, "Script error: ");
    ASSERT_GE(row, 0);
    const std::string text = m_console->GetRowText(uint32_t(row)).c_str();
    EXPECT_NE(text.find("probe failure"), std::string::npos) << text;
    EXPECT_NE(text.find("console_string"), std::string::npos) << "the chunk name: " << text;
    EXPECT_EQ(m_console->GetCell(uint32_t(row), 0) >> 8, 1) << "red";
}

TEST_F(GameConsoleScriptTest, TheBackendReportsTheScriptServersErrorText) {
    ScriptConsoleBackend& backend = static_cast<ScriptConsoleBackend&>(GetGameConsoleBackend());
    char error[16];
    EXPECT_TRUE(backend.RunScript("local a = 1", "console_string", error, sizeof error));
    EXPECT_STREQ(error, "");
    EXPECT_FALSE(backend.RunScript("this is not lua", "console_string", error, sizeof error));
    EXPECT_EQ(std::strlen(error), sizeof error - 1) << "cut to the buffer";
    EXPECT_EQ(std::string(GetScriptServer().GetLastMessage()).substr(0, sizeof error - 1), error);

    GetScriptServer().Shutdown();
    char message[64];
    EXPECT_FALSE(backend.RunScript("local a = 1", "console_string", message, sizeof message));
    EXPECT_STREQ(message, "ScriptServer: not started");
}

// Ctrl+Tab on a line without a slash asks sys.autocomplete; only a text
// answer replaces the input.
TEST_F(GameConsoleScriptTest, CtrlTabReplacesTheInputWithTheTextSysAutocompleteReturns) {
    struct Case {
        const char* script;
        const char* want;
    };
    const Case cases[] = {
        {"sys = { autocomplete = function(s) return s .. 'nt(' end }", "print("},
        {"sys = { autocomplete = function(s) return nil end }", "pri"},
        {"sys = { autocomplete = function(s) error('no completion') end }", "pri"},
        {"sys = { autocomplete = 5 }", "pri"},
        {"sys = nil", "pri"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ASSERT_TRUE(GetScriptServer().ExecuteString(c.script, "test"));
        m_console->HandleInputKey(27); // Escape: an empty input
        TypeLetters(*m_console, "pri");
        ASSERT_STREQ(m_console->GetInput(), "pri");
        g_ctrlDown = true;
        m_console->HandleInputKey(kKeyTab);
        g_ctrlDown = false;
        EXPECT_STREQ(m_console->GetInput(), c.want);
    }
}

// ---------------------------------------------------------------- drawing

class GameConsoleDrawTest : public test::RecordingRenderFixture {
protected:
    static void SetUpTestSuite() {
        StartSuite("/tmp/kyv-game-console-draw-XXXXXX");
        ReadBuffers::Create();
        Lexan::InitPools();
        ClassInfo::ResetRegistry();
    }
    void SetUp() override {
        RecordingRenderFixture::SetUp();
        KyvLocale::ResetForTests();
        m_text = GetGameServices().text;
        ASSERT_TRUE(m_data.Create("kyv-game-console", {test::LaidOutData().string()}) && m_data.Index());
        ASSERT_TRUE(m_render->InitMaterials());
        ASSERT_TRUE(m_text->CreateFonts());
        ASSERT_TRUE(m_text->CreateDebugText());
        ASSERT_TRUE(m_service.Create(640, 480));
        m_console = Console::Get();
        ASSERT_NE(m_console, nullptr);
        UseTestHooks(*m_console);
        m_service.SetEnabled(true);
    }
    void TearDown() override {
        // The background's instance and quad go before the materials.
        m_service.Destroy();
        m_text->DestroyDebugText();
        m_text->DestroyFonts();
        RecordingRenderFixture::TearDown();
        m_data.Remove();
    }

    // The write buffer's records from index first on.
    static std::vector<rend::RenderCommand> RecordsFrom(uint32_t first) {
        const rend::CommandStreamStats s = rend::GetCommandStreamStats();
        return std::vector<rend::RenderCommand>(s.writeCommands + first, s.writeCommands + s.writeCount);
    }

    // The value a SetFloat4 record of the write buffer carries.
    static rend::Vector4 Float4Of(const rend::RenderCommand& c) {
        const rend::CommandUnit* unit = rend::GetCommandData(uint32_t(c.p3));
        return unit ? rend::Vector4{unit->f[0], unit->f[1], unit->f[2], unit->f[3]} : rend::Vector4{};
    }

    // The vertices of the quads written since the last upload with colour.
    static uint32_t VerticesOfColour(uint32_t colour) {
        const ScreenVertex* vertices = ScreenQuadBatch_GetVertices();
        uint32_t n = 0;
        for (uint32_t i = 0; vertices && i < ScreenQuadBatch_GetWriteIndex(); ++i) n += vertices[i].colour == colour;
        return n;
    }

    GameConsoleService m_service; // the program's backend
    Console* m_console = nullptr;
    TextService* m_text = nullptr;
    test::TempDataFolder m_data;
    test::LogCapture m_log{LOG_WARNING | LOG_ERROR | LOG_FATAL};
};

// The open console after its slide, over a ring holding one green "hello":
// the background quad over 0.4 of the height with the fraction, the 2-pixel
// red rule at its bottom, then one text run holding the five letters in
// colour 2 and the version line in red.
TEST_F(GameConsoleDrawTest, TheOpenConsoleDrawsItsBackgroundRuleRowsAndVersionThroughTheDebugText) {
    test::CvarScope size("con_screenSize", "0.4");
    m_service.SetOpen(true);
    m_console->Clear();
    m_console->PrintText("^2hello\n");
    const uint32_t first = rend::GetCommandStreamStats().writeCount;
    m_service.Draw();
    EXPECT_FLOAT_EQ(m_console->GetShownFraction(), 0.4f);

    struct Quad {
        rend::Vector4 rect, colour, fade;
        uint64_t geometry = 0, instance = 0;
    };
    std::vector<Quad> quads;
    Quad pending;
    int depth = 0, textDraws = 0;
    for (const rend::RenderCommand& c : RecordsFrom(first)) {
        if (c.opcode == uint32_t(rend::RenderOp::SetFloat4)) {
            if (c.p2 == rend::PARAM_UserParam0_Float4) pending.rect = Float4Of(c);
            if (c.p2 == rend::PARAM_UserParam0_Float4 + 1) pending.colour = Float4Of(c);
            if (c.p2 == rend::PARAM_UserParam0_Float4 + 2) pending.fade = Float4Of(c);
            pending.instance = c.p1;
        }
        if (c.opcode == uint32_t(rend::RenderOp::PushState) && c.p1 == 0) ++depth;
        if (c.opcode == uint32_t(rend::RenderOp::PopState) && c.p1 == 0) --depth;
        if (c.opcode == uint32_t(rend::RenderOp::Draw)) {
            if (depth == 0) {
                pending.geometry = c.p1;
                EXPECT_EQ(c.p2, pending.instance) << "the values belong to the drawn instance";
                quads.push_back(pending);
            } else {
                ++textDraws;
            }
        }
    }
    ASSERT_EQ(quads.size(), 2u) << "background and rule";
    EXPECT_EQ(quads[0].geometry, quads[1].geometry) << "one quad for both";
    const float height = 480.0f * 0.4f;
    EXPECT_FLOAT_EQ(quads[0].rect.x, 0.0f);
    EXPECT_FLOAT_EQ(quads[0].rect.y, 0.0f);
    EXPECT_FLOAT_EQ(quads[0].rect.z, 640.0f);
    EXPECT_FLOAT_EQ(quads[0].rect.w, height);
    EXPECT_FLOAT_EQ(quads[0].fade.x, 0.4f) << "the background gets the shown fraction";
    EXPECT_GT(quads[0].colour.w, 0.0f);
    EXPECT_LT(quads[0].colour.w, 1.0f) << "translucent";
    EXPECT_FLOAT_EQ(quads[1].rect.y, height - 2.0f);
    EXPECT_FLOAT_EQ(quads[1].rect.w, 2.0f);
    EXPECT_FLOAT_EQ(quads[1].rect.z, 640.0f);
    EXPECT_FLOAT_EQ(quads[1].colour.x, 1.0f);
    EXPECT_FLOAT_EQ(quads[1].colour.y, 0.0f);
    EXPECT_EQ(depth, 0) << "the text run's blend push and pop pair up";
    EXPECT_EQ(textDraws, 1) << "one draw for the run's quads";

    std::string version = std::string(" ") + crash::GetBuildText();
    uint32_t versionGlyphs = 0;
    for (const char ch : version) versionGlyphs += ch != ' ';
    EXPECT_EQ(VerticesOfColour((kDebugTextPalette[2] & 0x00FFFFFFu) | 0xFF000000u), 5u * 4u) << "hello";
    EXPECT_EQ(VerticesOfColour(0xFFFF0000u), versionGlyphs * 4u) << version;
    EXPECT_EQ(ScreenQuadBatch_GetWriteIndex(), (5u + versionGlyphs) * 4u) << "nothing else: blank cells draw nothing";
    EXPECT_TRUE(m_log.Texts(LOG_ERROR).empty()) << m_log.Texts(LOG_ERROR).front();
}

// Closed (and slid away) the console records nothing; the frame recording
// draws the open console, except while a screenshot is taken.
TEST_F(GameConsoleDrawTest, TheFrameDrawsTheOpenConsoleButNeverIntoAScreenshot) {
    test::CvarScope notify("con_drawNotify", "0");
    m_console->PrintText("closed\n");
    const uint32_t before = rend::GetCommandStreamStats().writeCount;
    m_service.Draw();
    EXPECT_EQ(rend::GetCommandStreamStats().writeCount, before);
    EXPECT_EQ(ScreenQuadBatch_GetWriteIndex(), 0u);

    // A frame's read side holds the fade value of the console's background.
    const auto backgroundDrawn = [] {
        const rend::CommandStreamStats s = rend::GetCommandStreamStats();
        for (uint32_t i = 0; i < s.readCount; ++i) {
            const rend::RenderCommand& c = s.readCommands[i];
            if (c.opcode == uint32_t(rend::RenderOp::SetFloat4) && c.p2 == rend::PARAM_UserParam0_Float4 + 2)
                return true;
        }
        return false;
    };
    m_service.SetOpen(true);
    ASSERT_TRUE(m_render->RecordFrame());
    EXPECT_TRUE(backgroundDrawn());

    ScreenshotMachine& shots = GetScreenshotMachine();
    ASSERT_TRUE(shots.MakeScreenshotName(false, "console_probe", 1));
    ASSERT_TRUE(m_render->RecordFrame());
    EXPECT_TRUE(shots.IsActive());
    EXPECT_FALSE(backgroundDrawn());
    shots.Reset(&GetDeviceShotBackend());
}

// While the game does not render, the console shows in a frame of its own:
// begun, cleared, its records run with the text uploaded first, presented.
TEST_F(GameConsoleDrawTest, AStandaloneFrameShowsTheOpenConsoleAndPresentsIt) {
    m_service.SetOpen(true);
    m_console->Clear();
    m_console->PrintText("alone\n");
    const uint32_t blend = rend::GetRenderStateBase(0);
    Rec()->ClearCalls();
    m_console->DrawStandalone();
    EXPECT_EQ(Rec()->CountCalls(gfx::Call::BeginScene), 1u);
    EXPECT_EQ(Rec()->CountCalls(gfx::Call::Present), 1u);
    EXPECT_GE(Rec()->CountCalls(gfx::Call::DrawIndexedPrimitive), 3u) << "background, rule and text";
    EXPECT_GE(ScreenQuadBatch_GetLastFrameCount(), 5u * 4u) << "the text was uploaded";
    EXPECT_EQ(ScreenQuadBatch_GetWriteIndex(), 0u);
    EXPECT_EQ(rend::GetCommandStreamStats().writeCount, 0u) << "nothing left for the next frame";
    EXPECT_EQ(rend::GetRenderStateBase(0), blend) << "the blend mode is back";
    EXPECT_TRUE(m_log.Texts(LOG_ERROR).empty()) << m_log.Texts(LOG_ERROR).front();
}

} // namespace
} // namespace kyv
