// The main component with the stand-in panels on alsa-lib's null device, in a throw-away
// home: building it, rebuilding its panels (what every language, theme and import change
// runs), one layout pass, and the one-second timer while the session is unchanged.
//
//   xvfb-run -a build/bench/app/bench_main_component

#include "app/CommandLine.h"
#include "app/MainComponent.h"
#include "app/StartUp.h"
#include "bench/support/MessagePump.h"
#include "library/LibraryService.h"
#include "look/SettingsFile.h"
#include "look/Tokens.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
// Benchmark functions receive nothing but their State, so main passes its settings object through
// this pointer, which is valid only while the benchmarks run.
juce::ApplicationProperties* properties = nullptr;

// Pumps messages until the library is open, so that this start-up work does not fall into the
// caller's timed loop. After 30 s it returns the component either way.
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
        // Only the constructor is timed. Waiting for the library and destroying the component
        // happen after the time has been taken.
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
    // A skip raised before the loop makes the loop below run no iterations, so no figure is
    // reported for a timer in the wrong state.
    if (! pumpUntil ([&main] { return main->isAutosaveArmed(); }, 30000))
        state.SkipWithError ("the autosave never armed");
    main->timerCallback(); // the first autosave writes
    for (auto _ : state)
        main->timerCallback();
}
BENCHMARK (BM_OneSecondTimerUnchangedSession)->Unit (benchmark::kMicrosecond);

// The quit: beginShutdown to onDone, idle (arg 0) or while a folder import runs (arg 1).
void BM_Quit (benchmark::State& state)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("BenchImport");
    // The files are made once and reused when this case runs again; they vanish with the
    // throw-away home.
    if (state.range (0) == 1 && ! folder.isDirectory())
    {
        folder.createDirectory();
        juce::WavAudioFormat wav;
        juce::AudioBuffer<float> buffer (2, 44100);
        for (int i = 0; i < 300; ++i)
        {
            // Each file holds one second of a different tone, the same in both channels: the step
            // of 0.01 * (i + 1) radians per sample is about 70 Hz for the first file and about 21
            // kHz for the last.
            for (int j = 0; j < buffer.getNumSamples(); ++j)
                buffer.setSample (0, j, std::sin ((float) j * 0.01f * (float) (i + 1)) * 0.5f), buffer.setSample (1, j, buffer.getSample (0, j));
            auto stream = folder.getChildFile ("t" + juce::String (i) + ".wav").createOutputStream();
            // The writer takes over the released stream, and its destructor at the end of each
            // pass completes the file.
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.release(), 44100.0, 2, 16, {}, 0));
            writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        }
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        auto main = makeMain();
        bool started = false;
        if (state.range (0) == 1)
        {
            main->getLibraryService()->scanFolder (folder, [&started] (LibraryService::ScanProgress p) { started = started || p.processed > 0; });
            // Waits until the import has processed at least one file, so that the shutdown meets
            // it at work and not before it began.
            pumpUntil ([&started] { return started; }, 30000);
        }
        state.ResumeTiming();
        bool done = false;
        main->beginShutdown ([&done] { done = true; });
        pumpUntil ([&done] { return done; }, 30000);
        state.PauseTiming();
        // Destroyed by hand so that it is not timed, and while the flags that the callbacks hold
        // by reference still exist.
        main.reset();
        state.ResumeTiming();
    }
}
BENCHMARK (BM_Quit)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (5)->UseRealTime();

// One colour edit: the tokens stored and the panels rebuilt.
void BM_ColourEdit (benchmark::State& state)
{
    auto main = makeMain();
    int step = 0;
    for (auto _ : state)
    {
        // The red part changes with each step, so each pass applies a colour different from the
        // one before; the mask wraps it after 255.
        tokens::accentPrimary = juce::Colour ((juce::uint8) (step++ & 0xff), 120, 200);
        main->applyLiveThemeChange();
    }
}
BENCHMARK (BM_ColourEdit)->Unit (benchmark::kMillisecond)->Iterations (30);

// The import of a full settings file (every key the program writes).
void BM_ImportSettings (benchmark::State& state)
{
    auto main = makeMain();
    // Puts the current settings on disk first, since the next lines copy the file and not the
    // values in memory. The import then reads a copy, apart from the live settings file.
    settingsfile::saveIfNeeded (*properties->getUserSettings());
    const auto full = properties->getUserSettings()->getFile().getSiblingFile ("full.settings");
    properties->getUserSettings()->getFile().copyFileTo (full);
    for (auto _ : state)
        if (! main->importSettingsFromFile (full))
            state.SkipWithError ("the import failed");
}
BENCHMARK (BM_ImportSettings)->Unit (benchmark::kMillisecond)->Iterations (20);
} // namespace

int main (int argc, char** argv)
{
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("kavro-bench-main-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    home.createDirectory();
    home.getChildFile (".asoundrc").replaceWithText ("pcm.!default {\n    type null\n}\n");
    // Both variables must be set before JUCE starts and the settings are opened, because the paths
    // of the settings and of the import folder derive from them.
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);

    {
        // Declared first in this block so that it is destroyed last, after the settings object;
        // the block ends before the home folder is deleted.
        juce::ScopedJuceInitialiser_GUI juce;
        CommandLine::setCurrent ({});
        juce::ApplicationProperties props;
        props.setStorageParameters (startup::settingsOptions ());
        props.getUserSettings()->setValue ("firstRunComplete", true);
        props.getUserSettings()->setValue ("gpuAcceleration", false);
        settingsfile::saveIfNeeded (*props.getUserSettings());
        properties = &props;

        benchmark::Initialize (&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        // Cleared before props goes out of scope, so that the pointer never outlives its object.
        properties = nullptr;
    }
    home.deleteRecursively();
    return 0;
}
