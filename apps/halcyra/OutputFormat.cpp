/*
 * Turns an output file name and the bit depth, float and rate options into a libsndfile format,
 * with a label for messages. forFile settles container, subtype, depth and rate, and throws
 * UsageError for combinations that cannot be written. sizedFor then takes the length into account
 * and returns an adjusted copy, leaving the original as it was. The remaining methods answer
 * questions about the chosen format from its type bits and depth.
 */
#include "halcyra/OutputFormat.h"

#include "halcyra/UsageError.h"
#include "halcyra3/utils/Error.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>

namespace halcyra {
namespace {

bool lossy(int format) { return (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG; }

// Depths other than 24 fall to 16 bits, so callers check the depth beforehand.
int pcmSubtype(int bits, bool isFloat) {
    if (isFloat) return SF_FORMAT_FLOAT;
    return bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16;
}

// A stream without a name of its own, such as standard output, /dev/stdout or a FIFO: WAV.
bool isStream(const std::string& name) {
    if (name == "-") return true;
    // Made absolute and normalised first, so that a relative spelling such as ../dev/stdout from
    // /tmp is recognised too. Symbolic links are not resolved here.
    const std::string absolute = std::filesystem::absolute(name).lexically_normal().string();
    if (absolute.rfind("/dev/", 0) == 0 || absolute.rfind("/proc/", 0) == 0) return true;
    std::error_code error;
    // The overload with an error code does not throw: a name that cannot be examined, or does not
    // exist yet, simply counts as no stream.
    const auto status = std::filesystem::status(name, error);
    return !error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status);
}

} // namespace

OutputFormat OutputFormat::forFile(const std::string& name, int bits, bool isFloat, int rate) {
    std::string extension = std::filesystem::path(name).extension().string();
    // Only a name without an extension falls back to WAV; a FIFO called take.flac still gets FLAC.
    if (extension.empty() && isStream(name)) extension = ".wav";
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Zero stands for no depth given, which lets a later branch tell an explicit --bits 16 from
    // the default and refuse it for Ogg.
    if (bits != 0 && bits != 16 && bits != 24) throw UsageError("--bits must be 16 or 24.");
    if (bits != 0 && isFloat) throw UsageError("--bits and --float exclude each other.");

    OutputFormat result;
    result.isFloat = isFloat;
    result.bits = isFloat ? 32 : (bits == 0 ? 16 : bits);
    const std::string depth = isFloat ? "32-bit float" : std::to_string(result.bits) + "-bit";
    if (extension == ".wav") {
        result.format = SF_FORMAT_WAV | pcmSubtype(result.bits, isFloat);
        result.label = depth + " WAV";
    } else if (extension == ".aiff" || extension == ".aif") {
        result.format = SF_FORMAT_AIFF | pcmSubtype(result.bits, isFloat);
        result.label = depth + " AIFF";
    } else if (extension == ".flac") {
        if (isFloat) throw UsageError("FLAC holds integers only: use --bits 16 or 24 with " + name + ".");
        result.format = SF_FORMAT_FLAC | pcmSubtype(result.bits, false);
        result.label = depth + " FLAC";
    } else if (extension == ".ogg" || extension == ".opus") {
        if (bits != 0 || isFloat) throw UsageError("--bits and --float apply to .wav, .aiff and .flac, not " + name + ".");
        const bool opus = extension == ".opus";
        result.format = SF_FORMAT_OGG | (opus ? SF_FORMAT_OPUS : SF_FORMAT_VORBIS);
        // Ogg codecs have no fixed sample depth. sizedFor computes zero bytes a frame from this,
        // but does not use that figure for Ogg.
        result.bits = 0;
        result.label = opus ? "Ogg Opus" : "Ogg Vorbis";
    } else {
        throw UsageError("Cannot tell the output format of " + name +
                         ": use .wav, .flac, .ogg, .opus or .aiff (or - for WAV on standard output).");
    }

    const bool opus = (result.format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS;
    result.rate = rate != 0 ? rate : (opus ? 48000 : 44100);
    if (opus) {
        constexpr std::array<int, 5> rates = {8000, 12000, 16000, 24000, 48000};
        if (std::find(rates.begin(), rates.end(), result.rate) == rates.end()) {
            throw UsageError("Opus runs at 8000, 12000, 16000, 24000 or 48000 Hz, not " + std::to_string(result.rate) + ".");
        }
    }
    // Support depends on how the installed library was built, so the library itself is asked,
    // before any output is opened here.
    SF_INFO info{};
    info.samplerate = result.rate;
    info.channels = 2;
    info.format = result.format;
    if (sf_format_check(&info) == 0) {
        throw UsageError("The installed libsndfile cannot write " + result.label + " at " +
                         std::to_string(result.rate) + " Hz.");
    }
    return result;
}

OutputFormat OutputFormat::sizedFor(double frames, int channels, bool streaming, const std::string& name) const {
    OutputFormat sized = *this;
    // Stereo at 24 bits makes 2 * 24 / 8 = 6 bytes a frame.
    const double frameBytes = channels * bits / 8.0;
    const int major = format & SF_FORMAT_TYPEMASK;
    // A streamed WAV skips this branch and the next, keeping its format and maxFrames whatever the
    // length.
    if (major == SF_FORMAT_WAV && !streaming) {
        sized.maxFrames = std::floor(RIFF_DATA_BYTES / frameBytes);
        if (frames > sized.maxFrames) {
            // Only the container changes; the subtype bits carry over, so the samples keep their
            // depth and fullScale gives the same answer.
            sized.format = SF_FORMAT_RF64 | (format & SF_FORMAT_SUBMASK);
            sized.label = label + " (RF64)";
            sized.maxFrames = INFINITY;
        }
        return sized;
    }
    if (major == SF_FORMAT_AIFF || major == SF_FORMAT_FLAC) {
        // AIFF is limited by bytes, so its frame limit shrinks as depth grows, while the FLAC
        // limit is a frame count that does not depend on depth.
        sized.maxFrames = major == SF_FORMAT_AIFF ? std::floor(AIFF_DATA_BYTES / frameBytes) : FLAC_FRAMES;
        if (frames > sized.maxFrames) {
            char text[256];
            std::snprintf(text, sizeof text,
                          "Cannot write %s: %.0f frames (%.1f hours at %d Hz) are more than the %.0f that %s "
                          "can declare; write a .wav (RF64 past 4 GiB) or a .ogg instead.",
                          name.c_str(), frames, frames / rate / 3600, rate, sized.maxFrames, label.c_str());
            throw Error(text);
        }
    }
    return sized;
}

bool OutputFormat::isWav() const {
    const int major = format & SF_FORMAT_TYPEMASK;
    // sizedFor may have replaced WAV with RF64, so both count.
    return major == SF_FORMAT_WAV || major == SF_FORMAT_RF64;
}

bool OutputFormat::streams() const {
    const int major = format & SF_FORMAT_TYPEMASK;
    return major == SF_FORMAT_FLAC || major == SF_FORMAT_OGG;
}

double OutputFormat::fullScale() const {
    // Lossy formats must be caught here: their depth of 0 would otherwise take the 16-bit value
    // below.
    if (isFloat || lossy(format)) return 1.0;
    // The largest positive integer sample lies one step below 1.0, at about 0.99997 for 16 bits,
    // so a value of exactly 1.0 is already beyond full scale.
    return bits == 24 ? 8388607.0 / 8388608.0 : 32767.0 / 32768.0;
}

} // namespace halcyra
