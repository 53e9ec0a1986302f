#pragma once
// The real program in a process of its own, headless: offscreen video, no
// audio device, the virtual clock driven by an input script, its user data
// folder under xdg.
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/support/test_wait.h"

namespace game_process {

// In a forked child: the environment, then the program with argv (argv[0]
// first). Never returns.
[[noreturn]] inline void exec_game(const std::string& xdg, const std::string& script,
                                   const std::vector<std::string>& argv)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("VOLP_OPTIONS", ("[virtual-clock:yes][input-script:" + script + "]").c_str(), 1);
    setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    unsetenv("RV_HOME");
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const std::string exe = std::string(RV_BINARY_DIR) + "/rutvane";
    execv(exe.c_str(), args.data());
    _exit(127);
}

// Runs the program to its end; its exit status, -1 when it did not exit
// (a signal, or killed at the hang guard of 120 s, scaled).
inline int run_game(const std::string& xdg, const std::string& script, const std::vector<std::string>& argv)
{
    const pid_t pid = fork();
    if (pid == 0)
        exec_game(xdg, script, argv);
    return rv_wait_exit(pid, 120);
}

}  // namespace game_process
