/*
 * Turns embedded pictures into stored thumbnails in the background and hands stored thumbnails out
 * on request. startCoverBacklog claims coverBacklogRunning and queues a step; a step lists a few
 * tracks without an entry, puts them through extractCover and, while work remains, queues its own
 * successor, so other jobs can run in between. The flag stays set from one step to the next and is
 * cleared where the chain ends. Requests for a thumbnail read only what is stored, on the user
 * queue, and start no extraction.
 */
#include "library/LibraryService.h"

#include "core/SafeText.h"
#include "library/CoverArtReader.h"
#include "library/LibraryServiceDetail.h"

#include "core/SafeImage.h"

using libraryservice::logLine;
using libraryservice::post;

//==============================================================================
bool LibraryService::extractCoverForTrack (long long trackId, const juce::File& file)
{
    return extractCover (trackId, file) == CoverOutcome::StoredPicture;
}

// Exceptions end here as Failed, so one bad track cannot break off the caller's loop. Failed
// leaves the track without an entry, while StoredEmpty takes it off the backlog for good.
LibraryService::CoverOutcome LibraryService::extractCover (long long trackId, const juce::File& file)
{
    if (trackId <= 0 || ! database.isOpen())
        return CoverOutcome::Skipped;

    try
    {
        if (database.hasCoverEntry (trackId))
            return CoverOutcome::Skipped;

        // An empty block is stored as well: the track was looked at and is not read again.
        const auto thumbnail = CoverArtReader::createJpegThumbnail (CoverArtReader::readEmbeddedCover (file, coverThumbnailSize),
                                                                     coverThumbnailSize);
        database.saveCoverThumbnail (trackId, thumbnail);
        return thumbnail.isEmpty() ? CoverOutcome::StoredEmpty : CoverOutcome::StoredPicture;
    }
    catch (const std::exception& e)
    {
        logLine ("LibraryService: Cover-Extraktion fehlgeschlagen: " + safetext::fromUtf8 (e.what()));
        return CoverOutcome::Failed;
    }
}

//==============================================================================
void LibraryService::startCoverBacklog()
{
    // The atomic exchange lets just one of several simultaneous callers see false, so two chains
    // cannot start side by side.
    if (! coverBacklogRunning.exchange (true))
        enqueueCoverBacklogStep();
}

void LibraryService::enqueueCoverBacklogStep()
{
    enqueue ([this] { runCoverBacklogStep(); }, false);
}

void LibraryService::runCoverBacklogStep()
{
    if (! database.isOpen())
    {
        // Without this reset, later calls of startCoverBacklog would find the flag set and queue
        // nothing.
        coverBacklogRunning = false;
        return;
    }

    std::vector<LibraryDatabase::TrackFile> tracks;
    try
    {
        tracks = database.listTracksWithoutCover (coverBacklogStepSize);
    }
    catch (const std::exception& e)
    {
        logLine ("LibraryService: Cover-Backlog fehlgeschlagen: " + safetext::fromUtf8 (e.what()));
        coverBacklogRunning = false;
        return;
    }

    if (tracks.empty())
    {
        coverBacklogRunning = false;
        return;
    }

    bool leftEarly = false, storedPicture = false;
    int entriesStored = 0, failures = 0;
    // A cover is stored later as well: while another program holds the library's lock the
    // step ends at once rather than wait for it track by track.
    const LibraryDatabase::LockWait noWait (database, 0);
    for (const auto& [trackId, path] : tracks)
    {
        // Checked before each track, so a waiting user job is held up by one extraction at most.
        if (hasPendingUserWork() || threadShouldExit())
        {
            leftEarly = true;
            break;
        }

        // juce::File expects an absolute path, so any other stored path is replaced by an empty
        // File.
        const auto outcome = extractCover (trackId, juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File());
        storedPicture = storedPicture || outcome == CoverOutcome::StoredPicture;
        entriesStored += outcome == CoverOutcome::StoredPicture || outcome == CoverOutcome::StoredEmpty ? 1 : 0;
        failures += outcome == CoverOutcome::Failed ? 1 : 0;
    }

    // One announcement covers the whole step, also when it left early; empty entries change
    // nothing a view could show.
    if (storedPicture)
        notifyLibraryChanged();

    // Tracks whose entry cannot be stored stay without one and head the next list again;
    // once a whole list fails like that, further steps could only repeat it for ever.
    if (! leftEarly && failures > 0 && entriesStored == 0)
    {
        logLine ("LibraryService: Cover-Backlog beendet, " + juce::String (failures) + " Tracks ohne speicherbaren Eintrag");
        coverBacklogRunning = false;
        return;
    }

    // A full list suggests that more tracks wait, a shorter one was the last. With 20 tracks that
    // all get an entry, the steps take 8, 8 and 4, and the third ends the chain.
    if (leftEarly || (int) tracks.size() == coverBacklogStepSize)
    {
        if (threadShouldExit())
            coverBacklogRunning = false;
        else
            enqueueCoverBacklogStep();
        return;
    }

    coverBacklogRunning = false;
}

//==============================================================================
void LibraryService::getCoverThumbnail (long long trackId, std::function<void (juce::Image)> onImage)
{
    if (! onImage)
        return;

    enqueue ([this, trackId, onImage = std::move (onImage)] {
        juce::Image image;
        if (database.isOpen() && trackId > 0)
        {
            try
            {
                const auto jpeg = database.loadCoverThumbnail (trackId);
                if (! jpeg.isEmpty())
                    image = safeimage::decode (jpeg.getData(), jpeg.getSize());
            }
            catch (const std::exception& e)
            {
                logLine ("LibraryService: Cover laden fehlgeschlagen: " + safetext::fromUtf8 (e.what()));
            }
        }
        // Reached on every path, so the caller gets a null image when the database is closed, the
        // id is not positive, nothing is stored or loading throws.
        post (onImage, image);
    }, true);
}
