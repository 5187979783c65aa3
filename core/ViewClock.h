#pragma once

#include <juce_core/juce_core.h>

/** The one clock the views animate by: blinks, pulses, tints, turning texts, loading
    runners and the extrapolation of the play position.

    It is the framework's high-resolution millisecond counter, unless a test has frozen it
    at a value of its own, so that a picture painted by a test is the same on every run.
    Message thread only.
*/
namespace viewclock
{
/** The frozen time in milliseconds, or a negative value for the real clock. */
inline double frozenMs = -1.0;

/** Milliseconds on the views' clock. */
inline double nowMs()
{
    return frozenMs >= 0.0 ? frozenMs : juce::Time::getMillisecondCounterHiRes();
}
} // namespace viewclock
