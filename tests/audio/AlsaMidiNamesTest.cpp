// The sequencer's names checked before the framework's MIDI type reads them. This machine may
// have no kernel sequencer: the names then come from a fixture, as a controller gives them.
#include "audio/AlsaMidiNames.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST (AlsaMidiNames, AnUnreadableNameKeepsTheFrameworksListClosedAndIsLoggedOnce)
{
    LogCapture log;
    // A controller whose firmware names its port "Küche Pult" in Latin-1, beside readable ones.
    const std::vector<std::string> names { "System", "Midi Through", "Midi Through Port-0", "K\xfc" "che Pult", "Pult \xc3\xa4" };
    EXPECT_EQ (alsamidinames::unreadable (names).joinIntoString ("|"), "K\\xfcche Pult");
    EXPECT_TRUE (alsamidinames::availableInputs (names).isEmpty());
    EXPECT_TRUE (alsamidinames::availableInputs (names).isEmpty());
    EXPECT_EQ (log.count ("K\\xfcche Pult"), 1) << "told once, not at every look for devices";

    // All readable: the framework lists what the system has.
    const std::vector<std::string> readable { "System", "Pult \xc3\xa4" };
    EXPECT_TRUE (alsamidinames::unreadable (readable).isEmpty());
    EXPECT_EQ (alsamidinames::availableInputs (readable), juce::MidiInput::getAvailableDevices());
}

TEST (AlsaMidiNames, TheSequencersOwnNamesAreRead)
{
    if (! juce::File ("/dev/snd/seq").exists())
        GTEST_SKIP() << "no kernel sequencer (/dev/snd/seq) on this machine";
    const auto names = alsamidinames::sequencerNames();
    EXPECT_NE (std::find (names.begin(), names.end(), "System"), names.end());
}
