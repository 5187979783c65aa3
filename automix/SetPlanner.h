#pragma once

#include "look/Localization.h"

#include <juce_core/juce_core.h>

struct TrackRow;

#include <cstdint>
#include <vector>

/** Plans a DJ set from a pool of analysed tracks: the number of slots, an energy curve over
    them, must-include tracks, then each slot filled greedily with the track that fits the
    curve, the previous track's key and tempo and the artist rules, and a role per slot. Shared
    by the automatic DJ's planned sets and the set creator. Pure: the same parameters, pool and
    seed always give the same plan. Any thread. */
namespace setplanner
{
/** One pool track, filled by the caller from a library row. */
struct Track
{
    std::int64_t id = 0;
    juce::String filePath; ///< carried for the caller
    juce::String title;
    juce::String artist;          ///< the empty text is an artist like any other for maxPerArtist
    juce::String key;             ///< as the library stores it ("Am", "F#")
    juce::String genre;           ///< carried for the caller
    double bpm = 0.0;             ///< 0 or below: never planned
    double energy = 0.0;          ///< the power score 0..1
    double lengthSec = 0.0;       ///< 0 or below when unknown
    int rating = 0;               ///< 0..5
    double gridConfidence = -1.0; ///< carried for the caller; -1 without beat grid
};

struct Params
{
    double minutes = 60.0;
    double bpmMin = 0.0;             ///< 0 = none
    double bpmMax = 0.0;             ///< 0 = none
    double preferredStartBpm = 0.0;  ///< 0 = none
    double preferredEndBpm = 0.0;    ///< 0 = none
    bool strictBpm = false;          ///< drop tracks outside the tempo window instead of penalising them
    double reservedSix = 6.0;        ///< carried; read by nothing
    bool halfDouble = true;          ///< the tempo distance also tries half and double tempo
    juce::StringArray preferredKeys; ///< Camelot codes that earn a bonus
    juce::StringArray blockedKeys;   ///< Camelot codes never used
    double harmonyWeight = 0.75;     ///< strictness of the key rule and weight of the key cost
    int curve = 0; ///< 0 "Linearer Aufbau", 1 "Energiewellen", 2 "Peak-Time", 3 "Warm-up", 4 "Harmonische Reise"
    double energyStart = 0.35;
    double energyMax = 0.95;
    double energyEnd = 0.7;
    int peaks = 1;
    double relief = 0.15;       ///< depth of the dips between waves
    double variety = 0.7;       ///< carried; the planner does not read it
    double creativity = 0.5;    ///< scales the seeded jitter
    bool noArtistInARow = true; ///< carried; the distance rule is minArtistDistance
    int minArtistDistance = 4;
    int maxPerArtist = 3;
    bool allowKeyClashes = false;
    std::vector<std::int64_t> mustIncludeIds;
    std::vector<std::int64_t> excludedIds;
    std::vector<std::int64_t> bonusIds;
    int variant = 1; ///< 0 "Sicher", 1 "Ausgewogen", 2 "Kreativ"
    int seed = 0;
};

struct Slot
{
    int poolIndex = 0; ///< index into the pool given to generate
    juce::String role;
    double targetEnergy = 0.0;
};

struct Result
{
    std::vector<Slot> slots;    ///< in play order
    double minutes = 0.0;       ///< planned length
    juce::StringArray warnings; ///< German texts, in the order they arose
};

/** The texts of the warnings, German; "%1" is filled with a track id or a slot number. */
namespace notes
{
inline constexpr const char* noTracks = i18n::mark ("Keine passenden Tracks (Analyse/BPM-Fenster/Ausschluesse pruefen).");
inline constexpr const char* mustUnusable = i18n::mark ("Pflicht-Track nicht verwendbar (Regelkonflikt): %1");
inline constexpr const char* harmonyRelaxed =
    i18n::mark ("Harmonie an einzelnen Uebergaengen gelockert (zu wenige passende Keys).");
inline constexpr const char* distanceRelaxed = i18n::mark ("Artist-Abstand an einzelnen Stellen gelockert (Pool zu klein).");
inline constexpr const char* endedEarly =
    i18n::mark ("Set vorzeitig beendet: keine Kandidaten mehr ab Slot %1 (Pool erschoepft).");
inline constexpr const char* mustUnplaced = i18n::mark ("Pflicht-Track konnte nicht platziert werden: %1");

/** Every pattern above, for the view that translates the warnings. */
inline const std::vector<const char*> all{noTracks, mustUnusable, harmonyRelaxed, distanceRelaxed, endedEarly, mustUnplaced};
} // namespace notes

/** Plans the set; never fails: what could not be placed or which rules were relaxed is said
    in the warnings. */
Result generate (const Params& params, const std::vector<Track>& pool);

/** The pool track of a library row. */
Track trackFromRow (const TrackRow& row);
} // namespace setplanner
