// The cover art reader on a file: tags, picture blocks and atoms, then the picture gate and
// the thumbnail the library stores.

#include "fuzz/FuzzFiles.h"

#include "library/CoverArtReader.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto file = fuzzfiles::writeInput (data, size, "mp3");
    const auto cover = CoverArtReader::readEmbeddedCover (file, 256);
    juce::ignoreUnused (CoverArtReader::createJpegThumbnail (cover, 64));
    return 0;
}
