#pragma once

#include "halcyra3/generators/AbstractGenerator.h"

#include <memory>
#include <string>
#include <string_view>

namespace halcyra {

// A gain envelope, as factors, rising exponentially from MINIMUM_SIGNAL to 1 ("fadeIn") or
// falling from 1 to MINIMUM_SIGNAL ("fadeOut"), a straight line in decibels, over its whole
// length. The shape is a 1025-frame table made on first use; every fill resamples the table
// into the buffer in one pass. Any other type gives a silent envelope.
class FadeEnvelopeGenerator : public AbstractGenerator {
public:
    static constexpr std::string_view FADE_IN = "fadeIn";
    static constexpr std::string_view FADE_OUT = "fadeOut";
    static constexpr double TABLE_FRAMES = 1025;

    FadeEnvelopeGenerator(AudioDescriptor descriptor, double duration, std::string type);

    const std::string& type() const { return _type; }
    void fill(double target = -1) override;
    // Releases the table (if made) and the buffer.
    void destroy() override;

protected:
    void generateTable();
    // Resamples the table into count frames of the buffer from frame from on, reading the table
    // from entry 0 towards entry 1024 in proportion to the frame's place in the buffer.
    void generateEnvelope(double from, double count);

private:
    std::string _type;
    std::unique_ptr<Sample> _envTable;
};

} // namespace halcyra
