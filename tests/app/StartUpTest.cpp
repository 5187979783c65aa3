#include "app/StartUp.h"
#include "look/ThemeManager.h"
#include "look/Tokens.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
juce::File logFile ()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("KavroPro/kavro.log");
}

std::unique_ptr<juce::PropertiesFile> settingsFile () { return std::make_unique<juce::PropertiesFile> (startup::settingsOptions (false)); }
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
    EXPECT_EQ (startup::settingsOptions (false).getDefaultFile (), home.get ().getChildFile ("KavroPro/Kavro Pro.settings"));
}

TEST (StartUp, ALongLogIsCutToItsLast128KiBAtALineStart)
{
    TempHome home;
    logFile ().getParentDirectory ().createDirectory ();
    juce::MemoryOutputStream old;
    for (int i = 0; old.getDataSize () < 1024 * 1024; ++i)
        old << "alte Zeile " << juce::String (i).paddedLeft ('0', 7) << " mit etwas Text\r\n";
    logFile ().replaceWithData (old.getData (), old.getDataSize ());

    startup::createLogger ();
    const auto text = logFile ().loadFileAsString ();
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
    ThemeManager::applyTheme (0);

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
    for (const auto& c : {Case{"--decks=4", 4}, Case{"--decks=3", 2}, Case{"--decks=Text", 2}})
    {
        auto settings = settingsFile ();
        settings->setValue ("deckView", juce::var (0));
        startup::storeDeckView (CommandLine ({c.arg}), settings.get ());
        EXPECT_EQ (settings->getIntValue ("deckView"), c.stored) << c.arg;
    }
    auto settings = settingsFile ();
    settings->setValue ("deckView", 7);
    startup::storeDeckView (CommandLine ({"--decks2"}), settings.get ());
    EXPECT_EQ (settings->getIntValue ("deckView"), 7);
}
