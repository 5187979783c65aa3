#pragma once

#include <functional>

/** SIGTERM, SIGINT and SIGHUP (a system shutdown, `kill`, Ctrl+C, a closed terminal, a logout)
    quit the program the way its close button does, with the staged shutdown that saves the
    session and closes a recording. SIGHUP stays ignored when the program was started so
    (nohup).

    The signal handler does only what is safe there: it writes one byte into a pipe and arms an
    alarm that ends the process should the quit not finish within the bound. The message
    loop watches the pipe and asks for the quit. A second signal ends the process at once.

    Every quit is bounded, the close button's too: the bound runs from the moment the quit
    begins (beginQuit). It ends the process with the code of what the quit has written
    (markSaved): 0 when everything was saved, notSavedExitCode when something could not be.
    A quit that has not got that far is hung and ends with 128 + SIGALRM; only a signal that
    comes while the program is still starting, before its quit could begin, waits one bound
    more for the message loop to take it.
*/
namespace quitsignals
{
/** The exit code of a quit that could not save all it keeps (EX_IOERR: the files could not be
    written); the log says what. */
constexpr int notSavedExitCode = 74;

/** Installs the handlers; `onQuit` runs on the message thread after the first signal.
    Message thread, once the message loop exists. */
void install (std::function<void()> onQuit, int boundSeconds = 5);

/** The quit begins: its bound runs from now, also when no signal asked for it. Later calls
    change nothing. Nothing before install(). Message thread. */
void beginQuit();

/** Tells what the quit has written: everything it keeps, or not. From now on the bound ends
    the process with exitCode(). A quit that lost something stays so. Any thread. */
void markSaved (bool everything) noexcept;

/** 0, or notSavedExitCode once a quit was marked as not having saved everything. Any thread. */
int exitCode() noexcept;

/** Stops watching the pipe (before the message loop goes); a signal after this still ends the
    process within the bound, a second one at once. Message thread. */
void stopWatching();
} // namespace quitsignals
