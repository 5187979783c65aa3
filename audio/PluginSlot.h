#pragma once

#include <atomic>

/** One insert slot for a hosted plug-in. Until hosting is in, the slot is always empty and
    passes its block through; the engine already drives it through its final interface. */
class PluginSlot
{
public:
    PluginSlot() = default;

    std::atomic<bool> enabled { false };
    std::atomic<float> mix { 1.0f };

    /** Releases instances neither thread can use any more. Message thread. */
    void collectRetired();

    /** Called while the device is stopped, with the engine's chunk size. */
    void prepare (double sampleRate, int blockSize);

    /** Processes one block in place. This is called on the audio thread. */
    void process (float* left, float* right, int numSamples) noexcept;
};
