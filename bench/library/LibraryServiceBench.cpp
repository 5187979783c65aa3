/*
 * Measures how long a folder import takes and how quickly a track reaches a deck while the library
 * is idle, importing, or locked by another connection. The import and deck benchmarks share one
 * generated music folder and one audio engine, both built on first use and kept for the process.
 * Every iteration opens a new library in its own numbered folder. Results arrive through callbacks
 * or the deck's load generation, so the code pumps messages until a captured flag or that number
 * changes.
 */
#include "audio/AudioEngine.h"
#include "bench/support/GuiBenchmarks.h"
#include "bench/support/MessagePump.h"
#include "library/LibraryService.h"
#include "library/TagWriter.h"
#include "library/WaveformBlob.h"

#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr int numFiles = 2000;

juce::File benchFolder()
{
    static const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kavro-bench-import");
    return folder;
}

// Writes three seconds of a stereo 16-bit sine at about 220 Hz (0.0314 × 44100 / 2π). Returns
// false when the stream cannot be opened or the format gives no writer.
bool writeSource (const juce::File& file, juce::AudioFormat& format)
{
    juce::AudioBuffer<float> buffer (2, 44100 * 3);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            buffer.setSample (c, i, 0.3f * (float) std::sin (0.0314 * i));
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), 44100.0, 2, 16, {}, 0));
    if (writer == nullptr)
        return false;
    // The writer owns the stream from here. Releasing it before the null check would leak it on
    // failure, and not releasing it would delete it twice.
    stream.release();
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

/** 2 000 tagged files of three seconds, a quarter each WAV, FLAC, Ogg Vorbis and MP3. */
juce::File music()
{
    // The lambda runs once per process. It empties the folder first, so files left by an earlier
    // run cannot raise the import count.
    static const juce::File folder = [] {
        const auto root = benchFolder().getChildFile ("music");
        root.deleteRecursively();
        root.createDirectory();
        const auto sources = benchFolder().getChildFile ("sources");
        sources.createDirectory();

        juce::WavAudioFormat wav;
        juce::FlacAudioFormat flac;
        juce::OggVorbisAudioFormat ogg;
        writeSource (sources.getChildFile ("s.wav"), wav);
        writeSource (sources.getChildFile ("s.flac"), flac);
        writeSource (sources.getChildFile ("s.ogg"), ogg);
        const juce::String lame = "lame --quiet '" + sources.getChildFile ("s.wav").getFullPathName() + "' '"
                                  + sources.getChildFile ("s.mp3").getFullPathName() + "'";
        const bool haveMp3 = std::system (lame.toRawUTF8()) == 0;

        // Without a working lame the last quarter becomes WAV, which keeps the total at numFiles.
        const char* extensions[] = { "wav", "flac", "ogg", haveMp3 ? "mp3" : "wav" };
        for (int i = 0; i < numFiles; ++i)
        {
            const juce::String ext = extensions[i % 4];
            // The track number keeps paths unique. File 100 becomes "Artist 3/Album 9/Track
            // 100.wav"; files 0 and 1 give the fixed paths the deck benchmarks load, so changing
            // this scheme means changing those too.
            const auto file = root.getChildFile ("Artist " + juce::String (i % 97) + "/Album " + juce::String (i % 13) + "/Track "
                                                 + juce::String (i) + "." + ext);
            file.getParentDirectory().createDirectory();
            sources.getChildFile ("s." + ext).copyFileTo (file);
            tagwriter::writeTags (file, { "Title " + juce::String (i), "Artist " + juce::String (i % 97), "Album " + juce::String (i % 13),
                                          "House", "", "8A" });
        }
        return root;
    }();
    return folder;
}

AudioEngine& audioEngine()
{
    static AudioEngine engine (nullptr);
    return engine;
}

/** A service on a fresh, empty library file. */
std::unique_ptr<LibraryService> freshService (int round)
{
    const auto db = benchFolder().getChildFile ("db-" + juce::String (round)).getChildFile ("library.db");
    db.getParentDirectory().deleteRecursively();
    auto service = std::make_unique<LibraryService> (audioEngine());
    bool opened = false;
    // The callback writes to a local by reference, so the function has to wait for it before
    // returning.
    service->start (db, [&opened] (juce::String) { opened = true; });
    pumpUntil ([&] { return opened; });
    return service;
}
} // namespace

static void BM_ImportFolder2000 (benchmark::State& state)
{
    const auto folder = music();
    int round = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto service = freshService (round++);
        bool finished = false;
        int added = 0;
        state.ResumeTiming();

        service->scanFolder (folder, [&] (LibraryService::ScanProgress p) {
            // Progress is reported more than once; only the finishing report supplies the total.
            if (p.finished)
            {
                finished = true;
                added = p.added;
            }
        });
        pumpUntil ([&] { return finished; });

        state.PauseTiming();
        // An import that skipped files would look faster than it is, so a short count makes the
        // run an error.
        if (added != numFiles)
            state.SkipWithError ("not every file was imported");
        // Destroyed untimed, and before the flags its callback refers to, which were declared
        // later and would otherwise go first.
        service.reset();
        state.ResumeTiming();
    }
    // A rate counter is divided by the elapsed time: three iterations give 6000 files, so 12
    // seconds would show 500 per second.
    state.counters["files_per_second"] = benchmark::Counter (numFiles * (double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (BM_ImportFolder2000)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);

// From loadIntoDeck to the deck starting its load on the message thread, with the library
// idle (0) or in the middle of importing the 2 000 files (1).
static void BM_DeckLoadLatency (benchmark::State& state)
{
    const auto folder = music();
    const bool duringImport = state.range (0) == 1;
    const auto track = folder.getChildFile ("Artist 0/Album 0/Track 0.wav");
    auto& deck = audioEngine().getDeck (0);
    // Rounds start at 100 here and at 200 below, so each benchmark's database folders stay apart
    // from the others'.
    int round = 100;
    double worstMs = 0.0;
    for (auto _ : state)
    {
        auto service = freshService (round++);
        // When idle both flags start true, so the waits on them pass at once.
        bool importStarted = ! duringImport, finished = ! duringImport;
        if (duringImport)
        {
            service->scanFolder (folder, [&] (LibraryService::ScanProgress p) {
                if (p.processed >= 100)
                    importStarted = true;
                finished = finished || p.finished;
            });
            pumpUntil ([&] { return importStarted; });
        }

        // Read before the load is requested; read afterwards, it could already hold the new value
        // and the wait would miss the change.
        const int generation = deck.getLoadGeneration();
        const auto start = juce::Time::getHighResolutionTicks();
        service->loadIntoDeck (0, track);
        pumpUntil ([&] { return deck.getLoadGeneration() != generation; });
        const double seconds = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);
        state.SetIterationTime (seconds);
        worstMs = std::max (worstMs, seconds * 1000.0);

        // Tested before cancelling, since the cancelled import is also expected to set the flag.
        if (duringImport && finished)
            state.SkipWithError ("the import ended before the deck load was asked for");
        // The wait relies on a cancelled import still sending a finishing report; after it, the
        // captured locals can go out of scope.
        service->cancelImport();
        pumpUntil ([&] { return finished; });
        service.reset();
    }
    // The slowest single load, which the averaged time would hide.
    state.counters["worst_ms"] = worstMs;
    state.SetLabel (duringImport ? "during a 2000-file import" : "idle library");
}
BENCHMARK (BM_DeckLoadLatency)->Arg (0)->Arg (1)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5);

// From loadIntoDeck to the deck starting its load on the message thread, for an analysed track
// with cues, grid, key and waveform, with the library free (0) or its write lock held by another
// program all the while (1), as a second sqlite3 holding "BEGIN IMMEDIATE" does. "grid" counts
// the loads that brought the stored tempo along.
static void BM_DeckLoadWithHeldLock (benchmark::State& state)
{
    const bool locked = state.range (0) == 1;
    const auto track = music().getChildFile ("Artist 1/Album 1/Track 1.flac");
    auto& deck = audioEngine().getDeck (1);
    int round = 200, withGrid = 0, loads = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto service = freshService (round++);
        // The round was already incremented above, so round - 1 names the folder just opened.
        const auto file = benchFolder().getChildFile ("db-" + juce::String (round - 1)).getChildFile ("library.db");
        {
            // A second connection seeds the track, and its scope ends before the lock is taken, so
            // it plays no part in the timed load.
            LibraryDatabase direct;
            direct.open (file, false);
            const auto id = direct.upsertTrack (track, {});
            StoredDeckState cues;
            cues.cueSeconds = 0.5;
            cues.hotcueSeconds[0] = 1.0;
            direct.saveDeckState (id, cues);
            WaveformData waveform;
            // One point per 512 samples is about 86.13 per second, so three seconds need 258.4,
            // rounded up to the 259 values in each band.
            waveform.pointsPerSecond = 44100.0 / 512.0;
            for (auto* band : { &waveform.level, &waveform.low, &waveform.mid, &waveform.high })
                band->assign (259, 100);
            direct.saveAnalysis (id, 124.0, 0.1, waveformblob::write (waveform), "8A", 0.9, 0.1, 0.9, LibraryService::analysisVersion, 0.5);
            direct.saveCoverThumbnail (id, {});
        }
        sqlite3* other = nullptr;
        if (locked)
        {
            sqlite3_open (file.getFullPathName().toRawUTF8(), &other);
            // IMMEDIATE takes SQLite's write lock at once instead of at the first write. It stays
            // held through the whole load, until the rollback.
            sqlite3_exec (other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
        }
        const int generation = deck.getLoadGeneration();
        state.ResumeTiming();

        service->loadIntoDeck (1, track);
        pumpUntil ([&] { return deck.getLoadGeneration() != generation; }, 60000);

        state.PauseTiming();
        // The timed part ends when the load starts; this untimed wait lets it end, either way,
        // before the tempo is read.
        pumpUntil ([&] { return deck.getState() == Deck::State::Loaded || deck.getState() == Deck::State::LoadFailed; }, 60000);
        // An exact comparison works because 124 has an exact floating-point form. Four matches in
        // five loads would give a "grid" of 0.8.
        withGrid += deck.trackBpm.load() == 124.0 ? 1 : 0;
        ++loads;
        if (other != nullptr)
        {
            // The lock is released before the service is destroyed, so its shutdown does not run
            // against it.
            sqlite3_exec (other, "ROLLBACK;", nullptr, nullptr, nullptr);
            sqlite3_close (other);
        }
        service.reset();
        state.ResumeTiming();
    }
    state.counters["grid"] = loads > 0 ? (double) withGrid / loads : 0.0;
    state.SetLabel (locked ? "write lock held by another program" : "library free");
}
// Wall time is used because this thread's CPU time would leave out time spent waiting on the lock.
BENCHMARK (BM_DeckLoadWithHeldLock)->ArgName ("locked")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (5);

int main (int argc, char** argv) { return runGuiBenchmarks (argc, argv); }
