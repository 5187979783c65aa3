#pragma once

#include "core/WorkerPool.h"
#include "vfx/engine/FeatureSnapshot.h"
#include "vfx/engine/Isf.h"
#include "vfx/engine/Mapping.h"
#include "vfx/engine/ShaderDiagnostics.h"
#include "vfx/engine/StaticUniform.h"
#include "vfx/engine/VfxMappingEngine.h"
#include "vfx/studio/FeatureHistory.h"
#include "vfx/studio/InsertedLines.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace vfx
{
class VfxOpenGLBackend;

/** Compiles one ISF/GLSL visual and renders it continuously on its own OpenGL thread, with
    live audio features delayed by latencyMs, parameter overrides and audio mappings.

    Owners call every member function on the message thread; the component hands sources,
    parameters, mappings and thumbnail requests to its GL thread under three separate locks
    and publishes the compile status, diagnostics (in the user's line numbers), live
    modulation values and frame statistics back. Parameters and mappings never recompile.
*/
class VfxPreviewComponent : public juce::Component, public juce::OpenGLRenderer, public juce::Timer
{
public:
    VfxPreviewComponent ();
    ~VfxPreviewComponent () override;

    /** Takes a new visual. A header that is not valid JSON is refused: the compile text
        becomes "ISF-Parse-Fehler: …" and the running program stays. Otherwise the source
        compiles at the next frame, and parameter overrides count again only from the next
        setParameterOverrides. inserted names lines the owner put into the user's text, so
        that diagnostics point at the user's lines. */
    void setShaderSource (const juce::String& source, InsertedLines inserted = {});
    /** The last source taken by setShaderSource (empty before the first). */
    const juce::String& getShaderSource () const noexcept { return acceptedSource; }

    /** The full current parameter set, used until the next call or source. */
    void setParameterOverrides (std::vector<StaticUniform> overrides);

    /** The audio mappings; their envelopes keep running unless the number of mappings
        changes. */
    void setMappings (std::vector<Mapping> mappings);

    /** The last output of each mapping, in mapping order (empty until overrides are set). */
    std::vector<float> getLiveModValues () const;
    std::vector<diag::ShaderDiagnostic> getDiagnostics () const;
    /** "OK (12.3 ms)", the driver's log of a failed compile, or the ISF parse error. */
    juce::String getLastCompileLog () const;

    /** The features at a time (hi-res ms) of the frames drawn so far. GL thread only. */
    FeatureSnapshot sampleDelayed (double timeMs) const { return history.sample (timeMs); }

    /** Renders the current visual once into a square PNG file of size (limited to
        32..1024) pixels after the next frame and calls done on the message thread with
        whether it was written. Only a program compiled from the latest accepted source is
        rendered; otherwise done gets false and the file is untouched. A request not yet
        served is replaced and its callback never runs. */
    void requestThumbnail (const juce::File& file, int size, std::function<void (bool)> done);

    /** Renders the backend's program off-screen at size x size and reads the picture back,
        top row first; an invalid image when no target could be made. GL thread, with the
        context current; the framebuffer bound on entry is bound again on return. */
    static juce::Image renderSquare (juce::OpenGLContext& context, VfxOpenGLBackend& backend, const FeatureSnapshot& features,
                                     int size, double timeSeconds);

    /** Called on the GL thread for every frame; set before the component is shown. */
    std::function<FeatureSnapshot ()> featureProvider;

    std::atomic<float> latencyMs{0.0f}; ///< feature delay, written clamped by the owner
    std::atomic<bool> shaderOk{false};  ///< a program is installed after the last compile
    /** Whether the program of getShaderSource() runs: 0 not compiled yet, 1 running, -1 its
        compile failed (an older program may still draw). */
    std::atomic<int> sourceProgram{0};
    std::atomic<float> fps{0.0f}, frameMs{0.0f};
    std::atomic<int> compiles{0}; ///< compiles whose results are published (statistics; tests)

    /** Runs on the GL thread after each drawn frame with the component's framebuffer bound
        and its size in pixels; tests read the picture back here. */
    std::function<void (int width, int height)> onFrameDrawn;
    std::atomic<int> framesDrawn{0};
    juce::OpenGLContext& getContext () noexcept { return context; }

    void paint (juce::Graphics&) override;
    void timerCallback () override;

private:
    void newOpenGLContextCreated () override;
    void renderOpenGL () override;
    void openGLContextClosing () override;

    void compilePending ();
    void serveThumbnail (const FeatureSnapshot& features, double timeSeconds);

    int rateHz = 60;
    juce::OpenGLContext context;
    std::unique_ptr<VfxOpenGLBackend> backend;

    juce::CriticalSection sourceLock;
    juce::String pendingSource;
    std::vector<StaticUniform> pendingDefaults;
    std::vector<isf::Pass> pendingPasses;
    bool recompile = false;
    int headerLines = 0, bodyLine = 1;
    InsertedLines pendingInserted;
    int acceptedGeneration = 0; ///< counts accepted sources
    juce::String acceptedSource; ///< message thread

    mutable juce::CriticalSection diagnosticsLock;
    juce::String lastCompileText;
    std::vector<diag::ShaderDiagnostic> diagnostics;

    mutable juce::CriticalSection parameterLock;
    std::vector<StaticUniform> overrides;
    bool overridesValid = false;
    VfxMappingEngine mappingEngine;
    std::vector<Mapping> pendingMappings;
    bool mappingsChanged = false;
    std::vector<float> liveModValues;

    double lastFrameMs = 0.0;
    FeatureHistory history;

    struct ThumbnailRequest
    {
        bool requested = false;
        juce::File file;
        int size = 256;
        std::function<void (bool)> done;
    };
    ThumbnailRequest thumbnail;                  // under the parameter lock
    std::unique_ptr<WorkerPool> pngWriter; // made on the message thread, before the first request

    // GL thread: what the installed program was compiled from.
    int compiledGeneration = -1;
    bool compiledOk = false;

    double creationMs = 0.0;

    JUCE_DECLARE_NON_COPYABLE (VfxPreviewComponent)
};
} // namespace vfx
