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
} // namespace unicodecase
