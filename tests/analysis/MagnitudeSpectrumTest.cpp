/*
 * Compares the magnitude spectrum with JUCE's own real transform, bin by bin from 0 to n / 2, for
 * frames of 4, 512 and 2048 samples.
 */
#include "analysis/MagnitudeSpectrum.h"

#include <gtest/gtest.h>

#include <random>

TEST (MagnitudeSpectrum, MatchesTheFullRealTransform)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    for (int order : { 2, 9, 11 })
    {
        const int n = 1 << order;
        MagnitudeSpectrum spectrum (order);
        juce::dsp::FFT full (order);
        for (int trial = 0; trial < 3; ++trial)
        {
            // JUCE transforms in place and needs room for 2n floats, with the frame in the first
            // half.
            std::vector<float> frame ((size_t) n), reference ((size_t) (2 * n), 0.0f), ours ((size_t) (n / 2 + 1));
            // Two trials are noise with a pulse every 16 samples, the third is a constant.
            for (int i = 0; i < n; ++i)
                frame[(size_t) i] = reference[(size_t) i] = trial == 2 ? 0.5f : u (rng) + (i % 16 == 0 ? 3.0f : 0.0f);
            spectrum.process (frame.data(), ours.data());
            full.performFrequencyOnlyForwardTransform (reference.data(), true);
            float top = 0.0f;
            for (int k = 0; k <= n / 2; ++k)
                top = std::max (top, reference[(size_t) k]);
            // The tolerance scales with the highest bin, as float rounding does.
            for (int k = 0; k <= n / 2; ++k)
                ASSERT_NEAR (ours[(size_t) k], reference[(size_t) k], 2e-5f * top) << "order " << order << " bin " << k;
        }
    }
}
