#pragma once

#include <atomic>

/** One beat-synchronised effect unit. Until the effects are in, the unit passes its block
    through unchanged; the engine already drives it through its final interface. */
class FxUnit
{
public:
    FxUnit() = default;

    std::atomic<int> type { 0 };
    std::atomic<bool> enabled { false };
    std::atomic<float> param1 { 0.5f }, param2 { 0.5f }, mix { 0.5f };

    /** Called while the device is stopped, with the engine's chunk size. */
    void prepare (double sampleRate, int blockSize);

    /** Processes one block in place. This is called on the audio thread. */
    void process (float* left, float* right, int numSamples, double bpm, double beatPhase) noexcept;
};
