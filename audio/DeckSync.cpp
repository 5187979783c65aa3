// Beat grid, tempo sync to the master deck, the downbeat estimate, key lock and key
// shift through the stretcher, and the stems hand-over.

#include "audio/Deck.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
double frac (double x) noexcept { return x - std::floor (x); }
constexpr float silentLevel = 0.0001f;
} // namespace

double deriveDownbeatSecondsFromWaveform (const WaveformData* w, double bpm, double anchor, double length)
{
    if (w == nullptr || w->pointsPerSecond <= 0.0 || w->low.empty() || bpm <= 0.0)
        return -1.0;
    const double beat = 60.0 / bpm;
    if (beat <= 0.0 || length <= 0.0)
        return -1.0;

    anchor = anchor > 0.0 ? anchor : 0.0;
    if (length < anchor)
        return -1.0;

    std::vector<double> energies;
    const auto numPoints = (long long) w->low.size();
    for (double t = anchor; t <= length; t = anchor + (double) energies.size() * beat)
    {
        const auto from = std::max ((long long) std::floor ((t - w->timeOffset) * w->pointsPerSecond), 0LL);
        const auto to = std::min ((long long) std::ceil ((t + beat - w->timeOffset) * w->pointsPerSecond), numPoints);
        double sum = 0.0;
        for (auto k = from; k < to; ++k)
            sum += w->low[(size_t) k];
        energies.push_back (to > from ? sum / (double) (to - from) : 0.0);
    }

    const auto n = (long long) energies.size();
    if (n < 20)
        return -1.0;

    auto sorted = energies;
    std::sort (sorted.begin(), sorted.end());
    const double reference = sorted[(size_t) juce::jlimit (0LL, n - 1, (long long) std::floor (0.9 * (double) n))];
    if (reference < 8.0)
        return -1.0;

    for (long long j = 0; j <= n - 16; ++j)
    {
        if (energies[(size_t) j] < 0.55 * reference)
            continue;
        bool solid = true;
        for (long long k = j; k < j + 16 && solid; ++k)
            solid = energies[(size_t) k] >= 0.3 * reference;
        if (solid)
            return (double) (j % 4) * beat + anchor;
    }
    return -1.0;
}

//==============================================================================
// Grid (message thread)

void Deck::publishGrid (double bpm, double anchorSeconds, double downbeatSecs)
{
    trackBpm = bpm;
    gridAnchorSeconds = anchorSeconds;
    downbeatSeconds = downbeatSecs;
    pushCommand ({ Command::setGrid, bpm, anchorSeconds, downbeatSecs });
}

void Deck::applyBeatgrid (double bpm, double anchorSeconds)
{
    const double d = downbeatSeconds.load();
    double f = -1.0;
    if (bpm > 0.0 && d >= 0.0)
    {
        const double beat = 60.0 / bpm;
        const auto n = (long long) std::round ((d - anchorSeconds) / beat);
        f = anchorSeconds + (double) (n & 3) * beat;
        if (f < 0.0)
            f = -1.0;
    }
    publishGrid (bpm, anchorSeconds, f);
}

void Deck::applyBeatgrid (double bpm, double anchorSeconds, double downbeatSecs)
{
    const double f = bpm <= 0.0 || downbeatSecs < 0.0 ? -1.0 : downbeatSecs;
    publishGrid (bpm, anchorSeconds, f);
}

//==============================================================================
// Grid and sync (audio thread)

void Deck::handleSetGrid (const Command& c) noexcept
{
    const double r = trackRate();
    gridBpm = c.param1;
    if (c.param1 > 0.0)
    {
        gridAnchor = c.param2 * r;
        beatLength = 60.0 * r / c.param1;
        downbeat = c.param3 >= 0.0 ? c.param3 * r : -1.0;
        if (syncEnabled.load() && state.load() == State::Playing)
        {
            alignPending = true;
            alignBlocksLeft = 12;
        }
    }
    else
    {
        gridAnchor = 0.0;
        beatLength = 0.0;
        downbeat = -1.0;
    }
}

double Deck::currentBeatPhase (double x) const noexcept
{
    return beatLength > 0.0 ? frac ((x - gridAnchor) / beatLength) : -1.0;
}

double Deck::currentBarPhase (double x) const noexcept
{
    return beatLength > 0.0 && downbeat >= 0.0 ? frac ((x - downbeat) / (4.0 * beatLength)) : -1.0;
}

double Deck::masterPhaseAtMyBlockStart (const Deck& master) const noexcept
{
    const double p = master.beatPhase.load();
    if (p < 0.0 || master.deckIndex >= deckIndex)
        return p;
    // The master has already rendered this chunk and published its end.
    return frac (p - master.currentBpm.load() * blockSeconds / 60.0);
}

double Deck::masterBarPhaseAtMyBlockStart (const Deck& master) const noexcept
{
    const double p = master.barPhase.load();
    if (p < 0.0 || master.deckIndex >= deckIndex)
        return p;
    return frac (p - master.currentBpm.load() * blockSeconds / 240.0);
}

double Deck::computeAppliedRatio (State) noexcept
{
    syncFold = 1.0;
    const auto* master = masterDeck.load();
    if (syncEnabled.load() && master != nullptr && master != this && beatLength > 0.0)
    {
        const double masterBpm = master->currentBpm.load();
        if (masterBpm > 1.0)
        {
            double r = masterBpm / gridBpm;
            if (const double octave = syncOctave.load(); octave > 0.0)
            {
                syncFold = octave;
                r *= octave;
            }
            else if (r > 1.5)
                while (r > 1.5)
                {
                    r *= 0.5;
                    syncFold *= 0.5;
                }
            else
                while (r < 0.75)
                {
                    r *= 2.0;
                    syncFold *= 2.0;
                }
            // A tempo set while sync drives the deck (the automatic DJ pitching it before it
            // lets go) is the one that holds afterwards; so the count is taken as sync engages.
            if (syncedRatio <= 0.0)
                pitchSetsWhileSynced = pitchSetCount.load();
            syncedRatio = r;
            return r;
        }
    }
    // Sync let go (switched off, or the master lost its tempo): unless someone set a tempo
    // since sync engaged, the deck keeps the one sync gave it. Falling back to the fader at
    // once moved the beats off the master's before the view wrote the synced tempo to it.
    if (syncedRatio > 0.0 && pitchSetCount.load() == pitchSetsWhileSynced)
        return syncedRatio;
    syncedRatio = 0.0;
    return juce::jlimit (0.25, 4.0, pitchRatio.load());
}

double Deck::heardPosition() const noexcept
{
    // Unlike audiblePlayhead() it runs on before the track's start: through the stretcher's
    // delay and through a lead-in.
    const double lag = stretchActive ? stretchLatency * (trackRate() / deviceSampleRate) * renderRatio : 0.0;
    return playhead - leadIn - lag;
}

void Deck::alignToMaster() noexcept
{
    spreadPerSample = 0.0;
    const auto* master = masterDeck.load();
    const bool engaged = syncEnabled.load() && master != nullptr && master != this && beatLength > 0.0;
    if (! engaged)
    {
        syncWasActive = false;
        alignPending = false;
        return;
    }

    if (! syncWasActive)
    {
        alignPending = true;
        alignBlocksLeft = 12;
    }
    syncWasActive = true;

    const bool bothPlaying = state.load() == State::Playing && master->state.load() == State::Playing;
    if (! bothPlaying)
        return;

    // Phases are compared on the master's grid. With a folded ratio this deck plays two of its
    // beats per master beat (fold 2), or one per two (fold 0.5): one master beat is then
    // `fold` of its beats long, and comparing its own beat phase with the master's would see
    // an error that runs away every beat and pull the playhead in every block.
    const double masterBeat = beatLength * syncFold;
    const double here = heardPosition();
    if (alignPending)
    {
        bool ran = false;
        double shift = 0.0;
        const double m = masterBarPhaseAtMyBlockStart (*master);
        if (downbeat >= 0.0 && m >= 0.0)
        {
            const double err = frac ((here - downbeat) / (4.0 * masterBeat)) - m;
            shift -= (err - std::round (err)) * 4.0 * masterBeat;
            ran = true;
        }
        const double p = masterPhaseAtMyBlockStart (*master);
        if (p >= 0.0)
        {
            const double err = frac ((here + shift - gridAnchor) / masterBeat) - p;
            shift -= (err - std::round (err)) * masterBeat;
            ran = true;
        }
        if (ran)
        {
            correctPlayhead (shift, true);
            if (alignBlocksLeft-- <= 1)
                alignPending = false;
        }
        return;
    }

    const double p = masterPhaseAtMyBlockStart (*master);
    if (p < 0.0)
        return;
    const double err = frac ((here - gridAnchor) / masterBeat) - p;
    correctPlayhead (-(err - std::round (err)) * masterBeat, false);
}

void Deck::correctPlayhead (double delta, bool allAtOnce) noexcept
{
    // What a correction must never be is heard. A small one is spread over the block as a
    // change of speed of at most 0.2 %, far below what an ear tells from the tempo; a larger
    // one jumps, crossfaded while the deck sounds. Sync moves by more than a millisecond only
    // when it is pressed, the grid moves or the master is bent; anything smaller is taken up
    // gradually, within the block's spread, so a steady deck never jumps.
    const double step = trackRate() / deviceSampleRate * renderRatio;
    const int n = std::max (1, (int) std::lround (blockSeconds * deviceSampleRate));
    const double spread = 0.002 * n * step;
    if (std::abs (delta) <= spread || (! allAtOnce && std::abs (delta) <= 0.001 * deviceSampleRate * step))
    {
        spreadPerSample = juce::jlimit (-spread, spread, delta) / n;
        return;
    }

    // Before the track's first sample the deck waits in silence, at most a master bar.
    const double target = juce::jlimit (-4.0 * beatLength * syncFold, trackEndSamples(), playhead - leadIn + delta);
    const bool heard = gateRamp.getCurrentValue() > silentLevel && leadIn <= 0.0 && renderTrack != nullptr;
    if (heard)
    {
        // A crossfade already under way finishes first; the error is still there next block.
        if (ghostLeft > 0)
            return;
        ghostPosition = playhead;
        ghostToOutput = false;
        ghostFade = ghostLeft = std::max (1, (int) (0.01 * deviceSampleRate));
        ghostFilter = stemFilter;
    }
    playhead = std::max (0.0, target);
    leadIn = std::max (0.0, -target);
}

//==============================================================================
// Key lock and key shift (audio thread)

bool Deck::prepareStretchUse (bool used, bool heard) noexcept
{
    // Key lock switched while the deck sounds hands over between the plain stream and the
    // stretcher's without a gap and without moving what is heard: the playhead runs the
    // stretcher's delay ahead of what is heard while it is in use.
    const double lag = stretchLatency * (trackRate() / deviceSampleRate) * renderRatio;
    const int fade = std::max (1, (int) (0.01 * deviceSampleRate));
    if (used)
    {
        if (! stretchActive || stretchNeedsReset)
        {
            if (heard && ! stretchActive)
            {
                // The plain stream sounds on from where it is through the stretcher's delay,
                // then fades out as the stretcher's first output fades in.
                ghostPosition = playhead - leadIn;
                ghostToOutput = true;
                ghostFade = fade;
                ghostLeft = stretchLatency + fade;
                ghostFilter = stemFilter;
                const double ahead = std::min (trackEndSamples(), playhead - leadIn + lag);
                playhead = std::max (0.0, ahead);
                leadIn = std::max (0.0, -ahead);
            }
            stretchFadeLeft = 0;
            stretcher.reset();
            stretchActive = true;
            stretchNeedsReset = false;
        }
        return true;
    }

    if (stretchActive)
    {
        if (heard && ! stretchNeedsReset)
        {
            // What the stretcher still holds fades out while the plain stream comes in from
            // what is heard now.
            const double back = playhead - leadIn - lag;
            playhead = std::max (0.0, back);
            leadIn = std::max (0.0, -back);
            stretchFadeLeft = handOverFade = fade;
            if (ghostToOutput)
                ghostLeft = 0;
        }
        else
        {
            stretcher.reset();
        }
        stretchActive = false;
    }
    stretchNeedsReset = false;
    return false;
}

void Deck::mixHandOver (float* left, float* right, int n) noexcept
{
    if (ghostToOutput)
    {
        const float* gl = handOverBuffer.getReadPointer (0);
        const float* gr = handOverBuffer.getReadPointer (1);
        const float* w = handOverBuffer.getReadPointer (2);
        for (int i = 0; i < n; ++i)
        {
            left[i] = (1.0f - w[i]) * left[i] + gl[i];
            right[i] = (1.0f - w[i]) * right[i] + gr[i];
        }
        if (ghostLeft <= 0)
            ghostToOutput = false;
    }

    if (stretchFadeLeft > 0)
    {
        stretchInput.clear (0, n);
        float* tailL = handOverBuffer.getWritePointer (0);
        float* tailR = handOverBuffer.getWritePointer (1);
        processStretcher (tailL, tailR, n);
        const int m = std::min (n, stretchFadeLeft);
        for (int i = 0; i < m; ++i)
        {
            const float w = (float) (stretchFadeLeft - i) / (float) handOverFade;
            left[i] = (1.0f - w) * left[i] + w * tailL[i];
            right[i] = (1.0f - w) * right[i] + w * tailR[i];
        }
        stretchFadeLeft -= n;
        if (stretchFadeLeft <= 0)
            dropHandOver();
    }
}

void Deck::dropHandOver() noexcept
{
    ghostLeft = 0;
    ghostToOutput = false;
    if (stretchFadeLeft > 0)
        stretcher.reset();
    stretchFadeLeft = 0;
}

void Deck::processStretcher (float* left, float* right, int n) noexcept
{
    const int semitones = juce::jlimit (-6, 6, keyShiftSemitones.load());
    double factor = std::pow (2.0, semitones / 12.0);
    if (keyLockEnabled.load() && renderRatio > 0.0)
        factor /= renderRatio;
    stretcher.setTransposeFactor ((float) factor, (float) (8000.0 / deviceSampleRate));

    const float* in[2] = { stretchInput.getReadPointer (0), stretchInput.getReadPointer (1) };
    float* out[2] = { left, right };
    stretcher.process (in, n, out, n);
}

//==============================================================================
// Stems

void Deck::installStems (std::shared_ptr<StemsBuffer> stems)
{
    if (stems == nullptr || stems->getNumChannels() < 8)
        return;
    retiredStems.push_back (stems);
    pendingStems.exchange (stems.get());
}

void Deck::clearStems()
{
    stemsClearRequest = true;
    stemsReady = false;
}

std::shared_ptr<Deck::StemsBuffer> Deck::getInstalledStems() const
{
    const auto* adopted = adoptedStems.load();
    if (adopted == nullptr || ! stemsReady.load())
        return {};
    for (const auto& s : retiredStems)
        if (s.get() == adopted)
            return s;
    return {};
}

void Deck::takeOverStems() noexcept
{
    if (stemsClearRequest.exchange (false))
    {
        renderStems = nullptr;
        adoptedStems.store (nullptr);
    }

    auto* s = pendingStems.load();
    if (s == nullptr)
        return;
    renderStems = s;
    adoptedStems.store (s);
    pendingStems.compare_exchange_strong (s, nullptr);
    stemsReady = true;
}

void Deck::updateStemRampTargets() noexcept
{
    for (int j = 0; j < 4; ++j)
    {
        const float g = juce::jlimit (0.0f, 4.0f, stemGain[j].load());
        const float p = stemPan[j].load();
        float l, r;
        if (p < -1.0f)
        {
            l = g;
            r = 0.0f;
        }
        else if (p > 1.0f)
        {
            l = 0.0f;
            r = g;
        }
        else
        {
            l = p > 0.0f ? g * (1.0f - p) : g;
            r = p < 0.0f ? g * (1.0f + p) : g;
        }
        stemLeftRamps[j].setTargetValue (l);
        stemRightRamps[j].setTargetValue (r);
    }
}
