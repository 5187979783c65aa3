#include "core/AsciiCase.h"

namespace asciicase
{
juce::juce_wchar lower (juce::juce_wchar character) noexcept
{
    return character >= 'A' && character <= 'Z' ? character + ('a' - 'A') : character;
}

juce::juce_wchar upper (juce::juce_wchar character) noexcept
{
    return character >= 'a' && character <= 'z' ? character - ('a' - 'A') : character;
}

namespace
{
template <typename Change> juce::String changed (const juce::String& text, Change change)
{
    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8 ());
    for (auto p = text.getCharPointer (); !p.isEmpty ();)
        result += change (p.getAndAdvance ());
    return result;
}

/** True when the text ends in the word, but for the case of A to Z. */
bool endsWith (juce::String::CharPointerType text, juce::String::CharPointerType word)
{
    const auto textLength = text.length (), wordLength = word.length ();
    if (wordLength > textLength)
        return false;
    text += (int) (textLength - wordLength);
    for (; !word.isEmpty (); ++text, ++word)
        if (lower (*text) != lower (*word))
            return false;
    return true;
}
} // namespace

juce::String lower (const juce::String& text)
{
    return changed (text, [] (juce::juce_wchar c) { return lower (c); });
}

juce::String upper (const juce::String& text)
{
    return changed (text, [] (juce::juce_wchar c) { return upper (c); });
}

bool equal (juce::StringRef a, juce::StringRef b) noexcept
{
    auto p = a.text, q = b.text;
    for (;; ++p, ++q)
    {
        if (lower (*p) != lower (*q))
            return false;
        if (p.isEmpty ())
            return true;
    }
}

bool hasExtension (const juce::String& fileName, juce::StringRef extensions)
{
    for (const auto& entry : juce::StringArray::fromTokens (juce::String (extensions.text), ";", {}))
    {
        // "*.wav", ".wav" and "wav" name the same extension: the name must end in ".wav".
        const auto extension = "." + entry.trim ().trimCharactersAtStart ("*.");
        if (extension.length () > 1 && endsWith (fileName.getCharPointer (), extension.getCharPointer ()))
            return true;
    }
    return false;
}

bool hasExtension (const juce::File& file, juce::StringRef extensions)
{
    return hasExtension (file.getFileName (), extensions);
}

bool matchesWildcard (juce::StringRef name, juce::StringRef pattern) noexcept
{
    // Each star first takes nothing and, where the rest does not match, one character more.
    // Going back only to the last star is enough and bounds the work by the name's length
    // times the pattern's, however many stars the pattern holds.
    auto n = name.text, p = pattern.text;
    auto afterStar = p, starTook = n;
    bool starSeen = false;
    while (! n.isEmpty ())
    {
        if (*p == '*')
        {
            afterStar = ++p;
            starTook = n;
            starSeen = true;
        }
        else if (! p.isEmpty () && (*p == '?' || lower (*p) == lower (*n)))
        {
            ++p;
            ++n;
        }
        else if (starSeen)
        {
            p = afterStar;
            n = ++starTook;
        }
        else
            return false;
    }
    while (*p == '*')
        ++p;
    return p.isEmpty ();
}
} // namespace asciicase
