#pragma once

#include <functional>

namespace vfx
{
/** Scene time and frame interval of a view that renders continuously.

    Scene time counts from construction (or from setClock); the interval of the first frame
    is 1/60 s, later ones the time since the previous frame, at most 0.1 s so that a stall
    does not make animations jump, and 0 when the clock runs backwards. Used on one thread
    (the view's GL thread) after construction.
*/
class VfxFrameClock
{
public:
    /** Milliseconds; the framework's high-resolution counter by default. */
    using Clock = std::function<double()>;

    VfxFrameClock();

    /** Replaces the clock (a test's) and restarts the scene time from its current value. */
    void setClock (Clock newClock);

    struct Tick
    {
        double sceneSeconds = 0.0;
        double intervalSeconds = 0.0;
    };

    /** Steps to the current time: the scene time and the interval since the last step. */
    Tick next();

private:
    Clock clock;
    double startMs = 0.0;
    double lastFrameMs = 0.0;
};
} // namespace vfx
