#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

/** What every OpenGL surface of the visuals (output views, previews) shares: a context that
    draws only when asked, and a message-thread timer that asks for one frame per tick at
    the rate of the frame-rate option. Message thread. */
namespace vfx::surface
{
/** 30, 45 or 60 frames per second, as the frame-rate option says. */
int frameRateHz ();

/** Sets the renderer, turns component painting and continuous repainting off, requires
    OpenGL 3.2, attaches the context to the component and starts the timer. */
void attach (juce::OpenGLContext& context, juce::OpenGLRenderer& renderer, juce::Component& component, juce::Timer& timer,
             int& rateHz);

/** One tick: restarts the timer when the option's rate changed, then asks for a frame. */
void tick (juce::OpenGLContext& context, juce::Timer& timer, int& rateHz);
} // namespace vfx::surface
