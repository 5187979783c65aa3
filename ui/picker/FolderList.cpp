#include "ui/picker/FolderList.h"

#include "core/FolderListing.h"

#include <algorithm>

FolderList::FolderList (const juce::FileFilter& filterIn, juce::TimeSliceThread& threadIn) : filter (filterIn), thread (threadIn) {}

FolderList::~FolderList()
{
    ++generation;
    thread.removeTimeSliceClient (this); // waits for a reading in progress
}

void FolderList::setDirectory (const juce::File& newFolder, bool includeDirectories, bool includeFiles)
{
    ++generation; // a reading in progress stops at its next entry
    thread.removeTimeSliceClient (this);
    {
        const juce::ScopedLock sl (lock);
        folder = newFolder;
        typeFlags = juce::File::ignoreHiddenFiles | (includeDirectories ? juce::File::findDirectories : 0)
                    | (includeFiles ? juce::File::findFiles : 0);
        entries.clear();
    }
    sendChangeMessage();
    if (newFolder.isDirectory())
    {
        loading = true;
        thread.addTimeSliceClient (this);
    }
    else
    {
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
    if (! juce::isPositiveAndBelow (index, entries.size()))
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

    std::vector<Entry> found;
    folderlisting::Options options;
    options.kinds = ((flags & juce::File::findFiles) != 0 ? folderlisting::files : 0)
                  | ((flags & juce::File::findDirectories) != 0 ? folderlisting::folders : 0);
    options.includeHidden = (flags & juce::File::ignoreHiddenFiles) == 0;
    const bool complete = folderlisting::forEach (dir, options, [&] (const folderlisting::Entry& entry) {
        if (generation.load() != started || thread.threadShouldExit())
            return false;
        const auto& f = entry.file;
        if (entry.isFolder ? filter.isDirectorySuitable (f) : filter.isFileSuitable (f))
            found.push_back ({ f.getFileName(), entry.isFolder, entry.size, entry.modified });
        return true;
    });
    if (! complete)
        return -1;
    std::sort (found.begin(), found.end(), [] (const Entry& a, const Entry& b) { return a.name.compareNatural (b.name) < 0; });

    {
        const juce::ScopedLock sl (lock);
        if (generation.load() != started)
            return -1;
        entries = std::move (found);
        loading = false;
    }
    sendChangeMessage();
    return -1; // read once; a new folder adds the client again
}
