#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <vector>

/** The entries of one folder that pass a filter, sorted by name. The folder is read whole on
    a background thread, sorted once and handed over in one piece, so a folder of ten
    thousand files lists in about the time it takes to read it. Listeners hear of each new
    listing on the message thread.
*/
class FolderList : public juce::ChangeBroadcaster,
                   private juce::TimeSliceClient
{
public:
    FolderList (const juce::FileFilter& filter, juce::TimeSliceThread& thread);
    ~FolderList() override;

    /** Starts reading the folder (subfolders and/or files); the old entries go at once. */
    void setDirectory (const juce::File& folder, bool includeDirectories, bool includeFiles);
    juce::File getDirectory() const;
    bool isStillLoading() const { return loading.load(); }
    /** Whether files are listed besides folders. */
    bool listsFiles() const;

    int getNumFiles() const;
    juce::File getFile (int index) const;
    bool isDirectory (int index) const;
    /** Size and modification time as read with the listing (zero for a bad index). */
    juce::int64 getFileSize (int index) const;
    juce::Time getModificationTime (int index) const;

    const juce::FileFilter& getFilter() const noexcept { return filter; }
    juce::TimeSliceThread& getThread() const noexcept { return thread; }

private:
    struct Entry
    {
        juce::String name;
        bool directory = false;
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

    JUCE_DECLARE_NON_COPYABLE (FolderList)
};
