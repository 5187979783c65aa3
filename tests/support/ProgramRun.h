#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <sys/types.h>
#include <vector>

/** A child process with its own environment changes and its standard output and error in a
    file, killed by its PID if a test leaves it running. Its arguments are bytes, which need
    not be text. */
class Child
{
public:
    Child (const juce::StringArray& command, const juce::StringPairArray& env, const juce::File& output, int stdoutFd = -1);
    Child (std::vector<std::string> argStrings, const juce::StringPairArray& env, const juce::File& output, int stdoutFd = -1);
    ~Child();

    /** The exit code once the process ended within the time (128 + the signal when a signal
        ended it), else -1. */
    int waitForExit (int timeoutMs);

    /** Sends a signal to the process while it runs. */
    void signal (int signalNumber);

    pid_t pid = -1;

private:
    bool exited = false;
    int exitCode = -1;

    JUCE_DECLARE_NON_COPYABLE (Child)
};

/** A private X server, big enough for the window, so nothing else's windows interfere. */
class XServer
{
public:
    /** A screen of 1920 by 1080 unless another size ("1366x768") is given. */
    explicit XServer (const juce::File& log, const juce::String& screenSize = "1920x1080");
    ~XServer();

    juce::String display;

private:
    std::unique_ptr<Child> xvfb;
};

/** A window manager (openbox, with its own default configuration) on an X server, as on a
    desktop: it frames, stacks and focuses the windows. Ready once it has announced itself
    on the root window (the standard property a window manager sets), or not at all. */
class WindowManager
{
public:
    WindowManager (const XServer& x, const juce::File& home, const juce::File& log);
    ~WindowManager();

    bool isRunning() const noexcept { return running; }

private:
    std::unique_ptr<Child> openbox;
    bool running = false;
};

/** The head followed by the tail. */
juce::StringArray joined (juce::StringArray head, const juce::StringArray& tail);
