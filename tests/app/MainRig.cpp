/*
 * Prepares a main component for a test and clears up after it. The constructor resets the option
 * stores, sets the command line, then seeds and saves the settings, all before build() creates the
 * component that depends on them. The destructor goes the other way, and the remaining functions
 * read the saved settings or help tests with audio files, waiting and finding buttons.
 */
#include "tests/app/MainRig.h"

#include "app/CommandLine.h"
#include "app/StartUp.h"
#include "look/Localization.h"
#include "look/SettingsFile.h"
#include "tests/look/StoreDefaults.h"
#include "tests/support/Signals.h"
#include "updates/Worker.h"

QuietUpdateCheck::QuietUpdateCheck()
{
    if (! MainComponent::updateCheckFunction)
    {
        MainComponent::updateCheckFunction = [] (const juce::String&, https::CancelToken*) { return kavro::updates::UpdateInfo(); };
        installed = true;
    }
}

QuietUpdateCheck::~QuietUpdateCheck()
{
    if (! installed)
        return;
    kavro::updates::Worker::waitForAbandonedThreads (20000);
    MainComponent::updateCheckFunction = nullptr;
}

MainRig::MainRig (const Seed& seed, const juce::StringArray& args, bool withSettings)
{
    resetStoresAndTokens();
    home.get().getChildFile (".asoundrc").replaceWithText ("pcm.!default {\n    type null\n}\n");
    CommandLine::setCurrent (CommandLine (args));
    if (withSettings)
    {
        properties.setStorageParameters (startup::settingsOptions ());
        auto& file = *properties.getUserSettings();
        file.setValue ("firstRunComplete", true);
        file.setValue ("gpuAcceleration", false);
        // Runs after the two defaults, so a seed can override them.
        if (seed)
            seed (file);
        settingsfile::saveIfNeeded (file);
    }
    build();
}

MainRig::~MainRig()
{
    // The component was built on these properties, so it must go before closeFiles() deletes the
    // settings object.
    component.reset();
    properties.closeFiles();
    CommandLine::setCurrent ({});
    i18n::Localization::get().setLanguage (i18n::Lang::de);
    resetStoresAndTokens();
}

// The new component is constructed while the old one still exists; the assignment destroys the old
// one afterwards.
void MainRig::build() { component = std::make_unique<MainComponent> (properties); }

juce::String MainRig::onDisk (const juce::String& key) const
{
    // A fresh object reads the file itself, so changes not yet saved do not show.
    juce::PropertiesFile disk (startup::settingsOptions ());
    return disk.getValue (key);
}

bool MainRig::onDiskHas (const juce::String& key) const
{
    juce::PropertiesFile disk (startup::settingsOptions ());
    return disk.containsKey (key);
}

juce::File MainRig::writeWav (const juce::File& file, double seconds)
{
    signals::writeFile (file, signals::clicks (120.0, 44100.0, (int) (seconds * 44100.0)), 44100.0);
    return file;
}

bool MainRig::waitForLibrary()
{
    return pumpMessagesUntil ([this] { return component->isLibraryOpen(); }, 20000);
}

juce::Button* MainRig::findButton (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
            return button;
        if (auto* below = findButton (*child, text))
            return below;
    }
    return nullptr;
}
