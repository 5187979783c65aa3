/*
 * Turns the view's size and the owner's shared place into rectangles, the stems into peaks, and
 * both into the picture and the mouse seeks. resized() picks one of two layouts, and each fills
 * iconAreas and laneAreas along with the control bounds. The peaks are counted per lane pixel, so
 * computePeaks() has to run after the lanes are set and again whenever they change. paint() draws
 * from those stored areas and peaks and reads the deck's times afresh. markerSpans() serves both
 * paint() and scrubFromMouse(), which keeps a click on a marker and the marker's time together.
 */
#include "ui/pads/StemDeckView.h"

#include "look/MixerOptions.h"
#include "look/Tokens.h"
#include "look/ZelLookAndFeel.h"

#include <cmath>

namespace
{
/** A widget of its own size centred on a piece; where the piece is smaller it overhangs
    equally on both sides. */
juce::Rectangle<int> centredOn (juce::Rectangle<int> piece, int w, int h)
{
    // The halves are integer divisions: 20 px of widget in a 25 px piece leaves 2 px on the left
    // and 3 on the right, and 24 px in a 20 px piece starts 2 px before it.
    return { piece.getX() + (piece.getWidth() - w) / 2, piece.getY() + (piece.getHeight() - h) / 2, w, h };
}

juce::Colour stemColour (int i) { return juce::Colour (padstemsopts::stemColour[(size_t) i].load()); }

// Draws in the colour already set on the context, so the caller sets it first. Shapes are
// fractions of the box and scale with it, while the line width stays 1.6 px at any size.
void drawStemIcon (juce::Graphics& g, int stem, juce::Rectangle<float> box)
{
    const float w = box.getWidth(), h = box.getHeight(), y0 = box.getY();
    const float cx = box.getCentreX(), cy = box.getCentreY();
    const juce::PathStrokeType stroke (1.6f);
    switch (stem)
    {
        case 0: // microphone
            g.fillRoundedRectangle (cx - 0.21f * w, y0 + 0.08f * h, 0.42f * w, 0.5f * h, 0.21f * w);
            g.drawLine (cx, y0 + 0.58f * h, cx, y0 + 0.9f * h, 1.6f);
            g.drawLine (cx - 0.22f * w, y0 + 0.9f * h, cx + 0.22f * w, y0 + 0.9f * h, 1.6f);
            break;
        case 1: // drum
        {
            g.drawEllipse (cx - 0.35f * w, cy - 0.18f * h, 0.7f * w, 0.28f * h, 1.6f);
            g.drawLine (cx - 0.35f * w, cy - 0.04f * h, cx - 0.35f * w, cy + 0.24f * h, 1.6f);
            g.drawLine (cx + 0.35f * w, cy - 0.04f * h, cx + 0.35f * w, cy + 0.24f * h, 1.6f);
            juce::Path arc;
            arc.addCentredArc (cx, cy + 0.24f * h, 0.35f * w, 0.14f * h, 0.0f, 0.0f, juce::MathConstants<float>::pi, true);
            g.strokePath (arc, stroke);
            break;
        }
        case 2: // two pills
            // With a width of 0.34 w the pills run from -0.289 w to 0.051 w and from -0.051 w to
            // 0.289 w around the centre: they overlap by 0.102 w and the pair stays centred.
            for (float left : { cx - 0.289f * w, cx - 0.051f * w })
                g.drawRoundedRectangle (left, cy - 0.25f * h, 0.34f * w, 0.5f * h, 0.136f * w, 1.6f);
            break;
        default: // note
        {
            // The head's height is taken from w too, which keeps its shape in a box that is not
            // square. Its right edge falls at cx + 0.08 w, exactly where the upright line starts.
            g.fillEllipse (cx - 0.24f * w, cy + 0.14f * h, 0.32f * w, 0.24f * w);
            g.drawLine (cx + 0.08f * w, cy + 0.2f * h, cx + 0.08f * w, cy - 0.3f * h, 1.6f);
            juce::Path flag;
            flag.startNewSubPath (cx + 0.08f * w, cy - 0.3f * h);
            flag.quadraticTo (cx + 0.24f * w, cy - 0.2f * h, cx + 0.14f * w, cy + 0.02f * h);
            g.strokePath (flag, stroke);
            break;
        }
    }
}
} // namespace

//==============================================================================
void StemDeckView::setSharedPlace (juce::Rectangle<int> place, int setup)
{
    // Unchanged values stop here, which spares a new layout and a new peak count. Otherwise
    // resized() is called by hand, because the component's own size has not changed and nothing
    // else would trigger it.
    if (place == sharedPlace && setup == sharedSetup)
        return;
    sharedPlace = place;
    sharedSetup = setup;
    resized();
    repaint();
}

// The side column decides the height: four rows need 4 * 24 = 96, the column 22 + 20 + 22 + 4 + 4
// + 24 + 14 = 110, and the two 6 px insets bring that to 122. These sums mirror the numbers in
// resized() and have to change with them.
bool StemDeckView::fitsRegularForm (int width, int height)
{
    // Rows wide enough for a lane beside their controls and the side column, each row's
    // buttons at the short form's height at least (24 px rows less their insets), the side
    // column's boxes and button without their captions.
    return width >= 600 && height >= 12 + std::max (4 * (shortRowHeight + 6), 22 + 20 + 22 + 2 * 2 + 4 + 24 + 14);
}

// Pieces are cut from the strip's left end, then from its right end, and the lane gets the
// remainder. In a strip that is too narrow the later cuts run out first, so the percentage, volume
// and pan suffer before the name and buttons do.
void StemDeckView::layoutRow (int stem, juce::Rectangle<int> strip, const RowSizes& z)
{
    auto& r = rows[(size_t) stem];
    const int h = strip.getHeight(), b = std::min (z.button, h);
    // No cut takes more than is left, so an exhausted strip yields pieces of zero width instead of
    // overlapping ones.
    auto cut = [&strip] (bool fromLeft, int width)
    { return fromLeft ? strip.removeFromLeft (std::min (width, strip.getWidth())) : strip.removeFromRight (std::min (width, strip.getWidth())); };

    iconAreas[(size_t) stem] = cut (true, z.icon).reduced (z.iconInset);
    r.nameLabel.setBounds (cut (true, z.name).reduced (2, 0));
    cut (true, z.nameGap);
    r.soloButton.setBounds (centredOn (cut (true, b), b, b));
    cut (true, z.buttonGap);
    r.muteButton.setBounds (centredOn (cut (true, b), b, b));
    cut (true, z.afterButtons);
    r.valueLabel.setBounds (cut (false, z.value));
    cut (false, z.valueGap);
    // The slider keeps its full width even when its cut came out narrower, and then overhangs the
    // piece; the percentage label above shrinks with its piece instead.
    r.volumeSlider.setBounds (centredOn (cut (false, z.volume), z.volume, std::min (z.volumeHeight, h)));
    cut (false, 6);
    const int knobHeight = std::min (32, h), knobWidth = z.panWidth > 0 ? z.panWidth : knobHeight;
    r.panKnob.setBounds (centredOn (cut (false, knobWidth + 2), knobWidth, knobHeight));
    cut (false, z.laneGap);
    // An inset larger than the remainder gives an empty lane, which paint(), computePeaks() and
    // markerSpans() each skip.
    laneAreas[(size_t) stem] = strip.reduced (z.laneInsetX, z.laneInsetY);
}

void StemDeckView::layoutShortColumn (int stem, juce::Rectangle<int> column)
{
    // Name and percentage on one line; below them the buttons over the volume, the pan knob
    // beside both at their height; the lane in what is left.
    auto& r = rows[(size_t) stem];
    // An empty icon area makes paint() leave out the icon and its panel.
    iconAreas[(size_t) stem] = {};
    auto top = column.removeFromTop (std::min (14, column.getHeight()));
    r.valueLabel.setBounds (top.removeFromRight (std::min (36, top.getWidth())));
    r.nameLabel.setBounds (top);
    column.removeFromTop (std::min (1, column.getHeight()));
    const int rest = column.getHeight();
    // The button side grows from 20 to 24 px as long as the lane keeps its least height; 14 is the
    // volume's height and 3 the two gaps. A 60 px column has rest = 45, so b = 22, the controls
    // take 37 and the lane gets 45 - 37 - 2 = 6. In a very low column rest - 15 takes over and
    // shrinks the buttons, down to 0.
    const int b = std::max (0, std::min ({ 24, std::max (20, rest - 14 - 3 - shortLaneHeight), rest - 15 }));
    auto controls = column.removeFromTop (std::min (rest, b + 1 + 14));
    // Limiting the knob to a third of the width leaves the buttons and the volume the larger share
    // of a narrow column.
    const int knob = std::min ({ 36, controls.getHeight(), controls.getWidth() / 3 });
    r.panKnob.setBounds (controls.removeFromRight (knob + 2).withSizeKeepingCentre (knob, knob));
    controls.removeFromRight (std::min (2, controls.getWidth()));
    auto buttons = controls.removeFromTop (b);
    r.soloButton.setBounds (buttons.removeFromLeft (b).withSizeKeepingCentre (b, b));
    buttons.removeFromLeft (std::min (2, buttons.getWidth()));
    r.muteButton.setBounds (buttons.removeFromLeft (b).withSizeKeepingCentre (b, b));
    controls.removeFromTop (std::min (1, controls.getHeight()));
    r.volumeSlider.setBounds (controls);
    column.removeFromTop (std::min (2, column.getHeight()));
    // A 57 px column would leave 5 px here, less than the least height, so the lane is dropped and
    // the stem shows its controls alone.
    laneAreas[(size_t) stem] = column.getHeight() >= shortLaneHeight ? column : juce::Rectangle<int>();
}

void StemDeckView::layoutShortForm()
{
    // Three pixels stay free above the owner's strip and one at either end of the area, so h is
    // the strip's top less 5. Rows need h >= 78: a strip starting at y = 83 still gives four rows
    // of 18 px, one at 82 gives columns.
    auto area = getLocalBounds().withBottom (std::max (0, sharedPlace.getY() - 3)).reduced (2, 1);
    const int h = area.getHeight();
    if ((h - 3 * 2) / 4 >= shortRowHeight)
    {
        const int rowHeight = (h - 3 * 2) / 4;
        for (int i = 0; i < 4; ++i)
        {
            // The pan width of 0 ties the knob to the row height, and the 24 px buttons shrink to
            // the row as well. In an 18 px row the controls and gaps take 123 px from the left and
            // 151 from the right; the lane has what remains, 16 px high.
            layoutRow (i, area.removeFromTop (rowHeight), { 20, 2, 56, 3, 24, 2, 6, 36, 3, 80, 20, 0, 6, 0, 1 });
            area.removeFromTop (std::min (2, area.getHeight()));
        }
    }
    else
    {
        // Lower still: the four stems side by side, each a column of its controls.
        const int gap = 8, columnWidth = std::max (0, (area.getWidth() - 3 * gap) / 4);
        for (int i = 0; i < 4; ++i)
        {
            layoutShortColumn (i, area.removeFromLeft (columnWidth));
            area.removeFromLeft (std::min (gap, area.getWidth()));
        }
    }

    // The side column's controls, in the owner's place as it asks.
    modeLabel.setVisible (false);
    // Setup 0 fails this test and the next one, so both groups are hidden and the strip is free
    // for the owner's row.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &modeBox, &computeButton, &statusLabel })
        c->setVisible (sharedSetup == 1);
    for (juce::Component* c : std::initializer_list<juce::Component*> { &masterLabel, &masterSlider, &fxLabel, &fxTargetBox, &fxOnButton })
        c->setVisible (sharedSetup == 2);
    auto place = sharedPlace;
    const int w = place.getWidth();
    auto captionWidth = [] (juce::Label& l) { return juce::roundToInt (l.getFont().getStringWidthFloat (l.getText())) + 6; };
    if (sharedSetup == 1)
    {
        // Shares are taken from the full width w, not from what is left, and are capped. At w =
        // 400 the mode box gets 120, the button 144 and the status the last 400 - 120 - 4 - 144 -
        // 6 = 126.
        modeBox.setBounds (place.removeFromLeft (std::min (w * 30 / 100, 130)));
        place.removeFromLeft (std::min (4, place.getWidth()));
        computeButton.setBounds (place.removeFromLeft (std::min (w * 36 / 100, 150)));
        place.removeFromLeft (std::min (6, place.getWidth()));
        statusLabel.setBounds (place);
    }
    else if (sharedSetup == 2)
    {
        masterLabel.setBounds (place.removeFromLeft (captionWidth (masterLabel)));
        masterSlider.setBounds (place.removeFromLeft (std::min (w * 26 / 100, 110)));
        place.removeFromLeft (std::min (10, place.getWidth()));
        fxLabel.setBounds (place.removeFromLeft (captionWidth (fxLabel)));
        // The button is cut from the right end before the box is placed, so the box absorbs a
        // shortage of width and the button keeps its 36 px longer.
        fxOnButton.setBounds (place.removeFromRight (std::min (36, place.getWidth())));
        place.removeFromRight (std::min (4, place.getWidth()));
        fxTargetBox.setBounds (place);
    }
}

void StemDeckView::resized()
{
    // An empty shared place selects the regular form. This branch must return, or the code below
    // would show the controls again and overwrite the short layout.
    if (! sharedPlace.isEmpty())
    {
        layoutShortForm();
        if (stems != nullptr)
            computePeaks();
        return;
    }
    // The short form may have hidden these, so they are shown again here; the three captions are
    // decided further down, once the column's height is known.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &modeBox, &computeButton, &statusLabel, &masterSlider, &fxTargetBox,
                                                                        &fxOnButton })
        c->setVisible (true);

    auto content = getLocalBounds().reduced (6);
    // The two rules meet without a jump: at a width of 492 the content is 480 and a quarter of it
    // is 120. The cap of 220 is reached at a width of 892.
    const int sideWidth = getWidth() < 492 ? 120 : std::min (220, content.getWidth() / 4);
    auto side = content.removeFromRight (std::min (sideWidth, content.getWidth()));
    content.removeFromRight (std::min (6, content.getWidth()));

    // Integer division leaves up to 3 px unused below the last row, in exchange for four rows of
    // equal height.
    const int rowHeight = content.getHeight() / 4;
    for (int i = 0; i < 4; ++i)
    {
        auto strip = content.removeFromTop (rowHeight);
        strip.removeFromTop (std::min (3, strip.getHeight()));
        strip.removeFromBottom (std::min (3, strip.getHeight()));
        // In a view of 600 by 122 the strip is 435 px wide and 21 high, so the buttons are 21 px
        // square. The cuts take 173 px from the left and 188 from the right, and 74 less the
        // insets leaves a lane of 70 px.
        layoutRow (i, strip, { 26, 4, 90, 4, 30, 3, 8, 42, 4, 94, 24, 32, 8, 2, 2 });
    }

    // The status and the button are cut before anything from the top, so they keep their heights
    // in a short column and the effect row, cut last, is the first to be squeezed.
    auto fromBottom = [&side] (int height) { return side.removeFromBottom (std::min (height, side.getHeight())); };
    statusLabel.setBounds (fromBottom (14));
    auto buttonStrip = fromBottom (24);
    computeButton.setBounds (buttonStrip.reduced (0, 1));
    fromBottom (4);
    // The gap is measured on the height left above the button: 2 px up to 71, then one more for
    // every 24 px, up to 6 from 144.
    const int g = side.getHeight() <= 47 ? 2 : std::min (6, side.getHeight() / 24);

    // A column too short for its captions leaves them out (the boxes say what they hold).
    const bool captions = side.getHeight() >= 3 * 12 + 22 + 20 + 22 + 2 * g;
    // With the gap of 4 that applies at this height, captions need 36 + 64 + 8 = 108 px of column,
    // which is a view height of 162.
    for (auto* caption : { &modeLabel, &masterLabel, &fxLabel })
        caption->setVisible (captions);
    auto fromTop = [&side] (int height) { return side.removeFromTop (std::min (height, side.getHeight())); };
    modeLabel.setBounds (captions ? fromTop (12) : juce::Rectangle<int>());
    modeBox.setBounds (fromTop (22));
    fromTop (g);
    masterLabel.setBounds (captions ? fromTop (12) : juce::Rectangle<int>());
    masterSlider.setBounds (fromTop (20));
    fromTop (g);
    fxLabel.setBounds (captions ? fromTop (12) : juce::Rectangle<int>());
    auto fxRow = fromTop (22);
    fxOnButton.setBounds (fxRow.removeFromRight (std::min (44, fxRow.getWidth())));
    fxRow.removeFromRight (std::min (4, fxRow.getWidth()));
    fxTargetBox.setBounds (fxRow);

    if (stems != nullptr)
        computePeaks();
}

//==============================================================================
void StemDeckView::buildBlockPeaks()
{
    // The buffer's address is the key, so a mere resize reuses the maxima. Samples rewritten
    // within the same buffer would go unnoticed.
    if (blockPeaksOf == stems.get())
        return;
    const int n = stems->getNumSamples();
    // Rounded up so the tail gets its own block: 1000 samples make 4 blocks, the last covering 768
    // to 999.
    const int numBlocks = (n + blockSize - 1) / blockSize;
    for (int i = 0; i < 4; ++i)
    {
        // Each stem is a stereo pair, channels 2i and 2i + 1, and the louder side counts. The
        // buffer must have 8 channels; computePeaks() checks that before it calls here.
        const auto* l = stems->getReadPointer (2 * i);
        const auto* r = stems->getReadPointer (2 * i + 1);
        auto& bp = blockPeaks[(size_t) i];
        bp.assign ((size_t) numBlocks, 0.0f);
        for (int b = 0; b < numBlocks; ++b)
        {
            const int start = b * blockSize, end = std::min (n, start + blockSize);
            float m = 0.0f;
            for (int s = start; s < end; ++s)
                m = std::max (m, std::max (std::abs (l[s]), std::abs (r[s])));
            bp[(size_t) b] = m;
        }
    }
    blockPeaksOf = stems.get();
}

void StemDeckView::computePeaks()
{
    // A missing, empty or too narrow buffer leaves the previous peaks as they are. The test must
    // come before buildBlockPeaks(), which uses the buffer unchecked.
    if (stems == nullptr || stems->getNumSamples() <= 0 || stems->getNumChannels() < 8)
        return;
    buildBlockPeaks();

    const long long n = stems->getNumSamples();
    for (int i = 0; i < 4; ++i)
    {
        const int laneWidth = laneAreas[(size_t) i].getWidth();
        // A lane without width still gets one zero entry, since paint() takes an empty vector to
        // mean that there are no peaks to draw.
        const int count = std::max (1, laneWidth);
        auto& p = peaks[(size_t) i];
        p.assign ((size_t) count, 0.0f);
        if (laneWidth < 1)
            continue;

        const auto* l = stems->getReadPointer (2 * i);
        const auto* r = stems->getReadPointer (2 * i + 1);
        const auto& bp = blockPeaks[(size_t) i];
        auto scan = [l, r] (long long from, long long to, float m)
        {
            for (auto s = from; s < to; ++s)
                m = std::max (m, std::max (std::abs (l[s]), std::abs (r[s])));
            return m;
        };
        for (int k = 0; k < count; ++k)
        {
            // A column's end is the same expression as the next column's start, so neighbours
            // neither overlap nor leave samples out. With 1,024,000 samples over 256 columns,
            // column 1 covers 4000 up to 8000.
            const auto first = (long long) ((double) k / count * (double) n);
            const auto end = std::min (n, (long long) ((double) (k + 1) / count * (double) n));
            // With fewer samples than columns some columns hold none, and those keep their 0.
            if (first >= end)
                continue;
            // Whole blocks from their maxima, the partial blocks at either end sample by sample.
            const long long firstBlock = (first + blockSize - 1) / blockSize, endBlock = end / blockSize;
            float m = 0.0f;
            // A column without a whole block is read directly: for 300 to 500 firstBlock is 2 and
            // endBlock 1, and the three-part way would read past the column. For 4000 to 8000 they
            // are 16 and 31, so 15 maxima and 96 + 64 samples replace 4000 samples.
            if (firstBlock >= endBlock)
                m = scan (first, end, m);
            else
            {
                m = scan (first, firstBlock * blockSize, m);
                for (auto b = firstBlock; b < endBlock; ++b)
                    m = std::max (m, bp[(size_t) b]);
                m = scan (endBlock * blockSize, end, m);
            }
            // Samples beyond full scale are capped, which keeps the bar inside its lane.
            p[(size_t) k] = std::min (1.0f, m);
        }
    }
}

//==============================================================================
void StemDeckView::paint (juce::Graphics& g)
{
    g.fillAll (tokens::backgroundPrimary);

    const double len = deck->lengthSeconds.load();
    // Without a track length the playhead stays at 0, which also avoids dividing by zero.
    const float v = len > 0.0 ? (float) juce::jlimit (0.0, 1.0, deck->getDisplayPositionSeconds() / len) : 0.0f;
    const float iconScale = (float) juce::jlimit (0.5, 1.5, padstemsopts::stemIconSize.load());

    for (int i = 0; i < 4; ++i)
    {
        const auto c = stemColour (i);
        const auto icon = iconAreas[(size_t) i];
        if (icon.getWidth() > 0 && icon.getHeight() > 0)
        {
            const auto name = rows[(size_t) i].nameLabel.getBounds();
            // The panel spans icon and name as one plate, unless the name was squeezed to nothing;
            // then the icon alone sets its size.
            auto panel = (name.getWidth() > 0 && name.getHeight() > 0 ? icon.getUnion (name) : icon).toFloat();
            panel = { panel.getX() - 3.0f, panel.getY() - 1.0f, panel.getWidth() + 6.0f, panel.getHeight() + 2.0f };
            g.setColour (tokens::backgroundPanel);
            g.fillRoundedRectangle (panel, 5.0f);
            g.setColour (c.withAlpha (0.45f));
            g.drawRoundedRectangle (panel, 5.0f, 1.0f);

            const auto f = icon.toFloat();
            g.setColour (ZelLookAndFeel::readableShadeOn (c, tokens::backgroundPanel));
            drawStemIcon (g, i, f.withSizeKeepingCentre (f.getWidth() * iconScale, f.getHeight() * iconScale));
        }

        const auto lane = laneAreas[(size_t) i];
        if (lane.getWidth() <= 0 || lane.getHeight() <= 0)
            continue;
        const auto lf = lane.toFloat();
        g.setColour (tokens::backgroundPanel);
        g.fillRoundedRectangle (lf, 4.0f);
        const int centre = lane.getY() + lane.getHeight() / 2;
        const auto& p = peaks[(size_t) i];
        if (p.empty())
        {
            g.setColour (c.withAlpha (0.25f));
            g.drawHorizontalLine (centre, lf.getX(), lf.getRight());
        }
        else
        {
            g.setColour (c.withAlpha (0.9f));
            // The smaller count guards the read, should the peaks have been counted for another
            // lane width.
            const int columns = std::min ((int) p.size(), lane.getWidth());
            for (int k = 0; k < columns; ++k)
            {
                // A full peak reaches 46% of the height either way: in a lane 50 px high that is
                // 23 px up and down, leaving a small margin at both edges.
                const float half = p[(size_t) k] * 0.46f * (float) lane.getHeight();
                g.drawVerticalLine (lane.getX() + k, (float) centre - half, (float) centre + half);
            }
        }
        g.setColour (tokens::borderSubtle);
        g.drawRoundedRectangle (lf, 4.0f, 1.0f);
        if (len > 0.0)
        {
            // Drawn after the waveform so that the played part is dimmed through the translucent
            // black, with the playhead line on top.
            g.setColour (juce::Colours::black.withAlpha (0.28f));
            g.fillRect (lf.withWidth (lf.getWidth() * v));
            g.setColour (juce::Colours::white.withAlpha (0.9f));
            g.fillRect (lf.getX() + lf.getWidth() * v - 0.75f, lf.getY(), 1.5f, lf.getHeight());
        }
    }

    // Markers come after the lanes because a span can cover several of them with the gaps between.
    // The list is empty without a track length, so the divisions by len below are reached with a
    // positive one.
    for (const auto span : len > 0.0 ? markerSpans() : std::vector<juce::Rectangle<int>>())
    {
        const float X = (float) span.getX(), W = (float) span.getWidth();
        const float Y0 = (float) span.getY(), Y1 = (float) span.getBottom();
        const auto at = [&] (double seconds) { return X + W * (float) juce::jlimit (0.0, 1.0, seconds / len); };

        const double loopIn = deck->loopInSeconds.load(), loopOut = deck->loopOutSeconds.load();
        if (deck->loopActive.load() && loopIn >= 0.0 && loopIn < loopOut)
        {
            // The lower bound needs no clamp, since the condition above already demands 0 <=
            // loopIn < loopOut. A loop running past the end is cut off at the span's right edge.
            const float sx = X + W * (float) std::min (1.0, loopIn / len), ex = X + W * (float) std::min (1.0, loopOut / len);
            g.setColour (tokens::accentPrimary.withAlpha (0.22f));
            // At least 1 px wide: half a second of a 300 s track over 400 px would be 0.67 px.
            g.fillRect (sx, Y0, std::max (1.0f, ex - sx), Y1 - Y0);
            g.setColour (tokens::accentPrimary);
            g.fillRect (sx - 0.6f, Y0, 1.2f, Y1 - Y0);
            g.fillRect (ex - 0.6f, Y0, 1.2f, Y1 - Y0);
        }

        const juce::Colour cueBlue (0xff2ec7ff);
        g.setFont (juce::Font (8.0f, juce::Font::bold));
        for (int k = 1; k <= 8; ++k)
        {
            const double seconds = deck->getHotcueSeconds (k - 1);
            // A negative time marks a slot without a cue; zero is a valid cue at the very start.
            if (seconds < 0.0)
                continue;
            const float x = at (seconds);
            g.setColour (cueBlue);
            g.fillRect (x - 0.5f, Y0, 1.0f, Y1 - Y0);
            g.setColour (juce::Colours::black.withAlpha (0.6f));
            g.fillRect (x, Y0, 9.0f, 10.0f);
            g.setColour (cueBlue);
            g.drawText (juce::String (k), juce::Rectangle<int> ((int) x, (int) Y0, 9, 10), juce::Justification::centred, true);
        }

        const double cue = deck->cueSeconds.load();
        if (cue >= 0.0)
        {
            g.setColour (tokens::accentWarning);
            g.fillRect (at (cue) - 0.7f, Y0, 1.4f, Y1 - Y0);
        }
    }

    if (state == 1 || state == 2)
    {
        const auto b = computeButton.getBounds().toFloat();
        g.setColour (deckColour.withAlpha (0.25f));
        g.fillRoundedRectangle (b, 4.0f);
        float f = 0.0f;
        // Progress above 1 fills the whole button and negative progress none of it. In between it
        // is a share: 0.25 of 120 px is 30 px.
        if (progress > 1.0f)
            f = b.getWidth();
        else if (progress >= 0.0f)
            f = std::max (0.0f, b.getWidth() * progress);
        g.setColour (deckColour.withAlpha (1.0f));
        g.fillRoundedRectangle (b.withWidth (f), 4.0f);
    }
}

//==============================================================================
void StemDeckView::mouseDown (const juce::MouseEvent& e) { scrubFromMouse (e); }
// Every drag event is tested afresh like a click: seeking pauses while the pointer is outside the
// spans, and in the column form it continues in whichever lane the pointer enters.
void StemDeckView::mouseDrag (const juce::MouseEvent& e) { scrubFromMouse (e); }

std::vector<juce::Rectangle<int>> StemDeckView::markerSpans() const
{
    std::vector<juce::Rectangle<int>> spans;
    const auto& first = laneAreas[0];
    // Lanes count as stacked when the first is not empty and the others share its left edge and
    // width. The row layouts meet this by using the same sizes for each row; columns differ in x.
    bool stacked = first.getWidth() > 0 && first.getHeight() > 0;
    for (const auto& lane : laneAreas)
        stacked = stacked && lane.getX() == first.getX() && lane.getWidth() == first.getWidth();
    if (stacked)
    {
        // One span from the top of the first lane to the bottom of the last, so a click in the gap
        // between two rows seeks too.
        spans.push_back (first.withBottom (laneAreas[3].getBottom()));
        return spans;
    }
    // Here each lane is a full timeline of its own, and its middle is the middle of the track.
    for (const auto& lane : laneAreas)
        if (lane.getWidth() > 0 && lane.getHeight() > 0)
            spans.push_back (lane);
    return spans;
}

void StemDeckView::scrubFromMouse (const juce::MouseEvent& e)
{
    const double len = deck->lengthSeconds.load();
    if (! (len > 0.0))
        return;
    const auto pos = e.getPosition();
    for (const auto span : markerSpans())
    {
        const int X = span.getX(), W = span.getWidth();
        // Both edges are included so the track's very end can be reached: with X = 100 and W =
        // 400, x = 300 gives 0.5 and x = 500 gives 1.0. The width test comes first and protects
        // the division below.
        if (W < 1 || pos.x < X || pos.x > X + W || pos.y < span.getY() || pos.y > span.getBottom())
            continue;
        deck->seekToProportion (juce::jlimit (0.0, 1.0, (double) (pos.x - X) / W));
        repaint();
        return;
    }
}
