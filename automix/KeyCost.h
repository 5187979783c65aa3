#pragma once

#include <juce_core/juce_core.h>

/** How well two musical keys mix, as a cost on the Camelot wheel. Pure, any thread. */
namespace automix
{
/** A key placed on the Camelot wheel; number 0 marks a key text that could not be read. */
struct CamelotCode
{
    int number = 0; ///< 1..12, 0 = unreadable
    bool minor = false;
};

/** Reads a key text ("Am", "F#", "Bbm") once, for callers that compare it many times. */
CamelotCode camelotCode (const juce::String& keyText);

/** The cost of mixing key a into key b: 0 the same key, 1 relative key or a fifth apart,
    2 two fifths apart, 2.5 a fifth apart in the other mode, 5 two fifths apart in the other
    mode, 6..9 for 3..6 steps round the wheel, 3 when either key is unreadable. Symmetric. */
double keyCost (const juce::String& a, const juce::String& b);

/** The same cost from codes read before. */
double keyCost (const CamelotCode& a, const CamelotCode& b);
} // namespace automix
