#include "look/Localization.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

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

namespace
{
juce::String unescape (const std::string& literal)
{
    std::string out;
    for (size_t i = 0; i < literal.size (); ++i)
    {
        if (literal[i] != '\\' || i + 1 == literal.size ())
        {
            out += literal[i];
            continue;
        }
        const char c = literal[++i];
        out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    }
    return juce::String::fromUTF8 (out.c_str (), (int) out.size ());
}
} // namespace

// Lists every German text the code hands to translate() as a literal and that a built-in
// table lacks. Informational: the tables are filled separately from the code.
TEST_F (Translation, ListsTextsTheTablesLack)
{
    const juce::File root (KAVRO_SOURCE_DIR);
    // translate ("..."), also with u8 or through juce::String::fromUTF8 ("...").
    const std::regex call (R"re(translate\s*\(\s*(?:juce::String::fromUTF8\s*\(\s*)?(?:u8)?"((?:[^"\\]|\\.)*)"\s*\)?\s*\))re");

    std::set<juce::String> texts;
    for (const auto& file : root.findChildFiles (juce::File::findFiles, true, "*.cpp;*.h"))
    {
        const auto path = file.getRelativePathFrom (root);
        if (path.startsWith ("build") || path.startsWith ("tests") || path.startsWith ("bench") || path.startsWith ("."))
            continue;
        const auto content = file.loadFileAsString ().toStdString ();
        for (std::sregex_iterator it (content.begin (), content.end (), call), end; it != end; ++it)
            texts.insert (unescape ((*it)[1].str ()));
    }

    int missing = 0;
    for (const auto& row : Localization::all ())
    {
        if (row.id == Lang::de)
            continue;
        const auto& table = loc.table (row.id);
        juce::StringArray lacking;
        for (const auto& t : texts)
            if (table.count (t) == 0)
                lacking.add (t.replace ("\n", "\\n"));
        missing += lacking.size ();
        if (!lacking.isEmpty ())
            std::cout << "[lang " << row.code << "] " << lacking.size () << " of " << texts.size ()
                      << " texts lack a translation: " << lacking.joinIntoString (" | ").toStdString () << "\n";
    }
    std::cout << texts.size () << " texts passed to translate, " << missing << " missing entries\n";
    SUCCEED ();
}
