#include "tests/midi/MidiTestRig.h"

MidiRig::MidiRig() { device = testdevice::open (engine.deviceManager, 2, 48000.0, 256); }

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
    engine.getDeck (deck).injectTrackForTesting (std::move (track));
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
    mapper.reset();
    settings = openSettings();
    mapper = std::make_unique<MidiMapper> (registry, settings.get());
    return *mapper;
}
