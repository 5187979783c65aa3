/*
 * Turns audio features, oscillators and random values into shader uniform values, frame by frame.
 * evaluateInto copies the base uniforms, looks for a beat edge once, then takes each active
 * mapping through sourceValue, its envelope and its shaping steps before writing to the target
 * uniform. The state vectors run parallel to the mapping list and share its index, so their sizes
 * must match, which setMappings sees to. Calls must follow the frames in order, since envelopes,
 * phases and the beat edge build on the previous call.
 */
#include "vfx/engine/VfxMappingEngine.h"

#include <algorithm>
#include <cmath>

namespace vfx
{
namespace
{
// Unknown source numbers, 0 among them, give 0. Just the master volume is limited to 0..1 here;
// the other features pass as the snapshot holds them.
float featureValue (int source, const FeatureSnapshot& s) noexcept
{
    switch (source)
    {
        case 1: return s.masterRms;
        case 2: return s.masterPeak;
        case 3: return s.subBass;
        case 4: return s.bass;
        case 5: return s.lowMid;
        case 6: return s.mid;
        case 7: return s.highMid;
        case 8: return s.treble;
        case 9: return s.spectralCentroid;
        case 10: return s.spectralFlux;
        case 11: return s.spectralRolloff;
        case 12: return s.onset;
        case 13: return s.transient;
        case 14: return s.beatPhase;
        case 15: return s.beatPulse;
        case 16: return s.barPhase;
        case 17: return s.stereoBalance;
        case 18: return s.stereoWidth;
        case 19: return s.crossfader;
        case 20: return std::clamp (s.masterVolume, 0.0f, 1.0f);
        default: return 0.0f;
    }
}

// Expects x in 0..1; every curve leaves 0 and 1 where they are. For x = 0.25 curve 1 gives 0.0625,
// curve 2 gives 0.5, curve 3 gives 0.15625 and any other 0.25.
float applyCurve (int curve, float x) noexcept
{
    switch (curve)
    {
        case 1: return x * x;
        case 2: return std::sqrt (x);
        case 3: return x * x * (3.0f - 2.0f * x);
        default: return x;
    }
}
} // namespace

void VfxMappingEngine::setMappings (const std::vector<Mapping>& newMappings)
{
    const bool countChanged = newMappings.size() != mappings.size();
    mappings = newMappings;
    // State belongs to the position in the list, not to the mapping: with an unchanged count, a
    // mapping moved to another position takes over the envelope and phase found there.
    if (countChanged)
    {
        const auto n = mappings.size();
        envelopes.assign (n, 0.0f);
        randomCurrent.assign (n, 0.0f);
        randomTarget.assign (n, 0.0f);
        lastValues.assign (n, 0.0f);
        lfoPhases.assign (n, 0.0);
    }
}

float VfxMappingEngine::sourceValue (size_t i, const FeatureSnapshot& s, double dtSeconds, bool beatTrigger)
{
    const auto& m = mappings[i];
    if (m.source >= 21 && m.source <= 24)
    {
        double phase;
        if (m.lfoSync == 1 || m.lfoSync == 2)
        {
            // Synced oscillators follow the transport: their phase is the beat or bar
            // position itself, so they stay locked however frames are timed.
            const double rate = m.lfoRateHz > 0.01f ? m.lfoRateHz : 0.01;
            const double position = m.lfoSync == 1 ? (double) s.beatCount + s.beatPhase : (double) s.barCount + s.barPhase;
            // When synced, the rate counts cycles per beat or bar: at rate 0.25, beat position 6.0
            // gives phase 1.5, halfway through a cycle.
            phase = std::fmod (position, 1.0e12) * rate;
        }
        else
        {
            const double rate = m.lfoRateHz > 0.001f ? m.lfoRateHz : 0.001;
            // Summing up the phase lets the rate change without a jump in the wave.
            lfoPhases[i] += dtSeconds * rate;
            phase = lfoPhases[i];
        }
        // f is the position within the cycle, from 0 to just below 1. At f = 0.25 the sine gives
        // 1.0, the triangle 0.5, the sawtooth 0.25 and the square 1.0.
        const double f = phase - std::floor (phase);
        switch (m.source)
        {
            case 21: return (float) (0.5 + 0.5 * std::sin (6.283185307179586 * f));
            case 22: return (float) (f < 0.5 ? 2.0 * f : 2.0 - 2.0 * f);
            case 23: return (float) f;
            default: return f < 0.5 ? 1.0f : 0.0f;
        }
    }
    if (m.source == 25 || m.source == 26)
    {
        // A new random target is drawn on a beat edge only. Source 25 jumps to it, source 26
        // covers the share 4 * dt of the remaining distance per frame; the clamp keeps frames
        // longer than 0.25 s from overshooting.
        if (beatTrigger)
            randomTarget[i] = random.nextFloat();
        if (m.source == 25)
            randomCurrent[i] = randomTarget[i];
        else
            randomCurrent[i] += (randomTarget[i] - randomCurrent[i]) * (float) std::clamp (4.0 * dtSeconds, 0.0, 1.0);
        return randomCurrent[i];
    }
    return featureValue (m.source, s);
}

std::vector<StaticUniform> VfxMappingEngine::evaluate (const std::vector<StaticUniform>& base, const FeatureSnapshot& snapshot,
                                                       double dtSeconds)
{
    std::vector<StaticUniform> result;
    evaluateInto (base, snapshot, dtSeconds, result);
    return result;
}

void VfxMappingEngine::evaluateInto (const std::vector<StaticUniform>& base, const FeatureSnapshot& snapshot, double dtSeconds,
                                     std::vector<StaticUniform>& result)
{
    result = base;
    if (lastValues.size() != mappings.size())
        lastValues.assign (mappings.size(), 0.0f);

    // One edge detector per engine, so every layer sees every beat.
    const bool high = snapshot.beatPulse > 0.5f;
    // A pulse that stays above 0.5 for several frames triggers once, and it must fall to 0.5 or
    // below before the next trigger.
    const bool beatTrigger = high && ! beatWasHigh;
    beatWasHigh = high;
    const float dtEnv = dtSeconds > 0.0 ? (float) dtSeconds : 0.0f;

    for (size_t i = 0; i < mappings.size(); ++i)
    {
        const auto& m = mappings[i];
        if (! m.active)
        {
            // The meter drops to 0, but envelope and oscillator phase stand still and resume from
            // there when the mapping becomes active again.
            lastValues[i] = 0.0f;
            continue;
        }
        const float v = sourceValue (i, snapshot, dtSeconds, beatTrigger);

        // Rising values use the attack time, falling ones the release time. The floor of 1 ms
        // avoids a division by zero. The exponential makes the speed independent of the frame
        // rate: with 100 ms and a 10 ms frame, a is about 0.905, so about 9.5 % of the gap closes.
        const float timeConstant = std::max (0.001f, (v > envelopes[i] ? m.attackMs : m.releaseMs) / 1000.0f);
        const float a = std::exp (-dtEnv / timeConstant);
        envelopes[i] += (v - envelopes[i]) * (1.0f - a);
        float x = envelopes[i];

        if (m.gate && x < m.threshold)
            x = 0.0f;
        // An empty input range gives 0 instead of a division by zero. A reversed one works: inMin
        // 1, inMax 0 and x 0.25 give 0.75.
        x = std::abs (m.inMax - m.inMin) < 0.000001f ? 0.0f : std::clamp ((x - m.inMin) / (m.inMax - m.inMin), 0.0f, 1.0f);
        if (m.invert)
            x = 1.0f - x;
        x = applyCurve (m.curve, x);
        // With 4 steps 0.6 becomes round (2.4) / 4 = 0.5. The clamp matters for fractional step
        // counts: 1.5 steps would turn 1.0 into 1.33.
        if (m.quantizeSteps >= 1.0f)
            x = std::clamp (std::round (x * m.quantizeSteps) / m.quantizeSteps, 0.0f, 1.0f);
        lastValues[i] = x;

        const float y = m.outMin + (m.outMax - m.outMin) * x;
        const auto target = std::find_if (result.begin(), result.end(), [&] (const StaticUniform& u) { return u.name == m.target; });
        if (target == result.end() || target->isInt || target->components != 1)
            continue;
        // Works on what earlier mappings left behind, so the order counts: from 0.5, adding 0.2
        // and then multiplying by 2 gives 1.4, the other way round 1.2.
        if (m.mode == 1)
            target->values[0] += y;
        else if (m.mode == 2)
            target->values[0] *= y;
        else
            target->values[0] = y;
    }
}
} // namespace vfx
