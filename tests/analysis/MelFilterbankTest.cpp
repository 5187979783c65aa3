/*
 * Checks the mel filterbank's matrix, stored band after band with 1025 bin weights each: its size,
 * the upper frequency limit, the triangular shape and unit area of the bands, and arguments that
 * leave no usable band.
 */
#include "analysis/LibrosaBeatTracker.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr int bins = 1025;

double binHz (int k) { return k * 44100.0 / 2048.0; }
} // namespace

TEST (MelFilterbank, HasOneRowOfBinWeightsPerBandAndNothingAboveFMax)
{
    const auto w = LibrosaBeatTracker::slaneyMelFilterbank (44100.0, 2048, 128, 11025.0);
    ASSERT_EQ (w.size(), (size_t) 128 * bins);
    for (int m = 0; m < 128; ++m)
        for (int k = 0; k < bins; ++k)
            if (binHz (k) > 11025.0)
            {
                ASSERT_EQ (w[(size_t) m * bins + (size_t) k], 0.0f) << "band " << m << " bin " << k;
            }
}

TEST (MelFilterbank, BandsAreAreaNormalisedTrianglesLinearInHz)
{
    const auto w = LibrosaBeatTracker::slaneyMelFilterbank (44100.0, 2048, 128, 11025.0);
    const double binWidth = 44100.0 / 2048.0;
    for (int m : { 60, 90, 127 })
    {
        const float* row = w.data() + (size_t) m * bins;
        int first = -1, last = -1, top = 0;
        for (int k = 0; k < bins; ++k)
            if (row[k] > 0.0f)
            {
                if (first < 0)
                    first = k;
                last = k;
                if (row[k] > row[top])
                    top = k;
            }
        // The slope checks need bands several bins wide; narrower ones would leave the loops with
        // nothing to compare.
        ASSERT_GT (last - first, 3) << m;
        // Constant steps on each flank: a straight line in Hz.
        for (int k = first + 1; k < top - 1; ++k)
            EXPECT_NEAR (row[k + 1] - row[k], row[k] - row[k - 1], 1e-6) << m;
        // Both loops leave out the band's ends and its peak, where the slope changes between two
        // bins.
        for (int k = top + 2; k < last; ++k)
            EXPECT_NEAR (row[k + 1] - row[k], row[k] - row[k - 1], 1e-6) << m;
        // Height 2 / width: unit area over frequency.
        double area = 0.0;
        for (int k = first; k <= last; ++k)
            area += row[k] * binWidth;
        // The sum over bins only approximates the triangle's area, hence the 5 %.
        EXPECT_NEAR (area, 1.0, 0.05) << m;
    }
}

TEST (MelFilterbank, DegenerateArgumentsGiveZeroWeightsWithoutNaN)
{
    // An upper limit of 0 Hz gives the bands no width, and a height of 2 / width must not turn
    // into infinity or NaN.
    const auto w = LibrosaBeatTracker::slaneyMelFilterbank (22050.0, 2048, 4, 0.0);
    ASSERT_EQ (w.size(), (size_t) 4 * bins);
    for (float v : w)
        ASSERT_EQ (v, 0.0f);
    EXPECT_TRUE (LibrosaBeatTracker::slaneyMelFilterbank (22050.0, 2048, 0, 11025.0).empty());
}
