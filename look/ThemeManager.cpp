/*
 * Holds the built-in colour presets and the tables that tie each theme property to a live design
 * token, and moves whole themes between tokens, memory and XML files. The property tables drive
 * everything: current, apply, fromXml and toXml all walk the same rows, and a FullTheme is just
 * two arrays in row order. applyTheme resets the tokens through the tables and then derives many
 * of them from a preset's eight colours. The tokens are shared global state that is written in
 * place, so code that has read a token earlier must read it again after a change.
 */
#include "look/ThemeManager.h"

#include "look/Localization.h"

#include "look/Tokens.h"

#include "core/FolderListing.h"
#include "core/SafeXml.h"

#include <cmath>

// Each row gives, as ARGB, the background, panel, border, main text, secondary text, accent,
// warning and danger colours from which applyTheme derives the rest. Rows are addressed by
// position, so a new preset belongs at the end: inserting one earlier shifts the indices used by
// curatedDesigns and by callers of applyTheme.
const ThemeManager::Preset ThemeManager::themes[ThemeManager::numThemes] = {
    {"Zel Cyan", 0xff0a0b0e, 0xff121419, 0xff262c36, 0xffe9edf3, 0xff8a94a6, 0xff35c8d6, 0xffffb020, 0xffff4b5c},
    {"Midnight Blue", 0xff070a12, 0xff0e1422, 0xff223050, 0xffe6ecfa, 0xff7e8db0, 0xff4d8dff, 0xffffb020, 0xffff4b5c},
    {"Carbon", 0xff0b0b0c, 0xff141416, 0xff2a2a2e, 0xffececec, 0xff909098, 0xffffb020, 0xffff8a3d, 0xffff4b5c},
    {"Blood", 0xff0c0709, 0xff160d11, 0xff3a2129, 0xfff2e8ea, 0xffa08890, 0xffff3355, 0xffffb020, 0xffff7a3d},
    {"Emerald", 0xff06100c, 0xff0d1a14, 0xff1f3a2e, 0xffe8f5ee, 0xff84a695, 0xff2fe08a, 0xffffc53d, 0xffff4b5c},
    {"Violet Haze", 0xff0b0812, 0xff150f22, 0xff2e2350, 0xffece8f7, 0xff948aae, 0xff9d6bff, 0xffffb020, 0xffff4b5c},
    {"Sunset", 0xff100a08, 0xff1a120e, 0xff3a2a20, 0xfff5ede8, 0xffa89484, 0xffff7a3d, 0xffffc53d, 0xffff4b5c},
    {"Steel", 0xff0a0d10, 0xff12171c, 0xff26303a, 0xffe9eef3, 0xff8a97a6, 0xff7fb2d9, 0xffffb020, 0xffff4b5c},
    {"Synthwave", 0xff0d0716, 0xff170d26, 0xff35204e, 0xfff4e9fa, 0xffa086b8, 0xffff4bd8, 0xff35c8d6, 0xffff4b5c},
    {"Arctic", 0xff080c10, 0xff0f151b, 0xff23303c, 0xffeef5fa, 0xff8fa3b3, 0xff6fe3ff, 0xffffb020, 0xffff4b5c},
    {"Vivid Black", 0xff000000, 0xff0a0a0b, 0xff202024, 0xffefefef, 0xff8f8f96, 0xff00e5ff, 0xffffb020, 0xffff4b5c},
    {"Black Red", 0xff000000, 0xff0a0a0b, 0xff202024, 0xffefefef, 0xff8f8f96, 0xffff1744, 0xffffb020, 0xffff8a3d},
    {"Black Lime", 0xff000000, 0xff0a0a0b, 0xff202024, 0xffefefef, 0xff8f8f96, 0xff76ff03, 0xffffc400, 0xffff4b5c},
    {"Black Royal", 0xff000000, 0xff0a0a0b, 0xff202024, 0xffefefef, 0xff8f8f96, 0xff2979ff, 0xffffb020, 0xffff4b5c},
    {"Black Magenta", 0xff000000, 0xff0a0a0b, 0xff202024, 0xffefefef, 0xff8f8f96, 0xffff2ee6, 0xff00e5ff, 0xffff4b5c},
    {"Black Amber", 0xff030303, 0xff0c0c0d, 0xff222226, 0xffefefef, 0xff8f8f96, 0xffffc400, 0xffff6d00, 0xffff4b5c},
    {"Black Orange", 0xff030303, 0xff0c0c0d, 0xff222226, 0xffefefef, 0xff8f8f96, 0xffff6d00, 0xffffc400, 0xffff1744},
    {"Mono", 0xff050505, 0xff0e0e0f, 0xff26262a, 0xfff2f2f2, 0xff9a9a9a, 0xffe0e0e0, 0xffbdbdbd, 0xffff4b5c},
    {"Black Violet", 0xff030304, 0xff0c0c0e, 0xff222228, 0xffefefef, 0xff8f8f96, 0xff8c4dff, 0xffffb020, 0xffff4b5c},
    {"Black Mint", 0xff030404, 0xff0c0d0d, 0xff222626, 0xffefefef, 0xff8f8f96, 0xff1de9b6, 0xffffc400, 0xffff4b5c},
    {"Minimal Dark", 0xff1b1b1b, 0xff232323, 0xff3a3a3a, 0xffdcdcdc, 0xff8c8c8c, 0xff5aa0d6, 0xffd9a441, 0xffd76a6a},
    {"Minimal Light", 0xffcfcfcf, 0xffc1c1c1, 0xff9a9a9a, 0xff232323, 0xff5f5f5f, 0xff2f6fa8, 0xff9a6a1a, 0xffb23b3b},
};

// The last number matches a row of the preset table, counted from 0: 8 is Synthwave, 20 Minimal
// Dark and 21 Minimal Light. The number before it stays within 0..5, the range that renderStyleOf
// accepts.
const ThemeManager::CuratedDesign ThemeManager::curatedDesigns[ThemeManager::numCuratedDesigns] = {
    {"Modern Cyan", 0, 0},
    {"Minimal Black", 2, 10},
    {"Classic Bevel", 1, 17},
    {"Neon LCD", 4, 12},
    {"Synthwave", 4, 8},
    {"Club Hardware", 3, 7},
    {"Sunset Console", 3, 15},
    {i18n::mark ("Minimal Dark (schwache PCs)"), 5, 20},
    {i18n::mark ("Minimal Light (schwache PCs)"), 5, 21},
};

const std::vector<ThemeManager::ColourProperty>& ThemeManager::getColourProperties ()
{
    using namespace tokens;
    // Built once, on the first call, and holding the addresses of the tokens, so writing through
    // target changes the live colour. The labels are kept as marked source text, because a
    // translation made here would stay in the language of that first call. The first string is the
    // id written to theme files: renaming it makes existing files lose that colour, as fromXml
    // skips ids it does not know. The row order is the index order of FullTheme::colours, and
    // numColourProperties must not exceed the number of rows, since the loops index without a
    // check.
    static const std::vector<ColourProperty> rows{
        {"backgroundPrimary", i18n::mark ("Hintergrund"), "Basis", &backgroundPrimary, 0xff0a0b0e},
        {"backgroundPanel", i18n::mark ("Panel-Fläche"), "Basis", &backgroundPanel, 0xff121419},
        {"backgroundPanelActive", i18n::mark ("Panel aktiv"), "Basis", &backgroundPanelActive, 0xff1a1d24},
        {"borderSubtle", i18n::mark ("Rahmen dezent"), "Basis", &borderSubtle, 0xff262c36},
        {"footerBackground", i18n::mark ("Footer"), "Basis", &footerBackground, 0xff0c0e12},
        {"buttonIdle", i18n::mark ("Button Ruhezustand"), "Panels & Buttons", &buttonIdle, 0xff171a21},
        {"insetBox", i18n::mark ("Eingelassene Box"), "Panels & Buttons", &insetBox, 0xff0d0f14},
        {"knobBodyTop", i18n::mark ("Knob oben"), "Panels & Buttons", &knobBodyTop, 0xff2b303b},
        {"knobBodyBottom", i18n::mark ("Knob unten"), "Panels & Buttons", &knobBodyBottom, 0xff131519},
        {"knobRim", i18n::mark ("Knob-Rand"), "Panels & Buttons", &knobRim, 0xff343b48},
        {"faderRail", i18n::mark ("Fader-Schiene"), "Panels & Buttons", &faderRail, 0xff07080b},
        {"faderCapTop", i18n::mark ("Fader-Kappe oben"), "Panels & Buttons", &faderCapTop, 0xff6a7180},
        {"faderCapBottom", i18n::mark ("Fader-Kappe unten"), "Panels & Buttons", &faderCapBottom, 0xff363d48},
        {"faderCapGroove", i18n::mark ("Fader-Kappe Rille"), "Panels & Buttons", &faderCapGroove, 0xff1b1e24},
        {"panelGradientTop", i18n::mark ("Panel-Verlauf oben"), "Panels & Buttons", &panelGradientTop, 0xff161920},
        {"panelGradientBottom", i18n::mark ("Panel-Verlauf unten"), "Panels & Buttons", &panelGradientBottom, 0xff0e1014},
        {"tileIdle", i18n::mark ("Status-Kachel"), "Panels & Buttons", &tileIdle, 0xff161a21},
        {"tabBarBackground", i18n::mark ("Tab-Leiste"), "Panels & Buttons", &tabBarBackground, 0xff0d0f14},
        {"tabSeparator", i18n::mark ("Tab-Trennstrich"), "Panels & Buttons", &tabSeparator, 0xff232833},
        {"textPrimary", i18n::mark ("Text primär"), "Text & Akzente", &textPrimary, 0xffe9edf3},
        {"textSecondary", i18n::mark ("Text sekundär"), "Text & Akzente", &textSecondary, 0xff8a94a6},
        {"accentPrimary", i18n::mark ("Akzent"), "Text & Akzente", &accentPrimary, 0xff35c8d6},
        {"accentWarning", i18n::mark ("Warnung"), "Text & Akzente", &accentWarning, 0xffffb020},
        {"accentDanger", i18n::mark ("Gefahr"), "Text & Akzente", &accentDanger, 0xffff4b5c},
        {"statusReady", i18n::mark ("READY-Status"), "Text & Akzente", &statusReady, 0xff3ddc84},
        {"boostActive", i18n::mark ("BOOST aktiv"), "Text & Akzente", &boostActive, 0xffff9f2e},
        {"timeRemainWarm", i18n::mark ("Restzeit (warm)"), "Text & Akzente", &timeRemainWarm, 0xffffd0a0},
        {"deckA", i18n::mark ("Deck A"), "Decks & Hotcues", &deckA, 0xff3fa9f5},
        {"deckB", i18n::mark ("Deck B"), "Decks & Hotcues", &deckB, 0xffff8a3d},
        {"deckC", i18n::mark ("Deck C"), "Decks & Hotcues", &deckC, 0xff3ddc84},
        {"deckD", i18n::mark ("Deck D"), "Decks & Hotcues", &deckD, 0xffb07cff},
        {"hotcue1", i18n::mark ("Hotcue 1"), "Decks & Hotcues", &hotcueColours[0], 0xffff4b5c},
        {"hotcue2", i18n::mark ("Hotcue 2"), "Decks & Hotcues", &hotcueColours[1], 0xffff8a3d},
        {"hotcue3", i18n::mark ("Hotcue 3"), "Decks & Hotcues", &hotcueColours[2], 0xffffc53d},
        {"hotcue4", i18n::mark ("Hotcue 4"), "Decks & Hotcues", &hotcueColours[3], 0xff3ddc84},
        {"hotcue5", i18n::mark ("Hotcue 5"), "Decks & Hotcues", &hotcueColours[4], 0xff35c8d6},
        {"hotcue6", i18n::mark ("Hotcue 6"), "Decks & Hotcues", &hotcueColours[5], 0xff3fa9f5},
        {"hotcue7", i18n::mark ("Hotcue 7"), "Decks & Hotcues", &hotcueColours[6], 0xffb07cff},
        {"hotcue8", i18n::mark ("Hotcue 8"), "Decks & Hotcues", &hotcueColours[7], 0xffff6bd6},
        {"ringBezelDark", i18n::mark ("Jog-Bezel"), "Decks & Hotcues", &ringBezelDark, 0xff14161b},
        {"ringTick", i18n::mark ("Jog-Skala-Ticks"), "Decks & Hotcues", &ringTick, 0xff3a4150},
        {"discCentre", i18n::mark ("Jog-Scheibe Mitte"), "Decks & Hotcues", &discCentre, 0xff1a1d24},
        {"discEdge", i18n::mark ("Jog-Scheibe Rand"), "Decks & Hotcues", &discEdge, 0xff0b0d11},
        {"discRim", i18n::mark ("Jog-Scheibe Kante"), "Decks & Hotcues", &discRim, 0xff495161},
        {"waveformLow", i18n::mark ("Band Kick/Bass"), "Waveforms", &waveformLow, 0xffff7a3d},
        {"waveformMid", i18n::mark ("Band Snare/Mitten"), "Waveforms", &waveformMid, 0xff3fa9f5},
        {"waveformHigh", i18n::mark ("Band Höhen"), "Waveforms", &waveformHigh, 0xffe8f4ff},
        {"waveBackground", i18n::mark ("Waveform-Grund"), "Waveforms", &waveBackground, 0xff04060a},
        {"waveRowSeparator", i18n::mark ("Zeilen-Trennlinie"), "Waveforms", &waveRowSeparator, 0xff14181f},
        {"waveCoreTint", i18n::mark ("Kernzonen-Tönung"), "Waveforms", &waveCoreTint, 0xfff6fbff},
        {"wavePlayhead", i18n::mark ("Playhead"), "Waveforms", &wavePlayhead, 0xfff4f8ff},
        {"wavePlayheadGlow", i18n::mark ("Playhead-Glow"), "Waveforms", &wavePlayheadGlow, 0x5c35c8d6},
        {"gridBeatLine", i18n::mark ("Beat-Linie"), "Waveforms", &gridBeatLine, 0x73e9edf3},
        {"gridDownbeatLine", i18n::mark ("Takt-/Downbeat-Linie"), "Waveforms", &gridDownbeatLine, 0xebe9edf3},
        {"gridDownbeatHead", i18n::mark ("Downbeat-Pfeil"), "Waveforms", &gridDownbeatHead, 0xffff4b5c},
        {"gridKickMarker", i18n::mark ("Kick-Marker"), "Waveforms", &gridKickMarker, 0xc8ffd24b},
        {"stripGridMajor", i18n::mark ("Taktgitter (Haupt)"), "Waveforms", &stripGridMajor, 0x8ce9edf3},
        {"stripGridMinor", i18n::mark ("Taktgitter (Neben)"), "Waveforms", &stripGridMinor, 0x47e9edf3},
        {"meterLow", i18n::mark ("VU-Segment leise"), "Mixer & Meter", &meterLow, 0xff3ddc84},
        {"meterMid", i18n::mark ("VU-Segment mittel"), "Mixer & Meter", &meterMid, 0xffffc53d},
        {"meterHigh", i18n::mark ("VU-Segment laut"), "Mixer & Meter", &meterHigh, 0xffff4b5c},
        {"meterOff", i18n::mark ("VU-Segment aus"), "Mixer & Meter", &meterOff, 0xff0b0d11},
        {"meterFrame", i18n::mark ("Meter-Rahmen"), "Mixer & Meter", &meterFrame, 0xff1a1f27},
        {"faderTrack", i18n::mark ("Fader-Bahn"), "Mixer & Meter", &faderTrack, 0xff060709},
        {"tableHeaderBackground", i18n::mark ("Tabellen-Header"), "Library", &tableHeaderBackground, 0xff0c0e12},
        {"tableZebra", i18n::mark ("Zebra-Streifen"), "Library", &tableZebra, 0xff161920},
        {"tableSelection", i18n::mark ("Auswahlzeile"), "Library", &tableSelection, 0xff14545e},
        {"ratingStarOn", i18n::mark ("Rating-Stern (voll)"), "Library", &ratingStarOn, 0xfff2b632},
        {"ratingStarOff", i18n::mark ("Rating-Stern (leer)"), "Library", &ratingStarOff, 0xff31363f},
        {"coverPlaceholder", i18n::mark ("Cover-Platzhalter"), "Library", &coverPlaceholder, 0xff1a1d24},
        {"searchFieldBackground", i18n::mark ("Suchfeld"), "Library", &searchFieldBackground, 0xff0c0e12},
        {"stripeBackground", i18n::mark ("Stripe-Grund"), "Library", &stripeBackground, 0xff0a0c10},
        {"stripeLow", i18n::mark ("Stripe Bass"), "Library", &stripeLow, 0xff34cf62},
        {"stripeMid", i18n::mark ("Stripe Mitten"), "Library", &stripeMid, 0xff3467e0},
        {"stripeHigh", i18n::mark ("Stripe Höhen"), "Library", &stripeHigh, 0xffeef3ff},
    };
    return rows;
}

const std::vector<ThemeManager::FloatProperty>& ThemeManager::getFloatProperties ()
{
    using namespace tokens;
    // Same scheme as the colour rows, with the row order giving the index in FullTheme::floats.
    // The first two numbers are the limits that limitSize and fromXml enforce and the last one is
    // the default, so cornerRadius runs from 0 to 16 and starts at 6. A default has to lie within
    // its own limits, because fromXml tests it like a value from a file.
    static const std::vector<FloatProperty> rows{
        {"cornerRadius", i18n::mark ("Panel-Radius"), "Basis", &cornerRadius, 0.0f, 16.0f, 0.5f, 6.0f},
        {"buttonCornerRadius", i18n::mark ("Button-Radius"), "Panels & Buttons", &buttonCornerRadius, 0.0f, 12.0f, 0.5f, 5.0f},
        {"waveCoreHeight", i18n::mark ("Kernzone Höhe"), "Waveforms", &waveCoreHeight, 0.0f, 1.0f, 0.01f, 0.42f},
        {"waveCoreMix", i18n::mark ("Kernzone Weißanteil"), "Waveforms", &waveCoreMix, 0.0f, 1.0f, 0.01f, 0.55f},
        {"waveSatBase", i18n::mark ("Sättigung"), "Waveforms", &waveSatBase, 0.0f, 1.0f, 0.01f, 0.88f},
        {"waveBriBase", i18n::mark ("Helligkeit"), "Waveforms", &waveBriBase, 0.0f, 1.0f, 0.01f, 0.48f},
        {"waveHueDrift", i18n::mark ("Hue-Drift"), "Waveforms", &waveHueDrift, 0.0f, 0.5f, 0.01f, 0.16f},
    };
    return rows;
}

// Works in three steps whose order matters: reset all table tokens, copy the preset's eight
// colours, then derive surfaces, lines and highlights from them. The render style is not touched.
void ThemeManager::applyTheme (int presetIndex)
{
    using namespace tokens;
    using juce::Colour;

    // The preset below sets only part of the tokens. Deck, hotcue, waveform band, rating and
    // stripe colours, for example, come from here alone; without the reset they would keep the
    // values of the theme that was active before.
    for (auto& row : getColourProperties ())
        *row.target = Colour (row.defaultArgb);
    for (auto& row : getFloatProperties ())
        *row.target = row.defaultValue;

    // An index outside the table is limited instead of refused: -1 gives the first preset, and a
    // number past the end gives the last.
    const auto& p = themes[juce::jlimit (0, numThemes - 1, presetIndex)];
    const Colour bg (p.background), panel (p.panel), border (p.border), text1 (p.text1), text2 (p.text2), accent (p.accent),
        warning (p.warning), danger (p.danger);
    // Decides which side of each pick below is used. Minimal Light has the grey 0xcf as
    // background, a brightness of about 0.81, and counts as light; Minimal Dark with 0x1b is at
    // about 0.11 and counts as dark.
    const bool light = bg.getPerceivedBrightness () > 0.55f;

    // share is the part taken from b: 0 returns a, 1 returns b, and 0.4 gives 60 percent a and 40
    // percent b.
    const auto mix = [] (Colour a, Colour b, float share) { return a.interpolatedWith (b, share); };
    const auto pick = [light] (Colour dark, Colour lightValue) { return light ? lightValue : dark; };
    const Colour white (0xffffffff);

    backgroundPrimary = bg;
    backgroundPanel = panel;
    borderSubtle = border;
    textPrimary = text1;
    textSecondary = text2;
    accentPrimary = accent;
    accentWarning = warning;
    accentDanger = danger;

    // On a dark preset a raised surface is set off by brightening it, on a light one by darkening
    // it, often by the same amount. A new derived token needs both variants, or it may vanish into
    // the background in one of the two modes.
    backgroundPanelActive = pick (panel.brighter (0.3f), panel.darker (0.3f));
    knobBodyTop = pick (panel.brighter (0.85f), panel.darker (0.1f));
    knobBodyBottom = pick (panel.darker (0.1f), panel.darker (0.05f));
    knobRim = pick (border.brighter (0.22f), border.darker (0.22f));
    faderRail = pick (bg.darker (0.35f), bg.darker (0.18f));
    faderCapTop = pick (border.brighter (0.7f), border.darker (0.7f));
    faderCapBottom = pick (border.brighter (0.15f), border.darker (0.15f));
    faderCapGroove = border.darker (0.55f);
    insetBox = pick (mix (bg, panel, 0.4f), bg.darker (0.08f));
    buttonIdle = pick (panel.brighter (0.18f), panel.darker (0.18f));
    footerBackground = pick (mix (bg, panel, 0.3f), bg.darker (0.05f));
    waveBackground = pick (bg.darker (0.45f), bg.darker (0.12f));
    waveRowSeparator = pick (panel.brighter (0.08f), panel.darker (0.08f));
    // Main text is near white on a dark preset, so moving it towards white strengthens it. On a
    // light preset the text is dark and the same mix would weaken it, so it is used unchanged.
    waveCoreTint = pick (mix (text1, white, 0.55f), text1);
    wavePlayhead = pick (mix (text1, white, 0.45f), text1);
    wavePlayheadGlow = accent.withAlpha (0.36f);
    meterOff = pick (mix (bg, panel, 0.25f), bg.darker (0.14f));
    // No light variant is needed here: panel and border both come from the preset, so a blend of
    // them lies between the two in either mode.
    meterFrame = mix (panel, border, 0.45f);
    faderTrack = pick (bg.darker (0.5f), bg.darker (0.2f));
    tileIdle = pick (mix (bg, panel, 0.75f).brighter (0.1f), panel.darker (0.05f));
    tabBarBackground = pick (mix (bg, panel, 0.4f), bg.darker (0.06f));
    tabSeparator = mix (panel, border, 0.55f);
    // Halfway between the preset's warning colour and a fixed orange, so it follows the preset but
    // keeps an orange share even where the warning is cyan, as in Synthwave.
    boostActive = mix (warning, Colour (0xffff9f2e), 0.5f);
    tableHeaderBackground = pick (mix (bg, panel, 0.3f), bg.darker (0.06f));
    tableZebra = pick (panel.brighter (0.12f), panel.darker (0.12f));
    // 38 percent accent over 62 percent background. For Zel Cyan that is red 53 * 0.38 + 10 *
    // 0.62, about 26, and likewise about 83 for green and 90 for blue: a dim form of the accent.
    tableSelection = mix (accent, bg, 0.62f);
    coverPlaceholder = pick (panel.brighter (0.3f), panel.darker (0.3f));
    searchFieldBackground = pick (mix (bg, panel, 0.3f), bg.darker (0.06f));
    // The grid lines are the text colour at different opacities, so they contrast with the
    // background in both modes and let the waveform show through. The alphas agree with the table
    // defaults: 0.55 is 0x8c, 0.28 is 0x47, 0.45 is 0x73 and 0.92 is 0xeb.
    stripGridMajor = text1.withAlpha (0.55f);
    stripGridMinor = text1.withAlpha (0.28f);
    gridBeatLine = text1.withAlpha (0.45f);
    gridDownbeatLine = text1.withAlpha (0.92f);
    gridDownbeatHead = danger;
    panelGradientTop = pick (panel.brighter (0.14f), panel.darker (0.14f));
    // The gradient turns round on a light preset: there the top is darkened and the bottom
    // brightened, while a dark preset has the brighter end at the top.
    panelGradientBottom = pick (panel.darker (0.18f), panel.brighter (0.06f));
    ringBezelDark = pick (panel.brighter (0.06f), panel.darker (0.06f));
    ringTick = pick (border.brighter (0.35f), border.darker (0.35f));
    discCentre = pick (panel.brighter (0.3f), panel.darker (0.3f));
    discEdge = pick (mix (bg, panel, 0.25f), bg.darker (0.06f));
    discRim = pick (border.brighter (0.65f), border.darker (0.65f));
    timeRemainWarm = mix (text1, warning, 0.35f);
}

namespace
{
// A size that came from outside (a file, the settings) must stay within the row's editor
// range; a NaN or infinity would poison every painter that reads the token.
// A colour as a theme file writes it: one to eight hexadecimal digits, nothing else.
bool readColour (const juce::String& text, juce::uint32& argb)
{
    // The text is tested before parsing because the hexadecimal parser skips characters that are
    // not digits and would turn nonsense into some colour. Shorter text fills the low digits, so
    // "ff" becomes 0x000000ff, with an alpha of 0.
    if (text.isEmpty () || text.length () > 8 || !text.containsOnly ("0123456789abcdefABCDEF"))
        return false;
    argb = juce::Colour::fromString (text).getARGB ();
    return true;
}

// Moves a finite value to the nearest limit and returns true: 20 for cornerRadius becomes 16. For
// NaN or infinity it returns false and leaves out unwritten, so a caller may read out only after
// true.
bool limitSize (const ThemeManager::FloatProperty& row, double value, float& out)
{
    // Has to come before the limiting: comparisons with NaN are false, so jlimit would pass it
    // through.
    if (!std::isfinite (value))
        return false;
    // Limited as a double first: a finite value beyond float's range has no float conversion.
    out = (float) juce::jlimit ((double) row.min, (double) row.max, value);
    return true;
}
} // namespace

// Writes by position, so the arrays must be in table order, as current and fromXml build them. A
// theme with shorter arrays changes only the leading rows and leaves the other tokens alone. Sizes
// are limited again here, which also covers themes that were not built by fromXml.
void ThemeManager::apply (const FullTheme& theme)
{
    const auto& colourRows = getColourProperties ();
    for (int j = 0; j < numColourProperties && j < theme.colours.size (); ++j)
        *colourRows[(size_t) j].target = juce::Colour (theme.colours[j]);

    const auto& floatRows = getFloatProperties ();
    for (int j = 0; j < numFloatProperties && j < theme.floats.size (); ++j)
    {
        // Left uninitialised on purpose of the test below: it is read only when limitSize has
        // returned true and so has set it.
        float value;
        if (limitSize (floatRows[(size_t) j], theme.floats[j], value))
            *floatRows[(size_t) j].target = value;
    }
}

// Takes a snapshot in table order, so handing the result back to apply restores these colours, and
// the sizes as far as they lie within their limits. The render style is not part of it.
ThemeManager::FullTheme ThemeManager::current ()
{
    FullTheme theme;
    for (auto& row : getColourProperties ())
        theme.colours.add (row.target->getARGB ());
    for (auto& row : getFloatProperties ())
        theme.floats.add (*row.target);
    return theme;
}

// Builds a theme without touching the tokens; the caller decides whether to apply it. Elements
// with an unknown tag or id are skipped without being reported, and if an id occurs twice the
// later valid element wins.
ThemeManager::FullTheme ThemeManager::fromXml (const juce::XmlElement& root, juce::StringArray* outOfRange)
{
    // Ids are collected once each, even when a file repeats a bad element. With a null list the
    // refusal is silent, but the value is refused all the same.
    const auto refuse = [outOfRange] (const char* id) {
        if (outOfRange != nullptr)
            outOfRange->addIfNotAlreadyThere (id);
    };
    // Starting from the live values is what lets a missing or refused entry keep the current one,
    // and it fills both arrays so that set below replaces an existing element.
    auto theme = current ();
    const auto& colourRows = getColourProperties ();
    const auto& floatRows = getFloatProperties ();

    for (auto* child : root.getChildIterator ())
    {
        const auto name = child->getStringAttribute ("name");
        if (child->hasTagName ("Colour"))
        {
            for (size_t j = 0; j < colourRows.size (); ++j)
                if (name == colourRows[j].id)
                {
                    juce::uint32 argb = 0;
                    // A Colour element without argb yields empty text, which readColour refuses,
                    // so the current colour stays and the id is reported.
                    if (readColour (child->getStringAttribute ("argb"), argb))
                        theme.colours.set ((int) j, argb);
                    else
                        refuse (colourRows[j].id);
                    break;
                }
        }
        else if (child->hasTagName ("Float"))
        {
            for (size_t j = 0; j < floatRows.size (); ++j)
                if (name == floatRows[j].id)
                {
                    // Unlike a colour, a size element without its value attribute falls back to
                    // the table default instead of being refused.
                    const double value = child->hasAttribute ("value") ? safexml::readDouble (child->getStringAttribute ("value"))
                                                                       : (double) floatRows[j].defaultValue;
                    // A size out of range is refused here, not limited: 20 for cornerRadius keeps
                    // the current radius and is reported, where limitSize would make it 16. The
                    // test runs on the double, so the cast only sees values within the row's
                    // limits.
                    if (std::isfinite (value) && value >= floatRows[j].min && value <= floatRows[j].max)
                        theme.floats.set ((int) j, (float) value);
                    else
                        refuse (floatRows[j].id);
                    break;
                }
        }
    }
    return theme;
}

// Writes what fromXml reads back. The root tag has to match the one readThemeFile tests, and the
// version has to match the one themefiles::importFrom expects, otherwise an import reports it.
std::unique_ptr<juce::XmlElement> ThemeManager::toXml (const FullTheme& theme, const juce::String& name)
{
    auto root = std::make_unique<juce::XmlElement> ("KavroTheme");
    root->setAttribute ("name", name);
    root->setAttribute ("version", 1);

    const auto& colourRows = getColourProperties ();
    for (int j = 0; j < numColourProperties && j < theme.colours.size (); ++j)
    {
        auto* e = root->createNewChildElement ("Colour");
        e->setAttribute ("name", colourRows[(size_t) j].id);
        // Written as plain hexadecimal, so 0xff0a0b0e becomes "ff0a0b0e". Leading zeros are
        // dropped, so an alpha below 0x10 gives fewer than eight digits; this is why readColour
        // accepts shorter text.
        e->setAttribute ("argb", juce::Colour (theme.colours[j]).toString ());
    }

    const auto& floatRows = getFloatProperties ();
    for (int j = 0; j < numFloatProperties && j < theme.floats.size (); ++j)
    {
        auto* e = root->createNewChildElement ("Float");
        e->setAttribute ("name", floatRows[(size_t) j].id);
        e->setAttribute ("value", (double) theme.floats[j]);
    }
    return root;
}

// Only composes the path. The folder is created by saveUserTheme, so it may not exist yet when
// themes are listed.
juce::File ThemeManager::getThemesFolder ()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("KavroPro")
        .getChildFile ("themes");
}

juce::File ThemeManager::getThemeFile (const juce::String& name)
{
    // Characters that are not legal in a file name are removed, so the theme "AC/DC" goes to
    // ACDC.kavrotheme. The full name survives in the name attribute of the XML, which is what the
    // lists show.
    return getThemesFolder ().getChildFile (juce::File::createLegalFileName (name.trim ()) + ".kavrotheme");
}

// Returns null for a missing file, for one the parser gives no document for, and for XML with
// another root tag, so callers must test the result. Single values are not checked here; that is
// left to fromXml and renderStyleOf.
std::unique_ptr<juce::XmlElement> ThemeManager::readThemeFile (const juce::File& file)
{
    if (!file.existsAsFile ())
        return nullptr;
    auto xml = safexml::parseFile (file, maxThemeFileBytes);
    if (xml == nullptr || !xml->hasTagName ("KavroTheme"))
        return nullptr;
    return xml;
}

juce::StringArray ThemeManager::listThemes ()
{
    juce::StringArray names;
    for (const auto& file : folderlisting::list (getThemesFolder (), folderlisting::Options {folderlisting::files, false, "*.kavrotheme"}))
    {
        auto xml = readThemeFile (file);
        if (xml == nullptr)
            continue;
        // A file without a name attribute is listed under its file name, the same fallback that
        // themefiles::list uses.
        names.addIfNotAlreadyThere (xml->getStringAttribute ("name", file.getFileNameWithoutExtension ()));
    }
    names.sortNatural ();
    return names;
}

bool ThemeManager::saveUserTheme (const juce::String& name)
{
    const auto trimmed = name.trim ();
    // The name is tested first, so an empty one creates no folder. A folder that already exists
    // counts as success.
    if (trimmed.isEmpty () || !getThemesFolder ().createDirectory ())
        return false;
    return toXml (current (), trimmed)->writeTo (getThemeFile (trimmed));
}

// Differs from saveUserTheme in three ways: the target can be anywhere, an empty name gets a
// default instead of failing, and the render style is written too.
ThemeManager::ExportOutcome ThemeManager::exportTheme (const juce::File& target, const juce::String& name)
{
    auto trimmed = name.trim ();
    if (trimmed.isEmpty ())
        trimmed = "Kavro-Theme";
    if (!target.getParentDirectory ().createDirectory ())
        return ExportOutcome::folderNotMade;
    auto xml = toXml (current (), trimmed);
    // Added only on export. Themes saved by saveUserTheme lack the attribute, so renderStyleOf
    // returns -1 for them.
    xml->setAttribute ("renderStyle", tokens::renderStyle);
    return xml->writeTo (target) ? ExportOutcome::written : ExportOutcome::fileNotWritten;
}

// -1 stands for both an absent and a refused style; only the refused one is added to outOfRange,
// which is how a caller can tell them apart.
int ThemeManager::renderStyleOf (const juce::XmlElement& root, juce::StringArray* outOfRange)
{
    if (!root.hasAttribute ("renderStyle"))
        return -1;
    const auto text = root.getStringAttribute ("renderStyle").trim ();
    // Exactly one digit is accepted after trimming: " 3 " gives 3, while "6", "03" and "3.0" are
    // refused. Subtracting '0' turns the character into its number.
    if (text.length () == 1 && text[0] >= '0' && text[0] <= '5')
        return text[0] - '0';
    if (outOfRange != nullptr)
        outOfRange->addIfNotAlreadyThere ("renderStyle");
    return -1;
}
