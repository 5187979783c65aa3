#pragma once

#include "tests/support/TempFolder.h"

#include <atomic>
#include <thread>

/** A sound card a test can stop: the default ALSA device of the current (temporary) HOME
    plays through alsa-lib's file plugin into a named pipe in front of the null PCM. While
    the test reads the pipe the device runs freely; once it holds it (stops reading and lets
    the pipe fill up) the device's thread sits inside its write to the card, as with a USB
    interface that hangs or a sound server that stalls, until the test lets go.

    Build it after the TempHome and before the program's device opens. */
class HeldCard
{
public:
    HeldCard();
    /** Takes audio until nobody writes to the card any more, then goes. */
    ~HeldCard();

    /** False when the pipe or the .asoundrc could not be made. */
    bool isReady() const noexcept { return fd >= 0; }

    /** Stops taking audio and returns once the pipe is full, so the device's next write
        blocks; false when it never filled. */
    bool hold();

    /** Takes audio again. */
    void release() { reading.store (true); }

    /** Bytes the card has taken so far. Any thread. */
    long long bytesTaken() const noexcept { return taken.load(); }

private:
    TempFolder folder;
    int fd = -1;
    std::atomic<bool> reading { true }, finished { false }, writersGone { false };
    std::atomic<long long> taken { 0 };
    std::thread reader;
};
