// Cinematic sequences over a fixture GameData/Cinematics.lua: loading and its
// messages, the kernel events of a playing sequence, command timing, skipping
// through the console, the console, script and camera commands, the sequence
// limit and the cinematic sounds (the sound tests' tone bank on OpenAL Soft's
// loopback device).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "../sound/SoundTestSupport.h"
#include "cameras/Cinematics.h"
#include "core/BuiltinCommands.h"
#include "core/CommandBuffer.h"
#include "core/ConsoleCommand.h"
#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/Timer.h"
#include "script/ScriptServer.h"
#include "world/game/GameViews.h"
#include "world/script/GameCommands.h"

namespace kyv {
namespace {

// Records the cinematics' kernel events.
class CineEventLog final : public KernelModule {
public:
    struct Event {
        int32_t id;
        intptr_t value, parameter;
        // Lets a test compare a whole list of events, order included, in one expectation.
        bool operator==(const Event&) const = default;
    };
    // Subscribes to the run of ids from kCineStartEvent to kCineFadeEvent, so those ids must stay
    // consecutive. A cinematic event numbered outside that run would not reach the log.
    CineEventLog() {
        m_slot = GetKernel()->AddModule(this);
        for (int32_t id = kCineStartEvent; id <= kCineFadeEvent; ++id) GetKernel()->Subscribe(m_slot, id);
    }
    // Leaves the kernel before the object goes, so no event can be sent to a destroyed log.
    ~CineEventLog() override { GetKernel()->RemoveModule(m_slot); }
    bool HandleEvent(const KernelEvent& event) override {
        events.push_back({event.id, event.param1, event.param2});
        return true;
    }
    std::vector<Event> events;

private:
    int32_t m_slot = -1;
};

// A player view that keeps the fades and flashes it is asked for.
class CineTestView final : public ai::IPlayerView {
public:
    void SaveState(BinaryBuffer&) const override {}
    bool LoadState(BinaryBuffer&) override { return true; }
    // Alpha tells the two fades apart: a fade-in asks for 0 and a fade-out for 1.
    void FadeTo(const ai::ViewColour& colour, float time) override { fades.push_back({colour.a, time}); }
    void Flash(const ai::ViewColour& colour, float time) override { flashes.push_back({colour.r, time}); }
    void AddShake(const Vec3&, float, float, float, float, int32_t) override {}
    void AddShakeOnce(const Vec3&, float, float, float, float, int32_t) override {}
    void Reset() override {}
    // Both results are written even though the view never shakes, so a caller does not read unset
    // values.
    void GetShake(Vec3& offset, float& roll) const override {
        offset = Vec3();
        roll = 0.0f;
    }
    void Update(const Vec3&, float, const Matrix4&) override {}
    void DrawFade() override {}
    void SetScreenEffectEntity(int32_t, ai::BaseEntity*) override {}
    void ClearScreenEffects() override {}
    void SetWheelSurface(int32_t, uint32_t) override {}
    ai::BaseEntity* StartScreenEffect(int32_t, const char*) override { return nullptr; }
    std::vector<std::pair<float, float>> fades, flashes; // (alpha or red, time)
};

// The argument lines of the camera commands a camera_anim command runs.
std::vector<std::string> g_cineCameraLines;
// Joins the arguments with single spaces, starting with argument 0, the command's own name. The
// lines go to a global because a command is a plain function with no fixture to write to.
void CineTestCameraCommand(const CommandArgs& args) {
    std::string line;
    for (int i = 0; i < args.Count(); ++i) line += (i ? " " : "") + std::string(args[i]);
    g_cineCameraLines.push_back(line);
}

// Each sequence serves particular tests. "intro" covers timing and the script callbacks, "locked"
// refuses skipping, "defaults" leaves out optional fields and "broken" collects refused commands
// beside some that are kept. The last three entries must not load: 0.001 is too short a time,
// "untimed" has none and notATable is a number. Tests count the loaded sequences and commands, so
// an entry added here changes their numbers.
constexpr char kCineFixture[] = R"lua(
Cinematics = {
    intro = {
        totalTime = 3,
        { time = 0, type = "FadeIn", time_to_fade = 0.5 },
        { time = 1, type = "phrase", msg = "hello", timeout = 2 },
        { time_delta = 0.5, type = "flash" },
        { time = 1.2, type = "fadeout" },
        { time = 3, type = "console", cmd = "echo cine_console_ran" },
        OnStart = function(self) cine_started = (cine_started or 0) + 1 end,
        OnFinish = function(self) cine_finished = (cine_finished or 0) + 1 end,
        OnStop = function(self) cine_stopped = (cine_stopped or 0) + 1 end,
        later = { time = 3, type = "eval_script", cmd = "cine_named = 1" },
    },
    locked = { totalTime = 5, allowToSkip = false, { time = 4, type = "sound", file = "tone" } },
    defaults = {
        totalTime = 1,
        { time = 0, type = "phrase" }, { time = 0, type = "sound" }, { time = 0, type = "entity_event", entity = "x" },
        { time = 0, type = "console", cmd = "" }, { time = 0, type = "eval_script" },
        { time = 0, type = "camera_anim", file = "camera_flyby" }, { time = 0, type = "mission_script", method = "m" },
    },
    broken = {
        totalTime = 2,
        { type = "fadein" },
        { time = -1, type = "fadein" },
        { time = 1, time_delta = -0.5, type = "fadein" },
        { time = 0.5, type = "nope" },
        { time = 1, type = "mission_script" },
        { time = 1, type = "entity_event", entity = "", action = "" },
        { time = 1, type = "camera_anim" },
        { time = 0.5, type = "fadein" },
        { time = 1.5, type = "eval_script", cmd = "error('boom')" },
    },
    [7] = { totalTime = 0.001 },
    untimed = { },
    notATable = 5,
}
)lua";

// Runs on the sound fixture, but the sound system is started only by a Load with withSound set;
// other tests play their sequences without it.
class CinematicsTest : public test::SoundTest {
protected:
    void SetUp() override {
        test::SoundTest::SetUp();
        // Commands outlive a single test, so each name is registered only when it is not there
        // yet.
        if (!FindCommand("echo")) RegisterBuiltinCommands();
        for (const char* name : {"cam_set", "cam_animPlay"})
            if (!FindCommand(name)) RegisterCommand(name, CineTestCameraCommand);
        ai::RegisterGameConsoleCommands();
        g_cineCameraLines.clear();
        ai::SetPlayerView(0, &m_view);
        // Playing a sequence changes the game timer's factor, so the value found here is kept for
        // TearDown to put back.
        m_timeFactor = GetGameTimer().GetTimeFactor();
    }
    // The global pointers to the sequences and the view are cleared first, so nothing reaches
    // m_cine or m_view through them while they go. The cinematics and the event log then go before
    // the base fixture. The three variables return to their defaults because tests and playing
    // sequences change them and they outlive the test.
    void TearDown() override {
        ai::SetGameCinematics(nullptr);
        ai::SetPlayerView(0, nullptr);
        m_cine.reset();
        m_events.reset();
        GetGameTimer().SetTimeFactor(m_timeFactor);
        for (const char* name : {"cinematics_ignore", "cinematics_subtitles", "timer_avoidFrameClamp"})
            FindCvar(name)->SetFromString(FindCvar(name)->GetDefault());
        test::SoundTest::TearDown();
    }

    // Writes the fixture file, indexes the folder (starting the sound system
    // when asked) and loads the sequences.
    bool Load(const char* text = kCineFixture, bool withSound = false) {
        // The file is written before the folder is indexed, so that the index includes it when
        // Init looks for it.
        m_folder.Put("GameData/Cinematics.lua", std::string_view(text));
        if (withSound) Start();
        else EXPECT_TRUE(m_folder.Index());
        m_cine = std::make_unique<Cinematics>();
        ai::SetGameCinematics(m_cine.get());
        m_events = std::make_unique<CineEventLog>();
        // The result is passed on unchecked, because one test loads files that have to fail.
        return m_cine->Init();
    }
    // Compares names exactly, unlike PlaySequence, which ignores case. The pointer belongs to
    // m_cine and must not be used after a Reset or reload, so tests look the sequence up again.
    const Cinematics::Sequence* Find(const char* name) const {
        for (int32_t i = 0; i < m_cine->GetSequenceCount(); ++i)
            if (m_cine->GetSequence(i)->name == name) return m_cine->GetSequence(i);
        return nullptr;
    }
    // A global that was never set leaves the -1 in place. The callbacks count up from 0, so -1 in
    // a test means that the callback has not run.
    double Global(const char* name) {
        double value = -1.0;
        GetScriptServer().GetGlobals().GetNumber(name, value);
        return value;
    }
    // Joins the logged pieces into one text, so a search also finds output that was logged in
    // several parts.
    std::string ConsoleText() const {
        std::string text;
        for (const std::string& part : m_log->Texts(LOG_CONSOLE)) text += part;
        return text;
    }

    std::unique_ptr<Cinematics> m_cine;
    std::unique_ptr<CineEventLog> m_events;
    CineTestView m_view;
    float m_timeFactor = 1.0f;
};

TEST_F(CinematicsTest, LoadsSequencesWithCommandsInTimeAndFileOrder) {
    ASSERT_TRUE(Load());
    // intro, locked, defaults, broken and "untimed" is refused for its time;
    // the numeric key's too.
    EXPECT_EQ(m_cine->GetSequenceCount(), 4);
    // Traced through the file: the fade-in is at 0 and the phrase at 1, the flash's time_delta
    // makes 1 + 0.5 = 1.5, the fade-out at 1.2 is dropped, and the console command at 3 is still
    // accepted after it. With the named command, also at 3, that makes five.
    const Cinematics::Sequence* intro = Find("intro");
    ASSERT_NE(intro, nullptr);
    EXPECT_FLOAT_EQ(intro->totalTime, 3.0f);
    // The array items in index order, then the named command.
    const std::vector<std::pair<int32_t, float>> wanted = {{Cinematics::kFadeIn, 0.0f}, {Cinematics::kPhrase, 1.0f},
                                                           {Cinematics::kFlash, 1.5f}, {Cinematics::kConsole, 3.0f},
                                                           {Cinematics::kEvalScript, 3.0f}};
    // Asserted, not just expected, because the loop below indexes the commands by the wanted list.
    ASSERT_EQ(intro->commands.size(), wanted.size());
    for (size_t i = 0; i < wanted.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(intro->commands[i].type, wanted[i].first);
        EXPECT_FLOAT_EQ(intro->commands[i].time, wanted[i].second);
    }
    EXPECT_EQ(intro->commands[1].text1, "hello");
    EXPECT_FLOAT_EQ(intro->commands[1].number, 2.0f);
    // The fade-out at 1.2 after the flash at 1.5 is refused with both lines.
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "Cinematics::ParseSequenceCmdDesc: Time key for command in sequence 'intro' "
                                      "should be greater or equal to previous one"));
    // The second line of the message gives both times with two decimals, the refused one and the
    // last accepted one.
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "(command type: 'fadeout', command time: 1.20, previous command time: 1.50)"));

    const Cinematics::Sequence* defaults = Find("defaults");
    ASSERT_NE(defaults, nullptr);
    ASSERT_EQ(defaults->commands.size(), 7u);
    EXPECT_EQ(defaults->commands[0].text1, "<No text>");
    // A phrase with no timeout is stored as -1, which no real duration can be mistaken for.
    EXPECT_FLOAT_EQ(defaults->commands[0].number, -1.0f);
    EXPECT_EQ(defaults->commands[1].text1, "<bad sound file name>");
    EXPECT_EQ(defaults->commands[2].text2, "<bad action>");
    EXPECT_EQ(defaults->commands[3].text1, "echo 'dummy cinematics evan_script'");
    EXPECT_EQ(defaults->commands[4].text1, "sys.out( 'dummy cinematics evan_script' )");
}

TEST_F(CinematicsTest, LoadingMessagesNameTheSequence) {
    ASSERT_TRUE(Load());
    const char* const kWanted[] = {
        "Cinematics::ParseSequenceDesc: Bad field 'totalTime' value for sequence 'untimed'",
        "Cinematics::ParseSequenceDesc: Bad field 'totalTime' value for sequence '7'",
        "Cinematics::ParseSequenceCmdDesc: Bad 'time' field for command in sequence 'broken'",
        "Cinematics::ParseSequenceCmdDesc: 'time_delta' for command in sequence 'broken' could not be negative",
        "Cinematics::ParseSequenceCmdDesc: Unknown type 'nope' for command in sequence 'broken'",
        "Cinematics::ParseSequenceCmdDesc: Empty 'method' field for command 'mission_script' in sequence 'broken'",
        "Cinematics::ParseSequenceCmdDesc: Empty 'entity' field for command 'entity_event' in sequence 'broken'",
        "Cinematics::ParseSequenceCmdDesc: Empty 'action' field for command 'entity_event' in sequence 'broken'",
        "Cinematics::ParseSequenceCmdDesc: Empty 'file' field for command 'camera_anim' in sequence 'broken'",
        "Cinematics::ParseSequenceCmdDesc: Empty 'cmd' field for command 'console' in sequence 'defaults'",
        "Cinematics::ParseSequenceCmdDesc: Empty 'cmd' field for command 'eval_script' in sequence 'defaults'",
    };
    // The count below compares pointers, not texts. That works because text is copied from this
    // same array, so only its third entry matches kWanted[2].
    for (const char* text : kWanted) {
        // Two "Bad 'time'" lines: the missing time and the negative one.
        const int count = text == kWanted[2] ? 2 : 1;
        // Exact counts, so a message logged twice for one fault fails as well as a missing one.
        EXPECT_EQ(m_log->Count(LOG_ERROR, text), count) << text;
    }
    EXPECT_EQ(m_log->CountContaining(LOG_ERROR, "No 'type' field"), 0);
    // The commands kept: mission_script, entity_event, camera_anim (empty
    // fields are kept), then the 0.5 fade-in is earlier than them.
    const Cinematics::Sequence* broken = Find("broken");
    ASSERT_NE(broken, nullptr);
    // The fourth is the eval_script at 1.5, which is in order after the three at 1. A script that
    // would raise an error still loads, since its text is not run here.
    EXPECT_EQ(broken->commands.size(), 4u);
}

// The first text does not compile and the second runs but leaves a number where a table is needed.
// Both must make Init return false, with one message and no sequences.
TEST_F(CinematicsTest, AFileThatFailsOrHoldsNoTableLoadsNothing) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"Cinematics = {", "Failed loading Cinematics: "},
        {"Cinematics = 5", "Cinematics::Init: Failed to find Cinematics table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Clears the previous case's messages so that the count of one belongs to this case alone.
        m_log->Clear();
        EXPECT_FALSE(Load(c.text));
        EXPECT_EQ(m_cine->GetSequenceCount(), 0);
        EXPECT_EQ(m_log->CountContaining(LOG_ERROR, c.message), 1);
    }
}

TEST_F(CinematicsTest, APlayingSequenceSendsItsEventsInOrderAndRunsItsCommandsOnTime) {
    ASSERT_TRUE(Load());
    // Set to 0 first, so the check for 1 below shows that PlaySequence itself set the factor.
    GetGameTimer().SetTimeFactor(0.0f);
    ASSERT_TRUE(ai::Cinematics_IsIdle());
    ASSERT_TRUE(m_cine->PlaySequence("INTRO")); // the name ignores case
    EXPECT_FALSE(ai::Cinematics_IsIdle());
    EXPECT_FLOAT_EQ(GetGameTimer().GetTimeFactor(), 1.0f);
    EXPECT_EQ(FindCvar("timer_avoidFrameClamp")->GetInt(), 1);
    // OnStart has run by the time PlaySequence returns, before the first Update.
    EXPECT_EQ(Global("cine_started"), 1.0);

    // A broken frame time moves nothing.
    m_cine->Update(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(m_cine->GetTime(), 0.0f);
    // Halves add up exactly in floating point, so the clock stands at 2.5, short of the two
    // commands at 3.
    for (int frame = 0; frame < 5; ++frame) m_cine->Update(0.5f); // to 2.5
    EXPECT_FLOAT_EQ(m_cine->GetTime(), 2.5f);
    EXPECT_EQ(ConsoleText().find("cine_console_ran"), std::string::npos);
    EXPECT_EQ(Global("cine_named"), -1.0);

    // The frame that crosses 3.0 runs the commands at 3.0 first.
    m_cine->Update(0.6f);
    EXPECT_NE(ConsoleText().find("cine_console_ran"), std::string::npos);
    EXPECT_EQ(Global("cine_named"), 1.0);
    EXPECT_TRUE(ai::Cinematics_IsIdle());
    EXPECT_EQ(Global("cine_finished"), 1.0);
    // A sequence that runs to its end calls OnFinish and not OnStop; the two are never both called
    // here.
    EXPECT_EQ(Global("cine_stopped"), -1.0);
    // The variable goes back to 0 at the end, having been 1 while the sequence played.
    EXPECT_EQ(FindCvar("timer_avoidFrameClamp")->GetInt(), 0);

    using Event = CineEventLog::Event;
    // The flash, console and script commands add no events. The value 0 marks the fade-in, where a
    // fade-out sends 1.
    const std::vector<Event> wanted = {{kCineStartEvent, 0, 0}, {kCineFadeEvent, 0, 0}, {kCineSubtitleEvent, 1, 0},
                                       {kCineStopEvent, 0, 0}};
    EXPECT_EQ(m_events->events, wanted);
    EXPECT_EQ(m_view.fades, (std::vector<std::pair<float, float>>{{0.0f, 0.5f}}));
    // The fixture's flash gives neither colour nor time, so these ones are the defaults.
    EXPECT_EQ(m_view.flashes, (std::vector<std::pair<float, float>>{{1.0f, 1.0f}}));
}

TEST_F(CinematicsTest, TheCommandAtTheEndRunsBeforeTheSequenceFinishes) {
    ASSERT_TRUE(Load(R"lua(Cinematics = { s = { totalTime = 2, { time = 2, type = "fadeout", time_to_fade = 0 } } })lua"));
    ASSERT_TRUE(m_cine->PlaySequence("s"));
    // The sequence ends only once its time goes past the total. At exactly 2.0 the command is due
    // but the end is not, so it takes a further 0.01 seconds to finish.
    m_cine->Update(2.0f); // reaches 2.0 exactly: the command runs, the sequence goes on
    EXPECT_FALSE(ai::Cinematics_IsIdle());
    EXPECT_EQ(m_view.fades.size(), 1u);
    m_cine->Update(0.01f);
    EXPECT_TRUE(ai::Cinematics_IsIdle());
    // Still one fade: the frame that ends the sequence must not run the same command again.
    EXPECT_EQ(m_view.fades.size(), 1u);
    ASSERT_EQ(m_events->events.size(), 3u);
    EXPECT_EQ(m_events->events[1].id, kCineFadeEvent);
    // Start, fade and stop are the three events, and the 1 in the middle one marks a fade-out.
    EXPECT_EQ(m_events->events[1].value, 1);
}

TEST_F(CinematicsTest, PlayingIsRefusedWhileAnotherPlaysForAnUnknownNameAndWhenIgnored) {
    ASSERT_TRUE(Load());
    ASSERT_TRUE(m_cine->PlaySequence("intro"));
    // The refusal must leave the first sequence playing, as the check on the active one shows.
    EXPECT_FALSE(m_cine->PlaySequence("locked"));
    EXPECT_EQ(m_log->Count(LOG_ERROR, "Can't start cinematics sequence 'locked' while another one 'intro' is still "
                                      "active"),
              1);
    EXPECT_EQ(m_cine->GetActive(), Find("intro"));
    // Reset drops the loaded sequences along with the playing one, so Init has to read the file
    // again before a name can be found.
    m_cine->Reset();
    EXPECT_TRUE(ai::Cinematics_IsIdle());
    EXPECT_EQ(m_cine->GetSequenceCount(), 0);
    EXPECT_EQ(Global("cine_stopped"), -1.0); // a reset calls nothing

    ASSERT_TRUE(m_cine->Init());
    EXPECT_FALSE(m_cine->PlaySequence("nowhere"));
    EXPECT_TRUE(m_log->Has(LOG_WARNING, "Cinematics::PlaySequence: sequence 'nowhere' not found"));
    // "intro" exists and nothing is playing, so the variable is the one reason left for the
    // refusal.
    ASSERT_TRUE(FindCvar("cinematics_ignore")->SetInt(1));
    EXPECT_FALSE(m_cine->PlaySequence("intro"));
    EXPECT_TRUE(ai::Cinematics_IsIdle());

    // The console's forms.
    ASSERT_TRUE(FindCvar("cinematics_ignore")->SetInt(0));
    // Cleared so that the messages found below come from the console commands and not from the
    // calls above.
    m_log->Clear();
    ExecuteCommandLine("cinematics_play");
    ExecuteCommandLine("cinematics_play nowhere");
    EXPECT_TRUE(m_log->Has(LOG_CONSOLE, "Specify cinematic sequence name (listed in GameData/Cinematics.lua)\n"));
    EXPECT_TRUE(m_log->Has(LOG_CONSOLE, "Failed to play sequence 'nowhere'\n"));
    ExecuteCommandLine("cinematics_play locked");
    EXPECT_EQ(m_cine->GetActive(), Find("locked"));
}

// At 0.9 seconds the stop is ignored, and at 0.9 + 0.2 = 1.1 it works. A sequence cut short calls
// OnStop and not OnFinish, yet still sends its stop event.
TEST_F(CinematicsTest, StoppingFromTheConsoleWaitsOneSecondAndHonoursAllowToSkip) {
    ASSERT_TRUE(Load());
    ASSERT_TRUE(m_cine->PlaySequence("intro"));
    m_cine->Update(0.9f);
    ExecuteCommandLine("cinematics_stop");
    EXPECT_FALSE(ai::Cinematics_IsIdle());
    m_cine->Update(0.2f);
    ExecuteCommandLine("cinematics_stop");
    EXPECT_TRUE(ai::Cinematics_IsIdle());
    EXPECT_EQ(Global("cine_stopped"), 1.0);
    EXPECT_EQ(Global("cine_finished"), -1.0);
    EXPECT_EQ(m_events->events.back().id, kCineStopEvent);

    ASSERT_TRUE(m_cine->PlaySequence("locked"));
    // Two seconds is past the one-second wait, so what keeps this sequence playing is its
    // allowToSkip = false.
    m_cine->Update(2.0f);
    ExecuteCommandLine("cinematics_stop");
    EXPECT_EQ(m_cine->GetActive(), Find("locked"));

    // Reload: the sequences are read again, nothing plays.
    ExecuteCommandLine("cinematics_reload");
    EXPECT_TRUE(ai::Cinematics_IsIdle());
    // Four again: the reload replaces the old sequences and does not add to them.
    EXPECT_EQ(m_cine->GetSequenceCount(), 4);
}

// The sequence's commands must not join the program's command buffer, where a wait would delay
// them. The test holds that buffer with a wait, plays a sequence whose commands are all due at
// time 0, and checks that they ran while the held line and the wait count stayed as they were.
TEST_F(CinematicsTest, ConsoleScriptAndCameraCommandsRunAtOnceAheadOfAWaitingConsole) {
    ASSERT_TRUE(Load());
    // The program's buffer is held by a wait with a line behind it.
    CommandBuffer& program = GetCommandBuffer();
    program.Clear();
    ASSERT_TRUE(program.Append("wait 100\necho console_later\n"));
    program.Execute();
    // Makes sure that a line really is held back; with an empty buffer the checks below would pass
    // without testing anything.
    ASSERT_GT(program.GetLength(), 0u);
    const int32_t wait = program.GetWaitCount();
    m_log->Clear();
    ASSERT_TRUE(m_cine->PlaySequence("defaults"));
    m_cine->Update(0.1f);
    EXPECT_NE(ConsoleText().find("dummy cinematics evan_script"), std::string::npos) << ConsoleText();
    // One camera_anim command becomes two console lines, and the order matters: the camera is set
    // first and then its animation is played.
    EXPECT_EQ(g_cineCameraLines, (std::vector<std::string>{"cam_set camera_flyby", "cam_animPlay camera_flyby"}));
    EXPECT_EQ(ConsoleText().find("console_later"), std::string::npos);
    EXPECT_EQ(program.GetWaitCount(), wait);
    // Drops the held line, which would otherwise stay in the shared buffer for a later test.
    program.Clear();
    // No entity container: the entity is unknown.
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "Cinematics::PerformFrameCommand: Bad entity name 'x' in sequence 'defaults'"));
    // The dummy script has no "sys" to call: its failure is reported.
    EXPECT_EQ(m_log->CountContaining(LOG_ERROR, "Script error: "), 1);
}

// Lines a wait in a sequence's own console step still holds go with the
// sequence: the next sequence's console step does not run them.
TEST_F(CinematicsTest, LinesHeldByASequencesWaitGoWhenItStops) {
    // "held" leaves "echo held_line" behind a wait of 100, longer than the sequence lives. Both
    // sequences put their console step at time 0, so "next" would soon show any line left over.
    ASSERT_TRUE(Load(R"lua(
Cinematics = {
    held = { totalTime = 1, { time = 0, type = "console", cmd = "wait 100; echo held_line" } },
    next = { totalTime = 1, { time = 0, type = "console", cmd = "echo next_line" } },
})lua"));
    ASSERT_TRUE(m_cine->PlaySequence("held"));
    m_cine->Update(0.1f);
    // The time goes to 1.1, past the total of 1, so the sequence ends by itself with its wait
    // unfinished.
    m_cine->Update(1.0f);
    ASSERT_TRUE(ai::Cinematics_IsIdle());
    ASSERT_TRUE(m_cine->PlaySequence("next"));
    m_cine->Update(0.1f);
    EXPECT_NE(ConsoleText().find("next_line"), std::string::npos) << ConsoleText();
    EXPECT_EQ(ConsoleText().find("held_line"), std::string::npos) << ConsoleText();
}

// Numeric keys load in index order and take their number as name, so place 99 holds "100" and the
// entry refused is "101". The one error must be this refusal.
TEST_F(CinematicsTest, TheHundredAndFirstSequenceIsRefusedByName) {
    ASSERT_TRUE(Load("Cinematics = {}\nfor i = 1, 101 do Cinematics[i] = { totalTime = 1 } end"));
    EXPECT_EQ(m_cine->GetSequenceCount(), Cinematics::kMaxSequences);
    EXPECT_EQ(m_cine->GetSequence(99)->name, "100");
    EXPECT_EQ(m_log->Count(LOG_ERROR), 1);
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "Cinematics::Init: too many sequences (100 max allowed), sequence '101' refused"));
}

// "loud" starts 33 tones in one frame, one more than the limit, so the last is refused with a
// warning. "short" fills the 32 places with tones that end, then starts one more at 1 second
// through a phrase's snd field, which takes a place like any other cinematic sound.
TEST_F(CinematicsTest, AtMostThirtyTwoCinematicSoundsPlayAndFinishedOnesMakeRoom) {
    ASSERT_TRUE(Load(R"lua(
Cinematics = { loud = { totalTime = 3 }, short = { totalTime = 3 } }
for i = 1, 33 do Cinematics.loud[i] = { time = 0, type = "sound", file = "tone" } end
for i = 1, 32 do Cinematics.short[i] = { time = 0, type = "sound", file = "tone_short" } end
Cinematics.short[33] = { time = 1, type = "phrase", msg = "late", snd = "tone_short" }
)lua",
                     true));
    ASSERT_TRUE(m_started);
    ASSERT_TRUE(m_cine->PlaySequence("loud"));
    m_cine->Update(0.1f);
    EXPECT_EQ(m_cine->GetActiveSoundCount(), Cinematics::kMaxCineSounds);
    EXPECT_EQ(m_log->Count(LOG_WARNING, "StartCineSound: too many active cine sounds (32 max allowed)"), 1);
    m_cine->Reset();
    // The handles are still listed after the Reset, so the tones are stopped here one by one.
    // StopCue gets a copy, which leaves the list being walked untouched.
    for (int32_t handle : m_cine->m_sounds) {
        CueHandle stopped = handle;
        Sound().StopCue(stopped);
    }
    // Renders half a second so that the stops take effect before the second part starts its own
    // tones.
    Render(0.5);

    ASSERT_TRUE(m_cine->Init());
    // Removes the expected warning of the first part, so that the final count of zero covers the
    // second part alone.
    m_log->Clear();
    ASSERT_TRUE(m_cine->PlaySequence("short"));
    m_cine->Update(0.1f);
    EXPECT_EQ(m_cine->GetActiveSoundCount(), 32);
    Render(0.5); // the short tones end
    // The count has dropped with no Update in between, so it reflects what is playing at the
    // moment of the call.
    EXPECT_EQ(m_cine->GetActiveSoundCount(), 0);
    m_cine->Update(1.0f);
    EXPECT_EQ(m_cine->GetActiveSoundCount(), 1);
    // No warning means that the phrase's sound found a free place and was not turned away by the
    // 32 that had ended.
    EXPECT_EQ(m_log->Count(LOG_WARNING), 0);
}

// Loads the real data file in place of the fixture, so an edit there that causes a warning or an
// error fails this test.
TEST_F(CinematicsTest, TheBundledSequencesLoadCleanly) {
    std::ifstream in(std::string(KYV_SOURCE_DATA) + "/gamedata/Cinematics.lua", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened reads as empty text, so a wrong path stops the test here.
    ASSERT_FALSE(text.empty());
    ASSERT_TRUE(Load(text.c_str()));
    EXPECT_EQ(m_log->Count(LOG_ERROR | LOG_WARNING), 0);
    ASSERT_NE(Find("demo_intro"), nullptr);
    const Cinematics::Sequence* blackout = Find("demo_blackout");
    ASSERT_NE(blackout, nullptr);
    EXPECT_FLOAT_EQ(blackout->totalTime, 60.0f);
    ASSERT_TRUE(m_cine->PlaySequence("demo_blackout"));
    // A hundredth of a second is enough for the commands at time 0: a fade to full alpha that
    // takes no time, and a console line.
    m_cine->Update(0.01f);
    EXPECT_EQ(m_view.fades, (std::vector<std::pair<float, float>>{{1.0f, 0.0f}}));
    EXPECT_NE(ConsoleText().find("demo_blackout started"), std::string::npos);
}

// Load was called without sound, and "defaults" has a sound command at time 0. The command comes
// due, but no handle may be stored, or it would take up one of the limited places.
TEST_F(CinematicsTest, WithoutASoundSystemNoSoundIsCounted) {
    ASSERT_TRUE(Load());
    ASSERT_TRUE(m_cine->PlaySequence("defaults"));
    m_cine->Update(0.1f);
    EXPECT_EQ(m_cine->GetActiveSoundCount(), 0);
    EXPECT_TRUE(m_cine->m_sounds.empty());
}

} // namespace
} // namespace kyv
