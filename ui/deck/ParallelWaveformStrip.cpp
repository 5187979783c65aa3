/*
 * Builds four deck rows, lays them out under a ruler and drives their shared zoom, grid menus and
 * repaints. Rows exist for the strip's whole life; changing the visible count only hides or shows
 * them. Zoom lives in WaveformView's shared values and display options in the beatmatch profile
 * and phasealign, so the menus write there and the painting reads the result back. A timer
 * compares the decks' state with the last tick and repaints only the parts that changed.
 * Construction ends with an optional harness that loads one file into the decks and starts them
 * later.
 */
#include "ui/deck/ParallelWaveformStrip.h"

#include "analysis/AnalysisEngine.h"
#include "audio/AudioEngine.h"
#include "core/SafeNumber.h"
#include "core/ViewClock.h"
#include "look/GeneralOptions.h"
#include "look/Localization.h"
#include "look/Tokens.h"
#include "ui/deck/WaveDrawing.h"

#include <cmath>

namespace
{
// Tied to the fixed sizes in the header: lastPositions holds 4 entries and WindowState 20, which
// is 4 rows of 5 values.
constexpr int rowCount = 4;

bool isLoaded (const Deck& d)
{
    const auto s = d.state.load();
    return s == Deck::State::Loaded || s == Deck::State::Playing || s == Deck::State::Paused || s == Deck::State::CueHeld;
}

// The read and the write are two steps, so flips must come from one thread, here the message
// thread that runs the menu callbacks.
void toggle (std::atomic<bool>& flag) { flag.exchange (! flag.load()); }

// The counter goes up before the callback runs, so a listener that reads gen already sees the new
// value.
void profileToggled (waveprofile::Profile& p)
{
    p.gen.fetch_add (1);
    if (p.onChanged)
        p.onChanged();
}

void phaseOptionChanged()
{
    if (phasealign::onChanged)
        phasealign::onChanged();
}
} // namespace

// Rows come first because resized(), the timer and the harness all index them. The harness runs
// last, when the strip is complete.
ParallelWaveformStrip::ParallelWaveformStrip (AudioEngine& e, juce::AudioThumbnailCache& cache) : engine (e)
{
    setOpaque (true);
    const juce::Colour colours[rowCount] { tokens::deckA, tokens::deckB, tokens::deckC, tokens::deckD };
    for (int i = 0; i < rowCount; ++i)
    {
        Row row { std::make_unique<WaveformView> (engine.getDeck (i), engine.trackLoader.getFormatManager(), cache, colours[i],
                                                  WaveformView::Mode::detail, waveprofile::beatmatch),
                  colours[i], tokens::deckLetter (i) };
        row.view->scaleWindowByTempo = true;
        // Capturing this is fine as long as the strip owns the view: the callback goes away with
        // the row.
        row.view->onGridButtonClicked = [this, i] { rowGridBadgeClicked (i); };
        addAndMakeVisible (*row.view);
        // Moving the row moves only the unique_ptr. The component keeps its address, so its place
        // as a child of the strip stays valid.
        rows.push_back (std::move (row));
    }
    for (int i = visibleCount; i < rowCount; ++i)
        rows[(size_t) i].view->setVisible (false);

    auto& i18n = i18n::Localization::get();
    zoomOutButton.setTooltip (
        i18n.translate ("Waveform-Zoom verkleinern (gr\xc3\xb6\xc3\x9f" "eres Zeitfenster, ganz heraus = Ganztrack)"));
    zoomInButton.setTooltip (i18n.translate ("Waveform-Zoom vergr\xc3\xb6\xc3\x9f" "ern (kleineres Zeitfenster)"));
    gridButton.setTooltip (i18n.translate ("Beatgrid-Anzeige: Beats und Takte einzeln ein-/ausblenden"));
    zoomOutButton.onClick = [this] { zoomOut(); };
    zoomInButton.onClick = [this] { zoomIn(); };
    gridButton.onClick = [this] { showGridMenu(); };
    addAndMakeVisible (zoomOutButton);
    addAndMakeVisible (zoomInButton);
    addAndMakeVisible (gridButton);

    tickRepaints.reserve (8);
    resized();
    repaint();
    // The rate is picked once, here; the option is not read again by the strip after construction.
    startTimerHz (perfopts::gpuAcceleration.load() ? 60 : 30);
    runStartupHarness();
}

// Stopped before the members go, since a tick uses the rows.
ParallelWaveformStrip::~ParallelWaveformStrip() { stopTimer(); }

//==============================================================================
void ParallelWaveformStrip::setVisibleDecks (int n)
{
    // Clamped to 2..4: 1 gives 2 and 7 gives 4. rowHeight() divides by this count, so it must
    // never be 0, and it has to be set before resized() reads it.
    visibleCount = n < 2 ? 2 : std::min (n, rowCount);
    for (int i = 0; i < rowCount; ++i)
        rows[(size_t) i].view->setVisible (i < visibleCount);
    resized();
    repaint();
}

void ParallelWaveformStrip::setGridEditEnabled (int row, bool on)
{
    if (row >= 0 && row < rowCount)
        rows[(size_t) row].view->setGridEditEnabled (on);
}

// Whole pixels only. A height of 218 with four rows gives 202 / 4 = 50, and the 2 pixels left over
// stay empty at the bottom.
int ParallelWaveformStrip::rowHeight() const { return (getHeight() - rulerHeight) / visibleCount; }

double ParallelWaveformStrip::playheadFraction() const
{
    return waveprofile::beatmatch.playheadCentered.load() ? 0.5 : 0.25;
}

// Turning autoFollow off forces the whole track just as the shared flag does. The returned flag is
// the one detailSpan reports, not the local request, so callers must test that one.
ParallelWaveformStrip::DeckWindow ParallelWaveformStrip::deckWindow (Deck& deck) const
{
    const bool whole = WaveformView::sharedFullTrack.load() || ! waveprofile::beatmatch.autoFollow.load();
    const double pos = deck.getDisplayPositionSeconds (viewclock::nowMs());
    const auto s = wavedraw::detailSpan (WaveformView::sharedWindowSeconds.load(), deck.appliedRatio.load(), whole,
                                         deck.lengthSeconds.load(), pos, playheadFraction());
    return { s.start, s.end, s.wholeTrack };
}

// In a 500 pixel strip the view starts at 74 and is 420 wide. Its inner width is 416, so a
// fraction of 0.25 gives 74 + 2 + 104 = 180. With the whole track shown the fraction is position
// over length instead, so 60 s into 240 s lands on the same x.
int ParallelWaveformStrip::rowHeadX (int row) const
{
    if (row < 0 || row >= rowCount)
        return -1;
    auto& d = engine.getDeck (row);
    const double len = d.lengthSeconds.load();
    if (len <= 0.0)
        return -1;
    double f = playheadFraction();
    if (deckWindow (d).wholeTrack)
        f = juce::jlimit (0.0, 1.0, d.getDisplayPositionSeconds (viewclock::nowMs()) / len);
    const auto& v = *rows[(size_t) row].view;
    return v.getX() + 2 + (int) std::round (std::max (v.getWidth() - 4, 0) * f);
}

ParallelWaveformStrip::DeckWindow ParallelWaveformStrip::rulerWindow() const { return deckWindow (engine.getDeck (0)); }

juce::Rectangle<int> ParallelWaveformStrip::waveColumnArea() const
{
    // The 84 is the 80 that resized() takes off the rows' width plus the 2 pixel inset on both
    // sides. The painting code uses the same number, so they have to change together.
    return { headerWidth + 2, 0, getWidth() - 84, getHeight() };
}

//==============================================================================
void ParallelWaveformStrip::resized()
{
    const int w = getWidth();
    zoomInButton.setBounds (w - 17, 1, 16, 14);
    zoomOutButton.setBounds (w - 35, 1, 16, 14);
    gridButton.setBounds (w - 79, 1, 38, 14);

    const int rh = rowHeight();
    // Rows but the last give up 2 pixels, which form the gap where the separator and the joined
    // playhead show. At height 216 with four rows the tops are 16, 66, 116 and 166 and the heights
    // 48, 48, 48 and 50. Hidden rows keep their old bounds until setVisibleDecks lays out again.
    for (int k = 0; k < visibleCount; ++k)
        rows[(size_t) k].view->setBounds (headerWidth, rulerHeight + k * rh, w - 80, k == visibleCount - 1 ? rh : rh - 2);
}

//==============================================================================
void ParallelWaveformStrip::zoomOut() { stepZoom (1.25); }

// 0.8 is 1 / 1.25, so as factors a step in cancels a step out.
void ParallelWaveformStrip::zoomIn() { stepZoom (0.8); }

void ParallelWaveformStrip::stepZoom (double factor)
{
    // Always stepped: the buttons reach the whole track whatever the wheel's zoom option says.
    const auto z = wavedraw::zoomStep ({ WaveformView::sharedWindowSeconds.load(), WaveformView::sharedFullTrack.load() }, factor, false);
    // These are shared by the views, so a zoom here reaches beyond the strip. The rows and the
    // strip are both repainted because the ruler and grid lines depend on the same window.
    WaveformView::sharedWindowSeconds.store (z.seconds);
    WaveformView::sharedFullTrack.store (z.wholeTrack);
    for (auto& r : rows)
        r.view->repaint();
    repaint();
}

// The ids are a contract with applyGridMenuChoice: 1 to 3 are switches, 10 and 11 are the
// reference modes 0 and 1 plus 10. The reference submenu is disabled while the phase comparison is
// off.
juce::PopupMenu ParallelWaveformStrip::buildGridMenu() const
{
    auto& i18n = i18n::Localization::get();
    const auto& p = waveprofile::beatmatch;
    const bool phase = phasealign::enabled.load();
    juce::PopupMenu menu;
    menu.addItem (1, i18n.translate ("Beats"), true, p.showBeats.load());
    menu.addItem (2, i18n.translate ("Takte"), true, p.showBars.load());
    menu.addSeparator();
    menu.addItem (3, i18n.translate ("Phasen-Vergleich"), true, phase);
    juce::PopupMenu reference;
    reference.addItem (10, i18n.translate ("Sync-Master"), true, phasealign::refMode.load() == 0);
    reference.addItem (11, i18n.translate ("Playhead"), true, phasealign::refMode.load() == 1);
    menu.addSubMenu (i18n.translate ("Referenz"), reference, phase);
    return menu;
}

// Static and free of strip state, so the asynchronous menu can call it even after the strip is
// gone. A dismissed menu delivers 0 and falls into the default case.
void ParallelWaveformStrip::applyGridMenuChoice (int id)
{
    auto& p = waveprofile::beatmatch;
    switch (id)
    {
        case 1:
            toggle (p.showBeats);
            profileToggled (p);
            break;
        case 2:
            toggle (p.showBars);
            profileToggled (p);
            break;
        case 3:
            toggle (phasealign::enabled);
            phaseOptionChanged();
            break;
        case 10:
        case 11:
            phasealign::refMode.exchange (id - 10);
            phaseOptionChanged();
            break;
        default:
            break;
    }
}

void ParallelWaveformStrip::showGridMenu()
{
    buildGridMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&gridButton),
                                   [] (int id) { applyGridMenuChoice (id); });
}

juce::PopupMenu ParallelWaveformStrip::buildRowGridMenu (int row) const
{
    juce::PopupMenu menu;
    if (row < 0 || row >= rowCount)
        return menu;
    const auto& d = engine.getDeck (row);
    // The editor needs a tempo to work on, so the item is greyed out for an empty deck or one
    // without BPM.
    menu.addItem (1, i18n::Localization::get().translate ("Grid-Feineditor"), isLoaded (d) && d.trackBpm.load() > 0.0,
                  rows[(size_t) row].view->isGridEditEnabled());
    return menu;
}

void ParallelWaveformStrip::showRowGridMenu (int row)
{
    if (row < 0 || row >= rowCount)
        return;
    // Taken when the menu opens, so the choice asks for the opposite of the tick the user saw,
    // even if the mode changes meanwhile.
    const bool ticked = rows[(size_t) row].view->isGridEditEnabled();
    buildRowGridMenu (row).showMenuAsync (
        juce::PopupMenu::Options().withTargetComponent (rows[(size_t) row].view.get()),
        [safe = juce::WeakReference<ParallelWaveformStrip> (this), row, ticked] (int id) {
            if (id == 1 && safe != nullptr && safe->onRowGridEditToggled)
                safe->onRowGridEditToggled (row, ! ticked);
        });
}

void ParallelWaveformStrip::rowGridBadgeClicked (int row)
{
    // Only a request: the view's mode stays as it is until the owner answers through
    // setGridEditEnabled.
    if (row >= 0 && row < rowCount && onRowGridEditToggled)
        onRowGridEditToggled (row, ! rows[(size_t) row].view->isGridEditEnabled());
}

//==============================================================================
void ParallelWaveformStrip::updateInheritedDownbeats()
{
    const int m = juce::jlimit (0, rowCount - 1, engine.masterDeckIndex.load());
    const auto& master = engine.getDeck (m);
    const double masterBpm = master.trackBpm.load();
    if (masterBpm <= 0.0)
    {
        // Without a master tempo there is no beat to count from, so the rows drop any residue left
        // by an earlier tick.
        for (int j = 0; j < visibleCount; ++j)
            rows[(size_t) j].view->inheritedDownbeatIndex = -1;
        return;
    }

    const double beat = 60.0 / masterBpm;
    const double anchor = master.gridAnchorSeconds.load();
    const double downbeat = master.downbeatSeconds.load();
    // The beat within the bar, 0 to 3, on which the master's bars start, counted from its grid
    // anchor. At 120 BPM with anchor 0.1 and downbeat 1.1 this is 1.0 / 0.5 = 2. Masking with 3
    // keeps the result in range for a downbeat before the anchor too: -1 becomes 3. A negative
    // downbeat means unknown and counts as 0.
    const long long h = downbeat >= 0.0 ? (std::llround ((downbeat - anchor) / beat) & 3) : 0;
    const double masterBeats = (master.positionSeconds.load() - anchor) / beat;
    const bool masterPlaying = master.state.load() == Deck::State::Playing;

    for (int j = 0; j < visibleCount; ++j)
    {
        const auto& d = engine.getDeck (j);
        int value = -1;
        const double bpm = d.trackBpm.load();
        // A deck borrows only when it has no downbeat of its own and runs synced alongside a
        // playing master.
        if (j != m && masterPlaying && bpm > 0.0 && d.downbeatSeconds.load() < 0.0 && d.syncEnabled.load()
            && d.state.load() == Deck::State::Playing)
        {
            // How many beats the deck's count is ahead of the master's. Deck beat 10.05 against
            // master beat 7.0 gives 3.05, near enough to a whole number. With h = 2 the residue is
            // (3 + 2) & 3 = 1: master beat 6 starts a bar and meets deck beat 9, which is 1 modulo
            // 4. At 0.2 beats or more from a whole number the pairing is unclear and the value
            // stays -1.
            const double r = (d.positionSeconds.load() - d.gridAnchorSeconds.load()) / (60.0 / bpm) - masterBeats;
            if (std::abs (r - std::round (r)) < 0.2)
                value = (int) ((std::llround (r) + h) & 3);
        }
        rows[(size_t) j].view->inheritedDownbeatIndex = value;
    }
}

void ParallelWaveformStrip::timerCallback()
{
    tickRepaints.clear();
    updateInheritedDownbeats();

    // Compared value by value: a weighted sum of them could stay put while two change.
    WindowState windows {};
    std::array<double, rowCount> positions {};
    for (int k = 0; k < visibleCount; ++k)
    {
        auto& d = engine.getDeck (k);
        const auto w = deckWindow (d);
        // Five slots per row, so row 2 starts at index 10. Slots of hidden rows stay zero and
        // cause no difference.
        const auto at = (size_t) k * 5;
        windows[at] = d.trackBpm.load();
        windows[at + 1] = w.start;
        windows[at + 2] = w.end;
        windows[at + 3] = d.gridAnchorSeconds.load();
        windows[at + 4] = w.wholeTrack ? 1.0 : 0.0;
        positions[(size_t) k] = d.positionSeconds.load();
    }
    // Written as a negated comparison so that a NaN counts as a change instead of passing as
    // equal.
    auto differ = [] (const auto& a, const auto& b, double tolerance) {
        for (size_t i = 0; i < a.size(); ++i)
            if (! (std::abs (a[i] - b[i]) <= tolerance))
                return true;
        return false;
    };

    const int w = getWidth(), h = getHeight();
    if (! windowsSeen || visibleCount != lastVisibleCount || differ (windows, lastWindows, 1.0e-4))
    {
        windowsSeen = true;
        lastVisibleCount = visibleCount;
        // Stored only when a difference was found, so drift below the tolerance adds up until it
        // triggers a repaint.
        lastWindows = windows;
        tickRepaints.push_back (getLocalBounds());
    }
    else if (differ (positions, lastPositions, 0.003))
    {
        // The phase lines and labels lie over the rows, so the whole row area has to be redrawn
        // when they are on.
        if (phasealign::enabled.load())
            tickRepaints.push_back ({ headerWidth, rulerHeight, w - headerWidth, h - rulerHeight });
        tickRepaints.push_back ({ 0, 0, w, rulerHeight });
        // The gaps hold the joined playhead lines that paintPlayheads draws between the views.
        for (int k = 0; k + 1 < visibleCount; ++k)
        {
            const int top = rows[(size_t) k].view->getBottom();
            const int gap = rows[(size_t) k + 1].view->getY() - top;
            if (gap > 0)
                tickRepaints.push_back ({ headerWidth, top, w - headerWidth, gap });
        }
    }
    // Replaced on each tick, so the 3 ms limit is movement between two ticks; at 60 Hz normal
    // speed covers about 16.7 ms.
    lastPositions = positions;

    // The master index sits in the low bits and the sync flags start at bit 8: master 0 with only
    // deck 1 synced gives 1 << 9 = 512. One comparison then covers both things the header column
    // shows.
    int deckFlags = engine.masterDeckIndex.load();
    for (int d = 0; d < rowCount; ++d)
        if (engine.getDeck (d).syncEnabled.load())
            deckFlags |= 1 << (8 + d);
    if (deckFlags != lastFlags)
    {
        lastFlags = deckFlags;
        tickRepaints.push_back ({ 0, rulerHeight, headerWidth, h - rulerHeight });
    }

    for (const auto& r : tickRepaints)
        repaint (r);
}

//==============================================================================
void ParallelWaveformStrip::runStartupHarness()
{
    const auto& args = startArguments;
    const juce::String tracksSwitch ("--striptracks="), zoomSwitch ("--stripzoom=");

    juce::String path;
    for (const auto& a : args)
        if (a.startsWith (tracksSwitch))
        {
            // Trimmed on both sides of the unquoting, for blanks outside the quotes and inside
            // them.
            path = a.substring (tracksSwitch.length()).trim().unquoted().trim();
            break;
        }
    // Only a whole path: a relative one would depend on wherever the program was started.
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path) || ! juce::File (path).existsAsFile())
        return;
    // From here a usable file is given. Without one the zoom and play switches have no effect, as
    // the harness has already returned.
    const juce::File file (path);

    const auto result = AnalysisEngine::analyzeFile (engine.trackLoader.getFormatManager(), file, true, {}, {});
    DeckLoadInfo info;
    info.bpm = result.bpm;
    info.gridAnchorSeconds = result.firstBeat;
    // A downbeat below 0.5 confidence is passed on as -1, the unknown value that lets
    // updateInheritedDownbeats lend the deck a residue.
    info.downbeatSeconds = result.firstDownbeat >= 0.0 && result.downbeatConfidence >= 0.5 ? result.firstDownbeat : -1.0;
    info.key = result.key;
    info.waveform = result.waveform;
    if (info.bpm > 0.0)
    {
        // Four beats of 60 / bpm seconds. At 120 BPM a bar is 2 s, so the hotcues fall 16, 64, 112
        // and 160 s after the first beat and the loop runs from 128 to 132 s.
        const double bar = 240.0 / info.bpm, a = result.firstBeat;
        info.cueSeconds = a;
        const double hotcueBars[] { 8.0, 32.0, 56.0, 80.0 };
        for (int i = 0; i < 4; ++i)
            info.hotcueSeconds[i] = a + hotcueBars[i] * bar;
        info.loopInSeconds = a + 64.0 * bar;
        info.loopOutSeconds = a + 66.0 * bar;
    }

    for (int d = 0; d < rowCount; ++d)
    {
        auto& deck = engine.getDeck (d);
        deck.loadTrack (file, engine.trackLoader, info);
        deck.syncEnabled.store (d != 0);
    }
    engine.setMasterDeck (0);

    const bool play = args.joinIntoString (" ").contains ("--stripplay");
    // First look after 1.5 s, then up to 100 more at 100 ms intervals, so the decks are started
    // after about 11.5 s at the latest.
    startHarnessDecks (1500, play, 100);

    for (const auto& a : args)
        if (a.startsWith (zoomSwitch))
        {
            if (const auto seconds = safenumber::parseDouble (a.substring (zoomSwitch.length())))
            {
                // Held to 2..32 seconds. The whole-track flag has to go off as well, or deckWindow
                // would ignore the seconds. Text that does not parse leaves the zoom alone.
                WaveformView::sharedWindowSeconds.store (juce::jlimit (2.0, 32.0, *seconds));
                WaveformView::sharedFullTrack.store (false);
            }
        }
}

void ParallelWaveformStrip::startHarnessDecks (int delayMs, bool play, int triesLeft)
{
    // The delayed call cannot be cancelled, so it holds a weak reference and does nothing once the
    // strip is deleted.
    juce::Timer::callAfterDelay (delayMs, [safe = juce::WeakReference<ParallelWaveformStrip> (this), play, triesLeft] {
        if (safe == nullptr)
            return;
        auto& audio = safe->engine;
        // A seek or play sent to a deck that still loads would be lost: wait for the loads.
        for (int d = 0; d < rowCount; ++d)
            if (audio.getDeck (d).state.load() == Deck::State::Loading && triesLeft > 0)
            {
                // One loading deck postpones the whole group, so the decks start in the same pass.
                // With no tries left the loop no longer waits.
                safe->startHarnessDecks (100, play, triesLeft - 1);
                return;
            }
        for (int d = 0; d < rowCount; ++d)
        {
            auto& deck = audio.getDeck (d);
            deck.seekToProportion (0.45);
            if (play)
                deck.togglePlay();
        }
    });
}
