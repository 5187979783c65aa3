#pragma once

#include "tests/support/RunTool.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

namespace editortest
{
/** A PNG file as Pillow reads it: size and RGBA bytes, first row at the top. Read by an
    outside decoder so that the test checks the file, not our own writer's idea of it. */
struct PngPixels
{
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;

    std::vector<int> at (int x, int y) const
    {
        const auto i = (size_t) (y * width + x) * 4;
        return { rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3] };
    }

    /** The picture as an image, for a screenshot. */
    juce::Image toImage() const
    {
        juce::Image image (juce::Image::ARGB, std::max (1, width), std::max (1, height), true);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const auto p = at (x, y);
                image.setPixelAt (x, y, juce::Colour ((juce::uint8) p[0], (juce::uint8) p[1], (juce::uint8) p[2], (juce::uint8) p[3]));
            }
        return image;
    }
};

inline bool havePillowReader()
{
    return runTool ({ "/usr/bin/python3", "-c", "import PIL" }).exitCode == 0;
}

inline PngPixels readPng (const juce::File& file)
{
    const auto run = runTool ({ "/usr/bin/python3", "-c",
                                "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]).convert('RGBA')\n"
                                "print(im.size[0], im.size[1], *im.tobytes())",
                                file.getFullPathName() });
    EXPECT_EQ (run.exitCode, 0) << run.output;
    auto numbers = juce::StringArray::fromTokens (run.output.trim(), " ", "");
    PngPixels png;
    if (numbers.size() < 2)
        return png;
    png.width = numbers[0].getIntValue();
    png.height = numbers[1].getIntValue();
    for (int i = 2; i < numbers.size(); ++i)
        png.rgba.push_back ((std::uint8_t) numbers[i].getIntValue());
    EXPECT_EQ (png.rgba.size(), (size_t) png.width * (size_t) png.height * 4);
    return png;
}
} // namespace editortest
