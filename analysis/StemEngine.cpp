#include "analysis/StemEngine.h"
#include "analysis/StemRequests.h"

#include "core/AudioGate.h"
#include "core/ThreadPriority.h"

#include <juce_events/juce_events.h>

#include <pthread.h>

namespace
{
constexpr long long maxSamples = 0x7fffffffLL;

/** Shown when a separation runs out of memory. */
juce::String outOfMemoryText()
{
    return juce::String::fromUTF8 ("Nicht genug Speicher für die Stem-Trennung.");
}

void post (const StemEngine::Callbacks& callbacks, std::function<void (const StemEngine::Callbacks&)> call)
{
    juce::MessageManager::callAsync ([callbacks, call = std::move (call)] { call (callbacks); });
}
} // namespace

//==============================================================================
class StemEngine::Job
{
public:
    Job (std::shared_ptr<const LoadedTrack> trackToSplit, Callbacks callbacksToUse,
         std::shared_ptr<std::atomic<bool>> flag, const WorkerPool::StopFlag& poolStopping, std::function<void()> whenEnded,
         std::shared_ptr<const std::function<void()>> beforeCacheRead)
        : track (std::move (trackToSplit)),
          callbacks (std::move (callbacksToUse)),
          cancelFlag (std::move (flag)),
          poolStop (poolStopping),
          ended (std::move (whenEnded)),
          cacheReadHook (std::move (beforeCacheRead))
    {
    }

    void run()
    {
        // Whatever the job delivers, or when it delivers nothing, the end is reported after it.
        struct EndReport
        {
            std::function<void()> ended;
            ~EndReport() { juce::MessageManager::callAsync (std::move (ended)); }
        } endReport { ended };

        if (track == nullptr || track->lengthSamples <= 0)
        {
            post (callbacks, [] (const Callbacks& c) {
                if (c.onError)
                    c.onError ("Kein Track geladen.");
            });
            return;
        }

        const auto flacFile = StemEngine::cacheFileForSource (track->file, track->sampleRate, track->lengthSamples);
        const auto resolved = StemEngine::resolveExistingCache (flacFile);
        const bool fromCache = resolved.existsAsFile();
        post (callbacks, [fromCache] (const Callbacks& c) {
            if (c.onStarted)
                c.onStarted (fromCache);
        });

        std::shared_ptr<juce::AudioBuffer<float>> stems;
        try
        {
            if (fromCache)
            {
                if (cacheReadHook != nullptr)
                    (*cacheReadHook)();
                stems = StemEngine::loadCache (resolved, track->lengthSamples, [this] { return stopped(); });
            }

            if (stems == nullptr)
            {
                if (stopped())
                    return;

                auto progress = [this] (float value) {
                    post (callbacks, [value] (const Callbacks& c) {
                        if (c.onProgress)
                            c.onProgress (value);
                    });
                };
                stems = StemSeparator::separate (track->buffer, track->sampleRate, StemEngine::separationOptions(), progress,
                                                 [this] { return stopped(); });
                if (stems == nullptr || stopped())
                    return;
                StemEngine::saveCache (flacFile, *stems, track->sampleRate, [this] { return stopped(); });
            }
        }
        catch (const std::bad_alloc&)
        {
            // Whatever the separation had allocated is gone with the stack; the deck keeps
            // playing without stems and the user learns why.
            stems.reset();
            post (callbacks, [] (const Callbacks& c) {
                if (c.onError)
                    c.onError (outOfMemoryText());
            });
            return;
        }

        if (! stopped())
            post (callbacks, [stems] (const Callbacks& c) {
                if (c.onReady)
                    c.onReady (stems);
            });
    }

private:
    bool stopped() const { return poolStop.load() || cancelFlag->load(); }

    const std::shared_ptr<const LoadedTrack> track;
    const Callbacks callbacks;
    const std::shared_ptr<std::atomic<bool>> cancelFlag;
    const WorkerPool::StopFlag& poolStop;
    const std::function<void()> ended;
    const std::shared_ptr<const std::function<void()>> cacheReadHook;
};

//==============================================================================
StemEngine::StemEngine()
    : pool ("StemEngine", 1, threadpriority::Work::userWaiting)
{
    cacheDir().createDirectory();
    audiogate::registerFormats (formatManager);
}

StemEngine::~StemEngine()
{
    for (auto& flag : deckCancel)
        if (flag != nullptr)
            flag->exchange (true);
    // Drops the queued jobs and waits for the running one, however long its separation takes
    // to notice the flags: a thread killed mid-job aborts the whole program.
    pool.dropWaiting();
    batchCancel.exchange (true);
    if (batchThread.joinable())
        batchThread.join();
}

StemSeparator::Options StemEngine::separationOptions()
{
    StemSeparator::Options o;
    o.bassHz = 250.0;
    o.vocalLowHz = 300.0;
    o.vocalHighHz = 8000.0;
    o.harmonicMedian = 17;
    o.percussiveMedian = 17;
    o.maskPower = 2.0f;
    return o;
}

void StemEngine::requestForDeck (int deck, std::shared_ptr<const LoadedTrack> track, Callbacks callbacks)
{
    if (closed)
        return;
    deck = juce::jlimit (0, 3, deck);
    auto& slot = deckCancel[(std::size_t) deck];
    if (slot != nullptr)
        slot->exchange (true);
    slot = std::make_shared<std::atomic<bool>> (false);
    stemrequests::countRequest (deck);
    stemrequests::begun (deck, track);

    // The deck's views follow the request through these reports, whoever made it.
    const int request = stemrequests::count (deck);
    auto started = std::move (callbacks.onStarted);
    callbacks.onStarted = [deck, request, started] (bool fromCache)
    {
        stemrequests::started (deck, request, fromCache);
        if (started)
            started (fromCache);
    };
    auto progress = std::move (callbacks.onProgress);
    callbacks.onProgress = [deck, request, progress] (float p)
    {
        stemrequests::progressed (deck, request, p);
        if (progress)
            progress (p);
    };
    pool.add ([track = std::move (track), callbacks = std::move (callbacks), slot, deck, request, hook = stemrequests::cacheReadHook()] (
                  const WorkerPool::StopFlag& stop) {
        Job (track, callbacks, slot, stop,
             [deck, request] {
                 stemrequests::ended (deck, request);
                 stemrequests::countFinished (deck);
             },
             hook)
            .run();
    });
}

namespace stemrequests
{
namespace
{
std::array<int, 4> requests {};
std::array<int, 4> finishedJobs {};
std::array<Latest, 4> latestRequests {};
std::shared_ptr<const std::function<void()>> readHook;
std::size_t slotOf (int deck) { return (std::size_t) juce::jlimit (0, 3, deck); }
} // namespace

int count (int deck) noexcept { return requests[slotOf (deck)]; }
void countRequest (int deck) noexcept { ++requests[slotOf (deck)]; }
int finished (int deck) noexcept { return finishedJobs[slotOf (deck)]; }
void countFinished (int deck) noexcept { ++finishedJobs[slotOf (deck)]; }
const Latest& latest (int deck) noexcept { return latestRequests[slotOf (deck)]; }

void begun (int deck, std::weak_ptr<const LoadedTrack> track)
{
    auto& l = latestRequests[slotOf (deck)];
    l.phase = 1;
    l.progress = 0.0f;
    l.track = std::move (track);
}

void started (int deck, int request, bool fromCache) noexcept
{
    if (request == count (deck))
        latestRequests[slotOf (deck)].phase = fromCache ? 2 : 1;
}

void progressed (int deck, int request, float progress) noexcept
{
    if (request == count (deck))
        latestRequests[slotOf (deck)].progress = progress;
}

void ended (int deck, int request) noexcept
{
    if (request == count (deck))
        latestRequests[slotOf (deck)].phase = 0;
}

void setCacheReadHookForTesting (std::function<void()> hook)
{
    readHook = hook ? std::make_shared<const std::function<void()>> (std::move (hook)) : nullptr;
}

std::shared_ptr<const std::function<void()>> cacheReadHook() { return readHook; }
} // namespace stemrequests

void StemEngine::cancelDeck (int deck)
{
    if (auto& flag = deckCancel[(std::size_t) juce::jlimit (0, 3, deck)])
        flag->exchange (true);
    stemrequests::ended (deck, stemrequests::count (deck));
}

void StemEngine::close()
{
    closed = true;
    for (int deck = 0; deck < 4; ++deck)
        cancelDeck (deck);
    pool.dropWaiting();
    closeLibraryBatch();
}

bool StemEngine::hasCache (const LoadedTrack& track) const
{
    return resolveExistingCache (cacheFileFor (track)).existsAsFile();
}

bool StemEngine::hasCacheForFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return false;
    juce::AudioFormatManager formats;
    audiogate::registerFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr || reader->lengthInSamples <= 0 || ! (reader->sampleRate > 0.0))
        return false;
    const auto n = std::min (reader->lengthInSamples, maxSamples);
    return resolveExistingCache (cacheFileForSource (file, reader->sampleRate, n)).existsAsFile();
}

//==============================================================================
void StemEngine::enqueueLibraryStems (const std::vector<juce::File>& files)
{
    if (files.empty())
        return;

    std::thread finished;
    bool start = false;
    {
        const juce::ScopedLock sl (batchLock);
        if (batchClosed)
            return;
        if (! batchRunning)
        {
            batchQueue.clear();
            batchTotal = batchDone = batchSeparated = batchCached = batchFailed = 0;
            batchCurrentProgress = 0.0f;
            batchCurrentName.clear();
            batchCancel = false;
            batchRunning = true;
            finished = std::move (batchThread);
            start = true;
        }
        batchQueue.insert (batchQueue.end(), files.begin(), files.end());
        batchTotal += (juce::int32) files.size();
    }
    if (finished.joinable())
        finished.join();
    if (start)
        batchThread = std::thread ([this] { runBatchWorker(); });
}

void StemEngine::cancelLibraryBatch()
{
    batchCancel.exchange (true);
    const juce::ScopedLock sl (batchLock);
    batchQueue.clear();
}

void StemEngine::closeLibraryBatch()
{
    {
        // Under the batch lock, so that no enqueue between the two starts a batch anew.
        const juce::ScopedLock sl (batchLock);
        batchClosed = true;
    }
    cancelLibraryBatch();
}

StemEngine::BatchProgress StemEngine::getBatchProgress() const
{
    const juce::ScopedLock sl (batchLock);
    BatchProgress p;
    p.total = batchTotal;
    p.done = batchDone;
    p.separated = batchSeparated;
    p.cached = batchCached;
    p.failed = batchFailed;
    p.currentProgress = batchCurrentProgress.load();
    p.currentName = batchCurrentName;
    p.currentPath = batchCurrentPath;
    p.running = batchRunning;
    return p;
}

void StemEngine::runBatchWorker()
{
    pthread_setname_np (pthread_self(), "Stem Batch");
    threadpriority::lowerCurrentThread (threadpriority::Work::background);
    for (;;)
    {
        juce::File file;
        {
            const juce::ScopedLock sl (batchLock);
            if (batchCancel || batchQueue.empty())
            {
                // Cleared under the same lock as the empty-queue test, so a file enqueued
                // meanwhile is either taken here or starts a new batch.
                batchRunning = false;
                batchCurrentName.clear();
                batchCurrentPath.clear();
                batchCurrentProgress = 0.0f;
                return;
            }
            file = batchQueue.front();
            batchQueue.pop_front();
            batchCurrentName = file.getFileNameWithoutExtension();
            batchCurrentPath = file.getFullPathName();
            batchCurrentProgress = 0.0f;
        }
        processOneStemFile (file);
        const juce::ScopedLock sl (batchLock);
        ++batchDone;
    }
}

void StemEngine::processOneStemFile (const juce::File& file)
{
    auto countFailed = [this] {
        const juce::ScopedLock sl (batchLock);
        ++batchFailed;
    };

    std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (file));
    if (reader == nullptr)
        return countFailed();
    const double rate = reader->sampleRate;
    if (reader->lengthInSamples < 1 || ! (rate > 0.0) || reader->lengthInSamples > (juce::int64) (rate * 60.0 * 60.0 * 4.0))
        return countFailed();

    const auto n = std::min (reader->lengthInSamples, maxSamples);
    const auto flacFile = cacheFileForSource (file, rate, n);
    if (resolveExistingCache (flacFile).existsAsFile())
    {
        const juce::ScopedLock sl (batchLock);
        ++batchCached;
        return;
    }
    if (batchCancel)
        return;

    try
    {
        // Decoded to the stream's real end, in a buffer that grows with what is decoded.
        juce::AudioBuffer<float> audio;
        std::int64_t decoded = 0;
        const auto limit = std::min (maxSamples, (long long) (rate * 60.0 * 60.0 * 4.0));
        // A quit or a cancel stops a long file's decode too, not only its separation.
        const auto end = audiogate::decodeWhole (*reader, audio, limit, decoded, {}, &batchCancel);
        if (batchCancel)
            return;
        if (end != audiogate::DecodeEnd::complete || decoded <= 0)
            return countFailed();
        reader.reset();

        const auto stems = StemSeparator::separate (
            audio, rate, separationOptions(), [this] (float p) { batchCurrentProgress = p; },
            [this] { return batchCancel.load(); });
        if (stems == nullptr || batchCancel)
            return;
        // Keyed as a deck keys the loaded track: by the length that really decoded. A cancel
        // (the program quitting) stops the write too: the cache entry is made another time.
        if (saveCache (decoded == n ? flacFile : cacheFileForSource (file, rate, decoded), *stems, rate,
                       [this] { return batchCancel.load(); }))
        {
            const juce::ScopedLock sl (batchLock);
            ++batchSeparated;
        }
        else if (! batchCancel)
        {
            countFailed();
        }
    }
    catch (const std::bad_alloc&)
    {
        countFailed(); // the batch goes on with the next, perhaps shorter, file
    }
}
