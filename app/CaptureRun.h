#pragma once

#include "app/CommandLine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The capture runs: start normally, wait until the window has settled, write a picture of
    the main window's content, the set-creator page or one settings page as a PNG, and quit.
    All waiting is done with one-shot timers on the message thread. Message thread.
*/
namespace capture
{
/** Arms every capture switch of the command line on the window (sizes it, applies the jog
    backgrounds and the mixer tab). quit ends the program; the first capture that finishes
    calls it. Returns false when the command line asks for no capture. */
bool arm (juce::DocumentWindow& window, const CommandLine& commandLine, std::function<void()> quit);

/** Renders the component's whole area at scale 1 and writes it as a PNG: first to a sibling
    temporary file, which then replaces the target. False (and no file) when it cannot be
    written. */
bool savePicture (juce::Component& component, const juce::File& target);

/** "--mixertab=": "eq" 1, "filter" 2, anything else 0 (trimmed, any letter case). */
int mixerView (const juce::String& value);
} // namespace capture
