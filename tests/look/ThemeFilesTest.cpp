/*
 * Checks the themefiles calls that save, load, remove, export and import a theme, through the
 * outcome each returns: a German status text, a failed flag and, where it applies, the render
 * style read from the file. The calls act on two shared states, the global tokens and the themes
 * folder below HOME, so the tests set a token, write a file, reset the tokens and look at what the
 * next call brings back. The later tests feed in files that are malformed, oversized or out of
 * range and expect the tokens to stay as they were. The last one swaps the language table to see
 * how a status is put together.
 */
#include "look/Localization.h"
#include "look/ThemeFiles.h"
#include "look/ThemeManager.h"
#include "look/Tokens.h"
#include "tests/look/StoreDefaults.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
// The tokens are globals that outlive a test, so they are reset on both sides: before, for known
// defaults, and after, so that no colour set here leaks into another suite. GoogleTest builds the
// members before SetUp and destroys them after TearDown, so both resets run while the temporary
// home exists.
class ThemeFiles : public ::testing::Test
{
protected:
    void SetUp () override { resetStoresAndTokens (); }
    void TearDown () override { resetStoresAndTokens (); }

    TempHome home;
};
} // namespace

TEST_F (ThemeFiles, SaveLoadAndDeleteReportInTheStatusLine)
{
    auto o = themefiles::loadSelected ("");
    EXPECT_EQ (o.status, juce::String::fromUTF8 ("Kein eigenes Theme ausgewählt."));
    EXPECT_TRUE (o.failed);

    // A name of blanks only counts as no name at all.
    o = themefiles::save ("   ");
    EXPECT_EQ (o.status, "Bitte zuerst einen Theme-Namen eingeben.");
    EXPECT_TRUE (o.failed);

    // Any colour other than the default will do: after the reset below it can only come back from
    // the file.
    tokens::accentPrimary = juce::Colour (0xffabcdef);
    // The blanks around the name are trimmed before it is used, so the status, the list and the
    // file all say "Night".
    o = themefiles::save (" Night ");
    EXPECT_EQ (o.status, "Theme \"Night\" gespeichert.");
    EXPECT_FALSE (o.failed);
    EXPECT_EQ (ThemeManager::listThemes (), juce::StringArray ("Night"));

    resetStoresAndTokens ();
    o = themefiles::loadSelected ("Night");
    EXPECT_EQ (o.status, "Theme \"Night\" geladen.");
    EXPECT_TRUE (o.tokensChanged);
    EXPECT_EQ (tokens::accentPrimary, juce::Colour (0xffabcdef));

    // A file renamed by hand still lists its name, but loading looks for the name's file.
    ThemeManager::getThemeFile ("Night").moveFileTo (ThemeManager::getThemesFolder ().getChildFile ("umbenannt.kavrotheme"));
    o = themefiles::loadSelected ("Night");
    EXPECT_EQ (o.status, "Theme konnte nicht geladen werden.");
    EXPECT_TRUE (o.failed);
    // Removing a theme whose file is gone gives an empty status, neither a success nor an error
    // text.
    EXPECT_TRUE (themefiles::remove ("Night").status.isEmpty ());

    // The file was moved away above, so it has to be written again before a removal can succeed.
    ThemeManager::saveUserTheme ("Night");
    EXPECT_EQ (themefiles::remove ("Night").status, juce::String::fromUTF8 ("Theme \"Night\" gelöscht."));
    EXPECT_FALSE (ThemeManager::getThemeFile ("Night").exists ());
}

TEST_F (ThemeFiles, SaveFailsWhenTheThemesFolderCannotBeMade)
{
    // Only the parent is made. A plain file then takes the folder's own path, so the folder cannot
    // be created there, whatever rights the test runs with.
    ThemeManager::getThemesFolder ().getParentDirectory ().createDirectory ();
    ThemeManager::getThemesFolder ().replaceWithText ("a file where the folder belongs");
    const auto o = themefiles::save ("Night");
    EXPECT_EQ (o.status, "Theme konnte nicht gespeichert werden.");
    EXPECT_TRUE (o.failed);
}

TEST_F (ThemeFiles, AFullDiskFailsSaveAndExportAndKeepsTheFormerFile)
{
    // 1 << 20 is 1048576 bytes, small enough to be filled within a test.
    SmallDisk disk (std::int64_t (1) << 20);
    if (! disk.available ())
        GTEST_SKIP () << "a file system of its own needs root";
    // The themes folder lies in the home's configuration folder, here on the small disk.
    const auto oldHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    setenv ("HOME", disk.get ().getFullPathName ().toRawUTF8 (), 1);
    // Stops here if the themes folder does not follow HOME, since the full disk would then prove
    // nothing about saving.
    ASSERT_TRUE (ThemeManager::getThemesFolder ().isAChildOf (disk.get ()));
    ASSERT_FALSE (themefiles::save ("Night").failed);
    const auto saved = ThemeManager::getThemeFile ("Night").loadFileAsString ();
    const auto exported = disk.file ("out/Night.kavrotheme");

    ASSERT_TRUE (disk.fill ());
    // Makes the second save differ from the first. Without the change, a file wrongly rewritten
    // would still equal the saved text, and the later check for a new content could not pass.
    tokens::accentPrimary = juce::Colour (0xff123456);
    auto o = themefiles::save ("Night");
    EXPECT_EQ (o.status, "Theme konnte nicht gespeichert werden.");
    EXPECT_TRUE (o.failed);
    EXPECT_EQ (ThemeManager::getThemeFile ("Night").loadFileAsString (), saved);
    o = themefiles::exportTo (exported, "Night");
    EXPECT_TRUE (o.failed);
    // A failed export may leave an empty file or none, but no partly written theme.
    EXPECT_FALSE (exported.existsAsFile () && exported.getSize () > 0);

    // The same two calls now succeed, so it was the missing space that made them fail.
    disk.makeRoom ();
    EXPECT_FALSE (themefiles::save ("Night").failed);
    EXPECT_NE (ThemeManager::getThemeFile ("Night").loadFileAsString (), saved);
    EXPECT_FALSE (themefiles::exportTo (exported, "Night").failed);
    // HOME is put back while the small disk still exists; it goes away at the end of this scope,
    // before TearDown runs.
    setenv ("HOME", oldHome.toRawUTF8 (), 1);
}

TEST_F (ThemeFiles, ExportAndImportCarryTheRenderStyle)
{
    tokens::renderStyle = 4;
    tokens::cornerRadius = 9.5f;
    // The target is used as given: no extension is appended, and the status shows the bare file
    // name.
    const auto target = home.get ().getChildFile ("theme-ohne-endung");
    // An empty theme name falls back to "Kavro-Theme" in the file's name attribute.
    auto o = themefiles::exportTo (target, "");
    EXPECT_EQ (o.status, "Theme exportiert: theme-ohne-endung");
    EXPECT_EQ (juce::parseXML (target)->getStringAttribute ("name"), "Kavro-Theme");

    resetStoresAndTokens ();
    o = themefiles::importFrom (target);
    EXPECT_EQ (o.status, "Theme importiert: theme-ohne-endung");
    EXPECT_EQ (o.renderStyle, 4);
    EXPECT_EQ (tokens::cornerRadius, 9.5f);
    EXPECT_EQ (tokens::renderStyle, 0);                   // the caller applies the style
    EXPECT_TRUE (ThemeManager::listThemes ().isEmpty ()); // an import is not copied into the folder

    // The entry itself is well formed and names a real token; the root element alone makes the
    // file invalid.
    const auto foreign = home.get ().getChildFile ("fremd.kavrotheme");
    foreign.replaceWithText ("<Palette><Colour name=\"accentPrimary\" argb=\"ffff0000\"/></Palette>");
    const auto before = tokens::accentPrimary;
    o = themefiles::importFrom (foreign);
    EXPECT_EQ (o.status, juce::String::fromUTF8 ("Keine gültige Theme-Datei."));
    EXPECT_TRUE (o.failed);
    EXPECT_EQ (tokens::accentPrimary, before);

    // A file that does not exist gives an empty status, unlike one that exists but is no theme.
    EXPECT_TRUE (themefiles::importFrom (home.get ().getChildFile ("fehlt.kavrotheme")).status.isEmpty ());
}

TEST_F (ThemeFiles, ExportMakesMissingFoldersAndNamesWhyItFailed)
{
    // The export dialog proposes the themes folder, which exists only after a first save.
    const auto root = home.get ();
    // A plain file in the place of a parent folder makes creating that folder fail, which has a
    // message of its own.
    root.getChildFile ("eine-datei").replaceWithText ("no folder");
    // 250 letters plus the 11 characters of the extension make 261, above the usual limit of 255
    // for one name. The folder exists, so the failure comes from writing the file.
    const auto tooLong = root.getChildFile (juce::String::repeatedString ("n", 250) + ".kavrotheme"); // no file system takes it
    struct Case
    {
        juce::File target;
        juce::String status;
    };
    const Case cases[] = {
        { ThemeManager::getThemeFile ("Night"), "Theme exportiert: Night.kavrotheme" },
        { root.getChildFile ("kein/ordner/x.kavrotheme"), "Theme exportiert: x.kavrotheme" },
        { root.getChildFile ("eine-datei/x.kavrotheme"),
          juce::String::fromUTF8 ("Export fehlgeschlagen: Ordner lässt sich nicht anlegen: ") + root.getChildFile ("eine-datei").getFullPathName () },
        { tooLong, juce::String::fromUTF8 ("Export fehlgeschlagen: Datei lässt sich nicht schreiben: ") + tooLong.getFullPathName () },
    };
    // The first case proves that the folder is made only if it is missing beforehand.
    ASSERT_FALSE (ThemeManager::getThemesFolder ().exists ());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.target.getFullPathName ());
        const auto o = themefiles::exportTo (c.target, "x");
        EXPECT_EQ (o.status, c.status);
        // The expected flag and the readable file both follow from the status text, so a new case
        // needs only a target and a status.
        const bool written = c.status.startsWith ("Theme exportiert");
        EXPECT_EQ (o.failed, !written);
        EXPECT_EQ (ThemeManager::readThemeFile (c.target) != nullptr, written);
    }
}

TEST_F (ThemeFiles, HostileFilesAreRefusedOrReadWithinLimits)
{
    // The two bytes are the UTF-8 form of "ü". The "l" after them is no hex digit and so ends the
    // escape.
    const auto failure = "Keine g\xc3\xbcltige Theme-Datei.";
    const juce::String longDigits = juce::String::repeatedString ("9", 1000);
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        // A refused file is turned down as a whole. An accepted one is read, and only its values
        // out of range are dropped and named in the status.
        bool refused;
        int renderStyle; // what an accepted file selects
    };
    const auto text = [] (const juce::String& t) { return juce::MemoryBlock (t.toRawUTF8 (), t.getNumBytesAsUTF8 ()); };
    // Put together from raw bytes with explicit lengths, because the bytes after the ampersand are
    // not valid UTF-8 and should not pass through a juce::String. The first 19 bytes end with the
    // ampersand.
    juce::MemoryBlock invalidAfterAmpersand ("<KavroTheme name=\"&", 19);
    invalidAfterAmpersand.append ("\xff\xfe\x80\"/>", 5);
    // The huge file is well formed but has 70000 comments of 16 bytes, over 1.1 million bytes. The
    // deep one is only about 300000 bytes, but opens 100000 elements and closes none of them.
    const Case cases[] = {
        // "&" and invalid UTF-8: the framework's parser looped with memory growing.
        { "ampersand.kavrotheme", invalidAfterAmpersand, true, -1 },
        { "huge.kavrotheme", text ("<KavroTheme>" + juce::String::repeatedString ("<!-- padding -->", 70000) + "</KavroTheme>"), true, -1 },
        { "deep.kavrotheme", text ("<KavroTheme>" + juce::String::repeatedString ("<a>", 100000) + "</KavroTheme>"), true, -1 },
        // A long run of digits overflowed the framework's number readers.
        { "digits.kavrotheme",
          text ("<KavroTheme renderStyle=\"" + longDigits + "\"><Float name=\"cornerRadius\" value=\"" + longDigits + "\"/></KavroTheme>"),
          false, -1 },
        { "negative.kavrotheme", text ("<KavroTheme renderStyle=\"-" + longDigits + "\"/>"), false, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        resetStoresAndTokens ();
        const auto file = home.get ().getChildFile (c.name);
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData (), c.bytes.getSize ()));
        const auto o = themefiles::importFrom (file);
        if (c.refused)
        {
            EXPECT_EQ (o.status, juce::String::fromUTF8 (failure));
            EXPECT_TRUE (o.failed);
            continue;
        }
        EXPECT_TRUE (o.status.contains ("renderStyle")) << o.status;
        EXPECT_EQ (o.renderStyle, c.renderStyle);
    }
}

TEST_F (ThemeFiles, ASizeBeyondAnyNumberIsDropped)
{
    // A thousand digits read as infinity, which a theme never applies.
    const auto file = home.get ().getChildFile ("digits.kavrotheme");
    // The three values fail in different ways: a thousand nines are too large even for a double, 1
    // with 30 zeros still fits a float, and 1e300 fits a double but not a float.
    file.replaceWithText ("<KavroTheme><Float name=\"cornerRadius\" value=\"" + juce::String::repeatedString ("9", 1000) + "\"/>"
                          "<Float name=\"buttonCornerRadius\" value=\"1" + juce::String::repeatedString ("0", 30) + "\"/>"
                          "<Float name=\"waveHueDrift\" value=\"1e300\"/></KavroTheme>");
    // The default corner radius is 6, so a 7 that survives shows that the current value was kept
    // and not replaced by the default.
    tokens::cornerRadius = 7.0f;
    tokens::buttonCornerRadius = 3.0f;
    tokens::waveHueDrift = 0.2f;
    // The import reports failure although the file could be read, because values were dropped.
    EXPECT_TRUE (themefiles::importFrom (file).failed);
    EXPECT_EQ (tokens::cornerRadius, 7.0f);
    EXPECT_EQ (tokens::buttonCornerRadius, 3.0f); // large but finite: out of its range
    EXPECT_EQ (tokens::waveHueDrift, 0.2f);       // beyond float too
}

// The file that blanked every lit button's label: nonsense version, render style and colour.
// Each value out of range keeps the current one and the status names it.
TEST_F (ThemeFiles, ImportedValuesOutOfRangeKeepTheCurrentOnesAndAreNamed)
{
    struct Case
    {
        const char* root;  // attributes of the root
        const char* child; // one element
        const char* named; // "" when everything is in range
    };
    // The long render style is beyond a signed 64-bit integer, so it must not wrap round into a
    // valid style. The colour with blanks has only hex digits otherwise and is still rejected as a
    // whole.
    const Case cases[] = {
        { R"(version="1" renderStyle="2")", R"(<Colour name="textPrimary" argb="ff102030"/>)", "" },
        { R"(version="999")", "", "version" },
        { R"(renderStyle="12345678901234567890")", "", "renderStyle" },
        { "", R"(<Colour name="textPrimary" argb="zzzz"/>)", "textPrimary" },
        { "", R"(<Colour name="textPrimary" argb="ff ff ff"/>)", "textPrimary" },
        { "", R"(<Float name="cornerRadius" value="99"/>)", "cornerRadius" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.root) + " " + c.child);
        resetStoresAndTokens ();
        const auto before = ThemeManager::current ();
        const auto file = home.get ().getChildFile ("werte.kavrotheme");
        ASSERT_TRUE (file.replaceWithText (juce::String ("<KavroTheme name=\"W\" ") + c.root + ">" + c.child + "</KavroTheme>"));
        const auto o = themefiles::importFrom (file);
        const juce::String named (c.named);
        if (named.isEmpty ())
        {
            EXPECT_EQ (o.status, "Theme importiert: werte.kavrotheme");
            EXPECT_FALSE (o.failed);
            EXPECT_EQ (tokens::textPrimary, juce::Colour (0xff102030));
            EXPECT_EQ (o.renderStyle, 2);
            continue;
        }
        EXPECT_EQ (o.status, juce::String::fromUTF8 ("Theme importiert: werte.kavrotheme \xe2\x80\x93 außerhalb des Bereichs, der aktuelle Wert bleibt: ") + named);
        EXPECT_TRUE (o.failed);
        // -1 stands for no style to apply, whether the attribute was rejected or absent, as in the
        // cases that spoil only a colour.
        EXPECT_EQ (o.renderStyle, -1);
        const auto after = ThemeManager::current ();
        EXPECT_TRUE (after.colours == before.colours && after.floats == before.floats) << "nothing out of range was applied";
    }
}

TEST_F (ThemeFiles, StatusTextsAreTranslatedPieceByPiece)
{
    const auto folder = i18n::Localization::getOverrideFolder ();
    folder.createDirectory ();
    // The status is looked up as two fragments around the theme name, so the table needs both
    // pieces with their quotes, and the name itself stays untranslated.
    folder.getChildFile ("en.json").replaceWithText (R"({ "Theme \"": "Theme \"", "\" gespeichert.": "\" saved." })");
    auto& loc = i18n::Localization::get ();
    // The tables are read from disk here, so the file must be written first.
    loc.loadTables ();
    loc.setLanguage (i18n::Lang::en);
    EXPECT_EQ (themefiles::save ("Night").status, "Theme \"Night\" saved.");
    loc.setLanguage (i18n::Lang::de);
    // The folder has to go before the tables are loaded again; otherwise the override would be
    // read once more and stay active for later tests.
    folder.deleteRecursively ();
    loc.loadTables ();
}
