#pragma once
// Shared set-up of the game's in-process tests: the process state the game's
// services need (cvar registration closed, kernel, log dispatcher, game name
// and user folders) with a documents folder of the test program's own, and a
// cvar set for one test. CTest runs several programs at once and they write
// DeviceCaps.log and screenshots into the documents folder, hence one each.
// Main thread only: the environment, the cvars and the kernel belong to the
// whole program.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/UserFolders.h"

namespace kyv::test {

// Readies the process once per suite and points XDG_DOCUMENTS_DIR at a new
// folder made from pattern (ending in XXXXXX). Returns the folder, empty when
// it could not be made (the user folders then stay where they were).
inline std::string PrepareGameTestProcess(const char* pattern) {
    if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
    if (!GetKernel()) CreateKernel();
    if (!GetLogDispatcher()) CreateLogDispatcher();
    SetGameName();
    std::string documents = pattern;
    if (mkdtemp(documents.data()))
        setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
    else
        documents.clear();
    InitUserFolders();
    return documents;
}

// Removes a folder PrepareGameTestProcess made, and forgets it.
inline void RemoveTestDocuments(std::string& documents) {
    std::error_code ignored;
    if (!documents.empty()) std::filesystem::remove_all(documents, ignored);
    documents.clear();
}

// A cvar set for one test and put back after it.
class CvarScope {
public:
    CvarScope(const char* name, const char* value) : m_cvar(FindCvar(name)) {
        EXPECT_NE(m_cvar, nullptr) << name;
        if (!m_cvar) return;
        m_saved = m_cvar->GetString();
        m_cvar->SetFromString(value);
    }
    ~CvarScope() {
        if (m_cvar) m_cvar->SetFromString(m_saved.c_str());
    }
    CvarScope(const CvarScope&) = delete;
    CvarScope& operator=(const CvarScope&) = delete;

private:
    Cvar* m_cvar;
    std::string m_saved;
};

} // namespace kyv::test
