#pragma once

#include "tests/support/TagBytes.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <cstring>
#include <vector>

/** Byte-level builders for the cover-art fixtures: encoded pictures and big-endian fields. */
namespace picturebytes
{
using namespace tagbytes;

/** A picture of one colour, encoded as PNG or JPEG. */
inline Bytes solid (juce::Colour colour, int w, int h, bool png)
{
    juce::Image image (juce::Image::RGB, w, h, false);
    image.clear (image.getBounds(), colour);
    juce::MemoryOutputStream out;
    if (png)
        juce::PNGImageFormat().writeImageToStream (image, out);
    else
        juce::JPEGImageFormat().writeImageToStream (image, out);
    auto* d = static_cast<const std::uint8_t*> (out.getData());
    return Bytes (d, d + out.getDataSize());
}
} // namespace picturebytes
