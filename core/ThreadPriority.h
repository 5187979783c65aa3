#pragma once

/** How hard a worker thread competes with the window and the sound for the processor.

    The framework's thread priorities do nothing on Linux, so a busy worker (a stem separation
    on every core, an analysis, a decode) ran level with the message thread: on a machine
    whose cores were all busy the window then waited for a turn on a core for 100 ms and more.
    A worker lowers itself through the system's niceness instead, below the niceness the
    program was started with, at which the window and the sound run: started with `nice`, the
    workers still give way to them. Threads it starts inherit the niceness, and a thread is
    never raised again (that needs privileges).
*/
namespace threadpriority
{
enum class Work
{
    userWaiting, // a track being loaded, stems asked for a deck: wanted soon, never before the window
    background   // import, analysis, stems made ahead, the plug-in scan: nobody waits on it
};

/** Lowers the calling thread below the program's niceness by 5 for work a user waits for, by
    10 for background work (to 19 at most, the lowest there is); a thread already lower stays
    as it is. Any thread. */
void lowerCurrentThread (Work work);

/** The calling thread's niceness (from -20 to 19; ordinary threads have the program's). */
int currentNiceness();

/** The niceness the program runs at: its main thread's, the one it was started with. */
int processNiceness();
} // namespace threadpriority
