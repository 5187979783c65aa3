#pragma once

#include <juce_graphics/juce_graphics.h>

/** Finds the picture embedded in an audio file (ID3v2 tags, FLAC picture blocks, the MP4
    cover atom) and turns pictures into small JPEG thumbnails for the library.

    Every size read from a file is tested against the bytes really there before it is used;
    a picture that fails a check is skipped. Nothing here throws for bad file contents.
*/
class CoverArtReader
{
public:
    /** The decoded embedded cover, or a null image when the file has no usable picture.
        Pictures are PNG or JPEG, decoded by the program's safe picture decoder. With
        minLongerSide above 0 a JPEG may come out smaller, at the decoder's cheapest scale
        whose longer side is still at least that (what a thumbnail needs). Any thread. */
    static juce::Image readEmbeddedCover (const juce::File& file, int minLongerSide = 0);

    /** A JPEG of the image with its longer side at most maxSize, or an empty block. */
    static juce::MemoryBlock createJpegThumbnail (const juce::Image& image, int maxSize);

    /** Pictures above this many pixels are never decoded. */
    static constexpr juce::int64 maxPixels = 40000000;

private:
    CoverArtReader() = delete;
};
