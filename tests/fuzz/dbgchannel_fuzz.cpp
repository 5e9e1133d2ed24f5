// Fuzz target: the developer channel's request handling, without a socket.
// Byte 0 holds flags: bit 0 hands the channel a pending 3 x 2 screenshot
// first, bit 1 one of 3000 x 3 (three pieces), bit 2 sends every request from
// 10.0.0.1 instead of 127.0.0.1. The rest is a list of datagrams, each a
// little-endian u16 length and that many bytes (a length past the end takes
// what is left; at most 32 datagrams). The text commands are registered, so
// rcon lines run console commands and set cvars; the script server is not
// started, so script lines fail. Every answer must fit one piece of 8192
// bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzSupport.h"
#include "core/Log.h"
#include "net/DbgChannel.h"

namespace fuzz_dbgchannel {

using namespace kyvNet;

constexpr uint32_t kMaxDatagrams = 32;

class CheckingSink final : public DbgSink {
public:
    bool Send(const DbgAddress&, const void* data, uint32_t length) override {
        if (data == nullptr || length == 0 || length > kDbgPieceBytes) std::abort();
        return true;
    }
};

CheckingSink g_sink;
DbgChannel g_channel(g_sink);

bool Prepare() {
    kyv::fuzz::StartFileServer();
    kyv::fuzz::StartCommands();
    // The channel hears the output of the lines it runs.
    if (kyv::GetLogDispatcher() == nullptr || !kyv::GetLogDispatcher()->AddTarget(&g_channel, kyv::LOG_ALL))
        std::abort();
    std::atexit([] {
        if (kyv::LogDispatcher* dispatcher = kyv::GetLogDispatcher()) dispatcher->RemoveTarget(&g_channel);
    });
    return true;
}

void ArmScreenshot(uint32_t width, uint32_t height) {
    std::vector<uint8_t> pixels(size_t(width) * height * 4, 0x5A);
    g_channel.SendScreenshot(pixels.data(), width, height, width * 4);
    g_channel.SendScreenshotHeader();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Prepare();
    (void)ready;
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    if (flags & 1) ArmScreenshot(3, 2);
    if (flags & 2) ArmScreenshot(3000, 3);
    const DbgAddress from{(flags & 4) ? 0x0A000001u : 0x7F000001u, 9};

    size_t at = 1;
    for (uint32_t count = 0; count < kMaxDatagrams && size - at >= 2; ++count) {
        const size_t declared = size_t(data[at]) | size_t(data[at + 1]) << 8;
        at += 2;
        const size_t length = declared < size - at ? declared : size - at;
        kyv::fuzz::Reached();
        g_channel.HandleDatagram(data + at, uint32_t(length), from);
        at += length;
    }
    g_channel.Reset();
    kyv::fuzz::ResetCommandState();
    return 0;
}

} // namespace fuzz_dbgchannel
