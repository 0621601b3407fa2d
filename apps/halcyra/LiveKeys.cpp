#include "halcyra/LiveKeys.h"

#include "halcyra3/live/LivePerformance.h"

namespace halcyra {

LiveKeys::LiveKeys(std::shared_ptr<LivePerformance> live)
    : _live(std::move(live)), _played(LivePerformance::QUEUE_CAPACITY) {}

void LiveKeys::noteOn(int key, int velocity) { send(detail::LiveEvent::Type::NoteOn, key, velocity); }
void LiveKeys::noteOff(int key) { send(detail::LiveEvent::Type::NoteOff, key, 0); }
void LiveKeys::pedal(bool down) {
    send(down ? detail::LiveEvent::Type::PedalDown : detail::LiveEvent::Type::PedalUp, 0, 0);
}

void LiveKeys::send(detail::LiveEvent::Type type, int key, int velocity) {
    if (key < 0 || key >= LivePerformance::KEYS) return;
    const double now = _live->clock()->milliseconds();
    const EventTime when = EventTime::clock(now);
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
    played.time = now;
    _played.push(played);
}

} // namespace halcyra
