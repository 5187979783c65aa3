#include "automix/TransitionCandidates.h"

#include <cmath>
#include <functional>
#include <stdexcept>

namespace transcand
{
bool isUsable (const Cue& cue)
{
    return cue.score > 0.0 && cue.barsToBoundary >= 0 && cue.beat >= 0 && cue.beat % 4 == 0;
}

std::vector<double> temposWithinStretch (const std::vector<double>& targetBpms, double tempoA, double tempoB, double maxStretch)
{
    const double s = maxStretch > 0.0 ? maxStretch : 0.0;
    const auto within = [s] (double target, double tempo)
    {
        const double change = tempo > 0.0 ? std::abs (target - tempo) / tempo : HUGE_VAL;
        return change <= s;
    };

    std::vector<double> kept;
    for (const double t : targetBpms)
        if (t > 0.0 && within (t, tempoA) && within (t, tempoB))
            kept.push_back (t);
    return kept;
}

std::vector<Candidate> generate (const std::vector<Cue>& outCues, const std::vector<Cue>& inCues,
                                 const std::vector<double>& tempos, const Limits& limits)
{
    std::vector<Candidate> result;
    if (outCues.empty () || inCues.empty () || limits.lengthsBars.empty () || limits.types.empty () ||
        limits.targetBpms.empty () || limits.variants.empty () || tempos.size () < 2)
        return result;

    std::vector<std::reference_wrapper<const Cue>> outs, ins;
    for (const auto& c : outCues)
        if (isUsable (c))
            outs.push_back (c);
    for (const auto& c : inCues)
        if (isUsable (c))
            ins.push_back (c);
    const auto kept = temposWithinStretch (limits.targetBpms, tempos[0], tempos[1], limits.maxStretch);
    if (outs.empty () || ins.empty () || kept.empty ())
        return result;

    std::size_t total = 1;
    for (const std::size_t size :
         {outs.size (), ins.size (), limits.lengthsBars.size (), limits.types.size (), kept.size (), limits.variants.size ()})
    {
        if (total > result.max_size () / size)
            throw std::length_error ("transcand::generate: too many candidates");
        total *= size;
    }
    result.reserve (total);

    for (const Cue& out : outs)
        for (const Cue& in : ins)
            for (const int length : limits.lengthsBars)
            {
                if (length <= 0)
                    continue;
                for (const int type : limits.types)
                    for (const double tempo : kept)
                        for (const int variant : limits.variants)
                            result.push_back ({out, in, length, (Type) type, tempo, variant});
            }
    return result;
}
} // namespace transcand
