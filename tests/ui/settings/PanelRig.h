#pragma once

#include "tests/support/TempFolder.h"
#include "ui/settings/SettingsPanel.h"

#include <memory>
#include <vector>

/** A settings panel in a temporary home on factory-fresh option stores, with the factory
    store a main component would hand it. Every store's onChanged is cleared and every store
    put back to its factory value when the rig goes. Message thread only. */
struct PanelRig
{
    explicit PanelRig (int page = 0, int deckViewCount = 4, juce::AudioDeviceManager* devices = nullptr, MidiMapper* mapper = nullptr);
    ~PanelRig();

    /** The rows of a page, in display order. */
    std::vector<SettingsPanel::EditorItem*> itemsOf (int page);

    /** Row i of a page as the given class (null when it is another class). */
    template <typename Row>
    Row* row (int page, size_t index)
    {
        return dynamic_cast<Row*> (itemsOf (page).at (index)->component);
    }

    /** The enabled state of every row of a page. */
    std::vector<bool> enabledOn (int page);

    /** The panel painted into an image. */
    juce::Image paint();

    TempHome home;
    std::unique_ptr<juce::PropertiesFile> factory;
    std::unique_ptr<SettingsPanel> panel;
};

/** One edit through the row's own widget (a toggle flips, a choice takes the next item, a
    slider goes to an end, a colour, text or folder changes); waits for done where the widget
    reports asynchronously. False for rows that edit nothing by themselves. */
bool editThrough (juce::Component* row, TempFolder& temp, const std::function<bool()>& done);

/** The keys and values the function writes into a settings file (kept in memory only). */
juce::StringPairArray writtenBy (const std::function<void (juce::PropertiesFile*)>& write);

/** Clears the onChanged of every option store. */
void clearStoreCallbacks();
