#pragma once

#include "automix/TrackContext.h"
#include "core/WaveformData.h"

#include <memory>

/** Waveform envelopes shaped like a DJ track at 128 BPM, and the transition context the
    engine builds from them, for the automatic DJ's tests and benchmarks. */
namespace djtrack
{
/** The 64 bars of one pass: 16-bar intro without low band (hats), 16-bar drop, 8-bar
    breakdown (pads, no bass), 4-bar build, 12-bar drop, 8-bar outro (hats again). */
constexpr int barsPerPass = 64;

struct Track
{
    std::shared_ptr<WaveformData> waveform;
    double bpm = 128.0;
    double gridAnchorSec = 0.0;
    double downbeatSec = 0.0;
    double durationSec = 0.0;
};

/** `passes` times the 64 bars, analysed at analysisRate (one point per 512 samples), the
    first beat and downbeat at anchorSec and silence before it. */
Track make (double analysisRate, double anchorSec, int passes = 1);

/** `bars` bars from time 0 at analysisRate: the drop's shape up to outroBar, then the
    outro's hats. */
Track makeDropAndOutro (double analysisRate, int bars, int outroBar);

/** The track's transition context as the engine builds it for leaving (outgoing) or
    entering it: sections with band profiles and cue candidates. There is no audio, so every
    section's chroma is 0 and its bass note -1. */
transelect::TrackCtx context (const Track& track, bool outgoing);
} // namespace djtrack
