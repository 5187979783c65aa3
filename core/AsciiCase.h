#pragma once

#include <juce_core/juce_core.h>

/** Fixed ASCII words (file extensions, keys, tag and command names) compared and changed
    without regard to case, whatever the process locale.

    The framework's own case functions go through the C library's character type, and a
    Turkish or Azerbaijani one pairs "i" with "İ" and "I" with "ı": "aiff" and "AIFF" then
    differ, and "TITLE" lowers to "tıtle". The program starts in a character type without a
    language's rules, but the framework takes the user's whole locale for a moment at every
    key press, and another thread comparing at that moment would see it. Only the letters A
    to Z change case here; every other character stays as it is. Any thread.
*/
namespace asciicase
{
juce::juce_wchar lower (juce::juce_wchar character) noexcept;
juce::juce_wchar upper (juce::juce_wchar character) noexcept;

/** The text with A to Z lowered ("AIFF" gives "aiff", "İ" stays). */
juce::String lower (const juce::String& text);

/** The text with a to z raised ("aiff" gives "AIFF", "ı" stays). */
juce::String upper (const juce::String& text);

/** True when the texts are the same but for the case of A to Z. */
bool equal (juce::StringRef a, juce::StringRef b) noexcept;

/** True when the name ends in one of the extensions of a list as the framework's file
    extension test reads it: "wav;aif;aiff", ".gif" or "*.wav" (the dot and star optional). */
bool hasExtension (const juce::String& fileName, juce::StringRef extensions);
bool hasExtension (const juce::File& file, juce::StringRef extensions);

/** True when the name matches the pattern, where "*" stands for any run of characters and "?"
    for any one, but for the case of A to Z: "LOUD.AIF" matches "*.aif". */
bool matchesWildcard (juce::StringRef name, juce::StringRef pattern) noexcept;
} // namespace asciicase
