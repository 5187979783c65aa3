/*
 * Lowers text character by character through the C library's wide-character rules, and folds
 * single characters through ICU. Both paths handle ASCII by plain arithmetic first, so common text
 * needs neither library.
 */
#include "library/UnicodeCase.h"

#include <unicode/uchar.h>

#include <clocale>
#include <cwctype>
#include <locale.h>

namespace unicodecase
{
namespace
{
// Made once, on the first call, and kept for the life of the process; it is null when neither
// locale name exists.
locale_t unicodeLocale()
{
    // C.UTF-8 is built into glibc; a system without it falls back to the framework's rules.
    static const locale_t locale = [] {
        locale_t l = newlocale (LC_CTYPE_MASK, "C.UTF-8", (locale_t) 0);
        if (l == (locale_t) 0)
            l = newlocale (LC_CTYPE_MASK, "en_US.UTF-8", (locale_t) 0);
        return l;
    }();
    return locale;
}
} // namespace

juce::juce_wchar toLower (juce::juce_wchar character)
{
    if (character < 0x80)
        return character >= 'A' && character <= 'Z' ? character + ('a' - 'A') : character;
    const auto locale = unicodeLocale();
    if (locale == (locale_t) 0)
        return juce::CharacterFunctions::toLowerCase (character);
    return (juce::juce_wchar) towlower_l ((wint_t) character, locale);
}

juce::juce_wchar fold (juce::juce_wchar character)
{
    if (character < 0x80)
        return character >= 'A' && character <= 'Z' ? character + ('a' - 'A') : character;
    // Values past the last code point return before the cast to ICU's signed type.
    if (character > 0x10ffff)
        return character;
    return (juce::juce_wchar) u_foldCase ((UChar32) character, U_FOLD_CASE_DEFAULT);
}

juce::String toLower (const juce::String& text)
{
    juce::String result;
    // Only a size hint, since a lowered character may take a different number of bytes.
    result.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        result += toLower (p.getAndAdvance());
    return result;
}
} // namespace unicodecase
