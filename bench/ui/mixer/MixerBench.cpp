// The mixer and status bars under load:
//
//   xvfb-run -a build/bench/ui/mixer/bench_ui_mixer
//
// - BM_MixerFullRepaint: the whole mixer at the size it has in the 1440 x 900 layout,
//   with four decks playing; "frame_pct" is the share of a 16.7 ms frame one repaint takes,
//   "frame_pct_cpu" the same from the CPU time the repaint used (what a loaded machine does
//   not inflate), "face_rebuilds" how often the panel face was made.
// - BM_MixerMetersTick: one 33 ms round of every meter (four channel meters, two master
//   meters, the phase meter, the limiter lamp) with what each round repaints; "core_pct" is
//   the share of one core 30 rounds a second take.
// - BM_StatusBarTick: the status bar's 500 ms tick reading the kernel's load files, with the
//   centre block repainted.
// - BM_PluginChoiceToProcessing: from a choice in a rack's plug-in box to the first block
//   the slot runs the test gain plug-in in (installed into a temporary HOME and scanned).

#include "audio/AudioEngine.h"
#include "audio/PluginHost.h"
#include "bench/support/GuiBenchmarks.h"
#include "bench/support/ThreadCpuClock.h"
#include "look/ZelLookAndFeel.h"
#include "tests/audio/TestPlugins.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestAudioDevice.h"
#include "ui/mixer/FxRackPanel.h"
#include "ui/mixer/MixerPanel.h"
#include "ui/mixer/StatusBar.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double frameMs = 1000.0 / 60.0;

/** An engine on the 4-output test device with a sine playing on every deck. */
struct PlayingEngine
{
    TempFolder folder;
    AudioEngine engine { nullptr };
    TestAudioDevice* device = testdevice::open (engine.deviceManager, 4, 48000.0, 512);

    PlayingEngine()
    {
        device->setRecording (false);
        juce::AudioBuffer<float> sine (2, 48000 * 20);
        for (int i = 0; i < sine.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                sine.setSample (c, i, 0.5f * (float) std::sin (i * 0.05));
        const auto file = folder.file ("sine.wav");
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 2, 16, {}, 0));
            writer->writeFromAudioSampleBuffer (sine, 0, sine.getNumSamples());
        }
        for (int d = 0; d < 4; ++d)
        {
            auto& deck = engine.getDeck (d);
            deck.loadTrack (file, engine.trackLoader, {});
            pumpMessagesUntil ([&deck] { return deck.state.load() != Deck::State::Loading; }, 20000);
            device->pump();
            deck.togglePlay();
        }
        device->pumpBlocks (20);
    }
};

void BM_MixerFullRepaint (benchmark::State& state)
{
    PlayingEngine rig;
    ZelLookAndFeel look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    {
        MixerPanel mixer (rig.engine);
        mixer.setSize (288, 560);
        juce::Image image (juce::Image::ARGB, mixer.getWidth(), mixer.getHeight(), true);
        double paintMs = 0.0, cpuMs = 0.0;
        for (auto _ : state)
        {
            rig.device->pump();
            const double start = juce::Time::getMillisecondCounterHiRes();
            const double cpuStart = threadCpuSeconds();
            juce::Graphics g (image);
            mixer.paintEntireComponent (g, false);
            cpuMs += 1000.0 * (threadCpuSeconds() - cpuStart);
            paintMs += juce::Time::getMillisecondCounterHiRes() - start;
        }
        state.counters["frame_pct"] = 100.0 * paintMs / (double) state.iterations() / frameMs;
        state.counters["cpu_ms"] = cpuMs / (double) state.iterations();
        state.counters["frame_pct_cpu"] = 100.0 * cpuMs / (double) state.iterations() / frameMs;
        state.counters["face_rebuilds"] = mixer.getFace().getRebuilds();
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
BENCHMARK (BM_MixerFullRepaint)->Unit (benchmark::kMillisecond);

void BM_MixerMetersTick (benchmark::State& state)
{
    PlayingEngine rig;
    MixerPanel mixer (rig.engine);
    mixer.setSize (288, 560);
    std::vector<juce::Component*> meters { &mixer.masterMeterLeft, &mixer.masterMeterRight, &mixer.phaseMeter, &mixer.limiterIndicator };
    for (auto* strip : mixer.strips)
        meters.push_back (&strip->meter);
    std::vector<juce::Image> images;
    for (auto* m : meters)
        images.emplace_back (juce::Image::ARGB, std::max (1, m->getWidth()), std::max (1, m->getHeight()), true);

    double roundMs = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        rig.device->pump(); // new peaks, as the audio thread writes them between two rounds
        state.ResumeTiming();
        const double start = juce::Time::getMillisecondCounterHiRes();
        for (auto* strip : mixer.strips)
            strip->meter.timerCallback();
        mixer.masterMeterLeft.timerCallback();
        mixer.masterMeterRight.timerCallback();
        mixer.phaseMeter.timerCallback();
        mixer.limiterIndicator.timerCallback();
        for (size_t i = 0; i < meters.size(); ++i)
        {
            juce::Graphics g (images[i]);
            meters[i]->paintEntireComponent (g, false);
        }
        roundMs += juce::Time::getMillisecondCounterHiRes() - start;
    }
    // Milliseconds per round × 30 rounds in a second of 1000 ms.
    state.counters["core_pct"] = 100.0 * 30.0 * roundMs / (double) state.iterations() / 1000.0;
}
BENCHMARK (BM_MixerMetersTick)->Unit (benchmark::kMicrosecond);

void BM_StatusBarTick (benchmark::State& state)
{
    PlayingEngine rig;
    StatusBar bar (rig.engine);
    bar.setSize (1440, 40);
    const auto block = bar.getCentreBlock();
    juce::Image image (juce::Image::ARGB, bar.getWidth(), bar.getHeight(), true);
    for (auto _ : state)
    {
        bar.timerCallback();
        juce::Graphics g (image);
        g.reduceClipRegion (block);
        bar.paintEntireComponent (g, false);
    }
}
BENCHMARK (BM_StatusBarTick)->Unit (benchmark::kMicrosecond);

void BM_PluginChoiceToProcessing (benchmark::State& state)
{
    TempHome home;
    testplugins::install (testplugins::Kind::gain);
    PlayingEngine rig;
    PluginHost host (nullptr);
    if (testplugins::scan (host) != 1)
    {
        state.SkipWithError ("test plug-in not found");
        return;
    }
    FxRackPanel rack (rig.engine, host, 0);
    rack.setSize (300, 110);
    rig.engine.pluginSlots[0].enabled = true;
    for (auto _ : state)
    {
        rack.pluginBox.setSelectedId (2, juce::sendNotificationSync);
        pumpMessagesUntil ([&rack] { return ! rack.isLoadPending(); }, 30000);
        rig.device->pump(); // the first block through the new instance
        state.PauseTiming();
        rack.pluginBox.setSelectedId (1, juce::sendNotificationSync);
        rig.device->pump();
        rig.engine.pluginSlots[0].collectRetired();
        state.ResumeTiming();
    }
}
BENCHMARK (BM_PluginChoiceToProcessing)->Unit (benchmark::kMillisecond)->Iterations (20);
} // namespace

int main (int argc, char** argv) { return runGuiBenchmarks (argc, argv); }
