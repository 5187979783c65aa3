/*
 * Paints a component through a software renderer that also notes the glyphs as characters with
 * their font, colour and place, then rebuilds the drawn texts from them. drawGlyph() fills the
 * list while painting runs, and texts() joins neighbours into strings afterwards. The glyph tables
 * are shared by all recorders and filled the first time a typeface turns up, without a lock, so
 * painting has to stay on one thread.
 */
#include "tests/support/TextRecorder.h"

namespace viewtest
{
namespace
{
/** Characters by glyph number, per typeface: every character a view may draw is asked for
    once. */
juce::juce_wchar characterOf (const juce::Font& font, int glyphNumber)
{
    struct Table
    {
        juce::Typeface::Ptr typeface; // kept alive, so its address is not reused
        std::map<int, juce::juce_wchar> characters;
    };
    static std::map<const juce::Typeface*, Table> tables;

    auto typeface = font.getTypefacePtr();
    if (typeface == nullptr)
        return '?';
    auto& table = tables[typeface.get()];
    // The lookup above adds an empty entry for a new typeface, so a null pointer here means the
    // table is still to be filled.
    if (table.typeface == nullptr)
    {
        table.typeface = typeface;
        juce::String candidates;
        for (juce::juce_wchar c = 0x21; c < 0x250; ++c)
            if (c < 0x7f || c > 0xa0)
                candidates += juce::String::charToString (c);
        candidates += juce::String::fromUTF8 ("·–—…•→←↑↓▶◀■□●○♪♯♭✓✕×÷±°€");
        // Earlier characters win where a typeface gives two the same glyph.
        for (int i = candidates.length() - 1; i >= 0; --i)
        {
            juce::Array<int> numbers;
            juce::Array<float> offsets;
            typeface->getGlyphPositions (juce::String::charToString (candidates[i]), numbers, offsets);
            // Characters that do not give exactly one glyph cannot be found by number and are left
            // out.
            if (numbers.size() == 1)
                table.characters[numbers[0]] = candidates[i];
        }
    }
    const auto found = table.characters.find (glyphNumber);
    return found != table.characters.end() ? found->second : (juce::juce_wchar) '?';
}
} // namespace

void TextRecorder::drawGlyph (int glyphNumber, const juce::AffineTransform& transform)
{
    const auto& font = getFont();
    const auto whole = stack->transform.getTransformWith (transform);
    const juce::Point<float> origin (whole.getTranslationX(), whole.getTranslationY());
    const auto character = characterOf (font, glyphNumber);
    // The square root of the determinant is the size factor of the transform: doubling both axes
    // gives a determinant of 4, so 2; a rotation leaves 1.
    const auto scale = std::sqrt (std::abs (whole.getDeterminant()));
    const auto advance = font.getStringWidthFloat (juce::String::charToString (character)) * scale;
    const juce::Rectangle<float> box (origin.x, origin.y - font.getAscent() * scale, advance, font.getHeight() * scale);
    if (getClipBounds().toFloat().intersects (box))
        glyphs.push_back ({ character, font, stack->fillType.isColour() ? stack->fillType.colour : juce::Colours::transparentBlack, origin,
                            advance });
    // Drawn whether or not it was noted, so the picture stays complete.
    juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, transform);
}

std::vector<DrawnText> TextRecorder::texts() const
{
    std::vector<DrawnText> result;
    const Glyph* previous = nullptr;
    for (const auto& g : glyphs)
    {
        // With a font 20 high and the previous glyph ending at x = 18, a glyph at 18 joins
        // directly, one at 23 joins after a space (gap 5, above 4), and one at 38 starts a new
        // text (gap 20, not below 20). A step back to the left also starts a new one.
        const bool sameRun = previous != nullptr && previous->font == g.font && previous->colour == g.colour
                          && std::abs (previous->origin.y - g.origin.y) < 0.5f && g.origin.x >= previous->origin.x
                          && g.origin.x - (previous->origin.x + previous->advance) < g.font.getHeight();
        if (! sameRun)
            result.push_back ({ {}, g.font, g.colour, { g.origin.x, g.origin.y - g.font.getAscent(), 0.0f, g.font.getHeight() } });
        else if (g.origin.x - (previous->origin.x + previous->advance) > 0.2f * g.font.getHeight())
            result.back().text << ' ';
        auto& text = result.back();
        text.text += juce::String::charToString (g.character);
        text.area.setRight (std::max (text.area.getRight(), g.origin.x + g.advance));
        previous = &g;
    }
    return result;
}

std::vector<DrawnText> recordTexts (juce::Component& component, juce::Image& image, juce::Colour background)
{
    image = juce::Image (juce::Image::ARGB, std::max (1, component.getWidth()), std::max (1, component.getHeight()), true,
                         juce::SoftwareImageType());
    TextRecorder recorder (image);
    {
        juce::Graphics g (recorder);
        g.fillAll (background);
        component.paintEntireComponent (g, true);
    }
    return recorder.texts();
}

// Compares the whole text, not a part of it. The pointer leads into the given vector, so it is
// valid as long as that vector lives unchanged.
const DrawnText* findText (const std::vector<DrawnText>& texts, const juce::String& text)
{
    for (const auto& t : texts)
        if (t.text == text)
            return &t;
    return nullptr;
}

juce::String describe (const std::vector<DrawnText>& texts)
{
    juce::StringArray all;
    for (const auto& t : texts)
        all.add (t.text);
    return all.joinIntoString (" | ");
}
} // namespace viewtest
