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

DialogParent::DialogParent (juce::uint64 parentWindowIn, int processIdIn) : parentWindow (parentWindowIn), processId (processIdIn)
{
    if (parentWindow == 0)
        return;
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        if (auto* peer = juce::ComponentPeer::getPeer (i);
            peer != nullptr && (juce::uint64) (juce::pointer_sized_uint) peer->getNativeHandle() == parentWindow)
        {
            auto& top = peer->getComponent();
            auto* window = dynamic_cast<juce::ResizableWindow*> (&top);
            covered = window != nullptr && window->getContentComponent() != nullptr ? window->getContentComponent() : &top;
        }
    if (covered != nullptr)
    {
        cover = std::make_unique<Cover> (*this);
        covered->addAndMakeVisible (*cover);
        cover->setBounds (covered->getLocalBounds());
        covered->addComponentListener (this);
    }
    // The dialog program shows its window a moment after it starts, longer on a busy machine.
    startTimer (100);
}

DialogParent::~DialogParent()
{
    stopTimer();
    if (covered != nullptr)
    {
        covered->removeComponentListener (this);
        covered->removeChildComponent (cover.get());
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
    stopTimer();
    dialogWindow = windows.front();
    for (const auto window : windows)
        windowplacement::keepAbove (window, parentWindow);
}

void DialogParent::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    if (wasResized && cover != nullptr)
        cover->setBounds (component.getLocalBounds());
}
