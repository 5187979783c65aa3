#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vfx
{
/** The document window that holds one output's calibration form. Its close button only
    calls onClose: the opener decides when the window goes. Message thread. */
class VfxCalibrationWindow : public juce::DocumentWindow
{
public:
    VfxCalibrationWindow (const juce::String& title, juce::Colour background);
    ~VfxCalibrationWindow () override;

    /** Called by the close button and by Escape; without it the window stays open. */
    std::function<void ()> onClose;

    void closeButtonPressed () override;
    /** Escape that no row took closes the window as its close button does. */
    bool keyPressed (const juce::KeyPress& key) override;

private:
    JUCE_DECLARE_NON_COPYABLE (VfxCalibrationWindow)
};
} // namespace vfx
