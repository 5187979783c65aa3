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
    // Looked at again every second while the dialog is open: the dialog program may write its
    // window's hints anew (and with them the group it is kept in front of), and the program
    // may open a window meanwhile.
    if (dialogWindow == 0)
        startTimer (1000);
    dialogWindow = windows.front();
    for (const auto window : windows)
        windowplacement::keepInFrontOfTheProgram (window, over);
}
