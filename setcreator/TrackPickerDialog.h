#pragma once

#include "library/TrackRow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <set>
#include <vector>

/** The set creator's track picker: lists the source's analysed tracks, filters them by a search
    over title and artist, and hands the ticked track ids back on "Übernehmen". Ticked tracks stay
    ticked while the filter hides them, and ticked ids that are not listed are handed back as
    they came. Message thread only. */
class TrackPickerDialog : public juce::Component, public juce::ListBoxModel
{
public:
    TrackPickerDialog (const juce::String& hint, std::vector<TrackRow> rows, std::set<long long> initialSelection,
                       std::function<void (std::set<long long>)> onApply, std::function<void()> onClose);
    ~TrackPickerDialog() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;

    /** Ticks or unticks the visible row. */
    void toggleRow (int row);

    std::vector<TrackRow> allRows;
    std::vector<int> visibleRows;
    std::set<long long> selectedIds;
    std::function<void (std::set<long long>)> onApply;
    std::function<void()> onClose;

    juce::Label hintLabel, countLabel;
    juce::TextEditor searchBox;
    juce::ListBox trackList;
    juce::TextButton clearButton, applyButton, cancelButton;

private:
    void refilter();
    void updateCount();

    JUCE_DECLARE_NON_COPYABLE (TrackPickerDialog)
};
