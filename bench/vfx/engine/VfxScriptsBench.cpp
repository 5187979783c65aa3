// Costs of the visuals' GL side and script store, on Mesa llvmpipe under Xvfb:
// - one scene frame at 1920 x 1080 with glFinish: Bass Pulse alone (goal: within 16.7 ms),
//   Feedback Trails, and four layers of mixed blend modes; the audio uploads and the
//   compositing measured apart, and Bass Pulse's own pass alone (the floor of its frame);
// - compileMs of the four built-in visuals;
// - building the repository over 100 user packages (goal: under 250 ms), search and sorted;
// - the largest legal import (200 files, 64 MiB) and a deflate bomb (ms, bytes left behind).

#include "tests/support/GlHost.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ZipWriter.h"
#include "vfx/engine/ScriptPackageIo.h"
#include "vfx/engine/ScriptRepository.h"
#include "vfx/engine/ScriptTemplates.h"
#include "vfx/engine/VfxSceneRenderer.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

using namespace juce::gl;

namespace
{
// Points into main's stack: set once the GL host is ready, null again after the last benchmark.
// The GL benchmarks dereference it unchecked, so they must not run outside that span.
GlHost* host = nullptr;

// The source travels inside the layer, so these scenes need no script repository.
vfx::VisualLayer layerOf (const juce::String& id, const juce::String& source, int blend)
{
    vfx::VisualLayer l;
    l.id = id;
    l.instance.isfSource = source;
    l.blend = blend;
    l.opacity = 0.8f;
    return l;
}

// The index is not checked; the callers here pass 0 to 3.
const juce::String& builtIn (int index) { return vfx::factory::builtInShaders()[(size_t) index].source; }

// The timed loop runs inside the GL job, so entering and leaving the job, setup and teardown stay
// out of the measured time.
void renderScene (benchmark::State& state, const vfx::VisualScene& scene)
{
    constexpr int w = 1920, h = 1080;
    host->run ([&] {
        vfx::VfxSceneRenderer renderer (host->context);
        renderer.initialise();
        renderer.scene = scene;
        // The scene is assigned straight to the field, so the change has to be flagged by hand.
        renderer.dirty = true;
        auto target = vfx::makeFrameBuffer (host->context, w, h);
        auto snapshot = std::make_unique<vfx::FeatureSnapshot> (vfx::FeatureSnapshot::neutral());
        snapshot->bass = 0.6f;
        glBindFramebuffer (GL_FRAMEBUFFER, target->getFrameBufferID());
        renderer.render (*snapshot, w, h, 0.0, 1.0 / 60.0); // compiles
        // Waits for the warm-up frame, so that none of its work runs into the first measured one.
        glFinish();
        double t = 0.0;
        for (auto _ : state)
        {
            // Simulated time: 60 iterations advance the visual by one second, however long they
            // really take, so the frames drawn do not depend on the machine's speed.
            t += 1.0 / 60.0;
            renderer.render (*snapshot, w, h, t, 1.0 / 60.0);
            // GL may merely queue the draw calls; without the wait the loop would time their
            // submission instead of the rendering.
            glFinish();
        }
        // GL objects are released within the job, while the context they belong to is still in
        // use.
        renderer.shutdown();
        target.reset();
        glBindFramebuffer (GL_FRAMEBUFFER, 0);
    });
}

void BM_SceneBassPulse (benchmark::State& state)
{
    vfx::VisualScene s;
    s.layers = { layerOf ("a", builtIn (0), 0) };
    renderScene (state, s);
}

void BM_SceneFeedbackTrails (benchmark::State& state)
{
    vfx::VisualScene s;
    s.layers = { layerOf ("a", builtIn (3), 0) };
    renderScene (state, s);
}

void BM_SceneFourMixedLayers (benchmark::State& state)
{
    vfx::VisualScene s;
    // Each of the four built-ins appears once, and each layer has its own blend mode: 0, 3, 1 and
    // 8.
    s.layers = { layerOf ("a", builtIn (2), 0), layerOf ("b", builtIn (0), 3), layerOf ("c", builtIn (1), 1), layerOf ("d", builtIn (3), 8) };
    renderScene (state, s);
}

// The floor of a scene frame: Bass Pulse's own pass into one target, no compositing.
void BM_BassPulsePassAlone (benchmark::State& state)
{
    constexpr int w = 1920, h = 1080;
    host->run ([&] {
        vfx::VfxOpenGLBackend backend (host->context);
        backend.initialise();
        const auto meta = vfx::isf::parse (builtIn (0));
        backend.compileFragment (vfx::isf::buildFragmentSource (meta));
        // No parameter values are handed over, just as the layers from layerOf carry none.
        backend.staticUniforms = vfx::paramsToUniforms (meta, {});
        auto target = vfx::makeFrameBuffer (host->context, w, h);
        auto snapshot = std::make_unique<vfx::FeatureSnapshot> (vfx::FeatureSnapshot::neutral());
        snapshot->bass = 0.6f;
        glBindFramebuffer (GL_FRAMEBUFFER, target->getFrameBufferID());
        double t = 0.0;
        for (auto _ : state)
        {
            t += 1.0 / 60.0;
            // Size, bass and time steps match renderScene, so the gap to BM_SceneBassPulse is what
            // the scene renderer adds to the pass.
            backend.render (*snapshot, w, h, t);
            glFinish();
        }
        backend.shutdown();
        target.reset();
        glBindFramebuffer (GL_FRAMEBUFFER, 0);
    });
}

// The backend's per-frame audio uploads alone: a program that reads both textures, at 1 x 1.
void BM_AudioUploads (benchmark::State& state)
{
    host->run ([&] {
        vfx::VfxOpenGLBackend backend (host->context);
        backend.initialise();
        // The result depends on both samplers, so the GLSL compiler cannot drop either of them as
        // unused.
        backend.compileFragment (vfx::isf::buildFragmentSource (vfx::isf::parse (
            "void main() { gl_FragColor = texture(DJ_MASTER_FFT, vec2(0.5)) + texture(DJ_MASTER_AUDIO, vec2(0.5)); }")));
        // With a single pixel to shade, the drawing itself adds next to nothing to the uploads.
        auto target = vfx::makeFrameBuffer (host->context, 1, 1);
        auto snapshot = std::make_unique<vfx::FeatureSnapshot>();
        glBindFramebuffer (GL_FRAMEBUFFER, target->getFrameBufferID());
        for (auto _ : state)
        {
            backend.render (*snapshot, 1, 1, 0.0);
            glFinish();
        }
        backend.shutdown();
        target.reset();
        glBindFramebuffer (GL_FRAMEBUFFER, 0);
    });
}

// One full-screen composite at 1920 x 1080.
void BM_CompositeOneLayer (benchmark::State& state)
{
    host->run ([&] {
        vfx::VfxCompositor compositor (host->context);
        compositor.initialise();
        auto a = vfx::makeFrameBuffer (host->context, 1920, 1080), b = vfx::makeFrameBuffer (host->context, 1920, 1080),
             out = vfx::makeFrameBuffer (host->context, 1920, 1080);
        glBindFramebuffer (GL_FRAMEBUFFER, out->getFrameBufferID());
        // composite is given no size, so the viewport has to be set here to cover the whole
        // target.
        glViewport (0, 0, 1920, 1080);
        for (auto _ : state)
        {
            // Mode 8 at opacity 0.8 is what the top layer of BM_SceneFourMixedLayers uses, so the
            // two results can be set against each other.
            compositor.composite (a->getTextureID(), b->getTextureID(), 8, 0.8f);
            glFinish();
        }
        compositor.shutdown();
        a.reset();
        b.reset();
        out.reset();
        glBindFramebuffer (GL_FRAMEBUFFER, 0);
    });
}

// One iteration compiles all four visuals, so the reported time is their sum, with parsing and
// source building included; the counters split it by visual.
void BM_CompileBuiltIns (benchmark::State& state)
{
    host->run ([&] {
        vfx::VfxOpenGLBackend backend (host->context);
        backend.initialise();
        for (auto _ : state)
            for (int i = 0; i < 4; ++i)
            {
                const auto result = backend.compileFragment (vfx::isf::buildFragmentSource (vfx::isf::parse (builtIn (i))));
                // Assigned, not added up: the counter keeps the value of the last iteration.
                state.counters["ms_" + std::to_string (i)] = result.compileMs;
            }
        backend.shutdown();
    });
}

// The name doubles as the folder name, so it has to be unique; the running number sees to that.
void writeUserPackages (const juce::File& root, int count)
{
    for (int i = 0; i < count; ++i)
    {
        vfx::VisualScript s;
        s.id = juce::Uuid().toDashedString();
        s.name = "Paket " + juce::String (i);
        // Seven tags shared out in turn: with 100 packages, tag3 falls on 3, 10 and so on up to
        // 94, which is 14 packages.
        s.tags = { "tag" + juce::String (i % 7) };
        s.source = vfx::templates::generator();
        s.packageDir = root.getChildFile ("UserScripts").getChildFile (s.name);
        s.packageDir.createDirectory();
        vfx::ScriptRepository::writeText (s.packageDir.getChildFile ("visual.fs"), s.source);
        vfx::ScriptRepository::writeText (s.packageDir.getChildFile ("studio.json"), s.toStudioJsonLine());
    }
}

void BM_RepositoryWith100Packages (benchmark::State& state)
{
    TempFolder temp;
    writeUserPackages (temp.get(), 100);
    // The temporary repository is built and destroyed in every iteration, so its destructor is
    // timed as well; the packages are written once, beforehand.
    for (auto _ : state)
        benchmark::DoNotOptimize (vfx::ScriptRepository (temp.get()).scripts.size());
}

void BM_RepositorySearchAndSorted (benchmark::State& state)
{
    TempFolder temp;
    writeUserPackages (temp.get(), 100);
    vfx::ScriptRepository repo (temp.get());
    for (auto _ : state)
    {
        // Search and sorting share one iteration, so the result is the cost of both together.
        benchmark::DoNotOptimize (repo.search ("tag3").size());
        benchmark::DoNotOptimize (repo.sorted (vfx::ScriptRepository::SortOrder::Favorites).size());
    }
}

void importArchive (benchmark::State& state, const ZipWriter& zip)
{
    TempFolder temp;
    const auto archive = temp.file ("paket.vfxpack");
    zip.writeTo (archive);
    // 200 files, 64 MiB and 32 MiB. BM_ImportLargestLegal sizes its archive by the first two, so
    // change them together.
    const vfx::scripts::security::ImportLimits limits { 200, 67108864, 33554432 };
    std::int64_t left = 0;
    for (auto _ : state)
    {
        juce::File out;
        const auto destination = temp.file ("ziel");
        vfx::scripts::io::importPackage (archive, destination, out, limits);
        // Counting and deleting the unpacked files is not part of an import.
        state.PauseTiming();
        for (const auto& f : juce::RangedDirectoryIterator (destination, true, "*", juce::File::findFiles))
            left += f.getFileSize();
        // The next iteration must find no destination, or it would import over the files of this
        // one and count them again.
        destination.deleteRecursively();
        state.ResumeTiming();
    }
    // Summed over the iterations: with three of them, an import that leaves 64 MiB shows up as
    // about 192 MiB.
    state.counters["bytes_left"] = (double) left;
}

void BM_ImportLargestLegal (benchmark::State& state)
{
    ZipWriter zip;
    zip.add ("visual.fs", vfx::templates::generator()).add ("studio.json", juce::String ("{\"id\": \"x\"}"));
    // 67108864 / 198 is 338933, less 64 gives 338869 bytes. The 198 files then take 67096062 bytes
    // and leave 12802 for the two text files, which also bring the count to exactly 200.
    const auto each = (std::int64_t) 67108864 / 198 - 64;
    for (int i = 0; i < 198; ++i)
        zip.addZeros ("assets/" + juce::String (i) + ".png", each);
    importArchive (state, zip);
}

void BM_ImportBomb (benchmark::State& state)
{
    ZipWriter zip;
    zip.add ("visual.fs", vfx::templates::generator()).add ("studio.json", juce::String ("{\"id\": \"x\"}"));
    // 1 GiB of zeros, 16 times the 64 MiB in importArchive's limits, yet tiny once deflated.
    zip.addZeros ("assets/bomb.txt", std::int64_t (1) << 30, 1024);
    importArchive (state, zip);
}
} // namespace

// Wall time, because llvmpipe rasterises on worker threads that the benchmark thread's CPU time
// leaves out. At 16.7 ms a frame, two seconds give about 120 frames.
BENCHMARK (BM_SceneBassPulse)->Unit (benchmark::kMillisecond)->MinTime (2.0)->UseRealTime();
BENCHMARK (BM_SceneFeedbackTrails)->Unit (benchmark::kMillisecond)->MinTime (2.0)->UseRealTime();
BENCHMARK (BM_SceneFourMixedLayers)->Unit (benchmark::kMillisecond)->MinTime (2.0)->UseRealTime();
BENCHMARK (BM_BassPulsePassAlone)->Unit (benchmark::kMillisecond)->MinTime (2.0)->UseRealTime();
BENCHMARK (BM_AudioUploads)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_CompositeOneLayer)->Unit (benchmark::kMillisecond)->UseRealTime();
// Five iterations of four visuals make 20 compilations.
BENCHMARK (BM_CompileBuiltIns)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_RepositoryWith100Packages)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RepositorySearchAndSorted)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ImportLargestLegal)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_ImportBomb)->Unit (benchmark::kMillisecond)->Iterations (3);

namespace
{
// As for a standalone application: X errors (a BadAtom on the first window) are ignored
// instead of ending the process.
int ignoreXError (Display*, XErrorEvent*) { return 0; }
} // namespace

int main (int argc, char** argv)
{
    // Has to come before any other Xlib call in the process.
    XInitThreads();
    XSetErrorHandler (ignoreXError);
    // Declared before the GL host, so it is destroyed after it and JUCE is still up while the host
    // closes.
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    GlHost glHost (64, 64);
    // Without a GL context the whole run fails, even when the filter selects just repository or
    // import benchmarks.
    if (! glHost.isReady())
        return 1;
    host = &glHost;
    benchmark::RunSpecifiedBenchmarks();
    host = nullptr;
    return 0;
}
