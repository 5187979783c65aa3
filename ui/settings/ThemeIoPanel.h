#pragma once

#include "look/ThemeFiles.h"
#include "ui/settings/SettingsPanel.h"

#include <memory>
#include <vector>

/** The user themes and the theme and settings files of the Themes page: a name field, the
    list of user themes and seven buttons (save, load, delete, export and import a theme,
    export and import the settings). Every operation reports in the panel's status line. */
class SettingsPanel::ThemeIoPanel : public juce::Component
{
public:
    explicit ThemeIoPanel (SettingsPanel& owner);
    ~ThemeIoPanel() override;

    /** The height that shows all four rows. */
    static constexpr int neededHeight = 4 * 26 + 3 * 5;

    void doSave();
    void doLoadSelected();
    void doDeleteSelected();
    void doExportTheme();
    void doImportTheme();

    /** What the export and import dialogs hand back (tests call them with files). */
    void exportChosen (const juce::File& chosen);
    void importChosen (const juce::File& chosen);

    /** Reads the themes folder into the list again. */
    void refreshList();

    juce::TextEditor nameField;
    juce::ComboBox themeList;
    juce::TextButton saveButton, loadButton, deleteButton, exportThemeButton, importThemeButton, exportSettingsButton,
        importSettingsButton;

    void resized() override;

private:
    void report (const themefiles::Outcome& outcome);
    themefiles::Entry selectedEntry() const;

    SettingsPanel& panel;
    std::vector<themefiles::Entry> entries;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ThemeIoPanel)
    JUCE_DECLARE_NON_COPYABLE (ThemeIoPanel)
};
