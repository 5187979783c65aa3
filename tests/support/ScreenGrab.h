#pragma once

#include <juce_graphics/juce_graphics.h>

/** The default screen's picture as the X server holds it (what a camera on the displays
    would see), the whole screen or the area of it; an invalid image without a display. Kept
    apart from the tests: Xlib's macros clash with the framework's names. */
juce::Image grabScreen (juce::Rectangle<int> area = {});

/** One pixel of the default screen (transparent black without a display): cheap enough to
    poll between message pumps, where a whole grab of two heads takes long on a busy machine. */
juce::Colour screenPixelAt (int x, int y);

/** How many pixels of `shown` (a screen's picture) differ from `painted` by more than
    `tolerance`, summed over red, green and blue; `painted` covers at least `shown`'s area.
    Where they differ is marked magenta in `marks` and boxed in `where`, when given. */
int countDifferingPixels (const juce::Image& shown, const juce::Image& painted, int tolerance = 24, juce::Image* marks = nullptr,
                          juce::Rectangle<int>* where = nullptr);
