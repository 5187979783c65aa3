#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class MidiMapper;

/** The content of the settings window (a stand-in until the full window lands: the page
    frame with its callbacks, status line and the members the theme rows work with; the
    Themes page, 0, stacks its rows one below the other).
    Message thread only.
*/
class SettingsPanel : public juce::Component, public juce::Timer
{
public:
    /** The theme rows of the Themes page. */
    class PresetGrid;
    class DesignGrid;
    class ColourRow;
    class FloatRow;
    class SwatchRow;
    class ThemeIoPanel;

    /** themeIndex 0..21 is drawn as selected; deviceManager and midiMapper may be null;
        initialPage is clamped to 0..17; deckViewCount is 2 or 4. */
    SettingsPanel (int themeIndex, juce::AudioDeviceManager* deviceManager, MidiMapper* midiMapper, int initialPage,
                   int deckViewCount);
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

    /** The one-line status: textSecondary for information, accentDanger for failures. */
    juce::Label statusLabel;

    /** Render styles 0..5 as items 1..6. */
    juce::ComboBox renderStyleBox;

    /** The size rows, and the option slider rows, re-synced after a theme change. */
    juce::Array<FloatRow*> floatRows;
    juce::Array<juce::Slider*> sliderRows;

    /** The scrolled component that holds the rows. */
    juce::Component content;

    /** The colour call-out box opened last. */
    juce::Component::SafePointer<juce::CallOutBox> colourCallOut;

    /** The rows of the Themes page (page 0; empty on other pages). */
    PresetGrid* presetGrid = nullptr;
    DesignGrid* designGrid = nullptr;
    ThemeIoPanel* themeIoPanel = nullptr;
    juce::Array<ColourRow*> colourRows;

    /** Shows a status text: textSecondary for information, accentDanger for failures. */
    void showStatus (const juce::String& text, bool failure);

    /** After a theme change: every size row and option slider shows its value again (without
        notification), and the panel and its content repaint. */
    void resyncPage();

    /** The render styles' names, 0..5 (German, translated when shown). */
    static juce::String renderStyleName (int style);

    /** Stops the 250 ms change timer, calls onColoursEdited, then refreshes the look. */
    void timerCallback() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void buildThemesPage();

    juce::Viewport viewport;
    juce::OwnedArray<juce::Component> pageRows;

    JUCE_DECLARE_NON_COPYABLE (SettingsPanel)
};
