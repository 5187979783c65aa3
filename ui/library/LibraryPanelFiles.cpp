// The file commands of the library page: rename, move, trash and removal of tracks.
#include "ui/library/LibraryPanel.h"

#include "audio/AudioEngine.h"
#include "look/Localization.h"
#include "ui/library/TrackFiles.h"
#include "ui/picker/FolderPicker.h"

#include <algorithm>

namespace
{
juce::String tr (const char* german) { return i18n::Localization::get().translate (german); }

// Translates the title itself but takes the message as it is, so callers pass the title's German
// key and an already translated message.
void warn (const char* title, const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, tr (title), message);
}

/** Asks a yes/no question; the answer learns whether it was "Ja". */
void ask (const juce::String& title, const juce::String& message, std::function<void (bool yes)> onAnswer)
{
    auto options = juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::WarningIcon)
                       .withTitle (title)
                       .withMessage (message)
                       .withButton (tr ("Ja"))
                       .withButton (tr ("Nein"));
    // Any result other than the first button counts as no, and onAnswer is still called then. That
    // matters in performRemoval(), where a no has work of its own to do.
    juce::AlertWindow::showAsync (options, [onAnswer = std::move (onAnswer)] (int result) { onAnswer (result == 1); });
}

bool holds (const std::vector<long long>& ids, long long id) { return std::find (ids.begin(), ids.end(), id) != ids.end(); }
} // namespace

//==============================================================================
void LibraryPanel::deleteKeyPressed (int lastRowSelected) { removeSelectedTracks (collectSelectedTracks (lastRowSelected)); }

// For "Song.v2.mp3" the dialog offers "Song.v2", and ".mp3" is put back afterwards. Typing "Part
// 1/2" gives "Part 12.mp3" in the same folder.
void LibraryPanel::renameTrackFile (const TrackTarget& track)
{
    if (track.missing || track.path.isEmpty())
        return;
    const juce::File file (track.path);
    askForText (tr ("Datei umbenennen"), tr ("Neuer Dateiname (ohne Endung):"), "name", file.getFileNameWithoutExtension(), tr ("Umbenennen"),
                [id = track.id, file] (LibraryPanel& panel, const juce::String& typed) {
                    // The typed text is a name, never a path: separators are gone, and the old
                    // extension always follows, so "." and ".." cannot come out of it.
                    const auto name = juce::File::createLegalFileName (typed);
                    // A text made up only of characters not allowed in file names ends up empty
                    // here and leaves the file alone.
                    if (name.isNotEmpty())
                        panel.performFileMove (id, file, file.getSiblingFile (name + file.getFileExtension()));
                });
}

// Keeps the file name and changes only the folder. Choosing the folder the file is already in ends
// in performFileMove() without effect, as source and target are equal.
void LibraryPanel::moveTrackFile (const TrackTarget& track)
{
    if (track.missing || track.path.isEmpty())
        return;
    const juce::File file (track.path);
    filepicker::chooseFolder (tr ("Zielordner wählen"), file.getParentDirectory(),
                              [safe = juce::Component::SafePointer<LibraryPanel> (this), id = track.id, file] (const juce::File& folder) {
                                  if (safe == nullptr || ! folder.isDirectory())
                                      return;
                                  safe->performFileMove (id, file, folder.getChildFile (file.getFileName()));
                              });
}

// Moves the file first and updates the library second. If the move does not succeed, the library
// is not touched; if the library refuses the new path, the file is moved back. Rename and move
// both end here, so both get this rollback.
void LibraryPanel::performFileMove (long long trackId, const juce::File& from, const juce::File& to)
{
    if (to.getFullPathName().isEmpty() || to == from)
        return;
    switch (trackfiles::moveNoReplace (from, to))
    {
        case trackfiles::MoveResult::targetExists:
            warn ("Nicht möglich", tr ("Am Ziel existiert bereits eine Datei mit diesem Namen."));
            return;
        case trackfiles::MoveResult::failed:
            warn ("Fehlgeschlagen", tr ("Die Datei konnte nicht verschoben werden — evtl. in einem Deck geladen oder schreibgeschützt."));
            return;
        case trackfiles::MoveResult::moved: break;
    }
    // The answer does not need the panel: a refused path must send the file back in any case.
    service.updateTrackPath (trackId, to.getFullPathName(), [from, to] (bool taken) {
        if (taken)
            return;
        // Moving back does not overwrite either, so it can fail, for example if another file has
        // taken the old name meanwhile. The message then names the place where the file is now,
        // since the library still has the old path.
        const bool back = trackfiles::moveNoReplace (to, from) == trackfiles::MoveResult::moved;
        warn ("Fehlgeschlagen", back ? tr ("Ein anderer Track der Bibliothek hat bereits diesen Pfad; die Datei bleibt, wo sie war.")
                                     : tr ("Ein anderer Track der Bibliothek hat bereits diesen Pfad; die Datei liegt jetzt unter: ")
                                           + to.getFullPathName());
    });
}

//==============================================================================
void LibraryPanel::moveSelectedFilesToTrash (const std::vector<TrackTarget>& tracks) { askThenRemove (tracks, true); }

void LibraryPanel::removeSelectedTracks (const std::vector<TrackTarget>& tracks) { askThenRemove (tracks, false); }

// First of up to two questions. It settles whether the tracks go at all; performRemoval() then
// asks again if some of them are playing. deleteFiles is passed along unchanged to
// removeTracksNow(), where it decides about the trash.
void LibraryPanel::askThenRemove (const std::vector<TrackTarget>& tracks, bool deleteFiles)
{
    if (tracks.empty())
        return;
    const auto n = juce::String ((int) tracks.size());
    const bool one = tracks.size() == 1;
    const auto title = deleteFiles ? tr ("In den Papierkorb verschieben") : tr ("Aus Bibliothek entfernen");
    const auto message =
        deleteFiles ? (one ? tr ("Diese Datei in den Papierkorb verschieben?") : n + tr (" Dateien in den Papierkorb verschieben?"))
                          + tr ("\n\nDie Datei wird von der Festplatte entfernt (Papierkorb) und aus der Bibliothek gelöscht.")
                    : (one ? tr ("Diesen Track aus der Bibliothek entfernen?") : n + tr (" Tracks aus der Bibliothek entfernen?"))
                          + tr ("\n\nDie Audiodatei bleibt auf der Festplatte. Cues, Beatgrid und Bewertung gehen verloren.");
    // The tracks are the ones asked about: a refresh while the question is open changes nothing.
    ask (title, message, [safe = juce::Component::SafePointer<LibraryPanel> (this), tracks, deleteFiles] (bool yes) {
        if (yes && safe != nullptr)
            safe->performRemoval (tracks, deleteFiles);
    });
}

// Decks are looked at only now, after the first answer, because playback can have changed while
// that question was open. A track that is loaded but not playing needs no second question and is
// ejected later. The list is taken by value so it can be moved into the callback.
void LibraryPanel::performRemoval (std::vector<TrackTarget> tracks, bool deleteFiles)
{
    if (tracks.empty())
        return;
    std::vector<long long> ids, playing;
    for (const auto& t : tracks)
        ids.push_back (t.id);
    for (int d = 0; d < 4; ++d)
        if (const auto id = trackIdOnDeck (d); id > 0 && holds (ids, id) && engine.getDeck (d).getState() == Deck::State::Playing)
            playing.push_back (id);
    if (playing.empty())
    {
        removeTracksNow (tracks, deleteFiles);
        return;
    }

    const auto message = (playing.size() == 1 ? tr ("Ein Track läuft gerade auf einem Deck.")
                                              : juce::String ((int) playing.size()) + tr (" der Tracks laufen gerade auf einem Deck."))
                         + tr ("\n\nJa: Deck stoppen, Track auswerfen und entfernen.\nNein: diese Tracks in Bibliothek und Player behalten.");
    // The callback owns its copy of the tracks and is mutable because a no removes entries from
    // it.
    ask (tr ("Track spielt gerade"), message,
         [safe = juce::Component::SafePointer<LibraryPanel> (this), kept = std::move (tracks), playing, deleteFiles] (bool yes) mutable {
        if (safe == nullptr)
            return;
        // A no spares only the playing tracks. With five tracks chosen and two of them playing,
        // yes removes five and no removes the other three. If every chosen track was playing, the
        // list becomes empty and nothing happens.
        if (! yes)
            kept.erase (std::remove_if (kept.begin(), kept.end(), [&playing] (const TrackTarget& t) { return holds (playing, t.id); }),
                        kept.end());
        if (! kept.empty())
            safe->removeTracksNow (kept, deleteFiles);
    });
}

// Works in a fixed order: files to the trash, then decks, then library. The later steps use only
// the ids in removed, so a track whose file could not be trashed keeps both its deck and its
// library entry. With three tracks and one failure, two are removed and the warning reports one.
void LibraryPanel::removeTracksNow (const std::vector<TrackTarget>& tracks, bool deleteFiles)
{
    std::vector<long long> removed;
    removed.reserve (tracks.size());
    int failed = 0;
    for (const auto& t : tracks)
    {
        // Only a track whose file went to the trash (or was gone already) leaves the library.
        if (deleteFiles && t.path.isNotEmpty() && trackfiles::moveToTrash (juce::File (t.path)) == trackfiles::TrashResult::failed)
        {
            ++failed;
            continue;
        }
        removed.push_back (t.id);
    }
    // Goes through all four decks whatever their state, so no deck goes on holding a track that is
    // about to leave the library.
    for (int d = 0; d < 4; ++d)
        if (const auto id = trackIdOnDeck (d); id > 0 && holds (removed, id))
            engine.getDeck (d).ejectTrack();
    service.removeTracksFromLibrary (removed);
    // One warning after the loop sums up the failures, so a large selection does not open a box
    // for each file.
    if (failed > 0)
        warn ("Fehlgeschlagen",
              juce::String (failed)
                  + (failed == 1 ? tr (" Datei konnte nicht in den Papierkorb verschoben werden; ihr Track bleibt in der Bibliothek.")
                                 : tr (" Dateien konnten nicht in den Papierkorb verschoben werden; ihre Tracks bleiben in der Bibliothek.")));
}
