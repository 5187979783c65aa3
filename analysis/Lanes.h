#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

/** Four float lanes through the compiler's generic vectors: SSE on x86-64, NEON on ARM and
    plain code elsewhere, from one source. For the analysis' inner loops only.
*/
namespace lanes
{
typedef float Floats __attribute__ ((vector_size (16)));
typedef std::int32_t Ints __attribute__ ((vector_size (16)));

inline Floats splat (float v) noexcept
{
    return Floats { v, v, v, v };
}

inline Floats load (const float* p) noexcept
{
    Floats v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

inline void store (float* p, Floats v) noexcept
{
    std::memcpy (p, &v, sizeof v);
}

inline Floats reversedOrder (Floats v) noexcept
{
    return __builtin_shuffle (v, Ints { 3, 2, 1, 0 });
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
