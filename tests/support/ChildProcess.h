#pragma once

// A program the test starts, with its own environment additions, standard input from a file
// descriptor the test writes to (a pipe or a pseudo-terminal), and standard output and error
// into files; stopped and reaped when it goes away, and sent SIGTERM by the kernel should the
// test end without going through its destructor (a crash, a sanitizer's halt, ctest's timeout,
// Ctrl-C): a JACK server of a test never outlives it.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace halcyra::test {

class ChildProcess {
public:
    // stdinFd: given to the child as its standard input (the caller keeps its own copy), and as
    // its standard output too when outPath is empty (a terminal).
    ChildProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment, int stdinFd,
                 const std::string& outPath, const std::string& errPath) {
        // setpriv (util-linux) asks the kernel for the parent-death signal, then runs the program in
        // its own process: the signal is tied to the thread that starts it, the test's.
        std::vector<std::string> command{SETPRIV, "--pdeathsig", "TERM", "--"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        std::vector<std::string> env = environment;
        for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e); // the first of a name wins
        std::vector<char*> argv, envp;
        for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        argv.push_back(nullptr);
        envp.push_back(nullptr);

        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_adddup2(&files, stdinFd, STDIN_FILENO);
        if (outPath.empty()) {
            posix_spawn_file_actions_adddup2(&files, stdinFd, STDOUT_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        posix_spawn_file_actions_addopen(&files, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // A session of its own, so that a pseudo-terminal given as standard input can become its
        // controlling terminal, and so that signals to the test's group do not reach it.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        if (posix_spawn(&_pid, argv[0], &files, &attributes, argv.data(), envp.data()) != 0) _pid = -1;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&files);
    }
    // Asks it to stop (SIGTERM), and kills it if it has not within a few seconds: a JACK server
    // killed outright leaves its entry in the machine's list of servers.
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return _pid > 0; }
    pid_t pid() const { return _pid; }
    bool running() {
        if (_pid <= 0 || _exited) return false;
        int status = 0;
        if (waitpid(_pid, &status, WNOHANG) == _pid) {
            _exited = true;
            _status = status;
        }
        return !_exited;
    }
    // The exit code once it has exited within the timeout; -1 if it did not (or died by a
    // signal), and then it is killed.
    int wait(std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (running() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (running()) {
            kill(_pid, SIGKILL);
            waitpid(_pid, &_status, 0);
            _exited = true;
            return -1;
        }
        return WIFEXITED(_status) ? WEXITSTATUS(_status) : -1;
    }

    // SIGTERM, then SIGKILL if it has not exited within the timeout; its exit code as wait() gives.
    int stop(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        if (running()) kill(_pid, SIGTERM);
        return wait(timeout);
    }

    static constexpr const char* SETPRIV = "/usr/bin/setpriv";

private:
    pid_t _pid = -1;
    bool _exited = false;
    int _status = 0;
};

} // namespace halcyra::test
