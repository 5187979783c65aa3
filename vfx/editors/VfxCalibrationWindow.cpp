#include "vfx/editors/VfxCalibrationWindow.h"

namespace vfx
{
VfxCalibrationWindow::VfxCalibrationWindow (const juce::String& title, juce::Colour background)
    : juce::DocumentWindow (title, background, juce::DocumentWindow::allButtons)
{
}

VfxCalibrationWindow::~VfxCalibrationWindow ()
{
    // The callback may hold its opener; it must not outlive the window's own parts.
    onClose = nullptr;
    clearContentComponent ();
}

void VfxCalibrationWindow::closeButtonPressed ()
{
    if (onClose)
        onClose ();
}

bool VfxCalibrationWindow::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress (juce::KeyPress::escapeKey))
    {
        closeButtonPressed ();
        return true;
    }
    return juce::DocumentWindow::keyPressed (key);
}
} // namespace vfx
