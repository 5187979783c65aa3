#pragma once

#include "ui/settings/SettingsPanel.h"

/** The rows of the device selector's channel list, named in the interface language: the
    framework's ALSA devices name their channels "channel 1", "channel 2" past its translation
    hook, and its list shows them in pairs ("channel 1 + 2"). It takes the place of the list's
    own model, draws each row as that would (the tick, then the name) and hands everything
    else (the rows, the clicks that switch a pair) to it; the list gets its own model back
    when this goes. Message thread only.
*/
class SettingsPanel::ChannelNames : public juce::ListBoxModel
{
public:
    ChannelNames (juce::ListBox& list, juce::AudioDeviceManager& devices);
    ~ChannelNames() override;

    /** A channel's name as the device gives it, in the interface language. */
    static juce::String translated (const juce::String& name);

    /** The name of a pair of channels, as the framework writes it ("Kanal 1 + 2"). */
    static juce::String pairName (const juce::String& first, const juce::String& second);

    /** Whether the list is still there and shown through this. */
    bool isServing() const { return list != nullptr && list->getModel() == this; }

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void returnKeyPressed (int row) override;
    void backgroundClicked (const juce::MouseEvent&) override;
    void selectedRowsChanged (int lastRowSelected) override;

private:
    juce::Component::SafePointer<juce::ListBox> list;
    juce::ListBoxModel* const own;
    juce::AudioDeviceManager& devices;

    JUCE_DECLARE_NON_COPYABLE (ChannelNames)
};
