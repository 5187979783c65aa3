#pragma once

#include <cstdint>
#include <vector>

/** Puts the attacks of a pitch shifter's output back where its input had them.

    A phase vocoder lays each attack down somewhere inside the frame that takes it, so at any
    transposition but 1 a beat comes out up to half a hop early or late, and by a different
    amount from one beat to the next. The shifter's output waits a while before it is played;
    this class watches both streams, finds each attack of the input, measures where the same
    attack landed in the output, and tells the reader by how much to read ahead of (or behind)
    its nominal position from just before that attack on.

    Indices are absolute sample counts since reset(): input sample k belongs at output sample
    k + delay. Nothing allocates after prepare(); all of it runs on the audio thread.
*/
class TransientAligner
{
public:
    /** Sizes the histories for the given sample rate and fixed delay, then resets. A hit that
        cannot be timed is moved by `leadPerOctave` samples per octave of transposition beyond
        the near range: the lead such hits have on average in the shifter it serves. */
    void prepare (double sampleRate, int delaySamples, double leadPerOctave);
    void reset() noexcept;
    /** Starts listening again in the middle of a stream, as the shifter restarts: input from
        `inputIndex` on (its output from `inputIndex` + delay on), the reader holding `heldShift`.
        Until `listenFrom` the input only sets the level an attack must rise above; no attack is
        taken there, where the shifter's fresh output is not yet what it will be. */
    void restartAt (std::int64_t inputIndex, int heldShift, std::int64_t listenFrom) noexcept;

    /** The next stretch of input, in order, and the factor by which the shifter transposes
        it: the input is listened to in the same register as the output. */
    void pushInput (const float* const* channels, int numChannels, int numSamples, float transposeFactor) noexcept;
    /** A stretch of the shifter's output, starting at output index `firstIndex` (its first
        sample ever is at index `delay`); a gap since the last is taken as silence. */
    void pushOutput (std::int64_t firstIndex, const float* const* channels, int numChannels, int numSamples) noexcept;

    /** The largest correction ever asked for, in samples either way. */
    int maxShift() const noexcept { return maxLag; }

    /** A change of read offset the reader owes: from output index `fadeFrom` on it crossfades,
        over `fadeLength` samples, from reading at (index + its current offset) to reading at
        (index + `shift`). A longer fade that ends at the same place may start as early as
        `notBefore`, clear of the attack before. */
    struct Change
    {
        std::int64_t fadeFrom = 0;
        int fadeLength = 0;
        int shift = 0;
        std::int64_t notBefore = 0;
    };

    /** The next change owed, as measured: one measured too late for its attack may start
        behind the reader, which then makes it from where it is. Returns false when none is
        pending. */
    bool nextChange (Change& change) const noexcept;
    /** Marks the change returned by nextChange() as done. */
    void popChange() noexcept;

private:
    /** The level of what sounds above a cutoff, followed closely: attacks are sharp up
        there, and bass and pads, whose ripple would pass for attacks, are quiet. */
    struct Envelope
    {
        double cutoff = 0.0;
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f, level = 0.0f;

        void setHighPass (double hz, double sampleRate) noexcept;
        void clear() noexcept { x1 = x2 = y1 = y2 = level = 0.0f; }
        float next (const float* const* channels, int numChannels, int i, float coefficient) noexcept;
    };

    float& at (std::vector<float>& history, std::int64_t i) noexcept { return history[(size_t) (i & mask)]; }
    void measurePending() noexcept;
    int bestLag (std::int64_t inputIndex) noexcept;
    float inputPeak (std::int64_t inputIndex) const noexcept;
    bool outshone (std::int64_t inputIndex, float peak) const noexcept;
    struct Rise
    {
        float floor = 0.0f, height = 0.0f;   ///< the level before it, and from there to the peak
        int samples = 0;                     ///< from a quarter to three quarters of the way
        int steps = 0;                       ///< from the first to the last rise through half way
    };
    double attackIn (const std::vector<float>& history, std::int64_t from, std::int64_t to, Rise* rise,
                     bool lastRise = false) const noexcept;
    int lastQueuedShift() const noexcept;
    int averageLead() const noexcept;

    // The level of each stream above the attack band, and over the whole band.
    std::vector<float> inEnv, outEnv, inWide, outWide;
    std::int64_t mask = 0;
    std::int64_t inputCount = 0, outputCount = 0;
    std::int64_t listenFrom = 0;   // no onset is taken before this input index
    double rate = 48000.0;
    float transpose = 1.0f;   // the input's latest transposition
    int delay = 0, maxLag = 0, before = 0, after = 0, fade = 0, refractory = 0, neighbourhood = 0, quickRise = 0, sharpRise = 0;
    float fastCoefficient = 0.0f, slowCoefficient = 0.0f;
    double lead = 0.0;

    Envelope inFast, outFast, inWideFast, outWideFast;
    float inSlow = 0.0f;
    std::int64_t lastOnset = -1;
    float onsetPeak = 0.0f;   // the level the last onset rose to in its first moments
    std::int64_t lastAttack = 0;     // the last onset taken from the queue, measured or not
    std::int64_t lastMeasured = 0;   // the last onset measured, and the peak of its top
    float lastPeak = 0.0f;
    bool rising = false;

    // Onsets found in the input, waiting for their output to be measured.
    static constexpr int maxOnsets = 32;
    std::int64_t onsets[maxOnsets] {};
    int onsetHead = 0, onsetCount = 0;

    // Measured changes, in output order.
    Change changes[maxOnsets] {};
    int changeHead = 0, changeCount = 0;
    int lastShift = 0;   // the offset the reader holds once every change popped is done
};
