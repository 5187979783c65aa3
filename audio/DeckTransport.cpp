// Cue button, hot cues, loops, beat jump, slip and the brake and fade stops. All of this
// runs on the audio thread, inside the command drain or the block.

#include "audio/Deck.h"

#include <algorithm>
#include <cmath>

double Deck::snapToGrid (double x) const noexcept
{
    if (beatLength <= 0.0)
        return x;
    // With an anchor of 1000 and a beat of 22050, position 30000 lies 1.32 beats in, rounds to
    // beat 1 and becomes 23050.
    const double s = std::round ((x - gridAnchor) / beatLength) * beatLength + gridAnchor;
    // The clamp wins over the grid, so a result at either end of the track may lie off a beat.
    return s < 0.0 ? 0.0 : std::min (s, trackEndSamples());
}

double Deck::minLoopSamples() const noexcept
{
    return 0.01 * trackRate();
}

void Deck::handleRampStop() noexcept
{
    if (state.load() != State::Playing)
        return;

    // The state stays Playing while the ramp runs; completeStopRamp does the actual pause once it
    // has settled.
    stopRampActive = true;
    const int length = (int) std::floor (std::max (stopRampSeconds.load(), 0.05) * deviceSampleRate);
    if (stopMode.load() == 1)
    {
        speedRamp.reset (length);
        speedRamp.setTargetValue (0.0);
    }
    else
    {
        volumeRamp.reset (length);
        volumeRamp.setTargetValue (0.0f);
    }
}

void Deck::completeStopRamp() noexcept
{
    if (! stopRampActive.load())
        return;

    const int mode = stopMode.load();
    // A ramp at rest is not enough, since it also rests at 1.0; its value must have come down to
    // nearly zero.
    const bool done = mode == 1 ? (! speedRamp.isSmoothing() && speedRamp.getCurrentValue() <= 0.0011)
                                : (! volumeRamp.isSmoothing() && volumeRamp.getCurrentValue() <= 0.0011f);
    if (! done)
        return;

    state = State::Paused;
    stopRampActive = false;
    // Both ramps return to unity only after the pause, ready for the next start.
    speedRamp.setCurrentAndTargetValue (1.0);
    volumeRamp.setCurrentAndTargetValue (1.0f);
}

void Deck::handleCuePress() noexcept
{
    if (renderTrack == nullptr)
        return;

    const auto s = state.load();
    if (s == State::Playing)
    {
        playhead = cuePoint;
        state = State::Paused;
    }
    else if (s == State::Loaded || s == State::Paused)
    {
        // Within 5 ms of the cue point, 220.5 samples at 44.1 kHz, the press plays from it while
        // held; farther away it moves the cue point instead.
        if (std::abs (playhead - cuePoint) < 0.005 * trackRate())
        {
            playhead = cuePoint;
            state = State::CueHeld;
        }
        else
        {
            cuePoint = quantizeEnabled.load() ? snapToGrid (playhead) : playhead;
            ++cueChangeCount;
        }
    }
}

void Deck::handleCueRelease() noexcept
{
    // Only a press that entered CueHeld has a matching release; after one that paused or set the
    // point, this does nothing.
    if (state.load() != State::CueHeld)
        return;

    if (slipEnabled.load() && slipPosition >= 0.0)
    {
        playhead = slipPosition;
        state = State::Playing;
    }
    else
    {
        playhead = cuePoint;
        state = State::Paused;
    }
}

void Deck::handleHotcuePress (int i) noexcept
{
    if (renderTrack == nullptr)
        return;

    // A negative entry is an empty slot: the first press stores the position, later ones jump to
    // it. The index is not range checked, so callers must pass a valid one.
    if (hotcues[i] < 0.0)
    {
        hotcues[i] = quantizeEnabled.load() ? snapToGrid (playhead) : playhead;
        ++cueChangeCount;
    }
    else
    {
        playhead = hotcues[i];
    }
}

void Deck::handleHotcueRelease() noexcept
{
    if (state.load() == State::Playing && slipEnabled.load() && slipPosition >= 0.0)
        playhead = slipPosition;
}

void Deck::handleHotcueClear (int i) noexcept
{
    if (hotcues[i] >= 0.0)
    {
        hotcues[i] = -1.0;
        ++cueChangeCount;
    }
}

void Deck::handleLoopIn() noexcept
{
    if (renderTrack == nullptr)
        return;

    const double p = quantizeEnabled.load() ? snapToGrid (playhead) : playhead;
    loopInPoint = p;
    // A start too near or past the old end drops the loop. At 44.1 kHz the minimum is 441 samples,
    // so an end at 10000 does not survive a start at 9600.
    if (loopOutPoint >= 0.0 && loopOutPoint <= p + minLoopSamples())
    {
        loopOn = false;
        loopOutPoint = -1.0;
    }
    ++cueChangeCount;
}

void Deck::handleLoopOut() noexcept
{
    if (renderTrack == nullptr || loopInPoint < 0.0)
        return;

    const double p = quantizeEnabled.load() ? snapToGrid (playhead) : playhead;
    if (p > loopInPoint + minLoopSamples())
    {
        loopOutPoint = p;
        loopOn = true;
        ++cueChangeCount;
    }
}

void Deck::handleLoopToggle() noexcept
{
    if (renderTrack == nullptr)
        return;

    if (loopOn)
    {
        loopOn = false;
        if (slipEnabled.load() && slipPosition >= 0.0)
            playhead = slipPosition;
    }
    else if (loopInPoint >= 0.0 && loopInPoint < loopOutPoint)
    {
        loopOn = true;
        if (playhead < loopInPoint || playhead >= loopOutPoint)
            playhead = loopInPoint;
    }
}

void Deck::handleLoopResize (double factor) noexcept
{
    if (renderTrack == nullptr || ! (loopInPoint >= 0.0 && loopInPoint < loopOutPoint))
        return;

    const double m = minLoopSamples();
    // Shorter results are raised to the minimum; longer ones are cut at the track end, though
    // never below the minimum.
    double len = (loopOutPoint - loopInPoint) * factor;
    if (len < m)
        len = m;
    else
        len = std::min (len, std::max (trackEndSamples() - loopInPoint, m));
    loopOutPoint = loopInPoint + len;
    // Folding keeps the position inside the loop: start 1000, length cut to 4000 and playhead 7000
    // give 1000 + 6000 mod 4000 = 3000.
    if (loopOn && playhead >= loopOutPoint)
        playhead = loopInPoint + std::fmod (playhead - loopInPoint, len);
    ++cueChangeCount;
}

void Deck::handleAutoLoop (double beats) noexcept
{
    if (renderTrack == nullptr || beatLength <= 0.0)
        return;

    const double m = minLoopSamples();
    const double start = quantizeEnabled.load() ? snapToGrid (playhead) : playhead;
    const double end = std::min (start + std::max (beatLength * beats, m), trackEndSamples());
    // Close to the track end the clamp may leave too little room, and the previous loop then
    // stays.
    if (end > start + m)
    {
        loopInPoint = start;
        loopOutPoint = end;
        loopOn = true;
        ++cueChangeCount;
    }
}

void Deck::handleBeatJump (double beats) noexcept
{
    const auto s = state.load();
    if (renderTrack == nullptr || beatLength <= 0.0 || s == State::Empty || s == State::Loading || s == State::LoadFailed)
        return;

    double t = playhead + beatLength * beats;
    if (quantizeEnabled.load())
        t = snapToGrid (t);
    playhead = juce::jlimit (0.0, trackEndSamples(), t);
}

void Deck::updateSlip (State current) noexcept
{
    // A negative slip position means there is none. It is taken from the playhead once, when slip
    // first applies, and later calls leave it alone until this condition clears it.
    if (! slipEnabled.load() || renderTrack == nullptr || (current != State::Playing && current != State::CueHeld))
        slipPosition = -1.0;
    else if (slipPosition < 0.0)
        slipPosition = playhead;
}
