#include "halcyra/LiveKeys.h"

#include "halcyra3/live/LivePerformance.h"

namespace halcyra {

LiveKeys::LiveKeys(std::shared_ptr<LivePerformance> live)
    : _live(std::move(live)), _played(LivePerformance::QUEUE_CAPACITY) {}

void LiveKeys::noteOn(int key, int velocity, EventTime when, double played) {
    send(detail::LiveEvent::Type::NoteOn, key, velocity, when, played);
}
void LiveKeys::noteOff(int key, EventTime when, double played) {
    send(detail::LiveEvent::Type::NoteOff, key, 0, when, played);
}
void LiveKeys::pedal(bool down, EventTime when, double played) { sustain(down ? 127 : 0, when, played); }

void LiveKeys::sustain(int value, EventTime when, double played) {
    send(value >= 64 ? detail::LiveEvent::Type::PedalDown : detail::LiveEvent::Type::PedalUp, 0, value, when, played);
}

void LiveKeys::controlChange(int controller, int value, EventTime when, double) {
    if (controller < 0 || controller > 127 || value < 0 || value > 127) return;
    // On the keys' clock: a sostenuto pressed just after a key must not land before it.
    _live->control(controller, value, onKeysClock(when)); // not part of the take, which keeps keys and the sustain pedal
}

EventTime LiveKeys::onKeysClock(EventTime moment) const { return _also ? _live->onFrameClock(moment) : moment; }

void LiveKeys::send(detail::LiveEvent::Type type, int key, int velocity, EventTime moment, double played) {
    if (key < 0 || key >= LivePerformance::KEYS || velocity < 0 || velocity > 127) return;
    const EventTime when = onKeysClock(moment);
    // A refused event is still heard (the performance keeps each key's latest state), only
    // late: the take keeps it where it was played.
    switch (type) {
    case detail::LiveEvent::Type::NoteOn:
        _live->noteOn(key, velocity, when);
        if (_also) _also->noteOn(key, velocity, when, played);
        break;
    case detail::LiveEvent::Type::NoteOff:
        _live->noteOff(key, when);
        if (_also) _also->noteOff(key, when, played);
        break;
    case detail::LiveEvent::Type::PedalDown:
    case detail::LiveEvent::Type::PedalUp:
        _live->control(LivePerformance::SUSTAIN_CONTROLLER, velocity, when);
        if (_also) _also->pedal(type == detail::LiveEvent::Type::PedalDown, when, played);
        break;
    default: return;
    }
    detail::LiveEvent copy;
    copy.type = type;
    copy.key = static_cast<std::uint8_t>(key);
    copy.velocity = static_cast<float>(velocity);
    copy.time = played;
    _played.push(copy);
}

} // namespace halcyra
