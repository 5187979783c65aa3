#include "look/Localization.h"
#include "tests/support/TempFolder.h"
#include "TextScan.h"

#include <gtest/gtest.h>


using i18n::Lang;
using i18n::Localization;

namespace
{
class Translation : public ::testing::Test
{
protected:
    void SetUp () override
    {
        overrides ().deleteRecursively ();
        loc.loadTables ();
        loc.onLanguageChanged = nullptr;
        loc.setLanguage (Lang::de);
    }

    void TearDown () override
    {
        overrides ().deleteRecursively ();
        loc.onLanguageChanged = nullptr;
        loc.setLanguage (Lang::de);
        loc.loadTables ();
    }

    static juce::File overrides () { return Localization::getOverrideFolder (); }

    void writeOverride (const juce::String& code, const juce::String& text)
    {
        overrides ().createDirectory ();
        overrides ().getChildFile (code + ".json").replaceWithText (text);
        loc.loadTables ();
    }

    TempHome home;
    Localization& loc = Localization::get ();
};
} // namespace

TEST_F (Translation, LanguageTableHasTwentyFourRowsWithExactCodes)
{
    const auto& rows = Localization::all ();
    ASSERT_EQ (rows.size (), 24u);
    for (size_t i = 0; i < rows.size (); ++i)
        EXPECT_EQ ((size_t) rows[i].id, i);
    EXPECT_EQ (Localization::fromCode ("zh-TW"), Lang::zhTW);
    EXPECT_EQ (Localization::toCode (Lang::zhTW), "zh-TW");
    EXPECT_EQ (Localization::fromCode ("id"), Lang::id);
    EXPECT_EQ (Localization::fromCode ("EN"), Lang::de);
    EXPECT_EQ (Localization::fromCode ("en-US"), Lang::de);
    EXPECT_EQ (Localization::fromCode (""), Lang::de);
    EXPECT_EQ (Localization::toCode ((Lang) 99), "de");
    EXPECT_STREQ (rows[19].name, "繁體中文");
}

TEST_F (Translation, EveryBuiltInTableIsLoadedFromItsResource)
{
    for (const auto& row : Localization::all ())
    {
        if (row.id == Lang::de)
        {
            EXPECT_TRUE (loc.table (row.id).empty ());
            continue;
        }
        const auto& table = loc.table (row.id);
        EXPECT_FALSE (table.empty ()) << row.code;
        EXPECT_EQ (table.count ("Laden"), 1u) << row.code;
    }
    loc.setLanguage (Lang::zhTW);
    EXPECT_EQ (loc.translate ("Speichern"), juce::String::fromUTF8 ("儲存"));
}

TEST_F (Translation, GermanAndUnknownTextsComeBackUnchanged)
{
    EXPECT_EQ (loc.translate ("Laden"), "Laden");
    loc.setLanguage (Lang::en);
    EXPECT_EQ (loc.translate ("Laden"), "Load");
    EXPECT_EQ (loc.translate ("Willkommen! Kurze Einrichtung."), "Welcome! Quick setup.");
    EXPECT_EQ (loc.translate ("Laden "), "Laden ");
    EXPECT_EQ (loc.translate ("laden"), "laden");

    writeOverride ("en", juce::String::fromUTF8 (R"({ "Löschen": "Delete" })"));
    EXPECT_EQ (loc.translate ("Löschen"), "Delete");
}

TEST_F (Translation, OverrideFilesReplaceAndAddEntries)
{
    writeOverride ("fr", R"({ "Laden": "Ouvrir", "Neuer Text": "Nouveau", "Leer": "", "Zahl": 42 })");
    loc.setLanguage (Lang::fr);
    EXPECT_EQ (loc.translate ("Laden"), "Ouvrir");
    EXPECT_EQ (loc.translate ("Speichern"), "Enregistrer");
    EXPECT_EQ (loc.translate ("Neuer Text"), "Nouveau");
    EXPECT_EQ (loc.translate ("Leer"), "");
    EXPECT_EQ (loc.translate ("Zahl"), "42");

    writeOverride ("zh-TW", juce::String::fromUTF8 (R"({ "Laden": "打開" })"));
    loc.setLanguage (Lang::zhTW);
    EXPECT_EQ (loc.translate ("Laden"), juce::String::fromUTF8 ("打開"));
}

TEST_F (Translation, BrokenOverrideFilesChangeNothing)
{
    const auto builtIn = loc.table (Lang::es);
    writeOverride ("es", "{ \"Laden\": ");
    EXPECT_EQ (loc.table (Lang::es), builtIn);
    writeOverride ("es", R"([ "Laden", "Abrir" ])");
    EXPECT_EQ (loc.table (Lang::es), builtIn);
    writeOverride ("de", R"({ "Laden": "Anders" })");
    EXPECT_EQ (loc.translate ("Laden"), "Laden");
}

TEST_F (Translation, ChangingTheLanguageCallsTheCallbackOnlyOnARealChange)
{
    int calls = 0;
    loc.onLanguageChanged = [&] { ++calls; };
    loc.setLanguage (Lang::de);
    EXPECT_EQ (calls, 0);
    loc.setLanguage (Lang::ja);
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (loc.current, Lang::ja);
    loc.setLanguage (Lang::ja);
    EXPECT_EQ (calls, 1);
}

// Every German text the code hands to the lookup has an entry in every built-in table.
// The list of texts is written to the build folder for whoever fills the tables.
TEST_F (Translation, EveryTableHasEveryTextTheCodeTranslates)
{
    const TextScan scan (juce::File (KAVRO_SOURCE_DIR));
    const auto& texts = scan.texts ();
    juce::File (KAVRO_BINARY_DIR).getChildFile ("i18n-texts.json").replaceWithText (scan.toJson ());
    ASSERT_GT (texts.size (), 500u) << "the scan no longer finds the program's texts";
    for (const auto& line : scan.unfollowed ())
        std::cout << "[not followed] " << line << "\n";

    for (const auto& row : Localization::all ())
    {
        if (row.id == Lang::de)
            continue;
        const auto& table = loc.table (row.id);
        juce::StringArray lacking;
        for (const auto& t : texts)
            if (table.count (t) == 0)
                lacking.add (TextScan::quoted (t));
        EXPECT_TRUE (lacking.isEmpty ()) << "[" << row.code << "] lacks " << lacking.size () << " of " << texts.size ()
                                         << " texts:\n" << lacking.joinIntoString ("\n");
    }
}
