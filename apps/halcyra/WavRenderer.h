#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

namespace halcyra {

class IAudioSource;

// Renders a source offline, as fast as the machine allows, into a 16-bit WAV file: it pulls
// the source block by block until its frameCount and streams each block to the file. The file
// appears under its name only when complete: it is written beside it under a temporary name
// and renamed at the end, and removed on any failure.
class WavRenderer {
public:
    static constexpr double FRAMES_PER_BLOCK = 4096;

    struct Result {
        double frames = 0;
        double seconds = 0;        // audio duration
        double renderSeconds = 0;  // wall-clock time of the render
        double peak = 0;           // largest magnitude of any value
        std::uint64_t clipped = 0; // values a 16-bit file cannot hold
    };

    // Called after each block with the frames done and the total; returning false cancels.
    using Progress = std::function<bool(double done, double total)>;

    static Result render(IAudioSource& source, const std::filesystem::path& out, const Progress& progress = {});
};

} // namespace halcyra
