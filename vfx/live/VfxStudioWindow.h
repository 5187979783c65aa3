#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vfx
{
/** A window of the visuals (the live workspace, the shader studio, the show editor); its close
    button, and Escape where nothing inside the window takes the key, call onClose, which the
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
    /** Escape that no component inside took (a text field, the code editor) closes the window. */
    bool keyPressed (const juce::KeyPress& key) override;

private:
    JUCE_DECLARE_NON_COPYABLE (VfxStudioWindow)
};
} // namespace vfx
