#include "DjTrack.h"

#include "automix/BarFeatures.h"
#include "automix/CuePoints.h"
#include "automix/Sections.h"

#include <algorithm>
#include <cmath>

namespace djtrack
{
namespace
{
struct BarShape
{
    double level, low, mid, high;
    int pulsesPerBar; // level rises: 16 for hats, 4 for kicks
};

BarShape shapeOf (int bar)
{
    const int b = bar % barsPerPass;
    if (b < 16)
        return {0.40, 0.0, 0.15, 0.35, 16};
    if (b < 32)
        return {0.90, 0.80, 0.40, 0.30, 4};
    if (b < 40)
        return {0.45, 0.0, 0.50, 0.05, 0};
    if (b < 44)
        return {0.55 + 0.05 * (b - 40), 0.0, 0.15, 0.85, 16};
    if (b < 56)
        return {0.90, 0.80, 0.40, 0.30, 4};
    return {0.40, 0.0, 0.15, 0.35, 16};
}

std::uint8_t byte (double v)
{
    return (std::uint8_t) std::clamp ((int) std::lround (v * 255.0), 0, 255);
}
} // namespace

Track make (double analysisRate, double anchorSec, int passes)
{
    Track t;
    t.gridAnchorSec = anchorSec;
    t.downbeatSec = anchorSec;
    const double barSec = 240.0 / t.bpm;
    t.durationSec = anchorSec + barsPerPass * passes * barSec;

    auto w = std::make_shared<WaveformData> ();
    w->pointsPerSecond = analysisRate / 512.0;
    const auto points = (size_t) std::ceil (t.durationSec * w->pointsPerSecond);
    for (auto* band : {&w->level, &w->low, &w->mid, &w->high})
        band->assign (points, 0);

    long previousPulse = -1;
    for (size_t k = 0; k < points; ++k)
    {
        const double time = (double) k / w->pointsPerSecond - anchorSec;
        if (time < 0.0)
            continue;
        const int bar = (int) std::floor (time / barSec);
        const auto shape = shapeOf (bar);
        double level = shape.level;
        if (shape.pulsesPerBar > 0)
        {
            const long pulse = (long) std::floor (time / (barSec / shape.pulsesPerBar));
            if (pulse != previousPulse)
                level += 24.0 / 255.0;
            previousPulse = pulse;
        }
        w->level[k] = byte (level);
        w->low[k] = byte (shape.low);
        w->mid[k] = byte (shape.mid);
        w->high[k] = byte (shape.high);
    }
    for (int beat = 0; beat < barsPerPass * passes * 4; ++beat)
        w->beats.push_back ((float) (anchorSec + beat * barSec / 4.0));
    t.waveform = w;
    return t;
}

transelect::TrackCtx context (const Track& track, bool outgoing)
{
    transelect::TrackCtx ctx;
    const auto& w = *track.waveform;
    ctx.bpm = track.bpm;
    ctx.barSec = 240.0 / track.bpm;
    ctx.durationSec = track.durationSec;
    ctx.downbeatSec = track.downbeatSec;
    const double cueAnchor = track.downbeatSec >= 0.0 ? track.downbeatSec : std::max (0.0, track.gridAnchorSec);

    const auto analysis =
        sections::analyze (automixfeat::perBarFeatures (&w, track.bpm, track.gridAnchorSec, track.durationSec), 0);
    ctx.phraseBars = std::max (1, analysis.phraseBars);

    std::vector<cuepoints::SectionRef> refs;
    for (const auto& s : analysis.sections)
    {
        refs.push_back ({s.startBar, s.endBar + 1, s.kind, s.energy, s.vocal, s.bass});
        transelect::SectionCtx section;
        section.kind = s.kind;
        section.startBar = s.startBar;
        section.endBar = s.endBar + 1;
        section.energy = s.energy;
        const double t0 = track.gridAnchorSec + s.startBar * ctx.barSec, t1 = track.gridAnchorSec + (s.endBar + 1) * ctx.barSec;
        const double low = automixfeat::spanMean (w, w.low, t0, t1) / 255.0;
        const double mid = automixfeat::spanMean (w, w.mid, t0, t1) / 255.0;
        const double high = automixfeat::spanMean (w, w.high, t0, t1) / 255.0;
        section.bands = {low, low, low, mid, mid, mid, high, high};
        ctx.sections.push_back (section);
    }

    const cuepoints::Grid grid{cueAnchor, ctx.barSec, ctx.phraseBars};
    const auto add = [&] (int bar, double score, int limit)
    {
        cuepoints::Cue cue;
        if (cuepoints::makeCue (bar, score, refs, grid, limit, cue))
            ctx.cues.push_back (cue);
    };
    int lastEnd = 0;
    for (const auto& s : ctx.sections)
        lastEnd = std::max (lastEnd, s.endBar);

    if (outgoing)
    {
        const int limit = cueAnchor < track.durationSec
                              ? std::max ((int) std::floor ((track.durationSec - cueAnchor) / ctx.barSec), lastEnd)
                              : lastEnd;
        for (const auto& s : ctx.sections)
            switch (s.kind)
            {
                case sections::Vocal:
                    add (s.endBar, 0.7, limit);
                    break;
                case sections::Drop:
                    add (s.endBar, 0.85, limit);
                    break;
                case sections::VocalDrop:
                case sections::Groove:
                    add (s.endBar, 0.75, limit);
                    break;
                case sections::Breakdown:
                    add (s.startBar, 0.8, limit);
                    break;
                case sections::Outro:
                case sections::OutroBeat:
                    add (s.startBar, 0.95, limit);
                    break;
                default:
                    break;
            }
        const int ends[] = {8, 16, 32};
        for (int i = 0; i < 3; ++i)
            add (limit - ends[i], 0.7 - 0.1 * i, limit);
    }
    else
    {
        const int lengths[] = {8, 16, 32};
        for (const auto& s : ctx.sections)
            switch (s.kind)
            {
                case sections::Intro:
                    add (s.startBar, 0.9, lastEnd);
                    break;
                case sections::IntroBeat:
                    add (s.startBar, 0.95, lastEnd);
                    break;
                case sections::Vocal:
                    add (s.startBar, 0.7, lastEnd);
                    break;
                case sections::VocalDrop:
                case sections::Groove:
                    add (s.startBar, 0.75, lastEnd);
                    break;
                case sections::Drop:
                    add (s.startBar, 0.85, lastEnd);
                    for (int i = 0; i < 3; ++i)
                        add (s.startBar - lengths[i], 0.8 - 0.1 * i, lastEnd);
                    break;
                default:
                    break;
            }
    }
    cuepoints::dedupeAndSort (ctx.cues);
    return ctx;
}
} // namespace djtrack
