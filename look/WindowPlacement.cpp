#include "look/WindowPlacement.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef KeyPress

#include <algorithm>

namespace windowplacement
{
namespace
{
/** A title bar and borders as the usual window managers draw them, for a window whose frame
    is not known yet. */
const juce::BorderSize<int> frameAllowance (40, 8, 8, 8);

/** Where a window's frame lies and how big it is. Once the window manager has told the frame,
    the framework keeps the window's own bounds where they were asked for and the frame lies
    around them; before that, the window manager puts the frame's corner where the window's
    corner was asked for, and the window lies inside it. */
struct Frame
{
    juce::BorderSize<int> size;
    bool known = true;

    juce::Rectangle<int> around (juce::Rectangle<int> window) const
    {
        return known ? size.addedTo (window)
                     : window.withSize (window.getWidth() + size.getLeftAndRight(), window.getHeight() + size.getTopAndBottom());
    }

    juce::Rectangle<int> inside (juce::Rectangle<int> outer) const
    {
        return known ? size.subtractedFrom (outer)
                     : outer.withSize (std::max (outer.getWidth() - size.getLeftAndRight(), 1),
                                       std::max (outer.getHeight() - size.getTopAndBottom(), 1));
    }
};

Frame frameFor (const juce::Component& window)
{
    auto* peer = window.getPeer();
    if (peer == nullptr || (peer->getStyleFlags() & juce::ComponentPeer::windowHasTitleBar) == 0)
        return {};
    if (const auto reported = peer->getFrameSizeIfPresent(); reported && reported->getTopAndBottom() + reported->getLeftAndRight() > 0)
        return { *reported, true };
    return { frameAllowance, false };
}
} // namespace

juce::Rectangle<int> userAreaFor (juce::Rectangle<int> screenBounds)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* display = displays.getDisplayForPoint (screenBounds.getCentre());
    if (display == nullptr)
        display = displays.getDisplayForRect (screenBounds);
    return display != nullptr ? display->userArea : juce::Rectangle<int>();
}

juce::Rectangle<int> fittedInto (juce::Rectangle<int> bounds, juce::Rectangle<int> area)
{
    if (area.isEmpty())
        return bounds;
    return bounds.withSizeKeepingCentre (std::min (bounds.getWidth(), area.getWidth()), std::min (bounds.getHeight(), area.getHeight()))
        .constrainedWithin (area);
}

juce::BorderSize<int> frameOf (const juce::Component& window) { return frameFor (window).size; }

void fitToScreen (juce::Component& window)
{
    auto* resizable = dynamic_cast<juce::ResizableWindow*> (&window);
    if (resizable != nullptr && (resizable->isFullScreen() || resizable->isMinimised()))
        return;

    const auto frame = frameFor (window);
    const auto outer = frame.around (window.getBounds());
    const auto area = userAreaFor (outer);
    if (area.isEmpty())
        return;

    // A smallest size above the screen would have the window manager grow the window again.
    if (resizable != nullptr)
        if (auto* limits = resizable->getConstrainer())
        {
            const int widest = area.getWidth() - frame.size.getLeftAndRight(), tallest = area.getHeight() - frame.size.getTopAndBottom();
            if (limits->getMinimumWidth() > widest || limits->getMinimumHeight() > tallest)
                resizable->setResizeLimits (std::max (1, std::min (limits->getMinimumWidth(), widest)),
                                            std::max (1, std::min (limits->getMinimumHeight(), tallest)), limits->getMaximumWidth(),
                                            limits->getMaximumHeight());
        }

    const auto fitted = frame.inside (fittedInto (frame.around (window.getBounds()), area));
    if (fitted != window.getBounds())
        window.setBounds (fitted);
}

void centre (juce::Component& window, int width, int height, const juce::Component* around, Centre where)
{
    juce::Rectangle<int> target;
    const auto* owner = around != nullptr ? around->getTopLevelComponent() : nullptr;
    if (owner != nullptr && owner->isOnDesktop())
        target = where == Centre::overWindow ? frameFor (*owner).around (owner->getScreenBounds()) : userAreaFor (owner->getScreenBounds());
    if (target.isEmpty())
        if (const auto* main = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            target = main->userArea;

    const auto frame = frameFor (window);
    const auto outer = frame.around ({ std::max (width, 1), std::max (height, 1) });
    const auto bounds = frame.inside (outer.withCentre (target.getCentre()));

    // A window put on the desktop at its construction was made there at its first size, and
    // the window manager's answer to that can arrive after the bounds given here: on a busy
    // desktop the window then showed in a corner at its smallest size. Not yet shown, it is
    // made anew where it belongs.
    auto* peer = window.getPeer();
    if (peer != nullptr && ! window.isVisible())
    {
        const auto styleFlags = peer->getStyleFlags();
        window.removeFromDesktop();
        window.setBounds (bounds);
        window.addToDesktop (styleFlags);
    }
    else
    {
        window.setBounds (bounds);
    }
    fitToScreen (window);
}

void showModal (juce::AlertWindow& dialog, juce::ModalComponentManager::Callback* callback, bool deleteWhenDismissed,
                const juce::String& fieldWithKeyboard)
{
    // The framework hands the keyboard to the first component in focus order, and it puts
    // the buttons first: the field joins them, and comes first by being above them.
    auto* field = fieldWithKeyboard.isNotEmpty() ? dialog.getTextEditor (fieldWithKeyboard) : nullptr;
    if (field != nullptr)
        field->setExplicitFocusOrder (1);
    dialog.enterModalState (true, callback, deleteWhenDismissed);
    fitToScreen (dialog);
    if (field != nullptr)
        field->grabKeyboardFocus();
}

void keepAbove (juce::Component& dialog, const juce::Component& owner)
{
    auto* dialogPeer = dialog.getPeer();
    auto* ownerPeer = owner.getTopLevelComponent()->getPeer();
    if (dialogPeer == nullptr || ownerPeer == nullptr)
        return;
    // A connection of its own: the hints are properties of the windows, which any client may
    // set, and the framework's connection is not part of its interface.
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;
    const auto dialogWindow = (::Window) (juce::pointer_sized_uint) dialogPeer->getNativeHandle();
    const auto ownerWindow = (::Window) (juce::pointer_sized_uint) ownerPeer->getNativeHandle();
    XSetTransientForHint (display, dialogWindow, ownerWindow);

    const auto atom = [display] (const char* name) { return XInternAtom (display, name, False); };
    const Atom type = atom ("_NET_WM_WINDOW_TYPE_DIALOG");
    XChangeProperty (display, dialogWindow, atom ("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace, (const unsigned char*) &type, 1);
    const Atom modal = atom ("_NET_WM_STATE_MODAL");
    XChangeProperty (display, dialogWindow, atom ("_NET_WM_STATE"), XA_ATOM, 32, PropModeAppend, (const unsigned char*) &modal, 1);
    XSync (display, False);
    XCloseDisplay (display);
}
} // namespace windowplacement
