#pragma once

#include "look/FlatKnobLookAndFeel.h"
#include "look/FrameTimer.h"
#include "look/PanelFace.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class AudioEngine;
class FxUnit;
class PluginHost;
class PluginSlot;

/** One FX rack: racks 0..3 drive the FX unit and plug-in slot of a deck channel, rack 4 the
    master's ("MAIN"). The left column drives the beat-synchronised effect (type, ON, two
    knobs, MIX), the right column the hosted plug-in (plug-in box with scan, ON, EDIT, MIX).
    Controls write the engine's atomics; a 5 Hz timer shows the ON flags and EDIT as the
    engine holds them. Plug-ins load asynchronously; only the answer to the latest load of a
    rack is put into its slot. Message thread only.
*/
class FxRackPanel : public juce::Component, public FrameTimer
{
public:
    FxRackPanel (AudioEngine& engine, PluginHost& host, int rackIndex);
    ~FxRackPanel() override;

    /** Loads the plug-in stored for this rack ("fx" + index + ".pluginId", its state from
        ".pluginState" or the file ".pluginStateHash" names, see pluginstatefile). Nothing for a
        null file. A stored plug-in that is not known, or not loaded yet, is kept for the next
        save until the user picks another entry. */
    void restorePluginFromSettings (juce::PropertiesFile* settings);

    /** Writes the slot's plug-in identifier and state (or the kept restored ones; a large
        state into a file of its own), removes the keys when there is none, then saves the
        file and removes state files it no longer names. Nothing for a null file. */
    void savePluginToSettings (juce::PropertiesFile* settings) const;

    /** Enables or disables the rack and its mouse input; dimmed while inactive. */
    void setDeckActive (bool active);
    bool isDeckActive() const noexcept { return active; }

    /** Shows a warning (title, text); a message box unless a test replaces it. */
    std::function<void (const juce::String&, const juce::String&)> showWarning;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    /** The 5 Hz refresh; public so tests can drive it. */
    void timerCallback() override;

    /** The box id of the scan entry. */
    static constexpr int scanEntryId = 999999;

    /** The editor window of the slot's plug-in; its close button, and Escape that the editor
        did not take, call onClose. */
    class EditorWindow : public juce::DocumentWindow
    {
    public:
        EditorWindow (const juce::String& title, juce::Colour background);
        ~EditorWindow() override;
        void closeButtonPressed() override;
        bool keyPressed (const juce::KeyPress& key) override;
        std::function<void()> onClose;
    };

    juce::ComboBox typeBox, pluginBox;
    juce::Slider param1Knob, param2Knob, fxMixKnob, pluginMixKnob;
    juce::TextButton fxOnButton, pluginOnButton, editButton;
    juce::Label param1Label, param2Label, fxMixLabel, pluginMixLabel;
    EditorWindow* getEditorWindow() const noexcept { return editorWindow.get(); }
    bool isLoadPending() const noexcept { return pendingLoad != 0; }

private:
    void updateParameterLabels();
    void populatePluginBox();
    void pluginBoxChanged();
    void loadPlugin (const juce::PluginDescription& description, const juce::MemoryBlock& state);
    void openEditor();
    void closeEditor();
    /** Tells the user that the state stored for this rack could not be read and was dropped. */
    void tellStateDropped();
    double getCurrentSampleRate() const;
    int getCurrentBlockSize() const;
    juce::String title() const;

    AudioEngine& engine;
    PluginHost& host;
    const int rackIndex;
    const bool isMain;
    FxUnit& unit;
    PluginSlot& slot;
    const juce::Colour rackColour;
    FlatKnobLookAndFeel knobLook;
    PanelFace face;
    std::unique_ptr<EditorWindow> editorWindow;
    bool populating = false;
    bool active = true;
    int loadSerial = 0, pendingLoad = 0;
    juce::String keptPluginId, keptPluginState, keptPluginStateHash;

    JUCE_DECLARE_NON_COPYABLE (FxRackPanel)
};
