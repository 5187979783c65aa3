// Costs of the live workspace on the message thread:
// - rebuilding the library for one search keystroke with 500 scripts (goal: 15 ms);
// - one 8 Hz tick with four displays whose outputs are live (goal: 2 ms).

#include "audio/AudioEngine.h"
#include "bench/support/GuiBenchmarks.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestAudioDevice.h"
#include "vfx/engine/OutputDisplays.h"
#include "vfx/engine/VfxEngine.h"
#include "vfx/live/VfxLiveWorkspace.h"

#include <benchmark/benchmark.h>

namespace
{
/** An engine on a fresh visuals folder with user scripts and outputs, and its workspace;
    everything goes before the benchmark returns. */
struct Setup
{
    Setup (int scripts, int displays)
    {
        for (int i = 0; i < displays; ++i)
            heads.push_back ({ juce::Rectangle<int> (i * 64, 0, 64, 36), i == 0 });
        vfx::OutputDisplays::provider = [this] { return heads; };
        for (int i = 0; i < scripts; ++i)
        {
            const auto dir = root.getChildFile ("UserScripts").getChildFile ("s" + juce::String (i));
            dir.createDirectory();
            dir.getChildFile ("studio.json")
                .replaceWithText ("{\"id\": \"s" + juce::String (i) + "\", \"name\": \"Shader " + juce::String (i)
                                  + "\", \"categoryPath\": [\"K" + juce::String (i % 7) + "\"]}");
            dir.getChildFile ("visual.fs").replaceWithText ("void main() { gl_FragColor = vec4(0.5, 0.2, 0.1, 1.0); }");
        }
        juce::String outputs;
        for (int i = 0; i < displays; ++i)
            outputs << (i > 0 ? "," : "") << "{\"id\":\"o" << i << "\",\"enabled\":true,\"displayIndex\":" << i << "}";
        root.getChildFile ("outputs.json").replaceWithText ("{\"outputs\":[" + outputs + "]}");
        testdevice::open (audio.deviceManager, 2, 48000.0, 256);
        engine = std::make_unique<vfx::VfxEngine> (audio, root);
        workspace = std::make_unique<vfx::VfxLiveWorkspace> (*engine);
        workspace->setSize (1320, 840);
    }

    ~Setup()
    {
        workspace.reset();
        engine.reset();
        vfx::OutputDisplays::provider = nullptr;
    }

    std::vector<vfx::OutputDisplays::Display> heads;
    TempFolder temp;
    juce::File root = temp.file ("VFX");
    AudioEngine audio { nullptr };
    std::unique_ptr<vfx::VfxEngine> engine;
    std::unique_ptr<vfx::VfxLiveWorkspace> workspace;
};

void BM_LibrarySearchKeystroke (benchmark::State& state)
{
    Setup setup (500, 1);
    const char* texts[] = { "S", "Sh", "Sha", "Shad", "" };
    int i = 0;
    for (auto _ : state)
    {
        setup.workspace->searchBox.setText (texts[i++ % 5], false);
        setup.workspace->rebuildLibrary(); // what the editor's text-change message runs
    }
    state.counters["cards"] = (double) setup.workspace->cards.size();
}

void BM_TickWithFourLiveTiles (benchmark::State& state)
{
    Setup setup (4, 4);
    for (int d = 0; d < 4; ++d)
        setup.engine->outputManager->sceneOverrides["o" + juce::String (d)] =
            setup.workspace->buildNodeScene ("s" + juce::String (d), {}, "o" + juce::String (d), {});
    setup.engine->outputManager->refreshWindows();
    setup.workspace->refreshMonitorInfo();
    for (auto _ : state)
        setup.workspace->timerCallback();
    state.counters["tiles"] = (double) setup.workspace->tiles.size();
}
} // namespace

BENCHMARK (BM_LibrarySearchKeystroke)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_TickWithFourLiveTiles)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv) { return runGuiBenchmarks (argc, argv); }
