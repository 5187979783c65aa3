#pragma once

#include <juce_core/juce_core.h>

/** Holds an exclusive lock on a file for the lifetime of the object, so one settings folder
    has one running program. The kernel drops the lock when the process ends, however it ends.
    Another HOME (a second profile, a test) has its own folder and runs beside.
*/
class InstanceLock
{
public:
    /** Tries once to lock the file (created when missing); see isHeld(). */
    explicit InstanceLock (const juce::File& lockFile);
    ~InstanceLock ();

    /** True while this object holds the lock. */
    bool isHeld () const noexcept { return fd >= 0; }

    /** True when another process holds it. A file that cannot be opened (a read-only home)
        is neither held nor busy: the program runs, it just cannot tell. */
    bool isBusy () const noexcept { return busy; }

private:
    int fd = -1;
    bool busy = false;

    JUCE_DECLARE_NON_COPYABLE (InstanceLock)
};
