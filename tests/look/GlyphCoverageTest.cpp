#include "look/Localization.h"
#include "look/ZelLookAndFeel.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

using i18n::Lang;
using i18n::Localization;

namespace
{
// The regular face ("Regular", DejaVu's "Book") of a family among the installed fonts.
class FontFace
{
public:
    FontFace (FT_Library library, const juce::String& family)
    {
        // File names start with the family without blanks ("NotoSansCJK-Regular.ttc").
        const auto prefix = family.removeCharacters (" ").substring (0, 10);
        for (const auto& file : juce::File ("/usr/share/fonts").findChildFiles (juce::File::findFiles, true, prefix + "*"))
        {
            FT_Face probe = nullptr;
            if (FT_New_Face (library, file.getFullPathName ().toRawUTF8 (), -1, &probe) != 0)
                continue;
            const auto faces = probe->num_faces;
            FT_Done_Face (probe);
            for (FT_Long i = 0; i < faces && face == nullptr; ++i)
            {
                FT_Face candidate = nullptr;
                if (FT_New_Face (library, file.getFullPathName ().toRawUTF8 (), i, &candidate) != 0)
                    continue;
                const juce::String style (candidate->style_name);
                if (family == candidate->family_name && (style == "Regular" || style == "Book"))
                    face = candidate;
                else
                    FT_Done_Face (candidate);
            }
            if (face != nullptr)
                return;
        }
    }

    ~FontFace ()
    {
        if (face != nullptr)
            FT_Done_Face (face);
    }

    FT_Face face = nullptr;

    JUCE_DECLARE_NON_COPYABLE (FontFace)
};
} // namespace

// Every character of every translation has a glyph in the typeface the interface uses for
// its language; the framework draws a box where a face has none.
TEST (Glyphs, EveryTranslatedTextHasItsGlyphsInTheLanguagesTypeface)
{
    const TempHome home; // the built-in tables only, never the user's override files
    FT_Library library = nullptr;
    ASSERT_EQ (FT_Init_FreeType (&library), 0);
    auto& loc = Localization::get ();
    loc.loadTables ();

    for (const auto& row : Localization::all ())
    {
        const auto family = juce::String (ZelLookAndFeel::typefaceFor (row.id));
        const FontFace font (library, family);
        ASSERT_NE (font.face, nullptr) << family << " is not installed (scripts/deps.sh)";

        std::set<juce::juce_wchar> missing;
        juce::StringArray where;
        const auto check = [&] (const juce::String& text) {
            for (auto p = text.getCharPointer (); !p.isEmpty ();)
            {
                const auto c = p.getAndAdvance ();
                if (c >= 0x20 && FT_Get_Char_Index (font.face, (FT_ULong) c) == 0 && missing.insert (c).second)
                    where.add (juce::String::charToString (c) + " (U+" + juce::String::toHexString ((int) c).toUpperCase ()
                               + ") in " + text.replace ("\n", "\\n").substring (0, 60));
            }
        };
        if (row.id == Lang::de)
            for (const auto& [german, text] : loc.table (Lang::en))
                check (german);
        for (const auto& [german, text] : loc.table (row.id))
            check (text);
        EXPECT_TRUE (missing.empty ()) << row.code << " in " << family << " lacks:\n" << where.joinIntoString ("\n");
    }
    FT_Done_FreeType (library);
}

// The face the look-and-feel hands out for the house typeface and for the default one draws
// a letter of the current language's script.
TEST (Glyphs, TheInterfaceTypefaceFollowsTheLanguage)
{
    ZelLookAndFeel lookAndFeel;
    auto& loc = Localization::get ();
    const struct
    {
        Lang lang;
        const char* letter;
    } cases[] = {{Lang::ja, "語"}, {Lang::ko, "한"}, {Lang::zh, "简"}, {Lang::zhTW, "繁"},
                 {Lang::hi, "ह"},  {Lang::ru, "Ж"},  {Lang::vi, "ệ"},  {Lang::de, "Ä"}};
    for (const auto& c : cases)
    {
        loc.setLanguage (c.lang);
        for (const auto& name : {juce::String (ZelLookAndFeel::typefaceName), juce::Font::getDefaultSansSerifFontName ()})
        {
            const auto face = lookAndFeel.getTypefaceForFont (juce::Font (name, 14.0f, juce::Font::plain));
            ASSERT_NE (face, nullptr);
            juce::Array<int> glyphs;
            juce::Array<float> offsets;
            face->getGlyphPositions (juce::String::fromUTF8 (c.letter), glyphs, offsets);
            // Glyph 0 is the face's box for a character it lacks.
            EXPECT_TRUE (!glyphs.isEmpty () && glyphs[0] > 0) << Localization::toCode (c.lang) << ": no glyph for " << c.letter;
        }
    }
    loc.setLanguage (Lang::de);
}
