#pragma once

/** Modified Bessel function of the first kind, order 0, from its power series: what the
    Kaiser windows of the resampling filters are built from. */
inline double besselI0 (double x) noexcept
{
    const double q = 0.25 * x * x;
    double sum = 1.0, term = 1.0;
    for (int i = 1; i < 40; ++i)
    {
        term *= q / ((double) i * (double) i);
        if (term < 1e-12 * sum)
            break;
        sum += term;
    }
    return sum;
}
