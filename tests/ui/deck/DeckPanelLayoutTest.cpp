/*
 * Checks where DeckPanel puts its controls and which of them show, across panel sizes, header
 * modes, views and deck counts. The tests get a panel from the shared fixture, set the global
 * layout tokens, the size, the deck count or the view, and compare the bounds that the panel's own
 * layout produced. Some tests pin exact pixels at one size, while others sweep many sizes and
 * check rules such as no overlap and minimum button sizes. Order matters throughout: tokens and
 * fields written directly take effect only at the next layout, so they are set before the call
 * that triggers one.
 */
#include "look/DeckDisplayOptions.h"
#include "look/Tokens.h"
#include "tests/support/RepaintCounter.h"
#include "tests/support/TextRecorder.h"
#include "tests/ui/deck/DeckPanelRig.h"

using namespace paneltest;
using Bounds = juce::Rectangle<int>;

namespace
{
// Adds nothing to PanelRig; it only gives these tests a suite name of their own while they use the
// rig's members, such as panel() and panels.
struct DeckPanelLayout : PanelRig
{
};

/** Whether the compact header is in use, read from where the SYNC indicator sits: in the
    compact header it is centred in the top 30 px, in the normal one it sits in the
    information row beside the display. */
bool compactHeader (const DeckPanel& p) { return p.syncIndicator.getY() == 15; }

/** How far the tempo fader's cap travels from -range to +range. */
float faderTravel (const DeckPanel& p)
{
    // The absolute value makes the travel independent of which end of the slider has the larger
    // coordinate.
    return std::abs (p.pitchSlider.getPositionOfValue (p.pitchSlider.getMaximum()) - p.pitchSlider.getPositionOfValue (p.pitchSlider.getMinimum()));
}

/** The component's bounds in the panel's coordinates. */
Bounds inPanel (const DeckPanel& p, const juce::Component& c) { return p.getLocalArea (&c, c.getLocalBounds()); }
} // namespace

TEST_F (DeckPanelLayout, HeaderFormFollowsWidthModeAndView)
{
    struct Case
    {
        int width, compactMode, deckMode;
        bool compact;
    };
    // Mode 0 lets the width decide, with 800 the first normal width and 799 still compact. Mode 2
    // keeps the normal header even at 400, and mode 1 forces the compact one even at 1400. Views 1
    // and 2 are compact in either case: the last row has mode 2 and still expects it.
    const Case cases[] = {
        { 800, 0, 0, false }, { 799, 0, 0, true }, { 400, 2, 0, false }, { 1400, 1, 0, true },
        { 1400, 0, 1, true }, { 1400, 2, 2, true },
    };
    auto& p = panel();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " mode " + juce::String (c.compactMode) + " view " + juce::String (c.deckMode));
        // Assigning the token lays nothing out by itself. The last three cases share one size, and
        // JUCE does not call resized() for an unchanged size, so there the new layout has to come
        // from setDeckMode().
        tokens::compactLayoutMode = c.compactMode;
        p.setSize (c.width, 400);
        p.setDeckMode (c.deckMode, false);
        EXPECT_EQ (compactHeader (p), c.compact);
    }
}

TEST_F (DeckPanelLayout, CompactHeaderAt799)
{
    auto& p = panel (0, 799, 400);
    // The bounds are copied when this table is built, so the panel must already have its size. The
    // chain runs from the right edge inwards: MASTER ends at 731 + 58 = 789, which is 799 less the
    // 10 px margin, SYNC ends 4 px before it at 727, and eject ends 7 px before SYNC at 672. The
    // three view buttons share 121 px as 40, 40 and 41, the last one taking the remainder.
    const std::pair<const char*, std::pair<Bounds, Bounds>> expected[] = {
        { "SYNC", { p.syncIndicator.getBounds(), { 679, 15, 48, 20 } } },
        { "MASTER", { p.masterIndicator.getBounds(), { 731, 15, 58, 20 } } },
        { "eject", { p.ejectButton.getBounds(), { 654, 16, 18, 18 } } },
        { "key", { p.keyLabel.getBounds(), { 600, 10, 44, 16 } } },
        { "range", { p.rangeLabel.getBounds(), { 600, 26, 44, 14 } } },
        { "length", { p.lengthLabel.getBounds(), { 535, 10, 60, 30 } } },
        { "remaining", { p.remainLabel.getBounds(), { 444, 10, 86, 30 } } },
        { "phase meter", { p.phaseMeter.getBounds(), { 316, 18, 120, 14 } } },
        { "SLIP", { p.slipButton.getBounds(), { 116, 16, 38, 18 } } },
        { "Q", { p.quantizeButton.getBounds(), { 157, 16, 22, 18 } } },
        { "DECK", { p.modeButtons[0].getBounds(), { 187, 16, 40, 18 } } },
        { "PAD", { p.modeButtons[1].getBounds(), { 227, 16, 40, 18 } } },
        { "STEMS", { p.modeButtons[2].getBounds(), { 267, 16, 41, 18 } } },
        { "title", { p.titleLabel.getBounds(), { 16, 10, 92, 17 } } },
        { "artist", { p.artistLabel.getBounds(), { 16, 27, 92, 13 } } },
    };
    for (const auto& [name, pair] : expected)
        EXPECT_EQ (pair.first, pair.second) << name;
    EXPECT_TRUE (p.modeButtonsInHeader);
    // The divider stands 3 px left of the eject button at 654.
    EXPECT_EQ (p.ejectDividerX, 651);
    EXPECT_EQ (p.timeDividerX, 602);
}

TEST_F (DeckPanelLayout, NormalHeaderAt800)
{
    auto& p = panel (0, 800, 400);
    // The display ends at 60 + 277 = 337 and the text starts 8 px further on at 345, running to
    // 790, the right margin. The information row is 24 px high from y 47: key (16) and range (8)
    // stack to fill it, and the two times take its full height. The transport row ends at 360 + 30
    // = 390, 10 px above the bottom edge.
    const std::pair<const char*, std::pair<Bounds, Bounds>> expected[] = {
        { "jog", { p.jogDisplay.getBounds(), { 60, 10, 277, 277 } } },
        { "title", { p.titleLabel.getBounds(), { 345, 10, 445, 19 } } },
        { "artist", { p.artistLabel.getBounds(), { 345, 29, 445, 14 } } },
        { "SYNC", { p.syncIndicator.getBounds(), { 680, 49, 48, 20 } } },
        { "eject", { p.ejectButton.getBounds(), { 655, 50, 18, 18 } } },
        { "key", { p.keyLabel.getBounds(), { 601, 47, 44, 16 } } },
        { "range", { p.rangeLabel.getBounds(), { 601, 63, 44, 8 } } },
        { "length", { p.lengthLabel.getBounds(), { 544, 47, 52, 24 } } },
        { "remaining", { p.remainLabel.getBounds(), { 447, 47, 92, 24 } } },
        { "play", { p.playButton.getBounds(), { 10, 360, 56, 30 } } },
        { "cue", { p.cueButton.getBounds(), { 72, 360, 54, 30 } } },
    };
    for (const auto& [name, pair] : expected)
        EXPECT_EQ (pair.first, pair.second) << name;
    EXPECT_TRUE (p.phaseMeter.getBounds().isEmpty()); // rem 94: no room for the meter
    // The buttons need 155 px in the information row, as the next test pins down, so with 94 px
    // they go to the transport row.
    EXPECT_FALSE (p.modeButtonsInHeader);
}

TEST_F (DeckPanelLayout, InformationRowFitsMeterAndButtonsByTheRoomLeft)
{
    // At 420 px high the display is 320 px from a width of 913 on, and the room left in
    // the information row after the times (rem) is the width less 749.
    struct Case
    {
        int width, rem;
        bool meter, buttonsInRow;
    };
    // Each pair of neighbours straddles one threshold. The buttons need 155 px and the meter 250;
    // once the meter is in, it takes 120 px plus a gap of 8, so both fit only from 128 + 155 =
    // 283. Between 250 and 282 the meter wins and the buttons move down. The first two widths lie
    // below 913, where the display is still narrower: 898 leaves 155 px, not 149.
    const Case cases[] = {
        { 897, 154, false, false }, { 898, 155, false, true }, { 998, 249, false, true },
        { 999, 250, true, false },  { 1031, 282, true, false }, { 1032, 283, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("rem " + juce::String (c.rem));
        auto& p = panel (0, c.width, 420);
        // Recomputes rem from the finished layout: the title marks the left end of the row, and 8
        // px stay free before the remaining time. At 800 x 400 the same sum gives 447 - 8 - 345 =
        // 94.
        EXPECT_EQ (p.remainLabel.getX() - 8 - p.titleLabel.getX(), c.rem);
        EXPECT_EQ (! p.phaseMeter.getBounds().isEmpty(), c.meter);
        EXPECT_EQ (p.modeButtonsInHeader, c.buttonsInRow);
        if (c.buttonsInRow)
        {
            EXPECT_EQ (p.slipButton.getY(), p.remainLabel.getY() + 3); // in the 24 px row
        }
        else
        {
            EXPECT_EQ (p.slipButton.getY(), p.playButton.getY() + 2); // in the transport row
        }
        if (c.meter)
        {
            // The meter is 14 px high and centred in the 24 px row, hence the offset of (24 - 14)
            // / 2 = 5. Its right end lies 8 px before the remaining time.
            EXPECT_EQ (p.phaseMeter.getBounds(), Bounds (p.remainLabel.getX() - 8 - 120, p.remainLabel.getY() + 5, 120, 14));
        }
        // Comes after the last use of p; the next case asks for a new panel, so no case starts
        // from the layout of the one before.
        panels.clear();
    }
}

TEST_F (DeckPanelLayout, ZoomButtonsGrowWithTheDetailWaveform)
{
    struct Case
    {
        int detailHeight, z;
    };
    for (const auto& c : { Case { 69, 14 }, Case { 80, 16 }, Case { 100, 18 } })
    {
        // The panel height that gives the detail waveform this height.
        auto& p = panel (0, 1200, 200);
        // Searches for the height instead of computing it, so the test does not depend on how the
        // panel shares out its height. If no height below 700 gives the wanted waveform, the
        // ASSERT_EQ after the loop ends the test before any button is compared.
        for (int h = 200; h < 700 && p.detailWaveform.getHeight() != c.detailHeight; ++h)
            p.setSize (1200, h);
        const auto d = p.detailWaveform.getBounds();
        ASSERT_EQ (d.getHeight(), c.detailHeight);
        // Both buttons are squares 3 px below the waveform's top edge. Zoom in ends 3 px from the
        // right edge and zoom out 3 px left of it, so with z = 14 they start 17 px and 34 px from
        // that edge.
        EXPECT_EQ (p.zoomInButton.getBounds(), Bounds (d.getRight() - 3 - c.z, d.getY() + 3, c.z, c.z));
        EXPECT_EQ (p.zoomOutButton.getBounds(), Bounds (d.getRight() - 6 - 2 * c.z, d.getY() + 3, c.z, c.z));
        panels.clear();
    }
}

TEST_F (DeckPanelLayout, TempoColumnForTwoAndFourDecks)
{
    auto& p = panel (0, 1200, 420);
    // The column is 44 px wide: two buttons of 21 px with a gap of 2, so the second starts at 10 +
    // 21 + 2 = 33. Rows are 12 px high with the same gap, which puts them at 10 and 24 and the
    // master button at 38.
    EXPECT_EQ (p.copyBpmButtons[0].getBounds(), Bounds (10, 10, 21, 12));
    EXPECT_EQ (p.copyBpmButtons[1].getBounds(), Bounds (33, 10, 21, 12));
    EXPECT_EQ (p.copyBpmButtons[2].getBounds(), Bounds (10, 24, 21, 12));
    EXPECT_EQ (p.copyBpmButtons[3].getBounds(), Bounds (33, 24, 21, 12));
    EXPECT_EQ (p.masterBpmButton.getBounds(), Bounds (10, 38, 44, 13));
    EXPECT_TRUE (p.copyBpmButtons[3].isVisible());

    // With two decks the second row of copy buttons disappears and everything below moves up by
    // its 14 px. The master button goes from 38 to 24, the bend buttons follow 6 px below it at 24
    // + 13 + 6 = 43, and the fader starts at 43 + 16 + 5 = 64.
    p.setVisibleDeckCount (2);
    EXPECT_EQ (p.masterBpmButton.getBounds(), Bounds (10, 24, 44, 13));
    EXPECT_TRUE (p.copyBpmButtons[2].getBounds().isEmpty());
    EXPECT_FALSE (p.copyBpmButtons[2].isVisible());
    EXPECT_FALSE (p.copyBpmButtons[3].isVisible());
    EXPECT_EQ (p.bendDownButton.getBounds(), Bounds (10, 43, 21, 16));
    EXPECT_EQ (p.bendUpButton.getBounds(), Bounds (33, 43, 21, 16));
    EXPECT_EQ (p.bpmUpButton.getX(), p.bendUpButton.getX());
    // The fader takes all the height left, down to 5 px above the BPM editor, so its height is
    // derived from the editor's position instead of being fixed.
    EXPECT_EQ (p.pitchSlider.getBounds(), Bounds (10, 64, 44, p.bpmEditor.getY() - 5 - 64));
}

TEST_F (DeckPanelLayout, CompactDeckViewCentresSurplusHeight)
{
    // Body 812 px high below the header, content 320 px (the display): 246 px above it.
    tokens::compactLayoutMode = 1;
    // The surplus is split evenly, (812 - 320) / 2 = 246. The display therefore starts at 42 + 246
    // = 288, and the tempo column starts at the same height, so both move down together.
    auto& p = panel (0, 1000, 900);
    EXPECT_EQ (p.copyBpmButtons[0].getY(), 42 + 246);
    EXPECT_EQ (p.jogDisplay.getBounds(), Bounds (60, 288, 320, 320));
    EXPECT_EQ (p.hotcuePads[0]->getBottom(), 288 + 227); // the stack of 227 px below the top
}

TEST_F (DeckPanelLayout, PadAndStemViewsTakeTheBody)
{
    auto& p = panel (0, 1000, 400);
    p.setDeckMode (1, false);
    EXPECT_TRUE (p.padView->isVisible());
    EXPECT_FALSE (p.stemView->isVisible());
    // The body is what the header and the transport row leave: 1000 - 2 * 10 = 980 wide, and from
    // 42 down to 354, which is 46 px above the panel's bottom edge.
    EXPECT_EQ (p.padView->getBounds(), Bounds (10, 42, 980, 312));
    EXPECT_FALSE (p.hotcuePads[0]->isVisible());
    EXPECT_FALSE (p.detailWaveform.isVisible());
    EXPECT_FALSE (p.jogDisplay.isVisible());
    EXPECT_FALSE (p.pitchSlider.isVisible());

    // Goes straight from the pad view to the stem view, so the controls both views need
    // differently have to be switched both ways: the fader comes back, while the jump and SYNC
    // buttons stay hidden.
    p.setDeckMode (2, false);
    EXPECT_FALSE (p.padView->isVisible());
    EXPECT_TRUE (p.stemView->isVisible());
    EXPECT_TRUE (p.pitchSlider.isVisible());
    EXPECT_TRUE (p.autoLoopButtons[4].isVisible());
    EXPECT_FALSE (p.jumpSizeButton.isVisible());
    EXPECT_FALSE (p.syncButton.isVisible());
    // Loop row (20 px: 312 * 15 > 1999 gives min(46, 26) = 26) at the bottom right of the column.
    EXPECT_EQ (p.loopInButton.getBottom(), 354);
    EXPECT_EQ (p.loopInButton.getHeight(), 26);
    // The view starts at x 60, right of the tempo column, and runs to the margin at 990. Its
    // height is the body less the loop row and a gap of 6 px: 312 - 26 - 6 = 280.
    EXPECT_EQ (p.stemView->getBounds(), Bounds (60, 42, 930, 312 - 26 - 6));
    // Pads sit in the transport row between the gear and the mode block.
    EXPECT_EQ (p.hotcuePads[0]->getY(), p.playButton.getY());
    EXPECT_EQ (p.hotcuePads[0]->getX(), p.gearButton.getRight() + 6);
    EXPECT_TRUE (p.modeButtonsInHeader);
    EXPECT_LE (p.hotcuePads[7]->getRight(), 990 - 6);

    // Returning to the deck view must undo what the other two views hid.
    p.setDeckMode (0, false);
    EXPECT_TRUE (p.jogDisplay.isVisible());
    EXPECT_FALSE (p.stemView->isVisible());
    EXPECT_TRUE (p.hotcuePads[0]->isVisible());
}

TEST_F (DeckPanelLayout, DisplayTypeSwitchesTheDisplay)
{
    auto& p = panel();
    EXPECT_TRUE (p.jogDisplay.isVisible());
    // This is a plain assignment to a global, which the panel picks up on the tick that follows.
    // The hidden jog display keeps its bounds, so they can still serve as the reference for the
    // LCD.
    jogfx::displayType = 1;
    tick (p);
    EXPECT_TRUE (p.lcdDisplay.isVisible());
    EXPECT_FALSE (p.jogDisplay.isVisible());
    EXPECT_EQ (p.lcdDisplay.getBounds(), p.jogDisplay.getBounds());
}

TEST_F (DeckPanelLayout, ViewButtonLabelsShowWholeAtTheFourDeckSize)
{
    // 1440 x 900 with four decks gives each panel 720 x 340: the view buttons sit in the
    // transport row, 155 px with SLIP and Q. Each label must fit as the look draws it (two
    // pixels in at each side, squeezed to 65 % at most) without being cut short.
    auto& p = panel();
    p.setVisibleDeckCount (4);
    for (int mode : { 0, 1, 2 })
    {
        p.setDeckMode (mode, false);
        p.setSize (720, 340);
        for (auto& b : p.modeButtons)
        {
            juce::GlyphArrangement glyphs;
            // When a text does not fit even at the smallest scale, JUCE drops characters and puts
            // an ellipsis in their place. Reading the characters back from the glyphs and
            // comparing them with the label therefore reveals any shortening.
            glyphs.addFittedText (p.getLookAndFeel().getTextButtonFont (b, b.getHeight()), b.getButtonText(), 2.0f, 1.0f,
                                  (float) b.getWidth() - 4.0f, (float) b.getHeight() - 2.0f, juce::Justification::centred, 1, 0.65f);
            juce::String shown;
            for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
                shown += juce::String::charToString (glyphs.getGlyph (i).getCharacter());
            EXPECT_EQ (shown, b.getButtonText()) << "view " << mode << ", " << b.getWidth() << " px";
        }
    }
    // The loop ends in view 2, so this picture shows the stem view.
    viewtest::writeScreen (viewtest::paint (p, tokens::backgroundPrimary), "deck-panel-4decks-stems");
}

TEST_F (DeckPanelLayout, NoSizeGivesNegativeBoundsOrThinButtonsWhileThereIsRoom)
{
    auto& p = panel();
    // The order inside each row is what the check below relies on: once a width runs out, every
    // later entry must have got nothing. A control moved in the layout's order has to move here
    // too.
    std::vector<std::vector<juce::Component*>> rows = {
        // In the order the layout hands out their widths.
        { &p.loopInButton, &p.loopOutButton, &p.loopSizeDownButton, &p.loopSizeButton, &p.loopSizeUpButton,
          &p.loopDoubleButton, &p.loopActiveButton, &p.autoLoopButtons[0], &p.autoLoopButtons[1], &p.autoLoopButtons[2],
          &p.autoLoopButtons[3], &p.autoLoopButtons[4] },
        { &p.jumpBack4Button, &p.jumpBackButton, &p.jumpSizeButton, &p.jumpForwardButton, &p.jumpForward4Button,
          &p.syncButton, &p.keyShiftButton, &p.keyButton, &p.keyLockButton },
        {},
    };
    for (auto* pad : p.hotcuePads)
        rows[2].push_back (pad);

    int checkedSizes = 0;
    for (int mode : { 0, 2 })
        for (int decks : { 2, 4 })
            for (int compact : { 0, 1, 2 })
                for (int w = 0; w <= 2000; w += 37)
                    for (int h = 0; h <= 1200; h += 43)
                    {
                        // The size is set last. From one step to the next the height changes, so
                        // setSize() triggers a layout that sees the token, the deck count and the
                        // view of this step.
                        tokens::compactLayoutMode = compact;
                        p.setVisibleDeckCount (decks);
                        p.setDeckMode (mode, false);
                        p.setSize (w, h);
                        ++checkedSizes;
                        const auto where = juce::String (w) + " x " + juce::String (h) + " view " + juce::String (mode);
                        for (auto* child : p.getChildren())
                        {
                            // ASSERT ends the test at the first bad size; with this many
                            // combinations, EXPECT could repeat one fault thousands of times.
                            const auto b = child->getBounds();
                            ASSERT_GE (b.getWidth(), 0) << where;
                            ASSERT_GE (b.getHeight(), 0) << where;
                            ASSERT_GE (b.getX(), 0) << where << " " << child->getName();
                            ASSERT_GE (b.getY(), 0) << where << " " << child->getName();
                        }
                        for (const auto& row : rows)
                        {
                            // In the stem view only the loop row keeps its place as a row: the
                            // jump buttons are hidden and the hot cues sit in the transport row.
                            // The comparison is by address, so row must stay a reference into
                            // rows.
                            if (mode == 2 && &row != &rows[0])
                                continue;
                            bool ranOut = false;
                            for (auto* b : row)
                            {
                                if (ranOut)
                                {
                                    ASSERT_EQ (b->getWidth(), 0) << where;
                                }
                                else if (b->getWidth() < 12)
                                    ranOut = true;
                            }
                        }
                    }
    // Guards against loops that check nothing. At present they cover 55 widths, 28 heights and 12
    // combinations of view, deck count and mode, 18480 sizes in all.
    EXPECT_GT (checkedSizes, 1000);
}

// A deck too short for every row (four decks on a laptop screen give each about 530 x 140 to
// 560 x 170) keeps a detail waveform of 40 px and every control of its three rows at 22 px or
// more: rows it has no place for share one place, and a click on that place's tab shows them.
// Nothing overlaps, and the tempo fader keeps a travel worth its place.
TEST_F (DeckPanelLayout, AShortDeckKeepsEveryRowOneClickAway)
{
    auto& p = panel();
    p.setVisibleDeckCount (4);
    const std::vector<std::vector<juce::Component*>> rows = {
        { &p.jumpBack4Button, &p.jumpBackButton, &p.jumpSizeButton, &p.jumpForwardButton, &p.jumpForward4Button, &p.keyLockButton,
          &p.keyButton, &p.keyShiftButton, &p.syncButton },
        { &p.loopInButton, &p.loopOutButton, &p.loopSizeDownButton, &p.loopSizeButton, &p.loopSizeUpButton, &p.autoLoopButtons[0],
          &p.autoLoopButtons[1], &p.autoLoopButtons[2], &p.autoLoopButtons[3], &p.autoLoopButtons[4], &p.loopActiveButton,
          &p.loopDoubleButton },
        { p.hotcuePads[0], p.hotcuePads[1], p.hotcuePads[2], p.hotcuePads[3], p.hotcuePads[4], p.hotcuePads[5], p.hotcuePads[6],
          p.hotcuePads[7] },
    };
    const auto shownWhole = [&] (int row, const juce::String& where) {
        for (auto* c : rows[(size_t) row])
        {
            EXPECT_TRUE (c->isVisible()) << where << ": row " << row;
            EXPECT_GE (c->getHeight(), 22) << where << ": row " << row;
            EXPECT_GE (c->getWidth(), 12) << where << ": row " << row;
            EXPECT_TRUE (p.getLocalBounds().contains (c->getBounds())) << where << ": row " << row;
        }
    };
    const auto overlaps = [&] (const juce::String& where) {
        // The first control of each visible row stands for the whole row. Rows that share a place
        // are hidden except for one, so hidden ones are left out, as their old bounds may lie
        // under the visible row.
        std::vector<juce::Component*> stacked { &p.overviewWaveform, &p.detailWaveform, &p.playButton, &p.titleLabel, &p.pitchSlider };
        for (const auto& row : rows)
            if (row[0]->isVisible())
                stacked.push_back (row[0]);
        for (auto& tab : p.rowTabs)
            if (tab.isVisible())
                stacked.push_back (&tab);
        for (size_t i = 0; i < stacked.size(); ++i)
            for (size_t j = i + 1; j < stacked.size(); ++j)
                EXPECT_FALSE (stacked[i]->getBounds().intersects (stacked[j]->getBounds()))
                    << where << ": " << stacked[i]->getBounds().toString() << " over " << stacked[j]->getBounds().toString();
    };

    int switched = 0;
    for (int width : { 527, 563, 804 })
        for (int h = DeckPanel::shortDeckHeight - 26; h <= 300; h += 4)
        {
            // The tabs pressed at the previous size have left another row selected. The field is
            // written before setSize(), whose layout then puts the loop row into the shared place.
            p.switchedRow = 1;
            p.setSize (width, h);
            const auto where = juce::String (width) + " x " + juce::String (h);
            EXPECT_GE (p.detailWaveform.getHeight(), 40) << where;
            EXPECT_GE (faderTravel (p), 60.0f) << where << ": the tempo fader's cap shows where the tempo stands";
            overlaps (where);
            if (h >= DeckPanel::shortDeckHeight)
            {
                EXPECT_GE (p.rowPlaces, 2) << where << ": the beat jumps, key and SYNC keep their own row";
            }
            if (h >= 240)
            {
                EXPECT_EQ (p.rowPlaces, 3) << where << ": a deck with room shows every row";
            }
            // Visibility is read afresh for each row, because a tab press hides the row shown
            // before. With one shared place, the loop row is visible at first, tab 0 hides it, so
            // row 1 is found hidden and needs its own tab, and then row 2: three switches. With
            // two places, only row 2 is hidden, which makes one.
            for (int row = 0; row < 3; ++row)
            {
                if (rows[(size_t) row][0]->isVisible())
                {
                    shownWhole (row, where);
                    continue;
                }
                // Left out: its tab is there and shows it.
                ++switched;
                auto& tab = p.rowTabs[row];
                ASSERT_TRUE (tab.isVisible()) << where << ": row " << row << " has no tab";
                EXPECT_GE (tab.getHeight(), 22) << where;
                pressAndRelease (tab);
                EXPECT_TRUE (tab.getToggleState()) << where;
                shownWhole (row, where + " after its tab");
                EXPECT_GE (p.detailWaveform.getHeight(), 40) << where << " after its tab";
                overlaps (where + " after its tab");
            }
        }
    EXPECT_GT (switched, 20) << "the sizes reach the short forms";

    // The empty deck's line, whole inside the waveform.
    p.setSize (527, DeckPanel::shortDeckHeight - 26);
    // The image has the waveform's size and paint() is called directly, so the recorded positions
    // are in the waveform's own coordinates and the image bounds can stand for its edges.
    juce::Image image (juce::Image::ARGB, p.detailWaveform.getWidth(), p.detailWaveform.getHeight(), true, juce::SoftwareImageType());
    viewtest::TextRecorder recorder (image);
    {
        juce::Graphics g (recorder);
        p.detailWaveform.paint (g);
    }
    const auto* line = viewtest::findText (recorder.texts(), "KEIN TRACK GELADEN");
    // Must be an ASSERT, because the next line dereferences the pointer.
    ASSERT_NE (line, nullptr) << viewtest::describe (recorder.texts());
    EXPECT_TRUE (image.getBounds().toFloat().contains (line->area)) << line->area.toString();
    viewtest::writeScreen (viewtest::paint (p, tokens::backgroundPrimary), "deck-panel-short-four-decks");
    p.switchedRow = 2;
    p.setSize (563, DeckPanel::shortDeckHeight);
    viewtest::writeScreen (viewtest::paint (p, tokens::backgroundPrimary), "deck-panel-short-four-decks-cues");
}

// A tab of a short deck's shared place repaints the whole place: the panel paints the BEAT
// JUMP tile and the dividers there itself, and a place laid out anew without a repaint kept
// the loop row's stripe across "BEAT JUMP".
TEST_F (DeckPanelLayout, ATabRepaintsTheWholePlaceItSwitches)
{
    auto& p = panel (0, 563, DeckPanel::shortDeckHeight - 26);
    p.setVisible (true); // a hidden component asks for no repaint
    p.setVisibleDeckCount (4);
    // The test needs all three rows in one place; only then does tab 0 exchange the loop row for
    // the beat jump row.
    ASSERT_EQ (p.rowPlaces, 1);
    // Selects the loop row first so that the press on tab 0 is a real change. The counter is
    // created between the two presses and so records only the repaints of the second.
    pressAndRelease (p.rowTabs[1]);
    RepaintCounter repaints (p);
    pressAndRelease (p.rowTabs[0]);
    ASSERT_FALSE (p.beatJumpGroupBounds.isEmpty());
    // Read after the switch, when the beat jump row has its new layout. The assertion before it
    // rules out an empty tile, for which the check would prove nothing.
    juce::RectangleList<int> place (p.beatJumpGroupBounds);
    place.add (p.syncButton.getBounds());
    for (const auto& r : place)
        EXPECT_TRUE (repaints.getAreas().containsRectangle (r)) << r.toString() << " is not repainted";
}

// The stem view of a short deck (four decks on a laptop or a full-HD screen, two on a laptop)
// keeps every control usable: its four stems at 18 px buttons in rows, or side by side where
// even rows do not fit, with their names and levels whole; the loop row, the hot cues and the
// stem view's side controls share one place, each behind a tab that shows it; the tempo
// fader keeps its travel; nothing lies over anything else.
TEST_F (DeckPanelLayout, TheStemViewOfAShortDeckSharesOnePlaceBehindTabs)
{
    auto& p = panel();
    const auto stems = [&] { return p.stemView.get(); };
    int shortForms = 0, sideBySide = 0;
    for (const auto& [width, height, decks] : { std::tuple { 526, 141, 4 }, std::tuple { 563, 166, 4 }, std::tuple { 803, 241, 4 },
                                                std::tuple { 526, 210, 2 }, std::tuple { 1200, 420, 2 } })
    {
        const auto where = juce::String (width) + " x " + juce::String (height) + ", " + juce::String (decks) + " decks";
        p.setVisibleDeckCount (decks);
        p.setDeckMode (2, false);
        p.setSize (width, height);
        p.switchedRow = 1;
        // setSize() has already laid the panel out with the old row, and calling it again with the
        // same size would do nothing, so the layout is run directly.
        p.resized();
        EXPECT_GE (faderTravel (p), 60.0f) << where;
        // Tab 3 leads to controls of the stem view, and its being visible is taken as the sign of
        // the short form.
        const bool shortForm = p.rowTabs[3].isVisible();
        shortForms += shortForm ? 1 : 0;

        // Tab 0, the beat jump row, has no part in the stem view. A panel that is not in the short
        // form goes through this loop once, without a press, and leaves at the break.
        for (int tab : { 1, 2, 3, 4 })
        {
            if (shortForm)
                pressAndRelease (p.rowTabs[tab]);
            const auto at = where + (shortForm ? ", tab " + juce::String (tab) : juce::String());
            std::vector<std::pair<juce::String, juce::Component*>> shown;
            for (int i = 0; i < 4; ++i)
            {
                auto& r = stems()->rows[(size_t) i];
                // The casts give all four tuples the same type, which the braced list needs.
                for (auto [name, c, minW, minH] : { std::tuple { "S", (juce::Component*) &r.soloButton, 18, 18 }, std::tuple { "M", (juce::Component*) &r.muteButton, 18, 18 },
                                                    std::tuple { "pan", (juce::Component*) &r.panKnob, 18, 18 }, std::tuple { "volume", (juce::Component*) &r.volumeSlider, 40, 14 } })
                {
                    EXPECT_TRUE (c->isVisible()) << at << ": " << name << i;
                    EXPECT_GE (c->getWidth(), minW) << at << ": " << name << i;
                    EXPECT_GE (c->getHeight(), minH) << at << ": " << name << i;
                    shown.push_back ({ juce::String (name) + juce::String (i), c });
                }
                for (auto* label : { &r.nameLabel, &r.valueLabel })
                {
                    // A label squeezes its text down to this scale before cutting it, so the text
                    // is whole when its width at that scale fits.
                    const float needed = label->getFont().getStringWidthFloat (label->getText()) * juce::Font::getDefaultMinimumHorizontalScaleFactor();
                    EXPECT_LE (needed, (float) label->getWidth()) << at << ": " << label->getText() << " is cut";
                    EXPECT_GE ((float) label->getHeight(), label->getFont().getHeight() - 1.0f) << at << ": " << label->getText();
                    shown.push_back ({ label->getText(), label });
                }
                if (stems()->getLaneAreas()[(size_t) i].isEmpty())
                {
                    EXPECT_EQ (r.nameLabel.getY(), stems()->rows[0].nameLabel.getY()) << at << ": only stems side by side leave their lanes out";
                }
                // Looks at the fourth stem only, so each pass over a tab adds at most one. The
                // total counts passes, not sizes, which is enough for the check that it is at
                // least one.
                sideBySide += i == 3 && r.nameLabel.getY() == stems()->rows[0].nameLabel.getY() ? 1 : 0;
            }
            // The side controls, the loop row and the hot cues: shown, or behind a tab that shows.
            const std::pair<int, std::vector<juce::Component*>> groups[] = {
                { 1, { &p.loopInButton, &p.loopOutButton, &p.loopSizeButton, &p.loopActiveButton, &p.autoLoopButtons[4] } },
                { 2, { p.hotcuePads[0], p.hotcuePads[7] } },
                { 3, { &stems()->modeBox, &stems()->computeButton, &stems()->statusLabel } },
                { 4, { &stems()->masterSlider, &stems()->fxTargetBox, &stems()->fxOnButton } },
            };
            for (const auto& [groupTab, members] : groups)
                for (auto* c : members)
                {
                    // isVisible() reports only the component's own flag. A control inside the stem
                    // view keeps its flag when the whole view is hidden, so the view has to be
                    // asked as well.
                    const bool visible = c->isVisible() && (c->getParentComponent() == &p || stems()->isVisible());
                    // In the short form exactly the group of the pressed tab may show. Otherwise
                    // there are no tabs, and all four groups must be visible together.
                    if (shortForm && groupTab != tab)
                    {
                        EXPECT_FALSE (visible) << at << ": tab " << groupTab << " shows behind tab " << tab;
                        continue;
                    }
                    EXPECT_TRUE (visible) << at << ": tab " << groupTab;
                    EXPECT_GE (c->getHeight(), c == &stems()->statusLabel || c == &stems()->masterSlider ? 14 : 20) << at << ": tab " << groupTab;
                    EXPECT_GE (c->getWidth(), 12) << at << ": tab " << groupTab;
                    shown.push_back ({ "group " + juce::String (groupTab), c });
                }
            for (int k = 1; shortForm && k < DeckPanel::numRowTabs; ++k)
                shown.push_back ({ "tab " + juce::String (k), &p.rowTabs[k] });
            shown.push_back ({ "fader", &p.pitchSlider });
            shown.push_back ({ "play", &p.playButton });
            for (size_t a = 0; a < shown.size(); ++a)
                for (size_t b = a + 1; b < shown.size(); ++b)
                    EXPECT_FALSE (inPanel (p, *shown[a].second).intersects (inPanel (p, *shown[b].second)))
                        << at << ": " << shown[a].first << " " << inPanel (p, *shown[a].second).toString() << " over " << shown[b].first << " "
                        << inPanel (p, *shown[b].second).toString();
            if (! shortForm)
                break;
        }
        // The last press left tab 4 selected; going back to the loop row gives every picture the
        // same starting state.
        p.switchedRow = 1;
        p.resized();
        viewtest::writeScreen (viewtest::paint (p, tokens::backgroundPrimary), "deck-panel-stems-" + juce::String (width) + "x" + juce::String (height));
    }
    EXPECT_GE (shortForms, 3);
    EXPECT_GE (sideBySide, 1) << "no size put the stems side by side";
}
