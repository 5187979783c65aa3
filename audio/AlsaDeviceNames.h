#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/** The ALSA device list read byte for byte before the framework's ALSA type reads it.

    That type turns every entry of the list (names and descriptions from the sound cards,
    /etc/asound.conf and ~/.asoundrc) into text without a check, and a description that is
    not UTF-8 (a "Küche" saved as Latin-1 in a hand-written .asoundrc) corrupts its heap at
    the first scan. When any entry is not UTF-8, the device manager gets, in the place of that
    type, one that lists no device, and each such entry is logged with its bytes escaped: the
    program starts without ALSA devices rather than with a corrupted heap.
*/
namespace alsadevicenames
{
/** The entries of the list (name, description, direction) that are not UTF-8, escaped;
    empty when all are readable. Any thread. */
juce::StringArray unreadable();

/** When an entry of the list is unreadable, gives a device manager that has no device types
    yet its types, with no ALSA devices; with a readable list the manager is left to make its
    types itself. Message thread, before the manager is first used. */
void gate (juce::AudioDeviceManager& manager);
} // namespace alsadevicenames
