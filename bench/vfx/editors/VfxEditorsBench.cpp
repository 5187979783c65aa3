// Costs of the output editors, under Xvfb (xvfb-run -a):
// - one step of a calibration slider with four outputs, two of them in open windows: the
//   stored record updated, both windows refreshed and "outputs.json" written (goal: 5 ms);
// - a rebuild of the routing panel with 16 outputs (goal: 30 ms).

#include "bench/support/GuiBenchmarks.h"
#include "tests/support/TempFolder.h"
#include "vfx/editors/VfxCalibrationPanel.h"
#include "vfx/editors/VfxOutputRoutingPanel.h"
#include "vfx/engine/OutputDisplays.h"

#include <benchmark/benchmark.h>

namespace
{
/** An output manager on a temporary file with that many outputs, the first `shown` of
    them enabled on one small display. */
struct Outputs
{
    Outputs (int count, int shown)
    {
        // No display while adding, so no window opens before the outputs are switched.
        vfx::OutputDisplays::provider = [] { return std::vector<vfx::OutputDisplays::Display> (); };
        manager = std::make_unique<vfx::VfxOutputManager> (folder.file ("outputs.json"));
        for (int i = 0; i < count; ++i)
            manager->addOutput (0);
        for (int i = 0; i < count; ++i)
            manager->outputs[(size_t) i].enabled = i < shown;
        vfx::OutputDisplays::provider = [] { return std::vector<vfx::OutputDisplays::Display>{{{0, 0, 320, 180}, true}}; };
        manager->refreshWindows ();
    }
    ~Outputs ()
    {
        manager.reset ();
        vfx::OutputDisplays::provider = nullptr;
    }

    TempFolder folder;
    std::unique_ptr<vfx::VfxOutputManager> manager;
};

juce::Slider& sliderOf (vfx::VfxCalibrationPanel& form, const juce::String& text)
{
    for (const auto& row : form.getRows ())
        if (row->text == text)
            if (auto* slider = dynamic_cast<juce::Slider*> (row->control))
                return *slider;
    std::abort ();
}

void BM_CalibrationSliderStep (benchmark::State& state)
{
    Outputs outputs (4, 2);
    vfx::VfxCalibrationPanel form (*outputs.manager, outputs.manager->outputs[0].id);
    auto& slider = sliderOf (form, "Overscan");
    double value = 0;
    for (auto _ : state)
    {
        value = value >= 0.2 ? 0 : value + 0.001;
        slider.setValue (value, juce::sendNotificationSync);
    }
}

void BM_RoutingRefresh16 (benchmark::State& state)
{
    Outputs outputs (16, 0);
    vfx::VfxOutputRoutingPanel panel (*outputs.manager);
    panel.setBounds (0, 0, 1000, 700);
    for (auto _ : state)
        panel.refresh ();
}
} // namespace

BENCHMARK (BM_CalibrationSliderStep)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RoutingRefresh16)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    return runGuiBenchmarks (argc, argv);
}
