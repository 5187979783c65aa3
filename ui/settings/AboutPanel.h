#pragma once

#include "ui/settings/LongTextView.h"
#include "ui/settings/SettingsPanel.h"

/** The About page: the logo, the name with the running version, the licence agreement
    followed by the open-source notes (the file THIRD_PARTY_LICENSES.txt beside the program
    when it is there, else the built-in notes), and a button that opens that file. */
class SettingsPanel::AboutPanel : public juce::Component
{
public:
    AboutPanel();
    ~AboutPanel() override;

    /** The notes file beside the running program. */
    static juce::File licencesFile();

    /** Opens the notes file with the desktop's application for it, or says it is missing. */
    void openLicences();

    juce::Label title;
    juce::Image logo;
    juce::Rectangle<int> logoArea;
    LongTextView text;
    juce::TextButton licencesButton;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE (AboutPanel)
};
