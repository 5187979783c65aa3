#pragma once

#include "core/HttpsRequest.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <vector>

/** The program's whole client of KLIPY, the GIF search web service whose animated GIFs
    become jog-wheel backgrounds: one request for a page of hits (trending GIFs when no
    search text is given) and downloads of a hit's renditions.

    Free functions without state, reentrant, and blocking: they run on the GIF browser's
    worker threads, never on the message thread. Every address is HTTPS (the API base, each
    address read from an answer, each redirect); bodies are capped. Request addresses carry
    the API key, so they are never logged. A `shouldCancel` test is asked before every piece
    of a body; a cancel token ends a transfer at once, even one that waits for a silent server.
*/
namespace klipy
{
/** One hit. */
struct GifItem
{
    juce::String id;         ///< the service's id as text, trimmed; may be empty
    juce::String title;      ///< empty when the answer has none
    juce::String thumbUrl;   ///< still JPEG thumbnail; previewUrl when the answer has none
    juce::String previewUrl; ///< small animated GIF for the result grid
    juce::String fullUrl;    ///< the GIF downloaded when the hit is picked; never empty
    int width = 0;           ///< of the fullUrl rendition, 0 when unknown
    int height = 0;
};

/** A page of hits. */
struct SearchResult
{
    bool ok = false;             ///< the service answered with a success object
    juce::String error;          ///< German text for the user; empty when ok
    bool errorAsSent = false;    ///< error is the service's own words or status, not to be translated
    std::vector<GifItem> items;  ///< in the order of the answer
    int page = 1;                ///< the page asked for, at least 1
    bool hasMore = false;        ///< the service has a further page
};

/** The user setting that holds the API key; empty by default, and then nothing is asked of
    the service. The key is never built into the program. */
inline constexpr const char* apiKeySetting = "klipyApiKey";

/** Largest search answer read; a longer one counts as an empty body. */
constexpr std::int64_t maxAnswerBytes = 1 << 20;
/** Largest thumbnail (animated preview or still) downloaded. */
constexpr std::int64_t maxThumbnailBytes = 2 << 20;
/** Largest GIF downloaded for a deck. */
constexpr std::int64_t maxGifBytes = 16 << 20;

/** The API's address ("https://<host>/api/v1", no trailing "/"): the build's default, or
    the HTTPS address in the environment variable KAVRO_KLIPY_API (used by tests). Any thread. */
juce::String apiBase();

/** A page of trending GIFs (blank query) or of hits for the query. `page` below 1 asks for
    page 1; `perPage` is held to 8..50. One HTTPS request at most, none without a key. */
SearchResult search (const juce::String& apiKey, const juce::String& query, int page, int perPage,
                     https::CancelToken* token = nullptr);

/** The body of an HTTPS address answered with a 2xx status; empty when nothing could be
    fetched, the body is longer than `maxBytes` or the download was cancelled. */
juce::MemoryBlock downloadBytes (const juce::String& url, std::function<bool()> shouldCancel,
                                 https::CancelToken* token = nullptr, std::int64_t maxBytes = maxThumbnailBytes);

/** Downloads a GIF (up to maxGifBytes) into `target` through a ".part" sibling; the target
    is replaced only by a body that starts with "GIF8" and decodes within the decoder's
    bounds, so an error page is never cached. Returns true when `target` holds it; on any
    failure or a cancel an existing target stays as it was and no part file is left. */
bool downloadToFile (const juce::String& url, const juce::File& target, std::function<bool()> shouldCancel,
                     https::CancelToken* token = nullptr);
} // namespace klipy
