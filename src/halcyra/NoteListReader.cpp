/*
 * Reads a plain text list of notes, one to a line, into a Score, and can restate a Score in
 * musical time. read splits the text into lines and words, takes an optional tempo line with a
 * meter ahead of the notes, and throws an Error naming the line at the first problem. Onsets and
 * durations are taken as seconds and the tempo does not scale them; musicalOf uses it to place the
 * notes on ticks. The parsing helpers return an empty optional for a bad word and leave the
 * message to read.
 */
#include "halcyra/NoteListReader.h"

#include "halcyra3/utils/Error.h"
#include "music/LenientNumber.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace halcyra {

namespace {

// Newline is absent because read has already split the text there. Carriage return is included, so
// lines ending in CR LF leave no stray character on the last word.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// The words of one line up to a comment.
std::vector<std::string_view> wordsOf(std::string_view line) {
    // The words are views into the line, so they are valid only as long as the caller's text.
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isSpace(line[i])) ++i;
        // A # opens a comment only at the start of a word, so the sharp in C#4 stays part of the
        // pitch.
        if (i == line.size() || line[i] == '#') break;
        const std::size_t start = i;
        while (i < line.size() && !isSpace(line[i])) ++i;
        words.push_back(line.substr(start, i - start));
    }
    return words;
}

// Accepts a word only if all of it is a number: 4x stops early and is refused, as are an empty
// word, a leading plus sign and a value that does not fit an int.
std::optional<int> parseInteger(std::string_view word) {
    int value = 0;
    const char* end = word.data() + word.size();
    const auto [stop, error] = std::from_chars(word.data(), end, value);
    if (error != std::errc() || stop != end || word.empty()) return std::nullopt;
    return value;
}

// "N/D": N beats of 1/D notes, N 1..64, D a power of two up to 64.
std::optional<std::pair<int, int>> parseMeter(std::string_view word) {
    const std::size_t slash = word.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::optional<int> numerator = parseInteger(word.substr(0, slash));
    const std::optional<int> denominator = parseInteger(word.substr(slash + 1));
    // A power of two shares no bit with the number below it: 8 & 7 is 0, while 6 & 5 is 4 and is
    // refused. The range test is needed as well, since 0 would pass the bit test.
    if (!numerator || !denominator || *numerator < 1 || *numerator > 64 || *denominator < 1 || *denominator > 64 ||
        (*denominator & (*denominator - 1)) != 0) {
        return std::nullopt;
    }
    return std::pair{*numerator, *denominator};
}

} // namespace

// Takes either a pitch ordinal as a number, or a capital letter with at most one # or b and an
// octave. C4 is 0 + 12 * 4 = 48 and C#4 is 49.
std::optional<int> NoteListReader::parsePitch(std::string_view word) {
    if (word.empty()) return std::nullopt;
    if (word.front() == '-' || (word.front() >= '0' && word.front() <= '9')) return parseInteger(word);
    static constexpr int LETTER_CLASSES[] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
    if (word.front() < 'A' || word.front() > 'G') return std::nullopt;
    // Held in 64 bits because twelve times a large octave can exceed an int; the range is checked
    // before the result is narrowed.
    std::int64_t pitchClass = LETTER_CLASSES[word.front() - 'A'];
    word.remove_prefix(1);
    if (!word.empty() && (word.front() == '#' || word.front() == 'b')) {
        // The class may leave 0 to 11 and is not wrapped, which gives the right octave: Cb4 is -1
        // + 48 = 47, the same as B3, 11 + 36.
        pitchClass += word.front() == '#' ? 1 : -1;
        word.remove_prefix(1);
    }
    // An octave is required, as an empty rest is not a number. A second accidental also fails
    // here, since C##4 leaves #4.
    const std::optional<int> octave = parseInteger(word);
    if (!octave) return std::nullopt;
    const std::int64_t ordinal = pitchClass + 12 * std::int64_t{*octave};
    if (ordinal < std::numeric_limits<int>::min() || ordinal > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(ordinal);
}

Score NoteListReader::read(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3); // a byte-order mark some editors write
    Score score;
    score.sourceFormat = "note list";
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        const std::string_view line = text.substr(0, newline);
        // A last line without a newline takes all the remaining text, which ends the loop.
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        // Blank and comment lines are counted too, so the number in a message matches the line in
        // the text.
        ++lineNumber;

        const std::vector<std::string_view> words = wordsOf(line);
        if (words.empty()) continue;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        // Always throws, so the optionals tested below are dereferenced only when they hold a
        // value.
        auto fail = [&](const std::string& problem) { throw Error(where + problem); };
        auto bad = [&](const char* field, std::string_view word) {
            fail(std::string("bad ") + field + " '" + std::string(word) + "'");
        };
        if (words[0] == "tempo") {
            if (!score.notes.empty()) fail("the tempo line must come before the first note");
            if (words.size() > 3) fail("unexpected '" + std::string(words[3]) + "' after the meter");
            const std::optional<double> tempo = words.size() > 1 ? parseDecimal(words[1]) : std::nullopt;
            // Written as a negated range so that a value that is not a number, which fails every
            // comparison, would be refused too.
            if (!tempo || !(*tempo >= MIN_TEMPO && *tempo <= MAX_TEMPO)) {
                fail("bad tempo '" + std::string(words.size() > 1 ? words[1] : "") + "' (quarter notes a minute, " +
                     std::to_string(static_cast<int>(MIN_TEMPO)) + " to " + std::to_string(static_cast<int>(MAX_TEMPO)) + ")");
            }
            score.tempo = *tempo;
            if (words.size() == 3) {
                const auto meter = parseMeter(words[2]);
                if (!meter) fail("bad meter '" + std::string(words[2]) + "' (as 3/4 or 6/8)");
                score.meterNumerator = meter->first;
                score.meterDenominator = meter->second;
            }
            continue;
        }
        // The order of a note's words is onset, duration, pitch, then optionally velocity and
        // articulation. With one word the duration is the first thing missing, with two the pitch.
        if (words.size() < 3) fail(words.size() == 1 ? "missing duration" : "missing pitch");
        if (words.size() > 5) fail("unexpected '" + std::string(words[5]) + "' after the articulation");
        if (score.notes.size() >= MAX_NOTES) fail("more than " + std::to_string(MAX_NOTES) + " notes");

        ScoreNote note;
        const std::optional<double> onset = parseDecimal(words[0]);
        if (!onset || *onset < 0) bad("onset", words[0]);
        note.onset = *onset + 0.0; // no -0
        const std::optional<double> duration = parseDecimal(words[1]);
        if (!duration || *duration <= 0) bad("duration", words[1]);
        note.duration = *duration;
        const std::optional<int> pitch = parsePitch(words[2]);
        if (!pitch) bad("pitch", words[2]);
        note.pitch = *pitch;
        // Without a fourth word the note keeps the velocity a ScoreNote starts with.
        if (words.size() > 3) {
            const std::optional<double> velocity = parseDecimal(words[3]);
            if (!velocity || *velocity < 0 || *velocity > 127) bad("velocity", words[3]);
            note.velocity = *velocity;
        }
        if (words.size() > 4) note.articulation = std::string(words[4]);
        Score::checkNoteEnd(note.onset + note.duration, "line " + std::to_string(lineNumber));
        score.notes.push_back(std::move(note));
    }
    score.sortByOnset();
    // A note list has no events besides its notes, so the last event is the end of the notes.
    score.lastEventTime = score.endTime();
    return score;
}

MusicalScore NoteListReader::musicalOf(const Score& score) {
    // Without a tempo a quarter lasts one second, so a second is TICKS_PER_QUARTER ticks.
    const double tempo = score.tempo > 0 ? score.tempo : 60;
    MusicalScore musical;
    musical.tempo = TempoMap::constant(tempo, TICKS_PER_QUARTER);
    musical.hasTimeSignature = score.meterNumerator > 0;
    std::vector<MeterMap::Change> meters;
    if (musical.hasTimeSignature) meters.push_back({0, TimeSignature{score.meterNumerator, score.meterDenominator}});
    musical.meter = MeterMap(TICKS_PER_QUARTER, std::move(meters));
    musical.notes.reserve(score.notes.size());
    for (const ScoreNote& scoreNote : score.notes) {
        MusicalNote& note = musical.notes.emplace_back();
        note.onset = scoreNote.onset;
        note.duration = scoreNote.duration;
        // Here ticks are derived from seconds, the reverse of the MIDI reader, and may be
        // fractional. At tempo 120, an onset of 0.75 seconds lies 1.5 quarters in. Onset and
        // duration must be set first, because end() is used for the end tick.
        note.onsetTick = musical.tempo.tick(note.onset);
        note.endTick = musical.tempo.tick(note.end());
        // Turns the pitch ordinal back into a MIDI key number: C4, ordinal 48, is key 60.
        note.key = scoreNote.pitch + 12;
        note.velocity = scoreNote.velocity;
        note.channel = scoreNote.channel;
        note.articulation = scoreNote.articulation;
    }
    musical.finish();
    return musical;
}

MusicalScore NoteListReader::readMusical(std::string_view text) { return musicalOf(read(text)); }

} // namespace halcyra
