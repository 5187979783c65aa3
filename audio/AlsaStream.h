#pragma once

#include "core/CallSlot.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

struct _snd_pcm;

/** One output stream on one ALSA PCM, on a thread of its own that opens the PCM, writes every
    block to it and closes it again. No other thread ever touches the PCM, so it is never
    closed while a write to it is under way: alsa-lib aborts the whole program when that
    happens.

    A card that stops taking audio (a USB interface that hangs, a sound server that stalls)
    holds the thread inside its write, in the driver, for as long as it likes. Its owner waits
    for it only within a bound and then leaves it: the thread closes the PCM itself once the
    write comes back, and ends. A stream on the same PCM opens it only once every earlier
    stream has closed it, so nothing is ever reopened under a thread still inside it either.

    Shared by its owner and its thread; whichever lets go last frees it.
*/
class AlsaStream
{
public:
    /** What to open: the PCM by its ALSA name, the rate, the channels the PCM is opened with,
        which of them the callback gets (the others play silence), and the frames of one
        callback. */
    struct Format
    {
        juce::String pcmName;
        double sampleRate = 44100.0;
        int pcmChannels = 2;
        juce::BigInteger activeChannels;
        int blockSize = 512;
    };

    enum class State
    {
        opening,
        waiting, ///< for an earlier stream on the same PCM to close it
        running,
        failed,  ///< the PCM could not be opened or stopped working; see getError()
        ended
    };

    /** Starts a stream: its thread waits until no earlier stream holds the same PCM, then opens
        it and plays silence until a callback is installed. Message thread. */
    static std::shared_ptr<AlsaStream> start (const Format& format);

    ~AlsaStream();

    State getState() const noexcept { return state.load(); }

    /** Waits while the stream is opening, at most timeoutMs; true once it runs. A stream that
        waits for an earlier one is not waited for. Message thread. */
    bool waitWhileOpening (int timeoutMs);

    /** Why the stream failed; empty otherwise. Any thread, once getState() said failed. */
    juce::String getError() const;

    /** The callback that renders every block; exchanging it waits until no call is inside the
        previous one (a call never waits for the card). Message thread. */
    CallSlot<juce::AudioIODeviceCallback>& callback() noexcept { return callbackSlot; }

    /** Asks the thread to end and waits at most boundMs for it to close the PCM. False when
        it is still inside the driver: it is left behind and closes the PCM itself as soon as
        the card lets it go. Message thread. */
    bool end (int boundMs);

    /** How long the card has not taken audio: the milliseconds the thread has sat inside one
        write, or has waited to open the PCM; 0 while the stream plays. Any thread. */
    double msNotAnswered() const noexcept;

    /** The sample bits the PCM took (0 until it runs), the latency of its buffer in frames, and
        the underruns counted so far. Any thread. */
    int getBitDepth() const noexcept { return bitDepth.load(); }
    int getLatencyFrames() const noexcept { return latencyFrames.load(); }
    int getXRunCount() const noexcept { return xruns.load(); }

    /** Streams whose thread has not ended yet, those left behind among them. Any thread. */
    static int threadsAlive();

private:
    explicit AlsaStream (const Format& format);

    void run();
    bool waitForEarlierStreams();
    bool open();
    void play();
    bool fail (int alsaError); // always false

    const Format format;
    const double createdMs;
    std::uint64_t order = 0; // place among the streams started, for the wait on earlier ones

    std::atomic<State> state { State::opening };
    std::atomic<bool> exitRequested { false };
    std::atomic<double> writeSinceMs { 0.0 }; // when the write under way began; 0 between writes
    std::atomic<int> bitDepth { 0 }, latencyFrames { 0 }, xruns { 0 };
    std::atomic<int> alsaError { 0 }; // why it failed, as ALSA said it
    juce::WaitableEvent settled; // told at each change of state
    juce::WaitableEvent finished { true };

    CallSlot<juce::AudioIODeviceCallback> callbackSlot;

    // Owned by the thread once it runs: the PCM, the audio it renders and the bytes it writes.
    _snd_pcm* pcm = nullptr;
    juce::AudioBuffer<float> rendered;
    juce::Array<float*> callbackChannels;
    std::unique_ptr<juce::AudioData::Converter> converter;
    juce::HeapBlock<char> converted;  // the PCM's samples, interleaved or channel after channel
    std::vector<void*> channelStarts; // where each channel's next frame lies (not interleaved)
    bool isInterleaved = true;
    int sampleBytes = 0, frameBytes = 0;

    JUCE_DECLARE_NON_COPYABLE (AlsaStream)
};
