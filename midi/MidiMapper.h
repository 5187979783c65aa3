#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>

class MidiActionRegistry;

/** Turns MIDI notes and controllers into actions (a stand-in until the mapper lands: it
    listens to every MIDI input and maps nothing; the stored mappings are left as they are).
*/
class MidiMapper : private juce::MidiInputCallback
{
public:
    /** The settings file may be null. */
    MidiMapper (MidiActionRegistry& registry, juce::PropertiesFile* settings);
    ~MidiMapper() override;

    /** Registers the mapper as MIDI input callback for every device of the manager. */
    void attachToDeviceManager (juce::AudioDeviceManager& deviceManager);

private:
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override {}

    juce::AudioDeviceManager* attached = nullptr;

    JUCE_DECLARE_NON_COPYABLE (MidiMapper)
};
