#include "analysis/MagnitudeSpectrum.h"

#include <cmath>

MagnitudeSpectrum::MagnitudeSpectrum (int order)
    : n (1 << order), half (n / 2), fft (order - 1), packed ((size_t) half), transformed ((size_t) half), twiddles ((size_t) half)
{
    for (int k = 0; k < half; ++k)
    {
        const double angle = -juce::MathConstants<double>::twoPi * k / n;
        twiddles[(size_t) k] = { (float) std::cos (angle), (float) std::sin (angle) };
    }
}

void MagnitudeSpectrum::process (const float* frame, float* magnitudes) noexcept
{
    for (int m = 0; m < half; ++m)
        packed[(size_t) m] = { frame[2 * m], frame[2 * m + 1] };
    fft.perform (packed.data(), transformed.data(), false);

    // X[k] = E[k] + W^k O[k], with E and O the spectra of the even and odd samples:
    // E[k] = (Z[k] + conj Z[M-k]) / 2, O[k] = (Z[k] - conj Z[M-k]) / 2i.
    const auto& z = transformed;
    magnitudes[0] = std::abs (z[0].real() + z[0].imag());
    magnitudes[half] = std::abs (z[0].real() - z[0].imag());
    for (int k = 1; k < half; ++k)
    {
        const auto a = z[(size_t) k], b = std::conj (z[(size_t) (half - k)]);
        const auto even = (a + b) * 0.5f;
        const auto diff = (a - b) * 0.5f;
        const juce::dsp::Complex<float> odd { diff.imag(), -diff.real() };
        // Plain root of the squares: the library's complex abs guards against overflow at
        // several times the cost, and audio spectra never come near it.
        const auto x = even + twiddles[(size_t) k] * odd;
        magnitudes[k] = std::sqrt (x.real() * x.real() + x.imag() * x.imag());
    }
}
