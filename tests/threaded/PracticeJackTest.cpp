// Timing practice on a real JACK server (the dummy backend): a JACK client of the test's own is
// the pianist, playing keys on its MIDI output at known frames of the output it also hands to the
// server (as the program's output would), and the engine's JACK MIDI input, following that output,
// hands them to the timing feedback through the practice listener.
#include "support/JackServer.h"
#include "halcyra3/input/JackMidiInput.h"
#include "halcyra3/practice/PracticeListener.h"
#include "halcyra3/practice/TimingFeedback.h"

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace halcyra;
using namespace std::chrono_literals;

namespace {

constexpr int RATE = 48000;
constexpr int PERIOD = 128;
constexpr double LEAD = 128; // frames the output keeps ready ahead, as at --latency 3
constexpr double MS = RATE / 1000.0;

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
};

TEST(PracticeJack, ReportsEachKeysOffsetToTheFrameAndTheWrongAndMissedNotes) {
    test::JackServer server(RATE, PERIOD);
    ASSERT_TRUE(server.started());
    // The engine's JACK input connects to the default server.
    setenv("JACK_DEFAULT_SERVER", server.name().c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    std::unique_ptr<Pianist> pianist;
    ASSERT_TRUE(waitFor(
        [&] {
            pianist = std::make_unique<Pianist>(server.name());
            return pianist->ready();
        },
        10s))
        << "the JACK server did not come up: " << server.errors();
    ASSERT_EQ(pianist->periodFrames(), static_cast<std::uint32_t>(PERIOD));

    Heard heard;
    const auto clock = [&] { return static_cast<double>(pianist->handedOut()); };
    // A key lands one period and the lead after the frame the pianist hears as they press it.
    auto timing = std::make_shared<TimingFeedback>(RATE, PERIOD + LEAD, clock, [&](const TimingEvent& e) {
        std::lock_guard lock(heard.mutex);
        heard.events.push_back(e);
    });
    PracticeListener listener(nullptr, timing);
    JackMidiInput input;
    input.followOutput("test-pianist", [&] { return pianist->handedOut(); }, LEAD);
    const std::vector<MidiPort> ports = input.ports();
    const auto port = std::find_if(ports.begin(), ports.end(), [](const MidiPort& p) { return p.name == "test-pianist:keys"; });
    ASSERT_NE(port, ports.end());
    input.open(*port, listener);
    std::this_thread::sleep_for(100ms); // let the connections take effect

    // Five notes half a second apart, due from half a second from now. The pianist plays the
    // first 40 ms early, the second on time, the third 35 ms late, leaves out the fourth, plays
    // the fifth on time, and strikes a key of no note between the second and the third, and one
    // below the piano.
    const double base = clock() + RATE / 2.0;
    const int keys[] = {60, 62, 64, 65, 67};
    const double offsets[] = {-40, 0, 35, 0, 0};
    std::vector<Message> messages;
    const auto strike = [&](int key, double frame) {
        messages.push_back({static_cast<std::uint64_t>(frame), {0x90, static_cast<std::uint8_t>(key), 90}});
        messages.push_back({static_cast<std::uint64_t>(frame + 100 * MS), {0x80, static_cast<std::uint8_t>(key), 0}});
    };
    for (std::size_t i = 0; i < 5; ++i) {
        const double due = base + static_cast<double>(i) * RATE / 2.0;
        timing->addNote({i, 1 + static_cast<long>(i) / 2, 1.0 + static_cast<double>(i % 2) * 2, keys[i], 80, due});
        if (i != 3) strike(keys[i], due + offsets[i] * MS);
    }
    strike(61, base + 1.25 * RATE);
    strike(10, base + 2.25 * RATE);
    const double lastKey = base + 2.25 * RATE;
    pianist->play(messages);

    // Until the clock has passed the last key's window: everything is decided by then.
    const double decided = lastKey + 200 * MS + PERIOD + LEAD;
    ASSERT_TRUE(waitFor([&] { return clock() > decided + PERIOD; }, 20s)) << "the server stopped running cycles";
    std::this_thread::sleep_for(20ms); // the feedback's next round
    input.close();
    const std::size_t decidedByTheClock = [&] {
        std::lock_guard lock(heard.mutex);
        return heard.events.size();
    }();
    timing->finish();
    EXPECT_EQ(decidedByTheClock, 7u) << "the clock passed every window, yet not everything was decided";
    ASSERT_EQ(pianist->lost(), 0u) << "the pianist's client came too late for its own cycles";

    std::vector<TimingEvent> events = heard.events;
    std::string figures;
    for (const TimingEvent& e : events) {
        if (e.type == TimingEvent::Type::Match) figures += std::to_string(e.offsetMs) + " ";
    }
    std::printf("offsets reported, ms: %s\n", figures.c_str());
    RecordProperty("offsets_ms", figures);

    const auto of = [&](TimingEvent::Type type) {
        std::vector<TimingEvent> found;
        for (const TimingEvent& e : events) {
            if (e.type == type) found.push_back(e);
        }
        return found;
    };
    const std::vector<TimingEvent> matches = of(TimingEvent::Type::Match);
    ASSERT_EQ(matches.size(), 4u);
    for (const TimingEvent& m : matches) {
        EXPECT_EQ(m.played.key, m.note.key);
        EXPECT_NEAR(m.offsetMs, offsets[m.note.index], 1.0) << "note " << m.note.index;
        EXPECT_EQ(m.heardFrame - m.note.dueFrame, offsets[m.note.index] * MS) << "note " << m.note.index << ": not to the frame";
        EXPECT_EQ(m.played.velocity, 90);
    }
    const std::vector<TimingEvent> wrong = of(TimingEvent::Type::Wrong);
    ASSERT_EQ(wrong.size(), 2u);
    EXPECT_EQ(wrong[0].played.key, 61);
    EXPECT_EQ(wrong[1].played.key, 10);
    const std::vector<TimingEvent> missed = of(TimingEvent::Type::Missed);
    ASSERT_EQ(missed.size(), 1u);
    EXPECT_EQ(missed[0].note.index, 3u);
    EXPECT_EQ(timing->dropped(), 0u);

    const TimingSummary summary = timing->summary();
    EXPECT_NEAR(summary.take.meanOffsetMs, -5.0 / 4, 1e-9);
    EXPECT_EQ(summary.take.missed, 1u);
    EXPECT_EQ(summary.take.wrong, 2u);
    EXPECT_DOUBLE_EQ(summary.take.within30, 0.5);
    EXPECT_DOUBLE_EQ(summary.take.within60, 1.0);
}

} // namespace
