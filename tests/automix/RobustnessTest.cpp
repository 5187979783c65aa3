/*
 * Feeds seeded random and boundary values to the analysis, pairing, selection and set planning
 * functions, and checks rules that must hold whatever goes in. Fuzz supplies the input: its small
 * makers draw single numbers and keys, and waveform() and context() build whole structures from
 * them. All draws come from one generator, so adding or removing a draw changes every later input
 * of that test. Each test makes its own Fuzz with its own seed, so the tests don't depend on each
 * other or on their order.
 */
#include "automix/Archetypes.h"
#include "automix/BarFeatures.h"
#include "automix/BeatConsensus.h"
#include "automix/CuePoints.h"
#include "automix/KeyCost.h"
#include "automix/MixDecision.h"
#include "automix/MixPrediction.h"
#include "automix/NextTrackChoice.h"
#include "automix/SetPlanner.h"
#include "automix/TrackCompat.h"
#include "automix/TrackStructure.h"
#include "automix/TransitionSelection.h"
#include "core/LoadedTrack.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <random>

// Every entry point fed empty, NaN, infinite, negative and huge values, from a table and at
// random: nothing may crash (the sanitizer build watches memory and undefined behaviour),
// nothing may come back as NaN, and every score stays in its range.
namespace
{
// HUGE_VAL is infinity. The large finite values overflow to infinity when squared, and 1e-300
// squared underflows to zero, so a divisor can vanish although its input was not zero.
const double specials[] = {0.0,   -1.0,   1.0,    0.5,     NAN,      HUGE_VAL, -HUGE_VAL,
                           1e300, -1e300, 1e-300, DBL_MAX, -DBL_MAX, 128.0,    0.999999};
// INT_MAX and INT_MIN are there for signed overflow: adding one to the first or negating the
// second is undefined behaviour.
const int specialInts[] = {0, -1, 1, 4, 11, 12, 16, 64, INT_MAX, INT_MIN, -4, 1000000};

class Fuzz
{
public:
    // The same seed repeats the same input with one toolchain only: the standard fixes the output
    // of mt19937, but not how the distributions use it, nor the order in which a call's arguments
    // are evaluated.
    explicit Fuzz (unsigned seed) : rng (seed) {}

    // A third of the draws come from the table, so about one value in 42 is NaN; the rest lie from
    // -2 to below 200.
    double value ()
    {
        if (coin (3))
            return specials[std::uniform_int_distribution<size_t> (0, std::size (specials) - 1) (rng)];
        return std::uniform_real_distribution<double> (-2.0, 200.0) (rng);
    }
    // Like value(), for audio samples and beat times: mostly within -1..1, with one draw in three
    // from a table that also holds NaN, infinities and values beyond full scale.
    float sample ()
    {
        static const float floats[] = {0.0f, -1.0f, 1.5f, NAN, HUGE_VALF, -HUGE_VALF, FLT_MAX, 1e-30f, 128.0f};
        if (coin (3))
            return floats[std::uniform_int_distribution<size_t> (0, std::size (floats) - 1) (rng)];
        return std::uniform_real_distribution<float> (-1.0f, 1.0f) (rng);
    }
    // Three draws in four are proper 0..1 values, so that a bad field usually stands among good
    // ones and the code gets past its first guards.
    double unitValue () { return coin (4) ? value () : std::uniform_real_distribution<double> (0.0, 1.0) (rng); }
    int integer ()
    {
        if (coin (3))
            return specialInts[std::uniform_int_distribution<size_t> (0, std::size (specialInts) - 1) (rng)];
        return std::uniform_int_distribution<int> (-8, 140) (rng);
    }
    // Both ends are included, so an index into an array needs its size minus one. `most` must not
    // be negative, which the distribution doesn't allow.
    int count (int most) { return std::uniform_int_distribution<int> (0, most) (rng); }
    // True once in `oneIn` draws on average: coin (3) in a third of them. `oneIn` must be at least
    // 1.
    bool coin (int oneIn = 2) { return std::uniform_int_distribution<int> (0, oneIn - 1) (rng) == 0; }
    juce::String key ()
    {
        static const char* const keys[] = {
            "Am", "C", "F#m", "", "8A", "Cb", " bbm ", "AM", "H#", "A\xc3\xa4", "############################b"};
        // Decoded as UTF-8 because one key holds a character outside ASCII, which takes two bytes.
        return juce::String::fromUTF8 (keys[count ((int) std::size (keys) - 1)]);
    }

    // A waveform whose parts need not fit together: rate and offset may be NaN or negative, the
    // beats are in no order, and n may be 0, which leaves every band empty.
    std::shared_ptr<WaveformData> waveform ()
    {
        auto w = std::make_shared<WaveformData> ();
        w->pointsPerSecond = coin () ? 86.1328125 : value ();
        w->timeOffset = coin () ? 0.0 : value ();
        const int n = count (3000);
        for (auto* band : {&w->level, &w->low, &w->mid, &w->high})
        {
            // One band in five gets a length of its own, up to n. Code that takes the size of one
            // band for all four would read past the end of a shorter one.
            const int size = coin (5) ? count (n) : n;
            for (int i = 0; i < size; ++i)
                band->push_back ((std::uint8_t) count (255));
        }
        for (int i = count (20); i > 0; --i)
            w->beats.push_back (sample ());
        return w;
    }

    // A track context with up to six sections and ten cues, either list possibly empty. Sections
    // may overlap, run backwards or leave gaps, and cues are neither sorted nor unique. Many
    // fields take a plausible fixed value half of the time, so that two contexts also meet as a
    // pair that can be mixed.
    transelect::TrackCtx context ()
    {
        transelect::TrackCtx ctx;
        ctx.bpm = coin () ? 126.0 : value ();
        ctx.barSec = value ();
        ctx.phraseBars = integer ();
        ctx.durationSec = value ();
        for (int i = count (6); i > 0; --i)
        {
            transelect::SectionCtx s;
            s.kind = integer ();
            s.startBar = integer ();
            // The limit keeps the sum from overflowing in the test itself: a start at INT_MAX
            // takes the other branch. That branch draws the end freely, so it may lie before the
            // start.
            s.endBar = coin () && s.startBar < INT_MAX - 32 ? s.startBar + count (32) : integer ();
            s.energy = unitValue ();
            for (auto& b : s.bands)
                b = unitValue ();
            for (auto& c : s.chroma)
                c = unitValue ();
            s.bassNote = integer ();
            ctx.sections.push_back (s);
        }
        for (int i = count (10); i > 0; --i)
        {
            cuepoints::Cue c;
            c.bar = coin () ? 4 * count (20) : integer ();
            // Four beats to the bar, as in a real cue, for bars below 1000. The remainder keeps
            // the product in range for the others: INT_MAX gives 647 * 4 = 2588.
            c.beat = coin () ? 4 * (c.bar % 1000) : integer ();
            c.timeSec = value ();
            c.phrase = integer ();
            c.sectionKind = integer ();
            c.barsToBoundary = coin () ? count (8) : integer ();
            c.vocal = unitValue ();
            c.bass = unitValue ();
            c.energy = unitValue ();
            c.score = unitValue ();
            ctx.cues.push_back (c);
        }
        ctx.mixLufs = coin () ? -14.0 : value ();
        ctx.trackLufs = coin () ? -14.0 : value ();
        ctx.mixPeakDb = coin () ? -1.0 : value ();
        ctx.trackPeakDb = coin () ? -1.0 : value ();
        return ctx;
    }

    std::mt19937 rng;
};

// False for NaN as well, since every comparison with NaN is false; a check with it therefore needs
// no separate isnan.
bool inUnit (double v)
{
    return v >= 0.0 && v <= 1.0;
}
} // namespace

TEST (Robustness, KeysChoiceAndDecisionSurviveAnyInput)
{
    Fuzz f (1);
    // All the costs a pair of keys may have. They are whole or half numbers, which a double holds
    // exactly, so looking them up without a tolerance works.
    const std::set<double> costs{0.0, 1.0, 2.0, 2.5, 3.0, 5.0, 6.0, 7.0, 8.0, 9.0};
    for (int round = 0; round < 3000; ++round)
    {
        const auto a = f.key (), b = f.key ();
        EXPECT_EQ (costs.count (automix::keyCost (a, b)), 1u) << a << " / " << b;

        std::vector<automix::Candidate> candidates;
        // The ids come from the same small range as `current` and the excluded ones, so candidates
        // often repeat an id or match one that must not be chosen.
        for (int i = f.count (12); i > 0; --i)
            candidates.push_back ({(std::int64_t) f.integer (), "", f.value (), f.key (), f.integer ()});
        std::vector<std::int64_t> exclude;
        for (int i = f.count (3); i > 0; --i)
            exclude.push_back (f.integer ());
        const std::int64_t current = f.integer ();
        const int pick =
            automix::chooseNextVaried (f.value (), a, current, candidates, exclude, f.coin (), f.value (), f.integer ());
        // A negative result means that no candidate was chosen, which is accepted for any input. A
        // choice must be a track other than the current one, not excluded, and with a tempo above
        // zero; that last check also rules out NaN.
        if (pick >= 0)
        {
            // ASSERT, because the lines below use the index.
            ASSERT_LT (pick, (int) candidates.size ());
            EXPECT_NE (candidates[(size_t) pick].id, current);
            EXPECT_GT (candidates[(size_t) pick].bpm, 0.0);
            EXPECT_EQ (std::count (exclude.begin (), exclude.end (), candidates[(size_t) pick].id), 0);
        }
        // No range is asked of this cost: infinity would pass, NaN would not.
        EXPECT_FALSE (std::isnan (automix::tempoCost (f.value (), f.value (), f.coin ())));

        automixdecide::In in;
        in.gridA = f.coin ();
        in.gridB = f.coin ();
        in.downbeatA = f.coin ();
        in.downbeatB = f.coin ();
        in.tempoInRange = f.coin ();
        in.stemsAvailable = f.coin ();
        in.consensusChecked = f.coin ();
        in.beatsAgree = f.coin ();
        in.downbeatsAgree = f.coin ();
        for (auto* v : {&in.keyCost, &in.gridConfidenceA, &in.gridConfidenceB, &in.downbeatConfidenceA, &in.downbeatConfidenceB,
                        &in.sectionQuality, &in.alignmentQuality, &in.mixHarmony, &in.tempoError, &in.auxScore})
            *v = f.unitValue ();
        const auto d = automixdecide::decide (in);
        EXPECT_TRUE (inUnit (d.confidence)) << d.confidence;
        // -1 lies outside the range on purpose and is allowed beside a score of 0..1.
        EXPECT_TRUE (d.stemScore == -1.0 || inUnit (d.stemScore)) << d.stemScore;
        EXPECT_TRUE (d.mode >= 0 && d.mode <= 2);

        // The two lengths are drawn apart, so the buffers are usually unequal and either can be
        // empty.
        std::vector<float> out ((size_t) f.count (300)), inc ((size_t) f.count (300));
        for (auto* v : {&out, &inc})
            for (auto& s : *v)
                s = f.sample ();
        const double preview = automixdecide::previewScore (out, inc, f.value (), f.value (), f.value ());
        EXPECT_TRUE (inUnit (preview)) << preview;
    }
}

// Runs the analysis of one track step by step. Bars from the waveform go on to the sections, while
// track structure, mono regions, cues and beat estimates are tried with input of their own.
TEST (Robustness, TrackAnalysisSurvivesAnyInput)
{
    Fuzz f (2);
    for (int round = 0; round < 500; ++round)
    {
        const auto w = f.waveform ();
        const double bpm = f.coin () ? 128.0 : f.value (), anchor = f.value (), duration = f.coin () ? 120.0 : f.value ();
        // One call in eight gets no waveform at all; the range checks below hold for that case
        // too.
        const auto bars = automixfeat::perBarFeatures (f.coin (8) ? nullptr : w.get (), bpm, anchor, duration);
        // The cap matters for durations such as 1e300 s, which would otherwise ask for more bars
        // than memory holds.
        ASSERT_LE (bars.size (), (size_t) automixfeat::maxBars);
        EXPECT_TRUE (std::all_of (bars.begin (), bars.end (),
                                  [] (const sections::BarFeatures& b)
                                  {
                                      return inUnit (b.level) && inUnit (b.low) && inUnit (b.mid) && inUnit (b.high) &&
                                             inUnit (b.onsetRate) && inUnit (b.midShare);
                                  }));

        // perBarFeatures() keeps its values within 0..1, so raw bars are added behind them to let
        // the section analysis meet NaN and huge values as well.
        auto noisy = bars;
        for (int i = f.count (40); i > 0; --i)
            noisy.push_back ({f.value (), f.value (), f.value (), f.value (), f.value (), f.value ()});
        const auto r = sections::analyze (noisy, f.integer ());
        // The sections must cover the bars without gap or overlap, and endBar belongs to its
        // section. For 16 bars in sections 0-7 and 8-15, `next` goes 0, 8, 16 and ends at the
        // number of bars. Without bars there must be no section, and it stays 0.
        int next = 0;
        for (const auto& s : r.sections)
        {
            EXPECT_EQ (s.startBar, next);
            EXPECT_GE (s.endBar, s.startBar);
            next = s.endBar + 1;
            EXPECT_TRUE (s.kind >= 0 && s.kind <= 12);
            EXPECT_TRUE (s.confidence >= 0.5 && s.confidence <= 0.95) << s.confidence;
            for (const double v : {s.energy, s.vocal, s.bass, s.onset})
                EXPECT_TRUE (inUnit (v)) << v;
            EXPECT_TRUE (s.rise >= -1.0 && s.rise <= 1.0);
        }
        EXPECT_EQ (next, (int) noisy.size ());
        for (const int p : r.phraseStarts)
            EXPECT_TRUE (p >= 0 && p < (int) noisy.size ());

        // The audible start and the section times are only checked for NaN, while the intro's
        // length in bars must also not be negative.
        const auto ts = trackstructure::analyze (f.coin (8) ? nullptr : w.get (), bpm, anchor, f.value (), duration);
        for (const double v : {ts.firstAudibleSec, ts.introEndSec, ts.outroStartSec, ts.introBars})
            EXPECT_FALSE (std::isnan (v));
        EXPECT_GE (ts.introBars, 0.0);

        LoadedTrack track;
        track.sampleRate = f.coin () ? 44100.0 : f.value ();
        track.buffer.setSize (f.count (3), f.count (5000));
        // setSize() leaves new samples uninitialised, so they are cleared before being read. The
        // region's start, length and rate are what varies here, not the sound.
        track.buffer.clear ();
        // Neither result allows -1, so a call that leaves the rate unset fails: it must be 0 with
        // no samples and positive with some.
        double rate = -1.0;
        const auto mono = automixfeat::regionMono (&track, f.value (), f.value (), f.value (), rate);
        EXPECT_TRUE (mono.empty () ? rate == 0.0 : rate > 0.0);
        EXPECT_LE (mono.size (), (size_t) track.buffer.getNumSamples ());

        std::vector<cuepoints::SectionRef> refs;
        for (int i = f.count (5); i > 0; --i)
            refs.push_back ({f.integer (), f.integer (), f.integer (), f.value (), f.value (), f.value ()});
        std::vector<cuepoints::Cue> cues;
        for (int i = f.count (8); i > 0; --i)
        {
            cuepoints::Cue c;
            // A false return is a valid answer to bad input, so the cue's fields are checked only
            // after a true one.
            if (cuepoints::makeCue (f.integer (), f.value (), refs, {f.value (), f.value (), f.integer ()}, f.integer (), c))
            {
                EXPECT_TRUE (inUnit (c.score) && inUnit (c.energy) && inUnit (c.vocal) && inUnit (c.bass));
                EXPECT_GE (c.barsToBoundary, 0);
            }
            // The score is overwritten with any value, and cues that makeCue() refused are kept
            // too. Sorting thus meets NaN scores, which break a plain less-than comparison, as
            // well as repeated bars.
            c.score = f.value ();
            cues.push_back (c);
        }
        cuepoints::dedupeAndSort (cues);
        // Strictly rising bars prove both the order and that no bar is left twice.
        for (size_t i = 1; i < cues.size (); ++i)
            EXPECT_LT (cues[i - 1].bar, cues[i].bar);

        std::vector<beatconsensus::Estimate> estimates;
        // No estimate at all is among the cases; even then the consensus must hold no NaN.
        for (int i = f.count (4); i > 0; --i)
            estimates.push_back ({f.value (), f.value (), f.value (), f.value ()});
        const auto c = beatconsensus::reconcile (estimates, {f.value (), f.value (), f.value ()});
        for (const double v : {c.bpm, c.phaseSec, c.downbeatSec, c.bpmSpreadPct, c.phaseSpreadMs})
            EXPECT_FALSE (std::isnan (v));
    }
}

// Judges two tracks as a pair in three ways: their compatibility, how well a kind of transition
// suits them, and the predicted sound of the mix. Each part draws its own input, so a failure in
// one doesn't come from another's result.
TEST (Robustness, PairJudgementsSurviveAnyInput)
{
    Fuzz f (3);
    for (int round = 0; round < 2000; ++round)
    {
        trackcompat::Track a, b;
        for (auto* t : {&a, &b})
        {
            t->bpm = f.value ();
            t->gridConfidence = f.unitValue ();
            t->downbeatSec = f.value ();
            t->downbeatConfidence = f.unitValue ();
            t->key = f.key ();
            t->outroStartSec = f.value ();
            t->introEndSec = f.value ();
            t->introBars = f.value ();
        }
        const auto r = trackcompat::check (a, b, f.value (), f.coin (), f.unitValue ());
        EXPECT_TRUE (inUnit (r.score)) << r.score;
        EXPECT_FALSE (std::isnan (r.tempoRatio) || std::isnan (r.tempoError) || std::isnan (r.keyCost));

        archetypes::Context ctx{f.integer (), f.integer (), f.value (), f.value (),
                                f.value (),   f.coin (),    f.value (), f.value ()};
        // Any integer is cast, so values that name no type reach both calls; the suitability must
        // still be in range and the description must still have a name.
        const auto type = (transcand::Type) f.integer ();
        EXPECT_TRUE (inUnit (archetypes::suitability (type, ctx)));
        EXPECT_TRUE (archetypes::describe (type).name.isNotEmpty ());

        predmix::In in;
        for (auto& v : in.bandsOut)
            v = f.unitValue ();
        for (auto& v : in.bandsIn)
            v = f.unitValue ();
        for (auto& v : in.chromaOut)
            v = f.unitValue ();
        for (auto& v : in.chromaIn)
            v = f.unitValue ();
        for (size_t i = 0; i < 8; ++i)
            in.fullWeight[i] = f.coin ();
        in.bassOut = f.integer ();
        in.bassIn = f.integer ();
        // Each of these fields is replaced half of the time and otherwise keeps its default, so
        // extreme levels also meet ordinary ones in the same evaluation.
        for (auto* v : {&in.confidenceOut, &in.confidenceIn, &in.mixLufsOut, &in.trackLufsOut, &in.mixPeakOut, &in.trackPeakOut,
                        &in.mixLufsIn, &in.trackLufsIn, &in.mixPeakIn, &in.trackPeakIn, &in.phaseCorrelation, &in.phaseLevelDb,
                        &in.phaseAngle})
            if (f.coin ())
                *v = f.value ();
        const auto p = predmix::evaluate (in);
        EXPECT_TRUE (inUnit (p.score) && inUnit (p.masking) && inUnit (p.harmony)) << p.score;
        // A peak level in dB has no fixed range, so only NaN is ruled out.
        EXPECT_FALSE (std::isnan (p.peakDb));
    }
}

// Tests the whole selection first, then two of its stages directly, since select() may never hand
// them the same extreme values.
TEST (Robustness, SelectionSurvivesAnyContext)
{
    Fuzz f (4);
    for (int round = 0; round < 1500; ++round)
    {
        const auto out = f.context (), in = f.context ();
        std::vector<int> lengths;
        // Up to three lengths, possibly none, and they may be zero, negative or repeated. A
        // selection must come back all the same, with a type, a reason and usable cue times.
        for (int i = f.count (3); i > 0; --i)
            lengths.push_back (f.coin () ? 16 : f.integer ());
        const double stretch = f.coin () ? 0.06 : f.value ();
        const auto sel = transelect::select (out, in, lengths, stretch, f.coin (), f.coin () ? 0.45 : f.value ());
        EXPECT_TRUE (inUnit (sel.planScore) && inUnit (sel.predScore) && inUnit (sel.finalScore))
            << sel.planScore << " " << sel.predScore << " " << sel.finalScore;
        EXPECT_FALSE (std::isnan (sel.cueOutA) || std::isnan (sel.cueInB));
        EXPECT_TRUE (sel.type >= 0 && sel.type <= 8);
        EXPECT_TRUE (sel.reason.isNotEmpty ());

        // Both contexts may be without cues, and the first cue of each is read below.
        if (!out.cues.empty () && !in.cues.empty ())
        {
            // The candidate is put together by hand from the first cues, with an arbitrary type
            // and tempo, so the planning score also has to cope with pairs that were never
            // filtered.
            transcand::Candidate c;
            c.out.bar = out.cues[0].bar;
            c.out.beat = out.cues[0].beat;
            c.out.score = out.cues[0].score;
            c.out.energy = out.cues[0].energy;
            c.out.vocal = out.cues[0].vocal;
            c.out.barsToBoundary = out.cues[0].barsToBoundary;
            c.in.bar = in.cues[0].bar;
            c.in.beat = in.cues[0].beat;
            c.in.score = in.cues[0].score;
            c.in.energy = in.cues[0].energy;
            c.in.barsToBoundary = in.cues[0].barsToBoundary;
            c.type = (transcand::Type) f.integer ();
            c.targetBpm = f.value ();
            const auto ps = transelect::evaluatePlanning (c, out, in, stretch, f.coin ());
            // -1 is allowed here besides the usual range, but the partial scores below must lie
            // within 0..1 even then.
            EXPECT_TRUE (ps.score == -1.0 || inUnit (ps.score)) << ps.score;
            for (const double v : {ps.harmony, ps.energyMatch, ps.stretchScore, ps.phraseAlignment, ps.suitability})
                EXPECT_TRUE (inUnit (v)) << v;
            EXPECT_FALSE (std::isnan (ps.stretch));
        }

        // Three valid cues, two out and one in, so that the limits are what varies. The second one
        // gets another beat to differ from the first.
        std::vector<transcand::Cue> outs (2), ins (1);
        outs[0].score = outs[1].score = ins[0].score = 0.5;
        outs[1].beat = 4;
        transcand::Limits l;
        l.lengthsBars = {16, f.integer ()};
        l.types = {f.integer ()};
        l.targetBpms = {f.value (), f.value ()};
        l.variants = {0};
        l.maxStretch = f.value ();
        // At most one candidate per combination: 2 cues out, 2 lengths and 2 tempos make 8, with a
        // single cue in, type and variant. Fewer may come back, as unusable ones can be dropped.
        EXPECT_LE (transcand::generate (outs, ins, {f.value (), f.value ()}, l).size (), 2u * 2u * 2u);
    }
}

// Builds sets from random pools with random wishes. Whatever is asked for, a set may use each pool
// entry only once, and the same request must give the same set again.
TEST (Robustness, SetPlannerSurvivesAnyParameters)
{
    Fuzz f (5);
    for (int round = 0; round < 600; ++round)
    {
        std::vector<setplanner::Track> pool;
        for (int i = f.count (30); i > 0; --i)
        {
            setplanner::Track t;
            // Ids may repeat within a pool, and titles and artists come from a handful of names,
            // so the rules about artists and repeats have something to act on.
            t.id = f.integer ();
            t.title = f.coin () ? juce::String ("T") + juce::String (f.count (5)) : juce::String ();
            t.artist = f.coin () ? juce::String ("A") + juce::String (f.count (4)) : juce::String ();
            t.key = f.key ();
            t.bpm = f.coin () ? 120.0 + f.count (10) : f.value ();
            t.energy = f.unitValue ();
            t.lengthSec = f.coin () ? 300.0 : f.value ();
            t.rating = f.integer ();
            pool.push_back (t);
        }
        setplanner::Params p;
        p.minutes = f.coin () ? 60.0 : f.value ();
        p.bpmMin = f.coin () ? 0.0 : f.value ();
        p.bpmMax = f.coin () ? 0.0 : f.value ();
        p.preferredStartBpm = f.coin () ? 0.0 : f.value ();
        p.preferredEndBpm = f.coin () ? 0.0 : f.value ();
        p.strictBpm = f.coin ();
        p.halfDouble = f.coin ();
        if (f.coin ())
            p.preferredKeys.add ("8A");
        if (f.coin (4))
            p.blockedKeys.add ("");
        p.harmonyWeight = f.unitValue ();
        p.curve = f.integer ();
        p.energyStart = f.unitValue ();
        p.energyMax = f.unitValue ();
        p.energyEnd = f.unitValue ();
        p.peaks = f.integer ();
        p.relief = f.unitValue ();
        p.creativity = f.unitValue ();
        p.minArtistDistance = f.integer ();
        p.maxPerArtist = f.integer ();
        p.allowKeyClashes = f.coin ();
        // The three lists are drawn independently: an id can be both demanded and excluded, be
        // listed twice, or belong to no track in the pool.
        for (int i = f.count (3); i > 0; --i)
            p.mustIncludeIds.push_back (f.integer ());
        for (int i = f.count (3); i > 0; --i)
            p.excludedIds.push_back (f.integer ());
        for (int i = f.count (3); i > 0; --i)
            p.bonusIds.push_back (f.integer ());
        p.variant = f.integer ();
        p.seed = f.integer ();

        const auto r = setplanner::generate (p, pool);
        EXPECT_FALSE (std::isnan (r.minutes));
        EXPECT_GE (r.minutes, 0.0);
        // Keyed by pool index and not by id, because two entries of the pool may share an id and
        // still count as different tracks.
        std::set<int> seen;
        for (const auto& s : r.slots)
        {
            ASSERT_TRUE (s.poolIndex >= 0 && s.poolIndex < (int) pool.size ());
            EXPECT_TRUE (seen.insert (s.poolIndex).second) << "a track twice in one set";
            EXPECT_TRUE (inUnit (s.targetEnergy)) << s.targetEnergy;
            EXPECT_TRUE (s.role.isNotEmpty ());
        }
        // Planning twice with equal parameters must give equal sets, so its variation may come
        // from the seed and the other parameters, but not from a clock or from state left by the
        // first call.
        const auto again = setplanner::generate (p, pool);
        // ASSERT, because the loop below indexes both lists by the length of the first.
        ASSERT_EQ (again.slots.size (), r.slots.size ());
        for (size_t i = 0; i < r.slots.size (); ++i)
            EXPECT_EQ (again.slots[i].poolIndex, r.slots[i].poolIndex);
    }
}
