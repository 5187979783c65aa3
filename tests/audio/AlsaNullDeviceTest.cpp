#include "audio/AlsaDeviceNames.h"
#include "audio/AudioEngine.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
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
// The card's output goes into a named pipe (alsa-lib's file plugin in front of the null PCM).
// While the test reads the pipe the device runs freely; once it stops reading, the device
// thread sits inside its write, as one the scheduler starves on a busy machine.
class HeldOutput
{
public:
    explicit HeldOutput (const juce::File& fifo)
    {
        if (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600) == 0)
            fd = ::open (fifo.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK);
        reader = std::thread ([this] {
            std::vector<char> bytes (1 << 16);
            while (! finished.load())
                if (! reading.load() || ::read (fd, bytes.data(), bytes.size()) <= 0)
                    std::this_thread::sleep_for (std::chrono::milliseconds (2));
        });
    }

    ~HeldOutput()
    {
        finished.store (true);
        reader.join();
        if (fd >= 0)
            ::close (fd);
    }

    bool isOpen() const noexcept { return fd >= 0; }

    /** Stops reading and returns once the pipe is full, so the device's next write blocks. */
    bool hold()
    {
        reading.store (false);
        const int capacity = ::fcntl (fd, F_GETPIPE_SZ);
        for (int waited = 0; waited < 30000; waited += 5)
        {
            int queued = 0;
            if (::ioctl (fd, FIONREAD, &queued) == 0 && queued >= capacity)
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return false;
    }

    void release() { reading.store (true); }

private:
    int fd = -1;
    std::atomic<bool> reading { true }, finished { false };
    std::thread reader;
};

// Counts the blocks the engine rendered, on the audio thread.
struct RenderedBlocks : AudioEngine::MasterAudioSink
{
    void pushMasterBlock (const float*, const float*, int) override { count.fetch_add (1); }
    std::atomic<int> count { 0 };
};

// The ways the device closes under the engine: closed, reopened at another rate from the
// settings, and the engine's own end at the quit.
enum class Close
{
    device,
    rateChange,
    engineEnd
};

// Runs in a process of its own: a close that pulls the card from under the device's thread
// ends the process with an abort in alsa-lib. Exits with 0 when the close waited for the
// thread and came back (and, at another rate, the device runs again).
[[noreturn]] void closeWhileTheDeviceThreadIsInItsWrite (Close how)
{
    TempHome home;
    TempFolder folder;
    const auto fifo = folder.file ("card.raw");
    const auto asoundrc = "pcm.!default {\n    type file\n    slave.pcm \"null\"\n    file \"" + fifo.getFullPathName()
                          + "\"\n    format \"raw\"\n}\n";
    if (! home.get().getChildFile (".asoundrc").replaceWithText (asoundrc))
        std::exit (10);
    HeldOutput output (fifo);
    if (! output.isOpen())
        std::exit (11);

    RenderedBlocks rendered;
    auto engine = std::make_unique<AudioEngine> (nullptr);
    engine->masterSink.exchange (&rendered);
    auto* device = engine->deviceManager.getCurrentAudioDevice();
    // Held only once the engine renders: the device thread is then the engine's own, as in a
    // program that has played for a while.
    if (device == nullptr || device->getTypeName() != "ALSA"
        || ! pumpMessagesUntil ([&] { return rendered.count.load() > 0; }, 30000))
        std::exit (12);
    if (! output.hold())
        std::exit (13);

    // Released well after the framework's own wait for its thread (400 ms), well inside ours.
    constexpr int heldMs = 1000;
    std::thread releaser ([&] {
        std::this_thread::sleep_for (std::chrono::milliseconds (heldMs));
        output.release();
    });
    const auto start = std::chrono::steady_clock::now();
    double newRate = 0.0;
    switch (how)
    {
        case Close::device:
            engine->deviceManager.closeAudioDevice();
            break;
        case Close::rateChange:
        {
            auto setup = engine->deviceManager.getAudioDeviceSetup();
            newRate = setup.sampleRate == 48000.0 ? 44100.0 : 48000.0;
            setup.sampleRate = newRate;
            if (engine->deviceManager.setAudioDeviceSetup (setup, true).isNotEmpty())
                std::exit (14);
            break;
        }
        case Close::engineEnd:
            engine.reset();
            break;
    }
    const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start).count();
    releaser.join();
    std::fprintf (stderr, "the close took %d ms\n", (int) tookMs);
    if (tookMs < heldMs - 50)
        std::exit (15);
    if (newRate > 0.0
        && ! pumpMessagesUntil ([&] { return engine->isDeviceRunning() && engine->getRunningSampleRate() == newRate; }, 30000))
        std::exit (16);
    std::exit (0);
}
} // namespace

TEST (AlsaNullDevice, EveryCloseWaitsForADeviceThreadLateInItsWrite)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    struct Case
    {
        const char* name;
        Close how;
    };
    for (const auto& c : { Case { "closed", Close::device }, Case { "another rate", Close::rateChange },
                           Case { "the engine's end", Close::engineEnd } })
    {
        SCOPED_TRACE (c.name);
        EXPECT_EXIT (closeWhileTheDeviceThreadIsInItsWrite (c.how), ::testing::ExitedWithCode (0), "");
    }
}
