/*
 * Turns an instrument specification on disk into a playable instrument, checking it in stages so
 * that a fault can be pinned to a line. The document is read whole and parsed as XML, and its
 * release and zones are checked before any recording is read; then the instrument is built, which
 * reads the recordings. The checks share one Locator, which needs the document's text to count
 * lines. A failure during building is traced back to a zone through the name the sample set was
 * last asked for.
 */
#include "halcyra/InstrumentFile.h"

#include "halcyra/CompactNumber.h"
#include "halcyra3/utils/Error.h"
#include "instruments/DirectorySampleSet.h"
#include "instruments/HalcyraInstrument.h"
#include "music/LenientNumber.h"
#include "music/Pitch.h"

#include <pugixml.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

namespace halcyra {
namespace {

namespace fs = std::filesystem;

// Opened without blocking, so that a FIFO cannot hold the program, and read only when it is a
// regular file of a sane size.
std::string readRegularFile(const fs::path& path, double maxBytes, const std::string& what) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) throw Error(path.string() + ": cannot read the " + what + " (" + std::strerror(errno) + ").");
    struct Closer {
        int descriptor;
        ~Closer() { close(descriptor); }
    } closer{descriptor};
    struct stat info {};
    // Asked of the open descriptor rather than the path, so the file checked is the one read even
    // if the path is replaced meanwhile.
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        throw Error(path.string() + ": cannot read the " + what + " (it is not a regular file).");
    }
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    if (static_cast<double>(info.st_size) > maxBytes) {
        throw Error(path.string() + ": the " + what + " of " + std::to_string(info.st_size) +
                    " bytes is larger than the limit of " + compactNumber(maxBytes) + " bytes.");
    }
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        // A read may return less than asked for, so the loop goes on from done. A return of 0
        // before the buffer is full means the file has shrunk; bytes added after the size was
        // taken are not read.
        const ssize_t got = read(descriptor, text.data() + done, text.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) throw Error(path.string() + ": cannot read the " + what + " (it changed while being read).");
        done += static_cast<std::size_t>(got);
    }
    return text;
}

// Where a node sits, for messages: "FILE:LINE".
class Locator {
public:
    Locator(const fs::path& file, const std::string& text) : _file(file.string()), _text(text) {}

    std::string at(const pugi::xml_node& node) const {
        const auto offset = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, node.offset_debug()));
        const auto end = _text.begin() + static_cast<std::ptrdiff_t>(std::min(offset, _text.size()));
        return _file + ":" + std::to_string(1 + std::count(_text.begin(), end, '\n'));
    }
    const std::string& file() const { return _file; }

private:
    std::string _file;
    // A reference, so the text must outlive the locator; load() declares it first.
    const std::string& _text;
};

// The recordings of a directory, remembering the last one asked for: the loader decodes each
// right after reading it, so a failure while building lies with that recording, first named by
// the first zone that names it.
class WatchedSampleSet final : public WavSampleSet {
public:
    explicit WatchedSampleSet(fs::path directory) : _directory(std::move(directory)) {}

    ByteArray getWavSampleBytes(const std::string& name) const override {
        // Noted before the read, so a recording that cannot be read is named as well.
        _last = name;
        return _directory.getWavSampleBytes(name);
    }
    const std::optional<std::string>& last() const { return _last; }

private:
    DirectorySampleSet _directory;
    mutable std::optional<std::string> _last;
};

void checkPitch(const Locator& where, const pugi::xml_node& zone, std::size_t index, const char* name) {
    const pugi::xml_node element = zone.child(name);
    const std::string text = element.child_value();
    try {
        // Called only to see whether it throws; the pitch itself is dropped. A missing element
        // gives empty text, and a message about it points to the zone's line.
        Pitch::pitchFromString(text);
    } catch (const Error& e) {
        throw Error(where.at(element ? element : zone) + ": <" + name + "> of zone " + std::to_string(index) + ": \"" +
                    text + "\" is not a pitch such as C4, F#1, Db4 or a number (" + e.what() + ").");
    }
}

fs::path checkRecording(const Locator& where, const pugi::xml_node& zone, std::size_t index,
                        const fs::path& directory) {
    const pugi::xml_node uri = zone.child("uri");
    const std::string name = uri.child_value();
    const fs::path path = directory / name;
    struct stat info {};
    // Only for a message: finding a node's line counts the lines before it.
    const auto fault = [&](const std::string& what) {
        return Error(where.at(uri ? uri : zone) + ": <uri> of zone " + std::to_string(index) + ": \"" + name + "\" " + what);
    };
    // An empty name has to be tested by itself, since joining it to the directory gives the
    // directory, which stat would find.
    if (name.empty() || stat(path.c_str(), &info) != 0) throw fault("names no file in " + directory.string() + ".");
    if (!S_ISREG(info.st_mode)) throw fault("is not a regular file.");
    return path;
}

void checkRelease(const Locator& where, const pugi::xml_node& root) {
    const pugi::xml_node release = root.child("release");
    if (!release) return;
    const double seconds = parseLenientReal(release.child_value());
    if (seconds > InstrumentFile::MAX_RELEASE_SECONDS) { // NaN (no number) means no fade
        throw Error(where.at(release) + ": <release>: release " + compactNumber(seconds) + " s is longer than " +
                    compactNumber(InstrumentFile::MAX_RELEASE_SECONDS) + " s.");
    }
}

} // namespace

InstrumentFile InstrumentFile::load(const fs::path& document) {
    const std::string text = readRegularFile(document, static_cast<double>(HalcyraInstrument::MAX_DOCUMENT_SIZE),
                                             "instrument specification");
    pugi::xml_document parsed;
    const pugi::xml_parse_result result = parsed.load_buffer(text.data(), text.size());
    const Locator where(document, text);
    if (!result) {
        throw Error(document.string() + ": not well-formed XML (" + result.description() + " at byte " +
                    std::to_string(result.offset) + ").");
    }
    const pugi::xml_node root = parsed.document_element();
    // A bare file name such as piano.xml has no parent path, so its recordings are looked for in
    // the current directory.
    const fs::path directory = document.parent_path().empty() ? fs::path(".") : document.parent_path();

    InstrumentFile loaded;
    loaded.files.push_back(document);
    checkRelease(where, root);
    std::vector<pugi::xml_node> zones;
    // A missing zones element gives a null node with no children, so it ends in the same error as
    // an empty one.
    for (const pugi::xml_node& zone : root.child("zones").children("zone")) zones.push_back(zone);
    if (zones.empty()) {
        throw Error(document.string() + ": the instrument has no zones (<zones><zone>...</zone></zones>), so no note "
                                        "could sound.");
    }
    // Messages count zones from 1. A recording shared by two zones is listed in files twice.
    for (std::size_t i = 0; i < zones.size(); ++i) {
        for (const char* name : {"rootPitch", "lowPitch", "highPitch"}) checkPitch(where, zones[i], i + 1, name);
        loaded.files.push_back(checkRecording(where, zones[i], i + 1, directory));
    }

    auto recordings = std::make_shared<WatchedSampleSet>(directory);
    try {
        loaded.instrument = HalcyraInstrument::createInstrument(parsed, recordings);
    } catch (const Error& e) {
        // When building failed before any recording was asked for, last() is empty, the loop is
        // skipped and the message names the document alone.
        for (std::size_t i = 0; recordings->last() && i < zones.size(); ++i) {
            const pugi::xml_node uri = zones[i].child("uri");
            if (uri.child_value() == *recordings->last()) {
                throw Error(where.at(uri) + ": <uri> of zone " + std::to_string(i + 1) + ": recording \"" +
                            uri.child_value() + "\": " + e.what());
            }
        }
        throw Error(document.string() + ": " + e.what());
    }
    return loaded;
}

} // namespace halcyra
