// The settings window: building the whole panel (every row of every page, about 300) with its
// first layout, the enablement pass after a display-type change, and the reset of the
// largest page with the refresh of every row.
//
//   build/bench/ui/settings/bench_ui_settings
//
// The panel is built on the message thread when the window opens, so its build time is a
// stall the user sees; it should stay well under 100 ms.

#include "bench/support/GuiBenchmarks.h"
#include "look/DeckDisplayOptions.h"
#include "look/OptionStores.h"
#include "ui/settings/SettingsPanel.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
double secondsOf (const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

void BM_BuildWholePanel (benchmark::State& state)
{
    for (auto _ : state)
    {
        std::unique_ptr<SettingsPanel> panel;
        state.SetIterationTime (secondsOf ([&] { panel = std::make_unique<SettingsPanel> (0, nullptr, nullptr, 8, 4); }));
        state.counters["rows"] = (double) panel->editorItems.size();
    }
}
BENCHMARK (BM_BuildWholePanel)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (10);

void BM_EnablementAfterTypeChange (benchmark::State& state)
{
    SettingsPanel panel (0, nullptr, nullptr, 8, 4);
    int type = 0;
    for (auto _ : state)
    {
        type = 1 - type;
        jogfx::displayType = type;
        panel.updateEnablement();
    }
    jogfx::displayType = 0;
}
BENCHMARK (BM_EnablementAfterTypeChange)->Unit (benchmark::kMicrosecond);

void BM_ResetJogPageAndRefreshAllRows (benchmark::State& state)
{
    auto factory = optionstores::createFactoryDefaults();
    SettingsPanel panel (0, nullptr, nullptr, 8, 4);
    panel.factoryDefaults = factory.get();
    for (auto _ : state)
        panel.resetActiveCategory();
}
BENCHMARK (BM_ResetJogPageAndRefreshAllRows)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv) { return runGuiBenchmarks (argc, argv); }
