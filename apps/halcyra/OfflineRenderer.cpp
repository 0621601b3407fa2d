/*
 * Pulls a source in blocks and passes each one through the same steps: level measurement, the
 * optional loudness meter, the sink, then the progress callback. The loop lives in renderUntil,
 * which asks a predicate before each block whether to go on. render supplies that predicate from
 * the source's own length. Peak, clipped count and frame count build up in one Result, completed
 * after the last block.
 */
#include "halcyra/OfflineRenderer.h"

#include "halcyra/LoudnessMeter.h"
#include "halcyra3/elements/IAudioSource.h"
#include "halcyra3/elements/Sample.h"
#include "halcyra3/utils/ByteArray.h"
#include "halcyra3/utils/Error.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace halcyra {

OfflineRenderer::Result OfflineRenderer::render(IAudioSource& source, double fullScale, const Sink& sink,
                                                const Progress& progress, Loudness loudness) {
    const double total = std::floor(std::max(0.0, source.frameCount()));
    double rendered = 0;
    // The end test reads `rendered`, which only the progress wrapper below advances, so the
    // wrapper is passed even when the caller gave no progress callback.
    return renderUntil(source, [&] { return !(rendered < total); }, total, fullScale, sink,
                       [&](double done, double expected) {
                           rendered = done;
                           return !progress || progress(done, expected);
                       },
                       loudness);
}

OfflineRenderer::Result OfflineRenderer::renderUntil(IAudioSource& source, const std::function<bool()>& finished,
                                                     double total, double fullScale, const Sink& sink,
                                                     const Progress& progress, Loudness loudness) {
    static_assert(std::endian::native == std::endian::little, "the block bytes are little-endian floats");
    const auto started = std::chrono::steady_clock::now();
    const AudioDescriptor descriptor = source.descriptor();
    const bool endless = !std::isfinite(source.frameCount());

    Result result;
    std::optional<LoudnessMeter> meter;
    if (loudness == Loudness::Measured) meter.emplace(descriptor);
    ByteArray bytes;
    std::vector<float> values;
    double done = 0;
    while (!finished()) {
        // The last block of a finite source is cut to fit: 10,000 frames come as 4096, 4096 and
        // 1808. An endless source has no such limit and gets full blocks until `finished` says
        // stop.
        const double n = endless ? FRAMES_PER_BLOCK : std::min(FRAMES_PER_BLOCK, total - done);
        std::unique_ptr<Sample> block = source.getSample(n);
        const LevelStats levels = block->measureLevels(fullScale);
        result.peak = std::max(result.peak, levels.peak);
        result.clipped += levels.beyond;
        if (meter) meter->add(*block);
        if (sink) {
            bytes.clear();
            block->writeBytes(bytes);
            values.resize(bytes.length() / sizeof(float));
            std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
            sink(values.data(), static_cast<std::size_t>(n));
        }
        block->destroy();
        done += n;
        // An endless source may run past `total`; the larger of the two keeps the reported share
        // at or below one.
        if (progress && !progress(done, std::max(done, total))) throw Error("Rendering cancelled.");
    }

    result.frames = done;
    result.seconds = done / descriptor.rate();
    result.loudness = meter ? meter->integrated() : std::numeric_limits<double>::quiet_NaN();
    result.renderSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return result;
}

} // namespace halcyra
