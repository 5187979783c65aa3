#pragma once

#include <juce_events/juce_events.h>

#include <algorithm>

/** The longest time the message thread went without running a short timer, from its
    construction on. Message thread. */
class StallWatch : private juce::Timer
{
public:
    StallWatch () { startTimer (2); }
    ~StallWatch () override { stopTimer (); }
    double longestMs () const { return longest; }

private:
    void timerCallback () override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes ();
        if (last > 0)
            longest = std::max (longest, now - last);
        last = now;
    }
    double last = 0, longest = 0;
};
