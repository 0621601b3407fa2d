#include "halcyra/InstrumentFile.h"

#include "halcyra3/utils/CompactNumber.h"
#include "halcyra3/elements/Sample.h"
#include "halcyra3/formats/SoundFile.h"
#include "halcyra3/formats/WaveFile.h"
#include "halcyra3/utils/Error.h"
#include "instruments/DirectorySampleSet.h"
#include "instruments/DocumentValues.h"
#include "instruments/HalcyraInstrument.h"
#include "instruments/SampledInstrument.h"

#include <pugixml.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace halcyra {
namespace {

namespace fs = std::filesystem;
// Every number element is read strictly here (the loader itself reads "abc" as 0 and "12abc" as
// 12 in the older elements, which hides a typing slip); load tells a fault with its line.
using Values = DocumentValues;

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

    std::string at(const pugi::xml_node& node) const { return at(node.offset_debug()); }
    std::string at(std::ptrdiff_t offset) const {
        return _file + ":" + std::to_string(DocumentFault::lineOf(_text, offset));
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

// A zone's recording (`element` "uri") or its release sound ("releaseUri").
fs::path checkRecording(const Locator& where, const pugi::xml_node& zone, std::size_t index,
                        const fs::path& directory, const char* element = "uri") {
    const pugi::xml_node uri = zone.child(element);
    const std::string name = uri.child_value();
    const fs::path path = directory / name;
    struct stat info {};
    // Only for a message: finding a node's line counts the lines before it.
    const auto fault = [&](const std::string& what) {
        return Error(where.at(uri ? uri : zone) + ": " + Values::elementName(element, index) + ": \"" + name + "\" " +
                     what);
    };
    if (std::string_view(element) == "releaseUri") Values::releaseName(zone, index);
    if (name.empty()) throw fault("names no file: a zone needs the name of its recording.");
    if (!DirectorySampleSet::namesAFileInside(name))
        throw fault("leaves the instrument's directory: a recording lies in it or below it.");
    if (stat(path.c_str(), &info) != 0) throw fault("names no file in " + directory.string() + ".");
    if (!S_ISREG(info.st_mode)) throw fault("is not a regular file.");
    return path;
}

// Tunings beyond an octave are typing slips: a zone is moved by its root pitch, and a tuning of
// 1e300 cents would ask the sampler for an infinite step.
void checkTuning(const pugi::xml_node& parent, std::size_t zone) {
    const Values::Number tuning = Values::number(parent, "tuning", zone, false, 0);
    if (std::fabs(tuning.value) > InstrumentFile::MAX_TUNING_CENTS) {
        Values::refuse(tuning, "cents is more than an octave (" + compactNumber(InstrumentFile::MAX_TUNING_CENTS) +
                                   " cents) either way; a zone's pitch is set by its <rootPitch>.");
    }
}

// What the zone's numbers say, before any recording is read.
void checkZoneNumbers(const pugi::xml_node& zone, std::size_t index) {
    for (const char* name : {"minVelocity", "maxVelocity"}) Values::number(zone, name, index, true, 0);
    for (const char* name : {"start", "loopStart", "loopEnd"}) {
        const Values::Number frame = Values::number(zone, name, index, std::string_view(name) != "start", 0);
        if (frame.value < 0) Values::refuse(frame, "is negative: it counts frames of the recording.");
    }
    Values::number(zone, "loopDecay", index, false, 0);
    checkTuning(zone, index);
    const Values::Number gain = Values::number(zone, "gain", index, false, 1);
    if (gain.value < 0) Values::refuse(gain, "is negative: a zone's gain is a factor, 0 or more.");
}

// What a recording holds, decoded once for the checks whatever the number of zones naming it.
struct RecordingShape {
    double frames;
    std::uint32_t channels;
};

// A zone's recording must hold audio, be mono or stereo like every other, and hold the frames
// the zone starts and loops at; its release sound must hold audio of the same channel count
// (the loader would refuse it only at the zone's first note).
class RecordingChecks {
public:
    RecordingChecks(const Locator& where, const fs::path& directory) : _where(where), _recordings(directory) {}

    void check(const pugi::xml_node& zone, std::size_t index) {
        const pugi::xml_node uri = zone.child("uri");
        const std::string name = uri.child_value();
        const std::string about = aboutRecording(uri, index);
        const RecordingShape shape = shapeOf(name, about);
        if (shape.channels > 2) {
            throw Error(about + " has " + std::to_string(shape.channels) + " channels; a recording is mono or stereo.");
        }
        if (_channels && *_channels != shape.channels) {
            throw Error(about + " is " + channelsOf(shape) + " where zone " + std::to_string(_channelsZone) + "'s is " +
                        (*_channels == 1 ? "mono" : "stereo") +
                        "; the recordings of an instrument share one channel count.");
        }
        if (!_channels) {
            _channels = shape.channels;
            _channelsZone = index;
        }
        const std::string end = "lies past the end of \"" + name + "\" (" + compactNumber(shape.frames) + " frames).";
        const Values::Number start = Values::number(zone, "start", index, false, 0);
        if (std::trunc(start.value) >= shape.frames) Values::refuse(start, end);
        const Values::Number loopStart = Values::number(zone, "loopStart", index, true, 0);
        const Values::Number loopEnd = Values::number(zone, "loopEnd", index, true, 0);
        if (loopStart.value != 0 && loopEnd.value != 0) { // the zone loops
            if (loopEnd.value > shape.frames) Values::refuse(loopEnd, end);
            if (loopStart.value >= shape.frames) Values::refuse(loopStart, end);
        }
        const pugi::xml_node releaseUri = zone.child("releaseUri");
        if (!releaseUri) return;
        const std::string aboutRelease = aboutRecording(releaseUri, index);
        const RecordingShape release = shapeOf(releaseUri.child_value(), aboutRelease);
        if (release.channels != shape.channels) {
            throw Error(aboutRelease + " is " + channelsOf(release) + " where the zone's recording \"" + name +
                        "\" is " + channelsOf(shape) + "; a release sound has the channel count of its notes.");
        }
    }

private:
    // "FILE:LINE: <uri> of zone 2: recording "C4.wav"": a recording element, for messages.
    std::string aboutRecording(const pugi::xml_node& element, std::size_t index) const {
        return _where.at(element) + ": " + Values::elementName(element.name(), index) + ": recording \"" +
               element.child_value() + "\"";
    }

    static std::string channelsOf(const RecordingShape& shape) {
        return shape.channels == 1 ? "mono" : shape.channels == 2 ? "stereo" : std::to_string(shape.channels) + " channels";
    }

    // Decoded as the loader decodes it (FLAC and Ogg Vorbis through libsndfile, WAV by the
    // engine's own reader); one without frames is refused here.
    RecordingShape shapeOf(const std::string& name, const std::string& about) {
        if (const auto known = _shapes.find(name); known != _shapes.end()) return known->second;
        RecordingShape shape{0, 0};
        try {
            ByteArray bytes = _recordings.getWavSampleBytes(name);
            // Within the instrument's budget, which the loader checks again for all recordings.
            const auto budget = static_cast<std::uint64_t>(SampledInstrument::MEMORY_BUDGET);
            std::unique_ptr<Sample> decoded = SoundFile::isCompressed(bytes) ? SoundFile::createSample(bytes, budget)
                                                                            : WaveFile::createSample(bytes, budget);
            if (decoded) {
                shape = {decoded->frameCount(), decoded->descriptor().channels()};
                decoded->destroy();
            }
        } catch (const Error& e) {
            throw Error(about + ": " + e.what());
        }
        if (shape.frames == 0) throw Error(about + " holds no audio frames.");
        return _shapes[name] = shape;
    }

    const Locator& _where;
    DirectorySampleSet _recordings;
    std::map<std::string, RecordingShape> _shapes;
    std::optional<std::uint32_t> _channels; // of the first zone's recording
    std::size_t _channelsZone = 0;
};

void checkRelease(const Locator& where, const pugi::xml_node& root) {
    checkTuning(root, 0);
    Values::number(root, "gain", 0, false, 0);
    const pugi::xml_node release = root.child("release");
    if (!release) return;
    const double seconds = Values::number(root, "release", 0, false, 0).value;
    if (seconds > InstrumentFile::MAX_RELEASE_SECONDS) {
        throw Error(where.at(release) + ": <release>: release " + compactNumber(seconds) + " s is longer than " +
                    compactNumber(InstrumentFile::MAX_RELEASE_SECONDS) + " s.");
    }
}

} // namespace

InstrumentFile InstrumentFile::load(const fs::path& document, double rate) {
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
    const fs::path directory = document.parent_path().empty() ? fs::path(".") : document.parent_path();

    InstrumentFile loaded;
    loaded.files.push_back(document);
    std::vector<pugi::xml_node> zones;
    try {
        checkRelease(where, root);
        // What a richer piano adds, read as the loader reads it, into an instrument thrown away.
        SampledInstrument additions(std::make_shared<DirectorySampleSet>(directory), rate);
        Values::readAdditions(root, additions);
        for (const pugi::xml_node& zone : root.child("zones").children("zone")) zones.push_back(zone);
        if (zones.empty()) {
            throw Error(document.string() +
                        ": the instrument has no zones (<zones><zone>...</zone></zones>), so no note could sound.");
        }
        for (std::size_t i = 0; i < zones.size(); ++i) {
            for (const char* name : {"rootPitch", "lowPitch", "highPitch"}) Values::pitch(zones[i], name, i + 1);
            checkZoneNumbers(zones[i], i + 1);
            loaded.files.push_back(checkRecording(where, zones[i], i + 1, directory));
            if (zones[i].child("releaseUri")) {
                loaded.files.push_back(checkRecording(where, zones[i], i + 1, directory, "releaseUri"));
            }
        }
        RecordingChecks recordingChecks(where, directory);
        for (std::size_t i = 0; i < zones.size(); ++i) recordingChecks.check(zones[i], i + 1);
    } catch (const DocumentFault& fault) {
        throw Error(where.at(fault.offset()) + ": " + fault.what());
    }

    auto recordings = std::make_shared<WatchedSampleSet>(directory);
    try {
        loaded.instrument = HalcyraInstrument::createInstrument(parsed, recordings, rate);
    } catch (const Error& e) {
        for (std::size_t i = 0; recordings->last() && i < zones.size(); ++i) {
            for (const char* name : {"uri", "releaseUri"}) {
                const pugi::xml_node uri = zones[i].child(name);
                if (uri && uri.child_value() == *recordings->last()) {
                    throw Error(where.at(uri) + ": " + Values::elementName(name, i + 1) + ": recording \"" +
                                uri.child_value() + "\": " + e.what());
                }
            }
        }
        throw Error(document.string() + ": " + e.what());
    }
    return loaded;
}

InstrumentFile InstrumentFile::choose(const std::string& given, double rate, Tuning tuning) {
    const char* environment = std::getenv(ENVIRONMENT_VARIABLE);
    const std::string option = given.empty() && environment ? environment : given;
    InstrumentFile chosen;
    if (option.empty()) {
        chosen.instrument = HalcyraInstrument::builtInGrandPiano(rate);
    } else if (option == HalcyraInstrument::GRAND_PIANO || option == HalcyraInstrument::PIANO) {
        chosen.instrument = HalcyraInstrument::builtIn(option, rate);
    } else {
        chosen = load(option, rate);
    }
    chosen.instrument->setTuning(tuning);
    return chosen;
}

} // namespace halcyra
