#pragma once

#include "tests/support/TempFolder.h"
#include "ui/picker/FolderPicker.h"

#include <iostream>
#include <typeinfo>

/** The names on the picker's rows in the order shown, once its folder (the given one, when
    one is given) is listed and the rows are built. */
inline juce::StringArray rowsInOrder (FolderPicker& picker, const juce::File& folder = {})
{
    juce::StringArray names;
    pumpMessagesUntil ([&] {
        if ((folder != juce::File() && picker.getFolder() != folder) || picker.list.isStillLoading())
            return false;
        names.clear();
        for (int i = 0; i < picker.tree.getNumRowsInTree(); ++i)
            names.add (picker.tree.getItemOnRow (i)->getUniqueName().fromLastOccurrenceOf ("/", false, false));
        return names.size() == picker.list.getNumFiles();
    }, 10000);
    return names;
}

/** The same names, sorted. */
inline juce::StringArray rowsOf (FolderPicker& picker, const juce::File& folder = {})
{
    auto names = rowsInOrder (picker, folder);
    names.sort (true);
    return names;
}

/** The item of the row with this name (null when none). */
inline juce::TreeViewItem* rowNamed (FolderPicker& picker, const juce::String& name)
{
    for (int i = 0; i < picker.tree.getNumRowsInTree(); ++i)
        if (auto* item = picker.tree.getItemOnRow (i); item != nullptr && item->getUniqueName().fromLastOccurrenceOf ("/", false, false) == name)
            return item;
    return nullptr;
}

/** Clicks the row with this name once or twice with the left button, as the mouse does:
    through the window's peer, so the tree finds the row and tells its item. False when the
    row or the window is not there. */
inline bool clickRow (FolderPicker& picker, const juce::String& name, int clicks)
{
    auto* item = rowNamed (picker, name);
    auto* top = picker.getTopLevelComponent();
    auto* peer = top != nullptr ? top->getPeer() : nullptr;
    if (item == nullptr || peer == nullptr)
        return false;
    const auto row = item->getItemPosition (true);
    const auto at = top->getLocalPoint (&picker.tree, juce::Point<int> (row.getX() + 60, row.getCentreY())).toFloat();
    const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
    auto time = juce::Time::currentTimeMillis();
    peer->handleMouseEvent (mouse, at, {}, juce::MouseInputSource::defaultPressure, 0.0f, time);
    for (int click = 0; click < clicks; ++click)
    {
        peer->handleMouseEvent (mouse, at, juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure, 0.0f, ++time);
        peer->handleMouseEvent (mouse, at, {}, juce::MouseInputSource::defaultPressure, 0.0f, ++time);
    }
    return true;
}

inline bool doubleClickRow (FolderPicker& picker, const juce::String& name) { return clickRow (picker, name, 2); }

/** Presses a key as the keyboard does: to the component that has the focus, through the
    window's peer. Keys reach only the window that has the X server's focus, which a window
    without a window manager can lose meanwhile (the framework then forgets its focused
    component until the window has the focus again): as a user clicks the window first, the
    focus is given back to it before the key. */
inline bool pressKey (juce::Component& inWindow, const juce::KeyPress& key)
{
    auto* top = inWindow.getTopLevelComponent();
    auto* peer = top != nullptr ? top->getPeer() : nullptr;
    if (peer == nullptr)
        return false;
    if (! peer->isFocused())
    {
        peer->grabFocus();
        pumpMessagesUntil ([peer] { return peer->isFocused(); }, 30000);
    }
    const bool used = peer->handleKeyPress (key);
    if (! used)
    {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        std::cerr << "key " << key.getTextDescription() << " unused; window focused " << peer->isFocused() << ", focus on "
                  << (focused == nullptr ? juce::String ("nothing") : juce::String (typeid (*focused).name()) + " " + focused->getName())
                  << ", modal " << juce::ModalComponentManager::getInstance()->getNumModalComponents() << "\n";
    }
    return used;
}

/** Types text key by key. */
inline void typeText (juce::Component& inWindow, const juce::String& text)
{
    for (auto c : text)
        pressKey (inWindow, juce::KeyPress (c, {}, c));
}
