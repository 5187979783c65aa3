#pragma once

#include "gif/GifJobPool.h"
#include "gif/KlipyClient.h"
#include "gif/KlipyGifTile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

/** The content of the dialog in which the user finds an animated GIF on KLIPY and picks it
    as a deck's jog-wheel background: a search line, a grid of animated thumbnails, a status
    line, "Mehr laden" and the service's badge. Opening shows the trending GIFs.

    A click on a tile downloads the GIF into the cache folder (or reuses the copy there) and
    hands the file to `onPicked`, then calls `onClose`; the opener decides what closing means.
    Searches, thumbnails and downloads run on a pool of four threads; their answers come back
    by asynchronous calls and are dropped once the browser is closing or the receiver is gone,
    and search answers also once a newer search has started. Closing never waits for the
    network: running transfers are cancelled and left to end on their own.

    Message thread only.
*/
class KlipyGifBrowser : public juce::Component, private juce::Timer
{
public:
    enum class State
    {
        Searching = 0,
        Failed = 1,
        NoHits = 2,
        Showing = 3,
        Fetching = 4
    };

    KlipyGifBrowser (const juce::String& apiKey, const juce::File& cacheFolder);
    ~KlipyGifBrowser() override;

    /** Receives the picked GIF file; set by the opener. */
    std::function<void (juce::File)> onPicked;
    /** Called right after onPicked; set by the opener. */
    std::function<void()> onClose;

    /** Picks a hit (what a click on its tile does): ignored while a GIF is being fetched;
        a cached copy is handed over at once, else the GIF is downloaded first. */
    void pick (const klipy::GifItem& item);

    /** The cache file name part of a hit's id: its ASCII letters and digits, "item" when none;
        when that dropped anything, a short hash of the whole id follows, so ids that only
        differ in other characters get files of their own. */
    static juce::String sanitizeId (const juce::String& id);

    /** The cached GIF of a hit: "klipy_" + sanitizeId + ".gif" in the cache folder. */
    juce::File cacheFileFor (const klipy::GifItem& item) const;

    /** The folder picked GIFs are cached in. */
    const juce::File& getCacheFolder() const noexcept { return cacheDir; }

    State getState() const noexcept { return state; }
    int getNumTiles() const noexcept { return tiles.size(); }
    KlipyGifTile* getTile (int index) const noexcept { return tiles[index]; }

    /** True when no search, thumbnail or download is queued or running (tests, benchmarks). */
    bool isIdle() const { return workers->isIdle(); }

    /** Steps every animated thumbnail by one tick of the 30 Hz timer. */
    void timerCallback() override;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void startSearch (bool append);
    void onSearchDone (const klipy::SearchResult& result, bool append);
    void loadThumbnail (KlipyGifTile* tile);
    void finishPick (const juce::File& file);
    void setState (State s, const juce::String& message);
    void clearTiles();
    void layoutGrid();

    juce::String apiKey;
    juce::File cacheDir;
    juce::TextEditor searchField;
    juce::TextButton searchButton;
    juce::Image logo;
    juce::Rectangle<int> logoBounds;
    juce::TextButton moreButton;
    juce::Label statusLabel;
    juce::Viewport viewport;
    juce::Component grid;
    juce::OwnedArray<KlipyGifTile> tiles;
    std::unique_ptr<GifJobPool> workers;
    std::atomic<int> generation { 0 };
    std::shared_ptr<std::atomic<bool>> shuttingDown = std::make_shared<std::atomic<bool>> (false);
    State state = State::Searching;
    int page = 1;
    bool hasMore = false;
    juce::String currentQuery;

    JUCE_DECLARE_NON_COPYABLE (KlipyGifBrowser)
};
