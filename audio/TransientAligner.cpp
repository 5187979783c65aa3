#include "audio/TransientAligner.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace
{
float coefficientFor (double seconds, double sampleRate)
{
    return (float) (1.0 - std::exp (-1.0 / (seconds * sampleRate)));
}

// Attacks are listened for above this frequency (in the output's register): there they are
// sharp, and the ripple of bass and pads, which would pass for attacks, is filtered out.
constexpr double attackBand = 1500.0;
// Within this part of an octave of 1 the shifter's own placement is left as it is.
constexpr float nearOctave = 0.1f;
// Below this share of the whole level's rise a hit's top is a small part of it; below this
// share of its peak a level counts as quiet.
constexpr float wideShare = 0.25f;
// An attack is where the level jumps to this many times its slow average, out of silence.
constexpr float onsetRatio = 2.0f, releaseRatio = 1.2f, silenceLevel = 1.0e-4f;
} // namespace

void TransientAligner::Envelope::setHighPass (double hz, double sampleRate) noexcept
{
    cutoff = hz;
    const double w = juce::MathConstants<double>::twoPi * std::min (hz, 0.45 * sampleRate) / sampleRate;
    const double alpha = std::sin (w) / std::sqrt (2.0), cosw = std::cos (w), a0 = 1.0 + alpha;
    b0 = (float) ((1.0 + cosw) / 2.0 / a0);
    b1 = (float) (-(1.0 + cosw) / a0);
    b2 = b0;
    a1 = (float) (-2.0 * cosw / a0);
    a2 = (float) ((1.0 - alpha) / a0);
}

float TransientAligner::Envelope::next (const float* const* channels, int numChannels, int i, float coefficient) noexcept
{
    float x = 0.0f;
    for (int c = 0; c < numChannels; ++c)
        x += channels[c][i];
    x /= (float) numChannels;
    const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1, x1 = x, y2 = y1, y1 = y;
    level += coefficient * (std::abs (y) - level);
    return level;
}

void TransientAligner::prepare (double sampleRate, int delaySamples, double leadPerOctave)
{
    lead = leadPerOctave;
    const auto ms = [sampleRate] (double m) { return (int) std::lround (m * 0.001 * sampleRate); };
    delay = std::max (0, delaySamples);
    maxLag = ms (3.0);
    before = ms (2.0);
    after = ms (8.0);
    fade = std::max (1, ms (4.0));
    refractory = ms (15.0);
    neighbourhood = ms (60.0);
    quickRise = ms (5.0);
    sharpRise = ms (2.0);
    rate = sampleRate;
    fastCoefficient = coefficientFor (0.001, sampleRate);
    outFast.setHighPass (attackBand, sampleRate);
    inFast.setHighPass (attackBand, sampleRate);
    slowCoefficient = coefficientFor (0.04, sampleRate);

    // Both histories reach back over the delay and the output's own lag behind the input.
    size_t size = 1;
    while (size < (size_t) (2 * delay + ms (100.0) + 32768))
        size <<= 1;
    for (auto* history : { &inEnv, &outEnv, &inWide, &outWide })
        history->assign (size, 0.0f);
    mask = (std::int64_t) size - 1;
    reset();
}

void TransientAligner::reset() noexcept
{
    restartAt (0, 0, 0);
}

void TransientAligner::restartAt (std::int64_t inputIndex, int heldShift, std::int64_t listenFromIndex) noexcept
{
    // A measure reaches back before its onset by maxLag + before, so before the first input
    // and the first output it finds silence; the rest of each history is written before it is
    // read, and is not cleared here on the audio thread.
    if (! inEnv.empty())
        for (std::int64_t i = 1; i <= maxLag + before; ++i)
        {
            at (inEnv, inputIndex - i) = at (inWide, inputIndex - i) = 0.0f;
            at (outEnv, inputIndex + delay - i) = at (outWide, inputIndex + delay - i) = 0.0f;
        }
    inputCount = inputIndex;
    outputCount = inputIndex + delay;
    listenFrom = listenFromIndex;
    for (auto* envelope : { &inFast, &outFast, &inWideFast, &outWideFast })
        envelope->clear();
    inSlow = 0.0f;
    lastOnset = inputIndex - refractory;
    onsetPeak = 0.0f;
    lastAttack = lastMeasured = inputIndex - neighbourhood;
    lastPeak = 0.0f;
    rising = false;
    onsetHead = onsetCount = 0;
    changeHead = changeCount = 0;
    lastShift = heldShift;
}

void TransientAligner::pushInput (const float* const* channels, int numChannels, int numSamples, float transposeFactor) noexcept
{
    if (inEnv.empty())
        return;
    transpose = transposeFactor;
    const double band = attackBand / std::max (0.01, (double) transposeFactor);
    if (band != inFast.cutoff)
        inFast.setHighPass (band, rate);
    for (int i = 0; i < numSamples; ++i, ++inputCount)
    {
        const float fast = inFast.next (channels, numChannels, i, fastCoefficient);
        at (inEnv, inputCount) = fast;
        at (inWide, inputCount) = inWideFast.next (channels, numChannels, i, fastCoefficient);
        const bool jumps = fast > onsetRatio * inSlow && fast > silenceLevel;
        // A hit that comes while a fainter one still sounds is an onset of its own once it
        // outgrows what the fainter one rose to.
        const auto since = inputCount - lastOnset;
        if (since < quickRise)
            onsetPeak = std::max (onsetPeak, fast);
        const bool louder = since >= quickRise && fast > onsetRatio * onsetPeak;
        const bool listening = inputCount >= listenFrom;
        if (listening && jumps && ((! rising && since >= refractory) || louder) && onsetCount < maxOnsets)
        {
            onsets[(onsetHead + onsetCount++) % maxOnsets] = inputCount;
            lastOnset = inputCount;
            onsetPeak = fast;
        }
        rising = jumps || (rising && fast > releaseRatio * inSlow);
        // Before it listens the average follows the level closely, so that what sounds as
        // listening begins is not taken for an attack out of silence.
        inSlow += (listening ? slowCoefficient : fastCoefficient) * (fast - inSlow);
    }
}

void TransientAligner::pushOutput (std::int64_t firstIndex, const float* const* channels, int numChannels, int numSamples) noexcept
{
    if (outEnv.empty())
        return;
    for (; outputCount < firstIndex; ++outputCount)
    {
        at (outEnv, outputCount) = outFast.level;
        at (outWide, outputCount) = outWideFast.level;
    }
    const std::int64_t skip = std::max<std::int64_t> (0, outputCount - firstIndex);
    for (auto i = (int) std::min<std::int64_t> (skip, numSamples); i < numSamples; ++i, ++outputCount)
    {
        at (outEnv, outputCount) = outFast.next (channels, numChannels, i, fastCoefficient);
        at (outWide, outputCount) = outWideFast.next (channels, numChannels, i, fastCoefficient);
    }
    measurePending();
}

double TransientAligner::attackIn (const std::vector<float>& history, std::int64_t from, std::int64_t to, Rise* rise, bool lastRise) const noexcept
{
    // Where the level rises through half way from its floor to its peak: the same measure on
    // both streams, whatever the pitch shift did to the level itself.
    const auto at = [&] (std::int64_t i) { return history[(size_t) (i & mask)]; };
    std::int64_t peakAt = from;
    for (auto i = from; i < to; ++i)
        if (at (i) > at (peakAt))
            peakAt = i;
    float floor = at (peakAt);
    for (auto i = from; i < peakAt; ++i)
        floor = std::min (floor, at (i));
    const float peak = at (peakAt), half = 0.5f * (floor + peak);
    if (peak <= silenceLevel || half <= floor)
        return -1.0;
    const auto firstReaching = [&] (float level)
    {
        auto i = from;
        while (i < peakAt && at (i) < level)
            ++i;
        return i;
    };

    // An attack the shifter smeared may rise in two steps: the middle of the first and the
    // last rise through half way is taken, which for a clean attack is one and the same. The
    // whole level of a hit whose low end was spread out in front of it is heard where it last
    // rose through half way.
    const auto crossing = [&] (std::int64_t i)
    {
        const float below = at (i - 1), above = at (i);
        return (double) (i - 1) + (double) ((half - below) / std::max (1.0e-12f, above - below));
    };
    const auto first = firstReaching (half);
    auto last = peakAt;
    while (last > from && at (last - 1) >= half)
        --last;
    if (rise != nullptr)
        *rise = { floor, peak - floor,
                  (int) (firstReaching (floor + 0.75f * (peak - floor)) - firstReaching (floor + 0.25f * (peak - floor))),
                  (int) (last - first) };
    if (first == from || last == from)
        return -1.0;
    if (lastRise)
        return crossing (last);
    return 0.5 * (crossing (first) + crossing (last));
}

int TransientAligner::bestLag (std::int64_t k) noexcept
{
    // Within a tenth of an octave of 1 Rubber Band lays an attack down within a fraction of a
    // millisecond, less than a measurement in a full mix can tell apart: read at the place.
    if (std::abs (std::log2 (std::max (0.01f, transpose))) < nearOctave)
        return 0;

    // The same stretch of both, so that an attack too slow to peak within it is cut alike.
    const auto inFrom = k - maxLag - before, inTo = k + maxLag + after, outFrom = inFrom + delay, outTo = inTo + delay;
    Rise top, whole;
    const double in = attackIn (inEnv, inFrom, inTo, &top), out = attackIn (outEnv, outFrom, outTo, nullptr);
    const double wholeIn = attackIn (inWide, inFrom, inTo, &whole);
    const auto lagOf = [this] (double from, double to) { return juce::jlimit (-maxLag, maxLag, (int) std::lround (to - from - delay)); };

    // A hit with little above the attack band is heard by its whole level where that rises
    // once, within half a millisecond and out of quiet: a click. A kick's body rises slower,
    // and its level ripples with its own cycles; it is timed by its top, like other hits.
    if (top.height < wideShare * whole.height)
    {
        const bool clean = whole.floor <= wideShare * (whole.floor + whole.height) && whole.samples <= sharpRise / 4
                        && whole.steps <= sharpRise / 8;
        if (clean && wholeIn >= 0.0)
            if (const double wholeOut = attackIn (outWide, outFrom, outTo, nullptr, true); wholeOut >= 0.0)
                return lagOf (wholeIn, wholeOut);
    }
    // Otherwise by its top, where that stands clear of what sounds around it. In a mix whose
    // kick and bass fill the whole band, its whole level ripples with them.
    const bool topClear = top.floor <= wideShare * (top.floor + top.height) && top.samples <= sharpRise;
    if (topClear && in >= 0.0 && out >= 0.0)
        return lagOf (in, out);
    // A swell has no time of its own, nor a hit whose top drowns: moved by the average lead.
    return -averageLead();
}

void TransientAligner::measurePending() noexcept
{
    while (onsetCount > 0)
    {
        const std::int64_t k = onsets[onsetHead];
        if (outputCount < k + delay + after + maxLag)
            return;
        onsetHead = (onsetHead + 1) % maxOnsets;
        --onsetCount;
        const std::int64_t previous = lastAttack;
        lastAttack = k;
        if (inputCount - (k - maxLag - before) > mask || changeCount == maxOnsets)
            continue;

        // A faint rise just before or after a louder hit (a bass note's edge, the tail of the
        // hit itself) is left to the hit: its own measure would only move the read about.
        const float peak = inputPeak (k);
        if (outshone (k, peak))
            continue;
        lastMeasured = k;
        lastPeak = peak;

        const int lag = bestLag (k);
        const int current = lastQueuedShift();
        if (lag == current)
            continue;
        // Done before the attack whichever way the read moves: when it moves back, also
        // before the old read position reaches the attack.
        const std::int64_t end = k + delay - before + std::min (0, lag - current);
        // Before the shifter's first output there is only the silence of the delay to read.
        if (end - fade + std::min (lag, current) < delay)
            continue;
        // A fade may reach back until the attack before has sounded its first milliseconds.
        changes[(changeHead + changeCount++) % maxOnsets] = { end - fade, fade, lag, previous + delay + after };
    }
}

float TransientAligner::inputPeak (std::int64_t k) const noexcept
{
    float peak = 0.0f;
    for (auto i = k - maxLag - before; i < std::min (inputCount, k + maxLag + after); ++i)
        peak = std::max (peak, inEnv[(size_t) (i & mask)]);
    return peak;
}

bool TransientAligner::outshone (std::int64_t k, float peak) const noexcept
{
    if (k - lastMeasured < neighbourhood && peak < 0.5f * lastPeak)
        return true;
    for (int i = 0; i < onsetCount; ++i)
    {
        const std::int64_t next = onsets[(onsetHead + i) % maxOnsets];
        if (next - k >= neighbourhood)
            break;
        if (inputPeak (next) > 2.0f * peak)
            return true;
    }
    return false;
}

int TransientAligner::averageLead() const noexcept
{
    return (int) std::lround (lead * std::max (0.0, std::abs (std::log2 ((double) transpose)) - nearOctave));
}

int TransientAligner::lastQueuedShift() const noexcept
{
    return changeCount > 0 ? changes[(changeHead + changeCount - 1) % maxOnsets].shift : lastShift;
}

bool TransientAligner::nextChange (Change& change) const noexcept
{
    if (changeCount == 0)
        return false;
    change = changes[changeHead];
    return true;
}

void TransientAligner::popChange() noexcept
{
    if (changeCount == 0)
        return;
    lastShift = changes[changeHead].shift;
    changeHead = (changeHead + 1) % maxOnsets;
    --changeCount;
}
