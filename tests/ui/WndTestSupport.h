#pragma once
// Fixtures of the window tests: a UI manager with a root window under
// handle 0, windows made through the object table with script tables of
// the test's own, a window class that writes its notifications into a
// journal, and an animation that plays until the test ends it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"
#include "ui/UiManager.h"
#include "ui/wnd/Animation.h"
#include "ui/wnd/Wnd.h"

namespace kyv::test {

// Plays from Start until Stop or Finish; Finish sends the stop event the
// animation classes send when they end.
class TestAnimation : public Animation {
public:
    TestAnimation(const char* name, Wnd* owner) : Animation(name), m_owner(owner) {}
    float GetLength() const override { return 2.0f; }
    bool IsPlaying() const override { return m_playing; }
    void Start(float time) override {
        m_playing = true;
        m_startTime = time;
        ++m_starts;
    }
    void Stop() override { m_playing = false; }
    void Update(float dt) override { m_advanced += dt; }
    // Ends by itself: stopped, then the stop event reaches the owner.
    void Finish() {
        m_playing = false;
        UiEvent event;
        event.id = kWndEvAnimationStop;
        event.value1.SetInt(GetId());
        m_owner->OnUiEvent(event);
    }

    Wnd* m_owner;
    bool m_playing = false;
    float m_startTime = -1.0f;
    float m_advanced = 0.0f;
    int m_starts = 0;
};

// Writes "<name>:<operation>" for the notifications it receives, then runs
// the built-in operation.
class JournalWnd : public Wnd {
public:
    explicit JournalWnd(std::vector<std::string>* journal) : m_journal(journal) {}
    bool OnBeforeShowOnScreen(bool force) override {
        Note("beforeShow");
        return Wnd::OnBeforeShowOnScreen(force);
    }
    void OnAfterShowOnScreen() override {
        Note("afterShow");
        Wnd::OnAfterShowOnScreen();
    }
    bool OnBeforeHideFromScreen(bool force) override {
        Note("beforeHide");
        return Wnd::OnBeforeHideFromScreen(force);
    }
    void OnAfterHideFromScreen() override {
        Note("afterHide");
        Wnd::OnAfterHideFromScreen();
    }
    void OnResetDevice() override {
        Note(IsOnScreen() ? "reset" : "resetLater");
        Wnd::OnResetDevice();
    }
    void OnScreenPosChanged(float oldX, float oldY) override {
        Note("pos(" + std::to_string(int(oldX)) + "," + std::to_string(int(oldY)) + ")");
        Wnd::OnScreenPosChanged(oldX, oldY);
    }
    void OnSizeChanged(float oldWidth, float oldHeight) override {
        Note("size");
        Wnd::OnSizeChanged(oldWidth, oldHeight);
    }
    void Note(const std::string& what) {
        if (m_journal) m_journal->push_back(std::string(GetName()) + ":" + what);
    }

    std::vector<std::string>* m_journal;
};

class WndFixture : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        ASSERT_TRUE(CreateManager("UI = {}"));
    }

    // The root window under handle 0 (the manager's root step is not ours).
    Wnd* Root() {
        if (Wnd* root = KyvCast<Wnd>(Manager().GetUiObjByHandle(kUiRootHandle))) return root;
        EXPECT_EQ(Manager().CreateUiObj("Wnd", kUiRootHandle, true), kUiRootHandle);
        Wnd* root = KyvCast<Wnd>(Manager().GetUiObjByHandle(kUiRootHandle));
        if (root) root->SetName("root");
        return root;
    }
    // A window made by the factory, named, with the script global `table`
    // as its script table when one is given.
    Wnd* NewWnd(const char* name, const char* table = nullptr) {
        const int32_t handle = Manager().CreateUiObj("Wnd", kUiNoHandle, true);
        Wnd* window = KyvCast<Wnd>(Manager().GetUiObjByHandle(handle));
        EXPECT_NE(window, nullptr);
        if (!window) return nullptr;
        window->SetName(name);
        if (table) BindTable(window, table);
        return window;
    }
    // A journal window entered in the object table.
    JournalWnd* NewJournalWnd(const char* name, const char* table = nullptr) {
        JournalWnd* window = new JournalWnd(&m_journal);
        EXPECT_NE(Manager().GetObjTable()->AllocSlot(window), kUiNoHandle);
        window->Init();
        window->SetName(name);
        if (table) BindTable(window, table);
        return window;
    }
    void BindTable(Wnd* window, const char* table) {
        ScriptServer& server = GetScriptServer();
        ScriptDict dict(server.GetState());
        server.GetGlobals().SetTable(table, dict);
        dict.SetWindowObject(window);
        *window->GetScriptTable() = dict;
    }
    TestAnimation* AddTestAnimation(Wnd* window, const char* name) {
        auto* animation = new TestAnimation(name, window);
        window->AddAnimation(animation);
        return animation;
    }
    std::string Journal() const {
        std::string text;
        for (const std::string& entry : m_journal) text += (text.empty() ? "" : " ") + entry;
        return text;
    }

    std::vector<std::string> m_journal;
};

} // namespace kyv::test
