// The developer channel over real UDP on 127.0.0.1: a test socket sends the
// requests a developer tool sends, the test polls the channel as the game
// frame does and reads the answers.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/CommandBuffer.h"
#include "core/ConsoleCommand.h"
#include "core/Cvar.h"
#include "core/Log.h"
#include "net/DbgChannel.h"
#include "platform/sockets/Sockets.h"
#include "script/ScriptServer.h"
#include "support/LogCapture.h"

namespace kyvNet {
namespace {

namespace sk = kyv::sockets;
using kyv::Cvar;

// The socket layer takes the host in network byte order, while the DbgAddress values at the end of
// these tests are in host order.
const uint32_t kLoopbackHost = htonl(INADDR_LOOPBACK);

// The names are chosen for completion: dct_alpha is itself a prefix of dct_alphabet, and dct_beta
// shares dct_b with a command. As globals they are constructed before SetUp closes cvar
// registration.
Cvar s_alpha("dct_alpha", "1", "Alpha test value", kyv::CVAR_NOSAVE, 0, 100);
Cvar s_alphabet(kyv::CVAR_STRING, "dct_alphabet", "a b", nullptr, kyv::CVAR_NOSAVE);
Cvar s_beta("dct_beta", "2", "", kyv::CVAR_NOSAVE, 0, 100);
Cvar s_secret(kyv::CVAR_STRING, "dct_secret", "", nullptr, kyv::CVAR_NOSAVE | kyv::CVAR_SECRET);

std::vector<std::string> g_commandArgs;
int g_screenshotCommands = 0;
// The picture the stand-in screenshot command hands to the channel.
std::vector<uint8_t> g_picture;
uint32_t g_pictureWidth = 0;
uint32_t g_pictureHeight = 0;
// Bytes from one source row to the next, which may be more than width * 4.
uint32_t g_picturePitch = 0;

// The channel reads its time from here, so a test moves the idle limit by adding to it instead of
// waiting.
double g_now = 100.0;
double TestClock() {
    return g_now;
}

// 4-byte pixels whose every byte tells its place; the fourth is 0xAA.
std::vector<uint8_t> MakePicture(uint32_t width, uint32_t height) {
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    // i * 7 alone repeats every 256 bytes, and the pieces are sent 8192 bytes at a time; adding i
    // / 251 breaks that rhythm so that a wrong piece shows up.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = (i % 4 == 3) ? 0xAA : uint8_t(i * 7 + i / 251);
    return pixels;
}

// The expected wire form of a picture: the first three bytes of each pixel, without the fourth. 24
// bytes of source become 18.
std::vector<uint8_t> Packed(const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < pixels.size(); i += 4)
        out.insert(out.end(), {pixels[i], pixels[i + 1], pixels[i + 2]});
    return out;
}

void RegisterTestCommands() {
    // SetUp runs for every test but the commands stay registered for the whole process, so the
    // static initialiser does this once only.
    static const bool registered = [] {
        kyv::RegisterCommand("dctcmd_record", [](const kyv::CommandArgs& args) {
            std::string line;
            // Argument 0 is the command's own name. A quoted argument counts as one, so one "two
            // three" is recorded as "one two three".
            for (int i = 1; i < args.Count(); ++i) line += std::string(i > 1 ? " " : "") + args.Arg(i);
            g_commandArgs.push_back(line);
            // The printed line is also what rcon collects and returns as its answer.
            kyv::ConsolePrint("recorded %s", line.c_str());
        });
        kyv::RegisterCommand("dct_bcmd", [](const kyv::CommandArgs&) {});
        kyv::RegisterCommand("dctonly_command", [](const kyv::CommandArgs&) {});
        // The game's screenshot command arms a capture that the render task
        // hands to the channel; here it hands the picture over at once.
        kyv::RegisterCommand("g_screenshot", [](const kyv::CommandArgs& args) {
            // Counted before the checks below, so a test sees each time the channel ran the
            // command, even when no picture is taken.
            ++g_screenshotCommands;
            // The count includes the name, so this accepts exactly "g_screenshot LAN".
            if (args.Count() != 2 || std::strcmp(args.Arg(1), "LAN") != 0) return;
            if (DbgNet_IsSendingScreenshot()) return;
            // The header goes out only once the picture has been accepted; without one there are
            // no dimensions to announce.
            if (DbgNet_SendScreenshot(g_picture.data(), g_pictureWidth, g_pictureHeight, g_picturePitch))
                DbgNet_SendScreenshotHeader();
        });
        return true;
    }();
    (void)registered;
}

// A sink that keeps what the channel sends.
class RecordingSink final : public DbgSink {
public:
    bool Send(const DbgAddress&, const void* data, uint32_t length) override {
        // The bytes are copied by length, since data is the caller's and may contain zeros.
        sent.emplace_back(static_cast<const char*>(data), length);
        return true;
    }
    std::vector<std::string> sent;
};

class DbgChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        kyv::CreateLogDispatcher();
        // Registration closes once for the process, and later tests find it closed already.
        if (!kyv::IsCvarRegistrationClosed()) kyv::CloseCvarRegistration();
        RegisterTestCommands();
        ASSERT_TRUE(kyv::GetScriptServer().Init()) << kyv::GetScriptServer().GetLastMessage();
        g_commandArgs.clear();
        g_screenshotCommands = 0;
        g_now = 100.0;
        SetPicture(3, 2);
        // Set before startup so that the channel never sees real time during a test.
        DbgNet_SetClockForTest(TestClock);
        ASSERT_TRUE(DbgNet_Startup());

        m_client = OpenLoopbackSocket(m_clientPort);
        ASSERT_NE(m_client, sk::kInvalidSocket);
        m_other = OpenLoopbackSocket(m_otherPort);
        ASSERT_NE(m_other, sk::kInvalidSocket);
        // A port the system found free a moment ago.
        uint16_t port = 0;
        // The client and the other socket still hold their ports, so the probe gets a third one.
        // It must be closed again before the channel can bind to that port.
        sk::SocketHandle probe = OpenLoopbackSocket(port);
        sk::CloseSocket(probe);
        // Setting the cvar is what opens the channel: it fails if the port cannot be bound, and
        // DbgNet_IsOpen holds straight afterwards.
        ASSERT_TRUE(g_netDbgPort.SetInt(port));
        ASSERT_TRUE(DbgNet_IsOpen());
        ASSERT_EQ(DbgNet_GetPort(), port);
        m_port = port;
    }
    void TearDown() override {
        // Port 0 closes the socket while the channel still exists; shutdown comes after.
        g_netDbgPort.SetInt(0);
        DbgNet_Shutdown();
        DbgNet_SetClockForTest(nullptr);
        sk::CloseSocket(m_client);
        sk::CloseSocket(m_other);
        // The cvars outlive the test, so the values changed through rcon are put back for the next
        // one.
        s_alpha.SetFromString(s_alpha.GetDefault());
        s_alphabet.SetFromString(s_alphabet.GetDefault());
        s_secret.SetFromString("");
        kyv::GetCommandBuffer().Clear();
        kyv::GetScriptServer().Shutdown();
    }

    static sk::SocketHandle OpenLoopbackSocket(uint16_t& port) {
        sk::SocketHandle socket = sk::OpenUdpSocket();
        // Port 0 lets the system choose; the port it chose has to be asked for afterwards.
        sk::SocketAddress address{kLoopbackHost, 0};
        sk::SocketAddress bound;
        if (socket == sk::kInvalidSocket || !sk::Bind(socket, &address) ||
            !sk::GetBoundAddress(socket, bound)) {
            sk::CloseSocket(socket);
            return sk::kInvalidSocket;
        }
        port = bound.port;
        return socket;
    }

    static void SetPicture(uint32_t width, uint32_t height) {
        g_picture = MakePicture(width, height);
        g_pictureWidth = width;
        g_pictureHeight = height;
        g_picturePitch = width * 4;
    }

    void SendRaw(const std::string& bytes, sk::SocketHandle from) {
        const sk::SocketAddress to{kLoopbackHost, m_port};
        const sk::SendBuffer buffer{uint32_t(bytes.size()), bytes.data()};
        // A datagram is sent whole or not at all, so anything but the full size is a failure.
        ASSERT_EQ(sk::SendTo(from, &to, &buffer, 1), int32_t(bytes.size()));
    }
    // The channel handles the datagram (the frame polls until it is there).
    void Deliver(const std::string& bytes, sk::SocketHandle from) {
        SendRaw(bytes, from);
        // Even on loopback a datagram may not be there at the first poll. The limit keeps a lost
        // one from hanging the test.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!HandleDbgRequests()) {
            // ASSERT leaves only this helper, not the test that called it, so the test's own
            // checks still run after a timeout.
            ASSERT_LT(std::chrono::steady_clock::now(), end) << "the request never arrived";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Every valid request starts with four 0xFF bytes; Deliver without them is for the malformed
    // cases.
    void Request(const std::string& text, sk::SocketHandle from) { Deliver("\xFF\xFF\xFF\xFF" + text, from); }
    void Request(const std::string& text) { Request(text, m_client); }

    // The datagrams waiting for the socket; waits up to waitMs for the first.
    static std::vector<std::string> AnswersOn(sk::SocketHandle socket, uint32_t waitMs = 500) {
        std::vector<std::string> out;
        for (;;) {
            // Wait reports its result in the same variable, so it must be set anew in each turn.
            uint32_t conditions = sk::kWaitReadable;
            // Once something has arrived, a gap of 20 ms ends the collection. If nothing comes,
            // the whole waitMs passes, which is why tests that expect silence pass a small value.
            if (sk::Wait(socket, &conditions, out.empty() ? waitMs : 20) != 0 || conditions == 0) break;
            char data[kDbgReceiveBytes];
            const int32_t length = sk::ReceiveFrom(socket, data, sizeof data, nullptr);
            if (length < 0) break;
            // Built with the length because picture data may contain zero bytes.
            out.emplace_back(data, size_t(length));
        }
        return out;
    }
    std::vector<std::string> Answers(uint32_t waitMs = 500) { return AnswersOn(m_client, waitMs); }
    // The one answer to a request.
    std::string Ask(const std::string& text) {
        Request(text);
        const std::vector<std::string> answers = Answers();
        // Also guards against an answer split over several datagrams, which a comparison of the
        // first alone would miss.
        EXPECT_EQ(answers.size(), 1u) << text;
        return answers.empty() ? std::string() : answers[0];
    }
    std::string ClientText() const { return "127.0.0.1:" + std::to_string(m_clientPort); }

    sk::SocketHandle m_client = sk::kInvalidSocket;
    sk::SocketHandle m_other = sk::kInvalidSocket;
    uint16_t m_clientPort = 0;
    uint16_t m_otherPort = 0;
    uint16_t m_port = 0;
};

TEST_F(DbgChannelTest, PingAnswersWithTheRequesterAndTheGameName) {
    // Sent in capitals: keywords match in any case.
    const std::string answer = Ask("PING");
    const std::string expected = "^2Hey, client '" + ClientText() + "': PONG! From Ravock2 (";
    // Only the beginning is compared, since the text inside the brackets is not fixed here.
    EXPECT_EQ(answer.substr(0, expected.size()), expected);
    EXPECT_EQ(answer.back(), '\n');
}

TEST_F(DbgChannelTest, CompletionListsSortedCandidatesAndTheirCommonPrefix) {
    // A real value is needed here, otherwise a leaked secret would look like an empty one.
    s_secret.SetFromString("hunter2");
    struct Case {
        const char* request;
        const char* answer;
    };
    // The text after $cmdrun$ is the completed input. It ends in a blank only when a single
    // candidate is left; with several it stops at their common prefix.
    const Case cases[] = {
        // Typed in another case; two cvars with their values, the common
        // prefix reaches past what was typed.
        {"complete DCT_ALPH", "^7dct_alpha^2 = '1'\n^7dct_alphabet^2 = 'a b'\n$cmdrun$dct_alpha\n"},
        // A command sorts among the cvars by name.
        {"complete dct_b", "^7dct_bcmd\n^7dct_beta^2 = '2'\n$cmdrun$dct_b\n"},
        // Exactly one command: its name and a blank.
        {"complete dctonly", "^7dctonly_command\n$cmdrun$dctonly_command \n"},
        // A secret's value is never shown.
        {"complete dct_sec", "^7dct_secret^2 = '***'\n$cmdrun$dct_secret \n"},
        {"complete net_passw", "^7net_password^2 = '***'\n$cmdrun$net_password \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(Ask(c.request), c.answer);
    }
}

TEST_F(DbgChannelTest, CompletionWithoutCandidatesSendsNothing) {
    // No candidates means no datagram at all, not even an empty $cmdrun$ line.
    Request("complete dct_nothing_has_this_name");
    EXPECT_TRUE(Answers(100).empty());
}

TEST_F(DbgChannelTest, RconShowsAndSetsCvars) {
    struct Case {
        const char* request;
        const char* answer;
    };
    // The cases run in order and build on each other: 7, then 8, then a refused value that reports
    // the 8. A leading slash or backslash is dropped, and a numeric cvar takes just the first
    // token, so "8 9" sets 8.
    const Case cases[] = {
        {"rcon dct_alpha", "dct_alpha = \"1\", default: \"1\"\n^5Alpha test value\n"},
        {"RCON /DCT_ALPHA 7", "dct_alpha changed to \"7\"\n"},
        {"rcon \\dct_alpha 8 9", "dct_alpha changed to \"8\"\n"},
        {"rcon dct_alpha many", "^1Cannot change 'dct_alpha'. Return previous value \"8\"\n"},
        // String cvars take every further token, joined by single blanks.
        {"rcon dct_alphabet x  y\tz", "dct_alphabet changed to \"x y z\"\n"},
        {"rcon dct_alphabet", "dct_alphabet = \"x y z\", default: \"a b\"\n"},
        // Secrets change, but their values are not echoed.
        {"rcon dct_secret hunter2", "dct_secret changed to \"***\"\n"},
        {"rcon net_password", "net_password = \"***\", default: \"***\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(Ask(c.request), c.answer);
    }
    EXPECT_EQ(s_alpha.GetInt(), 8);
    // The value was really stored; only the echo is masked.
    EXPECT_STREQ(s_secret.GetString(), "hunter2");
}

TEST_F(DbgChannelTest, RconRunsCommandsAndReturnsTheirOutput) {
    EXPECT_EQ(Ask("rcon dctcmd_record one \"two three\""), "recorded one two three\n");
    ASSERT_EQ(g_commandArgs.size(), 1u);
    EXPECT_EQ(g_commandArgs[0], "one two three");
}

TEST_F(DbgChannelTest, RconRunsScriptLines) {
    // The ! hands the rest of the line to the script server. A script that succeeds without
    // printing leaves nothing to send.
    Request("rcon !dct_scriptValue = 6 * 7");
    EXPECT_TRUE(Answers(100).empty());
    // The script sets a global, which a later run on the same server can still see.
    EXPECT_TRUE(kyv::GetScriptServer().ExecuteString("assert(dct_scriptValue == 42)"))
        << kyv::GetScriptServer().GetLastMessage();

    const std::string answer = Ask("rcon !this is no script");
    // rfind with position 0 tests only the start of the text, so the script's own message may
    // follow in any wording.
    EXPECT_EQ(answer.rfind("^1Script error: ", 0), 0u) << answer;
    EXPECT_NE(answer.find("rcon_string"), std::string::npos) << answer;
}

TEST_F(DbgChannelTest, RconLinesThatAreEmptyOrTooLongAreRefused) {
    // "dctcmd_record " has 14 characters, so the padding brings the line to exactly the limit, and
    // one more x passes it.
    const std::string longest = "dctcmd_record " + std::string(kDbgMaxRconLine - 14, 'x');
    ASSERT_EQ(longest.size(), kDbgMaxRconLine);
    const std::string tooLong = longest + "x";
    kyv::test::LogCapture log;
    for (const std::string& line : {std::string(), tooLong}) {
        SCOPED_TRACE(line.size());
        Request("rcon " + line);
        EXPECT_TRUE(Answers(100).empty());
    }
    // The overlong line is dropped whole. Had it been cut to the limit, the command would have
    // run.
    EXPECT_TRUE(g_commandArgs.empty());
    EXPECT_EQ(log.Count(kyv::LOG_WARNING, "Invalid rcon from '" + ClientText() + "'"), 2);

    // The longest line that is allowed runs.
    Request("rcon " + longest);
    EXPECT_EQ(Answers().size(), 1u);
    EXPECT_EQ(g_commandArgs.size(), 1u);
}

TEST_F(DbgChannelTest, MalformedRequestsAreOnlyLogged) {
    struct Case {
        std::string bytes;
        const char* message;
    };
    // A string with a zero inside is given its length, 4 + 1 + 4 = 9, or it would end at the zero.
    // "complete" is a literal of its own because its c would be read as a hex digit of the \xFF
    // before it.
    const Case cases[] = {
        {"ping", "invalid packet"},
        {std::string("\xFF\xFF\xFF", 3), "invalid packet"},
        {"\xFF\xFF\xFE\xFFping", "invalid packet"},
        {"\xFF\xFF\xFF\xFF", "empty packet"},
        {"\xFF\xFF\xFF\xFF \t\r", "empty packet"},
        {std::string("\xFF\xFF\xFF\xFF\0ping", 9), "empty packet"},
        {"\xFF\xFF\xFF\xFF\nping", "empty packet"},
        {"\xFF\xFF\xFF\xFFpingpong", "bad packet"},
        {std::string("\xFF\xFF\xFF\xFF") + "complete", "bad packet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A new capture for each case, so that the count of 1 belongs to this datagram alone.
        kyv::test::LogCapture log;
        Deliver(c.bytes, m_client);
        EXPECT_TRUE(Answers(50).empty());
        const std::string expected =
            "net::HandleDbgRequests: " + std::string(c.message) + " from " + ClientText();
        EXPECT_EQ(log.Count(kyv::LOG_WARNING, expected), 1);
    }
}

TEST_F(DbgChannelTest, RequestTextEndsAtTheFirstNewlineOrAfter512Characters) {
    // The rest of the datagram after a newline is no part of the request.
    EXPECT_EQ(Ask("rcon dct_alpha\nrcon dct_beta"),
              "dct_alpha = \"1\", default: \"1\"\n^5Alpha test value\n");
    // Text past 512 characters is cut: the padding keeps the keyword out.
    kyv::test::LogCapture log;
    // The 512 blanks use up the whole allowance, so what remains is blank and is reported as empty
    // instead of being answered as a ping.
    Request(std::string(kDbgMaxRequestText, ' ') + "ping");
    EXPECT_TRUE(Answers(50).empty());
    EXPECT_EQ(log.Count(kyv::LOG_WARNING, "net::HandleDbgRequests: empty packet from " + ClientText()), 1);
}

TEST_F(DbgChannelTest, RemoteOutputCollectsLogLinesWithColourPrefixes) {
    Request("remoteoutput");
    EXPECT_TRUE(Answers(50).empty());
    KYV_LOG_DEBUG("dct debug");
    KYV_LOG_INFO("dct info");
    KYV_LOG_WARNING("dct warning");
    KYV_LOG_ERROR("dct error");
    kyv::ConsolePrint("dct console");
    // Log lines get a colour by level: ^7 for debug and info, ^3 for warnings, ^1 for errors.
    // Console prints are collected as they are. The request ends the collection and sends it as
    // one datagram.
    EXPECT_EQ(Ask("DirectOutput"), "^7dct debug\n^7dct info\n^3dct warning\n^1dct error\ndct console\n");
    // Nothing is collected any more.
    KYV_LOG_INFO("dct after");
    Request("directoutput");
    EXPECT_TRUE(Answers(50).empty());
}

TEST_F(DbgChannelTest, RconJoinsAnOpenCollection) {
    // The collection belongs to whoever opened it, here the other socket, whichever socket sends
    // the requests that follow.
    Request("remoteoutput", m_other);
    Request("rcon dctcmd_record a");
    Request("ping");
    // Both outputs wait in the collection until it is asked for.
    EXPECT_TRUE(Answers(50).empty());
    EXPECT_TRUE(AnswersOn(m_other, 50).empty());
    Request("directoutput");
    // The client asked for the output, yet it goes to the socket that opened the collection.
    const std::vector<std::string> answers = AnswersOn(m_other);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].rfind("recorded a\n^2Hey, client '" + ClientText() + "': PONG!", 0), 0u)
        << answers[0];
}

TEST_F(DbgChannelTest, UpdateSendsToTheTargetAndCollectsForTheRequester) {
    Request("remoteoutput", m_other);
    kyv::ConsolePrint("for the other");
    // Two steps in one: what was collected goes to the old target, then the requester becomes the
    // new one. The later directoutput from the other socket therefore reaches the client.
    Request("update");
    EXPECT_EQ(AnswersOn(m_other), std::vector<std::string>{"for the other\n"});
    kyv::ConsolePrint("for the client");
    Request("directoutput", m_other);
    EXPECT_EQ(Answers(), std::vector<std::string>{"for the client\n"});
    EXPECT_TRUE(AnswersOn(m_other, 50).empty());
}

TEST_F(DbgChannelTest, CollectedOutputIsCutToTheBuffer) {
    Request("remoteoutput");
    const std::string line(1000, 'c');
    // Each line takes 1001 bytes with its newline, so ten make 10010 and overflow the buffer.
    for (int i = 0; i < 10; ++i) kyv::ConsolePrint("%s", line.c_str());
    const std::string answer = Ask("directoutput");
    // One byte of the buffer never reaches the answer. The oldest text is kept and the overflow is
    // lost from the end.
    EXPECT_EQ(answer.size(), kDbgRemoteBufferBytes - 1);
    EXPECT_EQ(answer.substr(0, 1001), line + "\n");
}

TEST_F(DbgChannelTest, ScreenshotSendsItsHeaderAndOnePiecePerRequest) {
    // Three rows of 6000 bytes: pieces of 8192, 8192 and 1616 bytes.
    SetPicture(2000, 3);
    Request("Screenshot");
    EXPECT_EQ(g_screenshotCommands, 1);
    // The third number is the packed row, 2000 * 3 = 6000 bytes, not the 8000 of the source row.
    EXPECT_EQ(Answers(), std::vector<std::string>{"@getscreenshot@2000:3:6000:"});
    EXPECT_TRUE(DbgNet_IsSendingScreenshot());

    // Another screenshot request while one is being sent does nothing.
    Request("screenshot");
    EXPECT_EQ(g_screenshotCommands, 1);

    const std::vector<uint8_t> packed = Packed(g_picture);
    std::string received;
    for (const uint32_t size : {8192u, 8192u, 1616u}) {
        SCOPED_TRACE(size);
        // The receiver sets the pace: one request, one piece. The last, short piece also ends the
        // transfer.
        Request("screenshot_proceed");
        const std::vector<std::string> pieces = Answers();
        ASSERT_EQ(pieces.size(), 1u);
        EXPECT_EQ(pieces[0].size(), size);
        received += pieces[0];
    }
    EXPECT_EQ(received, std::string(packed.begin(), packed.end()));
    EXPECT_FALSE(DbgNet_IsSendingScreenshot());
    // Nothing more to send.
    Request("screenshot_proceed");
    EXPECT_TRUE(Answers(50).empty());
}

TEST_F(DbgChannelTest, PendingScreenshotHoldsBackTheEndOfRemoteOutput) {
    Request("screenshot");
    ASSERT_EQ(Answers().size(), 1u);
    Request("rcon dctcmd_record during");
    // While a picture is pending the text stays collected, so it cannot get between the pieces the
    // receiver is putting together.
    EXPECT_TRUE(Answers(50).empty());
    // The 3 by 2 picture is 18 bytes and goes out as a single piece.
    Request("screenshot_proceed");
    EXPECT_EQ(Answers(),
              std::vector<std::string>{std::string(reinterpret_cast<const char*>(Packed(g_picture).data()),
                                                   Packed(g_picture).size())});
    // The end of the picture does not send the text by itself; it waits for this request.
    EXPECT_EQ(Ask("directoutput"), "recorded during\n");
}

TEST_F(DbgChannelTest, IdleScreenshotIsDroppedAfterFiveSeconds) {
    Request("screenshot");
    ASSERT_EQ(Answers().size(), 1u);
    // Exactly at the limit the picture is still kept; only going beyond it drops the picture.
    g_now += kDbgShotIdleSeconds;
    EXPECT_FALSE(HandleDbgRequests());
    EXPECT_TRUE(DbgNet_IsSendingScreenshot());

    kyv::test::LogCapture log;
    g_now += 0.5;
    // The idle check is part of the poll and works without any datagram; the false says only that
    // no request was handled.
    EXPECT_FALSE(HandleDbgRequests());
    EXPECT_FALSE(DbgNet_IsSendingScreenshot());
    EXPECT_EQ(log.Count(kyv::LOG_WARNING), 1);
    Request("screenshot_proceed");
    EXPECT_TRUE(Answers(50).empty());
}

TEST_F(DbgChannelTest, EveryPieceRequestRestartsTheIdleTime) {
    SetPicture(4096, 2); // 24576 bytes: three pieces
    Request("screenshot");
    ASSERT_EQ(Answers().size(), 1u);
    for (int piece = 0; piece < 2; ++piece) {
        // Each wait stays one second under the limit, but both together exceed it, so the picture
        // survives only if each piece restarts the time.
        g_now += kDbgShotIdleSeconds - 1.0;
        Request("screenshot_proceed");
        ASSERT_EQ(Answers().size(), 1u);
    }
    EXPECT_TRUE(DbgNet_IsSendingScreenshot());
}

TEST_F(DbgChannelTest, ASecondPictureWhileOneIsPendingFreesIt) {
    Request("screenshot");
    ASSERT_EQ(Answers().size(), 1u);
    // The second picture is refused and takes the pending one with it, so afterwards there is
    // neither a transfer nor a header to send.
    EXPECT_FALSE(
        DbgNet_SendScreenshot(g_picture.data(), g_pictureWidth, g_pictureHeight, g_pictureWidth * 4));
    EXPECT_FALSE(DbgNet_IsSendingScreenshot());
    EXPECT_FALSE(DbgNet_SendScreenshotHeader());
    EXPECT_TRUE(Answers(50).empty());
}

TEST_F(DbgChannelTest, PicturesThatCannotBeTakenAreRefused) {
    struct Case {
        const char* name;
        uint32_t width, height, pitch;
        bool pixels;
    };
    // Each case breaks one rule: a row of 3 pixels needs 12 bytes, so a pitch of 11 is too small.
    // The wide case has a fitting pitch, leaving the side limit as the only reason, and must be
    // refused before pixels are read, as g_picture holds just 24 bytes.
    const Case cases[] = {
        {"no pixels", 3, 2, 12, false},
        {"no width", 0, 2, 12, true},
        {"no height", 3, 0, 12, true},
        {"pitch below the row", 3, 2, 11, true},
        {"too wide", kDbgMaxShotSide + 1, 1, (kDbgMaxShotSide + 1) * 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kyv::test::LogCapture log;
        EXPECT_FALSE(
            DbgNet_SendScreenshot(c.pixels ? g_picture.data() : nullptr, c.width, c.height, c.pitch));
        EXPECT_FALSE(DbgNet_IsSendingScreenshot());
        EXPECT_EQ(log.Count(kyv::LOG_ERROR), 1);
    }
}

TEST_F(DbgChannelTest, RowPitchBeyondTheRowIsSkipped) {
    // Two rows of 2 pixels, 12 bytes apart; the last 4 bytes of a row are padding.
    g_picture = {1, 2, 3, 0, 4, 5, 6, 0, 99, 99, 99, 99, 7, 8, 9, 0, 10, 11, 12, 0, 99, 99, 99, 99};
    g_pictureWidth = 2;
    g_pictureHeight = 2;
    // The row pitch is 12 while a row uses 8. The header then says 6, and none of the 99s may
    // appear in the piece.
    g_picturePitch = 12;
    Request("screenshot");
    EXPECT_EQ(Answers(), std::vector<std::string>{"@getscreenshot@2:2:6:"});
    Request("screenshot_proceed");
    EXPECT_EQ(Answers(),
              std::vector<std::string>{std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C")});
}

TEST_F(DbgChannelTest, PortZeroClosesAndABusyPortIsRefused) {
    kyv::test::LogCapture log;
    // The client's port is taken.
    EXPECT_FALSE(g_netDbgPort.SetInt(m_clientPort));
    EXPECT_EQ(g_netDbgPort.GetInt(), m_port);
    EXPECT_TRUE(DbgNet_IsOpen());
    EXPECT_EQ(log.Count(kyv::LOG_ERROR), 1);
    const std::vector<std::string> errors = log.Texts(kyv::LOG_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    // The error has to name the port that was refused, not the one still in use.
    EXPECT_NE(errors[0].find(std::to_string(m_clientPort)), std::string::npos) << errors[0];
    // The channel still answers on its port.
    EXPECT_EQ(Ask("rcon dct_beta"), "dct_beta = \"2\", default: \"2\"\n");

    ASSERT_TRUE(g_netDbgPort.SetInt(0));
    EXPECT_FALSE(DbgNet_IsOpen());
    // Polling a closed channel is allowed and finds nothing to handle.
    EXPECT_FALSE(HandleDbgRequests());
}

TEST(DbgChannelAddressTest, RequestsFromOtherComputersAreDropped) {
    kyv::CreateLogDispatcher();
    RecordingSink sink;
    // The channel works against a sink, so an address from another computer can be tested without
    // a network.
    DbgChannel channel(sink);
    const std::string ping = "\xFF\xFF\xFF\xFFping";
    kyv::test::LogCapture log;
    // The address has its first number in the highest byte: 0x0A000001 is 10.0.0.1. The request
    // itself is a valid ping, so the sender is the only reason to drop it.
    channel.HandleDatagram(reinterpret_cast<const uint8_t*>(ping.data()), uint32_t(ping.size()),
                           DbgAddress{0x0A000001, 4000});
    EXPECT_TRUE(sink.sent.empty());
    EXPECT_EQ(
        log.Count(kyv::LOG_WARNING,
                  "net::HandleDbgRequests: request from 10.0.0.1:4000 dropped (not from this computer)"),
        1);
    // A dropped request must not open a collection for its sender either.
    EXPECT_FALSE(channel.IsCollecting());
}

TEST(DbgChannelAddressTest, AddressesPrintAsDottedQuadAndPort) {
    char text[32];
    FormatDbgAddress(DbgAddress{0x7F000001, 65535}, text, sizeof text);
    EXPECT_STREQ(text, "127.0.0.1:65535");
    FormatDbgAddress(DbgAddress{0xC0A80A02, 7}, text, 8);
    EXPECT_STREQ(text, "192.168");
}

} // namespace
} // namespace kyvNet
