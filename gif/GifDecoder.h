#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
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

    /** Most images one GIF may hold, and most bytes its composed frames may take together;
        a file beyond either gives no frames at all. */
    constexpr int maxGifImages = 1000;
    constexpr std::int64_t maxGifFrameBytes = 256ll * 1024 * 1024;
    /** Widest and tallest screen or still picture read. */
    constexpr int maxPictureSide = 4096;

    /** Decodes every frame of an animated GIF (a file named ".gif" in any case), or a still
        picture (PNG, JPEG) as one frame.

        Blocking and free of shared state, so it may run on any thread. Never throws: a
        missing, unreadable or oversized file gives an empty list.
    */
    std::vector<Frame> loadFrames (const juce::File& file);

    /** The same for bytes in memory: a GIF when the bytes are one, else a still picture.
        At most the first `maxKept` frames are composed and kept; the bounds apply to the whole
        GIF all the same. */
    std::vector<Frame> loadFrames (const void* data, std::size_t size, int maxKept = maxGifImages);

    /** How many frames the bytes give as a GIF within the bounds; 0 when they are no GIF, are
        broken anywhere or break a bound. Decodes every image but keeps no frame. Any thread. */
    int gifFrameCount (const void* data, std::size_t size);
}
