#pragma once

#include <functional>

/** SIGTERM, SIGINT and SIGHUP (a system shutdown, `kill`, Ctrl+C, a closed terminal, a logout)
    quit the program the way its close button does, with the staged shutdown that saves the
    session and closes a recording. SIGHUP stays ignored when the program was started so
    (nohup).

    The signal handler does only what is safe there: it writes one byte into a pipe and arms an
    alarm that ends the process should the shutdown not finish within the bound. The message
    loop watches the pipe and asks for the quit. A second signal ends the process at once.

    The bound ends the process only after the quit has saved the settings, the session and
    the recording (markSaved), with exit code 0; until then it waits one bound more, and a
    program that is still not there ends with 128 + SIGALRM.
*/
namespace quitsignals
{
/** Installs the handlers; `onQuit` runs on the message thread after the first signal.
    Message thread, once the message loop exists. */
void install (std::function<void()> onQuit, int boundSeconds = 5);

/** Tells that the quit has saved everything it keeps: from now on the bound ends the process
    cleanly. Any thread. */
void markSaved() noexcept;

/** Stops watching the pipe (before the message loop goes); a signal after this still ends the
    process within the bound, a second one at once. Message thread. */
void stopWatching();
} // namespace quitsignals
