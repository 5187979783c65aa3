#pragma once

#include <functional>
#include <memory>

struct LoadedTrack;

/** How many stem requests each deck (clamped to 0..3) has had in this program, and where the
    latest of them stands. The stem engine counts every request it takes for a deck, whoever
    makes it; a requester that notes the count after its own request knows it was superseded
    once the count moves on (the superseded request delivers nothing more). Any view of the
    deck can follow the latest request, also one another requester made. Message thread. */
namespace stemrequests
{
int count (int deck) noexcept;
void countRequest (int deck) noexcept;

/** How many of the deck's requests have had their job end, whatever it delivered (stems, an
    error, or nothing when it was cancelled or superseded). Counted on the message thread after
    the job's last report, so a requester that sees it move has had every report of that job.
    A job dropped unstarted as the program quits is never counted. */
int finished (int deck) noexcept;
void countFinished (int deck) noexcept;

/** Where the deck's latest request stands. */
struct Latest
{
    int phase = 0;          ///< 0 ended (or none), 1 separating or queued, 2 loading from the cache
    float progress = 0.0f;  ///< the last separation progress it reported, 0..1
    std::weak_ptr<const LoadedTrack> track; ///< the track it was made for
};

const Latest& latest (int deck) noexcept;

/** The stem engine's reports about the deck's request number `request`; reports of a request
    that is no longer the latest are ignored. */
void started (int deck, int request, bool fromCache) noexcept;
void progressed (int deck, int request, float progress) noexcept;
void ended (int deck, int request) noexcept;
void begun (int deck, std::weak_ptr<const LoadedTrack> track);

/** Runs on the stem engine's thread just before a deck request reads its cache file; the
    requests made from now on call it (none when empty). For tests that look at a request
    loading from the cache, which otherwise passes before anyone can see it. */
void setCacheReadHookForTesting (std::function<void()> hook);

/** The hook of a request made now. */
std::shared_ptr<const std::function<void()>> cacheReadHook();
} // namespace stemrequests
