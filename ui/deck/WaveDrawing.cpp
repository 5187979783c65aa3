/*
 * Turns waveform data, profile settings and zoom state into plain numbers for drawing, keeping no
 * state between calls. aggregateColumns reduces the stored points to one column per pixel, and
 * smoothColumns averages such columns in place, passing over those left empty. The other functions
 * settle the averaging radius, bar spacing, grid density, zoom steps and the visible time span.
 */
#include "ui/deck/WaveDrawing.h"

#include <algorithm>
#include <cmath>

namespace wavedraw
{
std::vector<Column> aggregateColumns (const WaveformData& w, double start, double end, int width)
{
    std::vector<Column> columns ((size_t) std::max (width, 0));
    // The shortest of the four arrays sets the limit, so one index is valid in all of them.
    const auto n = (std::int64_t) std::min ({ w.level.size(), w.low.size(), w.mid.size(), w.high.size() });
    if (n == 0 || width <= 0 || ! (end > start) || ! (w.pointsPerSecond > 0.0))
        return columns;

    const double pps = w.pointsPerSecond;
    const double span = (end - start) / width;
    for (int j = 0; j < width; ++j)
    {
        const double from = (start + j * span - w.timeOffset) * pps;
        const double to = from + span * pps;
        if (to <= 0.0 || from >= (double) n)
            continue;

        const auto first = std::max<std::int64_t> (0, (std::int64_t) std::floor (from));
        const auto last = std::min<std::int64_t> (n, (std::int64_t) std::ceil (to)); // one past the range
        float level = 0.0f, low = 0.0f, mid = 0.0f, high = 0.0f;
        if (last - first > 2)
        {
            double sumLow = 0.0, sumMid = 0.0, sumHigh = 0.0;
            for (auto i = first; i < last; ++i)
            {
                level = std::max (level, (float) w.level[(size_t) i]);
                sumLow += w.low[(size_t) i];
                sumMid += w.mid[(size_t) i];
                sumHigh += w.high[(size_t) i];
            }
            const double count = (double) (last - first);
            low = (float) (sumLow / count);
            mid = (float) (sumMid / count);
            high = (float) (sumHigh / count);
        }
        else
        {
            // Zoomed in, neighbouring columns share points, so blending the two around the centre
            // avoids visible steps. The clamp keeps i0 valid, and at the last point i1 equals i0.
            const double centre = std::clamp (0.5 * (from + to), 0.0, (double) (n - 1));
            const auto i0 = (std::int64_t) std::floor (centre);
            const auto i1 = std::min (i0 + 1, n - 1);
            const float f = (float) (centre - (double) i0);
            auto at = [&] (const std::vector<std::uint8_t>& band)
            { return (float) band[(size_t) i0] + f * ((float) band[(size_t) i1] - (float) band[(size_t) i0]); };
            level = at (w.level);
            low = at (w.low);
            mid = at (w.mid);
            high = at (w.high);
        }

        const float sum = low + mid + high;
        auto& c = columns[(size_t) j];
        c.empty = false;
        c.level = level;
        // Bands of 60, 30 and 10 give shares 0.6 and 0.1, the middle band being the remainder.
        // Skipping small sums also keeps silence from dividing by zero.
        c.lowShare = sum > 1.0f ? low / sum : low;
        c.highShare = sum > 1.0f ? high / sum : high;
    }
    return columns;
}

int smoothingRadius (double detail, double smoothing)
{
    const double d = std::clamp (detail, 0.0, 50.0);
    const double s = std::clamp (smoothing, 0.0, 100.0);
    // Detail 25 adds 5 and smoothing 30 adds 3, giving 8. Detail 50 with smoothing 0 gives 0,
    // which smoothColumns takes as nothing to do.
    return (int) std::min<long> (20, std::lround ((50.0 - d) / 50.0 * 10.0) + std::lround (s / 100.0 * 10.0));
}

void smoothColumns (std::vector<Column>& columns, int radius)
{
    if (radius <= 0 || columns.empty())
        return;

    // Running sums over the non-empty columns make the mean of any window one subtraction.
    const size_t n = columns.size();
    std::vector<double> level (n + 1, 0.0), low (n + 1, 0.0), high (n + 1, 0.0);
    std::vector<int> count (n + 1, 0);
    for (size_t i = 0; i < n; ++i)
    {
        const auto& c = columns[i];
        const bool used = ! c.empty;
        level[i + 1] = level[i] + (used ? c.level : 0.0f);
        low[i + 1] = low[i] + (used ? c.lowShare : 0.0f);
        high[i + 1] = high[i] + (used ? c.highShare : 0.0f);
        count[i + 1] = count[i] + (used ? 1 : 0);
    }
    // Overwriting in place does not disturb later columns, because the means come from the sums
    // taken above.
    for (size_t i = 0; i < n; ++i)
    {
        auto& c = columns[i];
        if (c.empty)
            continue;
        const size_t a = i >= (size_t) radius ? i - (size_t) radius : 0;
        const size_t b = std::min (n, i + (size_t) radius + 1);
        // At least 1, since column i is not empty and lies inside its own window.
        const double k = count[b] - count[a];
        c.level = (float) ((level[b] - level[a]) / k);
        c.lowShare = (float) ((low[b] - low[a]) / k);
        c.highShare = (float) ((high[b] - high[a]) / k);
    }
}

BarGroups barGroups (double barWidth, double barGap)
{
    double bar = 1.0, gap = 0.0;
    if (barWidth > 1.0)
    {
        bar = barWidth;
        gap = std::max (barGap, 0.0);
    }
    else if (barGap > 0.0)
    {
        gap = barGap;
    }
    // A bar of 3 with a gap of 1.5 rounds to a step of 5. A bar of 2.4 without a gap gives step 2,
    // and the clamp cuts its width to 2.
    const int step = std::max (1, (int) std::lround ((float) (bar + gap)));
    return { step, (float) std::clamp (bar, 1.0, (double) step) };
}

GridPlan planGrid (double pxPerBeat, int height, bool showBeatNumbers, bool showBarNumbers, bool hasDownbeat,
                   bool gridOnlyOnZoom)
{
    GridPlan plan;
    if (gridOnlyOnZoom && pxPerBeat < 8.0)
    {
        plan.visible = false;
        return plan;
    }
    if (pxPerBeat < 5.0)
    {
        // At 1 pixel a beat, 4 beats span only 4 pixels, so every 16th is drawn. The upper limit
        // ends the loop for a zero pxPerBeat before the int overflows.
        plan.everyNthBeat = 4;
        while (plan.everyNthBeat * pxPerBeat < 5.0 && plan.everyNthBeat < (1 << 28))
            plan.everyNthBeat *= 4;
    }
    plan.barNumbers = showBarNumbers && hasDownbeat && 4.0 * pxPerBeat >= 48.0 && height > 27;
    plan.beatNumbers = showBeatNumbers && pxPerBeat >= 26.0 && height > 27;
    return plan;
}

Zoom zoomStep (Zoom z, double factor, bool stepless)
{
    if (factor == 1.0)
        return z;
    if (stepless)
        return { std::clamp (z.seconds * factor, 2.0, 32.0), false };
    if (factor > 1.0)
    {
        // The value just under 32 absorbs rounding from repeated multiplying. From 30 s a step of
        // 1.25 stops at 32, and the next one shows the whole track.
        if (z.wholeTrack || z.seconds >= 31.999999999)
            return { 32.0, true };
        return { std::min (z.seconds * factor, 32.0), false };
    }
    if (z.wholeTrack)
        return { 32.0, false };
    return { std::max (z.seconds * factor, 2.0), false };
}

Span detailSpan (double windowSeconds, double ratio, bool wholeTrack, double lengthSeconds, double position,
                 double playheadFraction)
{
    // An 8 s window at ratio 1.05 becomes 8.4 s; at position 10 and fraction 0.25 it runs from 7.9
    // to 16.3. Near the track's beginning the start is negative.
    if (ratio > 0.0 && std::isfinite (ratio))
        windowSeconds *= ratio;
    if (lengthSeconds > 0.0 && (wholeTrack || windowSeconds >= lengthSeconds))
        return { 0.0, lengthSeconds, true };
    return { position - playheadFraction * windowSeconds, position + (1.0 - playheadFraction) * windowSeconds, false };
}
} // namespace wavedraw
