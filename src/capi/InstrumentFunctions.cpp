// The C interface's instruments.
#include "capi/CallGuard.h"
#include "capi/Handles.h"
#include "instruments/HalcyraInstrument.h"

#include <string>
#include <string_view>

using halcyra::HalcyraInstrument;
using halcyra::detail::CallGuard;

namespace {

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

int halcyra_instrument_create_builtin(const char* name, halcyra_instrument** instrument) {
    return CallGuard::run([&] {
        CallGuard::require(instrument != nullptr, "halcyra_instrument_create_builtin: no place for the instrument");
        const std::string_view chosen = name ? std::string_view(name) : HalcyraInstrument::GRAND_PIANO;
        const std::string unknown = "halcyra_instrument_create_builtin: no built-in instrument is named \"" +
                                    std::string(chosen) + "\" (there are \"grand\" and \"piano\")";
        CallGuard::require(chosen == HalcyraInstrument::GRAND_PIANO || chosen == HalcyraInstrument::PIANO,
                           unknown.c_str());
        keep(HalcyraInstrument::builtIn(chosen), instrument);
    });
}

int halcyra_instrument_create_from_file(const char* document_path, halcyra_instrument** instrument) {
    return CallGuard::run([&] {
        CallGuard::require(document_path != nullptr, "halcyra_instrument_create_from_file: no document path");
        CallGuard::require(instrument != nullptr, "halcyra_instrument_create_from_file: no place for the instrument");
        keep(HalcyraInstrument::fromFile(document_path), instrument);
    });
}

void halcyra_instrument_destroy(halcyra_instrument* instrument) {
    CallGuard::run([&] { delete instrument; });
}

} // extern "C"
