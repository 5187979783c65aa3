/*
 * Connects a deck to its waveform display in both directions. A timer drives refresh, which
 * compares the deck's track, waveform, markers and position with what was last taken over and
 * requests as small a repaint as will do. Mouse input goes the other way: a press picks one
 * gesture (seek, bend, hold, scrub or grid edit), the flags it sets decide what a drag does, and
 * the release undoes any effect on the deck. Both directions rely on windowAt, which turns the
 * zoom settings and a position into the visible span.
 */
#include "ui/deck/WaveformView.h"

#include "core/ViewClock.h"
#include "look/GeneralOptions.h"
#include "ui/deck/WaveDrawing.h"

#include <cmath>

WaveformView::WaveformView (Deck& d, juce::AudioFormatManager& formats, juce::AudioThumbnailCache& cache,
                            juce::Colour deckColour, Mode viewMode, const waveprofile::Profile& wave)
    : deck (d), colour (deckColour), mode (viewMode), profile (wave), thumbnail (512, formats, cache)
{
    thumbnail.addChangeListener (this);
    startTimerHz (perfopts::gpuAcceleration.load() ? 60 : 30);
    setOpaque (true);
}

WaveformView::~WaveformView()
{
    stopTimer();
    // A view that goes while it bends or holds would leave its deck bent or frozen.
    releaseDeck();
    thumbnail.removeChangeListener (this);
}

// Resets only what this view itself switched on, so a release after a plain click does not cancel
// a nudge or scratch begun elsewhere. Calling it twice is harmless because the flags are cleared
// at the end.
void WaveformView::releaseDeck()
{
    if (bending)
        deck.nudgeFactor.exchange (1.0);
    if (holding)
        deck.scratchActive.exchange (false);
    bending = holding = scrubbing = false;
}

//==============================================================================
void WaveformView::setGridEditEnabled (bool on)
{
    if (mode != Mode::detail || on == gridEdit)
        return;
    gridEdit = on;
    repaint();
}

juce::Rectangle<int> WaveformView::innerArea() const
{
    return { 2, 2, std::max (getWidth() - 4, 0), std::max (getHeight() - 4, 0) };
}

// The span before any tempo scaling. zoomBy works on this value, so the deck's ratio is not
// multiplied in again at each zoom step.
double WaveformView::configuredWindowSeconds() const
{
    return ownWindow ? ownWindowSeconds : sharedWindowSeconds.load();
}

bool WaveformView::configuredWholeTrack() const
{
    return ownWindow ? ownFullTrack : sharedFullTrack.load();
}

double WaveformView::playheadFraction() const
{
    return profile.playheadCentered.load() ? 0.5 : 0.25;
}

bool WaveformView::hasWaveform() const
{
    return shownWaveform != nullptr && ! shownWaveform->level.empty();
}

bool WaveformView::isPlaying() const
{
    return deck.state.load() == Deck::State::Playing;
}

WaveformView::Window WaveformView::windowAt (double position) const
{
    // A ratio of 0 means no scaling, since detailSpan ignores values that are not positive. With
    // autoFollow off the whole track is shown whatever the zoom, provided the deck reports a
    // length.
    const double ratio = scaleWindowByTempo ? deck.appliedRatio.load() : 0.0;
    const bool whole = configuredWholeTrack() || ! profile.autoFollow.load();
    const auto s = wavedraw::detailSpan (configuredWindowSeconds(), ratio, whole, deck.lengthSeconds.load(), position,
                                         playheadFraction());
    return { s.start, s.end, s.wholeTrack };
}

WaveformView::Window WaveformView::effectiveDetailWindow() const
{
    return windowAt (deck.getDisplayPositionSeconds (viewclock::nowMs()));
}

void WaveformView::zoomBy (double factor)
{
    const bool stepless = ownWindow ? zoomopts::deckStepless.load() : zoomopts::beatmatchStepless.load();
    const auto z = wavedraw::zoomStep ({ configuredWindowSeconds(), configuredWholeTrack() }, factor, stepless);
    if (ownWindow)
    {
        ownWindowSeconds = z.seconds;
        ownFullTrack = z.wholeTrack;
    }
    else
    {
        // Other views on the shared window are not told directly; they notice the new values
        // through their signature at their next poll.
        sharedWindowSeconds.store (z.seconds);
        sharedFullTrack.store (z.wholeTrack);
    }
    repaint();
}

double WaveformView::xToSeconds (int x, juce::Rectangle<int> area, double start, double end) const
{
    // With an area starting at 2 and 400 wide, x = 102 is a quarter of the way, so a window from
    // 7.9 to 16.3 gives 10.0. An x outside the area extrapolates beyond the window, and callers
    // clamp where that matters.
    return start + (double) (x - area.getX()) / std::max (area.getWidth(), 1) * (end - start);
}

void WaveformView::seekFromMouse (const juce::MouseEvent& e)
{
    const double total = deck.lengthSeconds.load();
    if (shownTrack == nullptr || getWidth() <= 0 || total <= 0.0)
        return;
    const auto inner = innerArea();
    double t;
    if (mode == Mode::detail)
    {
        const auto w = effectiveDetailWindow();
        t = xToSeconds (e.x, inner, w.start, w.end);
    }
    else
    {
        t = (double) (e.x - inner.getX()) / std::max (inner.getWidth(), 1) * total;
    }
    deck.seekToProportion (juce::jlimit (0.0, 1.0, t / total));
}

bool WaveformView::waveTimeToLocalX (double seconds, int& x) const
{
    if (! mappingValid || ! (mappingPixelsPerSecond > 0.0))
        return false;
    // The inverse of xToSeconds, but tied to the stored mapping, so the result matches the wave as
    // drawn and not the deck's present position.
    x = mappingX + (int) std::lround ((seconds - mappingStart) * mappingPixelsPerSecond);
    return true;
}

//==============================================================================
// Mouse

void WaveformView::mouseMove (const juce::MouseEvent& e)
{
    const bool overBadge = onGridButtonClicked != nullptr && ! gridBadgeBounds.isEmpty() && gridBadgeBounds.contains (e.getPosition());
    setMouseCursor (overBadge ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void WaveformView::mouseEnter (const juce::MouseEvent&)
{
    pointerOver = true;
    repaint();
}

void WaveformView::mouseExit (const juce::MouseEvent&)
{
    pointerOver = false;
    repaint();
}

void WaveformView::mouseDown (const juce::MouseEvent& e)
{
    // Tested before the grid-edit and button branches, so the badge stays clickable while editing,
    // for instance to leave that mode.
    if (onGridButtonClicked != nullptr && ! gridBadgeBounds.isEmpty() && gridBadgeBounds.contains (e.getPosition()))
    {
        onGridButtonClicked();
        return;
    }

    if (gridEdit)
    {
        // Drags are measured from these values at the press. Adding the total mouse distance to
        // the live anchor or tempo would count earlier movement again at each event.
        gridDragAnchor = deck.gridAnchorSeconds.load();
        gridDragBpm = deck.trackBpm.load();
        return;
    }

    if (e.mods.isPopupMenu())
    {
        if (mode == Mode::overview)
        {
            seekFromMouse (e);
        }
        else if (isPlaying())
        {
            // The target is written before the flag is raised, so the deck is not held at a
            // position left over from an earlier gesture.
            deck.scratchTargetSeconds.exchange (deck.positionSeconds.load());
            deck.scratchActive.exchange (true);
            holding = true;
            repaint();
        }
        return;
    }

    if (mode == Mode::overview || effectiveDetailWindow().wholeTrack)
    {
        seekFromMouse (e);
        return;
    }

    if (isPlaying())
    {
        scrubbing = false;
        // Returning here leaves bending and scrubbing false, so the press itself does nothing,
        // while a following drag falls through to seeking in mouseDrag.
        if (waveopts::clickMode.load() != 0)
            return;
        static constexpr double amounts[] { 0.02, 0.05, 0.10, 0.20 };
        const double amount = amounts[juce::jlimit (0, 3, waveopts::brakeStrengthIdx.load())];
        const auto inner = innerArea();
        const int playheadX = inner.getX() + (int) std::round ((float) inner.getWidth() * (float) playheadFraction());
        bendLeft = e.x < playheadX;
        // Pressing left of the playhead speeds the deck up and pressing right slows it down: index
        // 1 gives 1.05 or 0.95. The factor stays until releaseDeck sets it back to 1.0.
        deck.nudgeFactor.exchange (bendLeft ? 1.0 + amount : 1.0 - amount);
        bending = true;
        repaint();
        return;
    }

    // Reached only for a deck that is not playing. The drag is computed from this start point, so
    // rounding does not build up over many mouse events.
    scrubbing = true;
    scrubStartSeconds = deck.positionSeconds.load();
    scrubStartX = e.x;
}

void WaveformView::mouseDrag (const juce::MouseEvent& e)
{
    if (holding || e.mods.isPopupMenu())
        return;

    if (gridEdit)
    {
        if (! (gridDragBpm > 0.0) || shownTrack == nullptr)
            return;
        if (e.mods.isShiftDown())
        {
            const double step = e.mods.isCtrlDown() ? 0.1 : 0.01;
            // Upward distances are negative, so dragging up raises the tempo: 40 pixels at step
            // 0.01 add 0.1 BPM, and with Ctrl 1 BPM.
            const double tempo = juce::jlimit (40.0, 250.0, gridDragBpm - e.getDistanceFromDragStartY() * 0.25 * step);
            deck.applyBeatgrid (tempo, deck.gridAnchorSeconds.load());
        }
        else
        {
            const auto w = effectiveDetailWindow();
            const double span = w.end - w.start;
            // The 4 pixels are the two borders innerArea leaves out. In a view 804 wide showing 8
            // s, a pixel is 0.01 s, so 25 pixels to the right move the anchor 0.25 s later.
            const double perPixel = getWidth() > 5 ? span / (getWidth() - 4) : span;
            deck.applyBeatgrid (deck.trackBpm.load(), gridDragAnchor + e.getDistanceFromDragStartX() * perPixel);
        }
        return;
    }

    if (mode == Mode::overview || (! bending && ! scrubbing))
    {
        seekFromMouse (e);
        return;
    }
    // The side was chosen at the press; crossing the playhead while dragging does not reverse the
    // bend.
    if (bending)
        return;

    // For an 8 s window in a view 804 wide, starting at 10 s, a drag of 100 pixels to the right
    // seeks to 9 s.
    const double total = deck.lengthSeconds.load();
    if (shownTrack == nullptr || total <= 0.0)
        return;
    // The waveform follows the pointer: dragging to the right moves back in the track.
    const double t = scrubStartSeconds - (e.x - scrubStartX) * configuredWindowSeconds() / std::max (getWidth() - 4, 1);
    deck.seekToProportion (juce::jlimit (0.0, 1.0, t / total));
}

void WaveformView::mouseUp (const juce::MouseEvent&)
{
    // Read before releaseDeck clears the flags. A scrub needs no repaint here, as its seeks
    // already show up through refresh.
    const bool wasShowing = bending || holding;
    releaseDeck();
    if (wasShowing)
        repaint();
}

void WaveformView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (gridEdit)
    {
        const double bpm = deck.trackBpm.load();
        if (bpm <= 0.0 || wheel.deltaY == 0.0f)
            return;
        const double step = e.mods.isCtrlDown() ? 0.1 : 0.01;
        deck.applyBeatgrid (juce::jlimit (40.0, 250.0, bpm + (wheel.deltaY > 0.0f ? step : -step)), deck.gridAnchorSeconds.load());
        return;
    }
    if (mode == Mode::overview || wheel.deltaY == 0.0f)
    {
        juce::Component::mouseWheelMove (e, wheel);
        return;
    }
    // The two factors are reciprocal, so a step in and a step out cancel unless a limit was hit
    // between them.
    zoomBy (wheel.deltaY > 0.0f ? 0.8 : 1.25);
}

//==============================================================================
// Refresh

WaveformView::Signature WaveformView::signature() const
{
    // Slots 6 to 13 hold the eight hot cues and 14 to 16 the zoom state. A further value needs its
    // own index and a larger array, or its change will not trigger a repaint.
    Signature s {};
    s[0] = deck.cueSeconds.load();
    s[1] = deck.loopInSeconds.load();
    s[2] = deck.loopOutSeconds.load();
    s[3] = deck.loopActive.load() ? 1.0 : 0.0;
    s[4] = deck.trackBpm.load();
    s[5] = deck.gridAnchorSeconds.load();
    for (int i = 0; i < 8; ++i)
        s[(size_t) (6 + i)] = deck.getHotcueSeconds (i);
    s[14] = configuredWindowSeconds();
    s[15] = configuredWholeTrack() ? 1.0 : 0.0;
    s[16] = scaleWindowByTempo ? deck.appliedRatio.load() : 0.0;
    return s;
}

bool WaveformView::refresh()
{
    auto track = deck.getLoadedTrack();
    if (track != shownTrack)
    {
        shownTrack = std::move (track);
        // Must come before hasWaveform below, which would otherwise judge the new track by the
        // previous track's data.
        shownWaveform = deck.getWaveform();
        // The thumbnail only stands in for missing waveform data, so the file is read only then.
        const bool needsThumbnail = shownTrack != nullptr && ! hasWaveform() && shownTrack->file.existsAsFile();
        thumbnail.setSource (needsThumbnail ? new juce::FileInputSource (shownTrack->file) : nullptr);
        repaint();
        return true;
    }

    auto wave = deck.getWaveform();
    if (wave != shownWaveform)
    {
        shownWaveform = std::move (wave);
        // Data can also vanish or arrive empty for the same track. The length test keeps a
        // thumbnail that already has a source from being read again.
        if (! hasWaveform() && shownTrack != nullptr && shownTrack->file.existsAsFile() && thumbnail.getTotalLength() <= 0.0)
            thumbnail.setSource (new juce::FileInputSource (shownTrack->file));
        repaint();
        return true;
    }

    if (deck.state.load() == Deck::State::Loading || deck.analysisPending.load())
    {
        repaint();
        return true;
    }

    // Compared value by value: a weighted sum of them could stay put while two change.
    const auto s = signature();
    bool changed = ! signatureSeen;
    for (size_t i = 0; i < s.size() && ! changed; ++i)
        changed = std::abs (s[i] - lastSignature[i]) > 0.0001;
    const double p = deck.getDisplayPositionSeconds (viewclock::nowMs());
    if (changed || std::abs (p - lastPaintPosition) > 0.0005)
    {
        lastSignature = s;
        signatureSeen = true;
        // Once the warning has tinted the view, one full repaint is needed to remove it, so the
        // narrow path waits until neither the last paint nor the present state shows it.
        if (! changed && mode == Mode::overview && ! warningPainted && ! endWarningShown())
        {
            // Only the edge of the shaded played part moves: a pixel every few hundred
            // milliseconds of a whole track, so mostly nothing is drawn at all.
            const int from = playedEdgeX (lastPaintPosition), to = playedEdgeX (p);
            // On a 300 s track across 600 pixels the edge moves once in 0.5 s. lastPaintPosition
            // is left alone here, so small movements add up until they cross a pixel.
            if (from == to)
                return false;
            const auto inner = innerArea();
            // One pixel of margin on each side: moving from 100 to 103 redraws 99 to 103, covering
            // old and new edge whether the position went forwards or back.
            repaint (std::min (from, to) - 1, inner.getY(), std::abs (to - from) + 2, inner.getHeight());
            return true;
        }
        repaint();
        return true;
    }
    return false;
}

bool WaveformView::endWarningShown() const
{
    const double total = deck.lengthSeconds.load();
    const double left = total - deck.positionSeconds.load();
    return deck.state.load() == Deck::State::Playing && total > 0.0 && left >= 0.0 && left <= deckwarn::warnSeconds.load();
}

int WaveformView::playedEdgeX (double positionSeconds) const
{
    const auto inner = innerArea();
    // The lower limit on the length avoids dividing by zero without a track. At 75 s of 300 s, an
    // inner width of 600 starting at 2 gives 152.
    const double played = juce::jlimit (0.0, 1.0, positionSeconds / std::max (deck.lengthSeconds.load(), 0.001));
    return inner.getX() + juce::roundToInt (played * inner.getWidth());
}

void WaveformView::timerCallback() { refresh(); }

// The thumbnail reports here as it reads its file, so the picture fills in even while the deck
// stands still and refresh sees no change.
void WaveformView::changeListenerCallback (juce::ChangeBroadcaster*) { repaint(); }
