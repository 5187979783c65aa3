/*
 * Shows the news page and offers program updates, as two strands of state held by NewsView::Impl.
 * For the news, startNewsFetch() loads the page on a worker, applyNews() caches and parses it or
 * falls back on the cache, and setState() shows the page or a message. For updates, checkAction()
 * looks for a version, action() downloads it and later launches it, and setUpdateState() decides
 * which buttons are seen. Worker answers return through callAsync and a SafePointer, so widgets
 * change on the message thread and an answer for a deleted view is dropped.
 */
#include "updates/NewsView.h"
#include "core/DesktopOpener.h"
#include "core/SafeText.h"
#include "look/Localization.h"
#include "look/Tokens.h"
#include "updates/HtmlParser.h"
#include "updates/NewsContent.h"
#include "updates/UpdateDownloadTask.h"
#include "updates/UpdateService.h"
#include "updates/Worker.h"

namespace kavro::updates
{
namespace
{
    juce::String tr (const char* germanUtf8) { return i18n::Localization::get().translate (germanUtf8); }

    // Bounds the downloaded page as well as the cached copy read back.
    constexpr std::int64_t maxPageBytes = 2 << 20;

    juce::File newsCacheFile()
    {
        auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Kavro Pro");
        folder.createDirectory();
        return folder.getChildFile ("news-cache.html");
    }

    // Gives an empty string when the file yields no text, which applyNews() treats like a failed
    // download.
    juce::String readCache()
    {
        return safetext::readFile (newsCacheFile(), (std::size_t) maxPageBytes).value_or (juce::String());
    }

    // The site link opens the address through xdg-open, not through a shell.
    class SiteLink : public juce::HyperlinkButton
    {
    public:
        // The literal is split because a hex escape takes in every hex digit that follows, and the
        // f of the next letters is one. The button gets an empty URL of its own, since clicked()
        // below opens the site instead.
        SiteLink() : juce::HyperlinkButton (tr ("%1 \xc3\xb6" "ffnen").replace ("%1", juce::URL (UpdateService::websiteAddress()).getDomain()), {}) {}

    protected:
        void clicked() override { desktopopen::open (UpdateService::websiteAddress()); }
    };

    void styleButton (juce::TextButton& b)
    {
        b.setColour (juce::TextButton::buttonColourId, tokens::backgroundPanel);
        b.setColour (juce::TextButton::textColourOnId, tokens::textPrimary);
        b.setColour (juce::TextButton::textColourOffId, tokens::textPrimary);
    }
} // namespace

// Owns the widgets, which are children of the owner, and both states. Background work reaches it
// through the owner's SafePointer and impl, not through a captured this.
class NewsView::Impl : private juce::Timer
{
public:
    enum class State { Loading, Shown, Empty, Failed };
    // Available also follows a failed download, so the action button stays there for another try.
    // Downloading is the one state in which no new check can start.
    enum class UpdateState { Idle, Checking, UpToDate, Available, Downloading, Downloaded };

    Impl (NewsView& o, juce::String version) : owner (o), appVersion (std::move (version))
    {
        titleLabel.setText (tr ("Neuigkeiten & Changelog"), juce::dontSendNotification);
        titleLabel.setFont (juce::Font (18.0f, juce::Font::bold));
        titleLabel.setColour (juce::Label::textColourId, tokens::textPrimary);
        owner.addAndMakeVisible (titleLabel);

        versionLabel.setText ("Kavro Pro v" + appVersion, juce::dontSendNotification);
        versionLabel.setFont (juce::Font (12.0f));
        versionLabel.setColour (juce::Label::textColourId, tokens::textSecondary);
        owner.addAndMakeVisible (versionLabel);

        updateStatusLabel.setFont (juce::Font (13.0f, juce::Font::bold));
        updateStatusLabel.setColour (juce::Label::textColourId, tokens::textSecondary);
        updateStatusLabel.setJustificationType (juce::Justification::centredLeft);
        owner.addAndMakeVisible (updateStatusLabel);

        styleButton (checkButton);
        checkButton.setButtonText (tr ("Nach Updates suchen"));
        checkButton.onClick = [this] { checkAction(); };
        owner.addAndMakeVisible (checkButton);

        actionButton.setColour (juce::TextButton::buttonColourId, tokens::accentPrimary.withAlpha (0.22f));
        actionButton.setColour (juce::TextButton::textColourOnId, tokens::textPrimary);
        actionButton.setColour (juce::TextButton::textColourOffId, tokens::accentPrimary);
        actionButton.onClick = [this] { action(); };
        owner.addChildComponent (actionButton);

        styleButton (secondaryButton);
        secondaryButton.onClick = [this] { secondaryAction(); };
        owner.addChildComponent (secondaryButton);

        progressBar.setPercentageDisplay (false); // the status line names the percentage
        owner.addChildComponent (progressBar);

        content.onHeightChanged = [this] { sizeContent(); };
        // False leaves ownership here: content is a member and must not be deleted by the
        // viewport.
        viewport.setViewedComponent (&content, false);
        viewport.setScrollBarsShown (true, false);
        owner.addAndMakeVisible (viewport);

        newsMessageLabel.setJustificationType (juce::Justification::centred);
        newsMessageLabel.setFont (juce::Font (14.0f));
        newsMessageLabel.setColour (juce::Label::textColourId, tokens::textSecondary);
        owner.addAndMakeVisible (newsMessageLabel);

        styleButton (retryButton);
        retryButton.setButtonText (tr ("Erneut versuchen"));
        retryButton.onClick = [this] { startNewsFetch(); };
        owner.addChildComponent (retryButton);

        siteLink.setFont (juce::Font (12.0f), false, juce::Justification::centredRight);
        siteLink.setColour (juce::HyperlinkButton::textColourId, tokens::accentPrimary);
        owner.addAndMakeVisible (siteLink);

        // Names by which tests and tools find the widgets.
        const std::pair<juce::Component*, const char*> ids[] = {
            { &titleLabel, "title" }, { &versionLabel, "version" }, { &updateStatusLabel, "updateStatus" },
            { &checkButton, "check" }, { &actionButton, "action" }, { &secondaryButton, "secondary" },
            { &progressBar, "progress" }, { &viewport, "viewport" }, { &newsMessageLabel, "newsMessage" },
            { &retryButton, "retry" }, { &siteLink, "siteLink" }, { &content, "content" }
        };
        for (auto& [component, id] : ids)
            component->setComponentID (id);

        // Both calls end in layout(), so they come after all widgets are set up. The owner's impl
        // is still null at this point; the answers use it, but the message loop delivers them only
        // after the constructor has returned.
        startNewsFetch();
        checkAction();
    }

    ~Impl() override
    {
        stopTimer();
        // None of these waits: running requests are cancelled and their threads end on their own.
        fetchThread.reset();
        checkThread.reset();
        downloadTask.reset();
        // Ends the picture loaders too. The total falls back to 16, which calls sizeContent(), so
        // this has to happen while the viewport and the content both still exist.
        content.setBlocks ({});
    }

    void layout()
    {
        const auto W = owner.getWidth(), H = owner.getHeight();
        const auto w = std::max (0, W - 28), h = std::max (0, H - 28);
        juce::Rectangle<int> area (14, 14, w, h);

        titleLabel.setBounds (area.removeFromTop (28));
        area.removeFromTop (6);
        auto header = area.removeFromTop (34);
        auto left = header.removeFromLeft (std::min (w, 150));
        versionLabel.setBounds (left.withSizeKeepingCentre (150, 20));
        // Takes space from the right for visible widgets only, so the order of the calls below is
        // the order from right to left, and a hidden button leaves no gap. Visibility must
        // therefore be settled before layout() runs.
        auto place = [&header] (juce::Component& c, int width, int dx, int dy) {
            if (c.isVisible())
                c.setBounds (header.removeFromRight (width).reduced (dx, dy));
        };
        place (actionButton, 130, 2, 4);
        place (checkButton, 130, 2, 4);
        place (secondaryButton, 130, 2, 4);
        place (progressBar, 160, 2, 8);
        // Gets what the buttons left over, so it has to be placed after them.
        updateStatusLabel.setBounds (header.reduced (6, 0));

        area.removeFromTop (8);
        siteLink.setBounds (area.removeFromBottom (24));
        area.removeFromBottom (4);
        viewport.setBounds (area);

        const auto vp = viewport.getBounds();
        // The message ends 16 pixels above the middle of the viewport and the retry button starts
        // 15 below it, so they do not overlap. The viewport keeps its bounds while hidden, which
        // makes it usable as a reference.
        newsMessageLabel.setBounds (14, vp.getY() + vp.getHeight() / 2 - 40, w, 24);
        retryButton.setBounds (14 + (w - 150) / 2, vp.getY() + (vp.getHeight() - 30) / 2 + 30, 150, 30);
        sizeContent();
    }

    void sizeContent()
    {
        // The scroll bar's width is set aside even when no bar shows, so the text does not wrap
        // anew when one appears. A new width may change the total, which calls this method again
        // from inside setSize(); that inner call has the same width and sets the height that fits.
        content.setSize (std::max (0, viewport.getWidth() - viewport.getScrollBarThickness()),
                         std::max (content.totalHeight(), viewport.getHeight()));
    }

    //==============================================================================
    // The news pane
    void setState (State s, const juce::String& text)
    {
        state = s;
        viewport.setVisible (s == State::Shown);
        newsMessageLabel.setVisible (s != State::Shown);
        retryButton.setVisible (s == State::Failed);
        newsMessageLabel.setText (text, juce::dontSendNotification);
        layout();
    }

    void startNewsFetch()
    {
        setState (State::Loading, tr ("News werden geladen..."));
        juce::Component::SafePointer<NewsView> view (&owner);
        const auto address = UpdateService::serverAddress() + "news.html";
        // The thread may outlive this object, so the lambda holds copies and the SafePointer,
        // never this. Assigning also destroys the worker of an earlier fetch.
        fetchThread = std::make_unique<Worker> ("NewsFetch", [view, address] (https::CancelToken& token) {
            https::Options options;
            options.connectTimeoutMs = 15000;
            options.maxBodyBytes = maxPageBytes;
            juce::MemoryBlock body;
            const auto result = https::getBytes (address, options, &token, body);
            // Every failure becomes an empty page, so applyNews() has a single case to handle.
            const auto html = result.ok() && result.statusOk() ? safetext::fromUtf8 (body) : juce::String();
            if (token.isCancelled())
                return;
            juce::MessageManager::callAsync ([view, html] {
                if (auto* v = view.getComponent())
                    v->impl->applyNews (html, true);
            });
        });
        fetchThread->start();
    }

    // An empty page from the network is replaced by the cached one, if there is a file. That
    // second call passes false, so an empty cache ends in Failed instead of recursing, and a
    // cached page is not written back.
    void applyNews (const juce::String& html, bool fromNetwork)
    {
        if (html.trim().isEmpty())
        {
            if (fromNetwork && newsCacheFile().existsAsFile())
                return applyNews (readCache(), false);
            return setState (State::Failed, tr ("News konnten nicht geladen werden."));
        }
        if (fromNetwork)
            newsCacheFile().replaceWithText (html.replace ("\r\n", "\n"), false, false, "\r\n");
        auto blocks = parseHtmlLite (html);
        if (blocks.empty())
            return setState (State::Empty, tr ("Derzeit keine Neuigkeiten."));
        // The same address that startNewsFetch() loads, also for a cached page, so relative links
        // resolve alike in both cases.
        content.setBlocks (std::move (blocks), UpdateService::serverAddress() + "news.html");
        setState (State::Shown, {});
    }

    //==============================================================================
    // The update panel
    void setUpdateState (UpdateState s, const juce::String& text)
    {
        // Visibility and captions follow from the state here alone, and action() and
        // secondaryAction() choose by the same state, so a button does what it says. layout()
        // comes last because it places only what is visible.
        updateState = s;
        updateStatusLabel.setText (text, juce::dontSendNotification);
        const bool accent = s == UpdateState::Available || s == UpdateState::Downloaded;
        updateStatusLabel.setColour (juce::Label::textColourId, accent ? tokens::accentPrimary : tokens::textSecondary);
        checkButton.setVisible (s != UpdateState::Downloading);
        progressBar.setVisible (s == UpdateState::Downloading);
        actionButton.setVisible (accent);
        actionButton.setButtonText (s == UpdateState::Available ? tr ("Herunterladen") : tr ("Aktualisieren & neu starten"));
        secondaryButton.setVisible (s == UpdateState::Downloading || s == UpdateState::Downloaded);
        secondaryButton.setButtonText (s == UpdateState::Downloading ? tr ("Abbrechen") : tr ("Ordner öffnen"));
        layout();
    }

    void checkAction()
    {
        // The check would replace the Downloading state and with it hide the progress bar and the
        // cancel button of a running download.
        if (updateState == UpdateState::Downloading)
            return;
        setUpdateState (UpdateState::Checking, tr ("Suche nach Updates..."));
        juce::Component::SafePointer<NewsView> view (&owner);
        checkThread = std::make_unique<Worker> ("UpdateCheck", [view, version = appVersion] (https::CancelToken& token) {
            auto result = UpdateService::checkForUpdate (version, &token);
            if (token.isCancelled())
                return;
            juce::MessageManager::callAsync ([view, result] {
                if (auto* v = view.getComponent())
                    v->impl->checkFinished (result);
            });
        });
        checkThread->start();
    }

    void checkFinished (const UpdateInfo& result)
    {
        // Kept for startDownload(), which takes the version and the package from it.
        info = result;
        // The order of the cases matters: a newer version that is not offered as an update has to
        // be caught before the plain versionFound case, which would call the program up to date.
        if (info.versionFound && info.updateAvailable)
        {
            setUpdateState (UpdateState::Available, tr ("Neue Version verfügbar: v") + info.version);
            juce::Logger::writeToLog ("NewsView: Update angeboten");
        }
        else if (info.versionFound && UpdateService::isNewer (info.version, appVersion))
            setUpdateState (UpdateState::UpToDate, tr ("Neue Version v") + info.version + tr (" ohne Paket für Linux"));
        else if (info.versionFound)
            setUpdateState (UpdateState::UpToDate, tr ("Kavro Pro ist aktuell (v") + appVersion + ")");
        else if (info.error.isNotEmpty())
            setUpdateState (UpdateState::Idle, i18n::Localization::get().translateFilled (info.error, { i18n::mark ("Update-Server nicht erreichbar%1"),
                                                                                                     i18n::mark ("Ungültiges Update-Manifest"),
                                                                                                     i18n::mark ("Manifest ohne Versionsangabe") }));
        else
            setUpdateState (UpdateState::Idle, tr ("Update-Prüfung fehlgeschlagen."));
    }

    void action()
    {
        if (updateState == UpdateState::Available)
            startDownload();
        else if (updateState == UpdateState::Downloaded)
            launchNewVersion();
    }

    void startDownload()
    {
        downloadTask.reset();
        // Tested before the version is handed on to create the staging folder.
        if (! UpdateService::isPlainVersion (info.version))
            return setUpdateState (UpdateState::Available, tr ("Ungültige Versionsangabe — Download abgelehnt."));
        stagingDir = UpdateDownloadTask::createStagingFolder (info.version);
        if (stagingDir == juce::File())
            return setUpdateState (UpdateState::Available, tr ("Update-Ordner nicht nutzbar."));

        downloadTask = std::make_unique<UpdateDownloadTask> (info, stagingDir);
        juce::Component::SafePointer<NewsView> view (&owner);
        // The first download gets 1, the next 2; an answer of the first that is still on its way
        // carries 1, differs from downloads and is dropped. The callback is set before start(), so
        // no answer can be missed.
        const auto generation = ++downloads;
        downloadTask->onFinished = [view, generation] (bool ok) {
            // A replaced task's late answer is not this download's.
            if (auto* v = view.getComponent(); v != nullptr && v->impl->downloads == generation)
                v->impl->downloadFinished (ok);
        };
        progressValue = 0.0;
        setUpdateState (UpdateState::Downloading, tr ("Lade v") + info.version + "...");
        downloadTask->start();
        startTimerHz (20);
    }

    void timerCallback() override
    {
        if (downloadTask == nullptr)
            return;
        const auto p = downloadTask->progress();
        juce::String percent;
        // A negative progress means that the share is not known: the bar keeps its value and the
        // text goes without a percentage. 0.426 sets the bar and shows 43%.
        if (p >= 0.0)
        {
            progressValue = p;
            percent = juce::String (juce::roundToInt (p * 100.0)) + "%";
        }
        updateStatusLabel.setText (tr ("Lade v") + info.version + "  " + percent, juce::dontSendNotification);
    }

    // The task is kept after either outcome: its message is shown on failure, and its
    // installedDir() is needed later to open the folder or launch the new version.
    void downloadFinished (bool ok)
    {
        stopTimer();
        if (ok)
        {
            progressValue = 1.0;
            setUpdateState (UpdateState::Downloaded, tr ("v") + info.version + tr (" bereit — jetzt aktualisieren?"));
            juce::Logger::writeToLog ("NewsView: Update geladen, bereit");
        }
        else
        {
            setUpdateState (UpdateState::Available, downloadTask != nullptr ? downloadTask->statusMessage() : tr ("Download fehlgeschlagen."));
        }
    }

    void secondaryAction()
    {
        if (downloadTask == nullptr)
            return;
        // Cancelling sets no state here; leaving Downloading is the business of
        // downloadFinished().
        if (updateState == UpdateState::Downloading)
            downloadTask->cancel();
        else if (updateState == UpdateState::Downloaded)
        {
            // Only the folder this download unpacked is handed to the file manager.
            const auto folder = downloadTask->installedDir();
            if (folder.isDirectory() && (folder == stagingDir || folder.isAChildOf (stagingDir)))
                desktopopen::open (folder.getFullPathName());
        }
    }

    void launchNewVersion()
    {
        if (downloadTask == nullptr)
            return;
        const auto installed = downloadTask->installedDir();
        // Asked again at the click, since the folder may have been removed after the download.
        if (! installed.isDirectory())
            return setUpdateState (UpdateState::Available, tr ("Update-Dateien fehlen — bitte erneut laden."));
        if (! UpdateLauncher::launch (owner.program, installed, stagingDir, info.version))
            return setUpdateState (UpdateState::Downloaded, tr ("Updater konnte nicht gestartet werden."));
        // Copied, so the posted call does not depend on this view still existing. Posting lets the
        // button's click handler return before the program starts to shut down.
        auto quit = owner.onQuitRequested;
        juce::MessageManager::callAsync ([quit] {
            if (quit)
                quit();
            else if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });
    }

    NewsView& owner;
    juce::String appVersion;
    UpdateInfo info;
    juce::Label titleLabel, versionLabel, updateStatusLabel, newsMessageLabel;
    juce::TextButton checkButton, actionButton, secondaryButton, retryButton;
    // Declared before progressBar, which keeps a reference to it and shows whatever the timer
    // writes here.
    double progressValue = 0.0;
    juce::ProgressBar progressBar { progressValue };
    SiteLink siteLink;
    juce::Viewport viewport;
    NewsContent content;
    std::unique_ptr<Worker> fetchThread, checkThread;
    std::unique_ptr<UpdateDownloadTask> downloadTask;
    juce::File stagingDir;
    int downloads = 0;
    State state = State::Loading;
    UpdateState updateState = UpdateState::Idle;
};

NewsView::NewsView (juce::String appVersion)
{
    // Comes before setSize(), whose call to resized() then lays out the widgets for the first
    // time.
    impl = std::make_unique<Impl> (*this, std::move (appVersion));
    setSize (720, 560);
}

NewsView::~NewsView() { impl.reset(); }

void NewsView::paint (juce::Graphics& g)
{
    g.fillAll (tokens::backgroundPrimary);
    g.setColour (tokens::backgroundPanel);
    // The band ends where the header row of layout() does: 14 margin + 28 title + 6 gap + 34 row =
    // 82. Change them together.
    g.fillRect (0, 0, getWidth(), std::min (82, getHeight()));
    g.setColour (tokens::borderSubtle);
    g.fillRect (0, 82, getWidth(), 1);
}

void NewsView::resized()
{
    if (impl != nullptr)
        impl->layout();
}
} // namespace kavro::updates
