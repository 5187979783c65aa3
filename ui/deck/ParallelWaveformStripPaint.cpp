// Painting of the beat-match strip: ruler, header column and separators under the rows;
// bar grid, playhead lines and the phase comparison over them.
#include "ui/deck/ParallelWaveformStrip.h"

#include "audio/AudioEngine.h"
#include "core/ViewClock.h"
#include "look/GeneralOptions.h"
#include "look/Localization.h"
#include "look/Tokens.h"
#include "look/ZelLookAndFeel.h"
#include "ui/deck/BarLabels.h"

#include <algorithm>
#include <cmath>

namespace
{
// Has to follow headerWidth and the inset in waveColumnArea(). Together with the width of w - 84
// it describes the same column.
constexpr int waveLeft = 76; // the wave column: rows from 74, inset by 2

juce::Font boldFont (float height) { return juce::Font (height, juce::Font::bold); }

bool hasTrack (const Deck& d) { return d.lengthSeconds.load() > 0.0; }
// Also the guard for the divisions by BPM in the grid and phase painting.
bool hasGrid (const Deck& d) { return d.trackBpm.load() > 0.0 && hasTrack (d); }
} // namespace

// Runs before the child views are painted, so only the ruler, the header and the gaps stay
// visible. The fill covers the full bounds because the strip is declared opaque.
void ParallelWaveformStrip::paint (juce::Graphics& g)
{
    const int w = getWidth();
    g.fillAll (tokens::backgroundPrimary);
    paintBarRuler (g, { waveLeft, 0, w - 84, rulerHeight });
    paintHeader (g);

    g.setColour (tokens::waveRowSeparator);
    // The line takes the second of the two gap pixels. With 50 pixel lanes the first view ends at
    // 64 and the line lies at 65.
    for (int j = 1; j < visibleCount; ++j)
        g.fillRect (headerWidth, rulerHeight + j * rowHeight() - 1, w - headerWidth, 1);
}

// Without a track nothing is drawn; with a track but no tempo only the playhead triangle appears.
void ParallelWaveformStrip::paintBarRuler (juce::Graphics& g, juce::Rectangle<int> area)
{
    auto& deck = engine.getDeck (0);
    const int x0 = area.getX(), y0 = area.getY(), width = area.getWidth(), h = area.getHeight();
    if (! hasTrack (deck) || width <= 0)
        return;
    const auto win = deckWindow (deck);
    const double bpm = deck.trackBpm.load();
    if (bpm > 0.0)
    {
        const double anchor = deck.gridAnchorSeconds.load();
        g.setColour (tokens::textSecondary.withAlpha (0.35f));
        // Short ticks from the denser set go first, so the taller numbered marks of the second set
        // are painted over them.
        for (const auto& m : gridedit::collectBarLabels (win.start, win.end, width, bpm, anchor, 10.0))
            g.fillRect (x0 + m.x, y0 + h - 4, 1, 4);

        g.setFont (boldFont (10.0f));
        // The numbers end where the ruler's buttons begin: one running on under them showed
        // its edge between them.
        const juce::Graphics::ScopedSaveState clip (g);
        const int buttonsLeft = std::min ({ zoomOutButton.getX(), zoomInButton.getX(), gridButton.getX() });
        // At a width of 500 the area would end at 492, but the grid button starts at 421, so the
        // clip ends at 419 and is 343 wide. On a very narrow strip the difference turns negative
        // and is held at 0.
        g.reduceClipRegion (x0, y0, std::max (0, std::min (x0 + width, buttonsLeft - 2) - x0), h);
        for (const auto& m : gridedit::collectBarLabels (win.start, win.end, width, bpm, anchor, 100.0))
        {
            g.setColour (tokens::textSecondary.withAlpha (0.7f));
            g.fillRect (x0 + m.x, y0 + 3, 1, h - 3);
            g.setColour (tokens::textPrimary.withAlpha (0.95f));
            g.drawText (juce::String (m.bar), x0 + m.x + 3, y0, 34, h - 3, juce::Justification::centredLeft, true);
        }
    }

    const double pos = deck.getDisplayPositionSeconds (viewclock::nowMs());
    // A window of 30 to 46 s with the deck at 34 s gives 0.25, so in a 500 pixel strip the tip
    // points at 76 + 104 = 180, the x that rowHeadX computes for the row. The lower bound on the
    // length avoids a division by zero, and the clamp keeps the tip inside the area.
    const double f = juce::jlimit (0.0, 1.0, (pos - win.start) / std::max (win.end - win.start, 1.0e-6));
    const float px = (float) x0 + (float) width * (float) f;
    juce::Path triangle;
    triangle.addTriangle (px - 4.0f, (float) y0 + 1.0f, px + 4.0f, (float) y0 + 1.0f, px, (float) (y0 + h - 3));
    g.setColour (tokens::wavePlayhead);
    g.fillPath (triangle);
}

void ParallelWaveformStrip::paintHeader (juce::Graphics& g)
{
    auto& i18n = i18n::Localization::get();
    const auto syncText = i18n.translate ("SYNC");
    const auto masterText = i18n.translate ("MASTER");
    // Compared with the row number below, so no badge lights up as master while the master deck's
    // row is hidden.
    const int master = engine.masterDeckIndex.load();
    const int rh = rowHeight();
    const auto off = ZelLookAndFeel::readableShadeOn (tokens::textSecondary.withAlpha (0.35f), tokens::backgroundPrimary);
    for (int k = 0; k < visibleCount; ++k)
    {
        const auto& row = rows[(size_t) k];
        const auto c = row.colour;
        // The middle of the lane, gap included: 41 and 91 for the first two rows at a lane height
        // of 50.
        const int cy = rulerHeight + rh / 2 + k * rh;
        const auto fy = (float) cy;

        // A lane lower than the badge (four decks on a short window) gets a smaller badge,
        // with SYNC and MASTER beside each other after it.
        const float box = (float) juce::jlimit (10, 22, rh - 2), half = box / 2.0f;
        g.setColour (tokens::insetBox);
        g.fillRoundedRectangle (9.0f, fy - half, box, box, 4.0f);
        g.setColour (c.withAlpha (0.3f));
        // An outer ring 1.2 pixels beyond the box on each side; it is derived from the box so that
        // it shrinks along with it.
        g.drawRoundedRectangle (7.8f, fy - half - 1.2f, box + 2.4f, box + 2.4f, 5.0f, 2.0f);
        g.setColour (c);
        g.drawRoundedRectangle (9.75f, fy - half + 0.75f, box - 1.5f, box - 1.5f, 4.0f, 1.5f);
        // The deck's number in a shade of its colour that reads on the box in any preset.
        g.setColour (ZelLookAndFeel::readableShadeOn (c.brighter (0.25f), tokens::insetBox));
        // The font follows the box: 22 pixels give the full 14, a box of 14 gives 10 and the
        // smallest box of 10 gives 6.
        g.setFont (boldFont (std::min (14.0f, box - 4.0f)));
        g.drawText (row.label, juce::Rectangle<float> (9.0f, fy - half, box, box), juce::Justification::centred, false);

        // Off is drawn faint, but never so faint that it stops reading (3:1) on a light design.
        const auto syncColour = engine.getDeck (k).syncEnabled.load() ? ZelLookAndFeel::readableShadeOn (tokens::accentPrimary, tokens::backgroundPrimary) : off;
        const auto masterColour = k == master ? ZelLookAndFeel::readableShadeOn (tokens::accentWarning, tokens::backgroundPrimary) : off;
        // The two text lines span 20 pixels, from cy - 10 to cy + 10, and a lane of 24 still
        // leaves room for them above the gap.
        if (rh >= 24)
        {
            g.setFont (boldFont (8.0f));
            g.setColour (syncColour);
            g.drawText (syncText, 37, cy - 10, 35, 9, juce::Justification::centredLeft, false);
            g.setColour (masterColour);
            g.drawText (masterText, 37, cy + 1, 35, 9, juce::Justification::centredLeft, false);
        }
        else
        {
            // Shares what is left of the header column. A lane of 16 has a box of 14, so x is 26
            // and w is 47: SYNC gets 18 pixels and MASTER the 27 from x 46 on. The fitted text may
            // be squeezed to 0.7 of its width.
            const int x = 9 + (int) box + 3, w = headerWidth - 1 - x;
            g.setFont (boldFont (7.0f));
            const int syncW = w * 2 / 5;
            g.setColour (syncColour);
            g.drawFittedText (syncText, x, cy - 5, syncW, 10, juce::Justification::centredLeft, 1, 0.7f);
            g.setColour (masterColour);
            g.drawFittedText (masterText, x + syncW + 2, cy - 5, w - syncW - 2, 10, juce::Justification::centredLeft, 1, 0.7f);
        }
    }
}

//==============================================================================
void ParallelWaveformStrip::paintOverChildren (juce::Graphics& g)
{
    // The wave column is empty at this width. The order after it matters: the phase lines and
    // labels go last so that they end up over the grid and the playheads.
    if (getWidth() - 84 <= 0)
        return;
    paintBarGrid (g);
    paintPlayheads (g);
    if (phasealign::enabled.load())
        paintPhaseAlign (g);
}

// Each row uses its own deck's tempo, anchor and window, so lines of neighbouring rows meet only
// where the decks' bars do.
void ParallelWaveformStrip::paintBarGrid (juce::Graphics& g)
{
    if (! waveprofile::beatmatch.showBars.load())
        return;
    const int width = getWidth() - 84;
    for (int k = 0; k < visibleCount; ++k)
    {
        auto& deck = engine.getDeck (k);
        if (! hasGrid (deck))
            continue;
        const auto& view = *rows[(size_t) k].view;
        const auto win = deckWindow (deck);
        const double bpm = deck.trackBpm.load(), anchor = deck.gridAnchorSeconds.load();
        auto drawMarks = [&] (double spacing, juce::Colour colour) {
            g.setColour (colour);
            for (const auto& m : gridedit::collectBarLabels (win.start, win.end, width, bpm, anchor, spacing))
            {
                int x = m.x + waveLeft;
                // Bar numbers start at 1 and a bar lasts 240 / bpm seconds, so bar 5 at 120 BPM
                // with anchor 0.1 is at 4 * 2 + 0.1 = 8.1 s. The view's own conversion takes
                // priority, which keeps the line on the waveform it draws; the label's x serves
                // only when the view cannot place the time.
                if (int local = 0; view.waveTimeToLocalX ((m.bar - 1) * 240.0 / bpm + anchor, local))
                    x = local + view.getX();
                g.fillRect (x, view.getY(), 1, view.getHeight());
            }
        };
        drawMarks (24.0, tokens::stripGridMinor);
        // Drawn second so that a major line covers the minor one at the same x.
        drawMarks (100.0, tokens::stripGridMajor);
    }
}

// Row 0 can stand for the others because resized() gives the visible rows the same x and width.
// Unlike rowHeadX this needs no track and ignores the whole-track case.
int ParallelWaveformStrip::commonPlayheadX() const
{
    const auto& v = *rows[0].view;
    return v.getX() + 2 + (int) std::round (std::max (v.getWidth() - 4, 0) * playheadFraction());
}

void ParallelWaveformStrip::paintPlayheads (juce::Graphics& g)
{
    bool any = false, anyWhole = false;
    // One row in whole-track mode is enough to rule out a common line, since its playhead travels
    // across the view instead of standing still.
    for (int k = 0; k < visibleCount; ++k)
        if (hasTrack (engine.getDeck (k)))
        {
            any = true;
            anyWhole = anyWhole || deckWindow (engine.getDeck (k)).wholeTrack;
        }
    if (! any)
        return;

    // The glow goes first and reaches 2 pixels past the line on both sides; x is the left of the
    // line's two pixels.
    auto drawLine = [&g] (int x, int y, int height) {
        g.setColour (tokens::wavePlayheadGlow);
        g.fillRect (x - 2, y, 6, height);
        g.setColour (tokens::wavePlayhead);
        g.fillRect (x, y, 2, height);
    };

    if (! anyWhole)
    {
        // The rows draw their own playheads; this joins them through the ruler and the gaps.
        juce::Graphics::ScopedSaveState state (g);
        // Cuts the views out of the clip so that the full-height line leaves their own playheads
        // untouched. The saved state brings the clip back on return.
        for (int k = 0; k < visibleCount; ++k)
            g.excludeClipRegion (rows[(size_t) k].view->getBounds());
        drawLine (commonPlayheadX(), 0, getHeight());
        return;
    }

    for (int k = 0; k + 1 < visibleCount; ++k)
    {
        const int a = rowHeadX (k), b = rowHeadX (k + 1);
        // Heads are joined only when at most a pixel apart: 180 and 181 get a line, 180 and 183 do
        // not. A value of -1 marks a deck without a track.
        if (a < 0 || b < 0 || std::abs (a - b) > 1)
            continue;
        const int top = rows[(size_t) k].view->getBottom();
        drawLine (a, top, rows[(size_t) k + 1].view->getY() - top);
    }
}

void ParallelWaveformStrip::paintPhaseAlign (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (rows.empty() || w <= 84)
        return;

    // The reference is the master deck itself, whichever row (if any) shows it.
    const int ref = juce::jlimit (0, (int) rows.size() - 1, engine.masterDeckIndex.load());
    const bool byMaster = phasealign::refMode.load() == 0;
    double refPhase = 0.0;
    if (byMaster)
    {
        const auto& master = engine.getDeck (ref);
        refPhase = master.beatPhase.load();
        // A negative phase counts as unknown, and without a valid reference no offset could be
        // shown, so the whole comparison is left out.
        if (! hasGrid (master) || refPhase < 0.0)
            return;
    }

    const int xRef = commonPlayheadX();
    g.setColour (juce::Colours::white.withAlpha (0.85f));
    g.fillRect (xRef - 1, rulerHeight, 2, h - rulerHeight);

    g.setFont (boldFont (10.5f));
    for (int j = 0; j < visibleCount; ++j)
    {
        auto& deck = engine.getDeck (j);
        if (! hasGrid (deck))
            continue;
        const auto& view = *rows[(size_t) j].view;
        const double beat = 60.0 / deck.trackBpm.load();
        const double anchor = deck.gridAnchorSeconds.load();
        const double pos = deck.getDisplayPositionSeconds (viewclock::nowMs());
        // The beat nearest to the playhead. At 120 BPM with anchor 0.1 and position 10.3 the deck
        // is 20.4 beats in, which rounds to 20 and gives 10.1 s.
        const double t = std::round ((pos - anchor) / beat) * beat + anchor;

        int x = 0;
        if (int local = 0; view.waveTimeToLocalX (t, local))
            x = local + view.getX();
        else
        {
            const auto win = deckWindow (deck);
            // An empty window would make the mapping below divide by zero, so the row is skipped.
            if (win.end - win.start <= 1.0e-6)
                continue;
            x = (int) std::round ((t - win.start) / (win.end - win.start) * (w - 84)) + waveLeft;
        }

        // Against the playhead the sign tells where the nearest beat lies: in the example above it
        // is (10.1 - 10.3) / 0.5 = -0.4, a beat that has already passed. Against the master it is
        // the wrapped difference of the two phases.
        const double off = byMaster ? phaseOffset (deck.beatPhase.load(), refPhase)
                                    : (t - deck.getDisplayPositionSeconds (viewclock::nowMs())) / beat;

        g.setColour (rows[(size_t) j].colour);
        g.fillRect (x - 1, view.getY(), 2, view.getHeight());

        // Follows the master index in both reference modes, so the master's label keeps its suffix
        // and wider box when the playhead is the reference.
        const bool isRef = j == ref;
        const int boxWidth = isRef ? 128 : 78;
        // Placed 12 pixels left of the reference line but never closer than 4 pixels to the view's
        // edge. With the line at 180 a 78 pixel box starts at 90; a 128 pixel one would start at
        // 40, is held at 78 and so runs across the line.
        const juce::Rectangle<int> box (std::max (xRef - 12 - boxWidth, view.getX() + 4), view.getY() + 3, boxWidth, 15);
        // The box hides the waveform enough for the hue's shade to read on it whatever lies
        // below, a light design's too: a full-value yellow or green does not read there.
        const auto boxColour = tokens::backgroundPrimary.withAlpha (0.9f);
        g.setColour (boxColour);
        g.fillRoundedRectangle (box.toFloat(), 3.0f);
        // The box lets a little of the waveform through, so the shade is chosen against the two
        // extremes, the box over black and over white.
        g.setColour (ZelLookAndFeel::readableShadeOnBoth (phaseColour (off), juce::Colours::black.overlaidWith (boxColour),
                                                          juce::Colours::white.overlaidWith (boxColour)));
        g.drawText (phaseLabel (off, isRef), box, juce::Justification::centred, true);
    }
}

double ParallelWaveformStrip::phaseOffset (double phase, double referencePhase)
{
    const double d = phase - referencePhase;
    const double off = d - std::floor (d);
    return off > 0.5 ? off - 1.0 : off;
}

// Offset 0 gives hue 0.33, green; a quarter beat gives 0.165, about yellow; half a beat gives 0,
// red. The sign does not matter, and larger offsets stay red.
juce::Colour ParallelWaveformStrip::phaseColour (double offsetBeats)
{
    const double m = 2.0 * std::abs (offsetBeats);
    return juce::Colour::fromHSV (m > 1.0 ? 0.0f : (float) ((1.0 - m) * 0.33), 0.85f, 1.0f, 1.0f);
}

juce::String ParallelWaveformStrip::phaseLabel (double offsetBeats, bool reference)
{
    // Rounded first, so that a hair behind reads "+0.00", not "-0.00".
    const double shown = std::round (offsetBeats * 100.0) / 100.0 + 0.0;
    // Adding 0.0 has turned a negative zero into a plain one, so -0.004 reads "+0.00". Negative
    // values bring their own minus sign, so only the plus has to be added.
    auto label = (shown >= 0.0 ? "+" : "") + juce::String (shown, 2)
                 + i18n::Localization::get().translate (" beat");
    if (reference)
        label << "  [MASTER]";
    return label;
}
