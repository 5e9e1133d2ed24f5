#include "core/GameConfig.h"

#include <cstdio>
#include <cstring>

#include "core/BuiltinCommands.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/ImpulseManager.h"
#include "core/Log.h"
#include "core/Stream.h"
#include "core/StringUtils.h"
#include "core/UserFolders.h"

namespace kyv {

namespace {

// Configurations that LoadConfig found but could not run, by exec path.
constexpr uint32_t kMaxFailedLoads = 8;

bool s_configLoaded = false;
PathString s_failedLoads[kMaxFailedLoads];
uint32_t s_failedLoadCount = 0;

int32_t FindFailedLoad(const char* path) {
    for (uint32_t i = 0; i < s_failedLoadCount; ++i) {
        if (StrEqual(s_failedLoads[i].c_str(), path)) return int32_t(i);
    }
    return -1;
}

void RememberFailedLoad(const PathString& path) {
    if (FindFailedLoad(path.c_str()) >= 0) return;
    if (s_failedLoadCount >= kMaxFailedLoads) {
        KYV_LOG_ERROR(
            "LoadConfig: more than %u configurations failed; '%s' is not protected from being overwritten",
            kMaxFailedLoads, path.c_str());
        return;
    }
    s_failedLoads[s_failedLoadCount++] = path;
}

void ForgetFailedLoad(const PathString& path) {
    const int32_t index = FindFailedLoad(path.c_str());
    if (index < 0) return;
    s_failedLoads[index] = s_failedLoads[--s_failedLoadCount];
    s_failedLoads[s_failedLoadCount].Clear();
}

// A name that "exec '<name>'" carries unchanged: no quote of either kind, no
// line end or other control character, nothing the command line takes as a
// command separator, a comment or a cvar reference.
bool CanNameOnCommandLine(const char* name) {
    for (const char* p = name; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7f || c == '\'' || c == '"' || c == ';' || c == '#') return false;
        if (c == '/' && p[1] == '/') return false;
        if (c == '$' && p[1] == '(') return false;
    }
    return true;
}

// An alias name that reads back as the same single token.
bool IsWritableAliasName(const char* name) {
    if (StrIsEmpty(name)) return false;
    for (const char* p = name; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c <= 0x20 || c == 0x7f || c == '\'' || c == '"' || c == ';' || c == '#') return false;
        if (c == '/' && p[1] == '/') return false;
        if (c == '$' && p[1] == '(') return false;
    }
    return true;
}

// What became of one "<command> <name> \"<value>\"" line.
enum class LineResult {
    Written,
    TooLong,     // longer than kMaxConfigLine with its line end
    NotQuotable, // the value would leave its quotes or its line
};

// Appends `<command> <name> "<value>"` and the line end, the value as it is,
// when the value can stand between quotes and the line fits.
LineResult AppendQuotedLine(std::string& out, const char* command, const char* name, const char* value) {
    if (!CanQuoteOnCommandLine(value)) return LineResult::NotQuotable;
    const size_t length = std::strlen(command) + 1 + std::strlen(name) + 2 + std::strlen(value) + 1 + 2;
    if (length > kMaxConfigLine) return LineResult::TooLong;
    out += command;
    out += ' ';
    out += name;
    out += " \"";
    out += value;
    out += "\"\r\n";
    return LineResult::Written;
}

// One WARNING for a cvar or alias line that was left out.
void ReportLeftOut(LineResult result, const char* kind, const char* name) {
    if (result == LineResult::TooLong) {
        KYV_LOG_WARNING("SaveConfig: the value of %s '%s' is too long for a configuration line; not saved",
                        kind, name);
    } else if (result == LineResult::NotQuotable) {
        KYV_LOG_WARNING("SaveConfig: the value of %s '%s' holds a double quote or a line end; not saved",
                        kind, name);
    }
}

// Writes text to name through the file server; true when every byte was
// accepted and the stream reported no error.
bool WriteWholeFile(const char* name, const std::string& text) {
    TextFileWriter file = GetFileServer()->Open(name, STREAM_WRITE);
    Stream* stream = file.GetStream();
    if (stream == nullptr || stream->HasError()) return false;
    file.SetWriteThrough(true);
    const uint32_t size = uint32_t(text.size());
    bool ok = file.Write(text.data(), size) == size;
    file.Flush();
    ok = ok && !stream->HasError();
    file.Close();
    return ok;
}

} // namespace

// ---- Loading ----

void LoadConfig(const char* fileName) {
    if (StrIsEmpty(fileName)) {
        KYV_LOG_ERROR("LoadConfig: empty config file name");
        return;
    }
    s_configLoaded = true;
    const PathString path = MakeExecPath(fileName);
    if (!CanNameOnCommandLine(fileName)) {
        KYV_LOG_ERROR("LoadConfig: '%s' cannot be named on a command line; not run", fileName);
        if (GetFileServer()->Exists(path.c_str())) RememberFailedLoad(path);
        return;
    }
    char line[PathString::kCapacity + 16];
    if (StrPrintf(line, sizeof(line), "exec '%s'", fileName) >= int(sizeof(line))) {
        KYV_LOG_ERROR("LoadConfig: the name '%s' is too long; not run", fileName);
        return;
    }

    ExecWatch watch;
    watch.m_name = fileName;
    ExecWatch* previous = GetExecWatch();
    SetExecWatch(&watch);
    CommandBuffer& buffer = GetCommandBuffer();
    const bool appended = buffer.Append(line);
    if (appended) buffer.Execute();
    SetExecWatch(previous);

    switch (watch.m_result) {
    case ExecResult::Executed:
        ForgetFailedLoad(path);
        break;
    case ExecResult::Refused:
    case ExecResult::ReadFailed:
    case ExecResult::Dropped:
        RememberFailedLoad(path);
        break;
    case ExecResult::NotFound:
    case ExecResult::NotRun:
        // A missing file is the normal first start; one that exists but was
        // not run (cannot be opened, or the buffer refused the exec line)
        // is kept.
        if (GetFileServer()->Exists(path.c_str()) && (watch.m_result == ExecResult::NotFound || !appended)) {
            RememberFailedLoad(path);
        } else {
            ForgetFailedLoad(path);
        }
        break;
    }
    if (FindFailedLoad(path.c_str()) >= 0) {
        KYV_LOG_ERROR("LoadConfig: '%s' could not be run; it will not be overwritten in this run",
                      path.c_str());
    }
}

bool IsConfigLoaded() {
    return s_configLoaded;
}

void ResetConfigState() {
    s_configLoaded = false;
    for (uint32_t i = 0; i < s_failedLoadCount; ++i) s_failedLoads[i].Clear();
    s_failedLoadCount = 0;
}

bool IsConfigLoadFailed(const char* path) {
    return path != nullptr && FindFailedLoad(path) >= 0;
}

PathString GetUserConfigPath() {
    PathString path = GetUserFolder();
    if (path.Length() > 0 && path[path.Length() - 1] != '/' && path[path.Length() - 1] != '\\')
        path.Append("/");
    path.Append(kUserConfigFileName);
    return path;
}

// ---- Saving ----

bool BuildUserConfig(bool nonDefaultOnly, const ConfigSources& sources, std::string& out) {
    out.clear();
    out += kUserConfigHeader;
    out += "\r\n";

    out += "\r\n// bindings\r\nunbindall\r\n";
    const ImpulseManager* bindings =
        sources.m_bindings != nullptr ? sources.m_bindings : ImpulseManager::Get();
    if (bindings != nullptr) {
        bindings->SaveBindings(
            [](void* context, const char* line) { *static_cast<std::string*>(context) += line; }, &out);
    }

    out += "\r\n// cvars\r\n";
    const int cvarCount = sources.m_cvars != nullptr ? sources.m_cvars->GetCount() : GetCvarCount();
    for (int i = 0; i < cvarCount; ++i) {
        Cvar* cvar = sources.m_cvars != nullptr ? sources.m_cvars->GetAt(i) : GetCvarAt(i);
        if (cvar == nullptr) continue;
        const uint32_t flags = cvar->GetFlags();
        if ((flags & CVAR_SAVED) == 0 || (flags & CVAR_NOSAVE) != 0) continue;
        if (nonDefaultOnly && cvar->IsDefault()) continue;
        const char* value = cvar->GetString();
        ReportLeftOut(AppendQuotedLine(out, "seta", cvar->GetName(), value != nullptr ? value : ""), "cvar",
                      cvar->GetName());
    }

    out += "\r\n// aliases\r\n";
    const AliasTable& aliases = sources.m_aliases != nullptr ? *sources.m_aliases : GetAliasTable();
    for (uint32_t i = 0; i < aliases.GetCount(); ++i) {
        const Alias* alias = aliases.GetByIndex(int32_t(i));
        if (alias == nullptr) continue;
        if (!IsWritableAliasName(alias->m_name)) {
            KYV_LOG_WARNING("SaveConfig: alias '%s' has a name that cannot be read back; not saved",
                            alias->m_name);
            continue;
        }
        ReportLeftOut(
            AppendQuotedLine(out, "alias", alias->m_name, alias->m_value != nullptr ? alias->m_value : ""),
            "alias", alias->m_name);
    }

    if (out.size() > kMaxConfigSize) {
        KYV_LOG_ERROR("SaveConfig: the configuration would hold %zu bytes, more than the %u that can be run; "
                      "not written",
                      out.size(), kMaxConfigSize);
        out.clear();
        return false;
    }
    return true;
}

bool SaveConfig(const char* path, bool nonDefaultOnly) {
    return SaveConfig(path, nonDefaultOnly, ConfigSources());
}

bool SaveConfig(const char* path, bool nonDefaultOnly, const ConfigSources& sources) {
    if (StrIsEmpty(path)) {
        KYV_LOG_ERROR("SaveConfig: empty config file name");
        return false;
    }
    FileServer* server = GetFileServer();
    if (IsConfigLoadFailed(path) && server->Exists(path)) {
        KYV_LOG_ERROR(
            "SaveConfig: '%s' could not be run at start; it is kept as it is so that its settings are "
            "not lost",
            path);
        return false;
    }
    std::string text;
    if (!BuildUserConfig(nonDefaultOnly, sources, text)) return false;

    const size_t length = std::strlen(path);
    // An absolute path is replaced only once the new text is complete on
    // disk, so a failed write leaves the previous file whole.
    if (path[0] == '/' && length + 4 <= PathString::kCapacity) {
        const std::string temporary = std::string(path) + ".tmp";
        if (WriteWholeFile(temporary.c_str(), text) && std::rename(temporary.c_str(), path) == 0) return true;
        std::remove(temporary.c_str());
        return false;
    }
    return WriteWholeFile(path, text);
}

} // namespace kyv
