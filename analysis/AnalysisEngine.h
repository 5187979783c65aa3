#pragma once

#include "core/WaveformData.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

/** Analyses library tracks one after another on the "Analysis Engine" thread.

    The library service owns the one engine: it queues tracks without analysis as normal
    jobs and a track that goes onto a deck as a priority job; the browser reorders the
    waiting jobs by the rows it shows and polls the progress. Every finished job, failures
    included, goes to the result callback on the analysis thread; a job cut short because
    the engine is being destroyed delivers nothing.
*/
class AnalysisEngine : private juce::Thread
{
public:
    /** One analysis outcome. `ok` is true once the file opened, also when no tempo was found. */
    struct Result
    {
        bool ok = false;
        double bpm = 0.0;
        double firstBeat = 0.0;           ///< seconds
        double confidence = 0.0;          ///< 0..1
        double firstDownbeat = -1.0;      ///< seconds, -1 when no grid was found
        double downbeatConfidence = 0.0;  ///< 0..1
        double downbeatAccent = 0.0;      ///< mean bar-position accent of the own estimate
        double downbeatSignificance = 0.0; ///< t-statistic of that accent
        juce::String key;                 ///< "Am", "F", "Bbm" ...; empty when none was found
        double chroma[12] = {};           ///< pitch-class energies C..B, summing to 1
        std::shared_ptr<WaveformData> waveform;
        juce::String error;               ///< German text; with `ok` it says why no tempo was found
        double seconds = -1.0;            ///< the audio that decoded, the file's true length; -1 when not measured
        bool away = false;                ///< the file or its folder was absent (a drive away): nothing is known of it
        bool notReadable = false;         ///< the file is there but was not read here (its permissions, a refused read): nothing is known of it

        ~Result();
    };

    struct Job
    {
        long long trackId = 0;
        juce::File file;
        bool priority = false;
    };

    struct Progress
    {
        int total = 0;
        int done = 0;
        juce::String currentName;
        long long currentTrackId = 0;
        double fraction = 0.0;
        int stage = 0;
    };

    /** Starts the "Analysis Engine" thread. The format manager (filled by
        audiogate::registerFormats, so that files are read through the gate) must outlive the engine;
        onResult (may be empty) is called on the analysis thread once per finished job. */
    AnalysisEngine (juce::AudioFormatManager& formatManager, std::function<void (long long, const Result&)> onResult);

    /** Stops the thread (a running analysis is cancelled) within 15 seconds; waiting jobs are dropped. */
    ~AnalysisEngine() override;

    /** Queues a track (id > 0) and wakes the thread; an id that is already waiting is ignored.
        A priority job goes to the front. Any thread. */
    void enqueue (long long trackId, const juce::File& file, bool isPriority);

    /** Priority jobs first, then the waiting jobs whose ids are visible in the given order,
        then the rest in queue order. Any thread. */
    void reprioritize (const std::vector<long long>& visibleIds);

    /** The ordering rule of reprioritize on (track id, priority) pairs. */
    static std::vector<long long> reorderQueueForTest (const std::vector<std::pair<long long, bool>>& queued,
                                                       const std::vector<long long>& visibleIds);

    /** The waiting ids plus the one being analysed. Any thread. */
    std::set<long long> snapshotQueued() const;

    /** True when the id is being analysed or waiting. Any thread. */
    bool isQueued (long long trackId) const;

    /** Counters of the current batch and the running job. Any thread. */
    Progress getProgress() const;

    /** Jobs waiting or running, read without a lock. A job counts until its result has been
        handed to onResult and the progress shows it done. Any thread. */
    int getPendingJobCount() const noexcept { return pendingJobs.load(); }

    /** A number that moves whenever the set snapshotQueued() returns may have changed, so
        a poller can skip copying an unchanged backlog. Any thread. */
    juce::uint32 getQueueGeneration() const noexcept { return queueGeneration.load(); }

    /** Decodes and analyses one file synchronously on the calling thread: waveform bands,
        chroma and key, tempo, beat grid and downbeat. shouldCancel (may be empty) is polled
        while reading and between stages; onProgress (may be empty) receives a fraction 0..1
        (exactly 1.0 last on success) and a stage 1..3. keepSamples runs the beat tracker. */
    static Result analyzeFile (juce::AudioFormatManager& formatManager, const juce::File& file, bool keepSamples,
                               std::function<bool()> shouldCancel, std::function<void (double, int)> onProgress);

private:
    void run() override;

    juce::AudioFormatManager& formatManager;
    std::function<void (long long, const Result&)> onResult;

    juce::CriticalSection queueLock;
    std::deque<Job> queue;
    std::set<long long> queuedIds;
    std::vector<long long> lastVisibleOrder;   // the list of the last reprioritize
    bool queueInVisibleOrder = false;          // no job arrived since it
    juce::WaitableEvent wakeEvent { false };
    std::atomic<int> pendingJobs { 0 };
    std::atomic<juce::uint32> queueGeneration { 0 };
    std::atomic<int> totalJobs { 0 };
    std::atomic<int> doneJobs { 0 };
    std::atomic<long long> currentTrackId { 0 };
    std::atomic<double> currentFraction { 0.0 };
    std::atomic<int> currentStage { 0 };
    juce::String currentName;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnalysisEngine)
};
