/*
 * Keeps one table per language other than German, keyed by the German text itself, and looks up
 * interface texts in the current one. Loading fills each table from the built-in JSON and then
 * lets a file in the user's override folder replace single entries. A text without an entry comes
 * back in German and can be logged once per language to a misses file. Both a language change and
 * a reload hand the framework's own texts over again, which works only once the language and the
 * tables are in place.
 */
#include "look/Localization.h"

#include "LangData.h"
#include "core/SafeText.h"
#include "core/Utf8.h"
#include "look/FrameworkTexts.h"
#include "look/ShapedTypeface.h"

#include <juce_graphics/juce_graphics.h>

#include <cctype>
#include <iterator>
#include <string>
#include <vector>

namespace i18n
{
namespace
{
/** Reads a JSON object of string values (the tables' format) into the table: a small flat
    reader, because the framework's JSON parser interns every key as an identifier, which
    made loading the 23 tables several times slower. A text that is not such an object, or
    not valid UTF-8, enters nothing; a key given twice keeps its last value. */
class StringTableReader
{
public:
    // Keeps pointers into the caller's buffer, which must outlive the reader. Reading moves p
    // towards end and does not go back, so one reader serves for one pass.
    StringTableReader (const char* text, size_t size) : p (text), end (text + size) {}

    // Entries are collected first and enter the table only after the whole text has parsed, so a
    // fault near the end leaves the table as it was.
    bool readInto (std::map<juce::String, juce::String>& table)
    {
        std::vector<std::pair<juce::String, juce::String>> entries;
        skipSpace ();
        if (! take ('{'))
            return false;
        skipSpace ();
        if (! take ('}'))
            for (;;)
            {
                juce::String key, value;
                if (! readString (key))
                    return false;
                skipSpace ();
                if (! take (':'))
                    return false;
                skipSpace ();
                // A value without an opening quote leaves p in place, so readNumber starts at the
                // same character. Values such as true, null or a nested object fail both and
                // reject the whole text.
                if (! readString (value) && ! readNumber (value))
                    return false;
                entries.emplace_back (std::move (key), std::move (value));
                skipSpace ();
                if (take ('}'))
                    break;
                if (! take (','))
                    return false;
                skipSpace ();
            }
        skipSpace ();
        // Anything but white space after the closing brace rejects the text.
        if (p != end)
            return false;
        // The tables are written sorted, so most keys go in at the end with one comparison.
        for (auto& [key, value] : entries)
        {
            // The comparison is strict so that a repeated key takes the other branch: emplace_hint
            // would keep the first value, while the assignment keeps the last. Override entries
            // for existing keys are replaced the same way.
            if (table.empty () || std::prev (table.end ())->first < key)
                table.emplace_hint (table.end (), std::move (key), std::move (value));
            else
                table[key] = std::move (value);
        }
        return true;
    }

private:
    void skipSpace ()
    {
        while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
            ++p;
    }

    bool take (char c)
    {
        if (p < end && *p == c)
        {
            ++p;
            return true;
        }
        return false;
    }

    static int hexDigit (char c)
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Reads four hex digits, highest first: 00e4 gives 0, 0, 14, then 14 * 16 + 4 = 228. The
    // single length check covers all four steps of p.
    bool readHex4 (uint32_t& out)
    {
        if (end - p < 4)
            return false;
        out = 0;
        for (int i = 0; i < 4; ++i)
        {
            const int d = hexDigit (*p++);
            if (d < 0)
                return false;
            out = out * 16 + (uint32_t) d;
        }
        return true;
    }

    /** A number value is taken as its text. */
    bool readNumber (juce::String& out)
    {
        const char* start = p;
        while (p < end && (std::isdigit ((unsigned char) *p) || *p == '-' || *p == '+' || *p == '.' || *p == 'e' || *p == 'E'))
            ++p;
        // The last character must be a digit, so a lone minus sign or "1." is refused.
        if (p == start || ! std::isdigit ((unsigned char) p[-1]))
            return false;
        out = juce::String (start, (size_t) (p - start));
        return true;
    }

    // Tries a plain scan first and builds a separate string only when something stops it before
    // the closing quote.
    bool readString (juce::String& out)
    {
        if (! take ('"'))
            return false;
        const char* start = p;
        // The cast matters where char is signed: the bytes of a UTF-8 umlaut would otherwise be
        // negative and count as control characters.
        while (p < end && *p != '"' && *p != '\\' && (unsigned char) *p >= 0x20)
            ++p;
        if (p < end && *p == '"')
        {
            // The common case: no escapes.
            const auto length = (int) (p - start);
            if (! safetext::isValidUtf8 (start, (std::size_t) length))
                return false;
            out = juce::String::fromUTF8 (start, length);
            ++p;
            return true;
        }

        // Takes over what the scan has passed and goes on from p. A control character or the end
        // of the text also leads here and is refused below.
        std::string text (start, p);
        while (p < end && *p != '"')
        {
            const char c = *p++;
            if ((unsigned char) c < 0x20)
                return false;
            if (c != '\\')
            {
                text += c;
                continue;
            }
            if (p >= end)
                return false;
            // Takes the character after the backslash too, so an escaped quote does not end the
            // loop.
            switch (const char e = *p++)
            {
                case '"': case '\\': case '/': text += e; break;
                case 'b': text += '\b'; break;
                case 'f': text += '\f'; break;
                case 'n': text += '\n'; break;
                case 'r': text += '\r'; break;
                case 't': text += '\t'; break;
                case 'u':
                {
                    uint32_t code = 0;
                    if (! readHex4 (code))
                        return false;
                    // Characters above U+FFFF are written as two escapes, high half first. A high
                    // half without a low one fails, as does a low half on its own.
                    if (code >= 0xd800 && code < 0xdc00)
                    {
                        uint32_t low = 0;
                        if (! (take ('\\') && take ('u') && readHex4 (low) && low >= 0xdc00 && low < 0xe000))
                            return false;
                        // For d83d and de00: 0x3d shifted by 10 is 0xf400, the low half adds
                        // 0x200, and with 0x10000 the code is 0x1f600.
                        code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
                    }
                    else if (code >= 0xdc00 && code < 0xe000)
                        return false;
                    utf8::append (text, code);
                    break;
                }
                default: return false;
            }
        }
        if (! take ('"') || ! safetext::isValidUtf8 (text.data (), text.size ()))
            return false;
        out = juce::String::fromUTF8 (text.data (), (int) text.size ());
        return true;
    }

    const char* p;
    const char* const end;
};

/** An override file larger than this is not a translation table and is left unread. */
constexpr juce::int64 maxOverrideBytes = 8 * 1024 * 1024;
} // namespace

// Built on the first call, which also loads all the tables.
Localization& Localization::get ()
{
    static Localization instance;
    return instance;
}

Localization::Localization ()
{
    // Set up before the tables load, because loading ends with translations that can already be
    // misses. A relative path or an unset variable leaves recording off.
    if (const auto path = juce::SystemStats::getEnvironmentVariable (missesVariable, {}); juce::File::isAbsolutePath (path))
        recordMissesTo (juce::File (path));
    loadTables ();
}

void Localization::recordMissesTo (const juce::File& file)
{
    missesFile = file;
    misses.clear ();
}

// The insert comes last in the condition, so a text is remembered only when it is also written.
// One already in the set for this language is not written again.
void Localization::recordMiss (const juce::String& german) const
{
    if (missesFile == juce::File () || german.isEmpty () || !misses.insert ({current, german}).second)
        return;
    // Backslashes are doubled first; the other way round, the backslash of a fresh \n would be
    // doubled as well.
    const auto line = toCode (current) + "\t" + german.replace ("\\", "\\\\").replace ("\n", "\\n") + "\n";
    missesFile.appendText (line, false, false, "\n");
}

// The codes also name the built-in resources and the override files, so changing one cuts the
// language off from its table.
const std::vector<LangInfo>& Localization::all ()
{
    static const std::vector<LangInfo> rows{
        {Lang::de, "de", "Deutsch"},    {Lang::en, "en", "English"},       {Lang::es, "es", "Español"},
        {Lang::fr, "fr", "Français"},   {Lang::it, "it", "Italiano"},      {Lang::pt, "pt", "Português"},
        {Lang::nl, "nl", "Nederlands"}, {Lang::pl, "pl", "Polski"},        {Lang::cs, "cs", "Čeština"},
        {Lang::ro, "ro", "Română"},     {Lang::sv, "sv", "Svenska"},       {Lang::da, "da", "Dansk"},
        {Lang::no, "no", "Norsk"},      {Lang::fi, "fi", "Suomi"},         {Lang::tr, "tr", "Türkçe"},
        {Lang::uk, "uk", "Українська"}, {Lang::ja, "ja", "日本語"},        {Lang::ko, "ko", "한국어"},
        {Lang::zh, "zh", "简体中文"},   {Lang::zhTW, "zh-TW", "繁體中文"}, {Lang::ru, "ru", "Русский"},
        {Lang::hi, "hi", "हिन्दी"},      {Lang::vi, "vi", "Tiếng Việt"},    {Lang::id, "id", "Bahasa Indonesia"},
    };
    return rows;
}

juce::String Localization::toCode (Lang lang)
{
    for (const auto& row : all ())
        if (row.id == lang)
            return row.code;
    return "de";
}

// The match is exact, including case: "zh-tw" or an unknown code gives German, which needs no
// table.
Lang Localization::fromCode (const juce::String& code)
{
    for (const auto& row : all ())
        if (code == row.code)
            return row.id;
    return Lang::de;
}

juce::File Localization::getOverrideFolder ()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("KavroPro")
        .getChildFile ("lang");
}

void Localization::setLanguage (Lang lang)
{
    if (lang == current)
        return;
    // Must come before the install, which translates by the current language. The listeners run
    // last, so what they lay out uses the new words and fresh measurements.
    current = lang;
    frameworktexts::install (*this);
    // Texts already measured or laid out in the former language are measured and laid out afresh.
    ShapedTypeface::languageChanged ();
    if (onLanguageChanged)
        onLanguageChanged ();
}

juce::String Localization::translate (const juce::String& german) const
{
    if (current == Lang::de)
        return german;
    const auto t = tables.find (current);
    if (t == tables.end ())
        return german;
    const auto entry = t->second.find (german);
    if (entry != t->second.end ())
        return entry->second;
    recordMiss (german);
    return german;
}

// Translates a text whose value is already filled in, by finding the pattern it came from. With
// "Deck %1 lädt" and "Deck 2 lädt", the head "Deck " and the tail " lädt" leave "2", which goes
// into the translated pattern. The first pattern that fits wins, so narrower ones belong before
// wider ones. A text that fits none is returned unchanged and is not recorded as a miss.
juce::String Localization::translateFilled (const juce::String& text, const std::vector<const char*>& patternsUtf8) const
{
    for (const auto* p : patternsUtf8)
    {
        const auto pattern = juce::String::fromUTF8 (p);
        const auto at = pattern.indexOf ("%1");
        if (at < 0)
        {
            if (text == pattern)
                return translate (pattern);
            continue;
        }
        const auto head = pattern.substring (0, at);
        const auto tail = pattern.substring (at + 2);
        // The length test keeps head and tail from sharing characters: for "a%1a" the text "a"
        // starts and ends correctly but is too short.
        if (text.length () >= head.length () + tail.length () && text.startsWith (head) && text.endsWith (tail))
            return translate (pattern).replace ("%1", text.substring (head.length (), text.length () - tail.length ()));
    }
    return text;
}

// German has no table and gives the shared empty one. A reference to a filled table is good only
// until loadTables clears them.
const std::map<juce::String, juce::String>& Localization::table (Lang lang) const
{
    static const std::map<juce::String, juce::String> none;
    const auto t = tables.find (lang);
    return t != tables.end () ? t->second : none;
}

void Localization::loadTables ()
{
    tables.clear ();
    const auto overrides = getOverrideFolder ();

    for (const auto& row : all ())
    {
        if (row.id == Lang::de)
            continue;
        // Creates the table even if nothing can be read into it, so that lookups in this language
        // still reach the recording of misses.
        auto& table = tables[row.id];
        const juce::String code (row.code);

        int size = 0;
        // "zh-TW" becomes "zhTW_json"; the override file keeps the hyphen.
        const auto resourceName = code.removeCharacters ("-") + "_json";
        if (const char* data = LangData::getNamedResource (resourceName.toRawUTF8 (), size); data != nullptr && size > 0)
            StringTableReader (data, (size_t) size).readInto (table);

        const auto file = overrides.getChildFile (code + ".json");
        // Read second, into the same table, so its entries win and keys it leaves out keep the
        // built-in text. A malformed file changes nothing.
        if (const auto text = safetext::readBytes (file, (std::size_t) maxOverrideBytes))
            StringTableReader (static_cast<const char*> (text->getData ()), text->getSize ()).readInto (table);
    }
    // Passes this object rather than calling get (): during construction the static instance is
    // not finished, and get () would enter its initialisation again.
    frameworktexts::install (*this);
}
} // namespace i18n
