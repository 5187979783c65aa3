#pragma once

#include <juce_opengl/juce_opengl.h>

#include <memory>

namespace vfx
{
/** How one picture gives way to the next; values outside 0..4 behave as Crossfade. */
enum TransitionType : int
{
    Cut = 0,
    Crossfade = 1,
    DipToBlack = 2,
    DipToWhite = 3,
    Wipe = 4
};

/** Mixes two pictures (2D textures, each sampled over its whole area) into the bound
    framebuffer by a transition type and a progress 0..1. GL thread of one context:
    initialise once per context, render per frame, shutdown before the context goes. */
class VfxTransition
{
public:
    explicit VfxTransition (juce::OpenGLContext& glContext) : context (glContext) {}

    /** Builds the quad and the program; false when compiling or linking failed (an
        earlier program then stays). */
    bool initialise();
    void shutdown();
    /** Draws start mixed toward end; the caller has bound the target and set the viewport.
        Draws nothing without a program. */
    void render (unsigned startTexture, unsigned endTexture, float progress, int type);

    /** Set by tests to make initialise fail like a driver that refuses the program. */
    const char* fragmentSourceOverride = nullptr;

private:
    juce::OpenGLContext& context;
    std::unique_ptr<juce::OpenGLShaderProgram> program;
    GLuint vao = 0, vbo = 0;

    JUCE_DECLARE_NON_COPYABLE (VfxTransition)
};
} // namespace vfx
