// The sound console commands and the statistics overlay over the tone bank
// of SoundTestSupport.h.
#include <set>

#include "SoundTestSupport.h"
#include "core/Console.h"
#include "core/ConsoleCommand.h"
#include "core/Rand.h"
#include "platform/audio/AudioDevices.h"

namespace {

using namespace kyv;
using test::SoundRender;
using test::SoundTest;

// The range excludes 16, so 15 is the highest group. The tests look for this text among the error
// messages.
constexpr const char* kGroupRange = "Sound group id should be in range [0, 16)";
// Looked for among the console lines, unlike the range message; the tests that expect it also
// expect no sound errors.
constexpr const char* kUnavailable = "Error: Sound system unavailable!";

// Runs one console line through its command's handler.
void RunSoundCommand(const char* line) {
    // The name stays in the arguments as args[0], and the handler receives the whole line. An
    // ASSERT here leaves just this helper, so the calling test carries on, already marked as
    // failed.
    const CommandArgs args(line);
    ASSERT_GT(args.Count(), 0) << line;
    ConsoleCommand* command = FindCommand(args[0]);
    ASSERT_NE(command, nullptr) << line;
    command->m_handler(args);
}

// The overlay's runs as DrawStats wrote them.
class StatsRecorder final : public SoundStatsText {
public:
    // Owns a copy of the text, so a recorded line stays valid after the overlay has reused or
    // freed its own buffer.
    struct Line {
        float x, y;
        uint32_t colour;
        std::string text;
    };
    void Begin() override { events.push_back("begin"); }
    void Print(float x, float y, uint32_t colour, const char* text) override {
        lines.push_back({x, y, colour, text});
        events.push_back(text);
    }
    void Flush() override { events.push_back("flush"); }
    std::vector<Line> lines;
    // Holds the texts together with the begin and flush marks in call order, so a test can tell
    // which texts were drawn in which batch. The positions and colours are kept apart, in lines.
    std::vector<std::string> events;
};

class SoundConsoleTest : public SoundTest {
protected:
    std::vector<std::string> ConsoleLines() const { return m_log->Texts(LOG_CONSOLE); }
};

// A playlist is started first so that there is something to disturb: after each bad line the same
// track must still be live, current and unpaused. "s_musicPlay single two" names a playlist that
// exists, so a handler that overlooked the extra argument would change the playlist name.
TEST_F(SoundConsoleTest, AWrongArgumentCountPrintsTheUsageLineAndDoesNothingElse) {
    SoundSystem& sound = Start();
    ASSERT_TRUE(m_started);
    sound.GetMusic()->Play("two");
    const CueHandle track = sound.GetMusic()->GetCurrentTrack();
    const struct {
        const char* line;
        const char* usage;
    } cases[] = {
        {"s_play", "Usage: /s_play <sound_cue_name> [<0 if not 3d sound>]"},
        {"s_stopGroup", "Usage: /s_stopGroup <sound group id>"},
        {"s_stopGroup 1 2", "Usage: /s_stopGroup <sound group id>"},
        {"s_setGroupVolume 1", "Usage: /s_setGroupVolume <sound group id> <volume scale> [<fade time>]"},
        {"s_pauseGroup 1", "Usage: /s_pauseGroup <sound group id> <0|1>"},
        {"s_pauseGroup 1 1 1", "Usage: /s_pauseGroup <sound group id> <0|1>"},
        {"s_musicPlay", "Usage: /s_musicPlay <playlist_name>"},
        {"s_musicPlay single two", "Usage: /s_musicPlay <playlist_name>"},
        {"s_musicPause", "Usage: /s_musicPause <0|1>"},
        {"s_musicPause 1 1", "Usage: /s_musicPause <0|1>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Drops the output of the previous case, so the comparison below sees just the lines of
        // this command.
        m_log->Clear();
        RunSoundCommand(c.line);
        EXPECT_EQ(ConsoleLines(), std::vector<std::string>{c.usage});
        EXPECT_EQ(SoundErrors(), 0);
        // The one live cue is the music track; a cue started by mistake would make it two.
        EXPECT_EQ(sound.GetLiveCueCount(), 1u);
        EXPECT_STREQ(sound.GetMusic()->GetPlaylistName(), "two");
        EXPECT_EQ(sound.GetMusic()->GetCurrentTrack(), track);
        EXPECT_FALSE(sound.GetMusic()->IsPaused());
        EXPECT_FALSE(sound.IsCuePaused(track));
        EXPECT_EQ(sound.GetGroupVolume(1), 1.0f);
    }
}

// The tone belongs to group 0, so it would stop, pause or change volume if a number out of range
// were taken as 0.
TEST_F(SoundConsoleTest, GroupNumbersOutsideTheSixteenAreLoggedAndIgnored) {
    SoundSystem& sound = Start();
    ASSERT_TRUE(m_started);
    const CueHandle tone = sound.PlayCue("tone", SOUND_CUE_2D, 1.0f, Vec3{});
    for (const char* line : {"s_stopGroup 16", "s_stopGroup -1", "s_setGroupVolume 16 0", "s_pauseGroup 99 1"}) {
        SCOPED_TRACE(line);
        m_log->Clear();
        RunSoundCommand(line);
        EXPECT_EQ(m_log->Texts(LOG_ERROR), std::vector<std::string>{kGroupRange});
        EXPECT_TRUE(sound.IsCuePlaying(tone));
        EXPECT_FALSE(sound.IsCuePaused(tone));
        EXPECT_EQ(sound.GetGroupVolume(0), 1.0f);
    }
    // The counter-check: the same command with a valid number does stop the tone, so the silence
    // of the bad numbers above was not due to a tone that the commands can't reach.
    m_log->Clear();
    RunSoundCommand("s_stopGroup 0");
    EXPECT_EQ(SoundErrors(), 0);
    EXPECT_FALSE(sound.IsCuePlaying(tone));
}

// Volumes clamp to 0 .. 1 and fade times to 0 .. 10 s; no fade time sets the
// volume at once.
TEST_F(SoundConsoleTest, GroupVolumesAndFadeTimesAreClampedToTheirRanges) {
    SoundSystem& sound = Start();
    ASSERT_TRUE(m_started);
    m_log->Clear();
    // In the first case volume 3 becomes 1 and 20 s becomes 10 s, so a fade from 0 is half done
    // after 5 s and complete after 10.5 s. In the third, -4 s becomes 0 and 0.25 applies at once.
    // In the fourth, the 4 s fade is over before the 5 s check.
    const struct {
        const char* line;
        int32_t group;
        float atOnce;    // the volume right after the command
        float afterFive; // after 5 s of frames (a fade trails by a frame)
        float afterTen;  // after 10.5 s
    } cases[] = {
        {"s_setGroupVolume 1 3 20", 1, 0.0f, 0.5f, 1.0f},
        {"s_setGroupVolume 2 -2", 2, 0.0f, 0.0f, 0.0f},
        {"s_setGroupVolume 3 0.25 -4", 3, 0.25f, 0.25f, 0.25f},
        {"s_setGroupVolume 4 1 4", 4, 0.0f, 1.0f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Puts the group at 0 without a fade, so each command starts from a known volume.
        ASSERT_TRUE(sound.SetGroupVolume(c.group, 0.0f, 0.0f));
        RunSoundCommand(c.line);
        EXPECT_NEAR(sound.GetGroupVolume(c.group), c.atOnce, 1e-4f);
        for (int i = 0; i < 10; ++i) sound.Update(0.5f);
        // The wide tolerance allows for the trailing frame: half a second of a 10 s fade is 0.05
        // of the volume.
        EXPECT_NEAR(sound.GetGroupVolume(c.group), c.afterFive, 0.06f);
        // Another 5.5 s, which makes 10.5 s in all: one frame beyond the longest fade.
        for (int i = 0; i < 11; ++i) sound.Update(0.5f);
        EXPECT_NEAR(sound.GetGroupVolume(c.group), c.afterTen, 1e-3f);
    }
    EXPECT_EQ(SoundErrors(), 0);
}

// The two cues are in different groups, so pausing group 0 must leave tone_ui running. The word
// "yes" counts as true here, like a 1.
TEST_F(SoundConsoleTest, PauseGroupPausesAndResumesItsCues) {
    SoundSystem& sound = Start();
    ASSERT_TRUE(m_started);
    const CueHandle tone = sound.PlayCue("tone", SOUND_CUE_2D, 1.0f, Vec3{});
    const CueHandle ui = sound.PlayCue("tone_ui", SOUND_CUE_2D, 1.0f, Vec3{});
    RunSoundCommand("s_pauseGroup 0 yes");
    EXPECT_TRUE(sound.IsCuePaused(tone));
    EXPECT_FALSE(sound.IsCuePaused(ui));
    RunSoundCommand("s_pauseGroup 0 0");
    EXPECT_FALSE(sound.IsCuePaused(tone));
}

// With 0 the cue is centred; without a flag, or with a true text, it is
// placed in 3D beside listener 1 and panned towards its side.
TEST_F(SoundConsoleTest, PlayPlacesTheCueIn3DUnlessTold0) {
    SoundSystem& sound = Start();
    ASSERT_TRUE(m_started);
    // Facing +z with y up: +x is the listener's right.
    const Vec3 ear(1000.0f, 0.0f, 0.0f);
    // The listener stands far from the origin, so a cue placed around the origin instead of around
    // the listener would lie far to its left whatever offset was drawn.
    sound.SetListener(Vec3(0.0f, 0.0f, 1.0f), Vec3(0.0f, 1.0f, 0.0f), ear, Vec3{});
    const struct {
        const char* line;
        bool is3d;
    } cases[] = {{"s_play tone 0", false}, {"s_play tone", true}, {"s_play tone yes", true}, {"s_play tone false", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Ends the cue of the previous case and renders past it, so that neither the live count
        // nor the levels measured below include it.
        sound.StopAllSounds();
        Render(0.4);
        // The offsets s_play draws after this seed.
        SRand(11);
        // Seeding twice with the same number makes the command draw the same values as the test.
        // The first draw is taken as the sideways offset, so the prediction depends on s_play
        // drawing that one before any other. A positive result means the right side.
        const int32_t dx = Rand() - kRandMax / 2;
        SRand(11);
        RunSoundCommand(c.line);
        ASSERT_EQ(sound.GetLiveCueCount(), 1u);
        // This first stretch is thrown away, so the start of the cue stays out of the measured 0.2
        // s.
        Render(0.05);
        const SoundRender out = Render(0.2);
        const double left = out.Rms(0), right = out.Rms(1);
        // Without this, silence would pass the centred case, since both channels would then be
        // equal.
        ASSERT_GT(left + right, 0.01);
        if (!c.is3d) {
            EXPECT_NEAR(left, right, 1e-3);
        } else {
            ASSERT_NE(dx, 0);
            // The channel on the cue's side must be at least half as loud again as the other; the
            // two conditions mirror the comparison when the offset is negative.
            EXPECT_GT(dx > 0 ? right : left, 1.5 * (dx > 0 ? left : right));
        }
    }
    // An unknown cue plays nothing and says nothing (s_logEmit is off).
    sound.StopAllSounds();
    Render(0.4);
    m_log->Clear();
    RunSoundCommand("s_play nothing_here");
    EXPECT_EQ(sound.GetLiveCueCount(), 0u);
    EXPECT_EQ(SoundErrors(), 0);
}

// Walks the music through play, pause, next and stop in one sequence, where each step relies on
// the state left by the one before.
TEST_F(SoundConsoleTest, MusicCommandsDriveThePlaylistsAndCompleteTheirNames) {
    SoundSystem& sound = Start();
    ASSERT_TRUE(m_started);
    MusicManager& music = *sound.GetMusic();
    RunSoundCommand("s_musicPlay two");
    EXPECT_STREQ(music.GetPlaylistName(), "two");
    const CueHandle first = music.GetCurrentTrack();
    RunSoundCommand("s_musicPause 1");
    EXPECT_TRUE(music.IsPaused());
    EXPECT_TRUE(sound.IsCuePaused(first));
    RunSoundCommand("s_musicNext"); // nothing while paused
    EXPECT_EQ(music.GetCurrentTrack(), first);
    RunSoundCommand("s_musicPause 0");
    EXPECT_FALSE(music.IsPaused());
    RunSoundCommand("s_musicNext");
    // Skipping starts another track and keeps the old one as the fading track, so both handles are
    // known for a while.
    EXPECT_NE(music.GetCurrentTrack(), first);
    EXPECT_EQ(music.GetFadingTrack(), first);
    RunSoundCommand("s_musicStop");
    EXPECT_STREQ(music.GetPlaylistName(), "");
    EXPECT_EQ(music.GetCurrentTrack(), kNoCueHandle);

    const struct {
        const char* prefix;
        std::set<std::string> expected;
    } cases[] = {
        {"s_musicPlay ", {"s_musicPlay two", "s_musicPlay single", "s_musicPlay empty", "s_musicPlay many"}},
        {"s_musicPlay s", {"s_musicPlay single"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        // The prefix is set before the completion runs, and it holds the command name and the
        // space. The offers are whole command lines, and "s_musicPlay s" leaves only the playlist
        // that starts with s. They are gathered in a set, so their order doesn't matter.
        CompletionList list;
        list.SetPrefix(c.prefix);
        FindCommand("s_musicPlay")->m_completion(CommandArgs(c.prefix), list);
        std::set<std::string> offered;
        for (uint32_t i = 0; i < list.Count(); ++i) offered.insert(list.Get(i));
        EXPECT_EQ(offered, c.expected);
    }
}

TEST_F(SoundConsoleTest, RenderersInfoListsOpenALsDevicesWithTheDefaultInGreen) {
    Start();
    ASSERT_TRUE(m_started);
    m_log->Clear();
    RunSoundCommand("s_renderersInfo");
    // The expected lines come from the devices of the machine running the test, and with no device
    // no line is expected. If the first device is the default and is called X, its line is "^21. X
    // / X": the colour code ^2, then the number 1.
    const std::vector<audio::AudioOutputDevice> devices = audio::ListOutputDevices();
    std::vector<std::string> expected;
    for (size_t i = 0; i < devices.size(); ++i)
        expected.push_back((devices[i].isDefault ? "^2" : "^3") + std::to_string(i + 1) + ". " + devices[i].name +
                           " / " + devices[i].name);
    EXPECT_EQ(ConsoleLines(), expected);
}

// Shows the order of checks in the handlers: "s_stopGroup 16" reports the missing system, not the
// range, and "s_play" without a cue name prints no usage line.
TEST_F(SoundConsoleTest, WithoutTheSoundSystemTheGroupCommandsSaySoAndTheOthersAreSilent) {
    SoundSystem::Create(); // registers the commands
    SoundSystem::Destroy();
    const struct {
        const char* line;
        const char* said; // null: nothing
    } cases[] = {
        {"s_stopGroup 1", kUnavailable},
        {"s_setGroupVolume 1 1", kUnavailable},
        {"s_pauseGroup 1 1", kUnavailable},
        {"s_stopGroup 16", kUnavailable},
        {"s_play tone", nullptr},
        {"s_play", nullptr},
        {"s_musicPlay two", nullptr},
        {"s_musicPause 1", nullptr},
        {"s_musicNext", nullptr},
        {"s_musicStop", nullptr},
        {"s_renderersInfo", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        m_log->Clear();
        RunSoundCommand(c.line);
        EXPECT_EQ(ConsoleLines(), c.said ? std::vector<std::string>{c.said} : std::vector<std::string>{});
        EXPECT_EQ(SoundErrors(), 0);
    }
    // Made again, the system finds its commands registered once.
    SoundSystem::Create();
    // Counts the entries by name through the whole command list, because a lookup by name would
    // not reveal a second registration.
    uint32_t count = 0;
    for (uint32_t i = 0; i < GetCommandCount(); ++i)
        if (StrEqual(GetCommandByIndex(int32_t(i))->m_name, "s_play")) ++count;
    EXPECT_EQ(count, 1u);
}

TEST_F(SoundConsoleTest, TheOverlayListsThePlaylistTheCuesAndTheReverbLevel) {
    SoundSystem& sound = Start();
    ASSERT_TRUE(m_started);
    // With a fade time of 0, the short Update below is enough to bring the reverb to the level
    // that the overlay then shows as 37%.
    SetCvar("s_dbgReverbFadeTime", "0");
    sound.SetReverbLevel(0.37f);
    sound.Update(0.01f);
    sound.GetMusic()->Play("single");
    const CueHandle tone = sound.PlayCue("tone", SOUND_CUE_2D, 1.0f, Vec3{});
    sound.PlayCue("tone_ui", SOUND_CUE_2D, 1.0f, Vec3{});
    // Three cues are now live: the playlist's tone_short, the paused tone and tone_ui. The paused
    // one is expected in white and the two others in green.
    sound.PauseCue(tone, true);

    StatsRecorder out;
    sound.DrawStats(out);
    const std::string bank = "sounds\\tones.xsb"; // as the bank list names it, normalised
    const std::vector<std::string> events = {"begin",
                                             "Cues playing:      3",
                                             "Reverb level:      37%",
                                             "tone_short (" + bank + ")",
                                             "tone (" + bank + ")",
                                             "tone_ui (" + bank + ")",
                                             "flush",
                                             "begin",
                                             "Music playlist:    single",
                                             "flush"};
    EXPECT_EQ(out.events, events);
    // Fatal on purpose: the loop below indexes places, which has six entries, by the number of
    // recorded lines.
    ASSERT_EQ(out.lines.size(), 6u);
    // In drawing order: the two headings at 20 and 30, the cues from 50 in steps of 10, and last
    // the playlist line, which is drawn in a batch of its own but sits above the rest at 10.
    const struct {
        float y;
        uint32_t colour;
    } places[] = {{20, 0xFFFFFFFFu}, {30, 0xFFFFFFFFu}, {50, 0xFF00FF00u},
                  {60, 0xFFFFFFFFu}, {70, 0xFF00FF00u}, {10, 0xFFFFFFFFu}};
    for (size_t i = 0; i < out.lines.size(); ++i) {
        SCOPED_TRACE(out.lines[i].text);
        EXPECT_EQ(out.lines[i].x, 200.0f);
        EXPECT_EQ(out.lines[i].y, places[i].y);
        EXPECT_EQ(out.lines[i].colour, places[i].colour);
    }

    // Without sound the overlay still shows its heading lines.
    sound.Shutdown();
    StatsRecorder off;
    // After Shutdown the cue count is 0 and the playlist name empty, while the reverb level set
    // earlier is still shown.
    sound.DrawStats(off);
    EXPECT_EQ(off.events, (std::vector<std::string>{"begin", "Cues playing:      0", "Reverb level:      37%", "flush",
                                                     "begin", "Music playlist:    ", "flush"}));
}

} // namespace
