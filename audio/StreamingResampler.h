#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** A band-limited resampler for a continuous stream whose ratio may change every block.

    Reads its input at a step of `step` input samples per output sample: a step above 1
    shortens the stream and raises its pitch, below 1 the opposite. Interpolates with a
    Kaiser-windowed sinc whose cut-off follows the step, so a raised stream does not alias.

    Output sample j sits at input time p0 + step0 + step1 + ... with no shift; an output is
    written once the input it needs has arrived, which lags by half the filter width.

    prepare() allocates; reset() and process() neither allocate nor lock, so they are safe
    on the audio thread.
*/
class StreamingResampler
{
public:
    static constexpr double minStep = 1.0 / 16.0;
    static constexpr double maxStep = 16.0;

    /** Sizes the history for blocks of up to maxInputBlock samples, then resets. */
    void prepare (int numChannels, int maxInputBlock);

    /** Forgets all input; the next input sample is time 0 with silence before it. */
    void reset() noexcept;

    /** Appends numInputs samples per channel and writes every output now computable at the
        given step (clamped to minStep..maxStep), at most maxOutputs. Returns the count.
        numInputs must not exceed the prepared block; an output buffer of
        maxOutputsFor (numInputs) never holds back an output. */
    int process (const float* const* inputs, int numInputs, float* const* outputs, int maxOutputs, double step) noexcept;

    /** Room an output buffer needs for numInputs samples at the smallest step. */
    static int maxOutputsFor (int numInputs) noexcept { return (int) (numInputs / minStep) + 2; }

private:
    int halfTapsFor (double cutoff) const noexcept;
    static int strideFor (int halfTaps) noexcept { return (2 * halfTaps + 7) / 8 * 8; }
    void buildPhases (double cutoff);
    template <int numChannels>
    int processFromTable (float* const* outputs, int maxOutputs, double step) noexcept;
    int processDirect (float* const* outputs, int maxOutputs, double step) noexcept;

    // Up to this step (the cut-off stays put below it) the kernel is read from a table of its
    // phases: per output, two dot products of taps laid out in a row, which the compiler turns
    // into vector arithmetic. Above it the taps are worked out for each output.
    static constexpr double maxTableStep = 1.0;
    static constexpr int phases = 512;

    juce::AudioBuffer<float> history;
    juce::HeapBlock<float> coefficients, phaseTable;
    int channels = 0, capacity = 0, length = 0, margin = 0;
    int tableStride = 0, tableHalfTaps = 0;
    double position = 0.0;   // read position, in history samples
};
