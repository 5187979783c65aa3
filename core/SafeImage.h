#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <cstdint>

/** The one decoder for pictures that come from outside the program (covers embedded in audio
    files, jog-wheel backgrounds, thumbnails, pictures from the network).

    The framework's own image loaders are kept for the program's compiled-in artwork only:
    hostile bytes make them crash or hang. These functions never throw; every failure gives an
    invalid image. A picture larger than `maxPixels` is refused from its header, before any
    pixel is decoded. PNG and JPEG are read; any other format gives an invalid image.
*/
namespace safeimage
{
    constexpr std::int64_t defaultMaxPixels = 40'000'000;

    /** Decodes PNG or JPEG bytes: an ARGB image for a PNG with transparency, RGB otherwise.
        Safe on any thread. */
    juce::Image decode (const void* data, std::size_t numBytes, std::int64_t maxPixels = defaultMaxPixels);

    /** As decode, but a JPEG may come out smaller, at the smallest of the decoder's own
        scales whose longer side is still at least `minLongerSide` (a thumbnail then costs a
        fraction of a full decode). The pixel limit applies to the full size. Any thread. */
    juce::Image decodeForSize (const void* data, std::size_t numBytes, int minLongerSide,
                               std::int64_t maxPixels = defaultMaxPixels);

    /** Reads a picture file (PNG or JPEG) and decodes it. Safe on any thread. */
    juce::Image loadFile (const juce::File& file, std::int64_t maxPixels = defaultMaxPixels);

    /** The largest picture file loadFile reads for a pixel limit. */
    std::int64_t maxFileBytes (std::int64_t maxPixels);
}
