#pragma once

#include <vector>

/** Bar marks of a beat grid over a time window, thinned to a minimum spacing. */
namespace gridedit
{
/** One bar mark: x in pixels from the left of the drawn column, bar number from 1 at the
    grid anchor. */
struct BarLabel
{
    int x = 0;
    int bar = 1;
};

/** The bars of a grid (tempo bpm, anchor in seconds) that start within [start, end] drawn
    over width pixels: every bar, or every 2nd, 4th, 8th ... so that marks lie at least
    minSpacing pixels apart. Bars before the anchor are never marked; bar 1 starts at it. */
std::vector<BarLabel> collectBarLabels (double start, double end, int width, double bpm, double anchorSeconds,
                                        double minSpacing);
} // namespace gridedit
