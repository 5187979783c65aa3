#include "analysis/AnalysisEngine.h"

#include <algorithm>
#include <map>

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
        if (isPriority)
            queue.push_front (std::move (job));
        else
            queue.push_back (std::move (job));
    }
    ++pendingJobs;
    ++queueGeneration;
    wakeEvent.signal();
}

std::vector<long long> AnalysisEngine::reorderQueueForTest (const std::vector<std::pair<long long, bool>>& queued,
                                                            const std::vector<long long>& visibleIds)
{
    std::map<long long, size_t> rank;
    for (size_t i = 0; i < visibleIds.size(); ++i)
        rank.emplace (visibleIds[i], i); // the first occurrence wins

    std::vector<long long> order, others;
    for (const auto& [id, priority] : queued)
        (priority ? order : others).push_back (id);

    const auto rankOf = [&] (long long id) {
        const auto it = rank.find (id);
        return it != rank.end() ? it->second : visibleIds.size();
    };
    std::stable_sort (others.begin(), others.end(), [&] (long long a, long long b) { return rankOf (a) < rankOf (b); });
    order.insert (order.end(), others.begin(), others.end());
    return order;
}

void AnalysisEngine::reprioritize (const std::vector<long long>& visibleIds)
{
    const juce::ScopedLock sl (queueLock);
    std::vector<std::pair<long long, bool>> pairs;
    std::map<long long, Job> jobs;
    for (const auto& job : queue)
    {
        pairs.emplace_back (job.trackId, job.priority);
        jobs.emplace (job.trackId, job);
    }
    queue.clear();
    for (auto id : reorderQueueForTest (pairs, visibleIds))
        queue.push_back (jobs.at (id));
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

        const int stillPending = --pendingJobs;
        ++doneJobs;
        currentTrackId = 0;
        ++queueGeneration;
        currentFraction = 0.0;
        currentStage = 0;
        if (stillPending == 0)
        {
            const juce::ScopedLock sl (queueLock);
            currentName.clear();
        }

        if (onResult && ! threadShouldExit())
            onResult (job.trackId, result);
    }
}
