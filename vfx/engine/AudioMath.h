#pragma once

namespace vfx::audiomath
{
/** One frequency band of the analyser: [low, high) in Hz. */
struct Band
{
    float low, high;
};

/** The six bands of a feature snapshot, in snapshot order: sub-bass, bass, low mid, mid,
    high mid, treble. */
inline constexpr Band kBands[6] = { { 20.0f, 60.0f },     { 60.0f, 120.0f },    { 120.0f, 500.0f },
                                    { 500.0f, 2000.0f },  { 2000.0f, 6000.0f }, { 6000.0f, 20000.0f } };
} // namespace vfx::audiomath
