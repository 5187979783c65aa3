#include "audio/AlsaDevice.h"
#include "audio/AlsaDeviceNames.h"
#include "audio/AudioEngine.h"
#include "tests/support/HeldCard.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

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

namespace
{
// Counts the blocks the engine rendered, on the audio thread.
struct RenderedBlocks : AudioEngine::MasterAudioSink
{
    void pushMasterBlock (const float*, const float*, int) override { count.fetch_add (1); }
    std::atomic<int> count { 0 };
};

// The ways the device closes under the engine: closed, reopened at another rate or buffer
// size from the settings, and the engine's own end at the quit.
enum class Close
{
    device,
    rateChange,
    bufferChange,
    engineEnd
};

// Runs in a process of its own: a close that pulled the card from under the device's thread
// would end the process with an abort in alsa-lib. Exits with 0 when the close came back
// within its bound whatever the card did, the thread the card held ended by itself once the
// card let it go, and a device reopened at another rate or buffer size plays again then.
[[noreturn]] void closeWhileTheCardHoldsTheWrite (Close how, int heldMs)
{
    TempHome home;
    HeldCard card;
    if (! card.isReady())
        std::exit (10);

    LogCapture log;
    RenderedBlocks rendered;
    auto engine = std::make_unique<AudioEngine> (nullptr);
    engine->masterSink.exchange (&rendered);
    auto* device = engine->deviceManager.getCurrentAudioDevice();
    // Held only once the engine renders, as in a program that has played for a while.
    if (device == nullptr || device->getTypeName() != "ALSA" || ! pumpMessagesUntil ([&] { return rendered.count.load() > 0; }, 30000))
        std::exit (12);
    if (! card.hold())
        std::exit (13);

    std::thread releaser ([&] {
        std::this_thread::sleep_for (std::chrono::milliseconds (heldMs));
        card.release();
    });
    const auto start = std::chrono::steady_clock::now();
    auto setup = engine->deviceManager.getAudioDeviceSetup();
    switch (how)
    {
        case Close::device:
            engine->deviceManager.closeAudioDevice();
            break;
        case Close::rateChange:
            setup.sampleRate = setup.sampleRate == 48000.0 ? 44100.0 : 48000.0;
            break;
        case Close::bufferChange:
            setup.bufferSize = setup.bufferSize == 1024 ? 512 : 1024;
            break;
        case Close::engineEnd:
            engine.reset();
            break;
    }
    const bool reopens = how == Close::rateChange || how == Close::bufferChange;
    if (reopens && engine->deviceManager.setAudioDeviceSetup (setup, true).isNotEmpty())
        std::exit (14);
    const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start).count();
    std::fprintf (stderr, "the close took %d ms\n", (int) tookMs);
    // Within the close's and the open's bounds, never as long as the card holds the write: a
    // busy machine stretches the bounds by its delays, by no means to the hold.
    if (heldMs > 2000 && tookMs > heldMs - 1500)
        std::exit (15);
    const bool leftBehind = heldMs > AlsaDevice::closeBoundMs + 300;
    if (leftBehind && ! log.contains ("antwortet nicht"))
        std::exit (16);
    if (reopens)
    {
        if (! engine->isDeviceRunning())
            std::exit (17);
        // While the earlier thread is held, the new device waits for it and says so.
        auto* alsa = dynamic_cast<AlsaDevice*> (engine->deviceManager.getCurrentAudioDevice());
        if (alsa == nullptr || (leftBehind && ! pumpMessagesUntil ([&] { return alsa->isNotAnswering(); }, heldMs)))
            std::exit (18);
    }

    releaser.join();
    const int rendersBefore = rendered.count.load();
    if (! pumpMessagesUntil ([&] { return AlsaStream::threadsAlive() == (reopens ? 1 : 0); }, 30000))
        std::exit (19);
    if (reopens)
    {
        const auto running = engine->deviceManager.getAudioDeviceSetup();
        if (running.sampleRate != setup.sampleRate || running.bufferSize != setup.bufferSize
            || ! pumpMessagesUntil ([&] { return rendered.count.load() > rendersBefore + 10; }, 30000))
            std::exit (20);
        if (engine->getRunningSampleRate() != setup.sampleRate)
            std::exit (21);
    }
    if (engine != nullptr)
        engine->masterSink.exchange (nullptr);
    std::exit (0);
}
} // namespace

TEST (AlsaNullDevice, ACardThatHoldsItsWriteNeitherAbortsNorHoldsTheClose)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    struct Case
    {
        const char* name;
        Close how;
    };
    for (const auto& c : { Case { "closed", Close::device }, Case { "another rate", Close::rateChange },
                           Case { "another buffer size", Close::bufferChange }, Case { "the engine's end", Close::engineEnd } })
        // Let go within the close's wait, and long after it.
        for (const int heldMs : { 150, 4500 })
        {
            SCOPED_TRACE (juce::String (c.name) + ", held " + juce::String (heldMs) + " ms");
            EXPECT_EXIT (closeWhileTheCardHoldsTheWrite (c.how, heldMs), ::testing::ExitedWithCode (0), "");
        }
}
