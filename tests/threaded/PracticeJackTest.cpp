// Practising on a real JACK server (the dummy backend): a JACK client of the test's own is the
// pianist, playing keys on its MIDI output at known frames of the output it also hands to the
// server (as the program's output would), and the engine's JACK MIDI input, following that output,
// hands them through the practice listener to the timing feedback, the wait mode and the live
// performance, which an engine thread renders a lead ahead of the output, the lesson player's
// transport as its accompaniment.
#include "support/JackServer.h"
#include "halcyra/ScoreReader.h"
#include "halcyra3/elements/Sample.h"
#include "halcyra3/input/JackMidiInput.h"
#include "halcyra3/live/LivePerformance.h"
#include "halcyra3/practice/PracticeListener.h"
#include "halcyra3/practice/TimingFeedback.h"
#include "halcyra3/practice/WaitMode.h"
#include "halcyra3/transport/ScoreTransport.h"
#include "halcyra/NoteListReader.h"
#include "instruments/HalcyraInstrument.h"
#include "instruments/SampledInstrument.h"

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace halcyra;
using namespace std::chrono_literals;

namespace {

constexpr int RATE = 44100; // the live performance's
constexpr int PERIOD = 128;
constexpr double LEAD = 128; // frames the output keeps ready ahead, as at --latency 3
constexpr double MS = RATE / 1000.0;
// Whole frames nearest to a time in milliseconds.
double framesOf(double milliseconds) { return std::round(milliseconds * MS); }

struct Message {
    std::uint64_t frame; // of the output the pianist hands out
    std::uint8_t bytes[3];
};

// The pianist and the output at once: each cycle it hands the server a period of (silent) output
// and counts the frames handed out; it plays each message in the cycle that hands out its frame,
// at that frame's place in the cycle. A message whose cycle has passed is lost (and counted).
class Pianist {
public:
    explicit Pianist(const std::string& server) {
        jack_status_t status{};
        _client = jack_client_open("test-pianist", static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
                                   server.c_str());
        if (_client == nullptr) return;
        _keys = jack_port_register(_client, "keys", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        _out = jack_port_register(_client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(_client, &Pianist::process, this);
        if (_keys == nullptr || _out == nullptr || jack_activate(_client) != 0) {
            jack_client_close(_client);
            _client = nullptr;
        }
    }
    ~Pianist() {
        if (_client != nullptr) jack_client_close(_client);
    }
    Pianist(const Pianist&) = delete;
    Pianist& operator=(const Pianist&) = delete;

    bool ready() const { return _client != nullptr; }
    std::uint32_t periodFrames() const { return jack_get_buffer_size(_client); }
    // Output frames handed out so far, this cycle's included.
    std::uint64_t handedOut() const { return _handedOut.load(std::memory_order_acquire); }
    void play(std::vector<Message> messages) {
        std::sort(messages.begin(), messages.end(), [](const Message& a, const Message& b) { return a.frame < b.frame; });
        _messages = std::move(messages);
        _armed.store(true, std::memory_order_release);
    }
    std::uint64_t lost() const { return _lost.load(std::memory_order_relaxed); }

private:
    static int process(jack_nframes_t frames, void* self) { return static_cast<Pianist*>(self)->cycle(frames); }

    int cycle(jack_nframes_t frames) {
        void* midi = jack_port_get_buffer(_keys, frames);
        jack_midi_clear_buffer(midi);
        auto* out = static_cast<float*>(jack_port_get_buffer(_out, frames));
        std::fill(out, out + frames, 0.0f);
        const std::uint64_t first = _handedOut.load(std::memory_order_relaxed);
        if (_armed.load(std::memory_order_acquire)) {
            for (; _next < _messages.size() && _messages[_next].frame < first + frames; ++_next) {
                if (_messages[_next].frame < first) {
                    _lost.fetch_add(1, std::memory_order_relaxed);
                    continue;
                }
                jack_midi_event_write(midi, static_cast<jack_nframes_t>(_messages[_next].frame - first), _messages[_next].bytes, 3);
            }
        }
        _handedOut.store(first + frames, std::memory_order_release);
        return 0;
    }

    jack_client_t* _client = nullptr;
    jack_port_t* _keys = nullptr;
    jack_port_t* _out = nullptr;
    std::vector<Message> _messages; // written before _armed is set, then read by the cycle only
    std::size_t _next = 0;
    std::atomic<bool> _armed{false};
    std::atomic<std::uint64_t> _handedOut{0};
    std::atomic<std::uint64_t> _lost{0};
};

template <class Condition>
bool waitFor(Condition condition, std::chrono::milliseconds timeout) {
    for (const auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

struct Heard {
    std::mutex mutex;
    std::vector<TimingEvent> events;

    void operator()(const TimingEvent& e) {
        std::lock_guard lock(mutex);
        events.push_back(e);
    }
    std::vector<TimingEvent> of(TimingEvent::Type type) {
        std::lock_guard lock(mutex);
        std::vector<TimingEvent> found;
        for (const TimingEvent& e : events) {
            if (e.type == type) found.push_back(e);
        }
        return found;
    }
};

// The engine's side of the output: renders the live performance in blocks, never more than the
// lead ahead of the frames the pianist's client has handed out, as the player's engine thread
// keeps a ring of blocks ahead of the device. So a key the JACK input lands one period and the
// lead after the frame the pianist played it at has never been rendered yet.
class EngineThread {
public:
    static constexpr double BLOCK = 64;

    EngineThread(std::shared_ptr<IAudioSource> source, const Pianist& pianist)
        : _source(std::move(source)), _thread([this, &pianist] {
              while (!_stop.load(std::memory_order_acquire)) {
                  while (_rendered.load(std::memory_order_relaxed) + BLOCK <= static_cast<double>(pianist.handedOut()) + LEAD) {
                      _source->getSample(BLOCK)->destroy();
                      _rendered.store(_rendered.load(std::memory_order_relaxed) + BLOCK, std::memory_order_release);
                  }
                  std::this_thread::sleep_for(1ms);
              }
          }) {}
    ~EngineThread() {
        _stop.store(true, std::memory_order_release);
        _thread.join();
    }
    double rendered() const { return _rendered.load(std::memory_order_acquire); }

private:
    std::shared_ptr<IAudioSource> _source;
    std::atomic<bool> _stop{false};
    std::atomic<double> _rendered{0};
    std::thread _thread; // last: runs once the rest is made
};

// A JACK server, the pianist's client, and the engine's JACK input following the pianist's output.
class PracticeJack : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(_server.started());
        // The engine's JACK input connects to the default server.
        setenv("JACK_DEFAULT_SERVER", _server.name().c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        ASSERT_TRUE(waitFor(
            [&] {
                _pianist = std::make_unique<Pianist>(_server.name());
                return _pianist->ready();
            },
            10s))
            << "the JACK server did not come up: " << _server.errors();
        ASSERT_EQ(_pianist->periodFrames(), static_cast<std::uint32_t>(PERIOD));
        _input = std::make_unique<JackMidiInput>();
        _input->followOutput(
            "test-pianist", [this] { return _pianist->handedOut(); },
            [] { return static_cast<std::uint64_t>(LEAD); }, nullptr); // a fixed lead: the period does not change
    }
    void TearDown() override {
        if (_input) _input->close();
    }

    // Connects the engine's input to the pianist's keys, for the listener.
    void listen(IMidiListener& listener) {
        const std::vector<MidiPort> ports = _input->ports();
        const auto port = std::find_if(ports.begin(), ports.end(), [](const MidiPort& p) { return p.name == "test-pianist:keys"; });
        ASSERT_NE(port, ports.end());
        _input->open(*port, listener);
        std::this_thread::sleep_for(100ms); // let the connections take effect
    }
    double handedOut() const { return static_cast<double>(_pianist->handedOut()); }
    // A key that is to land at output frame `landing` (and is let go `held` frames later): the
    // pianist plays it one period and the lead before.
    static void strike(std::vector<Message>& messages, int key, double landing, double held = 100 * MS) {
        const double played = landing - PERIOD - LEAD;
        messages.push_back({static_cast<std::uint64_t>(played), {0x90, static_cast<std::uint8_t>(key), 90}});
        messages.push_back({static_cast<std::uint64_t>(played + held), {0x80, static_cast<std::uint8_t>(key), 0}});
    }
    // Until the output clock passes `frame` (the dummy backend runs in real time).
    void waitUntil(double frame) {
        ASSERT_TRUE(waitFor([&] { return handedOut() > frame; }, 60s)) << "the server stopped running cycles";
    }

    test::JackServer _server{RATE, PERIOD};
    std::unique_ptr<Pianist> _pianist;
    std::unique_ptr<JackMidiInput> _input;
};

const std::shared_ptr<SampledInstrument>& piano() {
    static const std::shared_ptr<SampledInstrument> instrument = HalcyraInstrument::builtInPiano();
    return instrument;
}

std::vector<TransportEvent> eventsOf(ScoreTransport& transport) {
    std::vector<TransportEvent> events;
    for (TransportEvent e; transport.pollEvent(e);) events.push_back(e);
    return events;
}

std::vector<double> framesOf(const std::vector<TransportEvent>& events, TransportEvent::Type type, int key = -1) {
    std::vector<double> frames;
    for (const TransportEvent& e : events) {
        if (e.type == type && (key < 0 || e.key == key)) frames.push_back(e.frame);
    }
    return frames;
}

TEST_F(PracticeJack, ReportsEachKeysOffsetToTheFrameAndTheWrongAndMissedNotes) {
    Heard heard;
    const auto clock = [&] { return handedOut(); };
    // A key lands one period and the lead after the frame the pianist hears as they press it.
    auto timing = std::make_shared<TimingFeedback>(RATE, PERIOD + LEAD, clock, std::ref(heard));
    PracticeListener listener(nullptr, timing);
    listen(listener);

    // Five notes half a second apart, due from half a second from now. The pianist plays the
    // first 40 ms early, the second on time, the third 35 ms late, leaves out the fourth, plays
    // the fifth on time, and strikes a key of no note between the second and the third, and one
    // below the piano.
    const double base = clock() + RATE / 2.0;
    const int keys[] = {60, 62, 64, 65, 67};
    const double offsets[] = {-40, 0, 35, 0, 0};
    std::vector<Message> messages;
    for (std::size_t i = 0; i < 5; ++i) {
        const double due = base + static_cast<double>(i) * RATE / 2.0;
        timing->addNote({i, 1 + static_cast<long>(i) / 2, 1.0 + static_cast<double>(i % 2) * 2, keys[i], 80, due});
        if (i != 3) strike(messages, keys[i], due + framesOf(offsets[i]) + PERIOD + LEAD);
    }
    const double lastKey = base + std::floor(2.25 * RATE);
    strike(messages, 61, base + std::floor(1.25 * RATE) + PERIOD + LEAD);
    strike(messages, 10, lastKey + PERIOD + LEAD);
    _pianist->play(messages);

    // Until the clock has passed the last key's window: everything is decided by then.
    waitUntil(lastKey + 200 * MS + 2 * (PERIOD + LEAD));
    std::this_thread::sleep_for(20ms); // the feedback's next round
    _input->close();
    const std::size_t decidedByTheClock = [&] {
        std::lock_guard lock(heard.mutex);
        return heard.events.size();
    }();
    timing->finish();
    EXPECT_EQ(decidedByTheClock, 7u) << "the clock passed every window, yet not everything was decided";
    ASSERT_EQ(_pianist->lost(), 0u) << "the pianist's client came too late for its own cycles";

    const std::vector<TimingEvent> matches = heard.of(TimingEvent::Type::Match);
    std::string figures;
    for (const TimingEvent& e : matches) figures += std::to_string(e.offsetMs) + " ";
    std::printf("offsets reported, ms: %s\n", figures.c_str());
    RecordProperty("offsets_ms", figures);
    ASSERT_EQ(matches.size(), 4u);
    for (const TimingEvent& m : matches) {
        EXPECT_EQ(m.played.key, m.note.key);
        EXPECT_NEAR(m.offsetMs, offsets[m.note.index], 1.0) << "note " << m.note.index;
        EXPECT_EQ(m.heardFrame - m.note.dueFrame, framesOf(offsets[m.note.index])) << "note " << m.note.index << ": not to the frame";
        EXPECT_EQ(m.played.velocity, 90);
    }
    const std::vector<TimingEvent> wrong = heard.of(TimingEvent::Type::Wrong);
    ASSERT_EQ(wrong.size(), 2u);
    EXPECT_EQ(wrong[0].played.key, 61);
    EXPECT_EQ(wrong[1].played.key, 10);
    const std::vector<TimingEvent> missed = heard.of(TimingEvent::Type::Missed);
    ASSERT_EQ(missed.size(), 1u);
    EXPECT_EQ(missed[0].note.index, 3u);
    EXPECT_EQ(timing->dropped(), 0u);

    const TimingSummary summary = timing->summary();
    EXPECT_NEAR(summary.take.meanOffsetMs, (framesOf(-40) + framesOf(35)) / MS / 4, 1e-9);
    EXPECT_EQ(summary.take.missed, 1u);
    EXPECT_EQ(summary.take.wrong, 2u);
    EXPECT_DOUBLE_EQ(summary.take.within30, 0.5);
    EXPECT_DOUBLE_EQ(summary.take.within60, 1.0);
}

TEST_F(PracticeJack, WaitModeStopsAtTheChordUntilItsThirdKeyLandsAndGoesOnOnThatFrame) {
    // The right hand's chord C4 E4 G4 at 1 s (G4 10 ms after the others), the left hand's C3 under
    // it and its G2 half a second later, the right hand's D4 at 2 s; 60 quarters a minute.
    auto transport = std::make_shared<ScoreTransport>(
        piano(), NoteListReader::readMusical("1.0 1.0 C4 80\n1.0 1.0 E4 80\n1.01 1.0 G4 80\n1.0 2.0 C3 70\n"
                                             "1.5 0.5 G2 70\n2.0 0.5 D4 80\n"),
        AudioDescriptor(RATE, 2));
    auto wait = std::make_shared<WaitMode>(transport->score(), PracticeHands::Right);
    transport->setGate(wait);
    auto live = std::make_shared<LivePerformance>(piano());
    live->setAccompaniment(transport); // the live performance's frames are the transport's
    PracticeListener listener(live, nullptr, wait);
    listen(listener);
    EngineThread engine(live, *_pianist);

    const double now = handedOut();
    const double start = now + 1.5 * RATE;
    transport->play(start);
    const double due = start + RATE;
    const double third = start + std::floor(1.7 * RATE) + 37;
    std::vector<Message> messages;
    // First a key of no note, struck twice: under the thread sanitizer the first messages through
    // JACK's port buffers are its suppressed reports (tests/tsan.supp), and matching one stalls the
    // pianist's thread for a sixth of a second, so that JACK drops the client's cycles and a key
    // played in them; later messages take the same paths and cost nothing.
    for (const double seconds : {0.2, 0.5}) strike(messages, 21, now + std::floor(seconds * RATE) + PERIOD + LEAD);
    strike(messages, 60, start + std::floor(1.2 * RATE), RATE);
    strike(messages, 64, start + std::floor(1.4 * RATE), RATE);
    strike(messages, 67, third, RATE);
    _pianist->play(messages);

    waitUntil(start + 1.6 * RATE);
    const TransportStatus twoHeld = transport->status();
    waitUntil(start + 2.5 * RATE);
    // The engine may lag the output under a sanitizer; it catches up, with every key at its frame.
    ASSERT_TRUE(waitFor([&] { return engine.rendered() >= start + 2.5 * RATE; }, 60s)) << "the engine stopped rendering";
    _input->close();
    ASSERT_EQ(_pianist->lost(), 0u) << "the pianist's client came too late for its own cycles";
    const std::vector<TransportEvent> events = eventsOf(*transport);

    if (twoHeld.frame > due && twoHeld.frame < third) { // the status was read while it waited
        EXPECT_TRUE(twoHeld.waiting);
        EXPECT_TRUE(twoHeld.awaits(60) && twoHeld.awaits(64) && twoHeld.awaits(67));
    }
    EXPECT_EQ(framesOf(events, TransportEvent::Type::Wait), (std::vector<double>{due, due, due}));
    const std::vector<double> onsets = framesOf(events, TransportEvent::Type::NoteOn);
    EXPECT_EQ(std::count_if(onsets.begin(), onsets.end(), [&](double f) { return f >= due && f < third; }), 0)
        << "a note started while two of the chord's three keys were held";
    EXPECT_EQ(framesOf(events, TransportEvent::Type::GoOn), std::vector<double>{third});
    EXPECT_EQ(framesOf(events, TransportEvent::Type::NoteOn, 60), std::vector<double>{third});
    EXPECT_EQ(framesOf(events, TransportEvent::Type::NoteOn, 67), std::vector<double>{third + std::floor(0.01 * RATE)});
    EXPECT_EQ(framesOf(events, TransportEvent::Type::NoteOn, 48), std::vector<double>{third});
    // The other hand's next note, where the tempo puts it from the frame the score went on.
    EXPECT_EQ(framesOf(events, TransportEvent::Type::NoteOn, 43), std::vector<double>{third + std::floor(0.5 * RATE)});
    std::printf("waited from frame %.0f, went on at %.0f (the third key's frame), G2 at %.0f\n", due - start,
                third - start, framesOf(events, TransportEvent::Type::NoteOn, 43).at(0) - start);
    // What the pianist played sounded: the live performance had the three keys.
    EXPECT_GE(live->status().frame, start + 2.5 * RATE - PERIOD);
}

TEST_F(PracticeJack, ATakeOfARealPiecePlayedWithJitterHasTheJittersMeanOffset) {
    // The first bars of the Minuet in G: the transport plays the left hand, the pianist the
    // right, each key up to 10 ms off its note, at random.
    MusicalScore score = ScoreReader::readMusical(std::string(HALCYRA_SOURCE_DIR) + "/examples/minuet_in_g.mid");
    constexpr double SECONDS = 6;
    auto transport = std::make_shared<ScoreTransport>(piano(), score, AudioDescriptor(RATE, 2));
    transport->setHandMuted(Hand::Right, true, 0);
    auto live = std::make_shared<LivePerformance>(piano());
    live->setAccompaniment(transport);
    Heard heard;
    auto timing = std::make_shared<TimingFeedback>(RATE, PERIOD + LEAD, [&] { return handedOut(); }, std::ref(heard));
    PracticeListener listener(live, timing);
    listen(listener);
    EngineThread engine(live, *_pianist);

    const double start = handedOut() + RATE / 2.0;
    transport->play(start);
    std::mt19937 random(21);
    std::uniform_int_distribution<int> jitter(-static_cast<int>(10 * MS), static_cast<int>(10 * MS));
    std::vector<Message> messages;
    double jitterSum = 0;
    std::size_t played = 0;
    for (const MusicalNote& note : score.notes) {
        if (note.hand != Hand::Right || note.onset >= SECONDS) continue;
        const int off = jitter(random);
        jitterSum += off / MS;
        ++played;
        strike(messages, note.key, start + std::floor(note.onset * RATE) + PERIOD + LEAD + off, 0.5 * note.duration * RATE);
    }
    ASSERT_GT(played, 10u);
    _pianist->play(messages);

    // The score's notes of the right hand, as the transport starts them (a key a little early
    // waits for its note).
    std::size_t notes = 0;
    const auto take = [&] {
        for (TransportEvent e; transport->pollEvent(e);) {
            const MusicalNote& note = score.notes[static_cast<std::size_t>(std::max<std::int64_t>(e.note, 0))];
            if (e.type != TransportEvent::Type::NoteOn || note.hand != Hand::Right || note.onset >= SECONDS) continue;
            timing->addNote(PracticeNote::of(score, static_cast<std::size_t>(e.note), e.frame));
            ++notes;
        }
    };
    const double end = start + SECONDS * RATE + 300 * MS + 2 * (PERIOD + LEAD);
    ASSERT_TRUE(waitFor(
        [&] {
            take();
            return handedOut() > end;
        },
        60s));
    take();
    _input->close();
    std::this_thread::sleep_for(20ms);
    timing->finish();
    ASSERT_EQ(_pianist->lost(), 0u) << "the pianist's client came too late for its own cycles";

    const TimingSummary summary = timing->summary();
    const double jitterMean = jitterSum / static_cast<double>(played);
    std::printf("%zu notes: mean offset %.4f ms, the jitter's mean %.4f ms, spread %.2f ms, %.0f %% within 30 ms\n",
                played, summary.take.meanOffsetMs, jitterMean, summary.take.spreadMs, 100 * summary.take.within30);
    RecordProperty("mean_offset_ms", std::to_string(summary.take.meanOffsetMs));
    RecordProperty("jitter_mean_ms", std::to_string(jitterMean));
    EXPECT_EQ(notes, played);
    EXPECT_EQ(summary.take.played, played);
    EXPECT_EQ(summary.take.missed, 0u);
    EXPECT_EQ(summary.take.wrong, 0u);
    EXPECT_NEAR(summary.take.meanOffsetMs, jitterMean, 1.0);
    EXPECT_DOUBLE_EQ(summary.take.within30, 1.0);
    EXPECT_GE(summary.bars.size(), 2u);
}

} // namespace
