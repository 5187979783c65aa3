#include "analysis/StemEngine.h"
#include "analysis/StemRequests.h"

#include "core/AudioGate.h"
#include "core/ThreadPriority.h"

#include <juce_events/juce_events.h>

#include <mutex>

#include <pthread.h>

namespace
{
constexpr long long maxSamples = 0x7fffffffLL;

/** Shown when a separation runs out of memory. */
juce::String outOfMemoryText()
{
    return juce::String::fromUTF8 ("Nicht genug Speicher für die Stem-Trennung.");
}

} // namespace

//==============================================================================
/** Every call a job makes to the message thread passes here. Closed as the program quits:
    from then on no job calls the message thread again, so one that ends after the message
    manager is gone never reaches it. */
struct StemEngine::Posts
{
    void post (std::function<void()> call)
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (open)
            juce::MessageManager::callAsync (std::move (call));
    }

    void post (const Callbacks& callbacks, std::function<void (const Callbacks&)> call)
    {
        post ([callbacks, call = std::move (call)] { call (callbacks); });
    }

    void close()
    {
        const std::lock_guard<std::mutex> guard (lock);
        open = false;
    }

    bool closed()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return ! open;
    }

private:
    std::mutex lock;
    bool open = true;
};

//==============================================================================
/** The library batch: everything its thread touches, shared by the engine and the thread,
    so that a thread the engine no longer waits for (the program quitting) outlives it. */
struct StemEngine::Batch
{
    Batch() { audiogate::registerFormats (formatManager); }

    void runWorker();
    void processOneFile (const juce::File& file);

    /** The batch's stop, seen where it holds no lock and writes nothing: as the program quits
        the thread ends right here, its buffers left to the process end (see
        orphanthreads::endHere). */
    bool stoppedHere()
    {
        if (closed)
        {
            {
                const juce::ScopedLock sl (lock);
                markEnded();
            }
            orphanthreads::endHere();
        }
        return cancel.load();
    }

    /** The batch runs no more. Under the lock. */
    void markEnded()
    {
        running = false;
        currentName.clear();
        currentPath.clear();
        currentProgress = 0.0f;
    }

    juce::AudioFormatManager formatManager; // the batch thread's only
    juce::CriticalSection lock;
    std::deque<juce::File> queue;
    bool running = false;
    juce::int32 total = 0, done = 0, separated = 0, cached = 0, failed = 0;
    juce::String currentName, currentPath;
    std::atomic<bool> cancel { false };
    std::atomic<bool> closed { false };
    std::atomic<float> currentProgress { 0.0f };
};

//==============================================================================
class StemEngine::Job
{
public:
    Job (std::shared_ptr<const LoadedTrack> trackToSplit, Callbacks callbacksToUse,
         std::shared_ptr<std::atomic<bool>> flag, const WorkerPool::StopFlag& poolStopping, std::function<void()> whenEnded,
         std::shared_ptr<const std::function<void()>> beforeCacheRead, std::shared_ptr<Posts> postsToUse)
        : posts (std::move (postsToUse)),
          track (std::move (trackToSplit)),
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
            Posts& posts;
            std::function<void()> ended;
            ~EndReport() { posts.post (std::move (ended)); }
        } endReport { *posts, ended };

        if (track == nullptr || track->lengthSamples <= 0)
        {
            posts->post (callbacks, [] (const Callbacks& c) {
                if (c.onError)
                    c.onError ("Kein Track geladen.");
            });
            return;
        }

        const auto flacFile = StemEngine::cacheFileForSource (track->file, track->sampleRate, track->lengthSamples);
        const auto resolved = StemEngine::resolveExistingCache (flacFile);
        const bool fromCache = resolved.existsAsFile();
        posts->post (callbacks, [fromCache] (const Callbacks& c) {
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
                stems = StemEngine::loadCache (resolved, track->lengthSamples, [this] { return stoppedHere(); });
            }

            if (stems == nullptr)
            {
                if (stopped())
                    return;

                auto progress = [this] (float value) {
                    posts->post (callbacks, [value] (const Callbacks& c) {
                        if (c.onProgress)
                            c.onProgress (value);
                    });
                };
                stems = StemSeparator::separate (track->buffer, track->sampleRate, StemEngine::separationOptions(), progress,
                                                 [this] { return stoppedHere(); });
                if (stems == nullptr || stoppedHere())
                    return;
                StemEngine::saveCache (flacFile, *stems, track->sampleRate, [this] { return stopped(); });
                // A save given up as the program quits leaves the stems to the process end too.
                if (stoppedHere())
                    return;
            }
        }
        catch (const std::bad_alloc&)
        {
            // Whatever the separation had allocated is gone with the stack; the deck keeps
            // playing without stems and the user learns why.
            stems.reset();
            posts->post (callbacks, [] (const Callbacks& c) {
                if (c.onError)
                    c.onError (outOfMemoryText());
            });
            return;
        }

        if (! stopped())
            posts->post (callbacks, [stems] (const Callbacks& c) {
                if (c.onReady)
                    c.onReady (stems);
            });
    }

private:
    bool stopped() const { return poolStop.load() || cancelFlag->load(); }

    /** The stop, seen where the job holds no lock and writes nothing: as the program quits
        the thread ends right here, its buffers left to the process end (see
        orphanthreads::endHere). */
    bool stoppedHere() const
    {
        if (posts->closed())
            orphanthreads::endHere();
        return stopped();
    }

    const std::shared_ptr<Posts> posts;
    const std::shared_ptr<const LoadedTrack> track;
    const Callbacks callbacks;
    const std::shared_ptr<std::atomic<bool>> cancelFlag;
    const WorkerPool::StopFlag& poolStop;
    const std::function<void()> ended;
    const std::shared_ptr<const std::function<void()>> cacheReadHook;
};

//==============================================================================
StemEngine::StemEngine()
    : pool ("StemEngine", 1, threadpriority::Work::userWaiting),
      posts (std::make_shared<Posts>()),
      batch (std::make_shared<Batch>())
{
    cacheDir().createDirectory();
}

StemEngine::~StemEngine()
{
    for (auto& flag : deckCancel)
        if (flag != nullptr)
            flag->exchange (true);
    // Drops the queued jobs and waits for the running one, however long its separation takes
    // to notice the flags (a thread killed mid-job aborts the whole program); after close()
    // the pool's thread is let go instead.
    pool.dropWaiting();
    batch->cancel.exchange (true);
    if (batchThread.joinable())
    {
        if (batch->closed)
        {
            batchTie->orphan();
            batchThread.detach();
        }
        else
        {
            batchThread.join();
        }
    }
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
    pool.add ([track = std::move (track), callbacks = std::move (callbacks), slot, deck, request, hook = stemrequests::cacheReadHook(),
               posts = posts] (const WorkerPool::StopFlag& stop) {
        Job (track, callbacks, slot, stop,
             [deck, request] {
                 stemrequests::ended (deck, request);
                 stemrequests::countFinished (deck);
             },
             hook, posts)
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
    posts->close();
    for (int deck = 0; deck < 4; ++deck)
        cancelDeck (deck);
    pool.letGo();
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
        const juce::ScopedLock sl (batch->lock);
        if (batch->closed)
            return;
        if (! batch->running)
        {
            batch->queue.clear();
            batch->total = batch->done = batch->separated = batch->cached = batch->failed = 0;
            batch->currentProgress = 0.0f;
            batch->currentName.clear();
            batch->cancel = false;
            batch->running = true;
            finished = std::move (batchThread);
            start = true;
        }
        batch->queue.insert (batch->queue.end(), files.begin(), files.end());
        batch->total += (juce::int32) files.size();
    }
    if (finished.joinable())
        finished.join();
    if (start)
    {
        batchTie = std::make_shared<orphanthreads::Tie>();
        batchThread = std::thread ([b = batch, tie = batchTie]() mutable {
            tie->bindToThisThread();
            b->runWorker();
            b.reset(); // the batch may end here, before the thread counts itself out
            tie->threadEnded();
        });
    }
}

void StemEngine::cancelLibraryBatch()
{
    batch->cancel.exchange (true);
    const juce::ScopedLock sl (batch->lock);
    batch->queue.clear();
}

void StemEngine::closeLibraryBatch()
{
    {
        // Under the batch lock, so that no enqueue between the two starts a batch anew.
        const juce::ScopedLock sl (batch->lock);
        batch->closed = true;
    }
    cancelLibraryBatch();
}

StemEngine::BatchProgress StemEngine::getBatchProgress() const
{
    const juce::ScopedLock sl (batch->lock);
    BatchProgress p;
    p.total = batch->total;
    p.done = batch->done;
    p.separated = batch->separated;
    p.cached = batch->cached;
    p.failed = batch->failed;
    p.currentProgress = batch->currentProgress.load();
    p.currentName = batch->currentName;
    p.currentPath = batch->currentPath;
    p.running = batch->running;
    return p;
}

void StemEngine::Batch::runWorker()
{
    pthread_setname_np (pthread_self(), "Stem Batch");
    threadpriority::lowerCurrentThread (threadpriority::Work::background);
    for (;;)
    {
        juce::File file;
        {
            const juce::ScopedLock sl (lock);
            if (cancel || queue.empty())
            {
                // Cleared under the same lock as the empty-queue test, so a file enqueued
                // meanwhile is either taken here or starts a new batch.
                markEnded();
                return;
            }
            file = queue.front();
            queue.pop_front();
            currentName = file.getFileNameWithoutExtension();
            currentPath = file.getFullPathName();
            currentProgress = 0.0f;
        }
        processOneFile (file);
        const juce::ScopedLock sl (lock);
        ++done;
    }
}

void StemEngine::Batch::processOneFile (const juce::File& file)
{
    auto countFailed = [this] {
        const juce::ScopedLock sl (lock);
        ++failed;
    };

    std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (file));
    if (reader == nullptr)
        return countFailed();
    const double rate = reader->sampleRate;
    if (reader->lengthInSamples < 1 || ! (rate > 0.0) || reader->lengthInSamples > (juce::int64) (rate * 60.0 * 60.0 * 4.0))
        return countFailed();

    const auto n = std::min (reader->lengthInSamples, maxSamples);
    const auto flacFile = StemEngine::cacheFileForSource (file, rate, n);
    if (StemEngine::resolveExistingCache (flacFile).existsAsFile())
    {
        const juce::ScopedLock sl (lock);
        ++cached;
        return;
    }
    if (cancel)
        return;

    try
    {
        // Decoded to the stream's real end, in a buffer that grows with what is decoded.
        juce::AudioBuffer<float> audio;
        std::int64_t decoded = 0;
        const auto limit = std::min (maxSamples, (long long) (rate * 60.0 * 60.0 * 4.0));
        // A quit or a cancel stops a long file's decode too, not only its separation.
        const auto end = audiogate::decodeWhole (*reader, audio, limit, decoded, {}, &cancel);
        if (stoppedHere())
            return;
        if (end != audiogate::DecodeEnd::complete || decoded <= 0)
            return countFailed();
        reader.reset();

        const auto stems = StemSeparator::separate (
            audio, rate, StemEngine::separationOptions(), [this] (float p) { currentProgress = p; },
            [this] { return stoppedHere(); });
        if (stems == nullptr || stoppedHere())
            return;
        // Keyed as a deck keys the loaded track: by the length that really decoded. A cancel
        // (the program quitting) stops the write too: the cache entry is made another time.
        const bool saved = StemEngine::saveCache (decoded == n ? flacFile : StemEngine::cacheFileForSource (file, rate, decoded),
                                                  *stems, rate, [this] { return cancel.load(); });
        if (saved)
        {
            const juce::ScopedLock sl (lock);
            ++separated;
        }
        // A save given up as the program quits leaves the buffers to the process end too.
        if (stoppedHere())
            return;
        if (! saved)
            countFailed();
    }
    catch (const std::bad_alloc&)
    {
        countFailed(); // the batch goes on with the next, perhaps shorter, file
    }
}
