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
    explicit XServer (const juce::File& log);
    ~XServer();

    juce::String display;

private:
    std::unique_ptr<Child> xvfb;
};

/** The head followed by the tail. */
juce::StringArray joined (juce::StringArray head, const juce::StringArray& tail);
