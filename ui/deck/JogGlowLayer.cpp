#include "ui/deck/JogGlowLayer.h"

void JogGlowLayer::reset()
{
    composed = {};
    composedGlow.reset();
}

juce::Range<float> JogGlowLayer::reach (float innerRadius, float outerRadius)
{
    float low = outerRadius, high = innerRadius;
    forEachGlowRing ({}, innerRadius, outerRadius, [&] (juce::Rectangle<float> outline, float lineWidth, float)
    {
        low = std::min (low, outline.getWidth() / 2.0f - lineWidth / 2.0f);
        high = std::max (high, outline.getWidth() / 2.0f + lineWidth / 2.0f);
    });
    // A pixel is touched when any part of it is: half its diagonal on either side.
    return { std::max (0.0f, low - 1.0f), high + 1.0f };
}

void JogGlowLayer::measure (int width, int height, juce::Point<float> centre, float innerRadius, float outerRadius)
{
    ++measures;
    measuredWidth = width;
    measuredHeight = height;
    measuredCentre = centre;
    measuredInner = innerRadius;
    measuredOuter = outerRadius;
    pixels.clear();
    rings = 0;

    // Each ring alone, filled opaque into an alpha image: a pixel's alpha is then exactly the
    // coverage level the renderer blends that ring's colour with.
    std::vector<std::vector<std::uint8_t>> coverages;
    forEachGlowRing (centre, innerRadius, outerRadius, [&] (juce::Rectangle<float> outline, float lineWidth, float alpha)
    {
        juce::Image image (juce::Image::SingleChannel, width, height, true, juce::SoftwareImageType());
        {
            juce::Graphics g (image);
            g.setColour (juce::Colours::white);
            g.drawEllipse (outline, lineWidth);
        }
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        auto& levels = coverages.emplace_back ((size_t) (width * height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                levels[(size_t) (y * width + x)] = *data.getPixelPointer (x, y);
        alphaPerStrength[(size_t) rings++] = alpha;
    });

    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            Pixel p { x, y, {} };
            bool touched = false;
            for (size_t k = 0; k < coverages.size(); ++k)
            {
                p.coverage[k] = coverages[k][(size_t) (y * width + x)];
                touched = touched || p.coverage[k] != 0;
            }
            if (touched)
                pixels.push_back (p);
        }
    }
}

const juce::Image& JogGlowLayer::compose (const juce::Image& backdrop, juce::Point<float> centre, float innerRadius, float outerRadius,
                                          const std::optional<JogGlow>& glow)
{
    if (! glow.has_value() || ! backdrop.isValid())
        return backdrop;

    const int width = backdrop.getWidth(), height = backdrop.getHeight();
    if (width != measuredWidth || height != measuredHeight || centre != measuredCentre || innerRadius != measuredInner
        || outerRadius != measuredOuter)
    {
        measure (width, height, centre, innerRadius, outerRadius);
        composed = {};
    }
    if (! composed.isValid())
    {
        composed = backdrop.createCopy();
        composedGlow.reset();
    }
    if (composedGlow == glow)
        return composed;
    composedGlow = glow;

    // The colour of every ring as the renderer blends it: premultiplied, then scaled by the
    // pixel's coverage (as it does for the single pixels that make up a ring's soft edges;
    // runs of one level round a level apart at most).
    std::array<juce::PixelARGB, maxRings> colours;
    for (int k = 0; k < rings; ++k)
        colours[(size_t) k] = glow->colour.withAlpha (juce::jlimit (0.0f, 1.0f, glow->strength * alphaPerStrength[(size_t) k])).getPixelARGB();

    const juce::Image::BitmapData from (backdrop, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to (composed, juce::Image::BitmapData::writeOnly);
    for (const auto& p : pixels)
    {
        auto pixel = *reinterpret_cast<const juce::PixelARGB*> (from.getPixelPointer (p.x, p.y));
        for (int k = 0; k < rings; ++k)
        {
            if (p.coverage[(size_t) k] == 0)
                continue;
            const auto level = p.coverage[(size_t) k];
            if (level == 255)
                pixel.blend (colours[(size_t) k]);
            else
                pixel.blend (colours[(size_t) k], level);
        }
        *reinterpret_cast<juce::PixelARGB*> (to.getPixelPointer (p.x, p.y)) = pixel;
    }
    return composed;
}
