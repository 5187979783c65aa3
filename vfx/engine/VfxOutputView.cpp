/*
 * Renders one output's scene in its own OpenGL context and fits the picture to the display it
 * lands on. The message thread leaves scenes, transitions and calibration in fields guarded by one
 * lock, and renderOpenGL takes them up at the start of a frame. The scene or a test pattern goes
 * into a pooled target, is blended with a still of the old scene while a transition runs, and
 * reaches the window as a plain copy or through the calibration shader. The GL objects are built
 * when a context is created and released when it closes, so a view can outlive its context. Mouse
 * drags edit the calibration in place and report the result through callbacks.
 */
#include "vfx/engine/VfxOutputView.h"

#include "look/GeneralOptions.h"
#include "look/Localization.h"
#include "vfx/engine/CubeLut.h"
#include "vfx/engine/VfxOpenGLBackend.h"
#include "vfx/engine/VfxSceneRenderer.h"
#include "vfx/engine/VisualsSurface.h"

#include <optional>
#include <time.h>
#include <tuple>
#include <utility>

namespace vfx
{
using namespace juce::gl;

namespace
{
// Shows the part of the texture that starts at uvMin and spans uvSize. A negative size mirrors:
// uvMin.y = 1 with uvSize.y = -1 runs from 1 at the bottom to 0 at the top.
const char* const blitFragment = "#version 150\n"
                                 "in vec2 vUv;\n"
                                 "out vec4 fragColor;\n"
                                 "uniform sampler2D tex;\n"
                                 "uniform vec2 uvMin;\n"
                                 "uniform vec2 uvSize;\n"
                                 "void main() { fragColor = texture(tex, uvMin + vUv * uvSize); }\n";

// Kinds 1 to 7 pick a pattern; other values fall to the last branch, colour bars above a grey
// staircase. The min keeps the right edge in the array: uv.x = 1 gives 7, cut to bar 6. The
// staircase has eight steps from 0 to 7/7. A tenth of the tint is mixed in, so white under a tint
// of (1, 0.2, 0.2) becomes (1, 0.92, 0.92).
const char* const patternFragment =
    "#version 150\n"
    "in vec2 vUv;\n"
    "out vec4 fragColor;\n"
    "uniform vec3 tint;\n"
    "uniform int uKind;\n"
    "bool gridLine(vec2 uv, float width)\n"
    "{\n"
    "    vec2 f = fract(uv * 16.0);\n"
    "    vec2 d = min(f, 1.0 - f);\n"
    "    return d.x < width || d.y < width;\n"
    "}\n"
    "bool centreCross(vec2 uv, float width) { return abs(uv.x - 0.5) < width || abs(uv.y - 0.5) < width; }\n"
    "void main()\n"
    "{\n"
    "    vec2 uv = vUv;\n"
    "    vec3 c;\n"
    "    if (uKind == 1) c = vec3(1.0);\n"
    "    else if (uKind == 2) c = vec3(0.0);\n"
    "    else if (uKind == 3) c = vec3(0.5);\n"
    "    else if (uKind == 4) c = vec3(mod(floor(uv.x * 16.0) + floor(uv.y * 16.0), 2.0));\n"
    "    else if (uKind == 5)\n"
    "    {\n"
    "        c = vec3(0.04);\n"
    "        if (gridLine(uv, 0.03)) c = vec3(0.6);\n"
    "        if (centreCross(uv, 0.003)) c = vec3(1.0, 0.3, 0.3);\n"
    "    }\n"
    "    else if (uKind == 6)\n"
    "    {\n"
    "        float d = distance(uv, vec2(0.5));\n"
    "        c = vec3(step(0.5, abs(fract(d * 8.0) - 0.5) * 2.0));\n"
    "    }\n"
    "    else if (uKind == 7)\n"
    "    {\n"
    "        c = vec3(0.08);\n"
    "        float s = 2.0 * max(abs(uv.x - 0.5), abs(uv.y - 0.5));\n"
    "        if (abs(s - 0.9) < 0.004) c = vec3(1.0, 1.0, 0.0);\n"
    "        if (abs(s - 0.8) < 0.004) c = vec3(0.0, 1.0, 0.0);\n"
    "        if (centreCross(uv, 0.002)) c = vec3(1.0);\n"
    "    }\n"
    "    else\n"
    "    {\n"
    "        if (uv.y >= 0.5)\n"
    "        {\n"
    "            int i = int(min(floor(uv.x * 7.0), 6.0));\n"
    "            vec3 bars[7] = vec3[7](vec3(1.0), vec3(1.0, 1.0, 0.0), vec3(0.0, 1.0, 1.0), vec3(0.0, 1.0, 0.0),\n"
    "                                   vec3(1.0, 0.0, 1.0), vec3(1.0, 0.0, 0.0), vec3(0.0, 0.0, 1.0));\n"
    "            c = bars[i];\n"
    "        }\n"
    "        else c = vec3(floor(uv.x * 8.0) / 7.0);\n"
    "        if (gridLine(uv, 0.02)) c = vec3(0.25);\n"
    "        if (centreCross(uv, 0.002)) c = vec3(1.0);\n"
    "    }\n"
    "    fragColor = vec4(mix(c, tint, 0.1), 1.0);\n"
    "}\n";

// Hands on u and v already multiplied by q, together with q, so the fragment stage can divide per
// pixel and get a perspective picture.
const char* const calibVertex = "#version 150\n"
                                "in vec2 aPos;\n"
                                "in vec3 aUvq;\n"
                                "out vec3 vUvq;\n"
                                "void main() { vUvq = aUvq; gl_Position = vec4(aPos, 0.0, 1.0); }\n";

const char* const calibFragment =
    "#version 150\n"
    "in vec3 vUvq;\n"
    "out vec4 fragColor;\n"
    "uniform sampler2D tex;\n"
    "uniform vec4 uBlend;\n"
    "uniform float uBlendGamma, uBright, uContrast, uGamma, uSat, uBlack, uTemp;\n"
    "uniform vec3 uGain, uOffset;\n"
    "uniform int uMaskOn, uMaskInv;\n"
    "uniform vec4 uMaskRect;\n"
    "uniform float uMaskFeather;\n"
    "uniform int uLutOn;\n"
    "uniform sampler3D uLut;\n"
    "uniform int uPolyOn, uPolyN, uPolyInv;\n"
    "uniform vec2 uPoly[16];\n"
    "uniform float uPolyFeather;\n"
    "uniform vec2 uRes;\n"
    "float ramp(float d, float w) { return w > 0.0 ? pow(clamp(d / w, 0.0, 1.0), uBlendGamma) : 1.0; }\n"
    "void main()\n"
    "{\n"
    "    vec2 uv = vUvq.xy / vUvq.z;\n"
    "    if (uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0) { fragColor = vec4(0.0, 0.0, 0.0, 1.0); return; }\n"
    "    vec3 c = texture(tex, uv).rgb;\n"
    "    c = c * uGain + uOffset;\n"
    "    c += vec3(uTemp, 0.0, -uTemp) * 0.15;\n"
    "    c = uBlack + (1.0 - uBlack) * c;\n"
    "    c += uBright;\n"
    "    c = (c - 0.5) * uContrast + 0.5;\n"
    "    float l = dot(c, vec3(0.299, 0.587, 0.114));\n"
    "    c = l + (c - l) * uSat;\n"
    "    c = pow(max(c, 0.0), vec3(1.0 / uGamma));\n"
    "    if (uLutOn == 1) c = texture(uLut, clamp(c, 0.0, 1.0)).rgb;\n"
    "    c *= ramp(uv.x, uBlend.x) * ramp(1.0 - uv.x, uBlend.y) * ramp(1.0 - uv.y, uBlend.z) * ramp(uv.y, uBlend.w);\n"
    "    if (uMaskOn == 1)\n"
    "    {\n"
    "        float d = min(min(uv.x - uMaskRect.x, uMaskRect.x + uMaskRect.z - uv.x),\n"
    "                      min(uv.y - uMaskRect.y, uMaskRect.y + uMaskRect.w - uv.y));\n"
    "        float m = clamp(d / max(uMaskFeather, 1e-4), 0.0, 1.0);\n"
    "        if (uMaskInv == 1) m = 1.0 - m;\n"
    "        c *= m;\n"
    "    }\n"
    "    if (uPolyOn == 1 && uPolyN >= 3)\n"
    "    {\n"
    "        vec2 sp = gl_FragCoord.xy / max(uRes, vec2(1.0));\n"
    "        sp.y = 1.0 - sp.y;\n"
    "        bool inside = false;\n"
    "        float md = 1e9;\n"
    "        for (int i = 0, j = uPolyN - 1; i < uPolyN; j = i++)\n"
    "        {\n"
    "            vec2 a = uPoly[i];\n"
    "            vec2 b = uPoly[j];\n"
    "            if ((a.y > sp.y) != (b.y > sp.y) && sp.x < (b.x - a.x) * (sp.y - a.y) / (b.y - a.y) + a.x)\n"
    "                inside = ! inside;\n"
    "            vec2 ab = b - a;\n"
    "            float t = clamp(dot(sp - a, ab) / max(dot(ab, ab), 1e-8), 0.0, 1.0);\n"
    "            md = min(md, length(sp - (a + t * ab)));\n"
    "        }\n"
    "        float m = inside ? clamp(md / max(uPolyFeather, 1e-4), 0.0, 1.0) : 0.0;\n"
    "        if (uPolyInv == 1) m = 1.0 - m;\n"
    "        c *= m;\n"
    "    }\n"
    "    fragColor = vec4(clamp(c, 0.0, 1.0), 1.0);\n"
    "}\n";

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

// The CPU time the calling thread has used: unlike the wall clock it leaves out the time the
// driver's own threads spend drawing and the time other processes hold the core.
double threadCpuMs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    // Seconds and nanoseconds join into milliseconds: 1 s and 500000 ns give 1000.5.
    return 1.0e3 * (double) t.tv_sec + 1.0e-6 * (double) t.tv_nsec;
}

/** Rounded, at least 2. */
int side (double v) { return std::max (2, juce::roundToInt (v)); }
} // namespace

VfxOutputView::VfxOutputView (std::function<FeatureSnapshot()> provider)
    : snapshotProvider (std::move (provider)), infoCaption (i18n::Localization::get().translate ("AUSGANG %1"))
{
    setOpaque (true);
    creationMs = nowMs();
    // Attached last, because the GL callbacks may start from here on and renderOpenGL reads
    // creationMs.
    surface::attach (context, *this, *this, *this, rateHz);
}

VfxOutputView::~VfxOutputView()
{
    stopTimer();
    // Detaching runs openGLContextClosing, which needs the members below, so it has to happen
    // before they are destroyed.
    context.detach();
}

void VfxOutputView::timerCallback() { surface::tick (context, *this, rateHz); }

void VfxOutputView::paint (juce::Graphics& g) { g.fillAll (juce::Colours::black); }

// A scene not yet taken up is simply replaced, and so is a requested transition. A blend already
// running goes on, with this scene as its new goal.
void VfxOutputView::setScene (const VisualScene& scene)
{
    const juce::ScopedLock sl (lock);
    pendingScene = scene;
    scenePending = true;
    transitionRequested = false;
}

void VfxOutputView::beginTransition (const VisualScene& scene, TransitionType type, double seconds)
{
    const juce::ScopedLock sl (lock);
    pendingScene = scene;
    scenePending = true;
    requestedType = type;
    requestedSeconds = seconds;
    // A cut or a length of zero or less acts like setScene.
    transitionRequested = type != Cut && seconds > 0;
}

void VfxOutputView::setCalibration (const Calibration& c)
{
    // The file is read before the lock is taken, so the GL thread does not wait for the disk.
    auto lut = readCubeLut (c);
    // The table and the calibration naming it reach the GL thread together.
    const juce::ScopedLock sl (lock);
    if (lut != nullptr)
    {
        lutRead = std::move (lut);
        // The serial tells syncCalibration that there is a new table, apart from the many
        // calibration changes that bring none.
        ++lutReadSerial;
    }
    calibration = c;
    ++calibrationRevision;
}

std::shared_ptr<const CubeLut> VfxOutputView::readCubeLut (const Calibration& c)
{
    if (! c.lutEnabled || c.lutPath.isEmpty())
        return {};
    const juce::File file (c.lutPath);
    const auto stamp = CubeLut::stamp (file);
    if (c.lutPath == lutReadPath && stamp == lutReadStamp)
        return {}; // read before and unchanged since
    // Remembered before the result is known, so a broken file is read and logged once and tried
    // again only when its path or stamp changes.
    lutReadPath = c.lutPath;
    lutReadStamp = stamp;
    auto read = CubeLut::read (file, maxLutSide);
    // loadCubeLut compares this path with the calibration's, so a table is not used for another
    // file's name.
    read.path = c.lutPath;
    auto lut = std::make_shared<const CubeLut> (std::move (read));
    if (! lut->isValid())
        juce::Logger::writeToLog ("VFX-Ausgang " + juce::String (displayIndex.load()) + ": LUT \"" + c.lutPath
                                  + juce::String::fromUTF8 ("\" nicht geladen — ") + lut->error);
    return lut;
}

Calibration VfxOutputView::getCalibration() const
{
    const juce::ScopedLock sl (lock);
    return calibration;
}

//==============================================================================
void VfxOutputView::newOpenGLContextCreated()
{
    renderer = std::make_unique<VfxSceneRenderer> (context);
    renderer->initialise();
    transition = std::make_unique<VfxTransition> (context);
    transition->initialise();

    if (! glInfoLogged)
    {
        glInfoLogged = true;
        auto glString = [] (GLenum name) {
            const auto* s = reinterpret_cast<const char*> (glGetString (name));
            return s != nullptr ? juce::String (s) : juce::String ("?");
        };
        juce::Logger::writeToLog ("VFX-Ausgang " + juce::String (displayIndex.load()) + juce::String::fromUTF8 (": GL-Kontext erstellt — Renderer=")
                                  + glString (GL_RENDERER) + ", Version=" + glString (GL_VERSION));
    }

    gldraw::createQuad (vao, quadVbo);
    blitProgram = gldraw::buildProgram (context, gldraw::quadVertexSource, blitFragment, { "position" });
    patternProgram = gldraw::buildProgram (context, gldraw::quadVertexSource, patternFragment, { "position" });
    // The order of the names fixes the locations: aPos is 0 and aUvq is 1, as drawCalibrated sets
    // them up.
    calibProgram = gldraw::buildProgram (context, calibVertex, calibFragment, { "aPos", "aUvq" });
    findCalibUniforms();
    glGenBuffers (1, &dynamicVbo);
    GLint maxSide = 0;
    glGetIntegerv (GL_MAX_3D_TEXTURE_SIZE, &maxSide);
    // The largest table side accepted by readCubeLut: a driver limit of 2048 gives 256, one of 128
    // stays 128. At 256 a table already holds 256 * 256 * 256 * 3 floats, about 201 MB.
    if (maxSide >= 2)
        maxLutSide = std::min (256, (int) maxSide);

    const juce::ScopedLock sl (lock);
    // The new renderer has no scene yet; marking the last one as pending makes the next frame hand
    // it over again.
    scenePending = true;
}

void VfxOutputView::openGLContextClosing()
{
    // The GL names are released while the context is still there; the objects themselves go at the
    // end.
    if (renderer != nullptr)
        renderer->shutdown();
    if (transition != nullptr)
        transition->shutdown();
    still.reset();
    transitionActive = false;
    // A new context has no earlier picture, so a transition requested before its first frame
    // becomes a cut.
    hasRendered = false;
    gldraw::deleteQuad (vao, quadVbo);
    if (dynamicVbo != 0)
        glDeleteBuffers (1, &dynamicVbo);
    dynamicVbo = 0;
    if (infoTexture != 0)
        glDeleteTextures (1, &infoTexture);
    infoTexture = 0;
    infoKey[0] = -1;
    if (lutTexture != 0)
        glDeleteTextures (1, &lutTexture);
    lutTexture = 0;
    loadedLutPath.clear();
    // Forces drawCalibrated to fill the buffer and the uniforms of the next context, whose objects
    // start empty.
    calibDrawn = {};
    {
        // The next context takes the table up again.
        const juce::ScopedLock sl (lock);
        glLut = lutRead;
    }
    blitProgram.reset();
    patternProgram.reset();
    calibProgram.reset();
    pool.releaseAll();
    renderer.reset();
    transition.reset();
}

void VfxOutputView::fail (const juce::String& message, unsigned windowFramebuffer, int vw, int vh)
{
    hasError = true;
    // One log line for each run of failures; the next good frame clears the flag. The dark red
    // fill makes the failure visible on the display.
    if (! errorLogged)
    {
        errorLogged = true;
        juce::Logger::writeToLog ("VFX-Ausgang " + juce::String (displayIndex.load()) + juce::String::fromUTF8 (": kein Bild — ") + message);
    }
    gldraw::bindAndClear (windowFramebuffer, vw, vh, 0.16f, 0.02f, 0.02f, 1.0f);
}

// True when a visual with a valid program has several passes or a persistent one; renderOpenGL
// then limits the render size if the option asks for it.
bool VfxOutputView::wantsFeedbackCap() const
{
    for (const auto& [id, inst] : renderer->instances)
    {
        if (! inst->backend.hasValidProgram())
            continue;
        if (inst->backend.passes.size() > 1)
            return true;
        for (const auto& pass : inst->backend.passes)
            if (pass.persistent)
                return true;
    }
    return false;
}

void VfxOutputView::renderOpenGL()
{
    const auto frameStart = nowMs();
    // Read before anything else is bound, since the code below binds its own targets and has to
    // find the way back to the window.
    const auto windowFramebuffer = gldraw::boundFramebuffer();
    const auto scale = context.getRenderingScale();
    // The component's size is in logical units: 1280 at a scale of 1.5 gives 1920 pixels. At least
    // 1, because the sizes are divided by later.
    const auto vw = std::max (1, juce::roundToInt (getWidth() * scale));
    const auto vh = std::max (1, juce::roundToInt (getHeight() * scale));

    // Each way out of the frame runs this, so black and failed frames are counted and reported
    // too.
    auto finish = [&] {
        if (onFrameDrawn)
            onFrameDrawn (vw, vh);
        ++framesDrawn;
    };

    if (renderer == nullptr)
    {
        fail ("SceneRenderer nicht initialisiert (GL-Kontext?)", windowFramebuffer, vw, vh);
        finish();
        return;
    }
    // Leaves before the pending scene is taken up, so a scene or transition set during blackout
    // waits until it ends.
    if (blackout)
    {
        gldraw::bindAndClear (windowFramebuffer, vw, vh, 0, 0, 0, 1);
        finish();
        return;
    }

    const auto now = nowMs();
    const auto t = (now - creationMs) / 1000.0;
    // The first frame counts as 1/60 s. Later steps are limited to 0.1 s, so animation moves on by
    // 0.1 s after a pause of 2 s instead of jumping.
    const auto dt = lastFrameMs <= 0 ? 1.0 / 60.0 : juce::jlimit (0.0, 0.1, (now - lastFrameMs) / 1000.0);
    lastFrameMs = now;
    const auto snapshot = snapshotProvider ? snapshotProvider() : FeatureSnapshot::neutral();

    const auto pct = renderScalePct.load();
    const auto optionIndex = perfopts::vfxScaleIdx.load();
    // The output's own percentage wins when above 0 and is held to 10..200; otherwise the general
    // option gives 1, 0.75 or 0.5. At 50 percent, a width of 1920 becomes 960.
    const auto renderScale = pct > 0 ? juce::jlimit (10, 200, pct) / 100.0
                                     : (optionIndex <= 0 ? 1.0 : (optionIndex == 1 ? 0.75 : 0.5));
    const auto slice = useSlice.load();
    // With a slice the whole canvas is rendered, not the window's size, because the slice is cut
    // out of it only when the picture goes to the window.
    int rw = slice ? side (std::max (1, canvasWidth.load()) * renderScale) : side (vw * renderScale);
    int rh = slice ? side (std::max (1, canvasHeight.load()) * renderScale) : side (vh * renderScale);
    auto shrinkInto = [&rw, &rh] (double maxW, double maxH) {
        // The smaller ratio serves both sides, so the shape is kept: 3840 x 1080 into 960 x 960
        // gives 0.25 and 960 x 270. A picture that already fits is left alone.
        const auto k = std::min (maxW / rw, maxH / rh);
        if (k < 1.0)
        {
            rw = side (rw * k);
            rh = side (rh * k);
        }
    };
    if (perfopts::vfxCapFeedback && wantsFeedbackCap())
        shrinkInto (960, 960);
    shrinkInto (7680, 4320); // scaled whole, never cut

    const auto patternOn = testPattern.load();
    {
        const juce::ScopedLock sl (lock);
        if (scenePending)
        {
            // The old scene is drawn once more into the still before the new one replaces it, as
            // afterwards there is nothing left to blend from. Without an earlier frame, under a
            // test pattern or when the still cannot be created, the change is a cut.
            if (transitionRequested && hasRendered && transition != nullptr && ! patternOn)
            {
                if (still == nullptr || still->getWidth() != rw || still->getHeight() != rh)
                    still = makeFrameBuffer (context, rw, rh);
                if (still != nullptr && still->getTextureID() != 0)
                {
                    glBindFramebuffer (GL_FRAMEBUFFER, still->getFrameBufferID());
                    glViewport (0, 0, rw, rh);
                    renderer->render (snapshot, rw, rh, t, dt);
                    transitionActive = true;
                    transitionType = requestedType;
                    transitionStartMs = now;
                    transitionLengthMs = std::max (1.0, requestedSeconds * 1000.0);
                }
            }
            renderer->scene = pendingScene;
            renderer->dirty = true;
            scenePending = false;
            transitionRequested = false;
        }
    }

    const auto syncStart = threadCpuMs();
    syncCalibration();
    // Kept apart because drawCalibrated adds it to its own time for the smoothed calibration cost.
    calibrationSyncCpuMs = threadCpuMs() - syncStart;
    const auto calibrated = ! glCalibrationIdentity && calibProgram != nullptr;
    pool.refuse = renderer->pool.refuse = refuseTargets.load();
    auto failTarget = [&] {
        pool.releaseFrame();
        fail ("FBO-Anforderung fehlgeschlagen (" + juce::String (rw) + "x" + juce::String (rh) + ")", windowFramebuffer, vw, vh);
        finish();
    };

    // A scene shown whole at the window's own size goes straight into the window: drawing
    // it into a target first would only add a full-size copy.
    if (! patternOn && ! transitionActive && ! calibrated && ! slice && rw == vw && rh == vh)
    {
        // Cleared before drawing, so the check afterwards speaks of this frame alone.
        renderer->pool.missed = false;
        if (renderer->initialised)
        {
            glBindFramebuffer (GL_FRAMEBUFFER, windowFramebuffer);
            glViewport (0, 0, vw, vh);
        }
        else
        {
            gldraw::bindAndClear (windowFramebuffer, vw, vh, 0, 0, 0, 1); // the renderer draws nothing
        }
        renderer->render (snapshot, vw, vh, t, dt);
        hasRendered = true;
        if (renderer->pool.missed)
        {
            failTarget();
            return;
        }
        hasError = false;
        errorLogged = false;
    }
    else
    {
        auto* target = pool.acquire (context, rw, rh);
        if (target == nullptr)
        {
            failTarget();
            return;
        }
        hasError = false;
        errorLogged = false;
        glBindFramebuffer (GL_FRAMEBUFFER, target->frameBuffer->getFrameBufferID());
        // The texture that reaches the window in the end; a running transition replaces it with
        // the mixed one.
        GLuint picture = target->frameBuffer->getTextureID();

        if (patternOn)
        {
            drawTestPattern (rw, rh);
        }
        else
        {
            glViewport (0, 0, rw, rh);
            renderer->render (snapshot, rw, rh, t, dt);
            hasRendered = true;
            if (transitionActive)
            {
                // Progress from 0 to 1: a start at 1000 ms and a length of 500 ms give 0.5 at 1250
                // ms. From 1 on the blend is over and the new scene is shown alone.
                auto p = now - transitionStartMs;
                if (transitionLengthMs > 1.0)
                    p /= transitionLengthMs;
                if (p >= 1.0)
                    transitionActive = false;
                else if (still != nullptr && still->getTextureID() != 0)
                    if (auto* mix = pool.acquire (context, rw, rh))
                    {
                        // The mix needs a target of its own, since a pass cannot read the texture
                        // it is drawing into. If the pool gives none, the new scene appears
                        // unblended in this frame.
                        glBindFramebuffer (GL_FRAMEBUFFER, mix->frameBuffer->getFrameBufferID());
                        glViewport (0, 0, rw, rh);
                        transition->render (still->getTextureID(), picture, (float) p, transitionType);
                        picture = mix->frameBuffer->getTextureID();
                    }
            }
        }

        // Also sets the viewport back from the render size to the window's. The black stays
        // visible wherever a pinned or bent picture does not cover the window.
        gldraw::bindAndClear (windowFramebuffer, vw, vh, 0, 0, 0, 1);
        // The calibrated path is asked first and needs no slice case, because transformSampleUv
        // applies the slice itself.
        if (calibrated)
            drawCalibrated (picture, rw, rh, vw, vh);
        else if (slice)
            blit (picture, sliceX, sliceY, sliceW, sliceH);
        else
            blit (picture, 0, 0, 1, 1);
    }

    // Only now, because the picture just drawn to the window was still one of the pool's targets.
    pool.releaseFrame();
    glActiveTexture (GL_TEXTURE0);
    glBindVertexArray (0);
    finish();
    glFlush();

    const auto end = nowMs();
    // Smoothed: at a mean of 20 ms, one frame of 40 ms moves the value to 17 + 6 = 23 ms.
    frameMs = 0.85f * frameMs.load() + 0.15f * (float) (end - frameStart);
    if (dt > 0)
        fps = 0.85f * fps.load() + 0.15f * (float) (1.0 / dt);
}

void VfxOutputView::drawTestPattern (int w, int h)
{
    if (testPatternKind == 8)
    {
        drawInfoPattern (w, h);
        return;
    }
    glViewport (0, 0, w, h);
    if (patternProgram == nullptr)
    {
        glClearColor (0.2f, 0.2f, 0.2f, 1.0f);
        glClear (GL_COLOR_BUFFER_BIT);
        return;
    }
    static const float tints[3][3] = { { 1, 0.2f, 0.2f }, { 0.2f, 1, 0.2f }, { 0.2f, 0.2f, 1 } };
    // Display 4 gives 1 and so the green tint. A negative index keeps its sign in C++, so it would
    // fall outside the array and takes the grey instead.
    const auto remainder = displayIndex.load() % 3;
    const float grey[3] = { 0.2f, 0.2f, 0.2f };
    const auto* tint = remainder < 0 ? grey : tints[remainder];
    patternProgram->use();
    const auto id = patternProgram->getProgramID();
    glUniform3f (glGetUniformLocation (id, "tint"), tint[0], tint[1], tint[2]);
    glUniform1i (glGetUniformLocation (id, "uKind"), testPatternKind.load());
    gldraw::drawQuad (vao, quadVbo);
}

// The text names w x h, while all drawing happens in the image's own size; type and positions
// scale with the image height.
void VfxOutputView::paintInfoPattern (juce::Graphics& g, int display, int w, int h, int imageW, int imageH, const juce::String& caption)
{
    g.fillAll (juce::Colour (0xff101418));
    g.setColour (juce::Colour (0xff2a3138));
    for (int x = 0; x <= imageW; x += 80)
        g.drawVerticalLine (x, 0.0f, (float) imageH);
    // An image 720 high gives steps of 80, squares with the columns above. The minimum of 1 keeps
    // the loop moving.
    for (int y = 0, step = std::max (1, imageH / 9); y <= imageH; y += step)
        g.drawHorizontalLine (y, 0.0f, (float) imageW);
    // Adding 6 before the second remainder keeps negative indices in range: -1 gives 5, and 7
    // gives 1.
    const auto accent = juce::Colour::fromHSV ((float) (((display % 6) + 6) % 6) / 6.0f, 0.6f, 1.0f, 1.0f);
    g.setColour (accent);
    g.drawRect (0, 0, imageW, imageH, 6);
    const auto H = (float) imageH;
    const auto number = juce::String (display + 1);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (0.42f * H, juce::Font::bold));
    g.drawText (number, juce::Rectangle<float> (0, 0.1f * H, (float) imageW, 0.55f * H), juce::Justification::centred);
    g.setColour (accent);
    g.setFont (juce::Font (0.09f * H, juce::Font::bold));
    g.drawText (caption.replace ("%1", number), juce::Rectangle<float> (0, 0.64f * H, (float) imageW, 0.12f * H), juce::Justification::centred);
    g.setColour (juce::Colours::white.withAlpha (0.85f));
    g.setFont (juce::Font (0.08f * H));
    g.drawText (juce::String (w) + " x " + juce::String (h) + " px", juce::Rectangle<float> (0, 0.78f * H, (float) imageW, 0.12f * H),
                juce::Justification::centred);
}

void VfxOutputView::drawInfoPattern (int w, int h)
{
    glViewport (0, 0, w, h);
    const auto display = displayIndex.load();
    // Painted and uploaded again only when the display or the size changes; other frames reuse the
    // texture.
    if (infoTexture == 0 || infoKey[0] != display || infoKey[1] != w || infoKey[2] != h)
    {
        const int imageW = 1280;
        // The image keeps the output's shape at a width of 1280: 1920 x 1080 gives 720 and 3840 x
        // 1080 gives 360. Very flat outputs stop at 200 so the text has room.
        const int imageH = std::max (200, juce::roundToInt (h * 1280.0 / std::max (w, 1)));
        juce::Image image (juce::Image::ARGB, imageW, imageH, true);
        {
            // The scope ends the drawing before the pixels are read below.
            juce::Graphics g (image);
            paintInfoPattern (g, display, w, h, imageW, imageH, infoCaption);
        }
        // Rows go up top row first, so the blit below turns the picture upright.
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        if (infoTexture == 0)
            glGenTextures (1, &infoTexture);
        glActiveTexture (GL_TEXTURE0);
        glBindTexture (GL_TEXTURE_2D, infoTexture);
        gldraw::setLinearClamp (GL_TEXTURE_2D);
        glPixelStorei (GL_UNPACK_ALIGNMENT, 4);
        // GL counts row length in pixels and the stride is in bytes, 4 per pixel. It is set back
        // to 0 after the upload, because it would otherwise apply to later uploads such as the
        // colour table.
        glPixelStorei (GL_UNPACK_ROW_LENGTH, data.lineStride / 4);
        glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, imageW, imageH, 0, GL_BGRA, GL_UNSIGNED_BYTE, data.data);
        glPixelStorei (GL_UNPACK_ROW_LENGTH, 0);
        infoKey[0] = display;
        infoKey[1] = w;
        infoKey[2] = h;
    }
    glClearColor (0, 0, 0, 1);
    glClear (GL_COLOR_BUFFER_BIT);
    blit (infoTexture, 0, 1, 1, -1);
}

// Draws into whatever framebuffer and viewport are set, so the caller binds them first. Without a
// program it draws nothing.
void VfxOutputView::blit (unsigned texture, float x, float y, float w, float h)
{
    if (blitProgram == nullptr)
        return;
    blitProgram->use();
    const auto id = blitProgram->getProgramID();
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, texture);
    glUniform1i (glGetUniformLocation (id, "tex"), 0);
    glUniform2f (glGetUniformLocation (id, "uvMin"), x, y);
    glUniform2f (glGetUniformLocation (id, "uvSize"), w, h);
    gldraw::drawQuad (vao, quadVbo);
}

//==============================================================================
void VfxOutputView::computeFitScale (const Calibration& c, int rw, int rh, int vw, int vh)
{
    fitScaleX = fitScaleY = 1.0f;
    const auto aspect = std::max ((double) vw / vh, 1e-6);
    if (c.fit == 3)
    {
        fitScaleX = (float) rw / (float) vw;
        fitScaleY = (float) rh / (float) vh;
        return;
    }
    // The picture's shape against the window's: 3840 x 1080 in a window of 1920 x 1080 gives 2.
    // Fit 1 then scales v by 2, so the whole picture fills the middle half between black bars.
    // Fits 2 and 4 scale u by 0.5, so the window is filled and the sides are lost. Values not
    // handled here keep 1 and stretch the picture.
    const auto r = ((double) rw / rh) / aspect;
    if (c.fit == 1)
    {
        if (r > 1)
            fitScaleY = (float) r;
        else
            fitScaleX = (float) (1.0 / r);
    }
    else if (c.fit == 2 || c.fit == 4)
    {
        if (r <= 1)
            fitScaleY = (float) r;
        else
            fitScaleX = (float) (1.0 / r);
    }
}

// Works backwards from a place in the window to the place in the picture it shows: turn, mirror,
// zoom about the centre and, last, the slice, which maps 0..1 into its part of the canvas.
void VfxOutputView::transformSampleUv (float& u, float& v, const Calibration& c) const
{
    // Brings negative turns into range: -90 becomes 270. Angles other than 90, 180 and 270 leave
    // the picture unturned.
    const auto a = ((c.rotation % 360) + 360) % 360;
    if (a == 90)
        std::tie (u, v) = std::pair (v, 1.0f - u);
    else if (a == 180)
        std::tie (u, v) = std::pair (1.0f - u, 1.0f - v);
    else if (a == 270)
        std::tie (u, v) = std::pair (1.0f - v, u);
    if (c.flipH)
        u = 1.0f - u;
    if (c.flipV)
        v = 1.0f - v;
    // An overscan of 0.25 moves u = 1 to 0.9, which enlarges the picture. The lower limit keeps
    // the divisor at 0.1 or more.
    const auto s = 1.0f + juce::jlimit (-0.9f, 4.0f, c.overscan);
    u = (u - 0.5f) * fitScaleX / s + 0.5f;
    v = (v - 0.5f) * fitScaleY / s + 0.5f;
    if (useSlice)
    {
        u = u * sliceW + sliceX;
        v = v * sliceH + sliceY;
    }
}

void VfxOutputView::syncCalibration()
{
    const juce::ScopedLock sl (lock);
    // Most of the cost is avoided here: without a new revision nothing is copied. After a copy,
    // the drawing code reads its own version and needs no lock.
    if (calibrationRevision == glCalibrationRevision)
        return;
    glCalibrationRevision = calibrationRevision;
    glCalibration = calibration;
    // Taken only with a new serial. bindLut drops the table after using it, so taking it at each
    // change would upload the same table again and again.
    if (glLutSerial != lutReadSerial)
    {
        glLutSerial = lutReadSerial;
        glLut = lutRead;
    }
    glCalibrationIdentity = glCalibration.isIdentity();
    // A grid whose points don't match its size is drawn as the regular grid.
    auto& c = glCalibration;
    if (c.meshEnabled && c.meshPoints.size() != c.meshFloatCount())
    {
        c.meshCols = juce::jlimit (1, 16, c.meshCols);
        c.meshRows = juce::jlimit (1, 16, c.meshRows);
        c.meshPoints = Calibration::regularGrid (c.meshCols, c.meshRows);
    }
}

void VfxOutputView::drawCalibrated (unsigned texture, int rw, int rh, int vw, int vh)
{
    const auto cpuStart = threadCpuMs();
    const auto& c = glCalibration;
    // The program has to be in use before applyCalibColorUniforms, because glUniform calls go to
    // the current program.
    calibProgram->use();
    // Runs on each frame, as other drawing may have used texture unit 1 since. The result is part
    // of the key because a uniform depends on it.
    const auto lutBound = bindLut (c);
    const CalibDrawKey key { glCalibrationRevision, rw, rh, vw, vh, useSlice.load(), sliceX.load(), sliceY.load(), sliceW.load(),
                             sliceH.load(), lutBound };
    // Vertices and uniforms stay in the buffer and the program until the calibration, the
    // sizes or the slice change.
    if (! (key == calibDrawn))
    {
        computeFitScale (c, rw, rh, vw, vh);
        applyCalibColorUniforms (c, lutBound, vw, vh);
        calibVertices.clear();
        if (c.meshEnabled)
            addMeshVertices (c);
        else
            addCornerPinVertices (c);
        // The four pinned corners form a fan of two triangles; the mesh comes as separate
        // triangles.
        calibMode = c.meshEnabled ? GL_TRIANGLES : GL_TRIANGLE_FAN;
        glBindBuffer (GL_ARRAY_BUFFER, dynamicVbo);
        glBufferData (GL_ARRAY_BUFFER, (GLsizeiptr) (calibVertices.size() * sizeof (float)), calibVertices.data(), GL_STATIC_DRAW);
        glBindBuffer (GL_ARRAY_BUFFER, 0);
        calibDrawn = key;
    }
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, texture);
    // Stops before the draw call, so the figure covers preparing the calibration and not the
    // drawing.
    const auto cpuMs = calibrationSyncCpuMs + threadCpuMs() - cpuStart;
    calibrationCpuMs = 0.85f * calibrationCpuMs.load() + 0.15f * (float) cpuMs;

    glBindVertexArray (vao);
    // Dragged corners and grid points can turn a triangle round, and culling would then drop it.
    glDisable (GL_CULL_FACE);
    glBindBuffer (GL_ARRAY_BUFFER, dynamicVbo);
    // A vertex is five floats, 20 bytes: x and y, then from byte 8 on u * q, v * q and q.
    glVertexAttribPointer (0, 2, GL_FLOAT, GL_FALSE, 20, nullptr);
    glVertexAttribPointer (1, 3, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<const void*> (8));
    glEnableVertexAttribArray (0);
    glEnableVertexAttribArray (1);
    glDrawArrays (calibMode, 0, (GLsizei) (calibVertices.size() / 5));
    glDisableVertexAttribArray (0);
    glDisableVertexAttribArray (1);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
    glBindVertexArray (0);
}

void VfxOutputView::addCornerPinVertices (const Calibration& c)
{
    // Corner order is top left, top right, bottom right, bottom left, with y counting down from
    // the top.
    static const float plain[8] = { 0, 0, 1, 0, 1, 1, 0, 1 };
    const float* corners = c.cornerPin ? c.corners.data() : plain;
    float x[4], y[4], u[4] = { 0, 1, 1, 0 }, v[4] = { 1, 1, 0, 0 }, q[4] = { 1, 1, 1, 1 };
    for (int i = 0; i < 4; ++i)
    {
        // From 0..1 with y down to clip space with y up: corner (0, 0) becomes (-1, 1).
        x[i] = 2.0f * corners[2 * i] - 1.0f;
        y[i] = 1.0f - 2.0f * corners[2 * i + 1];
        transformSampleUv (u[i], v[i], c);
    }
    // The cross product of the two diagonals. Near zero they are parallel or have no length, so
    // there is no crossing point and each q stays 1.
    const auto den = (x[2] - x[0]) * (y[3] - y[1]) - (y[2] - y[0]) * (x[3] - x[1]);
    if (std::abs (den) > 1e-6f)
    {
        const auto t = ((x[1] - x[0]) * (y[3] - y[1]) - (x[3] - x[1]) * (y[1] - y[0])) / den;
        const auto mx = x[0] + t * (x[2] - x[0]), my = y[0] + t * (y[2] - y[0]);
        float d[4];
        for (int i = 0; i < 4; ++i)
            d[i] = std::hypot (mx - x[i], my - y[i]);
        if (d[0] > 1e-6f && d[2] > 1e-6f)
        {
            // Each weight comes from how the crossing point divides its diagonal: distances 1 and
            // 3 give 4/3 and 4. In an undistorted rectangle all weights are 2 and cancel out in
            // the shader's division.
            q[0] = (d[0] + d[2]) / d[2];
            q[2] = (d[0] + d[2]) / d[0];
        }
        if (d[1] > 1e-6f && d[3] > 1e-6f)
        {
            q[1] = (d[1] + d[3]) / d[3];
            q[3] = (d[1] + d[3]) / d[1];
        }
    }
    // Weighting u and v lets the shader's division restore them per pixel; with plain values the
    // picture would kink along the line between the two triangles.
    for (int i = 0; i < 4; ++i)
        calibVertices.insert (calibVertices.end(), { x[i], y[i], u[i] * q[i], v[i] * q[i], q[i] });
}

void VfxOutputView::addMeshVertices (const Calibration& c)
{
    const auto cols = c.meshCols, rows = c.meshRows;
    auto add = [&] (int gc, int gr) {
        // Points lie row by row from the top, with one more per row than there are columns: with 4
        // columns, column 2 of row 1 is point 7. syncCalibration has already replaced a list that
        // does not match the grid.
        const auto k = (size_t) (gr * (cols + 1) + gc);
        auto u = (float) gc / (float) cols, v = 1.0f - (float) gr / (float) rows;
        transformSampleUv (u, v, c);
        calibVertices.insert (calibVertices.end(), { 2.0f * c.meshPoints[2 * k] - 1.0f, 1.0f - 2.0f * c.meshPoints[2 * k + 1], u, v, 1.0f });
    };
    // Two triangles per cell, so a 4 x 4 grid gives 16 * 6 = 96 vertices. q is 1 throughout, as
    // the grid itself carries the shape.
    for (int r = 1; r <= rows; ++r)
        for (int col = 0; col < cols; ++col)
        {
            add (col, r - 1);
            add (col + 1, r - 1);
            add (col + 1, r);
            add (col, r - 1);
            add (col + 1, r);
            add (col, r);
        }
}

void VfxOutputView::findCalibUniforms()
{
    // Looked up once per context, since a newly linked program may place them elsewhere. A name
    // the driver does not know gives -1, which glUniform calls ignore.
    calibUniforms = {};
    if (calibProgram == nullptr)
        return;
    const auto id = calibProgram->getProgramID();
    auto at = [id] (const char* name) { return glGetUniformLocation (id, name); };
    auto& u = calibUniforms;
    u.tex = at ("tex");
    u.blend = at ("uBlend");
    u.blendGamma = at ("uBlendGamma");
    u.bright = at ("uBright");
    u.contrast = at ("uContrast");
    u.gamma = at ("uGamma");
    u.sat = at ("uSat");
    u.black = at ("uBlack");
    u.temp = at ("uTemp");
    u.gain = at ("uGain");
    u.offset = at ("uOffset");
    u.maskOn = at ("uMaskOn");
    u.maskInv = at ("uMaskInv");
    u.maskRect = at ("uMaskRect");
    u.maskFeather = at ("uMaskFeather");
    u.lut = at ("uLut");
    u.lutOn = at ("uLutOn");
    u.poly = at ("uPoly");
    u.polyOn = at ("uPolyOn");
    u.polyN = at ("uPolyN");
    u.polyInv = at ("uPolyInv");
    u.polyFeather = at ("uPolyFeather");
    u.res = at ("uRes");
}

void VfxOutputView::applyCalibColorUniforms (const Calibration& c, bool lutBound, int vw, int vh)
{
    const auto& u = calibUniforms;
    glUniform1i (u.tex, 0);
    glUniform4f (u.blend, c.blendLeft, c.blendRight, c.blendTop, c.blendBottom);
    glUniform1f (u.blendGamma, std::max (c.blendGamma, 0.01f));
    glUniform1f (u.bright, c.brightness);
    glUniform1f (u.contrast, c.contrast);
    // The shader divides by this gamma, so it is kept above zero.
    glUniform1f (u.gamma, std::max (c.gamma, 0.01f));
    glUniform1f (u.sat, c.saturation);
    glUniform1f (u.black, c.blackLevel);
    glUniform1f (u.temp, c.temperature);
    glUniform3f (u.gain, c.rgbGain[0], c.rgbGain[1], c.rgbGain[2]);
    glUniform3f (u.offset, c.rgbOffset[0], c.rgbOffset[1], c.rgbOffset[2]);
    glUniform1i (u.maskOn, c.maskEnabled ? 1 : 0);
    glUniform1i (u.maskInv, c.maskInvert ? 1 : 0);
    glUniform4f (u.maskRect, c.maskX, c.maskY, c.maskW, c.maskH);
    glUniform1f (u.maskFeather, std::max (c.maskFeather, 0.0001f));

    // The 3D sampler stays on unit 1 even when unused: two sampler types on unit 0 would
    // make the driver refuse the draw.
    glUniform1i (u.lut, 1);
    glUniform1i (u.lutOn, lutBound ? 1 : 0);

    if (c.polyEnabled)
    {
        // Fewer than three points make no area, so the default shape stands in, as it does in
        // mouseDown.
        const auto& points = c.polyPoints.size() >= 6 ? c.polyPoints : Calibration::defaultPolygon();
        // The shader's array holds 16 points; of a list of 20, the last four are left out.
        const auto n = std::min (16, (int) points.size() / 2);
        glUniform2fv (u.poly, n, points.data());
        glUniform1i (u.polyOn, 1);
        glUniform1i (u.polyN, n);
    }
    else
    {
        glUniform1i (u.polyOn, 0);
        glUniform1i (u.polyN, 0);
    }
    glUniform1i (u.polyInv, c.polyInvert ? 1 : 0);
    glUniform1f (u.polyFeather, std::max (c.polyFeather, 0.0001f));
    // The window's size, not the render size, because the polygon is tested against window pixels.
    glUniform2f (u.res, (float) vw, (float) vh);
}

bool VfxOutputView::bindLut (const Calibration& c)
{
    if (! c.lutEnabled || c.lutPath.isEmpty())
        return false;
    // A table is taken up once per read on the message thread: one that failed costs
    // nothing more until the file or the path changes.
    if (glLut != nullptr)
    {
        // A table that is refused leaves the texture as it was. If the path is the one already
        // loaded, the earlier table therefore stays in use; for another path the check below
        // returns false.
        loadCubeLut (*glLut, c.lutPath);
        // Drops only this reference; lutRead keeps the table for a later context.
        glLut.reset();
    }
    const auto bound = lutTexture != 0 && c.lutPath == loadedLutPath;
    if (bound)
    {
        glActiveTexture (GL_TEXTURE1);
        glBindTexture (GL_TEXTURE_3D, lutTexture);
        glActiveTexture (GL_TEXTURE0);
    }
    return bound;
}

bool VfxOutputView::loadCubeLut (const CubeLut& lut, const juce::String& path)
{
    if (! lut.isValid() || path != lut.path)
        return false;
    if (lutTexture == 0)
        glGenTextures (1, &lutTexture);
    glActiveTexture (GL_TEXTURE1);
    glBindTexture (GL_TEXTURE_3D, lutTexture);
    gldraw::setLinearClamp (GL_TEXTURE_3D);
    glPixelStorei (GL_UNPACK_ALIGNMENT, 4);
    // Half floats keep values above 1 and finer steps than 8 bits would.
    glTexImage3D (GL_TEXTURE_3D, 0, GL_RGB16F, lut.size, lut.size, lut.size, 0, GL_RGB, GL_FLOAT, lut.values.data());
    glActiveTexture (GL_TEXTURE0);
    loadedLutPath = path;
    return true;
}

//==============================================================================
namespace
{
/** The index of the complete (x, y) pair nearest to (u, v); lower index on ties, -1 for none. */
int nearestPoint (const float* points, size_t count, float u, float v)
{
    int best = -1;
    auto bestDistance = 1.0e9f;
    for (size_t i = 0; i + 1 < count; i += 2)
    {
        const auto dx = points[i] - u, dy = points[i + 1] - v;
        // Squared distances give the same order without a root. There is no limit on the distance,
        // so a press anywhere takes hold of some point.
        const auto d = dx * dx + dy * dy;
        if (d < bestDistance)
        {
            bestDistance = d;
            best = (int) (i / 2);
        }
    }
    return best;
}
} // namespace

void VfxOutputView::mouseDown (const juce::MouseEvent& e)
{
    // Cleared first, so a press outside edit mode leaves no point to drag. At most one of the
    // three is set: the mesh goes before the polygon and the polygon before the corners.
    dragCorner = dragMeshPoint = dragPolygonPoint = -1;
    if (! calibrateEdit)
        return;
    const auto u = e.position.x / (float) std::max (1, getWidth());
    const auto v = e.position.y / (float) std::max (1, getHeight());
    const auto c = getCalibration();
    if (c.meshEnabled)
    {
        const auto points = c.meshPoints.size() == c.meshFloatCount() ? c.meshPoints : Calibration::regularGrid (c.meshCols, c.meshRows);
        dragMeshPoint = nearestPoint (points.data(), points.size(), u, v);
    }
    else if (c.polyEnabled)
    {
        const auto points = c.polyPoints.size() >= 6 ? c.polyPoints : Calibration::defaultPolygon();
        dragPolygonPoint = nearestPoint (points.data(), points.size(), u, v);
    }
    else
    {
        dragCorner = nearestPoint (c.corners.data(), c.corners.size(), u, v);
    }
}

void VfxOutputView::mouseDrag (const juce::MouseEvent& e)
{
    if (! calibrateEdit)
        return;
    // A drag past the edge stays on it: 1930 in a window 1920 wide gives 1.
    const auto u = juce::jlimit (0.0f, 1.0f, e.position.x / (float) std::max (1, getWidth()));
    const auto v = juce::jlimit (0.0f, 1.0f, e.position.y / (float) std::max (1, getHeight()));
    auto move = [u, v] (std::vector<float>& points, int index) {
        // The index dates from the press, and the calibration may have been replaced by a shorter
        // list since; such a move is dropped.
        if (2 * (size_t) index + 1 < points.size())
        {
            points[2 * (size_t) index] = u;
            points[2 * (size_t) index + 1] = v;
        }
    };
    if (dragPolygonPoint >= 0)
    {
        std::vector<float> copy;
        {
            const juce::ScopedLock sl (lock);
            if (calibration.polyPoints.size() < 6)
                calibration.polyPoints = Calibration::defaultPolygon();
            move (calibration.polyPoints, dragPolygonPoint);
            // The new revision makes syncCalibration take up the change in the next frame.
            ++calibrationRevision;
            copy = calibration.polyPoints;
        }
        // Called after the lock is released, since the receiver may write a file and the GL thread
        // would have to wait for it.
        if (onPolygonEdited)
            onPolygonEdited (std::move (copy));
    }
    else if (dragMeshPoint >= 0)
    {
        std::vector<float> copy;
        {
            const juce::ScopedLock sl (lock);
            // The grid is made regular before the move, so the dragged point lands in a complete
            // list.
            if (calibration.meshPoints.size() != calibration.meshFloatCount())
            {
                calibration.meshCols = juce::jlimit (1, 16, calibration.meshCols);
                calibration.meshRows = juce::jlimit (1, 16, calibration.meshRows);
                calibration.meshPoints = Calibration::regularGrid (calibration.meshCols, calibration.meshRows);
            }
            move (calibration.meshPoints, dragMeshPoint);
            ++calibrationRevision;
            copy = calibration.meshPoints;
        }
        if (onMeshEdited)
            onMeshEdited (std::move (copy));
    }
    else if (dragCorner >= 0)
    {
        std::array<float, 8> corners;
        {
            const juce::ScopedLock sl (lock);
            calibration.corners[2 * (size_t) dragCorner] = u;
            calibration.corners[2 * (size_t) dragCorner + 1] = v;
            // Corners can be dragged while the pin is still off, so it is switched on here; the
            // mesh and polygon branches are reached only when those are on already.
            calibration.cornerPin = true;
            ++calibrationRevision;
            corners = calibration.corners;
        }
        if (onCornersEdited)
            onCornersEdited (corners);
    }
}

void VfxOutputView::mouseUp (const juce::MouseEvent&) { dragCorner = dragMeshPoint = dragPolygonPoint = -1; }

void VfxOutputView::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onDoubleClick)
        onDoubleClick();
}
} // namespace vfx
