#include "ui/picker/DialogParent.h"

#include "look/WindowPlacement.h"

#include <algorithm>

class DialogParent::Cover : public juce::Component
{
public:
    explicit Cover (DialogParent& ownerIn) : owner (ownerIn)
    {
        setAlwaysOnTop (true); // above panels built anew while it lies there
        setWantsKeyboardFocus (false);
        setAccessible (false);
    }

    void parentSizeChanged() override
    {
        if (auto* parent = getParentComponent())
            setBounds (parent->getLocalBounds());
    }

    void mouseDown (const juce::MouseEvent&) override
    {
        juce::Logger::writeToLog ("DialogParent: Klick ins verdeckte Fenster, Dialog nach vorn");
        owner.raiseDialog();
    }

private:
    DialogParent& owner;
};

DialogParent::DialogParent (juce::uint64 parentWindow, int processIdIn)
    : processId (processIdIn), over (windowplacement::frontModalWindow())
{
    if (parentWindow == 0)
        return;
    coverTheProgram();
    // The dialog program shows its window a moment after it starts, longer on a busy machine.
    startTimer (100);
}

DialogParent::~DialogParent()
{
    stopTimer();
    // A cover is deleted here only where nothing deleted it before (a window deleting its
    // children); deleting it takes it out of the window it lies in, if that is still there.
    for (auto& cover : covers)
        delete cover.getComponent();
}

void DialogParent::raiseDialog()
{
    if (dialogWindow != 0)
        windowplacement::bringToFront (dialogWindow);
}

void DialogParent::coverTheProgram()
{
    // A window that went took its covers off itself (the framework leaves children of a
    // deleted component without a parent); what something else deleted is null here.
    for (auto& cover : covers)
        if (cover != nullptr && cover->getParentComponent() == nullptr)
            delete cover.getComponent();
    covers.erase (std::remove_if (covers.begin(), covers.end(), [] (const auto& c) { return c == nullptr; }), covers.end());

    for (auto* window : windowplacement::windowsOfTheProgram())
    {
        auto* resizable = dynamic_cast<juce::ResizableWindow*> (window);
        juce::Component* content = resizable != nullptr && resizable->getContentComponent() != nullptr ? resizable->getContentComponent() : window;
        const bool covered = std::any_of (covers.begin(), covers.end(), [content] (const auto& c) { return c != nullptr && c->getParentComponent() == content; });
        // A modal window of the program's own that opened after the dialog is in front of it.
        if (covered || (isTimerRunning() && window->isCurrentlyModal (false)))
            continue;
        auto* cover = new Cover (*this);
        content->addAndMakeVisible (cover);
        cover->setBounds (content->getLocalBounds());
        covers.emplace_back (cover);
    }
}

void DialogParent::timerCallback()
{
    coverTheProgram();
    const auto windows = windowplacement::windowsOfProcess (processId);
    if (windows.empty())
        return;
    // Looked at again while the dialog is open: the dialog program may write its window's
    // hints anew (and with them the group it is kept in front of), the program may open a
    // window meanwhile, and the keyboard may have gone to a covered window.
    if (dialogWindow == 0)
        startTimer (250);
    dialogWindow = windows.front();
    for (const auto window : windows)
        windowplacement::keepInFrontOfTheProgram (window, over);
    // The framework gives a window the keyboard focus on every press of a mouse button in it,
    // the covered ones too, and the window manager hands it on to the dialog only when it
    // hears of that in time: a covered window that still holds it hands it back here, so that
    // what the DJ types goes into the dialog and not into the decks.
    const auto active = windowplacement::activeWindow();
    if (active != 0 && std::find (windows.begin(), windows.end(), active) == windows.end()
        && std::any_of (covers.begin(), covers.end(), [active] (const auto& c) {
               return c != nullptr && c->isShowing() && windowplacement::handleOf (*c->getTopLevelComponent()) == active;
           }))
    {
        juce::Logger::writeToLog ("DialogParent: verdecktes Fenster aktiv, Dialog nach vorn");
        raiseDialog();
    }
}
