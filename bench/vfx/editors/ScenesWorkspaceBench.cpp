// Costs of the scenes workspace's program side, on Mesa llvmpipe under Xvfb
// (xvfb-run -a -s "-screen 0 1920x1080x24"):
// - ms per frame of a 1920 x 1080 program view mixing two scenes of two factory layers each
//   by a crossfade at 0.5, with the heap allocations its GL thread makes per frame (goal: none
//   at a fixed size);
// - recording 1280 x 720 frames as a PNG sequence: frames per second and megabytes written
//   per second;
// - one step of an opacity drag on a 4-layer scene in the workspace (resolve, preview, save;
//   goal: under 2 ms).

#include "bench/support/GuiBenchmarks.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestAudioDevice.h"
#include "vfx/editors/VfxScenesWorkspace.h"
#include "vfx/engine/VfxEngine.h"
#include "vfx/editors/VfxProgramView.h"
#include "vfx/editors/VfxRecordingSink.h"
#include "vfx/engine/ScriptTemplates.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
/** The program view with the allocations of each frame counted on its GL thread. */
struct CountingProgramView : vfx::VfxProgramView
{
    void renderOpenGL() override
    {
        AllocationCounter counter;
        VfxProgramView::renderOpenGL();
        allocations += counter.allocations();
    }

    std::atomic<std::int64_t> allocations { 0 };
};

vfx::VisualScene factoryScene (const juce::String& id, std::initializer_list<const char*> names)
{
    vfx::VisualScene scene;
    scene.id = id;
    for (const auto* name : names)
        for (const auto& shader : vfx::factory::builtInShaders())
            if (shader.name == name)
            {
                vfx::VisualLayer layer;
                layer.id = id + "-" + name;
                layer.instance.isfSource = shader.source;
                layer.blend = scene.layers.empty() ? 0 : 1;
                layer.opacity = 0.8f;
                scene.layers.push_back (layer);
            }
    return scene;
}

void BM_ProgramViewFrame (benchmark::State& state)
{
    CountingProgramView view;
    view.setProgramScene (factoryScene ("a", { "Plasma Beat", "Audio Spectrum" }));
    view.setPreviewScene (factoryScene ("b", { "Bass Pulse", "Feedback Trails" }));
    view.crossfader = 0.5f;
    view.setBounds (0, 0, 1920, 1080);
    view.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    view.setVisible (true);

    const auto waitFrames = [&view] (int n)
    {
        const int target = view.framesDrawn + n;
        while (view.framesDrawn < target)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    };
    waitFrames (30); // compiled, pool filled
    const auto allocationsBefore = view.allocations.load();
    const int framesBefore = view.framesDrawn;
    for (auto _ : state)
        waitFrames (1);
    const int frames = view.framesDrawn - framesBefore;
    state.counters["allocs_per_frame"] = frames > 0 ? (double) (view.allocations - allocationsBefore) / frames : 0.0;
    state.counters["layers"] = 4;
    view.removeFromDesktop();
}

void BM_RecordingSink (benchmark::State& state)
{
    constexpr int width = 1280, height = 720;
    // A smooth picture with fine detail, as shaders draw: PNG's cost depends on the content.
    std::vector<std::uint8_t> pixels ((size_t) width * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            auto* p = pixels.data() + ((size_t) y * width + (size_t) x) * 4;
            p[0] = (std::uint8_t) (127.5 + 127.5 * std::sin (x * 0.031 + y * 0.017));
            p[1] = (std::uint8_t) (127.5 + 127.5 * std::sin (std::hypot (x - 640.0, y - 360.0) * 0.05));
            p[2] = (std::uint8_t) ((x ^ y) & 0xff);
            p[3] = 255;
        }
    TempFolder temp;
    vfx::VfxRecordingSink sink (temp.get());
    if (sink.start (width, height, 30.0).failed())
    {
        state.SkipWithError ("no recording folder");
        return;
    }
    std::int64_t frames = 0;
    for (auto _ : state)
        frames += sink.submitFrame ({ pixels.data(), width, height, 0, 0.0 }) ? 1 : 0;
    sink.stop();
    std::int64_t bytes = 0;
    for (const auto& file : sink.getCurrentFolder().findChildFiles (juce::File::findFiles, false))
        bytes += file.getSize();
    state.counters["fps"] = benchmark::Counter ((double) frames, benchmark::Counter::kIsRate);
    state.counters["MB_per_s"] = benchmark::Counter ((double) bytes / 1.0e6, benchmark::Counter::kIsRate);
}

void BM_OpacityDrag (benchmark::State& state)
{
    TempHome home;
    AudioEngine audio { nullptr };
    testdevice::open (audio.deviceManager, 2, 48000.0, 256);
    vfx::VfxEngine engine (audio, home.get().getChildFile ("VFX"));
    vfx::VfxScenesWorkspace workspace (engine, {}, {}, 0); // OSC off: the port is not what is measured
    workspace.stopTimer();
    workspace.setSize (1200, 700);
    for (int i = 0; i < 4; ++i)
    {
        workspace.scriptBox.setSelectedItemIndex (i % workspace.scriptBox.getNumItems(), juce::dontSendNotification);
        workspace.addLayerFromPicker();
    }
    workspace.layerList.selectRow (2);
    double value = 0.0;
    for (auto _ : state)
    {
        value = value >= 1.0 ? 0.0 : value + 0.01;
        workspace.opacitySlider.setValue (value, juce::sendNotificationSync);
    }
    state.counters["layers"] = (double) workspace.scene.layers.size();
}
} // namespace

BENCHMARK (BM_OpacityDrag)->Unit (benchmark::kMillisecond)->Iterations (300);
BENCHMARK (BM_ProgramViewFrame)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (200);
BENCHMARK (BM_RecordingSink)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (30);

int main (int argc, char** argv) { return runGuiBenchmarks (argc, argv); }
