/*
 * Gathers judged key events under a mutex and presents them in two ways. For the terminal, a
 * reader keeps its own position, fetches what is new with since() and formats each event with
 * line(). For the report, json() joins the stored events with figures the caller has already
 * summed up. Events are only appended, so a reader's position stays valid.
 */
#include "halcyra/TimingReport.h"

#include "halcyra/JsonObject.h"
#include "halcyra/KeyName.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace halcyra {
namespace {

// Serves the whole take and each bar alike; json() relies on the text starting with a brace and
// holding at least one member.
std::string figuresJson(const TimingFigures& f) {
    JsonObject object;
    object.add("notes", static_cast<long long>(f.notes))
        .add("played", static_cast<long long>(f.played))
        .add("missed", static_cast<long long>(f.missed))
        .add("wrong", static_cast<long long>(f.wrong))
        .add("meanOffsetMs", f.meanOffsetMs)
        .add("spreadMs", f.spreadMs)
        .add("within30Ms", f.within30)
        .add("within60Ms", f.within60)
        .add("meanVelocity", f.meanVelocity)
        .add("meanScoreVelocity", f.meanScoreVelocity);
    return object.text();
}

const char* typeName(TimingEvent::Type type) {
    switch (type) {
    case TimingEvent::Type::Match: return "played";
    case TimingEvent::Type::Wrong: return "wrong";
    case TimingEvent::Type::Missed: return "missed";
    }
    return "";
}

} // namespace

void TimingReport::add(const TimingEvent& event) {
    std::lock_guard lock(_mutex);
    _events.push_back(event);
}

void TimingReport::setLatencyFrames(double latencyFrames) {
    std::lock_guard lock(_mutex);
    _latency = latencyFrames;
}

// Returns copies, so the caller can print them without holding up add(). With 5 events and seen at
// 2 it gives the last 3 and sets seen to 5; a position beyond the end gives none.
std::vector<TimingEvent> TimingReport::since(std::size_t& seen) const {
    std::lock_guard lock(_mutex);
    std::vector<TimingEvent> fresh(_events.begin() + static_cast<std::ptrdiff_t>(std::min(seen, _events.size())), _events.end());
    seen = _events.size();
    return fresh;
}

std::string TimingReport::line(const TimingEvent& event) {
    char text[128];
    const PracticeNote& note = event.note;
    switch (event.type) {
    case TimingEvent::Type::Match: {
        // Early or late as the tenth of a millisecond shown says: 0.04 ms late is "+0.0 ms".
        const double shown = std::round(event.offsetMs * 10) / 10;
        // Rounding -0.04 gives negative zero, which would print as "-0.0"; the literal 0.0 makes
        // it "+0.0 ms" with no word after it. -12.34 prints as "-12.3 ms early".
        std::snprintf(text, sizeof text, "bar %ld beat %g  %s  %+.1f ms%s", note.bar, note.beat, keyName(note.key).c_str(),
                      shown == 0 ? 0.0 : shown, shown < 0 ? " early" : shown > 0 ? " late" : "");
        break;
    }
    case TimingEvent::Type::Wrong:
        // A wrong key is told by the key played and the event's own bar, not by its note.
        std::snprintf(text, sizeof text, "wrong key %s (bar %ld)", keyName(event.played.key).c_str(), event.bar);
        break;
    case TimingEvent::Type::Missed:
        std::snprintf(text, sizeof text, "missed %s (bar %ld beat %g)", keyName(note.key).c_str(), note.bar, note.beat);
        break;
    }
    return text;
}

// The mutex is taken twice, in separate scopes, because it is not recursive: the first lock must
// be released before the second is taken. An event added in between is not in the report.
std::string TimingReport::json(const TimingSummary& summary) const {
    std::string events = "[";
    {
        std::lock_guard lock(_mutex);
        for (const TimingEvent& e : _events) {
            JsonObject object;
            object.add("type", typeName(e.type));
            // Which members appear depends on the type: a match has both the score's note and the
            // key played, a wrong key only the latter with its bar, a missed note only the former.
            if (e.type != TimingEvent::Type::Wrong) {
                object.add("bar", static_cast<long long>(e.note.bar))
                    .add("beat", e.note.beat)
                    .add("key", static_cast<long long>(e.note.key))
                    .add("hand", e.note.hand == Hand::Right ? "right" : "left")
                    .add("velocity", e.note.velocity)
                    .add("dueFrame", e.note.dueFrame);
            } else {
                object.add("bar", static_cast<long long>(e.bar));
            }
            if (e.type != TimingEvent::Type::Missed) {
                object.add("playedKey", static_cast<long long>(e.played.key))
                    .add("playedVelocity", e.played.velocity)
                    .add("playedFrame", e.played.frame)
                    .add("heardFrame", e.heardFrame);
            }
            if (e.type == TimingEvent::Type::Match) object.add("offsetMs", e.offsetMs);
            // A length of 1 means only the opening bracket is there, so the first element gets no
            // comma and an empty list stays "[]".
            if (events.size() > 1) events += ",";
            events += object.text();
        }
    }
    events += "]";
    std::string bars = "[";
    for (const auto& [bar, figures] : summary.bars) {
        if (bars.size() > 1) bars += ",";
        // Dropping the first character, the opening brace, lets the bar number lead the same
        // object: {"bar":3,"notes":... and so on.
        bars += "{\"bar\":" + std::to_string(bar) + "," + figuresJson(figures).substr(1);
    }
    bars += "]";
    JsonObject report;
    // Needed again for the latency, which setLatencyFrames() may change from another thread.
    std::lock_guard lock(_mutex);
    report.add("rate", _rate)
        .add("latencyFrames", _latency)
        .add("windowMs", _window)
        .addRaw("take", figuresJson(summary.take))
        .addRaw("bars", bars)
        .addRaw("events", events);
    return report.text();
}

} // namespace halcyra
