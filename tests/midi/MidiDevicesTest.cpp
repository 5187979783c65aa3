#include "tests/midi/MidiTestRig.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
const char* const portFolderVariable = "KAVRO_MIDI_PORT_FOLDER";
const char* const portName = "Kavro Testport";

/** Hands lines "channel controller value" to the port process and waits until it took them. */
bool sendThroughPort (const TempFolder& folder, const juce::String& lines)
{
    const auto send = folder.file ("send");
    if (! pumpMessagesUntil ([&] { return ! send.exists(); }))
        return false;
    const auto temporary = folder.file ("send.tmp");
    return temporary.replaceWithText (lines) && temporary.moveFileTo (send);
}
} // namespace

// The port mode: the test binary, started again by the test below with the folder in
// KAVRO_MIDI_PORT_FOLDER, creates a virtual ALSA port as another program (a controller)
// would, and sends the controllers the parent writes into the folder until told to quit.
TEST (MidiPortProcess, DISABLED_ServesAVirtualPort)
{
    const char* path = std::getenv (portFolderVariable);
    if (path == nullptr)
        GTEST_SKIP() << "the port process of MidiDevices.VirtualPortIsEnabledLearnedAndPlayed";
    const juce::File folder (path);
    auto port = juce::MidiOutput::createNewDevice (portName);
    ASSERT_NE (port, nullptr);
    folder.getChildFile ("ready").replaceWithText (port->getIdentifier());

    const auto send = folder.getChildFile ("send");
    while (! folder.getChildFile ("quit").exists())
    {
        if (send.existsAsFile())
        {
            juce::StringArray lines;
            lines.addLines (send.loadFileAsString());
            for (auto& line : lines)
            {
                const auto numbers = juce::StringArray::fromTokens (line, " ", "");
                if (numbers.size() == 3)
                    port->sendMessageNow (juce::MidiMessage::controllerEvent (numbers[0].getIntValue(), numbers[1].getIntValue(),
                                                                              numbers[2].getIntValue()));
            }
            send.deleteFile();
        }
        juce::Thread::sleep (5);
    }
}

TEST (MidiDevices, VirtualPortIsEnabledLearnedAndPlayed)
{
    if (! juce::File ("/dev/snd/seq").exists())
        GTEST_SKIP() << "No ALSA sequencer here (/dev/snd/seq is missing, e.g. in a container without the "
                        "snd-seq module), so no virtual port can exist; learning and playing through the engine "
                        "from the MIDI thread is covered by MidiDevices.LearnedAndPlayedFromTheMidiThreadWithoutTheSequencer.";

    MidiRig rig (MidiRig::withEngine);
    LogCapture log;
    auto& mapper = rig.makeMapper();
    mapper.attachToDeviceManager (rig.engine->deviceManager);

    TempFolder folder;
    juce::ChildProcess portProcess;
    setenv (portFolderVariable, folder.get().getFullPathName().toRawUTF8(), 1);
    const bool started = portProcess.start (juce::StringArray {
        juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
        "--gtest_filter=MidiPortProcess.DISABLED_ServesAVirtualPort", "--gtest_also_run_disabled_tests" }, 0);
    unsetenv (portFolderVariable);
    ASSERT_TRUE (started);

    const auto ready = folder.file ("ready");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ready.existsAsFile() && ready.getSize() > 0; }));
    const auto identifier = ready.loadFileAsString().trim();

    // Seen and enabled by the mapper's poll, within about two seconds, with one log line.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return rig.engine->deviceManager.isMidiInputDeviceEnabled (identifier); }, 30000))
        << identifier;
    EXPECT_TRUE (log.contains (juce::String ("MidiMapper: MIDI-Eingang aktiviert: ") + portName));

    mapper.armWaitingForAction ("global.crossfader");
    ASSERT_TRUE (sendThroughPort (folder, "1 20 0"));
    EXPECT_TRUE (pumpMessagesUntil ([&] { return mapper.hasMapping ("global.crossfader"); }));
    EXPECT_FLOAT_EQ (rig.engine->crossfader.load(), 0.5f);

    ASSERT_TRUE (sendThroughPort (folder, "1 20 127"));
    EXPECT_TRUE (pumpMessagesUntil ([&] { return rig.engine->crossfader.load() == 1.0f; }));

    folder.file ("quit").create();
    EXPECT_TRUE (portProcess.waitForProcessToFinish (10000));
}

// The same learning and playing without the kernel's sequencer: the messages come from a
// thread of their own, as the device manager's MIDI thread delivers them.
TEST (MidiDevices, LearnedAndPlayedFromTheMidiThreadWithoutTheSequencer)
{
    MidiRig rig (MidiRig::withEngine);
    auto& mapper = rig.makeMapper();
    mapper.attachToDeviceManager (rig.engine->deviceManager);

    mapper.armWaitingForAction ("global.crossfader");
    sendFromMidiThread (mapper, { midimsg::cc (1, 20, 0) });
    EXPECT_TRUE (pumpMessagesUntil ([&] { return mapper.hasMapping ("global.crossfader"); }));
    EXPECT_FLOAT_EQ (rig.engine->crossfader.load(), 0.5f);

    sendFromMidiThread (mapper, { midimsg::cc (1, 20, 127) });
    EXPECT_TRUE (pumpMessagesUntil ([&] { return rig.engine->crossfader.load() == 1.0f; }));
    sendFromMidiThread (mapper, { midimsg::cc (1, 20, 0) });
    EXPECT_TRUE (pumpMessagesUntil ([&] { return rig.engine->crossfader.load() == 0.0f; }));
}
