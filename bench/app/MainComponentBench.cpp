// The main component with the stand-in panels on alsa-lib's null device, in a throw-away
// home: building it, rebuilding its panels (what every language, theme and import change
// runs), one layout pass, and the one-second timer while the session is unchanged.
//
//   xvfb-run -a build/bench/app/bench_main_component

#include "app/CommandLine.h"
#include "app/MainComponent.h"
#include "app/StartUp.h"
#include "bench/support/MessagePump.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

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
