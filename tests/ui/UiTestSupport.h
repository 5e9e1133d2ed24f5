#pragma once
// Fixtures of the UI tests: a UI manager started over a temporary data
// folder with a base script and resource lists of the test's own, and a
// probe object that receives UI events and carries a script table.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"
#include "support/ScriptEval.h"
#include "support/TempDataFolder.h"
#include "text/Locale.h"
#include "ui/UiEvents.h"
#include "ui/UiManager.h"

namespace kyv::test {

// Receives UI events (recorded as id and sender) and has a script table,
// the global of the name given, for F_ functions written by the test.
class ProbeObj : public UiObj, public IUiEventSubscriber, public IUiUserData {
public:
    UiObjInterface* GetInterface(UiInterfaceId id) override {
        switch (id) {
        case UiInterfaceId::Any: return static_cast<UiObj*>(this);
        case UiInterfaceId::EventSubscriber: return static_cast<IUiEventSubscriber*>(this);
        case UiInterfaceId::UserData: return m_table.IsValid() ? static_cast<IUiUserData*>(this) : nullptr;
        default: return nullptr;
        }
    }
    void SubscribeOnEvents() override {}
    void UnsubscribeFromEvents() override {}
    void OnUiEvent(const UiEvent& event) override {
        m_events.emplace_back(event.id, event.sender);
        if (m_onEvent) m_onEvent(*this, event);
    }
    ScriptDict* GetScriptTable() override { return &m_table; }
    void Shutdown() override { ++m_shutdowns; }

    // Makes the script global `name` a new table and takes it as the
    // object's script table.
    void MakeScriptTable(const char* name) {
        ScriptServer& server = GetScriptServer();
        m_table = ScriptDict(server.GetState());
        server.GetGlobals().SetTable(name, m_table);
    }

    std::vector<std::pair<int32_t, int32_t>> m_events;
    void (*m_onEvent)(ProbeObj& self, const UiEvent& event) = nullptr;
    int m_shutdowns = 0;
    ScriptDict m_table;
};

// Gives the locale's current language an empty UI resource list, so the
// manager's Init finds its language (a test folder has no locale script),
// unless the test made a `locale` table of its own. Call before the folder
// is rescanned.
inline void PutUiLanguage(TempDataFolder& folder) {
    folder.Put("ui/language.txt", "");
    const std::string script = std::string("locale = locale or { languages = { ") + KyvLocale::GetLanguage() +
                               " = { uiResources = 'ui\\\\language.txt' } } }";
    EXPECT_TRUE(GetScriptServer().ExecuteString(script.c_str(), "locale")) << GetScriptServer().GetLastMessage();
}

// The script server over a temporary data folder; CreateManager writes
// ui/scripts/uibase.lua and the two lists of the folder (the cvar paths'
// defaults find them in any case) and creates the UI manager.
class UiFixture : public ::testing::Test {
protected:
    static constexpr const char* kEmptyLists = "";

    void SetUp() override {
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        if (!GetKernel()) CreateKernel();
        if (!GetLogDispatcher()) CreateLogDispatcher();
        // The UI registers its classes when the manager is created.
        ClassInfo::ResetRegistry();
        ASSERT_TRUE(m_folder.Create("kyv-ui"));
        ASSERT_TRUE(m_folder.Index());
        ASSERT_TRUE(GetScriptServer().Init()) << GetScriptServer().GetLastMessage();
    }
    void TearDown() override {
        UiManager::DestroyUiManager();
        GetScriptServer().Shutdown();
        m_folder.Remove();
        ClassInfo::ResetRegistry();
    }

    // Writes the base script and the lists, then creates the manager;
    // answers what the creation answered.
    bool CreateManager(const std::string& baseScript, const std::string& sysList = "",
                       const std::string& mainList = "") {
        m_folder.Put("ui/scripts/uibase.lua", baseScript);
        m_folder.Put("ui/sysuiresources.txt", sysList);
        m_folder.Put("ui/uiresources.txt", mainList);
        PutUiLanguage(m_folder);
        EXPECT_TRUE(GetFileServer()->Rescan());
        const bool ok = UiManager::CreateUiManager();
        EXPECT_NE(UiManager::Get(), nullptr);
        return ok;
    }
    UiManager& Manager() { return *UiManager::Get(); }
    // Enters a probe in a free slot of the manager's table; null when full.
    ProbeObj* AddProbe(const char* tableName = nullptr) {
        ProbeObj* probe = new ProbeObj();
        if (tableName) probe->MakeScriptTable(tableName);
        if (Manager().GetObjTable()->AllocSlot(probe) == kUiNoHandle) {
            delete probe;
            return nullptr;
        }
        return probe;
    }
    std::string Eval(const std::string& expression) { return EvalScript(GetScriptServer(), expression); }
    void Run(const std::string& text) {
        EXPECT_TRUE(GetScriptServer().ExecuteString(text.c_str(), "test")) << GetScriptServer().GetLastMessage();
    }

    TempDataFolder m_folder;
};

} // namespace kyv::test
