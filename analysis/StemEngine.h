#pragma once

#include "analysis/StemSeparator.h"
#include "core/LoadedTrack.h"
#include "core/OrphanThreads.h"
#include "core/WorkerPool.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

/** Produces the 8-channel stems of tracks: per deck in a background job that loads them from
    the stem cache or separates and caches them, and for the library in a batch on a thread of
    its own that fills the cache. It never touches a deck: the caller installs the stems.

    Created and destroyed on the message thread, which makes every call unless noted.
*/
class StemEngine
{
public:
    /** The four callbacks of a deck request, all called on the message thread; any may be empty. */
    struct Callbacks
    {
        std::function<void (float)> onProgress;                                 ///< separation progress 0..1
        std::function<void (std::shared_ptr<juce::AudioBuffer<float>>)> onReady; ///< the stems, never null
        std::function<void (juce::String)> onError;                             ///< why the job could not deliver
        std::function<void (bool)> onStarted;                                   ///< true when served from the cache
    };

    /** Counters of the library batch, copied under its lock. */
    struct BatchProgress
    {
        juce::int32 total = 0;     ///< files enqueued since the batch started
        juce::int32 done = 0;      ///< files finished, whatever the outcome
        juce::int32 separated = 0; ///< separated and cached
        juce::int32 cached = 0;    ///< skipped, a cache file existed
        juce::int32 failed = 0;    ///< could not be read or cached
        float currentProgress = 0.0f;
        juce::String currentName, currentPath;
        bool running = false;
    };

    StemEngine();
    ~StemEngine();

    /** Queues a job for the deck (clamped to 0..3) that supersedes the deck's previous one. */
    void requestForDeck (int deck, std::shared_ptr<const LoadedTrack> track, Callbacks callbacks);

    /** Tells the deck's current job to stop; it posts nothing more. */
    void cancelDeck (int deck);

    /** As the program quits: every deck's job stops and posts nothing more, jobs not yet
        started are dropped, the library batch is closed (see closeLibraryBatch), and a deck
        request from now on starts nothing. The destructor then waits for none of the stem
        threads: they run below the window's priority, and on a busy machine one could take
        seconds to see the stop and free its buffers. Each owns what it still touches; one that
        is reading, decoding or separating ends right where it sees the stop, freeing nothing
        (see orphanthreads::endHere), one that is writing a cache file gives the file up and
        ends on its own. What it was making is made again when next asked for. */
    void close();

    /** True when cached stems exist for the track (its FLAC cache file or the WAV fallback). */
    bool hasCache (const LoadedTrack& track) const;

    /** True when cached stems exist for the file at the rate and length its reader reports.
        Any thread. */
    static bool hasCacheForFile (const juce::File& file);

    /** Adds files to the library batch, starting one when none runs. */
    void enqueueLibraryStems (const std::vector<juce::File>& files);

    /** Stops the batch after its current file and drops the queue. Message or shutdown thread. */
    void cancelLibraryBatch();

    /** As the program quits: cancels the batch, and no file enqueued from now on starts
        another one (the automatic DJ and the analysis still run until the window closes); the
        destructor does not wait for a batch thread still busy. Message or shutdown thread. */
    void closeLibraryBatch();

    BatchProgress getBatchProgress() const;

    //==============================================================================
    // The stem cache: one 8-channel 24-bit FLAC (or WAV) file per source-file version.
    // None of these keeps state; any thread.

    /** The folder "StemCache" in the product's application-data folder. */
    static juce::File cacheDir();

    /** The FLAC cache file of a source decoded at the given rate and length (nothing is checked). */
    static juce::File cacheFileForSource (const juce::File& source, double sampleRate, long long numSamples);

    /** The cache file of a loaded track. */
    juce::File cacheFileFor (const LoadedTrack& track) const;

    /** The FLAC file when it exists, else its WAV sibling when that exists, else the FLAC file. */
    static juce::File resolveExistingCache (const juce::File& flacFile);

    /** Asked now and then during a long read or write of a cache file; true gives it up. */
    using Stop = std::function<bool()>;

    /** The 8-channel stems of a cache file, or empty when the file is missing, damaged, not a
        stems file or more than 4 samples off expectedSamples (below 1: no expectation), or
        when `stop` (may be empty) said so during the decode. */
    static std::shared_ptr<juce::AudioBuffer<float>> loadCache (const juce::File& file, long long expectedSamples, const Stop& stop = {});

    /** Writes the stems as FLAC, or WAV when FLAC fails; true when a file was written
        completely. The file appears whole or not at all: when `stop` (may be empty) says so
        between two blocks, the write is given up, nothing of it stays and false is returned. */
    static bool saveCache (const juce::File& file, const juce::AudioBuffer<float>& stems, double sampleRate, const Stop& stop = {});

    /** Writes and reads back a test buffer through the cache format; message gets the outcome. */
    static bool selfTestCacheRoundTrip (juce::String& message);

    /** The options every separation of the engine uses. */
    static StemSeparator::Options separationOptions();

private:
    class Job;
    struct Batch;
    struct Posts;

    WorkerPool pool;
    std::array<std::shared_ptr<std::atomic<bool>>, 4> deckCancel;
    const std::shared_ptr<Posts> posts;
    const std::shared_ptr<Batch> batch;
    std::thread batchThread;
    std::shared_ptr<orphanthreads::Tie> batchTie;
    bool closed = false; // message thread only

    JUCE_DECLARE_NON_COPYABLE (StemEngine)
};
