/*
 * Times the automatic DJ's decision steps on inputs built before each timed loop, so only the step
 * itself is measured. The transition benchmarks go through runSelection, which differs between
 * them only in track length, and set the selector's memory growth beside the size of the full
 * candidate list. One more benchmark builds that full list for the same pair of tracks as a
 * baseline. The rest time set planning, next-track choice and section analysis on large inputs,
 * with fixed generator seeds where values are random, so that runs can be compared.
 */
#include "tests/automix/DjTrack.h"

#include "automix/BarFeatures.h"
#include "automix/NextTrackChoice.h"
#include "automix/Sections.h"
#include "automix/SetPlanner.h"
#include "automix/TransitionSelection.h"
#include "bench/support/PeakMemory.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
// 64 bars of 128 BPM last 2 minutes: 3 passes make a 6-minute track, 60 a 2-hour mix.
constexpr int sixMinutes = 3, twoHours = 60;

// The size of the full cross product, worked out rather than counted: cue pairs times 3 lengths, 9
// types and 3 target tempos. With 100 cues on each side that is 100 * 100 * 81 = 810,000. The
// factors must stay in step with the limits set in the whole-list benchmark below.
double candidateCount (const transelect::TrackCtx& out, const transelect::TrackCtx& in)
{
    return (double) out.cues.size () * (double) in.cues.size () * 3.0 * 9.0 * 3.0;
}

void runSelection (benchmark::State& state, int outPasses, int inPasses)
{
    const auto out = djtrack::context (djtrack::make (44100.0, 0.0, outPasses), true);
    const auto in = djtrack::context (djtrack::make (48000.0, 0.2, inPasses), false);
    // The baseline is read after both tracks exist, so their memory is not counted as growth.
    const auto before = peakmemory::currentResidentBytes ();
    const bool peakReset = peakmemory::resetPeak ();
    for (auto _ : state)
        benchmark::DoNotOptimize (transelect::select (out, in, {16, 32, 64}, 0.06, true, 0.45));
    state.counters["candidates"] = candidateCount (out, in);
    // What holding the whole cross product at once would take, against what the walk takes.
    state.counters["wholeListMiB"] = candidateCount (out, in) * (double) sizeof (transcand::Candidate) / (1024.0 * 1024.0);
    // Without a successful reset the peak could still date from building the tracks or from an
    // earlier benchmark, so the counter is left out.
    if (peakReset)
        state.counters["peakGrowthKiB"] = (double) (peakmemory::peakResidentBytes () - before) / 1024.0;
}

void BM_SelectTwoSixMinuteTracks (benchmark::State& state)
{
    runSelection (state, sixMinutes, sixMinutes);
}
BENCHMARK (BM_SelectTwoSixMinuteTracks)->Unit (benchmark::kMillisecond);

void BM_SelectSixMinutesIntoTwoHourMix (benchmark::State& state)
{
    runSelection (state, sixMinutes, twoHours);
}
BENCHMARK (BM_SelectSixMinutesIntoTwoHourMix)->Unit (benchmark::kMillisecond);

// Two long mixes: the cross product runs to tens of millions of candidates.
void BM_SelectTwoHourMixIntoTwoHourMix (benchmark::State& state)
{
    runSelection (state, twoHours, twoHours);
}
BENCHMARK (BM_SelectTwoHourMixIntoTwoHourMix)->Unit (benchmark::kMillisecond)->Iterations (3);

// For comparison: only generating the whole list for the same pair, as transcand::generate does.
void BM_GenerateWholeListSixMinutesIntoTwoHourMix (benchmark::State& state)
{
    // The same track arguments as in BM_SelectSixMinutesIntoTwoHourMix, which keeps the two
    // results comparable.
    const auto out = djtrack::context (djtrack::make (44100.0, 0.0, sixMinutes), true);
    const auto in = djtrack::context (djtrack::make (48000.0, 0.2, twoHours), false);
    const auto cues = [] (const transelect::TrackCtx& ctx)
    {
        std::vector<transcand::Cue> list;
        // The cue is filled by position, so this order has to follow the member order of
        // transcand::Cue; the empty braces leave one member at its default.
        for (const auto& c : ctx.cues)
            list.push_back (
                {c.timeSec, c.beat, c.bar, c.phrase, c.sectionKind, c.barsToBoundary, c.vocal, c.bass, c.energy, {}, c.score});
        return list;
    };
    transcand::Limits limits;
    limits.lengthsBars = {16, 32, 64};
    limits.types = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    // Either track's own tempo or the midpoint: 120 and 126 would give 120, 126 and 123.
    limits.targetBpms = {out.bpm, in.bpm, (out.bpm + in.bpm) / 2.0};
    limits.variants = {0};
    limits.maxStretch = 0.06;
    // Converted ahead of the memory baseline, so the growth shown belongs to generate alone.
    const auto outCues = cues (out), inCues = cues (in);
    const auto before = peakmemory::currentResidentBytes ();
    const bool peakReset = peakmemory::resetPeak ();
    // Each list is a temporary freed before the next pass, so the peak reflects one list, not a
    // sum over iterations.
    for (auto _ : state)
        benchmark::DoNotOptimize (transcand::generate (outCues, inCues, {out.bpm, in.bpm}, limits));
    if (peakReset)
        state.counters["peakGrowthKiB"] = (double) (peakmemory::peakResidentBytes () - before) / 1024.0;
}
BENCHMARK (BM_GenerateWholeListSixMinutesIntoTwoHourMix)->Unit (benchmark::kMillisecond);

void BM_SetPlannerTenThousandTracks (benchmark::State& state)
{
    static const char* const keys[] = {"Am", "C",   "Em", "G",  "Bm", "D",  "F#m", "A",  "C#m", "E",  "G#m", "B", "Ebm",
                                       "F#", "Bbm", "Db", "Fm", "Ab", "Cm", "Eb",  "Gm", "Bb",  "Dm", "F",   ""};
    std::mt19937 rng (7);
    std::vector<setplanner::Track> pool (10000);
    for (size_t i = 0; i < pool.size (); ++i)
    {
        auto& t = pool[i];
        t.id = (std::int64_t) i + 1;
        t.title = "Title " + juce::String ((int) i);
        t.artist = "Artist " + juce::String ((int) (rng () % 2500));
        t.key = keys[rng () % std::size (keys)];
        // Tempos run from 110.00 to 144.99 in steps of 0.01.
        t.bpm = 110.0 + (double) (rng () % 3500) / 100.0;
        t.energy = (double) (rng () % 1000) / 1000.0;
        t.lengthSec = 180.0 + (double) (rng () % 240);
        t.rating = (int) (rng () % 6);
    }
    // The automatic DJ's parameters for a 180-minute set, with 300 tracks already played.
    setplanner::Params p;
    p.minutes = 180.0;
    p.preferredStartBpm = p.preferredEndBpm = 126.0;
    // Multiples of 7 from 7 to 2100, all of them ids that exist in the pool.
    for (std::int64_t id = 1; id <= 300; ++id)
        p.excludedIds.push_back (id * 7);
    p.seed = 4711;
    size_t slots = 0;
    for (auto _ : state)
    {
        const auto r = setplanner::generate (p, pool);
        slots = r.slots.size ();
        benchmark::DoNotOptimize (r);
    }
    state.counters["slots"] = (double) slots;
}
BENCHMARK (BM_SetPlannerTenThousandTracks)->Unit (benchmark::kMillisecond);

void BM_ChooseNextVariedHundredThousand (benchmark::State& state)
{
    static const char* const keys[] = {"Am", "C", "Em", "G", "Bm", "D", "F#m", "A", "C#m", "E", "Dm", "F", ""};
    std::mt19937 rng (11);
    std::vector<automix::Candidate> candidates (100000);
    // A braced list is evaluated left to right, so the tempo, key and rating draws keep a fixed
    // order and the seed gives the same candidates each run.
    for (size_t i = 0; i < candidates.size (); ++i)
        candidates[i] = {(std::int64_t) i + 1, "/music/track.flac", 100.0 + (double) (rng () % 6000) / 100.0,
                         keys[rng () % std::size (keys)], (int) (rng () % 6)};
    std::vector<std::int64_t> history;
    for (std::int64_t id = 1; id <= 300; ++id)
        history.push_back (id * 13);
    for (auto _ : state)
        benchmark::DoNotOptimize (automix::chooseNextVaried (126.0, "Am", 5, candidates, history, false, 0.37, 4));
}
BENCHMARK (BM_ChooseNextVariedHundredThousand)->Unit (benchmark::kMillisecond);

void BM_BarFeaturesAndSectionsTwoHours (benchmark::State& state)
{
    // Sixty passes of 64 bars make 3840 bars. The mix must outlive the loop, which reads its
    // waveform through a raw pointer.
    const auto mix = djtrack::make (44100.0, 0.0, twoHours);
    for (auto _ : state)
    {
        const auto bars = automixfeat::perBarFeatures (mix.waveform.get (), mix.bpm, mix.gridAnchorSec, mix.durationSec);
        benchmark::DoNotOptimize (sections::analyze (bars, 0));
    }
}
BENCHMARK (BM_BarFeaturesAndSectionsTwoHours)->Unit (benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN ();
