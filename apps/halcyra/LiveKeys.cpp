/*
 * Funnels the three kinds of keyboard event into send(), which offers each to the live performance
 * and, if it is taken, queues a copy for nextPlayed(). The performance gets the moment in when,
 * the copy the moment in played, so sounding and recording each keep their own time.
 */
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
void LiveKeys::pedal(bool down, EventTime when, double played) {
    send(down ? detail::LiveEvent::Type::PedalDown : detail::LiveEvent::Type::PedalUp, 0, 0, when, played);
}

void LiveKeys::send(detail::LiveEvent::Type type, int key, int velocity, EventTime when, double played) {
    // Events out of range are dropped silently; a negative key would otherwise wrap in the cast to
    // eight bits below.
    if (key < 0 || key >= LivePerformance::KEYS || velocity < 0 || velocity > 127) return;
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
        // Both pedal events end in one call, told apart by its flag.
        taken = _live->sustain(type == detail::LiveEvent::Type::PedalDown, when);
        break;
    }
    if (!taken) return; // not heard, so not part of the take
    detail::LiveEvent copy;
    copy.type = type;
    copy.key = static_cast<std::uint8_t>(key);
    copy.velocity = static_cast<float>(velocity);
    copy.time = played;
    _played.push(copy);
}

} // namespace halcyra
