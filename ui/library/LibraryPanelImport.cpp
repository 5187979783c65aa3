/*
 * Takes audio files into the library from a drop on the panel, a folder dialog or a file dialog. A
 * chosen folder goes to beginFolderScan and a list of files to importDroppedFiles. Both switch the
 * import buttons off, show the cancel button and hand the work to the service. Its reports come
 * back to onScanProgress, and the one marked finished gives the buttons back and refreshes the
 * view. The callbacks hold the panel through a SafePointer, because it may be deleted while a
 * dialog or scan is still open.
 */
#include "ui/library/LibraryPanel.h"

#include "core/FolderListing.h"
#include "look/GeneralOptions.h"
#include "look/Localization.h"
#include "ui/library/BrowserPanel.h"
#include "ui/picker/FolderPicker.h"

namespace
{
juce::String tr (const char* german) { return i18n::Localization::get().translate (german); }

// Only narrows what the file dialog offers; the files chosen there are still tested with
// isImportableAudioFile.
const char* const audioPatterns = "*.wav;*.aif;*.aiff;*.flac;*.ogg;*.mp3;*.m4a;*.aac;*.wma";
} // namespace

bool LibraryPanel::isImportableAudioFile (const juce::File& file)
{
    return LibraryService::isAudioFile (file);
}

bool LibraryPanel::isInterestedInFileDrag (const juce::StringArray& files)
{
    // One importable file is enough to accept the drag. The rest are sorted out in filesDropped.
    for (const auto& f : folderlisting::droppedFiles (files, false))
        if (isImportableAudioFile (f))
            return true;
    return false;
}

void LibraryPanel::filesDropped (const juce::StringArray& files, int, int)
{
    std::vector<juce::File> keep;
    for (const auto& f : folderlisting::droppedFiles (files, true))
        if (isImportableAudioFile (f))
            keep.push_back (f);
    // The drop goes to the container being shown. With all tracks shown that id is 0, so the files
    // are imported but added to no playlist.
    if (! keep.empty())
        importDroppedFiles (keep, selectedContainerId);
}

void LibraryPanel::startImport()
{
    if (service.importRunning.load())
        return;
    const auto title = tr ("Musikordner importieren");
    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    if (filepicker::usesDesktopDialogs())
    {
        filepicker::chooseFolder (title, music, [safe = juce::Component::SafePointer<LibraryPanel> (this)] (const juce::File& chosen) {
            if (safe != nullptr && chosen.isDirectory())
                safe->beginFolderScan (chosen);
        });
        return;
    }
    // The picker is built on this filter, so the filter is made first and released last.
    folderFilter = std::make_unique<BrowserPanel::AudioFiles>();
    // Not the framework's file browser: it reads every name of the folders it shows without a
    // check, and one name from an old Windows disk in the music folder corrupts its heap.
    auto picker = std::make_unique<FolderPicker> (*folderFilter, tr ("Ordner wählen. Ordner ohne Unterordner lassen sich nur auswählen, nicht öffnen."));
    picker->setFolder (FolderPicker::startFolder (title, music));
    // Ownership moves to folderBrowser on the next line; the raw pointer is what the dialog
    // callback uses while the panel keeps the picker alive.
    auto* pickerPtr = picker.get();
    folderBrowser = std::move (picker);

    pickerPtr->showInDialog (title, [safe = juce::Component::SafePointer<LibraryPanel> (this), pickerPtr] (int result) {
        // Tested before pickerPtr is touched, since the picker belongs to the panel and goes with
        // it.
        if (safe == nullptr)
            return;
        if (result == 1)
        {
            const auto chosen = pickerPtr->getChosenFolder();
            if (chosen.isDirectory())
                safe->beginFolderScan (chosen);
        }
        // The dialog window refers to the picker until it is destroyed, which happens after
        // this callback returns.
        juce::MessageManager::callAsync ([safe] {
            if (safe != nullptr)
            {
                // The picker goes before the filter it was built on.
                safe->folderBrowser.reset();
                safe->folderFilter.reset();
            }
        });
    });
}

void LibraryPanel::startImportFiles()
{
    if (service.importRunning.load())
        return;
    filepicker::openFiles (tr ("Track(s) importieren"), juce::File::getSpecialLocation (juce::File::userMusicDirectory), audioPatterns,
                           [safe = juce::Component::SafePointer<LibraryPanel> (this)] (const juce::Array<juce::File>& chosen) {
                               if (safe == nullptr)
                                   return;
                               std::vector<juce::File> keep;
                               for (const auto& f : chosen)
                                   if (isImportableAudioFile (f))
                                       keep.push_back (f);
                               // The target is read when the dialog closes, so a container
                               // selected in the meantime is the one that counts.
                               if (! keep.empty())
                                   safe->importDroppedFiles (keep, safe->selectedContainerId);
                           });
}

void LibraryPanel::beginFolderScan (const juce::File& folder)
{
    // The buttons stay off until onScanProgress receives a finished report. A folder scan has no
    // target container; its tracks go to the library alone.
    importFolderButton.setEnabled (false);
    importFilesButton.setEnabled (false);
    cancelButton.setVisible (true);
    service.scanFolder (folder, [safe = juce::Component::SafePointer<LibraryPanel> (this)] (LibraryService::ScanProgress report) {
        if (safe != nullptr)
            safe->onScanProgress (std::move (report));
    });
}

void LibraryPanel::importDroppedFiles (const std::vector<juce::File>& files, long long targetContainerId)
{
    // Drops arrive here without an earlier check, and another import may have begun while the file
    // dialog was open.
    if (files.empty() || service.importRunning.load())
        return;
    importFolderButton.setEnabled (false);
    importFilesButton.setEnabled (false);
    cancelButton.setVisible (true);
    const juce::Component::SafePointer<LibraryPanel> safe (this);
    service.scanFiles (
        files,
        [safe] (LibraryService::ScanProgress report) {
            if (safe != nullptr)
                safe->onScanProgress (std::move (report));
        },
        [safe, targetContainerId] (std::vector<long long> ids) {
            // Ids start at 1 for real containers; 0 means all tracks, where there is no playlist
            // to add to.
            if (safe == nullptr || targetContainerId < 1)
                return;
            for (const auto id : ids)
                safe->service.addTrackToPlaylist (targetContainerId, id);
            safe->scheduleRefresh();
        });
}

juce::String LibraryPanel::importStoppedText (const LibraryService::ScanProgress& report)
{
    // With 12 of 40 files taken the German text ends in "12 von 40 Dateien übernommen."
    return tr ("Import abgebrochen") + " (" + LibraryService::describe (report.failure) + "): " + juce::String (report.added) + tr (" von ")
         + juce::String (report.total) + tr (" Dateien übernommen.");
}

void LibraryPanel::onScanProgress (LibraryService::ScanProgress report)
{
    if (! report.finished)
    {
        // The first interim report of a new import drops what the previous one left to be said.
        importFailure.clear();
        importLeftOut.clear();
        auto text = tr ("Scan: ") + juce::String (report.processed) + " / " + juce::String (report.total);
        if (report.currentFile.isNotEmpty())
            text << juce::String::fromUTF8 ("  ·  ") << report.currentFile;
        setStatus (text);
        return;
    }
    // Reached after success and failure alike, so a stopped import also gives its controls back.
    importFolderButton.setEnabled (true);
    importFilesButton.setEnabled (true);
    cancelButton.setVisible (false);
    if (report.failure != LibraryService::WriteProblem::none)
    {
        // Stopped at a full disk, a lock or an unwritable library: what was kept is said, and
        // stays said beside the track count the refresh brings, until the next import.
        importFailure = importStoppedText (report);
        setStatus (importFailure, true);
    }
    else
    {
        importFailure.clear();
        // With 3 added, 10 processed, 1 missing and 2 left out this reads "Import fertig: 3 neu,
        // 10 geprüft, 1 fehlend, 2 ausgelassen". The last two parts appear only from 1 upwards.
        auto text = tr ("Import fertig: ") + juce::String (report.added) + tr (" neu, ") + juce::String (report.processed) + tr (" geprüft");
        if (report.missing >= 1)
            text << ", " << report.missing << tr (" fehlend");
        // Files whose names are not UTF-8 cannot be imported; they are not passed over silently,
        // and stay said beside the track count the refresh brings.
        if (report.leftOut >= 1)
        {
            importLeftOut = juce::String (report.leftOut) + tr (" ausgelassen");
            text << ", " << importLeftOut;
        }
        setStatus (text);
    }
    scheduleRefresh();
    // Also runs after a stopped import, for the files that were reported as new. With
    // generateOnAnalysis set the question is not asked.
    if (! report.newFiles.empty() && ! stemopts::generateOnAnalysis.load())
        askThenGenerateStems (report.newFiles);
}
