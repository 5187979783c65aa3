// The GIF reader on bytes in memory: records, the picture data decoder and frame composing,
// keeping the first few frames as the thumbnails of the GIF browser do.

#include "fuzz/FuzzFiles.h"

#include "gif/GifDecoder.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    for (const auto& frame : media::loadFrames (data, size, 4))
        juce::ignoreUnused (frame.image.getPixelAt (frame.image.getWidth() - 1, frame.image.getHeight() - 1));
    return 0;
}
