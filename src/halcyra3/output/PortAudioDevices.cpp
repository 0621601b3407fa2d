/*
 * Lists the devices that can play sound and picks one of them from a text. find() takes a fresh
 * list() on each call, and the device data is copied out, so results stay usable after PortAudio
 * is terminated again.
 */
#include "halcyra3/output/PortAudioDevices.h"

#include "halcyra3/output/PortAudioLibrary.h"
#include "halcyra3/utils/EngineLock.h"
#include "halcyra3/utils/Error.h"

#include <portaudio.h>

#include <algorithm>
#include <cctype>

namespace halcyra {
namespace {

std::string lowered(std::string text) {
    // std::tolower is undefined for negative values, hence the unsigned char parameter.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

std::vector<PortAudioDevices::Device> PortAudioDevices::list() {
    EngineLock lock;
    // Declared after the lock, so Pa_Terminate() runs while the lock is still held.
    detail::PortAudioLibrary library;
    std::vector<Device> devices;
    const PaDeviceIndex defaultDevice = Pa_GetDefaultOutputDevice();
    for (PaDeviceIndex i = 0, n = Pa_GetDeviceCount(); i < n; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        // Skipping input-only devices leaves gaps, so a device's index can differ from its place
        // in the list.
        if (!info || info->maxOutputChannels <= 0) continue;
        const PaHostApiInfo* host = Pa_GetHostApiInfo(info->hostApi);
        devices.push_back({i, info->name ? info->name : "", host && host->name ? host->name : "", info->defaultSampleRate,
                           info->defaultLowOutputLatency, i == defaultDevice});
    }
    return devices;
}

PortAudioDevices::Device PortAudioDevices::find(const std::string& nameOrIndex) {
    const std::vector<Device> devices = list();
    const bool isIndex = !nameOrIndex.empty() && std::all_of(nameOrIndex.begin(), nameOrIndex.end(),
                                                             [](unsigned char c) { return std::isdigit(c) != 0; });
    std::vector<const Device*> partial;
    for (const Device& device : devices) {
        // An all-digit text is compared with indexes only, as text: "3" finds device 3, "03" finds
        // nothing.
        if (isIndex ? std::to_string(device.index) == nameOrIndex : device.name == nameOrIndex) return device;
        // Partial matches are only collected here, so a later exact name still wins: "USB" picks
        // the device "USB" even when "USB Audio" comes first.
        if (!isIndex && lowered(device.name).find(lowered(nameOrIndex)) != std::string::npos) partial.push_back(&device);
    }
    if (partial.size() == 1) return *partial.front();
    if (devices.empty()) throw Error("Audio output: no output device.");
    std::string choices;
    for (const Device& device : devices) choices += (choices.empty() ? "" : ", ") + std::to_string(device.index) + " \"" + device.name + "\"";
    throw Error("Audio output: " + std::string(partial.empty() ? "no" : "more than one") + " output device matches \"" +
                nameOrIndex + "\" (devices: " + choices + ").");
}

} // namespace halcyra
