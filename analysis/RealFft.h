#pragma once

#include <cstdint>
#include <vector>

/** Forward discrete Fourier transform of a real frame of 2^order samples, the one transform
    the track analysis uses for every spectrum it takes.

    The frame is taken as N/2 complex values (even samples real, odd samples imaginary) through
    a complex transform of half the size, then split into the spectrum of the real signal: half
    the work of a full complex transform. Twiddles and the input permutation are computed once
    here; process calls neither allocate nor call a trigonometric function. Not thread-safe:
    one per thread.
*/
class RealFft
{
public:
    /** For frames of 2^order samples, 1 <= order <= 24. */
    explicit RealFft (int order);

    int size() const noexcept { return n; }

    /** Unscaled X[k] = sum x[j] e^(-2 pi i jk/N) for k = 0 .. size() / 2: real parts to re,
        imaginary parts to im, size() / 2 + 1 values each. */
    void transform (const float* frame, float* re, float* im) noexcept;

    /** Writes |X[k]| for k = 0 .. size() / 2. */
    void magnitudes (const float* frame, float* out) noexcept;

private:
    void halfSizeTransform (const float* frame) noexcept;
    template <bool magnitudesOnly>
    void split (float* re, float* im) noexcept;

    int n, half;
    bool wide;
    std::vector<std::uint32_t> reversed;
    // Stage twiddles e^(-pi i j / h) for j < h at [h + j]; split twiddles e^(-2 pi i k / N).
    std::vector<float> stageCos, stageSin, splitCos, splitSin;
    // The half-size spectrum, one spare slot at the end holding a copy of slot 0.
    std::vector<float> zr, zi;
};
