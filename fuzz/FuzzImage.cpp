// The picture gate on bytes in memory: a whole decode under a lower pixel limit, and the
// reduced-scale decode of thumbnails.

#include "fuzz/FuzzFiles.h"

#include "core/SafeImage.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto image = safeimage::decode (data, size, 4'000'000);
    if (image.isValid())
        juce::ignoreUnused (image.getPixelAt (image.getWidth() - 1, image.getHeight() - 1));
    juce::ignoreUnused (safeimage::decodeForSize (data, size, 64, 4'000'000));
    return 0;
}
