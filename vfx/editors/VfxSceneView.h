#pragma once

#include "vfx/editors/VfxFrameClock.h"
#include "vfx/engine/FeatureSnapshot.h"
#include "vfx/engine/VisualScene.h"

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <functional>
#include <memory>

namespace vfx
{
class VfxSceneRenderer;

/** One layered scene rendered live on the view's own GL thread at its pixel size.

    The message thread hands scenes over with setScene; the GL thread takes the latest copy
    at its next frame. The scene time counts from construction and survives a new context.
*/
class VfxSceneView : public juce::Component, public juce::OpenGLRenderer
{
public:
    VfxSceneView();
    ~VfxSceneView() override;

    void paint (juce::Graphics& g) override;

    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

    /** Message thread: shown from the next frame on. */
    void setScene (const VisualScene& scene);

    /** Message thread, before the view is shown: replaces the clock of the scene time. */
    void setClock (VfxFrameClock::Clock clock) { frameClock.setClock (std::move (clock)); }

    /** Audio features of each frame (GL thread); the neutral snapshot when empty. Set
        before the view is shown. */
    std::function<FeatureSnapshot()> snapshotProvider;

    /** For observers: called on the GL thread after a frame was drawn into the view's own
        framebuffer (still bound), with the pixel size it was drawn at. */
    std::function<void (int width, int height)> onFrameDrawn;
    std::atomic<int> framesDrawn { 0 };
    /** Scene copies handed to the renderer so far. */
    std::atomic<int> sceneUploads { 0 };

private:
    juce::OpenGLContext context;
    std::unique_ptr<VfxSceneRenderer> renderer;
    juce::CriticalSection sceneLock;
    VisualScene scene;
    bool sceneChanged = false;
    VfxFrameClock frameClock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VfxSceneView)
};
} // namespace vfx
