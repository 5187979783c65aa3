/*
 * Drives the GIF dialog through real message pumping against a local HTTPS stub. A fixture owns
 * the stub, a temporary cache folder and the browser, and records the files picked and the
 * requests to close. Tests serve their routes before opening, because opening starts a search;
 * then they pump until a state is reached or all jobs have settled, and look at tiles, texts,
 * files and the request log. The later tests also call tiles directly for animation timing, layout
 * and mouse handling. Closing waits for the worker threads, so that none outlives the fixture.
 */
#include "core/SafeImage.h"
#include "core/ThreadReaper.h"
#include "gif/KlipyGifBrowser.h"
#include "look/Tokens.h"
#include "tests/gif/GifFixtures.h"
#include "tests/gif/KlipyStub.h"
#include "tests/support/LanguageScope.h"
#include "tests/support/RecordingOpener.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
using State = KlipyGifBrowser::State;

const char* const titles[] = { "Disco-Kugel", "Plattenteller", "Neon-Welle", "Bass Drop", "Laser-Show", "Crowd Jump",
                               "Stroboskop", "Vinyl Scratch", "Confetti", "Hands Up" };

// The browser on a stub, with what it handed over.
struct Dialog
{
    KlipyStub klipy;
    HttpsStub& stub = klipy.stub;
    TempFolder cache;
    std::unique_ptr<KlipyGifBrowser> browser;
    juce::Array<juce::File> picked;
    int closed = 0;

    ~Dialog() { close(); }

    // The callbacks record and do nothing else. In particular onClose leaves the browser alive, so
    // a test can go on clicking after a pick. A second call after close() gives a new browser on
    // the same stub and cache.
    void open (const juce::String& key = "KEY")
    {
        browser = std::make_unique<KlipyGifBrowser> (key, cache.get());
        browser->onPicked = [this] (juce::File f) { picked.add (f); };
        browser->onClose = [this] { ++closed; };
    }

    // The order counts: destroy the browser, wait up to 10 s for its threads to end, then run the
    // messages they may still have posted. A test may call this itself; the destructor's second
    // call then finds no browser and passes through.
    void close()
    {
        browser.reset();
        EXPECT_TRUE (threadreaper::waitUntilEmpty (10000));
        flushMessages();
    }

    // Children in the order the browser adds them.
    juce::TextEditor& field() const { return *dynamic_cast<juce::TextEditor*> (browser->getChildComponent (0)); }
    // The indices must match the order in which the browser adds its children; a child inserted
    // earlier shifts them, and a cast to the wrong type gives null.
    juce::Button& searchButton() const { return *dynamic_cast<juce::Button*> (browser->getChildComponent (1)); }
    juce::Button& moreButton() const { return *dynamic_cast<juce::Button*> (browser->getChildComponent (2)); }
    juce::Label& status() const { return *dynamic_cast<juce::Label*> (browser->getChildComponent (3)); }
    juce::Viewport& viewport() const { return *dynamic_cast<juce::Viewport*> (browser->getChildComponent (4)); }

    // Hits served at the media paths, `count` from `first` on; their previews animate.
    juce::Array<juce::var> hits (int first, int count, int previewFrames = 8)
    {
        // Hit number i gets the id "h" + i, a preview of 120 x 90 and a full GIF of 48 x 27, with
        // a hue that depends on i. The routes are registered as a side effect, so a test that
        // wants a different answer for one of these paths has to serve it after this call.
        juce::Array<juce::var> list;
        for (int i = first; i < first + count; ++i)
        {
            const auto name = "h" + juce::String (i);
            klipy.serveBytes ("/media/" + name + "-preview.gif",
                              giffixture::animation (120, 90, previewFrames, 6, giffixture::movingBands ((float) i * 0.13f)));
            klipy.serveBytes ("/media/" + name + ".gif", giffixture::animation (48, 27, 4, 8, giffixture::movingBands ((float) i * 0.13f)));
            list.add (klipy.mediaHit (name, titles[i % 10], name));
        }
        return list;
    }

    // Posts a marker message and pumps until it has run. Messages queued before the marker have
    // been handled by then.
    static void flushMessages()
    {
        bool done = false;
        juce::MessageManager::callAsync ([&done] { done = true; });
        pumpMessagesUntil ([&done] { return done; });
    }

    // Until no job runs and every answer they posted has been applied.
    bool settle()
    {
        // One idle moment is not enough: an applied answer can start new jobs, as a list of hits
        // starts its thumbnails. So after the flush idleness is checked again, for at most 50
        // rounds. False means that a wait of 20 s ran out or the rounds did.
        for (int round = 0; round < 50; ++round)
        {
            if (! pumpMessagesUntil ([this] { return browser->isIdle(); }, 20000))
                return false;
            flushMessages();
            if (browser->isIdle())
                return true;
        }
        return false;
    }

    bool waitFor (State s) const { return pumpMessagesUntil ([this, s] { return browser->getState() == s; }); }

    // True for a grid without tiles as well, so it says something only next to a check of the
    // number or the ids of the tiles. A tile whose thumbnail failed counts as loaded too.
    bool allLoaded() const
    {
        for (int i = 0; i < browser->getNumTiles(); ++i)
            if (! browser->getTile (i)->isLoaded())
                return false;
        return true;
    }

    juce::StringArray tileIds() const
    {
        juce::StringArray ids;
        for (int i = 0; i < browser->getNumTiles(); ++i)
            ids.add (browser->getTile (i)->getItem().id);
        return ids;
    }

    // Compares the start of the logged line. "GET /media/h1.gif" therefore does not count the
    // preview, whose line goes on with "h1-preview.gif", and a path without a query counts all its
    // pages.
    int countRequests (const juce::String& start) const
    {
        int n = 0;
        for (const auto& r : stub.requests())
            n += r.startsWith (start) ? 1 : 0;
        return n;
    }

    // Hands the tile a single click without a drag, pressed and released at its centre. Calling
    // mouseUp directly skips hit testing, so the click arrives even where the viewport lets none
    // through.
    void click (KlipyGifTile& tile) const
    {
        const auto centre = tile.getLocalBounds().getCentre().toFloat();
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent up (juce::Desktop::getInstance().getMainMouseSource(), centre, {}, 1.0f, 0, 0, 0, 0, &tile, &tile,
                                   now, centre, now, 1, false);
        tile.mouseUp (up);
    }
};

const juce::String trendingRequest = "GET /api/v1/KEY/gifs/trending?per_page=24&page=1";
} // namespace

// The first checks run before any message is pumped, so they see the state that opening itself
// sets. After settling, the tiles are checked for number, frame size, movement and painted pixels.
TEST (KlipyGifBrowser, OpensOnTheTrendingListWithAnimatedThumbnails)
{
    Dialog d;
    d.stub.serve (KlipyStub::trendingPath(), KlipyStub::answer (d.hits (0, 10), true));
    d.open();
    EXPECT_EQ (d.browser->getState(), State::Searching);
    EXPECT_EQ (d.status().getText(), juce::String::fromUTF8 ("Suche läuft …"));
    EXPECT_FALSE (d.field().isEnabled());

    ASSERT_TRUE (d.waitFor (State::Showing));
    ASSERT_TRUE (d.settle());
    EXPECT_EQ (d.stub.requests()[0], trendingRequest);
    EXPECT_EQ (d.browser->getNumTiles(), 10);
    EXPECT_TRUE (d.allLoaded());
    EXPECT_FALSE (d.status().isVisible());
    EXPECT_TRUE (d.moreButton().isVisible());
    EXPECT_TRUE (d.field().isEnabled());

    // Thumbnails are shrunk to 96 pixels on the larger side.
    const auto& frames = d.browser->getTile (0)->getFrames();
    ASSERT_EQ (frames.size(), 8u);
    // The previews are 120 x 90, so the height becomes 90 * 96 / 120 = 72.
    EXPECT_EQ (frames[0].image.getBounds(), juce::Rectangle<int> (0, 0, 96, 72));

    // The timer animates them.
    auto* tile = d.browser->getTile (0);
    const auto start = tile->getFrameIndex();
    EXPECT_TRUE (pumpMessagesUntil ([&] { return tile->getFrameIndex() != start; }));

    // Each tile shows its picture over the panel's background.
    const auto shot = paintToImage (*d.browser);
    for (int i = 0; i < d.browser->getNumTiles(); ++i)
    {
        auto* t = d.browser->getTile (i);
        const auto centre = d.browser->getLocalArea (t, t->getLocalBounds()).getCentre();
        // Tiles scrolled out of the visible part are not painted and are skipped. The pixel is
        // taken 9 above the centre because the lowest 18 pixels of a tile are not part of the
        // picture.
        if (d.browser->getLocalBounds().reduced (10).contains (centre))
        {
            EXPECT_NE (shot.getPixelAt (centre.x, centre.y - 9), tokens::backgroundPanel) << i;
        }
    }
    writeScreenshot (shot, "gif-trending");
}

// Three ways to end up without tiles, in separate blocks so that each dialog is closed before the
// next one opens.
TEST (KlipyGifBrowser, StatesWithoutHitsOrKey)
{
    {
        Dialog d;
        // The answer claims that there are more pages although it has no hits. The button for more
        // must stay hidden all the same.
        d.stub.serve (KlipyStub::trendingPath(), KlipyStub::answer ({}, true));
        d.open();
        ASSERT_TRUE (d.waitFor (State::NoHits));
        EXPECT_EQ (d.status().getText(), "Keine Treffer.");
        EXPECT_TRUE (d.status().isVisible());
        EXPECT_FALSE (d.moreButton().isVisible());
        EXPECT_TRUE (d.searchButton().isEnabled());
        writeScreenshot (paintToImage (*d.browser), "gif-nohits");
    }
    {
        Dialog d;
        d.open ("   ");
        ASSERT_TRUE (d.waitFor (State::Failed));
        EXPECT_EQ (d.status().getText(), "Fehler: kein API-Key");
        EXPECT_EQ (d.browser->getNumTiles(), 0);
        // A key of blanks fails inside the client, before a request is made.
        EXPECT_TRUE (d.stub.requests().isEmpty());
        writeScreenshot (paintToImage (*d.browser), "gif-failed-nokey");
    }
    {
        // Offline, in the user's language; what the service itself says stays as it said it.
        const LanguageScope french (i18n::Lang::fr);
        // Declared after the language scope, so the dialog is destroyed first and French applies
        // for its whole life.
        Dialog d;
        // Points the client away from the stub, which has to happen before open() starts the
        // search.
        setenv ("KAVRO_KLIPY_API", "https://127.0.0.1:1/api/v1", 1);
        d.open();
        ASSERT_TRUE (d.waitFor (State::Failed));
        EXPECT_EQ (d.status().getText(), "Erreur : pas de connexion");
        d.close();
        d.klipy.stub.serve (KlipyStub::trendingPath(), "{\"result\": false, \"message\": \"Key revoked\"}");
        // Leads the client back to the stub for the second half. There the prefix is translated,
        // while the service's own message is shown unchanged.
        setenv ("KAVRO_KLIPY_API", (d.klipy.stub.base() + "api/v1").toRawUTF8(), 1);
        d.open();
        ASSERT_TRUE (d.waitFor (State::Failed));
        EXPECT_EQ (d.status().getText(), "Erreur : Key revoked");
    }
}

TEST (KlipyGifBrowser, AnswersOfAnOlderSearchAreDropped)
{
    Dialog d;
    // Trending answers slowly; the search typed meanwhile answers at once.
    HttpsStub::Route slow;
    const auto trending = KlipyStub::answer (d.hits (0, 3));
    slow.body.append (trending.toRawUTF8(), trending.getNumBytesAsUTF8());
    slow.mode = HttpsStub::Mode::drip;
    // The drip size is all but the last byte, so the list cannot be complete, or parsed, before
    // the second drip.
    slow.bytes = (juce::int64) slow.body.getSize() - 1;
    slow.intervalMs = 600;
    d.stub.serve (KlipyStub::trendingPath(), std::move (slow));
    d.stub.serve (KlipyStub::searchPath(), KlipyStub::answer (d.hits (5, 2)));

    d.open();
    // Makes sure the trending request has reached the stub before the new search starts; otherwise
    // there might be no older answer to drop.
    ASSERT_TRUE (d.stub.waitForRequest (trendingRequest));
    d.field().setText ("cats");
    // The field is disabled during a search, so the test calls the handler of the return key
    // itself.
    d.field().onReturnKey();
    ASSERT_TRUE (d.settle());

    EXPECT_EQ (d.countRequests ("GET /api/v1/KEY/gifs/trending"), 1);
    EXPECT_EQ (d.countRequests ("GET /api/v1/KEY/gifs/search?per_page=24&page=1&q=cats"), 1);
    // After settling no job is left, so a trending answer applied late would already have replaced
    // these two tiles with h0 to h2.
    EXPECT_EQ (d.tileIds(), juce::StringArray ({ "h5", "h6" }));
    EXPECT_EQ (d.browser->getState(), State::Showing);
}

// Loads one page, lets the second fail, then succeeds with it. The failure must cost neither the
// tiles already shown nor the thumbnails still on their way, and must not move the page counter
// on.
TEST (KlipyGifBrowser, FailedLoadMoreKeepsTilesAndAsksForTheSamePageAgain)
{
    Dialog d;
    // The first page's previews drip slowly, so they are still on their way during "Mehr laden".
    auto first = d.hits (0, 3);
    for (int i = 0; i < 3; ++i)
    {
        // Replaces the preview routes that hits() has just registered. Half the size plus one
        // makes two drips: 1000 bytes would go as 501 and 499, with 300 ms in between.
        HttpsStub::Route drip;
        drip.body = giffixture::animation (120, 90, 8, 6, giffixture::movingBands());
        drip.mode = HttpsStub::Mode::drip;
        drip.bytes = (juce::int64) drip.body.getSize() / 2 + 1;
        drip.intervalMs = 300;
        d.stub.serve ("/media/h" + juce::String (i) + "-preview.gif", std::move (drip));
    }
    d.stub.serve (KlipyStub::trendingPath(), KlipyStub::answer (first, true));
    d.open();
    // Waits for the list alone, not for settling, since the thumbnails have to be unfinished when
    // the button is clicked.
    ASSERT_TRUE (d.waitFor (State::Showing));

    // Routes go by path without the query, so page 2 is answered by whatever is served for the
    // trending path at that moment.
    d.stub.serve (KlipyStub::trendingPath(), "oops", 500);
    clickAndWait (d.moreButton());
    ASSERT_TRUE (d.settle());
    EXPECT_EQ (d.browser->getState(), State::Showing);
    EXPECT_EQ (d.tileIds(), juce::StringArray ({ "h0", "h1", "h2" }));
    EXPECT_TRUE (d.status().isVisible());
    EXPECT_EQ (d.status().getText(), "Nachladen fehlgeschlagen: HTTP 500");
    EXPECT_TRUE (d.moreButton().isVisible());
    // Thumbnails asked for before "Mehr laden" still reached their tiles.
    EXPECT_TRUE (d.allLoaded());

    d.stub.serve (KlipyStub::trendingPath(), KlipyStub::answer (d.hits (3, 2), false));
    clickAndWait (d.moreButton());
    ASSERT_TRUE (d.settle());
    // Two requests for page 2, the failed one and the repeat: the page advances on success. The
    // new tiles h3 and h4 go after the old ones.
    EXPECT_EQ (d.countRequests ("GET /api/v1/KEY/gifs/trending?per_page=24&page=2"), 2);
    EXPECT_EQ (d.tileIds(), juce::StringArray ({ "h0", "h1", "h2", "h3", "h4" }));
    EXPECT_FALSE (d.moreButton().isVisible());
    EXPECT_FALSE (d.status().isVisible());
    EXPECT_TRUE (d.allLoaded());
}

TEST (KlipyGifBrowser, PicksUseTheCacheOrDownloadOnce)
{
    Dialog d;
    d.stub.serve (KlipyStub::trendingPath(), KlipyStub::answer (d.hits (0, 3)));
    d.open();
    ASSERT_TRUE (d.waitFor (State::Showing));
    ASSERT_TRUE (d.settle());

    // A cached copy is handed over at once, without a request.
    const auto cached = d.cache.file ("klipy_h0.gif");
    // This text does not decode as a GIF. A cached file with content is handed over as it is,
    // without being decoded again.
    cached.replaceWithText ("GIF89a cached");
    d.click (*d.browser->getTile (0));
    // Checked without pumping messages: a pick from the cache is finished within the click.
    ASSERT_EQ (d.picked.size(), 1);
    EXPECT_EQ (d.picked[0], cached);
    EXPECT_EQ (d.closed, 1);
    EXPECT_EQ (d.countRequests ("GET /media/h0.gif"), 0);

    // A failed download says so and leaves nothing under the cache name.
    d.stub.serve ("/media/h2.gif", "<html>gone</html>", 200);
    d.click (*d.browser->getTile (2));
    EXPECT_EQ (d.browser->getState(), State::Fetching);
    ASSERT_TRUE (d.waitFor (State::Showing));
    EXPECT_EQ (d.status().getText(), "Download fehlgeschlagen.");
    EXPECT_TRUE (d.status().isVisible());
    EXPECT_EQ (d.picked.size(), 1);
    EXPECT_FALSE (d.cache.file ("klipy_h2.gif").exists());
    EXPECT_FALSE (d.cache.file ("klipy_h2.gif.part").exists());

    // An empty cached file is fetched again; the dialog stays busy until its opener closes it.
    const auto empty = d.cache.file ("klipy_h1.gif");
    // The file exists but has 0 bytes, so existence alone must not count as cached. The download
    // then fills the same path.
    empty.create();
    d.click (*d.browser->getTile (1));
    EXPECT_EQ (d.browser->getState(), State::Fetching);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return d.picked.size() == 2; }));
    EXPECT_EQ (d.picked[1], empty);
    EXPECT_GT (empty.getSize(), 0);
    EXPECT_EQ (d.countRequests ("GET /media/h1.gif"), 1);
    EXPECT_EQ (d.closed, 2);
    // The callback here just counts, so the browser is still open and must still refuse further
    // picks, even though the file has been handed over.
    EXPECT_EQ (d.browser->getState(), State::Fetching);
}

TEST (KlipyGifBrowser, FetchingIgnoresClicksAndClosingHandsNothingOver)
{
    Dialog d;
    d.stub.serve (KlipyStub::trendingPath(), KlipyStub::answer (d.hits (0, 4)));
    d.open();
    ASSERT_TRUE (d.waitFor (State::Showing));
    ASSERT_TRUE (d.settle());

    HttpsStub::Route stall;
    stall.body = giffixture::animation (48, 27, 4, 8, giffixture::movingBands());
    // Sends 100 bytes and then nothing more, which holds the dialog in the fetching state for as
    // long as the checks need.
    stall.mode = HttpsStub::Mode::stallAfter;
    stall.bytes = 100;
    d.stub.serve ("/media/h0.gif", std::move (stall));

    d.click (*d.browser->getTile (0));
    ASSERT_TRUE (d.stub.waitForRequest ("GET /media/h0.gif"));
    EXPECT_EQ (d.browser->getState(), State::Fetching);
    EXPECT_EQ (d.status().getText(), juce::String::fromUTF8 ("GIF wird geladen …"));
    EXPECT_FALSE (d.field().isEnabled());
    EXPECT_FALSE (d.searchButton().isEnabled());
    // Both start as true, so the false expected below has to come from the viewport.
    bool clicks = true, childClicks = true;
    d.viewport().getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks || childClicks);
    writeScreenshot (paintToImage (*d.browser), "gif-fetching");

    // This click goes straight to the tile, past the blocked viewport, so it is the handling of
    // the pick itself that has to ignore it.
    d.click (*d.browser->getTile (1));
    d.flushMessages();
    EXPECT_EQ (d.countRequests ("GET /media/h1.gif"), 0);

    // Closing cancels the stalled download: the thread ends long before the server would
    // give up, and nothing reaches the opener or the cache.
    d.close();
    EXPECT_TRUE (d.picked.isEmpty());
    EXPECT_EQ (d.closed, 0);
    EXPECT_FALSE (d.cache.file ("klipy_h0.gif").exists());
    EXPECT_FALSE (d.cache.file ("klipy_h0.gif.part").exists());
}

// Three hits take three routes to a thumbnail: an animation that is too long, a still JPEG, and a
// preview that cannot be decoded.
TEST (KlipyGifBrowser, ThumbnailsKeepTheirFirst48FramesOrShowTheStill)
{
    Dialog d;
    // 60 frames, 12 more than a tile keeps.
    auto hits = d.hits (0, 1, 60);

    // A hit without an animated preview: its still JPEG is shown.
    const auto jpegFile = d.cache.file ("thumb.jpg");
    {
        juce::Image picture (juce::Image::RGB, 160, 120, true);
        juce::Graphics (picture).fillAll (juce::Colours::orange);
        // The stream is closed at the end of this block, so the whole JPEG is on disk before it is
        // read back.
        juce::FileOutputStream out (jpegFile);
        juce::JPEGImageFormat().writeImageToStream (picture, out);
    }
    juce::MemoryBlock jpeg;
    jpegFile.loadFileAsData (jpeg);
    d.klipy.serveBytes ("/media/still.jpg", jpeg);
    klipy::GifItem stillItem;
    auto* file = new juce::DynamicObject();
    auto* sm = new juce::DynamicObject();
    sm->setProperty ("jpg", KlipyStub::rendition (d.stub.url ("media/still.jpg"), 160, 120));
    file->setProperty ("sm", juce::var (sm));
    // The hit needs a GIF somewhere or the client drops it. An md GIF makes it valid without
    // becoming a preview, which leaves the sm JPEG as its thumbnail.
    auto* md = new juce::DynamicObject();
    md->setProperty ("gif", KlipyStub::rendition (d.stub.url ("media/h0.gif"), 48, 27));
    file->setProperty ("md", juce::var (md));
    hits.add (KlipyStub::hit ("still", "Standbild", juce::var (file)));

    // A hit whose preview is no GIF and that has no still: it shows "—".
    d.stub.serve ("/media/h9-preview.gif", "not a gif");
    hits.add (d.klipy.mediaHit ("h9", "Kaputt", "h9"));

    d.stub.serve (KlipyStub::trendingPath(), KlipyStub::answer (hits));
    d.open();
    ASSERT_TRUE (d.waitFor (State::Showing));
    ASSERT_TRUE (d.settle());
    ASSERT_EQ (d.browser->getNumTiles(), 3);
    // Includes the hit whose preview is no GIF: a tile that ended with a failure is loaded as
    // well.
    EXPECT_TRUE (d.allLoaded());

    EXPECT_EQ (d.browser->getTile (0)->getFrames().size(), 48u);

    const auto* still = d.browser->getTile (1);
    EXPECT_TRUE (still->getFrames().empty());
    EXPECT_EQ (d.countRequests ("GET /media/still.jpg"), 1);
    // Pictures from the network go through the program's own decoder only.
    const auto expected = safeimage::decode (jpeg.getData(), jpeg.getSize());
    const auto image = paintToImage (*d.browser->getTile (1));
    // The middle of the picture area, without the 18 pixels below it. Orange has a red of 255; the
    // limit of 200 leaves room for JPEG loss.
    const auto centre = image.getPixelAt (image.getWidth() / 2, (image.getHeight() - 18) / 2);
    if (expected.isValid())
        EXPECT_GT (centre.getRed(), 200) << "the orange still is painted";
    else
        EXPECT_LT (centre.getRed(), 100);

    EXPECT_TRUE (d.browser->getTile (2)->getFrames().empty());
}

// An id of plain letters and digits stays as it is. One that loses characters gets a hash, so that
// "a-b_c" and "a.b.c", both reduced to "abc", do not share a cache file.
TEST (KlipyGifBrowser, SanitizedIdsKeepHitsApart)
{
    struct Case
    {
        const char* id;
        const char* expected; // nullptr: letters and digits, "-" and a hash of the id follow
        const char* kept = nullptr;
    };
    const Case cases[] = {
        { "abc123", "abc123" },
        { "", "item" },
        { "a-b_c", nullptr, "abc" },
        { "a.b.c", nullptr, "abc" },
        { "!!!", nullptr, "item" },
        { "Ölbild42", nullptr, "lbild42" }, // letters outside ASCII are dropped, whatever the locale
    };
    juce::StringArray seen;
    for (const auto& c : cases)
    {
        const auto id = juce::String::fromUTF8 (c.id);
        const auto name = KlipyGifBrowser::sanitizeId (id);
        if (c.expected != nullptr)
            EXPECT_EQ (name, juce::String::fromUTF8 (c.expected)) << c.id;
        else
        {
            EXPECT_TRUE (name.startsWith (juce::String (c.kept) + "-")) << c.id << " -> " << name;
            // The kept part, a hyphen and 8 hex digits: "abc" gives 3 + 9 = 12 characters.
            EXPECT_EQ (name.length(), (int) strlen (c.kept) + 9) << name;
            EXPECT_TRUE (name.getLastCharacters (8).containsOnly ("0123456789abcdef")) << name;
        }
        EXPECT_EQ (KlipyGifBrowser::sanitizeId (id), name) << "stable";
        // Collects the names over all rows, so two ids with the same name fail here. That includes
        // "" with "item" and "!!!" with "item" and a hash.
        EXPECT_FALSE (seen.contains (name)) << name;
        seen.add (name);
    }
}

// Feeds tiles with chosen time steps instead of waiting for the timer, so the frame reached after
// each step can be given exactly. The dialog is there because a tile needs a browser.
TEST (KlipyGifBrowser, AnimationHoldsEachFrameAtLeast20Ms)
{
    Dialog d;
    d.open ("");
    const auto frames = [] (std::initializer_list<int> delays)
    {
        std::vector<media::Frame> list;
        for (auto delay : delays)
            list.push_back ({ juce::Image (juce::Image::ARGB, 2, 2, true), delay });
        return list;
    };
    // One step of a timer running at 30 Hz, about 33.3 ms.
    constexpr double tick = 1000.0 / 30.0;

    struct Case
    {
        const char* name;
        std::vector<media::Frame> frames;
        std::vector<double> steps;
        std::vector<int> indices; // after each step
    };
    // In the 50 ms row two ticks make 66.7 ms, so frame 1 starts with 16.7 ms already spent. In
    // the stall row 1000 ms would cover 50 frames of 20 ms, but 6 are taken and 880 ms carry over;
    // the next tick takes 6 more, and 12 wraps to index 2 of 10.
    const Case cases[] = {
        { "0 ms and 10 ms are held 20 ms", frames ({ 0, 10, 0 }), { 19.9, 0.1, 19.9, 0.1, 20.0 }, { 0, 1, 1, 2, 0 } },
        { "50 ms stays one tick and goes at the second with 16.7 ms left", frames ({ 50, 100 }), { tick, tick, 16.7, 0.1 }, { 0, 1, 1, 1 } },
        { "a long stall steps at most 6 frames, the rest carries over", frames ({ 20, 20, 20, 20, 20, 20, 20, 20, 20, 20 }),
          { 1000.0, tick }, { 6, 2 } },
        { "a still does not move", frames ({ 0 }), { tick, tick }, { 0, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new tile for each row, so no carried time passes from one row to the next.
        KlipyGifTile tile (*d.browser, {});
        tile.showThumbnail (c.frames, {});
        std::vector<int> indices;
        for (auto step : c.steps)
        {
            tile.advance (step);
            indices.push_back (tile.getFrameIndex());
        }
        EXPECT_EQ (indices, c.indices);
    }

    // With 16.7 ms carried over, the next 100-ms frame needs three more ticks.
    KlipyGifTile tile (*d.browser, {});
    tile.showThumbnail (frames ({ 50, 100, 20 }), {});
    // advance() tells whether the frame changed. A braced list is evaluated from left to right, so
    // the five calls run in order: 33.3 stays, 66.7 moves on with 16.7 left, 50 and 83.3 stay,
    // 116.7 passes the 100 ms.
    const bool moved[] = { tile.advance (tick), tile.advance (tick), tile.advance (tick), tile.advance (tick), tile.advance (tick) };
    EXPECT_EQ (std::vector<bool> (std::begin (moved), std::end (moved)), std::vector<bool> ({ false, true, false, false, true }));
}

TEST (KlipyGifBrowser, GridColumnsFollowTheWidth)
{
    Dialog d;
    d.stub.serve (KlipyStub::trendingPath(), KlipyStub::answer (d.hits (0, 6)));
    d.open();
    ASSERT_TRUE (d.waitFor (State::Showing));
    ASSERT_TRUE (d.settle());

    // The viewport is the browser less 10 on each side; 640 usable plus the scroll bar.
    const auto bar = d.viewport().getScrollBarThickness();
    d.browser->setSize (640 + bar + 20, 560);
    // Four columns of 154 with 8 between them fill the width: 4 * 154 + 3 * 8 = 640, so columns
    // start 162 apart. The second row starts at 158 + 8 = 166.
    const int xs[] = { 0, 162, 324, 486, 0, 162 };
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (d.browser->getTile (i)->getBounds(), juce::Rectangle<int> (xs[i], i < 4 ? 0 : 166, 154, 158));
    }

    // Narrower than one column: one column as wide as the narrowest tile.
    d.browser->setSize (100, 560);
    EXPECT_EQ (d.browser->getTile (0)->getBounds(), juce::Rectangle<int> (0, 0, 158, 162));
    // The second tile goes below the first, at 162 + 8 = 170.
    EXPECT_EQ (d.browser->getTile (1)->getBounds(), juce::Rectangle<int> (0, 170, 158, 162));
}

// The opener is declared before the dialog and so outlives it. The blank key keeps the dialog from
// making requests.
TEST (KlipyGifBrowser, BadgeOpensTheServiceSiteWithoutAShell)
{
    RecordingOpener opener;
    Dialog d;
    d.open ("");
    d.browser->setSize (720, 560);
    // The badge sits left of the 96-pixel search button and its 12-pixel gap.
    const juce::Point<float> onBadge (720 - 10 - 96 - 12 - 20, 30);
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent up (juce::Desktop::getInstance().getMainMouseSource(), onBadge, {}, 1.0f, 0, 0, 0, 0, d.browser.get(),
                               d.browser.get(), now, onBadge, now, 1, false);
    d.browser->mouseUp (up);
    const auto args = opener.waitForArguments();
    // The address has to arrive as one separate argument, with nothing before or after it.
    ASSERT_EQ (args.size(), 1);
    EXPECT_TRUE (args[0].startsWith ("https://")) << args[0];
}
