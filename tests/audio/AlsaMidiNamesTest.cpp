// The sequencer's names as the program reads them. This machine may have no kernel sequencer:
// the names then come from a fixture, made into the sequencer's own records as a controller
// or a program gives them.
#include "audio/AlsaMidiNames.h"
#include "tests/support/SequencerPorts.h"

#include <gtest/gtest.h>

#include <algorithm>

// Every input is listed, whatever its name's bytes: each under the identifier the device
// manager opens it by, named as its bytes mean (UTF-8 where valid, Latin-1 otherwise).
TEST (AlsaMidiNames, EveryInputIsListedAndNamedAsItsBytesMean)
{
    const auto ports = sequencerports::ports();
    const auto entries = sequencerports::entries();
    ASSERT_EQ (ports.size(), entries.size());
    for (size_t i = 0; i < ports.size(); ++i)
    {
        EXPECT_EQ (ports[i].client, entries[i].client);
        EXPECT_EQ (ports[i].port, entries[i].port);
        EXPECT_EQ (ports[i].portName, entries[i].portName) << "read byte for byte";
        EXPECT_EQ (ports[i].clientName, entries[i].clientName);
    }

    const auto inputs = alsamidinames::inputsOf (ports);
    juce::StringArray expected, shown;
    for (const auto& e : entries)
        if (e.shownAs != nullptr)
            expected.add (juce::String::fromUTF8 (e.shownAs) + " @ " + juce::String (e.client) + "-" + juce::String (e.port));
    for (const auto& input : inputs)
        shown.add (input.name + " @ " + input.identifier);
    EXPECT_EQ (shown, expected);
}

TEST (AlsaMidiNames, NamesAreReadAsTheirBytesMean)
{
    struct Case { std::string bytes; const char* text; };
    const Case cases[] = {
        { "Pult \xc3\xa4", "Pult \xc3\xa4" },                 // UTF-8
        { "K\xfc" "che", "K\xc3\xbc" "che" },                 // Latin-1
        { "\xe2\x82 X", "\xc3\xa2  X" },                       // cut off inside a character: Latin-1, its C1 byte a space
        { "\xc0\xaf", "\xc3\x80\xc2\xaf" },                     // an overlong form is no UTF-8
        { "Tab\tEnd\x7f", "Tab End" },                        // control characters
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (alsamidinames::readName (c.bytes), juce::String::fromUTF8 (c.text)) << c.text;
}

TEST (AlsaMidiNames, TheSequencersOwnNamesAreRead)
{
    if (! juce::File ("/dev/snd/seq").exists())
        GTEST_SKIP() << "no kernel sequencer (/dev/snd/seq) on this machine; its records are read in EveryInputIsListedAndNamedAsItsBytesMean";
    const auto ports = alsamidinames::sequencerPorts();
    EXPECT_NE (std::find_if (ports.begin(), ports.end(), [] (const auto& p) { return p.clientName == "System"; }), ports.end());
}
