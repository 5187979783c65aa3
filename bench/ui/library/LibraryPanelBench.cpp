// The library page on a 100 000-track library (realistic titles, artists and genres), with
// the real library service and a 1600 x 900 panel painted into an image:
//
//   xvfb-run -a build/bench/ui/library/bench_ui_library_panel
//
// - BM_SearchToFirstPaint/0: all rows; /1: a two-word search. "wall_ms": from the refresh to
//   the first frame painted with the new rows. The same answer is then applied again with its
//   parts timed: "library_ms" the measuring of the rows' texts beside the query on the library
//   thread; "apply_ms" (wall) and "apply_cpu_ms" (the thread's CPU time) the message thread's
//   share: swapping the rows in, column sizing, table update and the paint ("paint_ms").
// - BM_ScrollFrame: one frame of the table's visible rows after a scroll by one row, caches
//   warm.
// - BM_TimerTick: the 100 ms tick with four playing decks while 100 000 tracks wait for
//   analysis.
// - "panel_mb" of BM_SearchToFirstPaint/0: resident memory the panel with 100 000 rows adds.

#include "audio/AudioEngine.h"
#include "bench/support/GuiBenchmarks.h"
#include "bench/support/MessagePump.h"
#include "bench/support/ShutdownOwned.h"
#include "bench/support/PeakMemory.h"
#include "library/LibraryService.h"
#include "library/Sqlite.h"
#include "look/ZelLookAndFeel.h"
#include "ui/library/LibraryPanel.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <thread>

namespace
{
constexpr int libraryTracks = 100000;
const char* const words[] = { "Night", "Summer", "Love", "Deep", "Fire", "Dream", "City", "Light", "Shadow", "Ocean",
                              "Heart", "Rhythm", "Gold", "Echo", "Storm", "Blue", "Wild", "Eternal", "Velvet", "Midnight" };
const char* const genres[] = { "House", "Techno", "Deep House", "Disco", "Tech House", "Progressive", "Drum & Bass", "Ambient" };

using Clock = std::chrono::steady_clock;
double msSince (Clock::time_point t) { return std::chrono::duration<double, std::milli> (Clock::now() - t).count(); }

/** CPU time of the calling thread, which the machine's load does not stretch. */
double threadCpuMs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}

juce::File benchFolder()
{
    static const juce::File folder = [] {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kavro-bench-library-panel");
        f.deleteRecursively();
        f.createDirectory();
        return f;
    }();
    return folder;
}

juce::File libraryFile()
{
    static const juce::File file = [] {
        const auto f = benchFolder().getChildFile ("library.db");
        LibraryDatabase db;
        db.open (f);
        juce::Random random (7);
        for (int batch = 0; batch < libraryTracks; batch += 500)
        {
            sqlite::Database::Transaction transaction (db.getConnection());
            for (int n = batch; n < batch + 500; ++n)
            {
                const juce::String title = juce::String (words[random.nextInt (20)]) + " " + words[random.nextInt (20)] + " " + juce::String (n);
                const juce::String artist = juce::String ("Artist ") + words[random.nextInt (20)] + " " + juce::String (n % 3000);
                const juce::String genre = genres[random.nextInt (8)];
                const juce::File track ("/music/" + genre + "/" + artist + "/" + title + ".mp3");
                db.upsertTrack (track, [&] {
                    LibraryDatabase::FileMetadata m;
                    m.title = title;
                    m.artist = artist;
                    m.duration = 120.0 + random.nextInt (300);
                    return m;
                });
            }
            transaction.commit();
        }
        db.getConnection().exec ("UPDATE tracks SET bpm = 90 + (id * 7919) % 90 + (id % 10) / 10.0, rating = id % 6,"
                                 " power_score = ((id * 104729) % 1000) / 1000.0, key = CASE id % 3 WHEN 0 THEN 'Am' WHEN 1 THEN 'F#' ELSE 'Bbm' END,"
                                 " genre = CASE id % 4 WHEN 0 THEN 'House' WHEN 1 THEN 'Techno' WHEN 2 THEN 'Disco' ELSE 'Ambient' END;"
                                 "INSERT INTO beatgrids (track_id, first_beat, beat_length, confidence, locked)"
                                 " SELECT id, 0.05, 0.5, (id % 100) / 100.0, 0 FROM tracks WHERE id % 5 != 0;");
        return f;
    }();
    return file;
}

struct Setup
{
    Setup()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        library = std::make_unique<LibraryService> (engine);
        bool opened = false;
        library->start (libraryFile(), [&opened] (juce::String) { opened = true; }, true);
        pumpUntil ([&] { return opened; });
        const auto before = peakmemory::currentResidentBytes();
        panel = std::make_unique<LibraryPanel> (engine, *library);
        panel->stopTimer();
        panel->setSize (1600, 900);
        pumpUntil ([&] { return panel->rows.size() == (size_t) libraryTracks; });
        panelBytes = peakmemory::currentResidentBytes() - before;
    }

    ~Setup()
    {
        panel.reset();
        library.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    juce::Image frame { juce::Image::ARGB, 1600, 900, true };
    void paintTable()
    {
        juce::Graphics g (frame);
        panel->table.paintEntireComponent (g, true);
    }

    ZelLookAndFeel look;
    AudioEngine engine { nullptr };
    std::unique_ptr<LibraryService> library;
    std::unique_ptr<LibraryPanel> panel;
    std::int64_t panelBytes = 0;
};

Setup& setup() { return shutdownOwned<Setup>(); }

void BM_SearchToFirstPaint (benchmark::State& state)
{
    auto& s = setup();
    auto& p = *s.panel;
    const juce::String search = state.range (0) == 0 ? juce::String() : juce::String ("night dream");
    double wallMs = 0.0, libraryMs = 0.0, applyMs = 0.0, applyCpuMs = 0.0, paintMs = 0.0;
    for (auto _ : state)
    {
        // The whole cycle: query and measuring on the library thread, the answer, the paint.
        const auto start = Clock::now();
        p.rows = {}; // the answer fills it again
        p.searchBox.setText (search, false);
        p.refresh();
        pumpUntil ([&] { return ! p.rows.empty(); });
        s.paintTable();
        wallMs += msSince (start);

        // The same answer again, its parts timed one by one: the library thread's measuring,
        // then the message thread's share (swapping the rows in, sizing, the first paint).
        // The rows are measured on a thread of their own, as the library thread makes and
        // measures an answer, so the message thread finds them where it would.
        TrackList answer;
        RowColumnWidths widths;
        std::thread library ([&, table = p.rowWidthsTable()] {
            answer = p.rows;
            const auto measuring = Clock::now();
            widths = RowColumnWidths::measure (answer, *table);
            libraryMs += msSince (measuring);
        });
        library.join();
        const auto apply = Clock::now();
        const auto applyCpu = threadCpuMs();
        p.applyRows (std::move (answer), std::move (widths), search.isEmpty());
        const auto paint = Clock::now();
        s.paintTable();
        paintMs += msSince (paint);
        applyMs += msSince (apply);
        applyCpuMs += threadCpuMs() - applyCpu;
    }
    const auto n = (double) state.iterations();
    state.counters["wall_ms"] = wallMs / n;
    state.counters["library_ms"] = libraryMs / n;
    state.counters["apply_ms"] = applyMs / n;
    state.counters["apply_cpu_ms"] = applyCpuMs / n;
    state.counters["paint_ms"] = paintMs / n;
    state.counters["rows"] = (double) p.rows.size();
    if (state.range (0) == 0)
        state.counters["panel_mb"] = (double) s.panelBytes / (1024.0 * 1024.0);
}
BENCHMARK (BM_SearchToFirstPaint)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (10);

void BM_ScrollFrame (benchmark::State& state)
{
    auto& s = setup();
    auto& p = *s.panel;
    p.searchBox.setText ({}, false);
    p.refresh();
    p.rows = {};
    pumpUntil ([&] { return p.rows.size() == (size_t) libraryTracks; });
    // Warm the caches of the first screens.
    for (int y = 0; y < 40 * 26; y += 26)
    {
        p.table.getViewport()->setViewPosition (0, y);
        s.paintTable();
    }
    bool idle = false;
    s.library->enqueue ([&idle] { juce::MessageManager::callAsync ([&idle] { idle = true; }); }, true);
    pumpUntil ([&] { return idle; });
    int y = 0;
    for (auto _ : state)
    {
        y = (y + 26) % (40 * 26);
        p.table.getViewport()->setViewPosition (0, y);
        s.paintTable();
    }
}
BENCHMARK (BM_ScrollFrame)->Unit (benchmark::kMillisecond);

void BM_TimerTick (benchmark::State& state)
{
    auto& s = setup();
    auto& p = *s.panel;
    // A long file keeps the analysis on its first job, so the backlog stands still.
    const auto wav = benchFolder().getChildFile ("long.wav");
    if (! wav.existsAsFile())
    {
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (wav.createOutputStream().release(), 44100.0, 2, 16, {}, 0));
        juce::AudioBuffer<float> buffer (2, 44100 * 60);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (0, i, 0.2f * (float) std::sin (i * 0.05)), buffer.setSample (1, i, buffer.getSample (0, i));
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }
    auto* analysis = s.library->getAnalysisEngine();
    for (long long id = 1; id <= libraryTracks; ++id)
        analysis->enqueue (id, wav, false);
    for (int d = 0; d < 4; ++d)
    {
        s.library->loadIntoDeck (d, wav);
        pumpUntil ([&] { return s.engine.getDeck (d).getLoadedTrack() != nullptr; });
        s.engine.getDeck (d).state.store (Deck::State::Playing);
    }
    p.timerCallback();
    double worst = 0.0;
    for (auto _ : state)
    {
        const auto t = Clock::now();
        p.timerCallback();
        worst = juce::jmax (worst, msSince (t));
    }
    state.counters["worst_ms"] = worst;
    state.counters["queued"] = (double) p.queuedAnalysisIds.size();
    for (int d = 0; d < 4; ++d)
        s.engine.getDeck (d).state.store (Deck::State::Paused);
}
BENCHMARK (BM_TimerTick)->Unit (benchmark::kMicrosecond)->Iterations (200);
} // namespace

int main (int argc, char** argv) { return runGuiBenchmarks (argc, argv); }
