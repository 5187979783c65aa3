// The ".cube" colour-table reader on a file.

#include "fuzz/FuzzFiles.h"

#include "vfx/engine/CubeLut.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto lut = vfx::CubeLut::read (fuzzfiles::writeInput (data, size, "cube"), 32);
    juce::ignoreUnused (lut.error.length());
    return 0;
}
