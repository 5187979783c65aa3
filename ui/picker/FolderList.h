#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <vector>

/** The entries of one folder that pass a filter: folders first, then files, each in natural
    name order ("Track 2" before "Track 10"). The folder is read whole on a background thread,
    sorted once and handed over in one piece, so a folder of ten thousand files lists in about
    the time it takes to read it. Listeners hear of each new listing on the message thread.

    A name that is not UTF-8 is listed too, marked unreadable: it has no file, only its name
    with the bytes escaped, so that the user sees what cannot be opened.
*/
class FolderList : public juce::ChangeBroadcaster,
                   private juce::TimeSliceClient
{
public:
    FolderList (const juce::FileFilter& filter, juce::TimeSliceThread& thread);
    ~FolderList() override;

    /** Starts reading the folder (subfolders and/or files); the old entries go at once. */
    void setDirectory (const juce::File& folder, bool includeDirectories, bool includeFiles);
    /** Lists hidden entries too (names starting with "."), from the next setDirectory on. */
    void setShowHidden (bool show) { showHidden = show; }
    bool showsHidden() const noexcept { return showHidden.load(); }
    juce::File getDirectory() const;
    bool isStillLoading() const { return loading.load(); }
    /** Whether files are listed besides folders. */
    bool listsFiles() const;

    int getNumFiles() const;
    /** The entry's file; empty for an unreadable name. */
    juce::File getFile (int index) const;
    bool isDirectory (int index) const;
    /** The name as shown: escaped bytes for an unreadable one. */
    juce::String getDisplayName (int index) const;
    bool isUnreadable (int index) const;
    /** For a folder: whether it holds anything this list would list (so opening it shows
        something). */
    bool hasChildren (int index) const;
    /** Size and modification time as read with the listing (zero for a bad index). */
    juce::int64 getFileSize (int index) const;
    juce::Time getModificationTime (int index) const;

    const juce::FileFilter& getFilter() const noexcept { return filter; }
    juce::TimeSliceThread& getThread() const noexcept { return thread; }

private:
    struct Entry
    {
        juce::String name; ///< escaped bytes when unreadable
        bool directory = false;
        bool unreadable = false;
        bool children = false;
        juce::int64 size = 0;
        juce::Time modified;
    };

    int useTimeSlice() override;

    const juce::FileFilter& filter;
    juce::TimeSliceThread& thread;
    juce::CriticalSection lock;
    juce::File folder;
    int typeFlags = 0;
    std::vector<Entry> entries;
    /** Raised by each setDirectory; a reading started under an older value is dropped. */
    std::atomic<int> generation { 0 };
    std::atomic<bool> loading { false };
    std::atomic<bool> showHidden { false };

    JUCE_DECLARE_NON_COPYABLE (FolderList)
};
