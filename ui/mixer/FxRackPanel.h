#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

class AudioEngine;
class PluginHost;

/** One FX rack: racks 0..3 belong to the decks, 4 to the master (a stand-in until the full
    rack lands: a labelled tile, greyed while its deck is hidden, that restores and saves
    the rack's plug-in). Message thread only.
*/
class FxRackPanel : public juce::Component
{
public:
    FxRackPanel (AudioEngine& engine, PluginHost& host, int rackIndex);
    ~FxRackPanel() override;

    /** Loads the plug-in stored for this rack ("fx" + index + ".pluginId" and ".pluginState")
        into the engine's plug-in slot. Nothing for a null file. */
    void restorePluginFromSettings (juce::PropertiesFile* settings);

    /** Writes the slot's plug-in identifier and base-64 state, then saves the file. Nothing
        for a null file. */
    void savePluginToSettings (juce::PropertiesFile* settings) const;

    /** Enables or disables the rack and its mouse input; greyed while inactive. */
    void setDeckActive (bool active);

    void paint (juce::Graphics&) override;

private:
    AudioEngine& engine;
    PluginHost& host;
    const int rackIndex;
    bool deckActive = true;

    JUCE_DECLARE_NON_COPYABLE (FxRackPanel)
};
