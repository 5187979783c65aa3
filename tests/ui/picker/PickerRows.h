#pragma once

#include "tests/support/TempFolder.h"
#include "ui/picker/FolderPicker.h"

/** The names on the picker's rows, sorted, once its folder (the given one, when one is given)
    is listed and the rows are built. */
inline juce::StringArray rowsOf (FolderPicker& picker, const juce::File& folder = {})
{
    juce::StringArray names;
    pumpMessagesUntil ([&] {
        if ((folder != juce::File() && picker.getFolder() != folder) || picker.list.isStillLoading())
            return false;
        names.clear();
        for (int i = 0; i < picker.tree.getNumRowsInTree(); ++i)
            names.add (juce::File (picker.tree.getItemOnRow (i)->getUniqueName()).getFileName());
        return names.size() == picker.list.getNumFiles();
    }, 10000);
    names.sort (true);
    return names;
}
