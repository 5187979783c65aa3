/*
 * Renders a single scene straight into the view's framebuffer on a GL thread. setScene stores a
 * copy and raises sceneChanged under sceneLock; renderOpenGL hands it to the renderer, advances
 * the clock and draws with the current feature snapshot. The renderer lives from
 * newOpenGLContextCreated to openGLContextClosing, while the scene copy outlasts it.
 */
#include "vfx/editors/VfxSceneView.h"

#include "look/Localization.h"
#include "vfx/editors/EditorViews.h"
#include "vfx/engine/VfxSceneRenderer.h"

namespace vfx
{
VfxSceneView::VfxSceneView()
{
    setOpaque (true);
    attachViewContext (context, *this, *this);
}

VfxSceneView::~VfxSceneView()
{
    // The GL thread stops (and closes the context) before any member goes.
    context.detach();
}

void VfxSceneView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff05060a));
    g.setColour (juce::Colours::white.withAlpha (0.4f));
    g.drawText (i18n::Localization::get().translate ("Szene"), getLocalBounds(), juce::Justification::centred, true);
}

void VfxSceneView::setScene (const VisualScene& newScene)
{
    const juce::ScopedLock sl (sceneLock);
    scene = newScene;
    sceneChanged = true;
}

void VfxSceneView::newOpenGLContextCreated()
{
    renderer = std::make_unique<VfxSceneRenderer> (context);
    renderer->initialise();
    const juce::ScopedLock sl (sceneLock);
    // The renderer is new, so the stored scene counts as changed and is uploaded again.
    sceneChanged = true;
}

void VfxSceneView::renderOpenGL()
{
    if (renderer == nullptr)
        return;
    {
        const juce::ScopedLock sl (sceneLock);
        if (sceneChanged)
        {
            // Copying and clearing the flag happen under one lock, so a scene set meanwhile waits
            // for the next frame instead of being lost.
            renderer->scene = scene;
            renderer->dirty = true;
            sceneChanged = false;
            ++sceneUploads;
        }
    }
    const auto tick = frameClock.next();
    const auto snapshot = snapshotProvider ? snapshotProvider() : FeatureSnapshot::neutral();
    const auto scale = context.getRenderingScale();
    const int width = viewPixelSide (getWidth(), scale), height = viewPixelSide (getHeight(), scale);
    renderer->render (snapshot, width, height, tick.sceneSeconds, tick.intervalSeconds);
    if (onFrameDrawn)
        onFrameDrawn (width, height);
    ++framesDrawn;
}

void VfxSceneView::openGLContextClosing()
{
    if (renderer != nullptr)
        renderer->shutdown();
    renderer.reset();
}
} // namespace vfx
