#pragma once

#include <string>
#include <vector>

namespace halcyra {

/// The output devices PortAudio offers (it is started for the call, under the engine lock).
class PortAudioDevices {
public:
    /// One output device as PortAudio describes it.
    struct Device {
        int index = -1;         ///< PortAudio's device index, for PortAudioOutput
        std::string name;       ///< as the host API names it
        std::string hostApi;    ///< "ALSA", "JACK Audio Connection Kit"
        double defaultRate = 0; ///< frames per second
        double latency = 0;     ///< the device's default low output latency, seconds
        bool isDefault = false; ///< the default output device
    };

    /// Every device with output channels, in PortAudio's order.
    static std::vector<Device> list();
    /// The device named by its index ("3"), its exact name, or a part of its name that only one
    /// device's name contains (case ignored); an Error naming the choices otherwise.
    static Device find(const std::string& nameOrIndex);
};

} // namespace halcyra
