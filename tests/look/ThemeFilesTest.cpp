#include "look/Localization.h"
#include "look/ThemeFiles.h"
#include "look/ThemeManager.h"
#include "look/Tokens.h"
#include "tests/look/StoreDefaults.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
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

    o = themefiles::save ("   ");
    EXPECT_EQ (o.status, "Bitte zuerst einen Theme-Namen eingeben.");
    EXPECT_TRUE (o.failed);

    tokens::accentPrimary = juce::Colour (0xffabcdef);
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
    EXPECT_TRUE (themefiles::remove ("Night").status.isEmpty ());

    ThemeManager::saveUserTheme ("Night");
    EXPECT_EQ (themefiles::remove ("Night").status, juce::String::fromUTF8 ("Theme \"Night\" gelöscht."));
    EXPECT_FALSE (ThemeManager::getThemeFile ("Night").exists ());
}

TEST_F (ThemeFiles, SaveFailsWhenTheThemesFolderCannotBeMade)
{
    ThemeManager::getThemesFolder ().getParentDirectory ().createDirectory ();
    ThemeManager::getThemesFolder ().replaceWithText ("a file where the folder belongs");
    const auto o = themefiles::save ("Night");
    EXPECT_EQ (o.status, "Theme konnte nicht gespeichert werden.");
    EXPECT_TRUE (o.failed);
}

TEST_F (ThemeFiles, ExportAndImportCarryTheRenderStyle)
{
    tokens::renderStyle = 4;
    tokens::cornerRadius = 9.5f;
    const auto target = home.get ().getChildFile ("theme-ohne-endung");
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

    const auto foreign = home.get ().getChildFile ("fremd.kavrotheme");
    foreign.replaceWithText ("<Palette><Colour name=\"accentPrimary\" argb=\"ffff0000\"/></Palette>");
    const auto before = tokens::accentPrimary;
    o = themefiles::importFrom (foreign);
    EXPECT_EQ (o.status, juce::String::fromUTF8 ("Keine gültige Theme-Datei."));
    EXPECT_TRUE (o.failed);
    EXPECT_EQ (tokens::accentPrimary, before);

    EXPECT_TRUE (themefiles::importFrom (home.get ().getChildFile ("fehlt.kavrotheme")).status.isEmpty ());
    o = themefiles::exportTo (home.get ().getChildFile ("kein/ordner/x.kavrotheme"), "x");
    EXPECT_EQ (o.status, "Export fehlgeschlagen.");
    EXPECT_TRUE (o.failed);
}

TEST_F (ThemeFiles, StatusTextsAreTranslatedPieceByPiece)
{
    const auto folder = i18n::Localization::getOverrideFolder ();
    folder.createDirectory ();
    folder.getChildFile ("en.json").replaceWithText (R"({ "Theme \"": "Theme \"", "\" gespeichert.": "\" saved." })");
    auto& loc = i18n::Localization::get ();
    loc.loadTables ();
    loc.setLanguage (i18n::Lang::en);
    EXPECT_EQ (themefiles::save ("Night").status, "Theme \"Night\" saved.");
    loc.setLanguage (i18n::Lang::de);
    folder.deleteRecursively ();
    loc.loadTables ();
}
