#pragma once
// The developer channel: a side door into the running game for developer
// tools on the same computer, over UDP on 127.0.0.1. A tool sends text
// requests; the game runs console lines for it ("rcon"), hands it the log and
// console output, completes cvar and command names, answers a ping and sends
// screenshots in pieces the tool asks for one at a time.
//
// Wire: a request is 0xFF 0xFF 0xFF 0xFF followed by text, which ends at the
// first zero byte, the first newline or after 512 characters. Keywords are
// compared without regard to case:
//   "rcon " line         runs line on the console; its output comes back
//   "remoteoutput"       collects log and console output for the requester
//   "directoutput"       sends what was collected and stops collecting
//   "update"             sends what was collected, then collects for the requester
//   "screenshot"         takes a screenshot for the requester
//   "screenshot_proceed" sends the screenshot's next piece (at most 8192 bytes)
//   "complete " prefix   lists the cvars and commands whose names start with prefix
//   "ping"               answers with a greeting
// Answers are plain datagrams without the marker: collected output as one
// text of at most 8191 bytes (no terminator), a screenshot's header
// "@getscreenshot@<width>:<height>:<row bytes>:" and then its pixels, rows top
// first, 3 bytes a pixel (blue, green, red), row bytes = 3 x width.
//
// Only requests from 127.0.0.0/8 are answered (others are dropped with a
// WARNING). An rcon line that is empty or longer than 256 characters is
// refused. The value of a secret cvar (net_password) is shown as "***".
//
// The socket opens when net_dbgPort names a port (after DbgNet_Startup) and
// closes when it goes back to 0. HandleDbgRequests runs on the main thread
// (the game frame polls it while the socket is open); the output capture may
// be called from any thread, and the screenshot's two calls come from the
// render task: the channel's state is guarded by a lock that is never held
// while logging.
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/Log.h"

namespace kyv {
class Cvar;
} // namespace kyv

namespace kyvNet {

// net_dbgPort (int, 0, 0 to 65535, never saved): the developer channel's UDP
// port on 127.0.0.1; 0 keeps the channel closed. A port that cannot be bound
// is refused (one ERROR naming it; the channel stays as it was).
extern kyv::Cvar g_netDbgPort;

inline constexpr uint32_t kDbgRemoteBufferBytes = 8192; // collected output, terminator included
inline constexpr uint32_t kDbgMaxRequestText = 512;
inline constexpr uint32_t kDbgMaxRconLine = 256;
inline constexpr uint32_t kDbgPieceBytes = 8192;
inline constexpr uint32_t kDbgReceiveBytes = 16384;
inline constexpr double kDbgShotIdleSeconds = 5.0;
// The largest screenshot side the channel takes (a bound on the buffer).
inline constexpr uint32_t kDbgMaxShotSide = 16384;
// The game's name in the ping answer.
inline constexpr const char* kDbgGameName = "Ravock2";

// A requester's address: the host in host byte order (127.0.0.1 is
// 0x7F000001) and the port.
struct DbgAddress {
    uint32_t host = 0;
    uint16_t port = 0;
};

// "a.b.c.d:port" into out (cut to capacity, always terminated).
void FormatDbgAddress(const DbgAddress& address, char* out, uint32_t capacity);

// Where a channel's answers go: the socket in the program, a recorder in the
// fuzz target.
class DbgSink {
public:
    virtual ~DbgSink() = default;
    // One datagram; true when every byte went.
    virtual bool Send(const DbgAddress& to, const void* data, uint32_t length) = 0;
};

// The channel's clock in seconds (only differences count).
using DbgClockFn = double (*)();

// One channel's state and request handling, without a socket. The program
// has one (behind the DbgNet_ functions below); it is a log target so that
// the output of the lines it runs reaches its collection.
class DbgChannel final : public kyv::LogTarget {
public:
    // A null clock is the steady clock.
    explicit DbgChannel(DbgSink& sink, DbgClockFn clock = nullptr);
    ~DbgChannel() override;
    DbgChannel(const DbgChannel&) = delete;
    DbgChannel& operator=(const DbgChannel&) = delete;

    void SetClock(DbgClockFn clock);

    // The log target: CaptureOutput.
    void Write(uint32_t level, const char* file, int line, const char* text) override;
    // While output is collected: a colour prefix by level ("^7" debug and
    // info, "^3" warning, "^1" error and fatal, none for console lines), the
    // text and "\n" join the collection; what does not fit is cut.
    void CaptureOutput(uint32_t level, const char* text);

    // Handles one received datagram of length bytes from the address (see the
    // wire rules above). Refusals are logged; nothing is answered then.
    void HandleDatagram(const uint8_t* data, uint32_t length, const DbgAddress& from);

    // Frees a pending screenshot that no request has asked a piece of for
    // kDbgShotIdleSeconds (one WARNING). The program calls it before every
    // receive.
    void DropIdleScreenshot();

    // Takes width x height pixels of 4 bytes (rows rowPitch bytes apart) and
    // keeps them packed to 3 bytes a pixel (the fourth byte dropped) for the
    // requester of the last "screenshot". When a screenshot is still pending
    // it is freed instead and nothing else happens. False (logged) for a
    // null buffer, a zero or too large size or a pitch below 4 x width.
    bool SendScreenshot(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t rowPitch);
    // Sends "@getscreenshot@%d:%d:%d:" (width, height, row bytes) to the
    // requester; nothing unless a screenshot is pending.
    bool SendScreenshotHeader();
    bool IsSendingScreenshot() const;

    bool IsCollecting() const;
    // Drops the collection, the screenshot and the requesters.
    void Reset();

    // Runs a console line as rcon does: a leading "/" or "\\" is skipped; "!"
    // runs the rest as the script chunk "rcon_string"; a line that starts
    // with a cvar's name sets it from the further tokens (string and colour
    // cvars from all of them joined by blanks) or shows it; anything else
    // goes through the command buffer, which is then executed.
    static void RunLine(const char* line);

private:
    struct Shot {
        std::vector<uint8_t> pixels; // empty while none is pending
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t rowBytes = 0;
        uint32_t sent = 0;
        double lastActivity = 0.0;
    };

    double Now() const;
    // Turns collecting on for the requester when it is off; true when it was off.
    bool BeginOutput(const DbgAddress& requester);
    // End of remote output: unless a screenshot is pending, the collection
    // goes to the target in one datagram (when not empty) and collecting stops.
    void EndOutput();
    // Takes the collection out (empties it); its length.
    uint32_t TakeCollection(char (&out)[kDbgRemoteBufferBytes], DbgAddress& target);

    void HandleRcon(const char* line, const DbgAddress& from, const char* fromText);
    void HandleComplete(const char* prefix, const DbgAddress& from);
    void HandlePing(const DbgAddress& from, const char* fromText);
    void HandleUpdate(const DbgAddress& from);
    void HandleScreenshot(const DbgAddress& from);
    void SendNextPiece();

    DbgSink& m_sink;
    DbgClockFn m_clock = nullptr;

    mutable std::mutex m_lock;
    bool m_collecting = false;
    DbgAddress m_target;
    uint32_t m_length = 0;
    char m_buffer[kDbgRemoteBufferBytes] = {};
    Shot m_shot;
    DbgAddress m_shotRequester;
};

// ---- The program's channel ----

// Adds the channel's output capture as a log target for every level and
// registers the at-exit close; opens the socket when net_dbgPort already
// names a port. True.
bool DbgNet_Startup();
// Removes the log target and closes the socket.
void DbgNet_Shutdown();
bool DbgNet_IsOpen();
// The port the socket is bound to; 0 while closed.
uint16_t DbgNet_GetPort();
void DbgNet_CaptureOutput(uint32_t level, const char* text);
// One datagram to the address over the channel's socket; true when every
// byte went.
bool DbgNet_Send(uint32_t length, const DbgAddress& to, const void* data);
void DbgNet_RunLine(const char* line);
// The screenshot code's calls (render task); see DbgChannel.
bool DbgNet_SendScreenshot(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t rowPitch);
bool DbgNet_SendScreenshotHeader();
bool DbgNet_IsSendingScreenshot();
// Tests: the channel's clock (null: the steady clock).
void DbgNet_SetClockForTest(DbgClockFn clock);

// Handles at most one waiting datagram of the program's channel (after
// dropping an idle screenshot). True when one was read. Receive errors other
// than would-block are logged as "Socket::Receive: error %d".
bool HandleDbgRequests();

} // namespace kyvNet
