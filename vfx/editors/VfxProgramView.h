#pragma once

#include "vfx/editors/VfxFrameClock.h"
#include "vfx/engine/FeatureSnapshot.h"
#include "vfx/engine/VfxRenderTargetPool.h"
#include "vfx/engine/VisualScene.h"

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace vfx
{
class VfxSceneRenderer;
class VfxTransition;
class VfxRecordingSink;

/** The output monitor of the scenes workspace: the program scene (on air) and the preview
    scene (cued next), each rendered into a pooled framebuffer on the view's own GL thread
    and mixed on screen by a transition whose progress is `crossfader` (0 program alone,
    1 preview alone). It can black the output out, freeze the audio features and scene time,
    and record the program scene's own frames (before any mix) as a PNG sequence.

    The message thread writes the scenes, the atomic controls, the provider (before the
    view is shown) and the record folder; everything with GL resources lives on the GL
    thread. Take and cut are the owner's: it writes `crossfader` and `transitionType` and
    hands the preview over with setProgramScene.
*/
class VfxProgramView : public juce::Component, public juce::OpenGLRenderer
{
public:
    VfxProgramView();
    ~VfxProgramView() override;

    void paint (juce::Graphics& g) override;

    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

    /** Message thread: the copy is handed to the renderer at the next frame. */
    void setProgramScene (const VisualScene& scene);
    void setPreviewScene (const VisualScene& scene);

    /** Message thread, before the view is shown: replaces the clock of the scene time. */
    void setClock (VfxFrameClock::Clock clock) { frameClock.setClock (std::move (clock)); }

    /** The record folder under which the next recording makes its own subfolder. */
    void setRecordFolder (const juce::File& folder);

    /** Audio features of each frame (GL thread); the neutral snapshot when empty. Set
        before the view is shown. */
    std::function<FeatureSnapshot()> snapshotProvider;

    std::atomic<float> crossfader { 0.0f };
    std::atomic<int> transitionType { 1 };
    std::atomic<bool> blackout { false };
    std::atomic<bool> freeze { false };
    std::atomic<bool> recording { false };
    /** Frames written by the current recording (read by the owner when it stops one). */
    std::atomic<int> recordedFrames { 0 };
    /** Set on the GL thread when the current recording could not start; the reason is in
        getRecordingError. Cleared when a recording starts. */
    std::atomic<bool> recordingFailed { false };
    juce::String getRecordingError() const;

    /** For observers: called on the GL thread after a frame was drawn into the view's own
        framebuffer (still bound), with the pixel size it was drawn at. */
    std::function<void (int width, int height)> onFrameDrawn;
    std::atomic<int> framesDrawn { 0 };
    /** Scene copies handed to the renderers so far (program and preview counted apart). */
    std::atomic<int> sceneUploads { 0 };
    /** Width of the offscreen frames of the last drawn frame. */
    std::atomic<int> lastTargetWidth { 0 };

private:
    void recordFrame (juce::OpenGLFrameBuffer& programFrame, int width, int height, double sceneSeconds);
    void stopRecording();

    juce::OpenGLContext context;
    std::unique_ptr<VfxSceneRenderer> programRenderer, previewRenderer;
    std::unique_ptr<VfxTransition> transition;
    VfxRenderTargetPool targetPool;

    juce::CriticalSection sceneLock;
    VisualScene programScene, previewScene;
    bool programChanged = false, previewChanged = false;

    VfxFrameClock frameClock;
    bool frozenValid = false;
    double frozenTime = 0.0;
    FeatureSnapshot frozenSnapshot = FeatureSnapshot::neutral();

    std::unique_ptr<VfxRecordingSink> sink;
    std::vector<juce::uint8> readBack, rgba;
    juce::CriticalSection recordFolderLock;
    juce::File recordFolder;
    juce::String recordingError;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VfxProgramView)
};
} // namespace vfx
