#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class MidiMapper;
namespace waveprofile
{
class Profile;
}
class MidiLearnComponent;

/** The content of the settings window: a navigation list of 18 categories on the left and
    the page of the active one on the right. Row pages are columns of option rows bound to
    the option stores (every edit stores the value, bumps the store's gen where it has one
    and calls its onChanged; the owner persists and applies); the Audio, MIDI, Installation
    and About pages host whole components; the language page is built in.

    Everything is built once, in the constructor, and only shown or hidden when the page
    changes. Texts are translated when built: a language change opens a new panel.
    Message thread only.
*/
class SettingsPanel : public juce::Component, public juce::Timer, private juce::ChangeListener
{
public:
    /** The theme rows of the Themes page. */
    class PresetGrid;
    class DesignGrid;
    class ColourRow;
    class FloatRow;
    class SwatchRow;
    class ThemeIoPanel;

    /** The option rows and headings of the row pages. */
    class ToggleRow;
    class ChoiceRow;
    class SliderRow;
    class TextRow;
    class FolderRow;
    class StringChoiceRow;
    class GroupHeader;
    class SectionTitle;

    /** The navigation list and the About page. */
    class NavList;
    class AboutPanel;

    /** One row of a row page. */
    struct EditorItem
    {
        juce::Component* component = nullptr; // owned by one of the row arrays
        int height = 0;
        int category = 0;                   // the page it belongs to
        std::function<bool()> enabledWhen; // empty: always enabled
    };

    /** One line of the navigation list; headings have id -1. */
    struct NavEntry
    {
        bool isHeader = false;
        juce::String label; // translated
        int id = -1;
    };

    /** Page ids. */
    enum Page
    {
        themesPage = 0,
        jogPage = 8,
        ringTextPage = 9,
        behaviourPage = 11,
        audioPage = 12,
        midiPage = 13,
        languagePage = 14,
        aboutPage = 15,
        deckLayoutPage = 16,
        installPage = 17
    };

    /** themeIndex is drawn as selected; deviceManager, midiMapper and installer may be null
        (their pages stay empty); installer is the Installation page, handed in by the program
        that knows how it is installed; initialPage is clamped to 0..17; deckViewCount is 2 or 4. */
    SettingsPanel (int themeIndex, juce::AudioDeviceManager* deviceManager, MidiMapper* midiMapper, int initialPage,
                   int deckViewCount, std::unique_ptr<juce::Component> installer = nullptr);
    ~SettingsPanel() override;

    /** Set by the owner; called on the message thread when the user makes that choice. */
    std::function<void (int)> onDeckViewChanged, onThemeSelected, onRenderStyleChanged, onCompactLayoutChanged,
        onCuratedDesignSelected;
    std::function<void()> onColoursEdited, onThemeReset, onExportSettings, onImportSettings;

    /** The preset drawn as selected. */
    int themeIndex = 0;

    /** The page shown, 0..17. */
    int activePage = 0;

    /** The factory values a category reset reads (the owner's in-memory snapshot; may be null). */
    juce::PropertiesFile* factoryDefaults = nullptr;

    /** 1 while the main window shows two decks, 0 for four (the Deck-Layout row edits it). */
    std::atomic<int> deckViewChoice { 0 };

    /** The 21 lines of the navigation list, in order. */
    static std::vector<NavEntry> buildNavEntries();

    /** True for the pages made of option rows. */
    static bool isRowPage (int page);

    /** Whether the navigation entry of a page can be chosen (the ring text page needs the jog wheel). */
    static bool isPageAvailable (int page);

    /** Shows a page as a click on its navigation entry does (clamped to 0..17). */
    void showPage (int page);

    /** Places the rows of the active page in the content column. */
    void layoutContent();

    /** Enables exactly the rows whose condition holds, and repaints the navigation list. */
    void updateEnablement();

    /** Puts the active category back to its factory values (the reset button). */
    void resetActiveCategory();

    /** Shows a status text: textSecondary for information, accentDanger for failures. */
    void showStatus (const juce::String& text, bool failure);

    /** After an edit: that changes are saved automatically, or, while the settings file
        cannot be written, that they are not. */
    void showSavedStatus();

    /** The status text shown while the settings file cannot be written. */
    static juce::String unsavedText();

    /** After a theme change: every size row and option slider shows its value again (without
        notification), and the panel and its content repaint. */
    void resyncPage();

    /** The render styles' names, 0..5 (shown as written). */
    static juce::String renderStyleName (int style);

    /** The folder the recording row shows: where recordings go (the chosen folder, or the
        default one when nothing, a plain file or a relative path is stored), with
        "  (Standard)" when nothing is chosen. */
    static juce::String recordingFolderText();

    /** Stops the 250 ms change timer, calls onColoursEdited, then refreshes the look. */
    void timerCallback() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The one-line status: textSecondary for information, accentDanger for failures. */
    juce::Label statusLabel;

    /** Render styles 0..5 as items 1..6, and the compact-layout modes 0..2 as items 1..3. */
    juce::ComboBox renderStyleBox, compactLayoutBox;

    /** The footer button of the row pages. */
    juce::TextButton resetButton;

    /** The language page. */
    juce::Label languageLabel, languageHint;
    // On the audio page: the entries of the ALSA device list that could not be read and are
    // missing from the list, by name; hidden while there are none.
    juce::Label leftOutLabel;
    // On the audio page: that the device does not answer (its card takes no audio) or could
    // not be opened; hidden while it plays. Looked at twice a second.
    juce::Label deviceStateLabel;
    juce::ComboBox languageBox;

    /** The scrolled column of the row pages, and the component it shows. */
    juce::Viewport viewport;
    juce::Component content;

    /** The colour call-out box opened last. */
    juce::Component::SafePointer<juce::CallOutBox> colourCallOut;

    /** The rows of every page, one array per kind in creation order. */
    juce::OwnedArray<GroupHeader> groupHeaders;
    juce::OwnedArray<ColourRow> colourRows;
    juce::OwnedArray<FloatRow> floatRows;
    juce::OwnedArray<ToggleRow> toggleRows;
    juce::OwnedArray<ChoiceRow> choiceRows;
    juce::OwnedArray<SliderRow> sliderRows;
    juce::OwnedArray<SwatchRow> swatchRows;
    juce::OwnedArray<FolderRow> folderRows;
    juce::OwnedArray<TextRow> textRows;
    juce::OwnedArray<StringChoiceRow> stringChoiceRows;

    /** The layout list of the row pages, in display order. */
    std::vector<EditorItem> editorItems;

    /** The fixed block of the Themes page. */
    std::unique_ptr<PresetGrid> presetGrid;
    std::unique_ptr<DesignGrid> designGrid;
    std::unique_ptr<ThemeIoPanel> themeIoPanel;

    /** The navigation list and the hosted pages (null where they have no source). */
    std::unique_ptr<NavList> navList;
    std::unique_ptr<juce::AudioDeviceSelectorComponent> audioSelector;
    std::unique_ptr<MidiLearnComponent> midiLearn;
    std::unique_ptr<AboutPanel> about;
    std::unique_ptr<juce::Component> installPanel;

private:
    /** Follows the settings file's writes (a failed write is told here at once) and the
        audio devices (the device selector lists a device's buffer sizes afresh). */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** Writes the unit of the buffer sizes the device selector lists in the interface
        language: the framework writes "512 samples (10.7 ms)" past its translation hook. */
    void nameBufferSizes();

    /** Names the channels of the device selector's channel lists in the interface language
        (the lists it makes anew with a device included). */
    void nameChannels();

    /** Shows on the audio page what the current device's card does, when it does not play. */
    void showDeviceState();

    juce::AudioDeviceManager* devices = nullptr;
    class DeviceWatch;
    std::unique_ptr<DeviceWatch> deviceWatch;

public:
    class ChannelNames;

private:
    std::vector<std::unique_ptr<ChannelNames>> channelNames;

    void buildThemesBlock();
    void buildLanguagePage();
    void buildEditorRows();
    void buildDeckLayoutPage();
    void buildWaveformPage (const juce::String& title, int page, waveprofile::Profile& profile);
    void buildMeterFaderPadPages();
    void buildAutoMixAndBehaviourPages();
    void buildJogPages();
    void buildTokenRows();
    void refreshAllRows();

    /** Registers a row: owned by its array, shown in the content, listed on the page. */
    template <typename Row>
    Row& addRow (juce::OwnedArray<Row>& list, Row* row, int height, int page, std::function<bool()> enabledWhen = {})
    {
        list.add (row);
        content.addAndMakeVisible (row);
        editorItems.push_back ({ row, height, page, std::move (enabledWhen) });
        return *row;
    }

    std::vector<std::unique_ptr<SectionTitle>> sectionTitles;

    JUCE_DECLARE_NON_COPYABLE (SettingsPanel)
};
