/*
 * Puts the install panel through its portable and installed states inside a temporary home,
 * checking status line, folder label and both buttons. The installed state is faked by creating
 * the executable's file and refreshing the same panel. Texts are matched in German.
 */
#include "app/AppInstall.h"
#include "app/InstallPanel.h"
#include "look/Tokens.h"
#include "look/ZelLookAndFeel.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
// Returns the first direct child label that starts with the prefix, or null.
juce::Label* labelWith (juce::Component& panel, const juce::String& prefix)
{
    for (auto* child : panel.getChildren ())
        if (auto* l = dynamic_cast<juce::Label*> (child); l != nullptr && l->getText ().startsWith (prefix))
            return l;
    return nullptr;
}

// The counter advances only on text buttons: for index 1 the first button compares 0 and the
// second compares 1 and is returned. Null when there are fewer.
juce::TextButton* button (juce::Component& panel, int index)
{
    int i = 0;
    for (auto* child : panel.getChildren ())
        if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && i++ == index)
            return b;
    return nullptr;
}
} // namespace

TEST (InstallPanel, ShowsEachInstallationState)
{
    TempHome home;
    ZelLookAndFeel look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    {
        // The inner block destroys the panel while the look it draws with is still the default.
        InstallPanel panel;
        panel.setSize (560, 300);
        ASSERT_NE (labelWith (panel, "Status: portabel (nicht installiert)."), nullptr);
        EXPECT_NE (labelWith (panel, appinstall::installDir ().getFullPathName ()), nullptr);
        EXPECT_EQ (button (panel, 0)->getButtonText (), "Jetzt installieren");
        EXPECT_FALSE (button (panel, 1)->isEnabled ());
        writeScreenshot (paintToImage (panel, tokens::backgroundPanel), "install-panel-portable");

        // Installed by the running executable's name, as the panel looks it up.
        appinstall::installedExecutable ().create ();
        panel.refresh ();
        // The full stop belongs to the prefix: it keeps the longer "installiert (läuft ..." text
        // from matching.
        ASSERT_NE (labelWith (panel, "Status: installiert."), nullptr);
        EXPECT_EQ (button (panel, 0)->getButtonText (), "Neu installieren / aktualisieren");
        EXPECT_TRUE (button (panel, 1)->isEnabled ());
        writeScreenshot (paintToImage (panel, tokens::backgroundPanel), "install-panel-installed");
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    // The test program never runs from the install folder, so this wording is checked through the
    // static function.
    EXPECT_EQ (InstallPanel::statusText (true, true), juce::String::fromUTF8 ("Status: installiert (läuft aus dem Installationsordner)."));
    EXPECT_EQ (InstallPanel::statusText (true, false), "Status: installiert.");
    EXPECT_EQ (InstallPanel::statusText (false, false), "Status: portabel (nicht installiert).");
}
