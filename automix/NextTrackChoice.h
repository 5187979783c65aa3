#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

/** The free-mode choice of the automatic DJ's next track. Pure, any thread. */
namespace automix
{
/** One track offered to the ranking. */
struct Candidate
{
    std::int64_t id = 0;
    juce::String filePath;
    double bpm = 0.0; ///< 0 = not analysed
    juce::String key;
    int rating = 0; ///< 0..5
};

/** The tempo part of a transition's cost: 0 for the same tempo, 2 at a 6 % difference and
    0.5 more for every further percent; 10 when either tempo is unknown (not above 0). With
    halfDouble the tempo may also be heard at double or half speed. */
double tempoCost (double referenceBpm, double bpm, bool halfDouble);

/** Ranks the candidates by key cost against `key`, tempo cost against targetBpm and rating,
    and returns the index of one of the topN cheapest (chosen by random01 in 0..1), or -1 when
    none qualifies. The current track, excluded ids and tracks without tempo never qualify.
    Equal costs keep the candidates' order. */
int chooseNextVaried (double targetBpm, const juce::String& key, std::int64_t currentId, const std::vector<Candidate>& candidates,
                      const std::vector<std::int64_t>& exclude, bool halfDouble, double random01, int topN);
} // namespace automix
