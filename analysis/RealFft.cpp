/*
 * Computes the unscaled spectrum of a real frame by packing neighbouring samples into complex
 * values, transforming at half the size and splitting the result. Both public calls run
 * halfSizeTransform, which leaves Z in the scratch members zr and zi, and then split, which reads
 * Z from there and writes to the caller's arrays. The constructor fills the bit-reversal and
 * twiddle tables, and later calls just read them. The scratch is overwritten by each call, so one
 * object must not be used by two threads at once.
 */
#include "analysis/RealFft.h"

#include "analysis/Lanes.h"

#include <cassert>
#include <cmath>
#include <cstring>

namespace
{
using lanes::Floats;
using lanes::load;
using lanes::store;

using lanes::loadAs;

/** Two radix-2 stages (spans h and 2h) in one pass; h a multiple of the lane count. */
template <typename V>
__attribute__ ((always_inline)) inline void radix4Pass (float* re, float* im, const float* cosTable, const float* sinTable, int half, int h) noexcept
{
    constexpr int width = (int) (sizeof (V) / sizeof (float));
    // The stage of span h keeps its twiddles at entries h to 2h - 1 of the tables, so the span
    // doubles as the offset. Of stage 2h just the first h entries are read: its entry h + j equals
    // entry j times -i, which the butterfly below applies by swapping real and imaginary parts.
    const float* c1 = cosTable + h;
    const float* s1 = sinTable + h;
    const float* c2 = cosTable + 2 * h;
    const float* s2 = sinTable + 2 * h;
    for (int g = 0; g < half; g += 4 * h)
    {
        float* r0 = re + g;
        float* i0 = im + g;
        for (int j = 0; j < h; j += width)
        {
            // The pass works in place, so the four inputs of a butterfly are loaded before the
            // first store overwrites any of them.
            const V w1r = loadAs<V> (c1 + j), w1i = loadAs<V> (s1 + j), w2r = loadAs<V> (c2 + j), w2i = loadAs<V> (s2 + j);
            const V x0r = loadAs<V> (r0 + j), x0i = loadAs<V> (i0 + j);
            const V x1r = loadAs<V> (r0 + h + j), x1i = loadAs<V> (i0 + h + j);
            const V x2r = loadAs<V> (r0 + 2 * h + j), x2i = loadAs<V> (i0 + 2 * h + j);
            const V x3r = loadAs<V> (r0 + 3 * h + j), x3i = loadAs<V> (i0 + 3 * h + j);

            // Stage h: pairs (x0, x1) and (x2, x3), twiddle w1.
            const V t1r = x1r * w1r - x1i * w1i, t1i = x1r * w1i + x1i * w1r;
            const V t3r = x3r * w1r - x3i * w1i, t3i = x3r * w1i + x3i * w1r;
            const V a0r = x0r + t1r, a0i = x0i + t1i, a1r = x0r - t1r, a1i = x0i - t1i;
            const V a2r = x2r + t3r, a2i = x2i + t3i, a3r = x2r - t3r, a3i = x2i - t3i;

            // Stage 2h: pairs (a0, a2) with twiddle w2 and (a1, a3) with -i w2.
            const V u2r = a2r * w2r - a2i * w2i, u2i = a2r * w2i + a2i * w2r;
            const V v3r = a3r * w2r - a3i * w2i, v3i = a3r * w2i + a3i * w2r;
            store (r0 + j, a0r + u2r);
            store (i0 + j, a0i + u2i);
            store (r0 + 2 * h + j, a0r - u2r);
            store (i0 + 2 * h + j, a0i - u2i);
            // -i (v3r + i v3i) = v3i - i v3r
            store (r0 + h + j, a1r + v3i);
            store (i0 + h + j, a1i - v3r);
            store (r0 + 3 * h + j, a1r - v3i);
            store (i0 + 3 * h + j, a1i + v3r);
        }
    }
}

/** One radix-2 stage of span h; h a multiple of the lane count. */
template <typename V>
__attribute__ ((always_inline)) inline void radix2Pass (float* re, float* im, const float* cosTable, const float* sinTable, int half, int h) noexcept
{
    constexpr int width = (int) (sizeof (V) / sizeof (float));
    const float* wc = cosTable + h;
    const float* ws = sinTable + h;
    for (int g = 0; g < half; g += 2 * h)
    {
        float* ar = re + g;
        float* ai = im + g;
        float* br = ar + h;
        float* bi = ai + h;
        for (int j = 0; j < h; j += width)
        {
            const V c = loadAs<V> (wc + j), s = loadAs<V> (ws + j);
            const V xr = loadAs<V> (br + j), xi = loadAs<V> (bi + j);
            const V tr = xr * c - xi * s, ti = xr * s + xi * c;
            const V ur = loadAs<V> (ar + j), ui = loadAs<V> (ai + j);
            store (ar + j, ur + tr);
            store (ai + j, ui + ti);
            store (br + j, ur - tr);
            store (bi + j, ui - ti);
        }
    }
}

/** The stages from span h (>= 4) on, two per pass while two remain. */
template <typename V>
void laterStages (float* re, float* im, const float* cosTable, const float* sinTable, int half, int h) noexcept
{
    // Two stages remain when 2h is still below half, which for powers of two means 4h <= half.
    // With half = 512 the double passes run at h = 4, 16 and 64, and a single pass at 256
    // finishes; with half = 1024 the double pass at 256 is the last. If h already equals half,
    // neither loop runs.
    for (; 4 * h <= half; h *= 4)
        radix4Pass<V> (re, im, cosTable, sinTable, half, h);
    for (; h < half; h *= 2)
        radix2Pass<V> (re, im, cosTable, sinTable, half, h);
}

#if defined(KAVRO_WIDE_LANES)
using lanes::WideFloats;

#pragma GCC push_options
#pragma GCC target("avx2")

// Same schedule as laterStages, but the passes are force-inlined here so that they are compiled
// with the AVX2 instructions this region enables. A span of 4 is narrower than eight lanes and
// would step past its block, hence the four-lane passes for it. Call this just on processors where
// wideLanesAvailable holds.
void laterStagesWide (float* re, float* im, const float* cosTable, const float* sinTable, int half, int h) noexcept
{
    for (; 4 * h <= half; h *= 4)
        if (h >= 8)
            radix4Pass<WideFloats> (re, im, cosTable, sinTable, half, h);
        else
            radix4Pass<Floats> (re, im, cosTable, sinTable, half, h);
    for (; h < half; h *= 2)
        if (h >= 8)
            radix2Pass<WideFloats> (re, im, cosTable, sinTable, half, h);
        else
            radix2Pass<Floats> (re, im, cosTable, sinTable, half, h);
}
#pragma GCC pop_options
#else
// Without wide lanes the same name falls back to the four-lane passes, so halfSizeTransform needs
// no conditional code.
void laterStagesWide (float* re, float* im, const float* cosTable, const float* sinTable, int half, int h) noexcept
{
    laterStages<Floats> (re, im, cosTable, sinTable, half, h);
}
#endif


// Reverses the lowest bits of v: with bits = 3, 6 (110) becomes 3 (011). Zero bits give 0, which
// is the case of a one-entry table.
std::uint32_t reverseBits (std::uint32_t v, int bits) noexcept
{
    std::uint32_t r = 0;
    for (int b = 0; b < bits; ++b, v >>= 1)
        r = (r << 1) | (v & 1u);
    return r;
}
} // namespace

RealFft::RealFft (int order)
    : n (1 << order), half (n / 2), wide (lanes::wideLanesAvailable())
{
    // Order 1 is the smallest size with a complex sample to transform (half = 1). The check
    // disappears in builds that define NDEBUG.
    assert (order >= 1 && order <= 24);
    constexpr double pi = 3.141592653589793238462643383279502884;

    reversed.resize ((size_t) half);
    for (int m = 0; m < half; ++m)
        reversed[(size_t) m] = reverseBits ((std::uint32_t) m, order - 1);

    // Entry h + j holds exp(-i pi j / h) for the stage of span h. The spans 1, 2, 4 and so on fill
    // entries 1 to half - 1 without gaps, and entry 0 stays unused. For half = 8, entry 5 is h =
    // 4, j = 1: an angle of -45 degrees.
    stageCos.assign ((size_t) half, 0.0f);
    stageSin.assign ((size_t) half, 0.0f);
    for (int h = 1; h < half; h *= 2)
        for (int j = 0; j < h; ++j)
        {
            stageCos[(size_t) (h + j)] = (float) std::cos (pi * j / h);
            stageSin[(size_t) (h + j)] = (float) -std::sin (pi * j / h);
        }

    // The factors W^k = exp(-2 pi i k / n) that join the even and odd spectra; bin half needs
    // none, as split handles it separately.
    splitCos.resize ((size_t) half);
    splitSin.resize ((size_t) half);
    for (int k = 0; k < half; ++k)
    {
        splitCos[(size_t) k] = (float) std::cos (2.0 * pi * k / n);
        splitSin[(size_t) k] = (float) -std::sin (2.0 * pi * k / n);
    }

    // One element more than the transform needs, so that split can store Z[half] = Z[0] behind the
    // end.
    zr.assign ((size_t) half + 1, 0.0f);
    zi.assign ((size_t) half + 1, 0.0f);
}

// Leaves the complex transform of the half pairs (frame[2m], frame[2m + 1]) in zr and zi in
// natural order. The input is fetched in bit-reversed order, so no separate reordering step is
// needed. Here h is the span of the next stage to run, and each branch must leave it matching the
// stages it has done.
void RealFft::halfSizeTransform (const float* frame) noexcept
{
    float* re = zr.data();
    float* im = zi.data();
    const std::uint32_t* rev = reversed.data();
    int h = 1;

    if (half >= 16)
    {
        // The same first pass, four groups at a time. With B index bits, group q's inputs are
        // complex samples p + {0, 2, 1, 3} * half / 4 for p = q bit-reversed in B - 2 bits, so
        // four consecutive p read contiguous memory; the results are transposed into the four
        // groups they belong to.
        const int quarter = half / 4;
        // The step of four needs quarter to be a multiple of 4, which is why half = 8 (quarter =
        // 2) takes the scalar branch.
        for (int p = 0; p < quarter; p += 4)
        {
            Floats xr[4], xi[4];
            for (int k = 0; k < 4; ++k)
            {
                // Eight consecutive floats are four interleaved complex samples; the shuffles
                // separate their real and imaginary parts.
                const Floats lo = load (frame + 2 * (p + k * quarter)), hi = load (frame + 2 * (p + k * quarter) + 4);
                xr[k] = KAVRO_LANES_SHUFFLE2 (lo, hi, 0, 2, 4, 6);
                xi[k] = KAVRO_LANES_SHUFFLE2 (lo, hi, 1, 3, 5, 7);
            }
            // a0 = x[0], a1 = x[2], a2 = x[1], a3 = x[3]
            const Floats b0r = xr[0] + xr[2], b0i = xi[0] + xi[2], b1r = xr[0] - xr[2], b1i = xi[0] - xi[2];
            const Floats b2r = xr[1] + xr[3], b2i = xi[1] + xi[3], b3r = xr[1] - xr[3], b3i = xi[1] - xi[3];
            Floats cr[4] { b0r + b2r, b1r + b3i, b0r - b2r, b1r - b3i };
            Floats ci[4] { b0i + b2i, b1i - b3r, b0i - b2i, b1i + b3r };
            // Before the transposition cr[i] holds output i of four groups; afterwards cr[l] holds
            // the four outputs of one group, ready for a contiguous store.
            lanes::transpose (cr);
            lanes::transpose (ci);
            for (int l = 0; l < 4; ++l)
            {
                // Reversing 4x in B bits equals reversing x in B - 2 bits, so the existing table
                // also yields the group number. For half = 16 and p + l = 1, rev[4] = 2 and the
                // results go to elements 8 to 11.
                const auto q = (int) rev[4 * (p + l)];
                store (re + 4 * q, cr[l]);
                store (im + 4 * q, ci[l]);
            }
        }
        h = 4;
    }
    else if (half >= 4)
    {
        // The first two radix-2 stages in one pass, straight from the permuted input: their
        // twiddles are 1 and -i, so the pass needs no multiplication.
        for (int g = 0; g < half; g += 4)
        {
            const auto* r = rev + g;
            const float a0r = frame[2 * r[0]], a0i = frame[2 * r[0] + 1];
            const float a1r = frame[2 * r[1]], a1i = frame[2 * r[1] + 1];
            const float a2r = frame[2 * r[2]], a2i = frame[2 * r[2] + 1];
            const float a3r = frame[2 * r[3]], a3i = frame[2 * r[3] + 1];
            const float b0r = a0r + a1r, b0i = a0i + a1i, b1r = a0r - a1r, b1i = a0i - a1i;
            const float b2r = a2r + a3r, b2i = a2i + a3i, b3r = a2r - a3r, b3i = a2i - a3i;
            re[g] = b0r + b2r;
            im[g] = b0i + b2i;
            re[g + 2] = b0r - b2r;
            im[g + 2] = b0i - b2i;
            re[g + 1] = b1r + b3i;
            im[g + 1] = b1i - b3r;
            re[g + 3] = b1r - b3i;
            im[g + 3] = b1i + b3r;
        }
        h = 4;
    }
    else
    {
        // Reached for half = 1 or 2. These sizes are completed here, because the vector passes
        // need spans of at least 4; h ends equal to half and the later stages do nothing.
        for (int m = 0; m < half; ++m)
        {
            re[m] = frame[2 * rev[m]];
            im[m] = frame[2 * rev[m] + 1];
        }
        for (; h < half; h *= 2)
            for (int g = 0; g < half; g += 2 * h)
                for (int j = 0; j < h; ++j)
                {
                    const float c = stageCos[(size_t) (h + j)], s = stageSin[(size_t) (h + j)];
                    const int a = g + j, b = a + h;
                    const float tr = re[b] * c - im[b] * s, ti = re[b] * s + im[b] * c;
                    // The lower element is written first because both results need the old value
                    // at a.
                    re[b] = re[a] - tr;
                    im[b] = im[a] - ti;
                    re[a] += tr;
                    im[a] += ti;
                }
    }

    if (wide)
        laterStagesWide (re, im, stageCos.data(), stageSin.data(), half, h);
    else
        laterStages<Floats> (re, im, stageCos.data(), stageSin.data(), half, h);
}

template <bool magnitudesOnly>
void RealFft::split (float* re, float* im) noexcept
{
    // X[k] = E[k] + W^k O[k], with E and O the spectra of the even and odd samples:
    // E[k] = (Z[k] + conj Z[M-k]) / 2, O[k] = (Z[k] - conj Z[M-k]) / 2i. With Z[M] = Z[0]
    // the same formula gives X[0]. For magnitudes only, re receives |X[k]| and im is unused.
    zr[(size_t) half] = zr[0];
    // The mirror index half - k reaches half at k = 0, and this copy lets that bin use the general
    // formula.
    zi[(size_t) half] = zi[0];
    const float* ar = zr.data();
    const float* ai = zi.data();
    const float* c = splitCos.data();
    const float* s = splitSin.data();
    const float z0r = zr[0], z0i = zi[0];

    int k = 0;
    if (half >= 4)
    {
        const Floats halfLanes = lanes::splat (0.5f);
        for (; k < half; k += 4)
        {
            const Floats pr = load (ar + k), pi = load (ai + k);
            // The mirror values for k to k + 3 lie at half - k down to half - k - 3, so they are
            // loaded ascending and reversed. For half = 8 and k = 4 the load covers elements 1 to
            // 4 and yields 4, 3, 2, 1.
            const Floats qr = lanes::reversedOrder (load (ar + half - k - 3)), qi = lanes::reversedOrder (load (ai + half - k - 3));
            const Floats er = (pr + qr) * halfLanes, ei = (pi - qi) * halfLanes;
            // Dividing by 2i turns a difference a + ib into (b - ia) / 2, hence the real part from
            // the imaginary inputs and the negated real difference.
            const Floats orr = (pi + qi) * halfLanes, oi = (qr - pr) * halfLanes;
            const Floats wc = load (c + k), ws = load (s + k);
            const Floats xr4 = er + wc * orr - ws * oi, xi4 = ei + wc * oi + ws * orr;
            if constexpr (magnitudesOnly)
            {
                store (re + k, lanes::squareRoot (xr4 * xr4 + xi4 * xi4));
            }
            else
            {
                store (re + k, xr4);
                store (im + k, xi4);
            }
        }
    }
    // Does work just for half = 1 or 2; from 4 on the vector loop has covered the bins below half.
    for (; k < half; ++k)
    {
        const float pr = ar[k], pi = ai[k], qr = ar[half - k], qi = ai[half - k];
        const float er = (pr + qr) * 0.5f, ei = (pi - qi) * 0.5f;
        const float orr = (pi + qi) * 0.5f, oi = (qr - pr) * 0.5f;
        const float xr1 = er + c[k] * orr - s[k] * oi, xi1 = ei + c[k] * oi + s[k] * orr;
        if constexpr (magnitudesOnly)
        {
            re[k] = std::sqrt (xr1 * xr1 + xi1 * xi1);
        }
        else
        {
            re[k] = xr1;
            im[k] = xi1;
        }
    }
    if constexpr (magnitudesOnly)
    {
        // At k = half the twiddle is -1, so X = E[0] - O[0] = Re Z[0] - Im Z[0]. A frame of {3, 1}
        // gives Z[0] = 3 + i and the magnitudes 4 and 2.
        re[half] = std::abs (z0r - z0i);
    }
    else
    {
        re[half] = z0r - z0i;
        // The first and last bins of a real signal have no imaginary part, so both are set to
        // exactly zero.
        im[half] = 0.0f;
        im[0] = 0.0f;
    }
}

// Reads n samples and writes half + 1 values to both re and im, which must not overlap each other.
// The frame has been read completely before the first output is written.
void RealFft::transform (const float* frame, float* re, float* im) noexcept
{
    halfSizeTransform (frame);
    split<false> (re, im);
}

void RealFft::magnitudes (const float* frame, float* out) noexcept
{
    // Writes half + 1 values to out. The null pointer is never dereferenced, since the stores
    // through im are compiled out of this variant.
    halfSizeTransform (frame);
    split<true> (out, nullptr);
}
