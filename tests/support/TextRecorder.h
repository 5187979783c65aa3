#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <vector>

/** A software graphics context that paints as usual and notes every glyph it draws inside the
    clip, with its font, colour and place, so a view test can ask what a picture says and how:
    "is the tempo shown, in which colour, how tall, where".

    Glyphs are turned back into characters through their typeface (letters, digits, Latin-1
    and the symbols the views use); glyphs drawn one after another on one baseline in one font
    and colour are joined into a text, with a space where the gap between them is wider than a
    space would be. Message thread only, like painting.
*/
namespace viewtest
{
struct DrawnText
{
    juce::String text;
    juce::Font font;
    juce::Colour colour;         // of a plain colour fill; transparent for gradients
    juce::Rectangle<float> area; // in the image's pixels: from the first glyph's origin, the font's height
};

class TextRecorder final : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    explicit TextRecorder (const juce::Image& target) : juce::LowLevelGraphicsSoftwareRenderer (target) {}

    void drawGlyph (int glyphNumber, const juce::AffineTransform& transform) override;

    /** The texts drawn so far, in drawing order. */
    std::vector<DrawnText> texts() const;

private:
    struct Glyph
    {
        juce::juce_wchar character;
        juce::Font font;
        juce::Colour colour;
        juce::Point<float> origin;
        float advance;
    };
    std::vector<Glyph> glyphs;
};

/** Paints the component at its current size into `image` (made ARGB at that size) through a
    TextRecorder and returns the texts it drew. */
std::vector<DrawnText> recordTexts (juce::Component& component, juce::Image& image,
                                    juce::Colour background = juce::Colours::transparentBlack);

/** The first drawn text equal to `text`, or null. */
const DrawnText* findText (const std::vector<DrawnText>& texts, const juce::String& text);

/** All drawn texts joined with " | ", for failure messages. */
juce::String describe (const std::vector<DrawnText>& texts);
} // namespace viewtest
