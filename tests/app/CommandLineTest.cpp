#include "app/CommandLine.h"

#include <gtest/gtest.h>

using Tool = CommandLine::Tool;

TEST (CommandLine, ToolsMatchWholeArgumentsInTheirOrder)
{
    struct Case
    {
        juce::StringArray args;
        Tool tool;
    };
    const Case cases[] = {
        {{}, Tool::none},
        {{"--install-status"}, Tool::installStatus},
        {{"--install"}, Tool::install},
        {{"--install", "--uninstall"}, Tool::uninstall},
        {{"--install-status", "--install"}, Tool::installStatus},
        {{"--gif-probe=/tmp/a.gif", "--automix-benchmark=/music"}, Tool::gifProbe},
        {{"--automix-benchmark=/music"}, Tool::automixBenchmark},
        // Words inside a value or a longer argument are no switches.
        {{"--themefile=/home/x/--uninstall/dark.kavrotheme"}, Tool::none},
        {{"--installer"}, Tool::none},
        {{"x--install"}, Tool::none},
        {{"--gif-probe"}, Tool::none},
    };
    for (const auto& c : cases)
        EXPECT_EQ (CommandLine (c.args).tool (), c.tool) << c.args.joinIntoString (" ");
}

TEST (CommandLine, ValuesAreUnquotedTrimmedAndTheLastWins)
{
    const CommandLine line ({"--snapshot=/tmp/a.png", "--themefile=\"/a b/one.kavrotheme\"", "--snapshot= /tmp/b.png ",
                             "--themefile=two.kavrotheme", "--jogbg='x.gif'", "--mixertab=", "--decks2"});
    EXPECT_EQ (line.value (switches::snapshot), "/tmp/b.png");
    EXPECT_EQ (line.values (switches::themeFile), juce::StringArray ({"/a b/one.kavrotheme", "two.kavrotheme"}));
    EXPECT_EQ (line.value (switches::jogBackground), "x.gif");
    EXPECT_TRUE (line.hasValue (switches::mixerTab));
    EXPECT_EQ (line.value (switches::mixerTab), "");
    EXPECT_EQ (line.value (switches::page), "");
    EXPECT_TRUE (line.has (switches::decks2));
    EXPECT_FALSE (line.has ("--decks"));
    EXPECT_FALSE (line.hasValue (switches::snapshotSet));
}

TEST (CommandLine, DeckViewIsFourOnlyForAFour)
{
    struct Case
    {
        juce::StringArray args;
        int view;
    };
    const Case cases[] = {
        {{}, 0},
        {{"--decks=4"}, 4},
        {{"--decks=3"}, 2},
        {{"--decks=vier"}, 2},
        {{"--decks=4x"}, 2},
        {{"--decks=4294967300"}, 2}, // 4 after wrapping to 32 bits
        {{"--decks=2", "--decks=4"}, 2}, // the first one counts
        {{"--decks2"}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ (CommandLine (c.args).deckView (), c.view) << c.args.joinIntoString (" ");
}

TEST (CommandLine, CaptureSwitchesMakeCaptureRuns)
{
    struct Case
    {
        juce::StringArray args;
        bool capture, noWizard;
    };
    const Case cases[] = {
        {{}, false, false},
        {{"--snapshot"}, true, false},
        {{"--snapshot=/tmp/a.png"}, true, true},
        {{"--snapshot-set=/tmp/a.png"}, true, true},
        {{"--snapshot-settings=/tmp/a.png"}, true, false},
        {{"--snapshots"}, false, false},
        {{"--themefile=/x/--snapshot=/y"}, false, false},
    };
    for (const auto& c : cases)
    {
        const CommandLine line (c.args);
        EXPECT_EQ (line.isCaptureRun (), c.capture) << c.args.joinIntoString (" ");
        EXPECT_EQ (line.suppressesFirstRunWizard (), c.noWizard) << c.args.joinIntoString (" ");
    }
}

TEST (CommandLine, CaptureSizeTakesTheLastAcceptableOne)
{
    struct Case
    {
        juce::StringArray args;
        juce::Point<int> size;
    };
    const juce::Point<int> fallback (1920, 1080);
    const Case cases[] = {
        {{}, fallback},
        {{"--size=1280x720"}, {1280, 720}},
        {{"--size=600x400", "--size=800X600"}, {800, 600}},
        {{"--size=800X600", "--size=600x400"}, {800, 600}},
        {{"--size=640x479"}, fallback},
        {{"--size=1280"}, fallback},
        {{"--size=1280x720", "--size=9000x600"}, {1280, 720}},
        {{"--size=8192x8192"}, {8192, 8192}},
        {{"--size=4294968576x720"}, fallback}, // 1280 after wrapping to 32 bits
    };
    for (const auto& c : cases)
        EXPECT_EQ (CommandLine (c.args).captureSize (fallback), c.size) << c.args.joinIntoString (" ");

    EXPECT_EQ (CommandLine ().settingsPage (), 16);
    EXPECT_EQ (CommandLine ({"--page=3", "--page=7"}).settingsPage (), 7);
    EXPECT_EQ (CommandLine ({"--page=4294967299"}).settingsPage (), 16);
}
