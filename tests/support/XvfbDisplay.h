#pragma once
// An X server of the test's own for the tests that need a real display: Xvfb
// (package xvfb) on a display number it picks itself (-displayfd), with one
// screen of the asked size and no window manager, stopped when the object
// goes. And the window geometry as the X server has it, read by xwininfo
// (package x11-utils), a tool that knows nothing of SDL or the game.
// Tests skip where either program is missing. Main thread only.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kyv::test {

// The full path of an executable found in PATH; empty when there is none.
inline std::string FindInPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string candidate = folders.substr(start, end - start) + "/" + name;
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

// What is missing for a test on an Xvfb display ("" when nothing is).
inline std::string MissingXvfbTools() {
    std::string missing;
    if (FindInPath("Xvfb").empty()) missing += "Xvfb (package xvfb)";
    if (FindInPath("xwininfo").empty())
        missing += std::string(missing.empty() ? "" : ", ") + "xwininfo (package x11-utils)";
    return missing.empty() ? missing : "not installed: " + missing + "; tools/install-deps.sh installs them";
}

class XvfbDisplay {
public:
    XvfbDisplay() = default;
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;
    ~XvfbDisplay() { Stop(); }

    // Starts Xvfb with one screen "<width>x<height>x<depth>" and waits (at
    // most 20 s) until it serves. False, with the reason in error, when it
    // does not.
    bool Start(const std::string& screen, std::string& error) {
        const std::string server = FindInPath("Xvfb");
        if (server.empty()) {
            error = "Xvfb is not installed";
            return false;
        }
        int fds[2];
        if (pipe(fds) != 0) {
            error = "no pipe";
            return false;
        }
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        std::vector<std::string> args = {server,      "-displayfd", std::to_string(fds[1]),
                                         "-screen",   "0",          screen,
                                         "-nolisten", "tcp",        "-noreset"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0) {
            m_pid = -1;
            close(fds[0]);
            error = "Xvfb could not be started";
            return false;
        }
        // Xvfb writes its display number and a line break once it accepts
        // connections.
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buffer[16];
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break; // Xvfb ended
            number.append(buffer, size_t(n));
        }
        close(fds[0]);
        if (number.find('\n') == std::string::npos) {
            Stop();
            error = "Xvfb did not start serving a display within 20 s";
            return false;
        }
        m_name = ":" + number.substr(0, number.find('\n'));
        return true;
    }

    void Stop() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        for (int i = 0; i < 50; ++i) {
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

    // The display's name for DISPLAY (":<number>").
    const std::string& Name() const { return m_name; }

private:
    pid_t m_pid = -1;
    std::string m_name;
};

// A window as the X server places it.
struct XWindowGeometry {
    unsigned long id = 0;
    int x = 0; // absolute position of the top left corner
    int y = 0;
    int width = 0;
    int height = 0;
};

// The output of a command, run through the shell with DISPLAY set to display.
inline std::string RunWithDisplay(const std::string& display, const std::string& command) {
    const std::string line = "DISPLAY=" + display + " " + command + " 2>&1";
    std::string output;
    if (FILE* pipe = popen(line.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

// The top-level windows of the display whose name starts with namePrefix,
// from "xwininfo -root -children" (lines such as
// `0x200006 "Title": ("class" "class")  640x480+0+0  +0+0`).
inline std::vector<XWindowGeometry> FindXWindows(const std::string& display, const std::string& namePrefix,
                                                 std::string* listing = nullptr) {
    const std::string text = RunWithDisplay(display, "xwininfo -root -children");
    if (listing) *listing = text;
    static const std::regex line(
        R"re((0x[0-9a-fA-F]+) "([^"]*)".*\s(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+([+-]-?\d+)([+-]-?\d+))re");
    std::vector<XWindowGeometry> found;
    for (std::sregex_iterator i(text.begin(), text.end(), line), end; i != end; ++i) {
        const std::smatch& m = *i;
        if (m[2].str().rfind(namePrefix, 0) != 0) continue;
        XWindowGeometry g;
        g.id = std::stoul(m[1].str(), nullptr, 16);
        g.width = std::stoi(m[3].str());
        g.height = std::stoi(m[4].str());
        // xwininfo writes a negative offset as "+-12".
        const auto offset = [](std::string text) {
            return std::stoi(text[0] == '+' ? text.substr(1) : text);
        };
        g.x = offset(m[5].str());
        g.y = offset(m[6].str());
        found.push_back(g);
    }
    return found;
}

} // namespace kyv::test
