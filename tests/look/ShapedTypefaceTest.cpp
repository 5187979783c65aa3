#include "look/Localization.h"
#include "look/ShapedTypeface.h"
#include "look/ZelLookAndFeel.h"
#include "tests/support/GlyphNotingRenderer.h"
#include "tests/support/LanguageScope.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <hb.h>
#include <unicode/ubidi.h>

#include <map>
#include <regex>
#include <string>

using i18n::Lang;
using i18n::Localization;

namespace
{
// Every string literal of the program's sources that holds a character outside ASCII: marks
// such as ▾ ◀ ▶ ♪ that views draw without translating them.
juce::StringArray nonAsciiLiterals ()
{
    juce::StringArray found;
    const std::regex literal (R"re("((?:[^"\\\n]|\\.)*)")re");
    for (const auto* folder : {"app", "ui", "look", "setcreator", "vfx", "midi", "automix", "gif", "updates"})
        for (const auto& file : juce::File (KAVRO_SOURCE_DIR).getChildFile (folder).findChildFiles (juce::File::findFiles, true, "*.cpp;*.h"))
        {
            const auto source = file.loadFileAsString ().toStdString ();
            for (std::sregex_iterator i (source.begin (), source.end (), literal), end; i != end; ++i)
            {
                const auto text = (*i)[1].str ();
                if (std::any_of (text.begin (), text.end (), [] (char c) { return (unsigned char) c >= 0x80; }))
                    found.addIfNotAlreadyThere (juce::String::fromUTF8 (text.data (), (int) text.size ()));
            }
        }
    return found;
}

juce::String describe (const juce::Array<juce::juce_wchar>& chars)
{
    juce::String s;
    for (const auto c : chars)
        s << juce::String::charToString (c) << " (U+" << juce::String::toHexString ((int) c).toUpperCase () << ") ";
    return s;
}
} // namespace

// Every text a view can show in a language (its table, the language names, the marks the
// views draw) has every character in some installed face, in both weights, and the shaped line
// draws no face's "missing" glyph.
TEST (TextLayer, NoTextOfAnyLanguageFallsOnABox)
{
    const TempHome home; // the built-in tables only, never the user's override files
    auto& loc = Localization::get ();
    loc.loadTables ();
    const auto marks = nonAsciiLiterals ();
    ASSERT_GT (marks.size (), 20);

    for (const auto& row : Localization::all ())
    {
        const LanguageScope scope (row.id);
        juce::StringArray texts (marks);
        for (const auto& other : Localization::all ())
            texts.add (juce::String::fromUTF8 (other.name));
        for (const auto& [german, text] : loc.table (row.id == Lang::de ? Lang::en : row.id))
            texts.add (row.id == Lang::de ? german : text);

        int faults = 0;
        for (const auto& text : texts)
            for (const bool bold : {false, true})
            {
                const auto missing = ShapedTypeface::missingCharacters (text, bold);
                EXPECT_TRUE (missing.isEmpty ()) << row.code << ": no face has " << describe (missing) << "in " << text;

                juce::Array<int> glyphs;
                juce::Array<float> xs;
                ShapedTypeface::forStyle (bold)->getGlyphPositions (text, glyphs, xs);
                EXPECT_EQ (glyphs.size (), text.length ());
                for (const auto g : glyphs)
                    if (ShapedTypeface::fontGlyphsOf (g).contains (0) && ++faults < 10)
                        ADD_FAILURE () << row.code << ": a box in " << text;
            }
    }
}

// Each character comes from the face its language draws it in: the regional Noto CJK face of
// each CJK language, Devanagari from Noto Sans Devanagari, and a word from one face where one
// face has it all.
TEST (TextLayer, EachScriptComesFromItsLanguagesFace)
{
    const struct
    {
        Lang lang;
        const char* text;
        const char* family;
    } cases[] = {
        {Lang::en, "GRID", "DejaVu Sans"},
        {Lang::en, "日本語", "Noto Sans CJK JP"},
        {Lang::en, "हिन्दी", "Noto Sans Devanagari"},
        {Lang::ja, "語", "Noto Sans CJK JP"},
        {Lang::ko, "한국어", "Noto Sans CJK KR"},
        {Lang::zh, "简体中文", "Noto Sans CJK SC"},
        {Lang::zhTW, "繁體中文", "Noto Sans CJK TC"},
        {Lang::hi, "ट्रैक", "Noto Sans Devanagari"},
        {Lang::hi, "MIDI", "DejaVu Sans"}, // the Devanagari face has no Latin letters
        {Lang::ja, "Čeština", "DejaVu Sans"}, // the Japanese face lacks Č: the whole word moves
        {Lang::ja, "Українська", "DejaVu Sans"},
        {Lang::ja, "▾", "DejaVu Sans"}, // a mark the Japanese face lacks
        {Lang::ru, "Ж", "DejaVu Sans"},
        {Lang::vi, "Tiếng", "DejaVu Sans"},
        {Lang::en, "🎧", "Noto Sans Symbols2"}, // emoji in file names, which no text face has
        {Lang::ja, "🔊", "Noto Sans Symbols2"},
    };
    for (const auto& c : cases)
    {
        const LanguageScope scope (c.lang);
        const auto text = juce::String::fromUTF8 (c.text);
        juce::Array<int> glyphs;
        juce::Array<float> xs;
        ShapedTypeface::forStyle (false)->getGlyphPositions (text, glyphs, xs);
        juce::StringArray families;
        for (const auto g : glyphs)
            if (const auto family = ShapedTypeface::faceOfGlyph (g); family.isNotEmpty ())
                families.addIfNotAlreadyThere (family);
        EXPECT_EQ (families.joinIntoString (", "), c.family) << Localization::toCode (c.lang) << ": " << text;
    }
}

// Hindi is shaped: the layer draws exactly the glyphs HarfBuzz gives for the whole word in
// Noto Sans Devanagari, conjuncts formed, and no word that joins shows the virama on its own.
TEST (TextLayer, HindiIsDrawnAsHarfBuzzShapesIt)
{
    const LanguageScope scope (Lang::hi);
    auto* blob = hb_blob_create_from_file ("/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf");
    auto* face = hb_face_create (blob, 0);
    auto* font = hb_font_create (face);
    hb_codepoint_t virama = 0;
    ASSERT_TRUE (hb_font_get_nominal_glyph (font, 0x094d, &virama));

    // सिंक forms no conjunct; its vowel sign is drawn before the consonant it follows.
    for (const auto* word : {"ट्रैक", "फ़ोल्डर", "हिन्दी", "क्षमता", "प्लेलिस्ट", "सिंक"})
    {
        const bool joins = std::string (word) != "सिंक";
        const auto text = juce::String::fromUTF8 (word);
        auto* buffer = hb_buffer_create ();
        hb_buffer_add_utf8 (buffer, word, -1, 0, -1);
        hb_buffer_set_language (buffer, hb_language_from_string ("hi", -1));
        hb_buffer_guess_segment_properties (buffer);
        hb_shape (font, buffer, nullptr, 0);
        unsigned int count = 0;
        const auto* infos = hb_buffer_get_glyph_infos (buffer, &count);
        juce::Array<int> expected;
        for (unsigned int i = 0; i < count; ++i)
            expected.add ((int) infos[i].codepoint);
        hb_buffer_destroy (buffer);

        juce::Array<int> glyphs;
        juce::Array<float> xs;
        ShapedTypeface::forStyle (false)->getGlyphPositions (text, glyphs, xs);
        juce::Array<int> drawn;
        for (const auto g : glyphs)
            drawn.addArray (ShapedTypeface::fontGlyphsOf (g));

        EXPECT_EQ (drawn, expected) << text;
        if (joins)
        {
            EXPECT_LT (drawn.size (), text.length ()) << text << ": no conjunct formed";
            EXPECT_FALSE (drawn.contains ((int) virama)) << text << ": a visible virama";
        }
        // The cluster's width sits on its first character; the rest take no room.
        for (int i = 0; i < xs.size () - 1; ++i)
            EXPECT_LE (xs[i], xs[i + 1]) << text;
    }
    hb_font_destroy (font);
    hb_face_destroy (face);
    hb_blob_destroy (blob);
}

// The look-and-feel hands out the layer for the interface typeface and the default one, and a
// font measures a text as wide as its glyphs are laid out.
TEST (TextLayer, InterfaceFontsMeasureWhatTheyDraw)
{
    ZelLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    for (const auto lang : {Lang::en, Lang::hi, Lang::ja})
    {
        const LanguageScope scope (lang);
        for (const auto& name : {juce::String (ZelLookAndFeel::typefaceName), juce::Font::getDefaultSansSerifFontName ()})
        {
            const juce::Font font (name, 13.0f, juce::Font::bold);
            ASSERT_NE (dynamic_cast<ShapedTypeface*> (font.getTypefacePtr ().get ()), nullptr) << name;
            for (const auto* text : {"MIDI GRID CUE", "ट्रैक फ़ोल्डर", "ライブラリ 日本語"})
            {
                juce::GlyphArrangement arrangement;
                arrangement.addLineOfText (font, juce::String::fromUTF8 (text), 0.0f, 0.0f);
                const auto last = arrangement.getGlyph (arrangement.getNumGlyphs () - 1);
                EXPECT_NEAR (font.getStringWidthFloat (juce::String::fromUTF8 (text)), last.getRight (), 0.01f) << text;
            }
        }
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

// The notes of cut texts see every text the framework cuts: with an ellipsis, without one when
// none is asked for, and a text too short for one; a text that fits or is only measured is not
// noted.
TEST (TextLayer, TextsCutWithOrWithoutAnEllipsisAreNoted)
{
    ZelLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    juce::Image image (juce::Image::ARGB, 200, 20, true, juce::SoftwareImageType ());
    GlyphNotingRenderer renderer (image);
    juce::Graphics g (renderer);
    g.setFont (juce::Font (13.0f));
    ShapedTypeface::noteElidedTexts (true);
    ShapedTypeface::takeElidedTexts ();

    g.drawText ("Passt hinein", 0, 0, 200, 20, juce::Justification::centredLeft, false);
    g.drawText ("SYNC MASTER", 0, 0, 40, 20, juce::Justification::centred, false);
    juce::GlyphArrangement measured;
    measured.addLineOfText (g.getCurrentFont (), "Nur gemessen", 0.0f, 0.0f);
    g.drawText ("AUS", 0, 0, 14, 20, juce::Justification::centred, true);
    g.drawText (juce::String::fromUTF8 ("Zu lang für die Zeile"), 0, 0, 60, 20, juce::Justification::centredLeft, true);
    g.drawText ("Mit  Leerzeichen", 0, 0, 200, 20, juce::Justification::centredLeft, false);

    const juce::StringArray cut { "SYNC MASTER", "AUS", juce::String::fromUTF8 ("Zu lang für die Zeile") };
    EXPECT_EQ (ShapedTypeface::takeElidedTexts (), cut);
    ShapedTypeface::noteElidedTexts (false);
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

// A language change leaves nothing of the former language behind: labels drawn in English,
// then in Hindi (whose own face draws digits and signs), then in English again come out pixel
// for pixel as the first time, although the framework keeps laid-out texts and the labels keep
// their fonts.
TEST (TextLayer, ASwitchFromHindiLeavesNoGlyphOrWidthBehind)
{
    ZelLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    // Digits and signs come from the Devanagari face in Hindi, letters from DejaVu Sans.
    const char* texts[] = { "CUE", "MIDI", "GRID", "BEAT JUMP", "128.00", "-3 dB", "4:05" };
    std::vector<std::unique_ptr<juce::Label>> labels;
    for (const auto* text : texts)
    {
        labels.push_back (std::make_unique<juce::Label> (juce::String(), text));
        labels.back()->setFont (juce::Font (ZelLookAndFeel::typefaceName, 13.0f, juce::Font::bold));
        labels.back()->setBounds (0, 0, 90, 20);
    }
    const auto draw = [&] (juce::Label& label) {
        juce::Image image (juce::Image::ARGB, 90, 20, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        label.paintEntireComponent (g, false);
        return image;
    };
    const auto same = [] (const juce::Image& a, const juce::Image& b) {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };

    std::vector<juce::Image> english, hindi;
    std::vector<float> widths;
    {
        const LanguageScope scope (Lang::en);
        for (auto& label : labels)
        {
            english.push_back (draw (*label));
            widths.push_back (label->getFont().getStringWidthFloat (label->getText()));
        }
        Localization::get().setLanguage (Lang::hi);
        for (auto& label : labels)
            hindi.push_back (draw (*label));
        Localization::get().setLanguage (Lang::en);
        int drawnInTheHindiFace = 0;
        for (size_t i = 0; i < labels.size(); ++i)
        {
            drawnInTheHindiFace += same (hindi[i], english[i]) ? 0 : 1;
            EXPECT_TRUE (same (draw (*labels[i]), english[i])) << texts[i] << " kept a glyph of the Hindi face";
            EXPECT_EQ (labels[i]->getFont().getStringWidthFloat (labels[i]->getText()), widths[i]) << texts[i];
        }
        EXPECT_GE (drawnInTheHindiFace, 3);
    }
    labels.clear();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

// The coverage the layer keeps per glyph is kept per size: a glyph asked for at 13, 26 and
// 13 px again comes back at the size asked for each time.
TEST (TextLayer, AKeptGlyphComesBackAtTheSizeAskedFor)
{
    const LanguageScope scope (Lang::en);
    auto face = ShapedTypeface::forStyle (false);
    juce::Array<int> glyphs;
    juce::Array<float> xs;
    face->getGlyphPositions ("H", glyphs, xs);
    ASSERT_EQ (glyphs.size(), 1);
    const auto heightAt = [&] (float px) {
        std::unique_ptr<juce::EdgeTable> table (face->getEdgeTableForGlyph (glyphs[0], juce::AffineTransform::scale (px), px));
        return table != nullptr ? table->getMaximumBounds().getHeight() : 0;
    };
    const auto small = heightAt (13.0f), large = heightAt (26.0f);
    EXPECT_GT (small, 5);
    EXPECT_NEAR (large, 2 * small, 3);
    EXPECT_EQ (heightAt (13.0f), small);
    EXPECT_EQ (heightAt (26.0f), large);
}

// A frame that draws more glyphs than the renderer keeps (200 kanji in two weights) makes room
// for them in the renderer's cache while it is drawn: every frame comes out as the first.
TEST (TextLayer, AFrameOfMoreGlyphsThanTheRendererKeepsDrawsAlikeEveryTime)
{
    const LanguageScope scope (Lang::ja);
    juce::String text;
    for (juce::juce_wchar c = 0x4e00; c < 0x4e00 + 100; ++c)
        text += juce::String::charToString (c);
    const auto frame = [&] {
        juce::Image image (juce::Image::ARGB, 1400, 40, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        for (const bool bold : { false, true })
        {
            g.setFont (juce::Font (ShapedTypeface::forStyle (bold)).withHeight (13.0f));
            g.drawSingleLineText (text, 0, bold ? 34 : 14);
        }
        return image;
    };
    const auto first = frame();
    for (int n = 2; n <= 10; ++n)
    {
        const auto image = frame();
        int differing = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                differing += image.getPixelAt (x, y) != first.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0) << "frame " << n;
    }
}

TEST (TextLayer, TurnedTextLooksAlikeWhereverItIsDrawn)
{
    // Vertical labels, as the FX racks draw theirs: the same text turned at two places.
    juce::Image image (juce::Image::ARGB, 120, 60, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (ShapedTypeface::forStyle (true)).withHeight (12.0f));
        for (const float left : { 10.0f, 70.0f })
        {
            juce::Graphics::ScopedSaveState save (g);
            g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, left + 7.5f, 30.0f));
            g.drawText ("FX 2", juce::Rectangle<float> (left + 7.5f - 25.0f, 22.5f, 50.0f, 15.0f).toNearestInt(), juce::Justification::centred, true);
        }
    }
    int ink = 0, differing = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < 60; ++x)
        {
            ink += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
            differing += image.getPixelAt (x, y) != image.getPixelAt (x + 60, y) ? 1 : 0;
        }
    EXPECT_GT (ink, 40);
    EXPECT_EQ (differing, 0);
}

namespace
{
// The interface face under another name, counting the glyphs the renderer has it draw afresh:
// a glyph the renderer's cache still holds is not asked for.
struct CountingFace final : juce::Typeface
{
    CountingFace() : juce::Typeface ("Counting", "Bold") {}
    float getAscent() const override { return face->getAscent(); }
    float getDescent() const override { return face->getDescent(); }
    float getHeightToPointsFactor() const override { return face->getHeightToPointsFactor(); }
    float getStringWidth (const juce::String& text) override { return face->getStringWidth (text); }
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xs) override
    {
        face->getGlyphPositions (text, glyphs, xs);
    }
    bool getOutlineForGlyph (int glyph, juce::Path& path) override { return face->getOutlineForGlyph (glyph, path); }
    juce::EdgeTable* getEdgeTableForGlyph (int glyph, const juce::AffineTransform& t, float height) override
    {
        ++asked;
        return face->getEdgeTableForGlyph (glyph, t, height);
    }

    juce::Typeface::Ptr face = ShapedTypeface::forStyle (true);
    int asked = 0;
};
} // namespace

// A turned label (an FX rack's tab title) is drawn past the renderer's glyph cache, its glyphs
// asked for on every paint. Painted again and again it neither makes the cache grow nor pushes
// out the upright glyphs the cache holds.
TEST (TextLayer, ATurnedLabelPaintedAgainLeavesTheGlyphCacheAlone)
{
    const LanguageScope scope (Lang::en);
    juce::Typeface::Ptr counting = new CountingFace();
    auto& asked = static_cast<CountingFace&> (*counting).asked;
    juce::Image image (juce::Image::ARGB, 200, 80, true, juce::SoftwareImageType());
    const auto paintUpright = [&] {
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (counting).withHeight (13.0f));
        g.drawSingleLineText ("Kavro Pro", 80, 20);
    };
    paintUpright();
    ASSERT_GT (asked, 0);
    asked = 0;
    paintUpright();
    ASSERT_EQ (asked, 0) << "the upright text is drawn from the renderer's cache";

    for (int paint = 0; paint < 200; ++paint)
    {
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (ShapedTypeface::forStyle (true)).withHeight (12.0f));
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, 17.5f, 40.0f));
        g.drawText ("FX 2", juce::Rectangle<float> (-7.5f, 32.5f, 50.0f, 15.0f).toNearestInt(), juce::Justification::centred, true);
    }
    paintUpright();
    EXPECT_EQ (asked, 0) << "the turned label pushed the upright glyphs out of the renderer's cache";
}

namespace
{
// A glyph drawn where the reader sees it: its face, its font glyphs (a cluster's in order from
// left to right) and where it starts, in units of the font height.
struct Placed
{
    juce::String family;
    juce::Array<int> glyphs;
    float x = 0.0f;
};

bool isSpace (juce::juce_wchar c) { return c == 0xa0 || juce::CharacterFunctions::isWhitespace (c); }

/** The face the layer draws a character in, for texts whose words each keep to one script:
    Arabic and Hebrew from their Noto faces, everything else from DejaVu Sans. */
juce::String familyOf (juce::juce_wchar c)
{
    if ((c >= 0x0600 && c <= 0x06ff) || (c >= 0xfb50 && c <= 0xfdff) || (c >= 0xfe70 && c <= 0xfefe))
        return "Noto Sans Arabic";
    if (c >= 0x0590 && c <= 0x05ff)
        return "Noto Sans Hebrew";
    return "DejaVu Sans";
}

/** The line as a reader of each script expects it, made without the layer: ICU's bidirectional
    algorithm gives the runs in visual order, HarfBuzz shapes each run's stretches of one face
    in the run's direction, placed one after the other from the left. */
std::vector<Placed> referenceLine (const juce::String& text, float emOfHeight, float& width)
{
    struct Face
    {
        hb_blob_t* blob;
        hb_face_t* face;
        hb_font_t* font;
    };
    std::map<juce::String, Face> faces;
    const auto faceOf = [&] (const juce::String& family) -> Face& {
        auto& f = faces[family];
        if (f.font == nullptr)
        {
            const auto file = family == "DejaVu Sans" ? juce::File ("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
                                                      : juce::File ("/usr/share/fonts/truetype/noto").getChildFile (family.removeCharacters (" ") + "-Regular.ttf");
            f.blob = hb_blob_create_from_file (file.getFullPathName ().toRawUTF8 ());
            f.face = hb_face_create (f.blob, 0);
            f.font = hb_font_create (f.face);
        }
        return f;
    };

    std::vector<hb_codepoint_t> chars;
    std::vector<UChar> units;
    for (const auto c : text)
    {
        chars.push_back ((hb_codepoint_t) c);
        units.push_back ((UChar) c); // the cases keep to the basic plane
    }

    UErrorCode error = U_ZERO_ERROR;
    auto* bidi = ubidi_openSized ((int32_t) units.size (), 0, &error);
    ubidi_setPara (bidi, units.data (), (int32_t) units.size (), UBIDI_DEFAULT_LTR, nullptr, &error);
    const auto runs = ubidi_countRuns (bidi, &error);
    EXPECT_TRUE (U_SUCCESS (error));

    std::vector<Placed> line;
    float pen = 0.0f;
    for (int32_t r = 0; r < runs; ++r)
    {
        int32_t start = 0, length = 0;
        const bool rightToLeft = ubidi_getVisualRun (bidi, r, &start, &length) == UBIDI_RTL;
        std::vector<std::pair<int32_t, int32_t>> stretches;
        for (auto i = start; i < start + length;)
        {
            auto end = i + 1;
            while (end < start + length && familyOf ((juce::juce_wchar) chars[(size_t) end]) == familyOf ((juce::juce_wchar) chars[(size_t) i]))
                ++end;
            stretches.emplace_back (i, end);
            i = end;
        }
        if (rightToLeft)
            std::reverse (stretches.begin (), stretches.end ());

        for (const auto& [from, to] : stretches)
        {
            const auto family = familyOf ((juce::juce_wchar) chars[(size_t) from]);
            auto& face = faceOf (family);
            const auto scale = emOfHeight / (float) hb_face_get_upem (face.face);
            auto* buffer = hb_buffer_create ();
            hb_buffer_add_utf32 (buffer, chars.data (), (int) chars.size (), (unsigned int) from, to - from);
            hb_buffer_set_direction (buffer, rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
            hb_buffer_set_language (buffer, hb_language_from_string ("en", -1));
            hb_buffer_guess_segment_properties (buffer);
            hb_shape (face.font, buffer, nullptr, 0);
            unsigned int count = 0;
            const auto* infos = hb_buffer_get_glyph_infos (buffer, &count);
            const auto* positions = hb_buffer_get_glyph_positions (buffer, &count);
            for (unsigned int i = 0; i < count;)
            {
                Placed placed { family, {}, pen };
                auto j = i;
                for (; j < count && infos[j].cluster == infos[i].cluster; ++j)
                {
                    placed.glyphs.add ((int) infos[j].codepoint);
                    pen += (float) positions[j].x_advance * scale;
                }
                if (! isSpace ((juce::juce_wchar) chars[infos[i].cluster]))
                    line.push_back (placed);
                i = j;
            }
            hb_buffer_destroy (buffer);
        }
    }
    ubidi_close (bidi);
    for (auto& [family, face] : faces)
    {
        hb_font_destroy (face.font);
        hb_face_destroy (face.face);
        hb_blob_destroy (face.blob);
    }
    width = pen;
    return line;
}

/** The line as the layer hands it to the framework: each glyph the framework draws (none for
    white space), where the framework draws it. */
std::vector<Placed> layerLine (const juce::String& text, float& width)
{
    juce::Array<int> glyphs;
    juce::Array<float> xs;
    auto face = ShapedTypeface::forStyle (false);
    face->getGlyphPositions (text, glyphs, xs);
    EXPECT_EQ (glyphs.size (), text.length ());
    EXPECT_EQ (xs.size (), text.length () + 1);
    std::vector<Placed> line;
    for (int i = 0; i < glyphs.size (); ++i)
    {
        EXPECT_LE (xs[i], xs[i + 1]) << "the framework measures each character by the next one's place";
        if (const auto drawn = ShapedTypeface::fontGlyphsOf (glyphs[i]); ! drawn.isEmpty () && ! isSpace (text[i]))
            line.push_back ({ShapedTypeface::faceOfGlyph (glyphs[i]), drawn, xs[i]});
    }
    width = face->getStringWidth (text);
    EXPECT_EQ (width, xs.getLast ());
    return line;
}

juce::String describe (const std::vector<Placed>& line)
{
    juce::String s;
    for (const auto& p : line)
    {
        s << p.family.substring (p.family.lastIndexOfChar (' ') + 1) << ":";
        for (const auto g : p.glyphs)
            s << g << (g == p.glyphs.getLast () ? "" : "+");
        s << "@" << juce::String (p.x, 3) << " ";
    }
    return s;
}
} // namespace

// Right-to-left text comes out as its readers read it: every line is laid out as the Unicode
// bidirectional algorithm orders it (here ICU's, as the reference) with each run shaped in its
// own direction, whether the line is Hebrew, Arabic, Latin with Arabic inside, Arabic with Latin
// and numbers inside, or has Arabic-Indic digits; a Latin line stays as it was.
TEST (TextLayer, RightToLeftTextIsLaidOutAsTheBidirectionalAlgorithmOrdersIt)
{
    const LanguageScope scope (Lang::en);
    float emOfHeight = 0.0f;
    {
        // The layer's em, in units of the font height, from one letter of DejaVu Sans.
        auto* blob = hb_blob_create_from_file ("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        auto* face = hb_face_create (blob, 0);
        auto* font = hb_font_create (face);
        hb_codepoint_t h = 0;
        ASSERT_TRUE (hb_font_get_nominal_glyph (font, 'H', &h));
        emOfHeight = ShapedTypeface::forStyle (false)->getStringWidth ("H") * (float) hb_face_get_upem (face)
                   / (float) hb_font_get_glyph_h_advance (font, h);
        hb_font_destroy (font);
        hb_face_destroy (face);
        hb_blob_destroy (blob);
    }

    const struct
    {
        const char* what;
        const char* text;
    } cases[] = {
        {"Hebrew", "שלום עולם"},
        {"Arabic", "عمرو دياب"},
        {"Arabic, longer", "حبيبي يا نور العين"},
        {"Latin with Arabic inside", "Track 7 - حبيبي يا نور العين"},
        {"Arabic with Latin and a year", "حبيبي (Remix) 2021"},
        {"numbers inside Arabic", "أغنية 123 رقم 4"},
        {"numbers inside Hebrew", "שיר 45 דקות"},
        {"Arabic-Indic digits", "الجزء ٣ من ١٢"},
        {"Hebrew inside Latin", "Artist: אביב גפן, 1999"},
        {"Hebrew with brackets", "שלום (עולם) טוב"},
        {"Latin only", "Deep House 128"},
    };
    juce::Image picture (juce::Image::ARGB, 420, 24 * (int) std::size (cases), true, juce::SoftwareImageType ());
    juce::Graphics g (picture);
    g.fillAll (juce::Colours::black);
    g.setFont (juce::Font (ShapedTypeface::forStyle (false)).withHeight (16.0f));
    for (const auto& c : cases)
    {
        const auto text = juce::String::fromUTF8 (c.text);
        const auto row = (int) (&c - cases) * 24;
        g.setColour (juce::Colours::grey);
        g.drawText (c.what, 4, row, 200, 24, juce::Justification::centredLeft, true);
        g.setColour (juce::Colours::white);
        g.drawText (text, 210, row, 206, 24, juce::Justification::centredLeft, true);
        float expectedWidth = 0.0f, width = 0.0f;
        const auto expected = referenceLine (text, emOfHeight, expectedWidth);
        const auto laidOut = layerLine (text, width);
        EXPECT_NEAR (width, expectedWidth, 1e-3f) << c.what;
        bool same = laidOut.size () == expected.size ();
        for (size_t i = 0; same && i < expected.size (); ++i)
            same = laidOut[i].family == expected[i].family && laidOut[i].glyphs == expected[i].glyphs
                && std::abs (laidOut[i].x - expected[i].x) < 1e-3f;
        EXPECT_TRUE (same) << c.what << ": " << text << "\n   laid out " << describe (laidOut) << "\n   expected " << describe (expected);
    }
    writeScreenshot (picture, "text-layer-right-to-left");
}

// The framework lays out right-to-left lines like any other: aligned as the view asks, cut
// from the right with an ellipsis when too wide, broken into lines between words.
TEST (TextLayer, RightToLeftLinesAreAlignedAndCutAsTheViewAsks)
{
    const LanguageScope scope (Lang::en);
    const juce::Font font (ShapedTypeface::forStyle (false));
    const auto sized = font.withHeight (16.0f);
    const auto text = juce::String::fromUTF8 ("حبيبي يا نور العين");
    const auto width = sized.getStringWidthFloat (text);

    for (const int flags : {juce::Justification::centredLeft, juce::Justification::centred, juce::Justification::centredRight})
    {
        const juce::Justification justification (flags);
        juce::GlyphArrangement arrangement;
        arrangement.addFittedText (sized, text, 10.0f, 0.0f, 300.0f, 20.0f, justification, 1);
        const auto box = arrangement.getBoundingBox (0, -1, true);
        const float left = flags == juce::Justification::centredLeft ? 10.0f
                         : flags == juce::Justification::centred     ? 10.0f + (300.0f - width) / 2.0f
                                                                     : 310.0f - width;
        EXPECT_NEAR (box.getX (), left, 1.0f) << flags;
        EXPECT_NEAR (box.getWidth (), width, 1.0f) << flags;
    }

    // Too wide: the glyphs that fit stay where they were, three dots follow within the width.
    juce::GlyphArrangement cut;
    cut.addCurtailedLineOfText (sized, text, 0.0f, 0.0f, width / 2.0f, true);
    ASSERT_GT (cut.getNumGlyphs (), 3);
    juce::GlyphArrangement whole;
    whole.addLineOfText (sized, text, 0.0f, 0.0f);
    for (int i = 0; i < cut.getNumGlyphs () - 3; ++i)
        EXPECT_EQ (cut.getGlyph (i).getLeft (), whole.getGlyph (i).getLeft ());
    EXPECT_EQ (cut.getGlyph (cut.getNumGlyphs () - 1).getCharacter (), '.');
    EXPECT_LE (cut.getBoundingBox (0, -1, true).getRight (), width / 2.0f + 1.0f);
}

namespace
{
/** The share of pixels within a box that two pictures have alike (each channel within 8). */
double alikeWithin (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> box)
{
    int alike = 0;
    for (int y = box.getY (); y < box.getBottom (); ++y)
        for (int x = box.getX (); x < box.getRight (); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            alike += std::abs (p.getRed () - q.getRed ()) <= 8 && std::abs (p.getGreen () - q.getGreen ()) <= 8
                          && std::abs (p.getBlue () - q.getBlue ()) <= 8
                       ? 1
                       : 0;
        }
    return box.isEmpty () ? 0.0 : (double) alike / (double) (box.getWidth () * box.getHeight ());
}
} // namespace

// A title too wide for its room keeps the words it starts with, whichever way it reads: the
// shortened line is its logical beginning with "…" after it, and where a reader starts
// reading it (the right for a right-to-left line, the left for a left-to-right one) the first
// word is drawn as it is drawn alone. A text without right-to-left letters is left to the
// framework's own ellipsis.
TEST (TextLayer, ShortenedTitlesKeepTheirBeginningInEitherDirection)
{
    const LanguageScope scope (Lang::en);
    const auto font = juce::Font (ShapedTypeface::forStyle (false)).withHeight (16.0f);
    const struct
    {
        const char* text;
        const char* firstWord;
        bool rightToLeft;
    } cases[] = {
        {"حبيبي يا نور العين", "حبيبي", true},
        {"עומר אדם - שיר השירים 3.flac", "עומר", true},
        {"عمرو دياب - تملي معاك (ريمكس)", "عمرو", true},
        {"01 - أغنية الصيف الطويلة", "01 - أغنية", true},
        {"Track 7 - حبيبي يا نور العين", "Track", false},
        {"שיר 45 דקות של מוזיקה טובה", "שיר", true},
    };
    const int rowHeight = 24;
    juce::Image shown (juce::Image::ARGB, 260, rowHeight * (int) std::size (cases), true, juce::SoftwareImageType ());
    for (const auto& c : cases)
    {
        const auto text = juce::String::fromUTF8 (c.text), first = juce::String::fromUTF8 (c.firstWord);
        const auto room = font.getStringWidthFloat (text) * 0.6f;
        const auto fitted = ShapedTypeface::fitToWidth (text, font, room);
        ASSERT_TRUE (fitted.endsWith (juce::String::charToString (0x2026))) << c.text;
        EXPECT_TRUE (text.startsWith (fitted.dropLastCharacters (1))) << c.text << " -> " << fitted;
        EXPECT_TRUE (fitted.startsWith (first)) << c.text << " -> " << fitted;
        EXPECT_LE (font.getStringWidthFloat (fitted), room) << c.text;

        // The line as a view draws it, and the first word alone where the line puts it.
        const auto paint = [&] (juce::GlyphArrangement& arrangement) {
            juce::Image picture (juce::Image::ARGB, 260, rowHeight, true, juce::SoftwareImageType ());
            juce::Graphics g (picture);
            g.fillAll (juce::Colours::black);
            g.setColour (juce::Colours::white);
            arrangement.draw (g);
            return picture;
        };
        juce::GlyphArrangement line, word;
        line.addCurtailedLineOfText (font, fitted, 4.0f, 17.0f, room, true);
        const auto lineWidth = font.getStringWidthFloat (fitted), wordWidth = font.getStringWidthFloat (first);
        const auto wordX = c.rightToLeft ? 4.0f + lineWidth - wordWidth : 4.0f;
        word.addLineOfText (font, first, wordX, 17.0f);
        const auto linePicture = paint (line), wordPicture = paint (word);
        const auto box = juce::Rectangle<float> (wordX, 0.0f, wordWidth, (float) rowHeight).toNearestInt ().reduced (1, 0);
        EXPECT_GT (alikeWithin (linePicture, wordPicture, box), 0.97) << c.text << " -> " << fitted;

        juce::Graphics (shown).drawImageAt (linePicture, 0, rowHeight * (int) (&c - cases));
    }
    writeScreenshot (shown, "text-layer-shortened-titles");

    const juce::String latin ("A rather long Latin title");
    EXPECT_EQ (ShapedTypeface::fitToWidth (latin, font, 40.0f), latin);
    EXPECT_EQ (ShapedTypeface::fitToWidth (juce::String::fromUTF8 ("שלום"), font, 400.0f), juce::String::fromUTF8 ("שלום"));
}

// A line of any length lays out at a cost that grows with its length alone: a letter carrying
// thousands of marks draws with the first few dozen of them, the rest take no room, and the
// text after it lies where it would after the few; a long line of words, shaped in pieces,
// is as wide as its words side by side.
TEST (TextLayer, EndlessMarksAndLongLinesStayBounded)
{
    const LanguageScope scope (Lang::en);
    auto face = ShapedTypeface::forStyle (false);
    const auto marks = [] (int n) {
        juce::String s = juce::String::charToString (0x05d0);
        for (int i = 0; i < n; ++i)
            s << juce::String::charToString (0x05b8);
        return s;
    };
    const juce::String after (" abc");
    const auto hostile = marks (20000) + after;
    juce::Array<int> glyphs;
    juce::Array<float> xs;
    face->getGlyphPositions (hostile, glyphs, xs);
    ASSERT_EQ (glyphs.size (), hostile.length ());
    EXPECT_LE (ShapedTypeface::fontGlyphsOf (glyphs[0]).size (), 40);
    EXPECT_NEAR (face->getStringWidth (hostile), face->getStringWidth (marks (32) + after), 1e-4f);
    for (int i = 1; i < xs.size (); ++i)
        ASSERT_LE (xs[i - 1], xs[i]) << i;

    juce::String words;
    for (int i = 0; i < 400; ++i)
        words << "Deep House ";
    EXPECT_NEAR (face->getStringWidth (words), 400.0f * face->getStringWidth ("Deep House "), 1e-2f);
}
