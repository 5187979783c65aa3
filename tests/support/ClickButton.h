#pragma once

#include "tests/support/TempFolder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace viewtest
{
/** Clicks a button as the framework does (its toggle flips first, then onClick runs) and
    waits for the click to be delivered. The button must be enabled; a click that rebuilds the
    view may delete the button meanwhile. Message thread. */
inline bool click (juce::Button& b)
{
    auto clicked = std::make_shared<bool> (false);
    auto original = b.onClick;
    b.onClick = [original, clicked] {
        // Copies first: the handler may delete the button, and this function with it.
        auto flag = clicked;
        auto handler = original;
        *flag = true;
        if (handler)
            handler();
    };
    juce::Component::SafePointer<juce::Button> button (&b);
    b.triggerClick();
    const bool done = pumpMessagesUntil ([&] { return *clicked; }, 30000);
    if (button != nullptr)
        button->onClick = original;
    return done;
}
} // namespace viewtest
