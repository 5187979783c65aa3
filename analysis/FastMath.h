#pragma once

/** Vectorised replacements for the standard library's scalar maths where the analysis calls
    it once per spectrum bin. Any thread.
*/
namespace fastmath
{
/** out[i] = log(1 + in[i]) for finite in[i] >= 0, within 3e-7 relative of the exact value
    (a couple of float steps, as the standard log1pf). in and out may be the same array. */
void log1p (const float* in, float* out, int count) noexcept;

/** out[i] = log10(in[i]) for finite normal in[i] > 0, within 3e-15 of the exact value (a few
    double steps): a float taken from it is the float the standard log10 gives but for one
    in many millions.
    in and out may be the same array. */
void log10 (const double* in, double* out, int count) noexcept;
} // namespace fastmath
