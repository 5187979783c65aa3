#pragma once

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

/** Watches an area of the default screen as the X server holds it (what a camera on the display
    would see), from a thread and a connection of its own, so the message thread it measures is
    not held. Every picture that differs from the one before is kept, shrunk four times in each
    direction, with the time its grab came back. Kept apart from the benchmarks: Xlib's macros
    clash with the framework's names. */
class ScreenWatch
{
public:
    using Picture = std::vector<std::uint8_t>;

    struct Seen
    {
        double ms; // juce::Time::getMillisecondCounterHiRes() when the grab came back
        Picture picture;
    };

    explicit ScreenWatch (juce::Rectangle<int> area);
    ~ScreenWatch();

    /** Stops watching and hands over what was seen; at least one picture unless no display. */
    std::vector<Seen> stop();

    /** The area's picture now, shrunk the same way; empty without a display. */
    static Picture grab (juce::Rectangle<int> area);

    /** Mean difference of two pictures per colour channel, 0 to 255 (255 if they cannot be compared). */
    static double difference (const Picture& a, const Picture& b);

private:
    juce::Rectangle<int> area;
    std::atomic<bool> quit { false };
    std::vector<Seen> seen;
    std::thread thread;
};
