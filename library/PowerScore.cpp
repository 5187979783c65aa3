/*
 * Rates a stored waveform by turning its byte bands into component values and weighing them into
 * one number. analyze() drives the work; the helpers hold no state and scale bytes by 255, so
 * results from different bands can be added and compared. It returns early on an empty level band,
 * which riseOf() relies on. Its steps build on each other: brilliance reads bass, and the
 * danceability used without beats reads beatDensity.
 */
#include "library/PowerScore.h"

#include <algorithm>
#include <cmath>

namespace power
{
namespace
{
float clamp01 (double v) { return (float) std::clamp (v, 0.0, 1.0); }

double mean (const std::vector<std::uint8_t>& band)
{
    if (band.empty())
        return 0.0;
    double sum = 0.0;
    for (auto v : band)
        sum += v;
    return sum / ((double) band.size() * 255.0);
}

double flux (const std::vector<std::uint8_t>& band)
{
    if (band.size() < 2)
        return 0.0;
    double sum = 0.0;
    for (size_t i = 1; i < band.size(); ++i)
        sum += std::abs ((int) band[i] - (int) band[i - 1]);
    // n bytes have n - 1 steps between them: {0, 255, 0} gives 510 / (2 * 255) = 1.
    return sum / ((double) (band.size() - 1) * 255.0);
}

double meanOfRange (const std::vector<std::uint8_t>& band, size_t begin, size_t end)
{
    double sum = 0.0;
    for (size_t i = begin; i < end; ++i)
        sum += band[i];
    return end > begin ? sum / ((double) (end - begin) * 255.0) : 0.0;
}

float danceabilityOf (const std::vector<float>& beats)
{
    if (beats.size() <= 3)
        return 0.0f;
    std::vector<double> kept;
    for (size_t i = 1; i < beats.size(); ++i)
    {
        const double d = (double) beats[i] - (double) beats[i - 1];
        // A repeated or backward beat and a long gap are left out, so they cannot distort the
        // evenness measured below.
        if (d > 0.0 && d < 2.0)
            kept.push_back (d);
    }
    if (kept.size() < 2)
        return 0.0f;
    double mu = 0.0;
    for (auto d : kept)
        mu += d;
    mu /= (double) kept.size();
    if (mu <= 0.0)
        return 0.0f;
    double var = 0.0;
    for (auto d : kept)
        var += (d - mu) * (d - mu);
    // One minus the deviation relative to the mean: gaps of 0.4 and 0.6 have mean 0.5 and
    // deviation 0.1, which gives 0.8.
    return clamp01 (1.0 - std::sqrt (var / (double) kept.size()) / mu);
}

// Measures the largest climb of a level and bass mix above its recent minimum. The level band must
// hold at least one point, as e[0] is the first reference.
float riseOf (const WaveformData& w)
{
    const size_t n = w.level.size();
    const size_t window = (size_t) std::max (4, (int) (2.0 * w.pointsPerSecond));
    std::vector<double> e (n);
    for (size_t i = 0; i < n; ++i)
        e[i] = 0.6 * w.level[i] / 255.0 + 0.4 * (i < w.low.size() ? w.low[i] : 0) / 255.0;

    // The reference is the minimum of the window before k: a monotonic deque keeps it
    // linear in the number of points.
    std::vector<size_t> minQueue;
    minQueue.reserve (n);
    size_t head = 0;
    double r = e[0], m = 0.0;
    for (size_t k = 0; k < n; ++k)
    {
        if (k > 0)
        {
            // Dropping values not below the new one keeps the queue strictly ascending, so its
            // head is the minimum.
            while (minQueue.size() > head && e[minQueue.back()] >= e[k - 1])
                minQueue.pop_back();
            minQueue.push_back (k - 1);
        }
        if (k >= window)
        {
            // k - 1 was just queued and window is at least 4, so this stops before the queue's
            // end. Until k reaches window, r stays e[0].
            while (minQueue[head] < k - window)
                ++head;
            r = e[minQueue[head]];
        }
        m = std::max (m, e[k] - r);
    }
    return clamp01 (1.4 * m);
}
} // namespace

namespace detail
{
float quantile01 (std::vector<std::uint8_t> values, double q)
{
    if (values.empty())
        return 0.0f;
    q = std::clamp (q, 0.0, 1.0);
    // The index is truncated: ten values with q = 0.9 give 8.1, so index 8 of the sorted order.
    const auto k = (size_t) (q * (double) (values.size() - 1));
    std::nth_element (values.begin(), values.begin() + (std::ptrdiff_t) k, values.end());
    return (float) values[k] / 255.0f;
}
} // namespace detail

double durationOf (const WaveformData& w)
{
    return w.pointsPerSecond > 0.0 ? (double) w.level.size() / w.pointsPerSecond : 0.0;
}

Score analyze (const WaveformData& w, double bpm, double durationSeconds)
{
    Score result;
    const size_t n = w.level.size();
    if (n == 0)
        return result;

    auto& c = result.contributors;
    c.energy = (float) mean (w.level);
    c.bass = (float) mean (w.low);
    const double mid = mean (w.mid);
    const double high = mean (w.high);
    c.brilliance = clamp01 (high / (c.bass + mid + high + 0.000001));
    c.treble = clamp01 (0.65 * high + 0.35 * 3.0 * flux (w.high));
    c.density = clamp01 (1.0 - (detail::quantile01 (w.level, 0.9) - detail::quantile01 (w.level, 0.5)));

    const double expectedBeats = bpm * durationSeconds / 60.0;
    if (bpm > 0.0 && durationSeconds > 0.0 && ! w.beats.empty() && expectedBeats > 1.0)
    {
        c.beatDensity = (float) std::min (1.0, (double) w.beats.size() / expectedBeats);
        c.danceability = danceabilityOf (w.beats);
    }
    else if (n >= 2)
    {
        c.beatDensity = clamp01 (4.0 * flux (w.level));
        c.danceability = 0.7f * c.beatDensity;
    }

    // At least one point, so a single point serves as both ends and arc is 0.6 * 0.5 = 0.3.
    const size_t third = std::max<size_t> (1, n / 3);
    const double first = meanOfRange (w.level, 0, third);
    const double last = meanOfRange (w.level, n - third, n);
    const double arc = 0.6 * clamp01 (0.5 + last - first);
    c.build = n < 2 ? (float) arc : clamp01 (arc + 0.4 * 3.0 * flux (w.level));

    c.rise = riseOf (w);

    double score = 0.22 * c.energy + 0.18 * c.bass + 0.14 * c.treble + 0.10 * c.build + 0.10 * c.rise + 0.05 * c.density
                   + 0.02 * c.brilliance;
    // The seven weights above sum to 0.81; dividing by that restores the full range when the two
    // beat values are left out.
    if (w.beats.empty() && n <= 4)
        score /= 0.81;
    else
        score += 0.14 * c.beatDensity + 0.05 * c.danceability;
    result.score = std::clamp (score, 0.0, 1.0);
    // A score of 0.5 gives 4.5, which rounds to 5 and becomes level 6.
    result.level = std::clamp ((int) std::lround (result.score * 9.0) + 1, 1, 10);

    float confidence = bpm > 0.0 ? (w.beats.empty() ? 0.65f : 0.9f) : (w.beats.empty() ? 0.3f : 0.55f);
    if (durationSeconds <= 0.0)
        confidence -= 0.1f;
    result.confidence = confidence;
    return result;
}
} // namespace power
