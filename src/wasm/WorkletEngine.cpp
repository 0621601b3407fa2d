#include "wasm/WorkletEngine.h"

#include "halcyra3/utils/Error.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace halcyra {
namespace {

// A failed call of the C interface becomes the engine's Error with its reason.
void check(int status) {
    if (status != HALCYRA_OK) throw Error(halcyra_last_error());
}

// An event call: true when taken, false when the queue was full.
bool queued(int status) {
    if (status == HALCYRA_ERROR_QUEUE_FULL) return false;
    check(status);
    return true;
}

void requireQuantum(double maxFrames) {
    if (!(maxFrames >= 1 && maxFrames <= 1 << 16)) throw Error("WorkletEngine quanta must hold 1 to 65,536 frames.");
}

struct PerformanceDeleter {
    void operator()(halcyra_performance* performance) const { halcyra_performance_destroy(performance); }
};

} // namespace

WorkletEngine::WorkletEngine(double maxFrames, double startSeconds) : _startFrame(std::round(startSeconds * RATE)) {
    requireQuantum(maxFrames);
    check(halcyra_instrument_create_piano(&_piano));
    start(maxFrames);
}

WorkletEngine::WorkletEngine(double maxFrames, double startSeconds, std::string_view document)
    : _startFrame(std::round(startSeconds * RATE)) {
    requireQuantum(maxFrames);
    check(halcyra_instrument_create_from_document(document.data(), document.size(), &_piano));
    start(maxFrames);
}

void WorkletEngine::start(double maxFrames) {
    if (const int status = halcyra_live_create(_piano, &_live); status != HALCYRA_OK) {
        halcyra_instrument_destroy(_piano);
        check(status);
    }
    for (auto& channel : _channels) channel.assign(static_cast<std::size_t>(maxFrames), 0.0f);
}

WorkletEngine::~WorkletEngine() {
    halcyra_live_destroy(_live);
    halcyra_instrument_destroy(_piano);
}

double WorkletEngine::frameAt(double seconds) const {
    // Frames already rendered land at the start of the next quantum; so does anything before 0.
    return std::max(0.0, std::round(seconds * RATE) - _startFrame + _eventDelay);
}

bool WorkletEngine::noteOn(int key, double velocity, double seconds) {
    return queued(halcyra_live_note_on(_live, key, static_cast<int>(std::lround(velocity)), frameAt(seconds)));
}

bool WorkletEngine::noteOff(int key, double seconds) { return queued(halcyra_live_note_off(_live, key, frameAt(seconds))); }

bool WorkletEngine::sustain(bool down, double seconds) {
    return queued(halcyra_live_pedal(_live, down ? 1 : 0, frameAt(seconds)));
}

double WorkletEngine::playScore(std::span<const std::uint8_t> midiFile) {
    halcyra_performance* made = nullptr;
    check(halcyra_performance_create_from_midi(_piano, midiFile.data(), midiFile.size(), 1.0, &made));
    const std::unique_ptr<halcyra_performance, PerformanceDeleter> score(made);
    double seconds = 0;
    check(halcyra_performance_duration(score.get(), &seconds));
    check(halcyra_live_set_accompaniment(_live, score.get())); // the live performance keeps what it needs
    _scoreSet = true;
    _scoreStart = _rendered;
    _scoreFrames = std::round(seconds * RATE);
    return seconds;
}

void WorkletEngine::stopScore() {
    check(halcyra_live_set_accompaniment(_live, nullptr));
    _scoreSet = false;
}

bool WorkletEngine::scorePlaying() const { return _scoreSet && _rendered < _scoreStart + _scoreFrames; }

double WorkletEngine::scorePosition() const {
    return _scoreSet ? std::min(_rendered - _scoreStart, _scoreFrames) / RATE : 0.0;
}

void WorkletEngine::render(double frames) {
    if (!(frames >= 0 && frames <= static_cast<double>(_channels[0].size()))) {
        throw Error("WorkletEngine.render() of more frames than a quantum holds.");
    }
    const auto n = static_cast<std::size_t>(frames);
    check(halcyra_live_render_planar(_live, _channels[0].data(), _channels[1].data(), n));
    _rendered += static_cast<double>(n);
}

void WorkletEngine::addRecording(const std::string& name, std::span<const std::uint8_t> wav) {
    check(halcyra_instrument_add_recording(_piano, name.c_str(), wav.data(), wav.size()));
}

bool WorkletEngine::keyReady(int key) const {
    int ready = 0;
    check(halcyra_instrument_key_ready(_piano, key, &ready));
    return ready != 0;
}

std::size_t WorkletEngine::recordingCount() const {
    std::size_t count = 0;
    check(halcyra_instrument_recording_count(_piano, &count));
    return count;
}

int WorkletEngine::voices() const {
    int count = 0;
    check(halcyra_live_voices(_live, &count));
    return count;
}

} // namespace halcyra
