#include "wasm/WorkletEngine.h"

#include "halcyra/MidiFileReader.h"
#include "halcyra/ScorePerformance.h"
#include "halcyra3/elements/Sample.h"
#include "halcyra3/live/LivePerformance.h"
#include "halcyra3/performance/AudioPerformer.h"
#include "halcyra3/performance/ListPerformance.h"
#include "halcyra3/utils/EngineLock.h"
#include "halcyra3/utils/Error.h"
#include "halcyra3/utils/ManualClock.h"
#include "instruments/SampledInstrument.h"

#include <cmath>

namespace halcyra {
namespace {

EventTime atContextTime(double seconds) { return EventTime::clock(seconds * 1000.0); }

} // namespace

WorkletEngine::WorkletEngine(std::shared_ptr<SampledInstrument> instrument, double maxFrames)
    : _instrument(instrument), _clock(std::make_shared<ManualClock>()),
      _live(std::make_shared<LivePerformance>(std::move(instrument), _clock)) {
    if (!(maxFrames >= 1 && maxFrames <= 1 << 16)) throw Error("WorkletEngine quanta must hold 1 to 65,536 frames.");
    for (auto& channel : _channels) channel.assign(static_cast<std::size_t>(maxFrames), 0.0f);
}

WorkletEngine::~WorkletEngine() = default;

bool WorkletEngine::noteOn(int key, double velocity, double seconds) {
    return _live->noteOn(key, velocity, atContextTime(seconds));
}

bool WorkletEngine::noteOff(int key, double seconds) { return _live->noteOff(key, atContextTime(seconds)); }

bool WorkletEngine::sustain(bool down, double seconds) { return _live->sustain(down, atContextTime(seconds)); }

void WorkletEngine::setEventDelay(double frames) {
    EngineLock lock;
    _live->setEventDelay(frames);
}

void WorkletEngine::setPolyphony(std::size_t voices) { _live->setPolyphony(voices); }

double WorkletEngine::playScore(std::span<const std::uint8_t> midiFile) {
    const Score score = MidiFileReader::read(midiFile);
    auto performer = std::make_shared<AudioPerformer>(ScorePerformance::build(score, *_instrument, 1.0).performance,
                                                      AudioDescriptor(RATE, 2));
    EngineLock lock;
    _live->setAccompaniment(performer);
    _score = std::move(performer);
    return _score->duration();
}

void WorkletEngine::stopScore() {
    EngineLock lock;
    _live->setAccompaniment(nullptr);
    _score.reset();
}

bool WorkletEngine::scorePlaying() const {
    EngineLock lock;
    return _score && !_live->accompanimentFinished();
}

double WorkletEngine::scorePosition() const { return _score ? _score->position() / RATE : 0.0; }

void WorkletEngine::render(double seconds, double frames) {
    if (!(frames >= 0 && frames <= static_cast<double>(_channels[0].size()))) {
        throw Error("WorkletEngine.render() of more frames than a quantum holds.");
    }
    EngineLock lock;
    _clock->setMilliseconds(seconds * 1000.0);
    std::unique_ptr<Sample> block = _live->getSample(frames);
    float* const targets[] = {_channels[0].data(), _channels[1].data()};
    block->writePlanar(targets);
    block->destroy();
}

LiveStatus WorkletEngine::status() const { return _live->status(); }

} // namespace halcyra
