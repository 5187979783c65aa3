// Costs of the live workspace on the message thread:
// - rebuilding the library for one search keystroke with 500 scripts (goal: 15 ms);
// - one 8 Hz tick with four displays whose outputs are live (goal: 2 ms), also with the
//   workspace on screen and its card pictures being rendered (the scripts on air again and
//   again), measured on the message thread;
// - an output's frame interval while thumbnails render on the shared GL thread, against
//   the same output without them (goal: at most 5 ms more).

#include "audio/AudioEngine.h"
#include "bench/support/GuiBenchmarks.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestAudioDevice.h"
#include "vfx/engine/OutputDisplays.h"
#include "vfx/engine/VfxEngine.h"
#include "vfx/live/VfxLiveWorkspace.h"

#include <benchmark/benchmark.h>

#include <atomic>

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

/** Puts script s<d> on air on every display d. */
void putScriptsOnAir (Setup& setup, int displays)
{
    for (int d = 0; d < displays; ++d)
        setup.engine->outputManager->sceneOverrides["o" + juce::String (d)] =
            setup.workspace->buildNodeScene ("s" + juce::String (d), {}, "o" + juce::String (d), {});
    setup.engine->outputManager->refreshWindows();
    setup.workspace->refreshMonitorInfo();
}

void BM_TickWithFourLiveTiles (benchmark::State& state)
{
    Setup setup (4, 4);
    putScriptsOnAir (setup, 4);
    for (auto _ : state)
        setup.workspace->timerCallback();
    state.counters["tiles"] = (double) setup.workspace->tiles.size();
}

void BM_TickWithFourLiveTilesAndThumbnails (benchmark::State& state)
{
    Setup setup (4, 4);
    putScriptsOnAir (setup, 4);
    auto& ws = *setup.workspace;
    ws.stopTimer(); // ticked here, 125 ms apart
    ws.addToDesktop (0);
    ws.setVisible (true);
    int pictures = 0;
    ws.thumbnails.onPictureChanged = [&, repaint = ws.thumbnails.onPictureChanged] (const juce::String& id) {
        ++pictures;
        repaint (id);
    };
    for (auto _ : state)
    {
        state.PauseTiming();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (125); // frames, paints, answers
        state.ResumeTiming();
        ws.timerCallback();
    }
    state.counters["pictures"] = pictures;
    if (pictures < 4)
        state.SkipWithError ("the thumbnails did not run");
}

void BM_OutputFrameWhileThumbnailsRender (benchmark::State& state)
{
    const bool thumbnails = state.range (0) != 0;
    // Written on the output's GL thread; declared first so that they outlive its window.
    std::atomic<int> frames { 0 };
    std::atomic<double> lastFrameMs { 0.0 }, interval { 0.0 };
    Setup setup (1, 1);
    putScriptsOnAir (setup, 1);
    auto& ws = *setup.workspace;
    ws.stopTimer(); // the renderer below gets its requests directly, one after the other
    ws.addToDesktop (0);
    ws.setVisible (true);
    ws.thumbnailRenderer.setShaderSource (setup.engine->repository->findConst ("s0")->source);

    auto& view = *setup.engine->outputManager->windows.at ("o0")->view;
    view.onFrameDrawn = [&] (int, int) {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        interval = now - lastFrameMs.exchange (now);
        ++frames;
    };
    const auto nextFrame = [&] {
        const int seen = frames;
        const auto end = juce::Time::getMillisecondCounter() + 5000;
        while (frames == seen && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        return frames != seen;
    };
    int written = 0;
    bool pending = false;
    const auto file = setup.temp.file ("thumb.png");
    for (int i = 0; i < 10; ++i) // running steadily before measuring
        nextFrame();
    double frameMsSum = 0.0, longest = 0.0;
    for (auto _ : state)
    {
        if (thumbnails && ! pending)
        {
            pending = true;
            ws.thumbnailRenderer.requestThumbnail (file, 384, [&] (bool ok) {
                pending = false;
                written += ok ? 1 : 0;
            });
        }
        if (! nextFrame() || ! nextFrame())
        {
            state.SkipWithError ("the output draws no frames");
            break;
        }
        state.SetIterationTime (interval / 1000.0);
        longest = std::max (longest, interval.load());
        frameMsSum += view.frameMs;
    }
    state.counters["longestMs"] = longest;
    state.counters["thumbnails"] = written;
    state.counters["outputFrameMs"] = frameMsSum / std::max<double> (1.0, (double) state.iterations());
}
} // namespace

BENCHMARK (BM_LibrarySearchKeystroke)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_TickWithFourLiveTiles)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_TickWithFourLiveTilesAndThumbnails)->Iterations (64)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_OutputFrameWhileThumbnailsRender)->Arg (0)->Arg (1)->Iterations (120)->UseManualTime()->Unit (benchmark::kMillisecond);

int main (int argc, char** argv) { return runGuiBenchmarks (argc, argv); }
