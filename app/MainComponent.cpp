#include "app/MainComponent.h"

#include "app/UiStallWatchdog.h"
#include "look/Localization.h"
#include "look/Tokens.h"

MainComponent::MainComponent (juce::ApplicationProperties& propertiesIn) : properties (propertiesIn)
{
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    if (auto* settings = properties.getUserSettings ())
    {
        auto& localisation = i18n::Localization::get ();
        localisation.setLanguage (i18n::Localization::fromCode (settings->getValue ("language", "en")));
    }

    watchdog = std::make_unique<UiStallWatchdog> ();
    watchdog->startThread ();
    startTimer (1000);
    setSize (1440, 900);
}

MainComponent::~MainComponent ()
{
    stopTimer ();
    watchdog->stopThread (2000);
    watchdog.reset ();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

void MainComponent::paint (juce::Graphics& g) { g.fillAll (tokens::backgroundPrimary); }

void MainComponent::resized () {}

void MainComponent::changeListenerCallback (juce::ChangeBroadcaster*) {}

void MainComponent::timerCallback () {}

bool MainComponent::beginShutdown (std::function<void ()> onDone)
{
    if (shutdownStarted.exchange (true))
        return true;

    // The quit goes on after the current event, so the caller's stack unwinds first.
    juce::MessageManager::callAsync ([done = std::move (onDone)] {
        if (done)
            done ();
    });
    return true;
}
