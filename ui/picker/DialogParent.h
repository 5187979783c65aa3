#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

/** What the program keeps up while a dialog program's window (zenity's, kdialog's) is open,
    as it would for a modal dialog of its own: once the dialog's window shows it is kept in
    front of every window of the program (in front of the program's modal window it was opened
    over, which is in front of the rest), and a clear layer over the content of the window that
    opened it takes every click and brings the dialog back to the front instead. The title bar
    stays free: the window can still be moved or closed, which ends the dialog with the program.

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
    const juce::uint64 over; // the program's modal window in front when the dialog opened
    juce::uint64 dialogWindow = 0;
    std::vector<juce::Component::SafePointer<juce::Component>> covered;
    std::vector<std::unique_ptr<Cover>> covers;

    JUCE_DECLARE_NON_COPYABLE (DialogParent)
};
