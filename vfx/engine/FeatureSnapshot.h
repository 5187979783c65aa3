#pragma once

#include <cstdint>

namespace vfx
{
/** The audio features of one analysis window of the master mix, with the master deck's
    transport and the mixer values of the moment it was published.

    A flat value without heap members: readers copy it whole. Levels, bands and spectral
    values lie in 0..1 (peaks are linear and unclamped); the band values are relative to the
    loudest recent level of each band, not absolute levels.
*/
struct FeatureSnapshot
{
    float rmsLeft = 0.0f, rmsRight = 0.0f, masterRms = 0.0f;
    float peakLeft = 0.0f, peakRight = 0.0f, masterPeak = 0.0f;
    float subBass = 0.0f, bass = 0.0f, lowMid = 0.0f, mid = 0.0f, highMid = 0.0f, treble = 0.0f;
    float spectralCentroid = 0.0f; ///< fraction of the Nyquist frequency
    float spectralFlux = 0.0f;
    float spectralRolloff = 0.0f;  ///< fraction of the Nyquist frequency
    float onset = 0.0f, transient = 0.0f;
    float stereoBalance = 0.0f;    ///< 0 left .. 1 right
    float stereoWidth = 0.0f;
    float bpm = 0.0f;              ///< the master deck's effective tempo, 0 without one
    float beatPhase = 0.0f, beatPulse = 0.0f, barPhase = 0.0f;
    std::int64_t beatCount = 0, barCount = 0; ///< beat and bar wraps since the analyser started
    bool transportPlaying = false;
    float crossfader = 0.0f, masterVolume = 0.0f;
    float fft[2][512] {};          ///< spectrum rows 0..1: left, right
    float waveform[2][1024] {};    ///< the window's raw samples, oldest first: left, right
    std::int64_t frameIndex = 0;   ///< number of this publication, the first being 0

    /** Every field zero except balance 0.5, crossfader 0.5 and master volume 1: what a
        reader gets before the first analysis or without an analyser. */
    static FeatureSnapshot neutral() noexcept
    {
        FeatureSnapshot s;
        s.stereoBalance = 0.5f;
        s.crossfader = 0.5f;
        s.masterVolume = 1.0f;
        return s;
    }
};
} // namespace vfx
