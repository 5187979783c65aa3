#include "look/Localization.h"
#include "tests/support/TempFolder.h"
#include "TextScan.h"

#include <gtest/gtest.h>

#include <map>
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

// A text filled in from a pattern where it arose (a worker's note, a service's error) is
// translated where it is shown, with the same value; a text no pattern matches stays as it is.
TEST_F (Translation, FilledTextsAreTranslatedThroughTheirPattern)
{
    writeOverride ("fr", juce::String::fromUTF8 (R"({ "Slot %1 leer": "Place %1 vide", "Server weg%1": "Serveur absent%1", "Fertig": "Terminé" })"));
    const std::vector<const char*> patterns { "Slot %1 leer", "Server weg%1", "Fertig" };
    loc.setLanguage (Lang::fr);
    EXPECT_EQ (loc.translateFilled ("Slot 12 leer", patterns), "Place 12 vide");
    EXPECT_EQ (loc.translateFilled ("Server weg (HTTP 404)", patterns), "Serveur absent (HTTP 404)");
    EXPECT_EQ (loc.translateFilled ("Server weg", patterns), "Serveur absent");
    EXPECT_EQ (loc.translateFilled ("Fertig", patterns), juce::String::fromUTF8 ("Terminé"));
    EXPECT_EQ (loc.translateFilled ("Fertig!", patterns), "Fertig!");
    EXPECT_EQ (loc.translateFilled ("Slot", patterns), "Slot");
    loc.setLanguage (Lang::de);
    EXPECT_EQ (loc.translateFilled ("Slot 12 leer", patterns), "Slot 12 leer");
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

    // Escapes, a character outside the basic plane, and a key given twice (the last one counts).
    writeOverride ("it", R"({"A\"b\\c":"x\ny\t\u00e4\ud83c\udfb5","Laden":"uno","Laden":"due"})");
    loc.setLanguage (Lang::it);
    EXPECT_EQ (loc.translate ("A\"b\\c"), juce::String::fromUTF8 ("x\ny\t\xc3\xa4\xf0\x9f\x8e\xb5"));
    EXPECT_EQ (loc.translate ("Laden"), "due");
}

TEST_F (Translation, BrokenOverrideFilesChangeNothing)
{
    const auto builtIn = loc.table (Lang::es);
    writeOverride ("es", "{ \"Laden\": ");
    EXPECT_EQ (loc.table (Lang::es), builtIn);
    writeOverride ("es", R"([ "Laden", "Abrir" ])");
    EXPECT_EQ (loc.table (Lang::es), builtIn);
    for (const char* broken : { R"({ "Laden": "Abrir" } x)", R"({ "Laden": "\ud800" })", R"({ "Laden": { "a": "b" } })" })
    {
        writeOverride ("es", broken);
        EXPECT_EQ (loc.table (Lang::es), builtIn) << broken;
    }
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

TEST_F (Translation, MissedLookupsAreRecordedOncePerLanguageAndText)
{
    TempFolder folder;
    const auto file = folder.file ("misses.txt");
    loc.recordMissesTo (file);
    loc.translate ("Nicht übersetzt");
    loc.setLanguage (Lang::en);
    loc.translate ("Laden");
    loc.translate ("Nicht übersetzt");
    loc.translate (juce::String::fromUTF8 ("Zwei\nZeilen"));
    loc.translate ("Nicht übersetzt");
    loc.setLanguage (Lang::ja);
    loc.translate ("Nicht übersetzt");
    loc.recordMissesTo ({});
    loc.translate ("Auch nicht");

    EXPECT_EQ (file.loadFileAsString (),
               juce::String::fromUTF8 ("en\tNicht übersetzt\nen\tZwei\\nZeilen\nja\tNicht übersetzt\n"));
}

namespace
{
// The strings of a JSON text in order, escapes resolved; keys and values of a flat object
// alternate, so a key written twice shows even where the parser keeps only the last.
juce::StringArray rawStrings (const juce::String& json)
{
    // Indexed as UTF-32: a UTF-8 string finds its n-th character by walking from the start,
    // which over a whole table took minutes.
    const auto utf32 = json.toUTF32 ();
    const auto* text = utf32.getAddress ();
    const int length = json.length ();
    juce::StringArray strings;
    for (int i = 0; i < length; ++i)
    {
        if (text[i] != '"')
            continue;
        int end = i + 1;
        while (end < length && text[end] != '"')
            end += text[end] == '\\' ? 2 : 1;
        const juce::String quoted (juce::CharPointer_UTF32 (text + i), juce::CharPointer_UTF32 (text + juce::jmin (end + 1, length)));
        strings.add (juce::JSON::parse ("[" + quoted + "]")[0].toString ());
        i = end;
    }
    return strings;
}

juce::StringArray placeholders (const juce::String& text)
{
    juce::StringArray found;
    for (int i = text.indexOfChar ('%'); i >= 0 && i + 1 < text.length (); i = text.indexOfChar (i + 1, '%'))
        if (juce::CharacterFunctions::isDigit (text[i + 1]) || juce::String ("sdif").containsChar (text[i + 1]))
            found.add (text.substring (i, i + 2));
    found.sort (false);
    return found;
}

juce::String edges (const juce::String& text)
{
    const auto lead = text.length () - text.trimStart ().length ();
    const auto trail = text.length () - text.trimEnd ().length ();
    return text.substring (0, lead) + "|" + text.substring (text.length () - trail) + "|"
         + juce::String (juce::StringArray::fromTokens (text, "\n", {}).size ());
}
} // namespace

// One pass over every built-in table: the same keys everywhere, no key twice, no empty value,
// placeholders, line breaks and outer blanks kept (texts are joined after the lookup).
TEST (TranslationTables, AgreeWithEachOtherAndKeepWhatTheCodeRelies)
{
    const auto folder = juce::File (KAVRO_SOURCE_DIR).getChildFile ("resources/lang");
    const TextScan scan (juce::File (KAVRO_SOURCE_DIR));
    std::set<juce::String> english;
    int tables = 0;

    for (const auto& row : Localization::all ())
    {
        if (row.id == Lang::de)
            continue;
        const auto file = folder.getChildFile (juce::String (row.code) + ".json");
        ASSERT_TRUE (file.existsAsFile ()) << row.code;
        ++tables;
        const auto raw = rawStrings (file.loadFileAsString ());
        ASSERT_EQ (raw.size () % 2, 0) << row.code;

        std::set<juce::String> keys;
        juce::StringArray same, unused;
        for (int i = 0; i < raw.size (); i += 2)
        {
            const auto& key = raw[i];
            const auto& value = raw[i + 1];
            EXPECT_TRUE (keys.insert (key).second) << row.code << ": key twice: " << key;
            EXPECT_TRUE (value.isNotEmpty ()) << row.code << ": empty value for " << key;
            EXPECT_EQ (placeholders (value), placeholders (key)) << row.code << ": " << key << " → " << value;
            EXPECT_EQ (edges (value), edges (key)) << row.code << ": line breaks or outer blanks differ: "
                                                   << TextScan::quoted (key) << " → " << TextScan::quoted (value);
            if (value == key)
                same.add (TextScan::quoted (key));
            if (scan.texts ().count (key) == 0)
                unused.add (TextScan::quoted (key));
        }
        if (row.id == Lang::en)
            english = keys;
        else
        {
            juce::StringArray lacking, extra;
            for (const auto& k : english)
                if (keys.count (k) == 0)
                    lacking.add (TextScan::quoted (k));
            for (const auto& k : keys)
                if (english.count (k) == 0)
                    extra.add (TextScan::quoted (k));
            EXPECT_TRUE (lacking.isEmpty () && extra.isEmpty ())
                << row.code << " differs from en; lacks: " << lacking.joinIntoString (", ") << "; more: " << extra.joinIntoString (", ");
        }
        if (!same.isEmpty ())
            std::cout << "[" << row.code << "] " << same.size () << " values equal their German key: " << same.joinIntoString (", ") << "\n";
        if (!unused.isEmpty ())
            std::cout << "[" << row.code << "] " << unused.size () << " keys no code uses: " << unused.joinIntoString (", ") << "\n";
    }
    EXPECT_EQ (tables, 23);
}

// A hint that quotes a button ("… or „+ Shader“.") quotes it as the button reads in that
// language; and a command ("Laden …") is not translated as a status ("Loading…").
TEST (TranslationTables, HintsQuoteButtonsAsTheyReadAndCommandsStayCommands)
{
    const auto folder = juce::File (KAVRO_SOURCE_DIR).getChildFile ("resources/lang");
    const juce::StringArray opening { juce::String::fromUTF8 ("\xe2\x80\x9e"), "\"", juce::String::fromUTF8 ("\xc2\xbb"),
                                      juce::String::fromUTF8 ("\xe2\x80\x9c") };
    const juce::StringArray closing { juce::String::fromUTF8 ("\xe2\x80\x9c"), "\"", juce::String::fromUTF8 ("\xc2\xab"),
                                      juce::String::fromUTF8 ("\xe2\x80\x9d") };
    // What a status reads like where the language marks it plainly ("読み込み中", "Đang tải"); in
    // English a first word in "-ing".
    const std::map<juce::String, juce::StringArray> statusMarks {
        { "ja", { juce::String::fromUTF8 ("\xe4\xb8\xad") } },
        { "zh", { juce::String::fromUTF8 ("\xe6\xad\xa3\xe5\x9c\xa8") } }, { "zh-TW", { juce::String::fromUTF8 ("\xe6\xad\xa3\xe5\x9c\xa8") } },
        { "ko", { juce::String::fromUTF8 ("\xec\xa4\x91") } }, { "vi", { juce::String::fromUTF8 ("\xc4\x90" "ang") } }, { "tr", { "iyor" } },
        { "hi", { juce::String::fromUTF8 ("\xe0\xa4\xb0\xe0\xa4\xb9\xe0\xa4\xbe") } },
    };
    int quotes = 0, commands = 0;
    for (const auto& row : Localization::all ())
    {
        if (row.id == Lang::de)
            continue;
        const auto table = juce::JSON::parse (folder.getChildFile (juce::String (row.code) + ".json"));
        auto* entries = table.getDynamicObject ();
        ASSERT_NE (entries, nullptr) << row.code;
        for (const auto& [name, value] : entries->getProperties ())
        {
            const auto key = name.toString (), text = value.toString ();
            for (int q = 0; q < opening.size (); ++q)
                for (int from = key.indexOf (opening[q]); from >= 0; from = key.indexOf (from + 1, opening[q]))
                {
                    const int end = key.indexOf (from + 1, closing[q]);
                    if (end < 0)
                        break;
                    const auto button = key.substring (from + 1, end);
                    if (button.isNotEmpty () && button != key && entries->hasProperty (button))
                    {
                        ++quotes;
                        const auto shown = entries->getProperty (button).toString ();
                        EXPECT_TRUE (text.contains (shown)) << row.code << ": " << TextScan::quoted (text) << " quotes the button "
                                                            << TextScan::quoted (button) << ", which reads " << TextScan::quoted (shown);
                    }
                    from = end;
                }
            // A German command ends in its verb ("Datei umbenennen…", "Laden …"); a status says
            // "wird … " or "lädt".
            const auto words = juce::StringArray::fromTokens (key.upToLastOccurrenceOf (juce::String::fromUTF8 ("\xe2\x80\xa6"), false, false).trim (), " ", {});
            const auto verb = words.isEmpty () ? juce::String () : words[words.size () - 1];
            const bool command = key.trimEnd ().endsWith (juce::String::fromUTF8 ("\xe2\x80\xa6")) && ! key.contains ("wird") && ! key.contains ("werden")
                                 && (verb.endsWith ("en") || verb.endsWith ("ern") || verb.endsWith ("eln"))
                                 && (words.size () > 1 ? juce::CharacterFunctions::isLowerCase (verb[0]) : true);
            if (! command)
                continue;
            ++commands;
            if (row.id == Lang::en)
            {
                EXPECT_FALSE (text.upToFirstOccurrenceOf (" ", false, false).endsWith ("ing"))
                    << "en: the command " << TextScan::quoted (key) << " reads as a status: " << TextScan::quoted (text);
            }
            if (const auto marks = statusMarks.find (row.code); marks != statusMarks.end ())
            {
                for (const auto& mark : marks->second)
                {
                    EXPECT_FALSE (text.contains (mark)) << row.code << ": the command " << TextScan::quoted (key) << " reads as a status: "
                                                        << TextScan::quoted (text);
                }
            }
        }
    }
    EXPECT_GE (quotes, 5 * 23);
    EXPECT_GE (commands, 20 * 23);
}

// A text every language keeps as the English table has it is a choice of that language's
// glossary: each of its words must be listed under "Kept as written", one line per reason
// ("- word, word — why"). Anything else kept unchanged ("TOTAL TIME: " in Russian) is a text
// nobody translated. The list holds only words a kept text needs, so it cannot grow to let
// an untranslated text through unnoticed; a language not written in Latin letters, where a
// Latin word stands out, says beside each word why it stays.
TEST (TranslationTables, EnglishIsKeptOnlyWhereTheGlossaryKeepsIt)
{
    const auto folder = juce::File (KAVRO_SOURCE_DIR).getChildFile ("resources/lang");
    const auto& english = Localization::get ().table (Lang::en);
    const auto wordsOf = [] (const juce::String& text) {
        juce::StringArray words;
        juce::String word;
        for (const auto c : text + " ")
        {
            if (juce::CharacterFunctions::isLetter (c))
                word += juce::String::charToString (c);
            else
            {
                if (word.length () >= 2)
                    words.add (word.toLowerCase ());
                word.clear ();
            }
        }
        return words;
    };

    for (const auto& row : Localization::all ())
    {
        if (row.id == Lang::de || row.id == Lang::en)
            continue;
        const auto& table = Localization::get ().table (row.id);

        // Written in Latin letters when most letters of its texts are (Vietnamese takes its
        // toned vowels from the Latin Extended Additional block). Told apart by their blocks:
        // the C library's letter test knows only ASCII in the locale the tests run in.
        const auto isLatin = [] (juce::juce_wchar c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xc0 && c < 0x250 && c != 0xd7 && c != 0xf7)
                || (c >= 0x1e00 && c < 0x1f00);
        };
        const auto isOtherLetter = [] (juce::juce_wchar c) {
            // Greek to Myanmar (Cyrillic, Devanagari …), then kana, CJK and Hangul; not the
            // punctuation and symbol blocks between them, nor the full-width forms.
            return (c >= 0x370 && c < 0x1000) || (c >= 0x3040 && c < 0xd7b0);
        };
        int latin = 0, other = 0;
        for (const auto& entry : table)
            for (const auto c : entry.second)
            {
                latin += isLatin (c) ? 1 : 0;
                other += isOtherLetter (c) ? 1 : 0;
            }
        const bool latinScript = latin > other;

        const auto glossary = folder.getChildFile ("glossary").getChildFile (juce::String (row.code) + ".md").loadFileAsString ();
        const auto section = glossary.fromFirstOccurrenceOf ("## Kept as written", false, false);
        ASSERT_TRUE (section.isNotEmpty ()) << row.code << ": the glossary names no words kept as written";
        std::map<juce::String, juce::String> kept; // word → the reason it stays
        for (const auto& line : juce::StringArray::fromLines (section.upToFirstOccurrenceOf ("\n## ", false, false)))
        {
            if (! line.startsWith ("- "))
                continue;
            const auto reason = line.fromFirstOccurrenceOf (juce::String::fromUTF8 ("\xe2\x80\x94"), false, false).trim ();
            for (const auto& w : juce::StringArray::fromTokens (line.substring (2).upToFirstOccurrenceOf (juce::String::fromUTF8 ("\xe2\x80\x94"), false, false), ",", {}))
                if (w.trim ().isNotEmpty ())
                    kept[w.trim ().toLowerCase ()] = reason;
        }
        ASSERT_FALSE (kept.empty ()) << row.code << ": no \"- word\" lines under \"Kept as written\"";

        juce::StringArray untranslated;
        std::set<juce::String> needed;
        for (const auto& [key, value] : table)
        {
            const auto en = english.find (key);
            if (value != key || en == english.end () || en->second != key)
                continue;
            for (const auto& w : wordsOf (key))
            {
                needed.insert (w);
                if (kept.count (w) == 0 && ! untranslated.contains (TextScan::quoted (key)))
                    untranslated.add (TextScan::quoted (key));
            }
        }
        EXPECT_TRUE (untranslated.isEmpty ()) << row.code << " keeps English its glossary does not: " << untranslated.joinIntoString (", ");

        juce::StringArray unused, unexplained;
        for (const auto& [word, reason] : kept)
        {
            if (needed.count (word) == 0)
                unused.add (word);
            if (! latinScript && reason.isEmpty ())
                unexplained.add (word);
        }
        EXPECT_TRUE (unused.isEmpty ()) << row.code << ": the glossary keeps words no kept text needs: " << unused.joinIntoString (", ");
        EXPECT_TRUE (unexplained.isEmpty ()) << row.code << ", not written in Latin letters, keeps words without a reason: "
                                             << unexplained.joinIntoString (", ");
    }
}

// Texts handed to a view without the lookup read alike in every language: the program's name,
// units and terms DJs read as written. A German word among them never reaches the tables.
TEST (TranslationTables, ViewsShowOnlyNamesAndTermsAsWritten)
{
    static const std::set<juce::String> asWritten{
        "Kavro Pro", "Kavro Pro  ", "Kavro Pro v", " BPM", "BPM", "BEAT", "DECK", juce::String::fromUTF8 ("BEND \xe2\x96\xb6"),
        juce::String::fromUTF8 ("\xe2\x97\x80 BEND"), "AUTOMIX", "VFX-STUDIO", "VFX STUDIO", "NEWS", juce::String::fromUTF8 ("NEWS \xe2\x97\x8f"),
        "REC", "Auto", "SHADER", "PARAMETER", " fps  ", "+ Mapping", "Preset",
    };
    const TextScan scan (juce::File (KAVRO_SOURCE_DIR));
    juce::StringArray unexpected;
    for (const auto& line : scan.shownAsWritten ())
        if (asWritten.count (line.fromFirstOccurrenceOf (": ", false, false)) == 0)
            unexpected.add (line.upToFirstOccurrenceOf (": ", true, false) + TextScan::quoted (line.fromFirstOccurrenceOf (": ", false, false)));
    EXPECT_TRUE (unexpected.isEmpty ()) << "shown untranslated:\n" << unexpected.joinIntoString ("\n");
}

// A literal written with characters outside ASCII reaches the framework's string only through
// its UTF-8 constructor or the lookup: as a plain char* it is read as Latin-1 and shows "fÃ¼r".
TEST (SourceText, EveryNonAsciiLiteralReachesTheFrameworkAsUtf8)
{
    const std::map<juce::String, std::string> fixture {
        { "a/A.cpp", "juce::String tr (const char* german) { return i18n::Localization::get ().translate (german); }\n"
                     "void f ()\n"
                     "{\n"
                     "    juce::Logger::writeToLog (\"kein Empfang f\xc3\xbcr\" + reason);\n"
                     "    juce::Logger::writeToLog (juce::String::fromUTF8 (\"Empfang f\xc3\xbcr \") + reason);\n"
                     "    label.setText (tr (\"\xc3\x9c\" \"bersetzt\"), juce::dontSendNotification);\n"
                     "    const juce::String arrow (juce::CharPointer_UTF8 (\"\xe2\x96\xb6\"));\n"
                     "    const auto* prefixed = u8\"gr\xc3\xb6\xc3\x9f\";\n"
                     "    const bool bom = std::memcmp (data, \"\\xef\\xbb\\xbf\", 3) == 0; // bytes, written as such\n"
                     "    // \"im Kommentar \xc3\xbc\"\n"
                     "}\n" } };
    const TextScan small (fixture, TextScan::Into::translationOrUtf8Text);
    EXPECT_EQ (small.notFollowedNonAscii ().joinIntoString ("|"), juce::String::fromUTF8 ("a/A.cpp: kein Empfang f\xc3\xbcr"));

    // Texts kept as UTF-8 bytes in a table or a variable and read with fromUTF8 where they are
    // used: the scan follows calls, not such data.
    juce::StringArray readWithFromUtf8;
    for (const auto* entry : { "analysis/GridEstimate.cpp: Zu wenig Material für die Tempoerkennung", "look/SettingsFile.cpp: zu groß",
                               "look/SettingsFile.cpp: beschädigt", "vfx/editors/VfxOscControl.cpp: Programm übernehmen (Take)",
                               "vfx/editors/VfxOscControl.cpp: Nächster Playlist-Eintrag" })
        readWithFromUtf8.add (juce::String::fromUTF8 (entry));
    for (const auto& row : Localization::all ())
        readWithFromUtf8.add ("look/Localization.cpp: " + juce::String::fromUTF8 (row.name));

    const TextScan scan (juce::File (KAVRO_SOURCE_DIR), TextScan::Into::translationOrUtf8Text);
    juce::StringArray plain;
    for (const auto& literal : scan.notFollowedNonAscii ())
        if (! readWithFromUtf8.contains (literal))
            plain.add (literal);
    EXPECT_TRUE (plain.isEmpty ()) << plain.size () << " literals:\n" << plain.joinIntoString ("\n");
}
