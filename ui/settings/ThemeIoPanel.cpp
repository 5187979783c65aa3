/*
 * Lays out the theme controls and connects them to the theme file functions and the panel. Each
 * theme action calls themefiles and gets an Outcome back: its flags decide whether the list is
 * read again or the page and its listeners are updated, and report passes its text to the status
 * line. The two settings buttons only call the panel's callbacks. The list box and entries
 * describe the same themes in the same order, so refreshList fills them together.
 */
#include "ui/settings/ThemeIoPanel.h"

#include "look/Localization.h"
#include "look/ThemeManager.h"
#include "look/Tokens.h"
#include "look/ZelLookAndFeel.h"
#include "ui/picker/FolderPicker.h"

namespace
{
// The texts hold characters such as "ö" and "…", so they must be read as UTF-8.
juce::String tr (const char* text) { return i18n::Localization::get().translate (juce::String::fromUTF8 (text)); }
} // namespace

SettingsPanel::ThemeIoPanel::ThemeIoPanel (SettingsPanel& owner) : panel (owner)
{
    nameField.setTextToShowWhenEmpty (tr ("Theme-Name…"), ZelLookAndFeel::hintColour());
    nameField.setFont (juce::Font (13.0f));
    addAndMakeVisible (nameField);

    const std::pair<juce::TextButton*, const char*> buttons[] {
        { &saveButton, i18n::mark ("Aktuelle Farben als Theme speichern") },
        { &loadButton, i18n::mark ("Laden") },
        { &deleteButton, i18n::mark ("Löschen") },
        { &exportThemeButton, i18n::mark ("Theme exportieren…") },
        { &importThemeButton, i18n::mark ("Theme importieren…") },
        { &exportSettingsButton, i18n::mark ("Einstellungen exportieren…") },
        { &importSettingsButton, i18n::mark ("Einstellungen importieren…") },
    };
    for (const auto& [button, text] : buttons)
    {
        button->setButtonText (tr (text));
        addAndMakeVisible (button);
    }
    saveButton.onClick = [this] { doSave(); };
    loadButton.onClick = [this] { doLoadSelected(); };
    deleteButton.onClick = [this] { doDeleteSelected(); };
    exportThemeButton.onClick = [this] { doExportTheme(); };
    importThemeButton.onClick = [this] { doImportTheme(); };
    // The callbacks are looked up at click time, so they may be set after this panel is built; an
    // unset one does nothing.
    exportSettingsButton.onClick = [this] {
        if (panel.onExportSettings)
            panel.onExportSettings();
    };
    importSettingsButton.onClick = [this] {
        if (panel.onImportSettings)
            panel.onImportSettings();
    };

    themeList.setTextWhenNothingSelected (tr ("Eigene Themes…"));
    addAndMakeVisible (themeList);
    refreshList();
}

SettingsPanel::ThemeIoPanel::~ThemeIoPanel() = default;

void SettingsPanel::ThemeIoPanel::refreshList()
{
    entries = themefiles::list();
    themeList.clear (juce::dontSendNotification);
    // Ids start at 1 because a combo box uses 0 for no selection.
    for (size_t i = 0; i < entries.size(); ++i)
        themeList.addItem (entries[i].name, (int) i + 1);
    themeList.setScrollWheelEnabled (false);
}

themefiles::Entry SettingsPanel::ThemeIoPanel::selectedEntry() const
{
    // The reverse of the ids in refreshList: id 3 is entries[2]. With nothing selected, 0 - 1 = -1
    // gives an empty entry.
    const int index = themeList.getSelectedId() - 1;
    return index >= 0 && index < (int) entries.size() ? entries[(size_t) index] : themefiles::Entry {};
}

void SettingsPanel::ThemeIoPanel::report (const themefiles::Outcome& outcome)
{
    if (outcome.status.isNotEmpty())
        panel.showStatus (outcome.status, outcome.failed);
}

void SettingsPanel::ThemeIoPanel::doSave()
{
    const auto outcome = themefiles::save (nameField.getText());
    // Reading the list again also clears its selection, so a failed save leaves the selection
    // alone.
    if (! outcome.failed)
        refreshList();
    report (outcome);
}

void SettingsPanel::ThemeIoPanel::doLoadSelected()
{
    const auto outcome = themefiles::load (selectedEntry());
    if (outcome.tokensChanged)
    {
        panel.resyncPage();
        // At once, without the rows' delay.
        if (panel.onColoursEdited)
            panel.onColoursEdited();
    }
    report (outcome);
}

void SettingsPanel::ThemeIoPanel::doDeleteSelected()
{
    const auto outcome = themefiles::remove (selectedEntry());
    // Here any reported result, a failure included, reads the list again.
    if (outcome.status.isNotEmpty())
        refreshList();
    report (outcome);
}

void SettingsPanel::ThemeIoPanel::doExportTheme()
{
    const auto name = themefiles::exportName (nameField.getText());
    // The weak reference makes an answer that arrives after this panel is gone do nothing.
    filepicker::saveFile (tr ("Theme exportieren"), ThemeManager::getThemeFile (name), "*.kavrotheme",
                          [self = juce::WeakReference<ThemeIoPanel> (this)] (const juce::File& chosen) {
                              if (self != nullptr)
                                  self->exportChosen (chosen);
                          });
}

// Reads the name field again, so the text at the time of the answer counts, not the name suggested
// when the dialog opened.
void SettingsPanel::ThemeIoPanel::exportChosen (const juce::File& chosen) { report (themefiles::exportTo (chosen, nameField.getText())); }

void SettingsPanel::ThemeIoPanel::doImportTheme()
{
    filepicker::openFile (tr ("Theme importieren"), ThemeManager::getThemesFolder(), "*.kavrotheme",
                          [self = juce::WeakReference<ThemeIoPanel> (this)] (const juce::File& chosen) {
                              if (self != nullptr)
                                  self->importChosen (chosen);
                          });
}

void SettingsPanel::ThemeIoPanel::importChosen (const juce::File& chosen)
{
    const auto outcome = themefiles::importFrom (chosen);
    // A negative style means that there is none to apply. Box ids are one higher than styles, so
    // style 0 selects id 1. The box changes silently and the callback is called by hand, which
    // makes it run once.
    if (outcome.renderStyle >= 0)
    {
        panel.renderStyleBox.setSelectedId (outcome.renderStyle + 1, juce::dontSendNotification);
        if (panel.onRenderStyleChanged)
            panel.onRenderStyleChanged (outcome.renderStyle);
    }
    if (outcome.tokensChanged)
    {
        panel.resyncPage();
        if (panel.onColoursEdited)
            panel.onColoursEdited();
    }
    report (outcome);
}

void SettingsPanel::ThemeIoPanel::resized()
{
    auto area = getLocalBounds();
    // Cuts a 26 high row and a gap of 5 off the top. The limits let a panel that is too low end in
    // empty rows; at the needed height of 119 the last gap is 0.
    const auto nextRow = [&area] {
        auto row = area.removeFromTop (std::min (26, area.getHeight()));
        area.removeFromTop (std::min (5, area.getHeight()));
        return row;
    };
    // Cuts a control and a gap off the right end of the row itself, so the rightmost control comes
    // first and the field or list takes what is left. At width 400, row one gives the button 240
    // and the name field 155.
    const auto beside = [] (juce::Rectangle<int>& row, int width) {
        auto right = row.removeFromRight (std::min (width, row.getWidth()));
        row.removeFromRight (std::min (5, row.getWidth()));
        return right;
    };

    auto row1 = nextRow();
    saveButton.setBounds (beside (row1, 240));
    nameField.setBounds (row1);

    auto row2 = nextRow();
    loadButton.setBounds (beside (row2, 90));
    deleteButton.setBounds (beside (row2, 90));
    themeList.setBounds (row2);

    // At width 400 the left button gets 197 and, after the gap of 5, the right one 198: the odd
    // pixel goes right.
    const int half = (getWidth() - 5) / 2;
    for (auto [left, right] : { std::pair { &exportThemeButton, &importThemeButton }, std::pair { &exportSettingsButton, &importSettingsButton } })
    {
        auto row = nextRow();
        left->setBounds (row.removeFromLeft (std::max (0, half)));
        row.removeFromLeft (std::min (5, row.getWidth()));
        right->setBounds (row);
    }
}
