// Embedding Halcyra: the built-in piano plays a C major scale and a chord, rendered offline
// into a WAV file. Build: the `halcyra_demo` target; run: halcyra_demo [OUT.wav]
#include "halcyra3/elements/Sample.h"
#include "halcyra3/formats/WaveFile.h"
#include "halcyra3/performance/AudioPerformer.h"
#include "halcyra3/performance/ListPerformance.h"
#include "halcyra3/utils/ByteArray.h"
#include "halcyra3/utils/Error.h"
#include "instruments/HalcyraInstrument.h"
#include "music/PerformableNote.h"

#include <cstdio>
#include <fstream>

using namespace halcyra;

int main(int argc, char** argv) {
    const char* out = argc > 1 ? argv[1] : "scale.wav";
    try {
        // The piano is built once, from the document and recordings carried in the library.
        std::shared_ptr<SampledInstrument> piano = HalcyraInstrument::builtInPiano();

        // Notes become placed sources on one time line.
        auto performance = std::make_shared<ListPerformance>();
        const int scale[] = {48, 50, 52, 53, 55, 57, 59, 60}; // C4 .. C5 as pitch ordinals
        double onset = 0;
        for (int ordinal : scale) {
            PerformableNote note;
            note.onset = onset;
            note.duration = 0.4;
            note.pitch = Pitch(ordinal);
            note.velocity = 90;
            if (auto placed = piano->realize(note)) performance->addElement(placed);
            onset += 0.45;
        }
        for (int ordinal : {48, 52, 55, 60}) {
            PerformableNote note;
            note.onset = onset;
            note.duration = 2.0;
            note.pitch = Pitch(ordinal);
            if (auto placed = piano->realize(note)) performance->addElement(placed);
        }

        // The block mixer turns the time line into one 44,100 Hz stereo source; pull it whole.
        AudioPerformer performer(performance, AudioDescriptor(44100, 2));
        std::unique_ptr<Sample> audio = performer.getSample(performer.frameCount());
        ByteArray wav = WaveFile::writeSampleToWavFile(*audio);
        std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()),
                                                   static_cast<std::streamsize>(wav.length()));
        std::printf("%.2f s of piano -> %s\n", audio->duration(), out);
        return 0;
    } catch (const Error& e) {
        std::fprintf(stderr, "demo: %s\n", e.what());
        return 1;
    }
}
