// The real program's start with its visuals folder holding 0, 16, 64 or 256 scene files of 4096
// distinct names each (and as many imported packages of such descriptions with the second
// argument 1): from the process start to its window on the screen ("window_s", the iteration
// time), to its message thread's answer to a call made the moment the window shows ("answer_s":
// a second start's ring, which the running program logs on its message thread), and to the
// log's word that every scene and package was read ("read_s"). The window does not wait for the
// folder, nor does the message thread; the reading costs time in proportion to its bytes.
#include "app/InstanceCall.h"
#include "app/StartUp.h"
#include "look/SettingsFile.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/RunTool.h"
#include "tests/support/VisualsFolders.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
const juce::File program (KAVRO_APP_BINARY);

juce::File benchHome (int scenes, bool packages)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getChildFile ("kavro-bench-visuals-" + juce::String (scenes) + (packages ? "-p" : ""));
}

bool seed (const juce::File& home, int scenes, bool packages)
{
    const auto ready = home.getChildFile (".seeded");
    if (ready.existsAsFile())
        return true;
    home.deleteRecursively();
    if (! home.createDirectory())
        return false;
    juce::PropertiesFile seeded (startup::settingsOptions());
    seeded.setValue ("firstRunComplete", true);
    seeded.setValue ("gpuAcceleration", false);
    seeded.setValue ("windowState", "0 0 1440 900");
    return settingsfile::write (seeded) && home.getChildFile (".asoundrc").replaceWithText ("pcm.!default {\n    type null\n}\n")
           && visualsfolders::write (home.getChildFile (".config/KavroPro/VFX"), scenes, packages ? scenes : 0) && ready.replaceWithText ("ok");
}

void BM_StartWithVisualsFolder (benchmark::State& state)
{
    const int scenes = (int) state.range (0);
    const bool packages = state.range (1) != 0;
    const auto home = benchHome (scenes, packages);
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    if (! seed (home, scenes, packages))
    {
        state.SkipWithError ("cannot seed the visuals folder");
        return;
    }
    XServer x (home.getChildFile ("xvfb.log"));
    const auto log = home.getChildFile (".config/KavroPro/kavro.log");
    const auto settingsFolder = startup::settingsOptions().getDefaultFile().getParentDirectory();
    double worstWindow = 0.0, worstAnswer = 0.0, worstRead = 0.0;
    for (auto _ : state)
    {
        log.deleteFile();
        juce::StringPairArray env;
        env.set ("DISPLAY", x.display);
        const auto started = juce::Time::getMillisecondCounterHiRes();
        Child app (juce::StringArray { program.getFullPathName() }, env, home.getChildFile ("out.txt"));

        double windowMs = -1.0, answerMs = -1.0, readMs = -1.0;
        bool rung = false;
        juce::String window;
        while (juce::Time::getMillisecondCounterHiRes() - started < 300000.0 && (windowMs < 0.0 || answerMs < 0.0 || readMs < 0.0))
        {
            if (windowMs < 0.0)
            {
                const auto found = runTool ({ "env", "DISPLAY=" + x.display, "xdotool", "search", "--onlyvisible", "--pid", juce::String (app.pid), "--name", "Kavro Pro" });
                if (found.output.trim().isNotEmpty())
                {
                    windowMs = juce::Time::getMillisecondCounterHiRes() - started;
                    window = juce::StringArray::fromLines (found.output.trim())[0];
                }
            }
            // Rung once the window shows (again until the program listens): the answer comes
            // only when the message thread is free to take it.
            if (windowMs >= 0.0 && ! rung)
                rung = InstanceCall::ring (settingsFolder);
            if (readMs < 0.0 || answerMs < 0.0)
            {
                const auto text = log.loadFileAsString();
                const auto now = juce::Time::getMillisecondCounterHiRes() - started;
                if (readMs < 0.0 && text.contains ("VfxEngine: Szenen gelesen") && text.contains ("VfxEngine: Shader-Pakete gelesen"))
                    readMs = now;
                if (answerMs < 0.0 && rung && text.contains ("KavroApplication: zweiter Start, Fenster nach vorn"))
                    answerMs = now;
            }
            juce::Thread::sleep (5);
        }
        if (windowMs < 0.0 || answerMs < 0.0 || readMs < 0.0)
        {
            state.SkipWithError ("the program did not come up, did not answer or did not read its folder");
            break;
        }
        state.SetIterationTime (windowMs / 1000.0);
        worstWindow = std::max (worstWindow, windowMs / 1000.0);
        worstAnswer = std::max (worstAnswer, answerMs / 1000.0);
        worstRead = std::max (worstRead, readMs / 1000.0);

        // Closed through its window's close button, as a user does, and waited for.
        for (int attempt = 0; attempt < 5 && app.waitForExit (0) < 0; ++attempt)
        {
            runTool ({ "env", "DISPLAY=" + x.display, "xdotool", "mousemove", "--sync", "1420", "15", "click", "1" });
            app.waitForExit (6000);
        }
        if (app.waitForExit (60000) != 0)
        {
            state.SkipWithError ("the program did not end cleanly");
            break;
        }
    }
    state.counters["window_s"] = worstWindow;
    state.counters["answer_s"] = worstAnswer;
    state.counters["read_s"] = worstRead;
    state.counters["scene_files"] = scenes;
    state.counters["packages"] = packages ? scenes : 0;
}
BENCHMARK (BM_StartWithVisualsFolder)
    ->ArgNames ({ "scenes", "packages" })
    ->Args ({ 0, 0 })
    ->Args ({ 16, 0 })
    ->Args ({ 64, 0 })
    ->Args ({ 256, 0 })
    ->Args ({ 64, 1 })
    ->UseManualTime()
    ->Iterations (3)
    ->Unit (benchmark::kSecond);
} // namespace

BENCHMARK_MAIN();
