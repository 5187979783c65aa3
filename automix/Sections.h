#pragma once

#include <vector>

/** A track's sections, found from its per-bar features: where the character of the music
    changes, what each stretch is (intro, drop, breakdown ...) and the phrase grid over the
    bars. Pure, any thread.
*/
namespace sections
{
/** The section kinds. */
enum Kind
{
    Silence = 0,
    Intro = 1,
    IntroBeat = 2,
    Body = 3,
    Vocal = 4,
    Build = 5,
    PreDrop = 6,
    Drop = 7,
    VocalDrop = 8,
    Breakdown = 9,
    Groove = 10,
    Outro = 11,
    OutroBeat = 12
};

/** One bar's features, all 0..1. */
struct BarFeatures
{
    double level = 0.0;     ///< mean level envelope
    double low = 0.0;       ///< mean low band
    double mid = 0.0;       ///< mean mid band
    double high = 0.0;      ///< mean high band
    double onsetRate = 0.0; ///< share of points rising more than 12 (of 255) over the previous one
    double midShare = 0.0;  ///< mid / (low + mid + high)
};

/** One section: bars startBar..endBar, both inclusive. */
struct Section
{
    int startBar = 0;
    int endBar = 0;
    int kind = Silence;
    double energy = 0.0;     ///< mean level over the section, normalised over the track, 0..1
    double rise = 0.0;       ///< mean normalised level of the last quarter minus the first quarter
    double vocal = 0.0;      ///< mean mid share
    double bass = 0.0;       ///< mean low band
    double onset = 0.0;      ///< mean onset rate
    double confidence = 0.0; ///< 0.5..0.95
};

struct Result
{
    std::vector<Section> sections; ///< in bar order, covering every bar without gaps
    std::vector<int> phraseStarts;
    int phraseBars = 16; ///< 8, 16 or 32
};

/** Splits the bars at points of strong change (never closer than 4 bars to each other or to
    the end), classifies each section and lays phrases from phraseOffset. Values that are not
    numbers count as 0. */
Result analyze (const std::vector<BarFeatures>& bars, int phraseOffset);
} // namespace sections
