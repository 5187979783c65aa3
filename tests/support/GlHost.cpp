/*
 * Opens a temporary desktop window, attaches a GL context and pumps messages until the GL thread
 * reports the context created or 30 seconds pass. Tests then hand work to that thread through
 * blocking calls. The atomic created flag is how the message thread learns that the context is up.
 */
#include "tests/support/GlHost.h"

using namespace juce::gl;

GlHost::GlHost (int width, int height)
{
    window.setSize (width, height);
    window.setOpaque (true);
    window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    window.setVisible (true);
    context.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
    context.setRenderer (this);
    context.setComponentPaintingEnabled (false);
    context.setContinuousRepainting (false);
    context.attachTo (window);

    const auto deadline = juce::Time::getMillisecondCounter() + 30000;
    while (! created.load() && juce::Time::getMillisecondCounter() < deadline)
    {
        context.triggerRepaint();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
}

GlHost::~GlHost()
{
    // Detached while the members still exist, since closing the context calls back into this
    // object and onClosing.
    context.detach();
    window.removeFromDesktop();
}

void GlHost::newOpenGLContextCreated()
{
    if (onCreated)
        onCreated();
    // Set last, so isReady() turns true only after onCreated has finished.
    created = true;
}

void GlHost::openGLContextClosing()
{
    if (onClosing)
        onClosing();
}

void GlHost::run (std::function<void()> function)
{
    jassert (isReady());
    // The final true makes the call wait, which keeps the captured reference to function valid.
    context.executeOnGLThread ([&function] (juce::OpenGLContext&) { function(); }, true);
}

std::vector<juce::uint8> GlHost::readPixels (int width, int height)
{
    std::vector<juce::uint8> rgba ((size_t) width * (size_t) height * 4);
    glPixelStorei (GL_PACK_ALIGNMENT, 1);
    glReadPixels (0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
}

juce::Image GlHost::toImage (const std::vector<juce::uint8>& rgba, int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // Row 0 of the buffer is the bottom one: at height 64, image row 0 reads buffer row
            // 63.
            const auto p = GlPixel::at (rgba, width, x, height - 1 - y);
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) p.r, (juce::uint8) p.g, (juce::uint8) p.b, (juce::uint8) 255));
        }
    return image;
}
