#pragma once

#include "instruments/SampledInstrument.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

namespace pugi {
class xml_document;
}

namespace halcyra {

class WavSampleSet;

/// Builds a SampledInstrument from an instrument specification document
/// (`<wavInstrumentSpecification>`: tuning, release, gain, zones/zone...) and a sample set that
/// supplies the recordings the zones name. Numbers are read leniently: a leading number is taken
/// and the rest ignored; an integer without digits is 0, a real without a number is NaN.
/// What a richer piano's document adds to the root (recordedVelocity, velocityBrightness,
/// softPedalBrightness, releaseGain, pedalResonance, halfPedal, damperHighPitch) and a zone's
/// releaseUri are read strictly instead (DocumentValues): a value that is not one, or out of its
/// range, fails the build with the element and, from a text or a file, its line.
///
/// Bounds: a document on disk is a regular file of at most MAX_DOCUMENT_SIZE bytes; before any
/// recording is read, the release, every loop decay and the zone count are checked against
/// SampledInstrument::MEMORY_BUDGET, so an instrument that would not fit fails before it takes
/// any sample memory.
class HalcyraInstrument {
public:
    /// Larger documents are refused before they are read: no real specification comes near it.
    static inline std::uintmax_t MAX_DOCUMENT_SIZE = std::uintmax_t{64} << 20;

    /// The instrument built last by the constructor; none before.
    static inline std::shared_ptr<SampledInstrument> instrument;

    /// Builds the instrument and keeps it in `instrument`. Every instrument made here sounds at
    /// `rate` frames per second (SampledInstrument::MIN_RATE to MAX_RATE).
    HalcyraInstrument(const pugi::xml_document& document, std::shared_ptr<WavSampleSet> sampleSet,
                      double rate = AudioDescriptor::RATE_44100);

    /// Builds an instrument without keeping it.
    static std::shared_ptr<SampledInstrument> createInstrument(const pugi::xml_document& document,
                                                               std::shared_ptr<WavSampleSet> sampleSet,
                                                               double rate = AudioDescriptor::RATE_44100);
    /// The same from the document's text; text that is not well-formed XML fails.
    static std::shared_ptr<SampledInstrument> createInstrument(std::string_view document,
                                                               std::shared_ptr<WavSampleSet> sampleSet,
                                                               double rate = AudioDescriptor::RATE_44100);

    /// The piano carried inside the library, built from its own document and recordings; reads
    /// no file. Kept in `instrument`.
    static std::shared_ptr<SampledInstrument> builtInPiano(double rate = AudioDescriptor::RATE_44100);
    /// The grand piano carried inside the library: thirty recordings (A0 to C8 in minor thirds)
    /// that play on as the piano rang, from its own document (GrandPiano). Kept in `instrument`.
    static std::shared_ptr<SampledInstrument> builtInGrandPiano(double rate = AudioDescriptor::RATE_44100);
    static constexpr std::string_view GRAND_PIANO = "grand"; ///< the built-in grand piano's name (the default)
    static constexpr std::string_view PIANO = "piano";       ///< the built-in eleven-recording piano's name
    /// The built-in instrument of that name (GRAND_PIANO or PIANO); any other name fails with an
    /// Error naming both. Kept in `instrument`.
    static std::shared_ptr<SampledInstrument> builtIn(std::string_view name, double rate = AudioDescriptor::RATE_44100);
    /// An instrument from a document on disk whose recordings lie in the document's directory
    /// (or the given one). Kept in `instrument`.
    static std::shared_ptr<SampledInstrument> fromFile(const std::filesystem::path& document,
                                                       double rate = AudioDescriptor::RATE_44100);
    /// The same, with the recordings in their own directory.
    static std::shared_ptr<SampledInstrument> fromFile(const std::filesystem::path& document,
                                                       const std::filesystem::path& recordings,
                                                       double rate = AudioDescriptor::RATE_44100);
};

} // namespace halcyra
