#pragma once
// A user folder under a fresh temporary HOME for one test: HOME points at a
// new folder under /tmp, XDG_DOCUMENTS_DIR is unset and the user folders are
// set up again. The destructor puts both variables back, sets the folders up
// again and deletes the temporary tree. The user folder itself is not created.
// Main thread only; fixtures hold one in a std::optional from SetUp to the end
// of TearDown.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "core/UserFolders.h"

namespace kyv::test {

class TempUserFolder {
public:
    // tag names the temporary folder ("/tmp/kyv_<tag>_XXXXXX").
    explicit TempUserFolder(const char* tag) {
        std::string pattern = std::string("/tmp/kyv_") + tag + "_XXXXXX";
        m_root = std::filesystem::canonical(mkdtemp(pattern.data())).string();
        if (const char* home = std::getenv("HOME")) m_savedHome = home;
        if (const char* documents = std::getenv("XDG_DOCUMENTS_DIR")) m_savedDocuments = documents;
        setenv("HOME", m_root.c_str(), 1);
        unsetenv("XDG_DOCUMENTS_DIR");
        InitUserFolders();
        m_userFolder = GetUserFolder().c_str();
    }
    ~TempUserFolder() {
        if (m_savedHome)
            setenv("HOME", m_savedHome->c_str(), 1);
        else
            unsetenv("HOME");
        if (m_savedDocuments) setenv("XDG_DOCUMENTS_DIR", m_savedDocuments->c_str(), 1);
        InitUserFolders();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    TempUserFolder(const TempUserFolder&) = delete;
    TempUserFolder& operator=(const TempUserFolder&) = delete;

    const std::string& Root() const { return m_root; }
    const std::string& UserFolder() const { return m_userFolder; }

private:
    std::string m_root;
    std::string m_userFolder;
    std::optional<std::string> m_savedHome;
    std::optional<std::string> m_savedDocuments;
};

} // namespace kyv::test
