#pragma once

#include "ui/deck/JogEffects.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

/** The halo of a jog effect composed into a copy of the display's backdrop, so that a frame
    draws backdrop and halo in one image copy instead of stroking seven rings.

    How much of each pixel every ring covers is measured once per size (by filling the rings
    with the renderer itself); a frame then blends only the pixels the halo touches, ring
    after ring with the renderer's own pixel arithmetic, and only when the halo's colour or
    strength changed. The halo lies outside the band it surrounds, so it can go beneath the
    effect. Message thread.
*/
class JogGlowLayer
{
public:
    /** A picture held twice: as it is (ARGB), and as an RGB copy that holds the same colours
        wherever the picture is opaque. Copying RGB pixels costs a third of blending ARGB ones. */
    struct TwinPicture
    {
        juce::Image image, opaque;
    };

    /** Forgets the composed picture; call it whenever the backdrop is drawn again. */
    void reset();

    /** The backdrop with `glow` around the band innerRadius..outerRadius about centre composed
        over it (into both pictures); the backdrop itself without a glow. The result stays
        valid until the next call. */
    const TwinPicture& compose (const TwinPicture& backdrop, juce::Point<float> centre, float innerRadius, float outerRadius,
                                const std::optional<JogGlow>& glow);

    /** The smallest and the largest distance from the centre at which a halo around the band
        can colour a pixel. */
    static juce::Range<float> reach (float innerRadius, float outerRadius);

    /** How often the coverage of the rings was measured, for tests. */
    int getMeasureCount() const noexcept { return measures; }

private:
    static constexpr int maxRings = 7;

    // One ring over one pixel; the touches of a pixel follow each other in ring order.
    struct Touch
    {
        std::uint16_t x, y;
        std::uint8_t ring, level;
    };

    void measure (int width, int height, juce::Point<float> centre, float innerRadius, float outerRadius);

    std::vector<Touch> touches;
    std::array<float, maxRings> alphaPerStrength {};
    int rings = 0;
    int measuredWidth = 0, measuredHeight = 0;
    juce::Point<float> measuredCentre;
    float measuredInner = 0.0f, measuredOuter = 0.0f;
    int measures = 0;

    TwinPicture composed, passedThrough;
    std::optional<JogGlow> composedGlow;
};
