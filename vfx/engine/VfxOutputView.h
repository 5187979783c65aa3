#pragma once

#include "vfx/engine/Calibration.h"
#include "vfx/engine/FeatureSnapshot.h"
#include "vfx/engine/VfxRenderTargetPool.h"
#include "vfx/engine/VfxTransition.h"
#include "vfx/engine/VisualScene.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

namespace vfx
{
class VfxSceneRenderer;
struct CubeLut;

/** The content of one output window: draws the output's scene on its own OpenGL thread,
    with transitions, test patterns and the output's calibration, and lets the user drag
    corners, warp-grid points and polygon points on it while calibration editing is on.

    The manager pushes settings as atomic stores and scenes and the calibration under the
    view lock; the GL thread takes them at its next frame. Statistics (fps, frameMs,
    hasError) are published as atomics.
*/
class VfxOutputView : public juce::Component, public juce::OpenGLRenderer, private juce::Timer
{
public:
    /** The snapshot provider is installed before the context can render (it is read on
        the GL thread without a lock). */
    explicit VfxOutputView (std::function<FeatureSnapshot()> snapshotProvider = {});
    ~VfxOutputView() override;

    std::function<void (std::array<float, 8>)> onCornersEdited;
    std::function<void (std::vector<float>)> onMeshEdited;
    std::function<void (std::vector<float>)> onPolygonEdited;
    std::function<void()> onDoubleClick;

    /** Makes the scene the next one shown, as a cut. */
    void setScene (const VisualScene& scene);
    /** Makes the scene the next one shown, blended from a still of the current one (type
        Cut or seconds <= 0: a cut). */
    void beginTransition (const VisualScene& scene, TransitionType type, double seconds);

    /** Takes the output's calibration. A ".cube" table it names is read here, on the
        message thread, when its path or file changed: the GL thread never waits on files. */
    void setCalibration (const Calibration& c);
    Calibration getCalibration() const;

    // Settings pushed by the manager.
    std::atomic<bool> blackout { false }, testPattern { false }, useSlice { false };
    std::atomic<float> sliceX { 0 }, sliceY { 0 }, sliceW { 1 }, sliceH { 1 };
    std::atomic<int> canvasWidth { 3840 }, canvasHeight { 1080 };
    std::atomic<int> displayIndex { 0 }, testPatternKind { 0 };
    std::atomic<int> renderScalePct { 0 };
    std::atomic<bool> calibrateEdit { false };

    // Statistics, smoothed on the GL thread.
    std::atomic<float> fps { 0 }, frameMs { 0 };
    /** The GL thread's own time preparing a calibrated frame: reading the calibration,
        building the vertices and setting the uniforms, up to the draw itself. */
    std::atomic<float> calibrationCpuMs { 0 };
    std::atomic<bool> hasError { false };
    /** Frames drawn into the window (blacked-out and failed ones included). */
    std::atomic<int> framesDrawn { 0 };

    /** Runs on the GL thread after each frame with the window framebuffer bound and its
        size; tests read the picture back here. */
    std::function<void (int width, int height)> onFrameDrawn;
    /** The pool hands out no targets, as a driver out of memory does (tests). */
    std::atomic<bool> refuseTargets { false };

    int dragCorner = -1, dragMeshPoint = -1, dragPolygonPoint = -1;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** The context's rendering, for tests that wait on it. */
    juce::OpenGLContext& getContext() noexcept { return context; }

    /** The picture of the information test pattern (kind 8) of display `display` on an output
        of outputWidth × outputHeight pixels, painted into an image of imageWidth × imageHeight:
        a grid, a frame in the display's accent colour, its number, the caption with "%1" filled
        by the number ("AUSGANG %1" in the interface language), and the output's size. Any thread. */
    static void paintInfoPattern (juce::Graphics& g, int display, int outputWidth, int outputHeight, int imageWidth, int imageHeight,
                                  const juce::String& caption);

private:
    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;
    void timerCallback() override;

    void fail (const juce::String& message, unsigned windowFramebuffer, int vw, int vh);
    void drawTestPattern (int w, int h);
    void drawInfoPattern (int w, int h);
    void blit (unsigned texture, float x, float y, float w, float h);

    void computeFitScale (const Calibration& c, int rw, int rh, int vw, int vh);
    void transformSampleUv (float& u, float& v, const Calibration& c) const;
    void syncCalibration();
    void drawCalibrated (unsigned texture, int rw, int rh, int vw, int vh);
    void addCornerPinVertices (const Calibration& c);
    void addMeshVertices (const Calibration& c);
    void applyCalibColorUniforms (const Calibration& c, bool lutBound, int vw, int vh);
    void findCalibUniforms();
    bool bindLut (const Calibration& c);
    bool loadCubeLut (const CubeLut& lut, const juce::String& path);
    std::shared_ptr<const CubeLut> readCubeLut (const Calibration& c);
    bool wantsFeedbackCap() const;

    int rateHz = 60;
    juce::OpenGLContext context;
    std::unique_ptr<VfxSceneRenderer> renderer;
    std::unique_ptr<VfxTransition> transition;
    std::unique_ptr<juce::OpenGLFrameBuffer> still;
    VfxRenderTargetPool pool;
    std::unique_ptr<juce::OpenGLShaderProgram> blitProgram, patternProgram, calibProgram;
    GLuint quadVbo = 0, dynamicVbo = 0, vao = 0;
    // Where the calibration program keeps its uniforms, looked up once after it is built.
    struct CalibUniforms
    {
        GLint tex = -1, blend = -1, blendGamma = -1, bright = -1, contrast = -1, gamma = -1, sat = -1, black = -1, temp = -1,
              gain = -1, offset = -1, maskOn = -1, maskInv = -1, maskRect = -1, maskFeather = -1, lut = -1, lutOn = -1,
              poly = -1, polyOn = -1, polyN = -1, polyInv = -1, polyFeather = -1, res = -1;
    } calibUniforms;
    std::vector<float> calibVertices; // GL thread: what the vertex buffer holds
    unsigned calibMode = 0;
    double calibrationSyncCpuMs = 0; // GL thread: this frame's time taking the calibration over
    // GL thread: what the calibrated draw's buffer and uniforms were made from.
    struct CalibDrawKey
    {
        int revision = -1, rw = 0, rh = 0, vw = 0, vh = 0;
        bool slice = false;
        float sliceX = 0, sliceY = 0, sliceW = 0, sliceH = 0;
        bool lutBound = false;
        bool operator== (const CalibDrawKey&) const = default;
    } calibDrawn;
    GLuint infoTexture = 0;
    int infoKey[3] { -1, 0, 0 };
    GLuint lutTexture = 0;
    juce::String loadedLutPath;
    juce::String lutReadPath, lutReadStamp;          // message thread: the table last read
    std::shared_ptr<const CubeLut> lutRead;          // under the lock: handed to the GL thread
    int lutReadSerial = 0;                           // under the lock: counts the tables read
    int glLutSerial = 0;                             // GL thread: the read last taken over
    std::shared_ptr<const CubeLut> glLut;            // GL thread: a table to take up, once
    std::atomic<int> maxLutSide { 256 };
    std::function<FeatureSnapshot()> snapshotProvider;
    // Looked up once on the message thread; the GL thread only reads it.
    const juce::String infoCaption;

    mutable juce::CriticalSection lock;
    VisualScene pendingScene;
    bool scenePending = false, transitionRequested = false;
    int requestedType = Crossfade;
    double requestedSeconds = 0;
    bool transitionActive = false;
    int transitionType = Crossfade;
    double transitionStartMs = 0, transitionLengthMs = 0;
    bool hasRendered = false;

    float fitScaleX = 1, fitScaleY = 1;
    Calibration calibration;      // under the lock
    int calibrationRevision = 0;  // under the lock: counts the changes of calibration
    Calibration glCalibration;    // GL thread: the calibration of revision glCalibrationRevision
    int glCalibrationRevision = -1;
    bool glCalibrationIdentity = true;
    double creationMs = 0, lastFrameMs = 0;
    bool glInfoLogged = false, errorLogged = false;

    JUCE_DECLARE_NON_COPYABLE (VfxOutputView)
};
} // namespace vfx
