#include "analysis/LibrosaBeatTracker.h"

#include <algorithm>
#include <cmath>

namespace
{
// The Slaney scale: linear below 1 kHz (200/3 Hz per mel), logarithmic above with
// 27 steps per factor 6.4. The constants are kept in the exact form the scale's common
// implementations use so that band edges agree to the last bit.
constexpr double linearStep = 66.66666666666667;
constexpr double breakMel = 14.999999999999998;
constexpr double logStep = 0.06875177742094912;

double hzToMel (double f)
{
    return f < 1000.0 ? f / linearStep : breakMel + std::log (f / 1000.0) / logStep;
}

double melToHz (double v)
{
    return v < breakMel ? v * linearStep : 1000.0 * std::exp ((v - breakMel) * logStep);
}
} // namespace

std::vector<float> LibrosaBeatTracker::slaneyMelFilterbank (double sampleRate, int nFft, int nMels, double fMax)
{
    if (nFft < 2 || nMels < 1)
        return {};

    const int bins = nFft / 2 + 1;
    std::vector<float> weights ((size_t) nMels * (size_t) bins, 0.0f);

    // With fMax <= 0 all edges coincide at 0 Hz: every band stays zero rather than dividing by zero.
    const double melMax = hzToMel (std::max (0.0, fMax));
    std::vector<double> edges ((size_t) nMels + 2);
    for (int j = 0; j < nMels + 2; ++j)
        edges[(size_t) j] = melToHz ((double) j * melMax / (double) (nMels + 1));

    for (int m = 0; m < nMels; ++m)
    {
        const double lower = edges[(size_t) m], centre = edges[(size_t) m + 1], upper = edges[(size_t) m + 2];
        const double rise = centre - lower, fall = upper - centre, width = upper - lower;
        if (rise <= 0.0 || fall <= 0.0 || width <= 0.0)
            continue;

        const double norm = 2.0 / width;
        float* row = weights.data() + (size_t) m * (size_t) bins;
        for (int k = 0; k < bins; ++k)
        {
            const double f = (double) k * sampleRate / (double) nFft;
            const double w = std::max (0.0, std::min ((f - lower) / rise, (upper - f) / fall));
            row[k] = (float) (w * norm);
        }
    }
    return weights;
}
