/*
 * Renders the level and band envelopes of a synthetic track bar by bar and hands them to the
 * transition engine. The two makers differ only in the length, anchor and bar-to-shape function
 * they give to build, which looks up the shape at each envelope point after the anchor and then
 * lays down four beats per bar. context passes the finished track on, with a null pointer where
 * audio would go.
 */
#include "DjTrack.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace djtrack
{
namespace
{
struct BarShape
{
    double level, low, mid, high;
    int pulsesPerBar; // level rises: 16 for hats, 4 for kicks
};

constexpr BarShape hats {0.40, 0.0, 0.15, 0.35, 16}, drop {0.90, 0.80, 0.40, 0.30, 4};

BarShape shapeOf (int bar)
{
    const int b = bar % barsPerPass;
    if (b < 16)
        return hats;
    if (b < 32)
        return drop;
    if (b < 40)
        return {0.45, 0.0, 0.50, 0.05, 0};
    // Bars 40 to 43 climb in steps of 0.05, from 0.55 to 0.70.
    if (b < 44)
        return {0.55 + 0.05 * (b - 40), 0.0, 0.15, 0.85, 16};
    if (b < 56)
        return drop;
    return hats;
}

std::uint8_t byte (double v)
{
    return (std::uint8_t) std::clamp ((int) std::lround (v * 255.0), 0, 255);
}

Track build (double analysisRate, double anchorSec, int bars, const std::function<BarShape (int)>& shapeAt)
{
    Track t;
    t.gridAnchorSec = anchorSec;
    t.downbeatSec = anchorSec;
    const double barSec = 240.0 / t.bpm;
    t.durationSec = anchorSec + bars * barSec;

    auto w = std::make_shared<WaveformData> ();
    w->pointsPerSecond = analysisRate / 512.0;
    const auto points = (size_t) std::ceil (t.durationSec * w->pointsPerSecond);
    for (auto* band : {&w->level, &w->low, &w->mid, &w->high})
        band->assign (points, 0);

    // -1 matches no pulse, so the first one at time 0 also gets its rise.
    long previousPulse = -1;
    for (size_t k = 0; k < points; ++k)
    {
        const double time = (double) k / w->pointsPerSecond - anchorSec;
        // Points before the anchor keep the 0 assigned above; going on would give negative bar
        // numbers.
        if (time < 0.0)
            continue;
        const int bar = (int) std::floor (time / barSec);
        const auto shape = shapeAt (bar);
        double level = shape.level;
        if (shape.pulsesPerBar > 0)
        {
            const long pulse = (long) std::floor (time / (barSec / shape.pulsesPerBar));
            // Only the first point of a pulse is raised, by 24 steps of the byte scale. A hat
            // pulse lasts 1.875 / 16 = 0.117 s, about 10 points at 44100 Hz.
            if (pulse != previousPulse)
                level += 24.0 / 255.0;
            previousPulse = pulse;
        }
        w->level[k] = byte (level);
        w->low[k] = byte (shape.low);
        w->mid[k] = byte (shape.mid);
        w->high[k] = byte (shape.high);
    }
    for (int beat = 0; beat < bars * 4; ++beat)
        w->beats.push_back ((float) (anchorSec + beat * barSec / 4.0));
    t.waveform = w;
    return t;
}
} // namespace

Track make (double analysisRate, double anchorSec, int passes)
{
    return build (analysisRate, anchorSec, barsPerPass * passes, shapeOf);
}

Track makeDropAndOutro (double analysisRate, int bars, int outroBar)
{
    return build (analysisRate, 0.0, bars, [outroBar] (int bar) { return bar < outroBar ? drop : hats; });
}

transelect::TrackCtx context (const Track& track, bool outgoing)
{
    return transelect::buildContext (track.waveform.get(), nullptr, track.bpm, track.gridAnchorSec, track.downbeatSec,
                                     track.durationSec, outgoing);
}
} // namespace djtrack
