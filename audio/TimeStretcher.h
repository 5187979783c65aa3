#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

namespace RubberBand
{
class RubberBandStretcher;
}

/** The pitch shifter behind key lock and key shift: transposes a block without changing
    its length, and delays its output by exactly the configured block length.

    Works over Rubber Band in its real-time mode. Rubber Band's own start delay varies
    with its engine and window; this class hides it behind a fixed delay, so that callers
    can subtract one constant from the playhead.

    Only configure() allocates. reset(), setTransposeFactor() and process() are meant for
    the audio thread and take no lock. One exception lies inside Rubber Band: its resampler
    rebuilds its tables (allocating) in the first process() after the transposition moved
    to a new value, so a steady ratio renders without allocation but a moving pitch fader
    with key lock on does not.
*/
class TimeStretcher
{
public:
    /** Rubber Band's engines: R2 is cheapest; R3 sounds finer but with its standard window
        its delay exceeds 80 ms at 48 kHz; R3 with the short window is the live choice: R3
        quality, a delay well inside 80 ms and a cost close to R2. */
    enum class Engine { faster, finer, finerShort };

    TimeStretcher();
    ~TimeStretcher();

    /** Chooses the engine used by the next configure(). */
    void setEngine (Engine e) noexcept { engine = e; }
    Engine getEngine() const noexcept { return engine; }

    /** Sizes every buffer for the given channels, block length and interval (samples at
        sampleRate) and for blocks of up to maxBlockSize samples, then resets.
        Message thread only, never while process() may run. */
    void configure (int numChannels, int blockSamples, int intervalSamples, double sampleRate, int maxBlockSize);

    /** True once configure() has succeeded. */
    bool isConfigured() const noexcept { return stretcher != nullptr; }

    /** Drops all audio held, so that the next output starts from silence. */
    void reset() noexcept;

    /** Sets the pitch transposition as a frequency factor. The tonality limit (a fraction
        of the sample rate) is accepted for callers' sake; Rubber Band has no such knob. */
    void setTransposeFactor (float factor, float tonalityLimit = 0.0f) noexcept;

    /** Transposes inputSamples frames of input into outputSamples frames of output.
        Callers always pass equal lengths of at most maxBlockSize. */
    void process (const float* const* inputs, int inputSamples, float* const* outputs, int outputSamples) noexcept;

    /** The configured block length: the exact delay from input to output. */
    int blockSamples() const noexcept { return block; }
    int intervalSamples() const noexcept { return interval; }
    /** Latency split as callers of the kit expect it: the sum is the block length. */
    int inputLatency() const noexcept { return block / 2; }
    int outputLatency() const noexcept { return block - block / 2; }

    float getTransposeFactor() const noexcept { return transpose; }

private:
    void feedSilence (int numSamples) noexcept;
    void prime() noexcept;
    void pullAvailable() noexcept;

    Engine engine = Engine::finerShort;
    std::unique_ptr<RubberBand::RubberBandStretcher> stretcher;
    int channels = 0, block = 0, interval = 0, maxBlock = 0;
    float transpose = 1.0f;

    // Output of Rubber Band, aligned with the input, waiting to be handed out after the
    // fixed delay; a plain ring per channel.
    juce::AudioBuffer<float> ring;
    int ringSize = 0, ringRead = 0, ringFill = 0;
    int dropLeft = 0;       // Rubber Band's start delay still to discard after a reset
    int deficit = 0;        // samples handed out as silence because Rubber Band was late
    bool needsPriming = false;
    juce::AudioBuffer<float> scratch, silence;
    std::vector<const float*> inPtrs;
    std::vector<float*> outPtrs;

    JUCE_DECLARE_NON_COPYABLE (TimeStretcher)
};
