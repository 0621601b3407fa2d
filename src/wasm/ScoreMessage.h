#pragma once

#include "halcyra3/transport/MusicalScore.h"

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace halcyra {

// A score in musical time as a run of numbers, so that one engine can read a file and another
// (on the audio thread of a web page, with memory of its own) take the score a few notes at a
// time without reading anything: the tempo map's pieces, the time signatures, then the notes in
// their order, each note's fields as numbers. Articulations are not carried: every note is
// "normal", as a MIDI file's notes are.
class ScoreMessage {
public:
    // Values before the tempo map's pieces: ticks a quarter of the tempo map and of the meter,
    // whether the score has a time signature, where it ends (score seconds), and the counts of
    // pieces, time signatures, notes and pedal changes.
    static constexpr std::size_t HEADER_VALUES = 8;
    static constexpr std::size_t PIECE_VALUES = 3;  // tick, numerator, denominator
    static constexpr std::size_t METER_VALUES = 3;  // tick, numerator, denominator
    static constexpr std::size_t PEDAL_VALUES = 2;  // seconds, depth
    // ticks, seconds, key, velocity, track, channel, hand, key-up (-1: at its end), soft pedal
    static constexpr std::size_t NOTE_VALUES = 11;
    static constexpr int MAX_TRACK = 65535;         // a MIDI file holds at most 65,536 tracks

    // The score's numbers. Fails with "Only notes of the \"normal\" articulation can be sent."
    // for any other.
    static std::vector<double> encode(const MusicalScore& score);

    // Takes a score's numbers in runs of any length, checking each record as it completes; every
    // failure is an Error starting "Invalid score message: ", after which it takes nothing more.
    class Reader {
    public:
        void take(std::span<const double> values);
        // Every value of the score has come.
        bool complete() const { return _stage == Stage::Done; }
        // The score, once complete (else an Error); the reader is empty afterwards.
        MusicalScore finish();

    private:
        enum class Stage { Header, Pieces, Meters, Pedals, Notes, Done, Failed };
        void record(); // the values of one record have come
        void header();
        void pedal();
        void note();
        void next(); // the stage after the records of this one
        [[noreturn]] void fail(const char* what);

        Stage _stage = Stage::Header;
        std::array<double, NOTE_VALUES> _record{};
        std::size_t _filled = 0;
        std::size_t _left = 0; // records of this stage still to come
        std::size_t _meterCount = 0;
        std::size_t _noteCount = 0;
        std::size_t _pedalCount = 0;
        double _tempoTicks = 0;
        double _meterTicks = 0;
        std::vector<TempoMap::Piece> _pieces;
        std::vector<MeterMap::Change> _meters;
        MusicalScore _score;
    };
};

} // namespace halcyra
