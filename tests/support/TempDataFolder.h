#pragma once
// A temporary data folder for tests that run the program's file server over
// files of their own: /tmp/<prefix>-XXXXXX holding exe/ (the executable's
// folder, which the server makes current) with DataSources.txt, and data/,
// listed first there. Create saves the working directory; Remove, or the
// destructor, returns to it and deletes the folder. Main thread only: the
// file server and the working directory belong to the whole program.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/FileServer.h"

namespace kyv::test {

class TempDataFolder {
public:
    TempDataFolder() = default;
    ~TempDataFolder() { Remove(); }
    TempDataFolder(const TempDataFolder&) = delete;
    TempDataFolder& operator=(const TempDataFolder&) = delete;

    // Makes the folder (its canonical path becomes Root), exe/ and data/, and
    // writes exe/DataSources.txt naming data/ and then each of moreSources.
    // Saves the working directory for Remove. A folder made before is removed
    // first. False (one test failure, nothing made) when mkdtemp fails.
    bool Create(const char* prefix, const std::vector<std::string>& moreSources = {}) {
        Remove();
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) m_cwd = cwd;
        std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
        const char* made = mkdtemp(pattern.data());
        if (!made) {
            ADD_FAILURE() << "TempDataFolder: cannot make " << pattern;
            return false;
        }
        m_root = std::filesystem::canonical(made).string();
        std::filesystem::create_directories(m_root + "/exe");
        std::filesystem::create_directories(Data());
        std::ofstream sources(m_root + "/exe/DataSources.txt");
        sources << Data() << "\n";
        for (const std::string& source : moreSources) sources << source << "\n";
        return true;
    }

    // Points the program's file server at the folder: its executable folder
    // is exe/, its sources those of exe/DataSources.txt. Returns the result of
    // FileServer::Init; false, server untouched, when nothing was made.
    bool Index() const {
        if (m_root.empty()) return false;
        GetFileServer()->SetExecutableFolder((m_root + "/exe").c_str());
        return GetFileServer()->Init((m_root + "/exe/DataSources.txt").c_str());
    }

    // Empties data/ and indexes the folder again. False as Index is.
    bool ResetData() const {
        if (m_root.empty()) return false;
        std::error_code ignored;
        std::filesystem::remove_all(Data(), ignored);
        std::filesystem::create_directories(Data());
        return Index();
    }

    // Writes a file of data/ (name relative to it, '/' separators), making its
    // folders. The file server does not see it before its next scan.
    void Put(const std::string& name, std::string_view bytes) const {
        if (m_root.empty()) return;
        const std::filesystem::path path = DataPath(name);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    void Put(const std::string& name, const std::vector<uint8_t>& bytes) const {
        Put(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }

    // Returns to the directory Create saved. False (one test failure) when
    // chdir fails; true when nothing was saved.
    bool RestoreDirectory() const {
        if (m_cwd.empty() || chdir(m_cwd.c_str()) == 0) return true;
        ADD_FAILURE() << "TempDataFolder: cannot return to " << m_cwd;
        return false;
    }

    // RestoreDirectory, then deletes the folder. Does nothing when nothing
    // was made, so it is safe to call again.
    void Remove() {
        if (m_root.empty()) return;
        RestoreDirectory();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
        m_root.clear();
        m_cwd.clear();
    }

    // Empty when nothing was made.
    const std::string& Root() const { return m_root; }
    std::string Data() const { return m_root + "/data"; }
    std::string DataPath(const std::string& name) const { return Data() + "/" + name; }

private:
    std::string m_root;
    std::string m_cwd;
};

} // namespace kyv::test
