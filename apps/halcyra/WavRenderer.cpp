/*
 * Pulls a source in blocks and writes them as 16-bit WAV to a temporary file that takes the final
 * name at the end. render() fixes the length first, since the header precedes the sound and states
 * its size. PartialFile ties the temporary file to the scope: a throw anywhere before commit()
 * succeeds removes it.
 */
#include "halcyra/WavRenderer.h"

#include "halcyra3/elements/IAudioSource.h"
#include "halcyra3/elements/Sample.h"
#include "halcyra3/formats/WaveFile.h"
#include "halcyra3/utils/ByteArray.h"
#include "halcyra3/utils/Error.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

namespace halcyra {
namespace {

// The same directory keeps the later rename within one file system. "out.wav" becomes something
// like ".out.wav.partial-1234".
std::filesystem::path temporaryBeside(const std::filesystem::path& out) {
    std::random_device random;
    const auto tag = std::to_string(random() % 1000000);
    return out.parent_path() / ("." + out.filename().string() + ".partial-" + tag);
}

// The file under construction: removed unless committed.
class PartialFile {
public:
    // _path is computed from _final, so _final must stay declared before it.
    explicit PartialFile(std::filesystem::path final) : _final(std::move(final)), _path(temporaryBeside(_final)) {
        _stream.open(_path, std::ios::binary | std::ios::trunc);
        if (!_stream) throw Error("Cannot write " + _final.string() + ": cannot create a file in its directory.");
    }
    ~PartialFile() {
        if (_committed) return;
        _stream.close();
        // The overload with an error code does not throw on failure, which a destructor must not
        // do.
        std::error_code ignored;
        std::filesystem::remove(_path, ignored);
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    void write(const ByteArray& bytes) {
        _stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.length()));
        if (!_stream) throw Error("Cannot write " + _final.string() + ": writing failed (disk full?).");
    }

    void commit() {
        // Closing writes out what is still buffered, so a failure shows before the rename.
        _stream.close();
        if (!_stream) throw Error("Cannot write " + _final.string() + ": closing failed.");
        std::error_code error;
        std::filesystem::rename(_path, _final, error);
        if (error) throw Error("Cannot write " + _final.string() + ": " + error.message() + ".");
        // Set last, so that a failed rename still has the temporary file removed.
        _committed = true;
    }

private:
    std::filesystem::path _final;
    std::filesystem::path _path;
    std::ofstream _stream;
    bool _committed = false;
};

} // namespace

WavRenderer::Result WavRenderer::render(IAudioSource& source, const std::filesystem::path& out,
                                        const Progress& progress) {
    const auto started = std::chrono::steady_clock::now();
    const AudioDescriptor descriptor = source.descriptor();
    const double total = std::floor(std::max(0.0, source.frameCount()));
    const double dataBytes = total * descriptor.channels() * 2;
    // The RIFF size is a 32-bit number that counts the data and 36 header bytes. In stereo, at 4
    // bytes a frame, that allows 1,073,741,814 frames. An endless source is refused here too.
    if (dataBytes > 4294967295.0 - 36) throw Error("Cannot write " + out.string() + ": longer than a WAV file can hold.");

    PartialFile file(out);
    ByteArray bytes;
    WaveFile::writeHeader(bytes, static_cast<std::uint32_t>(dataBytes), descriptor.rate(), descriptor.channels(), 16);
    file.write(bytes);

    Result result;
    for (double done = 0; done < total;) {
        // The last block takes what is left: 10000 frames come as 4096, 4096 and 1808.
        const double n = std::min(FRAMES_PER_BLOCK, total - done);
        std::unique_ptr<Sample> block = source.getSample(n);
        // Measured on the values before they become 16-bit, where those beyond full scale can
        // still be counted.
        const LevelStats levels = block->measureLevels();
        result.peak = std::max(result.peak, levels.peak);
        result.clipped += levels.beyond;
        bytes.clear();
        block->writeWavBytes(bytes);
        block->destroy();
        file.write(bytes);
        done += n;
        // The throw unwinds through PartialFile, so a cancelled render leaves no file.
        if (progress && !progress(done, total)) throw Error("Rendering cancelled.");
    }
    file.commit();

    result.frames = total;
    result.seconds = total / descriptor.rate();
    result.renderSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return result;
}

} // namespace halcyra
