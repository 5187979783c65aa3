#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <cstring>
#include <vector>

/** Byte-level builders for the cover-art fixtures: encoded pictures and big-endian fields. */
namespace picturebytes
{
using Bytes = std::vector<std::uint8_t>;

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

inline void append (Bytes& b, const Bytes& more) { b.insert (b.end(), more.begin(), more.end()); }
inline void append (Bytes& b, const char* text) { b.insert (b.end(), text, text + std::strlen (text)); }

inline void appendBE32 (Bytes& b, std::uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back ((std::uint8_t) (v >> s));
}
} // namespace picturebytes
