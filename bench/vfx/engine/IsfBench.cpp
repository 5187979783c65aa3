// Building the fragment source from ISF sources of 10 kB, 100 kB and 1 MB: ordinary shader code,
// and a source of half white space and half "mainImage(" runs with no body (the shape that
// made each search of the body start again from its beginning). Growth must be linear.

#include "vfx/engine/Isf.h"

#include <benchmark/benchmark.h>

namespace
{
vfx::isf::Metadata ordinary (int bytes)
{
    const juce::String piece ("float noise1 (float x) { return fract (sin (x * 12.9898) * 43758.5453); }\n"
                              "vec3 palette (float t) { return 0.5 + 0.5 * cos (6.28318 * (t + vec3 (0.0, 0.33, 0.67))); }\n"
                              "// gl_FragColor is written once at the end; noise2 stays a plain name here\n");
    juce::String body;
    while (body.length() < bytes)
        body << piece;
    body << "void mainImage (out vec4 fragColor, in vec2 fragCoord) { fragColor = vec4 (palette (noise1 (fragCoord.x)), 1.0); }\n"
         << "void main () { mainImage (gl_FragColor, gl_FragCoord.xy); }\n";
    vfx::isf::Metadata meta;
    meta.ok = true;
    meta.body = body;
    return meta;
}

vfx::isf::Metadata spacesAndMainImageRuns (int bytes)
{
    juce::String body;
    body << juce::String::repeatedString (" \t\n", bytes / 6);
    while (body.length() < bytes)
        body << "mainImage(";
    vfx::isf::Metadata meta;
    meta.ok = true;
    meta.body = body;
    return meta;
}

void run (benchmark::State& state, const vfx::isf::Metadata& meta)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (vfx::isf::buildFragmentSource (meta));
    state.SetBytesProcessed ((std::int64_t) state.iterations() * (std::int64_t) meta.body.getNumBytesAsUTF8());
}
} // namespace

static void BM_FragmentSourceBuild (benchmark::State& state) { run (state, ordinary ((int) state.range (0))); }
BENCHMARK (BM_FragmentSourceBuild)->Arg (10 * 1024)->Arg (100 * 1024)->Arg (1024 * 1024)->Unit (benchmark::kMillisecond);

static void BM_FragmentSourceBuildSpacesAndMainImageRuns (benchmark::State& state)
{
    run (state, spacesAndMainImageRuns ((int) state.range (0)));
}
BENCHMARK (BM_FragmentSourceBuildSpacesAndMainImageRuns)->Arg (10 * 1024)->Arg (100 * 1024)->Arg (1024 * 1024)->Unit (benchmark::kMillisecond);
