/*
 * Builds the context menu of a track row, carries out the command picked from it, and opens the
 * set creator window. showRowContextMenu creates a context that buildRowMenu fills with the state
 * at opening time; handleRowMenuResult later works from that snapshot, because the rows may be
 * refreshed while the menu is open. The item numbers are the only link between building and
 * handling, so a number or range changed in one must be changed in the other.
 */
#include "ui/library/LibraryPanel.h"

#include "look/Localization.h"
#include "look/Tokens.h"
#include "setcreator/SetCreatorPanel.h"
#include "look/WindowPlacement.h"

#include <algorithm>

namespace
{
juce::String tr (const char* german) { return i18n::Localization::get().translate (german); }

// Gives "Artist – Title", or the title alone when there is no artist. The menu's copy command puts
// this same text on the clipboard.
juce::String labelOf (const TrackRow& r)
{
    return r.artist.isNotEmpty() ? r.artist + juce::String::fromUTF8 (" – ") + r.title : r.title;
}
} // namespace

std::vector<long long> LibraryPanel::collectSelectedTrackIds (int row) const
{
    const auto selected = table.getSelectedRows();
    std::vector<long long> ids;
    // A click inside the selection acts on the whole selection, a click outside it on the clicked
    // row alone. With rows 2, 5 and 7 selected, row 5 gives three ids and row 4 gives one. A
    // negative row asks for the selection itself, as the sidebar drop does.
    if (! selected.isEmpty() && (row < 0 || selected.contains (row)))
    {
        // Ids come out in row order; an index that no longer has a row is skipped.
        for (int i = 0; i < selected.size(); ++i)
            if (const auto* r = getRow (selected[i]))
                ids.push_back (r->id);
        return ids;
    }
    if (const auto* r = getRow (row))
        ids.push_back (r->id);
    return ids;
}

std::vector<LibraryPanel::TrackTarget> LibraryPanel::collectSelectedTracks (int row) const
{
    // Path and missing flag are copied along with the id, so the result stays usable after rows
    // has been replaced.
    std::vector<TrackTarget> tracks;
    for (const auto id : collectSelectedTrackIds (row))
        if (const int i = rowIndexForTrack (id); i >= 0)
            tracks.push_back ({ id, rows[(size_t) i].filePath, rows[(size_t) i].missing });
    return tracks;
}

juce::PopupMenu LibraryPanel::buildRowMenu (int row, RowMenuContext& context) const
{
    juce::PopupMenu menu;
    const auto* r = getRow (row);
    // The context is left unfilled here and the menu stays empty.
    if (r == nullptr)
        return menu;

    // Building the menu changes nothing in the panel, but the handler that runs later needs a
    // panel it can modify.
    context.panel = const_cast<LibraryPanel*> (this);
    context.row = row;
    context.clicked = { r->id, r->filePath, r->missing };
    context.containerId = selectedContainerId;
    context.label = labelOf (*r);
    context.gridLocked = r->gridLocked;
    context.rating = r->rating;
    context.colour = r->colour;
    context.selection = collectSelectedTracks (row);
    // Item 1000 + j means entry j of this list. Keeping the ids here lets a refresh reorder or
    // replace containers without sending tracks to a different playlist.
    context.playlistIds.clear();
    for (const auto& c : containers)
        context.playlistIds.push_back (c.id);

    // Concerns the clicked track only, and gates the commands that need its file.
    const bool loadable = ! r->missing;
    const int n = (int) context.selection.size();
    // Every command that can act on several tracks acts on the selection rule's tracks and
    // says how many where they are more than one; loading, revealing, copying, the editors,
    // renaming and moving take the clicked row.
    const auto counted = [n] (const juce::String& text) { return n < 2 ? text : text + " (" + juce::String (n) + tr (" Tracks)"); };
    // The selection commands below that use this stay enabled while at least one of their tracks
    // still has its file.
    const bool anyPresent = std::any_of (context.selection.begin(), context.selection.end(), [] (const TrackTarget& t) { return ! t.missing; });
    const bool hasRows = ! rows.empty();
    const juce::Colour deckColours[] = { tokens::deckA, tokens::deckB, tokens::deckC, tokens::deckD };

    // The clamp keeps i inside deckColours and the item numbers within 10 to 13, the range the
    // handler turns back into a deck index. "Deck 1" is item 10 and index 0.
    for (int i = 0; i < juce::jlimit (0, 4, visibleDeckCount); ++i)
    {
        juce::PopupMenu::Item item (tr ("Track in Deck %1 laden").replace ("%1", juce::String (i + 1)));
        item.itemID = 10 + i;
        item.isEnabled = loadable;
        item.colour = deckColours[i];
        menu.addItem (item);
    }
    menu.addItem (20, tr ("In erstes freies Deck laden"), loadable);
    menu.addSeparator();

    // These numbers are open upwards, so every fixed item number has to stay below 1000.
    juce::PopupMenu playlists;
    for (size_t j = 0; j < containers.size(); ++j)
        playlists.addItem (1000 + (int) j, containers[j].name);
    menu.addSubMenu (counted (tr ("Zu Playlist hinzufügen")), playlists, ! containers.empty());
    // Id 0 stands for all tracks, which is no playlist to remove from.
    if (selectedContainerId > 0)
        menu.addItem (1, counted (tr ("Aus dieser Playlist entfernen")));
    menu.addSeparator();

    menu.addItem (30, tr ("Im Explorer zeigen"), loadable);
    menu.addItem (31, tr ("Dateipfad kopieren"));
    menu.addItem (32, tr ("\"Interpret – Titel\" kopieren"), context.label.isNotEmpty());
    menu.addSeparator();

    menu.addItem (2, n < 2 ? tr ("Track neu analysieren") : tr ("Tracks neu analysieren") + " (" + juce::String (n) + ")", anyPresent);
    menu.addItem (3, tr ("Alle Tracks neu analysieren (BPM/Grid/Key)"), hasRows);
    menu.addItem (50, counted (r->gridLocked ? tr ("Beatgrid entsperren") : tr ("Beatgrid sperren")), anyPresent);
    menu.addItem (51, counted (tr ("BPM/Beatgrid zurücksetzen")), anyPresent);
    menu.addSeparator();

    menu.addItem (53, n < 2 ? tr ("Stems generieren") : tr ("Stems generieren (") + juce::String (n) + tr (" Tracks)"), loadable);
    menu.addItem (54, tr ("Alle Stems generieren (fehlende)"), hasRows);
    menu.addSeparator();

    menu.addItem (80, tr ("Eigenschaften / Tags bearbeiten…"), loadable);
    menu.addItem (52, tr ("Genre bearbeiten…"), loadable);
    juce::PopupMenu rating;
    // The number is 60 plus the stars. The tick shows the clicked track's rating, while the choice
    // is applied to the whole selection.
    rating.addItem (60, tr ("Keine"), true, r->rating == 0);
    rating.addItem (61, "1" + tr (" Stern"), true, r->rating == 1);
    for (int s = 2; s <= 5; ++s)
        rating.addItem (60 + s, juce::String (s) + tr (" Sterne"), true, r->rating == s);
    menu.addSubMenu (counted (tr ("Bewertung")), rating);
    juce::PopupMenu colours;
    colours.addItem (70, tr ("Keine"), true, r->colour == 0);
    // Items 71 to 78 stand for kTagColours 0 to 7, and 70 for no colour. The tick compares colour
    // values, so a colour outside the table ticks nothing.
    for (int k = 0; k < 8; ++k)
        colours.addColouredItem (71 + k, tr (kTagColours[k].name), juce::Colour (kTagColours[k].argb), true,
                                 r->colour == kTagColours[k].argb);
    menu.addSubMenu (counted (tr ("Farbe")), colours);
    menu.addSeparator();

    // Not tied to the file being present, so entries whose file is missing can be removed too.
    menu.addItem (4, n < 2 ? tr ("Aus Bibliothek entfernen (Datei bleibt)")
                           : tr ("Aus Bibliothek entfernen (") + juce::String (n) + tr (" Tracks, Dateien bleiben)"));
    menu.addItem (40, n < 2 ? tr ("Datei in den Papierkorb…")
                            : tr ("Dateien in den Papierkorb (") + juce::String (n) + juce::String::fromUTF8 (")…"));
    menu.addItem (90, tr ("Datei umbenennen…"), loadable);
    menu.addItem (91, tr ("Datei verschieben…"), loadable);
    return menu;
}

void LibraryPanel::showRowContextMenu (int row)
{
    if (getRow (row) == nullptr)
        return;
    // The menu call returns at once; the shared context lives on in the callback until the menu
    // has closed.
    auto context = std::make_shared<RowMenuContext>();
    auto menu = buildRowMenu (row, *context);
    menu.showMenuAsync (juce::PopupMenu::Options(), [context] (int itemId) {
        // 0 is the result of a menu dismissed without a choice.
        if (itemId != 0 && context->panel != nullptr)
            context->panel->handleRowMenuResult (itemId, *context);
    });
}

void LibraryPanel::handleRowMenuResult (int itemId, const RowMenuContext& c)
{
    const auto id = c.clicked.id;
    // Commands on the clicked track find its row again by id: a refresh may have moved it.
    const int row = rowIndexForTrack (id);
    // Judged on the current rows, not on the snapshot: the track may have left the list or lost
    // its file since the menu opened.
    const bool present = row >= 0 && ! rows[(size_t) row].missing;

    if (itemId >= 1000)
    {
        const auto j = (size_t) (itemId - 1000);
        // Item 1002 is the third container of the snapshot; the bound guards the list access.
        if (j < c.playlistIds.size())
            for (const auto& t : c.selection)
                service.addTrackToPlaylist (c.playlistIds[j], t.id);
        return;
    }
    if (itemId >= 10 && itemId <= 13)
    {
        loadRowIntoDeckAsking (c.clicked, itemId - 10);
        return;
    }
    if (itemId >= 60 && itemId <= 65)
    {
        for (const auto& t : c.selection)
            service.setRating (t.id, itemId - 60);
        return;
    }
    if (itemId >= 70 && itemId <= 78)
    {
        // 70 must be caught first, since it would otherwise index the table at -1. Item 73, for
        // example, takes entry 2.
        const auto argb = itemId == 70 ? 0u : kTagColours[itemId - 71].argb;
        for (const auto& t : c.selection)
            service.setTrackColour (t.id, argb);
        return;
    }
    switch (itemId)
    {
        case 1:
            // Uses the container shown when the menu was opened, even if another one has been
            // selected since.
            for (const auto& t : c.selection)
                service.removeTrackFromPlaylist (c.containerId, t.id);
            break;
        case 2:
            for (const auto& t : c.selection)
                if (const int at = rowIndexForTrack (t.id); at >= 0 && ! rows[(size_t) at].missing)
                    service.requestAnalysis (t.id, juce::File (t.path), true);
            break;
        case 3:
        {
            std::vector<juce::File> files;
            // Works on the rows as they are now, not on the snapshot. Tracks judged unplayable are
            // still sent to analysis but are kept out of the stem question.
            for (const auto& r : rows)
                if (! r.missing)
                {
                    service.requestAnalysis (r.id, juce::File (r.filePath), false);
                    if (! isUnplayable (r))
                        files.emplace_back (r.filePath);
                }
            // Comes after the loop, when all of its requests have been made.
            reorderAnalysisToVisible();
            askThenGenerateStems (files);
            break;
        }
        case 4: removeSelectedTracks (c.selection); break;
        case 20: loadRowIntoFreeDeck (row); break;
        case 30:
            // revealFolder is a callback that may be unset.
            if (present && revealFolder)
                revealFolder (juce::File (c.clicked.path).getParentDirectory());
            break;
        case 31: juce::SystemClipboard::copyTextToClipboard (c.clicked.path); break;
        case 32: juce::SystemClipboard::copyTextToClipboard (c.label); break;
        case 40: moveSelectedFilesToTrash (c.selection); break;
        case 50:
            // All tracks get the opposite of the clicked track's lock, so a mixed selection ends
            // up uniform instead of each track being toggled.
            for (const auto& t : c.selection)
                service.setBeatgridLocked (t.id, ! c.gridLocked);
            break;
        case 51:
            for (const auto& t : c.selection)
                service.clearBeatgrid (t.id);
            break;
        case 52:
            if (present)
                showGenreEditor (row);
            break;
        case 53: generateStemsForSelection (c.selection); break;
        case 54: generateStemsForAllMissing(); break;
        case 80:
            if (present)
                showTagEditor (row);
            break;
        case 90:
            if (present)
                renameTrackFile (c.clicked);
            break;
        case 91:
            if (present)
                moveTrackFile (c.clicked);
            break;
        default: break;
    }
}

void LibraryPanel::openSetCreator()
{
    if (setCreatorWindow != nullptr)
    {
        setCreatorWindow->toFront (true);
        return;
    }
    // The window, title bar included, is 1920 by 1080 or the screen the library is on where
    // that is smaller, and is not made smaller than that first size.
    auto area = windowplacement::userAreaFor (getScreenBounds());
    // Without this fallback an unknown screen area would give a window of size zero.
    if (area.isEmpty())
        area = { 0, 0, 1920, 1080 };
    // A free area of 1366 by 728 gives just that size; one of 2560 by 1440 gives 1920 by 1080.
    const int w = juce::jmin (area.getWidth(), 1920), h = juce::jmin (area.getHeight(), 1080);

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = tr ("Set Creator");
    options.dialogBackgroundColour = tokens::backgroundPanel;
    auto content = std::make_unique<SetCreatorPanel> (service);
    content->setSize (w, h);
    // Ownership passes to the dialog, which deletes the content when it closes.
    options.content.setOwned (content.release());
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = true;
    auto* window = options.launchAsync();
    if (window == nullptr)
        return;
    // Set before centring, so the window is placed under the limits it keeps from then on.
    window->setResizeLimits (w, h, 10000, 10000);
    windowplacement::centre (*window, w, h, this, windowplacement::Centre::onScreen);
    setCreatorWindow = window;
}
