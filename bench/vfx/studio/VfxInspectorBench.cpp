// The parameter inspector taking over a large visual (goal: within 30 ms): setScript with
// 40 inputs of every kind, then setCodeConstants with 256 literals, alternating between two
// visuals so every pass rebuilds all rows; the owner's callbacks are set as the studio sets them.

#include "bench/support/GuiBenchmarks.h"
#include "vfx/engine/ConstScan.h"
#include "vfx/studio/VfxParameterInspector.h"

#include <benchmark/benchmark.h>

namespace
{
// Inputs are named a0 to a39 or b0 to b39, so the two visuals share no name. Eight kinds taken in
// turn give five inputs of each.
vfx::isf::Metadata visual (const juce::String& prefix)
{
    // Fragments without braces: the loop below puts the name in front and closes the object.
    const char* kinds[] = {
        R"("TYPE": "float", "MIN": 0, "MAX": 4, "DEFAULT": 1)", R"("TYPE": "long", "MIN": 0, "MAX": 8, "DEFAULT": 2)",
        R"("TYPE": "long", "LABELS": ["a", "b", "c"], "DEFAULT": 1)", R"("TYPE": "bool", "DEFAULT": true)",
        R"("TYPE": "point2D", "DEFAULT": [0.5, 0.5])", R"("TYPE": "color", "DEFAULT": [1, 0.5, 0.2, 1])",
        R"("TYPE": "float", "DEFAULT": 0.3)", R"("TYPE": "float", "MIN": -1, "MAX": 1)",
    };
    juce::StringArray inputs;
    for (int i = 0; i < 40; ++i)
        inputs.add ("{ \"NAME\": \"" + prefix + juce::String (i) + "\", " + kinds[i % 8] + " }");
    return vfx::isf::parse ("/*{ \"INPUTS\": [" + inputs.joinIntoString (",") + "] }*/\nvoid main() {}\n");
}

// Every third literal is an int, which makes 86 ints and 170 floats. Only the ints depend on
// first: n0 is 0 in one list and 1 in the other, while f1 is 1.25 in both.
std::vector<vfx::constscan::CodeConstant> literals (int first)
{
    juce::String code;
    for (int i = 0; i < 256; ++i)
        code << (i % 3 == 0 ? "int n" : "float f") << i << " = " << (i % 3 == 0 ? juce::String (first + i) : juce::String (0.25 + i)) << ";\n";
    return vfx::constscan::scan (code);
}

void BM_InspectorSetScript (benchmark::State& state)
{
    // Parsed and scanned ahead of the loop, so that the inspector's work alone is timed.
    const vfx::isf::Metadata metas[] = { visual ("a"), visual ("b") };
    const std::vector<vfx::constscan::CodeConstant> lists[] = { literals (0), literals (1) };
    vfx::VfxParameterInspector inspector;
    inspector.setSize (340, 800);
    size_t uniforms = 0, requests = 0;
    inspector.onUniformsChanged = [&] (std::vector<vfx::StaticUniform> u) { uniforms += u.size(); };
    inspector.onConstantsChanged = [&] (std::vector<double>) {};
    inspector.onAudioChanged = [&] (std::vector<vfx::VfxParameterInspector::AudioRequest> r) { requests += r.size(); };
    int pass = 0;
    for (auto _ : state)
    {
        // The lowest bit of pass switches between 0 and 1, so script and constants always change
        // together and never repeat the previous pass.
        inspector.setScript (metas[pass & 1]);
        inspector.setCodeConstants (lists[pass & 1]);
        ++pass;
    }
    // Guards the result: an inspector that dropped rows would look fast, so the run is reported as
    // an error instead.
    if (inspector.rows().size() != 40 || inspector.constRows().size() != 256)
        state.SkipWithError ("the visual did not fill the inspector");
    benchmark::DoNotOptimize (uniforms + requests);
}
} // namespace

BENCHMARK (BM_InspectorSetScript)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv) { return runGuiBenchmarks (argc, argv); }
