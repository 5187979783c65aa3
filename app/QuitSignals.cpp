#include "app/QuitSignals.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace quitsignals
{
namespace
{
int pipeFds[2] = { -1, -1 };
volatile std::sig_atomic_t received = 0;
volatile std::sig_atomic_t installed = 0;
volatile std::sig_atomic_t quitBegun = 0;
volatile std::sig_atomic_t saved = 0; // 1 everything, 2 not everything
volatile std::sig_atomic_t boundExtended = 0;
unsigned int bound = 5;
std::function<void()> quit;

// Async-signal-safe only: alarm and _exit.
// Once the quit has written what it keeps, the rest of the shutdown only ends threads and
// gives memory back: a shutdown that outlasts the bound ends there, with the code of what was
// written. A quit that began and has not written yet is hung. A signal that came while the
// program was still starting gets one bound more, as a busy machine can hold the message
// thread in the start that long before the quit can begin.
void onAlarm (int signalNumber)
{
    if (saved == 1)
        ::_exit (0);
    if (saved == 2)
        ::_exit (notSavedExitCode);
    if (quitBegun == 0 && boundExtended == 0)
    {
        boundExtended = 1;
        ::alarm (bound);
        return;
    }
    ::_exit (128 + signalNumber);
}

// Async-signal-safe only: write, alarm and _exit.
void onSignal (int signalNumber)
{
    if (received != 0)
        ::_exit (128 + signalNumber);
    received = signalNumber;
    ::alarm (bound);
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write (pipeFds[1], &byte, 1);
    errno = savedErrno;
}

void onPipeReadable (int fd)
{
    char bytes[16];
    while (::read (fd, bytes, sizeof (bytes)) > 0)
    {
    }
    const char* name = received == SIGINT ? "SIGINT" : received == SIGHUP ? "SIGHUP" : "SIGTERM";
    // Told once the shutdown has begun (a repair still reading has been asked to stop), so the
    // line means the program is on its way out.
    if (quit)
        quit();
    juce::Logger::writeToLog (juce::String ("KavroApplication: Signal ") + name + ", Programm wird beendet");
}
} // namespace

void install (std::function<void()> onQuit, int boundSeconds)
{
    quit = std::move (onQuit);
    bound = (unsigned int) juce::jmax (1, boundSeconds);
    if (pipeFds[0] < 0 && ::pipe2 (pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    juce::LinuxEventLoop::registerFdCallback (pipeFds[0], onPipeReadable);

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction (SIGTERM, &action, nullptr);
    ::sigaction (SIGINT, &action, nullptr);
    struct sigaction bounded {};
    bounded.sa_handler = onAlarm;
    sigemptyset (&bounded.sa_mask);
    bounded.sa_flags = SA_RESTART;
    ::sigaction (SIGALRM, &bounded, nullptr);
    installed = 1;
    // A closed terminal or a logout; a start under nohup asked for it to be ignored.
    struct sigaction hangUp {};
    if (::sigaction (SIGHUP, nullptr, &hangUp) == 0 && hangUp.sa_handler != SIG_IGN)
        ::sigaction (SIGHUP, &action, nullptr);
}

void beginQuit()
{
    if (installed == 0 || quitBegun != 0)
        return;
    quitBegun = 1;
    ::alarm (bound);
}

void markSaved (bool everything) noexcept
{
    if (saved != 2)
        saved = everything ? 1 : 2;
}

int exitCode() noexcept { return saved == 2 ? notSavedExitCode : 0; }

void stopWatching()
{
    if (pipeFds[0] >= 0)
        juce::LinuxEventLoop::unregisterFdCallback (pipeFds[0]);
    quit = nullptr;
}
} // namespace quitsignals
