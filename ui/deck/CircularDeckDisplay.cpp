/*
 * Holds the display's state and input: the pictures for the centre, the scratch drag and the 30 Hz
 * polling. A press stores the deck's position as the drag's origin, moves add up pointer angles
 * into a new target, and the release clears scratchActive. Each tick compares the deck with the
 * values last seen, advances the background animation and asks for a repaint when something is
 * due. The drawing itself reads frames, frameIndex and coverImage, which are set here.
 */
#include "ui/deck/CircularDeckDisplay.h"

#include "core/ViewClock.h"
#include "look/DeckDisplayOptions.h"
#include "ui/deck/DeckReadouts.h"

#include <cmath>

CircularDeckDisplay::CircularDeckDisplay (Deck& d, juce::Colour colour, const juce::String& name, int index)
    : deck (d), deckColour (colour), deckName (name), deckIndex (juce::jlimit (0, 3, index))
{
    startTimerHz (30);
    setOpaque (false);
}

CircularDeckDisplay::~CircularDeckDisplay()
{
    stopTimer();
    // Gone in the middle of a scratch, the deck would otherwise stay frozen at the target.
    if (dragging)
        deck.scratchActive.exchange (false);
}

//==============================================================================
void CircularDeckDisplay::setCoverTrack (juce::int64 trackId)
{
    if (trackId == coverTrackId)
        return;
    coverTrackId = trackId;
    coverImage = {};
    repaint();
}

void CircularDeckDisplay::setCoverImage (juce::Image image, juce::int64 trackId)
{
    // A cover that arrives after the track has changed again is dropped, so a slow load can't put
    // an old picture on the new track.
    if (trackId != coverTrackId)
        return;
    coverImage = std::move (image);
    repaint();
}

void CircularDeckDisplay::setBackgroundMedia (const juce::File& file)
{
    frames.clear(); // before decoding, so the old frames and the new ones are never held together
    setBackgroundFrames (media::loadFrames (file));
}

void CircularDeckDisplay::setBackgroundFrames (std::vector<media::Frame> newFrames)
{
    frames.clear();
    for (auto& frame : newFrames)
    {
        const int w = frame.image.getWidth(), h = frame.image.getHeight();
        if (! frame.image.isValid() || (w <= 256 && h <= 256))
            continue;
        const double factor = 256.0 / std::max (w, h);
        // A frame of 1000 x 500 gets factor 0.256 and becomes 256 x 128. The minimum of 1 keeps a
        // very thin picture from rounding to no height or width.
        frame.image = frame.image.rescaled (std::max (1, (int) std::lround (w * factor)), std::max (1, (int) std::lround (h * factor)),
                                            juce::Graphics::mediumResamplingQuality);
    }
    frames = std::move (newFrames);
    frameIndex = 0;
    frameAccumMs = 0.0;
    frameClockLastSeconds = -1.0;
    repaint();
}

void CircularDeckDisplay::clearBackgroundMedia()
{
    // Swapping with an empty vector also releases the storage, which clear() would keep.
    std::vector<media::Frame>().swap (frames);
    frameIndex = 0;
    repaint();
}

float CircularDeckDisplay::angleAt (const juce::MouseEvent& e) const
{
    const auto b = getLocalBounds();
    const int cx = b.getX() + b.getWidth() / 2, cy = b.getY() + b.getHeight() / 2;
    // Screen y grows downwards, so the angle grows clockwise; mouseDrag relies on that for
    // forward.
    return std::atan2 (e.position.y - (float) cy, e.position.x - (float) cx);
}

//==============================================================================
// Scratching

void CircularDeckDisplay::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        if (onRightClick != nullptr)
            onRightClick();
        return;
    }
    if (deck.getLoadedTrack() == nullptr)
        return;

    dragging = true;
    dragStartSeconds = deck.positionSeconds.load();
    lastDragAngle = angleAt (e);
    dragAngleSum = 0.0;
    // The target is written before the flag, so whoever sees the scratch active finds this press's
    // position and not the last drag's target.
    deck.scratchTargetSeconds.exchange (dragStartSeconds);
    deck.scratchActive.exchange (true);
}

void CircularDeckDisplay::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;
    constexpr double pi = juce::MathConstants<double>::pi;
    const double a = angleAt (e);
    double step = a - lastDragAngle;
    // Crossing the left side flips the sign of the angle: from 3.1 to -3.1 is a raw step of -6.2,
    // which becomes +0.08 here. Without this the track would jump back by almost two seconds.
    while (step > pi)
        step -= 2.0 * pi;
    while (step < -pi)
        step += 2.0 * pi;
    lastDragAngle = a;
    dragAngleSum += step;
    // One turn of the pointer moves the track by two seconds; clockwise is forward.
    deck.scratchTargetSeconds.exchange (dragStartSeconds + dragAngleSum / (2.0 * pi) * 2.0);
}

void CircularDeckDisplay::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        return;
    dragging = false;
    deck.scratchActive.exchange (false);
}

//==============================================================================
// Timer

bool CircularDeckDisplay::stepFrameClock()
{
    if (frames.size() <= 1 || ! deckreadout::isLoaded (deck.state.load()))
    {
        // Forgets the last position, so the time spent here isn't added as one jump when the
        // animation resumes.
        frameClockLastSeconds = -1.0;
        return false;
    }

    // The animation follows the track position: it stands with the deck and runs backwards
    // under a backward scratch; a seek moves it by at most 200 ms.
    const double p = deck.getDisplayPositionSeconds (viewclock::nowMs());
    frameAccumMs += juce::jlimit (-200.0, 200.0, (p - (frameClockLastSeconds < 0.0 ? p : frameClockLastSeconds)) * 1000.0);
    frameClockLastSeconds = p;

    const int n = (int) frames.size();
    frameIndex = juce::jlimit (0, n - 1, frameIndex);
    const auto delayOf = [this] (int i) { return (double) std::max (20, frames[(size_t) i].delayMs); };

    int steps = 0;
    // With 50 ms frames and 30 ms saved up, 33 ms of track time make 63: one frame on, 13 ms left.
    // The 20 ms minimum in delayOf keeps a delay of zero from using up all steps.
    for (int i = 0; i < 8 && frameAccumMs >= delayOf (frameIndex); ++i, ++steps)
    {
        frameAccumMs -= delayOf (frameIndex);
        frameIndex = (frameIndex + 1) % n;
    }
    for (int i = 0; i < 16 && frameAccumMs < 0.0; ++i, ++steps)
    {
        frameIndex = (frameIndex + n - 1) % n;
        frameAccumMs += delayOf (frameIndex);
    }
    // Drops a backlog the eight steps could not work off, down to one frame's delay.
    frameAccumMs = juce::jlimit (-200.0, delayOf (frameIndex), frameAccumMs);
    return steps > 0;
}

bool CircularDeckDisplay::tick()
{
    const auto state = deck.state.load();
    const double position = deck.positionSeconds.load();
    const double bpm = deck.currentBpm.load();
    const double range = deck.pitchRangePercent;
    const auto* wave = deck.getWaveform().get();

    const bool changed = std::abs (position - lastSeenPosition) > 0.02 || std::abs (bpm - lastSeenBpm) > 0.05
                         || (int) state != lastSeenState || deck.keyText != lastSeenKey || wave != lastSeenWaveform
                         || std::abs (range - lastSeenPitchRange) > 0.01;
    // The seen values move only on a change, so a slow drift adds up against them until it passes
    // its threshold.
    if (changed)
    {
        lastSeenPosition = position;
        lastSeenBpm = bpm;
        lastSeenState = (int) state;
        lastSeenKey = deck.keyText;
        lastSeenWaveform = wave;
        lastSeenPitchRange = range;
    }
    // Called on its own line because it must run on each tick; inside the condition below,
    // short-circuiting could skip it and stall the frame clock.
    const bool frameChanged = stepFrameClock();

    const bool animating = jogfx::enabled.load() && (state == Deck::State::Playing || deck.scratchActive.load());
    const bool due = animating || changed || frameChanged || ringtext::decks[(size_t) deckIndex].enabled.load();
    if (due)
        repaint();
    return due;
}

void CircularDeckDisplay::timerCallback() { tick(); }
