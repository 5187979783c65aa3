/*
 * Ranks candidate tracks by one cost, key plus tempo minus a rating bonus, and draws the result
 * from the cheapest few. The caller supplies the random number, so the same input gives the same
 * choice.
 */
#include "automix/NextTrackChoice.h"

#include "automix/KeyCost.h"

#include <algorithm>
#include <cmath>

namespace automix
{
double tempoCost (double referenceBpm, double bpm, bool halfDouble)
{
    if (!(referenceBpm > 0.0) || !(bpm > 0.0) || !std::isfinite (referenceBpm) || !std::isfinite (bpm))
        return 10.0;

    double d = std::abs (referenceBpm - bpm) / referenceBpm;
    // Heard at double speed, 70 BPM against a reference of 140 costs 0.
    if (halfDouble)
        d = std::min (
            {d, std::abs (referenceBpm - 2.0 * bpm) / referenceBpm, std::abs (referenceBpm - bpm / 2.0) / referenceBpm});
    // Both branches give 2 at 6 %, so the cost has no jump there; 8 % gives 2 * (0.02 * 25 + 1) =
    // 3.
    return d <= 0.06 ? 2.0 * (d / 0.06) : 2.0 * ((d - 0.06) * 25.0 + 1.0);
}

int chooseNextVaried (double targetBpm, const juce::String& key, std::int64_t currentId, const std::vector<Candidate>& candidates,
                      const std::vector<std::int64_t>& exclude, bool halfDouble, double random01, int topN)
{
    if (candidates.empty ())
        return -1;

    // binary_search below needs sorted ids, and the caller's list is const.
    auto excluded = exclude;
    std::sort (excluded.begin (), excluded.end ());
    const auto reference = camelotCode (key);

    struct Ranked
    {
        double cost;
        int index;
        // partial_sort is not stable, so the index has to break ties to keep the candidates'
        // order.
        bool operator<(const Ranked& other) const { return cost < other.cost || (cost == other.cost && index < other.index); }
    };
    std::vector<Ranked> ranked;
    ranked.reserve (candidates.size ());

    for (size_t j = 0; j < candidates.size (); ++j)
    {
        const auto& c = candidates[j];
        if (c.id == currentId || !(c.bpm > 0.0) || !std::isfinite (c.bpm) ||
            std::binary_search (excluded.begin (), excluded.end (), c.id))
            continue;

        const double keyPart = keyCost (reference, camelotCode (c.key));
        const double tempoPart = tempoCost (targetBpm, c.bpm, halfDouble);
        // Five stars take off 0.5, as much as a tempo difference of 1.5 % adds.
        const double ratingBonus = 0.1 * std::clamp (c.rating, 0, 5);
        ranked.push_back ({keyPart + tempoPart - ratingBonus, (int) j});
    }
    if (ranked.empty ())
        return -1;

    const int n = std::clamp (topN, 1, (int) ranked.size ());
    std::partial_sort (ranked.begin (), ranked.begin () + n, ranked.end ());

    // The upper limit stays below 1 so that the pick falls inside the n cheapest: with n = 3, 0.5
    // picks the second.
    const double r = std::isnan (random01) ? 0.0 : std::clamp (random01, 0.0, 0.999999);
    const int pick = (int) (n * r);
    return ranked[(size_t) std::min (pick, n - 1)].index;
}
} // namespace automix
