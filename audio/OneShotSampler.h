#pragma once

/** One deck's pad sampler. Until the pads are in, it adds nothing to the sampler bus; the
    engine already drives it through its final interface. */
class OneShotSampler
{
public:
    OneShotSampler() = default;

    /** Called while the device is stopped, with the engine's chunk size. */
    void prepare (double sampleRate, int blockSize);

    /** Adds the playing pads into the pair. This is called on the audio thread. */
    void renderAdd (float* left, float* right, int numSamples) noexcept;

    /** Releases sample buffers the audio thread has let go of. Message thread. */
    void collectRetiredBuffers();
};
