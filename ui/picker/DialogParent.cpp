#include "ui/picker/DialogParent.h"

#include "look/WindowPlacement.h"

class DialogParent::Cover : public juce::Component
{
public:
    explicit Cover (DialogParent& ownerIn) : owner (ownerIn)
    {
        setAlwaysOnTop (true); // above panels built anew while it lies there
        setWantsKeyboardFocus (false);
        setAccessible (false);
    }

    void mouseDown (const juce::MouseEvent&) override
    {
        juce::Logger::writeToLog ("DialogParent: Klick ins verdeckte Fenster, Dialog nach vorn");
        owner.raiseDialog();
    }

private:
    DialogParent& owner;
};

DialogParent::DialogParent (juce::uint64 parentWindowIn, int processIdIn)
    : parentWindow (parentWindowIn), processId (processIdIn), over (windowplacement::frontModalWindow())
{
    if (parentWindow == 0)
        return;
    // The window that opened the dialog is covered; the window manager keeps the dialog in
    // front of the others.
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
    {
        auto* peer = juce::ComponentPeer::getPeer (i);
        if (peer == nullptr || (juce::uint64) (juce::pointer_sized_uint) peer->getNativeHandle() != parentWindow)
            continue;
        auto* top = &peer->getComponent();
        auto* window = dynamic_cast<juce::ResizableWindow*> (top);
        juce::Component* content = window != nullptr && window->getContentComponent() != nullptr ? window->getContentComponent() : top;
        auto cover = std::make_unique<Cover> (*this);
        content->addAndMakeVisible (*cover);
        cover->setBounds (content->getLocalBounds());
        content->addComponentListener (this);
        covered.emplace_back (content);
        covers.push_back (std::move (cover));
    }
    // The dialog program shows its window a moment after it starts, longer on a busy machine.
    startTimer (100);
}

DialogParent::~DialogParent()
{
    stopTimer();
    for (size_t i = 0; i < covered.size(); ++i)
        if (covered[i] != nullptr)
        {
            covered[i]->removeComponentListener (this);
            covered[i]->removeChildComponent (covers[i].get());
        }
}

void DialogParent::raiseDialog()
{
    if (dialogWindow != 0)
        windowplacement::bringToFront (dialogWindow);
}

void DialogParent::timerCallback()
{
    const auto windows = windowplacement::windowsOfProcess (processId);
    if (windows.empty())
        return;
    // Looked at again every second while the dialog is open: the dialog program may write its
    // window's hints anew (and with them the group it is kept in front of).
    if (dialogWindow == 0)
        startTimer (1000);
    dialogWindow = windows.front();
    for (const auto window : windows)
        windowplacement::keepInFrontOfTheProgram (window, over);
}

void DialogParent::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    if (! wasResized)
        return;
    for (size_t i = 0; i < covered.size(); ++i)
        if (covered[i] == &component)
            covers[i]->setBounds (component.getLocalBounds());
}
