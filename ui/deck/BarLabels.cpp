/*
 * Finds the bars of a constant-tempo grid that fall in a time window and turns them into pixel
 * columns with bar numbers.
 */
#include "ui/deck/BarLabels.h"

#include <algorithm>
#include <cmath>

namespace gridedit
{
std::vector<BarLabel> collectBarLabels (double start, double end, int width, double bpm, double anchor, double minSpacing)
{
    std::vector<BarLabel> marks;
    if (! (end > start) || ! (bpm > 0.0) || ! std::isfinite (bpm))
        return marks;
    const double bar = 240.0 / bpm;
    const double pxPerSec = width / (end - start);
    const double pxPerBar = bar * pxPerSec;
    if (! (pxPerBar > 0.0))
        return marks;

    // Power-of-two steps keep marks of different spacings on the same bars.
    long long step = 1;
    // At 120 BPM, 600 px over 60 s gives 20 px per bar, so a minSpacing of 50 doubles step to 4
    // (80 px).
    while (step * pxPerBar < minSpacing && step <= 1048575)
        step *= 2;

    const auto first = std::max (0LL, (long long) std::ceil ((start - anchor) / bar - 1.0e-9));
    // Rounds up to a multiple of step, so a scrolling window keeps marking bars 1, 5, 9.
    const auto from = (first + step - 1) / step * step;
    for (auto k = from; (double) k * bar + anchor <= end + 1.0e-9; k += step)
        marks.push_back ({ (int) std::lround (((double) k * bar + anchor - start) * pxPerSec), (int) (k + 1) });
    return marks;
}
} // namespace gridedit
