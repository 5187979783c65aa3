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

/** Mono samples of the track from startSec to endSec (at most maxSeconds), averaged down to
    about 11 kHz; rateOut receives their rate, 0 when the result is empty. */
std::vector<float> regionMono (const LoadedTrack* track, double startSec, double endSec, double maxSeconds, double& rateOut);
} // namespace automixfeat
