#pragma once

#include <juce_dsp/juce_dsp.h>

#include <complex>
#include <vector>

/** Unscaled magnitudes |X[0..N/2]| of a real frame of N samples.

    The frame is taken as N/2 complex values (even samples real, odd samples imaginary) through
    a complex transform of half the size, then split into the spectrum of the real signal: the
    same magnitudes as a full real transform, at about half its cost. The analysis spends most
    of its time in these transforms. Not thread-safe: one per thread.
*/
class MagnitudeSpectrum
{
public:
    /** For frames of 2^order samples (order >= 2). */
    explicit MagnitudeSpectrum (int order);

    int size() const noexcept { return n; }

    /** Writes size() / 2 + 1 magnitudes for size() samples. */
    void process (const float* frame, float* magnitudes) noexcept;

private:
    int n, half;
    juce::dsp::FFT fft;
    std::vector<juce::dsp::Complex<float>> packed, transformed, twiddles;
};
