/*
 * Stores and reloads what is known about a track: tempo, key and power score in tracks, the grid
 * in beatgrids, the waveform in analysis_cache, cues and loops in their own tables. The
 * analysis_status column steers the work: 0 waits in listTracksNeedingAnalysis, saveAnalysis sets
 * 1, markAnalysisFailed sets 2, and clearBeatgrid goes back to 0. A TrackEdit opened before the
 * writes tells queryTracks which kept row to read again; shiftTrackStart opens none, so the rows
 * it changes make the next query read the whole table.
 */
#include "library/LibraryDatabase.h"
#include "library/WaveformBlob.h"

#include <cmath>

void LibraryDatabase::saveAnalysis (long long trackId, double bpm, double firstBeat, const juce::MemoryBlock& waveformBlob,
                                    const juce::String& key, double gridConfidence, double firstDownbeat, double downbeatConfidence,
                                    int analysisVersion, double powerScore)
{
    // Declared before the transaction, so it is destroyed after it and counts every write below.
    // If one throws, nothing is reported and the next queryTracks reads the whole table.
    const TrackEdit edit (*this, trackId);
    sqlite::Database::Transaction transaction (db);

    bool locked = false;
    {
        auto lock = db.prepare ("SELECT locked FROM beatgrids WHERE track_id = ?1;");
        lock.bind (1, trackId);
        locked = lock.step() && lock.getInt (0) != 0;
    }

    // A locked grid keeps its tempo, but the status still becomes 1 so the track is no longer
    // listed as new.
    if (locked)
        db.prepare ("UPDATE tracks SET analysis_status = 1 WHERE id = ?1;").bind (1, trackId).execute();
    else
        db.prepare ("UPDATE tracks SET bpm = ?2, analysis_status = 1 WHERE id = ?1;").bind (1, trackId).bind (2, bpm).execute();

    if (key.isNotEmpty())
        db.prepare ("UPDATE tracks SET key = ?2 WHERE id = ?1;").bind (1, trackId).bind (2, key).execute();

    // A negative score leaves the stored one in place, as an empty key does above; 1.3 is stored
    // as 1.0.
    if (powerScore >= 0.0)
        db.prepare ("UPDATE tracks SET power_score = ?2 WHERE id = ?1;").bind (1, trackId).bind (2, juce::jmin (powerScore, 1.0)).execute();

    auto upsertVersionOnly = [&] {
        db.prepare ("INSERT INTO beatgrids (track_id, analysis_version) VALUES (?1, ?2) "
                    "ON CONFLICT (track_id) DO UPDATE SET analysis_version = ?2;")
            .bind (1, trackId)
            .bind (2, analysisVersion)
            .execute();
    };

    // The tempo test also guards the division below: 120 BPM gives a beat_length of 60 / 120 = 0.5
    // seconds. A locked track, or one without a tempo, gets just the version, or
    // listTracksNeedingAnalysis could return it again for the same version.
    if (! locked && bpm > 0.0)
    {
        db.prepare ("INSERT INTO beatgrids (track_id, first_beat, beat_length, confidence, first_downbeat, downbeat_confidence, analysis_version) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
                    "ON CONFLICT (track_id) DO UPDATE SET first_beat = ?2, beat_length = ?3, confidence = ?4, "
                    "first_downbeat = ?5, downbeat_confidence = ?6, analysis_version = ?7;")
            .bind (1, trackId)
            .bind (2, firstBeat)
            .bind (3, 60.0 / bpm)
            .bind (4, gridConfidence)
            .bind (5, firstDownbeat)
            .bind (6, downbeatConfidence)
            .bind (7, analysisVersion)
            .execute();
    }
    else if (analysisVersion > 0)
    {
        upsertVersionOnly();
    }

    if (! waveformBlob.isEmpty())
    {
        // loadAnalysis selects version 1, so a new blob format has to change both numbers.
        db.prepare ("INSERT INTO analysis_cache (track_id, version, data) VALUES (?1, ?2, ?3) "
                    "ON CONFLICT (track_id) DO UPDATE SET version = ?2, data = ?3;")
            .bind (1, trackId)
            .bind (2, 1)
            .bindBlob (3, waveformBlob.getData(), waveformBlob.getSize())
            .execute();
    }

    transaction.commit();
}

LibraryDatabase::StoredAnalysis LibraryDatabase::loadAnalysis (long long trackId)
{
    StoredAnalysis stored;
    loadAnalysis (trackId, stored);
    return stored;
}

// Each select fills its own fields, and a missing row leaves them as they came in: pass a fresh
// object, or values of the track loaded before remain.
void LibraryDatabase::loadAnalysis (long long trackId, StoredAnalysis& stored)
{

    auto track = db.prepare ("SELECT bpm, analysis_status, key FROM tracks WHERE id = ?1;");
    track.bind (1, trackId);
    if (track.step())
    {
        stored.bpm = track.getDouble (0);
        stored.analysed = track.getInt (1) != 0;
        stored.key = track.getText (2);
    }

    auto grid = db.prepare ("SELECT first_beat, confidence, first_downbeat, downbeat_confidence, analysis_version FROM beatgrids WHERE track_id = ?1;");
    grid.bind (1, trackId);
    if (grid.step())
    {
        stored.firstBeat = grid.getDouble (0);
        stored.gridConfidence = grid.getDouble (1);
        stored.firstDownbeat = grid.getDouble (2);
        stored.downbeatConfidence = grid.getDouble (3);
        stored.analysisVersion = (int) grid.getInt (4);
    }

    auto cache = db.prepare ("SELECT data FROM analysis_cache WHERE track_id = ?1 AND version = 1;");
    cache.bind (1, trackId);
    if (cache.step())
        stored.waveformBlob = cache.getBlob (0);
}

std::vector<LibraryDatabase::TrackFile> LibraryDatabase::listTracksNeedingAnalysis (int limit, int analysisVersion)
{
    // Takes new tracks and, when analysisVersion is above 0, finished ones whose grid is older.
    // With version 3, a grid of version 2 and confidence 0.8 is listed, one of confidence 1.0 is
    // not; a track without a grid row counts as version 0 and confidence -1. Failed tracks (2)
    // stay out.
    auto select = db.prepare ("SELECT tracks.id, file_path FROM tracks LEFT JOIN beatgrids bg ON bg.track_id = tracks.id "
                              "WHERE missing = 0 AND (analysis_status = 0 OR (?2 > 0 AND analysis_status = 1 "
                              "AND COALESCE(bg.analysis_version, 0) < ?2 AND COALESCE(bg.confidence, -1) < 1.0)) "
                              "ORDER BY date_added DESC LIMIT ?1;");
    select.bind (1, limit).bind (2, analysisVersion);

    std::vector<TrackFile> result;
    while (select.step())
        result.emplace_back (select.getInt (0), select.getText (1));
    return result;
}

void LibraryDatabase::markAnalysisFailed (long long trackId)
{
    // Names no track, since the kept rows do not hold analysis_status.
    const TrackEdit edit (*this);
    db.prepare ("UPDATE tracks SET analysis_status = 2 WHERE id = ?1;").bind (1, trackId).execute();
}

std::vector<long long> LibraryDatabase::idsNeedingPowerBackfill()
{
    auto select = db.prepare ("SELECT tracks.id FROM tracks JOIN analysis_cache ON analysis_cache.track_id = tracks.id "
                              "WHERE tracks.analysis_status = 1 AND tracks.power_score <= 0;");
    std::vector<long long> ids;
    while (select.step())
        ids.push_back (select.getInt (0));
    return ids;
}

// A negative score becomes 0 here, where saveAnalysis would skip it.
void LibraryDatabase::savePowerScore (long long trackId, double score)
{
    const TrackEdit edit (*this, trackId);
    db.prepare ("UPDATE tracks SET power_score = ?2 WHERE id = ?1;").bind (1, trackId).bind (2, juce::jlimit (0.0, 1.0, score)).execute();
}

// Deleting the row also drops its lock, so the next saveAnalysis may write tempo and grid again.
// One transaction keeps the track from being queued with the old lock still there. Key, power
// score and waveform stay.
void LibraryDatabase::clearBeatgrid (long long trackId)
{
    const TrackEdit edit (*this, trackId);
    sqlite::Database::Transaction transaction (db);
    db.prepare ("DELETE FROM beatgrids WHERE track_id = ?1;").bind (1, trackId).execute();
    db.prepare ("UPDATE tracks SET bpm = 0, analysis_status = 0 WHERE id = ?1;").bind (1, trackId).execute();
    transaction.commit();
}

// Creates the row if there is none, so a tempo can be locked before any analysis; an existing row
// keeps its grid.
void LibraryDatabase::setBeatgridLocked (long long trackId, bool locked)
{
    const TrackEdit edit (*this, trackId);
    db.prepare ("INSERT INTO beatgrids (track_id, locked) VALUES (?1, ?2) ON CONFLICT (track_id) DO UPDATE SET locked = ?2;")
        .bind (1, trackId)
        .bind (2, locked ? 1 : 0)
        .execute();
}

// Replaces the stored state as a whole: a cue unset in the state disappears from the table. The
// transaction keeps the old cues if an insert fails after the delete.
void LibraryDatabase::saveDeckState (long long trackId, const StoredDeckState& state)
{
    const TrackEdit edit (*this);
    sqlite::Database::Transaction transaction (db);

    db.prepare ("DELETE FROM cue_points WHERE track_id = ?1;").bind (1, trackId).execute();
    auto insertCue = db.prepare ("INSERT INTO cue_points (track_id, idx, position) VALUES (?1, ?2, ?3);");
    auto addCue = [&] (int index, double seconds) {
        insertCue.bind (1, trackId).bind (2, index).bind (3, seconds);
        insertCue.execute();
        // SQLite refuses new bindings on a statement that has run and was not reset.
        insertCue.reset();
    };

    // The main cue's unset value is 0, a hot cue's is -1 (a hot cue at 0.0 is a real cue).
    if (state.cueSeconds > 0.0)
        addCue (0, state.cueSeconds);
    // Index 0 is the main cue, so hotcueSeconds[2] is stored as idx 3; loadDeckState subtracts the
    // 1 again.
    for (int k = 1; k <= 8; ++k)
        if (state.hotcueSeconds[k - 1] >= 0.0)
            addCue (k, state.hotcueSeconds[k - 1]);

    // The delete, the insert and the select in loadDeckState must use the same name; loops under
    // other names stay. A loop whose end is not after its start is not stored, which leaves the
    // track without one.
    db.prepare ("DELETE FROM loops WHERE track_id = ?1 AND name = '';").bind (1, trackId).execute();
    if (state.loopInSeconds >= 0.0 && state.loopOutSeconds > state.loopInSeconds)
        db.prepare ("INSERT INTO loops (track_id, start_seconds, end_seconds, name) VALUES (?1, ?2, ?3, '');")
            .bind (1, trackId)
            .bind (2, state.loopInSeconds)
            .bind (3, state.loopOutSeconds)
            .execute();

    transaction.commit();
}

StoredDeckState LibraryDatabase::loadDeckState (long long trackId)
{
    StoredDeckState state;
    loadDeckState (trackId, state);
    return state;
}

// Values without a stored row keep what the caller passed in. An idx outside 0 to 8 is skipped,
// which keeps the array write in bounds.
void LibraryDatabase::loadDeckState (long long trackId, StoredDeckState& state)
{
    auto cues = db.prepare ("SELECT idx, position FROM cue_points WHERE track_id = ?1;");
    cues.bind (1, trackId);
    while (cues.step())
    {
        const auto index = cues.getInt (0);
        if (index == 0)
            state.cueSeconds = cues.getDouble (1);
        else if (index >= 1 && index <= 8)
            state.hotcueSeconds[index - 1] = cues.getDouble (1);
    }

    auto loop = db.prepare ("SELECT start_seconds, end_seconds FROM loops WHERE track_id = ?1 AND name = '';");
    loop.bind (1, trackId);
    if (loop.step())
    {
        state.loopInSeconds = loop.getDouble (0);
        state.loopOutSeconds = loop.getDouble (1);
    }
}

std::vector<LibraryDatabase::TrackFile> LibraryDatabase::listTracksAwaitingStartShift()
{
    std::vector<TrackFile> result;
    auto select = db.prepare ("SELECT t.id, t.file_path FROM mp3_start_pending p JOIN tracks t ON t.id = p.track_id ORDER BY t.id;");
    while (select.step())
        result.emplace_back (select.getInt (0), select.getText (1));
    return result;
}

bool LibraryDatabase::awaitsStartShift (long long trackId)
{
    auto select = db.prepare ("SELECT 1 FROM mp3_start_pending WHERE track_id = ?1;");
    select.bind (1, trackId);
    return select.step();
}

// Moves all stored times of a track earlier by the given seconds and removes its pending entry in
// the same transaction, so an interrupted shift is undone whole and can be repeated. The entry is
// not checked here: a second call would shift again. Zero or negative seconds just clear the
// entry.
void LibraryDatabase::shiftTrackStart (long long trackId, double seconds)
{
    sqlite::Database::Transaction transaction (db);

    if (seconds > 0.0)
    {
        // Times that would fall before the start stop at 0: shifted by 0.05, a cue at 0.02 goes to
        // 0.0 and one at 1.0 to 0.95.
        db.prepare ("UPDATE cue_points SET position = max (position - ?2, 0.0) WHERE track_id = ?1;").bind (1, trackId).bind (2, seconds).execute();
        db.prepare ("UPDATE loops SET start_seconds = max (start_seconds - ?2, 0.0), end_seconds = max (end_seconds - ?2, 0.0) "
                    "WHERE track_id = ?1;")
            .bind (1, trackId)
            .bind (2, seconds)
            .execute();

        double firstBeat = 0.0, beatLength = 0.0, firstDownbeat = -1.0;
        bool hasGrid = false;
        {
            auto grid = db.prepare ("SELECT first_beat, beat_length, first_downbeat FROM beatgrids WHERE track_id = ?1;");
            grid.bind (1, trackId);
            if (grid.step())
            {
                hasGrid = true;
                firstBeat = grid.getDouble (0);
                beatLength = grid.getDouble (1);
                firstDownbeat = grid.getDouble (2);
            }
        }
        if (hasGrid)
        {
            // The grid goes on before its anchor: an anchor moved before the start is the
            // next beat of the same grid (the next bar of four for the downbeat).
            auto moved = [seconds] (double position, double period) {
                // A first beat at 0.02 with a beat of 0.5 shifted by 0.05 gives -0.03, and one
                // period more gives 0.47. Without a beat length there is no next beat, so the
                // result stops at 0.
                auto p = position - seconds;
                if (p < 0.0 && period > 0.0)
                    p += std::ceil (-p / period) * period;
                return std::max (p, 0.0);
            };
            // A negative downbeat is unset and must skip the shift: with the numbers above, -1
            // would turn into a real position at 0.95.
            db.prepare ("UPDATE beatgrids SET first_beat = ?2, first_downbeat = ?3 WHERE track_id = ?1;")
                .bind (1, trackId)
                .bind (2, moved (firstBeat, beatLength))
                .bind (3, firstDownbeat >= 0.0 ? moved (firstDownbeat, 4.0 * beatLength) : firstDownbeat)
                .execute();
        }

        juce::MemoryBlock blob;
        {
            auto stored = db.prepare ("SELECT data FROM analysis_cache WHERE track_id = ?1;");
            stored.bind (1, trackId);
            if (stored.step())
                blob = stored.getBlob (0);
        }
        if (auto waveform = WaveformData::deserialize (blob.getData(), blob.getSize()))
        {
            // Points that would now lie before the start are dropped; the first one kept lies
            // within a point's length of it.
            auto offset = waveform->timeOffset - seconds;
            if (offset < 0.0)
            {
                // At 100 points per second an offset of -0.025 needs 2.5 points, so 3 go and the
                // new offset is 0.005. The 1.0e-9 keeps rounding noise from costing a further
                // point, and the limit leaves at least one. All bands lose the same number, so an
                // index still means the same time in each.
                const auto drop = std::min ((std::size_t) std::ceil (-offset * waveform->pointsPerSecond - 1.0e-9), waveform->size() - 1);
                for (auto* band : { &waveform->level, &waveform->low, &waveform->mid, &waveform->high })
                    band->erase (band->begin(), band->begin() + (std::ptrdiff_t) drop);
                offset = std::max (0.0, offset + (double) drop / waveform->pointsPerSecond);
            }
            waveform->timeOffset = offset;
            std::vector<float> beats;
            for (const float beat : waveform->beats)
                if (beat - seconds >= 0.0)
                    beats.push_back ((float) (beat - seconds));
            waveform->beats = std::move (beats);
            const auto rewritten = waveformblob::write (*waveform);
            db.prepare ("UPDATE analysis_cache SET data = ?2 WHERE track_id = ?1;")
                .bind (1, trackId)
                .bindBlob (2, rewritten.getData(), rewritten.getSize())
                .execute();
        }
    }

    db.prepare ("DELETE FROM mp3_start_pending WHERE track_id = ?1;").bind (1, trackId).execute();
    transaction.commit();
}
