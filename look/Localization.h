#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <set>
#include <vector>

namespace i18n
{
/** The interface languages; 0 German is the source language of every text. */
enum class Lang
{
    de,
    en,
    es,
    fr,
    it,
    pt,
    nl,
    pl,
    cs,
    ro,
    sv,
    da,
    no,
    fi,
    tr,
    uk,
    ja,
    ko,
    zh,
    zhTW,
    ru,
    hi,
    vi,
    id
};

/** Marks a German text kept in a table and translated later through a variable, so that the
    check of the tables finds it. Does nothing at run time. */
constexpr const char* mark (const char* germanUtf8) { return germanUtf8; }

struct LangInfo
{
    Lang id;
    const char* code;
    const char* name; // UTF-8, the language's own name
};

/** The translation lookup: German text in, text of the current language out.

    One instance per process, created on first use with every built-in table and the user's
    override files loaded. All calls come from the message thread; the tables are read-only
    after loading.
*/
class Localization
{
public:
    /** The singleton; the first call loads the tables. */
    static Localization& get ();

    /** The 24 languages in menu order. */
    static const std::vector<LangInfo>& all ();

    /** The code of a language; "de" when unknown. */
    static juce::String toCode (Lang lang);

    /** The language of an exact code ("zh-TW"); German when none matches. */
    static Lang fromCode (const juce::String& code);

    /** The folder of the override files: "lang" in the program's user application-data folder. */
    static juce::File getOverrideFolder ();

    /** The language texts are shown in now. */
    Lang getLanguage () const { return current; }

    /** Changes the language and calls onLanguageChanged, unless it is already current. */
    void setLanguage (Lang lang);

    /** The current language's text for a German text; the German text itself when the
        language is German or the table has no entry. */
    juce::String translate (const juce::String& german) const;

    /** The same for a UTF-8 literal, so that a literal with umlauts finds its entry (a plain
        char pointer would otherwise be read as ASCII). */
    juce::String translate (const char* germanUtf8) const { return translate (juce::String::fromUTF8 (germanUtf8)); }

    /** Translates a German text that was filled in from one of the given patterns (each with at
        most one "%1", e.g. a number or a name): the matching pattern is translated and the same
        value filled into it. A text no pattern matches comes back unchanged. Lets a part of the
        program that must not translate (a worker thread, a result kept in German) hand its
        texts to the view that shows them. */
    juce::String translateFilled (const juce::String& text, const std::vector<const char*>& patternsUtf8) const;

    /** Rebuilds every table from the built-in resources, then the override files. */
    void loadTables ();

    /** The table of a language (empty for German or an unknown language). */
    const std::map<juce::String, juce::String>& table (Lang lang) const;

    /** Names the file that records every text a lookup misses, when set ("KAVRO_I18N_MISSES"). */
    static constexpr const char* missesVariable = "KAVRO_I18N_MISSES";

    /** Appends every text a lookup in a language other than German misses to a file, once per
        language and text, as "<code><tab><text>" with line breaks written as \n; an empty File
        stops it. The program starts it from the environment variable above. */
    void recordMissesTo (const juce::File& file);

    Lang current = Lang::de;
    std::function<void ()> onLanguageChanged;

private:
    Localization ();

    void recordMiss (const juce::String& german) const;

    std::map<Lang, std::map<juce::String, juce::String>> tables;
    // Texts a lookup missed, each written once as "<code>\t<text>" with "\n" escaped.
    juce::File missesFile;
    mutable std::set<std::pair<Lang, juce::String>> misses;

    JUCE_DECLARE_NON_COPYABLE (Localization)
};
} // namespace i18n
