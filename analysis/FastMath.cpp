#include "analysis/FastMath.h"
#include "analysis/Lanes.h"

namespace fastmath
{
namespace
{
using lanes::Floats;
using lanes::Ints;

/** log(1 + x) for finite x >= 0, in any of the lane types (V floats, VI their integers). */
template <typename V, typename VI>
__attribute__ ((always_inline)) inline V log1pLanes (const V& x) noexcept
{
    const V u = x + 1.0f;

    // u = 2^e * m with m in [sqrt(1/2), sqrt(2)); u >= 1 is always a normal number.
    const auto bits = (VI) u;
    VI e = ((bits >> 23) & 0xff) - 127;
    V m = (V) ((bits & 0x007fffff) | 0x3f800000);
    const VI big = m > 1.41421356f;
    m = big ? m * 0.5f : m;
    e -= big; // a true lane is -1
    const V f = m - 1.0f;
    const V fe = __builtin_convertvector (e, V);

    // The classic minimax polynomial for log(1 + f) - f + f^2/2 on that interval.
    const V z = f * f;
    V p = f * 7.0376836292e-2f + -1.1514610310e-1f;
    p = p * f + 1.1676998740e-1f;
    p = p * f + -1.2420140846e-1f;
    p = p * f + 1.4249322787e-1f;
    p = p * f + -1.6668057665e-1f;
    p = p * f + 2.0000714765e-1f;
    p = p * f + -2.4999993993e-1f;
    p = p * f + 3.3333331174e-1f;
    V y = p * f * z;
    y += fe * -2.12194440e-4f; // ln 2 = 0.693359375 - 2.12194440e-4, split for exactness
    y -= 0.5f * z;
    const V logU = f + y + fe * 0.693359375f;

    // 1 + x rounded away part of x; log(1 + x) = log(u) - (u - 1 - x) / u to first order.
    // For x below half a float step of 1 this gives x itself.
    return logU - ((u - 1.0f) - x) / u;
}

/** Runs log1p over in[i ..) in steps of the lane count while a whole step remains. */
template <typename V, typename VI>
__attribute__ ((always_inline)) inline void log1pSteps (const float* in, float* out, int& i, int count) noexcept
{
    constexpr int width = (int) (sizeof (V) / sizeof (float));
    for (; i + width <= count; i += width)
        lanes::store (out + i, log1pLanes<V, VI> (lanes::loadAs<V> (in + i)));
}

#if defined(KAVRO_WIDE_LANES)
#pragma GCC push_options
#pragma GCC target("avx2")
void log1pWide (const float* in, float* out, int& i, int count) noexcept
{
    log1pSteps<lanes::WideFloats, lanes::WideInts> (in, out, i, count);
}
#pragma GCC pop_options
#endif

/** log10 of two finite normal x > 0 in double precision. */
lanes::Doubles log10Lanes (lanes::Doubles x) noexcept
{
    using lanes::Doubles;
    using lanes::LongInts;
    const auto bits = (LongInts) x;
    LongInts e = ((bits >> 52) & 0x7ff) - 1023;
    Doubles m = (Doubles) ((bits & 0x000fffffffffffffLL) | 0x3ff0000000000000LL);
    const LongInts big = m > Doubles { 1.4142135623730951, 1.4142135623730951 };
    m = big ? m * 0.5 : m;
    e -= big;
    const Doubles fe = __builtin_convertvector (e, Doubles);

    // log(m) = 2 atanh(s), s = (m - 1) / (m + 1), |s| < 0.1716: the series to s^23 is exact
    // to the last bit.
    const Doubles s = (m - 1.0) / (m + 1.0);
    const Doubles z = s * s;
    Doubles p = Doubles {} + 1.0 / 23.0;
    p = p * z + 1.0 / 21.0;
    p = p * z + 1.0 / 19.0;
    p = p * z + 1.0 / 17.0;
    p = p * z + 1.0 / 15.0;
    p = p * z + 1.0 / 13.0;
    p = p * z + 1.0 / 11.0;
    p = p * z + 1.0 / 9.0;
    p = p * z + 1.0 / 7.0;
    p = p * z + 1.0 / 5.0;
    p = p * z + 1.0 / 3.0;
    const Doubles logM = 2.0 * s + 2.0 * s * z * p;

    // ln 2 in two parts so that e ln 2 is exact for every exponent.
    constexpr double ln2High = 0.693147180369123816490, ln2Low = 1.90821492927058770002e-10;
    const Doubles ln = fe * ln2High + (logM + fe * ln2Low);
    return ln * 0.43429448190325182765;
}
} // namespace

void log10 (const double* in, double* out, int count) noexcept
{
    int i = 0;
    for (; i + 2 <= count; i += 2)
        lanes::store (out + i, log10Lanes (lanes::load (in + i)));
    if (i < count)
        out[i] = log10Lanes (lanes::Doubles { in[i], in[i] })[0];
}

void log1p (const float* in, float* out, int count) noexcept
{
    int i = 0;
#if defined(KAVRO_WIDE_LANES)
    if (lanes::wideLanesAvailable())
        log1pWide (in, out, i, count);
#endif
    log1pSteps<Floats, Ints> (in, out, i, count);
    if (i < count)
    {
        float rest[4] {}, result[4];
        for (int j = i; j < count; ++j)
            rest[j - i] = in[j];
        lanes::store (result, log1pLanes<Floats, Ints> (lanes::load (rest)));
        for (int j = i; j < count; ++j)
            out[j] = result[j - i];
    }
}
} // namespace fastmath
