/*
 * Plans a set from a pool of tracks along an energy curve. generate() prepares and filters the
 * pool, derives the number of slots from the wanted minutes, and reserves slots for must-include
 * tracks. It then fills the rest from first to last with the cheapest candidate, each choice
 * depending on the track before it. Roles, the peak and the warnings about unplaced tracks come
 * last, because they need the finished order.
 */
#include "automix/SetPlanner.h"

#include "library/TrackRow.h"

#include "automix/KeyCost.h"
#include "automix/NextTrackChoice.h"
#include "core/KeyNotation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace setplanner
{
namespace
{
// NaN needs its own test because clamp would hand it back; infinities end up at 0 or 1.
double clamp01 (double v)
{
    return std::isnan (v) ? 0.0 : std::clamp (v, 0.0, 1.0);
}

double finiteOrZero (double v)
{
    return std::isfinite (v) ? v : 0.0;
}

// Eases from 0 to 1 with a flat start and end, for u in 0..1: 0.25 gives about 0.16 and 0.5 gives
// 0.5.
double smooth (double u)
{
    return u * u * (3.0 - 2.0 * u);
}

// How much the choice weighs energy, key and transition, and how far the seeded jitter may
// move it, by selection character.
struct Character
{
    double energyWeight, keyWeight, transitionWeight, jitter;
};

Character characterOf (const Params& p)
{
    const double h = clamp01 (p.harmonyWeight), c = finiteOrZero (p.creativity);
    switch (p.variant)
    {
        case 0:
            return {2.5, 1.5 * h + 1.0, 2.4, 0.1 * c + 0.1};
        case 2:
            return {3.5, h + 0.6, 1.0, 0.6 * c + 0.6};
        default:
            return {3.0, 1.2 * h + 0.8, 1.6, 0.3 * c + 0.3};
    }
}

// x is the position in the set, 0 for the first slot and 1 for the last. The start, top and end
// levels are clamped first, so every curve stays within 0..1.
double targetEnergy (const Params& p, double x)
{
    const double s = clamp01 (p.energyStart), m = clamp01 (p.energyMax), e = clamp01 (p.energyEnd);
    const double r = std::isnan (p.relief) ? 0.0 : std::clamp (p.relief, 0.0, 0.6);
    const double wave = 2.0 * juce::MathConstants<double>::pi * std::max (1, p.peaks);

    switch (p.curve)
    {
        // Climbs to the maximum at 85 % of the set, then eases to the end level; both branches
        // meet at the maximum.
        case 0:
            if (x < 0.85)
                return s + (m - s) * smooth (x / 0.85);
            return m + (e - m) * smooth (std::min (1.0, (x - 0.85) / 0.15));
        case 1:
        {
            // The relief is subtracted in full where the cosine is 1. With two peaks that is at 0,
            // 0.5 and 1, and nothing is taken off at 0.25 and 0.75. The last tenth blends into the
            // end level.
            double v = s + (m - s) * smooth (x) - (0.5 + 0.5 * std::cos (wave * x)) * r;
            if (x > 0.9)
                v = v + (e - v) * smooth ((x - 0.9) / 0.1);
            return clamp01 (v);
        }
        case 2:
        {
            // The wave runs the other way round from curve 1: nothing is taken off at the start,
            // and with two peaks the deepest dips are at 0.25 and 0.75.
            const double d = (0.5 - 0.5 * std::cos (wave * x)) * r;
            double v = 0.0;
            if (x < 0.08)
                v = s + (m - s) * smooth (x / 0.08) - d;
            else
            {
                v = m - d;
                if (x > 0.92)
                    v = v + (e - v) * smooth ((x - 0.92) / 0.08);
            }
            return clamp01 (v);
        }
        case 3:
            // The top is held at 0.62 even if the maximum is higher, and the end level plays no
            // part.
            return s + (std::min (0.62, m) - s) * smooth (x);
        case 4:
            // Starts and ends at the start level and covers 85 % of the way to the maximum in the
            // middle.
            return s + 0.85 * (m - s) * std::sin (juce::MathConstants<double>::pi * x);
        default:
            return s + (m - s) * x;
    }
}

// Repeatable noise in 0..1 for a slot and a pool track, in unsigned 32-bit arithmetic so
// that every seed (negative ones too) gives the same plan on every machine.
double jitter (int slot, int variant, int seed, int poolIndex)
{
    std::uint32_t k = ((std::uint32_t) slot * 19349663u) ^ (((std::uint32_t) variant * 101u + (std::uint32_t) seed) * 73856093u) ^
                      ((std::uint32_t) poolIndex * 83492791u);
    // The shifts carry high bits into the low ones, so that neighbouring slots and pool indexes do
    // not give neighbouring values.
    k ^= k >> 13;
    k *= 1274126177u;
    k ^= k >> 16;
    return k / 4294967295.0;
}

// Names a slot by its place first, then by how its target compares with both neighbours. Only
// target energies count, not the energy of the track chosen.
juce::String roleOf (const std::vector<Slot>& slots, size_t index, size_t peak)
{
    if (index == 0)
        return "Opener";
    if (index + 1 == slots.size ())
        return "Closing";
    if (index == peak)
        return "Anthem";

    // Both neighbours exist here, since the first and last slot have already returned. Targets of
    // 0.5, 0.7 and 0.8 make the middle slot a Pre-Peak.
    const double p = slots[index - 1].targetEnergy, c = slots[index].targetEnergy, q = slots[index + 1].targetEnergy;
    const char* const build = c < 0.62 ? "Builder" : q >= 0.75 ? "Pre-Peak" : "Driver";
    const char* const plateau = c < 0.6 ? "Groove" : "Driver";

    if (c > p || (c == p && q < c)) // rising into the slot, or level and then falling
    {
        if (c < q)
            return c < 0.45 ? "Foundation" : build;
        return c >= 0.75 ? "Peak" : plateau;
    }
    if (c == p) // a level stretch
    {
        if (q > c)
            return c > 0.45 ? build : "Reset";
        return c >= 0.75 ? "Peak" : c <= 0.45 ? "Reset" : plateau;
    }
    if (q >= c) // falling into the slot
        return c <= 0.45 ? "Reset" : q == c ? plateau : build;
    return plateau;
}

// What the greedy choice reads of a pool track, worked out once per track.
struct Prepared
{
    automix::CamelotCode code;
    juce::String codeText; // only worked out when there are key lists to compare it with
    int artist = 0;        // index into the artist tables
    double bpm = 0.0;
    double energy = 0.0;
    double lengthSec = 0.0;
    int rating = 0;
    bool preferred = false;
    bool bonus = false;
};

bool contains (const std::vector<std::int64_t>& sorted, std::int64_t id)
{
    // The list must be sorted; generate() sorts its own copies for this.
    return std::binary_search (sorted.begin (), sorted.end (), id);
}

// Title and artist as one text, lower-cased and without blanks, so that "Song A" by "DJ X"
// and "song a" by "DJX" count as the same track.
juce::String dedupeKey (const Track& t)
{
    return (t.title + "|" + t.artist).toLowerCase ().removeCharacters (" \t\r\n");
}
} // namespace

// Works greedily: a chosen track is never revisited, and harmony and artist distance give way,
// with a warning, before the set is cut short. Slots refer to tracks by their index in pool, so
// the result is only meaningful together with that same pool.
Result generate (const Params& params, const std::vector<Track>& pool)
{
    Result result;
    const auto character = characterOf (params);
    const double bpmMin = std::max (0.0, finiteOrZero (params.bpmMin));
    const double bpmMax = std::max (0.0, finiteOrZero (params.bpmMax));
    const double harmonyWeight = std::isnan (params.harmonyWeight) ? 0.0 : params.harmonyWeight;

    auto excluded = params.excludedIds, bonus = params.bonusIds;
    std::sort (excluded.begin (), excluded.end ());
    std::sort (bonus.begin (), bonus.end ());

    std::vector<Prepared> prepared (pool.size ());
    std::unordered_map<juce::String, int> artistIds;
    for (size_t i = 0; i < pool.size (); ++i)
    {
        const auto& t = pool[i];
        auto& p = prepared[i];
        p.code = automix::camelotCode (t.key);
        if (!params.preferredKeys.isEmpty () || !params.blockedKeys.isEmpty ())
            p.codeText = keynotation::camelotName (t.key);
        // The size is read before the insertion, so new artists get 0, 1, 2 and so on, while a
        // known artist keeps its first index.
        p.artist = artistIds.emplace (t.artist, (int) artistIds.size ()).first->second;
        p.bpm = std::isfinite (t.bpm) && t.bpm > 0.0 ? t.bpm : 0.0;
        p.energy = finiteOrZero (t.energy);
        p.lengthSec = std::isfinite (t.lengthSec) && t.lengthSec > 0.0 ? t.lengthSec : 0.0;
        p.rating = std::clamp (t.rating, 0, 5);
        p.preferred = params.preferredKeys.contains (p.codeText);
        p.bonus = contains (bonus, t.id);
    }

    // The rules every planned track obeys, must-include tracks too.
    const auto allowed = [&] (size_t i)
    {
        const auto& p = prepared[i];
        if (p.bpm <= 0.0 || contains (excluded, pool[i].id) || params.blockedKeys.contains (p.codeText))
            return false;
        // A bound of 0 means no bound on that side. Without strictBpm the limits only add cost
        // further down.
        return !params.strictBpm || !((bpmMin > 0.0 && p.bpm < bpmMin) || (bpmMax > 0.0 && p.bpm > bpmMax));
    };

    std::vector<int> kept;
    // allowed() is asked before the title is recorded, so a barred track cannot push out a usable
    // one of the same name. Of equal titles the first in the pool stays; untitled tracks are never
    // treated as duplicates.
    std::unordered_set<juce::String> titles;
    for (size_t i = 0; i < pool.size (); ++i)
        if (allowed (i) && (pool[i].title.isEmpty () || titles.insert (dedupeKey (pool[i])).second))
            kept.push_back ((int) i);
    if (kept.empty ())
    {
        result.warnings.add (notes::noTracks);
        return result;
    }

    double lengthSum = 0.0;
    int withLength = 0;
    for (const int i : kept)
        if (prepared[(size_t) i].lengthSec > 0.0)
        {
            lengthSum += prepared[(size_t) i].lengthSec;
            ++withLength;
        }
    // Also stands in for the length of any planned track that has none.
    const double averageLength = withLength > 0 ? lengthSum / withLength : 300.0;

    // 60 minutes at an average of 240 seconds give 15 slots. The average counts as at least 30
    // seconds, so very short tracks do not inflate the number.
    const double wanted = std::round (60.0 * params.minutes / std::max (averageLength, 30.0));
    // The limit is applied before the cast, so a huge value cannot overflow int. NaN, zero or
    // negative minutes still give one slot.
    const int n = wanted > 0.0 ? (int) std::min (wanted, (double) kept.size ()) : 1;
    std::vector<double> targets ((size_t) n);
    // A single slot sits at position 0, which avoids dividing by n - 1 = 0.
    for (int i = 0; i < n; ++i)
        targets[(size_t) i] = targetEnergy (params, n == 1 ? 0.0 : (double) i / (n - 1));

    std::vector<int> slotTrack ((size_t) n, -1);
    std::vector<bool> used (pool.size (), false);
    // Runs before the greedy fill so that these tracks get the slots that suit them, in list
    // order. With free targets 0.4, 0.6 and 0.8, a track of energy 0.75 takes the third.
    for (const auto id : params.mustIncludeIds)
    {
        const auto found = std::find_if (pool.begin (), pool.end (), [id] (const Track& t) { return t.id == id; });
        const auto index = (size_t) (found - pool.begin ());
        if (found == pool.end () || !allowed (index))
        {
            result.warnings.add (juce::String (notes::mustUnusable).replace ("%1", juce::String (id)));
            continue;
        }
        if (used[index]) // listed twice: one place in the set is enough
            continue;
        int slot = -1;
        for (int s = 0; s < n; ++s)
            if (slotTrack[(size_t) s] < 0 && (slot < 0 || std::abs (targets[(size_t) s] - prepared[index].energy) <
                                                              std::abs (targets[(size_t) slot] - prepared[index].energy)))
                slot = s;
        // With every slot taken the track is left out here, and the check at the end reports it.
        if (slot >= 0)
        {
            slotTrack[(size_t) slot] = (int) index;
            // Marked at once, so the greedy fill cannot use the track in an earlier slot.
            used[index] = true;
        }
    }

    // Counted as slots are filled from first to last; -1 means the artist has not been played yet.
    std::vector<int> artistCount (artistIds.size (), 0), artistLastSlot (artistIds.size (), -1);
    const int maxPerArtist = std::max (1, params.maxPerArtist);
    const double startBpm = std::max (0.0, finiteOrZero (params.preferredStartBpm));
    const double endBpm = std::max (0.0, finiteOrZero (params.preferredEndBpm));
    bool harmonyRelaxed = false, distanceRelaxed = false;
    double plannedSeconds = 0.0;
    int previous = -1;

    for (int i = 0; i < n; ++i)
    {
        const double x = n == 1 ? 0.0 : (double) i / (n - 1);
        int chosen = slotTrack[(size_t) i];
        if (chosen < 0)
        {
            double preferredBpm = 0.0;
            if (startBpm > 0.0 || endBpm > 0.0)
            {
                // If only one end is given it serves for both, and the preferred tempo stays
                // constant.
                const double a = startBpm > 0.0 ? startBpm : endBpm, b = endBpm > 0.0 ? endBpm : startBpm;
                preferredBpm = a + (b - a) * clamp01 (x);
            }

            // Class 0: harmonic and the artist distance holds; 1: not harmonic; 2: too close
            // to the same artist. Each class keeps its cheapest candidate, the earlier on a tie.
            int best[3] = {-1, -1, -1};
            double bestCost[3] = {0.0, 0.0, 0.0};
            for (const int t : kept)
            {
                const auto& p = prepared[(size_t) t];
                // The limit per artist is firm: unlike key and distance, it is not relaxed when
                // candidates run out.
                if (used[(size_t) t] || artistCount[(size_t) p.artist] >= maxPerArtist)
                    continue;
                // With a minimum distance of 3, an artist played in slot 2 is too close in slots 3
                // and 4 and fits again from 5. Tracks without an artist are exempt.
                const bool distanceBroken = pool[(size_t) t].artist.isNotEmpty () && artistLastSlot[(size_t) p.artist] >= 0 &&
                                            i - artistLastSlot[(size_t) p.artist] < params.minArtistDistance;

                double cost = character.energyWeight * std::abs (p.energy - targets[(size_t) i]);
                bool harmonic = true;
                if (previous >= 0)
                {
                    const auto& prev = prepared[(size_t) previous];
                    const double k = automix::keyCost (prev.code, p.code);
                    // A larger harmony weight narrows the limit: at 1, key costs up to 2 still
                    // count as harmonic.
                    harmonic = params.allowKeyClashes || k <= 3.0 - harmonyWeight;
                    const double tempo = automix::tempoCost (prev.bpm, p.bpm, params.halfDouble);
                    // The key cost enters through both weights: variant 0 with full harmony weight
                    // adds 0.5 * k and 2.4 * k. The first slot has no previous track and skips all
                    // this.
                    cost += 0.2 * character.keyWeight * k + character.transitionWeight * (tempo + k - 0.1 * p.rating);
                }
                if (preferredBpm > 0.0)
                    cost += 6.0 * std::abs (p.bpm - preferredBpm) / std::max (1.0, preferredBpm);
                // Under strictBpm, allowed() has already removed these tracks. Otherwise 4 BPM
                // outside the range costs 0.2.
                if (!params.strictBpm)
                {
                    if (bpmMin > 0.0 && bpmMin > p.bpm)
                        cost += 0.05 * (bpmMin - p.bpm);
                    if (bpmMax > 0.0 && bpmMax < p.bpm)
                        cost += 0.05 * (p.bpm - bpmMax);
                }
                if (p.preferred)
                    cost -= 0.6;
                if (p.bonus)
                    cost -= 1.2;
                cost -= 0.08 * p.rating;
                // Moves the cost by at most character.jitter either way, so it decides mainly
                // between candidates of similar cost.
                cost += (jitter (i, params.variant, params.seed, t) - 0.5) * 2.0 * character.jitter;

                // A broken distance outranks a key clash, so a track with both faults lands in
                // class 2.
                const int cls = distanceBroken ? 2 : harmonic ? 0 : 1;
                if (best[cls] < 0 || cost < bestCost[cls])
                {
                    best[cls] = t;
                    bestCost[cls] = cost;
                }
            }

            // The class decides before the cost: an expensive track of class 0 still beats a cheap
            // one of class 1.
            if (best[0] >= 0)
                chosen = best[0];
            else if (best[1] >= 0)
            {
                chosen = best[1];
                // exchange returns the old value, so the warning appears only the first time.
                if (!std::exchange (harmonyRelaxed, true))
                    result.warnings.add (notes::harmonyRelaxed);
            }
            else if (best[2] >= 0)
            {
                chosen = best[2];
                if (!std::exchange (distanceRelaxed, true))
                    result.warnings.add (notes::distanceRelaxed);
            }
            else
            {
                // Ends the whole plan, not just this slot, so must-include tracks reserved for
                // later slots are lost too and get reported below. The message counts slots from
                // 1.
                result.warnings.add (juce::String (notes::endedEarly).replace ("%1", juce::String (i + 1)));
                break;
            }
        }

        // Reserved and freely chosen tracks both pass here, so the next choice follows on from
        // either.
        const auto& p = prepared[(size_t) chosen];
        used[(size_t) chosen] = true;
        artistLastSlot[(size_t) p.artist] = i;
        ++artistCount[(size_t) p.artist];
        // The role stays empty for now, because it depends on the slot that follows.
        result.slots.push_back ({chosen, {}, targets[(size_t) i]});
        plannedSeconds += p.lengthSec > 0.0 ? p.lengthSec : averageLength;
        previous = chosen;
    }

    // Searched over the slots actually filled, as the plan may have ended early; of equal targets
    // the first is the peak.
    size_t peak = 0;
    for (size_t s = 1; s < result.slots.size (); ++s)
        if (result.slots[s].targetEnergy > result.slots[peak].targetEnergy)
            peak = s;
    for (size_t s = 0; s < result.slots.size (); ++s)
        result.slots[s].role = roleOf (result.slots, s, peak);

    // Looks at the finished slots, so it catches tracks that found no free slot as well as those
    // lost to an early end.
    for (const auto id : params.mustIncludeIds)
        if (std::none_of (result.slots.begin (), result.slots.end (),
                          [&] (const Slot& s) { return pool[(size_t) s.poolIndex].id == id; }))
            result.warnings.add (juce::String (notes::mustUnplaced).replace ("%1", juce::String (id)));

    result.minutes = plannedSeconds / 60.0;
    return result;
}
Track trackFromRow (const TrackRow& row)
{
    Track t;
    t.id = row.id;
    t.filePath = row.filePath;
    t.title = row.title;
    t.artist = row.artist;
    t.key = row.key;
    t.genre = row.genre;
    t.bpm = row.bpm;
    // generate() compares this energy with targets in 0..1, so the score has to be on that scale.
    t.energy = row.powerScore;
    t.lengthSec = row.duration;
    t.rating = row.rating;
    t.gridConfidence = row.gridConfidence;
    return t;
}
} // namespace setplanner
