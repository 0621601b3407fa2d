#pragma once

// A JACK server of the test's own on the dummy backend (no sound card), under a name no
// other test uses, with its output in a directory of its own; stopped (and its directory removed)
// when it goes away, whatever the test did.

#include "support/ChildProcess.h"

#include <jack/jack.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>

namespace halcyra::test {

class JackServer {
public:
    JackServer(int rate, int period)
        : _name("halcyra-test-" + std::to_string(getpid()) + "-" + std::to_string(std::random_device()() % 100000)),
          _dir(std::filesystem::temp_directory_path() / _name) {
        std::filesystem::create_directories(_dir);
        jack_set_error_function([](const char*) {}); // the server is not up at the first tries
        static const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        // Real-time where the system allows it (else the server says so and runs without), as a
        // JACK server runs for a player: its clients' cycles are then not held up by a busy machine.
        _jackd.emplace(std::vector<std::string>{"/usr/bin/jackd", "-n", _name, "--realtime", "-d", "dummy", "-r",
                                                std::to_string(rate), "-p", std::to_string(period)},
                       std::vector<std::string>{}, input, (_dir / "jackd.out").string(), (_dir / "jackd.err").string());
    }
    ~JackServer() {
        _jackd.reset();
        std::error_code ignored;
        std::filesystem::remove_all(_dir, ignored);
    }
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    bool started() const { return _jackd->started(); }
    const std::string& name() const { return _name; }
    pid_t pid() const { return _jackd->pid(); }
    const std::filesystem::path& directory() const { return _dir; }
    std::string errors() const {
        std::ifstream in(_dir / "jackd.err");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::string _name;
    std::filesystem::path _dir;
    std::optional<ChildProcess> _jackd;
};

} // namespace halcyra::test
