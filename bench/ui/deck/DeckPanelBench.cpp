// The deck panel at the size it has in the 1440 x 900 four-deck layout (720 x 340):
//
//   xvfb-run -a build/bench/ui/deck/bench_ui_deck_panel
//
// - BM_PanelFullRepaint: one whole panel (its own painting and every child: jog display
//   with a jog effect, LCD hidden, both waveforms) for a playing deck; "frame_pct" (from
//   wall time) and "frame_pct_cpu" (from CPU time, "cpu_ms") are the share of a 16.7 ms
//   frame one repaint takes.
// - BM_PanelTick: the 20 Hz refresh over 1000 ticks of a playing deck with a library
//   track: mean and worst time, and heap allocations per tick.
// - BM_EmptyPanelRepaints: a panel without a track in a window, its timers running for
//   real: how often per second the window repaints.

#include "audio/AudioEngine.h"
#include "bench/support/GuiBenchmarks.h"
#include "bench/support/ThreadCpuClock.h"
#include "bench/ui/deck/MusicWaveform.h"
#include "core/ViewClock.h"
#include "library/LibraryService.h"
#include "look/DeckDisplayOptions.h"
#include "look/ZelLookAndFeel.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestAudioDevice.h"
#include "ui/deck/DeckPanel.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double frameMs = 1000.0 / 60.0;
constexpr int panelWidth = 720, panelHeight = 340;

/** An engine on the test device and a library service (its database stays closed: the
    panel only queues work there), with the application's look-and-feel. */
struct Bench
{
    Bench()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        testdevice::open (engine.deviceManager, 2, 48000.0, 512);
    }
    ~Bench() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    /** A 6-minute track at 128 BPM published on deck 0 by hand, playing at 100 s. */
    void play (std::int64_t trackId = 0)
    {
        auto track = std::make_shared<LoadedTrack>();
        track->sampleRate = 48000.0;
        track->lengthSeconds = 360.0;
        track->title = "Nightdrive - Neon Avenue (Extended Mix)";
        track->info.trackId = trackId;
        track->info.bpm = 128.0;
        track->info.downbeatSeconds = 0.0;
        track->info.key = "8A";
        track->info.waveform = musicWaveform (360.0);
        deck().injectTrackForTesting (track);
        deck().state = Deck::State::Playing;
        deck().currentBpm = 128.0;
        at (100.0);
    }

    void at (double seconds)
    {
        auto& d = deck();
        d.positionSeconds = seconds;
        d.positionSpeed = 1.0;
        d.positionTimeMs = viewclock::nowMs();
        d.beatPhase = std::fmod (seconds * 128.0 / 60.0, 1.0);
        d.barPhase = std::fmod (seconds * 128.0 / 240.0, 1.0);
    }

    Deck& deck() { return engine.getDeck (0); }

    ZelLookAndFeel look;
    AudioEngine engine { nullptr };
    LibraryService library { engine };
    juce::AudioThumbnailCache thumbnails { 8 };
};

void BM_PanelFullRepaint (benchmark::State& state)
{
    Bench bench;
    jogfx::enabled = true;
    jogfx::effect = (int) state.range (0);
    bench.play();
    DeckPanel panel (bench.engine, bench.library, 0, bench.thumbnails);
    panel.stopTimer();
    panel.setSize (panelWidth, panelHeight);
    juce::Image image (juce::Image::ARGB, panelWidth, panelHeight, true);

    double position = 100.0, total = 0.0, cpu = 0.0;
    for (auto _ : state)
    {
        viewclock::frozenMs += frameMs;
        bench.at (position += frameMs / 1000.0);
        panel.timerCallback();
        panel.overviewWaveform.refresh();
        panel.detailWaveform.refresh();
        panel.jogDisplay.tick();
        panel.phaseMeter.tick();

        juce::Graphics g (image);
        const auto start = juce::Time::getHighResolutionTicks();
        const double cpuStart = threadCpuSeconds();
        panel.paintEntireComponent (g, true);
        cpu += threadCpuSeconds() - cpuStart;
        const double s = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);
        state.SetIterationTime (s);
        total += s;
    }
    const auto paints = (double) std::max<std::int64_t> (1, state.iterations());
    state.counters["frame_pct"] = 100.0 * total / paints / (frameMs / 1000.0);
    state.counters["cpu_ms"] = 1000.0 * cpu / paints;
    state.counters["frame_pct_cpu"] = 100.0 * cpu / paints / (frameMs / 1000.0);
    state.SetLabel (jogEffectNames()[(int) state.range (0)].toStdString());
}
BENCHMARK (BM_PanelFullRepaint)->Arg (0)->Arg (8)->UseManualTime()->Unit (benchmark::kMicrosecond);

void BM_PanelTick (benchmark::State& state)
{
    Bench bench;
    bench.play (42);
    DeckPanel panel (bench.engine, bench.library, 0, bench.thumbnails);
    panel.stopTimer();
    panel.setSize (panelWidth, panelHeight);
    panel.timerCallback(); // the new track: cover request and play count, once

    for (auto _ : state)
    {
        double total = 0.0, worst = 0.0;
        std::int64_t allocations = 0;
        double position = 100.0;
        for (int i = 0; i < 1000; ++i)
        {
            viewclock::frozenMs += 50.0;
            bench.at (position += 0.05);
            const auto start = juce::Time::getHighResolutionTicks();
            AllocationCounter counter;
            panel.timerCallback();
            allocations += counter.allocations();
            const double s = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);
            total += s;
            worst = std::max (worst, s);
        }
        state.SetIterationTime (total);
        state.counters["mean_us"] = total / 1000.0 * 1.0e6;
        state.counters["worst_us"] = worst * 1.0e6;
        state.counters["allocs_per_tick"] = (double) allocations / 1000.0;
    }
}
BENCHMARK (BM_PanelTick)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (3);

/** The top of a window: counts how often the window paints (any child's repaint reaches
    the screen through a paint of the window's top component). */
struct CountingHost : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        ++paints;
        g.fillAll (juce::Colours::black);
    }
    int paints = 0;
};

void BM_EmptyPanelRepaints (benchmark::State& state)
{
    const auto frozen = viewclock::frozenMs;
    viewclock::frozenMs = -1.0; // the timers run on the real clock here
    Bench bench;
    jogfx::enabled = state.range (0) != 0;
    for (auto _ : state)
    {
        CountingHost host;
        DeckPanel panel (bench.engine, bench.library, 0, bench.thumbnails);
        host.setSize (panelWidth, panelHeight);
        panel.setBounds (host.getLocalBounds());
        host.addAndMakeVisible (panel);
        host.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        host.setVisible (true);

        juce::MessageManager::getInstance()->runDispatchLoopUntil (1000); // settle: first paints
        const int before = host.paints;
        const double seconds = 3.0;
        juce::MessageManager::getInstance()->runDispatchLoopUntil ((int) (seconds * 1000.0));
        state.counters["repaints_per_s"] = (host.paints - before) / seconds;
        host.removeFromDesktop();
    }
    state.SetLabel (state.range (0) != 0 ? "jog effect on" : "jog effect off");
    viewclock::frozenMs = frozen;
}
BENCHMARK (BM_EmptyPanelRepaints)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (1);
} // namespace

int main (int argc, char** argv)
{
    viewclock::frozenMs = 10000.0;
    return runGuiBenchmarks (argc, argv);
}
