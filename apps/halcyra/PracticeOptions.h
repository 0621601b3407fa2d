#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace halcyra {

struct MusicalScore;
class ScoreTransport;

// The lesson player's options, shared by `render` and `practice`: --tempo, --metronome,
// --count-in, --loop A:B (bars, both included; rendering, --passes N of it, then on to the end),
// --hand left|right|both, --mute TRACK.
struct PracticeOptions {
    double tempo = 1;
    bool metronome = false;
    int countIn = 0;
    std::string loop; // "A:B"
    int passes = 2;
    std::string hand = "both";
    std::vector<int> mutedTracks;

    // withPasses: the option --passes (a render plays its passes and then the rest).
    void add(CLI::App& command, bool withPasses);
    // Whether any of them was given: the score is then played through the transport.
    bool any() const;
    // The bars of --loop; a usage error unless it reads A:B with 1 <= A <= B.
    std::pair<long, long> loopBars() const;
    // Sets the transport up as asked (a loop also starts playback at its first bar), and plays.
    void start(ScoreTransport& transport) const;

    // A render of the score through a transport so started: asked after each block, ends the
    // loop once its passes are played; true once the piece has ended and nothing sounds.
    bool renderFinished(ScoreTransport& transport) const;
    // Score seconds (at tempo factor 1) such a render plays: from the loop's first bar its
    // passes, then on to the end; a count-in before the first note and before each pass.
    double renderSeconds(const MusicalScore& score) const;
};

} // namespace halcyra
