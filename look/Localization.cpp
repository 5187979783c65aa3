#include "look/Localization.h"

#include "LangData.h"

#include <juce_graphics/juce_graphics.h>

namespace i18n
{
namespace
{
void enterObject (const juce::var& parsed, std::map<juce::String, juce::String>& table)
{
    if (auto* object = parsed.getDynamicObject ())
        for (const auto& property : object->getProperties ())
            table[property.name.toString ()] = property.value.toString ();
}
} // namespace

Localization& Localization::get ()
{
    static Localization instance;
    return instance;
}

Localization::Localization ()
{
    if (const auto path = juce::SystemStats::getEnvironmentVariable (missesVariable, {}); juce::File::isAbsolutePath (path))
        recordMissesTo (juce::File (path));
    loadTables ();
}

void Localization::recordMissesTo (const juce::File& file)
{
    missesFile = file;
    misses.clear ();
}

void Localization::recordMiss (const juce::String& german) const
{
    if (missesFile == juce::File () || german.isEmpty () || !misses.insert ({current, german}).second)
        return;
    const auto line = toCode (current) + "\t" + german.replace ("\\", "\\\\").replace ("\n", "\\n") + "\n";
    missesFile.appendText (line, false, false, "\n");
}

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
    current = lang;
    // The interface typeface follows the language (see ZelLookAndFeel::typefaceFor), so the
    // typefaces resolved for the former one go.
    juce::Typeface::clearTypefaceCache ();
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
        auto& table = tables[row.id];
        const juce::String code (row.code);

        int size = 0;
        const auto resourceName = code.removeCharacters ("-") + "_json";
        if (const char* data = LangData::getNamedResource (resourceName.toRawUTF8 (), size); data != nullptr && size > 0)
            enterObject (juce::JSON::parse (juce::String::fromUTF8 (data, size)), table);

        const auto file = overrides.getChildFile (code + ".json");
        if (file.existsAsFile ())
            enterObject (juce::JSON::parse (file), table);
    }
}
} // namespace i18n
