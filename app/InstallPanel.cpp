/*
 * Builds a settings page that shows whether the program is installed and lets the user install or
 * remove it. The panel keeps no copy of that state: refresh () asks appinstall for it each time,
 * and both actions call refresh () once they have run, so labels and buttons follow what is really
 * there. Only the two toggles hold something of their own, which installNow () reads at the click.
 */
#include "app/InstallPanel.h"

#include "app/AppInstall.h"
#include "look/Localization.h"
#include "look/Tokens.h"
#include "look/ZelLookAndFeel.h"

namespace
{
juce::String tr (const char* germanUtf8) { return i18n::Localization::get ().translate (germanUtf8); }
} // namespace

InstallPanel::InstallPanel ()
{
    title.setText (tr ("Installation"), juce::dontSendNotification);
    title.setFont (juce::Font (ZelLookAndFeel::typefaceName, 16.0f, juce::Font::bold));
    title.setColour (juce::Label::textColourId, tokens::textPrimary);
    status.setColour (juce::Label::textColourId, tokens::textSecondary);
    path.setFont (juce::Font (ZelLookAndFeel::typefaceName, 11.5f, juce::Font::plain));
    path.setColour (juce::Label::textColourId, tokens::textSecondary);
    path.setMinimumHorizontalScale (0.7f);

    desktopShortcut.setButtonText (tr ("Desktop-Verknüpfung"));
    // These starting choices are set once; refresh () leaves them alone, so what the user ticked
    // stays while the panel lives.
    desktopShortcut.setToggleState (true, juce::dontSendNotification);
    taskbarPin.setButtonText (tr ("An Taskleiste anheften"));
    taskbarPin.setToggleState (false, juce::dontSendNotification);
    uninstallButton.setButtonText (tr ("Deinstallieren"));

    installButton.onClick = [this] { installNow (); };
    uninstallButton.onClick = [this] { askUninstall (); };

    for (auto* c : std::initializer_list<juce::Component*>{&title, &status, &path, &desktopShortcut, &taskbarPin,
                                                           &installButton, &uninstallButton})
        addAndMakeVisible (c);
    // Comes last because it gives the install button its first text and lays out the children
    // added above.
    refresh ();
}

InstallPanel::~InstallPanel () = default;

juce::String InstallPanel::statusText (bool installed, bool runningInstalled)
{
    // The second flag counts only together with the first: (false, true) still gives the portable
    // line.
    if (installed && runningInstalled)
        return tr ("Status: installiert (läuft aus dem Installationsordner).");
    if (installed)
        return tr ("Status: installiert.");
    return tr ("Status: portabel (nicht installiert).");
}

void InstallPanel::refresh ()
{
    const bool installed = appinstall::isInstalled ();
    status.setText (statusText (installed, appinstall::isRunningInstalled ()), juce::dontSendNotification);
    path.setText (appinstall::installDir ().getFullPathName (), juce::dontSendNotification);
    installButton.setButtonText (installed ? tr ("Neu installieren / aktualisieren") : tr ("Jetzt installieren"));
    uninstallButton.setEnabled (installed);
    resized ();
}

void InstallPanel::visibilityChanged ()
{
    // The callback also comes on hiding, when there is nothing to re-read.
    if (isVisible ())
        refresh ();
}

void InstallPanel::resized ()
{
    auto area = getLocalBounds ().reduced (18);
    // Cuts a strip off the top of what is left, never more than remains. In a panel 100 high, 64
    // remain inside the margins: title, gap and status take 54, the path gets 10 of its 18, and
    // everything below gets height 0.
    auto row = [&area] (int height) { return area.removeFromTop (juce::jmin (height, area.getHeight ())); };

    title.setBounds (row (26));
    row (6);
    status.setBounds (row (22));
    path.setBounds (row (18));
    row (14);
    if (desktopShortcut.isVisible ())
    {
        desktopShortcut.setBounds (row (24));
        taskbarPin.setBounds (row (24));
        row (10);
    }
    installButton.setBounds (row (32).withWidth (juce::jmin (240, area.getWidth ())));
    row (8);
    uninstallButton.setBounds (row (30).withWidth (juce::jmin (160, area.getWidth ())));
}

void InstallPanel::installNow ()
{
    juce::String error;
    const bool ok = appinstall::install ({desktopShortcut.getToggleState (), taskbarPin.getToggleState ()}, error);
    // Read again whatever the result, and before the message, so the page behind it is already up
    // to date.
    refresh ();
    if (ok)
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "Kavro Pro",
                                                tr ("Installation abgeschlossen."));
    else
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Kavro Pro",
                                                tr ("Installation fehlgeschlagen: ") + error);
}

void InstallPanel::askUninstall ()
{
    auto options = juce::MessageBoxOptions ()
                       .withIconType (juce::MessageBoxIconType::WarningIcon)
                       .withTitle ("Kavro Pro")
                       .withMessage (tr ("Installierte Kopie wirklich entfernen? Deine Einstellungen und die Bibliothek "
                                         "bleiben erhalten."))
                       .withButton (tr ("Deinstallieren"))
                       .withButton (tr ("Abbrechen"))
                       .withAssociatedComponent (this);
    // The answer comes after this method has returned, when the panel may be gone, hence the safe
    // pointer. Result 1 is the first button added, so the order of the buttons above matters;
    // cancelling changes nothing.
    juce::AlertWindow::showAsync (options, [safe = juce::Component::SafePointer<InstallPanel> (this)] (int result) {
        if (safe == nullptr || result != 1)
            return;
        juce::String error;
        appinstall::uninstall (error);
        safe->refresh ();
    });
}
