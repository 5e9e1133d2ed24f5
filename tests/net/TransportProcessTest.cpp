// The transport between two processes on loopback: a server and a client
// program (kyv_net_peer) that drops a tenth of its datagrams; every
// reliable packet arrives once and in order per channel, the client's
// disconnect data reaches the server, and a killed client is timed out.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Starts the program with its arguments; its pid.
pid_t Start(const char* mode, const std::string& port) {
    const pid_t pid = fork();
    if (pid == 0) {
        execl(KYV_NET_PEER_PATH, KYV_NET_PEER_PATH, mode, port.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// The client's exit code, or -1 when it did not end within the seconds.
int WaitExit(pid_t pid, int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        usleep(50000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// Runs a server (which ends itself within 40 s of its start, or 90 s after
// the last packet's arrival) and a client in `mode`;
// the server's output.
std::string RunPair(const char* mode, bool killClient) {
    FILE* server = popen(KYV_NET_PEER_PATH " server", "r");
    if (server == nullptr) return "no server";
    char line[256];
    std::string port;
    if (std::fgets(line, sizeof line, server) != nullptr && std::sscanf(line, "PORT %*u") == 0)
        port = std::string(line + 5);
    while (!port.empty() && (port.back() == '\n')) port.pop_back();
    const pid_t client = Start(mode, port);
    std::string out;
    if (killClient) {
        // Once everything arrived, the client is killed without a word.
        while (std::fgets(line, sizeof line, server) != nullptr) {
            out += line;
            if (std::string(line) == "ALL\n") break;
        }
        kill(client, SIGKILL);
        waitpid(client, nullptr, 0);
    } else {
        EXPECT_EQ(WaitExit(client, 40), 0);
    }
    while (std::fgets(line, sizeof line, server) != nullptr) out += line;
    pclose(server);
    return out;
}

TEST(TransportProcessTest, ReliablePacketsArriveOnceInOrderDespiteLoss) {
    const std::string out = RunPair("client", false);
    EXPECT_NE(out.find("CONNECT"), std::string::npos) << out;
    EXPECT_NE(out.find("RELIABLE 500 ORDERED"), std::string::npos) << out;
    EXPECT_NE(out.find("DISCONNECT 1234"), std::string::npos) << out;
}

TEST(TransportProcessTest, KilledClientIsTimedOut) {
    const std::string out = RunPair("hang", true);
    EXPECT_NE(out.find("CONNECT"), std::string::npos) << out;
    EXPECT_NE(out.find("DISCONNECT 0"), std::string::npos) << out;
}

} // namespace
