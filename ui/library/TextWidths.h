#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <optional>

/** Widths of texts in one font, equal to juce::Font::getStringWidthFloat to the bit, for
    measuring tens of thousands of table texts at once. A printable ASCII text is summed from
    the advance each character has before the next one (the typeface's own kerning included),
    each pair looked up once from the typeface and kept; anything else is measured by the font.
    Message thread, or one thread at a time. */
class TextWidths
{
public:
    explicit TextWidths (const juce::Font& font);

    float width (const juce::String& text);

    /** The width of a printable ASCII text from the kept advances, or nothing for any other
        text (which the caller then measures with the font, once per distinct text). */
    std::optional<float> asciiWidth (const juce::String& text);

    const juce::Font& getFont() const noexcept { return font; }

private:
    static constexpr int firstChar = 32, charCount = 95; // ' ' .. '~'

    float advance (int c, int next);

    juce::Font font;
    juce::Typeface::Ptr typeface;
    float scale = 1.0f;
    // Advance of each character before each character, or before the end (the last column).
    std::array<std::array<float, charCount + 1>, charCount> advances;
};
