#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

/** GIFs written with giflib for the GIF tests and benchmarks. */
namespace giffixture
{
    /** The colour of pixel x, y of frame f. */
    using Painter = std::function<juce::Colour (int frame, int x, int y)>;

    /** An animation of `frames` full frames of width x height, each shown `delayCs`
        hundredths of a second, in a 256-colour map of the painter's colours (the nearest of
        a fixed 6x7x6 cube). */
    juce::MemoryBlock animation (int width, int height, int frames, int delayCs, const Painter& painter);

    /** A painter of bands that move one step per frame, each frame in a hue of its own. */
    Painter movingBands (float hue = 0.0f);
}
