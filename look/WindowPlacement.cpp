#include "look/WindowPlacement.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef KeyPress

#include <algorithm>
#include <vector>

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
/** Puts a window the program has just placed back in its place when a window manager put it
    elsewhere as it took it on. The framework writes a resizable window's size limits into its
    size hints whenever it hears of a move, and that drops the hint that the program chose the
    place: a window manager that takes the window on after that (late on a busy machine) places
    it by its own rule, openbox in the top left corner over a full-screen main window. Looks
    until the window manager has taken the window on, then goes; without a window manager
    nothing moves the window, and it goes once the window shows. On a busy machine the window
    manager can take a window on many seconds after it was shown, and this timer can be as
    late: only a window left untaken for a minute after it showed is given up. */
class PlaceKeeper : private juce::Timer
{
public:
    static void watch (juce::Component& window)
    {
        if (auto* display = XOpenDisplay (nullptr))
            new PlaceKeeper (window, display);
    }

private:
    PlaceKeeper (juce::Component& w, Display* d) : window (&w), display (d), corner (cornerOf (w)) { startTimer (50); }
    ~PlaceKeeper() override { XCloseDisplay (display); }

    /** Where the top left corner of the window's frame was placed, on the X server's pixels:
        before the window manager has told the frame, the framework asks for the window's own
        corner there, and the window manager puts its frame's corner there. */
    static juce::Point<int> cornerOf (const juce::Component& w)
    {
        const auto frame = frameFor (w);
        auto logical = w.getScreenPosition();
        if (frame.known)
            logical -= juce::Point<int> (frame.size.getLeft(), frame.size.getTop());
        return juce::Desktop::getInstance().getDisplays().logicalToPhysical (logical);
    }

    void timerCallback() override
    {
        auto* peer = window != nullptr ? window->getPeer() : nullptr;
        if (peer == nullptr)
            return finish();
        if (! window->isShowing())
            return;
        const auto handle = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
        if (! managed (handle))
        {
            const auto now = juce::Time::getMillisecondCounter();
            if (shownSince == 0)
                shownSince = now;
            if (! windowManagerRuns() || now - shownSince > 60000)
                finish();
            return;
        }
        // Where the frame is as the X server has it (the framework may not have heard of the
        // window manager's move yet). A frame not told yet counts as none: moving the window
        // to its corner then still puts it where it belongs.
        int x = 0, y = 0;
        ::Window child = 0;
        XTranslateCoordinates (display, handle, DefaultRootWindow (display), 0, 0, &x, &y, &child);
        const auto extents = property (handle, "_NET_FRAME_EXTENTS", 4);
        const juce::Point<int> shown (x - (int) (extents.size() == 4 ? extents[0] : 0), y - (int) (extents.size() == 4 ? extents[2] : 0));
        if (shown.getDistanceFrom (corner) > 2)
        {
            // Asked for as the framework asks for a place: the window manager puts the frame's
            // corner where the window's corner is asked for.
            XMoveWindow (display, handle, corner.x, corner.y);
            XSync (display, False);
        }
        finish();
    }

    std::vector<long> property (::Window handle, const char* name, long count) const
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<long> values;
        if (XGetWindowProperty (display, handle, XInternAtom (display, name, False), 0, count, False, AnyPropertyType, &type, &format,
                                &items, &after, &data) == Success && type != None)
        {
            values.resize (std::max<unsigned long> (items, 1));
            if (format == 32 && data != nullptr)
                std::copy_n (reinterpret_cast<const long*> (data), items, values.begin());
        }
        if (data != nullptr)
            XFree (data);
        return values;
    }

    // A window manager marks the windows it has taken on with WM_STATE.
    bool managed (::Window handle) const { return ! property (handle, "WM_STATE", 2).empty(); }

    // A running window manager names its check window on the root window.
    bool windowManagerRuns() const { return ! property (DefaultRootWindow (display), "_NET_SUPPORTING_WM_CHECK", 1).empty(); }

    void finish()
    {
        stopTimer();
        delete this;
    }

    juce::Component::SafePointer<juce::Component> window;
    Display* display;
    const juce::Point<int> corner;
    juce::uint32 shownSince = 0; // when the window was first seen shown and not taken on
};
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
    if (! window.isVisible())
        PlaceKeeper::watch (window);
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

namespace
{
/** A connection of its own to the X server, for a look at or a hint on windows of another
    client, which may be gone by the time a request reaches the server: an error about
    such a window is ignored while the connection is used (the default handler would end
    the program). */
class ForeignWindows
{
public:
    ForeignWindows() : display (XOpenDisplay (nullptr)), before (XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; })) {}

    ~ForeignWindows()
    {
        if (display != nullptr)
        {
            XSync (display, False);
            XCloseDisplay (display);
        }
        XSetErrorHandler (before);
    }

    Atom atom (const char* name) const { return XInternAtom (display, name, False); }

    /** The 32-bit values of a window's property (windows, atoms, cardinals). */
    std::vector<unsigned long> values (::Window window, const char* property, Atom type) const
    {
        std::vector<unsigned long> result;
        Atom actualType = None;
        int format = 0;
        unsigned long count = 0, left = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty (display, window, atom (property), 0, 4096, False, type, &actualType, &format, &count, &left, &data) == Success
            && data != nullptr && format == 32)
        {
            const auto* longs = reinterpret_cast<const unsigned long*> (data);
            result.assign (longs, longs + count);
        }
        if (data != nullptr)
            XFree (data);
        return result;
    }

    bool hasWindowManager() const { return ! values (DefaultRootWindow (display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty(); }

    Display* const display;

private:
    const XErrorHandler before;
};
} // namespace

std::vector<juce::uint64> windowsOfProcess (int processId)
{
    std::vector<juce::uint64> found;
    ForeignWindows x;
    if (x.display == nullptr || processId <= 0)
        return found;
    const auto root = DefaultRootWindow (x.display);
    // The clients the window manager keeps; without one, the top-level windows themselves.
    auto candidates = x.values (root, "_NET_CLIENT_LIST", XA_WINDOW);
    if (candidates.empty())
    {
        ::Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (x.display, root, &rootReturn, &parent, &children, &count) != 0 && children != nullptr)
        {
            candidates.assign (children, children + count);
            XFree (children);
        }
    }
    for (const auto window : candidates)
    {
        XWindowAttributes attributes {};
        const auto pid = x.values (window, "_NET_WM_PID", XA_CARDINAL);
        if (! pid.empty() && (int) pid[0] == processId && XGetWindowAttributes (x.display, window, &attributes) != 0
            && attributes.map_state == IsViewable)
            found.push_back ((juce::uint64) window);
    }
    return found;
}

std::vector<juce::TopLevelWindow*> windowsOfTheProgram()
{
    std::vector<juce::TopLevelWindow*> windows;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* w = juce::TopLevelWindow::getTopLevelWindow (i); w != nullptr && w->isOnDesktop())
            if (auto* peer = w->getPeer(); peer != nullptr && ! peer->isFullScreen() && ! peer->isKioskMode())
                windows.push_back (w);
    return windows;
}

juce::uint64 handleOf (const juce::Component& window)
{
    auto* peer = window.getPeer();
    return peer != nullptr ? (juce::uint64) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
}

namespace
{
std::vector<::Window> handlesOfTheProgram()
{
    std::vector<::Window> windows;
    for (const auto* w : windowsOfTheProgram())
        windows.push_back ((::Window) handleOf (*w));
    return windows;
}

/** The group a window names in its hints, 0 for none. */
::Window groupOf (Display* display, ::Window window)
{
    ::Window group = 0;
    if (auto* hints = XGetWMHints (display, window))
    {
        if ((hints->flags & WindowGroupHint) != 0)
            group = hints->window_group;
        XFree (hints);
    }
    return group;
}

void joinGroup (Display* display, ::Window window, ::Window group)
{
    if (groupOf (display, window) == group)
        return;
    auto* hints = XGetWMHints (display, window);
    XWMHints fresh {};
    auto& h = hints != nullptr ? *hints : fresh;
    h.flags |= WindowGroupHint;
    h.window_group = group;
    XSetWMHints (display, window, &h);
    if (hints != nullptr)
        XFree (hints);
}
} // namespace

void keepInFrontOfTheProgram (juce::uint64 dialogWindow, juce::uint64 over)
{
    ForeignWindows x;
    if (x.display == nullptr || dialogWindow == 0)
        return;
    const auto dialog = (::Window) dialogWindow;
    const auto root = DefaultRootWindow (x.display);

    // One group for all: the group the program's windows are in already, else the first
    // window's (the main window lives as long as the program).
    auto windows = handlesOfTheProgram();
    windows.erase (std::remove (windows.begin(), windows.end(), dialog), windows.end());
    if (windows.empty())
        return;
    ::Window group = 0;
    for (const auto w : windows)
        if (const auto g = groupOf (x.display, w); g != 0 && std::find (windows.begin(), windows.end(), g) != windows.end())
            group = g;
    if (group == 0)
        group = windows.front();
    for (const auto w : windows)
        joinGroup (x.display, w, group);
    joinGroup (x.display, dialog, group);

    // Transient for the root window is how a dialog says it belongs to its whole group.
    const auto owner = over != 0 && (::Window) over != dialog ? (::Window) over : root;
    ::Window transientFor = 0;
    if (XGetTransientForHint (x.display, dialog, &transientFor) == 0 || transientFor != owner)
        XSetTransientForHint (x.display, dialog, owner);

    // Modal: the window manager gives the focus to the dialog when one of its windows is
    // clicked. A window not taken on yet reads the state from its property, one taken on
    // only from a message.
    const auto modal = x.atom ("_NET_WM_STATE_MODAL");
    const auto states = x.values (dialog, "_NET_WM_STATE", XA_ATOM);
    if (std::find (states.begin(), states.end(), (unsigned long) modal) != states.end())
        return;
    XChangeProperty (x.display, dialog, x.atom ("_NET_WM_STATE"), XA_ATOM, 32, PropModeAppend, (const unsigned char*) &modal, 1);
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = dialog;
    event.xclient.message_type = x.atom ("_NET_WM_STATE");
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1; // add
    event.xclient.data.l[1] = (long) modal;
    event.xclient.data.l[3] = 1; // asked for by an application
    XSendEvent (x.display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

juce::uint64 activeWindow()
{
    ForeignWindows x;
    if (x.display == nullptr)
        return 0;
    const auto active = x.values (DefaultRootWindow (x.display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return active.empty() ? 0 : (juce::uint64) active.front();
}

namespace
{
/** The program's modal windows from the bottom up, as the framework has them. */
std::vector<const juce::Component*> modalWindows()
{
    std::vector<const juce::Component*> found;
    for (int i = juce::Component::getNumCurrentlyModalComponents() - 1; i >= 0; --i)
        if (auto* c = juce::Component::getCurrentlyModalComponent (i))
            if (auto* top = c->getTopLevelComponent(); dynamic_cast<juce::TopLevelWindow*> (top) != nullptr && top->getPeer() != nullptr
                                                        && std::find (found.begin(), found.end(), top) == found.end())
                found.push_back (top);
    return found;
}

/** Looks at the program's modal windows whenever the keyboard focus moves (a modal window
    takes it when it opens) and keeps each new one in front. */
class ModalKeeper : private juce::FocusChangeListener, public juce::DeletedAtShutdown
{
public:
    ModalKeeper() { juce::Desktop::getInstance().addFocusChangeListener (this); }
    ~ModalKeeper() override
    {
        juce::Desktop::getInstance().removeFocusChangeListener (this);
        clearSingletonInstance();
    }

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (ModalKeeper)

private:
    void globalFocusChanged (juce::Component*) override
    {
        std::vector<::Window> now;
        ::Window below = 0;
        for (const auto* window : modalWindows())
        {
            const auto handle = (::Window) handleOf (*window);
            if (! window->isAlwaysOnTop() && std::find (kept.begin(), kept.end(), handle) == kept.end())
                keepInFrontOfTheProgram ((juce::uint64) handle, (juce::uint64) below);
            now.push_back (handle);
            below = handle;
        }
        kept = std::move (now);
    }

    std::vector<::Window> kept;
};

JUCE_IMPLEMENT_SINGLETON (ModalKeeper)
} // namespace

juce::uint64 frontModalWindow()
{
    const auto windows = modalWindows();
    return windows.empty() ? 0 : handleOf (*windows.back());
}

void keepModalWindowsInFront() { ModalKeeper::getInstance(); }

void bringToFront (juce::uint64 window)
{
    ForeignWindows x;
    if (x.display == nullptr || window == 0)
        return;
    if (x.hasWindowManager())
    {
        // As a pager asks: a window manager that keeps the focus where the user put it grants
        // an application's own request less readily.
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = (::Window) window;
        event.xclient.message_type = x.atom ("_NET_ACTIVE_WINDOW");
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent (x.display, DefaultRootWindow (x.display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        return;
    }
    XRaiseWindow (x.display, (::Window) window);
    XSetInputFocus (x.display, (::Window) window, RevertToParent, CurrentTime);
}
} // namespace windowplacement
