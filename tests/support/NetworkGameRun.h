#pragma once
// Network games of two game programs on loopback for end-to-end tests: a
// free pair of UDP ports (the game port and the locator's), long waits as
// chained waits, and runs that start in a home of their own under the
// test's root.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/sockets/Sockets.h"
#include "tests/support/GameRun.h"

namespace kyv::test {

namespace sockets = kyv::sockets;

// A port P where P and P + 1 are both free for UDP now.
inline uint16_t FreePortPair() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        sockets::SocketHandle first = sockets::OpenUdpSocket();
        sockets::SocketAddress any{};
        sockets::Bind(first, &any);
        sockets::SocketAddress bound{};
        sockets::GetBoundAddress(first, bound);
        const uint16_t port = bound.port;
        sockets::SocketHandle second = sockets::OpenUdpSocket();
        sockets::SocketAddress next{};
        next.port = uint16_t(port + 1);
        const bool pair = port != 0 && port < 65535 && sockets::Bind(second, &next);
        sockets::CloseSocket(second);
        sockets::CloseSocket(first);
        if (pair) return port;
    }
    return 0;
}

class NetworkGameRun : public GameRun {
protected:
    struct Started {
        std::string root;
        pid_t pid = -1;
    };
    Started StartIn(const std::string& name, const std::string& script) {
        const std::string base = m_root;
        Started run;
        run.root = base + "/" + name;
        std::filesystem::create_directories(run.root);
        m_root = run.root;
        run.pid = Start({"-skiplogos", "-logFull", "-concmd", script});
        m_root = base;
        return run;
    }
    static std::string UserFolderOf(const Started& run) { return run.root + "/Documents/My Games/Ravock2"; }
};

// Waits until the file holds the text, at most the seconds given; true when
// it does.
inline bool WaitForText(const std::string& path, const std::string& text, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (ReadFile(path).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

} // namespace kyv::test
