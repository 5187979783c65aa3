/*
 * Turns ISF source into a live shader picture and, on request, into a square PNG. setShaderSource
 * parses and generates the fragment text on the caller's thread and parks it under sourceLock;
 * compilePending collects it at the start of the next renderOpenGL. The frame then samples the
 * delayed features, runs the overrides through the mapping engine, draws, and lets serveThumbnail
 * answer a waiting request. acceptedGeneration and compiledGeneration tell whether the installed
 * program belongs to the newest source. No lock is taken while another is held, and compiling and
 * drawing run outside them.
 */
#include "vfx/studio/VfxPreviewComponent.h"

#include "look/Localization.h"
#include "vfx/engine/VfxOpenGLBackend.h"
#include "vfx/engine/VfxRenderTargetPool.h"
#include "vfx/engine/VisualsSurface.h"

#include <utility>

namespace vfx
{
using namespace juce::gl;

namespace
{
// One clock for creationMs, the feature history and the frame times, so that their differences are
// meaningful.
double nowMs ()
{
    return juce::Time::getMillisecondCounterHiRes ();
}

/** The line of the generated fragment source at which the body starts: the prelude, the
    "INPUTS" line, one uniform per input, the "BUFFERS" line, one sampler per distinct pass
    target and the "BODY" line come first. */
int generatedHeaderLines (const isf::Metadata& meta)
{
    juce::StringArray targets;
    for (const auto& pass : meta.passes)
        if (pass.target.isNotEmpty ())
            targets.addIfNotAlreadyThere (pass.target); // case-sensitive, as the generator does
    // The 1 turns a count of preceding lines into a line number and the 3 stands for the marker
    // lines. Three inputs and passes targeting "a", "a", "" and "b" give two distinct targets, so
    // the body starts at preludeLines + 9.
    return (isf::preludeLines + 1) + (int) meta.inputs.size () + targets.size () + 3;
}

/** Encodes and writes the picture off the GL thread, which every output shares. */
bool writePng (const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory ().createDirectory ();
    // A FileOutputStream appends to an existing file, so an older picture has to go first.
    file.deleteFile ();
    juce::FileOutputStream out (file, 32768);
    if (!out.openedOk ())
        return false;
    return juce::PNGImageFormat ().writeImageToStream (image, out);
}

void post (std::function<void (bool)> done, bool ok)
{
    // An empty callback posts nothing; otherwise the function moves into the message and runs
    // later on the message thread, whichever thread called.
    if (done)
        juce::MessageManager::callAsync ([done = std::move (done), ok] { done (ok); });
}
} // namespace

VfxPreviewComponent::VfxPreviewComponent ()
{
    setOpaque (true);
    // Set before the context is attached, because renderOpenGL subtracts it on the GL thread.
    creationMs = nowMs ();
    surface::attach (context, *this, *this, *this, rateHz);
}

VfxPreviewComponent::~VfxPreviewComponent ()
{
    stopTimer ();
    // Detaching ends rendering before pngWriter goes, since serveThumbnail hands jobs to that pool
    // from the GL thread.
    context.detach ();
    pngWriter.reset (); // waits for a PNG being written; its answer is already posted or dropped
}

void VfxPreviewComponent::timerCallback ()
{
    surface::tick (context, *this, rateHz);
}

void VfxPreviewComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff05060a));
    g.setColour (juce::Colours::white.withAlpha (0.5f));
    g.drawFittedText (i18n::Localization::get ().translate ("VFX-Vorschau initialisiert…"), getLocalBounds (),
                      juce::Justification::centred, 1);
}

//==============================================================================
void VfxPreviewComponent::setShaderSource (const juce::String& source, InsertedLines inserted)
{
    const auto meta = isf::parse (source);
    if (!meta.ok)
    {
        const juce::ScopedLock sl (diagnosticsLock);
        lastCompileText = "ISF-Parse-Fehler: " + meta.error;
        return;
    }

    acceptedSource = source;
    auto fragment = isf::buildFragmentSource (meta);
    auto defaults = paramsToUniforms (meta, juce::var ());
    {
        const juce::ScopedLock sl (parameterLock);
        // Cleared before the new source is published: a frame that compiled the new source while
        // this was still true would overwrite its defaults with the old visual's parameters.
        overridesValid = false;
    }
    const juce::ScopedLock sl (sourceLock);
    pendingSource = std::move (fragment);
    pendingDefaults = std::move (defaults);
    pendingPasses = meta.passes;
    headerLines = generatedHeaderLines (meta);
    bodyLine = meta.headerLines;
    pendingInserted = inserted;
    recompile = true;
    ++acceptedGeneration;
    sourceProgram = 0;
}

void VfxPreviewComponent::setParameterOverrides (std::vector<StaticUniform> newOverrides)
{
    const juce::ScopedLock sl (parameterLock);
    overrides = std::move (newOverrides);
    overridesValid = true;
}

void VfxPreviewComponent::setMappings (std::vector<Mapping> mappings)
{
    const juce::ScopedLock sl (parameterLock);
    pendingMappings = std::move (mappings);
    mappingsChanged = true;
}

std::vector<float> VfxPreviewComponent::getLiveModValues () const
{
    const juce::ScopedLock sl (parameterLock);
    return liveModValues;
}

std::vector<diag::ShaderDiagnostic> VfxPreviewComponent::getDiagnostics () const
{
    const juce::ScopedLock sl (diagnosticsLock);
    return diagnostics;
}

juce::String VfxPreviewComponent::getLastCompileLog () const
{
    const juce::ScopedLock sl (diagnosticsLock);
    return lastCompileText;
}

void VfxPreviewComponent::requestThumbnail (const juce::File& file, int size, std::function<void (bool)> done)
{
    // Created before the request is marked as waiting, so the GL thread, which uses the pool only
    // after seeing requested, finds it there.
    if (pngWriter == nullptr)
        pngWriter = std::make_unique<WorkerPool> ("Thumbnail PNG", 1);
    const juce::ScopedLock sl (parameterLock);
    thumbnail.requested = true;
    thumbnail.file = file;
    thumbnail.size = juce::jlimit (32, 1024, size);
    thumbnail.done = std::move (done); // an unserved request's callback is dropped here
}

//==============================================================================
void VfxPreviewComponent::newOpenGLContextCreated ()
{
    backend = std::make_unique<VfxOpenGLBackend> (context);
    backend->initialise ();
    // Generations count up from 0, so -1 matches none and a thumbnail is refused until this
    // context has compiled the source itself.
    compiledGeneration = -1;
    compiledOk = false;
    const juce::ScopedLock sl (sourceLock);
    recompile = true;
    sourceProgram = 0; // until the new context has compiled it
}

void VfxPreviewComponent::openGLContextClosing ()
{
    if (backend != nullptr)
    {
        backend->shutdown ();
        backend.reset ();
    }
}

void VfxPreviewComponent::compilePending ()
{
    juce::String source;
    std::vector<StaticUniform> defaults;
    std::vector<isf::Pass> passes;
    int header = 0, body = 1, generation = 0;
    InsertedLines inserted;
    {
        // Everything is copied out under one lock, so text, defaults, passes and line offsets
        // belong to the same source, and setShaderSource need not wait for the compiler.
        const juce::ScopedLock sl (sourceLock);
        if (!recompile || pendingSource.isEmpty ())
            return;
        recompile = false;
        source = pendingSource; // stays pending: a new context compiles it again
        defaults = pendingDefaults;
        passes = pendingPasses;
        header = headerLines;
        body = bodyLine;
        inserted = pendingInserted;
        generation = acceptedGeneration;
    }

    const auto result = backend->compileFragment (source);
    backend->staticUniforms = std::move (defaults);
    backend->passes = std::move (passes);
    shaderOk = result.ok || backend->hasValidProgram ();
    compiledGeneration = generation;
    compiledOk = result.ok;
    {
        const juce::ScopedLock sl (sourceLock); // a newer source may have come in meanwhile
        // If source 4 is accepted while 3 compiles, sourceProgram keeps the 0 that setShaderSource
        // wrote, and the compile of 4 in a later frame settles it.
        if (generation == acceptedGeneration)
            sourceProgram = result.ok ? 1 : -1;
    }

    auto found = diag::parseCompilerLog (result.log);
    for (auto& d : found)
    {
        d.line = inserted.toUserLine (std::max (body, d.line - header + body));
        d.message = diag::withoutLocation (d.message);
    }

    {
        const juce::ScopedLock sl (diagnosticsLock);
        lastCompileText = result.ok ? "OK (" + juce::String (result.compileMs, 1) + " ms)" : result.log;
        diagnostics = std::move (found);
    }
    ++compiles; // after the results are readable
}

void VfxPreviewComponent::renderOpenGL ()
{
    if (backend == nullptr)
        return;

    compilePending ();

    const auto snapshot = featureProvider ? featureProvider () : FeatureSnapshot::neutral ();
    const auto now = nowMs ();
    history.append (now, snapshot);
    const auto delayed = history.sample (now - latencyMs.load ());

    const auto t = (now - creationMs) / 1000.0;
    const bool first = lastFrameMs <= 0.0;
    // The first frame has no predecessor and counts as 1/60 s. Later steps are capped at 0.1 s, so
    // after a pause of 5 s the mapping engine still advances by just 0.1 s.
    const auto dt = first ? 1.0 / 60.0 : juce::jlimit (0.0, 0.1, (now - lastFrameMs) / 1000.0);
    lastFrameMs = now;
    if (first || dt > 1e-5)
        fps = 0.9f * fps.load () + 0.1f / (float) dt;

    {
        const juce::ScopedLock sl (parameterLock);
        if (mappingsChanged)
        {
            mappingEngine.setMappings (pendingMappings); // resets the state only when the count changes
            mappingsChanged = false;
        }
        if (overridesValid)
        {
            // Replaces the uniforms anew in every frame, which is how a parameter or mapping
            // change takes effect without a compile. Until overrides arrive, the defaults that
            // compilePending installed stay in place.
            backend->staticUniforms = mappingEngine.evaluate (overrides, delayed, dt);
            liveModValues = mappingEngine.getLastValues ();
        }
    }

    const auto scale = context.getRenderingScale ();
    const auto w = std::max (1, juce::roundToInt (getWidth () * scale));
    const auto h = std::max (1, juce::roundToInt (getHeight () * scale));
    const auto t0 = nowMs ();
    backend->render (delayed, w, h, t);
    // Waits until the GPU is done, so that frameMs covers the drawing itself and not just the
    // issuing of commands.
    glFinish ();
    frameMs = 0.8f * frameMs.load () + 0.2f * (float) (nowMs () - t0);

    if (onFrameDrawn)
        onFrameDrawn (w, h);
    ++framesDrawn;

    serveThumbnail (delayed, t);
}

void VfxPreviewComponent::serveThumbnail (const FeatureSnapshot& features, double timeSeconds)
{
    ThumbnailRequest request;
    {
        const juce::ScopedLock sl (parameterLock);
        if (!thumbnail.requested)
            return;
        // Taken out and reset under the lock, so each request is answered once and a new one can
        // be placed while this one renders.
        request = std::move (thumbnail);
        thumbnail = {};
    }

    bool latest = false;
    {
        const juce::ScopedLock sl (sourceLock);
        latest = compiledGeneration == acceptedGeneration;
    }
    // A program from an older source (the new one failed, or is still waiting) would put the
    // wrong visual's picture into this one's thumbnail.
    if (!(latest && compiledOk && backend->hasValidProgram ()))
        return post (std::move (request.done), false);

    auto image = renderSquare (context, *backend, features, request.size, timeSeconds);
    if (!image.isValid ())
        return post (std::move (request.done), false);

    // The GL thread only renders and reads back; encoding and disk access would hold up the next
    // frames. The lambda is mutable so that done can be moved out of it.
    pngWriter->add ([image, file = request.file, done = std::move (request.done)] (const WorkerPool::StopFlag&) mutable
                    { post (std::move (done), writePng (image, file)); });
}

juce::Image VfxPreviewComponent::renderSquare (juce::OpenGLContext& glContext, VfxOpenGLBackend& program,
                                               const FeatureSnapshot& features, int size, double timeSeconds)
{
    // Remembered because the component's own framebuffer has to be bound again after the
    // off-screen pass.
    const auto previous = gldraw::boundFramebuffer ();
    auto target = makeFrameBuffer (glContext, size, size);
    if (target == nullptr)
        return {};

    glBindFramebuffer (GL_FRAMEBUFFER, target->getFrameBufferID ());
    glViewport (0, 0, size, size);
    program.render (features, size, size, timeSeconds);
    // A software image keeps its pixels in ordinary memory, so the PNG worker can read them
    // without a GL context.
    juce::Image image (juce::Image::ARGB, size, size, false, juce::SoftwareImageType ());
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        std::vector<juce::uint8> bgra ((size_t) (size * size * 4));
        glPixelStorei (GL_PACK_ALIGNMENT, 4);
        glReadPixels (0, 0, size, size, GL_BGRA, GL_UNSIGNED_BYTE, bgra.data ());
        // At size 256 a row has 1024 bytes, and image row 0 is copied from offset 255 * 1024 =
        // 261120, the last row GL delivered.
        for (int y = 0; y < size; ++y) // GL rows run bottom up, the image's top down
            memcpy (pixels.getLinePointer (y), bgra.data () + (size_t) ((size - 1 - y) * size * 4), (size_t) size * 4);
    }
    glBindFramebuffer (GL_FRAMEBUFFER, previous);
    return image;
}
} // namespace vfx
