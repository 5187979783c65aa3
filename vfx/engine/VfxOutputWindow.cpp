/*
 * Keeps one window fitted to one display in either of two looks, framed or borderless. The
 * constructor and toggleTitleBar take the same path: set the borderless flag, let
 * applyTitleBarState adjust the decorations, then let placeOnDisplay compute the bounds. The flag
 * has to be set first because both steps, and resized, read it. Closing is only passed on to
 * onClose.
 */
#include "vfx/engine/VfxOutputWindow.h"

#include "vfx/engine/OutputDisplays.h"

namespace vfx
{
VfxOutputWindow::VfxOutputWindow (const juce::String& name, int display, bool noBorder, std::function<void()> closeHandler,
                                  std::function<FeatureSnapshot()> snapshotProvider)
    : juce::DocumentWindow (name, juce::Colours::black, juce::DocumentWindow::allButtons, true),
      onClose (std::move (closeHandler))
{
    view = new VfxOutputView (std::move (snapshotProvider));
    view->onDoubleClick = [this] { toggleTitleBar(); };
    // The window owns the view from here on, so the view member must not be deleted. The false
    // keeps the window from sizing itself to its content.
    setContentOwned (view, false);
    setResizable (false, false);
    setWantsKeyboardFocus (true);
    borderless = noBorder;
    applyTitleBarState();
    displayIndex = display;
    placeOnDisplay();
    setVisible (true);
    toFront (true);
    grabKeyboardFocus();
}

VfxOutputWindow::~VfxOutputWindow() { onClose = nullptr; }

void VfxOutputWindow::applyTitleBarState()
{
    setUsingNativeTitleBar (! borderless);
    setTitleBarHeight (borderless ? 0 : 26);
    setDropShadowEnabled (! borderless);
}

void VfxOutputWindow::placeOnDisplay()
{
    const auto displays = OutputDisplays::current();
    if (displayIndex < 0 || displayIndex >= (int) displays.size())
        return;
    auto area = displays[(size_t) displayIndex].area;
    // A 1920 x 1080 display at (0, 0) gives (-3, -3) and 1926 x 1086: the size grows by 6 to cover
    // both sides.
    if (borderless)
        area = { area.getX() - 3, area.getY() - 3, std::max (0, area.getWidth() + 6), std::max (0, area.getHeight() + 6) };
    setBounds (area);
}

void VfxOutputWindow::toggleTitleBar()
{
    borderless = ! borderless;
    applyTitleBarState();
    placeOnDisplay();
    // placeOnDisplay can leave the bounds as they were, and the content still needs the layout of
    // the new state.
    resized();
    grabKeyboardFocus();
}

void VfxOutputWindow::resized()
{
    if (borderless)
    {
        if (auto* content = getContentComponent())
            content->setBounds (getLocalBounds());
        return;
    }
    juce::DocumentWindow::resized();
}

void VfxOutputWindow::closeButtonPressed()
{
    if (onClose)
        onClose();
}

bool VfxOutputWindow::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown())
    {
        if (onClose)
            onClose();
        return true;
    }
    const auto c = key.getTextCharacter();
    if (c == 't' || c == 'T')
    {
        toggleTitleBar();
        return true;
    }
    return juce::DocumentWindow::keyPressed (key);
}
} // namespace vfx
