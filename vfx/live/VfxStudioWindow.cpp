/*
 * Sends the close button and an unclaimed Escape to the same onClose callback, leaving what
 * closing means to the owner.
 */
#include "vfx/live/VfxStudioWindow.h"

namespace vfx
{
VfxStudioWindow::VfxStudioWindow (const juce::String& name, juce::Colour background, int buttons)
    : juce::DocumentWindow (name, background, buttons, true)
{
}

VfxStudioWindow::~VfxStudioWindow() = default;

void VfxStudioWindow::closeButtonPressed()
{
    // With no callback set, a close request does nothing.
    if (onClose)
        onClose();
}

bool VfxStudioWindow::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress (juce::KeyPress::escapeKey))
    {
        closeButtonPressed();
        return true;
    }
    return juce::DocumentWindow::keyPressed (key);
}
} // namespace vfx
