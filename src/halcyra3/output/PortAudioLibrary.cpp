#include "halcyra3/output/PortAudioLibrary.h"

#include "halcyra3/utils/Error.h"

#include <portaudio.h>

#include <string>

namespace halcyra::detail {

PortAudioLibrary::PortAudioLibrary() {
    const PaError error = Pa_Initialize();
    if (error != paNoError) throw Error(std::string("Audio output unavailable: ") + Pa_GetErrorText(error));
}

PortAudioLibrary::~PortAudioLibrary() { Pa_Terminate(); }

} // namespace halcyra::detail
