#pragma once

#include "audio/AudioEngine.h"
#include "midi/MidiActionRegistry.h"
#include "midi/MidiMapper.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestAudioDevice.h"

#include <initializer_list>
#include <memory>

/** The full action catalogue, as the main component builds it, and a mapper on a settings
    file in a temporary folder (made on demand, so a test can reopen it).

    The actions drive either the real engine on the test device, for tests of what reaches
    the engine, or stand-alone decks, strips and mixer values, for tests of the mapper and
    the table, which need no sound card and no engine threads.
*/
struct MidiRig
{
    static constexpr bool withEngine = true;
    explicit MidiRig (bool useEngine = false);

    /** Needs the engine: a 20 s stereo track at 48 kHz with a 120 BPM grid from 0 s on deck
        `deck`, taken up by the audio callback. */
    void loadTrack (int deck);

    /** Needs the engine: one device block through the engine's callback. */
    void pump() { device->pump(); }

    std::atomic<float>& crossfader() { return engine != nullptr ? engine->crossfader : ownCrossfader; }
    std::atomic<float>& masterGain() { return engine != nullptr ? engine->masterVolume : ownMasterGain; }

    /** A fresh settings file object on the same file. */
    std::unique_ptr<juce::PropertiesFile> openSettings() const;

    /** (Re)creates the mapper on a newly opened settings file. */
    MidiMapper& makeMapper();

    std::unique_ptr<AudioEngine> engine;
    TestAudioDevice* device = nullptr;
    Deck ownDecks[4] { Deck (0), Deck (1), Deck (2), Deck (3) };
    ChannelStrip ownStrips[4];
    std::atomic<float> ownCrossfader { 0.5f }, ownMasterGain { 1.0f };
    std::atomic<int> ownSyncMaster { 0 };
    MidiActionRegistry registry;
    TempFolder folder;
    juce::File settingsPath = folder.file ("Kavro Pro.settings");
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<MidiMapper> mapper;

    /** The stand-alone decks, strips and values as targets. */
    MidiActionTargets ownTargets();
};

/** Sends the messages from a thread of its own, which stands in for the MIDI input thread,
    and waits for it. */
void sendFromMidiThread (MidiMapper& mapper, std::initializer_list<juce::MidiMessage> messages);

/** Arms the action and sends the message from the MIDI thread stand-in. */
void learn (MidiMapper& mapper, const juce::String& actionId, const juce::MidiMessage& message);

namespace midimsg
{
inline juce::MidiMessage cc (int channel, int number, int value) { return juce::MidiMessage::controllerEvent (channel, number, value); }
inline juce::MidiMessage noteOn (int channel, int note, int velocity) { return juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity); }
inline juce::MidiMessage noteOff (int channel, int note) { return juce::MidiMessage::noteOff (channel, note); }
} // namespace midimsg
