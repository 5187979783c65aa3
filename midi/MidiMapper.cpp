#include "midi/MidiMapper.h"

MidiMapper::MidiMapper (MidiActionRegistry&, juce::PropertiesFile*) {}

MidiMapper::~MidiMapper()
{
    if (attached != nullptr)
        attached->removeMidiInputDeviceCallback ({}, this);
}

void MidiMapper::attachToDeviceManager (juce::AudioDeviceManager& deviceManager)
{
    if (attached != nullptr)
        attached->removeMidiInputDeviceCallback ({}, this);
    attached = &deviceManager;
    attached->addMidiInputDeviceCallback ({}, this);
}
