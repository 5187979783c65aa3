#pragma once

#include <juce_core/juce_core.h>

/** Case folding that does not depend on the process locale. */
namespace unicodecase
{
/** Lower-cases every character by Unicode's simple case mapping ("ÄRZTE" -> "ärzte"),
    whatever locale the process runs in; the framework's own lower-casing follows the C
    locale and so only knows ASCII. Any thread. */
juce::String toLower (const juce::String& text);

/** One character lowered by the same rules. Any thread. */
juce::juce_wchar toLower (juce::juce_wchar character);

/** One character case-folded by Unicode's simple case folding, the rule for comparing texts
    without regard to case: "Ä" and "ä" fold to "ä", "ẞ" to "ß" and the Kelvin sign to "k",
    while "ß" stays one character and the Turkish "İ" and "ı" stay themselves (only the full
    or the Turkish folding would change them). A value that is no Unicode character comes
    back unchanged. Any thread. */
juce::juce_wchar fold (juce::juce_wchar character);
} // namespace unicodecase
