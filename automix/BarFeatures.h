#pragma once

#include "automix/Sections.h"

#include <cstdint>
#include <vector>

struct LoadedTrack;
struct WaveformData;

/** The measurements the automatic DJ takes from a track's analysis and audio: per-bar
    features of the waveform envelopes and short mono excerpts of the decoded audio. Pure,
    any thread.
*/
namespace automixfeat
{
/** The most bars any bar list is made of: a day of music at 250 BPM, far more than the
    longest mix holds, so that a nonsense tempo or length cannot exhaust memory. */
constexpr int maxBars = 100000;

/** The mean of one 8-bit envelope (0..255, not scaled) over the points that cover fromSec to
    toSec: points floor((fromSec - offset) * rate) up to ceil((toSec - offset) * rate),
    exclusive, clipped to the envelope; 0 when no point is left. */
double spanMean (const WaveformData& waveform, const std::vector<std::uint8_t>& envelope, double fromSec, double toSec);

/** One feature record per bar of 240 / bpm seconds from the grid anchor (0 when not above
    0), while a bar ends at most half a bar after durationSec. Empty without usable data. */
std::vector<sections::BarFeatures> perBarFeatures (const WaveformData* waveform, double bpm, double gridAnchorSec,
                                                   double durationSec);

/** How clearly a track sounds a beat from fromSec to toSec: the share 0..1 of its beats (of
    60 / bpm seconds) that hold an attack at the same place in the beat, the place where most
    do, counted only where that place is hit far more often than attacks spread evenly over
    the beat would hit it (speech hits some place in every other beat by chance). An attack is
    a sudden rise of the level envelope: more than 12 of 255 from one point to the next, at
    least half of the rise over the four points before it, and more than the level still rises
    over the three points after it, so that a swell (a pad, two sines beating out of a null) is
    none however regular. The beat is also tried at twice its length, for a tempo
    the analysis doubled, and up to 1 % off its length, so that a tempo a fraction off still
    finds the place; each length is tried only over eight beats or more, where chance hits
    few of them. 0 without a tempo, with fewer than eight beats of envelope in the span, or
    without a place hit beyond chance. */
double beatPresence (const WaveformData* waveform, double bpm, double fromSec, double toSec);

/** Mono samples of the track from startSec to endSec (at most maxSeconds), averaged down to
    about 11 kHz; rateOut receives their rate, 0 when the result is empty. */
std::vector<float> regionMono (const LoadedTrack* track, double startSec, double endSec, double maxSeconds, double& rateOut);
} // namespace automixfeat
