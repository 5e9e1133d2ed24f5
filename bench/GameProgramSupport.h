#pragma once
// Runs the built game program (KYV_GAME_PROGRAM) from a benchmark: one run
// in a given home folder (also its runtime and working folder), SDL's
// offscreen video, the rest of the environment passed on, its output
// dropped. Main thread only.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace kyv::bench {

struct GameProgramRun {
    double ms = 0.0;         // from the spawn to the end of the process
    double peakMb = 0.0;     // the kernel's maxrss of the finished process
    double cpuSeconds = 0.0; // user and system time of the process
    bool ok = false;         // ended on its own with status 0
};

// One run of the program with args after its name; home is an existing folder.
inline GameProgramRun RunGameProgram(const std::vector<std::string>& args, const std::string& home) {
    GameProgramRun run;
    std::vector<std::string> env = {"HOME=" + home, "XDG_RUNTIME_DIR=" + home, "SDL_VIDEODRIVER=offscreen"};
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_RUNTIME_DIR=", 0) != 0 &&
            entry.rfind("SDL_VIDEODRIVER=", 0) != 0)
            env.push_back(entry);
    }
    std::vector<std::string> argv = {KYV_GAME_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argp, envp;
    for (std::string& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, home.c_str());
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return run;
    run.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    run.peakMb = double(usage.ru_maxrss) / 1024.0; // kB
    run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

} // namespace kyv::bench
