#include "analysis/RealFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
/** The transform by its definition, in double: X[k] = sum x[j] e^(-2 pi i jk / N). */
void plainDft (const std::vector<float>& x, int k, double& re, double& im)
{
    const auto n = x.size();
    re = im = 0.0;
    for (size_t j = 0; j < n; ++j)
    {
        // Reduced index keeps the angle small so the reference itself stays exact.
        const double angle = -2.0 * M_PI * (double) ((j * (size_t) k) % n) / (double) n;
        re += (double) x[j] * std::cos (angle);
        im += (double) x[j] * std::sin (angle);
    }
}
} // namespace

TEST (RealFft, MatchesThePlainDftForEverySizeTheAnalysisUses)
{
    // 512 and 2048 are the analysis' frame sizes; the small ones take the transform's other paths.
    struct Case
    {
        int order;
        double tolerance; // absolute, on a spectrum of values in -1..1 (and a dc offset)
    };
    const Case cases[] { { 1, 1e-6 }, { 2, 1e-6 }, { 3, 2e-6 }, { 4, 2e-6 }, { 9, 2e-5 }, { 11, 6e-5 } };

    std::mt19937 rng (7);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    for (const auto& c : cases)
    {
        const int n = 1 << c.order;
        RealFft fft (c.order);
        ASSERT_EQ (fft.size(), n);
        for (int trial = 0; trial < 3; ++trial)
        {
            std::vector<float> frame ((size_t) n), re ((size_t) n / 2 + 1), im ((size_t) n / 2 + 1), mag ((size_t) n / 2 + 1);
            for (int i = 0; i < n; ++i)
                frame[(size_t) i] = trial == 2 ? 0.5f : u (rng) + (trial == 1 && i % 16 == 0 ? 3.0f : 0.0f);
            fft.transform (frame.data(), re.data(), im.data());
            fft.magnitudes (frame.data(), mag.data());
            for (int k = 0; k <= n / 2; ++k)
            {
                double wantRe, wantIm;
                plainDft (frame, k, wantRe, wantIm);
                ASSERT_NEAR (re[(size_t) k], wantRe, c.tolerance) << "size " << n << " bin " << k;
                ASSERT_NEAR (im[(size_t) k], wantIm, c.tolerance) << "size " << n << " bin " << k;
                ASSERT_NEAR (mag[(size_t) k], std::hypot (wantRe, wantIm), c.tolerance) << "size " << n << " bin " << k;
            }
        }
    }
}

TEST (RealFft, ReusedForManyFramesGivesTheSameSpectrum)
{
    RealFft fft (11);
    std::vector<float> a (2048), b (2048), first (1025), again (1025), other (1025);
    for (int i = 0; i < 2048; ++i)
    {
        a[(size_t) i] = std::sin (0.05f * (float) i);
        b[(size_t) i] = (float) ((i * 7919) % 200) / 100.0f - 1.0f;
    }
    fft.magnitudes (a.data(), first.data());
    fft.magnitudes (b.data(), other.data());
    fft.magnitudes (a.data(), again.data());
    EXPECT_EQ (first, again);
}
