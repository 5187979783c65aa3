#include "vfx/engine/VfxCompositor.h"

#include "vfx/engine/VfxOpenGLBackend.h"

namespace vfx
{
using namespace juce::gl;

namespace
{
const char* const fragmentSource =
    "#version 150\n"
    "in vec2 vUv;\n"
    "out vec4 fragColor;\n"
    "uniform sampler2D uDst;\n"
    "uniform sampler2D uSrc;\n"
    "uniform int uMode;\n"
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
    "    vec4 d = texture(uDst, vUv);\n"
    "    vec4 s = texture(uSrc, vUv);\n"
    "    vec3 bl = vfxBlend(uMode, d.rgb, s.rgb);\n"
    "    float a = clamp(uOpacity * s.a, 0.0, 1.0);\n"
    "    fragColor = vec4(mix(d.rgb, bl, a), max(d.a, a));\n"
    "}\n";
} // namespace

bool VfxCompositor::initialise()
{
    if (quadVao == 0)
        gldraw::createQuad (quadVao, quadVbo);
    if (blackTexture == 0)
    {
        static const juce::uint8 black[4] = { 0, 0, 0, 255 };
        glGenTextures (1, &blackTexture);
        glBindTexture (GL_TEXTURE_2D, blackTexture);
        gldraw::setLinearClamp (GL_TEXTURE_2D);
        glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, black);
        glBindTexture (GL_TEXTURE_2D, 0);
    }
    auto candidate = gldraw::buildProgram (context, gldraw::quadVertexSource, fragmentSource, { "position" });
    if (candidate == nullptr)
        return false;
    program = std::move (candidate);
    const auto id = program->getProgramID();
    dstLocation = glGetUniformLocation (id, "uDst");
    srcLocation = glGetUniformLocation (id, "uSrc");
    modeLocation = glGetUniformLocation (id, "uMode");
    opacityLocation = glGetUniformLocation (id, "uOpacity");
    return true;
}

void VfxCompositor::shutdown()
{
    gldraw::deleteQuad (quadVao, quadVbo);
    if (blackTexture != 0)
        glDeleteTextures (1, &blackTexture);
    blackTexture = 0;
    program.reset();
}

void VfxCompositor::composite (GLuint dstTexture, GLuint srcTexture, int mode, float opacity)
{
    if (program == nullptr)
        return;
    program->use();
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, dstTexture);
    glActiveTexture (GL_TEXTURE1);
    glBindTexture (GL_TEXTURE_2D, srcTexture);
    glUniform1i (dstLocation, 0);
    glUniform1i (srcLocation, 1);
    glUniform1i (modeLocation, mode);
    glUniform1f (opacityLocation, opacity);
    gldraw::drawQuad (quadVao, quadVbo);
    glActiveTexture (GL_TEXTURE0);
}
} // namespace vfx
