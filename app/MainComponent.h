#pragma once

#include "look/ZelLookAndFeel.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

class UiStallWatchdog;

/** The content of the main window and the root of the running program: it owns every
    engine and top-level panel and fixes their start-up order. Created once, on the message
    thread, with the application's settings storage (whose user settings file may be absent).
*/
class MainComponent : public juce::Component,
                      public juce::DragAndDropContainer,
                      public juce::ChangeListener,
                      public juce::Timer
{
public:
    explicit MainComponent (juce::ApplicationProperties& properties);
    ~MainComponent () override;

    /** Fills the component with the background token; the panels draw everything else. */
    void paint (juce::Graphics&) override;
    void resized () override;

    /** Device-state persistence; the only broadcaster is the audio engine's device manager. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** The one-second housekeeping. */
    void timerCallback () override;

    /** Starts the shutdown once and calls onDone on the message thread when it is done.
        Every call reports acceptance; a repeated call while the shutdown runs is dropped,
        its onDone with it. Message thread. */
    bool beginShutdown (std::function<void ()> onDone);

private:
    juce::ApplicationProperties& properties;
    ZelLookAndFeel lookAndFeel;
    juce::TooltipWindow tooltipWindow{this, 700};
    std::unique_ptr<UiStallWatchdog> watchdog;
    std::atomic<bool> shutdownStarted{false};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
