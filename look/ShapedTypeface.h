#pragma once

#include <juce_graphics/juce_graphics.h>

/** The interface typeface: draws any text in any of the interface languages.

    The framework's own typeface draws one face and looks each character up by itself, so a
    character the face lacks becomes a box and Devanagari comes out unshaped. This typeface
    splits a text into runs by the first installed face that has each character (the current
    language's own face first, then a fixed list: DejaVu Sans, the Noto Sans CJK face of the
    language's region, Noto Sans Devanagari, FreeSans and FreeSerif for symbols), shapes every run with
    HarfBuzz and hands the framework one glyph per character: the whole shaped cluster sits on
    the cluster's first character, the others get an empty glyph of no width. Measuring and
    drawing both go through it, so what is measured is what is drawn.

    Every face is sized by DejaVu Sans's height, so all scripts share one em. Glyph numbers
    name the face as well as the glyph, so a glyph kept by the framework's caches stays right
    whatever the language is.

    Thread-safe: every call takes one lock (the faces and HarfBuzz buffers are shared).
*/
class ShapedTypeface final : public juce::Typeface
{
public:
    /** The typeface for a font's style (bold or regular) in the current language. */
    static juce::Typeface::Ptr forStyle (bool bold);

    /** Called after the interface language changed: shaped lines of the former language go,
        fonts resolved from now on get a new typeface object (so that anything keyed by the
        typeface measures again), and the framework's kept text layouts are pushed out. Message
        thread. */
    static void languageChanged ();

    /** Starts or stops noting every text the framework elides (it asks for the glyphs of ".."
        right after laying out the text it cuts). Noted texts collect until taken. For checks
        that no view cuts a text; any thread. */
    static void noteElidedTexts (bool on);

    /** Tells the notes that a glyph was drawn; a renderer of such a check calls it for every
        glyph it draws. A text drawn with fewer glyphs than it has visible characters lost the
        rest to the width it was given (the framework cuts without an ellipsis when asked to, or
        when the text is three characters or less) and is noted as elided too. */
    static void noteDrawnGlyph ();

    /** The texts elided since the last call, each once, in order. */
    static juce::StringArray takeElidedTexts ();

    /** The text as it is drawn within maxWidth in the font: as it is where it fits or holds
        no right-to-left letter (the framework's own ellipsis then cuts it, from its end),
        else the longest beginning that fits with "…" after it. The framework cuts the glyphs on
        the right, which in a right-to-left line are its beginning: a view draws such a text
        through this, and the line keeps the words it starts with. Notes the text as elided when
        it cuts. Any thread. */
    static juce::String fitToWidth (const juce::String& text, const juce::Font& font, float maxWidth);

    /** The characters of a text that no installed face has (drawn as a box), in order, each once. */
    static juce::Array<juce::juce_wchar> missingCharacters (const juce::String& text, bool bold = false);

    /** The family name of the face a glyph number comes from ("" for an empty glyph). */
    static juce::String faceOfGlyph (int glyphNumber);

    /** The font-file glyph indices (in visual order) a glyph number draws; for tests that compare
        clusters with HarfBuzz's own output. */
    static juce::Array<int> fontGlyphsOf (int glyphNumber);

    /** The family names of the faces tried for a character in the current language, in order. */
    static juce::StringArray facesInOrder (bool bold);

    float getAscent () const override;
    float getDescent () const override;
    float getHeightToPointsFactor () const override;
    float getStringWidth (const juce::String& text) override;
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override;
    bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override;
    juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight) override;

private:
    explicit ShapedTypeface (bool bold);

    const bool bold;

    JUCE_DECLARE_NON_COPYABLE (ShapedTypeface)
};
