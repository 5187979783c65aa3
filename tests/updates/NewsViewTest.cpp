/*
 * Drives the news window against a stub update server and checks its layout, its texts and the
 * whole path from update check to restart. Opening the view starts two independent requests, one
 * for the news page and one for the update manifest, so the stub's routes have to be in place
 * before that. A test then pumps messages until a status or message text appears and only
 * afterwards checks buttons, colours and files. The rig points the home and TMPDIR at temporary
 * folders, so the news cache and the staging folders can be inspected and vanish with it.
 */
#include "tests/support/LanguageScope.h"
#include "tests/support/RecordingOpener.h"
#include "tests/updates/UpdatesTestSupport.h"
#include "updates/NewsView.h"
#include "updates/UpdateDownloadTask.h"
#include "updates/Worker.h"

#include "look/Localization.h"
#include "look/Tokens.h"
#include "look/ZelLookAndFeel.h"

#include <gtest/gtest.h>

using kavro::updates::NewsView;
using kavro::updates::Worker;

namespace
{
// {BASE} is replaced by the stub's address. The body yields nine blocks: h1, picture, paragraph,
// h2, two list items, rule, h3 and paragraph. The title, the style and the comment must yield
// none.
const juce::String page = juce::String::fromUTF8 (R"(<!doctype html><html><head><title>News</title><style>p{}</style></head>
<body><h1>Kavro Pro 1.7</h1><img src="{BASE}banner.png"><p>Die neue Version bringt <b>Stems in Echtzeit</b>, einen
<i>schnelleren</i> Bibliotheks-Scan und viele kleine Verbesserungen. <a href="notes/1.7.html">Alle Versionshinweise</a></p>
<h2>Neu</h2><ul><li>Vier Decks mit Sync</li><li>Automix mit Phrasen-Erkennung</li></ul><hr><h3>Behoben</h3>
<p>Abstürze beim Laden beschädigter MP3-Dateien &mdash; danke für die Berichte!</p><!-- Ende --></body></html>)");

// One news view at a time, with a temporary home (the news cache), a stub as the update server
// and the application's look.
struct ViewRig
{
    TempHome home;
    TempFolder temp;
    // Read before the constructor body changes the variable, so the destructor can put it back.
    juce::String previousTmp = juce::SystemStats::getEnvironmentVariable ("TMPDIR", {});
    UpdateServer server;
    ZelLookAndFeel look;
    std::unique_ptr<NewsView> view;
    int quits = 0;

    // The banner route, TMPDIR and the look are set here because the view may need them as soon as
    // it is opened. The banner is 660 pixels wide and fits the 692 pixel viewport without scaling.
    ViewRig()
    {
        HttpsStub::Route banner;
        banner.body = pngBytes (660, 110, tokens::accentPrimary, tokens::deckD);
        server.stub.serve ("/banner.png", banner);
        setenv ("TMPDIR", temp.get().getFullPathName().toRawUTF8(), 1);
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
    }

    // The view goes first, since it uses the look and the server. Its threads then get up to 20 s
    // to end while the server and the temporary folders still exist, and only after that are the
    // look and TMPDIR restored.
    ~ViewRig()
    {
        view.reset();
        Worker::waitForAbandonedThreads (20000);
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        // An unset variable was read as empty, so it is removed again instead of being set to an
        // empty text.
        if (previousTmp.isEmpty())
            unsetenv ("TMPDIR");
        else
            setenv ("TMPDIR", previousTmp.toRawUTF8(), 1);
    }

    // The new view is built before the assignment destroys the old one, and references to the old
    // view or its children are invalid afterwards. A test that needs the old view gone first
    // resets it itself. A quit request is only counted, so the test program keeps running.
    NewsView& open (const juce::String& version = "1.6.1")
    {
        view = std::make_unique<NewsView> (version);
        view->onQuitRequested = [this] { ++quits; };
        return *view;
    }

    // Searches depth first, looking into a child before moving on to its next sibling, and returns
    // the first match or nullptr.
    static juce::Component* find (juce::Component& parent, const juce::String& id)
    {
        for (auto* c : parent.getChildren())
            if (c->getComponentID() == id)
                return c;
            else if (auto* inner = find (*c, id))
                return inner;
        return nullptr;
    }

    // Needs an open view that holds a component with this id. One of another type than T counts as
    // not found and is reported with its id.
    template <typename T = juce::Component>
    T& child (const juce::String& id)
    {
        auto* c = dynamic_cast<T*> (find (*view, id));
        EXPECT_NE (c, nullptr) << id;
        return *c;
    }

    juce::String status() { return child<juce::Label> ("updateStatus").getText(); }
    juce::String message() { return child<juce::Label> ("newsMessage").getText(); }
    bool visible (const juce::String& id) { return child (id).isVisible(); }
    // As a mouse click does it, at once (triggerClick would only post it).
    void click (const juce::String& id)
    {
        auto& button = child<juce::Button> (id);
        // A failed ASSERT leaves this helper only; the calling test goes on.
        ASSERT_TRUE (button.isVisible()) << id;
        button.onClick();
    }
    // Compares just the beginning, so a test can wait for "v1.7.0 bereit" without the rest of the
    // sentence. Tests that care about the full text compare it afterwards.
    bool waitForStatus (const juce::String& prefix, int ms = 30000) { return pumpMessagesUntil ([&] { return status().startsWith (prefix); }, ms); }
    // Visibility is part of the condition, because a hidden label can still hold the text.
    bool waitForMessage (const juce::String& text, int ms = 30000) { return pumpMessagesUntil ([&] { return message() == text && child ("newsMessage").isVisible(); }, ms); }
    bool waitForShown (int ms = 30000) { return pumpMessagesUntil ([&] { return visible ("viewport") && ! visible ("newsMessage"); }, ms); }

    // The scale of 1 makes image pixels equal to view coordinates, which the colour checks rely
    // on. The short pump lets pending updates happen first.
    juce::Image shot (const juce::String& name)
    {
        pumpMessages (50);
        auto image = view->createComponentSnapshot (view->getLocalBounds(), true, 1.0f);
        writeScreenshot (image, name);
        return image;
    }

    // Call it before open. With both requests stalled the view stays in its loading state, so
    // nothing changes while a test measures it.
    void stallEverything()
    {
        HttpsStub::Route stall;
        stall.mode = HttpsStub::Mode::stall;
        server.stub.serve ("/news.html", stall);
        server.stub.serve ("/update.json", stall);
    }

    juce::File cache() const { return home.get().getChildFile (".config/Kavro Pro/news-cache.html"); }
};

// For literals with umlauts or dashes, as a juce::String made directly from a char pointer expects
// plain ASCII.
juce::String u8 (const char* s) { return juce::String::fromUTF8 (s); }
} // namespace

TEST (NewsView, LaysOutItsWidgets)
{
    ViewRig rig;
    rig.stallEverything();
    auto& view = rig.open();
    EXPECT_EQ (view.getBounds(), juce::Rectangle<int> (0, 0, 720, 560));
    // Full-width children measure 720 - 2 * 14 = 692.
    EXPECT_EQ (rig.child ("title").getBounds(), juce::Rectangle<int> (14, 14, 692, 28));
    EXPECT_EQ (rig.child ("version").getBounds(), juce::Rectangle<int> (14, 55, 150, 20));
    EXPECT_EQ (rig.child ("check").getBounds(), juce::Rectangle<int> (578, 52, 126, 26));
    EXPECT_EQ (rig.child ("updateStatus").getBounds(), juce::Rectangle<int> (170, 48, 400, 34));
    EXPECT_EQ (rig.child ("viewport").getBounds(), juce::Rectangle<int> (14, 90, 692, 428));
    EXPECT_EQ (rig.child ("siteLink").getBounds(), juce::Rectangle<int> (14, 522, 692, 24));
    EXPECT_EQ (rig.child ("newsMessage").getY(), 264);
    // Centred: (720 - 150) / 2 = 285.
    EXPECT_EQ (rig.child ("retry").getBounds(), juce::Rectangle<int> (285, 319, 150, 30));
    EXPECT_EQ (rig.status(), "Suche nach Updates...");
    EXPECT_EQ (rig.message(), "News werden geladen...");
    EXPECT_FALSE (rig.visible ("action") || rig.visible ("secondary") || rig.visible ("progress") || rig.visible ("retry"));
    EXPECT_EQ (rig.child<juce::Button> ("siteLink").getButtonText(), u8 ("kavropro.de öffnen"));

    const auto image = rig.shot ("news-loading");
    // The three samples lie in the header, on the line below it and in the page area.
    EXPECT_EQ (image.getPixelAt (400, 20), tokens::backgroundPanel);
    EXPECT_EQ (image.getPixelAt (400, 82), tokens::borderSubtle);
    EXPECT_EQ (image.getPixelAt (400, 100), tokens::backgroundPrimary);

    // Smaller than the margins: 20 - 28 would be -8, so the title's width must stop at 0. Children
    // of fixed width keep their 150 pixels.
    view.setSize (20, 20);
    EXPECT_EQ (rig.child ("title").getWidth(), 0);
    EXPECT_EQ (rig.child ("version").getBounds().getWidth(), 150);
    EXPECT_EQ (rig.child ("retry").getWidth(), 150);
    EXPECT_EQ (rig.child ("viewport").getHeight(), 0);
}

// The site's name stands where each language puts the object of "open".
TEST (NewsView, SiteLinkReadsInTheChosenLanguage)
{
    const struct
    {
        i18n::Lang lang;
        const char* text;
    } cases[] { { i18n::Lang::de, "kavropro.de öffnen" }, { i18n::Lang::en, "Open kavropro.de" }, { i18n::Lang::ja, "kavropro.de を開く" } };
    for (const auto& c : cases)
    {
        // Declared before the rig, so the language is in force when the view is built and until it
        // is destroyed.
        const LanguageScope scope (c.lang);
        ViewRig rig;
        rig.stallEverything();
        rig.open();
        EXPECT_EQ (rig.child<juce::Button> ("siteLink").getButtonText(), u8 (c.text));
    }
}

TEST (NewsView, ShowsThePageAndKeepsItAsCache)
{
    ViewRig rig;
    // The cache is written with \r\n line ends, so a page served that way must come back byte for
    // byte.
    const auto served = page.replace ("{BASE}", rig.server.stub.base()).replace ("\n", "\r\n");
    rig.server.stub.serve ("/news.html", served);
    rig.open();
    ASSERT_TRUE (rig.waitForShown());
    EXPECT_EQ (rig.child ("content").getNumChildComponents(), 9);
    juce::MemoryBlock cached;
    // Read as raw bytes, since loading the file as text could hide a byte order mark.
    rig.cache().loadFileAsData (cached);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) cached.getData(), (int) cached.getSize()), served);
    EXPECT_FALSE (cached.toString().startsWith (u8 ("\xef\xbb\xbf")));
    // No manifest is served here, so the update check fails while the news still appear; neither
    // request depends on the other.
    ASSERT_TRUE (rig.waitForStatus ("Update-Server nicht erreichbar"));
    // Child 1 is the banner: 110 pixels plus 6 above and 6 below make 122. The page is shown
    // before the picture has arrived, hence the separate wait.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.child ("content").getChildComponent (1)->getHeight() == 110 + 12; })) << "the banner arrived";
    rig.shot ("news-shown");
}

TEST (NewsView, FallsBackToTheCacheAndFails)
{
    ViewRig rig;
    const auto cachedPage = u8 ("<h1>Gespeichert</h1><p>Ältere Neuigkeiten</p>");
    rig.cache().getParentDirectory().createDirectory();
    rig.cache().replaceWithText (cachedPage);
    // The request is answered, but with an error, so the stored page must be shown in its place.
    rig.server.stub.serve ("/news.html", "gone", 404);
    rig.open();
    ASSERT_TRUE (rig.waitForShown());
    EXPECT_EQ (rig.cache().loadFileAsString(), cachedPage) << "the cache is not overwritten by a failure";

    // Now neither source is left, no cache and no server. The old view is closed first so that it
    // cannot take part in what follows.
    rig.cache().deleteFile();
    rig.view.reset();
    ServerOverride nowhere ("https://127.0.0.1:1/");
    rig.open();
    ASSERT_TRUE (rig.waitForMessage ("News konnten nicht geladen werden."));
    EXPECT_TRUE (rig.visible ("retry"));
    ASSERT_TRUE (rig.waitForStatus ("Update-Server nicht erreichbar"));
    // The wait matched only the beginning; this makes sure that no HTTP code follows, as there was
    // no answer to take one from.
    EXPECT_EQ (rig.status(), "Update-Server nicht erreichbar");
    EXPECT_TRUE (rig.visible ("check"));
    EXPECT_FALSE (rig.visible ("action"));
    rig.shot ("news-failed");
    rig.click ("retry");
    // Checked without pumping messages, so the click itself must switch back to the loading state.
    EXPECT_EQ (rig.message(), "News werden geladen...");
    EXPECT_FALSE (rig.visible ("retry"));
}

TEST (NewsView, CommentOnlyPageIsEmptyAndReplacesTheCache)
{
    ViewRig rig;
    rig.cache().getParentDirectory().createDirectory();
    rig.cache().replaceWithText ("<p>alt</p>");
    // A page without visible content is a successful answer, not a failure. It replaces the old
    // cache, shows its own message and offers no retry.
    rig.server.stub.serve ("/news.html", "<!-- nichts -->\n<!-- noch nichts -->");
    rig.open();
    ASSERT_TRUE (rig.waitForMessage ("Derzeit keine Neuigkeiten."));
    // The bare \n that was served has become \r\n in the file.
    EXPECT_EQ (rig.cache().loadFileAsString(), "<!-- nichts -->\r\n<!-- noch nichts -->");
    EXPECT_FALSE (rig.visible ("retry"));
}

TEST (NewsView, UpdatePanelDownloadsCancelsAndStages)
{
    RecordingOpener opener; // before the rig, whose temporary folder must stay empty
    ViewRig rig;
    rig.server.stub.serve ("/news.html", page.replace ("{BASE}", rig.server.stub.base()));
    const auto archive = releaseArchive ("1.7.0");
    // The server sends 42 percent of the archive and then stalls, which holds the display at a
    // known value. The 64-bit cast keeps the multiplication by 42 from overflowing before the
    // division.
    rig.server.announce ("1.7.0", archive, HttpsStub::Mode::stallAfter, (juce::int64) archive.getSize() * 42 / 100);
    rig.open();
    EXPECT_EQ (rig.status(), "Suche nach Updates...");
    ASSERT_TRUE (rig.waitForStatus (u8 ("Neue Version verfügbar: v1.7.0")));
    // The accent colour marks an update on offer; results without a download use the secondary
    // text colour.
    EXPECT_EQ (rig.child<juce::Label> ("updateStatus").findColour (juce::Label::textColourId), tokens::accentPrimary);
    EXPECT_EQ (rig.child<juce::Button> ("action").getButtonText(), "Herunterladen");
    ASSERT_TRUE (rig.waitForShown());
    rig.shot ("update-available");

    rig.click ("action");
    ASSERT_TRUE (rig.waitForStatus ("Lade v1.7.0  42%"));
    EXPECT_EQ (rig.status(), "Lade v1.7.0  42%");
    pumpMessages (800); // the bar glides to its value
    EXPECT_FALSE (rig.visible ("check"));
    EXPECT_TRUE (rig.visible ("progress"));
    EXPECT_EQ (rig.child<juce::Button> ("secondary").getButtonText(), "Abbrechen");
    rig.shot ("update-downloading");

    rig.click ("secondary");
    ASSERT_TRUE (rig.waitForStatus ("Abgebrochen."));
    EXPECT_EQ (rig.child<juce::Button> ("action").getButtonText(), "Herunterladen");
    // The rig's temporary folder is TMPDIR, so anything the cancelled download left behind would
    // be listed here.
    EXPECT_EQ (treeOf (rig.temp.get()), juce::StringArray()) << "no archive or staging folder left";

    // The same bytes again, this time sent completely. No new check is made, so the archive has to
    // match the checksum announced before.
    rig.server.announce ("1.7.0", archive);
    rig.click ("action");
    ASSERT_TRUE (rig.waitForStatus (u8 ("v1.7.0 bereit — jetzt aktualisieren?")));
    EXPECT_EQ (rig.child<juce::Button> ("action").getButtonText(), "Aktualisieren & neu starten");
    EXPECT_EQ (rig.child<juce::Button> ("secondary").getButtonText(), u8 ("Ordner öffnen"));
    rig.shot ("update-downloaded");

    rig.click ("secondary");
    const auto shown = opener.waitForArguments();
    ASSERT_EQ (shown.size(), 1);
    // The path comes from what the opener received, so the folder shown to the user is the same
    // one that is deleted further down.
    const juce::File installed (shown[0]);
    EXPECT_EQ (installed.getFileName(), "KavroPro");
    EXPECT_TRUE (installed.getChildFile ("data.txt").existsAsFile());
    EXPECT_TRUE (rig.status().startsWith ("v1.7.0"));

    // No updater beside this test program: the apply step says so and does not quit.
    rig.view->program.updater = rig.temp.file ("no-updater");
    rig.click ("action");
    EXPECT_EQ (rig.status(), "Updater konnte nicht gestartet werden.");
    // Gives a quit request that was merely posted time to arrive before the count is read.
    pumpMessages (100);
    EXPECT_EQ (rig.quits, 0);

    // With the staged files gone, applying must notice it, say so and return to offering the
    // download.
    installed.deleteRecursively();
    rig.click ("action");
    EXPECT_EQ (rig.status(), u8 ("Update-Dateien fehlen — bitte erneut laden."));
    EXPECT_EQ (rig.child<juce::Button> ("action").getButtonText(), "Herunterladen");
}

TEST (NewsView, ApplyStartsTheUpdaterAndQuits)
{
    ViewRig rig;
    rig.server.stub.serve ("/news.html", page.replace ("{BASE}", rig.server.stub.base()));
    rig.server.announce ("1.7.0", releaseArchive ("1.7.0"));
    auto& view = rig.open();
    const auto programFolder = rig.temp.file ("installed");
    // Stands for the installed program, at version 1.6.1, which the update is to replace.
    programFolder.createDirectory();
    programFolder.getChildFile (".kavro-release").replaceWithText ("1.6.1");
    // Plays the running program: its pid is handed to the updater, and it is ended only after the
    // view has asked to quit.
    SleepingProcess running;
    view.program = { juce::File (KAVRO_UPDATER_PROGRAM), programFolder, "kavro", running.pid };
    // Set before the updater starts, because a child process inherits the environment as it is at
    // that moment.
    setenv ("KAVRO_TEST_MARKER", rig.temp.file ("started").getFullPathName().toRawUTF8(), 1);

    ASSERT_TRUE (rig.waitForStatus (u8 ("Neue Version verfügbar: v1.7.0")));
    rig.click ("action");
    ASSERT_TRUE (rig.waitForStatus ("v1.7.0 bereit"));
    rig.click ("action");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.quits == 1; }));
    running.end();
    // The file named by the marker variable must hold the new version, and data.txt below shows
    // that the program folder has the new contents.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.temp.file ("started").loadFileAsString().trim() == "1.7.0"; }));
    EXPECT_EQ (programFolder.getChildFile ("data.txt").loadFileAsString(), "data of 1.7.0");
}

TEST (NewsView, StatesOfTheCheck)
{
    ViewRig rig;
    rig.server.stub.serve ("/news.html", page.replace ("{BASE}", rig.server.stub.base()));
    struct Case
    {
        juce::String manifest;
        int status;
        const char* text;
    };
    // In order: the same version, a newer version without an address, text that is not JSON, and
    // an HTTP error whose code appears in the status. None of them may offer a download.
    const Case cases[] = {
        { R"({"version": "1.6.1", "url": "https://x/a.zip"})", 200, "Kavro Pro ist aktuell (v1.6.1)" },
        { R"({"version": "1.7.0"})", 200, "Neue Version v1.7.0 ohne Paket für Linux" },
        { "kaputt", 200, "Ungültiges Update-Manifest" },
        { "", 404, "Update-Server nicht erreichbar (HTTP 404)" },
    };
    for (auto& c : cases)
    {
        // Served before open, because opening the view starts the check.
        rig.server.stub.serve ("/update.json", c.manifest, c.status);
        rig.open();
        ASSERT_TRUE (rig.waitForStatus (u8 (c.text))) << c.text << " / " << rig.status();
        EXPECT_EQ (rig.status(), u8 (c.text));
        EXPECT_FALSE (rig.visible ("action"));
        EXPECT_EQ (rig.child<juce::Label> ("updateStatus").findColour (juce::Label::textColourId), tokens::textSecondary);
    }
}

// Offline (nothing listens where the server should be) the check ends with a visible answer
// in the user's language.
TEST (NewsView, AnOfflineCheckAnswersInTheUsersLanguage)
{
    ViewRig rig;
    const LanguageScope french (i18n::Lang::fr);
    const ServerOverride nowhere ("https://127.0.0.1:9/");
    rig.open();
    // %1 is where an HTTP code would stand; without an answer from a server it is empty.
    const auto expected = i18n::Localization::get().translate ("Update-Server nicht erreichbar%1").replace ("%1", {});
    // Makes sure the expected text really is translated, otherwise a German status could pass the
    // comparison below.
    EXPECT_FALSE (expected.contains ("Update-Server"));
    ASSERT_TRUE (rig.waitForStatus (expected)) << rig.status();
    EXPECT_EQ (rig.status(), expected);
    EXPECT_TRUE (rig.visible ("check")) << "the user can try again";
}

TEST (NewsView, ClosingOrCheckingAgainDuringAStallReturnsAtOnce)
{
    ViewRig rig;
    rig.stallEverything();
    for (int round = 0; round < 3; ++round)
    {
        rig.open();
        ASSERT_TRUE (rig.server.stub.waitForRequest ("GET /update.json"));
        // One measurement covers two repeated checks and the closing of the view, so a wait in any
        // of them would show.
        const auto started = juce::Time::getMillisecondCounterHiRes();
        rig.click ("check");
        rig.click ("check");
        rig.view.reset();
        // The stalled requests would hold a waiting thread for 15 s; half of that tells them
        // apart on a machine however busy.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 7500.0);
    }
    EXPECT_TRUE (Worker::waitForAbandonedThreads (10000)) << "every stalled request ended once cancelled";
}
