/*
 * Compiles a fragment shader and draws it as one or more full-screen passes into the framebuffer
 * the caller has bound, fed with audio features, spectrum and waveform textures and the static
 * uniforms. compileFragment supplies the program, and render then sets the uniforms, runs the
 * passes and hands each pass's texture to the later ones by target name. Persistent targets are
 * pairs of buffers that swap roles between frames, so a shader can read its own previous image.
 * Everything here needs the OpenGL context current on the calling thread, and initialise must come
 * before render. The gldraw helpers hold the plain quad, program and framebuffer steps.
 */
#include "vfx/engine/VfxOpenGLBackend.h"

#include <algorithm>
#include <cmath>

namespace vfx
{
using namespace juce::gl;

namespace gldraw
{
// Stores just the four corners, in triangle strip order: lower left, lower right, upper left,
// upper right. The attribute layout is not recorded here; drawQuad sets it for each draw.
void createQuad (GLuint& vao, GLuint& vbo)
{
    static const float vertices[] = { -1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f };
    glGenVertexArrays (1, &vao);
    glGenBuffers (1, &vbo);
    glBindVertexArray (vao);
    glBindBuffer (GL_ARRAY_BUFFER, vbo);
    glBufferData (GL_ARRAY_BUFFER, (GLsizeiptr) sizeof (vertices), vertices, GL_STATIC_DRAW);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
    glBindVertexArray (0);
}

// Feeds the corners to attribute 0, so a program drawn with it must have its position input bound
// to location 0 before linking. No vertex array or buffer stays bound afterwards.
void drawQuad (GLuint vao, GLuint vbo)
{
    glBindVertexArray (vao);
    glBindBuffer (GL_ARRAY_BUFFER, vbo);
    glVertexAttribPointer (0, 2, GL_FLOAT, GL_FALSE, (GLsizei) (2 * sizeof (float)), nullptr);
    glEnableVertexAttribArray (0);
    glDrawArrays (GL_TRIANGLE_STRIP, 0, 4);
    glDisableVertexAttribArray (0);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
    glBindVertexArray (0);
}

// Names of 0 are skipped and both are set to 0 at the end, so a second call does nothing and
// createQuad may follow.
void deleteQuad (GLuint& vao, GLuint& vbo)
{
    if (vbo != 0)
        glDeleteBuffers (1, &vbo);
    if (vao != 0)
        glDeleteVertexArrays (1, &vao);
    vao = vbo = 0;
}

// Applies to the texture currently bound to target. The filter without mipmaps is needed because
// OpenGL's default minifying filter expects them, and a texture without them would be incomplete.
void setLinearClamp (GLenum target)
{
    glTexParameteri (target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri (target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri (target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri (target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (target == GL_TEXTURE_3D)
        glTexParameteri (target, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
}

// Maps the corners from -1..1 to texture coordinates 0..1: -1 becomes 0 and 1 stays 1.
const char* const quadVertexSource = "#version 150\n"
                                     "in vec2 position;\n"
                                     "out vec2 vUv;\n"
                                     "void main()\n"
                                     "{\n"
                                     "    vUv = position * 0.5 + 0.5;\n"
                                     "    gl_Position = vec4(position, 0.0, 1.0);\n"
                                     "}\n";

// Returns null when a shader does not compile or the program does not link. The attributes get
// locations 0, 1, 2 and so on in list order, so position belongs first for drawQuad.
std::unique_ptr<juce::OpenGLShaderProgram> buildProgram (juce::OpenGLContext& context, const char* vertex,
                                                         const char* fragment, std::initializer_list<const char*> attributes)
{
    auto program = std::make_unique<juce::OpenGLShaderProgram> (context);
    if (! program->addVertexShader (vertex) || ! program->addFragmentShader (fragment))
        return {};
    // Bound locations take effect at the next link only, hence the loop before link.
    GLuint location = 0;
    for (const auto* name : attributes)
        glBindAttribLocation (program->getProgramID(), location++, name);
    if (! program->link())
        return {};
    return program;
}

GLuint boundFramebuffer()
{
    GLint bound = 0;
    glGetIntegerv (GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    return (GLuint) bound;
}

// Leaves the framebuffer bound and the viewport set for the draw that follows. The viewport does
// not limit glClear, so the clear reaches beyond w and h when the target is larger.
void bindAndClear (GLuint frameBuffer, int w, int h, float r, float g, float b, float a)
{
    glBindFramebuffer (GL_FRAMEBUFFER, frameBuffer);
    glViewport (0, 0, w, h);
    glClearColor (r, g, b, a);
    glClear (GL_COLOR_BUFFER_BIT);
}
} // namespace gldraw

namespace
{
// The uniform of the program with this name, or -1.
GLint location (juce::OpenGLShaderProgram& program, const char* name) { return glGetUniformLocation (program.getProgramID(), name); }

// Acts on the program in use, which must be the one passed in. A uniform that the shader lacks, or
// that the linker dropped as unused, has location -1 and is skipped; the same holds for setInt and
// setVec2.
void setFloat (juce::OpenGLShaderProgram& program, const char* name, float value)
{
    if (const auto l = location (program, name); l >= 0)
        glUniform1f (l, value);
}

void setInt (juce::OpenGLShaderProgram& program, const char* name, int value)
{
    if (const auto l = location (program, name); l >= 0)
        glUniform1i (l, value);
}

void setVec2 (juce::OpenGLShaderProgram& program, const char* name, float x, float y)
{
    if (const auto l = location (program, name); l >= 0)
        glUniform2f (l, x, y);
}

// Creates the name and the sampling state but no storage; uploadRowTexture allocates that with
// each upload.
void createRowTexture (GLuint& texture)
{
    glGenTextures (1, &texture);
    glBindTexture (GL_TEXTURE_2D, texture);
    gldraw::setLinearClamp (GL_TEXTURE_2D);
    glBindTexture (GL_TEXTURE_2D, 0);
}

void deleteTexture (GLuint& texture)
{
    if (texture != 0)
        glDeleteTextures (1, &texture);
    texture = 0;
}
} // namespace

const char* VfxOpenGLBackend::vertexShaderSource() noexcept
{
    return "#version 150\n"
           "in vec2 position;\n"
           "uniform vec2 RENDERSIZE;\n"
           "out vec2 isf_FragNormCoord;\n"
           "void main()\n"
           "{\n"
           "    isf_FragNormCoord = position * 0.5 + 0.5;\n"
           "    gl_Position = vec4(position, 0.0, 1.0);\n"
           "}\n";
}

bool VfxOpenGLBackend::initialise()
{
    // A repeated call keeps the existing quad instead of leaking it.
    if (quadVao == 0)
        gldraw::createQuad (quadVao, quadVbo);
    // Room for two rows of RGBA floats: 512 * 2 * 4 = 4096 for the spectrum and 1024 * 2 * 4 =
    // 8192 for the waveform. uploadRowTexture writes without checking, so these sizes must follow
    // the texel counts in setCommonUniforms.
    fftRows.assign (4096, 0.0f);
    audioRows.assign (8192, 0.0f);
    return true;
}

void VfxOpenGLBackend::shutdown()
{
    gldraw::deleteQuad (quadVao, quadVbo);
    deleteTexture (fftTexture);
    deleteTexture (audioTexture);
    // Lets ensureTextures create new textures if rendering starts again after a later initialise.
    texturesReady = false;
    pool.releaseAll();
    forgetPersistent();
    program.reset();
}

// Drops the images kept between frames. The pass textures go too, since their ids may belong to
// the buffers released here and their names to the previous program's passes.
void VfxOpenGLBackend::forgetPersistent()
{
    for (auto& [name, buffers] : persist)
    {
        juce::ignoreUnused (name);
        if (buffers.bufferA != nullptr)
            buffers.bufferA->release();
        if (buffers.bufferB != nullptr)
            buffers.bufferB->release();
    }
    persist.clear();
    passTextures.clear();
}

// Builds the new program beside the current one, which is replaced only after a successful link. A
// shader with an error therefore leaves the running picture and its persistent buffers as they
// were, and the log goes back in the result.
CompileResult VfxOpenGLBackend::compileFragment (const juce::String& fragmentSource)
{
    CompileResult result;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    auto candidate = std::make_unique<juce::OpenGLShaderProgram> (context);
    if (! candidate->addVertexShader (vertexShaderSource()) || ! candidate->addFragmentShader (fragmentSource))
    {
        result.log = candidate->getLastError();
        juce::Logger::writeToLog ("VFX/compileFragment: shader compile failed: " + result.log);
        return result;
    }
    // Must come before link; drawQuad supplies the corners at attribute 0.
    glBindAttribLocation (candidate->getProgramID(), 0, "position");
    if (! candidate->link())
    {
        result.log = candidate->getLastError();
        juce::Logger::writeToLog ("VFX/compileFragment: link failed: " + result.log);
        return result;
    }
    program = std::move (candidate);
    forgetPersistent();
    result.ok = true;
    result.compileMs = juce::Time::getMillisecondCounterHiRes() - start;
    return result;
}

void VfxOpenGLBackend::ensureTextures()
{
    if (texturesReady)
        return;
    createRowTexture (fftTexture);
    createRowTexture (audioTexture);
    texturesReady = true;
}

// Packs two rows of texels values into one texture two texels high, row0 first. Spectrum values
// are limited to 0..1, while waveform samples move from -1..1 to 0..1, so -0.5 becomes 0.25 and
// silence 0.5. The source rows must hold at least texels values each.
void VfxOpenGLBackend::uploadRowTexture (GLuint texture, std::vector<float>& rows, const float* row0, const float* row1, int texels,
                                         bool waveform)
{
    const float* source[2] = { row0, row1 };
    for (int row = 0; row < 2; ++row)
    {
        float* out = rows.data() + (size_t) row * (size_t) texels * 4;
        for (int i = 0; i < texels; ++i)
        {
            const float v = waveform ? source[row][i] * 0.5f + 0.5f : std::clamp (source[row][i], 0.0f, 1.0f);
            // The value goes into red, green and blue alike, so a shader may read whichever of
            // them it likes.
            out[4 * i] = out[4 * i + 1] = out[4 * i + 2] = v;
            out[4 * i + 3] = 1.0f;
        }
    }
    glBindTexture (GL_TEXTURE_2D, texture);
    glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA, texels, 2, 0, GL_RGBA, GL_FLOAT, rows.data());
}

// Needs a program that is already in use, as render arranges. Uniforms set here hold for all
// passes of the frame; render sets only the pass index and the pass textures for each pass.
void VfxOpenGLBackend::setCommonUniforms (const FeatureSnapshot& s, int width, int height, double time)
{
    auto& p = *program;
    for (const auto* name : { "RENDERSIZE", "DJ_RESOLUTION" })
        setVec2 (p, name, (float) width, (float) height);
    for (const auto* name : { "TIME", "DJ_TIME" })
        setFloat (p, name, (float) time);
    for (const auto* name : { "TIMEDELTA", "DJ_DELTA_TIME" })
        setFloat (p, name, 1.0f / 60.0f);
    // Only the low 32 bits are kept: frame 4294967301 arrives as 5.
    for (const auto* name : { "FRAMEINDEX", "DJ_FRAME_INDEX" })
        setInt (p, name, (int) (std::uint32_t) (s.frameIndex & 0xffffffff));

    const std::pair<const char*, float> floats[] = {
        { "DJ_BPM", s.bpm },
        { "DJ_BEAT_PHASE", s.beatPhase },
        { "DJ_BEAT_PULSE", s.beatPulse },
        { "DJ_BAR_PHASE", s.barPhase },
        { "DJ_MASTER_RMS", s.masterRms },
        { "DJ_MASTER_PEAK", s.masterPeak },
        { "DJ_SUB_BASS", s.subBass },
        { "DJ_BASS", s.bass },
        { "DJ_LOW_MID", s.lowMid },
        { "DJ_MID", s.mid },
        { "DJ_HIGH_MID", s.highMid },
        { "DJ_TREBLE", s.treble },
        { "DJ_SPECTRAL_CENTROID", s.spectralCentroid },
        { "DJ_SPECTRAL_FLUX", s.spectralFlux },
        { "DJ_ONSET", s.onset },
        { "DJ_STEREO_BALANCE", s.stereoBalance },
        { "DJ_STEREO_WIDTH", s.stereoWidth },
        { "DJ_CROSSFADER", s.crossfader },
        { "DJ_MASTER_VOLUME", s.masterVolume },
        { "DJ_TRANSPORT_PLAYING", s.transportPlaying ? 1.0f : 0.0f },
    };
    for (const auto& [name, value] : floats)
        setFloat (p, name, value);

    uploadRowTexture (fftTexture, fftRows, s.fft[0], s.fft[1], 512, false);
    uploadRowTexture (audioTexture, audioRows, s.waveform[0], s.waveform[1], 1024, true);
    // Both uploads went through the active unit and the second displaced the first, so each
    // texture is bound to its own unit here. Units 0 and 1 stay reserved for them; render puts
    // pass textures at 2 and up.
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, fftTexture);
    glActiveTexture (GL_TEXTURE1);
    glBindTexture (GL_TEXTURE_2D, audioTexture);
    glActiveTexture (GL_TEXTURE0);
    setInt (p, "DJ_MASTER_FFT", 0);
    setInt (p, "DJ_MASTER_AUDIO", 1);

    // Coming last, a static uniform with the name of a common one overrides it.
    for (const auto& u : staticUniforms)
    {
        const auto l = location (p, u.name.toRawUTF8());
        if (l < 0)
            continue;
        // Integers travel as floats and lose their fraction here: 2.9 becomes 2.
        if (u.isInt)
            glUniform1i (l, (int) u.values[0]);
        else if (u.components == 2)
            glUniform2f (l, u.values[0], u.values[1]);
        else if (u.components == 4)
            glUniform4f (l, u.values[0], u.values[1], u.values[2], u.values[3]);
        else
            glUniform1f (l, u.values[0]);
    }
}

void VfxOpenGLBackend::drawQuad() { gldraw::drawQuad (quadVao, quadVbo); }

// Returns the buffer pair of a persistent target, creating it on first use. A changed size
// replaces both buffers and loses the kept image. When either cannot be made, the entry is removed
// and null returned, so the next call tries again.
VfxOpenGLBackend::PersistBuf* VfxOpenGLBackend::ensurePersist (const juce::String& name, int w, int h)
{
    // Persistent targets are limited like temporary ones: a huge render size must not make
    // the driver allocate without bound.
    w = VfxRenderTargetPool::clampSide (w, pool.maxWidth);
    h = VfxRenderTargetPool::clampSide (h, pool.maxHeight);
    auto& entry = persist[name];
    // Compares with the limited size; comparing with the requested one would rebuild an oversized
    // target at every call and wipe its image.
    if (entry.bufferA != nullptr && entry.bufferB != nullptr && entry.width == w && entry.height == h)
        return &entry;

    for (auto* buffer : { entry.bufferA.get(), entry.bufferB.get() })
        if (buffer != nullptr)
            buffer->release();
    entry.bufferA = makeFrameBuffer (context, w, h);
    entry.bufferB = makeFrameBuffer (context, w, h);
    if (entry.bufferA == nullptr || entry.bufferB == nullptr)
    {
        persist.erase (name);
        return nullptr;
    }
    // Fresh buffers have undefined content, and the first frame already reads one of them, so both
    // start as transparent black. This changes the framebuffer binding; render binds its target
    // again before drawing.
    for (auto* buffer : { entry.bufferA.get(), entry.bufferB.get() })
        gldraw::bindAndClear (buffer->getFrameBufferID(), w, h, 0.0f, 0.0f, 0.0f, 0.0f);
    entry.width = w;
    entry.height = h;
    entry.readFromA = true;
    entry.written = false;
    return &entry;
}

void VfxOpenGLBackend::render (const FeatureSnapshot& snapshot, int width, int height, double timeSeconds)
{
    // A size of 0 or less becomes 1, so no buffer or viewport is empty.
    const int w = std::max (1, width), h = std::max (1, height);
    // Must be read before anything binds another framebuffer: passes without a target draw here,
    // and it is bound again at the end.
    const GLuint callerTarget = gldraw::boundFramebuffer();

    if (program == nullptr)
    {
        gldraw::bindAndClear (callerTarget, w, h, 0.0f, 0.0f, 0.0f, 1.0f);
        return;
    }

    ensureTextures();
    program->use();
    setCommonUniforms (snapshot, w, h, timeSeconds);

    // A shader that declares no passes runs through the same loop with one default pass.
    static const std::vector<isf::Pass> singlePass (1);
    const auto& passList = passes.empty() ? singlePass : passes;

    // Targets not yet drawn this frame read as 0 and are not bound. The entries stay, so a
    // steady frame adds no node to the map; compiling a new program forgets them.
    for (auto& target : passTextures)
        target.second = 0;
    for (const auto& pass : passList)
    {
        if (pass.target.isEmpty() || ! pass.persistent)
            continue;
        if (auto* buffers = ensurePersist (pass.target, w, h))
        {
            // Before the first draw every persistent target shows last frame's image, so a pass
            // can also read a target that only a later pass writes.
            buffers->written = false;
            passTextures[pass.target] = (buffers->readFromA ? buffers->bufferA : buffers->bufferB)->getTextureID();
        }
    }

    for (size_t i = 0; i < passList.size(); ++i)
    {
        const auto& pass = passList[i];
        juce::OpenGLFrameBuffer* target = nullptr;
        if (pass.target.isNotEmpty())
        {
            if (pass.persistent)
            {
                if (auto* buffers = ensurePersist (pass.target, w, h))
                {
                    // Writes to the buffer that is not being read, because sampling a texture
                    // while drawing into it is undefined in OpenGL.
                    target = (buffers->readFromA ? buffers->bufferB : buffers->bufferA).get();
                    buffers->written = true;
                }
            }
            else if (auto* entry = pool.acquire (context, w, h))
            {
                target = entry->frameBuffer.get();
            }
        }

        if (target != nullptr)
        {
            glBindFramebuffer (GL_FRAMEBUFFER, target->getFrameBufferID());
            glViewport (0, 0, w, h);
            // Temporary targets may hold an earlier image and start transparent. Persistent ones
            // are not cleared, so pixels that the shader discards keep their older content.
            if (! pass.persistent)
            {
                glClearColor (0.0f, 0.0f, 0.0f, 0.0f);
                glClear (GL_COLOR_BUFFER_BIT);
            }
        }
        else
        {
            // Taken by passes without a target and by those whose buffer could not be had. Each
            // such pass clears the caller's framebuffer, so the last one is what remains visible.
            gldraw::bindAndClear (callerTarget, w, h, 0.0f, 0.0f, 0.0f, 1.0f);
        }

        program->use();
        setInt (*program, "PASSINDEX", (int) i);
        int unit = 2;
        for (const auto& [name, texture] : passTextures)
        {
            if (texture == 0)
                continue;
            glActiveTexture (GL_TEXTURE0 + (GLenum) unit);
            glBindTexture (GL_TEXTURE_2D, texture);
            setInt (*program, name.toRawUTF8(), unit);
            ++unit;
        }
        glActiveTexture (GL_TEXTURE0);
        drawQuad();

        if (target != nullptr)
        {
            glBindFramebuffer (GL_FRAMEBUFFER, callerTarget);
            // Published after the draw, so later passes read this frame's image under the target's
            // name.
            passTextures[pass.target] = target->getTextureID();
        }
    }

    glBindFramebuffer (GL_FRAMEBUFFER, callerTarget);
    for (auto& [name, buffers] : persist)
    {
        juce::ignoreUnused (name);
        // Swaps roles only where something was drawn. If A was read and B written, the next frame
        // reads B and writes A; an unwritten pair keeps showing its last image.
        if (buffers.written)
            buffers.readFromA = ! buffers.readFromA;
    }
    // Has to wait until the last pass is drawn, since passes sample the pool's textures up to
    // then.
    pool.releaseFrame();
    glActiveTexture (GL_TEXTURE0);
}
} // namespace vfx
