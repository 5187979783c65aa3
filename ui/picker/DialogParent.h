#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** What the program keeps up while a dialog program's window (zenity's, kdialog's) is open,
    as it would for a modal dialog of its own: once the dialog's window shows it is kept in
    front of every window of the program (in front of the program's modal window it was opened
    over, which is in front of the rest), and a clear layer over the content of every window of
    the program takes every click and brings the dialog back to the front instead. A window
    that opens meanwhile is covered at the next look, but not a modal window of the program's
    own, which takes its own clicks. The title bars stay free: a window can still be moved or
    closed; closing the window that opened the dialog leaves the dialog open, closing the
    program ends it.

    A covered window may go, or lay out and delete its children, while the dialog is open: the
    layers are let go of wherever they are then, never deleted twice.

    Message thread only.
*/
class DialogParent : private juce::Timer
{
public:
    /** parentWindow: the X window that opened the dialog (0: none, nothing is done);
        processId: the dialog program's process, whose window is looked for. */
    DialogParent (juce::uint64 parentWindow, int processId);
    ~DialogParent() override;

    /** The dialog program's window once it has shown (0 before). */
    juce::uint64 getDialogWindow() const noexcept { return dialogWindow; }

    /** Brings the dialog's window to the front (what a click on a covered window does). */
    void raiseDialog();

private:
    class Cover;

    /** Covers every window of the program not covered yet, and lets go of the layers of
        windows that went. */
    void coverTheProgram();
    void timerCallback() override;

    const int processId;
    const juce::uint64 over; // the program's modal window in front when the dialog opened
    juce::uint64 dialogWindow = 0;
    std::vector<juce::Component::SafePointer<Cover>> covers;

    JUCE_DECLARE_NON_COPYABLE (DialogParent)
};
