/*
 * Checks how a transition between two tracks is chosen, stage by stage and then as a whole. Cues
 * are crossed with lengths, types and tempos into candidates, each candidate gets a planning score
 * from the two track contexts, the best five get a mix prediction, and the final score is held
 * against a gate. The early tests feed single stages with hand-built input whose losses can be
 * added up on paper. The later ones run the whole selection, and referenceSelect repeats that
 * choice the long way and must agree to the last bit.
 */
#include "DjTrack.h"

#include "automix/Archetypes.h"
#include "automix/MixPrediction.h"
#include "automix/TransitionCandidates.h"
#include "automix/TransitionSelection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace
{
// The beat is four times the bar, which puts the cue on a bar line. Tests that need an unusable
// cue change the beat, the score or the distance to the boundary afterwards.
transcand::Cue cueAt (int bar, double score = 0.9)
{
    transcand::Cue c;
    c.bar = bar;
    c.beat = 4 * bar;
    c.score = score;
    return c;
}

transcand::Limits limits (std::vector<int> lengths, std::vector<int> types, std::vector<double> tempos, double stretch)
{
    transcand::Limits l;
    l.lengthsBars = std::move (lengths);
    l.types = std::move (types);
    l.targetBpms = std::move (tempos);
    // One variant keeps the number of candidates to the product of the other lists; with no
    // variant there would be no candidates.
    l.variants = {0};
    l.maxStretch = stretch;
    return l;
}

cuepoints::Cue contextCue (int bar, double timeSec, double energy, double vocal, double score, int barsToBoundary = 0)
{
    cuepoints::Cue c;
    c.bar = bar;
    c.beat = 4 * bar;
    c.timeSec = timeSec;
    // Phrases are counted in 16 bars here, whatever phraseBars the context itself holds.
    c.phrase = bar / 16;
    c.energy = energy;
    c.vocal = vocal;
    c.score = score;
    c.barsToBoundary = barsToBoundary;
    return c;
}

transelect::SectionCtx section (int kind, int startBar, int endBar, std::array<double, 8> bands)
{
    transelect::SectionCtx s;
    s.kind = kind;
    s.startBar = startBar;
    s.endBar = endBar;
    // The same energy for each section, so sections made here differ only in kind, range and bands
    // unless a test sets more. Chroma and bass note keep their defaults.
    s.energy = 0.5;
    s.bands = bands;
    return s;
}

// Two contexts of 128 BPM in which every planning term is at its best for a Drop Handoff
// between bar 0 of each: cues at phrase starts and boundaries, equal energies, no vocals,
// no clash, and bands that neither section shares with the other.
struct PerfectPair
{
    // A planning score points into the sections of these contexts, so they must outlive it and
    // their section lists must not change while it is in use.
    transelect::TrackCtx out, in;
    transcand::Candidate candidate;

    PerfectPair ()
    {
        for (auto* ctx : {&out, &in})
        {
            ctx->bpm = 128.0;
            // Four beats at 128 BPM: 240 / 128 = 1.875 s.
            ctx->barSec = 1.875;
            ctx->phraseBars = 16;
            ctx->durationSec = 120.0;
        }
        // Where one section has a level the other has 0, so no band is shared and the overlap is
        // nil.
        out.sections = {section (7, 0, 64, {0.5, 0.5, 0.5, 0, 0, 0, 0, 0})};
        in.sections = {section (7, 0, 64, {0, 0, 0, 0.5, 0.5, 0.5, 0.3, 0.3})};
        candidate.out = cueAt (0, 1.0);
        candidate.in = cueAt (0, 1.0);
        candidate.out.energy = candidate.in.energy = 1.0;
        candidate.lengthBars = 32;
        candidate.type = transcand::DropHandoff;
        candidate.targetBpm = 128.0;
    }
};

// A field left out here would keep its default in the reference only, and the two selections could
// then differ for no real reason.
transcand::Cue toCandidateCue (const cuepoints::Cue& c)
{
    transcand::Cue cue;
    cue.timeSec = c.timeSec;
    cue.beat = c.beat;
    cue.bar = c.bar;
    cue.phrase = c.phrase;
    cue.sectionKind = c.sectionKind;
    cue.barsToBoundary = c.barsToBoundary;
    cue.vocal = c.vocal;
    cue.bass = c.bass;
    cue.energy = c.energy;
    cue.score = c.score;
    return cue;
}

// The selection as written before it learned to keep only the five best while generating:
// the whole candidate list, every planning score, a stable sort, then the mix prediction of
// the first five. For contexts whose values are all in range.
transelect::Selection referenceSelect (const transelect::TrackCtx& out, const transelect::TrackCtx& in,
                                       const std::vector<int>& lengths, double stretch, bool stems, double gate)
{
    std::vector<transcand::Cue> outCues, inCues;
    for (const auto& c : out.cues)
        outCues.push_back (toCandidateCue (c));
    for (const auto& c : in.cues)
        inCues.push_back (toCandidateCue (c));
    // All nine types and three target tempos: that of each track and their mean. For 126 and 131
    // BPM these are 126, 131 and 128.5.
    const auto candidates =
        transcand::generate (outCues, inCues, {out.bpm, in.bpm},
                             limits (lengths, {0, 1, 2, 3, 4, 5, 6, 7, 8}, {out.bpm, in.bpm, (out.bpm + in.bpm) / 2.0}, stretch));
    std::vector<std::pair<size_t, transelect::PlanningScore>> kept;
    for (size_t i = 0; i < candidates.size (); ++i)
    {
        const auto ps = transelect::evaluatePlanning (candidates[i], out, in, stretch, stems);
        // A negative planning score means the candidate is ruled out. A score of exactly 0 is poor
        // but stays in the running.
        if (ps.score >= 0.0)
            kept.push_back ({i, ps});
    }
    // The sort must be stable: candidates with equal scores keep the order in which they were
    // generated, and that decides which of them reach the first five and which one wins.
    std::stable_sort (kept.begin (), kept.end (), [] (const auto& a, const auto& b) { return a.second.score > b.second.score; });

    transelect::Selection sel;
    double best = -1.0;
    for (size_t k = 0; k < std::min<size_t> (5, kept.size ()); ++k)
    {
        const auto& c = candidates[kept[k].first];
        const auto& ps = kept[k].second;
        // Stands in where a cue lies in no section, so the references below stay bound; it is
        // static so that they never outlive it.
        static const transelect::SectionCtx none;
        const auto& so = ps.sectionOut != nullptr ? *ps.sectionOut : none;
        const auto& si = ps.sectionIn != nullptr ? *ps.sectionIn : none;
        predmix::In mix;
        mix.bandsOut = so.bands;
        mix.chromaOut = so.chroma;
        mix.bassOut = so.bassNote;
        mix.bandsIn = si.bands;
        mix.chromaIn = si.chroma;
        mix.bassIn = si.bassNote;
        mix.fullWeight.fill (true);
        const double p = std::clamp (predmix::evaluate (mix).score, 0.0, 1.0);
        // The prediction weighs slightly more than the plan: a plan of 1.0 with a prediction of
        // 0.8 gives 0.45 + 0.44 = 0.89.
        const double u = 0.45 * ps.score + 0.55 * p;
        double sim = 0.0;
        int taken = 0;
        // Bands silent in both sections are skipped; they would divide 0 by 0. If either section
        // is missing the loop does not run, and the pair counts as fully different.
        for (size_t b = 0; ps.sectionOut != nullptr && ps.sectionIn != nullptr && b < 8; ++b)
            if (std::max (so.bands[b], si.bands[b]) > 1e-9)
            {
                // Levels of 0.1 and 0.4 are 0.25 alike, equal levels are 1.
                sim += std::min (so.bands[b], si.bands[b]) / std::max (so.bands[b], si.bands[b]);
                ++taken;
            }
        const double d = 1.0 - (taken > 0 ? sim / taken : 0.0), z = ps.energyMatch, ph = ps.phraseAlignment;
        // The weights add up to 0.8, which leaves 0.2 for harmony. Results are compared without a
        // tolerance, so even regrouping this sum could change the last bit and fail the
        // comparison.
        const double base = 0.24 * (d + z + ph) / 3.0 + 0.12 * z + 0.2 * (0.65 * ps.stretchScore + 0.35 * ph) +
                            0.14 * (0.6 * z + 0.4 * ph) + 0.1 * d;
        // Harmony counts in full while at least one of the cues has less than 0.5 vocals. With
        // vocals on both sides it adds at most 0.07, and the quality cannot pass 0.87.
        const double q =
            std::min (c.out.vocal, c.in.vocal) < 0.5 ? std::min (1.0, base + 0.2 * ps.harmony) : base + 0.07 * ps.harmony;
        // Quality can only take away, and at most 15 %: a u of 0.8 with a q of 0.5 becomes 0.8 *
        // 0.925 = 0.74.
        const double f = u > 0.0 ? std::min (1.0, u * (0.85 + 0.15 * q)) : u;
        // Strictly greater, so the earlier candidate stays on a tie. Starting from -1 lets the
        // first one in even with a score of 0.
        if (f > best)
        {
            best = f;
            sel.cueOutA = c.out.timeSec;
            sel.cueInB = c.in.timeSec;
            sel.lengthBars = c.lengthBars;
            sel.planScore = ps.score;
            sel.predScore = p;
            sel.finalScore = f;
            // The kind comes from the section under the cue, or from the cue itself if there is
            // none. The weaker of the two cue scores counts, and the stretch goes in as a
            // percentage, not a fraction.
            archetypes::Context ctx{ps.sectionOut != nullptr ? so.kind : c.out.sectionKind,
                                    ps.sectionIn != nullptr ? si.kind : c.in.sectionKind,
                                    c.out.energy,
                                    c.in.energy,
                                    ps.harmony,
                                    stems,
                                    std::min (c.out.score, c.in.score),
                                    100.0 * ps.stretch};
            // The type reported is not the winning candidate's own: all nine are tried again on
            // its cues, and on a tie the lowest number stays.
            double bestSuit = -1.0;
            for (int t = 0; t < 9; ++t)
                if (archetypes::suitability ((transcand::Type) t, ctx) > bestSuit)
                {
                    bestSuit = archetypes::suitability ((transcand::Type) t, ctx);
                    sel.type = t;
                }
        }
    }
    // A score equal to the gate passes.
    sel.valid = sel.finalScore >= gate;
    return sel;
}

// A context with random sections and cues whose values come from short lists, so that many
// candidates tie.
transelect::TrackCtx randomContext (std::mt19937& rng, double bpm)
{
    const auto pick = [&] (std::initializer_list<double> values)
    { return *(values.begin () + std::uniform_int_distribution<int> (0, (int) values.size () - 1) (rng)); };
    transelect::TrackCtx ctx;
    ctx.bpm = bpm;
    ctx.barSec = 240.0 / bpm;
    ctx.phraseBars = (int) pick ({8.0, 16.0});
    int bar = 0;
    // Sections follow each other without gaps. The last may run past bar 96, so each cue below
    // lies in a section.
    while (bar < 96)
    {
        auto s = section (std::uniform_int_distribution<int> (0, 12) (rng), bar, bar + (int) pick ({4.0, 8.0, 16.0}),
                          {pick ({0.0, 0.4}), 0.4, 0.4, pick ({0.0, 0.6}), 0.6, 0.6, pick ({0.0, 0.3}), 0.3});
        s.bassNote = (int) pick ({-1.0, 0.0, 7.0});
        s.chroma[0] = pick ({0.0, 1.0});
        s.chroma[7] = pick ({0.0, 1.0});
        bar = s.endBar;
        ctx.sections.push_back (s);
    }
    // One position in three gets a cue, about 8 of 24. Vocals of 0 or 0.6 lie on both sides of the
    // 0.5 limit, so both ways of counting harmony come up.
    for (int b = 0; b < 96; b += 4)
        if (std::uniform_int_distribution<int> (0, 2) (rng) == 0)
            ctx.cues.push_back (
                contextCue (b, b * ctx.barSec, pick ({0.2, 0.8}), pick ({0.0, 0.6}), pick ({0.7, 0.9}), (int) pick ({0.0, 4.0})));
    // An unlucky draw would otherwise leave no cue, and the selection would have nothing to choose
    // from.
    if (ctx.cues.empty ())
        ctx.cues.push_back (contextCue (0, 0.0, 0.5, 0.0, 0.9));
    return ctx;
}
} // namespace

TEST (TransitionCandidates, TemposMustSuitBothTracks)
{
    // 120 to 130 BPM is a stretch of 8.3 %, and back it is 7.7 %, so neither track's own tempo
    // suits the other. 125 BPM asks 4.2 % of one and 3.8 % of the other.
    const auto kept = transcand::temposWithinStretch ({120.0, 130.0, 125.0}, 120.0, 130.0, 0.06);
    EXPECT_EQ (kept, (std::vector<double>{125.0}));
    EXPECT_TRUE (transcand::temposWithinStretch ({120.0, 0.0, -5.0}, 0.0, 120.0, 0.06).empty ());
    // A track tempo of 0 acts like an endless stretch: it fails the 6 % limit above and passes
    // only because this limit is infinite.
    EXPECT_EQ (transcand::temposWithinStretch ({120.0}, 0.0, 120.0, HUGE_VAL), (std::vector<double>{120.0}));
}

TEST (TransitionCandidates, TheCrossProductOfUsableCuesInItsNestingOrder)
{
    // Three cues that must drop out, each for its own reason: a beat that is no multiple of 4, a
    // score of 0 and a boundary already passed. Bars 0 and 8 remain.
    auto offBar = cueAt (2);
    offBar.beat = 6;
    auto beyond = cueAt (3);
    beyond.barsToBoundary = -1;
    const std::vector<transcand::Cue> outs = {cueAt (0), offBar, cueAt (1, 0.0), beyond, cueAt (8)};
    const std::vector<transcand::Cue> ins = {cueAt (4), cueAt (12)};

    const auto all = transcand::generate (outs, ins, {128.0, 126.0}, limits ({16, 0, -8, 32}, {0, 8}, {128.0, 127.0}, 0.06));
    // Two outgoing cues, two incoming cues, two lengths, two types and two tempos make 32; the
    // lengths 0 and -8 add nothing.
    ASSERT_EQ (all.size (), 2u * 2u * 2u * 2u * 2u);
    EXPECT_EQ (all.front ().out.bar, 0);
    EXPECT_EQ (all.front ().in.bar, 4);
    EXPECT_EQ (all.front ().lengthBars, 16);
    EXPECT_EQ (all.front ().type, transcand::StandardPhraseBlend);
    EXPECT_EQ (all.front ().targetBpm, 128.0);
    // The tempo changes fastest, then the type every 2 entries, the length every 4, the incoming
    // cue every 8 and the outgoing cue every 16. The selection settles ties by this order, so
    // changing the nesting can change which transition wins.
    EXPECT_EQ (all[1].targetBpm, 127.0);
    EXPECT_EQ (all[2].type, transcand::EchoOut);
    EXPECT_EQ (all[4].lengthBars, 32);
    EXPECT_EQ (all[8].in.bar, 12);
    EXPECT_EQ (all.back ().out.bar, 8);

    const auto none = [&] (std::vector<transcand::Cue> o, std::vector<transcand::Cue> i, std::vector<double> tempos,
                           transcand::Limits l) { return transcand::generate (o, i, tempos, l).empty (); };
    // The limits the following checks share, so that each empty result comes from the one input
    // that was spoiled.
    const auto full = limits ({16}, {0}, {128.0}, 0.06);
    EXPECT_TRUE (none ({offBar, beyond}, ins, {128.0, 128.0}, full));
    EXPECT_TRUE (none ({}, ins, {128.0, 128.0}, full));
    // One tempo is not enough; both tracks need one, and it must be above 0.
    EXPECT_TRUE (none (outs, ins, {128.0}, full));
    EXPECT_TRUE (none (outs, ins, {0.0, 128.0}, full));
    EXPECT_TRUE (none (outs, ins, {128.0, 128.0}, limits ({}, {0}, {128.0}, 0.06)));
    EXPECT_TRUE (none (outs, ins, {128.0, 128.0}, limits ({16}, {}, {128.0}, 0.06)));
    EXPECT_TRUE (none (outs, ins, {128.0, 128.0}, limits ({16}, {0}, {}, 0.06)));
    auto noVariants = full;
    noVariants.variants.clear ();
    EXPECT_TRUE (none (outs, ins, {128.0, 128.0}, noVariants));
}

TEST (Archetypes, TypesThatNeedStemsOrDropsScoreNothingWithout)
{
    // In order: kind out and in, energy out and in, harmony, stems available, cue score, stretch
    // in percent.
    archetypes::Context drops{7, 8, 0.9, 0.9, 0.9, false, 0.9, 0.0};
    for (const auto t : {transcand::DoubleDrop, transcand::VocalHandoff, transcand::StemReplacement})
    {
        EXPECT_EQ (archetypes::suitability (t, drops), 0.0) << t;
        EXPECT_TRUE (archetypes::describe (t).needsStems);
    }
    drops.stemsAvailable = true;
    // With the stems there, the same context scores about 0.534.
    EXPECT_NEAR (archetypes::suitability (transcand::DoubleDrop, drops), 0.95 * 0.75 * 0.75, 1e-12);

    // This copy and the next two are made after the stems were switched on, so each zero comes
    // from the one value changed: the incoming kind, the cue score or the harmony.
    auto intoIntro = drops;
    intoIntro.kindIn = 1;
    EXPECT_EQ (archetypes::suitability (transcand::DoubleDrop, intoIntro), 0.0);
    auto weakCue = drops;
    weakCue.cueScore = 0.6;
    EXPECT_EQ (archetypes::suitability (transcand::DoubleDrop, weakCue), 0.0);
    auto clash = drops;
    clash.harmony = 0.6;
    EXPECT_EQ (archetypes::suitability (transcand::DoubleDrop, clash), 0.0);

    // A number that is no known type is treated as Echo Out, in its name and in its score.
    EXPECT_EQ (archetypes::describe ((transcand::Type) 42).name, "Echo Out");
    EXPECT_EQ (archetypes::suitability ((transcand::Type) 42, drops), archetypes::suitability (transcand::EchoOut, drops));
    EXPECT_EQ (archetypes::describe (transcand::BreakdownToIntro).name, "Breakdown to Intro");
}

TEST (Archetypes, StretchCostsEachTypeItsShare)
{
    struct Case
    {
        transcand::Type type;
        double shareAtFourPercent;
    };
    // The part of its suitability each type keeps at a stretch of -4.5 %: Breakdown to Intro loses
    // nothing, Double Drop loses everything.
    const Case cases[] = {
        {transcand::StandardPhraseBlend, 0.6}, {transcand::BassSwap, 0.4},      {transcand::DoubleDrop, 0.0},
        {transcand::StemReplacement, 0.5},     {transcand::LoopExtension, 0.5}, {transcand::EchoOut, 0.7},
        {transcand::BreakdownToIntro, 1.0},    {transcand::DropHandoff, 0.6},   {transcand::VocalHandoff, 0.6},
    };
    for (const auto& c : cases)
    {
        archetypes::Context still{8, 7, 0.8, 0.7, 0.9, true, 0.9, 0.0};
        auto stretched = still;
        stretched.stretchPercent = -4.5;
        // Compared as a product and not as a quotient, so a suitability of 0 would not lead to a
        // division by 0.
        EXPECT_NEAR (archetypes::suitability (c.type, stretched), c.shareAtFourPercent * archetypes::suitability (c.type, still),
                     1e-12)
            << c.type;
    }
}

TEST (TransitionSelection, PlanningScoreIsOneAtBestAndLosesThePhrasePenalty)
{
    PerfectPair pair;
    const auto best = transelect::evaluatePlanning (pair.candidate, pair.out, pair.in, 0.06, false);
    EXPECT_EQ (best.score, 1.0);
    EXPECT_EQ (best.suitability, 1.0);
    EXPECT_EQ (best.harmony, 1.0);
    EXPECT_EQ (best.sectionOut, &pair.out.sections[0]);

    // Bar 8 is in the middle of a 16-bar phrase, as far from a phrase start as a cue can be. The
    // sections reach to bar 64, so both cues stay inside them.
    pair.candidate.out = cueAt (8, 1.0);
    pair.candidate.in = cueAt (8, 1.0);
    // cueAt returned new cues, so the energies have to be set again; otherwise the loss would not
    // come from the phrase alone.
    pair.candidate.out.energy = pair.candidate.in.energy = 1.0;
    EXPECT_NEAR (transelect::evaluatePlanning (pair.candidate, pair.out, pair.in, 0.06, false).score, 0.57, 1e-12);

    PerfectPair stems;
    stems.candidate.type = transcand::DoubleDrop;
    // Without stems a Double Drop is ruled out with -1, however good the rest of the pair is.
    EXPECT_EQ (transelect::evaluatePlanning (stems.candidate, stems.out, stems.in, 0.06, false).score, -1.0);
}

TEST (TransitionSelection, BassClashBandOverlapAndStretchLowerThePlanningScore)
{
    PerfectPair semitone;
    // Bass notes a semitone apart leave no harmony at all, while the fifth below costs only 0.13.
    semitone.out.sections[0].bassNote = 4;
    semitone.in.sections[0].bassNote = 5;
    EXPECT_EQ (transelect::evaluatePlanning (semitone.candidate, semitone.out, semitone.in, 0.06, false).harmony, 0.0);

    PerfectPair fifth;
    fifth.out.sections[0].bassNote = 0;
    fifth.in.sections[0].bassNote = 7;
    EXPECT_NEAR (transelect::evaluatePlanning (fifth.candidate, fifth.out, fifth.in, 0.06, false).harmony, 1.0 - 0.13, 1e-12);

    PerfectPair sameBands;
    // With the same bands in both sections the overlap is complete; the two losses together leave
    // 0.45.
    sameBands.in.sections[0].bands = sameBands.out.sections[0].bands;
    EXPECT_NEAR (transelect::evaluatePlanning (sameBands.candidate, sameBands.out, sameBands.in, 0.06, false).score,
                 1.0 - 0.05 - 0.5, 1e-12);

    PerfectPair stretched;
    stretched.candidate.targetBpm = 128.0 * 1.08; // 8 % against a limit of 6 %
    const auto s = transelect::evaluatePlanning (stretched.candidate, stretched.out, stretched.in, 0.06, false);
    EXPECT_NEAR (s.stretch, 0.08, 1e-12);
    EXPECT_EQ (s.stretchScore, 0.0);
    // The stretch term is lost, the penalty is 10 x 2 %, and the type suits less.
    EXPECT_NEAR (s.score, 1.0 - 0.18 - 0.2 - 0.04 * 0.4, 1e-9);
}

TEST (MixPrediction, DefaultLoudnessLeavesHeadroomAndScoresMaskingAndHarmony)
{
    predmix::In in;
    in.bandsOut = {0.5, 0.5, 0.5, 0.2, 0.2, 0.2, 0.1, 0.1};
    in.bandsIn = {0.25, 0.25, 0.25, 0.2, 0.2, 0.2, 0.0, 0.0};
    in.fullWeight.fill (true);
    const auto r = predmix::evaluate (in);
    EXPECT_FALSE (r.headroomShort);
    EXPECT_TRUE (r.clean);
    EXPECT_NEAR (r.peakDb, -1.0, 1e-9);
    // Half the level counts 0.25 and equal levels count 1. The sum is divided by all eight bands,
    // silent ones included: 3.75 / 8 = 0.46875, which leaves a score of about 0.836.
    EXPECT_NEAR (r.masking, (3 * 0.25 + 3 * 1.0) / 8.0, 1e-12);
    EXPECT_EQ (r.harmony, 1.0);
    EXPECT_NEAR (r.score, 1.0 - 0.35 * r.masking, 1e-12);

    auto clash = in;
    clash.bassOut = 0;
    clash.bassIn = 1; // a semitone: 1.3, no harmony left
    EXPECT_EQ (predmix::evaluate (clash).harmony, 0.0);
    // Lost harmony takes away another 0.35 and leaves about 0.486.
    EXPECT_NEAR (predmix::evaluate (clash).score, 1.0 - 0.35 * r.masking - 0.35, 1e-12);

    auto light = in;
    light.fullWeight.fill (false);
    EXPECT_NEAR (predmix::evaluate (light).masking, r.masking, 1e-12);
}

TEST (MixPrediction, MissingHeadroomAndPhaseTroubleCutTheScore)
{
    predmix::In hot;
    hot.trackPeakOut = hot.trackPeakIn = 30.0; // beyond what 24 dB of gain reduction can fix
    const auto r = predmix::evaluate (hot);
    EXPECT_TRUE (r.headroomShort);
    // Missing headroom multiplies the score by 0.6, so 0.8 becomes 0.48.
    EXPECT_NEAR (r.score, (1.0 - 0.2) * 0.6, 1e-12);

    predmix::In phase;
    phase.phaseCorrelation = -0.5;
    EXPECT_FALSE (predmix::evaluate (phase).clean);
    EXPECT_NEAR (predmix::evaluate (phase).score, 0.4, 1e-12);
    // Reset before each case, so that only one phase value is out of the ordinary at a time.
    phase = {};
    // Ordinary comparisons with NaN are false, so a plain test for too large an angle would let
    // this one through; it has to count as not clean.
    phase.phaseAngle = std::nan ("");
    EXPECT_FALSE (predmix::evaluate (phase).clean);
    phase = {};
    phase.phaseLevelDb = -6.0;
    EXPECT_TRUE (predmix::evaluate (phase).clean);

    hot.phaseCorrelation = -0.5;
    // The cuts for phase and headroom multiply, and 0.8 comes down to 0.192.
    EXPECT_NEAR (predmix::evaluate (hot).score, 0.8 * 0.4 * 0.6, 1e-12);
}

TEST (TransitionSelection, FailuresComeBackAsReasons)
{
    const auto dj = djtrack::make (44100.0, 0.0);
    const auto out = djtrack::context (dj, true), in = djtrack::context (dj, false);

    auto noCues = in;
    noCues.cues.clear ();
    // Missing cues, missing lengths and a missing tempo share one reason, because in each case no
    // candidates can be built.
    const auto empty = transelect::select (out, noCues, {16, 32, 64}, 0.06, false, 0.45);
    EXPECT_FALSE (empty.valid);
    EXPECT_EQ (empty.reason, "Keine Kandidaten (leere Cues/Laengen oder fehlendes BPM)");
    EXPECT_EQ (transelect::select (out, in, {}, 0.06, false, 0.45).reason, empty.reason);
    auto noTempo = in;
    noTempo.bpm = 0.0;
    EXPECT_EQ (transelect::select (out, noTempo, {16}, 0.06, false, 0.45).reason, empty.reason);

    auto farTempo = in;
    // The other track runs at 128 BPM. Even the mean of 114 BPM would stretch one by 11 % and the
    // other by 14 %, far beyond the limit of 6 %.
    farTempo.bpm = 100.0;
    const auto rejected = transelect::select (out, farTempo, {16, 32, 64}, 0.06, false, 0.45);
    EXPECT_FALSE (rejected.valid);
    EXPECT_EQ (rejected.reason, "Alle Kandidaten hart verworfen (Stretch/Downbeat/Phrase)");
    EXPECT_EQ (rejected.lengthBars, 0);
    // A list of unusable lengths is not an empty list, so this counts as rejected candidates and
    // not as missing input.
    EXPECT_EQ (transelect::select (out, in, {0, -16}, 0.06, false, 0.45).reason, rejected.reason);
    auto offBar = in;
    // Half a bar later, while the bar number stays: no cue is on a bar line any more.
    for (auto& c : offBar.cues)
        c.beat += 2;
    EXPECT_EQ (transelect::select (out, offBar, {16}, 0.06, false, 0.45).reason, rejected.reason);
}

TEST (TransitionSelection, AFinalScoreEqualToTheGateIsValid)
{
    const auto dj = djtrack::make (44100.0, 0.0);
    const auto out = djtrack::context (dj, true), in = djtrack::context (dj, false);
    const auto first = transelect::select (out, in, {16, 32, 64}, 0.06, false, 0.45);

    // The score of the first run becomes the gate of the second. This relies on the selection
    // giving exactly the same score for the same input.
    const auto atGate = transelect::select (out, in, {16, 32, 64}, 0.06, false, first.finalScore);
    EXPECT_TRUE (atGate.valid);
    EXPECT_EQ (atGate.reason, "Freigegeben (final >= Gate)");

    // Makes sure that 0.98 really lies above the score; otherwise the next check would fail for
    // the wrong reason.
    ASSERT_LT (first.finalScore, 0.98);
    const auto above = transelect::select (out, in, {16, 32, 64}, 0.06, false, 0.98);
    EXPECT_FALSE (above.valid);
    EXPECT_EQ (above.reason, "Bester Kandidat unter Gate (" + juce::String (first.finalScore, 3) + " < 0.98)");
    EXPECT_EQ (above.cueOutA, first.cueOutA); // the best candidate comes back with all its values
    EXPECT_EQ (above.finalScore, first.finalScore);
}

TEST (TransitionSelection, TwoDjTracksMixAtPhraseStarts)
{
    for (const double rate : {44100.0, 48000.0})
    {
        const auto a = djtrack::make (rate, 0.0), b = djtrack::make (rate, 0.37);
        const auto out = djtrack::context (a, true), in = djtrack::context (b, false);
        const auto sel = transelect::select (out, in, {16, 32, 64}, 0.06, false, 0.45);
        ASSERT_TRUE (sel.valid) << rate << ": " << sel.reason;
        EXPECT_EQ (sel.reason, "Freigegeben (final >= Gate)");
        // The second track's bars start at 0.37 s, so this offset has to go before the time is
        // turned into bars.
        const double barOut = sel.cueOutA / out.barSec, barIn = (sel.cueInB - 0.37) / in.barSec;
        EXPECT_NEAR (std::fmod (barOut, 16.0), 0.0, 1e-9) << sel.cueOutA;
        EXPECT_NEAR (std::fmod (barIn, 16.0), 0.0, 1e-9) << sel.cueInB;
        EXPECT_GE (sel.planScore, 0.0);
        EXPECT_LE (sel.finalScore, 1.0);
        EXPECT_GT (sel.finalScore, 0.45);

        // A second run with the same input must agree exactly, so nothing may carry over from one
        // selection to the next.
        const auto again = transelect::select (out, in, {16, 32, 64}, 0.06, false, 0.45);
        EXPECT_EQ (again.cueOutA, sel.cueOutA);
        EXPECT_EQ (again.cueInB, sel.cueInB);
        EXPECT_EQ (again.type, sel.type);
        EXPECT_EQ (again.finalScore, sel.finalScore);
    }
}

TEST (TransitionSelection, ThePlayedTypeIsTheBestSuitedForTheWinningCues)
{
    // Out of a loud ending into a quiet intro, off the phrase grid and into the same bands:
    // every candidate's planning score is held at 0, so the first generated one (a Standard
    // Phrase Blend) wins, and the type played is the one that suits its cues best.
    transelect::TrackCtx out, in;
    for (auto* ctx : {&out, &in})
    {
        ctx->bpm = 126.0;
        ctx->barSec = 240.0 / 126.0;
        ctx->phraseBars = 16;
    }
    out.sections = {section (11, 0, 32, {0.1, 0.1, 0.1, 0.5, 0.5, 0.5, 0.2, 0.2})};
    in.sections = {section (1, 0, 32, {0.1, 0.1, 0.1, 0.5, 0.5, 0.5, 0.2, 0.2})};
    // The times do not match bar 4 at this tempo; they serve to recognise the cues in the result.
    out.cues = {contextCue (4, 7.5, 0.9, 0.0, 0.9)};
    in.cues = {contextCue (4, 7.6, 0.1, 0.0, 0.9)};
    // With a gate of 0 even this weak pair is valid, so the test can look at the type and the
    // length.
    const auto sel = transelect::select (out, in, {16, 32}, 0.06, false, 0.0);
    EXPECT_EQ (sel.planScore, 0.0);
    EXPECT_EQ (sel.type, transcand::BreakdownToIntro);
    EXPECT_EQ (sel.cueOutA, 7.5);
    EXPECT_EQ (sel.cueInB, 7.6);
    EXPECT_EQ (sel.lengthBars, 16); // equal candidates: the earlier length stays
    EXPECT_TRUE (sel.valid);
}

TEST (TransitionSelection, KeepingOnlyTheFiveBestGivesTheSameChoiceAsTheWholeList)
{
    // One generator feeds all rounds, so an added or removed draw changes each later context. The
    // order in which arguments are evaluated is up to the compiler, so contexts may differ between
    // platforms; the comparison does not depend on it.
    std::mt19937 rng (20240531);
    for (int round = 0; round < 40; ++round)
    {
        const auto out = randomContext (rng, 126.0);
        // Every third round needs a stretch of about 4 %, within the limit. In the others the
        // three target tempos coincide, which gives even more ties.
        const auto in = randomContext (rng, round % 3 == 0 ? 131.0 : 126.0);
        const bool stems = round % 2 == 0;
        const auto expected = referenceSelect (out, in, {16, 32, 64}, 0.06, stems, 0.45);
        const auto actual = transelect::select (out, in, {16, 32, 64}, 0.06, stems, 0.45);
        // Stops at the first round that differs and names it.
        ASSERT_EQ (actual.cueOutA, expected.cueOutA) << round;
        ASSERT_EQ (actual.cueInB, expected.cueInB) << round;
        ASSERT_EQ (actual.lengthBars, expected.lengthBars) << round;
        ASSERT_EQ (actual.type, expected.type) << round;
        ASSERT_EQ (actual.planScore, expected.planScore) << round;
        ASSERT_EQ (actual.predScore, expected.predScore) << round;
        ASSERT_EQ (actual.finalScore, expected.finalScore) << round;
        ASSERT_EQ (actual.valid, expected.valid) << round;
    }

    // The same comparison on generated DJ tracks, with different sample rates and different first
    // beats.
    const auto a = djtrack::make (44100.0, 0.0, 3), b = djtrack::make (48000.0, 0.2, 2);
    const auto out = djtrack::context (a, true), in = djtrack::context (b, false);
    const auto expected = referenceSelect (out, in, {16, 32, 64}, 0.06, true, 0.45);
    const auto actual = transelect::select (out, in, {16, 32, 64}, 0.06, true, 0.45);
    EXPECT_EQ (actual.cueOutA, expected.cueOutA);
    EXPECT_EQ (actual.cueInB, expected.cueInB);
    EXPECT_EQ (actual.finalScore, expected.finalScore);
    EXPECT_EQ (actual.type, expected.type);
}
