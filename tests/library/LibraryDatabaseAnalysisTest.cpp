/*
 * Checks how the library database keeps analysis results and deck state for a track, and which
 * tracks it reports as still needing work. Each test starts with a new database file holding one
 * track, writes through LibraryDatabase and reads back through its loaders or by SQL on the file.
 * The SQL shows the stored rows themselves, apart from any defaults that a loader fills in.
 * Several queries name ids directly and rely on tracks being numbered from 1 in the order of
 * insertion.
 */
#include "library/LibraryDatabase.h"
#include "library/WaveformBlob.h"
#include "tests/library/LibraryTestSupport.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

using librarytest::scalar;

namespace
{
// The order of the members matters: file is made from temp, and db is destroyed before both, so
// the database closes while its folder object still exists.
struct Analysis : ::testing::Test
{
    TempFolder temp;
    juce::File file = temp.file ("library.db");
    LibraryDatabase db;
    long long track = 0;

    void SetUp() override
    {
        // open returns an error text, and an empty one means success.
        ASSERT_EQ (db.open (file), "");
        track = db.upsertTrack (juce::File ("/m/track.wav"), {});
    }

    juce::String q (const juce::String& sql) { return scalar (file, sql); }

    // Drops the paths but keeps the order of the list, because the tests compare the order too.
    std::vector<long long> backlog (int version)
    {
        std::vector<long long> ids;
        for (const auto& [id, path] : db.listTracksNeedingAnalysis (10000, version))
            ids.push_back (id);
        return ids;
    }
};
} // namespace

TEST_F (Analysis, StoredAnalysisAndWaveformReadBackBitExact)
{
    WaveformData waveform;
    waveform.pointsPerSecond = 150.0;
    waveform.timeOffset = 0.003;
    for (int i = 0; i < 4096; ++i)
        for (auto* band : { &waveform.level, &waveform.low, &waveform.mid, &waveform.high })
            band->push_back ((std::uint8_t) ((i * 31 + (int) band->size()) & 0xFF));
    waveform.beats = { 0.1f, 0.56875f, 1.0375f };
    const auto blob = waveformblob::write (waveform);

    // After the track come tempo, first beat, waveform, key, grid confidence, first downbeat, its
    // confidence, version and power score. The values differ, so swapped numbers would show up
    // below.
    db.saveAnalysis (track, 128.0, 0.1, blob, "8A", 0.93, 1.9, 0.75, 15, 1.7);

    const auto stored = db.loadAnalysis (track);
    EXPECT_TRUE (stored.analysed);
    EXPECT_EQ (stored.bpm, 128.0);
    EXPECT_EQ (stored.firstBeat, 0.1);
    EXPECT_EQ (stored.gridConfidence, 0.93);
    EXPECT_EQ (stored.firstDownbeat, 1.9);
    EXPECT_EQ (stored.downbeatConfidence, 0.75);
    EXPECT_EQ (stored.analysisVersion, 15);
    EXPECT_EQ (stored.key, "8A");
    EXPECT_EQ (stored.waveformBlob, blob);
    // The beat length is derived from the tempo: 60 / 128 = 0.46875 seconds.
    EXPECT_EQ (q ("SELECT beat_length FROM beatgrids;"), "0.46875");
    // The score of 1.7 passed above is limited to 1.0.
    EXPECT_EQ (q ("SELECT power_score FROM tracks;"), "1.0");

    auto back = WaveformData::deserialize (stored.waveformBlob.getData(), stored.waveformBlob.getSize());
    ASSERT_NE (back, nullptr);
    EXPECT_EQ (back->level, waveform.level);
    EXPECT_EQ (back->high, waveform.high);
    EXPECT_EQ (back->beats, waveform.beats);

    // Nothing new to store: an empty blob, key and a negative power score keep what is there.
    db.saveAnalysis (track, 0.0, 0.0, {}, {}, -1.0, -1.0, -1.0, 16, -0.2);
    const auto second = db.loadAnalysis (track);
    // Tempo has no rule for keeping the old value: the 0.0 replaces 128.0 even though the grid
    // stays.
    EXPECT_EQ (second.bpm, 0.0);
    EXPECT_EQ (second.firstBeat, 0.1); // the grid keeps its values ...
    EXPECT_EQ (second.analysisVersion, 16); // ... and takes the new version
    EXPECT_EQ (second.key, "8A");
    EXPECT_EQ (second.waveformBlob, blob);
    EXPECT_EQ (q ("SELECT power_score FROM tracks;"), "1.0");
}

TEST_F (Analysis, LockedGridKeepsTempoAndGridButTakesTheRest)
{
    db.saveAnalysis (track, 124.0, 0.2, {}, "5A", 0.8, -1.0, -1.0, 14, -1.0);
    db.setBeatgridLocked (track, true);
    db.saveAnalysis (track, 90.0, 0.7, juce::MemoryBlock ("w", 1), "11B", 0.5, 3.0, 0.9, 15, 0.4);

    const auto stored = db.loadAnalysis (track);
    // The lock protects the tempo, first beat and confidence of the first save. The version still
    // moves to 15, so the grid no longer counts as older than that version.
    EXPECT_EQ (stored.bpm, 124.0);
    EXPECT_EQ (stored.firstBeat, 0.2);
    EXPECT_EQ (stored.gridConfidence, 0.8);
    EXPECT_EQ (stored.analysisVersion, 15);
    EXPECT_EQ (stored.key, "11B");
    EXPECT_EQ (stored.waveformBlob, juce::MemoryBlock ("w", 1));
    EXPECT_EQ (q ("SELECT power_score FROM tracks;"), "0.4");
    EXPECT_TRUE (db.queryTracks ({})[0].gridLocked);

    // Locking a track without a grid makes a grid row of defaults.
    const auto other = db.upsertTrack (juce::File ("/m/other.wav"), {});
    db.setBeatgridLocked (other, true);
    // The second track inserted has id 2. A confidence of -1.0 stands for no value, so this row
    // holds a lock but no usable grid.
    EXPECT_EQ (q ("SELECT first_beat || '|' || beat_length || '|' || confidence || '|' || locked FROM beatgrids WHERE track_id = 2;"),
               "0.0|0.0|-1.0|1");
}

TEST_F (Analysis, BacklogListsUnanalysedAndOutdatedGridsOnly)
{
    const auto older = track;
    const auto sure = db.upsertTrack (juce::File ("/m/sure.wav"), {});
    const auto failed = db.upsertTrack (juce::File ("/m/failed.wav"), {});
    const auto fresh = db.upsertTrack (juce::File ("/m/fresh.wav"), {});
    const auto missing = db.upsertTrack (juce::File ("/m/missing.wav"), {});
    // Tracks added within one test may share a timestamp. Using the id as the date gives each its
    // own, with higher ids newer.
    db.getConnection().exec ("UPDATE tracks SET date_added = id;");

    db.saveAnalysis (older, 120.0, 0.0, {}, {}, 0.8, -1.0, -1.0, 14, -1.0);
    db.saveAnalysis (sure, 120.0, 0.0, {}, {}, 1.0, -1.0, -1.0, 14, -1.0);
    db.markAnalysisFailed (failed);
    db.getConnection().exec ("UPDATE tracks SET missing = 1 WHERE id = " + juce::String (missing) + ";");

    // The track in sure also has a grid of version 14, but its confidence of 1.0 keeps it out.
    // Failed and missing tracks are left out although they have no grid.
    EXPECT_EQ (backlog (15), (std::vector<long long> { fresh, older })); // newest first
    // No version is below 0, so only the track that was never analysed remains.
    EXPECT_EQ (backlog (0), (std::vector<long long> { fresh }));
    EXPECT_EQ (db.listTracksNeedingAnalysis (1, 15).size(), 1u);

    // Clearing removes the grid row, which makes the track count as unanalysed at any version. It
    // comes second because its id, and so its date, is lower.
    db.clearBeatgrid (sure);
    EXPECT_EQ (q ("SELECT COUNT(*) FROM beatgrids WHERE track_id = 2;"), "0");
    EXPECT_EQ (backlog (0), (std::vector<long long> { fresh, sure }));
}

TEST_F (Analysis, PowerBackfillAndScoreLimits)
{
    db.saveAnalysis (track, 120.0, 0.0, juce::MemoryBlock ("w", 1), {}, 0.8, -1.0, -1.0, 15, -1.0);
    const auto noWave = db.upsertTrack (juce::File ("/m/nowave.wav"), {});
    db.saveAnalysis (noWave, 120.0, 0.0, {}, {}, 0.8, -1.0, -1.0, 15, -1.0);
    // Only a track with a stored waveform and no score is listed. The -1.0 passed above left both
    // scores unset, but noWave has no waveform.
    EXPECT_EQ (db.idsNeedingPowerBackfill(), (std::vector<long long> { track }));

    db.savePowerScore (track, 1.7);
    EXPECT_EQ (q ("SELECT power_score FROM tracks WHERE id = 1;"), "1.0");
    // Here a negative score is limited to 0.0, whereas saveAnalysis takes a negative score as
    // nothing to store.
    db.savePowerScore (track, -0.2);
    EXPECT_EQ (q ("SELECT power_score FROM tracks WHERE id = 1;"), "0.0");
}

TEST_F (Analysis, DeckStateRoundTripsWithItsUnsetRules)
{
    StoredDeckState state;
    // 0.0 is a real position, the start of the track; -1.0 means unset. Testing for zero would
    // lose this cue.
    state.cueSeconds = 0.0;
    state.hotcueSeconds[2] = 0.0;
    state.hotcueSeconds[7] = 201.25;
    state.loopInSeconds = 16.0;
    state.loopOutSeconds = 24.0;
    db.saveDeckState (track, state);
    // Hotcues are stored under numbers from 1, so index 2 becomes 3 and index 7 becomes 8. Unset
    // ones get no row, and the main cue is not in this table.
    EXPECT_EQ (q ("SELECT group_concat(idx || ':' || position) FROM cue_points;"), "3:0.0,8:201.25");

    const auto back = db.loadDeckState (track);
    EXPECT_EQ (back.cueSeconds, 0.0);
    EXPECT_EQ (back.hotcueSeconds[0], -1.0);
    EXPECT_EQ (back.hotcueSeconds[2], 0.0);
    EXPECT_EQ (back.hotcueSeconds[7], 201.25);
    EXPECT_EQ (back.loopInSeconds, 16.0);
    EXPECT_EQ (back.loopOutSeconds, 24.0);

    // A save replaces the whole state: the hotcues missing from this one are deleted, not kept.
    StoredDeckState next;
    next.cueSeconds = 3.5;
    next.loopInSeconds = 10.0;
    next.loopOutSeconds = 10.0; // an empty loop is not stored, the old one goes
    db.saveDeckState (track, next);
    const auto again = db.loadDeckState (track);
    EXPECT_EQ (again.cueSeconds, 3.5);
    EXPECT_EQ (again.hotcueSeconds[2], -1.0);
    EXPECT_EQ (again.loopInSeconds, -1.0);
    EXPECT_EQ (q ("SELECT COUNT(*) FROM loops;"), "0");

    // An unknown id gives the defaults instead of an error, unlike the saves in the next test.
    const auto nothing = db.loadAnalysis (777);
    EXPECT_FALSE (nothing.analysed);
    EXPECT_EQ (nothing.gridConfidence, -1.0);
    EXPECT_TRUE (nothing.waveformBlob.isEmpty());
}

TEST_F (Analysis, FailedOperationRollsBackAsAWhole)
{
    StoredDeckState state;
    state.cueSeconds = 5.0;
    db.saveDeckState (track, state);

    // A track id that does not exist fails on the foreign key after the DELETE ran.
    StoredDeckState orphan;
    orphan.cueSeconds = 1.0;
    EXPECT_THROW (db.saveDeckState (4242, orphan), std::runtime_error);
    EXPECT_THROW (db.saveAnalysis (4242, 120.0, 0.0, juce::MemoryBlock ("w", 1), {}, 0.5, -1, -1, 15, -1), std::runtime_error);
    EXPECT_EQ (db.loadDeckState (track).cueSeconds, 5.0);
    // No track has a grid in this test, so a row here could only be left over from the failed
    // save.
    EXPECT_EQ (q ("SELECT COUNT(*) FROM beatgrids;"), "0");

    // The connection is usable afterwards: no transaction was left open.
    db.saveDeckState (track, orphan);
    EXPECT_EQ (db.loadDeckState (track).cueSeconds, 1.0);
}
