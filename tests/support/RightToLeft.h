#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** Checks that right-to-left text reaches the screen in the order a reader of its script
    reads it: a reference shaped by HarfBuzz alone, and the glyphs a view draws. */
namespace righttoleft
{
/** The installed regular face of a family ("Noto Sans Hebrew"). */
juce::File fontFile (const juce::String& family);

/** The glyphs of a text shaped right to left by HarfBuzz in one font file, as they stand on the
    screen from left to right, the font's space glyph left out. For texts of one right-to-left
    script and spaces. */
juce::Array<int> shapedGlyphs (const juce::String& text, const juce::File& font);

/** The software renderer, noting every glyph it draws with its place in the image. */
class GlyphLog final : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    explicit GlyphLog (const juce::Image& target) : juce::LowLevelGraphicsSoftwareRenderer (target) {}

    void drawGlyph (int glyphNumber, const juce::AffineTransform& transform) override;

    /** The font glyphs drawn from one face whose origins lie inside an area of the image, from
        left to right. */
    juce::Array<int> glyphsOf (const juce::String& family, juce::Rectangle<float> area) const;

    /** The same, one list per line of text (glyphs on one baseline), from the top. */
    std::vector<juce::Array<int>> linesOf (const juce::String& family, juce::Rectangle<float> area) const;

private:
    struct Drawn
    {
        int glyph;
        juce::Point<float> origin;
    };
    std::vector<Drawn> drawn;
};
} // namespace righttoleft
