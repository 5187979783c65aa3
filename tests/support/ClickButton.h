#pragma once

#include "tests/support/TempFolder.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace viewtest
{
/** Clicks a button as the framework does (its toggle flips first, then onClick runs) and
    waits for the click to be delivered. The button must be enabled. Message thread. */
inline bool click (juce::Button& b)
{
    bool clicked = false;
    auto original = b.onClick;
    b.onClick = [&] {
        if (original)
            original();
        clicked = true;
    };
    b.triggerClick();
    const bool done = pumpMessagesUntil ([&] { return clicked; }, 5000);
    b.onClick = original;
    return done;
}
} // namespace viewtest
