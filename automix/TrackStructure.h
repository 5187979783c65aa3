#pragma once

struct WaveformData;

/** The coarse structure of one track from its low band: when it becomes audible, where the
    intro ends and where the outro begins. Pure, any thread. */
namespace trackstructure
{
struct Result
{
    bool valid = false;
    double firstAudibleSec = 0.0;
    double introEndSec = 0.0;    ///< start of the first sustained loud passage
    double outroStartSec = -1.0; ///< after the last loud bar; -1 for none
    double introBars = 32.0;     ///< (introEndSec - firstAudibleSec) / bar length, not below 0
};

/** Needs a tempo, a low band and at least 8 bars from the origin (the downbeat, else the
    grid anchor, else 0) with some low-band level; otherwise returns the defaults. */
Result analyze (const WaveformData* waveform, double bpm, double gridAnchorSec, double downbeatSec, double durationSec);
} // namespace trackstructure
