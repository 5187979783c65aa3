#pragma once

#include "audio/AudioEngine.h"
#include "midi/MidiActionRegistry.h"
#include "midi/MidiMapper.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestAudioDevice.h"

#include <memory>

/** The real engine on the test device with the full action catalogue, as the main
    component builds them; a mapper on a settings file in a temporary folder is made on
    demand, so a test can reopen it. */
struct MidiRig
{
    MidiRig();

    /** A 20 s stereo track at 48 kHz with a 120 BPM grid from 0 s, on deck `deck`. */
    void loadTrack (int deck);

    /** Pumps one device block through the engine's callback. */
    void pump() { device->pump(); }

    /** A fresh settings file object on the same file. */
    std::unique_ptr<juce::PropertiesFile> openSettings() const;

    /** (Re)creates the mapper on a newly opened settings file. */
    MidiMapper& makeMapper();

    AudioEngine engine { nullptr };
    TestAudioDevice* device = nullptr;
    MidiActionRegistry registry { makeMidiTargets (engine) };
    TempFolder folder;
    juce::File settingsPath = folder.file ("Kavro Pro.settings");
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<MidiMapper> mapper;
};

namespace midimsg
{
inline juce::MidiMessage cc (int channel, int number, int value) { return juce::MidiMessage::controllerEvent (channel, number, value); }
inline juce::MidiMessage noteOn (int channel, int note, int velocity) { return juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity); }
inline juce::MidiMessage noteOff (int channel, int note) { return juce::MidiMessage::noteOff (channel, note); }
} // namespace midimsg
