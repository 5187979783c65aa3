/*
 * Renders small scenes through the driver and compares the pixels with values worked out on the
 * CPU. The helpers build a shader source, wrap it in a layer and the layers in a scene; SceneRig
 * copies the scene into the renderer, marks it dirty, draws one frame into its own target and
 * reads it back. GL work goes through host.run, where the context is current. A rig keeps its
 * renderer from frame to frame, so compiled layers and pooled targets carry over, and several
 * tests depend on just that. The last ones count allocations and refuse targets or a blend
 * program.
 */
#include "tests/support/AllocationCounter.h"
#include "tests/support/GlHost.h"
#include "tests/support/IsfTestFiles.h"
#include "tests/support/Screenshot.h"
#include "tests/vfx/engine/RepoRig.h"
#include "vfx/engine/ScriptTemplates.h"
#include "vfx/engine/VfxSceneRenderer.h"
#include "tests/support/LanguageScope.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace juce::gl;

namespace
{
/** A scene renderer on the host's context and an off-screen target to render into. */
struct SceneRig
{
    // Renderer and target need a current context, so they are made inside host.run and not in the
    // initialiser list. For solid colours 8 x 8 pixels are enough.
    explicit SceneRig (int w = 8, int h = 8) : width (w), height (h)
    {
        host.run ([this] {
            renderer = std::make_unique<vfx::VfxSceneRenderer> (host.context);
            renderer->initialise();
            target = vfx::makeFrameBuffer (host.context, width, height);
        });
    }

    ~SceneRig()
    {
        // GL objects are released while the context is still there; by the time the members
        // themselves are destroyed, no host.run surrounds them.
        host.run ([this] {
            renderer->shutdown();
            target.reset();
        });
    }

    /** Hands the scene over the way an output view does and renders one frame; the pixels. */
    std::vector<juce::uint8> frame (const vfx::VisualScene* scene = nullptr, double time = 0.5)
    {
        // Without a scene the last one is drawn again and dirty stays as it is, so a test can tell
        // a steady frame from one that takes a scene over.
        std::vector<juce::uint8> pixels;
        host.run ([&] {
            if (scene != nullptr)
            {
                renderer->scene = *scene;
                // The flag goes with the scene: after replacing it, the renderer has to be told.
                renderer->dirty = true;
            }
            glBindFramebuffer (GL_FRAMEBUFFER, target->getFrameBufferID());
            renderer->render (vfx::FeatureSnapshot::neutral(), width, height, time, 1.0 / 60.0);
            // Bound a second time so that the reading does not depend on which framebuffer render
            // leaves bound after working in its layer targets.
            glBindFramebuffer (GL_FRAMEBUFFER, target->getFrameBufferID());
            pixels = GlHost::readPixels (width, height);
            glBindFramebuffer (GL_FRAMEBUFFER, 0);
        });
        return pixels;
    }

    // Hands the scene over anew on each call, even an equal one.
    GlPixel centre (const vfx::VisualScene& scene) { return GlPixel::at (frame (&scene), width, width / 2, height / 2); }

    int width, height;
    // Declared before the renderer and the target, so that it is destroyed after them: the
    // renderer was given its context.
    GlHost host;
    std::unique_ptr<vfx::VfxSceneRenderer> renderer;
    std::unique_ptr<juce::OpenGLFrameBuffer> target;
};

// Takes bytes and writes them as fractions with six decimals, fine enough to come back as the same
// byte: 128 / 255 becomes 0.501961, which times 255 is 128.00006. The colour is not multiplied by
// alpha.
juce::String solid (int r, int g, int b, float alpha = 1.0f)
{
    return "void main() { gl_FragColor = vec4(" + juce::String (r / 255.0, 6) + ", " + juce::String (g / 255.0, 6) + ", "
           + juce::String (b / 255.0, 6) + ", " + juce::String (alpha) + "); }";
}

// The id is what the renderer keeps its compiled instance under, so layers of one scene need
// different ids, and the same id in the next scene stands for the same layer.
vfx::VisualLayer layer (const juce::String& id, const juce::String& source, int blend = 0, float opacity = 1.0f)
{
    vfx::VisualLayer l;
    l.id = id;
    l.instance.isfSource = source;
    l.blend = blend;
    l.opacity = opacity;
    return l;
}

// The first layer is the lowest. All scenes share one id, so successive scenes differ in their
// layers only.
vfx::VisualScene sceneOf (std::vector<vfx::VisualLayer> layers)
{
    vfx::VisualScene s;
    s.id = "s";
    s.layers = std::move (layers);
    return s;
}

// The expected result for one channel, with b the picture below and s the layer, both from 0 to 1.
// Sums may exceed 1; the caller clamps. Modes 4 and 9 share their two formulas, but 4 chooses by
// the base and 9 by the layer. With b = 128 / 255 and s = 60 / 255 mode 4 takes the second one and
// gives 61, while mode 9 takes the first and gives 60.
double blendChannel (int mode, double b, double s)
{
    switch (mode)
    {
        case 1: return b + s;
        case 2: return b * s;
        case 3: return 1 - (1 - b) * (1 - s);
        case 4: return b < 0.5 ? 2 * b * s : 1 - 2 * (1 - b) * (1 - s);
        case 5: return std::abs (b - s);
        case 6: return std::max (b, s);
        case 7: return std::min (b, s);
        case 8: return s < 0.5 ? 2 * b * s + b * b * (1 - 2 * s) : std::sqrt (b) * (2 * s - 1) + 2 * b * (1 - s);
        case 9: return s < 0.5 ? 2 * b * s : 1 - 2 * (1 - b) * (1 - s);
        case 10: return std::max (b - s, 0.0);
        // Mode 0 and numbers outside the list, such as -1 and 11, simply show the layer.
        default: return s;
    }
}
} // namespace

TEST (GlSceneRenderer, BlendsEveryModeAsItsFormulaAroundTheHalfThresholds)
{
    SceneRig rig;
    ASSERT_TRUE (rig.host.isReady());
    // Bytes of the base and the layer per channel: 128/255 lies just above one half, so the
    // second formula of the threshold modes must apply; 127/255 just below.
    struct Case
    {
        int b[3], s[3];
    };
    const Case cases[] = {
        { { 128, 127, 200 }, { 60, 128, 127 } },
        { { 30, 230, 255 }, { 200, 90, 0 } },
        { { 153, 153, 0 }, { 153, 0, 153 } },
    };
    // Starts one below and ends one above the known modes, so that unknown numbers are covered
    // too.
    for (int mode = -1; mode <= 11; ++mode)
        for (const auto& c : cases)
        {
            SCOPED_TRACE ("mode " + std::to_string (mode));
            const auto scene = sceneOf ({ layer ("base", solid (c.b[0], c.b[1], c.b[2])),
                                          layer ("top", solid (c.s[0], c.s[1], c.s[2]), mode) });
            const auto p = rig.centre (scene);
            // Clamped before rounding, as a byte target does: in the first case Add's blue is 200
            // + 127 = 327 and must read 255.
            int expected[3];
            for (int i = 0; i < 3; ++i)
                expected[i] = (int) std::lround (std::clamp (blendChannel (mode, c.b[i] / 255.0, c.s[i] / 255.0), 0.0, 1.0) * 255.0);
            EXPECT_TRUE (p.near (expected[0], expected[1], expected[2], 255))
                << p.r << " " << p.g << " " << p.b << " expected " << expected[0] << " " << expected[1] << " " << expected[2];
        }
}

TEST (GlSceneRenderer, OpacityAlphaSoloAndHiddenLayers)
{
    SceneRig rig;
    ASSERT_TRUE (rig.host.isReady());
    // Half opacity over the black ground and half alpha in the shader come to the same result:
    // (200, 100, 50) becomes (100, 50, 25), and the finished picture stays opaque.
    EXPECT_TRUE (rig.centre (sceneOf ({ layer ("a", solid (200, 100, 50), 0, 0.5f) })).near (100, 50, 25, 255));
    EXPECT_TRUE (rig.centre (sceneOf ({ layer ("a", solid (200, 100, 50, 0.5f)) })).near (100, 50, 25, 255));
    EXPECT_TRUE (rig.centre (sceneOf ({})).near (0, 0, 0, 255));

    auto hidden = layer ("h", solid (255, 255, 255));
    hidden.visible = false;
    auto muted = layer ("m", solid (255, 255, 255));
    muted.mute = true;
    EXPECT_TRUE (rig.centre (sceneOf ({ hidden, muted })).near (0, 0, 0, 255));

    hidden.solo = true; // solo on a hidden layer: the others disappear too
    EXPECT_TRUE (rig.centre (sceneOf ({ layer ("v", solid (255, 255, 255)), hidden })).near (0, 0, 0, 255));

    // Red plus blue, added, is magenta. The green layer between them would turn it white if it
    // took part.
    auto soloA = layer ("a", solid (255, 0, 0));
    auto soloB = layer ("b", solid (0, 0, 255), 1);
    soloA.solo = soloB.solo = true;
    EXPECT_TRUE (rig.centre (sceneOf ({ soloA, layer ("c", solid (0, 255, 0), 1), soloB })).near (255, 0, 255, 255));
}

TEST (GlSceneRenderer, CompilesOnlyChangedSourcesAndShutsRemovedLayersDown)
{
    SceneRig rig;
    ASSERT_TRUE (rig.host.isReady());
    auto scene = sceneOf ({ layer ("a", solid (255, 0, 0)), layer ("b", solid (0, 255, 0), 1) });
    rig.frame (&scene);
    EXPECT_EQ (rig.renderer->getCompileCount(), 2);
    // Dirty is set again, but the sources are equal, so nothing may be compiled.
    rig.frame (&scene); // the same scene again
    EXPECT_EQ (rig.renderer->getCompileCount(), 2);

    // Only the source of "b" changes: one more compilation, three in all, and the new blue is
    // added to the red of the untouched layer "a".
    scene.layers[1].instance.isfSource = solid (0, 0, 255);
    EXPECT_TRUE (GlPixel::at (rig.frame (&scene), rig.width, 4, 4).near (255, 0, 255, 255));
    EXPECT_EQ (rig.renderer->getCompileCount(), 3);

    // With the first layer gone, its instance has to go as well, while "b" moves to the bottom and
    // keeps its own.
    scene.layers.erase (scene.layers.begin());
    rig.frame (&scene);
    EXPECT_EQ (rig.renderer->instances.size(), 1u);
    EXPECT_EQ (rig.renderer->instances.count ("b"), 1u);
}

TEST (GlSceneRenderer, TwoLayerScreenshot)
{
    SceneRig rig (320, 180);
    ASSERT_TRUE (rig.host.isReady());
    const auto rings = R"(void main()
{
    vec2 p = isf_FragNormCoord - 0.5;
    p.x *= RENDERSIZE.x / RENDERSIZE.y;
    float r = length(p);
    gl_FragColor = vec4(0.5 + 0.5 * sin(r * 40.0 - TIME * 4.0), 0.2, 0.6 - r, 1.0);
})";
    const auto bars = R"(void main()
{
    float bar = step(0.5, fract(isf_FragNormCoord.x * 8.0));
    gl_FragColor = vec4(0.0, bar, bar * 0.5, 1.0);
})";
    // Eight bars over 320 pixels repeat every 40, with the second half of each period lit: x = 30
    // is in a bar, x = 10 in a gap. Mode 3 at opacity 0.8 lifts green from 0.2 to 0.84 in a bar,
    // about 214 against 51 in the gap.
    const auto scene = sceneOf ({ layer ("rings", rings), layer ("bars", bars, 3, 0.8f) });
    const auto pixels = rig.frame (&scene, 1.0);
    writeScreenshot (GlHost::toImage (pixels, rig.width, rig.height), "vfx-two-layers");
    // A bar column is lighter in green than the gap next to it.
    EXPECT_GT (GlPixel::at (pixels, rig.width, 30, 90).g, GlPixel::at (pixels, rig.width, 10, 90).g + 100);
}

namespace
{
/** The features of frame n of a made-up track at 120 BPM and 60 frames per second: a kick
    on every beat, a falling spectrum and a sine wave. */
vfx::FeatureSnapshot generatedAudio (int n)
{
    // Fields not set below keep their neutral values.
    auto s = vfx::FeatureSnapshot::neutral();
    const double seconds = n / 60.0;
    // Two beats a second make a beat of 30 frames. At n = 15 the phase is 0.5 and the pulse has
    // fallen to about 0.05; at n = 30 the phase is 0 again and the pulse 1.
    s.beatPhase = (float) std::fmod (seconds * 2.0, 1.0);
    s.beatPulse = std::exp (-6.0f * s.beatPhase);
    s.bass = 0.3f + 0.6f * s.beatPulse;
    s.mid = 0.5f;
    s.treble = 0.3f;
    s.masterRms = 0.4f;
    s.bpm = 120.0f;
    s.frameIndex = n;
    // Falls from 1 to 0 over the first 300 bins, with a ripple of 0.2 that moves from frame to
    // frame. The clamp keeps the sum within 0 and 1.
    for (int i = 0; i < 512; ++i)
        s.fft[0][i] = s.fft[1][i] = std::clamp (1.0f - (float) i / 300.0f + 0.2f * std::sin ((float) i * 0.3f + (float) n), 0.0f, 1.0f);
    for (int i = 0; i < 1024; ++i)
        s.waveform[0][i] = s.waveform[1][i] = std::sin ((float) i * 0.05f);
    return s;
}
} // namespace

TEST (GlSceneRenderer, BuiltInsAndEveryShippedShaderRunOnTheDriver)
{
    vfxtest::RepoRig folders;
    auto repo = folders.open();
    SceneRig rig (320, 180);
    ASSERT_TRUE (rig.host.isReady());
    for (const auto* type : { "generator", "effect", "transition", "raw", "shadertoy" })
        ASSERT_TRUE (repo->createFromTemplate (type, type).ok);
    {
        // The templates as a Japanese interface writes them: comments and labels in its script.
        LanguageScope japanese (i18n::Lang::ja);
        for (const auto* type : { "generator", "effect", "transition", "raw", "shadertoy" })
            ASSERT_TRUE (repo->createFromTemplate (type, juce::String (type) + " ja").ok);
    }
    // The two fives are the scripts just created from the templates, in the default and in the
    // Japanese language; the other seven were there once the repository was open. A newly shipped
    // shader needs a new number here.
    EXPECT_EQ (repo->scripts.size(), 4u + 3u + 5u + 5u);

    for (const auto& script : repo->scripts)
    {
        SCOPED_TRACE (script.name.toStdString());
        auto l = layer (script.id, script.source);
        const auto scene = sceneOf ({ l });
        std::vector<juce::uint8> pixels;
        // Does not use frame(), since each of the frames needs its own audio. The scene is handed
        // over once, before the loop.
        rig.host.run ([&] {
            rig.renderer->scene = scene;
            rig.renderer->dirty = true;
            glBindFramebuffer (GL_FRAMEBUFFER, rig.target->getFrameBufferID());
            // Half a second, so that shaders that build on their earlier frames have something to
            // show. Frame 30 falls exactly on a beat, which makes the picture read below one with
            // full pulse and bass 0.9.
            for (int n = 1; n <= 30; ++n)
            {
                rig.renderer->render (generatedAudio (n), rig.width, rig.height, n / 60.0, 1.0 / 60.0);
            }
            pixels = GlHost::readPixels (rig.width, rig.height);
            glBindFramebuffer (GL_FRAMEBUFFER, 0);
            // The framebuffer is unbound by now, because a failure here leaves the lambda at once.
            // A single instance also means that the previous script's was dropped.
            ASSERT_EQ (rig.renderer->instances.size(), 1u);
            EXPECT_TRUE (rig.renderer->instances.begin()->second->backend.hasValidProgram());
        });
        // The other scripts only have to compile. The category is looked at for built-in scripts
        // alone, since the left side is tested first.
        if (! script.builtIn || script.categoryPath[0] != "Audio Reactive")
            continue;
        writeScreenshot (GlHost::toImage (pixels, rig.width, rig.height), "vfx-" + script.name.toLowerCase().replaceCharacter (' ', '-'));
        // A pixel counts as lit when red, green and blue add up to more than 60; alpha is left
        // out. At least a fiftieth of the picture, more than 1152 of 57600 pixels, must be lit.
        int lit = 0;
        for (size_t i = 0; i < pixels.size(); i += 4)
            lit += pixels[i] + pixels[i + 1] + pixels[i + 2] > 60 ? 1 : 0;
        EXPECT_GT (lit, rig.width * rig.height / 50) << "almost black";
    }
}

TEST (GlSceneRenderer, SteadyFramesAllocateNothing)
{
    SceneRig rig (64, 36);
    ASSERT_TRUE (rig.host.isReady());
    // Four layers blended over each other: one driven by an audio mapping, one drawing
    // several passes into a persistent and into temporary targets.
    auto mapped = layer ("mapped", "/*{ \"INPUTS\": [ { \"NAME\": \"level\", \"TYPE\": \"float\", \"DEFAULT\": 0.5 } ] }*/\n"
                                   "void main() { gl_FragColor = vec4(level, 0.2, 0.1, 1.0); }",
                         1, 0.8f);
    vfx::Mapping mapping;
    mapping.target = "level";
    mapped.instance.mappings = { mapping };
    const auto scene = sceneOf ({ layer ("base", solid (20, 40, 60)), mapped, layer ("trails", isftest::load ("multipass.fs"), 1, 0.7f),
                                  layer ("top", solid (90, 10, 30), 3, 0.5f) });
    // Only the first frame hands the scene over. Copying it again would allocate, and the frames
    // measured below leave it alone as well.
    for (int i = 0; i < 3; ++i) // compiles, fills the pool and the per-frame storage
        rig.frame (i == 0 ? &scene : nullptr, 0.1 * i);

    // Start values that fail the checks below if the measuring code was never run.
    std::int64_t allocations = -1, frees = -1;
    rig.host.run ([&] {
        glBindFramebuffer (GL_FRAMEBUFFER, rig.target->getFrameBufferID());
        // Made before the counter, so that only the renderer's own work lies between its
        // construction and the readings.
        auto snapshot = vfx::FeatureSnapshot::neutral();
        const AllocationCounter counter;
        for (int i = 0; i < 20; ++i)
        {
            // The level rises from 0 to 0.95, so that the audio data differs in every frame
            // instead of repeating.
            snapshot.masterRms = 0.05f * (float) i;
            rig.renderer->render (snapshot, rig.width, rig.height, 1.0 + i / 60.0, 1.0 / 60.0);
        }
        // Taken before anything else happens; the checks follow outside, where their own
        // allocations no longer matter.
        allocations = counter.allocations();
        frees = counter.deallocations();
        glBindFramebuffer (GL_FRAMEBUFFER, 0);
    });
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
}

TEST (GlSceneRenderer, LayerTargetsStartTransparentBlack)
{
    // A visual whose only pass draws into a target of its own leaves its layer untouched;
    // the pooled target it gets was red from the frame before.
    SceneRig rig;
    ASSERT_TRUE (rig.host.isReady());
    const auto red = sceneOf ({ layer ("a", solid (255, 0, 0)) });
    ASSERT_TRUE (rig.centre (red).near (255, 0, 0, 255));
    // The green goes into the target "side" alone. Were it to reach the layer, or were old red
    // left there, the pixels below would show it.
    const auto elsewhere = R"(/*{ "PASSES": [ { "TARGET": "side" } ] }*/
void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); })";
    // Normal, Add and the mode that takes the larger value: leftover red would come through in
    // each of them.
    for (const int blend : { 0, 1, 6 })
    {
        SCOPED_TRACE (blend);
        EXPECT_TRUE (rig.centre (sceneOf ({ layer ("b", elsewhere, blend) })).near (0, 0, 0, 255));
        EXPECT_TRUE (rig.centre (sceneOf ({ layer ("a", solid (0, 0, 255)), layer ("b", elsewhere, blend) })).near (0, 0, 255, 255));
        // Fills the pooled target with red again, so that the next mode starts from the same bad
        // state.
        rig.centre (red);
    }
}

TEST (GlSceneRenderer, MissingTargetsDrawNothingAndAMissingBlendProgramBlendsAsNormal)
{
    SceneRig rig;
    ASSERT_TRUE (rig.host.isReady());
    // The upper layer is half opaque, which tells the modes apart: green 100 over red 200 gives
    // (100, 50, 0) as Normal but (200, 50, 0) when added.
    const auto twoLayers = [] (int blend) { return sceneOf ({ layer ("a", solid (200, 0, 0)), layer ("b", solid (0, 100, 0), blend, 0.5f) }); };

    // Add's program does not build: its layer blends like Normal instead of vanishing.
    rig.host.run ([&] { rig.renderer->getCompositor().refusedMode = 1; });
    EXPECT_TRUE (rig.centre (twoLayers (1)).near (100, 50, 0, 255));
    EXPECT_TRUE (rig.centre (twoLayers (3)).near (200, 50, 0, 255)); // the other modes keep their own
    // Back to no refused mode, or the rest of the test would run without Add.
    rig.host.run ([&] { rig.renderer->getCompositor().refusedMode = -1; });

    // Without targets nothing is drawn: the caller's framebuffer keeps the last picture.
    for (const auto& scene : { sceneOf ({ layer ("a", solid (0, 0, 255)) }), twoLayers (0) })
    {
        // Paints the framebuffer white first. Neither scene can produce white, so finding it again
        // means that nothing was drawn.
        ASSERT_TRUE (rig.centre (sceneOf ({ layer ("w", solid (255, 255, 255)) })).near (255, 255, 255, 255));
        // Only the renderer's pool refuses. The rig's own target was made outside of it and can
        // still be read.
        rig.host.run ([&] { rig.renderer->pool.refuse = true; });
        EXPECT_TRUE (rig.centre (scene).near (255, 255, 255, 255));
        // Needed for the white picture of the next round, which takes its targets from the same
        // pool.
        rig.host.run ([&] { rig.renderer->pool.refuse = false; });
    }
}
