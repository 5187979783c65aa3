#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** Chroma and key of a track from the magnitude spectra of the analysis frames
    (2048-point transforms, bins 0..1024).
*/
namespace keydetection
{
/** A map entry for a tonal bin too wide to name a semitone by its centre: a peak there is
    placed by its frequency between the bins. */
constexpr int betweenBins = -2;

/** Pitch class 0..11 of each bin 0..1023, `betweenBins` for tonal bins wider than a
    semitone, or -1 outside the tonal range (150 Hz to 5 kHz, and where a semitone is
    narrower than a third of a bin). Built once per file. */
std::vector<int> pitchClassMap (double sampleRate);

/** Adds the squared magnitude of every spectral peak to its pitch class; binHz is the
    width of a bin. */
void accumulateChroma (const float* magnitudes, const std::vector<int>& map, double binHz, double (&chroma)[12]);

/** The same over bins from..to only (within 1..1022): a caller that knows where the map's
    pitch classes lie skips the rest of the spectrum. */
void accumulateChroma (const float* magnitudes, const std::vector<int>& map, int from, int to, double binHz,
                       double (&chroma)[12]);

/** "C", "Am", "Bbm" ... by correlation with the major and minor key profiles; empty
    when the chroma holds no energy. */
juce::String estimateKey (const double (&chroma)[12]);

/** The accumulated chroma divided by its sum, or all zeros without energy. */
void normaliseChroma (const double (&chroma)[12], double (&out)[12]);
} // namespace keydetection
