#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vfx
{
/** The window of the live visuals workspace; its close button calls onClose, which the
    owner sets. Message thread only.
*/
class VfxStudioWindow : public juce::DocumentWindow
{
public:
    VfxStudioWindow (const juce::String& name, juce::Colour background, int buttons);
    ~VfxStudioWindow() override;

    /** Called by the close button when set. */
    std::function<void()> onClose;

    void closeButtonPressed() override;

private:
    JUCE_DECLARE_NON_COPYABLE (VfxStudioWindow)
};
} // namespace vfx
