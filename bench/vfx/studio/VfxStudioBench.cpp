// Costs of the studio's preview and editor:
// - the feature history and delayed read of one preview frame (goal: within 20 us);
// - tokenising a source of 2,000 lines (goal: within 5 ms);
// - the render-thread part of a 384 px thumbnail on Mesa llvmpipe: render and read back,
//   without the PNG encode, which runs elsewhere (goal: within 5 ms).

#include "bench/support/GuiBenchmarks.h"
#include "tests/support/GlHost.h"
#include "vfx/engine/ScriptTemplates.h"
#include "vfx/engine/VfxOpenGLBackend.h"
#include "vfx/studio/FeatureHistory.h"
#include "vfx/studio/VfxGlslTokeniser.h"
#include "vfx/studio/VfxPreviewComponent.h"

#include <benchmark/benchmark.h>

using namespace juce::gl;

namespace
{
void BM_FeatureHistoryFrame (benchmark::State& state)
{
    auto history = std::make_unique<vfx::FeatureHistory> ();
    auto snapshot = std::make_unique<vfx::FeatureSnapshot> (vfx::FeatureSnapshot::neutral ());
    double now = 0.0;
    for (int i = 0; i < vfx::FeatureHistory::capacity; ++i) // full, as after 2.5 s
        history->append (now += 16.7, *snapshot);
    for (auto _ : state)
    {
        snapshot->bass = (float) std::fmod (now, 1.0);
        history->append (now += 16.7, *snapshot);
        auto delayed = history->sample (now - 100.0); // 6 frames back, interpolated
        benchmark::DoNotOptimize (delayed.bass);
    }
}

void BM_Tokenise2000Lines (benchmark::State& state)
{
    const auto& plasma = vfx::factory::builtInShaders ()[2].source;
    juce::String text;
    while (juce::StringArray::fromLines (text).size () < 2000)
        text << plasma << "\n";
    juce::CodeDocument document;
    document.replaceAllContent (text);
    vfx::VfxGlslTokeniser tokeniser;
    int tokens = 0;
    for (auto _ : state)
    {
        juce::CodeDocument::Iterator it (document);
        while (tokeniser.readNextToken (it) != vfx::VfxGlslTokeniser::tokenError)
            ++tokens;
    }
    state.counters["lines"] = document.getNumLines ();
    benchmark::DoNotOptimize (tokens);
}

void BM_Thumbnail384RenderThread (benchmark::State& state)
{
    GlHost host (64, 64);
    if (!host.isReady ())
    {
        state.SkipWithError ("no GL context");
        return;
    }
    host.run (
        [&]
        {
            vfx::VfxOpenGLBackend backend (host.context);
            backend.initialise ();
            const auto meta = vfx::isf::parse (vfx::factory::builtInShaders ()[2].source); // Plasma Beat
            backend.compileFragment (vfx::isf::buildFragmentSource (meta));
            backend.staticUniforms = vfx::paramsToUniforms (meta, {});
            auto features = std::make_unique<vfx::FeatureSnapshot> (vfx::FeatureSnapshot::neutral ());
            double t = 0.0;
            for (auto _ : state)
            {
                auto image = vfx::VfxPreviewComponent::renderSquare (host.context, backend, *features, 384, t += 1.0 / 60.0);
                benchmark::DoNotOptimize (image);
            }
            backend.shutdown ();
        });
}
} // namespace

BENCHMARK (BM_FeatureHistoryFrame)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_Tokenise2000Lines)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Thumbnail384RenderThread)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    return runGuiBenchmarks (argc, argv);
}
