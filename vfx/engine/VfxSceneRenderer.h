#pragma once

#include "vfx/engine/VfxCompositor.h"
#include "vfx/engine/VfxMappingEngine.h"
#include "vfx/engine/VfxOpenGLBackend.h"
#include "vfx/engine/VisualScene.h"

#include <map>
#include <memory>

namespace vfx
{
/** Draws a scene on the GL thread of one view: one backend per layer id, each active layer
    rendered into a pooled target and the layers blended bottom to top into the framebuffer
    that was bound when render was called.

    Owner protocol: initialise when the context is created; when a new scene arrives, copy
    it into `scene` and set `dirty` (on the GL thread, or under a lock the GL thread takes
    before rendering); render once per frame; shutdown when the context closes. Nothing
    here locks, and a frame of an unchanged scene at an unchanged size allocates nothing.
*/
class VfxSceneRenderer
{
public:
    VfxSceneRenderer (juce::OpenGLContext& glContext, int maxTargetWidth = 7680, int maxTargetHeight = 4320);

    struct Inst
    {
        explicit Inst (juce::OpenGLContext& c) : backend (c) {}
        VfxOpenGLBackend backend;
        VfxMappingEngine engine;
        std::vector<StaticUniform> baseUniforms;
        juce::String sourceHash; ///< decimal 64-bit hash of the source last compiled
    };

    void initialise();
    /** Shuts every backend and the compositor down and frees the pool; the scene stays. */
    void shutdown();
    /** Brings the instances in line with the scene: removed layers' backends are shut down,
        changed sources compiled, parameters and mappings taken over. */
    void syncInstances();
    /** Draws the scene at width x height; time goes to the backends, dt to the mappings. */
    void render (const FeatureSnapshot& snapshot, int width, int height, double timeSeconds, double dtSeconds);

    /** Sources compiled since construction (each change of a layer's source counts once). */
    int getCompileCount() const noexcept { return compileCount; }

    VfxCompositor& getCompositor() noexcept { return compositor; }

    VfxRenderTargetPool pool;
    VisualScene scene;
    bool dirty = false;
    bool initialised = false;
    std::map<juce::String, std::unique_ptr<Inst>> instances;

private:
    /** A layer drawn this frame and the texture it was drawn into. */
    struct Drawn
    {
        const VisualLayer* layer;
        GLuint texture;
    };

    juce::OpenGLContext& context;
    VfxCompositor compositor;
    int compileCount = 0;
    std::vector<Drawn> drawn; ///< this frame's layers; kept between frames for its storage

    JUCE_DECLARE_NON_COPYABLE (VfxSceneRenderer)
};
} // namespace vfx
