#include "FuzzSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <utility>
#include <vector>

#include "core/BuiltinCommands.h"
#include "core/ClassInfo.h"
#include "core/CommandBuffer.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/GameConfig.h"
#include "core/ImpulseManager.h"
#include "core/Lexan.h"
#include "core/Log.h"
#include "core/ReadBuffers.h"
#include "core/Startup.h"
#include "core/UserFolders.h"

namespace kyv::fuzz {
namespace {

namespace fs = std::filesystem;

// Formats every line (the dispatcher has done so before Write) and reads it
// once, so a line built from unterminated or freed text still shows up under
// the address sanitizer, without filling the disk.
class DropLogTarget : public LogTarget {
public:
    void Write(uint32_t level, const char* file, int line, const char* text) override {
        const size_t length = std::strlen(text);
        if (m_toStderr) std::fprintf(stderr, "[%s] %s(%d): %s\n", LogLevelName(level), file ? file : "", line, text);
        m_characters += length;
    }
    bool m_toStderr = false;
    size_t m_characters = 0;
};

DropLogTarget g_dropLog;
bool g_setupDone = false;
bool g_fileServerStarted = false;

struct TempFolder {
    std::string m_path;
    ~TempFolder() {
        if (m_path.empty()) return;
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
};

TempFolder g_temp;

std::vector<std::pair<Cvar*, uint32_t>> g_cvarFlags; // every cvar with its flags at start

const uint8_t* g_includeText = nullptr;
uint32_t g_includeSize = 0;
uint32_t g_includeLoads = 0;
uint32_t g_reached = 0;

bool ServeIncludeText(const char* /*name*/, void** buffer, uint32_t* size) {
    ++g_includeLoads;
    ++g_reached;
    void* block = ReadBuffers::Alloc(size_t(g_includeSize) + 1);
    if (block == nullptr) return false;
    if (g_includeSize) std::memcpy(block, g_includeText, g_includeSize);
    static_cast<char*>(block)[g_includeSize] = 0;
    *buffer = block;
    *size = g_includeSize;
    return true;
}

} // namespace

void Setup() {
    if (g_setupDone) return;
    g_setupDone = true;
    const char* toStderr = std::getenv("KYV_FUZZ_LOG");
    g_dropLog.m_toStderr = toStderr != nullptr && std::strcmp(toStderr, "1") == 0;
    CreateLogDispatcher();
    if (LogDispatcher* dispatcher = GetLogDispatcher()) {
        // Only this target hears the log, so nothing else writes a line.
        while (dispatcher->GetTargetCount() > 0) dispatcher->RemoveTarget(dispatcher->GetTarget(0));
        dispatcher->AddTarget(&g_dropLog, LOG_ALL);
    }
}

const std::string& TempRoot() {
    if (g_temp.m_path.empty()) {
        char pattern[] = "/tmp/kyv_fuzz_XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr) {
            std::fprintf(stderr, "fuzz: cannot make a temporary folder (%s)\n", pattern);
            std::abort();
        }
        g_temp.m_path = fs::canonical(made).string();
    }
    return g_temp.m_path;
}

bool WriteFile(const std::string& path, const void* data, size_t size) {
    std::error_code ignored;
    fs::create_directories(fs::path(path).parent_path(), ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(static_cast<const char*>(data), std::streamsize(size));
    return bool(out);
}

std::string DataFolder() { return TempRoot() + "/data"; }
bool PutDataFile(const char* name, const std::string& text) {
    return WriteFile(DataFolder() + "/" + name, text.data(), text.size());
}
std::string UserFolderPath() { return GetUserFolder().c_str(); }

void StartFileServer() {
    Setup();
    if (g_fileServerStarted) return;
    g_fileServerStarted = true;
    const std::string root = TempRoot();
    fs::create_directories(root + "/home");
    fs::create_directories(root + "/exe");
    fs::create_directories(DataFolder());
    setenv("HOME", (root + "/home").c_str(), 1);
    unsetenv("XDG_DOCUMENTS_DIR");
    unsetenv("XDG_DATA_HOME");
    InitUserFolders();
    fs::create_directories(GetUserFolder().c_str());
    const std::string sources = DataFolder() + "\n";
    WriteFile(root + "/exe/DataSources.txt", sources.data(), sources.size());
    GetFileServer()->SetExecutableFolder((root + "/exe").c_str());
    // Init makes the executable folder current; libFuzzer reads its corpus
    // through the names it was given, so the folder goes back afterwards
    // (the server's roots are absolute).
    const fs::path current = fs::current_path();
    if (!GetFileServer()->Init((root + "/exe/DataSources.txt").c_str())) {
        std::fprintf(stderr, "fuzz: the file server did not start over %s\n", root.c_str());
        std::abort();
    }
    fs::current_path(current);
    // Its unpack thread must stop before the heap goes at exit.
    std::atexit([] { GetFileServer()->Shutdown(); });
}

void ServeIncludesFrom(const uint8_t* text, size_t size) {
    static const bool ready = (ReadBuffers::Create(), Lexan::InitPools(), Lexan::SetFileLoader(&ServeIncludeText), true);
    (void)ready;
    g_includeText = text;
    g_includeSize = uint32_t(std::min<size_t>(size, UINT32_MAX - 1));
    g_includeLoads = 0;
}

uint32_t GetIncludeLoads() { return g_includeLoads; }

void Reached() { ++g_reached; }
void ReachedIfIndexed(const char* name) {
    if (GetFileServer()->Exists(name)) ++g_reached;
}
uint32_t GetReachedCount() { return g_reached; }

void StartCommands() {
    static bool started = false;
    if (started) return;
    started = true;
    Setup();
    CloseCvarRegistration();
    RegisterBuiltinCommands();
    ImpulseManager::RegisterCommands();
    if (ImpulseManager::Get() == nullptr) ImpulseManager::Create();
    for (int i = 0; i < GetCvarCount(); ++i) {
        if (Cvar* cvar = GetCvarAt(i)) g_cvarFlags.emplace_back(cvar, cvar->GetFlags());
    }
}

void ResetCommandState() {
    GetCommandBuffer().Clear();
    ClearAliases();
    if (ImpulseManager* bindings = ImpulseManager::Get()) bindings->UnbindAll();
    for (const auto& [cvar, flags] : g_cvarFlags) {
        cvar->SetFlags(flags);
        cvar->SetFromString(cvar->GetDefault());
    }
    ResetConfigState();
}

void PrepareUi(const char* baseScript) {
    Setup();
    if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
    ClassInfo::ResetRegistry();
    PutDataFile("ui/scripts/uibase.lua", baseScript);
    PutDataFile("ui/sysuiresources.txt", "");
    PutDataFile("ui/uiresources.txt", "");
    StartFileServer();
}

} // namespace kyv::fuzz

// Runs before libFuzzer installs its signal handlers (libFuzzer leaves alone
// a signal that already has a handler), and first in the replay programs:
// the crash reporter that the engine's start-up installed gives the fault
// signals back, so faults reach libFuzzer and the sanitizers' reports.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    kyv::RemoveCrashHandlers();
    return 0;
}
