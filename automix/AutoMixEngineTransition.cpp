// Transition execution: one tick of the running transition (progress, assist loop, gains,
// abort, watchdog, completion and tail).

#include "automix/AutoMixEngine.h"

#include "audio/AudioEngine.h"

#include <cmath>

namespace
{
double clamp01 (double x) { return juce::jlimit (0.0, 1.0, x); }
// Expects 0..1, so callers clamp first. The slope is zero at both ends, which lets gains start and
// stop softly: 0.25 gives 0.156 and 0.5 gives 0.5.
double smoothstep (double x) { return x * x * (3.0 - 2.0 * x); }
constexpr double halfPi = juce::MathConstants<double>::halfPi;
/** How long the incoming deck may take after the mix start to report that it plays. */
constexpr double incomingStartGraceMs = 1000.0;

void setStemGain (Deck& deck, int stem, double gain) { deck.stemGain[stem] = (float) juce::jlimit (0.0, 4.0, gain); }
} // namespace

// Works out the progress p, runs the assist loop, sets the gains and only then looks for an abort
// or an end. The tick that completes the mix has therefore already applied the curves at p = 1
// before the swap.
void AutoMixEngine::runTransition()
{
    auto& m = audioEngine.getDeck (masterDeck);
    auto& in = audioEngine.getDeck (incomingDeck);
    const double t = now();
    const double position = m.positionSeconds.load();

    // Stays at 1 if neither bars nor seconds give a length, which ends the transition at once.
    double p = 1.0;
    if (beatSync.load() && barSeconds > 0.0 && mixBars > 0)
    {
        if (transition.loopAssist)
        {
            // A looping master jumps back in position, so progress comes from the clock. Bar
            // length is in track time and is divided by the pitch ratio: a 2 s bar at ratio 1.25
            // lasts 1.6 s, so 12.8 s are 8 bars, or p = 0.5 of 16.
            const double w = barSeconds / std::max (m.pitchRatio.load(), 0.01);
            p = w > 0.0 ? ((t - mixStartMs) / 1000.0 / w) / mixBars : 0.0;
        }
        else
            p = ((position - mixStartPos) / barSeconds) / mixBars;
    }
    else if (mixSeconds > 0.0)
        p = (t - mixStartMs - fadeDelayMs) / 1000.0 / mixSeconds;
    // Also holds p at 0 while the fade delay has not yet passed.
    p = clamp01 (p);

    if (transition.loopAssist && beatSync.load() && barSeconds > 0.0)
    {
        if (! assistLoopActive)
        {
            // The loop is set once, when the time left on the master has shrunk to the room it
            // needs.
            if (assistLoopRoom (barSeconds, transition.loopBeats) >= m.lengthSeconds.load() - position)
            {
                m.autoLoop (transition.loopBeats);
                assistLoopActive = true;
            }
        }
        else if (transition.loopHalving)
        {
            // The phase makes each halving happen once, although p stays above its threshold on
            // the ticks that follow.
            if (assistLoopPhase == 0 && p >= 0.88)
            {
                m.loopHalve();
                assistLoopPhase = 1;
            }
            else if (assistLoopPhase == 1 && p >= 0.95)
            {
                m.loopHalve();
                assistLoopPhase = 2;
            }
        }
    }

    if (transitionUsesStems)
        applyStemCurves (p, m, in);
    else if (beatSync.load())
        applyEqCurves (p, m, in);
    else
    {
        // Sine and cosine keep the summed power constant: halfway, both faders stand at 0.707.
        audioEngine.getChannelStrip (incomingDeck).fader = (float) std::sin (p * halfPi);
        audioEngine.getChannelStrip (masterDeck).fader = (float) std::cos (p * halfPi);
    }

    // The incoming deck failed, or stopped (ended, paused) while the master still plays: the
    // transition is broken off and the master kept. The play command of the mix start takes
    // up to an audio block to reach the deck, so a deck not playing yet is given a moment.
    const bool masterPlays = m.getState() == Deck::State::Playing;
    const bool incomingPlays = in.getState() == Deck::State::Playing;
    const bool incomingStarting = t - mixStartMs < incomingStartGraceMs;
    if (in.getState() == Deck::State::LoadFailed || (masterPlays && ! incomingPlays && ! incomingStarting))
    {
        abortTransition (in.getState() == Deck::State::LoadFailed);
        return;
    }

    watchdog (m, in);

    // The last 0.15 s count as the end, so the swap can come before the master falls silent.
    const bool masterEnds = m.lengthSeconds.load() - position <= 0.15;
    if (! masterPlays || masterEnds)
    {
        // The master is done but the incoming deck may still be starting. The wait is bounded by
        // the grace time; after it the swap goes ahead.
        if (! incomingPlays && incomingStarting)
            return;
        // A master stopped before its end was stopped by hand: what follows is a switch at
        // once, not the transition planned.
        finalizeSwap (immediateSwitch || ! masterEnds);
        return;
    }
    if (p < 1.0)
        return;
    // p stays clamped at 1 from here on, so each tick returns to this branch until runTail reports
    // its end. A loop assist skips the tail, which is timed by the master's position.
    if (transition.tail && ! transition.loopAssist && beatSync.load() && barSeconds > 0.0)
    {
        if (runTail (m, in))
            finalizeSwap();
        return;
    }
    finalizeSwap();
}

// Stems 0, 1 and 3 each follow their own in and out windows, while stem 2 changes hands in one
// swap, so that the two decks' gains for it always add up to 1.
void AutoMixEngine::applyStemCurves (double p, Deck& m, Deck& in)
{
    const auto& c = stemCurves;
    for (const int k : { 0, 1, 3 })
    {
        // The least width of 0.02 avoids a division by zero when a window starts and ends at the
        // same point.
        const double rampIn = clamp01 ((p - c.inStart[k]) / std::max (c.inEnd[k] - c.inStart[k], 0.02));
        const double rampOut = clamp01 ((p - c.outStart[k]) / std::max (c.outEnd[k] - c.outStart[k], 0.02));
        double gainIn = c.sineCurve[k] ? std::sin (rampIn * halfPi) : smoothstep (rampIn);
        const double gainOut = c.sineCurve[k] ? std::cos (rampOut * halfPi) : 1.0 - smoothstep (rampOut);
        if (k == 0)
        {
            // The incoming vocals wait while the outgoing ones are still clearly there.
            double hold = 1.0;
            // Outgoing vocal energy of 0.12 or less lets the incoming vocals through and 0.2 or
            // more mutes them; 0.16 gives half. Without an envelope there is no hold.
            if (! vocalEnvelope[masterDeck].empty() && vocalEnvelopeRate[masterDeck] > 0.0 && m.positionSeconds.load() >= 0.0)
                hold = clamp01 ((0.2 - vocalEnergyAt (masterDeck, m.positionSeconds.load())) / 0.08);
            gainIn *= hold;
        }
        setStemGain (in, k, gainIn);
        setStemGain (m, k, gainOut);
    }
    // The ramp is centred on the swap point: at 0.5 with half width 0.05 it runs from 0 at p =
    // 0.45 to 1 at 0.55. The half width divides, so it must be above zero.
    const double s = clamp01 ((p - (transition.bassSwapAt - transition.bassSwapHalfWidth)) / (2.0 * transition.bassSwapHalfWidth));
    setStemGain (in, 2, s);
    setStemGain (m, 2, 1.0 - s);
}

// The version for decks without stems: strip faders and three EQ bands do the work. The same ramps
// raise the incoming bands and cut the outgoing ones, so a change to one side moves the other.
void AutoMixEngine::applyEqCurves (double p, Deck& m, Deck& in)
{
    const auto& t = transition;
    const double s = clamp01 ((p - (t.bassSwapAt - t.bassSwapHalfWidth)) / (2.0 * t.bassSwapHalfWidth));
    double hi = smoothstep (clamp01 (p / t.highInEnd));
    const double mid = smoothstep (clamp01 ((p - t.midInStart) / std::max (t.midInEnd - t.midInStart, 0.05)));

    const double hA = bandEnergyNow (m, 2), hB = bandEnergyNow (in, 2);
    double d = 1.0;
    // When both decks are bright, the highs of both are lowered, by the outgoing level: 0.67 gives
    // a factor of 0.6, and from about 0.86 on it rests at 0.3. As hi also drives the outgoing cut,
    // that cut gets smaller too.
    if (hA > 0.42 && hB > 0.42)
    {
        d = std::max (0.3, 1.0 - (hA - 0.42) * 1.6);
        hi *= d;
    }

    auto& stripI = audioEngine.getChannelStrip (incomingDeck);
    stripI.fader = (float) smoothstep (clamp01 (p / t.faderInEnd));
    stripI.highGain = (float) hi;
    stripI.midGain = (float) mid;
    stripI.lowGain = (float) s;

    auto& stripM = audioEngine.getChannelStrip (masterDeck);
    const double fall = smoothstep (clamp01 ((p - t.faderOutStart) / std::max (1.0 - t.faderOutStart, 0.05)));
    // Falls from 1 to faderOutFloor, not to 0: with a floor of 0.3, half the fall gives 0.65.
    // runTail takes over from that floor.
    stripM.fader = (float) (1.0 - fall * (1.0 - t.faderOutFloor));
    stripM.lowGain = (float) (1.0 - s);
    stripM.highGain = (float) std::max (0.0, (1.0 - hi * t.highCutDepth) * d);
    stripM.midGain = (float) std::max (0.0, 1.0 - mid * t.midCutDepth);
}

// Fades the rest of the outgoing deck after the mix bars and returns true once done. Must be
// called every tick until then.
bool AutoMixEngine::runTail (Deck& m, Deck& in)
{
    double q = (m.positionSeconds.load() - (mixStartPos + mixBars * barSeconds)) / barSeconds;
    // A tail of one bar or less lasts one bar. With tailBars = 2, one bar past the mix end gives q
    // = 0.5.
    if (transition.tailBars > 1.0)
        q /= transition.tailBars;
    q = clamp01 (q);
    const double fade = 1.0 - smoothstep (q);

    if (transitionUsesStems)
    {
        // The incoming deck is at full level from the first tail tick. Of the master only stems 1
        // and 3 remain, fading from 0.4.
        for (int k = 0; k < 4; ++k)
            setStemGain (in, k, 1.0);
        setStemGain (m, 0, 0.0);
        setStemGain (m, 2, 0.0);
        setStemGain (m, 1, fade * 0.4);
        setStemGain (m, 3, fade * 0.4);
    }
    else
    {
        auto& stripI = audioEngine.getChannelStrip (incomingDeck);
        stripI.fader = 1.0f;
        stripI.lowGain = 1.0f;
        stripI.midGain = 1.0f;
        stripI.highGain = 1.0f;
        auto& stripM = audioEngine.getChannelStrip (masterDeck);
        // At q = 0 this equals the floor on which applyEqCurves ended, so the fader does not jump.
        stripM.fader = (float) (fade * transition.faderOutFloor);
        stripM.lowGain = 0.0f;
    }
    return q >= 1.0;
}

// Gives the master back its full level, clears the incoming deck and returns to plain playing,
// ready to look for another track.
void AutoMixEngine::abortTransition (bool failed)
{
    auto& m = audioEngine.getDeck (masterDeck);
    auto& stripM = audioEngine.getChannelStrip (masterDeck);
    stripM.fader = 1.0f;
    stripM.lowGain = 1.0f;
    stripM.midGain = 1.0f;
    stripM.highGain = 1.0f;
    // Relies on transitionUsesStems, which therefore may be cleared only further down. The same
    // goes for incomingTrackId, needed for the unplayable list.
    if (transitionUsesStems)
        for (int k = 0; k < 4; ++k)
            m.stemGain[k] = 1.0f;

    resetChannel (incomingDeck);
    audioEngine.getDeck (incomingDeck).clearStems();
    stemsReady[incomingDeck] = false;

    // A track that failed is not offered again while the engine stays on. One the user paused
    // or stopped is: that was the user's choice, not a fault of the track, and it says nothing
    // about the transition chosen either, so it is not counted.
    if (failed && incomingTrackId != 0)
        unplayable.push_back (incomingTrackId);
    nextRequested = false;
    incomingReady = false;
    transitionUsesStems = false;
    state = Playing;
    incomingTrackId = 0;
    // Far in the past, so that the time since the last request counts as long.
    nextRequestMs = -1e9;
    if (failed)
    {
        recordOutcome (false);
        juce::Logger::writeToLog (juce::String::fromUTF8 (
            "[AutoMix] Watchdog NOTFALL: eingehendes Deck tot -> Übergang abgebrochen, laufenden Track behalten"));
    }
    else
        juce::Logger::writeToLog (juce::String::fromUTF8 (
            "[AutoMix] Eingehendes Deck angehalten -> Übergang abgebrochen, laufenden Track behalten"));
    notifyStateChanged();
}

// Only observes and logs; it changes no gain and breaks off no transition. Vocal overlap is judged
// from the mid bands, as the lower of the two decks' levels.
void AutoMixEngine::watchdog (Deck& m, Deck& in)
{
    const double vocalOverlap = std::min (bandEnergyNow (m, 1), bandEnergyNow (in, 1));
    const double lA = bandEnergyNow (m, 0), lB = bandEnergyNow (in, 0);
    double lowExcess = 0.0;
    if (lA > 0.35 && lB > 0.35)
    {
        // Power of both basses against the louder one alone. Equal levels give 3 dB; 0.4 against
        // 0.8 gives about 1 dB, which stays under the 2 dB limit below.
        const double top = std::max ({ 0.001, lA, lB });
        lowExcess = 10.0 * std::log10 ((lA * lA + lB * lB) / (top * top));
    }
    const double load = callbackLoad();

    int level = 0;
    if (std::isfinite (load))
    {
        level = load >= 0.95 ? 2 : load >= 0.85 ? 1 : 0;
        if (std::isfinite (lowExcess) && lowExcess >= 2.0)
            level = std::max (level, 1);
    }
    if (std::isfinite (vocalOverlap))
    {
        if (vocalOverlap >= 0.75)
            level = std::max (level, 2);
        else if (vocalOverlap >= 0.5)
            level = std::max (level, 1);
    }

    const double t = now();
    // At most one line per half second, or a lasting overlap would fill the log on every tick.
    if (level > 0 && t - lastWatchdogLogMs > 500.0)
    {
        lastWatchdogLogMs = t;
        juce::Logger::writeToLog ("[AutoMix] Watchdog " + juce::String (level == 1 ? "GELB" : "ROT")
                                  + ": vocalOverlap=" + juce::String (vocalOverlap, 2)
                                  + " lowBandExcess=" + juce::String (lowExcess, 1) + "dB");
    }
}
