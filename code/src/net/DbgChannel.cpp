// The developer channel (see DbgChannel.h).
#include "net/DbgChannel.h"

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "core/CommandBuffer.h"
#include "core/ConsoleCommand.h"
#include "core/Cvar.h"
#include "core/StringUtils.h"
#include "core/TokenList.h"
#include "platform/sockets/Sockets.h"
#include "script/ScriptServer.h"

// A macro rather than a function, so that __LINE__ is the line of the call.
#define DBGNET_LOG(level, ...) ::kyv::LogPrint("Network", __LINE__, (level), __VA_ARGS__)

namespace kyvNet {

namespace sk = kyv::sockets;
using kyv::Cvar;

namespace {

// Declared ahead of its definition because the constructor of g_netDbgPort below takes its
// address.
bool OnDbgPortChanged(Cvar* cvar, uintptr_t userData);

constexpr uint8_t kDbgMarker = 0xFF;
constexpr uint32_t kDbgMarkerBytes = 4;
constexpr const char* kDbgBuildText = " (" __DATE__ ")";
constexpr const char* kDbgHiddenValue = "***";
constexpr uint32_t kLoopbackNet = 127;

// The steady clock does not jump when the system time is set, and the idle check needs only
// differences between two readings.
double DbgSteadySeconds() {
    using Clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

bool IsSecret(const Cvar& cvar) {
    return (cvar.GetFlags() & kyv::CVAR_SECRET) != 0;
}

// The value as the channel shows it.
const char* ShownValue(Cvar& cvar) {
    return IsSecret(cvar) ? kDbgHiddenValue : cvar.GetString();
}

// The default of a secret variable is masked like its value. A missing default shows as an empty
// text.
const char* ShownDefault(const Cvar& cvar) {
    if (IsSecret(cvar)) return kDbgHiddenValue;
    return cvar.GetDefault() != nullptr ? cvar.GetDefault() : "";
}

bool StartsWithNoCase(const char* text, const char* prefix) {
    return kyv::StrNIEqual(text, prefix, std::strlen(prefix));
}

} // namespace

Cvar g_netDbgPort("net_dbgPort", "0", "UDP port of the developer channel on 127.0.0.1 (0: closed)",
                  kyv::CVAR_NOSAVE, 0, 65535, OnDbgPortChanged);

// The host is in host byte order with the first number in the top byte: 0x7F000001 prints as 127,
// 0, 0, 1. The longest result has 21 characters, so the 32-byte buffers used in this file hold it
// whole; a smaller one gets a cut but terminated text.
void FormatDbgAddress(const DbgAddress& address, char* out, uint32_t capacity) {
    if (out == nullptr || capacity == 0) return;
    std::snprintf(out, capacity, "%d.%d.%d.%d:%d", int(address.host >> 24 & 0xFF),
                  int(address.host >> 16 & 0xFF), int(address.host >> 8 & 0xFF), int(address.host & 0xFF),
                  int(address.port));
}

// ---- DbgChannel ----

DbgChannel::DbgChannel(DbgSink& sink, DbgClockFn clock) : m_sink(sink), m_clock(clock) {}

DbgChannel::~DbgChannel() = default;

void DbgChannel::SetClock(DbgClockFn clock) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_clock = clock;
}

// Takes m_lock only to copy the function pointer and calls the clock without it. The mutex is not
// recursive, so callers must fetch the time before they lock, as SendNextPiece, DropIdleScreenshot
// and SendScreenshot do.
double DbgChannel::Now() const {
    DbgClockFn clock;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        clock = m_clock;
    }
    return clock != nullptr ? clock() : DbgSteadySeconds();
}

void DbgChannel::Write(uint32_t level, const char*, int, const char* text) {
    CaptureOutput(level, text);
}

// Appends one line to the collection as level prefix, text and newline. A level outside the tested
// ones gets no prefix, and nothing is kept while no collection runs.
void DbgChannel::CaptureOutput(uint32_t level, const char* text) {
    const char* prefix = "";
    if (level == kyv::LOG_DEBUG || level == kyv::LOG_INFO)
        prefix = "^7";
    else if (level == kyv::LOG_WARNING)
        prefix = "^3";
    else if (level == kyv::LOG_ERROR || level == kyv::LOG_FATAL)
        prefix = "^1";
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_collecting) return;
    for (const char* part : {prefix, text != nullptr ? text : "", "\n"}) {
        // One byte stays reserved for the terminator, so a full buffer cuts the line instead of
        // overflowing. With 3 bytes of room, "^1" goes in whole, the text gives one character and
        // the newline none.
        const size_t room = kDbgRemoteBufferBytes - 1 - m_length;
        const size_t length = std::min(std::strlen(part), room);
        std::memcpy(m_buffer + m_length, part, length);
        m_length += uint32_t(length);
    }
    m_buffer[m_length] = 0;
}

bool DbgChannel::IsCollecting() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_collecting;
}

bool DbgChannel::IsSendingScreenshot() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return !m_shot.pixels.empty();
}

// Drops the collected text, its target, the picture and its requester together, so nothing is left
// to send to an earlier requester. The clock stays as set.
void DbgChannel::Reset() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_collecting = false;
    m_target = {};
    m_length = 0;
    m_buffer[0] = 0;
    m_shot = Shot{};
    m_shotRequester = {};
}

// Starts a collection for the requester. When one already runs, its text and target stay untouched
// and the answer is false; callers use that answer to decide whether the matching EndOutput is
// theirs to call.
bool DbgChannel::BeginOutput(const DbgAddress& requester) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_collecting) return false;
    m_collecting = true;
    m_target = requester;
    m_length = 0;
    m_buffer[0] = 0;
    return true;
}

// Moves the text out and empties the buffer without ending the collection; m_collecting and
// m_target are left to the caller. CaptureOutput keeps m_length below the buffer size, so the
// terminator fits in out.
uint32_t DbgChannel::TakeCollection(char (&out)[kDbgRemoteBufferBytes], DbgAddress& target) {
    // Under m_lock (the callers hold it).
    const uint32_t length = m_length;
    std::memcpy(out, m_buffer, length);
    out[length] = 0;
    target = m_target;
    m_length = 0;
    m_buffer[0] = 0;
    return length;
}

// Ends the collection and sends its text as one datagram, or nothing when it is empty. While a
// picture is pending it returns with the collection still running, so the text goes out with a
// later EndOutput or HandleUpdate.
void DbgChannel::EndOutput() {
    char text[kDbgRemoteBufferBytes];
    DbgAddress target;
    uint32_t length = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The requester of a screenshot reads pixels now; the text waits.
        if (!m_shot.pixels.empty()) return;
        if (m_collecting) length = TakeCollection(text, target);
        m_collecting = false;
        m_target = {};
    }
    // Sent from the local copy after the lock is released, so threads that log do not wait for the
    // socket.
    if (length > 0) m_sink.Send(target, text, length);
}

// Takes one datagram: four marker bytes, then a request text. The checks run from cheap to costly:
// sender, marker, text, and only then the keyword, which is compared without regard to case.
void DbgChannel::HandleDatagram(const uint8_t* data, uint32_t length, const DbgAddress& from) {
    char fromText[32];
    FormatDbgAddress(from, fromText, sizeof fromText);
    // Accepts the whole 127 network, not just one loopback address. This relies on from.host being
    // in host byte order.
    if ((from.host >> 24) != kLoopbackNet) {
        DBGNET_LOG(kyv::LOG_WARNING,
                   "net::HandleDbgRequests: request from %s dropped (not from this computer)", fromText);
        return;
    }
    // The length test stands first: it keeps the four byte reads inside the data and the
    // subtraction below from wrapping under zero.
    if (data == nullptr || length < kDbgMarkerBytes || data[0] != kDbgMarker || data[1] != kDbgMarker ||
        data[2] != kDbgMarker || data[3] != kDbgMarker) {
        DBGNET_LOG(kyv::LOG_WARNING, "net::HandleDbgRequests: invalid packet from %s", fromText);
        return;
    }

    char text[kDbgMaxRequestText + 1];
    uint32_t textLength = 0;
    // A request longer than the limit is cut, not refused. The text also ends at the first zero
    // byte or newline, so a request is a single line.
    const uint32_t available = std::min(length - kDbgMarkerBytes, kDbgMaxRequestText);
    while (textLength < available) {
        const char c = char(data[kDbgMarkerBytes + textLength]);
        if (c == 0 || c == '\n') break;
        text[textLength++] = c;
    }
    text[textLength] = 0;

    kyv::ArgTokens tokens;
    tokens.Tokenize(text);
    if (tokens.Count() == 0) {
        DBGNET_LOG(kyv::LOG_WARNING, "net::HandleDbgRequests: empty packet from %s", fromText);
        return;
    }

    // The space belongs to the match, so a bare "rcon" falls through to the keywords and is logged
    // as a bad packet. The rest is passed on as raw text, 5 characters in, so that RunLine sees
    // the line as it was typed and splits it itself.
    if (StartsWithNoCase(text, "rcon ")) {
        HandleRcon(text + 5, from, fromText);
        return;
    }
    if (StartsWithNoCase(text, "complete ")) {
        // With no word after the space the prefix is empty, and then each named variable and
        // command matches.
        const char* prefix = tokens.Count() > 1 ? tokens.Arg(1) : "";
        HandleComplete(prefix, from);
        return;
    }
    const char* keyword = tokens.Arg(0);
    if (kyv::StrIEqual(keyword, "remoteoutput")) {
        BeginOutput(from);
    } else if (kyv::StrIEqual(keyword, "directoutput")) {
        EndOutput();
    } else if (kyv::StrIEqual(keyword, "update")) {
        HandleUpdate(from);
    } else if (kyv::StrIEqual(keyword, "screenshot")) {
        HandleScreenshot(from);
    } else if (kyv::StrIEqual(keyword, "screenshot_proceed")) {
        SendNextPiece();
    } else if (kyv::StrIEqual(keyword, "ping")) {
        HandlePing(from, fromText);
    } else {
        DBGNET_LOG(kyv::LOG_WARNING, "net::HandleDbgRequests: bad packet from %s", fromText);
    }
}

void DbgChannel::HandleRcon(const char* line, const DbgAddress& from, const char* fromText) {
    const size_t length = std::strlen(line);
    if (length == 0 || length > kDbgMaxRconLine) {
        DBGNET_LOG(kyv::LOG_WARNING, "Invalid rcon from '%s'", fromText);
        return;
    }
    // If the requester collects already, after "remoteoutput" for instance, began is false and the
    // output joins that collection. Otherwise this line gets a collection of its own, sent as soon
    // as it has run.
    const bool began = BeginOutput(from);
    RunLine(line);
    if (began) EndOutput();
}

// Answers with the variables and commands that start with the prefix, then one "$cmdrun$" line
// holding the longest completion they share. The candidates are gathered before the collection
// begins, and without a match no line is printed.
void DbgChannel::HandleComplete(const char* prefix, const DbgAddress& from) {
    struct Candidate {
        const char* name;
        Cvar* cvar; // null for a command
    };
    std::vector<Candidate> candidates;
    const size_t prefixLength = std::strlen(prefix);
    const int cvarCount = kyv::GetCvarCount();
    for (int i = 0; i < cvarCount; ++i) {
        Cvar* cvar = kyv::GetCvarAt(i);
        if (cvar != nullptr && cvar->GetName() != nullptr &&
            kyv::StrNIEqual(cvar->GetName(), prefix, prefixLength))
            candidates.push_back({cvar->GetName(), cvar});
    }
    const int32_t commandCount = int32_t(kyv::GetCommandCount());
    for (int32_t i = 0; i < commandCount; ++i) {
        const kyv::ConsoleCommand* command = kyv::GetCommandByIndex(i);
        if (command != nullptr && command->m_name != nullptr &&
            kyv::StrNIEqual(command->m_name, prefix, prefixLength))
            candidates.push_back({command->m_name, nullptr});
    }
    // Byte order, so capitals sort before small letters. The sort is stable, so a variable stays
    // ahead of a command of the same name.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return std::strcmp(a.name, b.name) < 0; });

    // The common prefix of the names (the typed prefix matched already).
    size_t common = candidates.empty() ? 0 : std::strlen(candidates[0].name);
    // Shortens common against each name, ignoring case and starting behind the typed prefix. For
    // prefix "ne" with "net_down" and "net_drop", common starts at 8 and the second name stops it
    // at 5, which leaves "net_d".
    for (const Candidate& candidate : candidates) {
        size_t i = prefixLength;
        while (i < common && candidate.name[i] != 0 &&
               std::tolower((unsigned char)candidate.name[i]) ==
                   std::tolower((unsigned char)candidates[0].name[i]))
            ++i;
        common = std::min(common, i);
    }

    const bool began = BeginOutput(from);
    for (const Candidate& candidate : candidates) {
        if (candidate.cvar != nullptr)
            kyv::ConsolePrint("^7%s^2 = '%s'", candidate.name, ShownValue(*candidate.cvar));
        else
            kyv::ConsolePrint("^7%s", candidate.name);
    }
    if (!candidates.empty()) {
        // Takes the spelling of the first name in the sorted list. A single match is complete, so
        // a space follows it, ready for an argument.
        const std::string completion(candidates[0].name, common);
        kyv::ConsolePrint("$cmdrun$%s%s", completion.c_str(), candidates.size() == 1 ? " " : "");
    }
    if (began) EndOutput();
}

void DbgChannel::HandlePing(const DbgAddress& from, const char* fromText) {
    const bool began = BeginOutput(from);
    kyv::ConsolePrint("^2Hey, client '%s': PONG! From %s%s", fromText, kDbgGameName, kDbgBuildText);
    if (began) EndOutput();
}

// Polling request: sends what has been collected since the last one and keeps collecting for the
// sender of this request. The text goes to the target it was collected for, which TakeCollection
// reads before m_target changes. While a picture is pending the text stays in the buffer.
void DbgChannel::HandleUpdate(const DbgAddress& from) {
    char text[kDbgRemoteBufferBytes];
    DbgAddress target;
    uint32_t length = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_collecting && m_shot.pixels.empty()) length = TakeCollection(text, target);
        m_collecting = true;
        m_target = from;
    }
    if (length > 0) m_sink.Send(target, text, length);
}

// A request during a running transfer is ignored, so the remaining pieces keep going to the one
// who asked first.
void DbgChannel::HandleScreenshot(const DbgAddress& from) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_shot.pixels.empty()) return;
        m_shotRequester = from;
    }
    // Runs after the lock is released, because the command's output may come back through
    // CaptureOutput, which takes m_lock. The requester is stored by then, ready for
    // SendScreenshotHeader.
    RunLine("g_screenshot LAN");
}

// Sends the next part of the picture, one piece for each "screenshot_proceed", so the receiver
// sets the pace. Without a pending picture the request does nothing.
void DbgChannel::SendNextPiece() {
    uint8_t piece[kDbgPieceBytes];
    uint32_t length = 0;
    DbgAddress to;
    const double now = Now();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const uint32_t size = uint32_t(m_shot.pixels.size());
        if (size == 0) return;
        // The last piece is just what remains: a picture of 2.5 pieces goes out as two full ones
        // and a half.
        length = std::min(kDbgPieceBytes, size - m_shot.sent);
        std::memcpy(piece, m_shot.pixels.data() + m_shot.sent, length);
        m_shot.sent += length;
        to = m_shotRequester;
        // After the last piece the picture is freed, which also makes IsSendingScreenshot false
        // and lets EndOutput send text again.
        if (m_shot.sent >= size) {
            m_shot = Shot{};
        } else {
            m_shot.lastActivity = now;
        }
    }
    m_sink.Send(to, piece, length);
}

// Gives up a picture whose receiver stopped asking. Otherwise it would hold back collected text
// and block new screenshot requests. The idle time counts from the last piece, or from
// SendScreenshot when none was asked for yet.
void DbgChannel::DropIdleScreenshot() {
    const double now = Now();
    DbgAddress requester;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_shot.pixels.empty() || now - m_shot.lastActivity <= kDbgShotIdleSeconds) return;
        m_shot = Shot{};
        requester = m_shotRequester;
    }
    // Logged outside the lock, since the channel is itself a log target and the line may return to
    // CaptureOutput.
    char text[32];
    FormatDbgAddress(requester, text, sizeof text);
    DBGNET_LOG(kyv::LOG_WARNING, "net::HandleDbgRequests: screenshot for %s dropped (no request for %.0f s)",
               text, kDbgShotIdleSeconds);
}

// Stores a packed copy of the picture for SendNextPiece, so the caller's pixels are not needed
// after the return. The input has 4 bytes per pixel, of which the first three are kept in their
// order.
bool DbgChannel::SendScreenshot(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t rowPitch) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // A picture still pending is discarded and the new one is not taken; the next call finds
        // the place free.
        if (!m_shot.pixels.empty()) {
            m_shot = Shot{};
            return false;
        }
    }
    // A row pitch may exceed width * 4, because rows can end in padding, but a smaller one would
    // make the copy read past its row. The product is formed in 64 bits so that it cannot wrap.
    if (pixels == nullptr || width == 0 || height == 0 || width > kDbgMaxShotSide ||
        height > kDbgMaxShotSide || uint64_t(rowPitch) < uint64_t(width) * 4) {
        DBGNET_LOG(kyv::LOG_ERROR, "DbgNet_SendScreenshot: bad picture %ux%u (row pitch %u)", width, height,
                   rowPitch);
        return false;
    }
    const uint32_t rowBytes = 3 * width;
    std::vector<uint8_t> packed;
    try {
        packed.resize(size_t(rowBytes) * height);
    } catch (const std::bad_alloc&) {
        DBGNET_LOG(kyv::LOG_ERROR, "DbgNet_SendScreenshot: no memory for %ux%u", width, height);
        return false;
    }
    // The two row strides differ: at width 100 and a pitch of 512, input rows start 512 bytes
    // apart and output rows 300, without padding.
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* in = pixels + size_t(y) * rowPitch;
        uint8_t* out = packed.data() + size_t(y) * rowBytes;
        for (uint32_t x = 0; x < width; ++x, in += 4, out += 3) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
    }
    // The packing above ran without the lock; only the hand-over needs it, so logging threads are
    // not held up by a large picture.
    const double now = Now();
    std::lock_guard<std::mutex> lock(m_lock);
    m_shot.pixels = std::move(packed);
    m_shot.width = width;
    m_shot.height = height;
    m_shot.rowBytes = rowBytes;
    m_shot.sent = 0;
    m_shot.lastActivity = now;
    return true;
}

// Announces the pending picture to its requester as width, height and bytes per row: 640 x 480
// gives "@getscreenshot@640:480:1920:". The terminator is not sent. False when no picture is
// pending or the send fails.
bool DbgChannel::SendScreenshotHeader() {
    char header[64];
    DbgAddress to;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_shot.pixels.empty()) return false;
        std::snprintf(header, sizeof header, "@getscreenshot@%d:%d:%d:", int(m_shot.width),
                      int(m_shot.height), int(m_shot.rowBytes));
        to = m_shotRequester;
    }
    return m_sink.Send(to, header, uint32_t(std::strlen(header)));
}

// Runs one console line. After an optional leading slash or backslash, "!" hands the rest to the
// script server; else a first word that names a variable shows or sets it; what remains goes to
// the command buffer. A variable therefore wins over a command of the same name.
void DbgChannel::RunLine(const char* line) {
    if (line == nullptr) return;
    if (*line == '/' || *line == '\\') ++line;
    if (*line == '!') {
        kyv::ScriptServer& scripts = kyv::GetScriptServer();
        if (!scripts.ExecuteString(line + 1, "rcon_string"))
            kyv::ConsolePrint("^1Script error: %s", scripts.GetLastMessage());
        return;
    }
    kyv::ArgTokens tokens;
    tokens.Tokenize(line);
    if (tokens.Count() == 0) return;
    if (Cvar* cvar = kyv::FindCvar(tokens.Arg(0))) {
        if (tokens.Count() == 1) {
            kyv::ConsolePrint("%s = \"%s\", default: \"%s\"", cvar->GetName(), ShownValue(*cvar),
                              ShownDefault(*cvar));
            if (!kyv::StrIsEmpty(cvar->GetDescription())) kyv::ConsolePrint("^5%s", cvar->GetDescription());
            return;
        }
        std::string value = tokens.Arg(1);
        // Texts and colours take all remaining words, joined by single spaces, so a value typed
        // without quotes arrives whole. Other types use the first word and ignore the rest.
        if (cvar->GetType() == kyv::CVAR_STRING || cvar->GetType() == kyv::CVAR_COLOR) {
            for (int i = 2; i < tokens.Count(); ++i) {
                value += ' ';
                value += tokens.Arg(i);
            }
        }
        // The value is shown through ShownValue in both outcomes, so setting a secret variable
        // does not echo it.
        if (cvar->SetFromString(value.c_str()))
            kyv::ConsolePrint("%s changed to \"%s\"", cvar->GetName(), ShownValue(*cvar));
        else
            kyv::ConsolePrint("^1Cannot change '%s'. Return previous value \"%s\"", cvar->GetName(),
                              ShownValue(*cvar));
        return;
    }
    kyv::CommandBuffer& buffer = kyv::GetCommandBuffer();
    // Executed at once rather than left in the queue, so that the output falls between the
    // caller's BeginOutput and EndOutput.
    const std::string text = std::string(line) + "\n";
    if (buffer.Append(text.c_str())) buffer.Execute();
}

// ---- The program's channel ----

namespace {

class DbgSocketSink final : public DbgSink {
public:
    bool Send(const DbgAddress& to, const void* data, uint32_t length) override {
        return DbgNet_Send(length, to, data);
    }
};

DbgSocketSink g_dbgSink;
// Defined after the sink because it keeps a reference to it.
DbgChannel g_dbgChannel(g_dbgSink);
// The socket is read and replaced on the main thread; the render task's
// screenshot header reads it to send.
std::atomic<sk::SocketHandle> g_dbgSocket{sk::kInvalidSocket};
std::atomic<uint16_t> g_dbgPort{0};
// Read by the capture on any thread.
std::atomic<bool> g_dbgStarted{false};
bool g_dbgAtExitRegistered = false;

// The exchange takes the handle out before it is closed, so a thread that loads g_dbgSocket
// afterwards finds it invalid.
void CloseDbgSocket() {
    sk::SocketHandle socket = g_dbgSocket.exchange(sk::kInvalidSocket);
    g_dbgPort = 0;
    sk::CloseSocket(socket);
}

// Opens the socket on 127.0.0.1:port (closes it for 0); false (one ERROR,
// the old socket kept) when the port cannot be bound.
bool ApplyDbgPort(int32_t port) {
    if (port <= 0) {
        if (g_dbgSocket != sk::kInvalidSocket) {
            CloseDbgSocket();
            DBGNET_LOG(kyv::LOG_INFO, "Developer channel closed");
        }
        return true;
    }
    if (g_dbgSocket != sk::kInvalidSocket && g_dbgPort == port) return true;
    // The new socket is set up completely before the old one is touched; this is what keeps the
    // old channel open when the bind fails.
    sk::SocketHandle socket = sk::OpenUdpSocket();
    sk::SocketAddress address{htonl(INADDR_LOOPBACK), uint16_t(port)};
    if (socket == sk::kInvalidSocket || !sk::SetNonBlocking(socket) || !sk::Bind(socket, &address)) {
        // Read before CloseSocket, which could replace the error of the failed call.
        const int32_t error = sk::LastErrorCode();
        sk::CloseSocket(socket);
        DBGNET_LOG(kyv::LOG_ERROR,
                   "net_dbgPort: cannot open the developer channel on 127.0.0.1:%d (error %d)", int(port),
                   int(error));
        return false;
    }
    // This resets g_dbgPort to 0, so the new port and socket are stored after it.
    CloseDbgSocket();
    g_dbgPort = uint16_t(port);
    g_dbgSocket = socket;
    DBGNET_LOG(kyv::LOG_INFO, "Developer channel open on 127.0.0.1:%d", int(port));
    return true;
}

bool OnDbgPortChanged(Cvar* cvar, uintptr_t) {
    // Before start-up the value waits; DbgNet_Startup opens it.
    if (!g_dbgStarted) return true;
    return ApplyDbgPort(cvar->GetInt());
}

void CloseDbgAtExit() {
    if (g_dbgSocket != sk::kInvalidSocket) CloseDbgSocket();
}

} // namespace

// Makes the channel a log target and opens the port if one is set. A repeated call changes
// nothing. The answer is true even when the port cannot be opened: ApplyDbgPort has logged that,
// and a later change of net_dbgPort tries again.
bool DbgNet_Startup() {
    if (g_dbgStarted) return true;
    if (kyv::LogDispatcher* dispatcher = kyv::GetLogDispatcher())
        dispatcher->AddTarget(&g_dbgChannel, kyv::LOG_ALL);
    // Registered once for the process, however often the channel is started and shut down.
    if (!g_dbgAtExitRegistered) {
        std::atexit(CloseDbgAtExit);
        g_dbgAtExitRegistered = true;
    }
    g_dbgStarted = true;
    if (g_netDbgPort.GetInt() != 0) ApplyDbgPort(g_netDbgPort.GetInt());
    return true;
}

void DbgNet_Shutdown() {
    if (!g_dbgStarted) return;
    // The target first: no line reaches the channel once it is removed.
    if (kyv::LogDispatcher* dispatcher = kyv::GetLogDispatcher()) dispatcher->RemoveTarget(&g_dbgChannel);
    CloseDbgSocket();
    g_dbgChannel.Reset();
    // From here on a change of net_dbgPort only stores the value again, until the next start-up.
    g_dbgStarted = false;
}

bool DbgNet_IsOpen() {
    return g_dbgSocket != sk::kInvalidSocket;
}

uint16_t DbgNet_GetPort() {
    return g_dbgPort;
}

void DbgNet_CaptureOutput(uint32_t level, const char* text) {
    if (g_dbgStarted) g_dbgChannel.CaptureOutput(level, text);
}

// Sends one datagram and answers true only when all of its bytes were taken. The host is turned to
// network byte order here; the port is handed over unchanged.
bool DbgNet_Send(uint32_t length, const DbgAddress& to, const void* data) {
    const sk::SocketHandle socket = g_dbgSocket;
    if (socket == sk::kInvalidSocket || data == nullptr) return false;
    const sk::SocketAddress address{htonl(to.host), to.port};
    const sk::SendBuffer buffer{length, data};
    return sk::SendTo(socket, &address, &buffer, 1) == int32_t(length);
}

void DbgNet_RunLine(const char* line) {
    DbgChannel::RunLine(line);
}

bool DbgNet_SendScreenshot(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t rowPitch) {
    return g_dbgChannel.SendScreenshot(pixels, width, height, rowPitch);
}

bool DbgNet_SendScreenshotHeader() {
    return g_dbgChannel.SendScreenshotHeader();
}

bool DbgNet_IsSendingScreenshot() {
    return g_dbgChannel.IsSendingScreenshot();
}

void DbgNet_SetClockForTest(DbgClockFn clock) {
    g_dbgChannel.SetClock(clock);
}

// Handles at most one datagram per call and never waits, as the socket is non-blocking. True means
// one was taken from the socket, even if HandleDatagram then dropped it, so a caller can repeat
// until false.
bool HandleDbgRequests() {
    const sk::SocketHandle socket = g_dbgSocket;
    if (socket == sk::kInvalidSocket) return false;
    // Done before receiving, so that the idle limit also applies when no datagram arrives.
    g_dbgChannel.DropIdleScreenshot();
    uint8_t data[kDbgReceiveBytes];
    sk::SocketAddress from;
    sk::SocketError error = sk::SocketError::None;
    const int32_t length = sk::ReceiveFrom(socket, data, sizeof data, &from, &error);
    if (length < 0) {
        // WouldBlock only means that nothing is waiting, and Reset is passed over as well; other
        // errors are logged.
        if (error != sk::SocketError::WouldBlock && error != sk::SocketError::Reset)
            DBGNET_LOG(kyv::LOG_ERROR, "Socket::Receive: error %d", int(sk::LastErrorCode()));
        return false;
    }
    if (length == 0) return false;
    g_dbgChannel.HandleDatagram(data, uint32_t(length), DbgAddress{ntohl(from.host), from.port});
    return true;
}

} // namespace kyvNet
