#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace halcyra {

class IAudioSource;

// Renders a source offline, as fast as the machine allows: it pulls the source block by block
// (the blocks of the player, so that a render holds what play sounds) until its frameCount,
// measures every block (peak, values beyond full scale, and unless skipped integrated
// loudness) and hands it, as interleaved floats, to the sink. Without a sink it only measures.
class OfflineRenderer {
public:
    static constexpr double FRAMES_PER_BLOCK = 4096;

    struct Result {
        double frames = 0;
        double seconds = 0;        // audio duration
        double renderSeconds = 0;  // wall-clock time of the render
        double peak = 0;           // largest magnitude of any value
        std::uint64_t clipped = 0; // values beyond full scale
        double loudness = 0;       // integrated, LUFS (LoudnessMeter); -infinity for silence
    };

    using Sink = std::function<void(const float* interleaved, std::size_t frames)>;
    // Called after each block with the frames done and the total; returning false cancels.
    using Progress = std::function<bool(double done, double total)>;

    // Integrated loudness takes as long as rendering a light piece itself (its K-weighting runs
    // over every frame): a render whose loudness nobody reads skips it, and leaves it NaN.
    enum class Loudness { Measured, Skipped };

    static Result render(IAudioSource& source, double fullScale, const Sink& sink, const Progress& progress = {},
                         Loudness loudness = Loudness::Measured);
    // The same for a source with no fixed end (the lesson player): blocks until `done`, asked
    // after each block, says the end is reached; `expected` frames are what the progress counts to.
    static Result renderUntil(IAudioSource& source, const std::function<bool()>& done, double expected,
                              double fullScale, const Sink& sink, const Progress& progress = {},
                              Loudness loudness = Loudness::Measured);
};

} // namespace halcyra
