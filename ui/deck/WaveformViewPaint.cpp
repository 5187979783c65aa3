/*
 * Paints one deck's waveform in two modes: a detail window around the play position and an
 * overview of the whole track. The paint entry point lays down the background, picks the time
 * window, draws wave and grid, then puts marks and badges on top. Wave and grid come from a wider
 * cached image, which is drawn again when its key no longer matches the deck, the profile or the
 * window; without a waveform the thumbnail stands in. Besides pixels, a paint leaves state behind:
 * the grid badge's rectangle, the last painted position, the warning flag and the pixel-to-time
 * mapping of the cached image.
 */
#include "ui/deck/WaveformView.h"

#include "core/ViewClock.h"
#include "library/WavePalette.h"
#include "look/GeneralOptions.h"
#include "look/Localization.h"
#include "look/Tokens.h"
#include "ui/deck/DeckReadouts.h"
#include "ui/deck/WaveDrawing.h"

#include <cmath>

namespace
{
juce::String tr (const char* germanUtf8) { return i18n::Localization::get().translate (germanUtf8); }

// Fills, optionally outlines and labels a rounded box. A transparent outline skips the stroke;
// otherwise the path is inset by half a pixel so that the 1 px stroke stays inside r.
void drawBadge (juce::Graphics& g, juce::Rectangle<int> r, juce::Colour fill, juce::Colour outline, juce::Colour text,
                float fontHeight, const juce::String& label)
{
    g.setColour (fill);
    g.fillRoundedRectangle (r.toFloat(), 3.0f);
    if (! outline.isTransparent())
    {
        g.setColour (outline);
        g.drawRoundedRectangle (r.toFloat().reduced (0.5f), 3.0f, 1.0f);
    }
    g.setColour (text);
    const auto font = deckreadout::boldFont (fontHeight);
    g.setFont (font);
    g.drawText (deckreadout::drawableText (font, label), r, juce::Justification::centred, true);
}

void drawFrame (juce::Graphics& g, juce::Rectangle<int> bounds)
{
    // A 2 px stroke is centred on its path, so the 1 px inset puts its outer edge on the bounds
    // instead of having half of it cut off.
    g.setColour (tokens::accentWarning);
    g.drawRoundedRectangle (bounds.toFloat().reduced (1.0f), 4.0f, 2.0f);
}
} // namespace

//==============================================================================
void WaveformView::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds();
    const auto inner = innerArea();
    g.fillAll (tokens::backgroundPrimary);
    g.setColour (tokens::waveBackground);
    g.fillRoundedRectangle (b.toFloat(), 4.0f);

    const auto state = deck.state.load();
    const double total = deck.lengthSeconds.load();
    warningPainted = endWarningShown();
    if (warningPainted)
    {
        // One pulse takes 1200 ms: wave runs between 0 and 1, so the red tint's alpha swings from
        // 0.09 to 0.22. The phase comes from the clock, which means the pulse moves only as far as
        // the view is repainted.
        const double wave = 0.5 + 0.5 * std::sin (juce::MathConstants<double>::twoPi * viewclock::nowMs() / 1200.0);
        g.setColour (tokens::accentDanger.withAlpha ((float) (0.09 + 0.13 * wave)));
        g.fillRoundedRectangle (b.toFloat(), 4.0f);
    }

    // Noted before anything else: an empty view drawn once must not be taken for one whose
    // playhead moved at the next tick, or it is drawn again at every tick.
    const double position = deck.getDisplayPositionSeconds (viewclock::nowMs());
    lastPaintPosition = position;

    // Cleared at the start of a paint and set again in paintBadges when the badge is drawn, so the
    // rectangle does not outlive the badge, not even through the early return below.
    gridBadgeBounds = {};
    if (shownTrack == nullptr)
    {
        // The mapping describes a cached image on screen, and without a track none is drawn.
        mappingValid = false;
        if (state == Deck::State::Loading)
        {
            paintLoadingOverlay (g, inner, tr ("Lädt…"));
        }
        else if (b.getHeight() >= 16)
        {
            // A view too thin for the line (a short deck's overview) stays empty rather than
            // show it cut in half; the detail waveform beside it says it.
            g.setColour (tokens::textSecondary);
            g.setFont (deckreadout::boldFont (12.0f));
            g.drawText (tr ("KEIN TRACK GELADEN"), b, juce::Justification::centred, true);
        }
        return;
    }

    // The overview spans 0 to the track length. A length still at 0 is raised to 0.001 s, because
    // the code further down divides by the span of this window.
    const Window w = mode == Mode::detail ? windowAt (position) : Window { 0.0, std::max (total, 0.001), false };

    if (hasWaveform())
    {
        // The cached path refuses an empty area or a span that is not positive; the same content
        // is then drawn directly.
        if (! drawCachedWave (g, inner, w.start, w.end))
            paintGrid (g, inner, w.start, w.end);
    }
    else
    {
        mappingValid = false;
        // Read once and used for both tests. If the setting changed between two separate reads,
        // the grid could be drawn twice or left out altogether.
        const bool gridInFront = profile.gridInFront.load();
        if (! gridInFront)
            paintBeatgrid (g, inner, w.start, w.end);
        if (thumbnail.getTotalLength() > 0.0)
        {
            paintThumbnail (g, inner, w.start, w.end);
        }
        else
        {
            g.setColour (tokens::textSecondary);
            g.setFont (juce::Font (12.0f));
            g.drawText (tr ("ANALYSIERT..."), b, juce::Justification::centred, true);
        }
        if (gridInFront)
            paintBeatgrid (g, inner, w.start, w.end);
    }

    // Marks are drawn outside the cached image, so moving a cue, a loop or the playhead costs no
    // rebuild of the wave.
    if (mode == Mode::detail)
        paintDetailMarks (g, inner, w, position);
    else
        paintOverviewMarks (g, inner, position);
    paintBadges (g, b, inner);
}

// Wave and grid straight into the graphics, in the profile's order.
void WaveformView::paintGrid (juce::Graphics& g, juce::Rectangle<int> area, double start, double end) const
{
    // Whatever is painted second lies on top. Both the cache rebuild and the uncached fallback
    // come through here, which keeps their stacking the same.
    if (profile.gridInFront.load())
    {
        paintColoredWave (g, area, start, end);
        paintBeatgrid (g, area, start, end);
    }
    else
    {
        paintBeatgrid (g, area, start, end);
        paintColoredWave (g, area, start, end);
    }
}

void WaveformView::paintThumbnail (juce::Graphics& g, juce::Rectangle<int> inner, double start, double end)
{
    // The window may reach beyond the audio at either end, so the time range is cut to what the
    // thumbnail holds. If nothing is left, nothing is drawn.
    const double from = std::max (start, 0.0), to = std::min (end, thumbnail.getTotalLength());
    if (! (to > from))
        return;
    auto area = inner;
    if (mode == Mode::detail)
    {
        // The area has to shrink with the cut range, or the remaining audio would be stretched
        // over the full width. With a window from -2 to 6 s, 800 px and a 4 s thumbnail, the audio
        // covers x 200 to 600. The span cannot be zero here, since to > from implies end > start.
        const double span = end - start;
        const int x0 = inner.getX() + juce::roundToInt ((from - start) / span * inner.getWidth());
        const int x1 = inner.getX() + juce::roundToInt ((to - start) / span * inner.getWidth());
        area = { x0, inner.getY(), x1 - x0, inner.getHeight() };
    }
    g.setColour (colour.withAlpha (0.7f));
    thumbnail.drawChannels (g, area, from, to, 0.95f);
}

void WaveformView::paintDetailMarks (juce::Graphics& g, juce::Rectangle<int> inner, const Window& w, double position) const
{
    // Markers first, then the slip line, then the playhead, so that the playhead stays readable
    // where they meet.
    paintMarkers (g, inner, w.start, w.end);
    const double total = deck.lengthSeconds.load();
    if (total <= 0.0)
        return;

    const double slip = deck.slipPositionSeconds.load();
    // A negative slip position draws nothing, nor does one outside the window.
    if (slip >= 0.0 && slip >= w.start && slip <= w.end)
    {
        const int x = inner.getX() + juce::roundToInt ((slip - w.start) / std::max (w.end - w.start, 1.0e-6) * inner.getWidth());
        g.setColour (tokens::textPrimary.withAlpha (0.45f));
        g.fillRect (x, inner.getY(), 1, inner.getHeight());
    }

    // When the window holds the whole track, the playhead travels across it: 30 s of 120 s in 800
    // px gives x = 200. Otherwise it stands at a fixed fraction of the width and the wave moves
    // beneath it.
    const double u = w.wholeTrack ? juce::jlimit (0.0, 1.0, position / total) : playheadFraction();
    const int x = inner.getX() + juce::roundToInt (u * inner.getWidth());
    g.setColour (tokens::wavePlayheadGlow);
    // The glow is 6 px wide and starts 2 px left of the line, so 2 px show on either side of the 2
    // px playhead drawn over it.
    g.fillRect (x - 2, inner.getY(), 6, inner.getHeight());
    g.setColour (tokens::wavePlayhead);
    g.fillRect (x, inner.getY(), 2, inner.getHeight());
}

void WaveformView::paintOverviewMarks (juce::Graphics& g, juce::Rectangle<int> inner, double position) const
{
    const double total = deck.lengthSeconds.load();
    // The part already played is dimmed before the cues are drawn, which keeps cue flags at full
    // strength on both sides of the playhead.
    g.setColour (tokens::backgroundPrimary.withAlpha (0.45f));
    g.fillRect (inner.getX(), inner.getY(), playedEdgeX (position) - inner.getX(), inner.getHeight());
    if (total <= 0.0)
        return;

    // Flags take a third of the wave's height, up to 13 px, in a view taller than 30 px, and 9 px
    // otherwise. An inner height of 36 gives 12 px with a 9 pt number.
    const int flag = getHeight() > 30 ? std::min (inner.getHeight() / 3, 13) : 9;
    for (int i = 0; i < 8; ++i)
    {
        const double s = deck.getHotcueSeconds (i);
        if (s < 0.0 || s > total)
            continue;
        const int x = inner.getX() + juce::roundToInt (s / total * inner.getWidth());
        const auto c = tokens::hotcueColours[i];
        g.setColour (c.withAlpha (0.85f));
        g.fillRect (x, inner.getY(), 1, inner.getHeight());
        // The flag is pushed left to stay inside the view while its line keeps the true position.
        // With the right edge at 800 and a 12 px flag, a cue at x = 795 gets its flag at 788.
        const juce::Rectangle<int> square (std::min (x, inner.getRight() - flag), inner.getY(), flag, flag);
        g.setColour (c);
        g.fillRect (square);
        g.setColour (tokens::backgroundPrimary);
        g.setFont (deckreadout::boldFont ((float) (flag - 3)));
        g.drawText (juce::String (i + 1), square, juce::Justification::centred, false);
    }

    const double cue = deck.cueSeconds.load();
    if (cue >= 0.0 && cue <= total)
    {
        g.setColour (tokens::accentWarning.withAlpha (0.9f));
        g.fillRect (inner.getX() + juce::roundToInt (cue / total * inner.getWidth()), inner.getY(), 1, inner.getHeight());
    }
}

void WaveformView::paintBadges (juce::Graphics& g, juce::Rectangle<int> b, juce::Rectangle<int> inner)
{
    // The badge needs a click handler and a track, and shows while the grid is being edited or the
    // pointer is over the view. Its rectangle is kept in gridBadgeBounds.
    if (onGridButtonClicked != nullptr && shownTrack != nullptr && (gridEdit || pointerOver))
    {
        if (gridEdit)
        {
            // As wide as the word needs in the language shown, never narrower than the German.
            const auto label = juce::String::fromUTF8 ("\xe2\x9c\x93 ") + tr ("FERTIG");
            const int width = juce::jmax (58, juce::roundToInt (deckreadout::boldFont (9.5f).getStringWidthFloat (label)) + 12);
            gridBadgeBounds = { b.getRight() - 5 - width, b.getY() + 4, width, 15 };
            drawBadge (g, gridBadgeBounds, tokens::accentWarning, juce::Colours::transparentBlack, tokens::backgroundPrimary, 9.5f, label);
        }
        else
        {
            gridBadgeBounds = { b.getRight() - 45, b.getY() + 4, 40, 15 };
            drawBadge (g, gridBadgeBounds, tokens::backgroundPanel.withAlpha (0.9f), tokens::accentPrimary,
                       tokens::accentPrimary, 9.5f, juce::String ("GRID"));
        }
    }

    if (holding)
        drawBadge (g, { b.getX() + 6, b.getY() + 5, 52, 15 }, tokens::accentDanger, juce::Colours::transparentBlack,
                   juce::Colours::white, 10.0f, juce::String::fromUTF8 ("\xe2\x9c\x8b HOLD"));

    if (bending)
    {
        drawFrame (g, b);
        // The label sits in the middle of the part left or right of the playhead, and its arrow
        // points towards the playhead. With a width of 800 and a playhead fraction of 0.5,
        // bendLeft gives cx = 200 and a 92 px label starting at 154.
        const int playheadX = inner.getX() + (int) std::round ((float) inner.getWidth() * (float) playheadFraction());
        const int cx = bendLeft ? (inner.getX() + playheadX) / 2 : (inner.getX() + inner.getWidth() + playheadX) / 2;
        // The upper limit is kept from falling below the lower one, as jlimit requires. In a view
        // 60 px wide the label starts at the left edge and is cut to 60 px.
        const int x = juce::jlimit (inner.getX(), inner.getX() + std::max (inner.getWidth() - 92, 0), cx - 46);
        const int y = juce::jlimit (inner.getY(), inner.getY() + std::max (inner.getHeight() - 22, 0),
                                    inner.getY() + inner.getHeight() / 2 - 11);
        const juce::Rectangle<int> label (x, y, std::min (inner.getWidth(), 92), std::min (inner.getHeight(), 22));
        g.setColour (tokens::accentWarning);
        g.fillRoundedRectangle (label.toFloat(), 4.0f);
        g.setColour (tokens::backgroundPrimary);
        const auto font = deckreadout::boldFont (14.0f);
        g.setFont (font);
        g.drawText (deckreadout::drawableText (font, juce::String::fromUTF8 (bendLeft ? "BEND \xe2\x96\xb6" : "\xe2\x97\x80 BEND")),
                    label, juce::Justification::centred, true);
    }

    if (gridEdit)
    {
        drawFrame (g, b);
        const double bpm = deck.trackBpm.load();
        g.setColour (tokens::accentWarning);
        g.setFont (deckreadout::boldFont (10.0f));
        g.drawText (bpm > 0.0 ? tr ("GRID EDIT ") + juce::String (bpm, 2) : tr ("GRID EDIT"),
                    juce::Rectangle<int> (b.getX() + 8, b.getY() + 3, 130, 12), juce::Justification::centredLeft, true);
        // Edit mode ends here: the thin border would run over the warning frame, and the loading
        // overlay and unreadable notice are held back as well.
        return;
    }

    g.setColour (tokens::waveRowSeparator);
    g.drawRoundedRectangle (b.toFloat().reduced (0.5f), 4.0f, 1.0f);
    const auto state = deck.state.load();
    // Work in progress comes before the unreadable notice, and loading before analysis, so one
    // message shows at a time. Of the two notices, the one about the analysis wins over the one
    // about the cues.
    if (state == Deck::State::Loading || deck.analysisPending.load())
        paintLoadingOverlay (g, inner, state == Deck::State::Loading ? tr ("Lädt…") : tr ("Analysiert…"));
    else if (deck.analysisUnreadable.load() || deck.cuesUnreadable.load())
        paintUnreadNotice (g, inner, deck.analysisUnreadable.load() ? tr ("Analyse nicht lesbar") : tr ("Cues nicht lesbar"));
}

void WaveformView::paintUnreadNotice (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text) const
{
    // What the library could not read is missing from the deck, not wrong in it: said in a
    // corner, over a waveform that may be there in part.
    const auto font = deckreadout::boldFont (11.0f);
    // Leaves 4 px at each side and 2 px above and below. A tag that would end up under 24 by 8 px
    // is dropped: an area 10 px high leaves 6 px, so nothing is drawn.
    const int width = std::min (area.getWidth() - 8, juce::roundToInt (font.getStringWidthFloat (text)) + 14);
    const int height = std::min (area.getHeight() - 4, 16);
    if (width < 24 || height < 8)
        return;
    const juce::Rectangle<int> tag (area.getRight() - width - 4, area.getY() + 2, width, height);
    g.setColour (tokens::accentWarning);
    g.fillRoundedRectangle (tag.toFloat(), 3.0f);
    g.setColour (tokens::backgroundPrimary);
    g.setFont (font);
    g.drawText (deckreadout::drawableText (font, text), tag, juce::Justification::centred, true);
}

//==============================================================================
void WaveformView::paintColoredWave (juce::Graphics& g, juce::Rectangle<int> area, double start, double end) const
{
    const int width = area.getWidth(), height = area.getHeight();
    if (! hasWaveform() || width <= 0 || height <= 0)
        return;

    // One column is requested per pixel of width, which is why the loop below can index them by
    // pixel offset. Smoothing runs before the columns are grouped into bars, so a bar takes its
    // height from smoothed levels.
    auto columns = wavedraw::aggregateColumns (*shownWaveform, start, end, width);
    wavedraw::smoothColumns (columns, wavedraw::smoothingRadius (profile.detail.load(), profile.smoothing.load()));
    const auto bars = wavedraw::barGroups (profile.barWidth.load(), profile.barGap.load());

    const float heightScale = (float) juce::jlimit (0.1, 2.0, profile.heightScale.load());
    const float centre = (float) (area.getY() + height / 2);
    // Keeps 1 px free at top and bottom. At a height of 2 px or less this is zero or negative, and
    // the test in layer then drops the bars.
    const float half = (float) height * 0.5f - 1.0f;
    const int shape = profile.shape.load();
    const float coreHeight = tokens::waveCoreHeight;

    // Draws one bar layer of height a from the centre line: upwards for shape 1, downwards for
    // shape 2, upwards with a darker mirror image below for shape 3, and equally both ways for
    // other values.
    auto layer = [&] (float x, float a, juce::Colour c)
    {
        if (a <= 0.0f)
            return;
        g.setColour (c);
        switch (shape)
        {
            case 1: g.fillRect (juce::Rectangle<float> (x, centre - a, bars.width, a)); break;
            case 2: g.fillRect (juce::Rectangle<float> (x, centre, bars.width, a)); break;
            case 3:
                g.fillRect (juce::Rectangle<float> (x, centre - a, bars.width, a));
                g.setColour (c.withMultipliedBrightness (0.45f));
                g.fillRect (juce::Rectangle<float> (x, centre, bars.width, a));
                break;
            default: g.fillRect (juce::Rectangle<float> (x, centre - a, bars.width, 2.0f * a)); break;
        }
    };

    // A bar stands for bars.step pixels and takes the loudest of their columns, so a short peak is
    // not lost in the gap between bars: levels 10, 200, 30, 0 draw as 200. The last group may be
    // narrower and stops at width. The step must be at least 1, or the loop would not advance.
    for (int groupStart = 0; groupStart < width; groupStart += bars.step)
    {
        const wavedraw::Column* best = nullptr;
        for (int j = groupStart; j < std::min (groupStart + bars.step, width); ++j)
        {
            const auto& c = columns[(size_t) j];
            if (! c.empty && (best == nullptr || c.level > best->level))
                best = &c;
        }
        // Groups without data and those with a level below 1 of 255 leave a gap.
        if (best == nullptr || best->level < 1.0f)
            continue;

        const auto colours = wavepalette::columnColoursFor (profile, colour, best->level / 255.0f, best->lowShare, best->highShare);
        // The scaled height is capped at half so that a large height scale cannot push bars out of
        // the area. With half = 50, level 128 at scale 1 gives about 25 px; level 200 at scale 2
        // would give 78 and is cut to 50.
        const float amp = std::min (best->level * half / 255.0f * heightScale, half);
        const float x = (float) (area.getX() + groupStart);
        // The order matters, since a later layer covers an earlier one: the darkened outline at
        // full height, the body at 82 percent, then the core.
        layer (x, amp, colours.body.withMultipliedBrightness (0.62f));
        layer (x, 0.82f * amp, colours.body);
        layer (x, amp * coreHeight, colours.core);
    }

    if (profile.centerLine.load())
    {
        g.setColour (juce::Colours::white.withAlpha (0.18f));
        g.fillRect (juce::Rectangle<float> ((float) area.getX(), centre - 0.5f, (float) width, 1.0f));
    }
}

void WaveformView::paintBeatgrid (juce::Graphics& g, juce::Rectangle<int> area, double start, double end) const
{
    // The grid belongs to the detail view and needs a positive tempo. Written as a negated
    // comparison, the test also turns away NaN, so the beat length below is a positive number.
    const double bpm = deck.trackBpm.load();
    if (mode != Mode::detail || ! (bpm > 0.0))
        return;

    const double beat = 60.0 / bpm;
    const int width = area.getWidth(), height = area.getHeight();
    const double pps = width / std::max (end - start, 1.0e-6);
    const double pxPerBeat = pps * beat;
    const double anchor = deck.gridAnchorSeconds.load();
    const double downbeat = deck.downbeatSeconds.load();
    const bool hasDownbeat = downbeat >= 0.0;
    const auto plan = wavedraw::planGrid (pxPerBeat, height, profile.showBeatNumbers.load(), profile.showBarNumbers.load(),
                                          hasDownbeat, profile.gridOnlyOnZoom.load());
    if (! plan.visible)
        return;

    // Says which of the four beats after the anchor starts a bar. With 0.5 s beats, an anchor at
    // 0.1 s and a downbeat at 1.1 s the offset is 2; a downbeat one beat before the anchor gives
    // -1 & 3 = 3. Without a downbeat the inherited index is used, or 0 if that is negative.
    const int offset = hasDownbeat ? (int) (std::llround ((downbeat - anchor) / beat) & 3) : std::max (inheritedDownbeatIndex, 0);
    if (plan.beatNumbers || plan.barNumbers)
        g.setFont (deckreadout::boldFont (9.0f));
    // Half the width and the height of the arrow heads. They grow with the view up to 7 and 8 px:
    // a height of 45 gives 5 and 7.
    const int aw = height <= 26 ? 3 : std::min (height / 9, 7);
    const int ah = height <= 26 ? 4 : std::min (height / 6, 8);
    const float top = (float) area.getY(), bottom = (float) area.getBottom();
    const float centre = top + (float) height / 2.0f;
    const int gridStyle = profile.gridStyle.load();

    // Draws one grid line at pixel x. The style indexes the profile's colour, opacity, thickness
    // and length: 0 for bars, 1 for beats, 2 for half beats. An opacity up to 0.004, about one
    // step of 8-bit alpha, is skipped.
    auto line = [&] (int style, int x)
    {
        const double opacity = std::min (profile.lineOpacity[(size_t) style].load(), 1.0);
        if (opacity < 0.0 || opacity <= 0.004)
            return;
        g.setColour (juce::Colour (profile.lineColour[(size_t) style].load()).withMultipliedAlpha ((float) opacity));
        const float w = (float) juce::jlimit (1.0, 8.0, profile.lineThickness[(size_t) style].load());
        const float len = (float) juce::jlimit (0.05, 1.0, profile.lineLength[(size_t) style].load()) * (float) height;
        // Centres the line on the pixel column x: a width of 1 starts at x, a width of 3 at x - 1.
        const float l = (float) x - w / 2.0f + 0.5f;
        // Style 1 hangs from the top, 2 stands on the bottom, 3 and 6 leave ticks at both edges,
        // and 7 draws 4 px dashes every 7 px, the last one cut to the line's end. The others,
        // including 4 and 5 with their arrows, use one centred line.
        switch (gridStyle)
        {
            case 1: g.fillRect (juce::Rectangle<float> (l, top, w, len / 2.0f)); break;
            case 2: g.fillRect (juce::Rectangle<float> (l, bottom - len / 2.0f, w, len / 2.0f)); break;
            case 3:
            case 6:
            {
                const float tick = (gridStyle == 3 ? 0.3f : 0.16f) * len;
                g.fillRect (juce::Rectangle<float> (l, top, w, tick));
                g.fillRect (juce::Rectangle<float> (l, bottom - tick, w, tick));
                break;
            }
            case 7:
                for (float y = centre - len / 2.0f; y < centre + len / 2.0f; y += 7.0f)
                    g.fillRect (juce::Rectangle<float> (l, y, w, std::min (4.0f, centre + len / 2.0f - y)));
                break;
            default: g.fillRect (juce::Rectangle<float> (l, centre - len / 2.0f, w, len)); break;
        }
    };
    auto xOf = [&] (double t) { return area.getX() + (int) std::round ((t - start) * pps); };

    // Starts at the first beat inside the window, but not before the anchor. For start 10.2,
    // anchor 0.1 and beat 0.5 that is k = 21 at 10.6 s. Times are computed from k instead of being
    // summed up, so rounding errors do not grow along the track.
    for (auto k = std::max<long long> (0, (long long) std::ceil ((start - anchor) / beat)); anchor + (double) k * beat <= end; ++k)
    {
        const double t = anchor + (double) k * beat;
        // Beats counted from the downbeat, negative ahead of it. Thinning works on m, so with a
        // step of 4 the bar starts are what remains, on both sides of the downbeat.
        const long long m = k - offset;
        if (t < start || (plan.everyNthBeat > 1 && m % plan.everyNthBeat != 0))
            continue;

        if (profile.showHalfbeat.load() && t + beat / 2.0 >= start && t + beat / 2.0 <= end)
            line (2, xOf (t + beat / 2.0));

        const int x = xOf (t);
        // The mask yields 0 to 3 for negative m too (-1 gives 3), where the % operator would give
        // -1. Beats ahead of the downbeat therefore get the right number as well.
        if ((m & 3) != 0)
        {
            if (profile.showBeats.load())
                line (1, x);
            if (plan.beatNumbers)
            {
                g.setColour (tokens::textSecondary.withAlpha (0.7f));
                g.drawText (juce::String ((m & 3) + 1), x + 3, area.getY() + 2, 20, 10, juce::Justification::centredLeft, true);
            }
        }
        else if (profile.showBars.load())
        {
            line (0, x);
            // Without a known downbeat the bar position is an assumption, so the line is drawn but
            // neither arrows nor a bar number.
            if (! hasDownbeat)
                continue;
            if (gridStyle == 4 || gridStyle == 5)
            {
                juce::Path arrows;
                arrows.addTriangle ((float) (x - aw), top, (float) (x + aw + 1), top, (float) x, top + (float) ah);
                if (gridStyle == 4)
                    arrows.addTriangle ((float) (x - aw), bottom, (float) (x + aw + 1), bottom, (float) x, bottom - (float) ah);
                g.setColour (tokens::gridDownbeatHead);
                g.fillPath (arrows);
            }
            // m is a multiple of 4 here, so the division is exact: 0 is bar 1 and 8 is bar 3. Bars
            // ahead of the downbeat come out at 0 or below and stay unnumbered.
            const long long bar = m / 4 + 1;
            if (plan.barNumbers && bar > 0)
            {
                g.setColour (tokens::textPrimary.withAlpha (0.85f));
                g.drawText (juce::String (bar), x + 4, area.getBottom() - 12, 30, 10, juce::Justification::centredLeft, true);
            }
        }
    }
}

void WaveformView::paintMarkers (juce::Graphics& g, juce::Rectangle<int> area, double start, double end) const
{
    if (mode != Mode::detail)
        return;
    const int width = area.getWidth(), height = area.getHeight();
    const double pps = width / std::max (end - start, 1.0e-6);

    const double in = deck.loopInSeconds.load(), out = deck.loopOutSeconds.load();
    // The loop is drawn while active, with a start before its end, and when some part of it
    // overlaps the window.
    if (deck.loopActive.load() && in >= 0.0 && in < out && out >= start && in <= end)
    {
        const int x1 = juce::roundToInt ((in - start) * pps), x2 = juce::roundToInt ((out - start) * pps);
        // Both ends are cut to the area. With the window starting at 10 s and 100 px per second, a
        // loop from 8 to 12 s would begin at -200 px and is drawn from the left edge to 200 px.
        // The band keeps a width of at least 2 px, so a very short loop stays visible.
        const int l = std::max (area.getX() + x1, area.getX());
        const int r = area.getX() + std::min (width, x2);
        g.setColour (colour.withAlpha (0.3f));
        g.fillRect (l, area.getY(), std::max (2, r - l), height);
        g.setColour (colour.brighter (0.35f));
        g.fillRect (l, area.getY(), 2, height);
        g.fillRect (r - 1, area.getY(), 2, height);
    }

    for (int i = 0; i < 8; ++i)
    {
        const double s = deck.getHotcueSeconds (i);
        // A negative position is turned away separately, because a window that begins before 0
        // would otherwise let it through.
        if (s < 0.0 || s < start || s > end)
            continue;
        const int x = area.getX() + juce::roundToInt ((s - start) * pps);
        const auto c = tokens::hotcueColours[i];
        g.setColour (c);
        g.fillRect (x, area.getY(), 1, height);
        const juce::Rectangle<int> flag (x + 1, area.getY(), 12, 11);
        g.fillRoundedRectangle (flag.toFloat(), 2.0f);
        g.setColour (tokens::backgroundPrimary);
        g.setFont (deckreadout::boldFont (9.0f));
        g.drawText (juce::String (i + 1), flag, juce::Justification::centred, true);
    }

    const double cue = deck.cueSeconds.load();
    if (cue >= start && cue <= end)
    {
        const int x = area.getX() + juce::roundToInt ((cue - start) * pps);
        g.setColour (tokens::accentWarning);
        g.fillRect (x, area.getY(), 2, height);
        juce::Path flag;
        flag.addTriangle ((float) x, (float) area.getY(), (float) x + 8.0f, (float) area.getY(), (float) x, (float) area.getY() + 8.0f);
        g.fillPath (flag);
    }
}

void WaveformView::paintLoadingOverlay (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text) const
{
    // Below this size there is no room for a bar, so the area is not dimmed either.
    if (area.getWidth() < 24 || area.getHeight() < 6)
        return;
    g.setColour (tokens::backgroundPrimary.withAlpha (0.55f));
    g.fillRoundedRectangle (area.toFloat(), 4.0f);

    const int barWidth = std::min (area.getWidth() - 16, 260);
    const int centreY = area.getY() + area.getHeight() / 2;
    // Above 29 px the text stands over a 6 px bar placed just below the middle: a height of 60
    // puts the bar at 35 and leaves 32 px for the text. Lower areas show the bar alone, filling
    // the height less 4 px.
    const bool tall = area.getHeight() > 29;
    const int barHeight = tall ? 6 : std::max (area.getHeight() - 4, 3);
    const int barY = tall ? centreY + 5 : centreY - barHeight / 2;
    const int barX = area.getX() + area.getWidth() / 2 - barWidth / 2;
    const float corner = (float) barHeight / 2.0f;

    g.setColour (tokens::insetBox.withAlpha (0.9f));
    g.fillRoundedRectangle ((float) barX, (float) barY, (float) barWidth, (float) barHeight, corner);
    const double t = viewclock::nowMs() / 1000.0;
    // Runs from 0 to 1 and back in 1.4 s, slowing at the ends. The moving block is 35 percent of
    // the bar and travels the other 65 percent, so it stays inside: in a 260 px bar it is 91 px
    // wide and moves by up to 169.
    const double sweep = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * t / 1.4);
    g.setColour (tokens::accentPrimary);
    g.fillRoundedRectangle ((float) (barX + sweep * 0.65 * barWidth), (float) barY, 0.35f * (float) barWidth, (float) barHeight, corner);

    if (tall)
    {
        g.setColour (tokens::textPrimary);
        g.setFont (deckreadout::boldFont (12.0f));
        g.drawText (text, juce::Rectangle<int> (area.getX(), area.getY(), area.getWidth(), barY - 3 - area.getY()),
                    juce::Justification::centred, true);
    }
}

//==============================================================================
// Wave cache

void WaveformView::rebuildWaveCache (double start, double end, int width, int height)
{
    width = juce::jlimit (1, 16384, width);
    height = std::max (height, 1);
    // Created cleared to transparent, so the background and the warning tint painted beneath it
    // show through.
    cacheImage = juce::Image (juce::Image::ARGB, width, height, true);
    {
        // The inner scope ends the Graphics object, and with it the drawing into the image, before
        // the image is used. Coordinates start at 0 because drawCachedWave places the finished
        // image.
        juce::Graphics g (cacheImage);
        paintGrid (g, { 0, 0, width, height }, start, end);
    }
    // Records what the image was drawn from, for the comparison in drawCachedWave. If the drawing
    // comes to depend on a further value, it needs an entry both here and there, or a change of it
    // leaves the old picture standing. The waveform is compared by address, not by content.
    cacheKey = { start, end, width, height, shownWaveform.get(), deck.trackBpm.load(), deck.gridAnchorSeconds.load(),
                 deck.downbeatSeconds.load(), profile.gen.load(), inheritedDownbeatIndex };
    ++cacheRebuilds;
}

bool WaveformView::drawCachedWave (juce::Graphics& g, juce::Rectangle<int> area, double start, double end)
{
    // Set again below only when the image is copied without scaling, the one case in which its
    // pixels map directly to those of the view.
    mappingValid = false;
    if (area.isEmpty() || ! (end > start))
        return false;

    const double pps = area.getWidth() / (end - start);
    const double span = end - start;
    // The image reaches one window further to each side, so scrolling mostly just shifts it. A
    // window from 10 to 18 s in 800 px gives 100 px per second, a cache from 2 to 26 s and 2400
    // px. The start is snapped to a whole pixel, so at the same zoom a rebuild does not shift the
    // columns by a fraction.
    double cacheStart = std::floor ((start - span) * pps) / pps;
    if (! (cacheStart > 0.0))
        cacheStart = 0.0;
    const double total = deck.lengthSeconds.load();
    // Stops at the end of the track, unless the window itself reaches past it.
    const double limit = std::min (end + span, std::max (total, end));
    const int width = (int) juce::jlimit (1.0, 16384.0, std::ceil ((limit - cacheStart) * pps));
    // Taken from the rounded width rather than from limit, so that the image's scale is exactly
    // pps.
    const double cacheEnd = cacheStart + width / pps;

    const auto& k = cacheKey;
    // An unused key has no span and gives 0, which fails the scale test below.
    const double cachedPps = k.end > k.start ? k.width / (k.end - k.start) : 0.0;
    // The image stays in use while its inputs are unchanged, the window lies inside it or it
    // already reaches that end of the track, and its scale is close enough. An image made at 100
    // px per second serves zooms from 80 to about 133, stretched in between, which saves a rebuild
    // for each small zoom step.
    const bool keep = cacheImage.isValid() && k.height == area.getHeight() && k.waveform == shownWaveform.get()
                      && k.bpm == deck.trackBpm.load() && k.anchor == deck.gridAnchorSeconds.load()
                      && k.downbeat == deck.downbeatSeconds.load() && k.profileGen == profile.gen.load()
                      && k.inheritedDownbeat == inheritedDownbeatIndex && (start >= k.start - 1.0e-6 || k.start <= 1.0e-6)
                      && (end <= k.end + 1.0e-6 || (total > 0.0 && k.end >= total - 1.0e-6)) && cachedPps >= 0.75 * pps
                      && cachedPps <= 1.25 * pps;
    if (! keep)
        rebuildWaveCache (cacheStart, cacheEnd, width, area.getHeight());

    // Read after the possible rebuild, so it describes the image about to be drawn, whether kept
    // or new.
    const double d = cacheKey.width / (cacheKey.end - cacheKey.start);
    const double x = area.getX() + (cacheKey.start - start) * pps;
    // The image is usually wider than the view and would otherwise spill over the area's edges.
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (area);
    // Within 2 percent the image is copied at a whole pixel, which keeps it sharp and lets the
    // mapping be published. Beyond that it is stretched sideways by pps / d, for example 1.1 for
    // 110 against 100, and no mapping is given.
    if (std::abs (pps / d - 1.0) < 0.02)
    {
        const int ix = (int) std::round (x);
        g.drawImageAt (cacheImage, ix, area.getY());
        mappingValid = true;
        mappingX = ix;
        // The image's own scale, not the window's, since the copied pixels follow the image.
        mappingPixelsPerSecond = d;
        mappingStart = cacheKey.start;
    }
    else
    {
        g.drawImageTransformed (cacheImage, juce::AffineTransform::scale ((float) (pps / d), 1.0f).translated ((float) x, (float) area.getY()));
    }
    return true;
}
