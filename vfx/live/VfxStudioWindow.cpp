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
    if (onClose)
        onClose();
}
} // namespace vfx
