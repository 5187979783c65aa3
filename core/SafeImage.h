#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

/** The one decoder for pictures that come from outside the program (covers embedded in audio
    files, jog-wheel backgrounds, thumbnails, pictures from the network).

    The framework's own image loaders are kept for the program's compiled-in artwork only:
    hostile bytes make them crash or hang. These functions never throw; every failure gives an
    invalid image. A picture larger than `maxPixels` is refused from its header, before any
    pixel is decoded.
*/
namespace safeimage
{
    constexpr std::int64_t defaultMaxPixels = 40'000'000;

    /** Decodes PNG or JPEG bytes into an ARGB image. Safe on any thread. */
    juce::Image decode (const void* data, std::size_t numBytes, std::int64_t maxPixels = defaultMaxPixels);

    /** Reads a picture file (PNG or JPEG) and decodes it. Safe on any thread. */
    juce::Image loadFile (const juce::File& file, std::int64_t maxPixels = defaultMaxPixels);
}
