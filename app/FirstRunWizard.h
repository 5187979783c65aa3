#pragma once

#include "app/AppInstall.h"
#include "look/Localization.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** The page of the first-start dialog: the interface language (in effect at once) and
    whether the program stays portable or installs itself, with two install choices.
    The page does not close itself; its owner removes it after onFinished. Message thread.
*/
class FirstRunWizard : public juce::Component
{
public:
    /** Builds the page at 500 by 512 and switches the interface to English. */
    FirstRunWizard ();
    ~FirstRunWizard () override;

    /** Called by the finish button with the language code, the install flag and the choices. */
    std::function<void (const juce::String& languageCode, bool install, appinstall::Options)> onFinished;

    /** Sets every text in the current language. */
    void applyTexts ();

    void paint (juce::Graphics&) override;
    void resized () override;

private:
    i18n::Lang selectedLanguage () const;
    void updateInstallChoices ();
    void finish ();

    std::vector<i18n::LangInfo> languages;
    juce::Label title, subtitle, languageLabel, installHeading, installDescription, portableDescription;
    juce::ComboBox languageChoice;
    juce::ToggleButton portable, install, desktopShortcut, taskbarPin;
    juce::TextButton finishButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FirstRunWizard)
};
