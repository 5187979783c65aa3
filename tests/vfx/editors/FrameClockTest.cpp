#include "vfx/editors/VfxFrameClock.h"

#include <gtest/gtest.h>

TEST (FrameClock, FirstFrameSixtiethStallsCappedBackwardsZero)
{
    double nowMs = 5000.0;
    vfx::VfxFrameClock clock;
    clock.setClock ([&] { return nowMs; });
    struct Step
    {
        double advanceMs, scene, interval;
    };
    const Step steps[] = {
        { 0.0, 0.0, 1.0 / 60.0 },  // the first frame has no previous one
        { 20.0, 0.020, 0.020 },
        { 2000.0, 2.020, 0.1 },    // a stall of two seconds
        { -500.0, 1.520, 0.0 },    // a clock running backwards
        { 10.0, 1.530, 0.010 },
    };
    for (const auto& s : steps)
    {
        nowMs += s.advanceMs;
        const auto tick = clock.next();
        EXPECT_NEAR (tick.sceneSeconds, s.scene, 1e-9);
        EXPECT_NEAR (tick.intervalSeconds, s.interval, 1e-9);
    }
}
