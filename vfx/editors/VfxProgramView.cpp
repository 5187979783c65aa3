/*
 * Draws two scenes into offscreen frames on an OpenGL thread and mixes them into the view, with
 * blackout, freeze and recording decided per frame. The setters copy a scene and raise a flag
 * under sceneLock. renderOpenGL collects the copies, takes one time step and one feature snapshot
 * for both scenes, renders program, then preview, and lets the transition mix the two textures.
 * Recording reads the program frame back before the preview is drawn. Renderers, transition,
 * pooled frames and sink are created and released between newOpenGLContextCreated and
 * openGLContextClosing.
 */
#include "vfx/editors/VfxProgramView.h"

#include "vfx/editors/VfxRecordingSink.h"
#include "vfx/editors/EditorViews.h"
#include "vfx/engine/VfxSceneRenderer.h"
#include "vfx/engine/VfxTransition.h"

#include <cstring>

namespace vfx
{
using namespace juce::gl;

namespace
{
constexpr double recordingFps = 30.0;
}

VfxProgramView::VfxProgramView()
{
    setOpaque (true);
    attachViewContext (context, *this, *this);
}

VfxProgramView::~VfxProgramView()
{
    // The GL thread stops (and closes the context) before any member goes.
    context.detach();
}

void VfxProgramView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff05060a));
}

void VfxProgramView::setProgramScene (const VisualScene& scene)
{
    const juce::ScopedLock sl (sceneLock);
    programScene = scene;
    // Raised under the same lock as the copy. Two calls between frames leave just the later scene
    // to upload.
    programChanged = true;
}

void VfxProgramView::setPreviewScene (const VisualScene& scene)
{
    const juce::ScopedLock sl (sceneLock);
    previewScene = scene;
    previewChanged = true;
}

void VfxProgramView::setRecordFolder (const juce::File& folder)
{
    const juce::ScopedLock sl (recordFolderLock);
    recordFolder = folder;
}

juce::String VfxProgramView::getRecordingError() const
{
    const juce::ScopedLock sl (recordFolderLock);
    return recordingError;
}

void VfxProgramView::newOpenGLContextCreated()
{
    programRenderer = std::make_unique<VfxSceneRenderer> (context);
    previewRenderer = std::make_unique<VfxSceneRenderer> (context);
    transition = std::make_unique<VfxTransition> (context);
    programRenderer->initialise();
    previewRenderer->initialise();
    transition->initialise();
    const juce::ScopedLock sl (sceneLock);
    // The renderers are new, so both flags are raised again and the stored scenes are uploaded at
    // the first frame of this context.
    programChanged = previewChanged = true;
}

void VfxProgramView::renderOpenGL()
{
    if (programRenderer == nullptr || previewRenderer == nullptr || transition == nullptr)
        return;

    // The view's own framebuffer need not be number 0, so its binding is read before the offscreen
    // passes change it and is restored for the final mix.
    GLint ownTarget = 0;
    glGetIntegerv (GL_FRAMEBUFFER_BINDING, &ownTarget);

    const auto scale = context.getRenderingScale();
    const int width = viewPixelSide (getWidth(), scale), height = viewPixelSide (getHeight(), scale);
    const auto frameDone = [&]
    {
        if (onFrameDrawn)
            onFrameDrawn (width, height);
        ++framesDrawn;
    };

    if (blackout.load())
    {
        // Nothing moves while blacked out: no upload, no time step, no recorded frame.
        glViewport (0, 0, width, height);
        glClearColor (0.0f, 0.0f, 0.0f, 1.0f);
        glClear (GL_COLOR_BUFFER_BIT);
        frameDone();
        return;
    }

    {
        const juce::ScopedLock sl (sceneLock);
        if (programChanged)
        {
            programRenderer->scene = programScene;
            programRenderer->dirty = true;
            programChanged = false;
            ++sceneUploads;
        }
        if (previewChanged)
        {
            previewRenderer->scene = previewScene;
            previewRenderer->dirty = true;
            previewChanged = false;
            ++sceneUploads;
        }
    }

    auto tick = frameClock.next();
    auto snapshot = snapshotProvider ? snapshotProvider() : FeatureSnapshot::neutral();
    // The first frozen frame stores its snapshot and time, and later ones reuse them with an
    // interval of 0. Unfreezing clears frozenValid, so the next freeze captures fresh values.
    if (freeze.load())
    {
        if (! frozenValid)
        {
            frozenSnapshot = snapshot;
            frozenTime = tick.sceneSeconds;
            frozenValid = true;
        }
        snapshot = frozenSnapshot;
        tick.sceneSeconds = frozenTime;
        tick.intervalSeconds = 0.0;
    }
    else
    {
        frozenValid = false;
    }

    // The mix needs both frames. If either is refused, the pool is released and the frame is
    // skipped, with framesDrawn unchanged.
    auto* programFrame = targetPool.acquire (context, width, height);
    auto* previewFrame = programFrame != nullptr ? targetPool.acquire (context, width, height) : nullptr;
    if (programFrame == nullptr || previewFrame == nullptr)
    {
        targetPool.releaseFrame();
        return;
    }
    lastTargetWidth = programFrame->width;

    glBindFramebuffer (GL_FRAMEBUFFER, programFrame->frameBuffer->getFrameBufferID());
    programRenderer->render (snapshot, width, height, tick.sceneSeconds, tick.intervalSeconds);

    // The sink follows the flag: the first rendered frame with recording set creates it in
    // recordFrame, the first one without it stops it.
    if (recording.load())
        recordFrame (*programFrame->frameBuffer, programFrame->width, programFrame->height, tick.sceneSeconds);
    else if (sink != nullptr)
        stopRecording();

    glBindFramebuffer (GL_FRAMEBUFFER, previewFrame->frameBuffer->getFrameBufferID());
    previewRenderer->render (snapshot, width, height, tick.sceneSeconds, tick.intervalSeconds);

    glBindFramebuffer (GL_FRAMEBUFFER, (GLuint) ownTarget);
    glViewport (0, 0, width, height);
    glClearColor (0.0f, 0.0f, 0.0f, 1.0f);
    glClear (GL_COLOR_BUFFER_BIT);
    transition->render (programFrame->frameBuffer->getTextureID(), previewFrame->frameBuffer->getTextureID(), crossfader.load(),
                        transitionType.load());

    targetPool.releaseFrame();
    glActiveTexture (GL_TEXTURE0);
    frameDone();
}

void VfxProgramView::recordFrame (juce::OpenGLFrameBuffer& programFrame, int width, int height, double sceneSeconds)
{
    if (sink == nullptr)
    {
        juce::File folder;
        {
            const juce::ScopedLock sl (recordFolderLock);
            folder = recordFolder;
        }
        sink = std::make_unique<VfxRecordingSink> (folder);
        // A failed start leaves a sink that writes nothing; the owner shows why.
        const auto started = sink->start (width, height, recordingFps);
        {
            const juce::ScopedLock sl (recordFolderLock);
            recordingError = started.getErrorMessage();
        }
        // Raised after the message is stored, so an owner that sees the flag can already fetch the
        // reason.
        recordingFailed = started.failed();
        recordedFrames = 0;
    }

    // The frame is read bottom row first; the sink wants the first row at the top.
    const auto rowBytes = (size_t) width * 4;
    readBack.resize (rowBytes * (size_t) height);
    rgba.resize (readBack.size());
    glBindFramebuffer (GL_FRAMEBUFFER, programFrame.getFrameBufferID());
    // Rows are packed without padding, whatever alignment was set before, so each takes exactly
    // width * 4 bytes as the copy below expects.
    glPixelStorei (GL_PACK_ALIGNMENT, 1);
    glReadPixels (0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, readBack.data());
    // Flips the image: with height 720, output row 0 comes from read row 719 and output row 719
    // from read row 0.
    for (int y = 0; y < height; ++y)
        std::memcpy (rgba.data() + (size_t) y * rowBytes, readBack.data() + (size_t) (height - 1 - y) * rowBytes, rowBytes);

    if (sink->submitFrame ({ rgba.data(), width, height, width * 4, sceneSeconds }))
        recordedFrames = sink->framesWritten;
}

// Needs a sink; both callers check for one. recordedFrames is left alone, so the owner can still
// read the count afterwards.
void VfxProgramView::stopRecording()
{
    sink->stop();
    sink.reset();
    readBack = {};
    rgba = {};
}

void VfxProgramView::openGLContextClosing()
{
    if (sink != nullptr)
        stopRecording();
    // GL resources must be freed while the context is still active, so shutdown and releaseAll
    // come before the pointers are reset.
    for (auto* renderer : { programRenderer.get(), previewRenderer.get() })
        if (renderer != nullptr)
            renderer->shutdown();
    if (transition != nullptr)
        transition->shutdown();
    targetPool.releaseAll();
    programRenderer.reset();
    previewRenderer.reset();
    transition.reset();
}
} // namespace vfx
