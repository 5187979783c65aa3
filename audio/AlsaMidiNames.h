#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <string>
#include <vector>

/** The ALSA sequencer's client and port names, read byte for byte before the framework's MIDI
    type reads them.

    That type turns each client and port name into text without a check when it lists or opens
    MIDI devices, and a name that is not UTF-8 (a USB controller whose firmware names its port
    in Latin-1, a client started by a program that does) corrupts its heap. While any name is
    not UTF-8, the program lists no MIDI device through the framework, and each such name is
    logged with its bytes escaped (once, not at every look for new devices).
*/
namespace alsamidinames
{
/** Every client and port name of the sequencer, as bytes; none without a sequencer. Any
    thread. */
std::vector<std::string> sequencerNames();

/** The names that are not UTF-8, escaped. */
juce::StringArray unreadable (const std::vector<std::string>& names);

/** The framework's MIDI inputs when every name is readable, otherwise none (and the bad
    names in the log when they are not the ones logged last). `names` gives the sequencer's
    names; tests give their own. Message thread. */
juce::Array<juce::MidiDeviceInfo> availableInputs (const std::vector<std::string>& names = sequencerNames());
} // namespace alsamidinames
