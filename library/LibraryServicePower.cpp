/*
 * Derives power values from the waveforms stored with the tracks, both on request and in the
 * background. A request loads one track's analysis, decodes its waveform and hands the
 * contributors to a callback. The backfill asks the database once for the tracks that need a
 * score, then works through that list in steps, each queueing the next with the list and the
 * position reached.
 */
#include "library/LibraryService.h"

#include "core/SafeText.h"
#include "library/LibraryServiceDetail.h"

using libraryservice::logLine;

namespace
{
/** The stored waveform of a track, or null when none is stored or it does not decode. */
std::shared_ptr<WaveformData> storedWaveform (const LibraryDatabase::StoredAnalysis& stored)
{
    return WaveformData::deserialize (stored.waveformBlob.getData(), stored.waveformBlob.getSize());
}
} // namespace

//==============================================================================
void LibraryService::getTrackContributors (long long trackId, std::function<void (power::Contributors, bool)> callback)
{
    if (! callback)
        return;

    enqueue ([this, trackId, callback = std::move (callback)] {
        power::Contributors result;
        bool ok = false;
        if (database.isOpen() && trackId > 0)
        {
            try
            {
                const auto stored = database.loadAnalysis (trackId);
                // Without a waveform, as with a closed database, an id of 0 or less or an
                // exception, ok stays false and the callback gets default contributors.
                if (const auto waveform = storedWaveform (stored))
                {
                    result = power::analyze (*waveform, stored.bpm, power::durationOf (*waveform)).contributors;
                    ok = true;
                }
            }
            catch (const std::exception& e)
            {
                logLine ("LibraryService: Contributors fehlgeschlagen: " + safetext::fromUtf8 (e.what()));
            }
        }
        // The answer goes through the message thread, so the callback may touch the user
        // interface.
        juce::MessageManager::callAsync ([callback, result, ok] { callback (result, ok); });
    }, true);
}

void LibraryService::enqueuePowerBackfill()
{
    enqueue ([this] {
        if (! database.isOpen())
            return;

        std::vector<long long> ids;
        try
        {
            ids = database.idsNeedingPowerBackfill();
        }
        catch (const std::exception& e)
        {
            logLine ("LibraryService: Power-Backfill-Query fehlgeschlagen: " + safetext::fromUtf8 (e.what()));
            return;
        }
        if (! ids.empty())
            powerBackfillStep (std::move (ids), 0);
    }, false);
}

void LibraryService::powerBackfillStep (std::vector<long long> ids, size_t start)
{
    // The last step is cut to the list: with 10 ids and a step size of 4, the steps would cover 0
    // to 3, 4 to 7, and 8 to 9.
    const size_t end = std::min (ids.size(), start + powerBackfillStepSize);
    size_t i = start;
    int stored = 0;
    // A score is computed again after the next start: none waits for another program's lock.
    const LibraryDatabase::LockWait noWait (database, 0);
    for (; i < end; ++i)
    {
        if (threadShouldExit())
            return;
        // Breaking before the track is handled leaves i on it, so the follow-up job begins with
        // this same track.
        if (hasPendingUserWork())
            break;

        // One track that cannot be read, decoded or stored is skipped; it is tried again
        // after the next start.
        try
        {
            const auto saved = database.loadAnalysis (ids[i]);
            if (const auto waveform = storedWaveform (saved))
            {
                const auto score = power::analyze (*waveform, saved.bpm, power::durationOf (*waveform)).score;
                // A score of 0 or less, or NaN, is not saved and does not count as a change.
                if (score > 0.0)
                {
                    database.savePowerScore (ids[i], score);
                    ++stored;
                }
            }
        }
        catch (const std::exception&)
        {
        }
    }

    // One notice covers all scores of a step, instead of one for each track.
    if (stored > 0)
        notifyLibraryChanged();

    // The lambda is mutable so that the id list can be moved from job to job instead of copied.
    if (i < ids.size() && ! threadShouldExit())
        enqueue ([this, ids = std::move (ids), i]() mutable { powerBackfillStep (std::move (ids), i); }, false);
}
