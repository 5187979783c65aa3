// The About page: texts by language, the notes file beside the program and how its button
// opens it. One test, because the notes file beside the test program is shared by all.
#include "look/Localization.h"
#include "look/Tokens.h"
#include "tests/support/LanguageScope.h"
#include "tests/support/RecordingOpener.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TempFolder.h"
#include "ui/settings/AboutPanel.h"

#include <gtest/gtest.h>

namespace
{
const juce::String separator = "\n\n" + juce::String::repeatedString (juce::String::fromUTF8 ("═"), 58) + "\n\n";

juce::AlertWindow* shownAlert()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            if (alert->isShowing())
                return alert;
    return nullptr;
}
} // namespace

TEST (AboutPanel, OnScreenTextsByLanguageNotesFileAndItsButton)
{
    TempHome home;
    const auto notesFile = SettingsPanel::AboutPanel::licencesFile();
    notesFile.deleteFile();

    // Without the notes file: the built-in notes, in English only for English.
    struct Case
    {
        i18n::Lang lang;
        const char *agreementStart, *notesStart;
    };
    const Case cases[] {
        { i18n::Lang::de, "Endbenutzer-Lizenzvereinbarung", "Kavro Pro verwendet" },
        { i18n::Lang::en, "End-User Licence Agreement", "Kavro Pro uses" },
        { i18n::Lang::es, "End-User Licence Agreement", "Kavro Pro verwendet" },
    };
    for (const auto& c : cases)
    {
        LanguageScope language (c.lang);
        SettingsPanel::AboutPanel about;
        const auto text = about.text.getText();
        EXPECT_TRUE (text.startsWith (c.agreementStart)) << text.substring (0, 40);
        ASSERT_TRUE (text.contains (separator));
        EXPECT_TRUE (text.fromFirstOccurrenceOf (separator, false, false).startsWith (c.notesStart));
        EXPECT_EQ (about.title.getText(), "Kavro Pro  1.0.0") << "no application instance";
    }

    SettingsPanel::AboutPanel about;
    about.setSize (600, 500);
    writeScreenshot (paintToImage (about, tokens::backgroundPanel), "settings-about");
    EXPECT_EQ (about.licencesButton.getBounds(), juce::Rectangle<int> (10, 460, 240, 30));

    // The button says the file is missing.
    about.addToDesktop (0);
    about.setVisible (true);
    clickAndWait (about.licencesButton);
    ASSERT_TRUE (pumpMessagesUntil ([] { return shownAlert() != nullptr; }));
    writeScreenshot (shownAlert()->createComponentSnapshot (shownAlert()->getLocalBounds()), "settings-about-missing-notes");
    shownAlert()->exitModalState (0);
    ASSERT_TRUE (pumpMessagesUntil ([] { return shownAlert() == nullptr; }));

    // With the notes file: its content after the separator, and the button hands its path on.
    const juce::String notes = "Licence texts\n\"quoted\" $(touch /tmp/never)\nend";
    ASSERT_TRUE (notesFile.replaceWithText (notes));
    {
        SettingsPanel::AboutPanel withFile;
        EXPECT_EQ (withFile.text.getText().fromFirstOccurrenceOf (separator, false, false), notes);
        RecordingOpener opener;
        withFile.openLicences();
        EXPECT_EQ (opener.waitForArguments(), juce::StringArray (notesFile.getFullPathName()));
        EXPECT_EQ (shownAlert(), nullptr);
    }
    notesFile.deleteFile();
    about.removeFromDesktop();

    // A page shorter than its head: nothing negative, nothing thrown.
    about.setSize (300, 80);
    EXPECT_GE (about.text.getHeight(), 0);
    EXPECT_GE (about.licencesButton.getHeight(), 0);
    EXPECT_EQ (about.logoArea.getHeight(), 60);
    EXPECT_EQ (about.title.getHeight(), 0);
}
