#include "ui/library/LibraryPanel.h"

// The sidebar of collections and playlists, the container commands and the file commands
// (rename, move, trash, removal) are the sidebar's part of the page. Until they land, the
// sidebar keeps the containers the library lists, shows no lines and takes no drops, and
// the file commands do nothing.

int LibraryPanel::Sidebar::getNumRows() { return (int) owner->sidebarRows.size(); }
void LibraryPanel::Sidebar::paintListBoxItem (int, juce::Graphics&, int, int, bool) {}
void LibraryPanel::Sidebar::listBoxItemClicked (int, const juce::MouseEvent&) {}
void LibraryPanel::Sidebar::selectedRowsChanged (int) {}

LibraryPanel::SidebarListBox::SidebarListBox (LibraryPanel& ownerIn) : juce::ListBox ("playlists", nullptr), owner (ownerIn) {}
bool LibraryPanel::SidebarListBox::isInterestedInDragSource (const SourceDetails&) { return false; }
void LibraryPanel::SidebarListBox::itemDragEnter (const SourceDetails&) {}
void LibraryPanel::SidebarListBox::itemDragMove (const SourceDetails&) {}
void LibraryPanel::SidebarListBox::itemDragExit (const SourceDetails&) {}
void LibraryPanel::SidebarListBox::itemDropped (const SourceDetails&) {}
bool LibraryPanel::SidebarListBox::isInterestedInFileDrag (const juce::StringArray&) { return false; }
void LibraryPanel::SidebarListBox::fileDragEnter (const juce::StringArray&, int, int) {}
void LibraryPanel::SidebarListBox::fileDragMove (const juce::StringArray&, int, int) {}
void LibraryPanel::SidebarListBox::fileDragExit (const juce::StringArray&) {}
void LibraryPanel::SidebarListBox::filesDropped (const juce::StringArray&, int, int) {}

void LibraryPanel::refreshPlaylists()
{
    service.listPlaylists ([safe = juce::Component::SafePointer<LibraryPanel> (this)] (std::vector<LibraryDatabase::PlaylistInfo> list) {
        if (safe != nullptr)
            safe->containers = std::move (list);
    });
}

void LibraryPanel::rebuildSidebarRows() {}
void LibraryPanel::promptNewContainer (int) {}
void LibraryPanel::showContainerContextMenu (int) {}
void LibraryPanel::handleTracksDroppedOnSidebar (int) {}
void LibraryPanel::handleFilesDroppedOnSidebar (const juce::StringArray&, int) {}
void LibraryPanel::renameTrackFile (int) {}
void LibraryPanel::moveTrackFile (int) {}
void LibraryPanel::moveSelectedFilesToTrash (int) {}
void LibraryPanel::removeSelectedTracks (int) {}
void LibraryPanel::deleteKeyPressed (int lastRowSelected) { removeSelectedTracks (lastRowSelected); }
void LibraryPanel::renameTrack (const TrackTarget&) {}
void LibraryPanel::moveTrack (const TrackTarget&) {}
void LibraryPanel::trashTracks (const std::vector<TrackTarget>&) {}
void LibraryPanel::removeTracks (const std::vector<TrackTarget>&) {}
