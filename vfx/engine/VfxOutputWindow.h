#pragma once

#include "vfx/engine/VfxOutputView.h"

namespace vfx
{
/** The top-level window of one output on one display; its only content is the output's
    view. Borderless it covers its display plus 3 pixels on every side; framed it has a
    native title bar and exactly the display's area. T or a double click switches between
    the two; Esc (no modifier) and the close button call onClose, which the output manager
    installs. The window never deletes itself. Message thread. */
class VfxOutputWindow : public juce::DocumentWindow
{
public:
    VfxOutputWindow (const juce::String& name, int displayIndex, bool borderless, std::function<void()> onClose,
                     std::function<FeatureSnapshot()> snapshotProvider = {});
    ~VfxOutputWindow() override;

    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void closeButtonPressed() override;

    /** Applies the title-bar state of `borderless` (native title bar, 26 pixels and a
        shadow only when framed). */
    void applyTitleBarState();
    /** Puts the window on its display; a display index outside the list keeps the bounds. */
    void placeOnDisplay();
    void toggleTitleBar();

    VfxOutputView* view = nullptr;
    std::function<void()> onClose;
    bool borderless = true;
    int displayIndex = 0;
};
} // namespace vfx
