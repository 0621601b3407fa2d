// Embedding Halcyra: the built-in piano plays a C major scale, rendered offline into a WAV file
// (and, with --play, sounded on the default audio device). The program then reads the file back
// and checks that it holds the scale: its length and, note by note, its pitch.
//     halcyra_embed OUT.wav [--play]
#include <halcyra/halcyra.h>

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <numbers>
#include <vector>

using namespace halcyra;

namespace {

constexpr int SCALE[] = {60, 62, 64, 65, 67, 69, 71, 72}; // MIDI keys, C4 to C5
constexpr double STEP = 0.4;                              // seconds from one note to the next

std::shared_ptr<ListPerformance> scale(SampledInstrument& piano) {
    auto performance = std::make_shared<ListPerformance>();
    double onset = 0;
    for (int key : SCALE) {
        PerformableNote note;
        note.onset = onset;
        note.duration = STEP;
        note.pitch = Pitch::fromMidiKey(key); // key 60 is C4
        note.velocity = 90;
        if (auto placed = piano.realize(note)) performance->addElement(placed);
        onset += STEP;
    }
    return performance;
}

// Plays the source on the default device and waits until it has been played out.
void play(const AudioSourcePtr& source) {
    AudioPlayer player;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    player.addEventListener(std::string(AudioPlayer::SOUND_COMPLETE), [&] {
        std::lock_guard lock(mutex);
        done = true;
        ended.notify_all();
    });
    player.play(source);
    std::unique_lock lock(mutex);
    ended.wait(lock, [&] { return done; });
}

// Magnitude of one frequency in a run of values (Goertzel's recurrence).
double strength(const std::vector<double>& values, std::size_t first, std::size_t count, double frequency) {
    const double k = 2 * std::cos(2 * std::numbers::pi * frequency / 44100);
    double s1 = 0, s2 = 0;
    for (std::size_t i = first; i < first + count; ++i) {
        const double s0 = values[i] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return std::sqrt(s1 * s1 + s2 * s2 - k * s1 * s2) / static_cast<double>(count);
}

// Whether the file holds the scale: the expected length, and in each note's first part its own
// key sounding louder than the keys a semitone either side.
bool holdsTheScale(Sample& audio, double expectedFrames) {
    if (audio.frameCount() != expectedFrames) {
        std::fprintf(stderr, "embed: %.0f frames, expected %.0f\n", audio.frameCount(), expectedFrames);
        return false;
    }
    const std::vector<double> left = audio.getChannelSlice(0, 0, audio.frameCount());
    const auto frequency = [](int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); };
    const auto window = static_cast<std::size_t>(STEP * 44100 / 2);
    bool right = true;
    for (std::size_t i = 0; i < std::size(SCALE); ++i) {
        const auto first = static_cast<std::size_t>(i * STEP * 44100);
        const double own = strength(left, first, window, frequency(SCALE[i]));
        const double below = strength(left, first, window, frequency(SCALE[i] - 1));
        const double above = strength(left, first, window, frequency(SCALE[i] + 1));
        if (own < 2 * below || own < 2 * above) {
            std::fprintf(stderr, "embed: note %zu does not sound key %d\n", i + 1, SCALE[i]);
            right = false;
        }
    }
    return right;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: halcyra_embed OUT.wav [--play]\n");
        return 2;
    }
    const char* out = argv[1];
    try {
        // The piano is built once, from the document and recordings carried in the library.
        std::shared_ptr<SampledInstrument> piano = HalcyraInstrument::builtInPiano();
        std::shared_ptr<ListPerformance> performance = scale(*piano);
        auto performer = std::make_shared<AudioPerformer>(performance, AudioDescriptor(44100, 2));
        if (argc > 2 && std::strcmp(argv[2], "--play") == 0) {
            try {
                play(performer);
            } catch (const Error& e) { // no device ("Audio output: no output device."): render all the same
                std::fprintf(stderr, "embed: cannot play: %s\n", e.what());
            }
            performer->resetPosition();
        }

        // Offline: pull the whole piece at once and write it as a 16-bit WAV file.
        std::unique_ptr<Sample> audio = performer->getSample(performer->frameCount());
        ByteArray wav = WaveFile::writeSampleToWavFile(*audio);
        std::ofstream(out, std::ios::binary)
            .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.length()));
        std::printf("halcyra %s: %.2f s of piano -> %s\n", HALCYRA_VERSION, audio->duration(), out);

        std::ifstream in(out, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ByteArray written(std::move(bytes));
        std::unique_ptr<Sample> back = WaveFile::createSample(written);
        return back && holdsTheScale(*back, performer->frameCount()) ? 0 : 1;
    } catch (const Error& e) {
        std::fprintf(stderr, "embed: %s\n", e.what());
        return 1;
    }
}
