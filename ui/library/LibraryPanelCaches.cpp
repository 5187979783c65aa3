/*
 * Remembers covers, waveform stripes and stem flags by track id, so that painting can look one up
 * at once. After a miss the painter calls the matching request, which marks the id pending and
 * asks the service; the answer clears the mark, is stored and repaints the row, whose next paint
 * finds it. Both image caches share one bounded recency scheme.
 */
#include "ui/library/LibraryPanel.h"

namespace
{
// The list's front is the id used last. Splicing moves the node without invalidating iterators, so
// the position kept in the cache entry stays right.
const juce::Image* findInLru (std::list<long long>& lru, std::map<long long, LibraryPanel::CachedImage>& cache, long long id)
{
    const auto found = cache.find (id);
    if (found == cache.end())
        return nullptr;
    lru.splice (lru.begin(), lru, found->second.position);
    return &found->second.image;
}

void storeInLru (std::list<long long>& lru, std::map<long long, LibraryPanel::CachedImage>& cache, long long id,
                 const juce::Image& image)
{
    // A known id gets its new image in place; a second list node would evict it too early.
    if (const auto found = cache.find (id); found != cache.end())
    {
        found->second.image = image;
        lru.splice (lru.begin(), lru, found->second.position);
        return;
    }
    // The id enters the list first because the entry stores lru.begin(). With 200 images held, a
    // new id makes 201 and the one at the back goes.
    lru.push_front (id);
    cache.emplace (id, LibraryPanel::CachedImage { lru.begin(), image });
    while (cache.size() > LibraryPanel::imageCacheLimit)
    {
        cache.erase (lru.back());
        lru.pop_back();
    }
}

// Drops entries whose answer held no image, so that the next paint misses and asks again.
void pruneInvalid (std::list<long long>& lru, std::map<long long, LibraryPanel::CachedImage>& cache)
{
    for (auto it = cache.begin(); it != cache.end();)
    {
        if (it->second.image.isValid())
        {
            ++it;
            continue;
        }
        lru.erase (it->second.position);
        it = cache.erase (it);
    }
}
} // namespace

const juce::Image* LibraryPanel::findCachedCover (long long id) { return findInLru (coverLru, coverCache, id); }
const juce::Image* LibraryPanel::findCachedStripe (long long id) { return findInLru (stripeLru, stripeCache, id); }

const bool* LibraryPanel::findCachedStemFlag (long long id) const
{
    const auto found = stemFlags.find (id);
    return found != stemFlags.end() ? &found->second : nullptr;
}

void LibraryPanel::storeCoverInCache (long long id, const juce::Image& image) { storeInLru (coverLru, coverCache, id, image); }
void LibraryPanel::storeStripeInCache (long long id, const juce::Image& image) { storeInLru (stripeLru, stripeCache, id, image); }

void LibraryPanel::requestCover (long long id)
{
    // insert reports false for an id already pending, so repaints during the wait send no second
    // query.
    if (id <= 0 || ! pendingCovers.insert (id).second)
        return;
    service.getCoverThumbnail (id, [safe = juce::Component::SafePointer<LibraryPanel> (this), id] (juce::Image image) {
        if (safe == nullptr)
            return;
        safe->pendingCovers.erase (id);
        // An invalid image is stored as well: the answer is then known, and painting stops asking.
        safe->storeCoverInCache (id, image);
        safe->repaintRowForTrack (id);
    });
}

void LibraryPanel::requestStripe (long long id)
{
    if (id <= 0 || ! pendingStripes.insert (id).second)
        return;
    service.getWaveformStripe (id, stripeWidth, stripeHeight,
                               [safe = juce::Component::SafePointer<LibraryPanel> (this), id] (juce::Image image) {
                                   if (safe == nullptr)
                                       return;
                                   safe->pendingStripes.erase (id);
                                   safe->storeStripeInCache (id, image);
                                   safe->repaintRowForTrack (id);
                               });
}

void LibraryPanel::requestStemFlag (long long id, const juce::String& path)
{
    if (id <= 0 || ! pendingStemFlags.insert (id).second)
        return;
    service.queryStemAvailability (path, [safe = juce::Component::SafePointer<LibraryPanel> (this), id] (bool available) {
        if (safe == nullptr)
            return;
        safe->pendingStemFlags.erase (id);
        // False is remembered too, so a track without stems is not queried at each paint.
        safe->stemFlags[id] = available;
        safe->repaintRowForTrack (id);
    });
}

void LibraryPanel::pruneUnknownCovers() { pruneInvalid (coverLru, coverCache); }
void LibraryPanel::pruneUnknownStripes() { pruneInvalid (stripeLru, stripeCache); }

void LibraryPanel::repaintRowForTrack (long long id)
{
    if (id == 0)
        return;
    if (const int row = rowIndexForTrack (id); row >= 0)
        table.repaintRow (row);
}
