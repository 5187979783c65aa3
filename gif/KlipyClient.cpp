/*
 * Searches a GIF web service and fetches the files it names. A search turns key, query and page
 * into one request, checks the JSON answer layer by layer and keeps the hits that have a usable
 * full GIF; each failure leaves a text in the result instead. A download goes through memory first
 * and reaches the disk only once it has decoded as a GIF. Nothing is kept between calls.
 */
#include "gif/KlipyClient.h"

#include "core/BoundedJson.h"
#include "gif/GifDecoder.h"
#include "look/Localization.h"

#include <cstdlib>
#include <cstring>

namespace klipy
{
namespace
{
constexpr int searchTimeoutMs = 15000;
constexpr int downloadTimeoutMs = 20000;

// The first of the sizes whose rendition in the format has an HTTPS address; width and
// height are set from it and stay as they are when none qualifies.
juce::String pickUrl (const juce::var& file, const juce::StringArray& sizes, const juce::String& format, int& width, int& height)
{
    if (! file.isObject ())
        return {};
    for (const auto& size : sizes)
    {
        // Indexing a var that lacks the property gives a void var, so a missing size or format
        // fails the isObject test and the next size is tried.
        const auto rendition = file[juce::Identifier (size)][juce::Identifier (format)];
        if (! rendition.isObject ())
            continue;
        const auto url = rendition["url"].toString ().trim ();
        if (url.isEmpty () || ! https::isHttpsAddress (url))
            continue;
        width = boundedjson::toInt (rendition["width"], 0);
        height = boundedjson::toInt (rendition["height"], 0);
        return url;
    }
    return {};
}

// Each address has its own order of sizes, and a later size stands in for a missing one: a hit
// with only an "sm" GIF uses it for both preview and full. Width and height come from the full
// rendition alone, since the other two calls write to throwaway variables.
GifItem readHit (const juce::var& hit)
{
    GifItem item;
    item.id = hit["id"].toString ().trim ();
    item.title = hit["title"].toString ();
    const auto file = hit["file"];
    int ignoredWidth = 0, ignoredHeight = 0;
    item.previewUrl = pickUrl (file, {"xs", "sm"}, "gif", ignoredWidth, ignoredHeight);
    item.thumbUrl = pickUrl (file, {"sm", "xs", "md"}, "jpg", ignoredWidth, ignoredHeight);
    if (item.thumbUrl.isEmpty ())
        item.thumbUrl = item.previewUrl;
    item.fullUrl = pickUrl (file, {"md", "hd", "sm"}, "gif", item.width, item.height);
    return item;
}

juce::String requestAddress (const juce::String& key, const juce::String& query, int page, int perPage)
{
    // The key is one path segment: escaped so that no character of it can change the path.
    auto url = juce::URL (apiBase () + "/" + juce::URL::addEscapeChars (key, false)
                          + (query.isEmpty () ? "/gifs/trending" : "/gifs/search"))
                   .withParameter ("per_page", juce::String (perPage))
                   .withParameter ("page", juce::String (page));
    if (query.isNotEmpty ())
        url = url.withParameter ("q", query);
    // The true adds the parameters, escaped, to the address; without it page and query would be
    // lost.
    return url.toString (true);
}
} // namespace

juce::String apiBase ()
{
    juce::String address (KAVRO_KLIPY_API);
    // The environment can replace the built-in address, but only with an HTTPS one; anything else
    // is ignored.
    if (auto* over = std::getenv ("KAVRO_KLIPY_API"); over != nullptr && https::isHttpsAddress (over))
        address = over;
    // requestAddress adds its own slash, so trailing ones are cut here to avoid a doubled one.
    return address.trimCharactersAtEnd ("/");
}

SearchResult search (const juce::String& apiKey, const juce::String& query, int page, int perPage, https::CancelToken* token)
{
    SearchResult result;
    // Holds the page really asked for: 0 or a negative page becomes 1.
    result.page = juce::jmax (1, page);

    const auto key = apiKey.trim ();
    if (key.isEmpty ())
    {
        result.error = i18n::mark ("kein API-Key");
        return result;
    }

    https::Options options;
    options.connectTimeoutMs = searchTimeoutMs;
    options.maxBodyBytes = maxAnswerBytes;
    juce::MemoryBlock body;
    // The page size is clamped, so 5 asks for 8 hits and 100 for 50.
    const auto answer = https::getBytes (requestAddress (key, query.trim (), result.page, juce::jlimit (8, 50, perPage)),
                                         options, token, body);
    // An error page, a cut transfer and an answer past the cap all count as an empty body.
    if (! answer.ok () || ! answer.statusOk ())
        body.reset ();

    if (body.isEmpty ())
    {
        // Status 0 means no HTTP answer came at all. A 200 with an empty body also lands here and
        // reads "HTTP 200". errorAsSent separates such text from the messages marked for
        // translation.
        result.error = answer.status != 0 ? "HTTP " + juce::String (answer.status) : juce::String (i18n::mark ("keine Verbindung"));
        result.errorAsSent = answer.status != 0;
        return result;
    }

    const auto json = boundedjson::parse (body.getData (), body.getSize ());
    if (! json.isObject () || json.isArray ())
    {
        // The text holds a non-ASCII letter, which the plain String constructor does not accept.
        result.error = juce::String::fromUTF8 (i18n::mark ("ungültige Antwort"));
        return result;
    }

    // Only answers with a success status get this far, so the service's own message is never read
    // from an HTTP error page.
    if (! (bool) json["result"])
    {
        const auto message = json["message"].toString ();
        result.error = message.isNotEmpty () ? message : juce::String (i18n::mark ("API-Fehler"));
        result.errorAsSent = message.isNotEmpty ();
        return result;
    }

    const auto data = json["data"];
    if (! data.isObject () || data.isArray ())
    {
        result.error = i18n::mark ("leere Antwort");
        return result;
    }

    // Taken from the service, not from the hits kept: a page whose hits all lack a full GIF is
    // still ok, with no items and perhaps more pages to come.
    result.hasMore = (bool) data["has_next"];
    if (const auto* hits = data["data"].getArray ())
        for (const auto& hit : *hits)
            if (hit.isObject () && ! hit.isArray ())
                if (auto item = readHit (hit); item.fullUrl.isNotEmpty ())
                    result.items.push_back (std::move (item));

    result.ok = true;
    return result;
}

juce::MemoryBlock downloadBytes (const juce::String& url, std::function<bool()> shouldCancel, https::CancelToken* token,
                                 std::int64_t maxBytes)
{
    juce::MemoryBlock bytes;
    if (shouldCancel && shouldCancel ())
        return bytes;

    https::Options options;
    options.connectTimeoutMs = downloadTimeoutMs;
    options.maxBodyBytes = maxBytes;
    https::Result answer;
    {
        // The stream may grow the block beyond what was written and trims it when destroyed, so it
        // must be gone before the size is read.
        juce::MemoryOutputStream out (bytes, false);
        answer = https::get (
            url, options, token, [] (int status, std::int64_t) { return status >= 200 && status <= 299; },
            [&] (const void* data, std::size_t size) { return ! (shouldCancel && shouldCancel ()) && out.write (data, size); });
    }
    // Bytes that arrived before a failure are dropped, so the caller does not take a partial file
    // for a whole one.
    if (! answer.ok ())
        bytes.reset ();
    return bytes;
}

bool downloadToFile (const juce::String& url, const juce::File& target, std::function<bool()> shouldCancel, https::CancelToken* token)
{
    const auto bytes = downloadBytes (url, shouldCancel, token, maxGifBytes);
    if (bytes.isEmpty () || (shouldCancel && shouldCancel ()))
        return false;

    // Only a GIF that the decoder will show is kept: an error page or a broken or oversized
    // file under the cache name would be reused for ever.
    if (bytes.getSize () < 4 || std::memcmp (bytes.getData (), "GIF8", 4) != 0
        || media::gifFrameCount (bytes.getData (), bytes.getSize ()) == 0)
        return false;

    // Asked again because counting the frames decodes the whole GIF, which can take a while.
    if (shouldCancel && shouldCancel ())
        return false;

    target.getParentDirectory ().createDirectory ();
    // A sibling of the target, such as "a.gif.part" for "a.gif", keeps the later rename within one
    // folder.
    const auto part = target.getSiblingFile (target.getFileName () + ".part");
    part.deleteFile ();
    if (! part.replaceWithData (bytes.getData (), bytes.getSize ()))
    {
        part.deleteFile ();
        return false;
    }
    // A rename replaces the target in one step, so a reader sees the old file or the new one.
    if (! part.replaceFileIn (target))
    {
        part.deleteFile ();
        return false;
    }
    return true;
}
} // namespace klipy
