/*
 * Checks ThemeManager, which ties the global tokens to tables of 75 colours and 7 floats and moves
 * values between tokens, presets, FullTheme snapshots and XML files. A preset is written to the
 * tokens by applyTheme; current takes a snapshot of them, toXml and fromXml carry it through a
 * file, and apply writes it back. Snapshots hold values by table position and files hold them by
 * id, so the order and the ids of the tables matter to both. Reading starts from the current
 * tokens, which is why the tests reset or change them between writing and reading.
 */
#include "look/ThemeManager.h"
#include "look/Tokens.h"
#include "tests/look/StoreDefaults.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// Each test starts from default tokens and an empty home of its own, as presets and imports write
// to globals and themes to the folder below HOME.
class Themes : public ::testing::Test
{
protected:
    void SetUp () override { resetStoresAndTokens (); }
    void TearDown () override { resetStoresAndTokens (); }

    TempHome home;
};

// Gives the packed number, so a token can be compared directly with the raw values in the preset
// table and a failure prints both.
juce::uint32 argb (const juce::Colour& c)
{
    return c.getARGB ();
}
} // namespace

TEST_F (Themes, TablesHoldEveryTokenOnceInFileOrder)
{
    const auto& colours = ThemeManager::getColourProperties ();
    const auto& floats = ThemeManager::getFloatProperties ();
    // Asserted, not just expected, because the fixed indices below would otherwise read past the
    // end of a shorter table.
    ASSERT_EQ (colours.size (), 75u);
    ASSERT_EQ (floats.size (), 7u);
    EXPECT_STREQ (colours[0].id, "backgroundPrimary");
    EXPECT_STREQ (colours[33].id, "hotcue3");
    // The ids count from 1 and the array from 0. Row 33 is hotcue3 and writes element 2, so
    // hotcue1 is row 31 and hotcue8 is row 38.
    EXPECT_EQ (colours[33].target, &tokens::hotcueColours[2]);
    EXPECT_STREQ (colours[74].id, "stripeHigh");
    EXPECT_STREQ (floats[6].id, "waveHueDrift");

    // Two rows that write the same token, or share an id, would merge in these sets and bring
    // their size below 75.
    std::set<const void*> targets;
    std::set<std::string> ids;
    juce::StringArray groups;
    for (auto& row : colours)
    {
        targets.insert (row.target);
        ids.insert (row.id);
        groups.addIfNotAlreadyThere (row.group);
        EXPECT_EQ (row.target->getARGB (), row.defaultArgb) << row.id; // tokens start at their defaults
    }
    EXPECT_EQ (targets.size (), 75u);
    EXPECT_EQ (ids.size (), 75u);
    EXPECT_EQ (groups.joinIntoString ("|"),
               "Basis|Panels & Buttons|Text & Akzente|Decks & Hotcues|Waveforms|Mixer & Meter|Library");
    for (auto& row : floats)
        EXPECT_EQ (*row.target, row.defaultValue) << row.id;
}

TEST_F (Themes, PresetZeroDerivesTokensFromItsBaseColours)
{
    // Both tokens are moved off their defaults first, so the checks show that the preset writes
    // them, the corner radius included.
    tokens::deckA = juce::Colour (0xff000000);
    tokens::cornerRadius = 12.0f;
    ThemeManager::applyTheme (0);

    // Worked for red: 0x12 is 18, and 255 - (255 - 18) / 1.3 is about 72.7, cut to 72, which is
    // 0x48.
    EXPECT_EQ (argb (tokens::backgroundPanelActive), 0xff484a4eu); // brighter(ff121419, 0.3)
    EXPECT_EQ (argb (tokens::deckA), 0xff3fa9f5u);
    EXPECT_EQ (tokens::cornerRadius, 6.0f);
    EXPECT_EQ (argb (tokens::accentPrimary), 0xff35c8d6u);
    EXPECT_EQ (argb (tokens::wavePlayheadGlow), juce::Colour (0xff35c8d6).withAlpha (0.36f).getARGB ());
    // The selection lies 62 % of the way from the accent to the dark colour.
    EXPECT_EQ (argb (tokens::tableSelection),
               juce::Colour (0xff35c8d6).interpolatedWith (juce::Colour (0xff0a0b0e), 0.62f).getARGB ());
    EXPECT_EQ (argb (tokens::gridDownbeatHead), 0xffff4b5cu);
}

TEST_F (Themes, PresetIndexIsClampedAndOnlyMinimalLightCountsAsLight)
{
    // An index below 0 ends at the first preset and one beyond the end at the last, here Minimal
    // Light.
    ThemeManager::applyTheme (-3);
    EXPECT_EQ (argb (tokens::accentPrimary), 0xff35c8d6u);

    ThemeManager::applyTheme (99);
    // On the light preset the active panel gets darker: 0xc1 is 193, and 193 / 1.3 gives 148, or
    // 0x94. The dark presets use brighter for the same token.
    EXPECT_EQ (argb (tokens::backgroundPrimary), 0xffcfcfcfu);
    // Light column: darker(panel, 0.3) and plain text1 for the playhead.
    EXPECT_EQ (argb (tokens::backgroundPanelActive), juce::Colour (0xffc1c1c1).darker (0.3f).getARGB ());
    EXPECT_EQ (argb (tokens::wavePlayhead), 0xff232323u);
    EXPECT_EQ (argb (tokens::panelGradientBottom), juce::Colour (0xffc1c1c1).brighter (0.06f).getARGB ());

    // It must still take the dark column: 0x23 rises to 0x55 for the active panel, where the light
    // column would lower it.
    ThemeManager::applyTheme (20); // the brightest dark preset
    EXPECT_EQ (argb (tokens::backgroundPanelActive), juce::Colour (0xff232323).brighter (0.3f).getARGB ());
    EXPECT_EQ (argb (tokens::knobBodyTop), juce::Colour (0xff232323).brighter (0.85f).getARGB ());
}

TEST_F (Themes, EveryPresetAndDesignAppliesItsColours)
{
    for (int i = 0; i < ThemeManager::numThemes; ++i)
    {
        const auto& p = ThemeManager::themes[i];
        ThemeManager::applyTheme (i);
        EXPECT_EQ (argb (tokens::backgroundPrimary), p.background) << p.name;
        EXPECT_EQ (argb (tokens::backgroundPanel), p.panel) << p.name;
        EXPECT_EQ (argb (tokens::borderSubtle), p.border) << p.name;
        EXPECT_EQ (argb (tokens::textPrimary), p.text1) << p.name;
        EXPECT_EQ (argb (tokens::textSecondary), p.text2) << p.name;
        EXPECT_EQ (argb (tokens::accentDanger), p.danger) << p.name;
        // Blended tokens are computed again from the preset's own columns, so a changed preset
        // colour needs no change here: 35 % towards the warning colour, and below, halfway from it
        // to a fixed orange.
        EXPECT_EQ (argb (tokens::timeRemainWarm),
                   juce::Colour (p.text1).interpolatedWith (juce::Colour (p.warning), 0.35f).getARGB ());
        EXPECT_EQ (argb (tokens::boostActive),
                   juce::Colour (p.warning).interpolatedWith (juce::Colour (0xffff9f2e), 0.5f).getARGB ());
    }

    struct Design
    {
        const char* name;
        int style, preset;
    };
    // Listed by position. A design added to curatedDesigns needs its row here at the same index,
    // since the loop runs to numCuratedDesigns and reads this table alongside.
    const Design expected[] = {{"Modern Cyan", 0, 0},
                               {"Minimal Black", 2, 10},
                               {"Classic Bevel", 1, 17},
                               {"Neon LCD", 4, 12},
                               {"Synthwave", 4, 8},
                               {"Club Hardware", 3, 7},
                               {"Sunset Console", 3, 15},
                               {"Minimal Dark (schwache PCs)", 5, 20},
                               {"Minimal Light (schwache PCs)", 5, 21}};
    for (int i = 0; i < ThemeManager::numCuratedDesigns; ++i)
    {
        EXPECT_STREQ (ThemeManager::curatedDesigns[i].name, expected[i].name);
        EXPECT_EQ (ThemeManager::curatedDesigns[i].renderStyle, expected[i].style);
        EXPECT_EQ (ThemeManager::curatedDesigns[i].presetIndex, expected[i].preset);
    }
    // Entry 3 is Neon LCD and selects preset 12, whose accent is the green below. applyTheme takes
    // the preset index, not the position of the design.
    ThemeManager::applyTheme (ThemeManager::curatedDesigns[3].presetIndex);
    EXPECT_EQ (argb (tokens::accentPrimary), 0xff76ff03u);
}

TEST_F (Themes, ApplyWritesOnlyTheGivenEntries)
{
    // A theme may hold fewer entries than the tables: ten colours here, ff000000 to ff000009, and
    // no floats. Entries left out keep their tokens.
    ThemeManager::FullTheme theme;
    for (int j = 0; j < 10; ++j)
        theme.colours.add (0xff000000u + (juce::uint32) j);
    const auto before = ThemeManager::current ();
    ThemeManager::apply (theme);
    const auto after = ThemeManager::current ();
    for (int j = 0; j < 75; ++j)
        EXPECT_EQ (after.colours[j], j < 10 ? 0xff000000u + (juce::uint32) j : before.colours[j]) << j;
    EXPECT_EQ (after.floats, before.floats);
}

TEST_F (Themes, FullThemeRoundTripsThroughXml)
{
    ThemeManager::applyTheme (8);
    // Hex text has no leading zeros, so this colour is written as "5000000" and the fully
    // transparent one below as "0". Both must still read back as eight-digit colours.
    tokens::hotcueColours[7] = juce::Colour (0x05000000); // low alpha: short hex text
    tokens::stripeBackground = juce::Colour (0x00000000);
    tokens::waveHueDrift = 0.33f;
    const auto theme = ThemeManager::current ();

    auto xml = ThemeManager::toXml (theme, "Nacht");
    EXPECT_TRUE (xml->hasTagName ("KavroTheme"));
    EXPECT_EQ (xml->getStringAttribute ("name"), "Nacht");
    EXPECT_EQ (xml->getIntAttribute ("version"), 1);
    // 75 colours and then 7 floats, so the first Float is child 75. Child 38 is hotcue8 and child
    // 71 the stripe background.
    EXPECT_EQ (xml->getNumChildElements (), 82);
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("argb"), "ff0d0716");
    EXPECT_EQ (xml->getChildElement (38)->getStringAttribute ("argb"), "5000000");
    EXPECT_EQ (xml->getChildElement (71)->getStringAttribute ("argb"), "0");
    EXPECT_TRUE (xml->getChildElement (75)->hasTagName ("Float"));

    const auto text = xml->toString ();
    // fromXml fills gaps from the current tokens. Without the reset, a value lost in the text
    // would be replaced by the very same one and go unnoticed.
    resetStoresAndTokens ();
    auto parsed = juce::parseXML (text);
    ASSERT_NE (parsed, nullptr);
    const auto back = ThemeManager::fromXml (*parsed);
    EXPECT_EQ (back.colours, theme.colours);
    EXPECT_EQ (back.floats, theme.floats);
}

TEST_F (Themes, ReadingAThemeStartsFromTheCurrentTokensAndIgnoresUnknownNames)
{
    // Three entries must have no effect: an id outside the table, a known id in the wrong case and
    // a known id under an unknown tag. The Float without a value is different: its name is known,
    // so it does act.
    auto xml = juce::parseXML (R"(<KavroTheme name="x">
        <Colour name="accentPrimary" argb="ffff0000"/>
        <Colour name="hotcue9" argb="ff00ff00"/>
        <Colour name="AccentDanger" argb="ff00ff00"/>
        <Bogus name="textPrimary" argb="ff00ff00"/>
        <Float name="cornerRadius"/>
        <Float name="waveCoreMix" value="0.25"/>
    </KavroTheme>)");
    // Set to neither the default nor a value in the file, so that falling back to 6 can be told
    // from keeping 10.
    tokens::cornerRadius = 10.0f;
    const auto before = ThemeManager::current ();
    ThemeManager::apply (ThemeManager::fromXml (*xml));
    const auto after = ThemeManager::current ();

    EXPECT_EQ (argb (tokens::accentPrimary), 0xffff0000u);
    EXPECT_EQ (tokens::cornerRadius, 6.0f); // missing value gives the default
    EXPECT_EQ (tokens::waveCoreMix, 0.25f);
    int changed = 0;
    for (int j = 0; j < 75; ++j)
        changed += after.colours[j] != before.colours[j] ? 1 : 0;
    // Only accentPrimary changed, so none of the ignored entries reached another colour.
    EXPECT_EQ (changed, 1);
}

TEST_F (Themes, ReadValuesOutOfRangeKeepTheCurrentTokenAndAreNamed)
{
    // Bad and good entries are mixed on purpose: a rejected value must not stop the ones after it.
    // Among the colours, "#ffffff" fails for its hash sign and "fff0f0f0f" for its nine digits.
    auto xml = juce::parseXML (R"(<KavroTheme name="x">
        <Float name="cornerRadius" value="1e9"/>
        <Float name="buttonCornerRadius" value="-4"/>
        <Float name="waveCoreHeight" value="nan"/>
        <Float name="waveHueDrift" value="inf"/>
        <Float name="waveCoreMix" value="0.5"/>
        <Colour name="textPrimary" argb="zzzz"/>
        <Colour name="textSecondary" argb="#ffffff"/>
        <Colour name="accentPrimary" argb="fff0f0f0f"/>
        <Colour name="accentDanger" argb=""/>
        <Colour name="gridBeatLine" argb="20ffffff"/>
        <Colour name="accentWarning" argb="ff123456"/>
    </KavroTheme>)");
    const auto before = ThemeManager::current ();
    juce::StringArray outOfRange;
    ThemeManager::apply (ThemeManager::fromXml (*xml, &outOfRange));
    // The rejected names come in the order of the file, and the accepted ones are not among them.
    EXPECT_EQ (outOfRange.joinIntoString (" "), "cornerRadius buttonCornerRadius waveCoreHeight waveHueDrift textPrimary textSecondary accentPrimary accentDanger");
    EXPECT_EQ (tokens::waveCoreMix, 0.5f);
    EXPECT_EQ (argb (tokens::gridBeatLine), 0x20ffffffu);
    EXPECT_EQ (argb (tokens::accentWarning), 0xff123456u);
    const auto after = ThemeManager::current ();
    int changed = 0;
    for (int j = 0; j < after.colours.size (); ++j)
        changed += after.colours[j] != before.colours[j] ? 1 : 0;
    for (int j = 0; j < after.floats.size (); ++j)
        changed += after.floats[j] != before.floats[j] ? 1 : 0;
    // The three are waveCoreMix, gridBeatLine and accentWarning.
    EXPECT_EQ (changed, 3) << "the out-of-range values kept their tokens";

    // Goes round fromXml, so apply has to guard the tokens itself. The floats go by table
    // position: the NaN leaves cornerRadius at 6, and the 40 for buttonCornerRadius ends as 12.
    ThemeManager::FullTheme direct;
    direct.floats = {std::numeric_limits<float>::quiet_NaN (), 40.0f};
    ThemeManager::apply (direct);
    EXPECT_EQ (tokens::cornerRadius, 6.0f);
    EXPECT_EQ (tokens::buttonCornerRadius, 12.0f);
}

TEST_F (Themes, UserThemesAreSavedListedAndReadFromTheThemesFolder)
{
    EXPECT_TRUE (ThemeManager::listThemes ().isEmpty ());
    // Listing the themes must not create the folder as a side effect.
    EXPECT_FALSE (ThemeManager::getThemesFolder ().exists ());

    tokens::accentPrimary = juce::Colour (0xff112233);
    ASSERT_TRUE (ThemeManager::saveUserTheme ("  Night "));
    // The trimmed name is the same as before, so this save replaces the first file and adds no
    // second entry to the list.
    ASSERT_TRUE (ThemeManager::saveUserTheme ("Night"));
    const auto file = home.get ().getChildFile (".config/KavroPro/themes/Night.kavrotheme");
    ASSERT_TRUE (file.existsAsFile ());
    EXPECT_EQ (ThemeManager::getThemeFile (" Night "), file);

    // A second file with the same name attribute, a foreign root and an unreadable file.
    file.copyFileTo (file.getSiblingFile ("Renamed.kavrotheme"));
    file.getSiblingFile ("Other.kavrotheme").replaceWithText ("<OtherRoot name=\"Other\"/>");
    file.getSiblingFile ("Broken.kavrotheme").replaceWithText ("kein xml");
    ASSERT_TRUE (ThemeManager::saveUserTheme ("abend 10"));
    ASSERT_TRUE (ThemeManager::saveUserTheme ("abend 9"));
    // The list shows name attributes, not file names, so the renamed copy adds no second "Night".
    // The foreign and the unreadable file are left out, and numbers sort by value, 9 before 10.
    EXPECT_EQ (ThemeManager::listThemes ().joinIntoString ("|"), "abend 9|abend 10|Night");

    resetStoresAndTokens ();
    EXPECT_EQ (ThemeManager::readThemeFile (file.getSiblingFile ("Other.kavrotheme")), nullptr);
    auto xml = ThemeManager::readThemeFile (file);
    ASSERT_NE (xml, nullptr);
    // A theme saved in the folder carries no render style; only an export writes one.
    EXPECT_FALSE (xml->hasAttribute ("renderStyle"));
    ThemeManager::apply (ThemeManager::fromXml (*xml));
    EXPECT_EQ (argb (tokens::accentPrimary), 0xff112233u);
}

TEST_F (Themes, ExportedThemesCarryTheRenderStyleForImport)
{
    tokens::renderStyle = 3;
    tokens::accentDanger = juce::Colour (0xff00ff00);
    const auto target = home.get ().getChildFile ("Export/mein theme.xml");
    // The parent folder is made here, so the outcome below depends on writing the file alone.
    target.getParentDirectory ().createDirectory ();
    ASSERT_EQ (ThemeManager::exportTheme (target, "   "), ThemeManager::ExportOutcome::written);

    resetStoresAndTokens ();
    auto xml = ThemeManager::readThemeFile (target);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("name"), "Kavro-Theme");
    EXPECT_EQ (ThemeManager::renderStyleOf (*xml), 3);
    ThemeManager::apply (ThemeManager::fromXml (*xml));
    EXPECT_EQ (argb (tokens::accentDanger), 0xff00ff00u);

    struct Case
    {
        const char* attribute;
        int style;
    };
    // " 0 " is accepted with its blanks, while a word, a number outside the range or one too long
    // for an integer gives -1.
    for (const auto& c : {Case{"9", -1}, Case{"-2", -1}, Case{"zwei", -1}, Case{"4", 4}, Case{" 0 ", 0}, Case{"12345678901234567890", -1}})
    {
        xml->setAttribute ("renderStyle", c.attribute);
        juce::StringArray outOfRange;
        EXPECT_EQ (ThemeManager::renderStyleOf (*xml, &outOfRange), c.style) << c.attribute;
        // The attribute is named exactly when it was rejected. The list is what tells a bad value
        // from a missing attribute, as both return -1.
        EXPECT_EQ (outOfRange.contains ("renderStyle"), c.style < 0) << c.attribute;
    }
    xml->removeAttribute ("renderStyle");
    EXPECT_EQ (ThemeManager::renderStyleOf (*xml), -1);
}
