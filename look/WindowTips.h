#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The tips of every top-level window that has no tooltip window of its own: the settings, the
    file dialog, the visuals studio and the other windows the program opens. One window on the
    desktop follows the pointer into each of them; a component that lies in a window with its
    own tooltip window (the main window) is left to that one, so no tip shows twice.

    Message thread only.
*/
class WindowTips : public juce::TooltipWindow
{
public:
    explicit WindowTips (int delayMs) : juce::TooltipWindow (nullptr, delayMs) {}

    juce::String getTipFor (juce::Component& component) override;

private:
    JUCE_DECLARE_NON_COPYABLE (WindowTips)
};
