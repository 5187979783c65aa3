// The deck's audio-thread side: the block, the sample loops, the transport commands and
// the publication of its state. Nothing here locks, allocates or frees.

#include "audio/Deck.h"

#include <algorithm>
#include <cmath>

namespace
{
// A linear gain of -80 dB. At or below it a sample counts as silent, and outside scratching the
// playhead then stands still.
constexpr float silentLevel = 0.0001f;

double frac (double x) noexcept { return x - std::floor (x); }

bool isTransportState (Deck::State s) noexcept
{
    return s == Deck::State::Loaded || s == Deck::State::Playing || s == Deck::State::Paused || s == Deck::State::CueHeld;
}
} // namespace

double Deck::trackRate() const noexcept
{
    return renderTrack != nullptr && renderTrack->sampleRate > 0.0 ? renderTrack->sampleRate : 44100.0;
}

// The last position the deck plays to, four samples short of the real end: 44100 samples give
// 44096. A track of four samples or fewer gives 0, so normal playback meets its end at once.
double Deck::trackEndSamples() const noexcept
{
    const auto* t = adoptedTrack.load (std::memory_order_relaxed);
    if (t == nullptr)
        return 0.0;
    return (double) std::max<std::int64_t> (t->lengthSamples - 4, 0);
}

// The stretcher's delay is in device samples and is converted to track samples here. With a delay
// of 3840 at 48000 Hz, a 44100 Hz track and ratio 1.0, the lag is 3528 track samples, which is 80
// ms. Just after the start of a track the result is held at 0.
double Deck::audiblePlayhead() const noexcept
{
    if (! stretchActive)
        return playhead;
    // What is heard: the stretcher's fixed delay, which its attacks keep too.
    const double lag = stretchLatency * (trackRate() / deviceSampleRate) * renderRatio;
    return std::max (0.0, playhead - lag);
}

// Fits a cubic curve through four neighbouring samples; a whole position returns the sample
// itself, and 0, 1, 2, 3 read halfway between 1 and 2 gives 1.5. The neighbours are clamped to the
// buffer but s[i] is not, so x must lie from 0 to below count.
float Deck::readInterpolated (const float* s, long long count, double x) noexcept
{
    const auto i = (long long) x;
    const float t = (float) (x - (double) i);
    const float y0 = s[i];
    const float ym1 = s[std::max (i - 1, 0LL)];
    const float y1 = s[std::min (i + 1, count - 1)];
    const float y2 = s[std::min (i + 2, count - 1)];
    const float c1 = 0.5f * (y1 - ym1);
    const float c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
    const float c3 = 0.5f * (y2 - ym1) + 1.5f * (y0 - y1);
    return ((c3 * t + c2) * t + c1) * t + y0;
}

//==============================================================================

void Deck::takeOverPendingTrack() noexcept
{
    auto* t = pendingTrack.load();
    if (t == nullptr)
        return;

    // Adopted first, pending cleared after: the retire list must always see the track in
    // one of the two fields.
    renderTrack = t;
    adoptedTrack.store (t);
    // Clears the field only if it still holds this track. A newer one published in the meantime
    // stays there for the next block.
    pendingTrack.compare_exchange_strong (t, nullptr);

    // Stems belong to the track they were made from, so those in use and those still waiting are
    // both let go.
    renderStems = nullptr;
    adoptedStems.store (nullptr);
    pendingStems.store (nullptr);
    stemsReady = false;
    syncOctave.store (0.0);

    playhead = 0.0;
    leadIn = 0.0;
    syncedRatio = 0.0;
    dropHandOver();
    gateRamp.setCurrentAndTargetValue (0.0f);
    stretchActive = false;
    stretchNeedsReset = true;

    const double r = renderTrack->sampleRate > 0.0 ? renderTrack->sampleRate : 44100.0;
    // trackEndSamples() reads adoptedTrack, so this is the new track's end only because the store
    // above came first.
    const double e = trackEndSamples();
    const auto& info = renderTrack->info;
    const auto toSamples = [r, e] (double seconds) { return juce::jlimit (0.0, e, seconds * r); };

    cuePoint = info.cueSeconds >= 0.0 ? toSamples (info.cueSeconds) : 0.0;
    for (int i = 0; i < 8; ++i)
        hotcues[i] = info.hotcueSeconds[i] >= 0.0 ? toSamples (info.hotcueSeconds[i]) : -1.0;

    // A stored loop is kept only if its in point still lies before its out point after clamping.
    // Two points beyond the end both land on the end and are dropped, which also avoids a loop of
    // zero length. An in point without an out point is dropped; an out point alone is kept.
    const double li = info.loopInSeconds, lo = info.loopOutSeconds;
    if (li < 0.0)
    {
        loopInPoint = -1.0;
        loopOutPoint = lo >= 0.0 ? toSamples (lo) : -1.0;
    }
    else
    {
        loopInPoint = toSamples (li);
        if (lo < 0.0)
        {
            loopInPoint = loopOutPoint = -1.0;
        }
        else
        {
            loopOutPoint = toSamples (lo);
            if (! (loopInPoint < loopOutPoint))
                loopInPoint = loopOutPoint = -1.0;
        }
    }
    loopOn = false;

    gridBpm = info.bpm;
    if (info.bpm > 0.0)
    {
        // At 120 BPM and 44100 Hz a beat is 22050 samples. The anchor is not clamped to the track
        // as the cues are, because moving it would shift the phase of the whole grid. A beatLength
        // of 0 means there is no grid, and publishSharedState() tests for that before it divides.
        gridAnchor = info.gridAnchorSeconds * r;
        beatLength = 60.0 * r / info.bpm;
        downbeat = info.downbeatSeconds >= 0.0 ? info.downbeatSeconds * r : -1.0;
    }
    else
    {
        gridAnchor = 0.0;
        beatLength = 0.0;
        downbeat = -1.0;
    }
}

// Each block runs in a fixed order: hand-overs and commands first, then the ratio and the
// alignment to the master, then the sample loop, the stretcher and the hand-over mix. Publication
// comes last, so readers get the position the block ended at. An empty block returns before the
// queue is touched.
void Deck::renderNextBlock (float* left, float* right, int n) noexcept
{
    if (n <= 0)
        return;

    takeOverPendingTrack();
    commandQueue.drain ([this] (const Command& c) { handleCommand (c); });
    takeOverStems();

    const bool scratching = scratchActive.load() && renderTrack != nullptr;
    const State current = state.load();
    const bool audibleState = current == State::Playing || current == State::CueHeld;
    gateRamp.setTargetValue (audibleState || scratching ? 1.0f : 0.0f);
    blockSeconds = n / deviceSampleRate;

    // Whether this block goes through the stretcher, and at which ratio, is settled before the
    // sync reads the audible position: a deck starting with key lock is heard through it from
    // its first block, and aligned without the stretcher's delay its first block sounded that
    // delay (80 ms) off the master's beat before the next block jumped into place.
    // A closed gate is silence only once the stretcher has let out what went in before it
    // closed: cut off, its last 80 ms ended in a step. A deck started again meanwhile starts
    // the stretcher afresh, as after any pause: what it still holds is not where the deck plays
    // now. (While the gate is open the tail stands above the stretcher's delay.)
    if (audibleState && stretchActive && stretchTailLeft <= stretchLatency)
        stretchNeedsReset = true;
    // The target is tested as well as the current value: when a paused deck is scratched, the gate
    // still stands at 0 but is about to open, and the block must not be skipped as silence.
    const bool gateClosed = ! audibleState && gateRamp.getCurrentValue() <= silentLevel && gateRamp.getTargetValue() <= silentLevel;
    const bool stretcherSounds = stretchActive && ! stretchNeedsReset && stretchTailLeft > 0;
    const bool silent = renderTrack == nullptr || (gateClosed && ! stretcherSounds);
    const bool stretchWanted = (keyShiftSemitones.load() != 0 || keyLockEnabled.load()) && ! scratching
                               && n <= stretchInput.getNumSamples() && stretcher.isConfigured();
    renderRatio = computeAppliedRatio (current);
    const bool heard = gateRamp.getCurrentValue() > silentLevel && ! scratching;
    const bool intoStretch = ! silent && prepareStretchUse (stretchWanted, heard);
    alignToMaster();
    updateSlip (current);

    // Nothing is published on this path, because handleEject() has already published the empty
    // deck.
    if (renderTrack == nullptr)
    {
        juce::FloatVectorOperations::clear (left, n);
        juce::FloatVectorOperations::clear (right, n);
        stretchNeedsReset = true;
        return;
    }

    // A silent deck still publishes, so a seek or a cue change made while it is paused reaches the
    // views.
    if (silent)
    {
        juce::FloatVectorOperations::clear (left, n);
        juce::FloatVectorOperations::clear (right, n);
        stretchNeedsReset = true;
        leadIn = 0.0;
        dropHandOver();
        publishSharedState();
        return;
    }
    if (scratching)
        ghostLeft = 0;
    // The ghost can run out in the middle of the block. The samples after that point keep the zero
    // signal and zero weight set here.
    if (ghostToOutput && ghostLeft > 0)
        handOverBuffer.clear (0, n);
    float* outL = intoStretch ? stretchInput.getWritePointer (0) : left;
    float* outR = intoStretch ? stretchInput.getWritePointer (1) : right;

    const double e = trackEndSamples();
    // Track samples per device sample: a 44100 Hz track on a 48000 Hz device at ratio 1.05 moves
    // 0.9647 samples at a time while the nudge factor is 1.
    const double rate = trackRate() / deviceSampleRate * renderRatio * nudgeFactor.load();
    double scratchStep = 0.0;
    if (scratching)
    {
        // The distance to the target is spread evenly over the block: 512 samples ahead in a block
        // of 256 gives a step of 2, and a target behind the playhead gives a negative step.
        const double target = juce::jlimit (0.0, e, scratchTargetSeconds.load() * trackRate());
        scratchStep = (target - playhead) / std::max (n, 1);
    }

    bool endMet = false;
    auto* stems = renderStems;
    const bool stemsUsable = stems != nullptr && stems->getNumChannels() >= 8 && stems->getNumSamples() > 0;
    const float stemsWanted = stemsUsable && stemPlaybackEnabled.load() ? 1.0f : 0.0f;
    // The blend must rest at 0 here, because the stems branch below reads through the pointer
    // without testing it for null.
    if (! stemsUsable)
        stemBlendRamp.setCurrentAndTargetValue (0.0f);
    else if (stemBlendRamp.getCurrentValue() <= 0.0f && stemsWanted > 0.0f)
    {
        // Stems coming in from unheard start at their gains, not where they last stood.
        updateStemRampTargets();
        for (int j = 0; j < 4; ++j)
        {
            stemLeftRamps[j].setCurrentAndTargetValue (stemLeftRamps[j].getTargetValue());
            stemRightRamps[j].setCurrentAndTargetValue (stemRightRamps[j].getTargetValue());
        }
    }
    stemBlendRamp.setTargetValue (stemsWanted);

    const long long count = renderTrack->lengthSamples;
    const float* srcL = renderTrack->buffer.getReadPointer (0);
    const float* srcR = renderTrack->buffer.getReadPointer (1);
    const auto readTrack = [&] (double position, float& l, float& r, bool) noexcept
    {
        l = readInterpolated (srcL, count, position);
        r = readInterpolated (srcR, count, position);
    };

    // While the blend rests at either end, only one source is read per sample; both are read just
    // during the crossfade.
    if (stemBlendRamp.getCurrentValue() <= 0.0f && ! stemBlendRamp.isSmoothing())
        endMet = runSampleLoop (outL, outR, n, rate, scratching, scratchStep, readTrack);
    else
    {
        updateStemRampTargets();
        const long long stemCount = stems->getNumSamples();
        const float* ch[8];
        for (int c = 0; c < 8; ++c)
            ch[c] = stems->getReadPointer (c);
        const int fxTarget = stemFxTarget.load();
        // The ghost reads after the main head in each sample: it takes the gains the main head
        // just advanced to, and a filter of its own.
        const auto readStems = [&] (double position, float& l, float& r, bool ghost) noexcept
        {
            // Stems may be shorter than the track; beyond their end the last stem sample is held
            // instead of reading outside the buffer.
            const double x = std::min (position, (double) (stemCount - 1));
            auto& filter = ghost ? ghostFilter : stemFilter;
            float sumL = 0.0f, sumR = 0.0f;
            for (int j = 0; j < 4; ++j)
            {
                float lj = readInterpolated (ch[2 * j], stemCount, x);
                float rj = readInterpolated (ch[2 * j + 1], stemCount, x);
                if (j == fxTarget)
                {
                    lj = filter.processSample (0, lj);
                    rj = filter.processSample (1, rj);
                }
                sumL += (ghost ? stemLeftRamps[j].getCurrentValue() : stemLeftRamps[j].getNextValue()) * lj;
                sumR += (ghost ? stemRightRamps[j].getCurrentValue() : stemRightRamps[j].getNextValue()) * rj;
            }
            l = sumL;
            r = sumR;
        };

        if (stemBlendRamp.getCurrentValue() >= 1.0f && ! stemBlendRamp.isSmoothing())
            endMet = runSampleLoop (outL, outR, n, rate, scratching, scratchStep, readStems);
        else
            endMet = runSampleLoop (outL, outR, n, rate, scratching, scratchStep,
                                    [&] (double position, float& l, float& r, bool ghost) noexcept
                                    {
                                        float stemL, stemR;
                                        readStems (position, stemL, stemR, ghost);
                                        readTrack (position, l, r, ghost);
                                        // The blend moves on only when the main head is read, so
                                        // it waits while the deck is silent or in its lead-in.
                                        const float w = ghost ? stemBlendRamp.getCurrentValue() : stemBlendRamp.getNextValue();
                                        l += w * (stemL - l);
                                        r += w * (stemR - r);
                                    });
    }

    completeStopRamp();

    if (intoStretch)
    {
        processStretcher (left, right, n);
        // While the gate is open the tail is refilled, and once it has closed each block takes n
        // off. With a delay of 3840 and blocks of 512 it starts at 4352, reaches 3840 after the
        // first closed block, which is what makes a restart reset the stretcher, and is used up
        // after nine.
        stretchTailLeft = gateClosed ? stretchTailLeft - n : stretchLatency + n;
    }
    mixHandOver (left, right, n);

    // Only a playing deck is paused by its end; a held cue that reaches it keeps its state.
    if (current == State::Playing && endMet)
    {
        playhead = e;
        state = State::Paused;
    }

    publishSharedState();
}

// Renders n samples from readFrame and returns whether the main head met the end of the track. The
// gate, speed and volume ramps advance once for each sample, even a silent one, so fades take the
// same time whatever is read. Scratching follows its own path and ignores the loop, the slip
// position and the speed and volume ramps.
template <typename ReadFrame>
bool Deck::runSampleLoop (float* outL, float* outR, int n, double rate, bool scratching, double scratchStep,
                          ReadFrame&& readFrame) noexcept
{
    const double e = trackEndSamples();
    const bool wrap = loopOn && loopOutPoint > loopInPoint;
    bool endMet = false;

    for (int i = 0; i < n; ++i)
    {
        const float g = gateRamp.getNextValue();
        const double s = speedRamp.getNextValue();
        const float v = volumeRamp.getNextValue();
        float l = 0.0f, r = 0.0f;

        if (scratching)
        {
            if (g > silentLevel)
            {
                readFrame (playhead, l, r, false);
                l *= g;
                r *= g;
            }
            else
            {
                l = r = 0.0f;
            }
            playhead = juce::jlimit (0.0, e, playhead + scratchStep);
        }
        else
        {
            // Below a quarter of full speed the volume falls with the speed: 0.25 still gives 1,
            // and 0.1 gives 0.4. A deck slowing to a standstill thus fades out instead of holding
            // its last sample value.
            const float k = juce::jlimit (0.0f, 1.0f, (float) (4.0 * s));
            const float a = g * v * k;
            const double d = s * rate;
            if (a <= silentLevel)
            {
                if (playhead >= e)
                    endMet = true;
            }
            else if (leadIn > 0.0)
            {
                // The sample that uses up the lead-in passes the remainder to the playhead: with
                // 0.4 left and a step of 1.0, the playhead moves by 0.6. Without this the start
                // would be late by a fraction of a sample.
                leadIn -= d;
                if (leadIn < 0.0)
                {
                    playhead = std::min (e, playhead - leadIn);
                    leadIn = 0.0;
                }
            }
            else if (playhead >= e)
            {
                endMet = true;
            }
            else
            {
                readFrame (playhead, l, r, false);
                // The sync correction moves the playhead but not the slip position, which advances
                // at the plain rate and does not wrap with the loop.
                playhead += d + spreadPerSample;
                if (slipPosition >= 0.0)
                    slipPosition = std::min (slipPosition + d, e);
                // In a loop from 1000 to 1400, a playhead at 1402.5 returns to 1002.5, so the
                // fraction is kept. The remainder also handles a playhead more than one loop
                // length past the out point.
                if (wrap && playhead >= loopOutPoint)
                    playhead = loopInPoint + std::fmod (playhead - loopInPoint, loopOutPoint - loopInPoint);
            }

            if (ghostLeft > 0)
            {
                // With a fade of 200 samples the weight stays at 1 until ghostLeft drops below
                // 200, and at 50 it is 0.25. ghostFade must be above zero whenever ghostLeft is.
                const float w = std::min (1.0f, (float) ghostLeft / (float) ghostFade);
                float gl = 0.0f, gr = 0.0f;
                if (a > silentLevel && ghostPosition >= 0.0 && ghostPosition < e)
                    readFrame (ghostPosition, gl, gr, true);
                if (a > silentLevel)
                {
                    ghostPosition += d;
                    if (wrap && ghostPosition >= loopOutPoint)
                        ghostPosition = loopInPoint + std::fmod (ghostPosition - loopInPoint, loopOutPoint - loopInPoint);
                }
                --ghostLeft;
                if (ghostToOutput)
                {
                    // This signal bypasses the gain applied at the end of the loop, so it is
                    // multiplied by a here. The third channel carries the weight for
                    // mixHandOver().
                    handOverBuffer.setSample (0, i, a * w * gl);
                    handOverBuffer.setSample (1, i, a * w * gr);
                    handOverBuffer.setSample (2, i, w);
                }
                else
                {
                    l = (1.0f - w) * l + w * gl;
                    r = (1.0f - w) * r + w * gr;
                }
            }
            l *= a;
            r *= a;
        }

        outL[i] = l;
        outR[i] = r;
    }
    return endMet;
}

//==============================================================================
// Commands

void Deck::handleCommand (const Command& c) noexcept
{
    // A lead-in waits for the master's beat from where the deck stood; anything that moves or
    // stops the deck ends it, and a start waits anew.
    if (c.type == Command::play || c.type == Command::pause || c.type == Command::cuePress || c.type == Command::seek
        || c.type == Command::hotcuePress || c.type == Command::beatJump || c.type == Command::eject)
        leadIn = 0.0;

    switch (c.type)
    {
        case Command::play:          handlePlay (c); break;
        case Command::pause:         handlePause(); break;
        case Command::rampStop:      handleRampStop(); break;
        case Command::cuePress:      handleCuePress(); break;
        case Command::cueRelease:    handleCueRelease(); break;
        case Command::seek:          handleSeek (c); break;
        case Command::hotcuePress:   handleHotcuePress (juce::jlimit (0, 7, (int) c.param1)); break;
        case Command::hotcueRelease: handleHotcueRelease(); break;
        case Command::hotcueClear:   handleHotcueClear (juce::jlimit (0, 7, (int) c.param1)); break;
        case Command::loopIn:        handleLoopIn(); break;
        case Command::loopOut:       handleLoopOut(); break;
        case Command::loopToggle:    handleLoopToggle(); break;
        case Command::loopResize:    handleLoopResize (c.param1); break;
        case Command::autoLoop:      handleAutoLoop (c.param1); break;
        case Command::beatJump:      handleBeatJump (c.param1); break;
        case Command::setGrid:       handleSetGrid (c); break;
        case Command::eject:         handleEject(); break;
        default: break;
    }
}

void Deck::handlePlay (const Command& c) noexcept
{
    if (renderTrack == nullptr || ! isTransportState (state.load()))
        return;

    const bool rampWasRunning = stopRampActive.exchange (false);
    state = State::Playing;

    volumeRamp.reset ((int) std::floor (0.05 * deviceSampleRate));
    volumeRamp.setTargetValue (1.0f);

    // A first parameter of 0.5 or more asks for full speed at once and takes precedence over a
    // running stop ramp and over startMode. togglePlay() leaves it at 0.
    if (c.param1 >= 0.5)
    {
        speedRamp.reset ((int) std::floor (0.005 * deviceSampleRate));
        speedRamp.setCurrentAndTargetValue (1.0);
    }
    else if (rampWasRunning)
    {
        speedRamp.reset ((int) std::floor (0.25 * deviceSampleRate));
        speedRamp.setTargetValue (1.0);
    }
    else if (startMode.load() == 1)
    {
        // The target is set last because setCurrentAndTargetValue() ends any ramp. Ramp times
        // below 0.02 s are raised to that length.
        speedRamp.reset ((int) std::floor (std::max (startRampSeconds.load(), 0.02) * deviceSampleRate));
        speedRamp.setCurrentAndTargetValue (0.0);
        speedRamp.setTargetValue (1.0);
    }
    else
    {
        speedRamp.reset ((int) std::floor (0.01 * deviceSampleRate));
        speedRamp.setCurrentAndTargetValue (1.0);
    }

    if (syncEnabled.load())
    {
        // The alignment is only requested here, since the block's ratio is not settled until the
        // commands have run; alignToMaster() comes after that.
        alignPending = true;
        alignBlocksLeft = 12;
    }
}

// The fade-out is made by the gate, which reads the new state later in the same block. Speed and
// volume go straight to their resting values, so an interrupted stop ramp leaves nothing behind
// for the next start.
void Deck::handlePause() noexcept
{
    const auto s = state.load();
    if (s == State::Playing || s == State::CueHeld)
        state = State::Paused;
    stopRampActive = false;
    speedRamp.setCurrentAndTargetValue (1.0);
    volumeRamp.setCurrentAndTargetValue (1.0f);
}

void Deck::handleSeek (const Command& c) noexcept
{
    const auto s = state.load();
    if (renderTrack == nullptr || s == State::Empty || s == State::Loading || s == State::LoadFailed)
        return;
    // The parameter is a fraction of the playable length, so 0.5 goes to the middle. It is not
    // limited here: seekToProportion() does that, and other senders must stay within 0..1.
    playhead = c.param1 * trackEndSamples();
}

void Deck::handleEject() noexcept
{
    // The working pointer is cleared before the atomic one. Once adoptedTrack is null, the message
    // thread may free the track.
    renderTrack = nullptr;
    adoptedTrack.store (nullptr);
    renderStems = nullptr;
    adoptedStems.store (nullptr);
    pendingStems.store (nullptr);
    stemsReady = false;
    playhead = 0.0;
    cuePoint = 0.0;
    gateRamp.setCurrentAndTargetValue (0.0f);
    stopRampActive = false;
    speedRamp.setCurrentAndTargetValue (1.0);
    volumeRamp.setCurrentAndTargetValue (1.0f);
    gridBpm = gridAnchor = beatLength = 0.0;
    downbeat = -1.0;
    for (auto& h : hotcues)
        h = -1.0;
    loopInPoint = loopOutPoint = -1.0;
    loopOn = false;
    stretchActive = false;
    stretchNeedsReset = true;
    leadIn = 0.0;
    syncedRatio = 0.0;
    dropHandOver();
    smoothedSpeed = 0.0;
    slipPosition = -1.0;
    lastPublishedPosition = -1.0;
    state = State::Empty;
    publishSharedState();
}

//==============================================================================
// Publication

void Deck::publishSharedState() noexcept
{
    const double r = trackRate();
    const double p = audiblePlayhead();
    const double now = juce::Time::getMillisecondCounterHiRes();
    const double pos = p / r;

    double speed = 0.0;
    if (state.load() == State::Playing && lastPublishedPosition >= 0.0)
    {
        const double dt = now - lastPublishTimeMs;
        const double dp = pos - lastPublishedPosition;
        // Speed is measured from how far the heard position moved between two publications.
        // Intervals outside 0.5 to 200 ms, steps backwards such as a loop return, and leaps of 2 s
        // or more say nothing about it, so the previous estimate stays.
        if (dt > 0.5 && dt < 200.0 && dp > 0.0 && dp < 2.0)
        {
            const double v = dp / (dt * 0.001);
            // The estimate takes a fifth of each new value: 1.0 followed by a measured 1.1 gives
            // 1.02. The first value is taken as it is.
            if (v > 0.01 && v < 4.0)
                smoothedSpeed = smoothedSpeed > 0.0 ? 0.8 * smoothedSpeed + 0.2 * v : v;
        }
        speed = smoothedSpeed;
    }
    else
    {
        smoothedSpeed = 0.0;
    }
    lastPublishedPosition = pos;
    lastPublishTimeMs = now;

    // A plain load and store are enough because the audio thread is the only writer. The odd count
    // goes out before the three values and the even one after them; the fence and the final
    // release store keep that order visible to readPosition().
    const auto c = publishSequence.load (std::memory_order_relaxed);
    publishSequence.store (c + 1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
    positionSeconds.store (pos, std::memory_order_relaxed);
    positionTimeMs.store (now, std::memory_order_relaxed);
    positionSpeed.store (speed, std::memory_order_relaxed);
    publishSequence.store (c + 2, std::memory_order_release);

    const auto seconds = [r] (double x) { return x >= 0.0 ? x / r : -1.0; };
    cueSeconds.exchange (cuePoint / r);
    for (int i = 0; i < 8; ++i)
        hotcueSeconds[i].exchange (seconds (hotcues[i]));
    loopInSeconds.exchange (seconds (loopInPoint));
    loopOutSeconds.exchange (seconds (loopOutPoint));
    loopActive.exchange (loopOn);
    slipPositionSeconds.exchange (seconds (slipPosition));
    appliedRatio.exchange (renderRatio);
    trackBpm.exchange (gridBpm);
    gridAnchorSeconds.exchange (beatLength > 0.0 ? gridAnchor / r : 0.0);
    downbeatSeconds.exchange (beatLength > 0.0 && downbeat >= 0.0 ? downbeat / r : -1.0);
    currentBpm.exchange (gridBpm > 0.0 ? gridBpm * renderRatio : 0.0);
    // Both phases use the heard position. With an anchor of 1000 and a beat of 22050, position
    // 28562.5 is 1.25 beats on and gives 0.25. The bar phase counts four beats from the downbeat.
    beatPhase.exchange (beatLength > 0.0 ? frac ((p - gridAnchor) / beatLength) : -1.0);
    barPhase.exchange (beatLength > 0.0 && downbeat >= 0.0 ? frac ((p - downbeat) / (4.0 * beatLength)) : -1.0);
}
