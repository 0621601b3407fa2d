// The processes tests start end with the test, however it ends: JACK servers of the live tests
// were left running after an interrupted run.
#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

using halcyra::test::ChildProcess;

namespace {

// Whether the process is gone, or a zombie nobody has reaped yet.
bool gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidField, name, state;
    return !(stat >> pidField >> name >> state) || state == "Z";
}

} // namespace

TEST(ChildProcess, EndsWhenTheTestThatStartedItIsKilled) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t test = fork();
    ASSERT_GE(test, 0);
    if (test == 0) { // a test that starts a long program and is then killed outright
        close(pipeFds[0]);
        const int null = open("/dev/null", O_RDWR);
        ChildProcess child({"/bin/sleep", "60"}, {}, null, "/dev/null", "/dev/null");
        const pid_t pid = child.pid();
        if (write(pipeFds[1], &pid, sizeof pid) != sizeof pid) _exit(1);
        for (;;) pause();
    }
    close(pipeFds[1]);
    pid_t child = 0;
    ASSERT_EQ(read(pipeFds[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
    close(pipeFds[0]);
    // setpriv has replaced itself by the program once /proc shows its name.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const auto named = [&] {
        std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
        std::string name;
        return comm >> name && name == "sleep";
    };
    while (!named() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(named());

    kill(test, SIGKILL);
    waitpid(test, nullptr, 0);
    while (!gone(child) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(gone(child)) << "the program outlived the test that started it";
    if (!gone(child)) kill(child, SIGKILL);
}
