#pragma once

#include "automix/CuePoints.h"

#include <array>
#include <vector>

/** One deck's track condensed for the choice of a transition. */
namespace transelect
{
/** One section of the track; bars count from the beat-grid anchor, endBar is exclusive. */
struct SectionCtx
{
    int kind = 0; ///< sections::Kind
    int startBar = 0;
    int endBar = 0;
    double energy = 0.0; ///< 0..1
    /** Band profile: 0..2 the mean low band, 3..5 the mean mid band, 6..7 the mean high band. */
    std::array<double, 8> bands{};
    /** Energy per pitch class (0 = C) of the section's first 2 seconds, summing to 1; all 0
        when nothing was measured. */
    std::array<double, 12> chroma{};
    int bassNote = -1; ///< pitch class 0..11 of the strongest bass bin, -1 none
};

struct TrackCtx
{
    double bpm = 0.0;
    double downbeatSec = -1.0; ///< negative = none
    double barSec = 0.0;       ///< 240 / bpm
    int phraseBars = 4;        ///< 8, 16 or 32 from the section analysis, at least 1
    double durationSec = 0.0;
    std::vector<SectionCtx> sections; ///< in track order
    std::vector<cuepoints::Cue> cues; ///< one per bar, sorted by bar
    double mixLufs = -14.0;
    double trackLufs = -14.0;
    double mixPeakDb = -1.0;
    double trackPeakDb = -1.0;
};
} // namespace transelect
