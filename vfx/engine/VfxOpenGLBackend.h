#pragma once

#include "vfx/engine/IVisualRendererBackend.h"
#include "vfx/engine/Isf.h"
#include "vfx/engine/StaticUniform.h"
#include "vfx/engine/VfxRenderTargetPool.h"

#include <map>
#include <memory>
#include <vector>

namespace vfx
{
/** Runs one compiled visual on an OpenGL 3.2 context: the shader program, a full-screen
    quad, the spectrum and waveform textures and the targets of multi-pass visuals.

    Each frame its owner sets staticUniforms and calls render; the backend sets the host and
    audio uniforms, draws every pass and leaves the result in the framebuffer that was bound
    when it was called. Every call, the setting of the public lists included, happens on the
    GL thread with the context current. GL objects are released by shutdown, which the
    owner calls before destroying the backend.
*/
class VfxOpenGLBackend : public IVisualRendererBackend
{
public:
    explicit VfxOpenGLBackend (juce::OpenGLContext& glContext) : context (glContext) {}

    /** Creates the quad and the staging rows; the textures follow on the first render. */
    bool initialise() override;

    /** Deletes every GL object: quad, textures, pool, persistent buffers and program. The
        backend may be initialised again. */
    void shutdown() override;

    /** Compiles the fragment source with the fixed vertex shader. On success the new
        program replaces the old one and all persistent history is forgotten; on failure
        the old program stays and the driver's log is returned and written to the log. */
    CompileResult compileFragment (const juce::String& fragmentSource) override;

    /** Draws every pass at width x height (each at least 1) into the bound framebuffer;
        opaque black when no program is installed. */
    void render (const FeatureSnapshot& snapshot, int width, int height, double timeSeconds) override;

    bool hasValidProgram() const override { return program != nullptr; }

    /** The fixed vertex shader compiled with every fragment source. */
    static const char* vertexShaderSource() noexcept;

    std::vector<StaticUniform> staticUniforms; ///< set by the owner before each render
    std::vector<isf::Pass> passes;             ///< set by the owner from the parsed header after compiling

    struct PersistBuf
    {
        std::unique_ptr<juce::OpenGLFrameBuffer> bufferA, bufferB;
        bool readFromA = true; ///< the shader reads A and the pass writes B
        int width = 0, height = 0;
        bool written = false;
    };

    VfxRenderTargetPool pool;
    std::map<juce::String, PersistBuf> persist;
    /** The texture each pass target shows to later passes in the current frame; 0 for a
        target not drawn yet. */
    std::map<juce::String, GLuint> passTextures;

private:
    void ensureTextures();
    void uploadRowTexture (GLuint texture, std::vector<float>& rows, const float* row0, const float* row1, int texels, bool waveform);
    void setCommonUniforms (const FeatureSnapshot& snapshot, int width, int height, double time);
    void drawQuad();
    /** The persistent buffers of a target sized w x h (clamped like the pool), or null
        when they could not be created. */
    PersistBuf* ensurePersist (const juce::String& name, int w, int h);
    void forgetPersistent();

    juce::OpenGLContext& context;
    std::unique_ptr<juce::OpenGLShaderProgram> program;
    GLuint quadVbo = 0, quadVao = 0;
    GLuint fftTexture = 0, audioTexture = 0;
    bool texturesReady = false;
    std::vector<float> fftRows, audioRows;

    JUCE_DECLARE_NON_COPYABLE (VfxOpenGLBackend)
};

namespace gldraw
{
/** Creates the full-screen quad (4 vertices as a triangle strip) shared by the backend and
    the compositor. */
void createQuad (GLuint& vao, GLuint& vbo);
/** Draws the quad through attribute 0. */
void drawQuad (GLuint vao, GLuint vbo);
/** Deletes the quad's objects that exist and zeroes their names. */
void deleteQuad (GLuint& vao, GLuint& vbo);
/** The framebuffer bound for drawing right now. */
GLuint boundFramebuffer();
/** Binds the framebuffer, sets the viewport to w x h and clears it to the colour. */
void bindAndClear (GLuint frameBuffer, int w, int h, float r, float g, float b, float a);
/** Linear filtering and clamp-to-edge on every axis for the texture bound to the target
    (GL_TEXTURE_2D or GL_TEXTURE_3D). */
void setLinearClamp (GLenum target);
/** The vertex stage of the quad: attribute "position" in, "vUv" (0..1) out. */
extern const char* const quadVertexSource;
/** Compiles and links a program whose attributes are bound to locations 0, 1, ... in the
    order given; null when a stage or the link fails. */
std::unique_ptr<juce::OpenGLShaderProgram> buildProgram (juce::OpenGLContext& context, const char* vertex,
                                                         const char* fragment, std::initializer_list<const char*> attributes);
} // namespace gldraw
} // namespace vfx
