/*
 * Builds the About page once, in the constructor: logo, title with version, and one long text made
 * of the agreement, a divider line and the open-source notes. The texts come from embedded
 * resources chosen by the current language, except that a notes file beside the executable takes
 * precedence. The button hands that same file to the desktop, or shows a message when it is
 * absent.
 */
#include "ui/settings/AboutPanel.h"

#include "SettingsArt.h"
#include "core/DesktopOpener.h"
#include "core/SafeText.h"
#include "look/Localization.h"
#include "look/Tokens.h"

namespace
{
// The size is passed along, so the resource need not end in a zero byte.
juce::String resourceText (const char* data, int size) { return juce::String::fromUTF8 (data, size); }

juce::String agreement()
{
    // Any language other than German gets the English agreement.
    if (i18n::Localization::get().current == i18n::Lang::de)
        return resourceText (SettingsArt::eula_de_txt, SettingsArt::eula_de_txtSize);
    return resourceText (SettingsArt::eula_en_txt, SettingsArt::eula_en_txtSize);
}

juce::String openSourceNotes()
{
    // An existing file replaces the built-in notes whatever the language. If it exists but yields
    // no text, the notes are empty rather than built in.
    const auto file = SettingsPanel::AboutPanel::licencesFile();
    if (file.existsAsFile())
        return safetext::readFile (file).value_or (juce::String());
    if (i18n::Localization::get().current == i18n::Lang::en)
        return resourceText (SettingsArt::notes_en_txt, SettingsArt::notes_en_txtSize);
    return resourceText (SettingsArt::notes_de_txt, SettingsArt::notes_de_txtSize);
}

juce::String runningVersion()
{
    // There is no application object when the code runs outside a JUCE application; the fixed text
    // then stands in.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        return app->getApplicationVersion();
    return "1.0.0";
}
} // namespace

SettingsPanel::AboutPanel::AboutPanel()
{
    logo = juce::ImageCache::getFromMemory (SettingsArt::logo_darnholt_png, SettingsArt::logo_darnholt_pngSize);

    title.setFont (juce::Font (20.0f, juce::Font::bold));
    title.setColour (juce::Label::textColourId, tokens::textPrimary);
    title.setJustificationType (juce::Justification::centred);
    title.setText ("Kavro Pro  " + runningVersion(), juce::dontSendNotification);
    addAndMakeVisible (title);

    text.setColours (tokens::backgroundPrimary, tokens::textSecondary, tokens::borderSubtle);
    text.setFont (juce::Font (13.0f));
    // Language and notes file are read at this point, so a later change of either does not alter a
    // panel that already exists.
    text.setText (agreement() + "\n\n" + juce::String::repeatedString (juce::String::fromUTF8 ("═"), 58) + "\n\n" + openSourceNotes());
    addAndMakeVisible (text);

    // The German text is the key that translate looks up.
    licencesButton.setButtonText (i18n::Localization::get().translate (juce::String::fromUTF8 ("Vollständige Lizenztexte öffnen")));
    licencesButton.onClick = [this] { openLicences(); };
    addAndMakeVisible (licencesButton);
}

SettingsPanel::AboutPanel::~AboutPanel() = default;

juce::File SettingsPanel::AboutPanel::licencesFile()
{
    // Resolved from the executable's own folder, so the working directory plays no part.
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("THIRD_PARTY_LICENSES.txt");
}

void SettingsPanel::AboutPanel::openLicences()
{
    // Handed over as one argument, never through a shell: an install folder named with
    // quotes or "$(…)" stays a path.
    const auto file = licencesFile();
    if (file.existsAsFile())
    {
        desktopopen::open (file.getFullPathName());
        return;
    }
    const auto& i18n = i18n::Localization::get();
    // Returns at once; the message box needs no callback as nothing depends on its answer.
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, i18n.translate ("Datei nicht gefunden"),
                                            i18n.translate ("THIRD_PARTY_LICENSES.txt wurde neben der Anwendung nicht gefunden."), {},
                                            nullptr);
}

void SettingsPanel::AboutPanel::paint (juce::Graphics& g)
{
    if (! logo.isValid() || logoArea.isEmpty())
        return;
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    // A logo larger than its area is shrunk in proportion; a smaller one is centred at its own
    // size.
    g.drawImageWithin (logo, logoArea.getX(), logoArea.getY(), logoArea.getWidth(), logoArea.getHeight(),
                       juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
}

void SettingsPanel::AboutPanel::resized()
{
    auto work = getLocalBounds().reduced (10);
    // From here on each slice takes at most what is left, so a tiny panel gives empty areas, not
    // negative ones. A 500 by 400 panel leaves 480 by 380: 60 for the logo, 6 gap, 30 title, 10
    // gap, then 236 text, 8 gap and 30 for the button.
    work.setSize (juce::jmax (work.getWidth(), 0), juce::jmax (work.getHeight(), 0));
    auto head = work.removeFromTop (juce::jmin (work.getHeight(), 96));
    logoArea = head.removeFromTop (juce::jmin (head.getHeight(), 60));
    head.removeFromTop (juce::jmin (head.getHeight(), 6));
    title.setBounds (head);
    work.removeFromTop (juce::jmin (work.getHeight(), 10));
    licencesButton.setBounds (work.removeFromBottom (juce::jmin (work.getHeight(), 30)).withWidth (juce::jmin (work.getWidth(), 240)));
    work.removeFromBottom (juce::jmin (work.getHeight(), 8));
    text.setBounds (work);
}
