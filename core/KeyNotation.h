#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** Reading the key texts the analysis and the library store ("Am", "F#", "Bbm") and placing
    them on the circle of fifths. Pure functions, any thread.
*/
namespace keynotation
{
struct Key
{
    int pitchClass = 0; ///< 0 = C .. 11 = B
    bool minor = false;
};

/** Reads a key text: surrounding blanks, a note letter A..G in either case, any number of
    "#" or "b", then an optional final lower-case "m" for minor. Anything else (an upper-case
    "M", "min", blanks inside, a Camelot code) is no key. Never allocates. */
std::optional<Key> parse (const juce::String& text);

/** Position on the circle of fifths, 0 for C major and A minor, one step per fifth. */
int fifthsIndex (Key key);

/** The Camelot wheel number 1..12 (8 for C major and A minor). */
int camelotNumber (Key key);

/** The Camelot code of a key text ("Am" gives "8A", "C" gives "8B"); empty when no key. */
juce::String camelotName (const juce::String& text);
} // namespace keynotation
