/*
 * Runs the GIF dialog: searches, thumbnails and downloads are jobs on the worker pool, and their
 * answers return to the message thread through MessageManager::callAsync. The jobs carry copies,
 * SafePointers and the shared stop flag instead of reading the browser's members, so they may
 * outlive it. A search goes from startSearch() to onSearchDone(), which makes the tiles and has
 * loadThumbnail() queue their pictures; a click on a tile comes back through pick() and ends in
 * finishPick(). setState() decides which controls react, and whoever shows or hides moreButton
 * calls resized() afterwards.
 */
#include "gif/KlipyGifBrowser.h"

#include "core/DesktopOpener.h"
#include "core/SafeImage.h"
#include "look/Localization.h"
#include "look/Tokens.h"
#include "look/ZelLookAndFeel.h"

#include <GifArt.h>

namespace
{
juce::String tr (const char* germanUtf8) { return i18n::Localization::get().translate (germanUtf8); }

constexpr int hitsPerPage = 24;
constexpr int numWorkers = 4;

// Thumbnails: the first frames of the preview, no side above this.
constexpr int thumbnailFrames = 48;
// Bounds the memory of a tile: 48 frames of 96 x 96 at four bytes a pixel are about 1.8 MB. The
// tile's paint() scales the frames to its own size.
constexpr int thumbnailSide = 96;

// The grid: the narrowest column, the gap between columns, the extra gap between rows.
constexpr int minTileWidth = 158;
constexpr int tileGap = 8;
// Added to a tile's width, while a tile is 4 px higher than wide: the gap seen between rows is 8
// px, as between columns.
constexpr int rowGap = 12;

// Scales by the longer side and keeps the proportions: 480 x 270 becomes 96 x 54. The lower bound
// of 1 matters for thin pictures: 300 x 1 would round to a height of 0.
juce::Image shrunkToThumbnail (const juce::Image& image)
{
    const auto larger = juce::jmax (image.getWidth(), image.getHeight());
    if (larger <= thumbnailSide)
        return image;
    const auto scale = (double) thumbnailSide / larger;
    return image.rescaled (juce::jmax (1, juce::roundToInt (image.getWidth() * scale)),
                           juce::jmax (1, juce::roundToInt (image.getHeight() * scale)),
                           juce::Graphics::mediumResamplingQuality);
}

// The thumbnail of a hit, made on a worker: the preview's first frames shrunk, or when it
// gives none the still picture shrunk; full-size frames never leave the worker.
void fetchThumbnail (const juce::String& previewUrl, const juce::String& thumbUrl, const std::shared_ptr<std::atomic<bool>>& stop,
                     https::CancelToken& token, std::vector<media::Frame>& frames, juce::Image& still)
{
    const auto cancelled = [stop] { return stop->load(); };
    if (previewUrl.isNotEmpty())
    {
        const auto bytes = klipy::downloadBytes (previewUrl, cancelled, &token, klipy::maxThumbnailBytes);
        if (! cancelled() && ! bytes.isEmpty())
            frames = media::loadFrames (bytes.getData(), bytes.getSize(), thumbnailFrames);
        for (auto& frame : frames)
            frame.image = shrunkToThumbnail (frame.image);
    }
    // Reached without a preview address, after a failed download or when nothing could be decoded.
    // thumbUrl may repeat the preview address, which is then tried once more as a single picture.
    if (frames.empty() && thumbUrl.isNotEmpty() && ! cancelled())
    {
        const auto bytes = klipy::downloadBytes (thumbUrl, cancelled, &token, klipy::maxThumbnailBytes);
        if (! bytes.isEmpty())
            still = shrunkToThumbnail (safeimage::decode (bytes.getData(), bytes.getSize()));
    }
}

// A short, stable hash of an id (FNV-1a over its UTF-8), as eight hex digits.
juce::String shortHash (const juce::String& text)
{
    std::uint32_t hash = 2166136261u;
    // The product wraps modulo 2^32, as FNV-1a requires. Without the cast, bytes above 127 would
    // be widened as negative numbers where char is signed, and the hash, with it the cache file
    // name, would depend on the platform.
    for (auto* p = text.toRawUTF8(); *p != 0; ++p)
        hash = (hash ^ (std::uint8_t) *p) * 16777619u;
    return juce::String::toHexString ((int) hash).paddedLeft ('0', 8);
}
} // namespace

// The first search comes last: it needs the pool from the initialiser list, and setState() and
// resized() work on the finished controls.
KlipyGifBrowser::KlipyGifBrowser (const juce::String& key, const juce::File& cacheFolder)
    : apiKey (key), cacheDir (cacheFolder), workers (std::make_unique<GifJobPool> ("KlipyGif", numWorkers))
{
    searchField.setTextToShowWhenEmpty (tr ("KLIPY durchsuchen … (Enter)"), ZelLookAndFeel::hintColour());
    searchField.setColour (juce::TextEditor::backgroundColourId, tokens::insetBox);
    searchField.setColour (juce::TextEditor::textColourId, tokens::textPrimary);
    searchField.setColour (juce::TextEditor::outlineColourId, tokens::borderSubtle);
    searchField.setColour (juce::TextEditor::focusedOutlineColourId, tokens::accentPrimary);
    searchField.setFont (juce::Font (15.0f));
    searchField.setJustification (juce::Justification::centredLeft);
    searchField.setIndents (12, 0);
    // The query is taken over here alone, so text typed without Enter does not change what "Mehr
    // laden" asks for.
    searchField.onReturnKey = [this]
    {
        currentQuery = searchField.getText().trim();
        startSearch (false);
    };

    searchButton.setButtonText (tr ("Suchen"));
    searchButton.setColour (juce::TextButton::buttonColourId, tokens::accentPrimary.withAlpha (0.22f));
    searchButton.setColour (juce::TextButton::textColourOffId, tokens::accentPrimary);
    searchButton.onClick = [this] { searchField.onReturnKey(); };

    moreButton.setButtonText (tr ("Mehr laden"));
    moreButton.onClick = [this] { startSearch (true); };

    statusLabel.setJustificationType (juce::Justification::centred);
    statusLabel.setColour (juce::Label::textColourId, tokens::textSecondary);
    statusLabel.setInterceptsMouseClicks (false, false);

    // false: the grid is a member of the browser, so the viewport must not delete it.
    viewport.setViewedComponent (&grid, false);
    viewport.setScrollBarsShown (true, false);

    addAndMakeVisible (searchField);
    addAndMakeVisible (searchButton);
    addChildComponent (moreButton);
    addAndMakeVisible (statusLabel);
    addAndMakeVisible (viewport);

    logo = juce::ImageCache::getFromMemory (GifArt::powered_by_klipy_white_png, GifArt::powered_by_klipy_white_pngSize);
    setSize (720, 560);
    // Tied to the step in timerCallback(): changing one alone makes the animations run at the
    // wrong speed.
    startTimerHz (30);
    startSearch (false);
}

KlipyGifBrowser::~KlipyGifBrowser()
{
    stopTimer();
    // Raised before the pool goes: a job that is just ending sees it and posts no answer, and an
    // answer already posted returns before it touches anything.
    shuttingDown->exchange (true);
    // Queued jobs go, running transfers are cancelled, and threads still finishing a job are
    // left to end on their own: closing never waits for the network.
    workers.reset();
    tiles.clear();
}

juce::String KlipyGifBrowser::sanitizeId (const juce::String& id)
{
    juce::String kept;
    for (auto c : id)
        // ASCII only: the name must not change with the locale the program runs in.
        if (c < 128 && juce::CharacterFunctions::isLetterOrDigit (c))
            kept << juce::String::charToString (c);
    // An id of ASCII letters and digits keeps its plain name: a1B2 stays a1B2, while a-b and a_b
    // both give ab and need the hash to stay apart. A plain name holds no "-", so it cannot meet a
    // hashed one.
    if (kept == id)
        return kept.isEmpty() ? juce::String ("item") : kept;
    return (kept.isEmpty() ? juce::String ("item") : kept) + "-" + shortHash (id);
}

juce::File KlipyGifBrowser::cacheFileFor (const klipy::GifItem& item) const
{
    return cacheDir.getChildFile ("klipy_" + sanitizeId (item.id) + ".gif");
}

void KlipyGifBrowser::paint (juce::Graphics& g)
{
    g.fillAll (tokens::backgroundPanel);
    if (logo.isValid() && ! logoBounds.isEmpty())
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImageWithin (logo, logoBounds.getX(), logoBounds.getY(), logoBounds.getWidth(), logoBounds.getHeight(),
                           juce::RectanglePlacement::xRight | juce::RectanglePlacement::yMid);
    }
}

void KlipyGifBrowser::resized()
{
    // Each cut below is limited to what is left, so a very small window gives empty rectangles
    // instead of negative sizes.
    auto area = getLocalBounds().reduced (juce::jmin (10, getWidth() / 2), juce::jmin (10, getHeight() / 2));
    auto top = area.removeFromTop (juce::jmin (40, area.getHeight()));
    const auto take = [&top] (int width) { return top.removeFromRight (juce::jmin (width, top.getWidth())); };
    searchButton.setBounds (take (96));
    take (12);
    const auto badge = take (150);
    logoBounds = badge.reduced (0, juce::jmin (9, badge.getHeight() / 2));
    take (14);
    searchField.setBounds (top);

    area.removeFromTop (juce::jmin (12, area.getHeight()));
    if (moreButton.isVisible())
    {
        const auto bottom = area.removeFromBottom (juce::jmin (34, area.getHeight()));
        moreButton.setBounds (bottom.withSizeKeepingCentre (juce::jmin (160, bottom.getWidth()), juce::jmin (30, bottom.getHeight())));
        area.removeFromBottom (juce::jmin (6, area.getHeight()));
    }
    viewport.setBounds (area);
    statusLabel.setBounds (area);
    layoutGrid();
    repaint();
}

void KlipyGifBrowser::layoutGrid()
{
    // The scroll bar's width is taken off whether the bar shows or not, so its appearance does not
    // shift the columns. With 692 px usable there are (692 + 8) / 158 = 4 columns of (692 - 24) /
    // 4 = 167 px, and the last tile of a row ends at 525 + 167 = 692.
    const auto usable = juce::jmax (minTileWidth, viewport.getWidth() - viewport.getScrollBarThickness());
    const auto columns = (usable + tileGap) / minTileWidth;
    const auto tileWidth = (usable - tileGap * (columns - 1)) / columns;
    const auto rowStep = tileWidth + rowGap;

    for (int i = 0; i < tiles.size(); ++i)
        tiles[i]->setBounds ((i % columns) * (tileWidth + tileGap), (i / columns) * rowStep, tileWidth, tileWidth + 4);

    const auto rows = (tiles.size() + columns - 1) / columns;
    // rowStep exceeds a tile's height by just tileGap, so taking it off once ends the grid at the
    // lower edge of the last row: two rows of 167 px tiles give 2 * 179 - 8 = 350.
    const auto contentHeight = rows > 0 ? rows * rowStep - tileGap : 0;
    grid.setSize (usable, juce::jmax (contentHeight, viewport.getHeight()));
}

void KlipyGifBrowser::mouseUp (const juce::MouseEvent& e)
{
    if (! e.mouseWasDraggedSinceMouseDown() && logoBounds.contains (e.getPosition()))
        desktopopen::open (KAVRO_KLIPY_SITE);
}

void KlipyGifBrowser::setState (State s, const juce::String& message)
{
    state = s;
    switch (s)
    {
        case State::Searching: statusLabel.setText (tr ("Suche läuft …"), juce::dontSendNotification); break;
        case State::Failed: statusLabel.setText (message.isNotEmpty() ? message : tr ("Fehler"), juce::dontSendNotification); break;
        case State::NoHits: statusLabel.setText (tr ("Keine Treffer."), juce::dontSendNotification); break;
        case State::Showing: statusLabel.setText ({}, juce::dontSendNotification); break;
        case State::Fetching: statusLabel.setText (tr ("GIF wird geladen …"), juce::dontSendNotification); break;
    }
    // Showing empties and hides the label, so a notice that is to stand beside the tiles is set
    // after the call, as onSearchDone() and pick() do.
    statusLabel.setVisible (s != State::Showing);
    viewport.setInterceptsMouseClicks (s != State::Fetching, s != State::Fetching);
    const auto enabled = s == State::Failed || s == State::NoHits || s == State::Showing;
    searchButton.setEnabled (enabled);
    searchField.setEnabled (enabled);
    moreButton.setEnabled (enabled);
}

void KlipyGifBrowser::startSearch (bool append)
{
    // Overtakes earlier searches: their answers carry an older number and are dropped when they
    // arrive.
    const auto number = ++generation;
    if (append)
        ++page;
    else
    {
        clearTiles();
        page = 1;
        moreButton.setVisible (false);
        resized();
    }
    setState (State::Searching, {});

    workers->add ([browser = SafePointer<KlipyGifBrowser> (this), stop = shuttingDown, key = apiKey, query = currentQuery,
                   askedPage = page, append, number] (https::CancelToken& token)
    {
        if (stop->load())
            return;
        auto result = klipy::search (key, query, askedPage, hitsPerPage, &token);
        if (stop->load())
            return;
        juce::MessageManager::callAsync ([browser, stop, result = std::move (result), append, number]
        {
            // The pointer is tested before generation is read through it; both tests run on the
            // message thread, where the browser lives.
            if (stop->load() || browser == nullptr || browser->generation.load() != number)
                return;
            browser->onSearchDone (result, append);
        });
    });
}

void KlipyGifBrowser::onSearchDone (const klipy::SearchResult& result, bool append)
{
    // The client's own texts are German; the service's words and status stay as sent.
    const auto error = result.errorAsSent ? result.error : i18n::Localization::get().translate (result.error);
    if (result.ok)
    {
        hasMore = result.hasMore;
        for (const auto& item : result.items)
        {
            auto* tile = tiles.add (new KlipyGifTile (*this, item));
            grid.addAndMakeVisible (tile);
            loadThumbnail (tile);
        }
        // Counts earlier tiles too, so an empty further page leaves the hits on show instead of
        // reporting none.
        if (! tiles.isEmpty())
        {
            setState (State::Showing, {});
            moreButton.setVisible (hasMore);
        }
        else
        {
            setState (State::NoHits, {});
            moreButton.setVisible (false);
        }
    }
    else if (append)
    {
        // Undoes the step in startSearch(): when page 3 fails, page is 2 again and the next click
        // asks for 3 once more.
        page = juce::jmax (1, page - 1);
        setState (State::Showing, {});
        moreButton.setVisible (hasMore);
        statusLabel.setText (tr ("Nachladen fehlgeschlagen: ") + error, juce::dontSendNotification);
        statusLabel.setVisible (true);
    }
    else
    {
        setState (State::Failed, tr ("Fehler: ") + error);
    }
    resized();
}

void KlipyGifBrowser::clearTiles()
{
    // Deleting a tile empties the SafePointer held by its thumbnail job, so a late picture is
    // dropped.
    for (int i = tiles.size(); --i >= 0;)
        tiles.remove (i);
    grid.setSize (juce::jmax (1, viewport.getWidth()), juce::jmax (1, viewport.getHeight()));
}

void KlipyGifBrowser::loadThumbnail (KlipyGifTile* tile)
{
    const auto& item = tile->getItem();
    if (item.previewUrl.isEmpty() && item.thumbUrl.isEmpty())
        return;

    // The answer belongs to its tile alone: a tile still on screen after "Mehr laden" takes
    // its thumbnail whatever search came since, and a tile that is gone takes nothing.
    workers->add ([tile = SafePointer<KlipyGifTile> (tile), stop = shuttingDown, preview = item.previewUrl,
                   thumb = item.thumbUrl] (https::CancelToken& token)
    {
        if (stop->load())
            return;
        std::vector<media::Frame> frames;
        juce::Image still;
        fetchThumbnail (preview, thumb, stop, token, frames, still);
        if (stop->load())
            return;
        juce::MessageManager::callAsync ([tile, stop, frames = std::move (frames), still]() mutable
        {
            if (stop->load() || tile == nullptr)
                return;
            tile->showThumbnail (std::move (frames), still);
        });
    });
}

void KlipyGifBrowser::pick (const klipy::GifItem& item)
{
    if (state == State::Fetching)
        return;

    const auto target = cacheFileFor (item);
    if (target.existsAsFile() && target.getSize() > 0)
    {
        finishPick (target);
        return;
    }

    setState (State::Fetching, {});
    workers->add ([browser = SafePointer<KlipyGifBrowser> (this), stop = shuttingDown, url = item.fullUrl, target] (https::CancelToken& token)
    {
        if (stop->load())
            return;
        const auto ok = klipy::downloadToFile (url, target, [stop] { return stop->load(); }, &token);
        if (stop->load())
            return;
        juce::MessageManager::callAsync ([browser, stop, ok, target]
        {
            if (stop->load() || browser == nullptr)
                return;
            // finishPick() may end with the browser deleted, so nothing here may use it
            // afterwards.
            if (ok)
                return browser->finishPick (target);
            browser->setState (State::Showing, {});
            browser->statusLabel.setText (tr ("Download fehlgeschlagen."), juce::dontSendNotification);
            browser->statusLabel.setVisible (true);
        });
    });
}

void KlipyGifBrowser::finishPick (const juce::File& file)
{
    // Copies: the opener may delete this browser from either callback.
    const auto picked = onPicked;
    const auto close = onClose;
    if (picked)
        picked (file);
    if (close)
        close();
}

void KlipyGifBrowser::timerCallback()
{
    // Passes the nominal 33.3 ms of a tick and does not measure the real time, so a late timer
    // slows the animation down.
    for (auto* tile : tiles)
        tile->advance (1000.0 / 30.0);
}
