// Cost of one keystroke in the show editor's name field with 300 saved shows: the show is
// written and the saved-shows list rebuilt from the folder (goal: 20 ms).

#include "bench/support/GuiBenchmarks.h"
#include "tests/support/TempFolder.h"
#include "vfx/engine/ScriptRepository.h"
#include "vfx/engine/VfxOutputManager.h"
#include "vfx/live/ShowsList.h"
#include "vfx/live/VfxShowSession.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_ShowNameKeystroke (benchmark::State& state)
{
    TempFolder temp;
    const auto root = temp.file ("VFX");
    vfx::ScriptRepository repository (root);
    vfx::VfxOutputManager outputs (root.getChildFile ("outputs.json"));
    vfx::VfxShowSession session (repository, outputs, root.getChildFile ("shows"));

    vfx::PlaylistItem node;
    node.scriptId = "plasma";
    node.label = "Plasma";
    node.params = juce::JSON::parse (R"({"speed":0.5,"hue":0.25})");
    for (int i = 0; i < (int) state.range (0); ++i)
    {
        vfx::VfxPlaylist show;
        show.name = "Show " + juce::String (i);
        show.items.assign (6, node);
        session.getFiles().save (show, {});
    }
    session.editShow.items.assign (6, node);
    vfx::ShowsList list (session);
    list.setSize (240, 400);

    for (auto _ : state)
    {
        session.editShow.name << "a";
        session.onShowEdited();
    }
    if (list.getNumRows() != (int) state.range (0) + 1)
        state.SkipWithError ("list incomplete");
}
} // namespace

BENCHMARK (BM_ShowNameKeystroke)->Arg (300)->Unit (benchmark::kMillisecond);
// main is in LiveWorkspaceBench.cpp.
