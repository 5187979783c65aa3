// The sidebar of collections and playlists: its lines, their painting, selection and drops,
// and the commands that change containers.
#include "ui/library/LibraryPanel.h"

#include "core/FolderListing.h"
#include "look/Localization.h"
#include "look/ShapedTypeface.h"
#include "look/Tokens.h"
#include "ui/library/ContainerColourSelector.h"

namespace
{
juce::String tr (const char* german) { return i18n::Localization::get().translate (german); }

// The position is the icon number stored with a container. drawContainerIcon switches on the same
// numbers, and the menu sends them as 2000 to 2006, so a further icon needs a change in all these
// places. The names are translated when the menu is built, in the language then in use.
const char* const iconNames[] = { i18n::mark ("Standard"), i18n::mark ("Ordner"), i18n::mark ("Note"), i18n::mark ("Stern"), i18n::mark ("Herz"), i18n::mark ("Flamme"), i18n::mark ("Box") };

void drawFolderIcon (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour)
{
    // The margins are taken off first and clamped, so a tiny box gives an empty shape and not a
    // reversed one. A box of 12 by 12 leaves w = 11 and h = 9, which makes the tab 2.52 high.
    const float w = juce::jmax (0.0f, r.getWidth() - 1.0f), h = juce::jmax (0.0f, r.getHeight() - 3.0f);
    const float tab = 0.28f * h, left = r.getX() + 0.5f, top = r.getY() + 1.5f;
    juce::Path p;
    p.startNewSubPath (left, top + h);
    p.lineTo (left, top);
    p.lineTo (left + 0.42f * w, top);
    // The tab's edge falls by the same amount as it moves right, giving a slope of 45 degrees.
    p.lineTo (left + 0.42f * w + tab, top + tab);
    p.lineTo (left + w, top + tab);
    p.lineTo (left + w, top + h);
    p.closeSubPath();
    g.setColour (colour);
    g.fillPath (p);
}

void drawNoteIcon (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour)
{
    const float a = juce::jmax (0.0f, r.getWidth() - 4.0f);
    // For a box of 12 by 12, a is 8, so the head is 5.6 wide and 4.2 high.
    const float headWidth = 0.7f * a, headHeight = 0.75f * headWidth;
    const float b = juce::jmax (0.0f, r.getHeight() - 2.0f), left = r.getX() + 2.0f, top = r.getY() + 1.0f;
    // Puts the right edge of the 1.4 wide stem flush with the right edge of the head.
    const float stemX = left + headWidth - 1.4f;
    juce::Path p;
    p.addEllipse (left, top + b - headHeight, headWidth, headHeight);
    // The stem stops at the middle of the head, so the two overlap without a gap.
    p.addRectangle (stemX, top, 1.4f, b - 0.5f * headHeight);
    p.startNewSubPath (stemX + 1.4f, top);
    p.quadraticTo (left + a + 1.0f, top + 0.3f * b, stemX + 1.4f, top + 0.48f * b);
    p.closeSubPath();
    g.setColour (colour);
    g.fillPath (p);
}

void drawContainerIcon (juce::Graphics& g, const LibraryPanel::SidebarRow& line, juce::Rectangle<float> box, float h, juce::Colour colour)
{
    // The top of a shape 11 high, centred in the line: with h = 24, t is 6.5 and the shape ends at
    // 17.5. Star, heart, flame and box use fixed x positions around 26, the middle of the
    // container icon box from 20 to 32. If paintListBoxItem moves that box, these numbers have to
    // move with it.
    const float t = h / 2.0f - 5.5f;
    juce::Path p;
    g.setColour (colour);
    // Cases that build the path leave with break and are filled at the end; those that draw for
    // themselves return.
    switch (line.icon)
    {
        case 1: drawFolderIcon (g, box, colour); return;
        case 2: drawNoteIcon (g, box, colour); return;
        case 3: p.addStar ({ 26.0f, h / 2.0f }, 5, 3.36f, 6.0f, 0.0f); break;
        case 4:
            // Starts at the lower tip. The two curves mirror each other around x = 26, as 21.82
            // and 30.18 do.
            p.startNewSubPath (26.0f, t + 11.0f);
            p.cubicTo (20.5f, t + 6.05f, 21.82f, t, 26.0f, t + 3.3f);
            p.cubicTo (30.18f, t, 31.5f, t + 6.05f, 26.0f, t + 11.0f);
            p.closeSubPath();
            break;
        case 5:
            // Starts at the upper tip; the middle curve pulls the base up into a shallow notch.
            p.startNewSubPath (26.0f, t);
            p.quadraticTo (30.5f, t + 4.95f, 27.62f, t + 11.0f);
            p.quadraticTo (26.0f, t + 11.0f - 1.32f, 24.38f, t + 11.0f);
            p.quadraticTo (21.5f, t + 5.5f, 26.0f, t);
            p.closeSubPath();
            break;
        case 6:
            // An outline with a line for the lid, so it is stroked here and must not reach the
            // fill below.
            g.drawRoundedRectangle (21.0f, h / 2.0f - 4.0f, 10.0f, 8.0f, 1.5f, 1.4f);
            g.drawLine (21.0f, h / 2.0f - 4.0f + 2.72f, 31.0f, h / 2.0f - 4.0f + 2.72f, 1.2f);
            return;
        default:
            // Icon 0 and any number without a case follow the kind: a folder for collections, a
            // note for playlists.
            if (line.kind == 1)
                drawFolderIcon (g, box, colour);
            else
                drawNoteIcon (g, box, colour);
            return;
    }
    g.fillPath (p);
}
} // namespace

//==============================================================================
int LibraryPanel::Sidebar::getNumRows() { return (int) owner->sidebarRows.size(); }

void LibraryPanel::Sidebar::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    // A list box may ask to paint lines past the last entry, and sidebarRows can change before the
    // list box is told.
    if (row < 0 || (size_t) row >= owner->sidebarRows.size())
        return;
    const auto& line = owner->sidebarRows[(size_t) row];
    const float w = (float) width, h = (float) height;

    // Headers show neither selection, icon nor count.
    if (line.type == SidebarRow::header)
    {
        g.setColour (tokens::textSecondary.withAlpha (0.6f));
        g.setFont (juce::Font (11.0f, juce::Font::bold));
        g.drawText (line.label, juce::Rectangle<float> (8.0f, 0.0f, w - 12.0f, h), juce::Justification::centredLeft, true);
        return;
    }

    const juce::Rectangle<float> frame (1.0f, 1.0f, w - 2.0f, h - 2.0f);
    if (rowIsSelected)
    {
        g.setColour (tokens::tableSelection);
        g.fillRoundedRectangle (frame, 4.0f);
    }
    const bool isContainer = line.type == SidebarRow::container;
    // Only containers get the drop frame, as they are the only lines that take dropped tracks.
    // Files dropped elsewhere are still imported, just without a target.
    if (isContainer && row == owner->sidebarList.dropRow)
    {
        g.setColour (tokens::accentPrimary);
        g.drawRoundedRectangle (frame, 4.0f, 1.6f);
    }

    auto iconColour = rowIsSelected ? tokens::textPrimary : tokens::textSecondary.withAlpha (0.8f);
    // A container's own colour wins even on the selected line; 0 means it has none.
    if (isContainer && line.colour != 0)
        iconColour = juce::Colour (line.colour);
    const juce::Rectangle<float> iconBox (isContainer ? 20.0f : 6.0f, h / 2.0f - 6.0f, 12.0f, 12.0f);

    juce::String count;
    if (isContainer)
    {
        drawContainerIcon (g, line, iconBox, h, iconColour);
        g.setColour (rowIsSelected ? tokens::textPrimary : tokens::textSecondary);
        g.setFont (juce::Font (13.0f));
        g.drawText (ShapedTypeface::fitToWidth (line.label, g.getCurrentFont(), w - 77.0f), juce::Rectangle<float> (37.0f, 0.0f, w - 77.0f, h),
                    juce::Justification::centredLeft, true);
        count = juce::String (line.trackCount);
    }
    else
    {
        drawFolderIcon (g, iconBox, iconColour);
        g.setColour (tokens::textPrimary);
        g.setFont (juce::Font (13.0f, juce::Font::bold));
        g.drawText (ShapedTypeface::fitToWidth (line.label, g.getCurrentFont(), w - 63.0f), juce::Rectangle<float> (23.0f, 0.0f, w - 63.0f, h),
                    juce::Justification::centredLeft, true);
        // A negative total counts as not known, and the number is left out.
        if (owner->allTracksCount >= 0)
            count = juce::String (owner->allTracksCount);
    }
    g.setColour (rowIsSelected ? tokens::textPrimary.withAlpha (0.75f) : tokens::textSecondary.withAlpha (0.7f));
    g.setFont (juce::Font (12.0f));
    g.drawText (count, juce::Rectangle<float> (w - 40.0f, 0.0f, 34.0f, h), juce::Justification::centredRight, true);
}

void LibraryPanel::Sidebar::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu() && row >= 0 && (size_t) row < owner->sidebarRows.size()
        && owner->sidebarRows[(size_t) row].type == SidebarRow::container)
        owner->showContainerContextMenu (row);
}

void LibraryPanel::Sidebar::selectedRowsChanged (int row)
{
    auto& p = *owner;
    if (row < 0 || (size_t) row >= p.sidebarRows.size())
        return;
    const auto& line = p.sidebarRows[(size_t) row];
    if (line.type == SidebarRow::header)
    {
        // A header is never the source: the line of the current source takes the selection back.
        for (size_t i = 0; i < p.sidebarRows.size(); ++i)
        {
            const auto& other = p.sidebarRows[i];
            if ((p.selectedContainerId == 0 && other.type == SidebarRow::allTracks)
                || (p.selectedContainerId != 0 && other.type == SidebarRow::container && other.id == p.selectedContainerId))
            {
                // This calls selectedRowsChanged again, now with the line of the current source.
                // That call ends at the id comparison below, so there is no loop and no new query.
                p.sidebarList.selectRow ((int) i);
                return;
            }
        }
        return;
    }
    // The all tracks line maps to 0, the value every other method takes to mean no container.
    const long long id = line.type == SidebarRow::container ? line.id : 0;
    // Also stops a needless query when refreshPlaylists restores the selection in code.
    if (id == p.selectedContainerId)
        return;
    p.selectedContainerId = id;
    p.refresh();
}

//==============================================================================
LibraryPanel::SidebarListBox::SidebarListBox (LibraryPanel& ownerIn) : juce::ListBox ("playlists", nullptr), owner (ownerIn) {}

void LibraryPanel::SidebarListBox::followPointer (juce::Point<int> position)
{
    const int row = getRowContainingPosition (position.x, position.y);
    // Drag moves arrive constantly; repainting only on a change of line keeps them cheap.
    if (row == dropRow)
        return;
    dropRow = row;
    repaint();
}

void LibraryPanel::SidebarListBox::clearDropRow()
{
    if (dropRow == -1)
        return;
    dropRow = -1;
    repaint();
}

bool LibraryPanel::SidebarListBox::isInterestedInDragSource (const SourceDetails& details)
{
    // The description only has to be non-empty. Its content is not used on a drop, which takes the
    // table's current selection.
    return details.description.toString().isNotEmpty();
}

void LibraryPanel::SidebarListBox::itemDragEnter (const SourceDetails& details) { followPointer (details.localPosition); }
void LibraryPanel::SidebarListBox::itemDragMove (const SourceDetails& details) { followPointer (details.localPosition); }
void LibraryPanel::SidebarListBox::itemDragExit (const SourceDetails&) { clearDropRow(); }

void LibraryPanel::SidebarListBox::itemDropped (const SourceDetails& details)
{
    // The line is worked out from the drop position, independently of the highlighted dropRow,
    // which is cleared before the drop is handled.
    const int row = getRowContainingPosition (details.localPosition.x, details.localPosition.y);
    clearDropRow();
    owner.handleTracksDroppedOnSidebar (row);
}

bool LibraryPanel::SidebarListBox::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Same test as for the panel itself, so both accept the same files.
    return owner.isInterestedInFileDrag (files);
}

void LibraryPanel::SidebarListBox::fileDragEnter (const juce::StringArray&, int x, int y) { followPointer ({ x, y }); }
void LibraryPanel::SidebarListBox::fileDragMove (const juce::StringArray&, int x, int y) { followPointer ({ x, y }); }
void LibraryPanel::SidebarListBox::fileDragExit (const juce::StringArray&) { clearDropRow(); }

void LibraryPanel::SidebarListBox::filesDropped (const juce::StringArray& files, int x, int y)
{
    const int row = getRowContainingPosition (x, y);
    clearDropRow();
    owner.handleFilesDroppedOnSidebar (files, row);
}

//==============================================================================
void LibraryPanel::refreshPlaylists()
{
    // The list arrives later through the callback, so the selected container is looked up by id in
    // the new lines; its old row number means nothing any more.
    service.listPlaylists ([safe = juce::Component::SafePointer<LibraryPanel> (this)] (std::vector<LibraryDatabase::PlaylistInfo> list) {
        if (safe == nullptr)
            return;
        auto& p = *safe;
        p.containers = std::move (list);
        p.rebuildSidebarRows();
        // The list box must know the new number of lines before selectRow, which ignores rows
        // beyond the count it knows.
        p.sidebarList.updateContent();

        // Row 0 is always the all tracks line, so it is the right fallback. With id 0 the search
        // loop does not run at all.
        int select = 0;
        bool found = false;
        for (size_t i = 0; i < p.sidebarRows.size() && p.selectedContainerId != 0; ++i)
            if (p.sidebarRows[i].type == SidebarRow::container && p.sidebarRows[i].id == p.selectedContainerId)
            {
                select = (int) i;
                found = true;
                break;
            }
        if (! found && p.selectedContainerId != 0)
        {
            // The shown container is gone: back to all tracks, queried once the change settled.
            p.selectedContainerId = 0;
            p.scheduleRefresh();
        }
        p.sidebarList.selectRow (select);
        // Names, colours and counts can change while the number of lines and the selection stay
        // the same, so the repaint is asked for explicitly.
        p.sidebarList.repaint();
    });
}

void LibraryPanel::rebuildSidebarRows()
{
    // The all tracks line comes first, then the containers in the order of the list, with a header
    // before the first of each kind. Collections A and B and playlist C give six lines: all
    // tracks, collections header, A, B, playlists header, C. As each header is added once, the
    // list has to arrive grouped by kind for the lines to stand under the right one.
    sidebarRows.clear();
    // The three extra places are the all tracks line and up to two headers.
    sidebarRows.reserve (containers.size() + 3);
    // Type and id keep their defaults; painting treats a line that is neither header nor container
    // as all tracks.
    SidebarRow all;
    all.label = tr ("ALLE TRACKS");
    sidebarRows.push_back (all);
    bool collectionsHeader = false, playlistsHeader = false;
    for (const auto& c : containers)
    {
        const bool collection = c.kind == 1;
        // A reference, so that setting it below marks the header of the right kind as done.
        bool& headerDone = collection ? collectionsHeader : playlistsHeader;
        if (! headerDone)
        {
            SidebarRow header;
            header.type = SidebarRow::header;
            header.label = tr (collection ? "SAMMLUNGEN" : "PLAYLISTS");
            header.kind = collection ? 1 : 0;
            sidebarRows.push_back (header);
            headerDone = true;
        }
        SidebarRow line;
        line.type = SidebarRow::container;
        line.id = c.id;
        line.label = c.name;
        line.kind = c.kind;
        line.colour = c.colour;
        line.icon = c.icon;
        line.trackCount = c.trackCount;
        sidebarRows.push_back (line);
    }
}

//==============================================================================
void LibraryPanel::promptNewContainer (int kind)
{
    // Kind 1 is a collection, anything else here a playlist. The answer comes later with the panel
    // passed in, so the callback captures only the kind; an empty name creates nothing.
    askForText (tr (kind == 1 ? "Neue Sammlung" : "Neue Playlist"), tr ("Name:"), "name", {}, tr ("Erstellen"),
                [kind] (LibraryPanel& panel, const juce::String& name) {
                    if (name.isNotEmpty())
                        panel.service.createPlaylist (name, kind);
                });
}

juce::PopupMenu LibraryPanel::buildContainerMenu (const SidebarRow& line)
{
    juce::PopupMenu icons;
    // The bound is the length of iconNames. The tick marks the icon stored now, and
    // handleContainerMenuResult subtracts the 2000 again.
    for (int n = 0; n < 7; ++n)
        icons.addItem (2000 + n, tr (iconNames[n]), true, n == line.icon);
    juce::PopupMenu menu;
    menu.addItem (1, tr ("Umbenennen …"));
    menu.addItem (3, tr ("Farbe …"));
    menu.addSubMenu (tr ("Icon"), icons);
    menu.addSeparator();
    menu.addItem (2, tr (line.kind == 1 ? "Sammlung löschen" : "Playlist löschen"));
    return menu;
}

void LibraryPanel::showContainerContextMenu (int row)
{
    // Only containers have this menu; the bounds are checked first because the row number comes
    // from outside.
    if (row < 0 || (size_t) row >= sidebarRows.size() || sidebarRows[(size_t) row].type != SidebarRow::container)
        return;
    // The line is copied: a refresh while the menu is open must not change what it acts on.
    buildContainerMenu (sidebarRows[(size_t) row])
        .showMenuAsync (juce::PopupMenu::Options(), [safe = juce::Component::SafePointer<LibraryPanel> (this), line = sidebarRows[(size_t) row]] (int result) {
            if (safe != nullptr)
                safe->handleContainerMenuResult (result, line);
        });
}

void LibraryPanel::handleContainerMenuResult (int result, const SidebarRow& line)
{
    // Item 2003 sets icon 3, the star. A dismissed menu returns 0, which matches no branch.
    if (result >= 2000 && result <= 2006)
    {
        service.setPlaylistIcon (line.id, result - 2000);
        return;
    }
    if (result == 2)
    {
        // If this container is being shown, the next refreshPlaylists no longer finds its id and
        // goes back to all tracks.
        service.deletePlaylist (line.id);
        return;
    }
    if (result == 1)
    {
        askForText (tr ("Umbenennen"), tr ("Neuer Name:"), "name", line.label, tr ("Übernehmen"),
                    [id = line.id] (LibraryPanel& panel, const juce::String& name) {
                        if (name.isNotEmpty())
                            panel.service.renamePlaylist (id, name);
                    });
        return;
    }
    if (result == 3)
    {
        auto selector = std::make_unique<ContainerColourSelector> (service, line.id);
        // The starting colour is set silently and before the listener is added, so opening the
        // selector does not count as a choice. Without a colour of its own the container starts
        // from the accent colour.
        selector->setCurrentColour (line.colour != 0 ? juce::Colour (line.colour) : tokens::accentPrimary, juce::dontSendNotification);
        // The selector listens to itself, so the panel need not stay around to receive its
        // changes.
        selector->addChangeListener (selector.get());
        selector->setSize (240, 280);
        // The call-out box takes ownership of the selector. With no parent component it sits on
        // the desktop, which is why the area is given in screen coordinates.
        juce::CallOutBox::launchAsynchronously (std::move (selector), sidebarList.getScreenBounds(), nullptr);
    }
}

//==============================================================================
void LibraryPanel::handleTracksDroppedOnSidebar (int row)
{
    if (row < 0 || (size_t) row >= sidebarRows.size() || sidebarRows[(size_t) row].type != SidebarRow::container)
        return;
    // Copied, so the name and id stay valid whatever the calls below do to sidebarRows.
    const auto target = sidebarRows[(size_t) row];
    // -1 stands for no clicked row, so the table's selection is what gets dropped.
    const auto ids = collectSelectedTrackIds (-1);
    if (ids.empty())
        return;
    const bool shift = juce::ModifierKeys::currentModifiers.isShiftDown();
    const long long source = selectedContainerId;
    for (const auto id : ids)
    {
        service.addTrackToPlaylist (target.id, id);
        // With Shift held the drop moves the tracks instead of adding them. All tracks, id 0, has
        // nothing to be removed from, and dropping on the source itself must not take out what was
        // just added.
        if (shift && source >= 1 && source != target.id)
            service.removeTrackFromPlaylist (source, id);
    }
    setStatus (tr (shift ? "Verschoben: " : "Hinzugefügt: ") + juce::String ((int) ids.size()) + juce::String::fromUTF8 (" → ") + target.label);
    scheduleRefresh();
}

void LibraryPanel::handleFilesDroppedOnSidebar (const juce::StringArray& files, int row)
{
    std::vector<juce::File> keep;
    for (const auto& f : folderlisting::droppedFiles (files, true))
        if (isImportableAudioFile (f))
            keep.push_back (f);
    // Nothing importable was dropped, so no import starts and the buttons stay as they are.
    if (keep.empty())
        return;
    // A drop on a header, the all tracks line or the empty space below passes 0: the files enter
    // the library without joining a playlist. The id is read now, so later changes to the lines do
    // not affect the target.
    const bool onContainer = row >= 0 && (size_t) row < sidebarRows.size() && sidebarRows[(size_t) row].type == SidebarRow::container;
    importDroppedFiles (keep, onContainer ? sidebarRows[(size_t) row].id : 0);
}
