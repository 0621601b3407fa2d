#pragma once

#include "halcyra3/elements/AudioDescriptor.h"
#include "music/Tuning.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace halcyra {

class SampledInstrument;

// An instrument specification document on disk and the recordings beside it, as the program
// loads them for a user: the document (at most HalcyraInstrument::MAX_DOCUMENT_SIZE bytes) and
// every recording must be regular files (a FIFO or a device is refused, never waited on), the
// document must have at least one zone, and every fault is reported with the file, the line
// and the element it lies in. Stricter than the loader, which reads numbers leniently and takes
// loop points as written, it refuses before anything is built: a number element that is not a
// number as a whole, negative frame positions, tunings past an octave, negative zone gains, a
// recording name leaving the folder, a recording without frames, of more than two channels or
// of another channel count than the first zone's, and a start or loop past its recording's end;
// of a richer piano's additions, a release sound that is not such a recording or has another
// channel count than its zone's. The values those additions give are read by the loader's own
// rules (DocumentValues), checked here first so that each fault has its line. Recordings may be
// WAV, FLAC or Ogg Vorbis, as the loader reads them. The loader's own checks (sample memory
// budget) come on top.
class InstrumentFile {
public:
    static constexpr double MAX_RELEASE_SECONDS = 60;
    static constexpr double MAX_TUNING_CENTS = 1200;

    // The instrument sounds at `rate` frames per second.
    static InstrumentFile load(const std::filesystem::path& document, double rate = AudioDescriptor::RATE_44100);
    // Where --instrument is not given, the instrument this environment variable names, if set.
    static constexpr const char* ENVIRONMENT_VARIABLE = "HALCYRA_INSTRUMENT";

    // What --instrument names: nothing (and no HALCYRA_INSTRUMENT), the built-in grand piano;
    // "grand" or "piano", that built-in instrument (it reads no file); anything else, a document
    // loaded as above (a document named like a built-in one is given with its directory, ./grand).
    // The instrument's keys are tuned as `tuning` says.
    static InstrumentFile choose(const std::string& option, double rate = AudioDescriptor::RATE_44100,
                                 Tuning tuning = Tuning::EQUAL);

    std::shared_ptr<SampledInstrument> instrument;
    std::vector<std::filesystem::path> files; // the document and its recordings
};

} // namespace halcyra
