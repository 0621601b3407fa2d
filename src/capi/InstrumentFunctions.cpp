// The C interface's instruments.
#include "capi/CallGuard.h"
#include "capi/Handles.h"
#include "instruments/ArrivingSampleSet.h"
#include "instruments/HalcyraInstrument.h"
#include "halcyra3/live/LivePerformance.h"
#include "music/Tuning.h"

#include <string_view>

#include <string>
#include <string_view>

using halcyra::HalcyraInstrument;
using halcyra::detail::CallGuard;

namespace {

// Every create function ends here. The handle goes to the caller as the last step, after all that
// can throw, so a failed creation leaves *out as it was. The caller then owns it until
// halcyra_instrument_destroy.
void keep(std::shared_ptr<halcyra::SampledInstrument> instrument, halcyra_instrument** out) {
    // A C application only plays the chains it gets: long plain notes take the faster splice.
    instrument->spliceLongNotes = true;
    auto handle = std::make_unique<halcyra_instrument>();
    handle->instrument = std::move(instrument);
    *out = handle.release();
}

} // namespace

extern "C" {

int halcyra_instrument_create_piano(halcyra_instrument** instrument) {
    return CallGuard::run([&] {
        CallGuard::require(instrument != nullptr, "halcyra_instrument_create_piano: no place for the instrument");
        keep(HalcyraInstrument::builtInPiano(), instrument);
    });
}

// Needs no guard or checks of its own: the call it forwards to checks the name and the handle's
// place.
int halcyra_instrument_create_builtin(const char* name, halcyra_instrument** instrument) {
    return halcyra_instrument_create_builtin_at_rate(name, static_cast<int>(halcyra::detail::C_AUDIO_FORMAT.rate()),
                                                     instrument);
}

// A null name chooses the grand piano; a name that is neither of the two built-in ones is a bad
// argument.
int halcyra_instrument_create_builtin_at_rate(const char* name, int rate, halcyra_instrument** instrument) {
    return CallGuard::run([&] {
        CallGuard::require(instrument != nullptr, "halcyra_instrument_create_builtin: no place for the instrument");
        CallGuard::require(halcyra::detail::soundsAt(rate), halcyra::detail::RATE_RANGE);
        const std::string_view chosen = name ? std::string_view(name) : HalcyraInstrument::GRAND_PIANO;
        // Built before the check because require takes a plain C string. The exception keeps its
        // own copy of the text, so this string may end with the call.
        const std::string unknown = "halcyra_instrument_create_builtin: no built-in instrument is named \"" +
                                    std::string(chosen) + "\" (there are \"grand\" and \"piano\")";
        CallGuard::require(chosen == HalcyraInstrument::GRAND_PIANO || chosen == HalcyraInstrument::PIANO,
                           unknown.c_str());
        keep(HalcyraInstrument::builtIn(chosen, rate), instrument);
    });
}

int halcyra_instrument_create_from_file(const char* document_path, halcyra_instrument** instrument) {
    return halcyra_instrument_create_from_file_at_rate(document_path, static_cast<int>(halcyra::detail::C_AUDIO_FORMAT.rate()),
                                                       instrument);
}

// All arguments are checked before the document is read, so a bad rate is reported without
// touching the file.
int halcyra_instrument_create_from_file_at_rate(const char* document_path, int rate, halcyra_instrument** instrument) {
    return CallGuard::run([&] {
        CallGuard::require(document_path != nullptr, "halcyra_instrument_create_from_file: no document path");
        CallGuard::require(instrument != nullptr, "halcyra_instrument_create_from_file: no place for the instrument");
        CallGuard::require(halcyra::detail::soundsAt(rate), halcyra::detail::RATE_RANGE);
        keep(HalcyraInstrument::fromFile(document_path, rate), instrument);
    });
}

int halcyra_instrument_rate(const halcyra_instrument* instrument, int* rate) {
    return CallGuard::run([&] {
        CallGuard::require(instrument != nullptr, "halcyra_instrument_rate: no instrument");
        CallGuard::require(rate != nullptr, "halcyra_instrument_rate: no place for the rate");
        *rate = static_cast<int>(instrument->instrument->rate());
    });
}

int halcyra_instrument_create_from_document(const char* text, size_t size, halcyra_instrument** instrument) {
    return halcyra_instrument_create_from_document_at_rate(text, size, static_cast<int>(halcyra::detail::C_AUDIO_FORMAT.rate()),
                                                           instrument);
}

// Unlike an instrument made from a file, this one gets its recordings later, through
// halcyra_instrument_add_recording. Null text is accepted only with size 0 and goes on as an empty
// document.
int halcyra_instrument_create_from_document_at_rate(const char* text, size_t size, int rate,
                                                    halcyra_instrument** instrument) {
    return CallGuard::run([&] {
        CallGuard::require(text != nullptr || size == 0, "halcyra_instrument_create_from_document: no document text");
        CallGuard::require(instrument != nullptr, "halcyra_instrument_create_from_document: no place for the instrument");
        CallGuard::require(halcyra::detail::soundsAt(rate), halcyra::detail::RATE_RANGE);
        // Shared by two owners: the instrument is built with it, and the handle keeps it so that
        // add_recording can put bytes in. A handle without it refuses recordings.
        auto arriving = std::make_shared<halcyra::ArrivingSampleSet>();
        auto built = HalcyraInstrument::createInstrument(std::string_view(text, size), arriving, rate);
        keep(std::move(built), instrument);
        (*instrument)->arriving = std::move(arriving);
    });
}

// Hands over one recording in three steps: the bytes go into the arriving set, the instrument is
// told the name, and the set forgets the bytes again. The last step happens on success and on
// failure alike, so the set doesn't keep a recording beyond this call.
int halcyra_instrument_add_recording(halcyra_instrument* instrument, const char* name, const void* bytes, size_t size) {
    return CallGuard::run([&] {
        CallGuard::require(instrument != nullptr, "halcyra_instrument_add_recording: no instrument");
        CallGuard::require(instrument->arriving != nullptr,
                           "halcyra_instrument_add_recording: the instrument was not made from a document's text");
        CallGuard::require(name != nullptr, "halcyra_instrument_add_recording: no recording name");
        CallGuard::require(bytes != nullptr || size == 0, "halcyra_instrument_add_recording: no bytes");
        // Must come before recordingArrived, which is given only the name and not the bytes.
        instrument->arriving->add(name, bytes, size);
        // The failure is thrown on after the clean-up, so the guard still turns it into a status
        // and an error text.
        try {
            instrument->instrument->recordingArrived(name);
        } catch (...) {
            instrument->arriving->forget(name); // a later, sound copy may still come
            throw;
        }
        instrument->arriving->forget(name); // decoded: the instrument holds it now
    });
}

// The count is the upper bound for the index of halcyra_instrument_recording_info, as both ask
// recordingUses().
int halcyra_instrument_recording_count(const halcyra_instrument* instrument, size_t* count) {
    return CallGuard::run([&] {
        CallGuard::require(instrument != nullptr, "halcyra_instrument_recording_count: no instrument");
        CallGuard::require(count != nullptr, "halcyra_instrument_recording_count: no place for the count");
        *count = instrument->instrument->recordingUses().size();
    });
}

// Each of the four results is optional and skipped when its pointer is null. The name handed out
// belongs to the handle: it holds until the next call of this function on the same instrument, or
// until the instrument is destroyed.
int halcyra_instrument_recording_info(halcyra_instrument* instrument, size_t index, const char** name,
                                      int* lowest_key, int* highest_key, int* arrived) {
    return CallGuard::run([&] {
        CallGuard::require(instrument != nullptr, "halcyra_instrument_recording_info: no instrument");
        const auto uses = instrument->instrument->recordingUses();
        // With no recordings at all, every index fails here, 0 included.
        CallGuard::require(index < uses.size(), "halcyra_instrument_recording_info: no recording at that index");
        const auto& use = uses[index];
        // The list of uses ends with this call, so the name is copied into the handle before a
        // pointer to it goes out.
        instrument->recordingName = use.name;
        if (name) *name = instrument->recordingName.c_str();
        // A recording with no bounds is reported as serving keys 0 to 127.
        if (lowest_key) *lowest_key = halcyra::detail::servedKey(use.lowest, 0);
        if (highest_key) *highest_key = halcyra::detail::servedKey(use.highest, 127);
        if (arrived) *arrived = use.decoded ? 1 : 0;
    });
}

// Shifts the MIDI key by KEY_TO_PITCH to get the pitch, the reverse of what servedKey does for the
// recording info.
int halcyra_instrument_key_ready(const halcyra_instrument* instrument, int key, int* ready) {
    return CallGuard::run([&] {
        CallGuard::require(instrument != nullptr, "halcyra_instrument_key_ready: no instrument");
        CallGuard::require(key >= 0 && key <= 127, "key must be a MIDI key number, 0 to 127");
        CallGuard::require(ready != nullptr, "halcyra_instrument_key_ready: no place for the answer");
        *ready = instrument->instrument->hasRecordingsFor(halcyra::Pitch(key + halcyra::LivePerformance::KEY_TO_PITCH)) ? 1 : 0;
    });
}

int halcyra_instrument_set_tuning(halcyra_instrument* instrument, const char* tuning) {
    return CallGuard::run([&] {
        CallGuard::require(instrument != nullptr, "halcyra_instrument_set_tuning: no instrument");
        // A null tuning goes on as an empty name, since a string_view must not be built from a
        // null pointer. tuningNamed decides which names count, and one it doesn't know is a bad
        // argument.
        const auto chosen = halcyra::tuningNamed(tuning ? std::string_view(tuning) : std::string_view());
        CallGuard::require(chosen.has_value(), "halcyra_instrument_set_tuning: a tuning is \"equal\" or \"stretched\"");
        instrument->instrument->setTuning(*chosen);
    });
}

// Null is harmless, as deleting a null pointer does nothing. Performances made from a score hold
// their own share of the engine's instrument and keep it alive after this handle is gone.
void halcyra_instrument_destroy(halcyra_instrument* instrument) {
    CallGuard::run([&] { delete instrument; });
}

} // extern "C"
