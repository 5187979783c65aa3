/*
 * Turns a millisecond clock into scene time and limited frame intervals, each next() measuring
 * from the one before.
 */
#include "vfx/editors/VfxFrameClock.h"

#include <juce_core/juce_core.h>

#include <algorithm>

namespace vfx
{
VfxFrameClock::VfxFrameClock()
{
    setClock ([] { return juce::Time::getMillisecondCounterHiRes(); });
}

void VfxFrameClock::setClock (Clock newClock)
{
    clock = std::move (newClock);
    startMs = clock();
    lastFrameMs = 0.0;
}

VfxFrameClock::Tick VfxFrameClock::next()
{
    constexpr double maxIntervalSeconds = 0.1;
    const double now = clock();
    Tick tick;
    tick.sceneSeconds = (now - startMs) * 0.001;
    // A lastFrameMs of zero means no frame yet; later a 16 ms gap gives 0.016 and a 500 ms stall
    // 0.1.
    tick.intervalSeconds = lastFrameMs > 0.0 ? std::clamp ((now - lastFrameMs) * 0.001, 0.0, maxIntervalSeconds) : 1.0 / 60.0;
    lastFrameMs = now;
    return tick;
}
} // namespace vfx
