/*
 * Blends a glow's rings into a copy of a backdrop picture, redoing only what the inputs call for.
 * compose is the way in: it calls measure when size or geometry changes, copies the backdrop when
 * it holds no composed picture, and blends when the glow differs from the last one. measure leaves
 * a flat list of touched pixels with ring and level, which compose then walks. A change in the
 * backdrop's pixels alone goes unnoticed, so reset has to come first in that case.
 */
#include "ui/deck/JogGlowLayer.h"

void JogGlowLayer::reset()
{
    // The ring coverage is kept, since it depends on size and geometry and not on the backdrop's
    // pixels.
    composed = {};
    passedThrough = {};
    composedGlow.reset();
}

juce::Range<float> JogGlowLayer::reach (float innerRadius, float outerRadius)
{
    float low = outerRadius, high = innerRadius;
    forEachGlowRing ({}, innerRadius, outerRadius, [&] (juce::Rectangle<float> outline, float lineWidth, float)
    {
        // A ring of radius 100 stroked 4 wide covers 98 to 102, which the margin below widens to
        // 97 to 103.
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
    touches.clear();
    rings = 0;

    // Each ring alone, filled opaque into an alpha image: a pixel's alpha is then exactly the
    // coverage level the renderer blends that ring's colour with.
    std::vector<std::vector<std::uint8_t>> coverages;
    forEachGlowRing (centre, innerRadius, outerRadius, [&] (juce::Rectangle<float> outline, float lineWidth, float alpha)
    {
        juce::Image image (juce::Image::SingleChannel, width, height, true, juce::SoftwareImageType());
        {
            // The inner scope ends the drawing context before the pixels are read back.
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

    // Pixels run outside and rings inside, so that all touches of one pixel are neighbours;
    // compose relies on this to finish a pixel in one go.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (size_t k = 0; k < coverages.size(); ++k)
                if (const auto level = coverages[k][(size_t) (y * width + x)]; level != 0)
                    touches.push_back ({ (std::uint16_t) x, (std::uint16_t) y, (std::uint8_t) k, level });
}

const JogGlowLayer::TwinPicture& JogGlowLayer::compose (const TwinPicture& backdrop, juce::Point<float> centre, float innerRadius,
                                                        float outerRadius, const std::optional<JogGlow>& glow)
{
    if (! glow.has_value() || ! backdrop.image.isValid() || backdrop.opaque.getBounds() != backdrop.image.getBounds())
    {
        // The composed picture and its glow stay as they are, so the same glow coming back needs
        // no new blending.
        passedThrough = backdrop;
        return passedThrough;
    }

    const int width = backdrop.image.getWidth(), height = backdrop.image.getHeight();
    if (width != measuredWidth || height != measuredHeight || centre != measuredCentre || innerRadius != measuredInner
        || outerRadius != measuredOuter)
    {
        measure (width, height, centre, innerRadius, outerRadius);
        composed = {};
    }
    if (! composed.image.isValid())
    {
        // Images share their pixels when assigned, so real copies are needed to keep the backdrop
        // unchanged.
        composed = { backdrop.image.createCopy(), backdrop.opaque.createCopy() };
        composedGlow.reset();
    }
    if (composedGlow == glow)
        return composed;
    composedGlow = glow;

    // Every ring's colour as the renderer blends it, premultiplied; a pixel scales it by its
    // coverage first (as the renderer does for the single pixels that make up a ring's soft
    // edges; its runs of one level round a level apart at most).
    std::array<juce::PixelARGB, maxRings> colours;
    for (int k = 0; k < rings; ++k)
        colours[(size_t) k] = glow->colour.withAlpha (juce::jlimit (0.0f, 1.0f, glow->strength * alphaPerStrength[(size_t) k])).getPixelARGB();

    // Each blend starts from the backdrop's pixel, not the composed one; otherwise successive
    // halos would pile up.
    const juce::Image::BitmapData from (backdrop.image, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to (composed.image, juce::Image::BitmapData::writeOnly);
    juce::Image::BitmapData toOpaque (composed.opaque, juce::Image::BitmapData::writeOnly);
    for (size_t i = 0; i < touches.size();)
    {
        const int x = touches[i].x, y = touches[i].y;
        auto pixel = *reinterpret_cast<const juce::PixelARGB*> (from.getPixelPointer (x, y));
        // This loop also advances the outer one, which has no step of its own.
        for (; i < touches.size() && touches[i].x == x && touches[i].y == y; ++i)
        {
            const auto& colour = colours[touches[i].ring];
            if (touches[i].level == 255)
                pixel.blend (colour);
            else
                pixel.blend (colour, touches[i].level);
        }
        *reinterpret_cast<juce::PixelARGB*> (to.getPixelPointer (x, y)) = pixel;
        if (pixel.getAlpha() == 255)
            reinterpret_cast<juce::PixelRGB*> (toOpaque.getPixelPointer (x, y))->set (pixel);
    }
    return composed;
}
