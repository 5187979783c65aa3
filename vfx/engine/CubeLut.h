#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace vfx
{
/** A 3D colour table read from a ".cube" text file: N x N x N RGB entries, red varying
    fastest, input taken as 0..1.

    Only regular files up to 64 MiB are read. Lines that do not start with a number are
    skipped except "LUT_3D_SIZE" (N, after the first space) and "LUT_1D_SIZE" (refuses the
    file); so TITLE, DOMAIN_MIN/MAX, LUT_3D_INPUT_RANGE and comments are ignored. A data
    line gives its first three pieces (text that is no number reads 0). The file is taken
    only with 2 <= N <= maxSize and exactly N^3 entries.
*/
struct CubeLut
{
    juce::String path;         ///< the path it was asked for by (set by the caller)
    int size = 0;
    std::vector<float> values; ///< size^3 * 3 floats in file order
    juce::String error;        ///< why the file was refused, empty when it was taken

    bool isValid() const noexcept { return error.isEmpty() && size >= 2; }

    static constexpr juce::int64 maxFileBytes = 64 * 1024 * 1024;

    static CubeLut read (const juce::File& file, int maxSize = 256);

    /** Path, size and modification time of a file: a refused file is tried again only once
        this changes. Empty for a path that names nothing. */
    static juce::String stamp (const juce::File& file);
};
} // namespace vfx
