// The set creator page, painted into an image with the software renderer:
//
//   xvfb-run -a build/bench/setcreator/bench_setcreator
//
// - BM_PagePaint: the whole 1920 x 1080 page with a 300-slot plan (goal: under 16 ms).
// - BM_ComputeStats: the statistics of a 300-slot plan (goal: under 50 us; every paint runs
//   them three times).
// - BM_QueryToPaint: from "Generieren" on a 10 000-track library to the painted page: the
//   query, the planner and the paint.

#include "audio/AudioEngine.h"
#include "bench/support/MessagePump.h"
#include "library/LibraryService.h"
#include "library/Sqlite.h"
#include "look/ZelLookAndFeel.h"
#include "setcreator/SetCreatorPanel.h"

#include <benchmark/benchmark.h>

namespace
{
// fillPlan() draws an index with nextInt (12), so the table must keep at least twelve entries.
const char* const keys[] = {"Am", "Em", "Bm", "F#m", "C", "G", "D", "A", "Fm", "Cm", "Bb", "Eb"};

/** A plan of 300 slots over 300 tracks with varied keys, tempi, energies and artists. */
void fillPlan (SetCreatorPanel& page)
{
    page.pool.clear();
    page.plan = {};
    // The fixed seed gives the same tracks on each call, so figures from separate runs compare.
    juce::Random random (3);
    for (int i = 0; i < 300; ++i)
    {
        setplanner::Track t;
        t.id = i + 1;
        t.title = "Track " + juce::String (i + 1) + " Nachtfahrt";
        t.artist = "Artist " + juce::String (random.nextInt (80));
        t.key = keys[random.nextInt (12)];
        t.genre = "House";
        t.bpm = 118.0 + random.nextInt (14);
        t.energy = random.nextDouble();
        t.lengthSec = 200.0 + random.nextInt (200);
        t.rating = random.nextInt (6);
        page.pool.push_back (t);
        setplanner::Slot s;
        // A slot refers to its track by position in the pool, so track and slot are appended in
        // step.
        s.poolIndex = i;
        s.role = "Peak";
        // Half a sine wave over the set: 0.3 at slot 0, 0.9 at slot 150 and back to nearly 0.3 at
        // slot 299.
        s.targetEnergy = 0.3 + 0.6 * std::sin (i / 300.0 * 3.14159);
        page.plan.slots.push_back (s);
    }
    // 300 slots of about 5 minutes each; the lengths above run from 200 to 399 s.
    page.plan.minutes = 1500.0;
    page.selectedIndex = 0;
}

// Builds the 10 000-track database on the first call and returns the same file afterwards. The
// folder is emptied first, so rows left by an earlier run cannot add to the count.
juce::File libraryFile()
{
    static const juce::File file = [] {
        auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kavro-bench-setcreator");
        folder.deleteRecursively();
        folder.createDirectory();
        const auto f = folder.getChildFile ("library.db");
        LibraryDatabase db;
        db.open (f);
        juce::Random random (7);
        for (int batch = 0; batch < 10000; batch += 500)
        {
            // One transaction per 500 tracks makes 20 commits instead of one for each insert.
            sqlite::Database::Transaction transaction (db.getConnection());
            for (int n = batch; n < batch + 500; ++n)
            {
                const juce::String title = "Track " + juce::String (n);
                const juce::String artist = "Artist " + juce::String (n % 700);
                db.upsertTrack (juce::File ("/music/" + artist + "/" + title + ".wav"), [&] {
                    LibraryDatabase::FileMetadata m;
                    m.title = title;
                    m.artist = artist;
                    m.duration = 180.0 + random.nextInt (240);
                    return m;
                });
            }
            transaction.commit();
        }
        // Derives the analysis values from the id, so they are varied but repeatable. Track id 1
        // gets bpm 110 + 7919 % 25 = 129, rating 1, power_score 0.729 and key F#.
        db.getConnection().exec ("UPDATE tracks SET bpm = 110 + (id * 7919) % 25, rating = id % 6,"
                                 " power_score = ((id * 104729) % 1000) / 1000.0,"
                                 " key = CASE id % 4 WHEN 0 THEN 'Am' WHEN 1 THEN 'F#' WHEN 2 THEN 'C' ELSE 'Bbm' END;");
        return f;
    }();
    return file;
}

// The library service, the page and the image it is painted into, shared by the three benchmarks.
struct Setup
{
    Setup()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        library = std::make_unique<LibraryService> (engine);
        bool opened = false;
        library->start (libraryFile(), [&opened] (juce::String) { opened = true; }, true);
        // The opened callback arrives through the message loop, so the loop has to run before the
        // page is built on the library.
        pumpUntil ([&] { return opened; });
        page = std::make_unique<SetCreatorPanel> (*library);
        // Keeps the page's periodic refresh out of the measured times.
        page->stopTimer();
        page->setSize (1920, 1080);
    }

    ~Setup()
    {
        // The page holds a reference to the library, so it goes first. The default look is cleared
        // before the look member it points to is destroyed.
        page.reset();
        library.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    void paintPage()
    {
        juce::Graphics g (frame);
        page->paintEntireComponent (g, true);
    }

    ZelLookAndFeel look;
    AudioEngine engine { nullptr };
    std::unique_ptr<LibraryService> library;
    std::unique_ptr<SetCreatorPanel> page;
    juce::Image frame { juce::Image::ARGB, 1920, 1080, true, juce::SoftwareImageType() };
};

std::unique_ptr<Setup> theSetup;

// Built on first use and kept, because the benchmark library may call a benchmark function several
// times to settle its iteration count.
Setup& setup()
{
    if (theSetup == nullptr)
        theSetup = std::make_unique<Setup>();
    return *theSetup;
}

void BM_PagePaint (benchmark::State& state)
{
    auto& s = setup();
    fillPlan (*s.page);
    // The plan was changed behind the list's back, so the list must count its rows again before
    // row 0 can be selected.
    s.page->setList.updateContent();
    s.page->setList.selectRow (0);
    for (auto _ : state)
        s.paintPage();
}
BENCHMARK (BM_PagePaint)->Unit (benchmark::kMillisecond);

void BM_ComputeStats (benchmark::State& state)
{
    auto& s = setup();
    fillPlan (*s.page);
    for (auto _ : state)
        benchmark::DoNotOptimize (s.page->computeStats());
}
BENCHMARK (BM_ComputeStats)->Unit (benchmark::kMicrosecond);

void BM_QueryToPaint (benchmark::State& state)
{
    auto& s = setup();
    for (auto _ : state)
    {
        // An empty plan is the signal being waited for: slots left from the previous round would
        // end the wait at once and time only the paint.
        s.page->plan = {};
        s.page->generate();
        pumpUntil ([&] { return ! s.page->plan.slots.empty(); });
        s.paintPage();
    }
    state.counters["pool"] = (double) s.page->pool.size();
    state.counters["slots"] = (double) s.page->plan.slots.size();
}
BENCHMARK (BM_QueryToPaint)->Unit (benchmark::kMillisecond)->Iterations (10);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theSetup.reset(); // the page goes while the windowing system is still up
    return 0;
}
