#include "analysis/AnalysisEngine.h"
#include "core/ThreadPriority.h"

#include <algorithm>
#include <unordered_map>

AnalysisEngine::Result::~Result() = default;

AnalysisEngine::AnalysisEngine (juce::AudioFormatManager& fm, std::function<void (long long, const Result&)> resultCallback)
    : juce::Thread ("Analysis Engine"), formatManager (fm), onResult (std::move (resultCallback))
{
    startThread (juce::Thread::Priority::low);
}

AnalysisEngine::~AnalysisEngine()
{
    signalThreadShouldExit();
    wakeEvent.signal();
    stopThread (15000);
}

void AnalysisEngine::enqueue (long long trackId, const juce::File& file, bool isPriority)
{
    {
        const juce::ScopedLock sl (queueLock);
        if (queuedIds.count (trackId) != 0)
            return;
        if (pendingJobs.load() == 0 && currentTrackId.load() == 0)
        {
            totalJobs = 0;
            doneJobs = 0;
        }
        ++totalJobs;
        queuedIds.insert (trackId);
        Job job { trackId, file, isPriority };
        queueInVisibleOrder = false;
        if (isPriority)
            queue.push_front (std::move (job));
        else
            queue.push_back (std::move (job));
    }
    ++pendingJobs;
    ++queueGeneration;
    wakeEvent.signal();
}

namespace
{
/** The permutation that puts priority jobs first (in queue order), then the jobs whose ids
    appear in visibleIds (by their first position there), then the rest in queue order. Each id
    is looked up once, so a library-sized list costs one hash pass and one sort. */
template <typename IdAt, typename PriorityAt>
std::vector<size_t> visibleOrder (size_t count, IdAt idAt, PriorityAt priorityAt, const std::vector<long long>& visibleIds)
{
    std::unordered_map<long long, size_t> rank;
    rank.reserve (visibleIds.size());
    for (size_t i = 0; i < visibleIds.size(); ++i)
        rank.emplace (visibleIds[i], i); // the first occurrence wins

    std::vector<std::pair<size_t, size_t>> keyed; // (sort key, index in the queue)
    keyed.reserve (count);
    for (size_t i = 0; i < count; ++i)
    {
        size_t key = 0;
        if (! priorityAt (i))
        {
            const auto it = rank.find (idAt (i));
            key = 1 + (it != rank.end() ? it->second : visibleIds.size());
        }
        keyed.emplace_back (key, i);
    }
    std::stable_sort (keyed.begin(), keyed.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<size_t> order;
    order.reserve (count);
    for (const auto& k : keyed)
        order.push_back (k.second);
    return order;
}
} // namespace

std::vector<long long> AnalysisEngine::reorderQueueForTest (const std::vector<std::pair<long long, bool>>& queued,
                                                            const std::vector<long long>& visibleIds)
{
    std::vector<long long> ids;
    for (auto i : visibleOrder (queued.size(), [&] (size_t k) { return queued[k].first; },
                                [&] (size_t k) { return queued[k].second; }, visibleIds))
        ids.push_back (queued[i].first);
    return ids;
}

void AnalysisEngine::reprioritize (const std::vector<long long>& visibleIds)
{
    const juce::ScopedLock sl (queueLock);
    // Taking jobs off the queue keeps the order of the rest, so the same list asks for no work
    // until a new job arrives. The library panel calls this on every new analysed track.
    if (queueInVisibleOrder && visibleIds == lastVisibleOrder)
        return;

    const auto order = visibleOrder (queue.size(), [&] (size_t k) { return queue[k].trackId; },
                                     [&] (size_t k) { return queue[k].priority; }, visibleIds);
    std::deque<Job> sorted;
    for (auto i : order)
        sorted.push_back (std::move (queue[i]));
    queue = std::move (sorted);
    lastVisibleOrder = visibleIds;
    queueInVisibleOrder = true;
}

std::set<long long> AnalysisEngine::snapshotQueued() const
{
    std::set<long long> ids;
    {
        const juce::ScopedLock sl (queueLock);
        ids = queuedIds;
    }
    if (const auto current = currentTrackId.load(); current != 0)
        ids.insert (current);
    return ids;
}

bool AnalysisEngine::isQueued (long long trackId) const
{
    if (trackId != 0 && trackId == currentTrackId.load())
        return true;
    const juce::ScopedLock sl (queueLock);
    return queuedIds.count (trackId) != 0;
}

AnalysisEngine::Progress AnalysisEngine::getProgress() const
{
    Progress p;
    p.total = totalJobs.load();
    p.done = doneJobs.load();
    p.currentTrackId = currentTrackId.load();
    p.fraction = currentFraction.load();
    p.stage = currentStage.load();
    const juce::ScopedLock sl (queueLock);
    p.currentName = currentName;
    return p;
}

void AnalysisEngine::run()
{
    threadpriority::lowerCurrentThread (threadpriority::Work::background);
    while (! threadShouldExit())
    {
        Job job;
        {
            const juce::ScopedLock sl (queueLock);
            if (! queue.empty())
            {
                job = queue.front();
                queue.pop_front();
                queuedIds.erase (job.trackId);
            }
        }
        if (job.trackId == 0)
        {
            wakeEvent.wait (500);
            continue;
        }

        currentTrackId = job.trackId;
        ++queueGeneration;
        currentFraction = 0.0;
        currentStage = 1;
        {
            const juce::ScopedLock sl (queueLock);
            currentName = job.file.getFileNameWithoutExtension();
        }

        const auto result = analyzeFile (
            formatManager, job.file, true, [this] { return threadShouldExit(); },
            [this] (double fraction, int stage) {
                currentFraction = fraction;
                currentStage = stage;
            });

        ++doneJobs;
        currentTrackId = 0;
        ++queueGeneration;
        currentFraction = 0.0;
        currentStage = 0;
        if (onResult && ! threadShouldExit())
            onResult (job.trackId, result);

        // A job stops counting as pending only once all it leaves is in place: whoever waits
        // for no pending jobs also finds the progress at rest and the result handed on, even
        // when this thread, which gives way to everything, is held between the two.
        if (pendingJobs.load() == 1)
        {
            const juce::ScopedLock sl (queueLock);
            currentName.clear();
        }
        --pendingJobs;
    }
}
