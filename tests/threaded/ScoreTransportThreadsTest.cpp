// The lesson player's controls from several threads while the engine renders, a reader of its
// status and a reader of its events: every control gets through or says it did not, the status
// a reader sees is never torn, and events come in frame order.
#include "halcyra3/transport/ScoreTransport.h"

#include "halcyra/NoteListReader.h"
#include "halcyra3/elements/Sample.h"
#include "halcyra3/utils/EngineLock.h"
#include "instruments/HalcyraInstrument.h"
#include "instruments/SampledInstrument.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace halcyra {
namespace {

// The engine thread has to outlast both the controllers, which retry until it has made room for
// their control, and the closing wait, which needs the frames to advance. So `playing` is cleared
// only after those two, and one flag then ends the engine, the event reader and the status reader.
TEST(ScoreTransportThreads, ControlsFromManyThreadsWhileTheEngineRenders) {
    std::string text = "tempo 120 4/4\n";
    // 32 notes 0.25 apart and 0.5 long, so neighbours overlap. The keys run from 40 to 63 and
    // start again at 40 with i = 24.
    for (int i = 0; i < 32; ++i) text += std::to_string(i * 0.25) + " 0.5 " + std::to_string(40 + i % 24) + "\n";
    auto instrument = HalcyraInstrument::builtInPiano();
    instrument->spliceLongNotes = true;
    auto transport = std::make_shared<ScoreTransport>(instrument, NoteListReader::readMusical(text));
    transport->setMetronome(true);
    transport->setLoopBars(1, 2);
    transport->play();
    std::atomic<bool> playing{true};
    std::thread engine([&] {
        while (playing.load()) {
            // Taken anew for each block, so the lock is free between blocks.
            EngineLock lock;
            transport->getSample(256)->destroy();
        }
    });
    std::thread events([&] {
        // Event frames count on while the bars loop and the controllers seek backward, so they may
        // repeat but must not fall.
        double last = 0;
        TransportEvent event;
        while (playing.load()) {
            while (transport->pollEvent(event)) {
                EXPECT_GE(event.frame, last);
                last = event.frame;
            }
            std::this_thread::yield();
        }
    });
    std::thread reader([&] {
        double frame = 0;
        while (playing.load()) {
            // One copy a round, so the checks below all look at the same status.
            const TransportStatus status = transport->status();
            EXPECT_GE(status.frame, frame);
            frame = status.frame;
            EXPECT_TRUE(status.tempoFactor >= ScoreTransport::MIN_TEMPO_FACTOR &&
                        status.tempoFactor <= ScoreTransport::MAX_TEMPO_FACTOR);
            EXPECT_GE(status.beat, 1);
            EXPECT_TRUE(std::isfinite(status.seconds));
        }
    });

    constexpr int CONTROLLERS = 3, CALLS = 400;
    std::vector<std::thread> controllers;
    for (int c = 0; c < CONTROLLERS; ++c) {
        controllers.emplace_back([&, c] {
            // Calls the control again until it returns true, so a control sent through here is not
            // lost to a full queue.
            const auto send = [](auto control) {
                while (!control()) std::this_thread::yield(); // full: wait for the engine to drain
            };
            for (int i = 0; i < CALLS; ++i) {
                // Adding c puts the controllers at different controls for the same i: at i = 0
                // they set the tempo, mute a hand and seek.
                switch ((c + i) % 6) {
                // Factors from 0.5 to 1.4, so the 0.25 checked at the end cannot come from here.
                case 0: send([&] { return transport->setTempoFactor(0.5 + (i % 10) * 0.1); }); break;
                case 1: send([&] { return transport->setHandMuted(i % 2 ? Hand::Left : Hand::Right, i % 3 == 0); }); break;
                case 2: send([&] { return transport->seekBar(1 + i % 2); }); break;
                // A multiple of 4 clears the loop; otherwise an odd i loops bars 1 to 2 and an
                // even one bar 1 alone.
                case 3: send([&] { return i % 4 ? transport->setLoopBars(1, 1 + i % 2) : transport->clearLoop(); }); break;
                case 4: send([&] { return transport->setTranspose(i % 5 - 2); }); break;
                case 5: transport->setAccentPattern(i % 2 ? "X.x" : ""); break;
                }
            }
        });
    }
    for (auto& controller : controllers) controller.join();
    // Set after the joins, so no controller can overwrite it.
    transport->setTempoFactor(0.25);
    transport->setMetronome(false);
    // Queued controls need the engine to render, so let it go 4 * 256 = 1024 frames on, four
    // blocks, before the result is read.
    const double settled = transport->status().frame + 4 * 256;
    while (transport->status().frame < settled) std::this_thread::yield();
    playing = false;
    engine.join();
    events.join();
    reader.join();
    const TransportStatus status = transport->status();
    EXPECT_EQ(status.tempoFactor, 0.25) << "the last control took effect";
    EXPECT_FALSE(status.metronome);
}

} // namespace
} // namespace halcyra
