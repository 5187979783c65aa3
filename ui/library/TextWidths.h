#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <optional>

/** Widths of texts in one font, equal to juce::Font::getStringWidthFloat to the bit, for
    measuring tens of thousands of table texts at once. A printable ASCII text is summed from
    the advance each character has before the next one (the typeface's own kerning included);
    every such pair is looked up from the typeface when the table is built and only read
    afterwards. Anything else is measured by the font.

    The typeface behind a font is shared by every font of its name and style and loads its
    glyphs lazily, unlocked, so only the message thread may ask it anything. The table itself
    touches no typeface once built: a const TextWidths measures ASCII texts on any thread. */
class TextWidths
{
public:
    /** Looks up the advances of every pair of printable ASCII characters. Message thread. */
    explicit TextWidths (const juce::Font& font);

    /** The width of a printable ASCII text from the table, or nothing for any other text
        (which the caller then measures with width(), once per distinct text). Any thread. */
    std::optional<float> asciiWidth (const juce::String& text) const noexcept;

    /** The width of any text. Message thread. */
    float width (const juce::String& text) const;

    const juce::Font& getFont() const noexcept { return font; }

private:
    static constexpr int firstChar = 32, charCount = 95; // ' ' .. '~'

    juce::Font font;
    bool summable = false; // extra kerning is added by the font, not by the typeface's advances
    float height = 1.0f, horizontalScale = 1.0f; // kept apart, so other threads never read the font
    // Advance of each character before each character, or before the end (the last column).
    std::array<std::array<float, charCount + 1>, charCount> advances {};
};
