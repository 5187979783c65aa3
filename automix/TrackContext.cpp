#include "automix/TrackContext.h"

#include "automix/BarFeatures.h"
#include "automix/PitchProfile.h"
#include "automix/Sections.h"
#include "core/WaveformData.h"

#include <algorithm>
#include <cmath>

namespace transelect
{
TrackCtx buildContext (const WaveformData* waveform, const LoadedTrack* track, double bpm, double gridAnchorSec,
                       double downbeatSec, double durationSec, bool outgoing)
{
    TrackCtx ctx;
    if (waveform == nullptr || !(bpm > 0.0) || !(durationSec > 0.0))
        return ctx;
    const auto& w = *waveform;

    ctx.bpm = bpm;
    ctx.barSec = 240.0 / bpm;
    ctx.durationSec = durationSec;
    ctx.downbeatSec = downbeatSec;
    const double cueAnchor = downbeatSec >= 0.0 ? downbeatSec : std::max (0.0, gridAnchorSec);

    const auto analysis = sections::analyze (automixfeat::perBarFeatures (&w, bpm, gridAnchorSec, durationSec), 0);
    ctx.phraseBars = std::max (1, analysis.phraseBars);

    std::vector<cuepoints::SectionRef> refs;
    for (const auto& s : analysis.sections)
    {
        refs.push_back ({s.startBar, s.endBar + 1, s.kind, s.energy, s.vocal, s.bass});
        SectionCtx section;
        section.kind = s.kind;
        section.startBar = s.startBar;
        section.endBar = s.endBar + 1;
        section.energy = s.energy;
        const double t0 = gridAnchorSec + s.startBar * ctx.barSec, t1 = gridAnchorSec + (s.endBar + 1) * ctx.barSec;
        const double low = automixfeat::spanMean (w, w.low, t0, t1) / 255.0;
        const double mid = automixfeat::spanMean (w, w.mid, t0, t1) / 255.0;
        const double high = automixfeat::spanMean (w, w.high, t0, t1) / 255.0;
        section.bands = { low, low, low, mid, mid, mid, high, high };
        // The first 2 seconds, read once for both profiles: shorter than either profile's cap.
        const double t2 = std::min (t0 + 2.0, t1);
        double rate = 0.0;
        const auto mono = automixfeat::regionMono (track, t0, t2, 3.0, rate);
        section.chroma = pitchprofile::measure (mono, rate, pitchprofile::chromaLowNote, pitchprofile::chromaHighNote);
        section.bassNote = pitchprofile::bassNote (mono, rate);
        ctx.sections.push_back (section);
    }

    if (!std::isfinite (cueAnchor) || !(ctx.barSec > 0.0) || !std::isfinite (ctx.barSec))
        return ctx;
    const cuepoints::Grid grid { cueAnchor, ctx.barSec, ctx.phraseBars };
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
        const int limit = cueAnchor < durationSec
                              ? std::max ((int) std::min (std::floor ((durationSec - cueAnchor) / ctx.barSec),
                                                          (double) automixfeat::maxBars),
                                          lastEnd)
                              : lastEnd;
        if (limit < 1)
            return ctx;
        for (const auto& s : ctx.sections)
            switch (s.kind)
            {
                case sections::Vocal: add (s.endBar, 0.7, limit); break;
                case sections::Drop: add (s.endBar, 0.85, limit); break;
                case sections::VocalDrop:
                case sections::Groove: add (s.endBar, 0.75, limit); break;
                case sections::Breakdown: add (s.startBar, 0.8, limit); break;
                case sections::Outro:
                case sections::OutroBeat: add (s.startBar, 0.95, limit); break;
                default: break;
            }
        const int ends[] = { 8, 16, 32 };
        for (int i = 0; i < 3; ++i)
            add (limit - ends[i], 0.7 - 0.1 * i, limit);
    }
    else
    {
        if (lastEnd <= 0)
            return ctx;
        const int lengths[] = { 8, 16, 32 };
        for (const auto& s : ctx.sections)
            switch (s.kind)
            {
                case sections::Intro: add (s.startBar, 0.9, lastEnd); break;
                case sections::IntroBeat: add (s.startBar, 0.95, lastEnd); break;
                case sections::Vocal: add (s.startBar, 0.7, lastEnd); break;
                case sections::VocalDrop:
                case sections::Groove: add (s.startBar, 0.75, lastEnd); break;
                case sections::Drop:
                    add (s.startBar, 0.85, lastEnd);
                    for (int i = 0; i < 3; ++i)
                        add (s.startBar - lengths[i], 0.8 - 0.1 * i, lastEnd);
                    break;
                default: break;
            }
    }
    cuepoints::dedupeAndSort (ctx.cues);
    return ctx;
}
} // namespace transelect
