/*
 * Checks what happens between a library and the decks when a track is loaded, analysed, edited or
 * out of reach. A load looks the file up, hands the stored cues, grid, key and waveform to the
 * deck and may queue an analysis, whose result is stored and passed on to the decks that hold the
 * track. Most tests set rows up through a second database connection, act through the service,
 * pump messages until the deck or a callback shows the outcome, and then compare the deck with the
 * table. Analysis results are often handed in directly, which keeps the values exact and the order
 * under the test's control. The later tests take away the file, its drive, the write lock or a
 * table and check that stored data survives.
 */
#include "analysis/StemEngine.h"
#include "look/GeneralOptions.h"
#include "library/PowerScore.h"
#include "tests/library/LibraryServiceRig.h"
#include "tests/support/LogCapture.h"
#include "tests/support/LoopDrive.h"
#include "tests/support/OtherUser.h"
#include "tests/support/TestAudioDevice.h"

#include <sqlite3.h>
#include <sys/stat.h>

using librarytest::makeWaveform;
using librarytest::ServiceRig;

namespace
{
// Shared steps for putting a track on a deck. Tests that feed in their own results use
// settledTrack, so that no real analysis competes with them.
struct Decks : ServiceRig
{
    /** Loads through the service and waits until the deck holds the file. */
    std::shared_ptr<LoadedTrack> load (int deck, const juce::File& file)
    {
        service->loadIntoDeck (deck, file);
        // The deck may still hold an earlier track, so being loaded is not enough: the file has to
        // match too. On a timeout the caller gets whatever the deck holds, possibly null, which is
        // why tests check the pointer.
        EXPECT_TRUE (pumpMessagesUntil ([&] {
            const auto t = engine.getDeck (deck).getLoadedTrack();
            return t != nullptr && t->file == file && engine.getDeck (deck).getState() == Deck::State::Loaded;
        }));
        return engine.getDeck (deck).getLoadedTrack();
    }

    /** A finished analysis: 124 BPM from 0.2 s, A minor, a 25-second waveform. */
    static AnalysisEngine::Result analysisResult()
    {
        // Grid confidence and downbeat stay at their defaults; a test that needs them sets them on
        // its copy.
        AnalysisEngine::Result result;
        result.ok = true;
        result.bpm = 124.0;
        result.firstBeat = 0.2;
        result.key = "Am";
        result.waveform = makeWaveform (25);
        return result;
    }

    /** A track that counts as analysed (its analysis failed), so no load queues an analysis. */
    long long settledTrack (const juce::File& file)
    {
        const auto id = addTrack (file);
        direct.markAnalysisFailed (id);
        return id;
    }
};
} // namespace

TEST_F (Decks, LoadBringsStoredCuesGridKeyAndWaveform)
{
    const auto file = wav ("stored.wav", 44100);
    const auto id = addTrack (file);
    StoredDeckState cues;
    cues.cueSeconds = 0.25;
    cues.hotcueSeconds[2] = 0.5;
    cues.loopInSeconds = 0.1;
    cues.loopOutSeconds = 0.6;
    direct.saveDeckState (id, cues);
    const auto waveform = makeWaveform (50);
    // The numbers are tempo 128, first beat 0.1, grid confidence 0.9, downbeat 0.57 with
    // confidence 0.8, and power score 0.5. Storing the current analysis version makes the row
    // count as up to date, so the load leaves the deck without a pending analysis.
    direct.saveAnalysis (id, 128.0, 0.1, waveformblob::write (*waveform), "8A", 0.9, 0.57, 0.8, LibraryService::analysisVersion, 0.5);

    const auto track = load (2, file);
    ASSERT_NE (track, nullptr);
    const auto& info = track->info;
    EXPECT_EQ (info.trackId, id);
    EXPECT_EQ (info.cueSeconds, 0.25);
    EXPECT_EQ (info.hotcueSeconds[2], 0.5);
    // -1 stands for a hotcue that was not set; 0 would be a valid position at the start of the
    // track.
    EXPECT_EQ (info.hotcueSeconds[0], -1.0);
    EXPECT_EQ (info.loopInSeconds, 0.1);
    EXPECT_EQ (info.loopOutSeconds, 0.6);
    EXPECT_EQ (info.bpm, 128.0);
    EXPECT_EQ (info.gridAnchorSeconds, 0.1);
    EXPECT_EQ (info.downbeatSeconds, 0.57);

    auto& deck = engine.getDeck (2);
    EXPECT_EQ (deck.keyText, "8A");
    ASSERT_NE (deck.getWaveform(), nullptr);
    // Compared by content, because the waveform went through its stored form and came back as a
    // new object.
    EXPECT_EQ (deck.getWaveform()->level, waveform->level);
    EXPECT_EQ (deck.trackBpm.load(), 128.0);
    // The deck keeps its own live copies of tempo and cue beside the loaded track's info, so both
    // places are checked.
    EXPECT_EQ (deck.cueSeconds.load(), 0.25);
    EXPECT_FALSE (deck.analysisPending);

    settle();
    EXPECT_EQ (q ("SELECT COUNT(*) FROM covers WHERE track_id = " + juce::String (id) + ";"), "1"); // looked at on load
    EXPECT_GE (changes, 1);
}

TEST_F (Decks, StoredGridReachesTheDeckOnlyByItsRules)
{
    struct Case { double bpm, firstBeat, downbeat, downbeatConfidence, expectedBpm, expectedAnchor, expectedDownbeat; };
    // A downbeat needs a confidence of at least 0.5: 0.4 is dropped and exactly 0.5 passes.
    // Without a tempo the anchor falls back to 0 and the downbeat to -1, whatever was stored.
    const Case cases[] = {
        { 0.0, 0.3, 0.5, 0.9, 0.0, 0.0, -1.0 },     // no tempo: the stored beat and downbeat are not used
        { 128.0, 0.1, 0.57, 0.4, 128.0, 0.1, -1.0 }, // an unsure downbeat is left out
        { 128.0, 0.1, 0.57, 0.5, 128.0, 0.1, 0.57 },
    };
    int n = 0;
    for (const auto& c : cases)
    {
        // n goes up here, so the number printed by a failure is one more than the file's: the
        // first case uses grid0.wav and reports 1.
        const auto file = wav ("grid" + juce::String (n++) + ".wav");
        const auto id = addTrack (file);
        direct.saveAnalysis (id, c.bpm, c.firstBeat, {}, {}, 0.9, c.downbeat, c.downbeatConfidence, LibraryService::analysisVersion, -1.0);
        const auto track = load (0, file);
        ASSERT_NE (track, nullptr);
        EXPECT_EQ (track->info.bpm, c.expectedBpm) << n;
        EXPECT_EQ (track->info.gridAnchorSeconds, c.expectedAnchor) << n;
        EXPECT_EQ (track->info.downbeatSeconds, c.expectedDownbeat) << n;
        // A row without a tempo still counts as analysed, so not even the first case queues
        // another analysis.
        EXPECT_FALSE (engine.getDeck (0).analysisPending) << n;
    }
}

// Runs the real chain: the load adds a row for the unknown file, queues its analysis, and the
// result goes to the table and to the deck that is already loaded.
TEST_F (Decks, NewFileIsAnalysedAndTheResultReachesTheDeck)
{
    std::vector<long long> analysed;
    service->onTrackAnalysed = [&] (long long id) { analysed.push_back (id); };
    const auto file = temp.file ("fresh.wav");
    ASSERT_TRUE (signals::writeFile (file, signals::clicks (120.0, 44100.0, 44100 * 4), 44100.0));

    const auto track = load (3, file);
    ASSERT_NE (track, nullptr);
    EXPECT_GT (track->info.trackId, 0);
    // The file is loaded before its analysis is there, so the info starts without a tempo. The
    // later result shows in the deck's own values.
    EXPECT_EQ (track->info.bpm, 0.0);

    auto& deck = engine.getDeck (3);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! analysed.empty(); }, 30000));
    // Exactly one notice, for the id that the load itself created.
    EXPECT_EQ (analysed, std::vector<long long> { track->info.trackId });
    EXPECT_FALSE (deck.analysisPending);
    ASSERT_NE (deck.getWaveform(), nullptr);
    EXPECT_GT (deck.getWaveform()->size(), 0u);

    const auto stored = direct.loadAnalysis (track->info.trackId);
    EXPECT_TRUE (stored.analysed);
    EXPECT_EQ (stored.analysisVersion, LibraryService::analysisVersion);
    EXPECT_FALSE (stored.waveformBlob.isEmpty());
    // The deck is compared with the stored tempo, not with 120, so the test checks the hand-over
    // and not the precision of the beat detection.
    EXPECT_NEAR (deck.trackBpm.load(), stored.bpm, 1e-9);
}

TEST_F (Decks, AnalysisThatFinishesWhileTheDeckStillLoadsReachesTheDeck)
{
    std::vector<long long> analysed;
    service->onTrackAnalysed = [&] (long long id) { analysed.push_back (id); };
    // Long enough that the deck is still decoding when the result arrives.
    const auto file = wav ("long.wav", 44100 * 90);
    const auto id = settledTrack (file);
    auto& deck = engine.getDeck (0);
    service->loadIntoDeck (0, file);
    // The result must arrive in this state. Handing it in earlier or later would test a different
    // path.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return deck.getState() == Deck::State::Loading; }));

    const auto result = analysisResult();
    // At this moment the deck does not hold the track yet, so applying the result to loaded decks
    // alone would lose it.
    service->handleAnalysisResult (id, result);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! analysed.empty(); }));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return deck.getState() == Deck::State::Loaded; }));
    // Waited for separately, since the tempo may reach the deck a little after its state has
    // changed to loaded.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return deck.trackBpm.load() == 124.0; }, 30000));
    EXPECT_FALSE (deck.analysisPending);
    EXPECT_EQ (deck.gridAnchorSeconds.load(), 0.2);
    // The very object from the result, not a copy read back from the database.
    EXPECT_EQ (deck.getWaveform(), result.waveform);
    EXPECT_EQ (deck.keyText, "Am");
}

TEST_F (Decks, AnalysisResultIsStoredAndAppliedToEveryDeckHoldingTheTrack)
{
    std::vector<long long> analysed;
    service->onTrackAnalysed = [&] (long long id) { analysed.push_back (id); };
    const auto shared = wav ("shared.wav");
    const auto other = wav ("other.wav");
    const auto id = settledTrack (shared);
    settledTrack (other);
    load (0, shared);
    load (1, shared);
    load (2, other);
    // Set by hand because settled tracks queue no analysis. Decks 0 and 1 must have the flag
    // cleared, while deck 2 must keep it.
    for (int d : { 0, 1, 2 })
        engine.getDeck (d).analysisPending = true;

    auto result = analysisResult();
    result.confidence = 0.8;
    result.firstDownbeat = 0.7;
    result.downbeatConfidence = 0.6;
    service->handleAnalysisResult (id, result);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! analysed.empty(); }));
    settle();

    // One notice for the result, although two decks took it over.
    EXPECT_EQ (analysed, std::vector<long long> { id });
    for (int d : { 0, 1 })
    {
        auto& deck = engine.getDeck (d);
        EXPECT_FALSE (deck.analysisPending) << d;
        EXPECT_EQ (deck.trackBpm.load(), 124.0) << d;
        EXPECT_EQ (deck.gridAnchorSeconds.load(), 0.2) << d;
        EXPECT_EQ (deck.downbeatSeconds.load(), 0.7) << d;
        EXPECT_EQ (deck.getWaveform(), result.waveform) << d;
        EXPECT_EQ (deck.keyText, "Am") << d;
    }
    // Holds another track, so neither its flag nor its tempo or key may change.
    auto& untouched = engine.getDeck (2);
    EXPECT_TRUE (untouched.analysisPending);
    EXPECT_EQ (untouched.trackBpm.load(), 0.0);
    EXPECT_EQ (untouched.keyText, "");

    const auto stored = direct.loadAnalysis (id);
    EXPECT_EQ (stored.bpm, 124.0);
    EXPECT_EQ (stored.key, "Am");
    EXPECT_EQ (stored.downbeatConfidence, 0.6);
    ASSERT_NE (WaveformData::deserialize (stored.waveformBlob.getData(), stored.waveformBlob.getSize()), nullptr);
    // The score is not part of the result handed in. It is worked out from waveform, tempo and
    // duration when the result is stored, so the test derives it the same way.
    const auto expectedScore = power::analyze (*result.waveform, 124.0, power::durationOf (*result.waveform)).score;
    EXPECT_NEAR (q ("SELECT power_score FROM tracks WHERE id = " + juce::String (id) + ";").getDoubleValue(), expectedScore, 1e-9);
}

TEST_F (Decks, ResultsWithoutTempoOrThatFailedClearThePendingFlagOnly)
{
    const auto file = wav ("quiet.wav");
    const auto id = settledTrack (file);
    load (0, file);
    auto& deck = engine.getDeck (0);
    int analysedCalls = 0;
    service->onTrackAnalysed = [&] (long long) { ++analysedCalls; };

    LogCapture log;
    AnalysisEngine::Result noTempo;
    // A successful analysis may still find no tempo. The error text is then just the reason in the
    // log, and the status becomes 1; a result that is not ok gives 2.
    noTempo.ok = true;
    noTempo.error = "kein Takt erkannt";
    deck.analysisPending = true;
    service->handleAnalysisResult (id, noTempo);
    // The callback runs for both kinds of result, so a listener can stop waiting either way.
    // Counting the calls keeps the second wait from ending on the first one.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return analysedCalls == 1; }));
    EXPECT_FALSE (deck.analysisPending);
    EXPECT_EQ (deck.trackBpm.load(), 0.0);
    EXPECT_TRUE (log.contains ("Analyse: Track " + juce::String (id) + " -> kein Beatgrid (kein Takt erkannt)"));
    EXPECT_EQ (q ("SELECT analysis_status FROM tracks WHERE id = " + juce::String (id) + ";"), "1");

    AnalysisEngine::Result failed;
    failed.error = "Datei unlesbar";
    deck.analysisPending = true;
    service->handleAnalysisResult (id, failed);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return analysedCalls == 2; }));
    EXPECT_FALSE (deck.analysisPending);
    EXPECT_TRUE (log.contains ("Analyse fehlgeschlagen: Track " + juce::String (id) + " (Datei unlesbar)"));
    EXPECT_EQ (q ("SELECT analysis_status FROM tracks WHERE id = " + juce::String (id) + ";"), "2");
}

TEST_F (Decks, LoadOntoAPlayingDeckStopsItAndLoadsTheNewTrack)
{
    // A device the test drives by hand: playback moves on only when blocks are pumped, so the
    // audio side stays in step with the checks.
    auto* device = testdevice::open (engine.deviceManager, 2, 44100.0, 256);
    ASSERT_NE (device, nullptr);
    const auto first = settledTrack (wav ("first.wav", 44100 * 4)), second = settledTrack (wav ("second.wav", 44100 * 2));
    auto& deck = engine.getDeck (0);
    ASSERT_NE (load (0, temp.file ("first.wav")), nullptr);
    deck.togglePlay();
    auto loudest = [&] {
        float peak = 0.0f;
        for (float s : device->output (0))
            peak = std::max (peak, std::abs (s));
        return peak;
    };
    // Play takes effect while audio blocks are processed, so blocks are pumped until the state
    // changes, at most 40 of them.
    for (int i = 0; i < 40 && deck.getState() != Deck::State::Playing; ++i)
        device->pump();
    device->pumpBlocks (20);
    ASSERT_EQ (deck.getState(), Deck::State::Playing);
    // Proves that sound was really coming out before the second load; without this the silence
    // checked at the end would mean nothing.
    ASSERT_GT (loudest(), 0.05f);

    service->loadIntoDeck (0, temp.file ("second.wav"));
    // The playing track has to stop before the new one can take its place, so the two states are
    // awaited in that order.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return deck.getState() != Deck::State::Playing; }));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return deck.getLoadedTrack() != nullptr && deck.getLoadedTrack()->info.trackId == second; }));
    EXPECT_EQ (deck.getState(), Deck::State::Loaded);
    EXPECT_EQ (deck.positionSeconds.load(), 0.0);
    // Enough blocks to flush what the old track left in the output; after them the peak must be
    // exactly zero.
    device->pumpBlocks (40);
    EXPECT_EQ (loudest(), 0.0f); // the new track waits for play
    EXPECT_EQ (deck.getState(), Deck::State::Loaded);
    EXPECT_NE (first, second);
}

TEST_F (Decks, GridAndCueEditsAreStoredForRealTracksOnly)
{
    const auto id = addTrack (wav ("edit.wav"));
    direct.saveAnalysis (id, 120.0, 0.0, waveformblob::write (*makeWaveform (20)), "5A", 0.7, 0.5, 0.9, LibraryService::analysisVersion, 0.4);
    // Setting up the row may have sent notices already, so only the difference counts.
    const int before = changes;

    StoredDeckState cues;
    cues.cueSeconds = 1.5;
    cues.hotcueSeconds[7] = 2.5;
    // A grid set by hand with a downbeat of -1, meaning none.
    service->saveBeatgrid (id, 128.0, 0.2, -1.0);
    service->saveDeckState (id, cues);
    // Ids of 0 and below do not stand for a library track. Both calls must leave the table and the
    // notice counter alone.
    for (long long none : { 0LL, -4LL })
    {
        service->saveBeatgrid (none, 90.0, 0.0, 0.0);
        service->saveDeckState (none, cues);
    }
    settle();

    const auto stored = direct.loadAnalysis (id);
    EXPECT_EQ (stored.bpm, 128.0);
    EXPECT_EQ (stored.firstBeat, 0.2);
    // A grid saved by the user counts as certain, so the 0.7 of the analysis is replaced by 1.0.
    // The old downbeat confidence of 0.9 goes with the downbeat it belonged to.
    EXPECT_EQ (stored.gridConfidence, 1.0);
    EXPECT_EQ (stored.downbeatConfidence, -1.0);
    EXPECT_EQ (stored.key, "5A"); // kept
    EXPECT_FALSE (stored.waveformBlob.isEmpty());
    // Waveform, key and power score come from the analysis and are not touched by a new grid, even
    // though the tempo changed from 120 to 128.
    EXPECT_EQ (q ("SELECT power_score FROM tracks WHERE id = " + juce::String (id) + ";"), "0.4");
    const auto state = direct.loadDeckState (id);
    EXPECT_EQ (state.cueSeconds, 1.5);
    EXPECT_EQ (state.hotcueSeconds[7], 2.5);
    EXPECT_EQ (q ("SELECT COUNT(*) FROM tracks;"), "1");
    EXPECT_EQ (changes, before + 1); // the grid announces itself, the cues do not
}

TEST_F (Decks, StemAvailabilityComesFromTheCacheFolder)
{
    TempHome home;
    const auto file = wav ("stems.wav", 44100);
    auto ask = [&] (const juce::File& f) {
        // -1 means no answer yet, so the wait can tell a late answer from a plain no.
        int answer = -1;
        service->queryStemAvailability (f.getFullPathName(), [&] (bool cached) { answer = cached ? 1 : 0; });
        EXPECT_TRUE (pumpMessagesUntil ([&] { return answer >= 0; }));
        return answer;
    };
    EXPECT_EQ (ask (file), 0);
    EXPECT_EQ (ask (temp.file ("missing.wav")), 0);

    // The cache file's name depends on the source together with its sample rate and length, here
    // 44100 frames at 44100 Hz, which match the file written above.
    const auto cache = StemEngine::cacheFileForSource (file, 44100.0, 44100);
    ASSERT_TRUE (cache.getParentDirectory().createDirectory());
    // A few letters of text are enough: the answer depends on the cache file being there, not on
    // its content.
    ASSERT_TRUE (cache.replaceWithText ("stems"));
    EXPECT_EQ (ask (file), 1);
}

TEST_F (Decks, ClosedDatabaseStillLoadsTheDeckWithoutLibraryData)
{
    const auto junk = temp.file ("junk.db");
    junk.replaceWithText (juce::String::repeatedString ("junk ", 500));
    // A second service on the same engine, so the decks are shared with the rig while the library
    // behind them cannot be used.
    LibraryService broken (engine);
    int brokenChanges = 0;
    broken.onLibraryChanged = [&] { ++brokenChanges; };
    bool opened = false;
    // The callback comes even when the file is no database, and its message is not looked at,
    // because the loading below is the point.
    broken.start (junk, [&] (juce::String) { opened = true; });
    ASSERT_TRUE (pumpMessagesUntil ([&] { return opened; }));

    const auto file = wav ("nodb.wav");
    broken.loadIntoDeck (1, file);
    auto& deck = engine.getDeck (1);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return deck.getLoadedTrack() != nullptr && deck.getState() == Deck::State::Loaded; }));
    // 0 is the id of a track the library does not know. There is no row to store an analysis for,
    // so none is left pending.
    EXPECT_EQ (deck.getLoadedTrack()->info.trackId, 0);
    EXPECT_FALSE (deck.analysisPending);
    EXPECT_EQ (brokenChanges, 1);

    // An answer without data adds 1 and one with data would add 100. A total of 3 therefore means
    // three answers, all empty.
    int calls = 0;
    broken.getCoverThumbnail (1, [&] (juce::Image i) { calls += i.isValid() ? 100 : 1; });
    broken.getWaveformStripe (1, 10, 10, [&] (juce::Image i) { calls += i.isValid() ? 100 : 1; });
    broken.getTrackContributors (1, [&] (power::Contributors, bool ok) { calls += ok ? 100 : 1; });
    ASSERT_TRUE (pumpMessagesUntil ([&] { return calls >= 3; }));
    // Gives a callback that runs twice the time to show itself.
    pumpMessages (50);
    EXPECT_EQ (calls, 3);
}

TEST_F (Decks, AnalysisHandsTheFileToTheStemBatchOnlyWhenAsked)
{
    TempHome home; // the stem cache lives in the product folder
    const auto file = wav ("stems.wav", 11025);
    const auto id = settledTrack (file);
    AnalysisEngine::Result result;
    result.ok = true;
    result.bpm = 120.0;

    for (bool generate : { false, true })
    {
        // A setting shared by the whole process. It is switched back after the loop so that later
        // tests do not start stem batches.
        stemopts::generateOnAnalysis = generate;
        service->handleAnalysisResult (id, result);
        settle();
        // The same result is handed in twice. The batch stays at 0 files with the setting off and
        // reaches 1 with it on.
        EXPECT_EQ (engine.stemEngine.getBatchProgress().total, generate ? 1 : 0) << generate;
    }
    stemopts::generateOnAnalysis = false;
    // The batch has to finish while the temporary home still exists, since its cache is written
    // there.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! engine.stemEngine.getBatchProgress().running; }, 60000));
    EXPECT_TRUE (StemEngine::hasCacheForFile (file));
}

TEST_F (Decks, AFileGoneOrChangedNeverLoadsWithWhatTheLibraryHeldForIt)
{
    // Gone: the deck says so, the row is flagged, and no row is added for the path.
    const auto gone = wav ("gone.wav", 44100);
    const auto goneId = settledTrack (gone);
    // Removed after the row was made, so the library still believes in a file that the disk no
    // longer has.
    ASSERT_TRUE (gone.deleteFile());
    service->loadIntoDeck (0, gone);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return engine.getDeck (0).getState() == Deck::State::LoadFailed; }));
    EXPECT_EQ (engine.getDeck (0).getLoadError(), "Datei nicht gefunden");
    settle();
    EXPECT_EQ (q ("SELECT missing FROM tracks WHERE id = " + juce::String (goneId) + ";"), "1");
    EXPECT_EQ (q ("SELECT COUNT(*) FROM tracks;"), "1");

    // Changed since the library saw it: the old analysis stays out of the deck.
    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> change;
    };
    // The first case writes 66150 frames over 44100, so the size changes. The second leaves the
    // content alone and moves only the date by five minutes, which must be enough to distrust the
    // stored analysis.
    const Case cases[] = {
        { "other audio under the same name", [] (const juce::File& f) { signals::writeFile (f, signals::sine (880.0, 44100.0, 66150), 44100.0); } },
        { "same size, another time",
          [] (const juce::File& f) { f.setLastModificationTime (f.getLastModificationTime() + juce::RelativeTime::minutes (5)); } },
    };
    // Starts at 1 because deck 0 shows the failed load. The number also names the file, which
    // gives each case its own row.
    int deck = 1;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = wav (juce::String (deck) + ".wav", 44100);
        const auto id = addTrack (file);
        direct.saveAnalysis (id, 128.0, 0.1, waveformblob::write (*makeWaveform (50)), "8A", 0.9, 0.57, 0.8, LibraryService::analysisVersion, 0.5);
        c.change (file);

        const auto track = load (deck, file);
        ASSERT_NE (track, nullptr);
        EXPECT_EQ (track->info.bpm, 0.0);
        EXPECT_EQ (track->info.waveform, nullptr);
        EXPECT_TRUE (track->info.key.isEmpty());
        const auto seen = LibraryDatabase::FileSeen::at (file.getFullPathName());
        // The load has noted the file's present size and date, so the next comparison is made
        // against the new state.
        EXPECT_EQ (q ("SELECT file_size || ' ' || file_modified FROM tracks WHERE id = " + juce::String (id) + ";"),
                   juce::String (seen.size) + " " + juce::String (seen.modifiedMs));
        ++deck;
    }
}

// A deck takes its track while the drive is there (a session restored at the start), and the
// drive goes before the track's analysis runs: the deck keeps what it holds, and the track is
// missing, not unplayable, with the length the library knew. The next load once the drive is
// back analyses it.
TEST_F (Decks, ATrackWhoseDriveGoesBeforeItsAnalysisKeepsItsLength)
{
    // A plain folder plays the drive: renaming it makes the path vanish, and renaming it back
    // plugs the drive in again.
    const auto drive = temp.file ("usb");
    const auto file = wav ("usb/opener.wav", 44100 * 4);
    // The metadata is read while the file is there, which puts the 4.0 seconds into the row that
    // the rest of the test protects.
    const auto id = juce::String (direct.upsertTrack (file, [&] { return LibraryService::readFileMetadata (engine.trackLoader.getFormatManager(), file); }));
    // One text for the whole state: the length, a space, then the missing flag and the analysis
    // status side by side. "4.0 10" is four seconds, missing, not analysed.
    const auto row = [&] { return q ("SELECT printf('%.1f', duration) || ' ' || missing || analysis_status FROM tracks WHERE id = " + id + ";"); };

    // Keeps the queued analysis from starting until the signal, so the folder is certain to be
    // gone before the file is opened for it.
    auto release = holdAnalysis();
    const auto track = load (0, file);
    ASSERT_NE (track, nullptr);
    auto& deck = engine.getDeck (0);
    EXPECT_TRUE (deck.analysisPending);
    const auto unplugged = temp.file ("unplugged");
    ASSERT_TRUE (drive.moveFileTo (unplugged));
    release->signal();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! deck.analysisPending; }, 60000));
    settle();
    EXPECT_EQ (row(), "4.0 10");
    // The same track object as before: losing the drive does not unload what was already decoded.
    EXPECT_EQ (deck.getLoadedTrack(), track);

    ASSERT_TRUE (unplugged.moveFileTo (drive));
    ASSERT_NE (load (1, file), nullptr);
    // The load clears the missing flag first, which gives "4.0 00". The wait ends when the
    // analysis changes the status, and that must be to 1.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return row() != "4.0 00"; }, 60000));
    EXPECT_EQ (row(), "4.0 01");
}

TEST_F (Decks, TheLengthTheDeckFindsByDecodingIsStored)
{
    const auto flac = temp.file ("cut short.flac");
    ASSERT_TRUE (signals::writeFile (flac, signals::sine (330.0, 44100.0, 44100 * 4), 44100.0, signals::Format::flac));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (flac.loadFileAsData (bytes));
    // Cutting the file in half leaves its header whole, so the stated length and the audio that
    // can be decoded disagree.
    ASSERT_TRUE (flac.replaceWithData (bytes.getData(), bytes.getSize() / 2)); // the header still says 4 s

    const auto header = LibraryService::readFileMetadata (engine.trackLoader.getFormatManager(), flac);
    EXPECT_NEAR (header.duration, 4.0, 0.01);
    const auto id = direct.upsertTrack (flac, [header] { return header; });
    // With the analysis settled, the load is the one step left that can correct the stored length.
    direct.markAnalysisFailed (id);

    const auto track = load (0, flac);
    ASSERT_NE (track, nullptr);
    // Half the bytes of a steady tone decode to roughly half of the 4 seconds, so 3 separates the
    // decoded length from the one in the header.
    EXPECT_LT (track->lengthSeconds, 3.0);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return std::abs (q ("SELECT duration FROM tracks;").getDoubleValue() - track->lengthSeconds) < 0.01; }));
}

// A deck loading from a drive that goes while the file decodes: the deck says the file went
// away, the analysis the load queued for the same file stores nothing either, and the
// library keeps the length it had.
TEST_F (Decks, ALoadWhoseDriveGoesMidWayKeepsTheStoredLength)
{
    LoopDrive drive;
    if (! drive.available())
        GTEST_SKIP() << "needs root, loop devices and mkfs.ext4";
    const auto flac = drive.file ("set.flac");
    ASSERT_TRUE (signals::writeFile (flac, signals::sine (330.0, 44100.0, 44100 * 30), 44100.0, signals::Format::flac));
    direct.upsertTrack (flac, [&] { return LibraryService::readFileMetadata (engine.trackLoader.getFormatManager(), flac); });
    const auto row = [&] { return q ("SELECT printf('%.1f', duration) || ' ' || missing || analysis_status FROM tracks;"); };
    // Fixes the starting point: the length is known, the file is present and no analysis has been
    // done. The last check expects this same text again.
    ASSERT_EQ (row(), "30.0 00");
    // Comes after the row was stored, so the 30 seconds were read from an intact drive.
    ASSERT_TRUE (drive.cutOffFrom (flac, 0.4));

    LogCapture log;
    auto& deck = engine.getDeck (0);
    service->loadIntoDeck (0, flac);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return deck.getState() == Deck::State::LoadFailed; }, 60000));
    EXPECT_EQ (deck.getLoadError(), "Die Datei war beim Laden nicht mehr erreichbar.");
    // A load that breaks off halfway leaves no partial track and no length on the deck.
    EXPECT_EQ (deck.getLoadedTrack(), nullptr);
    EXPECT_EQ (deck.lengthSeconds.load(), 0.0);
    // The deck and the analysis meet the read error independently, and the deck may be first, so
    // the analysis is awaited through its own log line.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return log.contains ("LibraryService: Datei hier nicht lesbar (Lesefehler): " + flac.getFullPathName()); }, 60000));
    settle();
    EXPECT_EQ (row(), "30.0 00") << "length kept, not missing, analysed again later";
}

// What keeps an analysis from reading a file says what the library does with the track: a
// file that is there but may not be read here (its permissions) is not missing and is
// analysed again at the next start; a file that is gone is flagged missing. Either keeps its
// length and all that is stored for it.
TEST_F (Decks, AnAnalysisThatCouldNotReadTheFileSaysWhichAndKeepsTheTrack)
{
    struct Case
    {
        const char* what;
        std::function<void (const juce::File&)> change;
        juce::String logged, row;
    };
    // The two outcomes differ in the missing flag alone: 0 if the file is there but may not be
    // read, 1 if it is gone. Both keep status 0, so the track is still due for analysis.
    const Case cases[] = {
        { "no read permission", [] (const juce::File& f) { ::chmod (f.getFullPathName().toRawUTF8(), 0); },
          "LibraryService: Datei hier nicht lesbar (Zugriffsrechte): ", "4.0 00" },
        { "deleted", [] (const juce::File& f) { f.deleteFile(); }, "LibraryService: Datei fehlt: ", "4.0 10" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = wav (juce::String (c.what) + ".wav", 44100 * 4);
        const auto id = direct.upsertTrack (file, [&] { return LibraryService::readFileMetadata (engine.trackLoader.getFormatManager(), file); });
        const auto row = [&] { return q ("SELECT printf('%.1f', duration) || ' ' || missing || analysis_status FROM tracks WHERE id = " + juce::String (id) + ";"); };
        c.change (file);
        // Permission bits do not stop root, so the file is read as another user. The switch ends
        // with this lambda, before the result is stored, so the service works with the usual
        // rights.
        const auto result = [&] {
            const ReadingAsOtherUser otherUser;
            return AnalysisEngine::analyzeFile (engine.trackLoader.getFormatManager(), file, true, {}, {});
        }();
        LogCapture log;
        service->handleAnalysisResult (id, result);
        settle();
        EXPECT_TRUE (log.contains (c.logged + file.getFullPathName()));
        EXPECT_EQ (row(), c.row);
    }
}

namespace
{
/** Another program's connection to the library that holds its write lock until released. */
struct HeldLock
{
    sqlite3* other = nullptr;

    explicit HeldLock (const juce::File& file)
    {
        EXPECT_EQ (sqlite3_open (file.getFullPathName().toRawUTF8(), &other), SQLITE_OK);
        // Takes the write lock at once, without changing anything. Other connections can still
        // read, but their writes must wait or fail.
        EXPECT_EQ (sqlite3_exec (other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    }

    // Frees the lock even when a failed assertion leaves the test early.
    ~HeldLock() { release(); }

    void release()
    {
        // Makes a second call harmless: the test releases the lock by hand, and the destructor
        // calls this again.
        if (other == nullptr)
            return;
        sqlite3_exec (other, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close (other);
        other = nullptr;
    }
};
} // namespace

// Another program holds the library's write lock, as long as the load might wait for it: the
// deck loads with everything stored for the track all the same, because a load only reads.
// What it would note on the way (a size and date the row never held, a file not yet in the
// library) is left with a log line and written by a later load.
TEST_F (Decks, ALockHeldByAnotherProgramNeitherDelaysNorStripsALoad)
{
    // A wait for the lock would outlast the test's own: a load that waits fails here.
    service.reset();
    // The rig's own service was closed first, so that one service has the library open. The new
    // one gets its timeout, 600000 ms or ten minutes, before start.
    service = std::make_unique<LibraryService> (engine);
    service->setBusyTimeout (10 * 60 * 1000);
    // A text that the callback replaces with whatever it reports, so the wait ends on success as
    // well as on an error.
    juce::String error = "(none)";
    service->start (dbFile, [&error] (juce::String e) { error = e; });
    ASSERT_TRUE (pumpMessagesUntil ([&] { return error != "(none)"; }));
    settle();

    const auto file = wav ("stored.wav", 44100);
    const auto id = settledTrack (file);
    StoredDeckState cues;
    cues.cueSeconds = 0.25;
    cues.hotcueSeconds[4] = 0.75;
    direct.saveDeckState (id, cues);
    direct.saveAnalysis (id, 128.0, 0.1, waveformblob::write (*makeWaveform (50)), "8A", 0.9, 0.57, 0.8, LibraryService::analysisVersion, 0.5);
    // As a row stored before the library kept its files' size and date: the load notes them.
    direct.getConnection().exec ("UPDATE tracks SET file_size = 0, file_modified = 0;");
    // Written to disk but not added to the library. It becomes the unknown file further down.
    const auto fresh = wav ("fresh.wav", 44100);

    LogCapture log;
    // Taken after all the rows are in place, because the test's own connection could not write
    // past it either.
    HeldLock lock (dbFile);
    for (int deck : { 0, 1 })
    {
        const auto track = load (deck, file);
        ASSERT_NE (track, nullptr);
        EXPECT_EQ (track->info.trackId, id);
        EXPECT_EQ (track->info.bpm, 128.0);
        EXPECT_EQ (track->info.gridAnchorSeconds, 0.1);
        EXPECT_EQ (track->info.downbeatSeconds, 0.57);
        EXPECT_EQ (track->info.cueSeconds, 0.25);
        EXPECT_EQ (track->info.hotcueSeconds[4], 0.75);
        EXPECT_NE (track->info.waveform, nullptr);
        EXPECT_EQ (engine.getDeck (deck).keyText, "8A");
        EXPECT_FALSE (engine.getDeck (deck).analysisPending.load());
        EXPECT_FALSE (engine.getDeck (deck).analysisUnreadable.load());
    }
    // The row held no size or date, so the load tried to note them, could not, and went on with
    // nothing worse than this line.
    EXPECT_TRUE (log.contains ("LibraryService: Dateistand von Track " + juce::String (id) + " nicht gespeichert")) << log.lines().joinIntoString ("\n");

    // A file the library cannot take in now loads without library data.
    const auto unknown = load (2, fresh);
    ASSERT_NE (unknown, nullptr);
    // Taking a new file in needs a write, so the deck gets the audio with id 0 and no stored data.
    EXPECT_EQ (unknown->info.trackId, 0);
    EXPECT_TRUE (log.contains ("LibraryService: loadIntoDeck DB-Fehler"));

    lock.release();
    // With the lock gone, an ordinary load makes up for the note that was left out.
    load (3, file);
    settle();
    const auto seen = LibraryDatabase::FileSeen::at (file.getFullPathName());
    EXPECT_EQ (q ("SELECT file_size || ' ' || file_modified FROM tracks WHERE id = " + juce::String (id) + ";"),
               juce::String (seen.size) + " " + juce::String (seen.modifiedMs));
    // A size and date of 0 mean not noted yet, not a changed file, so filling them in must leave
    // the stored analysis in place.
    EXPECT_EQ (q ("SELECT bpm FROM tracks WHERE id = " + juce::String (id) + ";"), "128.0");
}

// A stored part that cannot be read (here its table is gone) takes nothing else with it: the
// deck gets what was read and says what is missing. Cues that were not read are not stored
// over by the deck's.
TEST_F (Decks, APartThatCannotBeReadLeavesTheRestOfTheLoad)
{
    const auto file = wav ("stored.wav", 44100);
    const auto id = settledTrack (file);
    StoredDeckState cues;
    cues.cueSeconds = 0.25;
    direct.saveDeckState (id, cues);
    direct.saveAnalysis (id, 128.0, 0.1, waveformblob::write (*makeWaveform (50)), "8A", 0.9, 0.57, 0.8, LibraryService::analysisVersion, 0.5);

    LogCapture log;
    // Renaming the table makes reads from it fail while the rest of the database works. The name
    // is put back before the next part, so each load misses one thing.
    direct.getConnection().exec ("ALTER TABLE analysis_cache RENAME TO analysis_cache_away;");
    auto track = load (0, file);
    ASSERT_NE (track, nullptr);
    EXPECT_EQ (track->info.trackId, id);
    EXPECT_EQ (track->info.bpm, 128.0);
    EXPECT_EQ (track->info.downbeatSeconds, 0.57);
    EXPECT_EQ (track->info.cueSeconds, 0.25);
    // The waveform is what the renamed table held. Tempo, downbeat and key are stored elsewhere
    // and still arrive.
    EXPECT_EQ (track->info.waveform, nullptr);
    EXPECT_EQ (engine.getDeck (0).keyText, "8A");
    EXPECT_TRUE (engine.getDeck (0).analysisUnreadable.load());
    EXPECT_FALSE (engine.getDeck (0).cuesUnreadable.load());
    EXPECT_FALSE (engine.getDeck (0).analysisPending.load()); // not analysed again over what is stored
    direct.getConnection().exec ("ALTER TABLE analysis_cache_away RENAME TO analysis_cache;");

    direct.getConnection().exec ("ALTER TABLE loops RENAME TO loops_away;");
    track = load (1, file);
    ASSERT_NE (track, nullptr);
    // The cues are read piece by piece, so a failure at the loop keeps the pieces before it, yet
    // the set as a whole is marked unreadable.
    EXPECT_EQ (track->info.cueSeconds, 0.25); // read before the loop, which could not be
    EXPECT_EQ (track->info.bpm, 128.0);
    EXPECT_NE (track->info.waveform, nullptr);
    EXPECT_TRUE (engine.getDeck (1).cuesUnreadable.load());
    EXPECT_FALSE (engine.getDeck (1).analysisUnreadable.load());
    EXPECT_TRUE (log.contains ("LibraryService: Cues von Track " + juce::String (id) + " nicht lesbar"));
    direct.getConnection().exec ("ALTER TABLE loops_away RENAME TO loops;");

    StoredDeckState edited;
    edited.cueSeconds = 0.5;
    service->saveDeckState (id, edited);
    settle();
    // The cue at index 0 is the main one. It keeps 0.25 because the save is refused for a track
    // whose last load could not read all its cues; storing the deck's set would wipe the part
    // nobody saw.
    EXPECT_EQ (q ("SELECT position FROM cue_points WHERE track_id = " + juce::String (id) + " AND idx = 0;"), "0.25");

    // A load that reads them again lets the deck's cues be stored.
    load (2, file);
    // A complete read lifts the block for the track, so the same save that was refused above now
    // changes 0.25 to 0.5.
    EXPECT_FALSE (engine.getDeck (2).cuesUnreadable.load());
    service->saveDeckState (id, edited);
    settle();
    EXPECT_EQ (q ("SELECT position FROM cue_points WHERE track_id = " + juce::String (id) + " AND idx = 0;"), "0.5");
}
