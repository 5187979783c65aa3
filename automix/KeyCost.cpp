/*
 * Places two key texts on the Camelot wheel and prices the step between them, through one shared
 * rule for texts and codes.
 */
#include "automix/KeyCost.h"

#include "core/KeyNotation.h"

#include <cstdlib>

namespace automix
{
CamelotCode camelotCode (const juce::String& keyText)
{
    const auto key = keynotation::parse (keyText);
    if (!key)
        return {};
    return {keynotation::camelotNumber (*key), key->minor};
}

double keyCost (const juce::String& a, const juce::String& b)
{
    return keyCost (camelotCode (a), camelotCode (b));
}

double keyCost (const CamelotCode& a, const CamelotCode& b)
{
    // An unreadable text arrives here as number 0.
    if (a.number < 1 || a.number > 12 || b.number < 1 || b.number > 12)
        return 3.0;

    const bool sameLetter = a.minor == b.minor;
    if (a.number == b.number)
        return sameLetter ? 0.0 : 1.0;

    int d = std::abs (a.number - b.number);
    // Numbers 12 and 1 differ by 11 but are one step apart.
    d = std::min (d, 12 - d); // the shorter way round the wheel, 1..6
    if (d == 1)
        return sameLetter ? 1.0 : 2.5;
    if (d == 2 && sameLetter)
        return 2.0;
    return d + 3.0;
}
} // namespace automix
