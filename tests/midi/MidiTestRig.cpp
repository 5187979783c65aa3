/*
 * Builds the objects a MIDI test works on and plays the part of the MIDI input thread. A rig hands
 * its action registry pointers either to a real engine opened on a test device or to its own
 * decks, strips and mixer values. A mapper is then made on demand over that registry and a
 * settings file. Tests that load a track or pump audio need the engine variant, since both go
 * through pointers that are null without it.
 */
#include "tests/midi/MidiTestRig.h"

#include <thread>
#include <vector>

// Members initialise in declaration order: the engine precedes the device opened on it, and the
// stand-alone decks and values precede the registry that receives their addresses.
MidiRig::MidiRig (bool useEngine)
    : engine (useEngine ? std::make_unique<AudioEngine> (nullptr) : nullptr),
      device (useEngine ? testdevice::open (engine->deviceManager, 2, 48000.0, 256) : nullptr),
      registry (useEngine ? makeMidiTargets (*engine) : ownTargets())
{
}

MidiActionTargets MidiRig::ownTargets()
{
    MidiActionTargets targets;
    for (size_t i = 0; i < 4; ++i)
    {
        targets.decks[i] = &ownDecks[i];
        targets.strips[i] = &ownStrips[i];
    }
    targets.crossfader = &ownCrossfader;
    targets.masterGain = &ownMasterGain;
    targets.makeSyncMaster = [this] (int deck) { ownSyncMaster = deck; };
    return targets;
}

void MidiRig::loadTrack (int deck)
{
    constexpr double rate = 48000.0;
    auto track = std::make_shared<LoadedTrack>();
    track->buffer.setSize (2, (int) (20 * rate));
    track->buffer.clear();
    track->sampleRate = rate;
    track->lengthSamples = track->buffer.getNumSamples();
    track->lengthSeconds = 20.0;
    track->title = "test";
    track->info.bpm = 120.0;
    track->info.gridAnchorSeconds = 0.0;
    engine->getDeck (deck).injectTrackForTesting (std::move (track));
    pump();
}

std::unique_ptr<juce::PropertiesFile> MidiRig::openSettings() const
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Kavro Pro";
    options.filenameSuffix = "settings";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return std::make_unique<juce::PropertiesFile> (settingsPath, options);
}

MidiMapper& MidiRig::makeMapper()
{
    // The old mapper holds a raw pointer to the old settings object, so it has to go before that
    // object is replaced.
    mapper.reset();
    settings = openSettings();
    mapper = std::make_unique<MidiMapper> (registry, settings.get());
    return *mapper;
}

void sendFromMidiThread (MidiMapper& mapper, std::initializer_list<juce::MidiMessage> messages)
{
    const std::vector<juce::MidiMessage> copy (messages);
    std::thread midi ([&] {
        for (auto& m : copy)
            mapper.handleIncomingMidiMessage (nullptr, m);
    });
    // Joining makes the by-reference captures valid for the thread's whole life, and the messages
    // are handled when the call returns.
    midi.join();
}

void learn (MidiMapper& mapper, const juce::String& actionId, const juce::MidiMessage& message)
{
    mapper.armWaitingForAction (actionId);
    sendFromMidiThread (mapper, { message });
}
