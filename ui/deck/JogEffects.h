#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <functional>
#include <optional>

/** The bloom image of the "Neon" ring effect: a blurred ring, costly to make, reused while
    the size and the two colours stay the same. Each display keeps its own, so that two
    displays of different size or colour do not rebuild one shared image in turn. */
struct NeonBloomCache
{
    juce::Image image;    // the blurred ring at about half the display's resolution
    juce::Image fullSize; // the same brought to the display's resolution once, for a plain copy per frame
    int size = 0;
    float ringRadius = 0.0f;
    float tubeWidth = 0.0f;
    float reach = 0.0f; // how far from the ring, in display pixels, the glow is not empty
    // For each alpha level, the distances from the middle of fullSize between which pixels of
    // at least that alpha lie ((-1, -1) when none do).
    std::array<juce::Range<float>, 256> reachOfAlpha {};
    juce::uint32 colourA = 0, colourB = 0;
    int rebuilds = 0; // how often the image was made, for benchmarks and tests
};

/** The three shades a single colour becomes where a palette is wanted: its hue turned by
    -0.06 and brightened, the colour itself, its hue turned by +0.06 and darkened. */
juce::Array<juce::Colour> threeShades (juce::Colour c);

/** The soft halo an effect lays on both edges of its band: rings of one colour whose
    opacities scale with strength. */
struct JogGlow
{
    juce::Colour colour;
    float strength = 0.0f;

    bool operator== (const JogGlow&) const = default;
};

/** The halo of effect `effect` at phase, with the arguments drawJogEffect takes; nothing for
    the effects without one (Spectrum, Comet, Neon) and for indices outside 0..8. */
std::optional<JogGlow> jogEffectGlow (int effect, double phase, juce::Colour deckColour, const juce::Array<juce::Colour>& palette);

/** Calls ring (outline, lineWidth, alphaPerStrength) for every ring of a halo around the band
    between innerRadius and outerRadius, in drawing order: each ring is the outline of the
    circle `outline`, stroked lineWidth wide in the halo's colour at alpha
    strength x alphaPerStrength (limited to 0..1). */
void forEachGlowRing (juce::Point<float> centre, float innerRadius, float outerRadius,
                      const std::function<void (juce::Rectangle<float> outline, float lineWidth, float alphaPerStrength)>& ring);

/** Paints the animated light effect `effect` (0 "Aurora", 1 "Solar", 2 "Prisma",
    3 "Breathing", 4 "Spectrum", 5 "Comet", 6 "Wave", 7 "Einfarbig", 8 "Neon") into the ring
    between innerRadius and outerRadius around centre.

    phase drives the motion: one cycle per beat when the caller passes beats times the
    effect's period. An empty palette gives the effect's own colours; one colour becomes
    three shades. Draws nothing for effects outside 0..8, innerRadius <= 1 or
    innerRadius >= outerRadius. Neon keeps its bloom in bloomCache when one is given and
    makes a fresh one for the call otherwise. Without withGlow the halo is left out, for a
    caller that has composed jogEffectGlow into what lies beneath (the halo never overlaps
    the band, so the order does not matter). Message thread (any thread for an image of
    its own).
*/
void drawJogEffect (juce::Graphics& g, int effect, juce::Point<float> centre, float innerRadius, float outerRadius,
                    double phase, juce::Colour deckColour, const juce::Array<juce::Colour>& palette,
                    NeonBloomCache* bloomCache = nullptr, bool withGlow = true);

/** The labels of the effects, in index order, as the settings list them. */
const juce::StringArray& jogEffectNames();
