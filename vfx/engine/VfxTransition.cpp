/*
 * Blends two textures in one fragment shader that picks its formula by uType. initialise prepares
 * the quad and the program, render feeds both textures and the progress to them, and shutdown
 * frees them. After shutdown, render returns early until initialise succeeds again.
 */
#include "vfx/engine/VfxTransition.h"

#include "vfx/engine/VfxOpenGLBackend.h"

namespace vfx
{
using namespace juce::gl;

namespace
{
// At p = 0.25 the dip to black shows a at half strength, at 0.5 it is black, and at 0.75 it shows
// b at half strength. The dip to white follows the same halves. A cut keeps a until p reaches 1,
// and a wipe at 0.25 shows b where vUv.x is below 0.25.
const char* const fragmentSource = "#version 150\n"
                                   "in vec2 vUv;\n"
                                   "out vec4 fragColor;\n"
                                   "uniform sampler2D uStart;\n"
                                   "uniform sampler2D uEnd;\n"
                                   "uniform float uProgress;\n"
                                   "uniform int uType;\n"
                                   "void main()\n"
                                   "{\n"
                                   "    vec4 a = texture(uStart, vUv);\n"
                                   "    vec4 b = texture(uEnd, vUv);\n"
                                   "    float p = clamp(uProgress, 0.0, 1.0);\n"
                                   "    if (uType == 0) fragColor = p < 1.0 ? a : b;\n"
                                   "    else if (uType == 2) fragColor = p < 0.5 ? a * (1.0 - 2.0 * p) : b * (2.0 * p - 1.0);\n"
                                   "    else if (uType == 3) fragColor = p < 0.5 ? mix(a, vec4(1.0), 2.0 * p)\n"
                                   "                                             : mix(vec4(1.0), b, 2.0 * p - 1.0);\n"
                                   "    else if (uType == 4) fragColor = vUv.x < p ? b : a;\n"
                                   "    else fragColor = mix(a, b, p);\n"
                                   "}\n";
} // namespace

bool VfxTransition::initialise()
{
    // A repeated call keeps the existing quad and only rebuilds the program.
    if (vao == 0)
        gldraw::createQuad (vao, vbo);
    auto candidate = gldraw::buildProgram (context, gldraw::quadVertexSource,
                                           fragmentSourceOverride != nullptr ? fragmentSourceOverride : fragmentSource,
                                           { "position" });
    if (candidate == nullptr)
        return false;
    program = std::move (candidate);
    return true;
}

void VfxTransition::shutdown()
{
    gldraw::deleteQuad (vao, vbo);
    program.reset();
}

void VfxTransition::render (unsigned startTexture, unsigned endTexture, float progress, int type)
{
    if (program == nullptr)
        return;
    // glUniform calls act on the program in use, so this has to come before them.
    program->use();
    const auto id = program->getProgramID();
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, startTexture);
    glActiveTexture (GL_TEXTURE1);
    glBindTexture (GL_TEXTURE_2D, endTexture);
    // Samplers take the number of a texture unit, not a texture name: 0 and 1 match the units
    // bound above.
    glUniform1i (glGetUniformLocation (id, "uStart"), 0);
    glUniform1i (glGetUniformLocation (id, "uEnd"), 1);
    glUniform1f (glGetUniformLocation (id, "uProgress"), progress);
    glUniform1i (glGetUniformLocation (id, "uType"), type);
    gldraw::drawQuad (vao, vbo);
    // Leaves unit 0 active, so that later code binding a texture without choosing a unit does not
    // hit unit 1.
    glActiveTexture (GL_TEXTURE0);
}
} // namespace vfx
