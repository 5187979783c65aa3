/*
 * Gives tests two glyph lists to compare for right-to-left text: what HarfBuzz makes of a string
 * with a font file, and what a renderer was really asked to draw. GlyphLog notes each glyph with
 * its origin as it is drawn; linesOf later filters and sorts those notes, and glyphsOf strings its
 * lines together.
 */
#include "tests/support/RightToLeft.h"

#include "look/ShapedTypeface.h"

#include <hb.h>

#include <algorithm>

namespace righttoleft
{
juce::File fontFile (const juce::String& family)
{
    // "Noto Sans Hebrew" becomes NotoSansHebrew-Regular.ttf; when neither folder has it, the
    // result is an empty File.
    const auto name = family.removeCharacters (" ") + "-Regular.ttf";
    for (const auto* folder : {"/usr/share/fonts/truetype/noto", "/usr/share/fonts/opentype/noto"})
        if (const auto file = juce::File (folder).getChildFile (name); file.existsAsFile ())
            return file;
    return {};
}

juce::Array<int> shapedGlyphs (const juce::String& text, const juce::File& font)
{
    auto* blob = hb_blob_create_from_file (font.getFullPathName ().toRawUTF8 ());
    auto* face = hb_face_create (blob, 0);
    auto* hbFont = hb_font_create (face);
    hb_codepoint_t space = 0;
    hb_font_get_nominal_glyph (hbFont, ' ', &space);

    auto* buffer = hb_buffer_create ();
    hb_buffer_add_utf8 (buffer, text.toRawUTF8 (), -1, 0, -1);
    // Set before the guess, which fills in only what is still unset, here script and language.
    // HarfBuzz returns right-to-left runs in visual order, leftmost glyph first, the order linesOf
    // sorts by.
    hb_buffer_set_direction (buffer, HB_DIRECTION_RTL);
    hb_buffer_guess_segment_properties (buffer);
    hb_shape (hbFont, buffer, nullptr, 0);
    unsigned int count = 0;
    const auto* infos = hb_buffer_get_glyph_infos (buffer, &count);
    juce::Array<int> glyphs;
    // After shaping, codepoint holds a glyph index of the font and no longer a character.
    for (unsigned int i = 0; i < count; ++i)
        if (infos[i].codepoint != space)
            glyphs.add ((int) infos[i].codepoint);

    hb_buffer_destroy (buffer);
    hb_font_destroy (hbFont);
    hb_face_destroy (face);
    hb_blob_destroy (blob);
    return glyphs;
}

void GlyphLog::drawGlyph (int glyphNumber, const juce::AffineTransform& transform)
{
    // The glyph's own transform comes first, then the context's, so origins are in the coordinates
    // of the whole target, and the area given to linesOf must be too.
    const auto whole = stack->transform.getTransformWith (transform);
    drawn.push_back ({glyphNumber, {whole.getTranslationX (), whole.getTranslationY ()}});
    juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, transform);
}

juce::Array<int> GlyphLog::glyphsOf (const juce::String& family, juce::Rectangle<float> area) const
{
    juce::Array<int> glyphs;
    for (const auto& line : linesOf (family, area))
        glyphs.addArray (line);
    return glyphs;
}

std::vector<juce::Array<int>> GlyphLog::linesOf (const juce::String& family, juce::Rectangle<float> area) const
{
    auto inside = drawn;
    inside.erase (std::remove_if (inside.begin (), inside.end (),
                                  [&] (const Drawn& d)
                                  { return !area.contains (d.origin) || ShapedTypeface::faceOfGlyph (d.glyph) != family; }),
                  inside.end ());
    std::stable_sort (inside.begin (), inside.end (),
                      [] (const Drawn& a, const Drawn& b)
                      { return a.origin.y != b.origin.y ? a.origin.y < b.origin.y : a.origin.x < b.origin.x; });
    std::vector<juce::Array<int>> lines;
    for (size_t i = 0; i < inside.size (); ++i)
    {
        // Baselines must match exactly to share a line: origins (30, 20), (10, 40), (10, 20) sort
        // into a line with x 10, 30 and a second with x 10.
        if (i == 0 || inside[i].origin.y != inside[i - 1].origin.y)
            lines.emplace_back ();
        lines.back ().addArray (ShapedTypeface::fontGlyphsOf (inside[i].glyph));
    }
    return lines;
}
} // namespace righttoleft
