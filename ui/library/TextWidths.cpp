#include "ui/library/TextWidths.h"

#include <cmath>
#include <limits>

TextWidths::TextWidths (const juce::Font& f) : font (f), typeface (f.getTypefacePtr())
{
    for (auto& row : advances)
        row.fill (std::numeric_limits<float>::quiet_NaN());
}

float TextWidths::advance (int c, int next)
{
    auto& kept = advances[(size_t) (c - firstChar)][(size_t) (next == 0 ? charCount : next - firstChar)];
    if (std::isnan (kept))
    {
        // The second offset of a glyph run is the first character's advance exactly as the
        // typeface adds it up when it measures a whole string.
        juce::String pair;
        pair << (juce::juce_wchar) c;
        if (next != 0)
            pair << (juce::juce_wchar) next;
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        typeface->getGlyphPositions (pair, glyphs, offsets);
        kept = offsets.size() > 1 ? offsets[1] : 0.0f;
    }
    return kept;
}

std::optional<float> TextWidths::asciiWidth (const juce::String& text)
{
    if (typeface == nullptr || font.getExtraKerningFactor() != 0.0f)
        return std::nullopt;

    const auto* bytes = reinterpret_cast<const unsigned char*> (text.toRawUTF8());
    float x = 0.0f;
    for (const auto* b = bytes; *b != 0; ++b)
    {
        if (*b < firstChar || *b >= firstChar + charCount || (b[1] != 0 && (b[1] < firstChar || b[1] >= firstChar + charCount)))
            return std::nullopt;
        x += advance (b[0], b[1]);
    }
    return x * font.getHeight() * font.getHorizontalScale();
}

float TextWidths::width (const juce::String& text)
{
    if (const auto w = asciiWidth (text))
        return *w;
    return font.getStringWidthFloat (text);
}
