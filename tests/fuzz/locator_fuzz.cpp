// Fuzz target: received datagrams through the LAN locator's scan, as a
// searching client and as a server at once. The first byte holds flags:
// bit 0 opens the server side (port of the system's choice), bit 1 is the
// answer of the local subnet check. Bytes 1-4 are the client's request time
// (f32, little-endian): a fresh locator sends its request (broadcasts go to
// 127.0.0.1 port 9, where nothing listens) so that replies echoing that time
// are taken. The rest is the datagram, as received from 127.0.0.1 port 9, so
// every answer goes there too. Afterwards the count stays within what the
// datagram can hold and every name of every result is terminated.
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>

#include "FuzzSupport.h"
#include "net/NetLANLocator.h"
#include "platform/sockets/Sockets.h"

namespace fuzz_locator {

using namespace kyvNet;

bool g_subnetAnswer = false;
float g_time = 0.0f;

bool Terminated(const char* name) {
    return std::memchr(name, 0, kLocatorNameBytes) != nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (kyv::fuzz::Setup(), kyv::sockets::SetBroadcastAddress(htonl(INADDR_LOOPBACK)),
                               NetLANLocator::SetSubnetCheckForTest([](uint32_t) { return g_subnetAnswer; }),
                               NetLANLocator::SetRealTimeSourceForTest(&g_time), true);
    (void)ready;
    if (size < 5) return 0;
    const uint8_t flags = data[0];
    const uint32_t timeBits =
        uint32_t(data[1]) | uint32_t(data[2]) << 8 | uint32_t(data[3]) << 16 | uint32_t(data[4]) << 24;
    g_subnetAnswer = (flags & 2) != 0;

    NetLANLocator locator;
    if ((flags & 1) && !locator.StartupServer(0)) std::abort();
    if (!locator.StartupClient()) std::abort();
    locator.now = std::bit_cast<float>(timeBits);
    locator.SendRequest(9);
    g_time = locator.now + 0.5f;

    const Address from{htonl(INADDR_LOOPBACK), 9, 0};
    const uint32_t length = uint32_t(size - 5 < kLocatorBufferBytes ? size - 5 : kLocatorBufferBytes);
    kyv::fuzz::Reached();
    const int32_t count = locator.HandleDatagramForTest(data + 5, length, from);
    if (count < 0 || uint32_t(count) > length / kLocatorRequestBytes) std::abort();
    if (locator.GetResultCount() > length / kLocatorReplyBytes) std::abort();
    for (uint32_t i = 0; i < locator.GetResultCount(); ++i) {
        const LANResult& result = locator.GetResult(i);
        if (!Terminated(result.server.serverName) || !Terminated(result.server.mapName) ||
            !Terminated(result.server.nextMapName))
            std::abort();
    }
    return 0;
}

} // namespace fuzz_locator
