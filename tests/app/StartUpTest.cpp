/*
 * Runs steps of the program's start against a throwaway home folder: making the log, applying the
 * stored look and theme files, storing the deck switch, and opening the settings file, with the
 * notice for a refused one. Each test makes its TempHome first, because the paths of log and
 * settings depend on the user's home. The settings tests write raw bytes to the live file, open it
 * and compare the outcome. The colours and modes in tokens are global to the process, so the tests
 * that change them go back to preset 0 at their end.
 */
#include "app/StartUp.h"
#include "core/SafeXml.h"
#include "look/SettingsFile.h"
#include "look/ThemeManager.h"
#include "look/Tokens.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
juce::File logFile ()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("KavroPro/kavro.log");
}

// JUCE's PropertiesFile reads its file when made and saves unsaved changes when destroyed, so a
// case can start with values an earlier one left. The cases therefore set each value they depend
// on.
std::unique_ptr<juce::PropertiesFile> settingsFile () { return std::make_unique<juce::PropertiesFile> (startup::settingsOptions ()); }
} // namespace

TEST (StartUp, LogLiesInTheConfigFolderAndGreetsWithTheVersion)
{
    TempHome home;
    {
        auto logger = startup::createLogger ();
        logger->logMessage ("eine Zeile");
    }
    const auto log = home.get ().getChildFile (".config/KavroPro/kavro.log");
    ASSERT_EQ (logFile (), log);
    const auto text = log.loadFileAsString ();
    EXPECT_TRUE (text.contains ("Kavro Pro 1.6.1 gestartet"));
    EXPECT_TRUE (text.contains ("eine Zeile"));
    EXPECT_EQ (startup::settingsOptions ().getDefaultFile (), home.get ().getChildFile ("KavroPro/Kavro Pro.settings"));
}

TEST (StartUp, ALongLogIsCutToItsLast128KiBAtALineStart)
{
    TempHome home;
    logFile ().getParentDirectory ().createDirectory ();
    juce::MemoryOutputStream old;
    // Each line is 35 bytes, so the loop ends after 29960 lines, just past 1 MiB and eight times
    // what is to remain.
    for (int i = 0; old.getDataSize () < 1024 * 1024; ++i)
        old << "alte Zeile " << juce::String (i).paddedLeft ('0', 7) << " mit etwas Text\r\n";
    logFile ().replaceWithData (old.getData (), old.getDataSize ());

    startup::createLogger ();
    const auto text = logFile ().loadFileAsString ();
    // 128 KiB are 131072 bytes; the 300 more leave room for the greeting. The lower bound rules
    // out a log that was emptied or cut much too short.
    EXPECT_LE (text.getNumBytesAsUTF8 (), 128u * 1024u + 300u);
    EXPECT_GE (text.getNumBytesAsUTF8 (), 120u * 1024u);
    // The cut keeps the line break it found, so the first whole line follows it.
    EXPECT_TRUE (text.trimStart ().startsWith ("alte Zeile ")) << text.substring (0, 40);
    EXPECT_TRUE (text.contains ("Kavro Pro 1.6.1 gestartet"));
}

TEST (StartUp, StoredLookIsAppliedWithinItsLimits)
{
    TempHome home;
    struct Case
    {
        int renderStyle, compactLayout;
        int expectedStyle, expectedLayout;
    };
    // 9 and 7 come down to the upper limits 5 and 2, negative values go up to 0, and 3 and 1 lie
    // within the limits and stay.
    for (const auto& c : {Case{9, 7, 5, 2}, Case{-2, -1, 0, 0}, Case{3, 1, 3, 1}})
    {
        auto settings = settingsFile ();
        settings->setValue ("renderStyle", c.renderStyle);
        settings->setValue ("compactLayout", c.compactLayout);
        startup::applyStoredLook (settings.get ());
        EXPECT_EQ (tokens::renderStyle, c.expectedStyle);
        EXPECT_EQ (tokens::compactLayoutMode, c.expectedLayout);
    }

    // The preset, then the colours last in use over it; colours that are no theme are ignored.
    auto settings = settingsFile ();
    settings->setValue ("themeIndex", 3);
    startup::applyStoredLook (settings.get ());
    // The colour of preset 3 is kept for comparison. The element stored next carries a
    // backgroundPrimary of its own, yet its root name must keep it from being applied.
    const auto preset = tokens::backgroundPrimary;
    settings->setValue ("activeColours", "<Other backgroundPrimary=\"ff123456\"/>");
    startup::applyStoredLook (settings.get ());
    EXPECT_EQ (tokens::backgroundPrimary, preset);

    tokens::backgroundPrimary = juce::Colour (0xff123456);
    settings->setValue ("activeColours", ThemeManager::toXml (ThemeManager::current (), "Gespeichert")->toString ());
    startup::applyStoredLook (settings.get ());
    EXPECT_EQ (tokens::backgroundPrimary, juce::Colour (0xff123456));

    startup::applyStoredLook (nullptr); // no settings file: nothing happens
    ThemeManager::applyTheme (0);
    tokens::renderStyle = 0;
    tokens::compactLayoutMode = 0;
}

TEST (StartUp, ThemeFilesApplyInOrderAndABadOneIsLogged)
{
    TempHome home;
    LogCapture log;
    ThemeManager::applyTheme (0);
    // Writes a theme file by way of the live tokens, since the theme saved is the current one.
    // Each call leaves its colours in the tokens.
    const auto write = [&home] (const char* name, juce::uint32 background, juce::uint32 accent) {
        tokens::backgroundPrimary = juce::Colour (background);
        tokens::accentPrimary = juce::Colour (accent);
        auto file = home.get ().getChildFile (name);
        ThemeManager::toXml (ThemeManager::current (), name)->writeTo (file);
        return file;
    };
    const auto first = write ("first.kavrotheme", 0xff111111, 0xff222222);
    const auto second = write ("second.kavrotheme", 0xff333333, 0xff222222);
    const auto bad = home.get ().getChildFile ("bad.kavrotheme");
    bad.replaceWithText ("<NotATheme/>");
    // The second write left 0xff333333 in the tokens; without going back to preset 0 the checks
    // below would hold even if no file were loaded.
    ThemeManager::applyTheme (0);

    // The bad file stands between two good ones, so the result shows that loading goes on after a
    // failure: the background ends as the last file's 0xff333333, not 0xff111111. The bad path is
    // given in quotes, and the log must name it without them.
    startup::applyThemeFiles (CommandLine ({"--themefile=" + first.getFullPathName (), "--themefile=\"" + bad.getFullPathName () + "\"",
                                            "--themefile=" + second.getFullPathName ()}));
    EXPECT_EQ (tokens::backgroundPrimary, juce::Colour (0xff333333));
    EXPECT_EQ (tokens::accentPrimary, juce::Colour (0xff222222));
    EXPECT_TRUE (log.contains ("Theme-Datei nicht ladbar: " + bad.getFullPathName ()));
    EXPECT_FALSE (log.contains ("Theme-Datei nicht ladbar: " + first.getFullPathName ()));
    ThemeManager::applyTheme (0);
}

TEST (StartUp, DecksSwitchStoresTheDeckView)
{
    TempHome home;
    struct Case
    {
        const char* arg;
        int stored;
    };
    // 4 is stored as given, while 3 and a text that is no number both fall back to 2.
    for (const auto& c : {Case{"--decks=4", 4}, Case{"--decks=3", 2}, Case{"--decks=Text", 2}})
    {
        auto settings = settingsFile ();
        settings->setValue ("deckView", juce::var (0));
        startup::storeDeckView (CommandLine ({c.arg}), settings.get ());
        EXPECT_EQ (settings->getIntValue ("deckView"), c.stored) << c.arg;
    }
    auto settings = settingsFile ();
    // "--decks2" lacks the equals sign and is not taken for the switch, so the 7 stored before
    // must survive.
    settings->setValue ("deckView", 7);
    startup::storeDeckView (CommandLine ({"--decks2"}), settings.get ());
    EXPECT_EQ (settings->getIntValue ("deckView"), 7);
}

TEST (StartUp, SettingsFileIsReadThroughTheGateAndADamagedOneIsSetAside)
{
    TempHome home;
    const auto live = startup::settingsOptions ().getDefaultFile ();
    const auto bad = live.getSiblingFile ("Kavro Pro.settings.bad");
    live.getParentDirectory ().createDirectory ();

    // The storage parameters tell where the file lies, so they are set before the settings are
    // opened. Each opening gets a new ApplicationProperties, since that class holds on to the file
    // it has loaded.
    const auto open = [] (juce::ApplicationProperties& properties) {
        properties.setStorageParameters (startup::settingsOptions ());
        return settingsfile::openUserSettings (properties);
    };

    {
        juce::ApplicationProperties properties;
        EXPECT_EQ (open (properties), settingsfile::Opened::fresh);
        EXPECT_EQ (properties.getUserSettings ()->getAllProperties ().size (), 0);
    }

    struct Case
    {
        const char* what;
        std::string bytes;
        settingsfile::Opened opened;
        const char* keys; // the values read, "key=value;..." in the order of the names
    };
    // The first four files are read in full; the references &#1; and &#xFFFE; come back as the
    // byte 01 and the bytes EF BF BE. That literal is split after \x01 because the b would
    // otherwise count as a further hex digit. The others are refused and what is still readable is
    // salvaged: in the file cut short after two values, language and activeColours are complete,
    // while deckView breaks off before its closing quote and is dropped.
    const Case cases[] = {
        { "own file with a value stored as an element",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"deckView\" val=\"4\"/>\n"
          "  <VALUE name=\"activeColours\"><KavroTheme name=\"x\"/></VALUE>\n</PROPERTIES>\n",
          settingsfile::Opened::read, "activeColours=<KavroTheme name=\"x\"/>;deckView=4;" },
        { "entities declared but never expanded", "<!DOCTYPE PROPERTIES [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
                                                  "<PROPERTIES><VALUE name=\"k\" val=\"v\"/></PROPERTIES>",
          settingsfile::Opened::read, "k=v;" },
        { "value that looks like XML the gate refuses", "<PROPERTIES><VALUE name=\"k\" val=\"&lt;a&gt;&lt;b&gt;&lt;/a&gt;\"/>"
                                                        "<VALUE name=\"n\" val=\"1\"/></PROPERTIES>",
          settingsfile::Opened::read, "k=<a><b></a>;n=1;" },
        { "a character the writer writes as a reference", "<PROPERTIES><VALUE name=\"session.deck0.file\" val=\"/a&#1;b&#xFFFE;\"/></PROPERTIES>",
          settingsfile::Opened::read, "session.deck0.file=/a\x01" "b\xef\xbf\xbe;" },
        { "cut short", "<PROPERTIES><VALUE name=\"deckView\" val=\"4\"", settingsfile::Opened::setAside, "" },
        { "cut short after two values", "<PROPERTIES>\r\n  <VALUE name=\"language\" val=\"fr\"/>\r\n  <VALUE name=\"activeColours\">\r\n"
          "    <KavroTheme name=\"x\"/>\r\n  </VALUE>\r\n  <VALUE name=\"deckView\" val=\"4",
          settingsfile::Opened::setAside, "activeColours=<KavroTheme name=\"x\"/>;language=fr;" },
        { "damaged values among readable ones", "<PROPERTIES><VALUE name=\"a\" val=\"\xe0\x9a\x9b\"/><VALUE name=\"firstRunComplete\" val=\"1\"/>"
          "<VALUE name=\"b\" val=\"\x01\"/><VALUE name=\"c\" val=\"&#0;\"/><VALUE name=\"language\" val=\"ja\"/></PROPERTIES>",
          settingsfile::Opened::setAside, "firstRunComplete=1;language=ja;" },
        { "not UTF-8", "<PROPERTIES><VALUE name=\"a\" val=\"\xe0\x9a\x9b\"/></PROPERTIES>", settingsfile::Opened::setAside, "" },
        { "nested too deep", "<PROPERTIES>" + juce::String::repeatedString ("<a>", 300).toStdString () + "</PROPERTIES>",
          settingsfile::Opened::setAside, "" },
        { "other root", "<KavroTheme/>", settingsfile::Opened::setAside, "" },
    };
    for (const auto& c : cases)
    {
        bad.deleteFile ();
        ASSERT_TRUE (live.replaceWithData (c.bytes.data (), c.bytes.size ()));
        juce::ApplicationProperties properties;
        EXPECT_EQ (open (properties), c.opened) << c.what;
        juce::String keys;
        const auto& values = properties.getUserSettings ()->getAllProperties ();
        for (int i = 0; i < values.size (); ++i)
            keys << values.getAllKeys ()[i] << "=" << values.getAllValues ()[i] << ";";
        EXPECT_EQ (keys, juce::String::fromUTF8 (c.keys)) << c.what;
        // The file bears this name while it is being read; left there, it would look to the next
        // start like one that ended half-way.
        EXPECT_FALSE (live.getSiblingFile ("Kavro Pro.settings.reading").exists ()) << c.what;
        if (c.opened == settingsfile::Opened::setAside)
        {
            // What was read is the new file at once; the original is kept as it was.
            EXPECT_EQ (live.exists (), ! values.getAllKeys ().isEmpty ()) << c.what;
            // With no value salvaged there is no new file. Where there is one, opening has written
            // it: properties is still alive, so its destructor cannot have done so.
            if (live.exists ())
            {
                EXPECT_EQ (settingsfile::read (live), values) << c.what;
            }
            EXPECT_EQ (hostilefiles::load (bad), hostilefiles::Bytes (c.bytes.begin (), c.bytes.end ())) << c.what;
        }
        else
        {
            // Compared byte for byte: opening a readable file must not rewrite it, even where the
            // writer would lay it out differently.
            EXPECT_EQ (hostilefiles::load (live), hostilefiles::Bytes (c.bytes.begin (), c.bytes.end ())) << c.what;
            EXPECT_FALSE (bad.exists ()) << c.what;
        }
    }

    // Found by fuzzing: the framework's one-line writer crashed on a value holding an element
    // that follows text and holds elements itself.
    ASSERT_TRUE (live.replaceWithText ("<PROPERTIES><VALUE name=\"a\"><t>x<c><d/></c></t></VALUE></PROPERTIES>"));
    {
        // The value is handed back as text. Parsing it again checks what it holds, the text x and
        // the child c, without depending on how the writer lays it out.
        const auto values = settingsfile::read (live);
        ASSERT_TRUE (values.has_value ());
        const auto text = (*values)["a"];
        const auto stored = safexml::parse (text.toRawUTF8 (), text.getNumBytesAsUTF8 (), 1 << 20);
        ASSERT_NE (stored, nullptr);
        EXPECT_EQ (stored->getAllSubText (), "x");
        EXPECT_NE (stored->getChildByName ("c"), nullptr);
    }

    // A file left moved aside by a start that ended half-way is taken back.
    live.deleteFile ();
    // Only the moved-aside file exists now. A start that overlooked it would report fresh and lose
    // k; here it must be read and stand under its own name again.
    ASSERT_TRUE (live.getSiblingFile ("Kavro Pro.settings.reading").replaceWithText ("<PROPERTIES><VALUE name=\"k\" val=\"v\"/></PROPERTIES>"));
    juce::ApplicationProperties properties;
    EXPECT_EQ (open (properties), settingsfile::Opened::read);
    EXPECT_EQ (properties.getUserSettings ()->getValue ("k"), "v");
    EXPECT_TRUE (live.existsAsFile ());
}

// A value lost while a refused file is read is named in what the user is told, a plug-in's
// state before the rest, not hidden behind "everything readable was kept"; values readable
// but over the file's limits are named as such; the log names a few and counts the rest.
TEST (StartUp, TheSetAsideNoticeNamesTheValuesThatWereLost)
{
    TempHome home;
    const auto live = startup::settingsOptions ().getDefaultFile ();
    live.getParentDirectory ().createDirectory ();
    // The two sentences differ by one word: values over the limit were readable but not kept, so
    // only the one with "anderen" is true for them.
    const auto allReadable = juce::String::fromUTF8 ("Alle lesbaren Einstellungen wurden übernommen");
    const auto allOtherReadable = juce::String::fromUTF8 ("Alle anderen lesbaren Einstellungen wurden übernommen");
    std::string tooMany = "<PROPERTIES><VALUE name=\"language\" val=\"fr\"/>";
    // With language there are maxValues + 12 values, 12 too many. The expected texts assume a
    // limit of 10000: language and fxjunk0 to fxjunk9998 fill it, fxjunk9999 to fxjunk10010 are
    // lost. The notice names 3 and counts 9, the log names 8 and counts 4. A change of maxValues
    // needs these texts changed too.
    for (int i = 0; i < settingsfile::maxValues + 11; ++i)
        tooMany += "<VALUE name=\"fxjunk" + std::to_string (i) + "\" val=\"1\"/>";
    tooMany += "</PROPERTIES>";
    struct Case
    {
        const char* what;
        std::string bytes;
        std::vector<juce::String> said, notSaid;
        const char* logged;
    };
    // The first three files lack the closing PROPERTIES tag; the third shows that this alone gets
    // a file refused. In the first, the plug-in state is named before a, though it comes later in
    // the file, and language is the 1 of 3 kept. With five damaged values and none kept, the
    // notice names three, counts 2 and announces the defaults. A broken end tag costs only
    // activeColours, and the two values after it are kept.
    const Case cases[] = {
        { "a damaged state after a damaged value",
          "<PROPERTIES><VALUE name=\"a\" val=\"&#0;\"/><VALUE name=\"language\" val=\"fr\"/><VALUE name=\"fx1.pluginState\" val=\"\x01\"/>",
          { "Nicht lesbar und verworfen: fx1.pluginState, a.", allReadable }, {}, "1 von 3 Einstellungen" },
        { "more than three",
          "<PROPERTIES><VALUE name=\"a\" val=\"&#0;\"/><VALUE name=\"b\" val=\"&#0;\"/><VALUE name=\"c\" val=\"&#0;\"/>"
          "<VALUE name=\"d\" val=\"&#0;\"/><VALUE name=\"e\" val=\"&#0;\"/>",
          { "Nicht lesbar und verworfen: a, b, c und 2 weitere.", "Kavro Pro startet mit den Standardeinstellungen." }, {},
          "verworfen: a, b, c, d, e" },
        { "nothing lost but the end", "<PROPERTIES><VALUE name=\"language\" val=\"fr\"/>", { allReadable }, { "verworfen" }, "1 von 1" },
        { "the end tag of a value held as an element",
          "<PROPERTIES><VALUE name=\"activeColours\"><KavroTheme name=\"x\"/></VA\xffUE><VALUE name=\"language\" val=\"de\"/>"
          "<VALUE name=\"windowState\" val=\"1 2 3 4\"/></PROPERTIES>",
          { "Nicht lesbar und verworfen: activeColours.", allReadable }, {}, "2 von 3 Einstellungen übernommen; verworfen: activeColours" },
        { "a value whose name is lost too",
          "<PROPERTIES><VALUE name=\"\x01\" val=\"1\"/><VALUE name=\"language\" val=\"de\"/></PROPERTIES>",
          { "Ohne lesbaren Namen verworfen: 1.", allReadable }, {}, "ohne lesbaren Namen verworfen: 1" },
        { "too many values", tooMany,
          { "zu viele",
            juce::String::fromUTF8 ("Lesbar, aber wegen der Grenzen der Einstellungsdatei nicht übernommen: fxjunk9999, fxjunk10000, fxjunk10001 und 9 weitere."),
            allOtherReadable },
          { "Nicht lesbar", allReadable },
          "wegen der Grenzen der Datei nicht übernommen: fxjunk9999, fxjunk10000, fxjunk10001, fxjunk10002, fxjunk10003, fxjunk10004, "
          "fxjunk10005, fxjunk10006 und 4 weitere" },
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (live.replaceWithData (c.bytes.data (), c.bytes.size ()));
        LogCapture log;
        juce::ApplicationProperties properties;
        properties.setStorageParameters (startup::settingsOptions ());
        settingsfile::SetAside setAside;
        // openUserSettings fills setAside through the pointer and the notice is built from it, so
        // a case that was not set aside ends the test here.
        ASSERT_EQ (settingsfile::openUserSettings (properties, &setAside), settingsfile::Opened::setAside) << c.what;
        const auto notice = startup::setAsideNotice (setAside);
        for (const auto& text : c.said)
            EXPECT_TRUE (notice.contains (text)) << c.what << ": " << notice;
        for (const auto& text : c.notSaid)
            EXPECT_FALSE (notice.contains (text)) << c.what << ": " << notice;
        EXPECT_TRUE (log.contains (juce::String::fromUTF8 (c.logged))) << c.what << ": " << log.lines ().joinIntoString ("\n");
    }
}
