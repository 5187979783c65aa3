// The pad and stem views of one deck:
//
//   xvfb-run -a build/bench/ui/pads/bench_ui_pads
//
// - BM_BuiltInPack: one click of "Pack laden" (16 sounds, about 248,000 samples synthesised
//   and handed to the sampler), in ms.
// - BM_StemPeaksAfterResize: computePeaks for a 10-minute 44.1 kHz stems buffer at a new lane
//   width each time, after the first layout: ms per layout.
// - BM_IdleTick: one timer tick of a view showing in a window with nothing changed (pad view
//   in SAMPLER mode with a kit, stem view of an empty deck): µs, and "repaints" counts the
//   repaint requests those ticks made (0 expected).

#include "audio/AudioEngine.h"
#include "bench/support/GuiBenchmarks.h"
#include "look/ZelLookAndFeel.h"
#include "tests/support/RepaintCounter.h"
#include "tests/support/TestAudioDevice.h"
#include "ui/pads/PadDeckView.h"
#include "ui/pads/StemDeckView.h"

#include <benchmark/benchmark.h>

namespace
{
struct Bench
{
    Bench()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        testdevice::open (engine.deviceManager, 2, 48000.0, 512);
    }
    ~Bench() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    ZelLookAndFeel look;
    AudioEngine engine { nullptr };
};

void BM_BuiltInPack (benchmark::State& state)
{
    Bench bench;
    PadDeckView view (bench.engine, 0, juce::Colours::orange);
    view.stopTimer();
    view.setSize (640, 260);
    view.modeBox.setSelectedId (2, juce::sendNotificationSync);
    for (auto _ : state)
        view.generateBuiltInPack();
}
BENCHMARK (BM_BuiltInPack)->Unit (benchmark::kMillisecond);

void BM_StemPeaksAfterResize (benchmark::State& state)
{
    Bench bench;
    StemDeckView view (bench.engine, 0, juce::Colours::orange);
    view.stopTimer();
    const int n = 10 * 60 * 44100;
    auto stems = std::make_shared<juce::AudioBuffer<float>> (8, n);
    juce::Random random (1);
    for (int ch = 0; ch < 8; ++ch)
    {
        auto* s = stems->getWritePointer (ch);
        for (int i = 0; i < n; ++i)
            s[i] = random.nextFloat() - 0.5f;
    }
    view.setSize (1200, 260);
    view.onStemsReady (stems, false); // the first layout with these stems
    int width = 1000;
    for (auto _ : state)
    {
        width = width == 1000 ? 1400 : 1000;
        view.setSize (width, 260);
    }
}
BENCHMARK (BM_StemPeaksAfterResize)->Unit (benchmark::kMillisecond);

void BM_IdleTick (benchmark::State& state)
{
    Bench bench;
    const bool pads = state.range (0) == 0;
    juce::Component host;
    host.setSize (900, 260);
    std::unique_ptr<juce::Component> view;
    if (pads)
    {
        auto p = std::make_unique<PadDeckView> (bench.engine, 0, juce::Colours::orange);
        p->modeBox.setSelectedId (2, juce::sendNotificationSync);
        p->generateBuiltInPack();
        p->stopTimer();
        view = std::move (p);
    }
    else
    {
        auto s = std::make_unique<StemDeckView> (bench.engine, 0, juce::Colours::orange);
        s->stopTimer();
        view = std::move (s);
    }
    view->setBounds (host.getLocalBounds());
    host.addAndMakeVisible (*view);
    host.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    host.setVisible (true);
    auto* timer = dynamic_cast<juce::Timer*> (view.get());
    timer->timerCallback(); // takes up the option counters once
    const RepaintCounter repaints (*view, true);
    for (auto _ : state)
        timer->timerCallback();
    state.counters["repaints"] = repaints.get();
    state.SetLabel (pads ? "pad view" : "stem view");
    host.removeFromDesktop();
}
BENCHMARK (BM_IdleTick)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv) { return runGuiBenchmarks (argc, argv); }
