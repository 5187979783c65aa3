#include "audio/AlsaDeviceNames.h"
#include "audio/AudioEngine.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

// The real ALSA path without a sound card: alsa-lib's null plugin, made the default PCM by
// an .asoundrc in a temporary HOME, is opened by the engine's own device manager.
TEST (AlsaNullDevice, EngineRunsAndRecordsThroughAlsa)
{
    TempHome home;
    ASSERT_TRUE (home.get().getChildFile (".asoundrc").replaceWithText ("pcm.!default {\n    type null\n}\n"));

    TempFolder folder;
    AudioEngine engine (nullptr);
    auto* device = engine.deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr) << "no ALSA device could be opened";
    EXPECT_EQ (device->getTypeName(), "ALSA");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return engine.isDeviceRunning(); }, 30000));
    EXPECT_TRUE (engine.monitorAvailable.load()); // the null PCM takes four channels

    const auto file = folder.file ("alsa.flac");
    ASSERT_EQ (engine.recorder.startRecording (file, device->getCurrentSampleRate()), "");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return engine.recorder.getSamplesWritten() > 4096; }, 30000));
    engine.recorder.stopRecording();

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, device->getCurrentSampleRate());
    EXPECT_EQ (reader->lengthInSamples, engine.recorder.getSamplesWritten());
}

// A description saved as Latin-1 in a hand-written .asoundrc: the framework's ALSA type would
// read it unchecked, so that entry is left out of the list it reads; every other device is
// listed and opens, and the one left out is named (for the screen and, escaped, in the log).
TEST (AlsaNullDevice, AnEntryThatIsNotUtf8IsLeftOutAndTheOthersAreListed)
{
    TempHome home;
    const std::string asoundrc = "pcm.!default {\n    type null\n}\n"
                                 "pcm.kueche {\n    type null\n    hint {\n        show on\n        description \"K\xfc"
                                 "che\"\n    }\n}\n"
                                 "pcm.flur {\n    type null\n    hint {\n        show on\n        description \"Flur \xc3\xa4\"\n    }\n}\n";
    ASSERT_TRUE (home.get().getChildFile (".asoundrc").replaceWithData (asoundrc.data(), asoundrc.size()));

    LogCapture log;
    AudioEngine engine (nullptr);
    auto* device = engine.deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr) << "the other devices still open";
    EXPECT_EQ (device->getTypeName(), "ALSA");
    juce::AudioIODeviceType* alsa = nullptr;
    for (auto* type : engine.deviceManager.getAvailableDeviceTypes())
        if (type->getTypeName() == "ALSA")
            alsa = type;
    ASSERT_NE (alsa, nullptr);
    const auto outputs = alsa->getDeviceNames (false);
    EXPECT_TRUE (outputs.contains (juce::String::fromUTF8 ("Flur \xc3\xa4"))) << outputs.joinIntoString (" | ");
    for (const auto& name : outputs)
        EXPECT_FALSE (name.containsIgnoreCase ("che")) << name;

    EXPECT_EQ (alsadevicenames::leftOut(), juce::StringArray (juce::String::fromUTF8 ("K\xc3\xbc" "che")));
    EXPECT_TRUE (log.contains ("AudioEngine: Eintrag der ALSA-Ger")) << log.lines().joinIntoString ("\n");
    EXPECT_TRUE (log.contains ("K\\xfcche")) << log.lines().joinIntoString ("\n");
}
