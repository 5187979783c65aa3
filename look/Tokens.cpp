/*
 * Turns deck numbers and key texts into what views show, leaving key parsing to keynotation.
 */
#include "look/Tokens.h"

#include "core/KeyNotation.h"

namespace tokens
{
juce::String deckLetter (int deck)
{
    static const char* const letters[] = {"1", "2", "3", "4"};
    return letters[deck & 3];
}

juce::String camelotName (const juce::String& key)
{
    return keynotation::camelotName (key);
}

juce::Colour keyColour (const juce::String& key)
{
    const auto parsed = keynotation::parse (key);
    if (!parsed)
        return textSecondary;

    // Each fifth turns the hue by 1/12: index 3 gives 0.25 + 0.083 = 0.333, a green.
    const float hue = std::fmod ((float) keynotation::fifthsIndex (*parsed) / 12.0f + 0.0833333f, 1.0f);
    return parsed->minor ? juce::Colour::fromHSV (hue, 0.80f, 0.88f, 1.0f) : juce::Colour::fromHSV (hue, 0.62f, 0.96f, 1.0f);
}
} // namespace tokens
