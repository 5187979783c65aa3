// Memory over a long automatic-DJ set with stems: twelve generated tracks (about 90 s each)
// with their stems in the stem cache, mixed by the automatic DJ on real decks whose audio is
// pumped faster than real time (the tests' MixRig); every pumped second the retire lists are
// collected as the main component's one-second timer collects them.
//
//   taskset -c 4,5 build/bench/app/bench_long_set
//
// Counters, in MB of resident memory (VmRSS): "rss_base" with the library analysed and
// nothing loaded, "rss_after_N" after the Nth transition, "growth_2_to_10_pct", "rss_stopped"
// once the set is stopped with two tracks on the decks, "decks_need" what those two tracks
// and their stems take (2 x 4 bytes per frame for a track, 8 x 4 for its stems) and
// "stopped_over_need" what the stopped set holds beyond the base and that.
// Views hold no tracks here: the window's own share is measured by bench_main_window.

#include "bench/support/PeakMemory.h"
#include "look/GeneralOptions.h"
#include "tests/automix/MixRig.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

namespace
{
constexpr double mb = 1024.0 * 1024.0;

mixtrack::Spec trackNumber (int i)
{
    mixtrack::Spec s;
    s.bpm = 122.0 + (i % 5);
    s.keyRoot = (i * 7) % 12;
    s.minor = (i % 2) == 0;
    s.beatHz = 1500.0 + 100.0 * i;
    s.downbeatHz = 2200.0 + 80.0 * i;
    return s;
}

double rssMb() { return (double) peakmemory::currentResidentBytes() / mb; }

/** What the program holds on the heap (arenas and mapped blocks), whatever the allocator keeps. */
double heapInUseMb()
{
    const auto info = mallinfo2();
    return (double) (info.uordblks + info.hblkhd) / mb;
}

void collectRetired (MixRig& rig)
{
    for (int d = 0; d < 4; ++d)
    {
        rig.deck (d).collectRetiredTracks();
        rig.deck (d).collectRetiredStems();
    }
}

double decksNeedMb (MixRig& rig)
{
    double bytes = 0.0;
    for (int d = 0; d < 4; ++d)
    {
        if (const auto track = rig.deck (d).getLoadedTrack())
        {
            bytes += (double) track->buffer.getNumChannels() * (double) track->buffer.getNumSamples() * sizeof (float);
            if (rig.deck (d).adoptedStems.load() != nullptr || rig.deck (d).pendingStems.load() != nullptr)
                bytes += 8.0 * (double) track->buffer.getNumSamples() * sizeof (float);
        }
    }
    return bytes / mb;
}

void BM_LongSetMemory (benchmark::State& state)
{
    for (auto _ : state)
    {
        MixRig rig;
        rig.device->setRecording (false); // the rig keeps what it played otherwise: 350 kB a second
        automixopts::blendMode = 2;       // stems whenever the pair allows
        std::vector<juce::File> files;
        for (int i = 0; i < 12; ++i)
            files.push_back (rig.writeTrack ("set" + juce::String (i) + ".wav", trackNumber (i), true));
        if (rig.importAndAnalyse (files).size() != files.size())
        {
            state.SkipWithError ("the tracks were not analysed");
            return;
        }
        malloc_trim (0);
        state.counters["rss_base"] = rssMb();
        state.counters["heap_base"] = heapInUseMb();
        const double base = rssMb();

        if (! rig.loadAndPlay (0, files[0], 30.0))
        {
            state.SkipWithError ("the first track did not play");
            return;
        }
        rig.automix->setRandomSeed (7);
        rig.automix->setEnabled (true);

        std::vector<double> after;
        int stemTransitions = 0;
        int master = rig.automix->getMasterDeck(), ticks = 0;
        bool stemsSeen = false;
        while (after.size() < 10)
        {
            const bool swapped = rig.run (400.0, [&] {
                if (++ticks % 30 == 0)
                    collectRetired (rig);
                stemsSeen = stemsSeen || rig.automix->transitionUsesStems;
                return rig.automix->getMasterDeck() != master && rig.automix->getState() == AutoMixEngine::Playing;
            });
            if (! swapped)
            {
                state.SkipWithError ("the set stopped mixing");
                return;
            }
            master = rig.automix->getMasterDeck();
            stemTransitions += stemsSeen ? 1 : 0;
            stemsSeen = false;
            rig.settle();
            collectRetired (rig);
            after.push_back (rssMb());
            state.counters["heap_after_" + std::to_string (after.size())] = heapInUseMb();
            state.counters["rss_after_" + std::to_string (after.size())] = after.back();
        }

        rig.automix->setEnabled (false);
        for (int d = 0; d < 4; ++d)
            if (rig.deck (d).getState() == Deck::State::Playing)
                rig.deck (d).togglePlay();
        rig.run (2.0);
        rig.settle();
        collectRetired (rig);
        const double stopped = rssMb(), need = decksNeedMb (rig);
        state.counters["heap_in_use_stopped"] = heapInUseMb();
        state.counters["growth_2_to_10_pct"] = 100.0 * (after[9] - after[1]) / after[1];
        state.counters["rss_stopped"] = stopped;
        state.counters["decks_need"] = need;
        state.counters["stopped_over_need"] = stopped - base - need;
        state.counters["stem_transitions"] = stemTransitions;
    }
}
BENCHMARK (BM_LongSetMemory)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
