// Warning boxes and the pause menu through a UI table written in script,
// the closed-box event, the auto pause's grace time after cinematics,
// videos and control modes, and what opening and closing the service
// overlay does to keys, pads and the master volume.
#include <gtest/gtest.h>

#include <string>

#include "core/Cvar.h"
#include "core/ImpulseManager.h"
#include "core/ImpulseSystem.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/Timer.h"
#include "platform/input/InputDevices.h"
#include "platform/online/OnlineOverlay.h"
#include "script/ScriptServer.h"
#include "support/LogCapture.h"
#include "support/ScriptEval.h"
#include "world/game/GameViews.h"
#include "world/game/OverlayPause.h"

namespace kyv {
extern Cvar s_masterVolume; // the sound's record: links it into this program
} // namespace kyv

namespace kyv::ai {
namespace {

// Every call is logged in UI.calls; ShowErrorMessage answers UI.answer when
// set, else the next id from 10 up. Written as methods: a call without self
// would shift the arguments and show in the log.
constexpr const char* kOverlayUiScript = R"(
UI = { calls = {}, nextId = 10 }
function UI:ShowErrorMessage(title, text, buttons)
  local id = self.answer
  if id == nil then self.nextId = self.nextId + 1; id = self.nextId end
  self.calls[#self.calls + 1] = 'show ' .. title .. ' ' .. text .. ' ' .. buttons .. ' -> ' .. tostring(id)
  return id
end
function UI:RemoveUiObj(id) self.calls[#self.calls + 1] = 'remove ' .. id end
function UI:ShowPauseMenu() self.calls[#self.calls + 1] = 'pause' end
)";

class OverlayTestCinematics final : public IGameCinematics {
public:
    bool Init() override { return true; }
    void Reset() override {}
    void Update(float) override {}
    bool PlaySequence(const char*) override { return true; }
    void StopSequence(bool, bool) override {}
    void Skip() override {}
    bool IsIdle() const override { return m_idle; }
    void DrawDebug() override {}
    void ListSequenceNames(void (*)(const char*, void*), void*) const override {}
    bool m_idle = true;
};

OverlayTestCinematics g_overlayTestCinematics;
// The video query is installed as a plain function pointer, which can carry no state of its own,
// so its answer lives in a global. SetUp puts it back to false for each test.
bool g_overlayTestVideo = false;
bool OverlayTestVideoPlays() { return g_overlayTestVideo; }

// The tests work on state shared by the whole process: script server, impulse system, game timer,
// pads and the volume cvar. SetUp therefore notes the values a test changes and installs its own
// cinematics and video query, and TearDown puts the old values back so that later tests in the
// same program see no trace.
class OverlayPauseTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Another suite in the same program may have closed the registration already, so it is
        // closed here only if still open.
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        CreateLogDispatcher();
    }
    void SetUp() override {
        ResetOverlayPause();
        ASSERT_TRUE(GetScriptServer().Init());
        ASSERT_TRUE(GetScriptServer().ExecuteString(kOverlayUiScript, "ui")) << GetScriptServer().GetLastMessage();
        ASSERT_TRUE(ImpulseSystem::Init());
        ImpulseSystem::Get()->SetControlMode(0);
        m_padsBefore = input::ArePadsEnabled();
        g_overlayTestVideo = false;
        g_overlayTestCinematics.m_idle = true;
        // The setter hands back the query it replaces, which TearDown installs again.
        m_previousVideoQuery = SetVideoPlayingQuery(&OverlayTestVideoPlays);
        SetGameCinematics(&g_overlayTestCinematics);
        const GameTimer& timer = GetGameTimer();
        // AutoPauseFrame advances the shared timer, so its four values are copied before the first
        // frame.
        m_timerBefore = {timer.GetGameTime(), timer.GetDelta(), timer.GetRealDelta(), timer.GetStamp()};
        m_volume = FindCvar("s_masterVolume");
        ASSERT_NE(m_volume, nullptr);
        m_volumeBefore = m_volume->GetFloat();
    }
    void TearDown() override {
        ResetOverlayPause();
        // The listener goes first, so the closing report on the next line resets the online side
        // without calling back into SetOverlayActive.
        online::SetOverlayListener(nullptr);
        online::ReportOverlayState(false);
        SetGameCinematics(nullptr);
        SetVideoPlayingQuery(m_previousVideoQuery);
        GameTimer& timer = GetGameTimer();
        // Advance brings back the real delta and the stamp. Game time and delta are set after it,
        // so whatever Advance does to those two is overwritten.
        timer.Advance(false, m_timerBefore.realDelta, m_timerBefore.stamp);
        timer.SetGameTime(m_timerBefore.gameTime);
        timer.SetDelta(m_timerBefore.delta);
        ImpulseSystem::Shutdown();
        ImpulseManager::Destroy();
        input::EnablePads(m_padsBefore);
        GetKernel()->Dispatch(); // the key events the release posted
        GetScriptServer().Shutdown();
        // The pointer is still null when an earlier assertion ended SetUp, because gtest runs
        // TearDown even then.
        if (m_volume) m_volume->SetFloat(m_volumeBefore);
    }

    // The UI calls since the last take, joined with "; ".
    std::string TakeUiCalls() {
        const std::string calls = test::EvalScript(GetScriptServer(), "table.concat(UI.calls, '; ')");
        // Only the list is emptied. UI.nextId keeps counting, so ids go on rising between two
        // takes in one test.
        EXPECT_TRUE(GetScriptServer().ExecuteString("UI.calls = {}", "ui"));
        return calls;
    }
    // One frame of the auto pause with this real frame time.
    void AutoPauseFrame(float realDelta, bool grace = true) {
        // The grace time is used up by the timer's frame time, so the timer has to advance before
        // the check runs.
        GetGameTimer().Advance(false, realDelta, 0.0f);
        CheckAutoPause(grace);
    }
    // The last value carries the box id for the closed event. The tests look at the result right
    // after the call, with no Dispatch between.
    void SendKernel(int32_t id, intptr_t param2) { GetKernel()->Send(Kernel::kAllSubscribers, {id, 0, param2}); }

    struct TimerValues {
        float gameTime, delta, realDelta, stamp;
    };
    TimerValues m_timerBefore{};
    bool m_padsBefore = true;
    VideoPlayingQuery m_previousVideoQuery = nullptr;
    Cvar* m_volume = nullptr;
    float m_volumeBefore = 0.0f;
    test::LogCapture m_log{LOG_ALL};
};

TEST_F(OverlayPauseTest, ASecondWarningRemovesTheFirstBeforeItShows) {
    // The script raises nextId from 10 before using it, so the first box gets 11. The second
    // argument shows up as the button value in the call log: false gives 1, true gives 2.
    EXPECT_TRUE(ShowUiErrorMessage("Disk full", false));
    EXPECT_EQ(GetUiErrorMessageId(), 11);
    EXPECT_TRUE(ShowUiErrorMessage("Signed out", true));
    EXPECT_EQ(GetUiErrorMessageId(), 12);
    EXPECT_EQ(TakeUiCalls(), "show Warning_Title Disk full 1 -> 11; remove 11; show Warning_Title Signed out 2 -> 12");

    RemoveUiErrorMessage();
    RemoveUiErrorMessage(); // nothing left to remove
    EXPECT_EQ(GetUiErrorMessageId(), kNoUiMessageBox);
    EXPECT_EQ(TakeUiCalls(), "remove 12");
}

// A first box is shown properly, then the UI is changed so that the second call yields no usable
// id. The old box must be forgotten as well, whichever way the UI fails. Only a script function
// that raises an error may log one; a missing function or table stays quiet.
TEST_F(OverlayPauseTest, AWarningTheUiDoesNotShowLeavesNoBox) {
    struct Case {
        const char* setup;
        bool scriptError;
    };
    const Case cases[] = {
        {"UI.answer = -1", false},
        {"UI.answer = 'none'", false},
        {"UI.ShowErrorMessage = function() error('broken box') end", true},
        {"UI.ShowErrorMessage = nil", false},
        {"UI = nil", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup);
        // Running the script again rebuilds the whole UI table, since the previous case may have
        // replaced a function or removed the table.
        ASSERT_TRUE(GetScriptServer().ExecuteString(kOverlayUiScript, "ui"));
        ASSERT_TRUE(ShowUiErrorMessage("first", false));
        ASSERT_TRUE(GetScriptServer().ExecuteString(c.setup, "ui"));
        m_log.Clear();
        EXPECT_FALSE(ShowUiErrorMessage("second", true));
        EXPECT_EQ(GetUiErrorMessageId(), kNoUiMessageBox);
        // The two sides are opposites: a case with a script error needs at least one logged error,
        // the others need none.
        EXPECT_EQ(m_log.Texts(LOG_ERROR).empty(), !c.scriptError) << testing::PrintToString(m_log.Texts(LOG_ERROR));
    }
    GetScriptServer().Shutdown();
    EXPECT_FALSE(ShowUiErrorMessage("no scripts", false));
    ShowPauseMenu(); // nothing to call, nothing breaks
}

TEST_F(OverlayPauseTest, TheClosedEventForgetsOnlyTheCurrentBox) {
    SendKernel(kEventUiObjectClosed, 11); // before the first warning nobody listens
    ASSERT_TRUE(ShowUiErrorMessage("one", false));
    ASSERT_EQ(GetUiErrorMessageId(), 11);
    // Each of these two messages is wrong in one part: the first has the right event with a
    // foreign id, the next the right id with a foreign event. Neither may clear box 11.
    SendKernel(kEventUiObjectClosed, 7);
    SendKernel(EV_UPDATE, 11); // the kernel's own events reach every module
    EXPECT_EQ(GetUiErrorMessageId(), 11);
    SendKernel(kEventUiObjectClosed, 11);
    EXPECT_EQ(GetUiErrorMessageId(), kNoUiMessageBox);

    // The box is gone: the next warning removes nothing.
    TakeUiCalls();
    // No "remove 11" may come before the show, as the closed event already cleared the id. The new
    // box is 12 because taking the calls does not reset the counter.
    ASSERT_TRUE(ShowUiErrorMessage("two", false));
    EXPECT_EQ(TakeUiCalls(), "show Warning_Title two 1 -> 12");
}

TEST_F(OverlayPauseTest, TheGamePausesHalfASecondAfterACinematicOrVideoEnds) {
    struct Case {
        const char* name;
        bool* flag; // the flag that says the cinematic or video plays
        bool whenPlaying; // its value while it plays
    };
    // The two flags have opposite senses: a cinematic plays while m_idle is false, a video while
    // its flag is true.
    const Case cases[] = {
        {"cinematic", &g_overlayTestCinematics.m_idle, false},
        {"video", &g_overlayTestVideo, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetOverlayPause();
        *c.flag = c.whenPlaying;
        // Three whole seconds pass while it plays, far more than the grace time, yet the grace
        // stays full: it runs only after the end.
        for (int frame = 0; frame < 3; ++frame) AutoPauseFrame(1.0f);
        EXPECT_EQ(GetAutoPauseGraceLeft(), kAutoPauseGrace);
        *c.flag = !c.whenPlaying;
        // 0.125 s frames: used up exactly on the fourth.
        for (int frame = 0; frame < 3; ++frame) AutoPauseFrame(0.125f);
        EXPECT_EQ(TakeUiCalls(), "");
        // Three frames left 0.5 - 3 * 0.125 = 0.125 s. This one brings it to 0, and the menu opens
        // in that same frame. These fractions are exact in binary, so no rounding shifts the
        // frame.
        AutoPauseFrame(0.125f);
        EXPECT_EQ(TakeUiCalls(), "pause");
        // With the grace used up, each further check asks for the menu again; nothing here
        // remembers that it was already requested.
        AutoPauseFrame(0.125f);
        AutoPauseFrame(0.125f);
        EXPECT_EQ(TakeUiCalls(), "pause; pause");
        // Playing again holds the menu back and restarts the wait.
        *c.flag = c.whenPlaying;
        AutoPauseFrame(0.125f);
        EXPECT_EQ(TakeUiCalls(), "");
        EXPECT_EQ(GetAutoPauseGraceLeft(), kAutoPauseGrace);
        *c.flag = !c.whenPlaying;
    }
}

TEST_F(OverlayPauseTest, ControlModesBlockOrHoldTheAutoPause) {
    struct Case {
        uint32_t mode;
        float graceAfter; // from 0.25 s left
        bool pauses;
    };
    // Modes 0x02, 0x04 and 0x80 block the pause and leave the remaining time alone, while 0x20
    // blocks it and refills the time. In 0x22 both kinds meet and the time stays at 0.25, so the
    // first kind wins. The remaining bits do not hold the pause: 0.25 - 0.25 = 0 and the menu
    // comes.
    const Case cases[] = {
        {0x02, 0.25f, false}, {0x04, 0.25f, false}, {0x80, 0.25f, false}, {0x22, 0.25f, false},
        {0x20, kAutoPauseGrace, false}, {0x01, 0.0f, true}, {0x08 | 0x10 | 0x40, 0.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode 0x" << std::hex << c.mode);
        // One frame in mode 0x20 fills the grace whatever the previous case left, and one free
        // frame then takes it to 0.25.
        ImpulseSystem::Get()->SetControlMode(0x20);
        AutoPauseFrame(0.25f); // grace 0.5
        ImpulseSystem::Get()->SetControlMode(0);
        AutoPauseFrame(0.25f); // 0.25 left
        ASSERT_EQ(GetAutoPauseGraceLeft(), 0.25f);
        ImpulseSystem::Get()->SetControlMode(c.mode);
        AutoPauseFrame(0.25f);
        EXPECT_EQ(GetAutoPauseGraceLeft(), c.graceAfter);
        EXPECT_EQ(TakeUiCalls(), c.pauses ? "pause" : "");
    }
}

TEST_F(OverlayPauseTest, WithoutTheGraceFlagTheMenuComesAtOnce) {
    // This fills the grace first. The menu after a single 0.1 s frame then shows that the waiting
    // time was ignored, not that it had run out.
    ImpulseSystem::Get()->SetControlMode(0x20);
    AutoPauseFrame(0.1f);
    ImpulseSystem::Get()->SetControlMode(0);
    AutoPauseFrame(0.1f, false);
    EXPECT_EQ(TakeUiCalls(), "pause");
    g_overlayTestCinematics.m_idle = false;
    AutoPauseFrame(0.1f, false); // a cinematic still holds it back
    EXPECT_EQ(TakeUiCalls(), "");
}

TEST_F(OverlayPauseTest, TheOverlayLowersTheVolumeOnceAndRestoresItExactly) {
    // 0.33 has no exact binary form, so it would show a volume that is worked out again instead of
    // restored. 1 and 0 are the ends of the tested range.
    for (const float volume : {0.75f, 0.33f, 1.0f, 0.0f}) {
        SCOPED_TRACE(volume);
        ASSERT_TRUE(m_volume->SetFloat(volume));
        const std::string own = m_volume->GetString();
        ImpulseSystem* input = ImpulseSystem::Get();
        // One key is held before opening and another is pressed while the overlay is open, so both
        // changes of state must release keys.
        input->SetKeyState(KEY_SHIFT, true);
        SetOverlayActive(true);
        EXPECT_TRUE(IsOverlayActive());
        ASSERT_NE(GetOverlayKeptMasterVolume(), nullptr);
        EXPECT_EQ(own, GetOverlayKeptMasterVolume());
        EXPECT_FALSE(input->IsKeyDown(KEY_SHIFT));
        EXPECT_FALSE(input::ArePadsEnabled());
        EXPECT_EQ(m_volume->GetFloat(), kOverlayVolumeScale * volume);
        // A second lowering would leave the scale squared times the volume, and a second saving
        // would keep the lowered value as the player's own.
        SetOverlayActive(true); // already open: lowered once
        EXPECT_EQ(m_volume->GetFloat(), kOverlayVolumeScale * volume);

        input->SetKeyState(KEY_CTRL, true);
        SetOverlayActive(false);
        EXPECT_FALSE(IsOverlayActive());
        EXPECT_FALSE(input->IsKeyDown(KEY_CTRL));
        EXPECT_TRUE(input::ArePadsEnabled());
        EXPECT_EQ(m_volume->GetFloat(), volume);
        EXPECT_EQ(GetOverlayKeptMasterVolume(), nullptr);
        SetOverlayActive(false); // already closed: nothing
        EXPECT_EQ(m_volume->GetFloat(), volume);
    }
}

TEST_F(OverlayPauseTest, AVolumeChosenWhileTheOverlayShowsStays) {
    ASSERT_TRUE(m_volume->SetFloat(0.8f));
    SetOverlayActive(true);
    ASSERT_TRUE(m_volume->SetFloat(0.4f));
    // The kept value is dropped as soon as the cvar is set, before the overlay closes. Closing
    // then has nothing to restore, and 0.4 stays instead of going back to 0.8.
    EXPECT_EQ(GetOverlayKeptMasterVolume(), nullptr);
    SetOverlayActive(false);
    EXPECT_EQ(m_volume->GetFloat(), 0.4f);
}

TEST_F(OverlayPauseTest, TheServiceOverlayReportReachesTheGame) {
    // With this listener a report from the online side drives the same function the tests above
    // call directly.
    online::SetOverlayListener(&SetOverlayActive);
    ASSERT_TRUE(m_volume->SetFloat(0.5f));
    online::ReportOverlayState(true);
    // The repeated report must not lower the volume again: it stays at one scale step below 0.5.
    online::ReportOverlayState(true);
    EXPECT_TRUE(online::IsOverlayShown());
    EXPECT_TRUE(IsOverlayActive());
    EXPECT_EQ(m_volume->GetFloat(), kOverlayVolumeScale * 0.5f);
    online::ReportOverlayState(false);
    EXPECT_FALSE(IsOverlayActive());
    EXPECT_EQ(m_volume->GetFloat(), 0.5f);
}

} // namespace
} // namespace kyv::ai
