#pragma once

#include <string>

/** Takes the call stacks of the message thread (and of every thread whose name starts with one
    of the comma-separated prefixes in KAVRO_STALL_THREADS, e.g. "OpenGL") while the message
    thread is late, so a long wait can be traced to what held it. Sampling runs only when the
    environment names a file in KAVRO_STALL_STACKS; waits of KAVRO_STALL_MS (default 100) and
    more are written there.

    The meter calls begin() on the message thread once, sample() from its own thread while a
    posted message waits, and report() once the message ran, both with the number of the wait: waits under the threshold are
    dropped, longer ones are written out with every stack taken during them, addresses as
    "module+offset" for addr2line, and the scheduler's account of the message thread (time run,
    time waiting for a core). */
namespace stallstacks
{
bool enabled();
void begin();
void sample (int wait);
/** Puts the calling (sampling) thread ahead of ordinary work where the system permits. */
void sampleUrgently();
void report (int wait, double waitedMs, double thresholdMs);
} // namespace stallstacks
