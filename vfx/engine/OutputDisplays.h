#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace vfx
{
/** The displays the output windows are placed on, in the desktop's order: each one's total
    area in logical pixels and whether it is the main one. Windows, the manager's signature
    and the monitor tiles all read this one list. Message thread. */
struct OutputDisplays
{
    struct Display
    {
        juce::Rectangle<int> area;
        bool isPrimary = false;
    };

    /** The current list: the provider's when one is installed, else the desktop's. */
    static std::vector<Display> current();

    /** Asks the desktop to probe its displays again when the X server's screens changed
        (the framework does not notice changes by itself on this platform, and its probe is
        too slow to run at every look). */
    static void reprobe();

    /** Replaces the desktop's list (tests: displays appearing, vanishing, moving). */
    static inline std::function<std::vector<Display>()> provider;
};
} // namespace vfx
