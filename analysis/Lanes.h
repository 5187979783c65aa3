#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__SSE__)
#include <xmmintrin.h>
#endif

/** Four float lanes through the compiler's generic vectors: SSE on x86-64, NEON on ARM and
    plain code elsewhere, from one source. For the analysis' inner loops only.
*/
namespace lanes
{
typedef float Floats __attribute__ ((vector_size (16)));
typedef std::int32_t Ints __attribute__ ((vector_size (16)));

typedef double Doubles __attribute__ ((vector_size (16)));
typedef std::int64_t LongInts __attribute__ ((vector_size (16)));

inline Doubles squareRoot (Doubles v) noexcept
{
#if defined(__SSE2__)
    return (Doubles) _mm_sqrt_pd ((__m128d) v);
#else
    return Doubles { std::sqrt (v[0]), std::sqrt (v[1]) };
#endif
}

inline Floats splat (float v) noexcept
{
    return Floats { v, v, v, v };
}

// GCC and clang name the constant lane shuffle differently.
#if defined(__clang__)
#define KAVRO_LANES_SHUFFLE2(a, b, i0, i1, i2, i3) __builtin_shufflevector (a, b, i0, i1, i2, i3)
#else
#define KAVRO_LANES_SHUFFLE2(a, b, i0, i1, i2, i3) __builtin_shuffle (a, b, ::lanes::Ints { i0, i1, i2, i3 })
#endif

inline Floats reversedOrder (Floats v) noexcept
{
    return KAVRO_LANES_SHUFFLE2 (v, v, 3, 2, 1, 0);
}

/** Rows become columns: v[r][c] = old v[c][r]. */
inline void transpose (Floats (&v)[4]) noexcept
{
    const Floats t0 = KAVRO_LANES_SHUFFLE2 (v[0], v[1], 0, 4, 1, 5);
    const Floats t1 = KAVRO_LANES_SHUFFLE2 (v[0], v[1], 2, 6, 3, 7);
    const Floats t2 = KAVRO_LANES_SHUFFLE2 (v[2], v[3], 0, 4, 1, 5);
    const Floats t3 = KAVRO_LANES_SHUFFLE2 (v[2], v[3], 2, 6, 3, 7);
    v[0] = KAVRO_LANES_SHUFFLE2 (t0, t2, 0, 1, 4, 5);
    v[1] = KAVRO_LANES_SHUFFLE2 (t0, t2, 2, 3, 6, 7);
    v[2] = KAVRO_LANES_SHUFFLE2 (t1, t3, 0, 1, 4, 5);
    v[3] = KAVRO_LANES_SHUFFLE2 (t1, t3, 2, 3, 6, 7);
}

#if defined(__GNUC__) && ! defined(__clang__)
// The lane helpers below are always inlined into code built for their lanes: no vector ever
// crosses a call, so the note on how such calls pass wide vectors does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

/** Loads and stores for any of the lane types (four or eight floats, two doubles). */
template <typename V, typename T>
__attribute__ ((always_inline)) inline V loadAs (const T* p) noexcept
{
    V v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

template <typename T, typename V>
__attribute__ ((always_inline)) inline void store (T* p, const V& v) noexcept
{
    std::memcpy (p, &v, sizeof v);
}

inline Floats load (const float* p) noexcept { return loadAs<Floats> (p); }
inline Doubles load (const double* p) noexcept { return loadAs<Doubles> (p); }

#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__)
#define KAVRO_WIDE_LANES 1
/** Eight lanes, for functions built with the avx2 target where the processor has it. Code
    for them does the same operations per lane in the same order as the four-lane code and
    never fuses a multiply into an add, so both give the same bits. */
typedef float WideFloats __attribute__ ((vector_size (32)));
typedef std::int32_t WideInts __attribute__ ((vector_size (32)));
#endif

/** True when the eight-lane code may run on this processor. */
inline bool wideLanesAvailable() noexcept
{
#if defined(KAVRO_WIDE_LANES)
    static const bool have = __builtin_cpu_supports ("avx2");
    return have;
#else
    return false;
#endif
}

inline Floats squareRoot (Floats v) noexcept
{
#if defined(__SSE__)
    return (Floats) _mm_sqrt_ps ((__m128) v);
#else
    return Floats { std::sqrt (v[0]), std::sqrt (v[1]), std::sqrt (v[2]), std::sqrt (v[3]) };
#endif
}
} // namespace lanes
