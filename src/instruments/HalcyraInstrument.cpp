/*
 * Turns an instrument document into a SampledInstrument. The text comes from a file, a caller or
 * the library's carried bytes, is parsed into an XML tree and goes to createInstrument(), which
 * checks the memory budget, reads the root's values and then adds the zones one by one. The
 * constructor wraps that call and stores the result in the static `instrument`, which the built-in
 * and file builders return. The text and file builders catch a DocumentFault while they still hold
 * the text, so its offset can be reported as a line.
 */
#include "instruments/HalcyraInstrument.h"

#include "halcyra3/elements/AudioDescriptor.h"
#include "halcyra3/filters/CacheFilter.h"
#include "halcyra3/utils/AudioUtils.h"
#include "halcyra3/utils/Error.h"
#include "instruments/DirectorySampleSet.h"
#include "instruments/DocumentValues.h"
#include "instruments/GrandPiano.h"
#include "instruments/Piano.h"
#include "music/LenientNumber.h"

#include <pugixml.hpp>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace halcyra {
namespace {

// A 32-bit integer by the lenient rule: 0 when no digit leads the text.
std::int32_t integerOf(const pugi::xml_node& parent, const char* name, std::int32_t absent) {
    const pugi::xml_node element = parent.child(name);
    if (!element) {
        return absent;
    }
    // The cast to unsigned keeps the low 32 bits and the second one reads them as signed, so a
    // parsed 4294967295 becomes -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(parseLenientInteger(element.child_value()).value_or(0)));
}

// `absent` covers a missing element only. One that is present without a number still goes through
// the parser and yields NaN, not the default.
double realOf(const pugi::xml_node& parent, const char* name, double absent) {
    const pugi::xml_node element = parent.child(name);
    return element ? parseLenientReal(element.child_value()) : absent;
}

// A frame count written as a real, cut to an unsigned 32-bit integer (NaN and infinities: 0).
std::uint32_t unsignedOf(double value) {
    if (!std::isfinite(value)) {
        return 0;
    }
    // Wraps modulo 2^32, since casting an out-of-range double straight to an integer is undefined.
    // 4294967298.7 gives 2, and -1 gives 4294967295.
    const double whole = std::fmod(std::trunc(value), 4294967296.0);
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(whole < 0 ? whole + 4294967296.0 : whole));
}

pugi::xml_document parse(std::string_view text, const std::string& origin) {
    pugi::xml_document document;
    // load_buffer() works on its own copy, so the returned document does not depend on `text`
    // staying alive.
    const pugi::xml_parse_result result = document.load_buffer(text.data(), text.size());
    if (!result) {
        throw Error("The instrument specification " + origin + " is not well-formed XML (" + result.description() +
                    " at byte " + std::to_string(result.offset) + ").");
    }
    return document;
}

// What a document asks of sample memory before any recording is read: every zone may keep a
// shared rendering of CacheFilter::MAX_CACHE frames, and the release and loop decays render
// as long as they last.
void checkBudget(const pugi::xml_node& root, double rate) {
    // Recordings are read later: these checks take them as stereo, the widest that plays.
    constexpr std::uint32_t STEREO = AudioDescriptor::CHANNELS_STEREO;
    // Read with the same lenient rule and default as in createInstrument(), so the value checked
    // is the value used.
    SampledInstrument::checkSoundTime(realOf(root, "release", 0), STEREO, "release", rate);
    std::size_t zones = 0;
    for (const pugi::xml_node& zone : root.child("zones").children("zone")) {
        ++zones;
        SampledInstrument::checkSoundTime(realOf(zone, "loopDecay", 0), STEREO,
                                          "loopDecay of zone " + std::to_string(zones) + " (" +
                                              zone.child_value("uri") + ")",
                                          rate);
    }
    // MAX_CACHE counts frames at 44.1 kHz and is scaled to the rate: at 88.2 kHz a zone needs
    // twice the frames, so about half as many zones fit.
    const double perZone =
        SampledInstrument::soundBytes(std::floor(CacheFilter::MAX_CACHE * rate / AudioDescriptor::RATE_44100), STEREO);
    const double most = std::floor(SampledInstrument::MEMORY_BUDGET / perZone);
    if (static_cast<double>(zones) > most) {
        throw Error("The instrument has " + std::to_string(zones) + " zones; its sample memory budget of " +
                    std::to_string(static_cast<std::uint64_t>(SampledInstrument::MEMORY_BUDGET)) + " bytes holds at most " +
                    std::to_string(static_cast<std::uint64_t>(most)) + ".");
    }
}

// The document's text: a regular file of at most MAX_DOCUMENT_SIZE bytes.
std::string readDocument(const std::filesystem::path& document) {
    std::error_code code;
    if (!std::filesystem::is_regular_file(document, code)) {
        throw Error(std::filesystem::exists(document, code)
                        ? "The instrument specification " + document.string() + " is not a regular file."
                        : "Cannot read the instrument specification " + document.string() + ".");
    }
    const std::uintmax_t size = std::filesystem::file_size(document, code);
    // On failure file_size() returns the largest uintmax_t, which would look like an oversized
    // file. Testing `code` first leaves that case to the "Cannot read" error below.
    if (!code && size > HalcyraInstrument::MAX_DOCUMENT_SIZE) {
        throw Error("The instrument specification " + document.string() + " is larger than the " +
                    std::to_string(HalcyraInstrument::MAX_DOCUMENT_SIZE) + " bytes a specification may have.");
    }
    // Binary mode keeps the bytes as they are on disk, so the count agrees with the measured size.
    std::ifstream in(document, std::ios::binary);
    if (code || !in.is_open()) {
        throw Error("Cannot read the instrument specification " + document.string() + ".");
    }
    // Read no further than the cap, in case the file grew after it was measured.
    std::string text(static_cast<std::size_t>(size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(size));
    // A file that shrank after it was measured yields fewer bytes; the unread tail of zeros is cut
    // off before parsing.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

} // namespace

HalcyraInstrument::HalcyraInstrument(const pugi::xml_document& document, std::shared_ptr<WavSampleSet> sampleSet,
                                     double rate) {
    // Assigned once the build has succeeded: if createInstrument() throws, `instrument` keeps the
    // one built before.
    instrument = createInstrument(document, std::move(sampleSet), rate);
}

std::shared_ptr<SampledInstrument> HalcyraInstrument::createInstrument(const pugi::xml_document& document,
                                                                       std::shared_ptr<WavSampleSet> sampleSet,
                                                                       double rate) {
    const pugi::xml_node root = document.document_element();
    // Must come before checkBudget(), which multiplies by the rate and relies on it having been
    // checked.
    auto built = std::make_shared<SampledInstrument>(std::move(sampleSet), rate); // checks the rate
    checkBudget(root, rate);
    built->masterTuning = realOf(root, "tuning", 0);
    built->release = realOf(root, "release", 0);
    built->gain = realOf(root, "gain", 0);
    // Every value is read before the first recording is.
    DocumentValues::readAdditions(root, *built);
    // Collected in a pass of their own so that a bad releaseUri in the last zone fails before the
    // first addSample(). Zone numbers in messages start at 1, hence size() + 1.
    std::vector<std::string> releaseNames;
    for (const pugi::xml_node& zone : root.child("zones").children("zone")) {
        releaseNames.push_back(DocumentValues::releaseName(zone, releaseNames.size() + 1));
    }

    // Both loops walk the same zones in the same order, so `index` pairs each zone with its
    // release name.
    std::size_t index = 0;
    for (const pugi::xml_node& zone : root.child("zones").children("zone")) {
        const std::string uri = zone.child_value("uri");
        // NORMAL applies when the element is missing; an articulation element without text passes
        // on an empty name.
        auto articulation = std::make_shared<PerformableNoteArticulation>(
            zone.child("articulation") ? zone.child_value("articulation") : PerformableNoteArticulation::NORMAL);
        // These go to Pitch directly, not through DocumentValues::pitch(), so a failure is a plain
        // Error that the callers pass on without a line number.
        const Pitch rootPitch = Pitch::pitchFromString(zone.child_value("rootPitch"));
        const Pitch lowPitch = Pitch::pitchFromString(zone.child_value("lowPitch"));
        const Pitch highPitch = Pitch::pitchFromString(zone.child_value("highPitch"));
        const double minVelocity = integerOf(zone, "minVelocity", 0);
        const double maxVelocity = integerOf(zone, "maxVelocity", 127);
        // A negative loop point wraps when made unsigned: -1 becomes 4294967295.
        const auto loopStart = static_cast<std::uint32_t>(integerOf(zone, "loopStart", 0));
        const auto loopEnd = static_cast<std::uint32_t>(integerOf(zone, "loopEnd", 0));
        const double loopDecay = realOf(zone, "loopDecay", 0);
        const double tuning = realOf(zone, "tuning", 0);
        const std::uint32_t start = unsignedOf(realOf(zone, "start", 0));
        // A zone's gain is written as a factor, 1 leaving the level as it is, and converted to
        // decibels here, whereas the root's gain above is stored as read.
        const double gain = AudioUtils::factorToDecibels(realOf(zone, "gain", 1));
        built->addSample(uri, articulation, rootPitch, lowPitch, highPitch, minVelocity, maxVelocity, start, loopStart,
                         loopEnd, tuning, loopDecay, gain, releaseNames[index++]);
    }
    return built;
}

std::shared_ptr<SampledInstrument> HalcyraInstrument::createInstrument(std::string_view document,
                                                                       std::shared_ptr<WavSampleSet> sampleSet,
                                                                       double rate) {
    const pugi::xml_document parsed = parse(document, "text");
    try {
        return createInstrument(parsed, std::move(sampleSet), rate);
    } catch (const DocumentFault& fault) {
        // The offset refers to `document`, the same text that was parsed. Other errors, such as
        // malformed XML, pass through unchanged.
        throw Error("The instrument specification text, line " +
                    std::to_string(DocumentFault::lineOf(document, fault.offset())) + ": " + fault.what());
    }
}

std::shared_ptr<SampledInstrument> HalcyraInstrument::builtInPiano(double rate) {
    const std::span<const std::uint8_t> text = Piano::specification();
    const pugi::xml_document document =
        parse(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), "of the piano");
    HalcyraInstrument built(document, std::make_shared<Piano>(), rate);
    // Has to follow the build, which reads the recordings; dropping the pages earlier would only
    // bring them back in.
    Piano::releaseRecordingPages(); // decoded: the instrument holds them now
    return instrument;
}

std::shared_ptr<SampledInstrument> HalcyraInstrument::builtInGrandPiano(double rate) {
    const std::span<const std::uint8_t> text = GrandPiano::specification();
    const pugi::xml_document document =
        parse(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), "of the grand piano");
    // No pages are released afterwards, unlike in builtInPiano(): GrandPiano has its zones decoded
    // on first use, so the carried bytes are still needed after the build.
    HalcyraInstrument built(document, std::make_shared<GrandPiano>(), rate);
    return instrument;
}

std::shared_ptr<SampledInstrument> HalcyraInstrument::builtIn(std::string_view name, double rate) {
    // Names are compared exactly, case included.
    if (name == GRAND_PIANO) return builtInGrandPiano(rate);
    if (name == PIANO) return builtInPiano(rate);
    throw Error("There is no built-in instrument named \"" + std::string(name) + "\"; the built-in instruments are \"" +
                std::string(GRAND_PIANO) + "\" and \"" + std::string(PIANO) + "\".");
}

std::shared_ptr<SampledInstrument> HalcyraInstrument::fromFile(const std::filesystem::path& document, double rate) {
    // For a bare file name parent_path() is empty, so an empty path is passed on as the
    // recordings' directory.
    return fromFile(document, document.parent_path(), rate);
}

std::shared_ptr<SampledInstrument> HalcyraInstrument::fromFile(const std::filesystem::path& document,
                                                               const std::filesystem::path& recordings, double rate) {
    // Kept in a local until the build ends, because the handler below counts lines in it.
    const std::string text = readDocument(document);
    const pugi::xml_document parsed = parse(text, document.string());
    try {
        // `built` may go out of scope at once: the constructor has already put the result in the
        // static returned below.
        HalcyraInstrument built(parsed, std::make_shared<DirectorySampleSet>(recordings), rate);
    } catch (const DocumentFault& fault) {
        throw Error(document.string() + ":" + std::to_string(DocumentFault::lineOf(text, fault.offset())) + ": " +
                    fault.what());
    }
    return instrument;
}

} // namespace halcyra
