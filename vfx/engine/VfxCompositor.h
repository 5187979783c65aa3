#pragma once

#include <juce_opengl/juce_opengl.h>

#include <array>
#include <memory>

namespace vfx
{
/** Blends one layer's texture over the accumulated texture with one of the eleven blend
    modes (0 Normal, 1 Add, 2 Multiply, 3 Screen, 4 Overlay, 5 Difference, 6 Lighten,
    7 Darken, 8 Soft Light, 9 Hard Light, 10 Subtract; any other value blends like Normal).
    The layer's alpha scales its opacity; the accumulated alpha never decreases. GL thread. */
class VfxCompositor
{
public:
    explicit VfxCompositor (juce::OpenGLContext& glContext) : context (glContext) {}

    /** Builds the quad, the black texture and Normal's blend program; true when that
        program linked. */
    bool initialise();

    /** Deletes the quad, the programs and the black texture. */
    void shutdown();

    /** One full-screen quad into the bound target with the current viewport: dst and src
        blended by the mode at the opacity, pixel for pixel (each texture is read at the
        pixel's own texel, unfiltered: both have the viewport's size, or dst is 1 x 1 and
        reads the same everywhere). A mode whose program does not build blends like Normal.
        Does nothing without Normal's program. */
    void composite (GLuint dstTexture, GLuint srcTexture, int mode, float opacity);

    /** A 1 x 1 texture of opaque black: as dst it reads like a target cleared to opaque
        black, without a full-size target to clear. 0 before initialise. */
    GLuint opaqueBlack() const noexcept { return blackTexture; }

    /** This mode's program fails to build, as a driver may refuse one (tests). */
    int refusedMode = -1;

private:
    struct ModeProgram
    {
        std::unique_ptr<juce::OpenGLShaderProgram> program;
        bool failed = false;
        GLint dst = -1, src = -1, opacity = -1;
    };
    /** The program of the mode (any other value: Normal's), built when first asked for;
        null when it does not build. */
    ModeProgram* modeProgram (int mode);

    juce::OpenGLContext& context;
    std::array<ModeProgram, 11> modes;
    GLuint quadVbo = 0, quadVao = 0, blackTexture = 0;

    JUCE_DECLARE_NON_COPYABLE (VfxCompositor)
};
} // namespace vfx
