/*
 * Flattens a score into one list of doubles and rebuilds it from such a list, checking values on
 * the way in. A header of counts comes first, then tempo pieces, meter changes, pedal changes and
 * notes, each a record of fixed size, so the stream needs no separators. The reader collects one
 * record at a time, and the current stage decides its size and which checks it meets; a count of
 * records left moves it to the next stage. The score can be taken out once the last counted record
 * is in, and any refusal ends the reading.
 */
#include "wasm/ScoreMessage.h"

#include "halcyra/MidiFileReader.h"
#include "halcyra3/utils/Error.h"
#include "music/PerformableNoteArticulation.h"

#include <cmath>
#include <string>

namespace halcyra {
namespace {

// Not-a-number fails the comparisons and infinity fails a finite bound, so a value that passes can
// be cast to an integer type holding that range.
bool whole(double value, double lowest, double highest) {
    return value >= lowest && value <= highest && value == std::floor(value);
}

} // namespace

std::vector<double> ScoreMessage::encode(const MusicalScore& score) {
    const std::vector<TempoMap::Piece>& pieces = score.tempo.pieces();
    const std::vector<MeterMap::Change> meters = score.meter.changes();
    // Slot 6 counts the notes and slot 7 the pedal changes, though pedal changes come first in the
    // body. header() reads the slots by position, so both places must change together.
    std::vector<double> values{score.tempo.ticksPerQuarter(), score.meter.ticksPerQuarter(),
                               score.hasTimeSignature ? 1.0 : 0.0, score.endSeconds,
                               static_cast<double>(pieces.size()), static_cast<double>(meters.size()),
                               static_cast<double>(score.notes.size()), static_cast<double>(score.sustain.size())};
    values.reserve(values.size() + PIECE_VALUES * pieces.size() + METER_VALUES * meters.size() +
                   PEDAL_VALUES * score.sustain.size() + NOTE_VALUES * score.notes.size());
    for (const TempoMap::Piece& piece : pieces) values.insert(values.end(), {piece.tick, piece.numerator, piece.denominator});
    for (const MeterMap::Change& change : meters) {
        values.insert(values.end(), {change.tick, static_cast<double>(change.signature.numerator),
                                     static_cast<double>(change.signature.denominator)});
    }
    for (const MusicalScore::PedalChange& change : score.sustain) values.insert(values.end(), {change.seconds, change.depth});
    for (const MusicalNote& note : score.notes) {
        // A note record has no slot for articulation, so any other one is refused here instead of
        // being lost in transit.
        if (note.articulation != PerformableNoteArticulation::NORMAL) {
            throw Error("Only notes of the \"normal\" articulation can be sent.");
        }
        // Any negative keyEnd is sent as exactly -1, the one negative value note() accepts; -0.5
        // would otherwise be refused there.
        values.insert(values.end(), {note.onsetTick, note.endTick, note.onset, note.duration, static_cast<double>(note.key),
                                     note.velocity, static_cast<double>(note.track), static_cast<double>(note.channel),
                                     note.hand == Hand::Left ? 1.0 : 0.0, note.keyEnd < 0 ? -1.0 : note.keyEnd,
                                     note.softPedal ? 1.0 : 0.0});
    }
    return values;
}

// The list may arrive in pieces cut anywhere: a record begun in one call is completed by the next,
// since the stage and the fill position stay in the reader. A surplus value after the last record
// fails the whole message, and finish() then refuses it too.
void ScoreMessage::Reader::take(std::span<const double> values) {
    for (const double value : values) {
        if (_stage == Stage::Done) fail("more values than the score holds");
        if (_stage == Stage::Failed) fail("an earlier value was refused");
        _record[_filled++] = value;
        const std::size_t size = _stage == Stage::Header ? HEADER_VALUES
                                 : _stage == Stage::Pieces ? PIECE_VALUES
                                 : _stage == Stage::Meters ? METER_VALUES
                                 : _stage == Stage::Pedals ? PEDAL_VALUES
                                                           : NOTE_VALUES;
        if (_filled == size) {
            _filled = 0;
            record();
        }
    }
}

void ScoreMessage::Reader::record() {
    const auto& r = _record;
    switch (_stage) {
    case Stage::Header: header(); break;
    case Stage::Pieces:
        // The 0 fills a field that encode does not send; the pieces are checked together when
        // next() builds the tempo map.
        _pieces.push_back({r[0], 0, r[1], r[2]});
        if (--_left == 0) next();
        break;
    case Stage::Meters: {
        // A power of two shares no bit with the number below it: 8 & 7 is 0 and passes, 6 & 5 is 4
        // and is refused. The range check runs first, so the casts see only 1 to 64.
        const bool powerOfTwo = whole(r[2], 1, 64) && (static_cast<int>(r[2]) & (static_cast<int>(r[2]) - 1)) == 0;
        if (!(std::isfinite(r[0]) && r[0] >= 0) || !whole(r[1], 1, 255) || !powerOfTwo) fail("a time signature");
        _meters.push_back({r[0], TimeSignature{static_cast<int>(r[1]), static_cast<int>(r[2])}});
        if (--_left == 0) next();
        break;
    }
    case Stage::Pedals: pedal(); break;
    case Stage::Notes: note(); break;
    case Stage::Done:
    case Stage::Failed: break;
    }
}

void ScoreMessage::Reader::header() {
    const auto& r = _record;
    const auto limit = static_cast<double>(MidiFileReader::MAX_EVENTS);
    const auto positive = [](double value) { return std::isfinite(value) && value > 0; };
    // Pieces and meter changes must number at least one, because their stages are entered without
    // a check for zero and --_left would wrap around. The upper limit also bounds the memory
    // reserved below.
    if (!positive(r[0]) || !positive(r[1]) || !whole(r[2], 0, 1) || !(std::isfinite(r[3]) && r[3] >= 0) ||
        !whole(r[4], 1, limit) || !whole(r[5], 1, limit) || !whole(r[6], 0, limit) || !whole(r[7], 0, limit)) {
        fail("its header");
    }
    _tempoTicks = r[0];
    _meterTicks = r[1];
    _score.hasTimeSignature = r[2] != 0;
    _score.endSeconds = r[3];
    _meterCount = static_cast<std::size_t>(r[5]);
    _noteCount = static_cast<std::size_t>(r[6]);
    _pedalCount = static_cast<std::size_t>(r[7]);
    _pieces.reserve(static_cast<std::size_t>(r[4]));
    _meters.reserve(_meterCount);
    _score.notes.reserve(_noteCount);
    _score.sustain.reserve(_pedalCount);
    _left = static_cast<std::size_t>(r[4]);
    _stage = Stage::Pieces;
}

void ScoreMessage::Reader::pedal() {
    const auto& r = _record;
    const double previous = _score.sustain.empty() ? 0 : _score.sustain.back().seconds;
    // Times may repeat but not go back, and the first is compared with 0. The negated tests also
    // refuse a depth that is not a number.
    if (!(std::isfinite(r[0]) && r[0] >= previous) || !(r[1] >= 0 && r[1] <= 1)) {
        fail(("pedal change " + std::to_string(_score.sustain.size() + 1)).c_str());
    }
    _score.sustain.push_back({r[0], r[1]});
    if (--_left == 0) next();
}

void ScoreMessage::Reader::note() {
    const auto& r = _record;
    const double previousOnset = _score.notes.empty() ? 0 : _score.notes.back().onset;
    const bool ticks = std::isfinite(r[0]) && r[0] >= 0 && std::isfinite(r[1]) && r[1] >= r[0];
    const bool seconds = std::isfinite(r[2]) && r[2] >= previousOnset && std::isfinite(r[3]) && r[3] > 0;
    // The key end is either the -1 mark or a time no earlier than the onset in r[2].
    const bool keyUp = r[9] == -1 || (std::isfinite(r[9]) && r[9] >= r[2]);
    if (!ticks || !seconds || !whole(r[4], 0, 127) || !(r[5] >= 0 && r[5] <= 127) || !whole(r[6], 0, MAX_TRACK) ||
        !whole(r[7], 0, 15) || !whole(r[8], 0, 1) || !keyUp || !whole(r[10], 0, 1)) {
        fail(("note " + std::to_string(_score.notes.size() + 1)).c_str());
    }
    MusicalNote& note = _score.notes.emplace_back();
    note.onsetTick = r[0];
    note.endTick = r[1];
    note.onset = r[2];
    note.duration = r[3];
    note.key = static_cast<int>(r[4]);
    note.velocity = r[5];
    note.track = static_cast<int>(r[6]);
    note.channel = static_cast<int>(r[7]);
    note.hand = r[8] != 0 ? Hand::Left : Hand::Right;
    note.keyEnd = r[9];
    note.softPedal = r[10] != 0;
    if (--_left == 0) next();
}

void ScoreMessage::Reader::next() {
    if (_stage == Stage::Pieces) {
        try {
            _score.tempo = TempoMap::fromPieces(_tempoTicks, _pieces);
        } catch (const Error&) {
            fail("its tempo map");
        }
        _left = _meterCount;
        _stage = Stage::Meters;
        return;
    }
    if (_stage == Stage::Meters) {
        _score.meter = MeterMap(_meterTicks, std::move(_meters));
        _left = _pedalCount;
        _stage = Stage::Pedals;
        // Without pedal changes control falls through to the next branch, as no record would
        // arrive to trigger it. With no notes either, the score is Done right after its last meter
        // change.
        if (_left > 0) return;
    }
    if (_stage == Stage::Pedals) {
        _left = _noteCount;
        _stage = _left > 0 ? Stage::Notes : Stage::Done;
        return;
    }
    _stage = Stage::Done;
}

MusicalScore ScoreMessage::Reader::finish() {
    // Asking too early also fails the reader, so a partly read message cannot be continued
    // afterwards.
    if (_stage != Stage::Done) fail("it is not complete");
    MusicalScore score = std::move(_score);
    *this = Reader();
    return score;
}

void ScoreMessage::Reader::fail(const char* what) {
    // The stage is set before the throw, so a caller that catches the error and sends more values
    // is refused again.
    _stage = Stage::Failed;
    throw Error(std::string("Invalid score message: ") + what + ".");
}

} // namespace halcyra
