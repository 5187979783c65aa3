/*
 * Pins the steps from a magnitude spectrum to a key name: the map from bins to pitch classes, the
 * gathering of peaks into a 12-value chroma, its normalising, and the choice of the key. Spectra
 * are written by hand at 44.1 kHz with 2048-point bins, so the class that must receive energy is
 * known beforehand.
 */
#include "analysis/KeyDetection.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace keydetection;

TEST (KeyDetection, NamesTheTriadKeysWithFlatsAndLowerCaseMinor)
{
    struct Case { std::initializer_list<int> pitchClasses; const char* key; };
    const Case cases[] {
        { { 0, 4, 7 }, "C" },
        { { 9, 0, 4 }, "Am" },
        { { 10, 2, 5 }, "Bb" },
        { { 6, 10, 1 }, "Gb" },
        { { 10, 1, 5 }, "Bbm" },
        { { 3, 6, 10 }, "Ebm" },
    };
    for (const auto& c : cases)
    {
        double chroma[12] {};
        for (int pc : c.pitchClasses)
            chroma[pc] = 1.0;
        EXPECT_EQ (estimateKey (chroma), c.key);
    }
}

TEST (KeyDetection, SilenceHasNoKeyAndFlatChromaIsC)
{
    // out starts uninitialised, so the zeros read below show that silence is written out too,
    // without dividing by its sum of 0.
    double silent[12] {}, out[12];
    EXPECT_EQ (estimateKey (silent), "");
    normaliseChroma (silent, out);
    for (double v : out)
        EXPECT_EQ (v, 0.0);

    // Equal energy favours no key and the answer is fixed as C; normalising divides by the sum, 3
    // / 36 = 1 / 12.
    double flat[12];
    std::fill (std::begin (flat), std::end (flat), 3.0);
    EXPECT_EQ (estimateKey (flat), "C");
    normaliseChroma (flat, out);
    for (double v : out)
        EXPECT_DOUBLE_EQ (v, 1.0 / 12.0);
}

TEST (KeyDetection, PitchMapNamesBinsBySemitoneAndMarksThoseTooWideForOne)
{
    const auto map = pitchClassMap (44100.0);
    const double binWidth = 44100.0 / 2048.0;
    for (int k = 1; k < 1024; ++k)
    {
        const double f = k * binWidth;
        // A semitone is about 5.95 % of its frequency, so it equals the 21.5 Hz bin width near 362
        // Hz. Bins 16 (344.5 Hz) and 17 (366.1 Hz) lie either side of the gap between the last two
        // branches.
        if (f < 150.0 || f > 5000.0)
        {
            EXPECT_EQ (map[(size_t) k], -1) << k;
        }
        else if (f < 362.0)
        {
            EXPECT_EQ (map[(size_t) k], betweenBins) << k;
        }
        else if (f > 363.0)
        {
            // Bin 20 is 430.7 Hz, note number 68.63, rounded to 69; 69 % 12 = 9, which is A.
            EXPECT_EQ (map[(size_t) k], (int) ((std::lround (12.0 * std::log2 (f / 440.0) + 69.0) % 12 + 12) % 12)) << k;
        }
    }
    EXPECT_EQ (map[(size_t) std::lround (440.0 / binWidth)], 9);
    // Bins of 342 Hz are wider than a semitone even at 5000 Hz (297 Hz), so only the negative
    // markers remain.
    for (int pc : pitchClassMap (700000.0))
        EXPECT_LT (pc, 0);
}

TEST (KeyDetection, OnlySpectralPeaksCountTowardsTheChroma)
{
    const double binWidth = 44100.0 / 2048.0;
    const auto map = pitchClassMap (44100.0);
    std::vector<float> m (1025, 0.0f);
    const int a440 = (int) std::lround (440.0 / binWidth);
    m[(size_t) a440] = 2.0f;
    m[(size_t) a440 + 1] = 1.0f; // shoulder, not a peak
    m[3] = 5.0f;                 // 65 Hz: below the usable range
    double chroma[12] {};
    accumulateChroma (m.data(), map, binWidth, chroma);
    // The peak counts with its square, 2 * 2 = 4. The shoulder's bin also maps to A, so counting
    // it would give 5.
    for (int pc = 0; pc < 12; ++pc)
        EXPECT_EQ (chroma[pc], pc == 9 ? 4.0 : 0.0) << pc;
}

TEST (KeyDetection, APeakInABinWiderThanASemitoneCountsForTheToneBetweenTheBins)
{
    // Around middle C a bin is wider than a semitone: D#4 peaks in the bin whose centre is
    // closest to D, the slopes of the Hann window's peak say where the tone lies.
    struct Case { double hz; int pitchClass; };
    const Case cases[] { { 277.18, 1 }, { 293.66, 2 }, { 311.13, 3 }, { 329.63, 4 }, { 349.23, 5 } };
    const double binWidth = 44100.0 / 2048.0;
    const auto map = pitchClassMap (44100.0);
    // The Hann window's main lobe, |W(d)| = sinc(d) / (1 - d^2) at d bins from the tone.
    const auto lobe = [] (double d)
    {
        // At 0 and at 1 bin the formula is 0 / 0; these are its limits.
        if (std::abs (d) < 1e-9)
            return 1.0;
        if (std::abs (std::abs (d) - 1.0) < 1e-9)
            return 0.5;
        const double x = juce::MathConstants<double>::pi * d;
        return std::abs (std::sin (x) / x / (1.0 - d * d));
    };
    for (const auto& c : cases)
    {
        const double at = c.hz / binWidth;
        std::vector<float> m (1025, 0.0f);
        // The main lobe reaches two bins to each side, so these four bins hold it all. D#4 lies at
        // 14.45: bin 14 is the highest, yet its centre of 301.5 Hz is nearer to D.
        for (int k = (int) at - 1; k <= (int) at + 2; ++k)
            m[(size_t) k] = (float) lobe (k - at);
        double chroma[12] {};
        accumulateChroma (m.data(), map, binWidth, chroma);
        for (int pc = 0; pc < 12; ++pc)
            EXPECT_EQ (chroma[pc] > 0.0, pc == c.pitchClass) << c.hz << " Hz, class " << pc;
    }
}
