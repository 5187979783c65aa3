#pragma once

#include "core/LoadedTrack.h"
#include "core/WorkerPool.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

/** Decodes whole audio files into memory on a small pool of background threads and hands
    each result, a LoadedTrack, back to the message thread. Files are read through the audio
    gate (core/AudioGate.h): a track is as long as the audio its file really holds.

    The loader does not know which load is current: callers discard results they no longer
    want. Results of jobs still queued or running when the loader is destroyed are never
    delivered: a running decode stops within a chunk, so the program's end does not wait for it.
*/
class TrackLoader
{
public:
    using Callback = std::function<void (std::shared_ptr<LoadedTrack>, juce::String)>;

    TrackLoader();
    ~TrackLoader();

    /** Queues a decode of the file. Exactly one call of the callback follows on the message
        thread: a track and an empty text, or a null track and a German error text.
        Message thread; the callback must not be empty. */
    void loadAsync (const juce::File& file, Callback callback);

    /** Decodes a file on the calling thread; returns the track or sets the error text.
        What a pool job runs; also used by tools that need a track at once. A raised `stop`
        (may be null) ends the decode early with no track and no error. */
    std::shared_ptr<LoadedTrack> decode (const juce::File& file, juce::String& error, const std::atomic<bool>* stop = nullptr) const;

    /** Bytes the machine can still give for a decoded buffer: the kernel's estimate of
        available memory, or the limit set for testing when there is one. */
    std::int64_t availableMemoryBytes() const;

    /** Pretends the machine has only this many bytes free (negative: use the real figure). */
    void setMemoryLimitForTesting (std::int64_t bytes) noexcept { memoryLimitForTesting = bytes; }

    /** The gated formats; other readers of outside audio (import, analysis) may share them. */
    juce::AudioFormatManager& getFormatManager() noexcept { return formats; }
    int getNumThreads() const noexcept { return pool.getNumThreads(); }

    /** Results handed to their callbacks so far, each counted once its callback has returned:
        what a caller waits on to know that a load it no longer wants has come back and was
        dropped. Any thread. */
    int getNumDelivered() const noexcept { return delivered->load(); }

    static constexpr std::int64_t maxFrames = 2147483136;   // 2^31 - 512
    static constexpr double maxSeconds = 4.0 * 60.0 * 60.0;

private:
    juce::AudioFormatManager formats;
    std::atomic<std::int64_t> memoryLimitForTesting { -1 };
    // Shared with the messages in flight, which may run after the loader is gone.
    std::shared_ptr<std::atomic<int>> delivered = std::make_shared<std::atomic<int>> (0);
    WorkerPool pool; // last: destroyed first, while the members its jobs use still exist

    JUCE_DECLARE_NON_COPYABLE (TrackLoader)
};
