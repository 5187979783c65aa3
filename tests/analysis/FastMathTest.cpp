#include "analysis/FastMath.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (FastMath, Log1pStaysWithinItsErrorBoundOverTheMagnitudeRange)
{
    // Spectrum magnitudes of 2048-sample frames of full-scale audio stay below about 2000;
    // the range runs well past that and down to values that vanish next to 1.
    std::vector<float> x { 0.0f, 1e-38f, 1e-30f, 1e-8f, 5.9604645e-8f, 1.1920929e-7f };
    for (double v = 1e-7; v < 1e5; v *= 1.0001)
        x.push_back ((float) v);
    for (int i = 0; i < 4096; ++i) // the region around 1 where the rounding of 1 + x matters most
        x.push_back (0.5f + (float) i / 4096.0f);

    std::vector<float> y (x.size());
    fastmath::log1p (x.data(), y.data(), (int) x.size());
    double worst = 0.0;
    float worstAt = 0.0f;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double exact = std::log1p ((double) x[i]);
        const double error = exact == 0.0 ? std::abs ((double) y[i]) : std::abs ((double) y[i] - exact) / exact;
        if (error > worst)
        {
            worst = error;
            worstAt = x[i];
        }
    }
    EXPECT_LE (worst, 3e-7) << "at " << worstAt;
}

TEST (FastMath, Log1pHandlesCountsThatAreNoMultipleOfFour)
{
    const float x[7] { 0.0f, 1.0f, 2.0f, 3.0f, 10.0f, 100.0f, 1000.0f };
    for (int count = 0; count <= 7; ++count)
    {
        float y[7] { -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f };
        fastmath::log1p (x, y, count);
        for (int i = 0; i < 7; ++i)
            EXPECT_FLOAT_EQ (y[i], i < count ? std::log1p (x[i]) : -1.0f) << count << " " << i;
    }
}

TEST (FastMath, Log10StaysWithinItsErrorBoundOverTheBandPowerRange)
{
    // Mel band powers are floored at 1e-10 and stay far below 1e12; odd counts take the tail.
    std::vector<double> x;
    for (double v = 1e-10; v < 1e12; v *= 1.0003)
        x.push_back (v);
    x.push_back (1.0);
    std::vector<double> y (x.size());
    fastmath::log10 (x.data(), y.data(), (int) x.size());
    double worst = 0.0;
    int floatsThatDiffer = 0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const auto exact = std::log10 ((long double) x[i]);
        worst = std::max (worst, (double) std::abs ((long double) y[i] - exact));
        if ((float) (10.0 * y[i]) != (float) (10.0 * std::log10 (x[i])))
            ++floatsThatDiffer;
    }
    EXPECT_LE (worst, 3e-15);
    EXPECT_EQ (floatsThatDiffer, 0);
    EXPECT_EQ (y.back(), 0.0);
}
