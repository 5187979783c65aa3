#pragma once

/** How hard a worker thread competes with the window and the sound for the processor.

    The framework's thread priorities do nothing on Linux, so a busy worker (a stem separation
    on every core, an analysis, a decode) ran level with the message thread: on a machine
    whose cores were all busy the window then waited for a turn on a core for 100 ms and more.
    A worker lowers itself through the system's niceness instead. Threads it starts inherit
    the niceness, and a thread is never raised again (that needs privileges).
*/
namespace threadpriority
{
enum class Work
{
    userWaiting, // a track being loaded, stems asked for a deck: wanted soon, never before the window
    background   // import, analysis, stems made ahead, the plug-in scan: nobody waits on it
};

/** Lowers the calling thread to the niceness for this kind of work; a thread already lower
    stays as it is. */
void lowerCurrentThread (Work work);

/** The calling thread's niceness (0 for ordinary threads, up to 19). */
int currentNiceness();
} // namespace threadpriority
