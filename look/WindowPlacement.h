#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** Where the program's own top-level windows open and stay: inside the user area (the screen
    less its panels) of the display they are on, frame and all, so that no title bar, close
    button or resize corner lies off a laptop's screen. Every window and dialog the program
    opens goes through fitToScreen once it has its size; the output windows, which cover their
    displays on purpose, do not.

    Message thread only.
*/
namespace windowplacement
{
/** The user area of the display that holds the centre of `screenBounds` (the nearest display
    when none does); empty when the desktop knows no display. */
juce::Rectangle<int> userAreaFor (juce::Rectangle<int> screenBounds);

/** `bounds` shrunk to the area where it is larger (keeping its centre), then moved inside it.
    An empty area (no display known) leaves `bounds` as it is. */
juce::Rectangle<int> fittedInto (juce::Rectangle<int> bounds, juce::Rectangle<int> area);

/** The window manager's frame around a top-level window with the desktop's own title bar: the
    frame the window manager reports once the window is shown, before that an allowance as big
    as the usual title bar and borders; nothing for the program's own drawn title bar. */
juce::BorderSize<int> frameOf (const juce::Component& window);

/** Fits a top-level window, with its frame, into the user area of the display it is on: it
    shrinks where it is larger (a resizable window's smallest size is lowered to match, so
    that the window manager does not grow it again) and moves inside. */
void fitToScreen (juce::Component& window);

/** Where a new window is centred. */
enum class Centre
{
    onScreen,   ///< on the display `around` is on (the main display without one)
    overWindow, ///< over `around`'s top-level window (the main display's centre without one)
};

/** Gives a top-level window the size width × height, centres it as asked and fits it to the
    screen. `around` may be any component of the window to centre on, or null. A window on
    the desktop but not yet shown is made anew there at these bounds. */
void centre (juce::Component& window, int width, int height, const juce::Component* around, Centre where);

/** Shows an alert window modally (asynchronously), inside the screen, with the text field of
    that name holding the keyboard so that typing goes into it at once (the framework's own
    choice is the first button); no field named, the framework's choice stands. */
void showModal (juce::AlertWindow& dialog, juce::ModalComponentManager::Callback* callback, bool deleteWhenDismissed,
                const juce::String& fieldWithKeyboard = {});

/** Asks the window manager to keep `dialog` above `owner` as its modal dialog (transient for
    it), so that a click on the owner cannot bury the dialog. Call before the dialog is shown
    and after anything that makes its desktop window anew (a title bar of another kind,
    always-on-top); both must be on the desktop. Does nothing without an X display. */
void keepAbove (juce::Component& dialog, const juce::Component& owner);

/** The shown top-level windows of another process (a dialog program the program started), as
    X window ids, found by the process id each window carries; empty without an X display. */
std::vector<juce::uint64> windowsOfProcess (int processId);

/** The program's top-level windows that a modal dialog is to stay in front of: every window
    on the desktop but those covering a display (the visuals' outputs). */
std::vector<juce::TopLevelWindow*> windowsOfTheProgram();

/** Keeps a modal dialog in front of every window of the program while it is open, whichever
    window opened it: the program's top-level windows join one window group, and the dialog
    becomes the modal dialog of that group, or of `over` (the program's modal window it was
    opened over, 0 for none), which is itself in front of the group; the window manager then
    keeps it above them all. The dialog may be another program's (zenity's) or the program's
    own, shown or not yet. Writes only what differs, so calling it again costs a look. Does
    nothing without an X display. */
void keepInFrontOfTheProgram (juce::uint64 dialogWindow, juce::uint64 over);

/** The window the window manager has active (_NET_ACTIVE_WINDOW), 0 for none or without an X
    display. */
juce::uint64 activeWindow();

/** The X window of a top-level window of the program (0 while it has none). */
juce::uint64 handleOf (const juce::Component& window);

/** The X window of the program's modal window in front (a dialog or a question), 0 when none
    is open. */
juce::uint64 frontModalWindow();

/** From now on every modal window of the program's own (dialogs, questions, the settings
    window) is kept in front of every window of the program while it is open, above the modal
    window it was opened over (keepInFrontOfTheProgram); windows always on top already are
    left as they are. Call once at start. */
void keepModalWindowsInFront();

/** Brings a window of the display to the front with the focus: through the window manager
    where there is one (as a pager asks), else by itself. */
void bringToFront (juce::uint64 window);
} // namespace windowplacement
