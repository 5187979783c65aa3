// A literal slider of the studio, moved on the factory Plasma: the time from the step to
// the first frame of the recompiled visual in the studio's preview and on one output
// window playing the visual, on Mesa llvmpipe (goal: within 100 ms for both).
//
// The slider alternates the literal that scales the final colour between 0 (black) and 1,
// so the first recompiled frame is told from the old program by its pixels.

#include "audio/AudioEngine.h"
#include "bench/support/GuiBenchmarks.h"
#include "bench/support/MessagePump.h"
#include "vfx/engine/OutputDisplays.h"
#include "vfx/engine/VfxEngine.h"
#include "vfx/engine/VfxOutputView.h"
#include "vfx/engine/VfxOutputWindow.h"
#include "vfx/engine/VisualScene.h"
#include "vfx/studio/VfxStudioComponent.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>

using namespace juce::gl;

namespace
{
/** Whether the centre pixel of the frames drawn since the last reset was dark or lit. */
struct Watch
{
    std::atomic<int> dark { 0 }, lit { 0 };

    void frame (int w, int h)
    {
        juce::uint8 rgba[4] {};
        glReadPixels (w / 2, h / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        const int sum = rgba[0] + rgba[1] + rgba[2];
        (sum < 12 ? dark : lit).fetch_add (1);
    }

    void reset()
    {
        dark = 0;
        lit = 0;
    }

    bool shows (bool wantDark) const { return (wantDark ? dark : lit).load() > 0; }
};

void BM_LiteralSliderToFirstFrame (benchmark::State& state)
{
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kavro-slider-bench", {});
    root.createDirectory();
    root.getChildFile ("outputs.json").replaceWithText (R"({"outputs":[{"id":"out","enabled":true,"displayIndex":0}]})");
    vfx::OutputDisplays::provider = [] { return std::vector<vfx::OutputDisplays::Display> { { { 0, 0, 64, 36 }, true } }; };

    AudioEngine audio { nullptr };
    auto engine = std::make_unique<vfx::VfxEngine> (audio, root);
    auto studio = std::make_unique<vfx::VfxStudioComponent> (*engine);
    studio->setSize (1100, 700);

    auto& outputs = *engine->outputManager;
    vfx::VisualScene scene;
    scene.id = "live:out";
    scene.layers.emplace_back();
    scene.layers[0].id = "layer";
    scene.layers[0].instance.scriptId = studio->getCurrentId();
    outputs.sceneOverrides["out"] = scene;
    outputs.refreshWindows();
    outputs.pushScenes();

    Watch inPreview, onOutput;
    studio->getPreview().onFrameDrawn = [&] (int w, int h) { inPreview.frame (w, h); };
    auto* view = outputs.windows.count ("out") != 0 ? outputs.windows.at ("out")->view : nullptr;
    if (view != nullptr)
        view->onFrameDrawn = [&] (int w, int h) { onOutput.frame (w, h); };
    studio->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    studio->setVisible (true);

    // The literal that scales the colour: the first one on the line that writes it.
    auto& rows = studio->getInspector().constRows();
    juce::Slider* slider = nullptr;
    for (const auto& row : rows)
        if (row->constant.lineText.startsWith ("gl_FragColor") && row->slider != nullptr)
        {
            slider = row->slider.get();
            break;
        }
    if (view == nullptr || slider == nullptr || ! pumpUntil ([&] { return inPreview.shows (false) && onOutput.shows (false); }))
    {
        state.SkipWithError ("no output, no literal or no picture");
        studio.reset();
        engine.reset();
        vfx::OutputDisplays::provider = nullptr;
        root.deleteRecursively();
        return;
    }

    double previewMs = 0.0, outputMs = 0.0;
    bool dark = true;
    for (auto _ : state)
    {
        inPreview.reset();
        onOutput.reset();
        const auto start = std::chrono::steady_clock::now();
        slider->setValue (dark ? 0.0 : 1.0, juce::sendNotificationSync);
        double previewAt = -1.0, outputAt = -1.0;
        pumpUntil ([&] {
            const auto now = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
            if (previewAt < 0 && inPreview.shows (dark))
                previewAt = now;
            if (outputAt < 0 && onOutput.shows (dark))
                outputAt = now;
            return previewAt >= 0 && outputAt >= 0;
        }, 10000);
        previewMs += previewAt;
        outputMs += outputAt;
        state.SetIterationTime (std::max (previewAt, outputAt) / 1000.0);
        dark = ! dark;
    }
    state.counters["preview_ms"] = previewMs / (double) state.iterations();
    state.counters["output_ms"] = outputMs / (double) state.iterations();

    // The frame callbacks stay: replacing them while a GL thread may call them would race.
    studio.reset();
    engine.reset();
    vfx::OutputDisplays::provider = nullptr;
    root.deleteRecursively();
}
} // namespace

BENCHMARK (BM_LiteralSliderToFirstFrame)->UseManualTime()->Iterations (20)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    return runGuiBenchmarks (argc, argv);
}
