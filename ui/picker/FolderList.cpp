/*
 * Reads one folder on a background thread and publishes the sorted result in one step.
 * setDirectory stops a reading in progress, empties the list and adds this object to the thread,
 * whose useTimeSlice reads and filters into a local vector and moves it into place under the lock.
 * generation ties the two together: a reading notes its value at the start and gives up once it
 * differs. The getters take the same lock and check the index, because the list can change between
 * two calls.
 */
#include "ui/picker/FolderList.h"

#include "core/EscapedText.h"
#include "core/FolderListing.h"

#include <algorithm>

// Filter and thread are held by reference, so both must outlive the list.
FolderList::FolderList (const juce::FileFilter& filterIn, juce::TimeSliceThread& threadIn) : filter (filterIn), thread (threadIn) {}

FolderList::~FolderList()
{
    // Raised first, so that a reading in progress gives up early and the wait below stays short.
    ++generation;
    thread.removeTimeSliceClient (this); // waits for a reading in progress
}

void FolderList::setDirectory (const juce::File& newFolder, bool includeDirectories, bool includeFiles)
{
    ++generation; // a reading in progress stops at its next entry
    // Waits until a running reading has left, so folder, flags and entries are not replaced under
    // it.
    thread.removeTimeSliceClient (this);
    {
        const juce::ScopedLock sl (lock);
        folder = newFolder;
        typeFlags = (showHidden.load() ? 0 : juce::File::ignoreHiddenFiles) | (includeDirectories ? juce::File::findDirectories : 0)
                    | (includeFiles ? juce::File::findFiles : 0);
        entries.clear();
    }
    sendChangeMessage();
    if (newFolder.isDirectory())
    {
        // Set before the client is added; the other way round, a quick reading could finish first
        // and loading would then stay true.
        loading = true;
        thread.addTimeSliceClient (this);
    }
    else
    {
        // A path that is not a folder leaves an empty list, with no reading started.
        loading = false;
    }
}

juce::File FolderList::getDirectory() const
{
    const juce::ScopedLock sl (lock);
    return folder;
}

bool FolderList::listsFiles() const
{
    const juce::ScopedLock sl (lock);
    return (typeFlags & juce::File::findFiles) != 0;
}

int FolderList::getNumFiles() const
{
    const juce::ScopedLock sl (lock);
    return (int) entries.size();
}

juce::File FolderList::getFile (int index) const
{
    const juce::ScopedLock sl (lock);
    // An index taken before a change can lie beyond the new end, so it is checked on each call.
    if (! juce::isPositiveAndBelow (index, entries.size()) || entries[(size_t) index].unreadable)
        return {};
    // Not getChildFile, which reads a name that starts with "~" as someone's home folder.
    return juce::File::createFileWithoutCheckingPath (juce::File::addTrailingSeparator (folder.getFullPathName())
                                                      + entries[(size_t) index].name);
}

bool FolderList::isDirectory (int index) const
{
    const juce::ScopedLock sl (lock);
    return juce::isPositiveAndBelow (index, entries.size()) && entries[(size_t) index].directory;
}

juce::String FolderList::getDisplayName (int index) const
{
    const juce::ScopedLock sl (lock);
    return juce::isPositiveAndBelow (index, entries.size()) ? entries[(size_t) index].name : juce::String();
}

bool FolderList::isUnreadable (int index) const
{
    const juce::ScopedLock sl (lock);
    return juce::isPositiveAndBelow (index, entries.size()) && entries[(size_t) index].unreadable;
}

bool FolderList::hasChildren (int index) const
{
    const juce::ScopedLock sl (lock);
    return juce::isPositiveAndBelow (index, entries.size()) && entries[(size_t) index].children;
}

juce::int64 FolderList::getFileSize (int index) const
{
    const juce::ScopedLock sl (lock);
    return juce::isPositiveAndBelow (index, entries.size()) ? entries[(size_t) index].size : 0;
}

juce::Time FolderList::getModificationTime (int index) const
{
    const juce::ScopedLock sl (lock);
    return juce::isPositiveAndBelow (index, entries.size()) ? entries[(size_t) index].modified : juce::Time();
}

int FolderList::useTimeSlice()
{
    const int started = generation.load();
    juce::File dir;
    int flags = 0;
    {
        const juce::ScopedLock sl (lock);
        dir = folder;
        flags = typeFlags;
    }

    // Filled without the lock, so the getters do not wait for the disk.
    std::vector<Entry> found;
    folderlisting::Options options;
    options.kinds = ((flags & juce::File::findFiles) != 0 ? folderlisting::files : 0)
                  | ((flags & juce::File::findDirectories) != 0 ? folderlisting::folders : 0);
    options.includeHidden = (flags & juce::File::ignoreHiddenFiles) == 0;
    options.reportUnreadable = true;
    // Called on the background thread, so the filter must allow being asked there.
    auto suitable = [this] (const juce::File& f, bool isFolder) { return isFolder ? filter.isDirectorySuitable (f) : filter.isFileSuitable (f); };
    const bool complete = folderlisting::forEach (dir, options, [&] (const folderlisting::Entry& entry) {
        if (generation.load() != started || thread.threadShouldExit())
            return false;
        if (entry.unreadable)
        {
            // The filter sees the escaped name: its extension, mostly plain ASCII, still tells.
            const auto name = safetext::escaped (entry.rawName);
            // The path under the root is made up for the filter alone; what goes into the list is
            // the escaped name.
            if (suitable (juce::File::createFileWithoutCheckingPath ("/" + name), entry.isFolder))
                found.push_back ({ name, entry.isFolder, true, false, entry.size, entry.modified });
            return true;
        }
        const auto& f = entry.file;
        if (suitable (f, entry.isFolder))
        {
            bool children = false;
            if (entry.isFolder)
            {
                // Opening a folder shows something only when it holds what this list lists.
                folderlisting::Options inner = options;
                inner.reportUnreadable = false;
                folderlisting::forEach (f, inner, [&] (const folderlisting::Entry& e) {
                    // One suitable entry settles the question and ends the inner reading. A new
                    // setDirectory ends it too, and this listing is then dropped.
                    children = generation.load() == started && suitable (e.file, e.isFolder);
                    return ! children && generation.load() == started;
                });
            }
            found.push_back ({ f.getFileName(), entry.isFolder, false, children, entry.size, entry.modified });
        }
        return true;
    });
    // A reading that broke off is thrown away, so part of a folder is not shown as the whole.
    if (! complete)
        return -1;
    std::sort (found.begin(), found.end(), [] (const Entry& a, const Entry& b) {
        // The kind decides before the name: a folder "Z" comes before a file "A.wav".
        if (a.directory != b.directory)
            return a.directory;
        return a.name.compareNatural (b.name) < 0;
    });

    {
        const juce::ScopedLock sl (lock);
        // Asked once more under the lock, since setDirectory may have been called during the sort,
        // and the old folder's entries must not appear under the new one.
        if (generation.load() != started)
            return -1;
        entries = std::move (found);
        loading = false;
    }
    // Sent after the lock is released; listeners hear it later and fetch the new entries through
    // the getters.
    sendChangeMessage();
    return -1; // read once; a new folder adds the client again
}
