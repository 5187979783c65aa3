#pragma once

#include "core/CommandQueue.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

/** One deck's pad sampler: 64 pads, seen as 4 banks of 16, each with one voice.

    Triggering a pad restarts its voice from the beginning; stopping it fades the voice out
    over 15 ms; a voice that reaches the end of its sample ends by itself. The sum of all
    voices passes an optional low-pass filter, the sampler's volume and a constant-power pan,
    and is added into the buffers the engine gives (the sampler bus, outside the crossfader).

    Pads and commands come from the message thread; the audio thread renders. Sample buffers
    are shared: a voice keeps the buffer it started with, and a buffer the audio thread lets
    go of travels through a retire ring so it is freed on the message thread.
*/
class OneShotSampler
{
public:
    using SampleBuffer = std::shared_ptr<juce::AudioBuffer<float>>;

    static constexpr int numBanks = 4;
    static constexpr int padsPerBank = 16;
    static constexpr int numPads = numBanks * padsPerBank;

    struct Cmd
    {
        enum Type : std::int32_t
        {
            trigger = 0,
            stop = 1
        };

        std::int32_t type = trigger;
        std::int32_t pad = 0; ///< global pad index, bank * 16 + pad
    };

    OneShotSampler();
    ~OneShotSampler();

    //==============================================================================
    /** Gain of the sampler's sum, linear; used clamped to 0..2. */
    std::atomic<float> volume { 0.85f };
    /** Constant-power pan of the sum, -1 left .. +1 right. */
    std::atomic<float> pan { 0.0f };
    /** Transposition of every voice in semitones; used clamped to -24..+24. */
    std::atomic<float> pitch { 0.0f };
    /** Low-pass cutoff 0..1, exponential from 40 Hz to the top; 0.999 and above bypasses. */
    std::atomic<float> cutoff { 1.0f };
    /** Filter resonance 0..1 (Q = 0.707 + 6 * resonance). */
    std::atomic<float> resonance { 0.0f };
    /** The bank (0..3) that trigger(), stop() and isPadPlaying() address. */
    std::atomic<std::int32_t> currentBank { 0 };
    /** By global pad index; written by the audio thread when a voice starts and ends. */
    std::array<std::atomic<bool>, numPads> padPlaying {};

    //==============================================================================
    /** Prepares the filters for the device. Voices, pads and queues are kept.
        Called while the audio callback is stopped. */
    void prepare (double sampleRate, int blockSize);

    /** Takes the waiting pad commands, then adds every playing voice into left and right.
        Never clears the buffers. This is called on the audio thread; the only lock it takes
        is a pad's spin lock while copying the pad's buffer reference for a trigger. */
    void renderAdd (float* left, float* right, int numSamples) noexcept;

    /** Queues a trigger of pad 0..15 of the current bank; other pads are ignored and a full
        queue drops the command. Message thread. */
    void trigger (int pad);
    /** Queues a stop (15 ms fade) of pad 0..15 of the current bank. Message thread. */
    void stop (int pad);
    /** Queues any command; a full queue drops it. Any thread. */
    void pushCmd (const Cmd& cmd);

    /** Replaces a pad's sample. The replaced buffer is released here, on the calling thread;
        a voice still playing it keeps its own reference and plays to the end. Message thread. */
    void setPadSample (int bank, int pad, SampleBuffer buffer, double sampleRate);
    /** Whether the pad holds a sample. Message thread. */
    bool hasPadSample (int bank, int pad) const;
    /** Whether pad 0..15 of the current bank is sounding. Message thread. */
    bool isPadPlaying (int pad) const;
    /** The pad's sample length in seconds, 0 when empty or out of range. Any thread. */
    double getPadLengthSeconds (int bank, int pad) const;

    /** Releases every buffer the audio thread has let go of. Message thread, once a second. */
    void collectRetiredBuffers();

private:
    struct PadSlot
    {
        mutable juce::SpinLock lock; // held only to copy or swap `buffer`
        SampleBuffer buffer;
        std::atomic<double> sampleRate { 44100.0 };
        std::atomic<double> lengthSeconds { 0.0 };
    };

    struct Voice
    {
        SampleBuffer buffer;
        double sampleRate = 44100.0;
        double position = 0.0;
        std::int32_t pad = -1;
        float gain = 1.0f;
        bool stopping = false;
        bool active = false;
    };

    /** Moves a buffer reference into the retire ring. An empty pointer succeeds at once; a
        full ring returns false and leaves the pointer as it was. Audio thread. */
    bool tryRetire (SampleBuffer& buffer);

    void handleCommand (const Cmd& cmd);
    /** Adds up to a segment of one voice into the sums; ends the voice where it runs out. */
    void renderVoice (Voice& voice, float* sumL, float* sumR, int numSamples, double step, float fadeStep);
    void endVoice (Voice& voice);

    std::array<PadSlot, numPads> pads;
    std::array<Voice, numPads> voices;

    double sampleRate = 44100.0;
    juce::dsp::StateVariableTPTFilter<float> filterL, filterR;

    // 255 usable slots: the fifo underneath has 256 and always keeps one free.
    CommandQueue<Cmd, 255> cmdQueue;

    static constexpr int retireCapacity = 512;
    juce::AbstractFifo retireFifo { retireCapacity };
    std::array<SampleBuffer, retireCapacity> retireBuffer;

    JUCE_DECLARE_NON_COPYABLE (OneShotSampler)
};
