#pragma once

#include <filesystem>
#include <memory>
#include <vector>

namespace halcyra {

class SampledInstrument;

// An instrument specification document on disk and the recordings beside it, as the program
// loads them for a user: the document (at most HalcyraInstrument::MAX_DOCUMENT_SIZE bytes) and
// every recording must be regular files (a FIFO or a device is refused, never waited on), the
// document must have at least one zone, and every fault is reported with the file, the line
// and the element it lies in. The loader's own checks (sample memory budget) come on top.
class InstrumentFile {
public:
    static constexpr double MAX_RELEASE_SECONDS = 60;

    static InstrumentFile load(const std::filesystem::path& document);

    std::shared_ptr<SampledInstrument> instrument;
    std::vector<std::filesystem::path> files; // the document and its recordings
};

} // namespace halcyra
