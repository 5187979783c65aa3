// The sidebar, the file commands and the folder browser of the library area:
//
//   xvfb-run -a build/bench/ui/library/bench_ui_library_files
//
// - BM_TrashAndRemove1000: 1 000 selected tracks trashed and removed; the message thread's
//   time from the answer "Ja" to the library call (goal: 200 ms).
// - BM_MoveAcrossFileSystems: a 200 MB file moved from this folder to a tmpfs folder (/0) and
//   back (/1), the message thread blocked all along (goal: under the stall watchdog's 1.5 s).
//   Skipped when /dev/shm lies on the same file system.
// - BM_Sidebar1000Containers: the answer of 1 000 containers: lines rebuilt, list updated
//   and painted (goal: 5 ms).
// - BM_BrowserFirstListing/N: the folder browser's first listing of N files, from the folder
//   given until the tree shows them all and is painted (goal for 10 000 files: 300 ms).
// The files live under a temporary home whose trash is emptied between runs.

#include "audio/AudioEngine.h"
#include "bench/support/GuiBenchmarks.h"
#include "bench/support/MessagePump.h"
#include "bench/support/ShutdownOwned.h"
#include "library/LibraryService.h"
#include "look/ZelLookAndFeel.h"
#include "ui/library/BrowserPanel.h"
#include "ui/library/LibraryPanel.h"
#include "ui/library/TrackFiles.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <sys/stat.h>

namespace
{
juce::File benchFolder()
{
    static const juce::File folder = [] {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kavro-bench-library-files");
        f.deleteRecursively();
        f.createDirectory();
        // The trash and the settings of this run stay inside the folder.
        ::setenv ("XDG_DATA_HOME", f.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
        return f;
    }();
    return folder;
}

struct Setup
{
    Setup()
    {
        benchFolder();
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        library = std::make_unique<LibraryService> (engine);
        bool opened = false;
        library->start (benchFolder().getChildFile ("library.db"), [&opened] (juce::String) { opened = true; }, true);
        pumpUntil ([&] { return opened; });
        panel = std::make_unique<LibraryPanel> (engine, *library);
        panel->stopTimer();
        panel->setSize (1400, 600);
    }

    ~Setup()
    {
        panel.reset();
        library.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    void settle()
    {
        bool reached = false;
        library->enqueue ([&reached] { juce::MessageManager::callAsync ([&reached] { reached = true; }); }, false);
        pumpUntil ([&] { return reached; });
    }

    ZelLookAndFeel look;
    AudioEngine engine { nullptr };
    std::unique_ptr<LibraryService> library;
    std::unique_ptr<LibraryPanel> panel;
};

Setup& setup() { return shutdownOwned<Setup>(); }

void BM_TrashAndRemove1000 (benchmark::State& state)
{
    auto& s = setup();
    const auto music = benchFolder().getChildFile ("trash-me");
    for (auto _ : state)
    {
        state.PauseTiming();
        benchFolder().getChildFile ("data/Trash").deleteRecursively();
        music.createDirectory();
        std::vector<LibraryPanel::TrackTarget> targets;
        for (int i = 0; i < 1000; ++i)
        {
            const auto f = music.getChildFile ("track " + juce::String (i) + ".mp3");
            f.replaceWithText ("x");
            targets.push_back ({ (long long) i + 1, f.getFullPathName(), false });
        }
        state.ResumeTiming();
        s.panel->performRemoval (targets, true);
        state.PauseTiming();
        s.settle();
        state.ResumeTiming();
    }
}
BENCHMARK (BM_TrashAndRemove1000)->Unit (benchmark::kMillisecond)->Iterations (5);

void BM_MoveAcrossFileSystems (benchmark::State& state)
{
    const juce::File shm ("/dev/shm");
    struct stat a {}, b {};
    if (::stat ("/dev/shm", &a) != 0 || ::stat (benchFolder().getFullPathName().toRawUTF8(), &b) != 0 || a.st_dev == b.st_dev)
    {
        state.SkipWithError ("no second file system");
        return;
    }
    const auto local = benchFolder().getChildFile ("big.wav");
    const auto remote = shm.getChildFile ("kavro-bench-big.wav");
    std::vector<char> block ((size_t) 1 << 20, 7);
    for (auto _ : state)
    {
        state.PauseTiming();
        local.deleteFile();
        remote.deleteFile();
        const auto source = state.range (0) == 0 ? local : remote;
        {
            juce::FileOutputStream out (source);
            for (int i = 0; i < 200; ++i)
                out.write (block.data(), block.size());
        }
        state.ResumeTiming();
        const auto result = trackfiles::moveNoReplace (source, source == local ? remote : local);
        benchmark::DoNotOptimize (result);
    }
    local.deleteFile();
    remote.deleteFile();
}
BENCHMARK (BM_MoveAcrossFileSystems)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (3);

void BM_Sidebar1000Containers (benchmark::State& state)
{
    auto& p = *setup().panel;
    std::vector<LibraryDatabase::PlaylistInfo> answer;
    for (int i = 0; i < 1000; ++i)
    {
        LibraryDatabase::PlaylistInfo c;
        c.id = i + 1;
        c.name = "Container " + juce::String (i);
        c.kind = i < 300 ? 1 : 0;
        c.icon = i % 7;
        c.colour = i % 3 == 0 ? 0xff3498db : 0;
        c.trackCount = i;
        answer.push_back (c);
    }
    juce::Image frame (juce::Image::ARGB, p.sidebarList.getWidth(), p.sidebarList.getHeight(), true);
    for (auto _ : state)
    {
        p.containers = answer;
        p.rebuildSidebarRows();
        p.sidebarList.updateContent();
        p.sidebarList.selectRow (0);
        juce::Graphics g (frame);
        p.sidebarList.paintEntireComponent (g, true);
    }
    state.counters["lines"] = (double) p.sidebarRows.size();
}
BENCHMARK (BM_Sidebar1000Containers)->Unit (benchmark::kMillisecond);

void BM_BrowserFirstListing (benchmark::State& state)
{
    auto& s = setup();
    const int count = (int) state.range (0);
    const auto crate = benchFolder().getChildFile ("crate-" + juce::String (count));
    if (! crate.isDirectory())
    {
        crate.createDirectory();
        for (int i = 0; i < count; ++i)
            crate.getChildFile ("track " + juce::String (i).paddedLeft ('0', 5) + ".mp3").replaceWithText ("x");
    }
    juce::Image frame (juce::Image::ARGB, 900, 600, true);
    for (auto _ : state)
    {
        BrowserPanel browser (s.engine, *s.library, nullptr);
        browser.setSize (900, 600);
        browser.setRootFolder (crate);
        pumpUntil ([&] { return browser.tree.getNumRowsInTree() == count; }, 600000);
        juce::Graphics g (frame);
        browser.paintEntireComponent (g, true);
    }
}
BENCHMARK (BM_BrowserFirstListing)->Arg (1000)->Arg (10000)->Unit (benchmark::kMillisecond)->Iterations (5);
} // namespace

int main (int argc, char** argv) { return runGuiBenchmarks (argc, argv); }
