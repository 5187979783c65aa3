#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

/** The per-frame gain laws of the mix chain. */
namespace mixmath
{
/** Single-precision π/2; a fully closed constant-power side therefore carries
    cos(π/2) = -4.371139e-8, not an exact zero. */
constexpr float halfPi = 1.5707964f;

struct SideGains
{
    float a = 1.0f, b = 1.0f;
};

/** The A-side and B-side gains of the crossfader at position x (0 = full A, 1 = full B):
    curve 0 additive linear, 2 sharp (constant power over the last quarter of travel),
    1 and every other value constant power over the whole travel. */
inline SideGains crossfaderGains (float x, int curve) noexcept
{
    if (curve == 0)
        return { juce::jlimit (0.0f, 1.0f, 2.0f * (1.0f - x)), juce::jlimit (0.0f, 1.0f, 2.0f * x) };

    const float width = curve == 2 ? 4.0f : 1.0f;
    const float closeA = juce::jlimit (0.0f, 1.0f, (x - (1.0f - 1.0f / width)) * width);
    const float openB = juce::jlimit (0.0f, 1.0f, x * width);

    // A side clamped at either end needs no trigonometry; the values are those the
    // functions give at the ends, so a clamped and a computed side agree exactly.
    const float a = closeA <= 0.0f ? 1.0f : std::cos (halfPi * closeA);
    const float b = openB >= 1.0f ? std::sin (halfPi) : (openB <= 0.0f ? 0.0f : std::sin (halfPi * openB));
    return { a, b };
}

/** Replaces a non-finite sample (infinite or not a number) by silence. */
inline float finiteOrZero (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }
} // namespace mixmath
