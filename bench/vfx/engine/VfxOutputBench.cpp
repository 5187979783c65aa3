// Costs of the output side, on Mesa llvmpipe under Xvfb (xvfb-run -a -s "-screen 0 1920x1080x24"):
// - frameMs of a 1920 x 1080 output view showing "Plasma Beat" (scene pass and blit), over
//   200 frames (goal: 9 ms on 8 cores);
// - the same with a full calibration: 16 x 16 warp grid, 33^3 table, colour chain and edge
//   blend (goal: at most 1.8 times the plain frame), and its CPU side, the render thread's own
//   time preparing the calibrated draw (goal: 0.1 ms);
// - reading ".cube" files of 33^3 (goal: 20 ms) and 65^3 (150 ms) and refusing 200 MB (1 ms).

#include "bench/support/GuiBenchmarks.h"
#include "tests/support/TempFolder.h"
#include "vfx/engine/CubeLut.h"
#include "vfx/engine/ScriptTemplates.h"
#include "vfx/engine/VfxOutputView.h"

#include <benchmark/benchmark.h>

namespace
{
juce::File cubeFile (int n)
{
    static TempFolder folder;
    const auto file = folder.file ("t" + juce::String (n) + ".cube");
    if (! file.existsAsFile())
    {
        juce::FileOutputStream out (file);
        out << "TITLE \"bench\"\nLUT_3D_SIZE " << n << "\n";
        for (int b = 0; b < n; ++b)
            for (int g = 0; g < n; ++g)
                for (int r = 0; r < n; ++r)
                    out << juce::String (r / (n - 1.0), 6) << " " << juce::String (g / (n - 1.0), 6) << " "
                        << juce::String (b / (n - 1.0), 6) << "\n";
    }
    return file;
}

void outputFrames (benchmark::State& state, const vfx::Calibration& calibration)
{
    vfx::VfxOutputView view;
    view.setBounds (0, 0, 1920, 1080);
    view.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    view.setVisible (true);
    vfx::VisualLayer plasma;
    plasma.id = "plasma";
    for (const auto& shader : vfx::factory::builtInShaders())
        if (shader.name == "Plasma Beat")
            plasma.instance.isfSource = shader.source;
    vfx::VisualScene scene;
    scene.layers = { plasma };
    view.setScene (scene);
    view.setCalibration (calibration);

    auto waitFrames = [&view] (int n) {
        const int target = view.framesDrawn + n;
        while (view.framesDrawn < target)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    };
    waitFrames (30); // compiled and warm
    double sum = 0, calibrationCpu = 0;
    int frames = 0;
    for (auto _ : state)
    {
        waitFrames (1);
        sum += view.frameMs.load();
        calibrationCpu += view.calibrationCpuMs.load();
        ++frames;
    }
    state.counters["frameMs"] = frames > 0 ? sum / frames : 0.0;
    if (! calibration.isIdentity())
        state.counters["calibrationCpuMs"] = frames > 0 ? calibrationCpu / frames : 0.0;
    view.removeFromDesktop();
}

void BM_OutputPlain (benchmark::State& state) { outputFrames (state, {}); }

void BM_OutputCalibrated (benchmark::State& state)
{
    vfx::Calibration c;
    c.meshEnabled = true;
    c.meshCols = c.meshRows = 16;
    c.meshPoints = vfx::Calibration::regularGrid (16, 16);
    c.meshPoints[2 * 100] += 0.01f;
    c.lutEnabled = true;
    c.lutPath = cubeFile (33).getFullPathName();
    c.brightness = 0.05f;
    c.contrast = 1.1f;
    c.gamma = 1.2f;
    c.saturation = 0.9f;
    c.blendLeft = c.blendRight = 0.1f;
    outputFrames (state, c);
}

void BM_CubeRead (benchmark::State& state)
{
    const auto file = cubeFile ((int) state.range (0));
    for (auto _ : state)
        benchmark::DoNotOptimize (vfx::CubeLut::read (file).values.data());
}

void BM_CubeRefuse200MB (benchmark::State& state)
{
    TempFolder folder;
    const auto file = folder.file ("huge.cube");
    {
        juce::FileOutputStream out (file);
        out.setPosition (200 * 1024 * 1024);
        out.writeByte ('\n');
    }
    for (auto _ : state)
        benchmark::DoNotOptimize (vfx::CubeLut::read (file).isValid());
}
} // namespace

BENCHMARK (BM_OutputPlain)->Unit (benchmark::kMillisecond)->Iterations (200);
BENCHMARK (BM_OutputCalibrated)->Unit (benchmark::kMillisecond)->Iterations (200);
BENCHMARK (BM_CubeRead)->Arg (33)->Arg (65)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_CubeRefuse200MB)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv) { return runGuiBenchmarks (argc, argv); }
