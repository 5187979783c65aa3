// Where the deck panel places its children: two header forms, three views, a two- and a
// four-deck tempo column, rows that grow with the panel. Pure integer geometry: a strip
// taken from a side is never more than what is left, and what is left never goes below 0.

#include "ui/deck/DeckPanel.h"

#include "look/DeckDisplayOptions.h"
#include "look/Tokens.h"

namespace
{
using Area = juce::Rectangle<int>;

/** A width of factor × L (single precision, nearest integer), at least `minimum`. */
int widthOf (float factor, int length, int minimum = 12)
{
    return std::max (juce::roundToInt (factor * (float) length), minimum);
}

/** Integer centring: (outer - inner) / 2, the fraction dropped. */
int centred (int outer, int inner) { return (outer - inner) / 2; }

/** Centring in a row; a row lower than what it holds keeps it at its top, inside the panel. */
int centredIn (int row, int inner) { return std::max (0, centred (row, inner)); }

/** The detail waveform's smallest height, room for its "no track" line, its zoom buttons and
    a readable wave, and the thinnest overview it takes from. */
constexpr int minimumDetailHeight = 40, thinOverviewHeight = 8;

/** A panel shorter than this keeps 3 px above and below its content instead of 10, and one
    shorter than `normalHeaderHeight` always uses the compact header: the normal header
    stacks title, artist and the information row above the waveforms. */
constexpr int roomyHeight = 230, normalHeaderHeight = 280;

/** The tempo column's buttons and fields without the pitch fader, for four and for two
    decks, and its width. Where they would leave the fader less than its shortest travel (its
    cap from one end to the other), the fader stands beside them, `besideFaderWidth` wide, over
    the panel's whole height: its cap shows where the tempo stands on every screen. */
constexpr int tempoColumnFixed4 = 105, tempoColumnFixed2 = 91, tempoButtonsWidth = 44;
constexpr int minimumFaderTravel = 60, besideFaderWidth = 20, besideFaderGap = 3;

/** The room a button's text leaves at each side, and how far the look squeezes a text
    before it cuts it short. */
constexpr float modeButtonTextInset = 2.0f, modeButtonMinSqueeze = 0.65f;

/** The transport row's height and its buttons' size, from the height H below the header. */
void transportSizes (int H, int& rowH, int& btn)
{
    rowH = 24;
    btn = 22;
    if (H * 14 > 2399)
    {
        rowH = std::min (H * 14 / 100, 30);
        btn = std::min (rowH - 2, 26);
    }
}

/** The deck view's row a, overview ab and stack ao heights from the body height R. */
void rowSizes (int R, int& a, int& ab, int& ao)
{
    if (R * 18 <= 2199)
    {
        a = 22;
        ab = 24;
        ao = R * 38 <= 3999 ? 147 : 107 + std::min (R * 38 / 100, 96);
    }
    else if (R * 14 <= 2399)
    {
        a = std::min (R * 18 / 100, 26);
        ab = 24;
        ao = 27 + std::min (R * 38 / 100, 96) + 14 + 3 * a;
    }
    else
    {
        a = 26;
        ab = std::min (R * 14 / 100, 36);
        ao = (ab + 3) + std::min (R * 38 / 100, 96) + 14 + 78;
    }
}

/** The compact deck view's shift that splits the surplus of the body R above and below its
    content, for an inner width W. */
int surplusShift (int R, int W)
{
    int a = 0, ab = 0, ao = 0;
    rowSizes (R, a, ab, ao);
    const int s0 = std::max (std::min ({ std::max (W - 50, 1) * 38 / 100, 320, R }), 40);
    return juce::jlimit (0, R, (R - std::max (s0, ao)) / 2);
}

/** Joins the buttons first..last into one switch: the outer edges round, the inner ones joined. */
void joinAsSwitch (juce::TextButton* buttons, int first, int last)
{
    for (int i = first; i <= last; ++i)
        buttons[i].setConnectedEdges ((i > first ? juce::Button::ConnectedOnLeft : 0) | (i < last ? juce::Button::ConnectedOnRight : 0));
}

/** The mode-button block's three widths: a third, half of the rest, the remainder. */
void splitInThree (int total, int (&widths)[3])
{
    total = std::max (0, total);
    widths[0] = total / 3;
    widths[1] = (total - widths[0]) / 2;
    widths[2] = total - widths[0] - widths[1];
}
} // namespace

//==============================================================================
void DeckPanel::setVisibleDeckCount (int count)
{
    const int value = count == 2 ? 2 : 4;
    if (value == visibleDeckCount)
        return;
    visibleDeckCount = value;
    resized();
}

void DeckPanel::setMusicChildrenVisible (bool visible)
{
    const bool lcd = jogfx::displayType.load() == 1;
    jogDisplay.setVisible (visible && ! lcd);
    lcdDisplay.setVisible (visible && lcd);

    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &overviewWaveform, &detailWaveform, &pitchSlider, &bendDownButton, &bendUpButton, &bpmEditor, &bpmDownButton,
             &bpmUpButton, &masterBpmButton, &loopInButton, &loopOutButton, &loopSizeDownButton, &loopSizeUpButton,
             &loopSizeButton, &loopActiveButton, &loopDoubleButton, &jumpBack4Button, &jumpBackButton, &jumpSizeButton,
             &jumpForwardButton, &jumpForward4Button, &keyLockButton, &keyButton, &keyShiftButton, &syncButton, &zoomInButton,
             &zoomOutButton })
        c->setVisible (visible);
    for (auto& b : autoLoopButtons)
        b.setVisible (visible);
    for (int i = 0; i < 4; ++i)
        copyBpmButtons[i].setVisible (visible && i < visibleDeckCount);
}

//==============================================================================
void DeckPanel::resized()
{
    // A short panel (four decks on a laptop screen) gives its margins to the content.
    const bool roomy = getHeight() >= roomyHeight;
    const int margin = roomy ? 10 : 3;
    int X = 10, innerW = std::max (0, getWidth() - 20);
    const int innerH = std::max (0, getHeight() - 2 * margin);
    Area inner (X, margin, innerW, innerH);

    const int compactMode = tokens::compactLayoutMode;
    const bool compactHeader = deckMode != 0 || compactMode == 1
                               || ((getWidth() <= 799 || getHeight() < normalHeaderHeight) && compactMode != 2);
    modeButtonsInHeader = ! compactHeader;

    // Where the body below the header would leave the tempo column no room for its fader's
    // travel, the column runs down the panel's whole height beside header, body and transport
    // row, the fader beside its buttons.
    Area sideColumn;
    if (deckMode != 1 && compactHeader)
    {
        // The column's height below the header, as the view would lay it out.
        const int fixed = visibleDeckCount == 4 ? tempoColumnFixed4 : tempoColumnFixed2;
        const int below = std::max (0, innerH - std::min (30, innerH) - (roomy ? 2 : 1));
        int rowH = 0, btn = 0;
        transportSizes (below, rowH, btn);
        const int body = std::max (0, below - rowH - (roomy ? 6 : 3));
        const int column = deckMode == 0 ? body - surplusShift (body, innerW) : body;
        const int faderLength = minimumFaderTravel + 2 * getLookAndFeel().getSliderThumbRadius (pitchSlider);
        if (column < fixed + faderLength)
        {
            sideColumn = inner.removeFromLeft (std::min (besideFaderWidth + besideFaderGap + tempoButtonsWidth, innerW));
            inner.removeFromLeft (std::min (6, inner.getWidth()));
            X = inner.getX();
            innerW = inner.getWidth();
        }
    }

    if (compactHeader)
    {
        const int hdrH = std::min (30, innerH);
        layoutHeaderRow (inner.withHeight (hdrH), true);
        inner.removeFromTop (hdrH + (roomy ? 2 : 1));
    }

    // Transport row and the body above it.
    int rowH = 0, btn = 0;
    transportSizes (inner.getHeight(), rowH, btn);
    const auto transport = inner.removeFromBottom (rowH);
    inner.removeFromBottom (roomy ? 6 : 3);

    if (deckMode != 0)
        for (auto& tab : rowTabs)
            tab.setVisible (false);

    if (deckMode == 1)
    {
        setMusicChildrenVisible (false);
        for (auto* pad : hotcuePads)
            pad->setVisible (false);
        stemView->setVisible (false);
        padView->setVisible (true);
        padView->setBounds (inner);
        layoutTransportRow (transport, btn);
        return;
    }

    if (deckMode == 2)
    {
        setMusicChildrenVisible (false);
        padView->setVisible (false);
        stemView->setVisible (true);
        for (juce::Component* c : std::initializer_list<juce::Component*> {
                 &slipButton, &quantizeButton, &pitchSlider, &bendDownButton, &bendUpButton, &bpmEditor, &bpmDownButton,
                 &bpmUpButton, &masterBpmButton, &loopInButton, &loopOutButton, &loopSizeDownButton, &loopSizeUpButton,
                 &loopSizeButton, &loopActiveButton, &loopDoubleButton })
            c->setVisible (true);
        for (auto& b : autoLoopButtons)
            b.setVisible (true);
        for (int i = 0; i < 4; ++i)
            copyBpmButtons[i].setVisible (i < visibleDeckCount);

        const int R = inner.getHeight();
        if (sideColumn.isEmpty())
        {
            layoutMiniColumn (inner.removeFromLeft (std::min (tempoButtonsWidth, innerW)));
            inner.removeFromLeft (6);
        }
        else
        {
            layoutMiniColumn (sideColumn);
        }
        const int lh = R * 15 <= 1999 ? 20 : std::min (R * 15 / 100, 26);
        const int stemsHeight = std::max (0, R - lh - std::min (6, R - lh));
        for (auto& tab : rowTabs)
            tab.setVisible (false);
        if (StemDeckView::fitsRegularForm (inner.getWidth(), stemsHeight))
        {
            rowPlaces = 3;
            stemView->setSharedPlace ({}, 0);
            layoutLoopRow (inner.removeFromBottom (std::min (lh, R)));
            stemView->setBounds (inner.withHeight (stemsHeight));
            for (auto* pad : hotcuePads)
                pad->setVisible (true);
        }
        else
        {
            // A deck too short or narrow for the stems' regular form: the loop row, the hot
            // cues and the stem view's own side controls share one place along its bottom,
            // each behind a tab, as the deck view's rows do.
            rowPlaces = 1;
            const int shown = switchedRow == 0 ? 1 : switchedRow;
            auto place = inner.withTop (inner.getBottom() - std::min (20, R));
            const int tabW = std::min (34, place.getWidth() / 10);
            for (int i = 1; i < numRowTabs; ++i)
            {
                rowTabs[i].setVisible (true);
                rowTabs[i].setToggleState (i == shown, juce::dontSendNotification);
                rowTabs[i].setBounds (place.removeFromLeft (tabW));
            }
            joinAsSwitch (rowTabs, 1, numRowTabs - 1);
            place.removeFromLeft (std::min (6, place.getWidth()));
            stemView->setSharedPlace (place - inner.getPosition(), shown == 3 ? 1 : shown == 4 ? 2 : 0);
            stemView->setBounds (inner);

            for (juce::Component* c : std::initializer_list<juce::Component*> { &loopInButton, &loopOutButton, &loopSizeDownButton,
                                                                                 &loopSizeUpButton, &loopSizeButton, &loopActiveButton,
                                                                                 &loopDoubleButton })
                c->setVisible (shown == 1);
            for (auto& b : autoLoopButtons)
                b.setVisible (shown == 1);
            if (shown == 1)
                layoutLoopRow (place);
            const int padW = std::max ((place.getWidth() - 28) / 8, 12);
            for (auto* pad : hotcuePads)
            {
                pad->setVisible (shown == 2);
                if (shown == 2)
                {
                    pad->setBounds (place.removeFromLeft (padW));
                    place.removeFromLeft (std::min (4, place.getWidth()));
                }
            }
            // In front of the stem view, which lies under the place.
            juce::Array<juce::Component*> inPlace;
            for (auto* child : getChildren())
                if (child != stemView.get() && child->isVisible() && stemView->getBounds().intersects (child->getBounds()))
                    inPlace.add (child);
            for (auto* child : inPlace)
                child->toFront (false);
        }
        layoutTransportRow (transport, btn);
        return;
    }

    // Deck view
    padView->setVisible (false);
    stemView->setVisible (false);
    setMusicChildrenVisible (true);

    int a = 0, ab = 0, ao = 0;
    if (compactHeader)
        inner.removeFromTop (surplusShift (inner.getHeight(), innerW)); // surplus height above and below the content
    const int R = inner.getHeight();
    rowSizes (R, a, ab, ao);

    if (sideColumn.isEmpty())
    {
        layoutMiniColumn (inner.removeFromLeft (std::min (tempoButtonsWidth, innerW)));
        inner.removeFromLeft (6);
    }
    else
    {
        layoutMiniColumn (sideColumn);
    }

    const int W2 = inner.getWidth();
    const int S = std::max (std::min ({ W2 * 38 / 100, 320, R }), 40);
    const Area display (inner.getX(), inner.getY(), S, std::min (S, R));
    jogDisplay.setBounds (display);
    lcdDisplay.setBounds (display);
    inner.removeFromLeft (std::min (S, W2));
    inner.removeFromLeft (8);

    auto stack = inner;
    if (compactHeader)
    {
        stack = stack.withHeight (std::min (ao, R));
    }
    else
    {
        titleLabel.setBounds (stack.removeFromTop (std::min (19, R)));
        artistLabel.setBounds (stack.removeFromTop (14));
        stack.removeFromTop (4);
        layoutHeaderRow (stack.removeFromTop (24), false);
        stack.removeFromTop (6);
    }

    // A short deck (four decks on a small screen) keeps its detail waveform readable: short
    // of its minimum the overview thins first; then the hot-cue and loop rows share one place,
    // and at last the beat-jump row joins them there. A tab at the start of the shared place
    // switches its row, so every control stays one click away; SYNC also sits in the header.
    int places = 3;
    int overviewH = ab;
    const auto rowsGap = [&] { return places == 3 ? 6 : 3; };
    const auto detailLeft = [&] { return stack.getHeight() - (places * a + (places - 1) * 4 + rowsGap()) - overviewH - 3; };
    if (detailLeft() < minimumDetailHeight)
        overviewH = std::max (thinOverviewHeight, overviewH - (minimumDetailHeight - detailLeft()));
    while (detailLeft() < minimumDetailHeight && places > 1)
        --places;
    rowPlaces = places;

    // The row the shared place shows: with two places the beat jumps have their own row; the
    // stem view's own tabs show the loop row here.
    const int shown = (places == 2 && switchedRow == 0) || switchedRow >= 3 ? 1 : switchedRow;
    const bool jumpRow = places >= 2 || shown == 0, loopRow = places == 3 || shown == 1, padRow = places == 3 || shown == 2;

    Area pads;
    if (places == 3)
    {
        pads = stack.removeFromBottom (a);
        stack.removeFromBottom (4);
        layoutJumpRow (stack.removeFromBottom (a));
        stack.removeFromBottom (4);
        layoutLoopRow (stack.removeFromBottom (a));
        for (auto& tab : rowTabs)
            tab.setVisible (false);
    }
    else
    {
        auto shared = stack.removeFromBottom (a);
        if (places == 2)
        {
            stack.removeFromBottom (4);
            layoutJumpRow (stack.removeFromBottom (a));
        }
        const int first = places == 2 ? 1 : 0;
        const int tabW = std::min (34, shared.getWidth() / 8);
        for (int i = 3; i < numRowTabs; ++i)
            rowTabs[i].setVisible (false);
        joinAsSwitch (rowTabs, first, 2);
        for (int i = 0; i < 3; ++i)
        {
            rowTabs[i].setVisible (i >= first);
            rowTabs[i].setToggleState (i == shown, juce::dontSendNotification);
            if (i >= first)
                rowTabs[i].setBounds (shared.removeFromLeft (tabW));
        }
        shared.removeFromLeft (std::min (6, shared.getWidth()));
        if (shown == 0)
            layoutJumpRow (shared);
        else if (shown == 1)
            layoutLoopRow (shared);
        else
            pads = shared;
    }
    stack.removeFromBottom (rowsGap());

    for (juce::Component* c : std::initializer_list<juce::Component*> { &loopInButton, &loopOutButton, &loopSizeDownButton, &loopSizeUpButton,
                                                                         &loopSizeButton, &loopActiveButton, &loopDoubleButton })
        c->setVisible (loopRow);
    for (auto& b : autoLoopButtons)
        b.setVisible (loopRow);
    for (juce::Component* c : std::initializer_list<juce::Component*> { &jumpBack4Button, &jumpBackButton, &jumpSizeButton, &jumpForwardButton,
                                                                         &jumpForward4Button, &keyLockButton, &keyButton, &keyShiftButton, &syncButton })
        c->setVisible (jumpRow);
    if (! jumpRow)
    {
        beatJumpGroupBounds = {};
        beatJumpDividerX = 0;
    }
    overviewWaveform.setBounds (stack.removeFromTop (std::min (overviewH, stack.getHeight())));
    stack.removeFromTop (std::min (3, stack.getHeight()));
    detailWaveform.setBounds (stack);

    // Zoom buttons in the detail waveform's top right corner.
    const int z = stack.getHeight() <= 69 ? 14 : std::min (stack.getHeight() / 5, 18);
    auto zoomArea = stack.reduced (3);
    const int zoomH = std::max (0, std::min (z, zoomArea.getHeight()));
    zoomInButton.setBounds (zoomArea.removeFromRight (z).withHeight (zoomH));
    zoomArea.removeFromRight (3);
    zoomOutButton.setBounds (zoomArea.removeFromRight (z).withHeight (zoomH));
    zoomInButton.toFront (false);
    zoomOutButton.toFront (false);

    const int padW = std::max ((pads.getWidth() - 28) / 8, 12);
    for (auto* pad : hotcuePads)
    {
        pad->setVisible (padRow);
        pad->setBounds (pads.removeFromLeft (padW));
        pads.removeFromLeft (4);
    }

    layoutTransportRow (transport, btn);
}

//==============================================================================
void DeckPanel::layoutHeaderRow (juce::Rectangle<int> row, bool compactHeader)
{
    // The compact header starts 6 px in; the information row of the normal header does not.
    if (compactHeader)
        row.removeFromLeft (6);
    const int rowH = row.getHeight(), y = row.getY();
    const int rightEdge = row.getRight();

    const int d = std::min (110, row.getWidth());
    row.removeFromRight (d);
    // On a strip narrower than the block the indicators keep to the strip's left edge.
    const int indicatorX = std::max (row.getX(), rightEdge - d + centred (d, 110));
    const int indicatorY = y + centredIn (rowH, 20);
    syncIndicator.setBounds (indicatorX, indicatorY, 48, 20);
    masterIndicator.setBounds (indicatorX + 52, indicatorY, 58, 20);

    row.removeFromRight (6);
    const auto ejectSlot = row.removeFromRight (20);
    ejectButton.setBounds (ejectSlot.getX() + centred (ejectSlot.getWidth(), 18), y + centredIn (rowH, 18), 18, 18);
    row.removeFromRight (4);
    ejectDividerX = ejectSlot.getX() - 2;

    row.removeFromRight (5);
    auto keyBlock = row.removeFromRight (44);
    keyLabel.setBounds (keyBlock.removeFromTop (16));
    rangeLabel.setBounds (keyBlock);
    timeDividerX = keyBlock.getX() + 2;

    row.removeFromRight (5);
    lengthLabel.setBounds (row.removeFromRight (compactHeader ? 60 : 52));
    row.removeFromRight (5);
    remainLabel.setBounds (row.removeFromRight (compactHeader ? 86 : 92));
    row.removeFromRight (8);

    modeButtonsInHeader = false;
    const int left = row.getX(), T = row.getWidth();

    if (! compactHeader)
    {
        int rem = T;
        if (rem > 249)
        {
            phaseMeter.setBounds (left + rem - 120, y + centredIn (rowH, 14), 120, 14);
            rem -= 128;
        }
        else
        {
            phaseMeter.setBounds ({});
        }
        if (rem > 154)
        {
            const int b = std::min (rem, 203);
            layoutModeBlock ({ left, y + centredIn (rowH, 18), b, 18 }, 38, 3, 8);
            modeButtonsInHeader = true;
        }
        return;
    }

    const int titleH = std::min (17, rowH);
    if (T > 269)
    {
        phaseMeter.setBounds (left + T - 120, y + centredIn (rowH, 14), 120, 14);
        const int tPrime = T - 128;
        int titleW = tPrime;
        if (tPrime > 254)
        {
            const int b = std::min (T - 228, 203);
            layoutModeBlock ({ left + tPrime - b, y + centredIn (rowH, 18), b, 18 }, 38, 3, 8);
            modeButtonsInHeader = true;
            titleW = tPrime - b - 8;
        }
        titleLabel.setBounds (left, y, std::max (0, titleW), titleH);
        artistLabel.setBounds (left, y + titleH, std::max (0, titleW), rowH - titleH);
    }
    else
    {
        titleLabel.setBounds (left, y, T, 17);
        const int m = std::min ({ std::max (T / 2, 60), 120, T });
        const int lineH = std::max (0, rowH - 17);
        const int meterH = std::max (0, std::min (12, lineH));
        phaseMeter.setBounds (left + T - m, y + 17 + centred (lineH, meterH), m, meterH);
        artistLabel.setBounds (left, y + 17, std::max (0, T - m - std::min (4, T - m)), lineH);
    }
}

void DeckPanel::layoutModeBlock (juce::Rectangle<int> block, int slipWidth, int qGap, int modeGap)
{
    // SLIP, Q and the three view buttons, left to right.
    slipButton.setVisible (true);
    quantizeButton.setVisible (true);
    slipButton.setBounds (block.removeFromLeft (slipWidth));
    block.removeFromLeft (qGap);
    quantizeButton.setBounds (block.removeFromLeft (22));
    block.removeFromLeft (modeGap);
    int widths[3];
    splitInThree (block.getWidth(), widths);

    // Where a third is too narrow for a label, each button gets room in proportion to its
    // label, so that the short ones give way to the long one ("STEMS") before any is cut.
    float needed[3], neededTotal = 0.0f;
    bool allFit = true;
    for (int i = 0; i < 3; ++i)
    {
        auto& b = modeButtons[i];
        const auto font = getLookAndFeel().getTextButtonFont (b, block.getHeight());
        const float text = font.getStringWidthFloat (b.getButtonText());
        needed[i] = text + 2.0f * modeButtonTextInset;
        neededTotal += needed[i];
        allFit = allFit && modeButtonMinSqueeze * text + 2.0f * modeButtonTextInset <= (float) widths[i];
    }
    if (! allFit && neededTotal > 0.0f)
    {
        widths[0] = juce::roundToInt ((float) block.getWidth() * needed[0] / neededTotal);
        widths[1] = juce::roundToInt ((float) block.getWidth() * (needed[0] + needed[1]) / neededTotal) - widths[0];
        widths[2] = block.getWidth() - widths[0] - widths[1];
    }
    for (int i = 0; i < 3; ++i)
        modeButtons[i].setBounds (block.removeFromLeft (widths[i]));
}

//==============================================================================
void DeckPanel::layoutLoopRow (juce::Rectangle<int> row)
{
    const int L = row.getWidth();
    loopInButton.setBounds (row.removeFromLeft (widthOf (0.072f, L)));
    row.removeFromLeft (widthOf (0.01f, L, 0));
    loopOutButton.setBounds (row.removeFromLeft (widthOf (0.082f, L)));
    row.removeFromLeft (widthOf (0.02f, L, 0));
    loopSizeDownButton.setBounds (row.removeFromLeft (widthOf (0.045f, L)));
    loopSizeButton.setBounds (row.removeFromLeft (widthOf (0.105f, L)));
    loopSizeUpButton.setBounds (row.removeFromLeft (widthOf (0.045f, L)));
    row.removeFromLeft (widthOf (0.02f, L, 0));
    loopDoubleButton.setBounds (row.removeFromRight (widthOf (0.048f, L)));
    row.removeFromRight (widthOf (0.01f, L, 0));
    loopActiveButton.setBounds (row.removeFromRight (widthOf (0.13f, L)));
    row.removeFromRight (widthOf (0.018f, L, 0));

    const int each = std::max ((row.getWidth() - 16) / 5, 12);
    for (auto& b : autoLoopButtons)
    {
        b.setBounds (row.removeFromLeft (each));
        row.removeFromLeft (4);
    }
}

void DeckPanel::layoutJumpRow (juce::Rectangle<int> row)
{
    const int L = row.getWidth();
    beatJumpGroupBounds = row.removeFromLeft (widthOf (0.165f, L));
    row.removeFromLeft (widthOf (0.015f, L, 0));
    jumpBack4Button.setBounds (row.removeFromLeft (widthOf (0.058f, L)));
    jumpBackButton.setBounds (row.removeFromLeft (widthOf (0.058f, L)));
    jumpSizeButton.setBounds (row.removeFromLeft (widthOf (0.062f, L)));
    jumpForwardButton.setBounds (row.removeFromLeft (widthOf (0.058f, L)));
    jumpForward4Button.setBounds (row.removeFromLeft (widthOf (0.058f, L)));

    syncButton.setBounds (row.removeFromRight (widthOf (0.105f, L)));
    row.removeFromRight (widthOf (0.01f, L, 0));
    keyShiftButton.setBounds (row.removeFromRight (widthOf (0.10f, L)));
    row.removeFromRight (widthOf (0.01f, L, 0));
    keyButton.setBounds (row.removeFromRight (widthOf (0.115f, L)));
    row.removeFromRight (widthOf (0.01f, L, 0));
    keyLockButton.setBounds (row.removeFromRight (widthOf (0.09f, L)));

    beatJumpDividerX = row.getX() + row.getWidth() / 2;
}

//==============================================================================
void DeckPanel::layoutTransportRow (juce::Rectangle<int> row, int buttonSize)
{
    const int rowY = row.getY(), rowH = row.getHeight();
    playButton.setBounds (row.removeFromLeft (56));
    row.removeFromLeft (6);
    cueButton.setBounds (row.removeFromLeft (54));
    const int cueRight = cueButton.getRight();

    if (! modeButtonsInHeader)
    {
        int b = 155;
        if (row.getWidth() > 464)
            b = std::min (row.getWidth() / 3, deckMode == 0 ? 221 : 203);
        auto block = row.removeFromRight (b);
        block = { block.getX(), rowY + 2, block.getWidth(), std::max (rowH - 4, 0) };
        layoutModeBlock (block, 38, 3, 8);
    }

    const int gearY = rowY + std::max (0, centred (rowH, buttonSize));
    if (deckMode != 2 || rowPlaces != 3)
    {
        const int space = row.getWidth();
        const int s = std::min (buttonSize, space - 6);
        gearButton.setBounds (std::max (cueRight, cueRight + (space - 6) - s + centred (s, buttonSize)), gearY, buttonSize,
                              buttonSize);
        return;
    }

    gearButton.setBounds (cueRight + 6, gearY, buttonSize, buttonSize);
    // In the stem view the hot-cue pads sit between the gear and the mode block.
    row.removeFromLeft (6 + buttonSize + 6);
    row.removeFromRight (6);
    const int padW = std::max (0, (row.getWidth() - 28) / 8);
    for (auto* pad : hotcuePads)
    {
        pad->setBounds (row.removeFromLeft (padW));
        row.removeFromLeft (4);
    }
}

//==============================================================================
void DeckPanel::layoutMiniColumn (juce::Rectangle<int> column)
{
    // A column wider than its buttons holds the fader at its left, over its whole height.
    Area besideFader;
    if (column.getWidth() > tempoButtonsWidth + besideFaderGap)
    {
        besideFader = column.removeFromLeft (column.getWidth() - tempoButtonsWidth - besideFaderGap);
        column.removeFromLeft (besideFaderGap);
    }
    const int x = column.getX(), w = column.getWidth();
    const int half = std::max (0, std::min ((w - 2) / 2, w));
    const int secondX = x + (w + 2) / 2, secondW = std::max (0, w - (w + 2) / 2);

    const auto copyRow = [&] (int first) {
        const auto r = column.removeFromTop (12);
        copyBpmButtons[first].setBounds (x, r.getY(), half, r.getHeight());
        copyBpmButtons[first + 1].setBounds (secondX, r.getY(), secondW, r.getHeight());
        column.removeFromTop (2);
    };
    copyRow (0);
    if (visibleDeckCount == 4)
    {
        copyRow (2);
    }
    else
    {
        copyBpmButtons[2].setBounds ({});
        copyBpmButtons[3].setBounds ({});
    }
    masterBpmButton.setBounds (column.removeFromTop (13));
    column.removeFromTop (6);

    auto bend = column.removeFromTop (16);
    bendDownButton.setBounds (bend.removeFromLeft (half));
    bend.removeFromLeft (std::min (2, std::max (0, w - half)));
    bendUpButton.setBounds (bend);
    column.removeFromTop (5);

    const auto steps = column.removeFromBottom (15);
    bpmDownButton.setBounds (x, steps.getY(), half, steps.getHeight());
    bpmUpButton.setBounds (bendUpButton.getX(), steps.getY(), bendUpButton.getWidth(), steps.getHeight());
    column.removeFromBottom (2);
    bpmEditor.setBounds (column.removeFromBottom (15));
    column.removeFromBottom (5);
    pitchSlider.setBounds (besideFader.isEmpty() ? column : besideFader);
}
