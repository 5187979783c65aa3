#pragma once

#include <atomic>

namespace automix
{
/** The curves and options of one transition: built by the mix start, played tick by tick.
    Every breakpoint is a fraction 0..1 of the transition's progress. */
struct TransitionPlan
{
    int blendStyle = 1;          ///< the stem-curve set of a stem blend, 0..3
    double highInEnd = 0.35;     ///< incoming highs at full level
    double midInStart = 0.15;    ///< incoming mids start to rise
    double midInEnd = 0.55;      ///< incoming mids at full level
    double faderInEnd = 0.5;     ///< incoming fader at full level
    double faderOutStart = 0.45; ///< outgoing fader starts to fall
    double faderOutFloor = 0.0;  ///< outgoing fader at the end: 0, or 0.5 when a tail follows
    double highCutDepth = 0.85;
    double midCutDepth = 0.0;
    double bassSwapAt = 0.5;
    double bassSwapHalfWidth = 0.18;
    bool tail = false;      ///< the outgoing track plays on for tailBars and fades then
    double tailBars = 0.0;  ///< 4..16, 0 without tail
    std::atomic<bool> stemBlend { false };
    bool loopAssist = false; ///< the outgoing track is stretched by a loop; progress runs by time
    double loopBeats = 16.0;
    bool loopHalving = true;
    const char* name = "balanced";
};
} // namespace automix
