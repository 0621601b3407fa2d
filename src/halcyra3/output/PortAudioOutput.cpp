/*
 * Makes PortAudio sounds that share one library instance, started with the first sound and handled
 * only under the engine lock.
 */
#include "halcyra3/output/PortAudioOutput.h"

#include "halcyra3/output/PortAudioLibrary.h"
#include "halcyra3/output/PortAudioSound.h"
#include "halcyra3/utils/EngineLock.h"

namespace halcyra {

PortAudioOutput::PortAudioOutput(Settings settings) : _settings(settings) {}

PortAudioOutput::~PortAudioOutput() {
    EngineLock lock;
    // Dropped here and not left to the member's destructor, which would run after the lock is
    // released.
    _library.reset();
}

std::shared_ptr<IDynamicSound> PortAudioOutput::createSound(SampleDataHandler handler) {
    EngineLock lock;
    if (!_library) _library = std::make_shared<detail::PortAudioLibrary>();
    return std::make_shared<PortAudioSound>(std::move(handler), _library, _settings);
}

std::shared_ptr<PortAudioOutput> PortAudioOutput::shared() {
    static const auto output = std::make_shared<PortAudioOutput>();
    return output;
}

} // namespace halcyra
