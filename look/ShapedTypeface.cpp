#include "look/ShapedTypeface.h"

#include "core/FolderListing.h"
#include "look/Localization.h"

#include <fribidi.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb-ft.h>
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <numeric>
#include <unordered_map>
#include <utility>
#include <vector>

namespace
{
// The faces text is drawn from, each in a regular and a bold file. Debian packages
// fonts-dejavu-core, fonts-noto-cjk, fonts-noto-core and fonts-freefont-ttf install them
// (scripts/deps.sh); the FreeFont faces and Noto Sans Symbols2 only fill in symbols the
// others lack. Arabic and Hebrew letters come from their Noto faces, which DejaVu Sans covers
// only in part.
enum Face
{
    dejaVu,
    cjkJapanese,
    cjkKorean,
    cjkSimplified,
    cjkTraditional,
    devanagari,
    freeSans,
    freeSerif,
    arabic,
    hebrew,
    symbols2,
    faceCount
};

struct FaceFile
{
    const char* regular;
    const char* bold;
    int index; // the face within a collection
    const char* family;
};

// The Noto Sans CJK collections hold the regional faces in the order JP, KR, SC, TC.
constexpr std::array<FaceFile, faceCount> faceFiles {{
    {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", 0, "DejaVu Sans"},
    {"NotoSansCJK-Regular.ttc", "NotoSansCJK-Bold.ttc", 0, "Noto Sans CJK JP"},
    {"NotoSansCJK-Regular.ttc", "NotoSansCJK-Bold.ttc", 1, "Noto Sans CJK KR"},
    {"NotoSansCJK-Regular.ttc", "NotoSansCJK-Bold.ttc", 2, "Noto Sans CJK SC"},
    {"NotoSansCJK-Regular.ttc", "NotoSansCJK-Bold.ttc", 3, "Noto Sans CJK TC"},
    {"NotoSansDevanagari-Regular.ttf", "NotoSansDevanagari-Bold.ttf", 0, "Noto Sans Devanagari"},
    {"FreeSans.ttf", "FreeSansBold.ttf", 0, "FreeSans"},
    {"FreeSerif.ttf", "FreeSerifBold.ttf", 0, "FreeSerif"},
    {"NotoSansArabic-Regular.ttf", "NotoSansArabic-Bold.ttf", 0, "Noto Sans Arabic"},
    {"NotoSansHebrew-Regular.ttf", "NotoSansHebrew-Bold.ttf", 0, "Noto Sans Hebrew"},
    // Emoji and pictographs as outlines (the colour emoji face is bitmaps only); one weight.
    {"NotoSansSymbols2-Regular.ttf", "NotoSansSymbols2-Regular.ttf", 0, "Noto Sans Symbols2"},
}};

constexpr int slotCount = 2 * faceCount; // regular faces, then bold ones

// Glyph numbers: ((slot + 1) << 16) | glyph index for a glyph of one face; clusterBit | n for
// the n-th cluster of several glyphs; emptyGlyph for the characters after a cluster's first.
constexpr int emptyGlyph = 1;
constexpr int clusterBit = 0x40000000;

int glyphNumber (int slot, unsigned int glyphIndex) { return ((slot + 1) << 16) | (int) (glyphIndex & 0xffff); }

bool isJoiner (hb_codepoint_t c)
{
    return c == 0x200c || c == 0x200d || (c >= 0xfe00 && c <= 0xfe0f);
}

bool isMark (hb_codepoint_t c)
{
    const auto category = hb_unicode_general_category (hb_unicode_funcs_get_default (), c);
    return category == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK || category == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK
        || category == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK;
}

/** Whether a character begins a new cluster: a cut just before it leaves every letter whole. */
bool startsCluster (hb_codepoint_t c) { return ! isMark (c) && ! isJoiner (c); }

// No script stacks more than a few marks on one letter; a tag or a file name can carry
// thousands, and HarfBuzz's cost for one cluster grows faster than its length. The marks past
// this many on one letter are not drawn.
constexpr size_t marksPerCluster = 32;

// HarfBuzz's cost for what it shapes at once grows faster than its length when the text is
// hostile; a longer run is shaped in pieces of at most this many characters.
constexpr size_t charactersPerPiece = 256;

/** The face a script is drawn in wherever it appears, whatever the language: -1 for
    characters of no such script. */
int scriptFace (hb_codepoint_t c)
{
    if ((c >= 0x0600 && c <= 0x06ff) || (c >= 0x0750 && c <= 0x077f) || (c >= 0x0870 && c <= 0x08ff) || (c >= 0xfb50 && c <= 0xfdff)
        || (c >= 0xfe70 && c <= 0xfefe))
        return arabic;
    if ((c >= 0x0590 && c <= 0x05ff) || (c >= 0xfb1d && c <= 0xfb4f))
        return hebrew;
    return -1;
}

/** Whether the framework takes a character for white space: such a character is never drawn,
    and lines break after it. */
bool isFrameworkWhitespace (hb_codepoint_t c)
{
    return c == 0x00a0 || c == 0x2007 || c == 0x202f || c == 0x2060 || juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) c);
}

/** Whether a character can make a line right-to-left: a letter of a right-to-left script or
    a mark that opens a right-to-left embedding, override or isolate. A line without any is
    left-to-right throughout (numbers of right-to-left scripts included). */
bool startsRightToLeft (hb_codepoint_t c)
{
    if (c < 0x0590)
        return false;
    const auto type = fribidi_get_bidi_type (c);
    return type == FRIBIDI_TYPE_RTL || type == FRIBIDI_TYPE_AL || type == FRIBIDI_TYPE_RLE || type == FRIBIDI_TYPE_RLO || type == FRIBIDI_TYPE_RLI;
}

class Shaper
{
public:
    static Shaper& get ()
    {
        static Shaper shaper;
        return shaper;
    }

    struct Line
    {
        std::vector<int> glyphs;  // one per character
        std::vector<float> xs;    // one more than glyphs; in units of the font height
    };

    /** The shaped line of a text; the reference stays valid until the next call. Lock held. */
    const Line& shape (const juce::String& text, bool bold)
    {
        followLanguage ();
        auto& memo = memos[bold ? 1 : 0];
        if (memo.last != nullptr && memo.lastText == text)
            return *memo.last;

        auto found = memo.current.find (text);
        if (found == memo.current.end ())
        {
            Line line;
            if (const auto old = memo.previous.find (text); old != memo.previous.end ())
            {
                line = std::move (old->second);
                memo.previous.erase (old);
            }
            else
                shapeInto (text, bold, line);
            if (memo.current.size () >= memoSize)
            {
                memo.previous.swap (memo.current);
                memo.current.clear ();
            }
            found = memo.current.emplace (text, std::move (line)).first;
        }
        memo.lastText = text;
        memo.last = &found->second;
        return found->second;
    }

    juce::Array<juce::juce_wchar> missing (const juce::String& text, bool bold)
    {
        followLanguage ();
        juce::Array<juce::juce_wchar> result;
        for (auto p = text.getCharPointer (); ! p.isEmpty ();)
        {
            const auto c = (hb_codepoint_t) p.getAndAdvance ();
            if (c >= 0x20 && ! isJoiner (c) && firstCovering (c, bold) < 0)
                result.addIfNotAlreadyThere ((juce::juce_wchar) c);
        }
        return result;
    }

    bool outline (int glyph, juce::Path& path)
    {
        path.clear ();
        if (const auto kept = outlines.find (glyph); kept != outlines.end ())
        {
            path = kept->second;
            return true;
        }
        if ((glyph & clusterBit) != 0)
        {
            const auto n = (size_t) (glyph & ~clusterBit);
            if (n >= clusters.size ())
                return false;
            const auto& cluster = clusters[n];
            auto* face = load (cluster.slot);
            if (face == nullptr)
                return false;
            for (size_t i = 0; i + 2 < cluster.parts.size (); i += 3)
            {
                juce::Path part;
                addOutline (*face, (unsigned int) cluster.parts[i], part);
                path.addPath (part, juce::AffineTransform::translation ((float) cluster.parts[i + 1] * face->scale,
                                                                        -(float) cluster.parts[i + 2] * face->scale));
            }
        }
        else if (glyph >= (1 << 16))
        {
            const int slot = (glyph >> 16) - 1;
            auto* face = slot < slotCount ? load (slot) : nullptr;
            if (face == nullptr)
                return false;
            addOutline (*face, (unsigned int) (glyph & 0xffff), path);
        }
        outlines.emplace (glyph, path);
        return true;
    }

    /** A copy of the coverage of a glyph drawn at a transform, scan-converted once per glyph
        and size; null for a glyph without outline. askedBefore tells whether it was asked for
        since the coverage was last forgotten. Lock held. */
    juce::EdgeTable* edgeTable (int glyph, const juce::AffineTransform& transform, float fontHeight, bool& askedBefore)
    {
        // The table lies where the transform puts it, so its place is part of the key: a turned
        // text asks with the glyph's position in it.
        const CoverageKey key { glyph, transform.mat00, transform.mat01, transform.mat02, transform.mat10, transform.mat11, transform.mat12, fontHeight };
        auto found = coverage.current.find (key);
        askedBefore = found != coverage.current.end ();
        if (found == coverage.current.end ())
        {
            std::unique_ptr<juce::EdgeTable> table;
            if (auto old = coverage.previous.find (key); old != coverage.previous.end ())
            {
                askedBefore = true;
                table = std::move (old->second);
                coverage.previous.erase (old);
            }
            else
            {
                juce::Path path;
                if (outline (glyph, path) && ! path.isEmpty ())
                {
                    // Vertical hinting as the framework does it for DejaVu Sans, whatever the
                    // language: a glyph comes out the same after a language change as after a
                    // fresh start.
                    if (hinting != nullptr)
                        hinting->applyVerticalHintingTransform (fontHeight, path);
                    table = std::make_unique<juce::EdgeTable> (
                        path.getBoundsTransformed (transform).getSmallestIntegerContainer ().expanded (1, 0), path, transform);
                }
            }
            if (coverage.current.size () >= coverageSize)
            {
                coverage.previous.swap (coverage.current);
                coverage.current.clear ();
            }
            found = coverage.current.emplace (key, std::move (table)).first;
        }
        return found->second != nullptr ? new juce::EdgeTable (*found->second) : nullptr;
    }

    /** Forgets every glyph's coverage, so that no glyph counts as asked for before. Lock held. */
    void forgetCoverage ()
    {
        coverage.current.clear ();
        coverage.previous.clear ();
    }

    juce::String familyOf (int glyph)
    {
        int slot = -1;
        if ((glyph & clusterBit) != 0)
        {
            const auto n = (size_t) (glyph & ~clusterBit);
            slot = n < clusters.size () ? clusters[n].slot : -1;
        }
        else if (glyph >= (1 << 16))
            slot = (glyph >> 16) - 1;
        return slot >= 0 && slot < slotCount ? juce::String (faceFiles[(size_t) (slot % faceCount)].family) : juce::String ();
    }

    juce::Array<int> fontGlyphsOf (int glyph)
    {
        juce::Array<int> result;
        if ((glyph & clusterBit) != 0)
        {
            const auto n = (size_t) (glyph & ~clusterBit);
            if (n < clusters.size ())
                for (size_t i = 0; i + 2 < clusters[n].parts.size (); i += 3)
                    result.add (clusters[n].parts[i]);
        }
        else if (glyph >= (1 << 16))
            result.add (glyph & 0xffff);
        return result;
    }

    juce::StringArray facesInOrder (bool bold)
    {
        followLanguage ();
        juce::StringArray result;
        for (const auto slot : order (bold))
            result.add (faceFiles[(size_t) (slot % faceCount)].family);
        return result;
    }

    float ascent () const { return metrics.ascent; }
    float descent () const { return metrics.descent; }

    std::mutex lock;

private:
    struct LoadedFace
    {
        FT_Face ft = nullptr;
        hb_font_t* hb = nullptr;
        float scale = 0.0f; // font units to units of the interface font's height
    };

    struct Memo
    {
        std::unordered_map<juce::String, Line> current, previous;
        juce::String lastText;
        const Line* last = nullptr;
    };

    struct Cluster
    {
        int slot;
        std::vector<int> parts; // glyph index, x, y in font units, per glyph
    };

    struct ClusterKey
    {
        size_t operator() (const std::vector<int>& v) const noexcept
        {
            size_t h = 1469598103934665603ull;
            for (const auto x : v)
                h = (h ^ (size_t) (unsigned int) x) * 1099511628211ull;
            return h;
        }
    };

    // Lines kept per weight; a main-window frame shapes about 120 texts.
    static constexpr size_t memoSize = 512;

    // The framework keeps the coverage of 120 glyphs, fewer than one frame of the main window
    // draws in two weights and a few sizes, so it scan-converts some glyphs on every frame;
    // kept here per glyph and size (empty glyphs too), a miss there costs a copy.
    static constexpr size_t coverageSize = 512;

    struct CoverageKey
    {
        int glyph;
        float m00, m01, m02, m10, m11, m12, height;
        bool operator== (const CoverageKey& o) const noexcept
        {
            return glyph == o.glyph && m00 == o.m00 && m01 == o.m01 && m02 == o.m02 && m10 == o.m10 && m11 == o.m11 && m12 == o.m12
                   && height == o.height;
        }
    };

    struct CoverageHash
    {
        size_t operator() (const CoverageKey& k) const noexcept
        {
            size_t h = std::hash<int> () (k.glyph);
            for (const auto f : {k.m00, k.m01, k.m02, k.m10, k.m11, k.m12, k.height})
                h = h * 31 + std::hash<float> () (f);
            return h;
        }
    };

    struct Coverage
    {
        std::unordered_map<CoverageKey, std::unique_ptr<juce::EdgeTable>, CoverageHash> current, previous;
    } coverage;
    juce::Typeface::Ptr hinting;

    Shaper ()
    {
        FT_Init_FreeType (&library);
        buffer = hb_buffer_create ();
        hinting = juce::Font::getDefaultTypefaceForFont (juce::Font ("DejaVu Sans", 12.0f, juce::Font::plain));

        // Ascent and descent come from DejaVu Sans as the framework's own typeface computes
        // them, so lines sit where they sat before.
        if (auto* face = load (dejaVu))
        {
            const auto height = (float) (face->ft->ascender - face->ft->descender);
            metrics.ascent = (float) face->ft->ascender / height;
            metrics.descent = 1.0f - metrics.ascent;
        }
    }

    ~Shaper ()
    {
        for (auto& face : faces)
        {
            if (face.hb != nullptr)
                hb_font_destroy (face.hb);
            if (face.ft != nullptr)
                FT_Done_Face (face.ft);
        }
        hb_buffer_destroy (buffer);
        FT_Done_FreeType (library);
    }

    static juce::File findFontFile (const juce::String& name)
    {
        for (const auto* folder : {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/opentype/noto",
                                   "/usr/share/fonts/truetype/noto", "/usr/share/fonts/truetype/freefont"})
            if (const auto file = juce::File (folder).getChildFile (name); file.existsAsFile ())
                return file;
        const auto found = folderlisting::list (juce::File ("/usr/share/fonts"), folderlisting::Options {folderlisting::files, true, name, false});
        return found.isEmpty () ? juce::File () : found.getFirst ();
    }

    LoadedFace* load (int slot)
    {
        auto& face = faces[(size_t) slot];
        if (face.ft == nullptr && ! tried[(size_t) slot])
        {
            tried[(size_t) slot] = true;
            const auto& file = faceFiles[(size_t) (slot % faceCount)];
            const auto path = findFontFile (slot < faceCount ? file.regular : file.bold);
            if (path == juce::File ()
                || FT_New_Face (library, path.getFullPathName ().toRawUTF8 (), file.index, &face.ft) != 0)
            {
                face.ft = nullptr;
                return nullptr;
            }
            // HarfBuzz reads the face's tables through FreeType and shapes in font units.
            auto* hbFace = hb_ft_face_create_referenced (face.ft);
            face.hb = hb_font_create (hbFace);
            hb_face_destroy (hbFace);
            const auto upem = (int) face.ft->units_per_EM;
            hb_font_set_scale (face.hb, upem, upem);
            hb_ot_font_set_funcs (face.hb);

            // One em is as tall on screen in every face as it is in DejaVu Sans.
            const auto* reference = slot % faceCount == dejaVu ? &face : load (slot < faceCount ? dejaVu : dejaVu + faceCount);
            const auto emOfHeight = reference != nullptr && reference->ft != nullptr
                                        ? (float) reference->ft->units_per_EM
                                              / (float) (reference->ft->ascender - reference->ft->descender)
                                        : 0.86f;
            face.scale = emOfHeight / (float) upem;
        }
        return face.ft != nullptr ? &face : nullptr;
    }

    /** The slots tried for a character: the language's own face first. */
    std::array<int, faceCount> order (bool bold) const
    {
        const auto own = language == i18n::Lang::ja     ? cjkJapanese
                         : language == i18n::Lang::ko   ? cjkKorean
                         : language == i18n::Lang::zh   ? cjkSimplified
                         : language == i18n::Lang::zhTW ? cjkTraditional
                         : language == i18n::Lang::hi   ? devanagari
                                                        : dejaVu;
        const auto cjk = own >= cjkJapanese && own <= cjkTraditional ? own : cjkJapanese;
        std::array<int, faceCount> result {};
        size_t n = 0;
        for (const auto f : {own, dejaVu, cjk, devanagari, arabic, hebrew, freeSans, freeSerif, symbols2, cjkJapanese, cjkKorean, cjkSimplified, cjkTraditional})
            if (std::find (result.begin (), result.begin () + (long) n, f + (bold ? faceCount : 0)) == result.begin () + (long) n)
                result[n++] = f + (bold ? faceCount : 0);
        return result;
    }

    bool covers (int slot, hb_codepoint_t c)
    {
        auto* face = load (slot);
        return face != nullptr && FT_Get_Char_Index (face->ft, c) != 0;
    }

    int firstCovering (hb_codepoint_t c, bool bold)
    {
        if (const auto script = scriptFace (c); script >= 0 && covers (script + (bold ? faceCount : 0), c))
            return script + (bold ? faceCount : 0);
        for (const auto slot : order (bold))
            if (covers (slot, c))
                return slot;
        return -1;
    }

    void followLanguage ()
    {
        const auto now = i18n::Localization::get ().current;
        if (now == language)
            return;
        language = now;
        for (auto& memo : memos)
        {
            memo.current.clear ();
            memo.previous.clear ();
            memo.last = nullptr;
            memo.lastText = {};
        }
    }

    void shapeInto (const juce::String& text, bool bold, Line& line)
    {
        chars.clear ();
        for (auto p = text.getCharPointer (); ! p.isEmpty ();)
            chars.push_back ((hb_codepoint_t) p.getAndAdvance ());
        const auto n = chars.size ();
        line.glyphs.assign (n, emptyGlyph);
        line.xs.assign (n + 1, 0.0f);
        if (n == 0)
            return;

        chooseFaces (bold);

        const auto languageCode = i18n::Localization::toCode (language);
        if (std::any_of (chars.begin (), chars.end (), startsRightToLeft) && shapeBidirectional (languageCode, line))
            return;

        float pen = 0.0f;
        for (size_t start = 0; start < n;)
        {
            auto end = start + 1;
            while (end < n && slots[end] == slots[start])
                ++end;
            end = pieceEnd (start, end);
            if (slots[start] < 0) // control characters take no room
            {
                for (auto i = start; i < end; ++i)
                    line.xs[i + 1] = pen;
            }
            else
                pen = shapeRun (start, end, languageCode, pen, line);
            start = end;
        }
    }

    /** Picks each character's face: the first in order that has it; marks and joiners stay
        with the character before them; a word whose letters would come from several faces
        is drawn from the first face that has all of them, when one has. */
    void chooseFaces (bool bold)
    {
        const auto n = chars.size ();
        slots.assign (n, -1);
        const auto fallback = order (bold)[0];
        size_t marksInARow = 0;
        for (size_t i = 0; i < n; ++i)
        {
            const auto c = chars[i];
            const bool mark = isMark (c);
            marksInARow = mark ? marksInARow + 1 : 0;
            if (c < 0x20 || c == 0x7f || marksInARow > marksPerCluster)
                continue; // drawn as nothing, taking no room
            if (i > 0 && slots[i - 1] >= 0 && (isJoiner (c) || (mark && covers (slots[i - 1], c))))
            {
                slots[i] = slots[i - 1];
                continue;
            }
            const auto slot = firstCovering (c, bold);
            slots[i] = slot >= 0 ? slot : fallback; // the language's face draws its box
        }

        for (size_t start = 0; start < n;)
        {
            if (chars[start] <= 0x20 || slots[start] < 0)
            {
                ++start;
                continue;
            }
            auto end = start;
            bool mixed = false;
            while (end < n && chars[end] > 0x20 && slots[end] >= 0)
                mixed = mixed || slots[end] != slots[start], ++end;
            int script = -1;
            for (auto i = start; mixed && i < end && script < 0; ++i)
                script = scriptFace (chars[i]);
            if (mixed && script >= 0)
            {
                // A word of Arabic or Hebrew letters stays in its script's face, whatever else
                // it holds; what that face lacks comes from the faces chosen above.
                const auto slot = script + (bold ? faceCount : 0);
                bool all = true;
                for (auto i = start; i < end && all; ++i)
                    all = isJoiner (chars[i]) || covers (slot, chars[i]);
                if (all)
                    std::fill (slots.begin () + (long) start, slots.begin () + (long) end, slot);
            }
            else if (mixed)
                for (const auto slot : order (bold))
                {
                    bool all = true;
                    for (auto i = start; i < end && all; ++i)
                        all = isJoiner (chars[i]) || covers (slot, chars[i]);
                    if (all)
                    {
                        std::fill (slots.begin () + (long) start, slots.begin () + (long) end, slot);
                        break;
                    }
                }
            start = end;
        }
    }

    /** Where a run of one face from start to end is cut to be shaped in pieces: after white
        space near the bound where there is some, else before a character that starts a cluster. */
    size_t pieceEnd (size_t start, size_t end) const
    {
        if (end - start <= charactersPerPiece)
            return end;
        const auto bound = start + charactersPerPiece;
        for (auto i = bound; i > bound - charactersPerPiece / 4; --i)
            if (isFrameworkWhitespace (chars[i - 1]))
                return i;
        for (auto i = bound; i > start + 1; --i)
            if (startsCluster (chars[i]))
                return i;
        return bound;
    }

    /** Shapes chars [start, end) in the face of slots[start], in the given direction, and hands
        each cluster to use in the order HarfBuzz lays them out from left to right: its first
        character, the character after its last, its glyph number and its advance in units of
        the font height. False when the face cannot be loaded. */
    template <typename Use>
    bool shapeClusters (size_t start, size_t end, bool rightToLeft, const juce::String& languageCode, Use&& use)
    {
        const auto slot = slots[start];
        auto* face = load (slot);
        if (face == nullptr)
            return false;

        hb_buffer_clear_contents (buffer);
        hb_buffer_add_utf32 (buffer, chars.data (), (int) chars.size (), (unsigned int) start, (int) (end - start));
        hb_buffer_set_direction (buffer, rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_set_language (buffer, hb_language_from_string (languageCode.toRawUTF8 (), -1));
        hb_buffer_guess_segment_properties (buffer);
        hb_shape (face->hb, buffer, nullptr, 0);

        unsigned int count = 0;
        const auto* infos = hb_buffer_get_glyph_infos (buffer, &count);
        const auto* positions = hb_buffer_get_glyph_positions (buffer, &count);

        for (unsigned int i = 0; i < count;)
        {
            const auto first = (size_t) infos[i].cluster;
            auto j = i;
            int x = 0, advance = 0;
            parts.clear ();
            bool plain = true;
            while (j < count && infos[j].cluster == infos[i].cluster)
            {
                parts.push_back ((int) infos[j].codepoint);
                parts.push_back (x + positions[j].x_offset);
                parts.push_back (positions[j].y_offset);
                plain = plain && x + positions[j].x_offset == 0 && positions[j].y_offset == 0;
                x += positions[j].x_advance;
                advance += positions[j].x_advance;
                ++j;
            }
            // Right to left, the characters after a cluster's are those of the cluster before it.
            const auto next = rightToLeft ? (i > 0 ? (size_t) infos[i - 1].cluster : end) : (j < count ? (size_t) infos[j].cluster : end);
            const bool single = parts.size () == 3 && plain;
            use (first, next, single ? glyphNumber (slot, (unsigned int) parts[0]) : clusterNumber (slot), (float) advance * face->scale);
            i = j;
        }
        return true;
    }

    float shapeRun (size_t start, size_t end, const juce::String& languageCode, float pen, Line& line)
    {
        shapeClusters (start, end, false, languageCode, [&] (size_t first, size_t next, int glyph, float advance) {
            line.glyphs[first] = glyph;
            line.xs[first] = pen;
            pen += advance;
            for (auto k = first + 1; k <= next && k <= end; ++k)
                line.xs[k] = pen;
        });
        return pen;
    }

    /** Lays out a line that holds right-to-left text. The Unicode bidirectional algorithm gives
        every character its level (the line's direction is that of its first letter); each run
        of one face and one level is shaped in its direction, and the runs go in visual order.

        The framework wants one glyph and one position per character, in the characters'
        order, with positions that only grow. So the clusters, from left to right, go to the
        characters from first to last, each drawn where it belongs on the line: a character
        the framework takes for white space draws nothing and takes a space where one comes
        next, and the others each take a cluster, or nothing while enough of them are left for
        the clusters still to come. A character that takes nothing takes no room. False when
        the algorithm fails (out of memory): the line is then laid out left to right. */
    bool shapeBidirectional (const juce::String& languageCode, Line& line)
    {
        const auto n = chars.size ();
        const auto length = (FriBidiStrIndex) n;
        bidiTypes.resize (n);
        brackets.resize (n);
        levels.resize (n);
        fribidi_get_bidi_types (chars.data (), length, bidiTypes.data ());
        fribidi_get_bracket_types (chars.data (), length, bidiTypes.data (), brackets.data ());
        FriBidiParType direction = FRIBIDI_PAR_ON;
        if (fribidi_get_par_embedding_levels_ex (bidiTypes.data (), brackets.data (), length, &direction, levels.data ()) == 0
            || fribidi_reorder_line (0, bidiTypes.data (), length, 0, direction, levels.data (), nullptr, nullptr) == 0)
            return false;

        // Runs of one face (or of characters that draw nothing) and one level, in logical order.
        runs.clear ();
        for (size_t start = 0; start < n;)
        {
            auto end = start + 1;
            while (end < n && slots[end] == slots[start] && levels[end] == levels[start])
                ++end;
            end = pieceEnd (start, end);
            runs.push_back ({start, end, (int) levels[start]});
            start = end;
        }

        // Reversing every stretch of runs at or above each level, from the highest down to the
        // lowest odd one, puts the runs in visual order; within a run HarfBuzz already gives
        // the glyphs from left to right.
        visual.resize (runs.size ());
        std::iota (visual.begin (), visual.end (), size_t {0});
        int highest = 0, lowestOdd = 1000;
        for (const auto& run : runs)
        {
            highest = std::max (highest, run.level);
            if ((run.level & 1) != 0)
                lowestOdd = std::min (lowestOdd, run.level);
        }
        for (int level = highest; level >= lowestOdd; --level)
            for (size_t i = 0; i < visual.size ();)
            {
                auto j = i;
                while (j < visual.size () && runs[visual[j]].level >= level)
                    ++j;
                std::reverse (visual.begin () + (long) i, visual.begin () + (long) j);
                i = j == i ? i + 1 : j;
            }

        tokens.clear ();
        for (const auto r : visual)
            if (const auto& run = runs[r]; slots[run.start] >= 0)
                shapeClusters (run.start, run.end, (run.level & 1) != 0, languageCode, [&] (size_t first, size_t, int glyph, float advance) {
                    tokens.push_back ({glyph, advance, isFrameworkWhitespace (chars[first])});
                });

        size_t clustersLeft = 0, takersLeft = 0;
        for (const auto& token : tokens)
            clustersLeft += token.space ? 0u : 1u;
        for (const auto c : chars)
            takersLeft += isFrameworkWhitespace (c) ? 0u : 1u;

        float pen = 0.0f;
        size_t k = 0;
        const auto take = [&] (size_t i) {
            line.glyphs[i] = tokens[k].glyph;
            line.xs[i] = pen;
            pen += tokens[k++].advance;
        };
        for (size_t i = 0; i < n; ++i)
        {
            line.glyphs[i] = emptyGlyph;
            line.xs[i] = pen;
            if (isFrameworkWhitespace (chars[i]))
            {
                if (k < tokens.size () && tokens[k].space)
                    take (i);
                continue;
            }
            --takersLeft;
            if (k < tokens.size () && tokens[k].space && takersLeft >= clustersLeft)
                continue; // a white-space character may come to take the space
            while (k < tokens.size () && tokens[k].space)
                pen += tokens[k++].advance;
            line.xs[i] = pen;
            if (k < tokens.size ())
            {
                take (i);
                --clustersLeft;
            }
        }
        for (; k < tokens.size (); ++k)
            pen += tokens[k].advance;
        line.xs[n] = pen;
        return true;
    }

    int clusterNumber (int slot)
    {
        parts.push_back (slot);
        auto found = clusterNumbers.find (parts);
        if (found == clusterNumbers.end ())
        {
            parts.pop_back ();
            clusters.push_back ({slot, parts});
            parts.push_back (slot);
            found = clusterNumbers.emplace (parts, clusterBit | (int) (clusters.size () - 1)).first;
        }
        parts.pop_back ();
        return found->second;
    }

    static void addOutline (LoadedFace& face, unsigned int glyphIndex, juce::Path& path)
    {
        if (FT_Load_Glyph (face.ft, glyphIndex, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING | FT_LOAD_IGNORE_TRANSFORM) != 0
            || face.ft->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
            return;

        struct Sink
        {
            juce::Path& path;
            float scale;
            bool open = false;
            juce::Point<float> at (const FT_Vector* v) const { return {(float) v->x * scale, -(float) v->y * scale}; }
        } sink {path, face.scale};

        FT_Outline_Funcs funcs {};
        funcs.move_to = [] (const FT_Vector* to, void* user) {
            auto& s = *static_cast<Sink*> (user);
            if (s.open)
                s.path.closeSubPath ();
            s.path.startNewSubPath (s.at (to));
            s.open = true;
            return 0;
        };
        funcs.line_to = [] (const FT_Vector* to, void* user) {
            auto& s = *static_cast<Sink*> (user);
            s.path.lineTo (s.at (to));
            return 0;
        };
        funcs.conic_to = [] (const FT_Vector* control, const FT_Vector* to, void* user) {
            auto& s = *static_cast<Sink*> (user);
            s.path.quadraticTo (s.at (control), s.at (to));
            return 0;
        };
        funcs.cubic_to = [] (const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
            auto& s = *static_cast<Sink*> (user);
            s.path.cubicTo (s.at (c1), s.at (c2), s.at (to));
            return 0;
        };
        FT_Outline_Decompose (&face.ft->glyph->outline, &funcs, &sink);
        if (sink.open)
            path.closeSubPath ();
        path.setUsingNonZeroWinding (true);
    }

    FT_Library library = nullptr;
    hb_buffer_t* buffer = nullptr;
    std::array<LoadedFace, slotCount> faces;
    std::array<bool, slotCount> tried {};
    struct
    {
        float ascent = 0.8f, descent = 0.2f;
    } metrics;

    i18n::Lang language = i18n::Lang::de;
    std::array<Memo, 2> memos;

    std::vector<Cluster> clusters;
    std::unordered_map<std::vector<int>, int, ClusterKey> clusterNumbers;
    std::unordered_map<int, juce::Path> outlines;

    // Work space of shapeInto, kept so that shaping a line allocates only the line itself.
    std::vector<hb_codepoint_t> chars;
    std::vector<int> slots, parts;

    struct Run
    {
        size_t start, end;
        int level;
    };

    struct Token
    {
        int glyph;
        float advance;
        bool space;
    };

    std::vector<FriBidiCharType> bidiTypes;
    std::vector<FriBidiBracketType> brackets;
    std::vector<FriBidiLevel> levels;
    std::vector<Run> runs;
    std::vector<size_t> visual;
    std::vector<Token> tokens;
};

struct ElisionNotes
{
    std::atomic<bool> on { false };
    std::mutex lock;
    juce::String lastText;
    int drawnOfLast = 0;
    juce::StringArray elided;

    // The framework draws one glyph for each character of a line it keeps, none for spaces; a
    // line drawn with fewer lost the rest to the width it was given. A text laid out and not
    // drawn at all was only measured. Caller holds the lock.
    void settleLast ()
    {
        if (drawnOfLast > 0)
        {
            int visible = 0;
            for (auto c : lastText)
                visible += (juce::CharacterFunctions::isWhitespace (c) || c == 0xa0 || c == 0x2007 || c == 0x202f || c == 0x2060) ? 0 : 1;
            if (drawnOfLast < visible)
                elided.addIfNotAlreadyThere (lastText);
        }
        drawnOfLast = 0;
    }
};

ElisionNotes& elisionNotes ()
{
    static ElisionNotes notes;
    return notes;
}

void noteLayout (const juce::String& text)
{
    auto& notes = elisionNotes ();
    if (! notes.on.load (std::memory_order_relaxed))
        return;
    const std::scoped_lock hold (notes.lock);
    if (text == "..")
        notes.elided.addIfNotAlreadyThere (notes.lastText);
    else
    {
        notes.settleLast ();
        notes.lastText = text;
    }
}

// The software renderer keeps the coverage of the glyphs it draws in a cache of 120 that grows
// only while it misses more often than once in three lookups. A frame that draws somewhat more
// glyphs than the cache holds (Japanese in two weights) finds most of them and never makes it
// grow, yet evicts and asks again for the same glyphs on every frame: a copy and an allocation
// each. Such a glyph asked for again is the sign: after 32 of them the cache gets 32 more
// slots, up to a bound past which looking a glyph up in it costs more than a miss. Message thread
// (the thread that draws views into the software renderer; GL frames have their own cache).
struct GlyphRoom
{
    static constexpr int initial = 120, step = 32, bound = 512;
    int slots = initial;
    int askedAgain = 0;

    /** Makes the software renderer's glyph cache hold at least slots glyphs. */
    void apply () const
    {
        using Renderer = juce::RenderingHelpers::SoftwareRendererSavedState;
        using Glyph = juce::RenderingHelpers::CachedGlyphEdgeTable<Renderer>;
        auto& cache = juce::RenderingHelpers::GlyphCache<Glyph, Renderer>::getInstance ();

        // The cache adds slots when all of them are in use: hold that many glyphs of a face
        // without outlines, then let them go (they are the first slots taken again).
        static const juce::Font placeholder ([] {
            auto* face = new juce::CustomTypeface ();
            face->setCharacteristics ("Glyph cache room", 1.0f, false, false, 0);
            return juce::Typeface::Ptr (face);
        }());
        std::vector<juce::ReferenceCountedObjectPtr<Glyph>> held;
        held.reserve ((size_t) slots);
        for (int i = 0; i < slots; ++i)
            held.push_back (cache.findOrCreateGlyph (placeholder, i));
    }

    void noteAskedAgain ()
    {
        if (slots >= bound || ++askedAgain < step)
            return;
        slots += step;
        apply ();
        askedAgain = -slots; // the glyphs pushed out by making room come back once
    }
};

GlyphRoom& glyphRoom ()
{
    static GlyphRoom room;
    return room;
}

struct Instances
{
    std::mutex lock;
    juce::Typeface::Ptr faces[2];
};

Instances& instances ()
{
    static Instances i;
    return i;
}
} // namespace

ShapedTypeface::ShapedTypeface (bool isBold)
    : juce::Typeface ("DejaVu Sans", isBold ? "Bold" : "Regular"),
      bold (isBold)
{
}

juce::Typeface::Ptr ShapedTypeface::forStyle (bool bold)
{
    auto& all = instances ();
    const std::scoped_lock hold (all.lock);
    auto& face = all.faces[bold ? 1 : 0];
    if (face == nullptr)
        face = new ShapedTypeface (bold);
    return face;
}

void ShapedTypeface::languageChanged ()
{
    {
        auto& all = instances ();
        const std::scoped_lock hold (all.lock);
        all.faces[0] = nullptr;
        all.faces[1] = nullptr;
    }
    {
        // The glyphs are drawn afresh from here on, so none of them counts as asked for again.
        auto& shaper = Shaper::get ();
        const std::scoped_lock hold (shaper.lock);
        shaper.forgetCoverage ();
    }
    juce::Typeface::clearTypefaceCache ();
    if (auto& room = glyphRoom (); room.slots > GlyphRoom::initial)
        room.apply (); // the cache was emptied to its first size

    // The framework keeps the layouts of the last 128 texts drawn by each of its drawing
    // calls, looked up by font and text; a text laid out in the former language would come
    // back from there. Laying out more texts than it keeps pushes every one of them out.
    juce::Image scratch (juce::Image::SingleChannel, 4, 4, false, juce::SoftwareImageType ());
    juce::Graphics g (scratch);
    g.setFont (juce::Font (juce::CustomTypeface::Ptr (new juce::CustomTypeface ())));
    for (int i = 0; i < 160; ++i)
    {
        const juce::String key ("\x01" + juce::String (i));
        g.drawSingleLineText (key, 0, 2);
        g.drawMultiLineText (key, 0, 2, 4);
        g.drawText (key, juce::Rectangle<float> (0.0f, 0.0f, 4.0f, 4.0f), juce::Justification::left, false);
        g.drawFittedText (key, {0, 0, 4, 4}, juce::Justification::left, 1);
    }
}

juce::Array<juce::juce_wchar> ShapedTypeface::missingCharacters (const juce::String& text, bool bold)
{
    auto& shaper = Shaper::get ();
    const std::scoped_lock hold (shaper.lock);
    return shaper.missing (text, bold);
}

juce::String ShapedTypeface::faceOfGlyph (int glyphNumber)
{
    auto& shaper = Shaper::get ();
    const std::scoped_lock hold (shaper.lock);
    return shaper.familyOf (glyphNumber);
}

juce::Array<int> ShapedTypeface::fontGlyphsOf (int glyphNumber)
{
    auto& shaper = Shaper::get ();
    const std::scoped_lock hold (shaper.lock);
    return shaper.fontGlyphsOf (glyphNumber);
}

juce::StringArray ShapedTypeface::facesInOrder (bool bold)
{
    auto& shaper = Shaper::get ();
    const std::scoped_lock hold (shaper.lock);
    return shaper.facesInOrder (bold);
}

float ShapedTypeface::getAscent () const { return Shaper::get ().ascent (); }
float ShapedTypeface::getDescent () const { return Shaper::get ().descent (); }
float ShapedTypeface::getHeightToPointsFactor () const { return Shaper::get ().ascent (); }

float ShapedTypeface::getStringWidth (const juce::String& text)
{
    auto& shaper = Shaper::get ();
    const std::scoped_lock hold (shaper.lock);
    return shaper.shape (text, bold).xs.back ();
}

void ShapedTypeface::noteElidedTexts (bool on)
{
    auto& notes = elisionNotes ();
    const std::scoped_lock hold (notes.lock);
    notes.on = on;
    notes.lastText = {};
    notes.drawnOfLast = 0;
}

void ShapedTypeface::noteDrawnGlyph ()
{
    auto& notes = elisionNotes ();
    if (! notes.on.load (std::memory_order_relaxed))
        return;
    const std::scoped_lock hold (notes.lock);
    ++notes.drawnOfLast;
}

juce::StringArray ShapedTypeface::takeElidedTexts ()
{
    auto& notes = elisionNotes ();
    const std::scoped_lock hold (notes.lock);
    notes.settleLast ();
    return std::exchange (notes.elided, {});
}

juce::String ShapedTypeface::fitToWidth (const juce::String& text, const juce::Font& font, float maxWidth)
{
    const auto rightToLeft = [] (const juce::String& t) {
        for (auto p = t.getCharPointer (); ! p.isEmpty ();)
            if (startsRightToLeft ((hb_codepoint_t) p.getAndAdvance ()))
                return true;
        return false;
    };
    if (! rightToLeft (text) || font.getStringWidthFloat (text) <= maxWidth)
        return text;

    // Where the text may be cut: before each character that starts a cluster, white space at
    // the cut left out.
    std::vector<int> cuts;
    int index = 0;
    for (auto p = text.getCharPointer (); ! p.isEmpty (); ++index)
        if (const auto c = (hb_codepoint_t) p.getAndAdvance (); index > 0 && startsCluster (c))
            cuts.push_back (index);
    const auto shortened = [&] (size_t k) { return text.substring (0, cuts[k]).trimEnd () + juce::String::charToString (0x2026); };

    // The longest beginning that fits; none fits when not even the first letter does.
    size_t low = 0, high = cuts.size ();
    while (low < high)
    {
        const auto mid = (low + high) / 2;
        if (font.getStringWidthFloat (shortened (mid)) <= maxWidth)
            low = mid + 1;
        else
            high = mid;
    }

    auto& notes = elisionNotes ();
    if (notes.on.load (std::memory_order_relaxed))
    {
        const std::scoped_lock hold (notes.lock);
        notes.elided.addIfNotAlreadyThere (text);
    }
    return low == 0 ? juce::String () : shortened (low - 1);
}

void ShapedTypeface::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets)
{
    noteLayout (text);
    auto& shaper = Shaper::get ();
    const std::scoped_lock hold (shaper.lock);
    const auto& line = shaper.shape (text, bold);
    glyphs.addArray (line.glyphs.data (), (int) line.glyphs.size ());
    xOffsets.addArray (line.xs.data (), (int) line.xs.size ());
}

bool ShapedTypeface::getOutlineForGlyph (int glyphNumber, juce::Path& path)
{
    auto& shaper = Shaper::get ();
    const std::scoped_lock hold (shaper.lock);
    return shaper.outline (glyphNumber, path);
}

juce::EdgeTable* ShapedTypeface::getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight)
{
    bool askedBefore = false;
    juce::EdgeTable* table = nullptr;
    {
        auto& shaper = Shaper::get ();
        const std::scoped_lock hold (shaper.lock);
        table = shaper.edgeTable (glyphNumber, transform, fontHeight, askedBefore);
    }
    // Only the renderer's cache asks with a pure scale; a turned text bypasses it and asks on
    // every paint with its place in the transform, so finding that again says nothing about
    // the cache being too small. The cache lets the thread that holds it in again.
    const bool fromRenderersCache = transform.mat01 == 0.0f && transform.mat10 == 0.0f && transform.mat02 == 0.0f && transform.mat12 == 0.0f;
    if (askedBefore && fromRenderersCache && juce::MessageManager::existsAndIsCurrentThread ())
        glyphRoom ().noteAskedAgain ();
    return table;
}
