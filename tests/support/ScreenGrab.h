#pragma once

#include <juce_graphics/juce_graphics.h>

/** The default screen's picture as the X server holds it (what a camera on the displays
    would see), the whole screen or the area of it; an invalid image without a display. Kept
    apart from the tests: Xlib's macros clash with the framework's names. */
juce::Image grabScreen (juce::Rectangle<int> area = {});

/** One pixel of the default screen (transparent black without a display): cheap enough to
    poll between message pumps, where a whole grab of two heads takes long on a busy machine. */
juce::Colour screenPixelAt (int x, int y);
