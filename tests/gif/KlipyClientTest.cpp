/*
 * Runs the client's search and download calls against a local HTTPS stub and compares results with
 * what the stub logged. A test first serves routes, then calls the client, then reads the result,
 * the log or the files on disk. The search tests cover how requests are built, how faulty answers
 * become error texts and which hits survive parsing. The download tests cover status, size,
 * scheme, decoding and cancelling. The base address comes from an environment variable, which is
 * shared by the whole process.
 */
#include "gif/KlipyClient.h"
#include "tests/gif/GifFixtures.h"
#include "tests/gif/KlipyStub.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
// Wraps a rendition as {"gif": ...}, the inner level of a hit's file object. The var takes a
// reference to the new DynamicObject and frees it with the last one, so nothing here deletes it.
juce::var gifFormat (const juce::var& rendition)
{
    auto* f = new juce::DynamicObject();
    f->setProperty ("gif", rendition);
    return juce::var (f);
}

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [name, value] : members)
        o->setProperty (name, value);
    return juce::var (o);
}

// The byte count leaves out the terminating zero, so the served body is exactly the text.
juce::MemoryBlock text (const juce::String& s) { return { s.toRawUTF8(), s.getNumBytesAsUTF8() }; }

juce::MemoryBlock smallGif() { return giffixture::animation (8, 6, 3, 5, giffixture::movingBands()); }
} // namespace

// Every request the client makes and every answer it reads: the stub's log shows the
// request (or that none was made), the result what the dialog gets.
TEST (KlipyClient, SearchRequestsAndAnswers)
{
    KlipyStub klipy;
    auto& stub = klipy.stub;
    const auto hits = KlipyStub::answer ({});

    // One row of the table: the arguments of the search, the route to serve for it, and the
    // request line and result expected. An empty servedPath, request or error has a meaning of its
    // own, given at the field.
    struct Case
    {
        const char* name;
        juce::String key, query;
        int page, perPage;
        juce::String servedPath; // empty: serve nothing
        juce::String body;
        int status;
        juce::String request;    // the logged request; empty: none at all
        juce::String error;      // empty: ok
        int reportedPage = 1;
    };
    // Balanced and therefore well-formed JSON, 100000 arrays deep: what has to stop it is a depth
    // limit, not a syntax error.
    const juce::String deep = juce::String::repeatedString ("[", 100000) + juce::String::repeatedString ("]", 100000);
    // Also well-formed, and a success by its content. The padding alone is 1 << 20 = 1048576
    // bytes, so the text around it pushes the body past 1 MiB and size is the one reason to refuse
    // it.
    const juce::String big = R"({"result": true, "data": {"data": [], "pad": ")" + juce::String::repeatedString ("x", 1 << 20) + "\"}}";
    // The first three rows pin the clamping: a count of 5 becomes 8 and 100 becomes 50, while
    // pages 0 and -3 become 1. Key and query are trimmed before they are escaped, and the slash in
    // the key has to turn into %2F or it would split the path. The remaining rows go through the
    // failures from the transport inwards: status, body size, JSON shape, result flag, data.
    const Case cases[] = {
        {"key escaped as a path segment, count 5 asks for 8, page 0 for 1",
         juce::String::fromUTF8 (" a b/c?ü "), "", 0, 5, "/api/v1/a%20b%2Fc%3F%C3%BC/gifs/trending", hits, 200,
         "GET /api/v1/a%20b%2Fc%3F%C3%BC/gifs/trending?per_page=8&page=1", ""},
        {"a search: count 100 asks for 50, the query goes last",
         "K", "  cats & dogs ", 3, 100, "/api/v1/K/gifs/search", hits, 200,
         "GET /api/v1/K/gifs/search?per_page=50&page=3&q=cats%20%26%20dogs", "", 3},
        {"a blank query asks for trending without q", "K", "   ", -3, 24, "/api/v1/K/gifs/trending", hits, 200,
         "GET /api/v1/K/gifs/trending?per_page=24&page=1", ""},
        {"a blank key makes no request", "  ", "cats", 1, 24, "", "", 200, "", "kein API-Key"},
        {"404", "K", "", 1, 24, "", "", 404, "GET /api/v1/K/gifs/trending?per_page=24&page=1", "HTTP 404"},
        {"500 with a body", "K", "", 1, 24, "/api/v1/K/gifs/trending", hits, 500,
         "GET /api/v1/K/gifs/trending?per_page=24&page=1", "HTTP 500"},
        {"200 with an empty body", "K", "", 1, 24, "/api/v1/K/gifs/trending", "", 200,
         "GET /api/v1/K/gifs/trending?per_page=24&page=1", "HTTP 200"},
        {"an answer past 1 MiB counts as empty", "K", "", 1, 24, "/api/v1/K/gifs/trending", big, 200,
         "GET /api/v1/K/gifs/trending?per_page=24&page=1", "HTTP 200"},
        {"an array", "K", "", 1, 24, "/api/v1/K/gifs/trending", "[1, 2]", 200,
         "GET /api/v1/K/gifs/trending?per_page=24&page=1", juce::String::fromUTF8 ("ungültige Antwort")},
        {"nesting past any sense", "K", "", 1, 24, "/api/v1/K/gifs/trending", deep, 200,
         "GET /api/v1/K/gifs/trending?per_page=24&page=1", juce::String::fromUTF8 ("ungültige Antwort")},
        {"result false with a message", "K", "", 1, 24, "/api/v1/K/gifs/trending",
         R"({"result": false, "message": "Key gesperrt"})", 200, "GET /api/v1/K/gifs/trending?per_page=24&page=1", "Key gesperrt"},
        {"result false without a message", "K", "", 1, 24, "/api/v1/K/gifs/trending", R"({"result": false, "message": ""})",
         200, "GET /api/v1/K/gifs/trending?per_page=24&page=1", "API-Fehler"},
        {"result missing", "K", "", 1, 24, "/api/v1/K/gifs/trending", R"({"data": {}})", 200,
         "GET /api/v1/K/gifs/trending?per_page=24&page=1", "API-Fehler"},
        {"no data", "K", "", 1, 24, "/api/v1/K/gifs/trending", R"({"result": true})", 200,
         "GET /api/v1/K/gifs/trending?per_page=24&page=1", "leere Antwort"},
        {"data not an object", "K", "", 1, 24, "/api/v1/K/gifs/trending", R"({"result": true, "data": [1]})", 200,
         "GET /api/v1/K/gifs/trending?per_page=24&page=1", "leere Antwort"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Most rows share this path. Without the removal, the 404 row would be answered by a route
        // left over from an earlier row.
        stub.remove (KlipyStub::trendingPath ("K"));
        if (c.servedPath.isNotEmpty())
        {
            HttpsStub::Route route;
            route.status = c.status;
            route.body = text (c.body);
            stub.serve (c.servedPath, std::move (route));
        }
        // The log grows over all rows, so a row is judged by what was added: its request, if there
        // is one, sits at index `before`.
        const auto before = stub.requests().size();
        const auto result = klipy::search (c.key, c.query, c.page, c.perPage);
        const auto requests = stub.requests();

        if (c.request.isEmpty())
            EXPECT_EQ (requests.size(), before);
        else
        {
            ASSERT_EQ (requests.size(), before + 1);
            EXPECT_EQ (requests[before], c.request);
        }
        // Success and error text must agree: ok holds exactly when the error is empty. Failed
        // searches are expected to report page 1, the field's default.
        EXPECT_EQ (result.ok, c.error.isEmpty());
        EXPECT_EQ (result.error, c.error);
        EXPECT_EQ (result.page, c.reportedPage);
    }
}

TEST (KlipyClient, NothingListeningIsNoConnectionAndHttpIsRefused)
{
    // Port 1 on the loopback address stands for a server that does not answer. The last argument
    // of setenv makes it replace a value that is already set.
    setenv ("KAVRO_KLIPY_API", "https://127.0.0.1:1/api/v1", 1);
    EXPECT_EQ (klipy::search ("K", "", 1, 24).error, "keine Verbindung");

    // A plain-HTTP base is not taken; the build's HTTPS default stays.
    setenv ("KAVRO_KLIPY_API", "http://127.0.0.1:1/api/v1", 1);
    EXPECT_TRUE (klipy::apiBase().startsWith ("https://"));
    // The variable would otherwise outlive this test and reach later ones in the same process.
    unsetenv ("KAVRO_KLIPY_API");
}

// Six entries go in and three come out, in their original order. The hit with just a JPEG, the one
// with a plain HTTP address and the entry that is no object are dropped; a missing id, size or
// preview does not cost a hit its place.
TEST (KlipyClient, HitsTakeTheirRenditionsInOrder)
{
    KlipyStub klipy;
    const auto url = [&] (const char* name) { return klipy.stub.url (name); };

    const auto smOnly = object ({{"sm", gifFormat (KlipyStub::rendition (url ("sm.gif"), 220, 124))}});
    const auto jpegOnly = object ({{"sm", object ({{"jpg", KlipyStub::rendition (url ("sm.jpg"), 220, 124)}})}});
    const auto all = object ({
        {"xs", object ({{"gif", KlipyStub::rendition (url ("xs.gif"), 90, 50)}, {"jpg", KlipyStub::rendition (url ("xs.jpg"), 90, 50)}})},
        {"sm", object ({{"gif", KlipyStub::rendition (url ("sm.gif"), 220, 124)}})},
        {"md", object ({{"gif", KlipyStub::rendition (url ("md.gif"), 480, 270)}, {"jpg", KlipyStub::rendition (url ("md.jpg"), 480, 270)}})},
        {"hd", object ({{"gif", KlipyStub::rendition (url ("hd.gif"), 1280, 720)}})},
    });
    // Differs from a usable hit in its scheme, which is what gets it dropped.
    const auto httpOnly = object ({{"md", gifFormat (KlipyStub::rendition ("http://127.0.0.1/md.gif", 480, 270))}});
    // An hd GIF without width and height, served below under an empty id: the least a hit can have
    // and still be kept.
    const auto noSize = object ({{"hd", gifFormat (object ({{"url", url ("hd.gif")}}))}});

    klipy.stub.serve (KlipyStub::trendingPath(),
                      KlipyStub::answer ({KlipyStub::hit ("sm-only", "Nur klein", smOnly), KlipyStub::hit ("jpeg", "Nur JPEG", jpegOnly),
                                          KlipyStub::hit (12345, "Zahl", all), KlipyStub::hit ("http", "Unsicher", httpOnly),
                                          KlipyStub::hit ("", "Ohne Id", noSize), juce::var ("not an object")},
                                         true));
    const auto result = klipy::search ("KEY", "", 1, 24);
    ASSERT_TRUE (result.ok) << result.error;
    EXPECT_TRUE (result.hasMore);
    ASSERT_EQ (result.items.size(), 3u);

    // With one rendition present, sm stands in for preview, thumbnail and full picture alike, and
    // gives the size.
    const auto& sm = result.items[0];
    EXPECT_EQ (sm.id, "sm-only");
    EXPECT_EQ (sm.title, "Nur klein");
    EXPECT_EQ (sm.previewUrl, url ("sm.gif"));
    EXPECT_EQ (sm.thumbUrl, url ("sm.gif"));
    EXPECT_EQ (sm.fullUrl, url ("sm.gif"));
    EXPECT_EQ (sm.width, 220);
    EXPECT_EQ (sm.height, 124);

    // With all sizes on offer, the preview is the xs GIF, the thumbnail the xs JPEG and the full
    // picture md rather than hd. The numeric id 12345 arrives as text.
    const auto& numeric = result.items[1];
    EXPECT_EQ (numeric.id, "12345");
    EXPECT_EQ (numeric.previewUrl, url ("xs.gif"));
    EXPECT_EQ (numeric.thumbUrl, url ("xs.jpg"));
    EXPECT_EQ (numeric.fullUrl, url ("md.gif"));
    EXPECT_EQ (numeric.width, 480);

    const auto& noId = result.items[2];
    EXPECT_EQ (noId.id, "");
    EXPECT_EQ (noId.fullUrl, url ("hd.gif"));
    EXPECT_EQ (noId.width, 0);
    EXPECT_TRUE (noId.previewUrl.isEmpty());
    EXPECT_TRUE (noId.thumbUrl.isEmpty());
}

TEST (KlipyClient, DownloadsNeedASuccessStatusAndStayWithinTheirCap)
{
    KlipyStub klipy;
    auto& stub = klipy.stub;
    const auto gif = smallGif();
    klipy.serveBytes ("/ok.gif", gif);
    klipy.serveBytes ("/error.gif", gif, 500);
    // One zero byte more than the thumbnail cap. The same address is fetched twice below: empty
    // under the default cap, complete under the larger GIF cap, so the cap and not the content
    // decides.
    juce::MemoryBlock large ((size_t) klipy::maxThumbnailBytes + 1, true);
    klipy.serveBytes ("/large.gif", large);
    // A redirect from HTTPS down to plain HTTP has to end without bytes.
    HttpsStub::Route redirect;
    redirect.status = 302;
    redirect.headers.set ("Location", "http://127.0.0.1:1/ok.gif");
    stub.serve ("/to-http", std::move (redirect));

    EXPECT_EQ (klipy::downloadBytes (stub.url ("ok.gif"), {}), gif);
    EXPECT_TRUE (klipy::downloadBytes (stub.url ("error.gif"), {}).isEmpty());
    EXPECT_TRUE (klipy::downloadBytes (stub.url ("large.gif"), {}).isEmpty());
    EXPECT_EQ (klipy::downloadBytes (stub.url ("large.gif"), {}, nullptr, klipy::maxGifBytes).getSize(), large.getSize());
    EXPECT_TRUE (klipy::downloadBytes (stub.url ("to-http"), {}).isEmpty());

    // Addresses of other schemes must give nothing and leave the stub's log as it was. /dev/zero
    // has no end, so reading it would not finish by itself.
    const auto before = stub.requests().size();
    EXPECT_TRUE (klipy::downloadBytes (stub.url ("ok.gif").replace ("https://", "http://"), {}).isEmpty());
    EXPECT_TRUE (klipy::downloadBytes ("file:///dev/zero", {}).isEmpty());
    EXPECT_EQ (stub.requests().size(), before);
}

// Only a GIF the decoder shows replaces the target; whatever fails leaves the target as it
// was and no part file behind.
TEST (KlipyClient, DownloadToFileKeepsOnlyGoodGifs)
{
    KlipyStub klipy;
    auto& stub = klipy.stub;
    TempFolder dir;
    const auto target = dir.file ("cache/klipy_1.gif");
    const auto part = dir.file ("cache/klipy_1.gif.part");
    const auto gif = smallGif();
    // Losing the last 10 bytes takes the trailer and the end of the image data, while the header
    // stays intact: checking the signature alone would let it through.
    auto broken = gif;
    broken.setSize (gif.getSize() - 10);

    klipy.serveBytes ("/good.gif", gif);
    klipy.serveBytes ("/page.gif", text ("<html>Not found</html>"));
    klipy.serveBytes ("/error.gif", gif, 503);
    klipy.serveBytes ("/broken.gif", broken);

    ASSERT_TRUE (klipy::downloadToFile (stub.url ("good.gif"), target, {}));
    juce::MemoryBlock stored;
    target.loadFileAsData (stored);
    EXPECT_EQ (stored, gif);

    // In turn: a success status with HTML, a good GIF under status 503, a GIF cut short, and a
    // path with no route. The good file from above is the target throughout, so a failed attempt
    // that wrote to it would show.
    for (const auto* name : {"page.gif", "error.gif", "broken.gif", "missing.gif"})
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (klipy::downloadToFile (stub.url (name), target, {}));
        // loadFileAsData appends to the block, so without the reset the second read would hold the
        // file twice.
        stored.reset();
        target.loadFileAsData (stored);
        EXPECT_EQ (stored, gif);
        EXPECT_FALSE (part.exists());
    }
}

TEST (KlipyClient, CancelDuringASlowDownloadEndsWithinOneChunk)
{
    KlipyStub klipy;
    auto& stub = klipy.stub;
    TempFolder dir;
    const auto target = dir.file ("klipy_2.gif");
    target.replaceWithText ("old");

    // 512 bytes every 20 ms keep the transfer going long enough for the client to ask several
    // times whether to stop.
    HttpsStub::Route drip;
    drip.body = giffixture::animation (64, 64, 20, 5, giffixture::movingBands());
    drip.mode = HttpsStub::Mode::drip;
    drip.bytes = 512;
    drip.intervalMs = 20;
    stub.serve ("/slow.gif", std::move (drip));

    std::atomic<int> asked { 0 };
    std::atomic<bool> askedAfterCancel { false };
    // Counts how often the client asks and says stop from the third time on. Exactly 3 calls means
    // that the client took the first yes and did not ask again.
    const auto cancelAtThird = [&]
    {
        const auto n = ++asked;
        askedAfterCancel = askedAfterCancel || n > 3;
        return n >= 3;
    };
    EXPECT_FALSE (klipy::downloadToFile (stub.url ("slow.gif"), target, cancelAtThird));
    EXPECT_EQ (asked.load(), 3);
    EXPECT_FALSE (askedAfterCancel.load());
    // The earlier content survives a cancelled download, and the part file is gone.
    EXPECT_EQ (target.loadFileAsString(), "old");
    EXPECT_FALSE (dir.file ("klipy_2.gif.part").exists());
}
