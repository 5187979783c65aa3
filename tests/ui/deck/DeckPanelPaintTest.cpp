/*
 * Renders deck panels and their controls into software images and checks single pixels, counts
 * coloured ones, or measures the contrast of the text they show. Some tests load and play tracks
 * through the rig, others write the deck's and panel's fields directly, and then all paint and
 * compare. The render style and the theme colours are global, so the theme loops set them before
 * building a panel, drop the panels after each round and reset the stores at the end. Sheets and
 * single pictures are also written out for the eye.
 */
#include "look/DeckDisplayOptions.h"
#include "look/ThemeManager.h"
#include "look/Tokens.h"
#include "tests/look/StoreDefaults.h"
#include "tests/support/TextContrast.h"
#include "tests/ui/deck/DeckPanelRig.h"

using namespace paneltest;
using namespace viewtest;

namespace
{
struct DeckPanelPaint : PanelRig
{
    /** Decks 0 (master) and 1 playing on grids with waveforms, keys and SYNC on deck 1;
        deck 1's master is a beat later in the bar, so its panel warns. */
    void playTwoDecks()
    {
        const auto a = rig.writeClickTrack ("Nightdrive - Neon Avenue (Extended Mix).wav", 40.0, 124.0);
        const auto b = rig.writeClickTrack ("Kavro Test - Warehouse Tool.wav", 40.0, 124.0);
        ASSERT_TRUE (rig.load (0, a, loadInfo (124.0, makeWaveform (40.0, 124.0), "8A")));
        ASSERT_TRUE (rig.load (1, b, loadInfo (124.0, makeWaveform (40.0, 124.0), "9A")));
        rig.engine.setMasterDeck (0);
        rig.deck (1).syncEnabled = true;
        rig.togglePlay (0);
        rig.togglePlay (1);
        rig.pumpSeconds (9.3);
        // Only the downbeat moves, by one beat of 60 / 124 = 0.484 s; the anchor stays at 0. The
        // beats of both decks therefore still coincide and only their place in the bar differs,
        // which gives warning 1 and not the beat warning 2.
        rig.deck (0).applyBeatgrid (124.0, 0.0, 60.0 / 124.0);
        rig.pumpBlocks (2);
    }

    /** Only what the panel paints itself, without its children. */
    juce::Image ownPaint (DeckPanel& p)
    {
        // The image starts fully transparent, so a pixel the panel does not paint keeps alpha 0;
        // the corner test depends on that.
        juce::Image image (juce::Image::ARGB, p.getWidth(), p.getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        // Calling paint directly skips the child components, which JUCE draws only in its own pass
        // over the component tree.
        p.paint (g);
        return image;
    }
};

// Counts pixels close to a colour. Alpha is forced to 255 for the comparison and tested by itself,
// so a slightly translucent pixel still matches while clear and faint edge pixels, at alpha 200 or
// less, do not count.
int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 24)
{
    return countPixels (image, area, [&] (juce::Colour c) { return near (c.withAlpha ((juce::uint8) 255), colour, tolerance) && c.getAlpha() > 200; });
}
} // namespace

// Reads the alpha of the outermost pixels: a rounded corner leaves (0, 0) clear, a square one
// fills it with 255. The same panel serves the three styles, as the style is read at each paint.
TEST_F (DeckPanelPaint, MinimalStyleFillsTheCornerModernDoesNot)
{
    auto& p = panel (0, 800, 360);
    tokens::renderStyle = 5;
    EXPECT_EQ (ownPaint (p).getPixelAt (0, 0).getAlpha(), 255);
    tokens::renderStyle = 0;
    EXPECT_EQ (ownPaint (p).getPixelAt (0, 0).getAlpha(), 0);
    tokens::renderStyle = 4;
    EXPECT_GT (ownPaint (p).getPixelAt (1, 0).getAlpha(), 200); // radius 2 at most
}

// Paints one panel in the four combinations of drag and playing, then compares single pixels down
// one column from the top edge. Equal pixels with a drag, playing or not, mean that the drag frame
// takes the place of the glow.
TEST_F (DeckPanelPaint, ADragOverAPlayingDeckShowsTheTwoPixelFrameWithoutGlow)
{
    auto& p = panel (0, 800, 360);
    tokens::renderStyle = 5;
    const int x = 400;
    const auto framed = [&] (bool drop, bool playing) {
        rig.deck (0).state = playing ? Deck::State::Playing : Deck::State::Paused;
        p.dropHighlight = drop;
        return ownPaint (p);
    };
    const auto dropPlaying = framed (true, true), dropPaused = framed (true, false), glow = framed (false, true),
               plain = framed (false, false);
    rig.deck (0).state = Deck::State::Empty;

    for (int y : { 0, 1, 2, 3 })
        EXPECT_EQ (dropPlaying.getPixelAt (x, y), dropPaused.getPixelAt (x, y)) << y;
    EXPECT_TRUE (near (dropPlaying.getPixelAt (x, 0), tokens::deckA, 4));
    EXPECT_EQ (dropPlaying.getPixelAt (x, 2), plain.getPixelAt (x, 2)); // nothing beyond 2 px
    EXPECT_NE (glow.getPixelAt (x, 2), plain.getPixelAt (x, 2));        // the glow reaches further
}

// Sets the fader's height by hand on both sides of the limit: at 30 px no scale is painted, at 31
// px it is.
TEST_F (DeckPanelPaint, PitchScaleOnlyBesideATallerFader)
{
    auto& p = panel (0, 1000, 400);
    tokens::renderStyle = 5;
    // The counted area stays 40 x 60 px whatever the fader's height, so both counts look at the
    // same pixels. The fader itself is left out by ownPaint.
    const juce::Rectangle<int> area (150, 150, 40, 60);
    const auto ticks = [&] (int height) {
        p.pitchSlider.setBounds (area.withHeight (height));
        return countPixels (ownPaint (p), area, [] (juce::Colour c) { return c != tokens::backgroundPanel; });
    };
    EXPECT_EQ (ticks (30), 0);
    EXPECT_GT (ticks (31), 7 * 2 * 2);
}

TEST_F (DeckPanelPaint, PadsBrightenFromTheFirstToTheLast)
{
    auto& p = panel (0, 1000, 400);
    float brightness[2] {};
    for (int k = 0; k < 2; ++k)
    {
        auto& pad = *p.hotcuePads[k == 0 ? 0 : 7];
        pad.isSet = true;
        pad.isEnabled = true;
        const auto image = paint (pad, 60, 24);
        brightness[k] = pixel (image, 10, 12).getBrightness();
    }
    // Brightness runs from 0 to 1 and the last pad must lead by more than 0.15: a first pad at
    // 0.50 needs a last one above 0.65.
    EXPECT_LT (brightness[0], brightness[1] - 0.15f);
}

// Takes the places of the outline and the tile from the deck view, proves that both are painted
// there, then looks at the same places in modes 1 and 2. Without the first half a count of zero
// would prove nothing.
TEST_F (DeckPanelPaint, PadAndStemViewsDrawNoBeatJumpTileOrSyncOutline)
{
    auto& p = panel (0, 1000, 400);
    tokens::renderStyle = 5;
    // Written by hand, so no tick may come between this and the paints: a refresh works the
    // warning out from the decks again, and here none is playing.
    p.syncWarning = 2;
    const auto around = p.syncButton.getBounds().expanded (3);
    const auto tile = p.beatJumpGroupBounds;
    ASSERT_FALSE (tile.isEmpty());

    const auto deckView = ownPaint (p);
    EXPECT_GT (countNear (deckView, around, tokens::accentDanger), 20);
    EXPECT_GT (countPixels (deckView, tile, [] (juce::Colour c) { return c != tokens::backgroundPanel; }), 20);

    for (int mode : { 1, 2 })
    {
        p.setDeckMode (mode, false);
        const auto image = ownPaint (p);
        EXPECT_EQ (countNear (image, around, tokens::accentDanger), 0) << mode;
        EXPECT_EQ (countPixels (image, tile, [] (juce::Colour c) { return c != tokens::backgroundPanel; }), 0) << mode;
    }
}

TEST_F (DeckPanelPaint, DisabledIndicatorsFadeAndPlayPulsesOnlyWhenReady)
{
    auto& p = panel (0, 1000, 400);
    tick (p); // empty deck: SYNC disabled, play disabled
    EXPECT_FALSE (p.syncIndicator.isEnabled());
    const auto disabled = paint (p.syncIndicator, 48, 20, tokens::backgroundPanel);
    p.syncIndicator.setEnabled (true);
    const auto enabled = paint (p.syncIndicator, 48, 20, tokens::backgroundPanel);
    // The 0.001 allows equal brightness at this pixel; that the two states do look different is
    // left to the image comparison after it.
    EXPECT_LT (pixel (disabled, 5, 10).getBrightness(), pixel (enabled, 5, 10).getBrightness() + 0.001f);
    EXPECT_FALSE (sameImage (disabled, enabled));

    // A disabled play button never pulses: two moments of the pulse paint the same.
    p.playButton.attention = true;
    p.playButton.pulseResting = false;
    // The clock is the test's own, so the two paints are exactly 550 ms of pulse apart, however
    // long the painting takes.
    clock.set (10000.0);
    const auto first = paint (p.playButton, 56, 30);
    clock.set (10550.0);
    EXPECT_TRUE (sameImage (first, paint (p.playButton, 56, 30)));
    p.playButton.setEnabled (true);
    const auto pulseA = paint (p.playButton, 56, 30);
    clock.set (10000.0);
    EXPECT_FALSE (sameImage (pulseA, paint (p.playButton, 56, 30)));

    // Resting, the pulse keeps its middle strength: nothing moves, nothing needs drawing.
    p.playButton.pulseResting = true;
    const auto restA = paint (p.playButton, 56, 30);
    clock.set (10550.0);
    EXPECT_TRUE (sameImage (restA, paint (p.playButton, 56, 30)));
}

//==============================================================================
// Screenshots: build/screens/deck-panel-styles.png and deck-panel-views.png

TEST_F (DeckPanelPaint, ScreenshotsOfEveryStyleAndView)
{
    playTwoDecks();
    // Both panels show deck 1 at the same time, one at each header size, and stay alive through
    // the whole test.
    auto& normal = panel (1, 1100, 400);
    auto& compact = panel (1, 760, 330);
    settleViews (normal);
    ASSERT_EQ (normal.syncWarning, 1);

    ContactSheet styles (2, tokens::backgroundPrimary);
    const char* const names[6] = { "modern", "retro 3D", "flat", "hardware console", "LCD", "minimal" };
    // Each style paints the panel its own way, in both header sizes.
    std::vector<juce::Image> normals, compacts;
    for (int style = 0; style < 6; ++style)
    {
        tokens::renderStyle = style;
        for (auto* p : { &normal, &compact })
        {
            // The panel's size has not changed, so JUCE will not call resized by itself; this call
            // lays the panel out again for the new style.
            p->resized();
            settleViews (*p);
            const auto image = paint (*p, tokens::backgroundPrimary);
            auto& seen = p == &normal ? normals : compacts;
            // Each image meets the earlier ones of its own size, so six styles give 15 pairs per
            // size and 30 in all.
            for (const auto& other : seen)
                EXPECT_FALSE (sameImage (image, other)) << names[style];
            seen.push_back (image);
            styles.add (image, juce::String (style) + " " + names[style] + (p == &normal ? ", normal header" : ", compact header"));
        }
    }
    EXPECT_TRUE (styles.write ("deck-panel-styles").existsAsFile());
    tokens::renderStyle = 0;

    ContactSheet views (2, tokens::backgroundPrimary);
    auto& master = panel (0, 760, 330);
    settleViews (master);
    const auto plain = paint (master, tokens::backgroundPrimary);
    master.dropHighlight = true;
    master.repaint();
    const auto dragged = paint (master, tokens::backgroundPrimary);
    // The frame of a drag runs round the whole panel; inside it nothing changes.
    EXPECT_NE (pixel (dragged, 1, 165), pixel (plain, 1, 165));
    // The panel is 760 wide, so its last column is 759 and 758 mirrors column 1; y = 165 is half
    // of the 330 height.
    EXPECT_NE (pixel (dragged, 758, 165), pixel (plain, 758, 165));
    EXPECT_EQ (pixel (dragged, 380, 165), pixel (plain, 380, 165));
    views.add (dragged, "deck 1, compact, a library drag over it (frame)");
    views.add (paint (compact, tokens::backgroundPrimary), "deck 2, compact, SYNC with a bar offset (outline)");
    for (int mode : { 1, 2 })
    {
        compact.setDeckMode (mode, false);
        settleViews (compact);
        views.add (paint (compact, tokens::backgroundPrimary), mode == 1 ? "PAD view" : "STEMS view");
    }
    compact.setDeckMode (0, false);
    compact.setVisibleDeckCount (2);
    settleViews (compact);
    views.add (paint (compact, tokens::backgroundPrimary), "two decks on screen (tempo column)");
    jogfx::displayType = 1;
    settleViews (compact);
    views.add (paint (compact, tokens::backgroundPrimary), "LCD display, two decks");
    auto& empty = panel (3, 760, 330);
    settleViews (empty);
    views.add (paint (empty, tokens::backgroundPrimary), "deck 4 empty");
    auto& wide = panel (0, 1440, 420);
    settleViews (wide);
    views.add (paint (wide, tokens::backgroundPrimary), "1440 x 420: meter and buttons in the information row");
    EXPECT_TRUE (views.write ("deck-panel-views").existsAsFile());
}

// The buttons that take another deck's tempo show that deck's number readably on the button
// in every preset and style (its colour kept as a shade where the plain colour would not read).
TEST_F (DeckPanelPaint, TempoBadgesShowTheirDeckNumbersInEveryPresetAndStyle)
{
    for (int preset = 0; preset < ThemeManager::numThemes; ++preset)
        for (int style = 0; style < 6; ++style)
        {
            ThemeManager::applyTheme (preset);
            // Set after the theme, so the loop's style is the one that holds; the look then takes
            // over the colours before a new panel is built.
            tokens::renderStyle = style;
            look.refreshColours();
            auto& p = panel (0);
            tick (p);
            int badges = 0;
            std::vector<juce::TextButton*> buttons;
            std::function<void (juce::Component&)> collect = [&] (juce::Component& c) {
                for (auto* child : c.getChildren())
                {
                    if (auto* b = dynamic_cast<juce::TextButton*> (child))
                        buttons.push_back (b);
                    collect (*child);
                }
            };
            collect (p);
            for (auto* b : buttons)
                if (b->isEnabled() && b->getTooltip().startsWith ("BPM von Deck "))
                {
                    ++badges;
                    for (const auto& run : textcontrast::textOf (*b, tokens::backgroundPanel))
                        EXPECT_GE (run.ratio, 3.0) << ThemeManager::themes[preset].name << ", style " << style << ": badge " << b->getButtonText() << " at " << run.ratio;
                }
            // One for each of the other three decks. The exact count also fails the test when the
            // tooltip no longer matches and nothing was measured.
            EXPECT_EQ (badges, 3);
            // Destroys the panel, so p and the collected button pointers are dead from here; the
            // next round builds its own.
            panels.clear();
        }
    resetStoresAndTokens();
}

// The numbers of the hot-cue pads, empty or set, and the SYNC and MASTER indicators read
// (3:1 on what lies behind them) in every preset and style: Minimal Light among them.
TEST_F (DeckPanelPaint, HotCueNumbersAndSyncIndicatorsReadInEveryPresetAndStyle)
{
    for (int preset = 0; preset < ThemeManager::numThemes; ++preset)
        for (int style = 0; style < 6; ++style)
        {
            ThemeManager::applyTheme (preset);
            tokens::renderStyle = style;
            look.refreshColours();
            auto& p = panel (0, 1000, 400);
            const juce::String where = juce::String (ThemeManager::themes[preset].name) + ", style " + juce::String (style);
            for (int k = 0; k < 8; ++k)
            {
                auto& pad = *p.hotcuePads[k];
                pad.isEnabled = true;
                pad.isSet = k >= 6; // six empty, two set
                int runs = 0;
                for (const auto& run : textcontrast::textOf (pad, tokens::backgroundPanel))
                {
                    ++runs;
                    EXPECT_GE (run.ratio, 3.0) << where << ": pad " << k + 1 << (pad.isSet ? " (set)" : " (empty)") << " at " << run.ratio;
                }
                // Exactly one text per pad: a pad that draws no number would otherwise pass, as
                // the loop above would have nothing to check.
                EXPECT_EQ (runs, 1) << where << ": pad " << k + 1;
            }
            for (auto* indicator : { &p.syncIndicator, &p.masterIndicator })
                for (const bool on : { false, true })
                {
                    indicator->setToggleState (on, juce::dontSendNotification);
                    for (const auto& run : textcontrast::textOf (*indicator, tokens::backgroundPanel))
                        EXPECT_GE (run.ratio, 3.0) << where << ": " << indicator->getButtonText() << (on ? " on" : " off") << " at " << run.ratio;
                }
            panels.clear();
        }
    resetStoresAndTokens();
}

// Every text the deck shows (labels, buttons, pads, indicators, displays and waveforms) reads
// at 3:1 or more on what lies behind it, in every preset and style, with a track loaded and
// without one: a disabled control is greyed, but not below what can be read.
TEST_F (DeckPanelPaint, EveryTextOfTheDeckReadsLoadedAndEmptyInEveryPresetAndStyle)
{
    const auto track = rig.writeClickTrack ("Nightdrive - Neon Avenue.wav", 20.0, 124.0);
    ASSERT_TRUE (rig.load (0, track, loadInfo (124.0, makeWaveform (20.0, 124.0), "8A")));
    rig.pumpBlocks (2);
    juce::StringArray failures;
    for (int preset = 0; preset < ThemeManager::numThemes; ++preset)
        for (int style = 0; style < 6; ++style)
        {
            ThemeManager::applyTheme (preset);
            tokens::renderStyle = style;
            look.refreshColours();
            for (const int deck : { 0, 1 })
            {
                auto& p = panel (deck, 1000, 400);
                settleViews (p);
                const auto runs = textcontrast::textOf (p, tokens::backgroundPrimary);
                EXPECT_GT (runs.size(), 20u);
                if (juce::String (ThemeManager::themes[preset].name) == "Minimal Light" && style == 5)
                    writeScreen (paint (p, tokens::backgroundPrimary), deck == 0 ? "deck-minimal-light-loaded" : "deck-minimal-light-empty");
                if (const auto bad = textcontrast::unreadable (runs); bad.isNotEmpty())
                {
                    const auto where = juce::String (ThemeManager::themes[preset].name) + ", style " + juce::String (style)
                                       + (deck == 0 ? ", loaded" : ", empty");
                    ADD_FAILURE() << where << ":\n" << bad;
                    // At most four marked pictures are written, numbered 0 to 3 by the failures so
                    // far. The add has to follow, or the numbers would start at 1 and only three
                    // be written.
                    if (failures.size() < 4)
                        writeScreen (textcontrast::marked (p, tokens::backgroundPrimary, runs),
                                     "contrast-deck-" + juce::String (failures.size()));
                    failures.add (where);
                }
            }
            panels.clear();
        }
    resetStoresAndTokens();
}
