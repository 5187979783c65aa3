// The main component with the stand-in panels on alsa-lib's null device, in a throw-away
// home: building it, rebuilding its panels (what every language, theme and import change
// runs), one layout pass, and the one-second timer while the session is unchanged.
//
// BM_MainWindow: the main window at 1440 x 900 in a real window for 10 s with every deck,
// mixer and strip view showing, four decks playing one track (arg 1) or no track loaded
// (arg 0): message-thread CPU time as a share of one core, the worst whole-window paint
// and the window paints per second.
//
//   xvfb-run -a build/bench/app/bench_main_component

#include "app/CommandLine.h"
#include "app/MainComponent.h"
#include "app/StartUp.h"
#include "audio/AudioEngine.h"
#include "ui/deck/ParallelWaveformStrip.h"
#include "bench/support/MessagePump.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>

namespace
{
juce::ApplicationProperties* properties = nullptr;

std::unique_ptr<MainComponent> makeMain()
{
    auto main = std::make_unique<MainComponent> (*properties);
    pumpUntil ([&main] { return main->isLibraryOpen(); }, 30000);
    return main;
}

void BM_Construction (benchmark::State& state)
{
    for (auto _ : state)
    {
        const auto start = juce::Time::getHighResolutionTicks();
        auto main = std::make_unique<MainComponent> (*properties);
        state.SetIterationTime (juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start));
        pumpUntil ([&main] { return main->isLibraryOpen(); }, 30000);
    }
}
BENCHMARK (BM_Construction)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5);

void BM_RebuildPanels (benchmark::State& state)
{
    auto main = makeMain();
    for (auto _ : state)
        main->buildUi (false);
}
BENCHMARK (BM_RebuildPanels)->Unit (benchmark::kMillisecond)->Iterations (50);

void BM_LayoutPass (benchmark::State& state)
{
    auto main = makeMain();
    for (auto _ : state)
        main->resized();
}
BENCHMARK (BM_LayoutPass)->Unit (benchmark::kMicrosecond);

void BM_OneSecondTimerUnchangedSession (benchmark::State& state)
{
    auto main = makeMain();
    if (! pumpUntil ([&main] { return main->isAutosaveArmed(); }, 30000))
        state.SkipWithError ("the autosave never armed");
    main->timerCallback(); // the first autosave writes
    for (auto _ : state)
        main->timerCallback();
}
BENCHMARK (BM_OneSecondTimerUnchangedSession)->Unit (benchmark::kMicrosecond);

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

/** The window's top component: times every whole-window paint, from its own paint (first)
    to its paintOverChildren (last). */
struct TimingHost : juce::Component
{
    void paint (juce::Graphics&) override { started = juce::Time::getHighResolutionTicks(); }
    void paintOverChildren (juce::Graphics&) override
    {
        ++paints;
        worst = std::max (worst, juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - started));
    }
    void resized() override
    {
        if (auto* child = getChildComponent (0))
            child->setBounds (getLocalBounds());
    }
    juce::int64 started = 0;
    int paints = 0;
    double worst = 0.0;
};

juce::File clickTrack()
{
    const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("bench-clicks.wav");
    if (file.existsAsFile())
        return file;
    const double rate = 44100.0;
    juce::AudioBuffer<float> audio (2, (int) (rate * 240.0));
    audio.clear();
    for (int beat = 0; beat * rate * 60.0 / 126.0 < audio.getNumSamples() - 2000; ++beat)
        for (int i = 0; i < 2000; ++i)
            for (int c = 0; c < 2; ++c)
                audio.setSample (c, (int) (beat * rate * 60.0 / 126.0) + i, 0.8f * std::exp (-i / 300.0f) * std::sin (i * 0.3f));
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 16, {}, 0));
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    return file;
}

void BM_MainWindow (benchmark::State& state)
{
    const bool playing = state.range (0) != 0;
    properties->getUserSettings()->setValue ("deckView", 4);
    juce::StringArray args;
    if (playing)
        args.addArray ({ "--striptracks=" + clickTrack().getFullPathName(), "--stripplay" });
    CommandLine::setCurrent (CommandLine (args));
    for (auto _ : state)
    {
        TimingHost host;
        auto main = makeMain();
        host.addAndMakeVisible (*main);
        host.setSize (1440, 900);
        host.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        host.setVisible (true);
        if (playing
            && ! pumpUntil ([&main] {
                   for (int d = 0; d < 4; ++d)
                       if (main->getAudioEngine()->getDeck (d).state.load() != Deck::State::Playing)
                           return false;
                   return true;
               }, 30000))
            state.SkipWithError ("the decks never started");
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1000); // first paints
        host.paints = 0;
        host.worst = 0.0;

        const double seconds = 10.0;
        const double cpu = threadCpuSeconds();
        juce::MessageManager::getInstance()->runDispatchLoopUntil ((int) (seconds * 1000.0));
        state.counters["message_thread_pct"] = 100.0 * (threadCpuSeconds() - cpu) / seconds;
        state.counters["worst_paint_ms"] = host.worst * 1000.0;
        state.counters["paints_per_s"] = host.paints / seconds;
        host.removeFromDesktop();
        host.removeAllChildren();
    }
    CommandLine::setCurrent ({});
    state.SetLabel (playing ? "four decks playing" : "no track loaded");
}
BENCHMARK (BM_MainWindow)->Arg (0)->Arg (1)->Iterations (1)->Unit (benchmark::kSecond);
} // namespace

int main (int argc, char** argv)
{
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("kavro-bench-main-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    home.createDirectory();
    home.getChildFile (".asoundrc").replaceWithText ("pcm.!default {\n    type null\n}\n");
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);

    {
        juce::ScopedJuceInitialiser_GUI juce;
        CommandLine::setCurrent ({});
        juce::ApplicationProperties props;
        props.setStorageParameters (startup::settingsOptions (false));
        props.getUserSettings()->setValue ("firstRunComplete", true);
        props.getUserSettings()->setValue ("gpuAcceleration", false);
        props.saveIfNeeded();
        properties = &props;

        benchmark::Initialize (&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        properties = nullptr;
    }
    home.deleteRecursively();
    return 0;
}
