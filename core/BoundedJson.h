#pragma once

#include <juce_core/juce_core.h>

/** JSON from outside the program (web answers, manifests).

    The framework's JSON reader recurses once per nesting level, so a hostile text of a few
    hundred thousand brackets runs the reading thread out of stack. Texts nested deeper than
    `maxDepth` are refused before the reader sees them.
*/
namespace boundedjson
{
    /** The parsed value; a void var when the text is nested deeper than `maxDepth` or is no
        JSON. Any thread. */
    juce::var parse (const juce::String& text, int maxDepth = 64);

    /** True when no bracket or brace of the text (outside strings) lies deeper than `maxDepth`. */
    bool nestingWithin (const juce::String& text, int maxDepth);
}
