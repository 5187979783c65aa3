#pragma once

#include <time.h>

/** The CPU time the calling thread has used, in seconds. On a loaded machine a paint's
    wall time also counts the time other processes held the core; this counts only the
    paint's own work, so figures from busy and quiet runs compare. */
inline double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}
