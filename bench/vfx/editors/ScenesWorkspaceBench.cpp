// Costs of the scenes workspace's program side, on Mesa llvmpipe under Xvfb
// (xvfb-run -a -s "-screen 0 1920x1080x24"):
// - ms per frame of a 1920 x 1080 program view mixing two scenes of two built-in layers
//   each by a crossfade at 0.5, with the heap allocations and frees its GL thread makes per
//   frame (goal: none at a fixed size);
// - recording 1280 x 720 frames as a PNG sequence: frames per second and megabytes written
//   per second;
// - one step of an opacity drag on a 4-layer scene in the workspace (resolve, preview, save;
//   goal: under 2 ms).

#include "bench/support/GuiBenchmarks.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestAudioDevice.h"
#include "tests/vfx/editors/CountingProgramView.h"
#include "vfx/editors/VfxScenesWorkspace.h"
#include "vfx/engine/VfxEngine.h"
#include "vfx/editors/VfxProgramView.h"
#include "vfx/editors/VfxRecordingSink.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
void BM_ProgramViewFrame (benchmark::State& state)
{
    editortest::CountingProgramView view;
    view.setProgramScene (editortest::builtInScene ("a", { "Plasma Beat", "Audio Spectrum" }));
    view.setPreviewScene (editortest::builtInScene ("b", { "Bass Pulse", "Feedback Trails" }));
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
    view.measuring = true;
    for (auto _ : state)
        waitFrames (1);
    view.measuring = false;
    const int frames = view.measuredFrames;
    state.counters["allocs_per_frame"] = frames > 0 ? (double) view.allocations / frames : 0.0;
    state.counters["frees_per_frame"] = frames > 0 ? (double) view.frees / frames : 0.0;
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
