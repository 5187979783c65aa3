#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace media
{
    /** One fully composed frame of an animation: the whole logical screen as it stands after
        the frame was drawn, owning its own pixels, and how long it stays on screen. */
    struct Frame
    {
        juce::Image image;
        int delayMs = 0; // 0 for a still picture
    };

    /** Decodes every frame of an animated GIF, or a still picture as one frame.

        Blocking and free of shared state, so it may run on any thread. Never throws: a
        missing, unreadable or oversized file gives an empty list.
    */
    std::vector<Frame> loadFrames (const juce::File& file);
}
