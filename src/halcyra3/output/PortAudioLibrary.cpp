#include "halcyra3/output/PortAudioLibrary.h"

#include "halcyra3/utils/Deadline.h"

#include "halcyra3/utils/Error.h"

#include <portaudio.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace halcyra::detail {
namespace {

// Appended to from any thread, the device's own included (ALSA reports from there too): no
// lock, no allocation, just a claim on the next bytes.
std::array<char, PortAudioLibrary::DIAGNOSTIC_BYTES> g_reports{};
std::atomic<std::size_t> g_reported{0};

void keep(const char* text) {
    const std::size_t length = std::strlen(text);
    const std::size_t at = g_reported.fetch_add(length + 1);
    if (at + length + 1 > g_reports.size()) return;
    std::memcpy(g_reports.data() + at, text, length);
    g_reports[at + length] = '\n';
}

void keepAlsaReport(const char* file, int line, const char* function, int error, const char* format, ...) {
    char text[512];
    int used = std::snprintf(text, sizeof text, "ALSA lib %s:%d:(%s) ", file, line, function);
    used = std::clamp(used, 0, static_cast<int>(sizeof text) - 1);
    std::va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text + used, sizeof text - static_cast<std::size_t>(used), format, arguments);
    va_end(arguments);
    if (error != 0) {
        const std::size_t end = std::strlen(text);
        std::snprintf(text + end, sizeof text - end, ": %s", std::strerror(error < 0 ? -error : error));
    }
    keep(text);
}

void keepJackReport(const char* text) { keep(text); }

// The handlers are set through the libraries PortAudio is linked with, looked up at run time:
// a build of PortAudio without ALSA or JACK simply has nothing to quiet.
void quietSoundSystems() {
    using AlsaHandler = void (*)(const char*, int, const char*, int, const char*, ...);
    using JackHandler = void (*)(const char*);
    if (auto setAlsa = reinterpret_cast<int (*)(AlsaHandler)>(dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler"))) {
        setAlsa(keepAlsaReport);
    }
    for (const char* name : {"jack_set_error_function", "jack_set_info_function"}) {
        if (auto setJack = reinterpret_cast<void (*)(JackHandler)>(dlsym(RTLD_DEFAULT, name))) setJack(keepJackReport);
    }
}

} // namespace

PortAudioLibrary::PortAudioLibrary() {
    quietSoundSystems(); // again each time: another part of the program may have reset the handlers
    // A JACK server that does not answer holds Pa_Initialize up for good.
    const PaError error = Deadline::run(
        [] { return Pa_Initialize(); },
        [](PaError late) {
            if (late == paNoError) Pa_Terminate();
        },
        "Audio output unavailable: the sound system did not answer within 5 s.");
    if (error != paNoError) throw Error(std::string("Audio output unavailable: ") + Pa_GetErrorText(error));
}

PortAudioLibrary::~PortAudioLibrary() { Pa_Terminate(); }

std::string PortAudioLibrary::diagnostics() {
    return std::string(g_reports.data(), std::min(g_reported.load(), g_reports.size()));
}

} // namespace halcyra::detail
