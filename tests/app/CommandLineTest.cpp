/*
 * Follows what reaches the program at its start: raw arguments and environment go through
 * processgate, which replaces, removes or refuses bytes that are not UTF-8 and picks the character
 * type, and CommandLine then answers questions about the switches. Most CommandLine tests are
 * tables of argument lists with the expected answer. The processgate tests touch state of the
 * whole process, namely environment, locale and the list of replaced arguments, so they undo their
 * changes or count from where they started.
 */
#include "app/CommandLine.h"
#include "app/ProcessGate.h"
#include "core/EscapedText.h"

#include "tests/support/TempFolder.h"
#include "tests/support/TurkicLocales.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <optional>
#include <vector>

using Tool = CommandLine::Tool;

TEST (CommandLine, ArgumentsThatAreNotUtf8ReachTheProgramWithTheirBadBytesReplaced)
{
    // The bytes of the argument that corrupted the framework's heap at start, and its kin.
    const std::string fffd = "\xef\xbf\xbd";
    struct Case
    {
        std::string raw, gated;
    };
    // A byte that fits no sequence gets its own U+FFFD: c0 80 gives two, and e0 9a 9b three, since
    // after e0 only a0 to bf may follow. A sequence cut off at the end, e2 82, gives a single one.
    // The last case is valid and passes unchanged.
    const Case cases[] = {
        {"--themefile=Preis 5\x80 Theme.kavrotheme", "--themefile=Preis 5" + fffd + " Theme.kavrotheme"},
        {"--gif-probe=\xc0\x80\xe0\x9a\x9b.gif", "--gif-probe=" + fffd + fffd + fffd + fffd + fffd + ".gif"},
        {"--automix-benchmark=Caf\xea", "--automix-benchmark=Caf" + fffd},
        {"--jogbg=ok\xe2\x82", "--jogbg=ok" + fffd},
        {"--themefile=Tr\xc3\xa4nen \xe2\x82\xac.kavrotheme", "--themefile=Tr\xc3\xa4nen \xe2\x82\xac.kavrotheme"},
    };
    std::vector<const char*> argv {"KavroPro"};
    for (const auto& c : cases)
        argv.push_back (c.raw.c_str ());
    // The list of replaced arguments belongs to the process and may hold earlier ones, so the test
    // counts its growth: four, as the fifth argument is valid.
    const auto before = processgate::replacedArguments ().size ();
    const auto gated = processgate::arguments ((int) argv.size (), argv.data ());
    ASSERT_EQ (gated.size (), argv.size ());
    EXPECT_EQ (gated[0], "KavroPro");
    juce::StringArray parameters;
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        EXPECT_EQ (gated[i + 1], cases[i].gated) << safetext::escaped (cases[i].raw);
        parameters.add (juce::CharPointer_UTF8 (gated[i + 1].c_str ()));
    }
    EXPECT_EQ (processgate::replacedArguments ().size () - before, 4);
    EXPECT_TRUE (processgate::replacedArguments ().contains ("--themefile=Preis 5\\x80 Theme.kavrotheme"));

    // The other switches keep working beside a bad one, and the bad one's file is simply not found.
    const CommandLine line (parameters);
    EXPECT_EQ (line.tool (), Tool::gifProbe);
    EXPECT_EQ (line.values (switches::themeFile).size (), 2);
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory ().getChildFile (line.values (switches::themeFile)[0]).exists ());
}

TEST (CommandLine, EnvironmentThatIsNotUtf8IsRemovedOrRefused)
{
    TempHome home;
    std::vector<std::string> notes;
    ::setenv ("KAVRO_GATE_TEST", "5\x80", 1);
    ::setenv ("KAVRO_GATE_GOOD", "Tr\xc3\xa4nen", 1);
    // A variable with bad bytes is taken out with a note and the start goes on; no value means no
    // refusal.
    EXPECT_FALSE (processgate::cleanEnvironment (notes).has_value ());
    EXPECT_EQ (std::getenv ("KAVRO_GATE_TEST"), nullptr);
    EXPECT_STREQ (std::getenv ("KAVRO_GATE_GOOD"), "Tr\xc3\xa4nen");
    ASSERT_EQ (notes.size (), 1u);
    EXPECT_NE (notes[0].find ("KAVRO_GATE_TEST"), std::string::npos);
    ::unsetenv ("KAVRO_GATE_GOOD");

    // The framework reads the file of the user's folders at every start: a bad one refuses it.
    const auto dirs = home.get ().getChildFile (".config/user-dirs.dirs");
    ASSERT_TRUE (dirs.getParentDirectory ().createDirectory ());
    // Written as 28 raw bytes, line end included, because fc alone is not UTF-8 and must reach the
    // file as it is.
    ASSERT_TRUE (dirs.replaceWithData ("XDG_MUSIC_DIR=\"$HOME/M\xfcsik\"\n", 28));
    const auto refusal = processgate::cleanEnvironment (notes);
    ASSERT_TRUE (refusal.has_value ());
    EXPECT_NE (refusal->find ("user-dirs.dirs"), std::string::npos);
    // The file goes first, so that the next refusal can only be about HOME.
    dirs.deleteFile ();

    const auto home1252 = home.get ().getFullPathName ().toStdString () + "/J\xf6rg";
    ::setenv ("HOME", home1252.c_str (), 1);
    // The result is kept and HOME put back before the assertions, since a failing ASSERT returns
    // from the test at once.
    const auto homeRefusal = processgate::cleanEnvironment (notes);
    ::setenv ("HOME", home.get ().getFullPathName ().toRawUTF8 (), 1);
    ASSERT_TRUE (homeRefusal.has_value ());
    EXPECT_NE (homeRefusal->find ("HOME"), std::string::npos);
    EXPECT_NE (homeRefusal->find ("J\\xf6rg"), std::string::npos);
}

// The character type the program runs in is UTF-8 without a language's own case rules, on a
// Turkish or Azerbaijani desktop too.
TEST (CommandLine, TheCharacterTypeIsUtf8WithoutTheEnvironmentsCaseRules)
{
    juce::String whyNot;
    const auto locales = turkiclocales::folder (whyNot);
    if (locales == juce::File ())
        GTEST_SKIP () << "no Turkish locale can be made here: " << whyNot;
    struct Case
    {
        const char* what;
        const char* environment;
    };
    const Case cases[] = {
        { "a Turkish desktop", "tr_TR.UTF-8" },
        { "an Azerbaijani desktop", "az_AZ.UTF-8" },
        { "the C locale's desktop", "C" },
    };
    // Copied into a string, because a later setlocale may overwrite the text it returned. The
    // variables below are copied too, with nullopt for one that was not set, so that it is unset
    // again and not left empty.
    const juce::String before (std::setlocale (LC_CTYPE, nullptr));
    std::vector<std::pair<const char*, std::optional<std::string>>> environment;
    for (const auto* name : { "LOCPATH", "LC_ALL" })
        environment.emplace_back (name, std::getenv (name) != nullptr ? std::optional<std::string> (std::getenv (name)) : std::nullopt);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ::setenv ("LOCPATH", locales.getFullPathName ().toRawUTF8 (), 1);
        ::setenv ("LC_ALL", c.environment, 1);
        std::setlocale (LC_CTYPE, "C"); // as a process starts
        processgate::chooseCharacterType ();
        EXPECT_STREQ (std::setlocale (LC_CTYPE, nullptr), "C.UTF-8");
        EXPECT_STREQ (nl_langinfo (CODESET), "UTF-8");
        EXPECT_TRUE (juce::String ("aiff").equalsIgnoreCase ("AIFF"));
        EXPECT_EQ (juce::String ("TITLE").toLowerCase (), "title");
    }
    // Reached even when a check above fails, as the loop uses EXPECT only; an ASSERT there would
    // leave the changed locale settings to the tests that follow.
    for (const auto& [name, value] : environment)
        if (value)
            ::setenv (name, value->c_str (), 1);
        else
            ::unsetenv (name);
    std::setlocale (LC_CTYPE, before.toRawUTF8 ());
}

TEST (CommandLine, ToolsMatchWholeArgumentsInTheirOrder)
{
    struct Case
    {
        juce::StringArray args;
        Tool tool;
    };
    // The order is the tools' own and not that of the arguments: uninstall wins over install
    // although it comes second, and install-status wins although it comes first. The gif probe
    // needs its equals sign and value, so a bare --gif-probe selects none.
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
    // A switch with nothing after the equals sign is there but empty, while a missing one such as
    // page also reads as empty; hasValue tells the two apart.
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
    // 0 stands for no --decks= at all, and a value that is not exactly 4 gives 2. Unlike value,
    // deckView takes the first occurrence, so 2 before 4 yields 2.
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
    // The two answers differ: a bare --snapshot and --snapshot-settings make a capture run but do
    // not suppress the first-run wizard, while --snapshot and --snapshot-set with a path do both.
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
    // A malformed or out-of-range size is passed over, so the last good one stands: 9000x600 after
    // 1280x720 leaves 1280x720. 640x479 is too low and 8192x8192 still fits; the x may be in
    // either case.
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

    // Page 16 is the answer without a usable number. 4294967299 is 2^32 + 3 and must give 16, not
    // the 3 it would wrap to.
    EXPECT_EQ (CommandLine ().settingsPage (), 16);
    EXPECT_EQ (CommandLine ({"--page=3", "--page=7"}).settingsPage (), 7);
    EXPECT_EQ (CommandLine ({"--page=4294967299"}).settingsPage (), 16);
}
