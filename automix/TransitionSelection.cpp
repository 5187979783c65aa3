#include "automix/TransitionSelection.h"

#include "automix/HarmonicConflict.h"
#include "automix/MixPrediction.h"

#include <algorithm>
#include <cmath>

namespace transelect
{
namespace
{
// A cue's level or score: non-finite and negative values count as 0, the rest is held to 1.
double cueValue (double v)
{
    return std::isfinite (v) && v > 0.0 ? std::min (v, 1.0) : 0.0;
}

double unit (double v)
{
    return std::isfinite (v) ? std::clamp (v, 0.0, 1.0) : 0.0;
}

double tempoOf (const TrackCtx& ctx)
{
    return std::isfinite (ctx.bpm) && ctx.bpm > 0.0 ? ctx.bpm : 0.0;
}

transcand::Cue toCandidateCue (const cuepoints::Cue& c)
{
    transcand::Cue cue;
    cue.timeSec = std::isfinite (c.timeSec) ? c.timeSec : 0.0;
    cue.beat = c.beat;
    cue.bar = c.bar;
    cue.phrase = c.phrase;
    cue.sectionKind = c.sectionKind;
    cue.barsToBoundary = c.barsToBoundary;
    cue.vocal = cueValue (c.vocal);
    cue.bass = cueValue (c.bass);
    cue.energy = cueValue (c.energy);
    cue.score = cueValue (c.score);
    return cue;
}

const SectionCtx* sectionAt (const TrackCtx& ctx, int bar)
{
    for (const auto& s : ctx.sections)
        if (s.startBar <= bar && bar < s.endBar)
            return &s;
    return nullptr;
}

double bandValue (double v)
{
    return std::isfinite (v) && v > 0.0 ? v : 0.0;
}

double bandSimilarity (const SectionCtx* a, const SectionCtx* b)
{
    if (a == nullptr || b == nullptr)
        return 0.0;
    double sum = 0.0;
    int taken = 0;
    for (size_t i = 0; i < 8; ++i)
    {
        const double x = bandValue (a->bands[i]), y = bandValue (b->bands[i]);
        const double larger = std::max (x, y);
        if (larger > 1e-9)
        {
            sum += std::min (x, y) / larger;
            ++taken;
        }
    }
    return taken > 0 ? sum / taken : 0.0;
}

bool startsPhrase (const transcand::Cue& cue, const TrackCtx& ctx)
{
    return cue.bar % std::max (1, ctx.phraseBars) == 0;
}

// What a candidate's planning score takes from its cue pair alone.
struct PairTerms
{
    const SectionCtx* sectionOut = nullptr;
    const SectionCtx* sectionIn = nullptr;
    double bassClash = 0.0;
    double harmony = 0.0;
    double similarity = 0.0;
    double phraseAlignment = 0.0;
    bool bothStartPhrase = false;
    double boundary = 0.0; // (wOut + wIn) / 2
    double energyMatch = 0.0;
    double vocalTerm = 0.0;
    bool cuesValid = false;
    archetypes::Context context; // everything but the stretch
};

// What it takes from its target tempo.
struct StretchTerms
{
    double stretch = 1.0;
    double stretchScore = 0.0;
    double stretchPercent = 100.0;
};

PairTerms pairTerms (const transcand::Cue& out, const transcand::Cue& in, const TrackCtx& outgoing, const TrackCtx& incoming,
                     const SectionCtx* sectionOut, const SectionCtx* sectionIn)
{
    PairTerms p;
    p.sectionOut = sectionOut;
    p.sectionIn = sectionIn;

    if (sectionOut != nullptr && sectionIn != nullptr && sectionOut->bassNote >= 0 && sectionOut->bassNote <= 11 &&
        sectionIn->bassNote >= 0 && sectionIn->bassNote <= 11)
        p.bassClash = harmconf::intervalDissonance ((sectionIn->bassNote - sectionOut->bassNote + 12) % 12);

    static const std::array<double, 12> silence{};
    const double chroma = std::clamp (harmconf::chromaClash (sectionOut != nullptr ? sectionOut->chroma : silence,
                                                             sectionIn != nullptr ? sectionIn->chroma : silence),
                                      0.0, 1.0);
    p.harmony = std::max (0.0, 1.0 - (chroma + 1.3 * p.bassClash));
    p.similarity = bandSimilarity (sectionOut, sectionIn);

    const bool outStarts = startsPhrase (out, outgoing), inStarts = startsPhrase (in, incoming);
    p.bothStartPhrase = outStarts && inStarts;
    p.phraseAlignment = p.bothStartPhrase ? 1.0 : (outStarts || inStarts) ? 0.5 : 0.0;

    const auto closeness = [] (int barsToBoundary) { return std::clamp (1.0 - 0.125 * std::max (0, barsToBoundary), 0.0, 1.0); };
    p.boundary = (closeness (out.barsToBoundary) + closeness (in.barsToBoundary)) / 2.0;

    const double energyOut = cueValue (out.energy), energyIn = cueValue (in.energy);
    p.energyMatch = std::max (0.0, 1.0 - std::abs (energyOut - energyIn));
    p.vocalTerm = std::clamp (1.0 - std::min (cueValue (out.vocal), cueValue (in.vocal)), 0.0, 1.0);
    p.cuesValid =
        transcand::isUsable (out) && transcand::isUsable (in) && cueValue (out.score) > 0.0 && cueValue (in.score) > 0.0;

    p.context.kindOut = sectionOut != nullptr ? sectionOut->kind : out.sectionKind;
    p.context.kindIn = sectionIn != nullptr ? sectionIn->kind : in.sectionKind;
    p.context.energyOut = energyOut;
    p.context.energyIn = energyIn;
    p.context.harmony = p.harmony;
    p.context.cueScore = std::min (cueValue (out.score), cueValue (in.score));
    return p;
}

StretchTerms stretchTerms (double target, double tempoOut, double tempoIn, double maxStretch)
{
    StretchTerms s;
    const auto tempo = [] (double bpm) { return std::isfinite (bpm) && bpm > 0.0 ? bpm : 0.0; };
    target = tempo (target);
    tempoOut = tempo (tempoOut);
    tempoIn = tempo (tempoIn);
    if (tempoOut <= 0.0 || target <= 0.0)
        return s;

    const double rOut = std::abs (target - tempoOut) / tempoOut;
    const double rIn = tempoIn > 0.0 ? std::abs (target - tempoIn) / tempoIn : HUGE_VAL;
    const double larger = std::max (rOut, rIn);
    s.stretch = std::isfinite (larger) ? larger : 1.0;
    const double score = std::max (0.0, 1.0 - larger / std::max (maxStretch, 1e-6));
    s.stretchScore = std::isfinite (score) ? score : 0.0;
    if (tempoIn > 0.0 && std::isfinite (100.0 * larger))
        s.stretchPercent = 100.0 * larger;
    return s;
}

PlanningScore finish (const PairTerms& p, const StretchTerms& s, transcand::Type type, bool stems, double maxStretch,
                      archetypes::Context& context)
{
    PlanningScore ps;
    ps.harmony = p.harmony;
    ps.energyMatch = p.energyMatch;
    ps.stretchScore = s.stretchScore;
    ps.phraseAlignment = p.phraseAlignment;
    ps.stretch = s.stretch;
    ps.sectionOut = p.sectionOut;
    ps.sectionIn = p.sectionIn;

    context = p.context;
    context.stemsAvailable = stems;
    context.stretchPercent = s.stretchPercent;
    ps.suitability = archetypes::suitability (type, context);

    if (!p.cuesValid || !(ps.suitability > 0.0))
        return ps;

    // Summed from the smallest weight up: the weights add up to exactly 1 in this order, so a
    // candidate perfect in every term scores exactly 1.
    double sum = 0.04 * std::min (1.0, ps.suitability);
    sum += 0.05 * std::clamp (1.0 - p.similarity, 0.0, 1.0);
    sum += 0.08 * (1.0 - p.bassClash);
    sum += 0.08 * p.vocalTerm;
    sum += 0.10 * p.energyMatch;
    sum += 0.18 * s.stretchScore;
    sum += 0.14 * p.harmony;
    sum += 0.18 * p.phraseAlignment;
    sum += 0.15 * p.boundary;

    if (s.stretch > maxStretch)
        sum -= std::min (1.0, 10.0 * (s.stretch - maxStretch));
    sum -= std::max (0.0, p.similarity - 0.5);
    if (!p.bothStartPhrase)
        sum -= 0.25;
    ps.score = std::clamp (sum, 0.0, 1.0);
    return ps;
}

// One candidate among the best by planning score, with what the mix prediction needs.
struct Scored
{
    PlanningScore planning;
    double similarity = 0.0;
    archetypes::Context context;
    const transcand::Cue* out = nullptr;
    const transcand::Cue* in = nullptr;
    int lengthBars = 0;
};

// The five best candidates by planning score; among equal scores the earlier one ranks first.
class BestFive
{
public:
    void offer (const Scored& s)
    {
        if (count == 5 && !(s.planning.score > entries[4].planning.score))
            return;
        int at = std::min (count, 4);
        while (at > 0 && entries[(size_t) at - 1].planning.score < s.planning.score)
        {
            entries[(size_t) at] = entries[(size_t) at - 1];
            --at;
        }
        entries[(size_t) at] = s;
        count = std::min (count + 1, 5);
    }

    int size () const { return count; }
    const Scored& operator[] (int i) const { return entries[(size_t) i]; }

private:
    std::array<Scored, 5> entries;
    int count = 0;
};

void fillSide (const SectionCtx* section, std::array<double, 8>& bands, std::array<double, 12>& chroma, int& bass)
{
    if (section == nullptr)
        return;
    for (size_t i = 0; i < 8; ++i)
        bands[i] = bandValue (section->bands[i]);
    chroma = section->chroma;
    bass = section->bassNote;
}

Selection failure (const char* reason)
{
    Selection s;
    s.reason = reason;
    return s;
}
} // namespace

PlanningScore evaluatePlanning (const transcand::Candidate& candidate, const TrackCtx& outgoing, const TrackCtx& incoming,
                                double maxStretch, bool stemsAvailable)
{
    const double s = maxStretch > 0.0 ? maxStretch : 0.0;
    const auto pair = pairTerms (candidate.out, candidate.in, outgoing, incoming, sectionAt (outgoing, candidate.out.bar),
                                 sectionAt (incoming, candidate.in.bar));
    archetypes::Context context;
    return finish (pair, stretchTerms (candidate.targetBpm, outgoing.bpm, incoming.bpm, s), candidate.type, stemsAvailable, s,
                   context);
}

Selection select (const TrackCtx& outgoing, const TrackCtx& incoming, const std::vector<int>& lengthsBars, double maxStretch,
                  bool stemsAvailable, double gate)
{
    const double tempoOut = tempoOf (outgoing), tempoIn = tempoOf (incoming);
    if (outgoing.cues.empty () || incoming.cues.empty () || lengthsBars.empty () || tempoOut <= 0.0 || tempoIn <= 0.0)
        return failure ("Keine Kandidaten (leere Cues/Laengen oder fehlendes BPM)");

    std::vector<transcand::Cue> outCues, inCues;
    for (const auto& c : outgoing.cues)
        outCues.push_back (toCandidateCue (c));
    for (const auto& c : incoming.cues)
        inCues.push_back (toCandidateCue (c));

    const double s = maxStretch > 0.0 ? maxStretch : 0.0;
    const auto tempos = transcand::temposWithinStretch ({tempoOut, tempoIn, (tempoOut + tempoIn) / 2.0}, tempoOut, tempoIn, s);

    // The candidate space of transcand::generate, walked in its order without holding it:
    // outgoing cue, incoming cue, length, type, tempo (one variant). The planning score does
    // not depend on the length, so it is worked out once per cue pair, type and tempo.
    struct Side
    {
        const transcand::Cue* cue;
        const SectionCtx* section;
    };
    std::vector<Side> outs, ins;
    for (const auto& c : outCues)
        if (transcand::isUsable (c))
            outs.push_back ({&c, sectionAt (outgoing, c.bar)});
    for (const auto& c : inCues)
        if (transcand::isUsable (c))
            ins.push_back ({&c, sectionAt (incoming, c.bar)});
    std::vector<int> lengths;
    for (const int length : lengthsBars)
        if (length > 0)
            lengths.push_back (length);
    if (outs.empty () || ins.empty () || tempos.empty () || lengths.empty ())
        return failure ("Alle Kandidaten hart verworfen (Stretch/Downbeat/Phrase)");

    std::vector<StretchTerms> stretches;
    for (const double t : tempos)
        stretches.push_back (stretchTerms (t, tempoOut, tempoIn, s));

    constexpr int typeCount = 9;
    std::vector<Scored> perTypeAndTempo ((size_t) typeCount * tempos.size ());
    BestFive best;
    for (const auto& out : outs)
        for (const auto& in : ins)
        {
            const auto pair = pairTerms (*out.cue, *in.cue, outgoing, incoming, out.section, in.section);
            bool anyValid = false;
            for (int type = 0; type < typeCount; ++type)
                for (size_t k = 0; k < tempos.size (); ++k)
                {
                    auto& scored = perTypeAndTempo[(size_t) type * tempos.size () + k];
                    scored.planning = finish (pair, stretches[k], (transcand::Type) type, stemsAvailable, s, scored.context);
                    scored.similarity = pair.similarity;
                    scored.out = out.cue;
                    scored.in = in.cue;
                    anyValid = anyValid || scored.planning.score >= 0.0;
                }
            if (!anyValid)
                continue;
            for (const int length : lengths)
                for (auto& scored : perTypeAndTempo)
                    if (scored.planning.score >= 0.0)
                    {
                        scored.lengthBars = length;
                        best.offer (scored);
                    }
        }
    if (best.size () == 0)
        return failure ("Kein Kandidat mit gueltigem Planning-Score");

    int chosen = -1;
    double bestFinal = -1.0, chosenPrediction = 0.0;
    for (int i = 0; i < best.size (); ++i)
    {
        const auto& c = best[i];
        predmix::In mix;
        fillSide (c.planning.sectionOut, mix.bandsOut, mix.chromaOut, mix.bassOut);
        fillSide (c.planning.sectionIn, mix.bandsIn, mix.chromaIn, mix.bassIn);
        mix.fullWeight.fill (true);
        mix.mixLufsOut = outgoing.mixLufs;
        mix.trackLufsOut = outgoing.trackLufs;
        mix.mixPeakOut = outgoing.mixPeakDb;
        mix.trackPeakOut = outgoing.trackPeakDb;
        mix.mixLufsIn = incoming.mixLufs;
        mix.trackLufsIn = incoming.trackLufs;
        mix.mixPeakIn = incoming.mixPeakDb;
        mix.trackPeakIn = incoming.trackPeakDb;
        const double p = cueValue (predmix::evaluate (mix).score);

        const double a = unit (c.planning.score);
        const double u = 0.45 * a + 0.55 * p;

        const double d = unit (1.0 - (std::isfinite (c.similarity) && c.similarity > 0.0 ? c.similarity : 0.0));
        const double z = unit (c.planning.energyMatch), ph = unit (c.planning.phraseAlignment);
        const double h = unit (c.planning.harmony), ls = unit (c.planning.stretchScore);
        const double base =
            0.24 * (d + z + ph) / 3.0 + 0.12 * z + 0.2 * (0.65 * ls + 0.35 * ph) + 0.14 * (0.6 * z + 0.4 * ph) + 0.1 * d;
        const double q = std::min (c.out->vocal, c.in->vocal) < 0.5 ? std::min (1.0, base + 0.2 * h) : base + 0.07 * h;

        const double f = u > 0.0 ? std::min (1.0, u * (0.85 + 0.15 * q)) : u;
        if (f > bestFinal)
        {
            bestFinal = f;
            chosen = i;
            chosenPrediction = p;
        }
    }
    if (chosen < 0)
        return failure ("Interner Fehler: kein Kandidat ausgewaehlt");

    const auto& winner = best[chosen];
    Selection sel;
    sel.cueOutA = winner.out->timeSec;
    sel.cueInB = winner.in->timeSec;
    sel.lengthBars = winner.lengthBars;
    sel.planScore = unit (winner.planning.score);
    sel.predScore = chosenPrediction;
    sel.finalScore = std::min (1.0, bestFinal);

    // The type to play is the one that suits the winning cue pair best, whatever type the
    // winning candidate carried; the lowest type wins a tie.
    double bestSuitability = -1.0;
    for (int type = 0; type < typeCount; ++type)
    {
        const double suit = archetypes::suitability ((transcand::Type) type, winner.context);
        if (suit > bestSuitability)
        {
            bestSuitability = suit;
            sel.type = type;
        }
    }

    if (std::isnan (gate))
        gate = 0.0;
    sel.valid = sel.finalScore >= gate;
    sel.reason = sel.valid
                     ? juce::String ("Freigegeben (final >= Gate)")
                     : "Bester Kandidat unter Gate (" + juce::String (sel.finalScore, 3) + " < " + juce::String (gate, 2) + ")";
    return sel;
}
} // namespace transelect
