#include "look/Tokens.h"

#include <optional>

namespace tokens
{
namespace
{
struct ParsedKey
{
    int pitchClass;
    bool minor;
};

// The analysis writes keys as root letter, accidentals and an optional lower-case m; anything
// else (upper-case M, "min", blanks inside) is not a key we can place on the wheel.
std::optional<ParsedKey> parseKey (const juce::String& text)
{
    auto s = text.trim ();
    if (s.isEmpty ())
        return std::nullopt;

    bool minor = false;
    if (s.endsWithChar ('m'))
    {
        minor = true;
        s = s.dropLastCharacters (1);
    }
    if (s.isEmpty ())
        return std::nullopt;

    int pitch = 0;
    switch (juce::CharacterFunctions::toUpperCase (s[0]))
    {
        case 'C':
            pitch = 0;
            break;
        case 'D':
            pitch = 2;
            break;
        case 'E':
            pitch = 4;
            break;
        case 'F':
            pitch = 5;
            break;
        case 'G':
            pitch = 7;
            break;
        case 'A':
            pitch = 9;
            break;
        case 'B':
            pitch = 11;
            break;
        default:
            return std::nullopt;
    }

    for (int i = 1; i < s.length (); ++i)
    {
        if (s[i] == '#')
            ++pitch;
        else if (s[i] == 'b')
            --pitch;
        else
            return std::nullopt;
    }

    pitch = ((pitch % 12) + 12) % 12;
    return ParsedKey{pitch, minor};
}

// Position on the circle of fifths: 0 for C major / A minor, one step per fifth.
int fifthsIndex (const ParsedKey& key)
{
    const int q = key.minor ? (key.pitchClass + 3) % 12 : key.pitchClass;
    return (7 * q) % 12;
}
} // namespace

juce::String deckLetter (int deck)
{
    static const char* const letters[] = {"1", "2", "3", "4"};
    return letters[deck & 3];
}

juce::String camelotName (const juce::String& key)
{
    const auto parsed = parseKey (key);
    if (!parsed)
        return {};

    const int number = ((fifthsIndex (*parsed) + 7) % 12) + 1;
    return juce::String (number) + (parsed->minor ? "A" : "B");
}

juce::Colour keyColour (const juce::String& key)
{
    const auto parsed = parseKey (key);
    if (!parsed)
        return textSecondary;

    const float hue = std::fmod ((float) fifthsIndex (*parsed) / 12.0f + 0.0833333f, 1.0f);
    return parsed->minor ? juce::Colour::fromHSV (hue, 0.80f, 0.88f, 1.0f) : juce::Colour::fromHSV (hue, 0.62f, 0.96f, 1.0f);
}
} // namespace tokens
