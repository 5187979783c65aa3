/*
 * Sets up an OpenGL surface and paces it: attach() starts the timer and notes its rate in rateHz,
 * which tick() compares with the option on each call.
 */
#include "vfx/engine/VisualsSurface.h"

#include "look/GeneralOptions.h"

namespace vfx::surface
{
int frameRateHz ()
{
    const auto index = perfopts::vfxFpsIdx.load ();
    return index <= 0 ? 30 : (index == 1 ? 45 : 60);
}

void attach (juce::OpenGLContext& context, juce::OpenGLRenderer& renderer, juce::Component& component, juce::Timer& timer,
             int& rateHz)
{
    // The renderer and the version are set before attachTo, as JUCE expects them on a context not
    // yet attached.
    context.setRenderer (&renderer);
    context.setComponentPaintingEnabled (false);
    context.setContinuousRepainting (false);
    context.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
    context.attachTo (component);
    rateHz = frameRateHz ();
    timer.startTimerHz (rateHz);
}

void tick (juce::OpenGLContext& context, juce::Timer& timer, int& rateHz)
{
    const auto rate = frameRateHz ();
    if (rate != rateHz)
    {
        rateHz = rate;
        timer.startTimerHz (rateHz);
    }
    context.triggerRepaint ();
}
} // namespace vfx::surface
