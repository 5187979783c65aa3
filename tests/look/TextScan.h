#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <set>
#include <string>
#include <vector>

/** Finds every German text the program's sources hand to the translation lookup.

    Reads the sources as tokens and follows the texts through every function or lambda that
    forwards one of its parameters to `translate` (directly or through another such function),
    so that `tr ("…")`, `header ("…")` or `addToggle (page, "…", value)` count as well as
    `translate ("…")`. Texts kept in tables carry `i18n::mark ("…")` and count too.
    Literals are taken plain, with `u8` and through `juce::String::fromUTF8`; adjacent literals
    are joined and both branches of a `cond ? "…" : "…"` count.
*/
class TextScan
{
public:
    /** What the scan follows texts into. */
    enum class Into
    {
        translation,           ///< the translation lookup (and `i18n::mark`)
        translationOrUtf8Text  ///< that, or the framework's UTF-8 constructors (`fromUTF8`, `CharPointer_UTF8`)
    };

    /** Scans every .h/.cpp below root outside build, tests, bench and fuzz. */
    explicit TextScan (const juce::File& root, Into into = Into::translation);

    /** Scans the given sources (path → content); for tests of the scan itself. */
    explicit TextScan (const std::map<juce::String, std::string>& sources, Into into = Into::translation);

    /** The German texts, sorted by code point. */
    const std::set<juce::String>& texts () const { return found; }

    /** "name/position" of every function found to forward its parameter to translate. */
    juce::StringArray forwarders () const;

    /** Calls that hand translate something the scan cannot follow ("file: call"), for review. */
    const juce::StringArray& unfollowed () const { return opaque; }

    /** Literals handed to a view (a label's or button's text, a tooltip, a menu item, text
        drawn) without passing the lookup, each once as "file: text"; what a user sees in
        every language alike. */
    const juce::StringArray& shownAsWritten () const { return asWritten; }

    /** Literals written with characters outside ASCII (adjacent literals joined) that reach
        none of what the scan follows, each once as "file: text": handed to the framework's
        string as a plain `char*`, such a text is read as Latin-1 ("fÃ¼r"). `u8` literals
        count as followed. */
    const juce::StringArray& notFollowedNonAscii () const { return plainNonAscii; }

    /** A text as a JSON string: quotes, backslashes and control characters escaped, the rest as is. */
    static juce::String quoted (const juce::String& text);

    /** The texts as a JSON array, one per line. */
    juce::String toJson () const;

    struct Token
    {
        enum Kind
        {
            identifier,
            text,
            punct,
            other
        } kind;
        std::string value; // a literal's text with its escapes resolved
        bool writtenNonAscii = false; // a literal written with characters outside ASCII, without a u8 prefix
    };

private:
    void scan (const std::map<juce::String, std::string>& sources, Into into);

    std::set<juce::String> found;
    juce::StringArray opaque;
    juce::StringArray asWritten;
    juce::StringArray plainNonAscii;
    std::map<std::string, std::set<size_t>> global;
};
