/*
 * Connects the rows of the library table with the four decks. Loading goes from a row or a track
 * id through checks on deck and track to the service, with a question first if the deck is
 * playing. In the other direction, updateDeckIndicators() compares each deck with its last seen
 * state, counts play starts and requests repaints. The badge geometry is computed in one place,
 * deckBadgesInCell(), from which the repaint box is derived as well.
 */
#include "ui/library/LibraryPanel.h"

#include "audio/AudioEngine.h"
#include "look/Localization.h"

#include <cmath>

namespace
{
juce::String tr (const char* german) { return i18n::Localization::get().translate (german); }

// The cast turns a negative deck into a huge number, so one comparison rejects both -1 and 4.
bool validDeck (int deck) { return (unsigned) deck < 4u; }
} // namespace

void LibraryPanel::loadRowIntoDeck (int row, int deck)
{
    const auto* r = getRow (row);
    if (! validDeck (deck) || r == nullptr || r->missing)
        return;
    service.loadIntoDeck (deck, juce::File (r->filePath));
}

// Returns 0 for an empty deck, which is why callers test for id > 0 before they use it.
long long LibraryPanel::trackIdOnDeck (int deck) const
{
    const auto track = engine.getDeck (deck).getLoadedTrack();
    return track != nullptr ? (long long) track->info.trackId : 0;
}

int LibraryPanel::findFreeDeck() const { return firstFreeDeck (engine, visibleDeckCount); }

// Takes the lowest deck that is neither playing nor held on its cue, so a stopped deck counts as
// free even with a track loaded. Returns -1 if none is free; visibleDecks above 4 is cut to 4.
int LibraryPanel::firstFreeDeck (AudioEngine& audio, int visibleDecks)
{
    for (int i = 0; i < juce::jmin (4, visibleDecks); ++i)
    {
        const auto state = audio.getDeck (i).getState();
        if (state != Deck::State::Playing && state != Deck::State::CueHeld)
            return i;
    }
    return -1;
}

void LibraryPanel::loadRowIntoFreeDeck (int row)
{
    const auto* r = getRow (row);
    if (r == nullptr || r->missing)
        return;
    if (const int deck = findFreeDeck(); deck >= 0)
        loadRowIntoDeck (row, deck);
}

// Finds the row by track id, so a track no longer among the rows is not loaded. Only a playing
// deck leads to the question; in other states the load goes ahead at once.
void LibraryPanel::loadRowIntoDeckAsking (const TrackTarget& track, int deck)
{
    if (! validDeck (deck))
        return;
    const int row = rowIndexForTrack (track.id);
    if (row < 0 || rows[(size_t) row].missing)
        return;
    if (engine.getDeck (deck).getState() != Deck::State::Playing)
    {
        service.loadIntoDeck (deck, juce::File (track.path));
        return;
    }
    const auto n = juce::String (deck + 1);
    auto options = juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::WarningIcon)
                       .withTitle (tr ("Deck ") + n + tr (" spielt gerade"))
                       .withMessage (tr ("Auf Deck ") + n + tr (" läuft gerade ein Track.\n\nWirklich mit dem neuen Track überladen?"))
                       .withButton (tr ("Ja"))
                       .withButton (tr ("Nein"));
    // The answer loads the file that was asked about: the row index may stand for another
    // track by then (every analysed track refreshes the table).
    juce::AlertWindow::showAsync (options, [safe = juce::Component::SafePointer<LibraryPanel> (this), track, deck] (int result) {
        if (result == 1 && safe != nullptr)
            safe->loadAnsweredTrack (track.id, track.path, deck);
    });
}

// Repeats the checks because time has passed since the question: the track may have left the rows,
// been marked missing or lost its file.
void LibraryPanel::loadAnsweredTrack (long long trackId, const juce::String& path, int deck)
{
    const int row = rowIndexForTrack (trackId);
    if (! validDeck (deck) || row < 0 || rows[(size_t) row].missing || ! juce::File (path).existsAsFile())
        return;
    service.loadIntoDeck (deck, juce::File (path));
}

void LibraryPanel::updateDeckIndicators()
{
    bool anyPlaying = false;
    for (int d = 0; d < 4; ++d)
    {
        auto& deck = engine.getDeck (d);
        const long long id = trackIdOnDeck (d);
        const bool playing = deck.getState() == Deck::State::Playing;
        // Noted before the unchanged decks are skipped, since a deck that simply keeps playing
        // still needs its indicator turned.
        if (id > 0 && playing)
            anyPlaying = true;
        if (id == lastDeckTrackIds[d] && playing == lastDeckPlaying[d])
            continue;
        // Counts transitions, not calls: starting track 7 adds one, further calls while it plays
        // add none, and a pause followed by a new start adds another. Changing to track 9 while
        // playing counts for 9.
        if (playing && id > 0 && (id != lastDeckTrackIds[d] || ! lastDeckPlaying[d]))
            ++playStartCounts[id];
        // The row that loses the badge and the row that gains it both need drawing, so the old id
        // must be used before it is overwritten.
        repaintRowForTrack (lastDeckTrackIds[d]);
        repaintRowForTrack (id);
        lastDeckTrackIds[d] = id;
        lastDeckPlaying[d] = playing;
    }
    if (! anyPlaying)
        return;
    // Only the turning indicators move: their own boxes are drawn again, not their rows, and
    // nothing at all for a row scrolled out of sight or a library out of sight, whose timer
    // still runs for the counts above.
    if (isShowing())
        for (int d = 0; d < 4; ++d)
            if (lastDeckPlaying[d] && lastDeckTrackIds[d] > 0)
                if (const auto box = playIndicatorBox (d); ! box.isEmpty())
                    table.repaint (box);
    // Each call advances the angle by 0.6 radians, about ten and a half calls to a turn, and the
    // wrap keeps it below a full circle.
    playPulsePhase = std::fmod (playPulsePhase + 0.6, juce::MathConstants<double>::twoPi);
}

LibraryPanel::DeckBadges LibraryPanel::deckBadgesInCell (long long trackId, int cellHeight)
{
    DeckBadges result;
    if (trackId <= 0)
        return result;
    // Each deck holding the track draws its number, a playing one its indicator after it.
    const int s = juce::jlimit (12, 18, cellHeight - 6);
    // For a cell height of 24, s is 18 and y is 3. A playing deck puts its number at x = 7 and its
    // disc at 28; the next deck starts at 49.
    const float y = (float) (cellHeight - s) / 2.0f, sf = (float) s;
    float x = 7.0f;
    for (int d = 0; d < 4; ++d)
    {
        auto& other = engine.getDeck (d);
        const auto track = other.getLoadedTrack();
        if (track == nullptr || track->info.trackId != trackId)
            continue;
        auto& badge = result.badges[(size_t) result.count++];
        badge.deck = d;
        badge.number = { x, y, sf, sf };
        x += sf + 3.0f;
        // The disc of a deck that is not playing stays unset, and playIndicatorBox() takes an
        // empty one to mean there is nothing to repaint.
        if (other.getState() == Deck::State::Playing)
        {
            badge.disc = { x, y, sf, sf };
            x += sf + 3.0f;
        }
    }
    result.end = x;
    return result;
}

juce::Rectangle<float> LibraryPanel::playIndicatorInCell (long long trackId, int deck, int cellHeight)
{
    const auto cell = deckBadgesInCell (trackId, cellHeight);
    for (int i = 0; i < cell.count; ++i)
        if (cell.badges[(size_t) i].deck == deck)
            return cell.badges[(size_t) i].disc;
    return {};
}

// Translates the disc from cell to table coordinates. An empty result covers an empty or stopped
// deck, a track without a row and a row outside the viewport.
juce::Rectangle<int> LibraryPanel::playIndicatorBox (int deck)
{
    if (! validDeck (deck))
        return {};
    const long long id = trackIdOnDeck (deck);
    const int row = id > 0 ? rowIndexForTrack (id) : -1;
    if (row < 0)
        return {};
    const auto cell = table.getCellPosition (3, row, true);
    const auto inCell = playIndicatorInCell (id, deck, cell.getHeight());
    if (cell.isEmpty() || inCell.isEmpty())
        return {};
    // A pixel around it for the anti-aliased edges; cut to the cell and to the visible rows.
    auto box = inCell.translated ((float) cell.getX(), (float) cell.getY()).getSmallestIntegerContainer().expanded (1);
    box = box.getIntersection (cell);
    if (auto* viewport = table.getViewport())
        box = box.getIntersection (viewport->getBounds());
    return box;
}

// Drags carry the path of the first selected row only; an empty var keeps the table from starting
// a drag.
juce::var LibraryPanel::getDragSourceDescription (const juce::SparseSet<int>& selectedRows)
{
    if (selectedRows.isEmpty())
        return {};
    const auto* r = getRow (selectedRows[0]);
    if (r == nullptr || r->missing)
        return {};
    return r->filePath;
}
