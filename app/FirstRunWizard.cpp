/*
 * Builds the first-start page, keeps its texts in step with the chosen language and reports the
 * choices through onFinished. The constructor fills the language list, selects a start language
 * and wires the controls; a language change then switches the global localization and sets all
 * texts again. The install and portable buttons form a radio pair that enables or disables the two
 * install options. Nothing is installed or stored here: finish only gathers the state and hands it
 * to the callback.
 */
#include "app/FirstRunWizard.h"

#include "look/Tokens.h"
#include "look/ZelLookAndFeel.h"

namespace
{
// The German text is the lookup key, so rewording a literal also changes what is looked up. The
// result belongs to the language current at the call, which is why applyTexts must run after each
// switch.
juce::String tr (const char* germanUtf8) { return i18n::Localization::get ().translate (germanUtf8); }

juce::Font boldFont (float height) { return juce::Font (ZelLookAndFeel::typefaceName, height, juce::Font::bold); }
} // namespace

FirstRunWizard::FirstRunWizard () : languages (i18n::Localization::all ())
{
    for (auto* label : {&title, &subtitle, &languageLabel, &installHeading, &installDescription, &portableDescription})
    {
        label->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*label);
    }
    for (auto* label : {&subtitle, &installDescription, &portableDescription})
        label->setJustificationType (juce::Justification::topLeft);

    int english = 0;
    for (size_t i = 0; i < languages.size (); ++i)
    {
        // Item ids are the list index plus one, because a combo box uses id 0 for "nothing
        // selected". selectedLanguage undoes the shift.
        languageChoice.addItem (juce::String::fromUTF8 (languages[i].name), (int) i + 1);
        if (languages[i].id == i18n::Lang::en)
            english = (int) i + 1;
    }
    // Falls back to the first entry when the list has no English. The selection sends no
    // notification, so the language is set by hand on the next line, before the first applyTexts.
    languageChoice.setSelectedId (english > 0 ? english : 1, juce::dontSendNotification);
    i18n::Localization::get ().setLanguage (selectedLanguage ());
    languageChoice.onChange = [this] {
        i18n::Localization::get ().setLanguage (selectedLanguage ());
        applyTexts ();
    };
    addAndMakeVisible (languageChoice);

    for (auto* choice : {&portable, &install})
    {
        // Sharing a non-zero group id makes the two exclusive: switching one on switches the other
        // off.
        choice->setRadioGroupId (1);
        choice->setClickingTogglesState (true);
        choice->onClick = [this] { updateInstallChoices (); };
        addAndMakeVisible (*choice);
    }
    install.setToggleState (true, juce::dontSendNotification);

    desktopShortcut.setToggleState (true, juce::dontSendNotification);
    taskbarPin.setToggleState (false, juce::dontSendNotification);
    addAndMakeVisible (desktopShortcut);
    addAndMakeVisible (taskbarPin);

    finishButton.onClick = [this] { finish (); };
    addAndMakeVisible (finishButton);

    applyTexts ();
    // The initial toggle states were set without notification, so the enabled state of the two
    // options has to be brought in line once here.
    updateInstallChoices ();
    // Comes last because a size change calls resized, which lays out the children.
    setSize (500, 512);
}

FirstRunWizard::~FirstRunWizard () = default;

i18n::Lang FirstRunWizard::selectedLanguage () const
{
    // With nothing selected the id is 0 and the index -1, which gives English; id 3 gives the
    // third language.
    const int index = languageChoice.getSelectedId () - 1;
    return index >= 0 && index < (int) languages.size () ? languages[(size_t) index].id : i18n::Lang::en;
}

void FirstRunWizard::updateInstallChoices ()
{
    // Disabling leaves the ticks as they are, so switching to portable and back keeps the user's
    // choices.
    const bool on = install.getToggleState ();
    desktopShortcut.setEnabled (on);
    taskbarPin.setEnabled (on);
}

void FirstRunWizard::applyTexts ()
{
    title.setText (tr ("Willkommen! Kurze Einrichtung."), juce::dontSendNotification);
    subtitle.setText (tr ("Sprache wählen und entscheiden, ob Kavro Pro portabel bleiben oder installiert werden soll."),
                      juce::dontSendNotification);
    languageLabel.setText (tr ("Sprache") + ":", juce::dontSendNotification);
    installHeading.setText (tr ("Installation"), juce::dontSendNotification);
    installDescription.setText (tr ("Kopiert die App, legt Verknüpfungen an und erscheint im Startmenü."),
                                juce::dontSendNotification);
    portableDescription.setText (
        tr ("App bleibt hier liegen (z. B. USB-Stick). Später jederzeit über die Einstellungen installierbar."),
        juce::dontSendNotification);
    portable.setButtonText (tr ("Portabel verwenden"));
    install.setButtonText (tr ("Installieren (empfohlen)"));
    desktopShortcut.setButtonText (tr ("Desktop-Verknüpfung"));
    taskbarPin.setButtonText (tr ("An Taskleiste anheften"));
    finishButton.setButtonText (tr ("Los geht's"));

    // Colours and fonts are set again together with the texts, so one call refreshes the whole
    // look of the labels.
    title.setColour (juce::Label::textColourId, tokens::textPrimary);
    for (auto* label : {&subtitle, &languageLabel, &installHeading, &installDescription, &portableDescription})
        label->setColour (juce::Label::textColourId, tokens::textSecondary);

    title.setFont (boldFont (15.0f));
    for (auto* label : {&installDescription, &portableDescription})
        label->setFont (juce::Font (ZelLookAndFeel::typefaceName, 11.5f, juce::Font::plain));
    repaint ();
}

void FirstRunWizard::paint (juce::Graphics& g)
{
    g.fillAll (tokens::backgroundPrimary);
    g.setColour (tokens::textPrimary);
    g.setFont (boldFont (22.0f));
    // The program name is painted, not a label, and is not translated. It occupies y 24 to 54,
    // inside the 36 pixels that resized leaves free at the top.
    g.drawText ("Kavro Pro", juce::Rectangle<int> (24, 24, getWidth () - 48, juce::jmin (30, getHeight () - 24)),
                juce::Justification::centredLeft, true);
}

void FirstRunWizard::resized ()
{
    auto area = getLocalBounds ().reduced (24);
    // Cuts the next strip off the top of the remaining area. The height is capped at what is left,
    // so in a window that is too small the later rows shrink to nothing instead of overlapping.
    auto row = [&area] (int height) { return area.removeFromTop (juce::jmin (height, area.getHeight ())); };

    row (36);
    title.setBounds (row (22));
    row (2);
    subtitle.setBounds (row (34));
    row (10);
    languageLabel.setBounds (row (18));
    languageChoice.setBounds (row (30).withWidth (juce::jmin (260, area.getWidth ())));
    row (16);
    installHeading.setBounds (row (18));
    row (4);
    install.setBounds (row (26));
    installDescription.setBounds (row (16));
    row (4);
    portable.setBounds (row (26));
    portableDescription.setBounds (row (16));
    row (6);
    auto toggles = row (22);
    desktopShortcut.setBounds (toggles.removeFromLeft (juce::jmin (220, toggles.getWidth ())));
    taskbarPin.setBounds (toggles);

    // Anchored to the bottom right corner, not to the rows. At 500 by 512 the rows use 306 of the
    // 464 pixels inside the margin, and the button sits at x 276, y 454.
    const int w = juce::jmin (200, area.getWidth ()), h = juce::jmin (34, area.getHeight ());
    finishButton.setBounds (area.getRight () - w, area.getBottom () - h, w, h);
}

void FirstRunWizard::finish ()
{
    // Everything is read into locals first and the callback comes last, so the page is not touched
    // after its owner has been told. The two options are passed on even when portable is chosen;
    // the install flag tells whether they apply.
    const bool installChosen = install.getToggleState ();
    const appinstall::Options options{desktopShortcut.getToggleState (), taskbarPin.getToggleState ()};
    const auto code = i18n::Localization::toCode (selectedLanguage ());
    if (onFinished)
        onFinished (code, installChosen, options);
}
