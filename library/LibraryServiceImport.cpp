#include "library/LibraryService.h"

#include "audio/AudioEngine.h"
#include "core/AsciiCase.h"
#include "core/FolderListing.h"
#include "core/SafeText.h"
#include "library/LibraryServiceDetail.h"

#include <sqlite3.h>

using libraryservice::logLine;
using libraryservice::post;

bool LibraryService::isAudioFile (const juce::File& file) { return asciicase::hasExtension (file, audioExtensions); }

LibraryDatabase::FileMetadata LibraryService::readFileMetadata (juce::AudioFormatManager& formats, const juce::File& file)
{
    LibraryDatabase::FileMetadata metadata;
    metadata.format = asciicase::upper (file.getFileExtension().trimCharactersAtStart ("."));

    if (std::unique_ptr<juce::AudioFormatReader> reader { formats.createReaderFor (file) })
    {
        if (reader->sampleRate > 0.0)
        {
            metadata.sampleRate = reader->sampleRate;
            metadata.duration = (double) reader->lengthInSamples / reader->sampleRate;
            if (metadata.duration > 0.5)
                metadata.bitrateKbps = juce::roundToInt ((double) file.getSize() * 8.0 / metadata.duration / 1000.0);

            const auto& values = reader->metadataValues;
            for (int i = 0; i < values.size(); ++i)
            {
                const auto key = asciicase::lower (values.getAllKeys()[i]);
                if (metadata.title.isEmpty() && key.contains ("title"))
                {
                    metadata.title = values.getAllValues()[i];
                    continue;
                }
                if (metadata.artist.isEmpty() && (key.contains ("artist") || key.contains ("author")))
                    metadata.artist = values.getAllValues()[i];
            }
        }
    }

    if (metadata.title.isEmpty())
    {
        const auto name = file.getFileNameWithoutExtension();
        const int dash = name.indexOf (" - ");
        if (dash > 0 && metadata.artist.isEmpty())
        {
            metadata.artist = name.substring (0, dash).trim();
            metadata.title = name.substring (dash + 3).trim();
        }
        else
        {
            metadata.title = name;
        }
    }
    return metadata;
}

juce::Array<juce::File> LibraryService::collectFolder (const juce::File& folder, int& leftOut)
{
    juce::Array<juce::File> files;
    folderlisting::Options walk;
    walk.kinds = folderlisting::files;
    walk.recursive = true;
    walk.reportUnreadable = true;
    folderlisting::forEach (folder, walk, [&] (const folderlisting::Entry& entry) {
        if (importCancelRequested || threadShouldExit())
            return false;
        if (entry.unreadable)
        {
            // Counted by the extension's bytes, which are plain ASCII whatever the rest is.
            const auto dot = entry.rawName.rfind ('.');
            if (dot != std::string::npos && safetext::isValidUtf8 (entry.rawName.data() + dot, entry.rawName.size() - dot)
                && asciicase::hasExtension (safetext::fromUtf8 (entry.rawName.substr (dot)), audioExtensions))
                ++leftOut;
            return true;
        }
        if (isAudioFile (entry.file))
            files.add (entry.file);
        return true;
    });
    return files;
}

void LibraryService::scanFolder (const juce::File& folder, std::function<void (ScanProgress)> onProgress)
{
    if (importRunning.exchange (true))
        return;
    importCancelRequested = false;
    enqueue ([this, folder, onProgress = std::move (onProgress)] { 
        int leftOut = 0;
        const auto files = collectFolder (folder, leftOut);
        runImport (files, onProgress, leftOut, nullptr);
    }, false);
}

void LibraryService::scanFiles (const std::vector<juce::File>& files, std::function<void (ScanProgress)> onProgress,
                                std::function<void (std::vector<long long>)> onDone)
{
    if (importRunning.exchange (true))
    {
        post (onDone, std::vector<long long>());
        return;
    }
    importCancelRequested = false;

    juce::Array<juce::File> accepted;
    for (const auto& file : files)
        if (file.existsAsFile() && isAudioFile (file))
            accepted.add (file);

    enqueue ([this, accepted, onProgress = std::move (onProgress), onDone = std::move (onDone)] { runImport (accepted, onProgress, 0, onDone); },
             false);
}

void LibraryService::runImport (const juce::Array<juce::File>& files, std::function<void (ScanProgress)> onProgress, int leftOut,
                                std::function<void (std::vector<long long>)> onDone)
{
    ScanProgress progress;
    progress.leftOut = leftOut;
    if (! database.isOpen())
    {
        progress.finished = true;
        post (onProgress, progress);
        importRunning = false;
        post (onDone, std::vector<long long>());
        return;
    }

    progress.total = files.size();
    post (onProgress, progress);

    // Only what a committed batch holds counts: a batch that fails is rolled back whole.
    std::vector<long long> ids;
    std::vector<juce::File> newFiles;
    int countBefore = 0;

    auto& formats = engine.trackLoader.getFormatManager();
    auto stopRequested = [this] { return importCancelRequested.load() || threadShouldExit(); };

    if (database.isReadOnly())
        progress.failure = WriteProblem::readOnly;

    try
    {
        countBefore = database.getTrackCount();
        constexpr int batchSize = 50; // one disk sync per batch rather than per file
        for (int start = 0; start < files.size() && ! stopRequested() && progress.failure == WriteProblem::none; start += batchSize)
        {
            std::vector<long long> batchIds;
            std::vector<juce::File> batchNew;
            const auto processedBefore = progress.processed;
            const auto writeBatch = [&] {
                batchIds.clear();
                batchNew.clear();
                sqlite::Database::Transaction transaction (database.getConnection());
                for (int i = start; i < juce::jmin (files.size(), start + batchSize) && ! stopRequested(); ++i)
                {
                    const auto& file = files.getReference (i);
                    try
                    {
                        bool created = false;
                        double seconds = 0.0;
                        const auto id = database.upsertTrack (file, [&formats, &file, &seconds] {
                            auto metadata = readFileMetadata (formats, file);
                            seconds = metadata.duration;
                            return metadata;
                        }, &created);
                        if (id > 0)
                        {
                            batchIds.push_back (id);
                            // A file no reader opens (empty, text) is unplayable: no stems are offered for it.
                            if (created && seconds > 0.0)
                                batchNew.push_back (file);
                        }
                    }
                    catch (const std::exception& e)
                    {
                        // A full disk, a lock or an unwritable file fails every file after this
                        // one as well: the import stops here rather than failing them one by one.
                        if (sqlite::isStorageFailure (sqlite::codeOf (e)))
                            throw;
                        logLine ("LibraryService: Import fehlgeschlagen \"" + file.getFullPathName() + "\": " + safetext::fromUtf8 (e.what()));
                    }

                    ++progress.processed;
                    if (progress.processed % 10 == 0 || progress.processed == progress.total)
                    {
                        progress.currentFile = file.getFileName();
                        post (onProgress, progress);
                    }
                }
                transaction.commit();
            };
            for (;;)
            {
                try
                {
                    writeBatch();
                    break;
                }
                catch (const std::exception& e)
                {
                    // The wait for another program's lock gave way to a job of the user's: the
                    // batch is rolled back whole, the user's jobs run, and the batch is tried
                    // again rather than the whole import given up.
                    if ((sqlite::codeOf (e) & 0xff) != SQLITE_BUSY || ! hasPendingUserWork() || stopRequested()
                        || database.getConnection().isWaitingStopped())
                        throw;
                    progress.processed = processedBefore;
                    runWaitingUserJobs();
                }
            }
            ids.insert (ids.end(), batchIds.begin(), batchIds.end());
            newFiles.insert (newFiles.end(), batchNew.begin(), batchNew.end());
            noteWriteSucceeded();

            // A deck load or a query must not wait for a whole import: between batches,
            // with nothing held open, the user's jobs go first.
            runWaitingUserJobs();
        }
    }
    catch (const std::exception& e)
    {
        // BEGIN, an insert or COMMIT failed (the file is locked by someone else, the disk is
        // full): the batch is rolled back, and the import ends with its report and answer.
        progress.failure = problemOf (e);
        logLine ("LibraryService: Import abgebrochen: " + safetext::fromUtf8 (e.what()));
    }

    try
    {
        progress.added = database.getTrackCount() - countBefore;
    }
    catch (const std::exception&)
    {
        progress.added = 0;
    }

    // A database that just refused a transaction would only make the refresh wait out the
    // busy time-out a second time.
    if (progress.failure == WriteProblem::none)
    {
        try
        {
            progress.missing = database.refreshMissingFlags();
        }
        catch (const std::exception& e)
        {
            logLine ("LibraryService: Missing-Check fehlgeschlagen: " + safetext::fromUtf8 (e.what()));
        }
    }

    progress.finished = true;
    progress.newFiles = std::move (newFiles);
    post (onProgress, progress);
    // Told where the edits' failures are told as well, before the panel's refresh can write
    // its track count over the import's own last word.
    if (progress.failure != WriteProblem::none)
        reportEditFailure (progress.failure);

    logLine (juce::String (juce::CharPointer_UTF8 ("LibraryService: Import fertig \xe2\x80\x94 ")) + juce::String (progress.processed) + "/" + juce::String (progress.total) + " Dateien, "
             + juce::String (progress.added) + " neu, " + juce::String (progress.missing) + " fehlend");

    importRunning = false;
    notifyLibraryChanged();
    post (onDone, std::move (ids));
    enqueueUnanalyzedBacklog();
    startCoverBacklog();
}
