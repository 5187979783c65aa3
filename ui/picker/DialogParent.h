#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** What the window that opened a dialog program's window (zenity's, kdialog's) keeps up
    while that dialog is open, as it would for a modal dialog of its own: the dialog's window
    is made transient for it once it shows, so the window manager keeps it in front, and a
    clear layer over the window's content takes every click and brings the dialog back to the
    front instead. The title bar stays free: the window can still be moved or closed, which
    ends the dialog with the program.

    Message thread only.
*/
class DialogParent : private juce::Timer,
                     private juce::ComponentListener
{
public:
    /** parentWindow: the X window that opened the dialog (0: none, nothing is done);
        processId: the dialog program's process, whose window is looked for. */
    DialogParent (juce::uint64 parentWindow, int processId);
    ~DialogParent() override;

    /** The dialog program's window once it has shown (0 before). */
    juce::uint64 getDialogWindow() const noexcept { return dialogWindow; }

    /** Brings the dialog's window to the front (what a click on the covered window does). */
    void raiseDialog();

private:
    class Cover;

    void timerCallback() override;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

    const juce::uint64 parentWindow;
    const int processId;
    juce::uint64 dialogWindow = 0;
    juce::Component::SafePointer<juce::Component> covered;
    std::unique_ptr<Cover> cover;

    JUCE_DECLARE_NON_COPYABLE (DialogParent)
};
