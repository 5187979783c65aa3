#pragma once

#include "audio/StreamingResampler.h"
#include "audio/TransientAligner.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

namespace RubberBand
{
class RubberBandStretcher;
}

/** The pitch shifter behind key lock and key shift: transposes a block without changing
    its length, and delays its output by exactly the configured block length.

    Two stages: our own band-limited resampler reads the input faster or slower by the
    transpose factor (pitch and length change together), then Rubber Band in its real-time
    mode stretches the result back to its original length by the same factor. Rubber Band
    itself never changes pitch, so its own resampler, which rebuilds its tables whenever
    the pitch ratio moves, is never used, and a fader moving every block costs nothing
    extra. Rubber Band's start delay varies with its engine and window; this class hides
    it behind a fixed delay, so that callers can subtract one constant from the playhead.
    Rubber Band lays each attack down up to half a hop early or late, a different amount
    each time; while the output waits out the fixed delay, a TransientAligner measures each
    attack against the input and the read moves to put it back in place, so beats keep the
    fixed delay too.

    At a transposition of exactly 1 Rubber Band's live engine gives back what it was given
    (to within -70 dB); there, once the factor has stayed at 1 for a while, the input itself
    is handed out after the fixed delay and Rubber Band rests: a key-locked deck playing at
    its own tempo costs almost nothing. Both ways the change is a short crossfade between two
    renderings of the same audio; it is taken only where Rubber Band's output agrees with its
    input (after other factors its output may stand a few samples off the input). Leaving, Rubber Band starts again on the input kept from
    before the change and catches up over the next blocks, well within the fixed delay.

    Only configure() allocates. reset(), setTransposeFactor() and process() are meant for
    the audio thread; they take no lock and allocate nothing with the R3 engines. The R2
    engine rebuilds its windows (allocating) when its time ratio moves; it is kept for
    measuring, not for the decks.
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

    /** Whether attacks are put back in place (on by default); off, the output is Rubber Band's
        as it comes, for measuring what the alignment does and costs. Message thread, never
        while process() may run. */
    void setAligning (bool on) noexcept { aligning = on; }

    /** Whether the input is handed out as it is at a factor of exactly 1 (on by default; see
        above); off, Rubber Band runs at 1 too, for measuring what passing through saves and
        for comparing. Message thread, before configure(). */
    void setPassThroughAtUnity (bool on) noexcept { passThroughAtUnity = on; }

    /** True once configure() has succeeded. */
    bool isConfigured() const noexcept { return stretcher != nullptr; }

    /** Drops all audio held, so that the next output starts from silence. */
    void reset() noexcept;

    /** Raising by more than an octave, Rubber Band's delay (which grows with the time
        ratio) would outgrow the fixed delay and the output would fall silent; higher
        factors are held here, so key lock keeps the pitch down to half speed. */
    static constexpr float maxTransposeFactor = 2.0f;

    /** Sets the pitch transposition as a frequency factor, from 1/16 to maxTransposeFactor.
        The tonality limit (a fraction of the sample rate) is accepted for callers' sake;
        Rubber Band has no such knob. */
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

    /** True while the input is handed out as it is (see above). */
    bool isPassingThrough() const noexcept { return path == Path::direct; }

private:
    void feedSilence (int numSamples) noexcept;
    void feedStretcher (const float* const* inputs, int numSamples) noexcept;
    void feedPending (int budget) noexcept;
    void prime (bool queued) noexcept;
    void pullAvailable() noexcept;
    void readAligned (float* const* outputs, int numSamples, int room) noexcept;
    void measureFade() noexcept;
    float boostFor (int channel, std::int64_t start, int from, int to) const noexcept;
    double heardDip (std::int64_t start, int shift) noexcept;
    float fadeWeight (int t) const noexcept { return 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * ((float) t + 0.5f) / (float) fadeLength); }
    float fadeBump (int t) const noexcept { return 0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * ((float) t + 0.5f) / (float) fadeLength); }
    void placeFade (std::int64_t firstStart, std::int64_t lastStart, int target, int room) noexcept;
    std::int64_t fadeOpensAt (const TransientAligner::Change& change) const noexcept;
    void takeChange (const TransientAligner::Change& change, std::int64_t at, int room) noexcept;
    void copyFromRing (std::int64_t index, float* const* outputs, int offset, int numSamples) const noexcept;
    float ringSample (int channel, std::int64_t index) const noexcept;
    int ringPosition (std::int64_t index) const noexcept;

    Engine engine = Engine::finerShort;
    bool aligning = true;
    std::unique_ptr<RubberBand::RubberBandStretcher> stretcher;
    int channels = 0, block = 0, interval = 0, maxBlock = 0;
    float transpose = 1.0f;
    double stretchRatio = 1.0;   // the time ratio Rubber Band was last given

    StreamingResampler resampler;
    juce::AudioBuffer<float> pending;   // resampled, not yet taken by Rubber Band
    int pendingFill = 0, maxStretchInput = 0;
    std::vector<float*> pendingPtrs;

    // Output of Rubber Band, aligned with the input, waiting to be handed out after the
    // fixed delay; a plain ring per channel.
    juce::AudioBuffer<float> ring;
    int ringSize = 0, ringRead = 0, ringFill = 0;
    std::int64_t readIndex = 0;   // the output index at ringRead, counted since the reset

    // Attacks put back where the input had them: the ring is read readShift samples off
    // its nominal place, moving to fadeShift over a fade. The two reads of a tone that sounds
    // through the fade are the same tone a little apart, and cancel in part where they are out
    // of phase: the fade keeps each channel's energy (fadeBoost raises its middle). Where it
    // starts, and the offset within matchReach of the aligner's, are chosen so that what the
    // move skips or repeats lowers the level of no window across it.
    TransientAligner aligner;
    int readShift = 0, fadeShift = 0, fadeLength = 0, fadeRoom = 0, matchWindow = 0, matchReach = 0;
    std::int64_t fadeStart = 0;
    bool fading = false;
    std::vector<float> fadeBoost;
    std::vector<double> levelSums, riseSums, cosSums, sinSums, cosTable, sinTable, channelLevel, leastEntering;
    int tableFade = 0;
    // Listening windows over which a fade's level is heard (set in configure()), and how many
    // placements are heard out before the best is taken.
    int listenWindows[2] {};
    int keptBehind = 0;   // output kept in the ring behind the read, for looking back
    static constexpr int maxHeard = 48;
    std::vector<double> heardSums, placeLoss;
    std::vector<std::int64_t> placeStart;
    std::vector<int> placeShift;
    // Rubber Band takes a new time ratio at the next frame it analyses, up to half a window
    // behind its newest input; audio resampled at the old factor would be stretched by the new
    // ratio, and every following sample would come out that much earlier or later. The new
    // ratio is handed over when the frame centred on the first sample resampled at it comes.
    struct RatioSwitch
    {
        std::int64_t at = 0;   // in resampled samples fed to Rubber Band since the reset
        double ratio = 1.0;
    };
    static constexpr int maxSwitches = 64;
    RatioSwitch switches[maxSwitches] {};
    int switchHead = 0, switchCount = 0, analysisLag = 0;
    std::int64_t fedCount = 0;
    void applyDueSwitches (int nextChunk) noexcept;
    int dropLeft = 0;       // Rubber Band's start delay still to discard after a reset
    int deficit = 0;        // samples handed out as silence because Rubber Band was late
    bool needsPriming = false;
    juce::AudioBuffer<float> scratch, silence;
    std::vector<const float*> sourcePtrs;
    std::vector<float*> outPtrs;

    // Handing the input out as it is, at a transposition of exactly 1. The input of the last
    // fixed delay and a little more is kept whatever the path; `direct` is the only path on
    // which Rubber Band rests. Output index o comes from input o - block + directShift, the
    // offset the aligned read held as the path was taken.
    enum class Path { stretched, intoDirect, direct, outOfDirect };
    Path path = Path::stretched;
    bool passThroughAtUnity = true, directAllowed = false;
    juce::AudioBuffer<float> recent;
    int recentSize = 0;
    std::int64_t inputCount = 0;   // input samples taken since the reset
    int directShift = 0, unityRun = 0, settleLength = 0, crossLength = 0, warmLength = 0;
    int agreeRun = 0, agreedShift = 0, searchWait = 0;   // see measureAgreement()
    // The share of the direct input in the output: from crossWeight at crossFrom to
    // crossTarget crossLength samples later.
    std::int64_t crossFrom = 0;
    float crossWeight = 0.0f, crossTarget = 0.0f;
    float directWeight (std::int64_t outputIndex) const noexcept;
    void keepRecentInput (const float* const* inputs, int numSamples) noexcept;
    void choosePath (int numSamples) noexcept;
    void startCrossfade (std::int64_t from, float target) noexcept;
    void restartFromRecent() noexcept;
    void processStretched (const float* const* inputs, int inputSamples, float* const* outputs, int outputSamples) noexcept;
    void mixDirect (float* const* outputs, std::int64_t firstOutput, int numSamples) noexcept;
    juce::AudioBuffer<float> recentCopy;   // a stretch of it laid out in a row
    void copyRecent (std::int64_t firstInput, int numSamples, float* const* destinations) const noexcept;
    double disagreement (const float* const* outputs, int numSamples, int offset) const noexcept;
    void measureAgreement (const float* const* outputs, std::int64_t firstOutput, int numSamples) noexcept;

    JUCE_DECLARE_NON_COPYABLE (TimeStretcher)
};
