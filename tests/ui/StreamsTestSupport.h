#pragma once
// The recording-device UI fixture with the script server running: scripts
// reach the drawer as the global `drawer`, description tables are read from
// script globals, and draws land in the batch's vertices and the recorded
// commands. Main thread only.
#include <gtest/gtest.h>

#include <string>

#include "UiDrawTestSupport.h"
#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "script/ScriptServer.h"
#include "support/ScriptEval.h"
#include "ui/UiHelpers.h"

#ifdef KYV_SOURCE_DATA

namespace kyv::test {

class UiScriptRecordingFixture : public UiDrawRecordingFixture {
protected:
    void SetUp() override {
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        if (!GetKernel()) CreateKernel();
        if (!GetLogDispatcher()) CreateLogDispatcher();
        ASSERT_TRUE(GetScriptServer().Init()) << GetScriptServer().GetLastMessage();
        UiDrawRecordingFixture::SetUp();
        if (HasFatalFailure()) return;
        Run("drawer = SystemGetGlobalObject('UiDrawer')");
    }
    void TearDown() override {
        UiDrawRecordingFixture::TearDown();
        GetScriptServer().Shutdown();
    }

    std::string Eval(const std::string& expression) { return EvalScript(GetScriptServer(), expression); }
    void Run(const std::string& text) {
        EXPECT_TRUE(GetScriptServer().ExecuteString(text.c_str(), "test"))
            << GetScriptServer().GetLastMessage();
    }
    // The table a script global holds after `name = <text>`.
    ScriptDict Table(const char* name, const std::string& text) {
        Run(std::string(name) + " = " + text);
        ScriptDict table;
        EXPECT_TRUE(GetScriptTableByPath(name, table)) << name;
        return table;
    }
};

struct ScriptCase {
    std::string call;
    std::string expected;
};

} // namespace kyv::test

#endif
