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

// The walk over the sequencer, asked as the kernel's sequencer answers (the next client after
// the one named, the next port of the client named): every port of every client, in order, a
// client without ports and gaps in the numbers included. The kernel is not needed for it.
TEST (AlsaMidiNames, TheSequencerIsAskedClientByClientAndPortByPort)
{
    auto table = sequencerports::entries();
    table.insert (table.begin(), { { 0, 0, "System", "Timer", sequencerports::input, "Timer" },
                                   { 0, 1, "System", "Announce", sequencerports::input, "Announce" } });
    table.push_back ({ 40, -1, "Kein Port", "", 0, nullptr }); // a client without ports
    table.push_back ({ 129, 3, "Spaeter", "Spaeter Port 3", sequencerports::input, "Spaeter Port 3" });

    int clientQueries = 0;
    const alsamidinames::SequencerQuery fake {
        [&] (snd_seq_client_info_t& c) {
            ++clientQueries;
            const int after = snd_seq_client_info_get_client (&c);
            for (const auto& e : table)
                if (e.client > after)
                {
                    snd_seq_client_info_set_client (&c, e.client);
                    snd_seq_client_info_set_name (&c, e.clientName.c_str());
                    return true;
                }
            return false;
        },
        [&] (snd_seq_port_info_t& p) {
            // The record holds a port number in a byte, as the kernel does: port -1 is 255,
            // and the next one after it port 0.
            const int client = snd_seq_port_info_get_client (&p), from = (snd_seq_port_info_get_port (&p) + 1) & 0xff;
            for (const auto& e : table)
                if (e.client == client && e.port >= from)
                {
                    snd_seq_port_info_set_port (&p, e.port);
                    snd_seq_port_info_set_name (&p, e.portName.c_str());
                    snd_seq_port_info_set_capability (&p, e.capabilities);
                    return true;
                }
            return false;
        }
    };
    const auto ports = alsamidinames::portsOf (fake);
    juce::StringArray walked, expected;
    for (const auto& p : ports)
        walked.add (juce::String (p.client) + ":" + juce::String (p.port) + " " + alsamidinames::readName (p.clientName) + " / "
                    + alsamidinames::readName (p.portName) + " " + juce::String (p.capabilities));
    for (const auto& e : table)
        if (e.port >= 0)
            expected.add (juce::String (e.client) + ":" + juce::String (e.port) + " " + alsamidinames::readName (e.clientName) + " / "
                          + alsamidinames::readName (e.portName) + " " + juce::String (e.capabilities));
    EXPECT_EQ (walked, expected);
    EXPECT_EQ (clientQueries, 9) << "eight clients, and the question that finds none after the last";
}

TEST (AlsaMidiNames, TheSequencersOwnNamesAreRead)
{
    if (! juce::File ("/dev/snd/seq").exists())
        GTEST_SKIP() << "no kernel sequencer (/dev/snd/seq) on this machine; its records are read in EveryInputIsListedAndNamedAsItsBytesMean";
    const auto ports = alsamidinames::sequencerPorts();
    EXPECT_NE (std::find_if (ports.begin(), ports.end(), [] (const auto& p) { return p.clientName == "System"; }), ports.end());
}
