/*
 * Encodes painted animations with giflib straight into memory. The write callback finds its stream
 * through the file's user data, and the palette must list its colours in the same order in which
 * pixels are turned into indices. The bytes are taken after closing, which writes the trailer and
 * frees the encoder.
 */
#include "tests/gif/GifFixtures.h"

#include <gif_lib.h>

#include <cmath>
#include <vector>

namespace giffixture
{
namespace
{
    int writeToBlock (GifFileType* gif, const GifByteType* data, int length)
    {
        static_cast<juce::MemoryOutputStream*> (gif->UserData)->write (data, (size_t) length);
        return length;
    }

    // 6 levels of red, 7 of green, 6 of blue: 252 colours.
    GifPixelType nearest (juce::Colour c)
    {
        // Integer rounding to the nearest step: green 128 gives (128 * 6 + 127) / 255 = 3, and
        // palette step 3 is 3 * 255 / 6 = 127.
        const auto level = [] (juce::uint8 v, int steps) { return (v * (steps - 1) + 127) / 255; };
        return (GifPixelType) (level (c.getRed(), 6) * 42 + level (c.getGreen(), 7) * 6 + level (c.getBlue(), 6));
    }
} // namespace

juce::MemoryBlock animation (int width, int height, int frames, int delayCs, const Painter& painter)
{
    juce::MemoryOutputStream out;
    int error = 0;
    GifFileType* gif = EGifOpen (&out, writeToBlock, &error);
    // A giflib colour map needs a power of two, so entries 252 to 255 stay black. The highest
    // index used is 5 * 42 + 6 * 6 + 5 = 251.
    std::vector<GifColorType> colours (256);
    for (int i = 0; i < 252; ++i)
        colours[(size_t) i] = { (GifByteType) (i / 42 * 51), (GifByteType) (i / 6 % 7 * 255 / 6), (GifByteType) (i % 6 * 51) };
    ColorMapObject* map = GifMakeMapObject (256, colours.data());
    // Must precede the screen descriptor, which writes the header with the version in it.
    EGifSetGifVersion (gif, true);
    EGifPutScreenDesc (gif, width, height, 8, 0, map);

    std::vector<GifPixelType> row ((size_t) width);
    for (int f = 0; f < frames; ++f)
    {
        GraphicsControlBlock gcb { DISPOSAL_UNSPECIFIED, false, delayCs, NO_TRANSPARENT_COLOR };
        GifByteType extension[4];
        const auto length = EGifGCBToExtension (&gcb, extension);
        EGifPutExtension (gif, GRAPHICS_EXT_FUNC_CODE, (int) length, extension);
        EGifPutImageDesc (gif, 0, 0, width, height, false, nullptr);
        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
                row[(size_t) x] = nearest (painter (f, x, y));
            EGifPutLine (gif, row.data(), width);
        }
    }
    EGifCloseFile (gif, &error);
    GifFreeMapObject (map);
    return out.getMemoryBlock();
}

Painter movingBands (float hue)
{
    return [hue] (int frame, int x, int y)
    {
        // Bands are 12 wide along x + y and move 6 a frame, so light and dark repeat after 4
        // frames.
        const auto band = ((x + y + frame * 6) / 12) % 2;
        const auto h = std::fmod (hue + (float) frame * 0.02f, 1.0f);
        return juce::Colour::fromHSV (h, 0.75f, band == 0 ? 0.95f : 0.45f, 1.0f);
    };
}
} // namespace giffixture
