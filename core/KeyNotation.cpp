/*
 * Turns a key text into a pitch class and mode, then places it on the circle of fifths and the
 * Camelot wheel. camelotName chains the steps: parse, then camelotNumber, which builds on
 * fifthsIndex; a text that parse refuses ends as an empty string.
 */
#include "core/KeyNotation.h"

namespace keynotation
{
std::optional<Key> parse (const juce::String& text)
{
    auto p = text.getCharPointer ().findEndOfWhitespace ();

    int pitch = 0;
    // Empty or blank text yields the terminator here and leaves by the default, so the loop never
    // reads past it.
    switch (juce::CharacterFunctions::toUpperCase (p.getAndAdvance ()))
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

    // After the letter: accidentals, then at most one "m", then nothing but blanks. The pitch
    // is kept in 0..11 as it goes, so a flat below C wraps round (Cb is B).
    bool minor = false;
    for (;;)
    {
        const auto c = p.getAndAdvance ();
        if (c == 0)
            break;
        if (juce::CharacterFunctions::isWhitespace (c))
        {
            if (!p.findEndOfWhitespace ().isEmpty ())
                return std::nullopt;
            break;
        }
        if (minor)
            return std::nullopt;
        if (c == '#')
            pitch = (pitch + 1) % 12;
        else if (c == 'b')
            pitch = (pitch + 11) % 12;
        else if (c == 'm')
            minor = true;
        else
            return std::nullopt;
    }
    return Key{pitch, minor};
}

int fifthsIndex (Key key)
{
    // A minor key takes the place of its relative major, three semitones up: A minor, 9, becomes
    // 12 % 12 = 0, C.
    const int q = key.minor ? (key.pitchClass + 3) % 12 : key.pitchClass;
    // A fifth is 7 semitones and 7 * 7 % 12 is 1, so multiplying by 7 turns semitones into fifths:
    // D, 2, gives 14 % 12 = 2.
    return (7 * q) % 12;
}

int camelotNumber (Key key)
{
    // E major has index 4 and gives 11 + 1 = 12; B major, index 5, wraps round to 1.
    return ((fifthsIndex (key) + 7) % 12) + 1;
}

juce::String camelotName (const juce::String& text)
{
    const auto key = parse (text);
    if (!key)
        return {};
    return juce::String (camelotNumber (*key)) + (key->minor ? "A" : "B");
}
} // namespace keynotation
