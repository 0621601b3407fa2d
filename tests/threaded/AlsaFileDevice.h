#pragma once

// What the PortAudio tests play to: PortAudio's default device, which ALSA writes to a file
// over its null device, and a way to wait for what the engine threads do.

#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace halcyra::test {

// The path the ALSA default device writes to; ALSA reads its configuration once per process.
inline const std::string& devicePath() {
    static const std::string path = [] {
        char dir[] = "/tmp/halcyra-alsa-XXXXXX";
        if (!mkdtemp(dir)) std::abort();
        const std::string base = dir;
        std::ofstream config(base + "/asound.conf");
        config << "pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \"" << base
               << "/device.raw\"\n  format \"raw\"\n}\n";
        setenv("ALSA_CONFIG_PATH", (base + "/asound.conf").c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        return base + "/device.raw";
    }();
    return path;
}

// Whether condition came to hold within limit, looked at every 2 ms.
template <class Condition>
bool waitFor(Condition condition, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace halcyra::test
