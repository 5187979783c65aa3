#include "automix/TrackStructure.h"

#include "automix/BarFeatures.h"
#include "core/WaveformData.h"

#include <algorithm>
#include <cmath>

namespace trackstructure
{
Result analyze (const WaveformData* waveform, double bpm, double gridAnchorSec, double downbeatSec, double durationSec)
{
    const Result defaults;
    if (waveform == nullptr || !(waveform->pointsPerSecond > 0.0) || !std::isfinite (waveform->pointsPerSecond) ||
        waveform->low.empty () || !(bpm > 0.0) || !std::isfinite (bpm))
        return defaults;
    const auto& w = *waveform;

    const double origin = downbeatSec >= 0.0 && std::isfinite (downbeatSec)      ? downbeatSec
                          : gridAnchorSec > 0.0 && std::isfinite (gridAnchorSec) ? gridAnchorSec
                                                                                 : 0.0;
    const double barSec = 240.0 / bpm;
    const double bars = std::floor ((durationSec - origin) / barSec);
    if (!(bars >= 8.0))
        return defaults;
    const int n = (int) std::min (bars, (double) automixfeat::maxBars);

    std::vector<double> level ((size_t) n);
    for (int j = 0; j < n; ++j)
        level[(size_t) j] = automixfeat::spanMean (w, w.low, origin + j * barSec, origin + (j + 1) * barSec);

    auto sorted = level;
    const auto percentile = (size_t) std::min (n - 1, (int) (0.9 * n));
    std::nth_element (sorted.begin (), sorted.begin () + (std::ptrdiff_t) percentile, sorted.end ());
    const double reference = sorted[percentile];
    if (reference < 8.0)
        return defaults;
    const double loud = 0.55 * reference, quiet = 0.3 * reference;

    double firstAudible = origin;
    if (!w.beats.empty ())
        firstAudible = w.beats.front ();
    else
        for (size_t i = 0; i < w.level.size (); ++i)
            if (w.level[i] > 18)
            {
                firstAudible = (double) i / w.pointsPerSecond + (std::isfinite (w.timeOffset) ? w.timeOffset : 0.0);
                break;
            }
    if (!std::isfinite (firstAudible))
        firstAudible = origin;

    const double startBar = std::floor ((firstAudible - origin) / barSec);
    const int s = (int) std::clamp (startBar, 0.0, (double) (n - 1));

    int introEnd = s;
    for (int b = s; b < n - 3; ++b)
        if (level[(size_t) b] >= loud &&
            std::all_of (level.begin () + b, level.begin () + b + 4, [&] (double v) { return v >= quiet; }))
        {
            introEnd = b;
            break;
        }

    Result r;
    for (int k = n - 1; k > introEnd + 3; --k)
        if (level[(size_t) k] >= loud)
        {
            if (k < n - 4)
                r.outroStartSec = origin + (k + 1) * barSec;
            break;
        }

    r.firstAudibleSec = firstAudible;
    r.introEndSec = origin + introEnd * barSec;
    r.introBars = std::max (0.0, (r.introEndSec - firstAudible) / barSec);
    r.valid = true;
    return r;
}
} // namespace trackstructure
