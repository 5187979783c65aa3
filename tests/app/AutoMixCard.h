#pragma once

#include "app/MainComponent.h"

#include <atomic>
#include <functional>
#include <thread>

class TestAudioDevice;

/** The sound card of a main component whose automatic DJ plays a set in a test: the test
    device in the component's engine, played by a thread of its own as an audio thread plays
    a card, in step with the automatic DJ. The DJ's clock is the audio played: it ticks once per
    1/30 s of it, and while it waits for a library answer, a deck load or stems the card holds,
    as a machine fast enough for it would. What the set does then never depends on how busy the
    machine is; how the window keeps up with it still does. A card driven by a test has no
    callback load worth the name: the DJ reads none. Message thread only; it must end before
    the component. */
class AutoMixCard
{
public:
    explicit AutoMixCard (MainComponent& main, double sampleRate = 48000.0, int blockSize = 512);
    ~AutoMixCard();

    /** Whether the device opened in the component's engine. */
    bool isOpen() const noexcept { return device != nullptr; }

    /** Runs the message loop and moves the set on until `done` holds (asked between steps)
        or the timeout ends; returns `done`. */
    bool runUntil (const std::function<bool()>& done, int timeoutMs);

    /** Seconds of audio the card has played. */
    double playedSeconds() const noexcept { return clockMs / 1000.0; }

private:
    /** One step on the message thread: a tick of the DJ once the card played up to it and no
        answer is outstanding, else the next tick's blocks handed to the card. */
    void step();
    bool waitingForAnswers() const;

    MainComponent& main;
    TestAudioDevice* device = nullptr;
    double blockMs = 0.0;
    double clockMs = 0.0, nextTickMs = 0.0;
    std::atomic<int> blocksToPlay { 0 };
    std::atomic<bool> quit { false };
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (AutoMixCard)
};
