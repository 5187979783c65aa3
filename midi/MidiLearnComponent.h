#pragma once

#include "midi/MidiMapper.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The MIDI page's table: one row per action with its name, its current assignment and a
    LEARN button that arms the mapper for it; a right click offers to delete the assignment.
    The armed row blinks. A line above it names the MIDI inputs the mappings listen to.

    Message thread only. The mapper must outlive the component; the component clears the
    mapper's onMappingsChanged and ends learn mode when it goes.
*/
class MidiLearnComponent : public juce::Component,
                           public juce::TableListBoxModel,
                           private juce::Timer
{
public:
    explicit MidiLearnComponent (MidiMapper& mapper);
    ~MidiLearnComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics&, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
    juce::Component* refreshComponentForCell (int rowNumber, int columnId, bool isRowSelected,
                                              juce::Component* existingComponentToUpdate) override;
    void cellClicked (int rowNumber, int columnId, const juce::MouseEvent&) override;

    /** Flips the blink phase of the armed row and repaints it; every 300 ms. */
    void timerCallback() override;

    /** Shows the row menu and hands the chosen item id (0 for none) to the callback; by
        default an asynchronous pop-up at the pointer of the click that asked for it. Tests put
        their own in its place. */
    std::function<void (juce::PopupMenu, std::function<void (int)>)> showMenu;

    enum ColumnIds
    {
        actionColumn = 1,
        assignmentColumn = 2,
        learnColumn = 3
    };

private:
    class LearnButton;

    void refreshTable();
    void learnClicked (const juce::String& actionId);
    /** The line under the table: the usage hint, or that no MIDI input exists to learn from. */
    void showHint (bool noInput);
    /** The line above the table: the MIDI inputs a mapping listens to, by name. */
    void showInputs (const juce::Array<juce::MidiDeviceInfo>& inputs);
    const MidiActionRegistry::Action* actionAt (int row) const;

    MidiMapper& mapper;
    juce::TableListBox table;
    juce::Label inputsLabel;
    juce::Label hintLabel;
    bool blinkOn = false;
    int ticks = 0;
    juce::Point<int> menuPoint; // on the screen, where the last right click was

    JUCE_DECLARE_NON_COPYABLE (MidiLearnComponent)
};
