/*
 * Asks the typeface once for the advance of each character pair, then adds up printable ASCII
 * texts from that table; other texts go to the font.
 */
#include "ui/library/TextWidths.h"

TextWidths::TextWidths (const juce::Font& f) : font (f), height (f.getHeight()), horizontalScale (f.getHorizontalScale())
{
    const auto typeface = font.getTypefacePtr();
    summable = typeface != nullptr && font.getExtraKerningFactor() == 0.0f;
    if (! summable)
        return;

    // The second offset of a glyph run is the first character's advance exactly as the
    // typeface adds it up when it measures a whole string.
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    // 95 characters by 96 successors; the last successor means the end of the text, where the
    // pair's second element is 0 and ends the string early.
    for (int c = 0; c < charCount; ++c)
        for (int next = 0; next <= charCount; ++next)
        {
            juce::juce_wchar pair[] = { (juce::juce_wchar) (firstChar + c), next < charCount ? (juce::juce_wchar) (firstChar + next) : 0, 0 };
            glyphs.clearQuick();
            offsets.clearQuick();
            typeface->getGlyphPositions (juce::String (juce::CharPointer_UTF32 (pair)), glyphs, offsets);
            advances[(size_t) c][(size_t) next] = offsets.size() > 1 ? offsets[1] : 0.0f;
        }
}

std::optional<float> TextWidths::asciiWidth (const juce::String& text) const noexcept
{
    if (! summable)
        return std::nullopt;

    const auto* bytes = reinterpret_cast<const unsigned char*> (text.toRawUTF8());
    auto printable = [] (unsigned char b) { return b >= firstChar && b < firstChar + charCount; };
    float x = 0.0f;
    for (const auto* b = bytes; *b != 0; ++b)
    {
        // Both bytes are checked before they index the table; bytes of multi-byte UTF-8 characters
        // fail here. An empty text gives 0.
        if (! printable (b[0]) || (b[1] != 0 && ! printable (b[1])))
            return std::nullopt;
        x += advances[(size_t) (b[0] - firstChar)][(size_t) (b[1] == 0 ? charCount : b[1] - firstChar)];
    }
    // The sum is for height 1 and is scaled once: "AV" is A before V plus V before the end, times
    // height and horizontal scale.
    return x * height * horizontalScale;
}

float TextWidths::width (const juce::String& text) const
{
    if (const auto w = asciiWidth (text))
        return *w;
    return font.getStringWidthFloat (text);
}
