#include "halcyra/LiveKeys.h"

#include "halcyra3/live/LivePerformance.h"
#include "halcyra3/output/IAudioOutput.h"
#include "halcyra3/utils/SteadyClock.h"

namespace halcyra {

LiveKeys::LiveKeys(std::shared_ptr<LivePerformance> live)
    : _live(std::move(live)), _played(LivePerformance::QUEUE_CAPACITY) {}

void LiveKeys::noteOn(int key, int velocity, EventTime when) { send(detail::LiveEvent::Type::NoteOn, key, velocity, when); }
void LiveKeys::noteOff(int key, EventTime when) { send(detail::LiveEvent::Type::NoteOff, key, 0, when); }
void LiveKeys::pedal(bool down, EventTime when) {
    send(down ? detail::LiveEvent::Type::PedalDown : detail::LiveEvent::Type::PedalUp, 0, 0, when);
}

double LiveKeys::millisecondsOf(EventTime when) {
    switch (when.kind()) {
    case EventTime::Kind::Clock:
        return when.value();
    case EventTime::Kind::Frame:
        if (!_framesSeen) {
            _framesSeen = true;
            _frameOrigin = SteadyClock::shared()->milliseconds() - when.value() * 1000 / IAudioOutput::RATE;
        }
        return _frameOrigin + when.value() * 1000 / IAudioOutput::RATE;
    case EventTime::Kind::Now:
        break;
    }
    return SteadyClock::shared()->milliseconds();
}

void LiveKeys::send(detail::LiveEvent::Type type, int key, int velocity, EventTime when) {
    if (key < 0 || key >= LivePerformance::KEYS || velocity < 0 || velocity > 127) return;
    const double milliseconds = millisecondsOf(when);
    bool taken = false;
    switch (type) {
    case detail::LiveEvent::Type::NoteOn:
        taken = _live->noteOn(key, velocity, when);
        break;
    case detail::LiveEvent::Type::NoteOff:
        taken = _live->noteOff(key, when);
        break;
    case detail::LiveEvent::Type::PedalDown:
    case detail::LiveEvent::Type::PedalUp:
        taken = _live->sustain(type == detail::LiveEvent::Type::PedalDown, when);
        break;
    }
    if (!taken) return; // not heard, so not part of the take
    detail::LiveEvent played;
    played.type = type;
    played.key = static_cast<std::uint8_t>(key);
    played.velocity = static_cast<float>(velocity);
    played.time = milliseconds;
    _played.push(played);
}

} // namespace halcyra
