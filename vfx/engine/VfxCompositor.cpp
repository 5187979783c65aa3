/*
 * Blends one texture over another by drawing a quad with a separate shader program per blend mode.
 * initialise prepares the quad, the black texture and the program of mode 0; modeProgram builds
 * the others on first use and remembers failures, and composite falls back to mode 0 when it gets
 * none. The methods call OpenGL directly, so they need its context current on the calling thread.
 * After shutdown, composite draws nothing until initialise has succeeded again.
 */
#include "vfx/engine/VfxCompositor.h"

#include "vfx/engine/VfxOpenGLBackend.h"

namespace vfx
{
using namespace juce::gl;

namespace
{
// Follows "#version" and the mode as a constant: the driver folds the other modes away, where
// a uniform would leave a software rasteriser computing all eleven for every pixel.
const char* const fragmentBody =
    "out vec4 fragColor;\n"
    "uniform sampler2D uDst;\n"
    "uniform sampler2D uSrc;\n"
    "uniform float uOpacity;\n"
    "vec3 vfxBlend(int mode, vec3 b, vec3 s)\n"
    "{\n"
    "    if (mode == 1) return b + s;\n"
    "    if (mode == 2) return b * s;\n"
    "    if (mode == 3) return 1.0 - (1.0 - b) * (1.0 - s);\n"
    "    if (mode == 4) return mix(2.0 * b * s, 1.0 - 2.0 * (1.0 - b) * (1.0 - s), step(0.5, b));\n"
    "    if (mode == 5) return abs(b - s);\n"
    "    if (mode == 6) return max(b, s);\n"
    "    if (mode == 7) return min(b, s);\n"
    "    if (mode == 8) return mix(2.0 * b * s + b * b * (1.0 - 2.0 * s),\n"
    "                              sqrt(b) * (2.0 * s - 1.0) + 2.0 * b * (1.0 - s), step(0.5, s));\n"
    "    if (mode == 9) return mix(2.0 * b * s, 1.0 - 2.0 * (1.0 - b) * (1.0 - s), step(0.5, s));\n"
    "    if (mode == 10) return max(b - s, vec3(0.0));\n"
    "    return s;\n"
    "}\n"
    "void main()\n"
    "{\n"
    "    ivec2 p = ivec2(gl_FragCoord.xy);\n"
    "    vec4 d = texelFetch(uDst, min(p, textureSize(uDst, 0) - 1), 0);\n"
    "    vec4 s = texelFetch(uSrc, min(p, textureSize(uSrc, 0) - 1), 0);\n"
    "    vec3 bl = vfxBlend(uMode, d.rgb, s.rgb);\n"
    "    float a = clamp(uOpacity * s.a, 0.0, 1.0);\n"
    "    fragColor = vec4(mix(d.rgb, bl, a), max(d.a, a));\n"
    "}\n";
} // namespace

bool VfxCompositor::initialise()
{
    if (quadVao == 0)
        gldraw::createQuad (quadVao, quadVbo);
    // The shader clamps its texel coordinates to the texture size, so this single opaque texel
    // reads as black at every pixel.
    if (blackTexture == 0)
    {
        static const juce::uint8 black[4] = { 0, 0, 0, 255 };
        glGenTextures (1, &blackTexture);
        glBindTexture (GL_TEXTURE_2D, blackTexture);
        gldraw::setLinearClamp (GL_TEXTURE_2D);
        glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, black);
        glBindTexture (GL_TEXTURE_2D, 0);
    }
    // Clearing the failed flags as well gives every mode a fresh attempt at building.
    for (auto& mode : modes)
        mode = {};
    return modeProgram (0) != nullptr;
}

VfxCompositor::ModeProgram* VfxCompositor::modeProgram (int mode)
{
    // An index outside the table is treated as mode 0.
    const auto index = mode >= 0 && mode < (int) modes.size() ? mode : 0;
    auto& entry = modes[(size_t) index];
    if (entry.program == nullptr && ! entry.failed)
    {
        // The version line must come first in GLSL, and uMode must be declared ahead of the body
        // that reads it.
        const auto source = "#version 150\nconst int uMode = " + juce::String (index) + ";\n" + fragmentBody;
        if (index != refusedMode)
            entry.program = gldraw::buildProgram (context, gldraw::quadVertexSource, source.toRawUTF8(), { "position" });
        // A failure is recorded so that composite does not compile the same source again on each
        // call; refusedMode counts as failed without being tried.
        entry.failed = entry.program == nullptr;
        if (entry.program != nullptr)
        {
            const auto id = entry.program->getProgramID();
            entry.dst = glGetUniformLocation (id, "uDst");
            entry.src = glGetUniformLocation (id, "uSrc");
            entry.opacity = glGetUniformLocation (id, "uOpacity");
        }
    }
    return entry.program != nullptr ? &entry : nullptr;
}

void VfxCompositor::shutdown()
{
    gldraw::deleteQuad (quadVao, quadVbo);
    if (blackTexture != 0)
        glDeleteTextures (1, &blackTexture);
    blackTexture = 0;
    for (auto& mode : modes)
        mode = {};
}

// The result goes to the bound framebuffer, which must have neither texture attached, as sampling
// a texture while drawing into it is undefined. Example for mode 2 with opacity 0.5, source alpha
// 0.5, destination 0.8 and source 0.5: the product is 0.4, the weight is 0.25, and the colour
// becomes 0.8 * 0.75 + 0.4 * 0.25 = 0.7.
void VfxCompositor::composite (GLuint dstTexture, GLuint srcTexture, int mode, float opacity)
{
    // Each mode's program is built the first time the mode is used; a mode whose program
    // does not build blends like Normal rather than leaving its layer out.
    if (modes[0].program == nullptr)
        return;
    auto* entry = modeProgram (mode);
    if (entry == nullptr)
        entry = &modes[0];
    entry->program->use();
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, dstTexture);
    glActiveTexture (GL_TEXTURE1);
    glBindTexture (GL_TEXTURE_2D, srcTexture);
    glUniform1i (entry->dst, 0);
    glUniform1i (entry->src, 1);
    glUniform1f (entry->opacity, opacity);
    gldraw::drawQuad (quadVao, quadVbo);
    glActiveTexture (GL_TEXTURE0);
}
} // namespace vfx
