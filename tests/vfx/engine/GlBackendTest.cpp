/*
 * Compiles ISF shaders with a VfxOpenGLBackend on a live GL context and judges the result by
 * pixels. BackendRig joins the context, the backend and a 16 x 16 target; its GL work runs inside
 * host.run. A test compiles a source, which also sets the backend's passes, then draws frames and
 * compares the centre pixel. History in persistent buffers carries over from one frame call to the
 * next, so the order of the calls is part of what is tested.
 */
#include "tests/support/GlHost.h"
#include "tests/support/IsfTestFiles.h"
#include "vfx/engine/ShaderDiagnostics.h"
#include "vfx/engine/VfxOpenGLBackend.h"

#include <gtest/gtest.h>

using namespace juce::gl;
using vfx::VfxOpenGLBackend;

namespace
{
constexpr int size = 16;

/** A backend on the host's context and an off-screen target of size x size to render into. */
struct BackendRig
{
    // Declared first, so destroyed last: the backend and the target depend on this context.
    GlHost host;
    std::unique_ptr<VfxOpenGLBackend> backend;
    std::unique_ptr<juce::OpenGLFrameBuffer> target;

    BackendRig()
    {
        host.run ([this] {
            backend = std::make_unique<VfxOpenGLBackend> (host.context);
            backend->initialise();
            target = vfx::makeFrameBuffer (host.context, size, size);
        });
    }

    ~BackendRig()
    {
        // GL objects are released inside run, before the members die. The backend object itself is
        // deleted later, after its shutdown.
        host.run ([this] {
            backend->shutdown();
            target.reset();
        });
    }

    /** Compiles the ISF text; the passes follow from its header. */
    vfx::CompileResult compile (const juce::String& isfSource)
    {
        vfx::CompileResult result;
        host.run ([&] {
            const auto meta = vfx::isf::parse (isfSource);
            result = backend->compileFragment (vfx::isf::buildFragmentSource (meta));
            // The passes change only on success, so after a failed compile they still match the
            // program that stays in use.
            if (result.ok)
                backend->passes = meta.passes;
        });
        return result;
    }

    /** One frame at w x h into the target; the centre pixel of the result. */
    GlPixel frame (const vfx::FeatureSnapshot& snapshot = vfx::FeatureSnapshot::neutral(), int w = size, int h = size)
    {
        GlPixel centre;
        host.run ([&] {
            glBindFramebuffer (GL_FRAMEBUFFER, target->getFrameBufferID());
            // Reads back as about (51, 102, 153, 204), a colour no test expects, so a render that
            // leaves the target untouched cannot pass as black.
            glClearColor (0.2f, 0.4f, 0.6f, 0.8f);
            glClear (GL_COLOR_BUFFER_BIT);
            backend->render (snapshot, w, h, 0.5);
            // Bound again so that the read does not depend on which framebuffer render left bound.
            glBindFramebuffer (GL_FRAMEBUFFER, target->getFrameBufferID());
            centre = GlPixel::at (GlHost::readPixels (size, size), size, size / 2, size / 2);
            glBindFramebuffer (GL_FRAMEBUFFER, 0);
        });
        return centre;
    }
};

const char* const solidRed = "void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }";
} // namespace

TEST (GlBackend, CompilesEveryTestFileAndTurnsMesaErrorsIntoDiagnostics)
{
    BackendRig rig;
    ASSERT_TRUE (rig.host.isReady());
    for (const auto& file : isftest::shaderFiles)
    {
        SCOPED_TRACE (file.name);
        const auto result = rig.compile (isftest::load (file.name));
        EXPECT_EQ (result.ok, file.compiles) << result.log;
        if (file.compiles)
        {
            EXPECT_TRUE (result.log.isEmpty());
            EXPECT_GT (result.compileMs, 0.0);
            continue;
        }
        EXPECT_EQ (result.compileMs, 0.0);
        const auto diagnostics = vfx::diag::parseCompilerLog (result.log);
        ASSERT_FALSE (diagnostics.empty()) << result.log;
        EXPECT_TRUE (diagnostics.front().isError);
        // Line numbers count the prelude put in front of the shader, so an error in the file's own
        // text lies beyond it.
        EXPECT_GT (diagnostics.front().line, vfx::isf::preludeLines);
        EXPECT_TRUE (result.log.contains (file.missingName)) << result.log;
    }
}

TEST (GlBackend, DrawsBlackWithoutProgramAndKeepsTheOldProgramWhenACompileFails)
{
    BackendRig rig;
    ASSERT_TRUE (rig.host.isReady());
    // Nothing is compiled yet: the backend must paint opaque black over the clear colour.
    EXPECT_TRUE (rig.frame().near (0, 0, 0, 255));

    ASSERT_TRUE (rig.compile (solidRed).ok);
    EXPECT_TRUE (rig.frame().near (255, 0, 0, 255));

    const auto failed = rig.compile ("void main() { gl_FragColor = nothing; }");
    EXPECT_FALSE (failed.ok);
    EXPECT_TRUE (failed.log.contains ("nothing")) << failed.log;
    EXPECT_TRUE (rig.frame().near (255, 0, 0, 255));
}

TEST (GlBackend, PersistentTargetStartsTransparentCarriesFramesAndResetsOnResize)
{
    BackendRig rig;
    ASSERT_TRUE (rig.host.isReady());
    // Pass 0 adds a quarter to what the buffer held last frame and writes the alpha it read
    // into green; pass 1 shows the buffer.
    const auto source = R"(/*{ "PASSES": [ { "TARGET": "bufA", "PERSISTENT": true }, { } ] }*/
void main()
{
    vec4 previous = IMG_THIS_PIXEL(bufA);
    if (PASSINDEX == 0)
        gl_FragColor = vec4(previous.r + 0.25, previous.a, 0.0, 1.0);
    else
        gl_FragColor = previous;
})";
    ASSERT_TRUE (rig.compile (source).ok);
    // 0.25 * 255 rounds to 64. Green is the alpha that was read, 0 in a fresh buffer and 255 once
    // pass 0 has written alpha 1.
    EXPECT_TRUE (rig.frame().near (64, 0, 0, 255));    // read transparent black
    EXPECT_TRUE (rig.frame().near (128, 255, 0, 255)); // read frame 1
    EXPECT_TRUE (rig.frame().near (191, 255, 0, 255));
    // At 14 x 14 the centre pixel (8, 8) is still covered. With the history kept, red would have
    // reached 255 here.
    EXPECT_TRUE (rig.frame ({}, size - 2, size - 2).near (64, 0, 0, 255)); // a new size starts from black

    // Kept history would give (128, 255) in red and green on the next frame instead of (64, 0).
    ASSERT_TRUE (rig.compile (source).ok); // a recompile forgets the history
    EXPECT_TRUE (rig.frame().near (64, 0, 0, 255));
}

TEST (GlBackend, UploadsSpectrumClampedAndWaveformShiftedToTheUnitRange)
{
    BackendRig rig;
    ASSERT_TRUE (rig.host.isReady());
    ASSERT_TRUE (rig.compile (R"(void main()
{
    gl_FragColor = vec4(texture(DJ_MASTER_FFT, vec2(0.5, 0.25)).r,
                        texture(DJ_MASTER_AUDIO, vec2(0.5, 0.25)).r,
                        texture(DJ_MASTER_AUDIO, vec2(0.5, 0.75)).r, 1.0);
})")
                     .ok);
    auto snapshot = std::make_unique<vfx::FeatureSnapshot>();
    std::fill (std::begin (snapshot->fft[0]), std::end (snapshot->fft[0]), 1.7f);
    std::fill (std::begin (snapshot->waveform[0]), std::end (snapshot->waveform[0]), -1.0f);
    std::fill (std::begin (snapshot->waveform[1]), std::end (snapshot->waveform[1]), 1.0f);
    // 1.7 is clamped to 1, giving 255. The waveform maps as (v + 1) / 2: -1 gives 0 and 1 gives
    // 255, with channel 0 read at y = 0.25 and channel 1 at y = 0.75.
    EXPECT_TRUE (rig.frame (*snapshot).near (255, 0, 255, 255));
}

TEST (GlBackend, PoolStaysTheSameSizeAfterWarmUpAndClampsTargets)
{
    BackendRig rig;
    ASSERT_TRUE (rig.host.isReady());
    ASSERT_TRUE (rig.compile (isftest::load ("multipass.fs")).ok);
    rig.frame();
    const auto warm = rig.backend->pool.entries.size();
    EXPECT_GT (warm, 0u);
    for (int i = 0; i < 5; ++i)
        rig.frame();
    EXPECT_EQ (rig.backend->pool.entries.size(), warm);

    vfx::VfxRenderTargetPool pool;
    rig.host.run ([&] {
        // Each side is limited on its own, 8000 to 7680 and 5000 to 4320, so the aspect ratio is
        // not kept.
        auto* entry = pool.acquire (rig.host.context, 8000, 5000);
        ASSERT_NE (entry, nullptr);
        EXPECT_EQ (entry->width, 7680);
        EXPECT_EQ (entry->height, 4320);
        EXPECT_EQ (entry->frameBuffer->getWidth(), 7680);
        pool.releaseFrame();
        // 9000 x 9000 is limited to the same 7680 x 4320, so the entry handed back by releaseFrame
        // fits and no second one is made.
        EXPECT_EQ (pool.acquire (rig.host.context, 9000, 9000), entry);
        EXPECT_EQ (pool.entries.size(), 1u);
        // Must happen inside run, because this local pool is destroyed outside it.
        pool.releaseAll();
    });
}
