#pragma once

#include <juce_graphics/juce_graphics.h>

/** The default screen's picture as the X server holds it (what a camera on the displays
    would see); an invalid image without a display. Kept apart from the tests: Xlib's
    macros clash with the framework's names. */
juce::Image grabScreen();
