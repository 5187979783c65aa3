/*
 * Stands between a list box and its original model to change how channel names are drawn.
 * Construction remembers the old model and installs this one; row counts and input pass through to
 * the old model, while painting reads names and enabled channels straight from the current audio
 * device. The old model is not owned and must stay valid while this object forwards to it.
 */
#include "ui/settings/ChannelNames.h"

#include "look/Localization.h"

// The old model is read in the initialiser, before setModel replaces it with this object.
SettingsPanel::ChannelNames::ChannelNames (juce::ListBox& listIn, juce::AudioDeviceManager& devicesIn)
    : list (&listIn), own (listIn.getModel()), devices (devicesIn)
{
    listIn.setModel (this);
}

SettingsPanel::ChannelNames::~ChannelNames()
{
    // A list that is gone, or that was given another model since, is left alone.
    if (isServing())
        list->setModel (own);
}

juce::String SettingsPanel::ChannelNames::translated (const juce::String& name)
{
    const juce::String english ("channel ");
    // Only the exact prefix followed by digits is changed: "channel 12" becomes the translated
    // word plus "12", while "channel " or "channel A" stays as it is.
    if (name.startsWith (english) && name.length() > english.length() && name.substring (english.length()).containsOnly ("0123456789"))
        return i18n::Localization::get().translate ("Kanal ") + name.substring (english.length());
    return name;
}

juce::String SettingsPanel::ChannelNames::pairName (const juce::String& first, const juce::String& second)
{
    // The part both names share up to a space is written once: "Kanal 1 + 2", not "Kanal 11 + 2".
    int common = 0;
    // Only a matching space moves the cut. "Kanal 11" and "Kanal 12" agree as far as "Kanal 1",
    // but the cut stays after the space, giving "Kanal 11 + 12".
    for (int i = 0; i < juce::jmin (first.length(), second.length()) && first[i] == second[i]; ++i)
        if (first[i] == ' ')
            common = i + 1;
    return first.trim() + " + " + second.substring (common).trim();
}

int SettingsPanel::ChannelNames::getNumRows() { return own != nullptr ? own->getNumRows() : 0; }

void SettingsPanel::ChannelNames::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool)
{
    auto* device = devices.getCurrentAudioDevice();
    if (list == nullptr || device == nullptr)
        return;
    const auto names = device->getOutputChannelNames();
    // Row r covers channels 2r and 2r + 1. With 5 channels, row 2 shows the last one alone and row
    // 3 draws nothing.
    if (! juce::isPositiveAndBelow (row * 2, names.size()))
        return;
    const auto name = row * 2 + 1 < names.size() ? pairName (translated (names[row * 2]), translated (names[row * 2 + 1])) : translated (names[row * 2]);
    const auto setup = devices.getAudioDeviceSetup();
    // One active channel is enough to tick the pair; a bit past the end reads as false.
    const bool enabled = setup.outputChannels[row * 2] || setup.outputChannels[row * 2 + 1];

    // As the framework's list draws a row: the tick one row height in, the name after it.
    g.fillAll (list->findColour (juce::ListBox::backgroundColourId));
    // With row height and height both 20, the tick is 15 wide from x = 5 to 20 and the name starts
    // at 25.
    const int x = list->getRowHeight();
    const float tick = (float) height * 0.75f;
    list->getLookAndFeel().drawTickBox (g, *list, (float) x - tick, ((float) height - tick) * 0.5f, tick, tick, enabled, true, true, false);
    g.setColour (list->findColour (juce::ListBox::textColourId, true).withMultipliedAlpha (enabled ? 1.0f : 0.6f));
    g.setFont ((float) height * 0.6f);
    g.drawText (name, x + 5, 0, width - x - 5, height, juce::Justification::centredLeft, true);
}

void SettingsPanel::ChannelNames::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    // The row number goes through unchanged, as the row count comes from the same model.
    if (own != nullptr)
        own->listBoxItemClicked (row, e);
}

void SettingsPanel::ChannelNames::listBoxItemDoubleClicked (int row, const juce::MouseEvent& e)
{
    if (own != nullptr)
        own->listBoxItemDoubleClicked (row, e);
}

void SettingsPanel::ChannelNames::returnKeyPressed (int row)
{
    if (own != nullptr)
        own->returnKeyPressed (row);
}

void SettingsPanel::ChannelNames::backgroundClicked (const juce::MouseEvent& e)
{
    if (own != nullptr)
        own->backgroundClicked (e);
}

void SettingsPanel::ChannelNames::selectedRowsChanged (int lastRowSelected)
{
    if (own != nullptr)
        own->selectedRowsChanged (lastRowSelected);
}
